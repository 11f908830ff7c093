/*
 * Reads JSON text strictly into a tree of nodes with source positions, turns the tree into
 * documents, compares documents and writes them as compact or indented text. The reader is a
 * recursive descent: value() chooses by the first byte, the container readers call it again one
 * level deeper, and the first failure stores its message and unwinds through false returns.
 * Duplicate names survive in the tree and collapse when to_document() builds the document. Both
 * writers share the scalar, string and number formatting, so they differ only in layout.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/utf8.hpp"

namespace brackwell::json {

namespace {

// A strict reader whose messages and positions follow the widely used serde_json reader:
// "position" is the place of the last byte consumed, "peek position" that of the byte
// about to be looked at. Nesting is bounded by kMaxDepth, so the recursion is too.
class Parser {
 public:
  // Only a view is kept, so the text must outlive the parser. The cursor is never rewound: one
  // parser reads one text once.
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Node, std::string> run() {
    Node root;
    if (!value(root, 0)) return Err{std::move(error_)};
    skip_blanks();
    // A complete value must be followed by blanks only, so "1 2" fails here at the "2".
    if (i_ < s_.size()) {
      fail("trailing characters", peek_pos());
      return Err{std::move(error_)};
    }
    return root;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  // Offset of the current line's first byte. Columns are byte counts from here, so a two-byte
  // character advances the column by two.
  std::size_t line_start_ = 0;
  std::string error_;

  bool at_end() const { return i_ >= s_.size(); }
  // The end is -1; going through unsigned char keeps bytes from 0x80 up from turning negative and
  // being taken for it.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(s_[i_]); }
  // Needs a byte to be left. Consuming through here keeps the line count right; string() may step
  // past it only for bytes that can't be a newline.
  void bump() {
    if (s_[i_] == '\n') {
      ++line_;
      line_start_ = i_ + 1;
    }
    ++i_;
  }
  // With two bytes of a line consumed the column is 2, the last byte's place counted from one;
  // right after a newline it is 0.
  Position pos() const { return {line_, i_ - line_start_}; }
  Position peek_pos() const {
    if (at_end()) return pos();
    // A newline counts as already on the next line at column 0, exactly what pos() would give once
    // it was consumed.
    if (s_[i_] == '\n') return {line_ + 1, 0};
    return {line_, i_ + 1 - line_start_};
  }
  bool fail(const char* message, Position at) {
    error_ = message;
    error_ += " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
    return false;
  }
  void skip_blanks() {
    while (!at_end()) {
      char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      bump();
    }
  }
  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  bool value(Node& out, std::size_t depth) {
    skip_blanks();
    int c = peek();
    if (c < 0) return fail("EOF while parsing a value", peek_pos());
    // The position just before the value is the start's column less one, on its line.
    out.set_start(peek_pos());
    switch (c) {
      case 'n':
        bump();
        if (!ident("ull")) return false;
        out.set_null();
        break;
      case 't':
        bump();
        if (!ident("rue")) return false;
        out.set_bool(true);
        break;
      case 'f':
        bump();
        if (!ident("alse")) return false;
        out.set_bool(false);
        break;
      case '-':
        bump();
        if (!number(out, false)) return false;
        break;
      case '"':
        bump();
        // The string is filled in place inside the node, as lists and objects are below. A failure
        // can leave it half filled, which doesn't matter because run() then drops the whole tree.
        if (!string(out.set_string())) return false;
        break;
      case '[':
        // The outermost value has depth 0 and each container passes on one more, so kMaxDepth
        // containers may be open at once; one more is refused, while a scalar at that depth is
        // still read.
        if (depth >= kMaxDepth) return fail("recursion limit exceeded", peek_pos());
        bump();
        if (!array(out.set_array(), depth + 1)) return false;
        break;
      case '{':
        if (depth >= kMaxDepth) return fail("recursion limit exceeded", peek_pos());
        bump();
        if (!object(out.set_object(), depth + 1)) return false;
        break;
      default:
        if (is_digit(c)) {
          if (!number(out, true)) return false;
          break;
        }
        return fail("expected value", peek_pos());
    }
    out.set_end(pos());
    return true;
  }

  // The wrong byte is consumed before it is reported, so "nul!" fails at column 4. A word that
  // runs on, as "nullx", passes here and fails at whatever is expected after the value.
  bool ident(const char* rest) {
    for (; *rest; ++rest) {
      if (at_end()) return fail("EOF while parsing a value", pos());
      char c = s_[i_];
      bump();
      if (c != *rest) return fail("expected ident", pos());
    }
    return true;
  }

  // The sign, when present, has been consumed.
  bool number(Node& out, bool positive) {
    // The lexeme includes the minus sign, which to_float() needs to give the value its sign.
    const std::size_t lexeme_start = positive ? i_ : i_ - 1;
    if (at_end()) return fail("EOF while parsing a value", pos());
    char first = s_[i_];
    bump();
    if (first == '0') {
      // A leading zero must stand alone: "01" fails at column 2, on the digit after it.
      if (is_digit(peek())) return fail("invalid number", peek_pos());
    } else if (first >= '1' && first <= '9') {
      while (is_digit(peek())) bump();
    } else {
      return fail("invalid number", pos());
    }
    bool is_float = false;
    if (peek() == '.') {
      is_float = true;
      bump();
      if (!is_digit(peek())) {
        return fail(at_end() ? "EOF while parsing a value" : "invalid number", peek_pos());
      }
      while (is_digit(peek())) bump();
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      bump();
      if (peek() == '+' || peek() == '-') bump();
      if (at_end()) return fail("EOF while parsing a value", pos());
      char d = s_[i_];
      bump();
      if (!is_digit(d)) return fail("invalid number", pos());
      while (is_digit(peek())) bump();
    }
    const std::string_view lexeme = s_.substr(lexeme_start, i_ - lexeme_start);
    if (!is_float) {
      std::string_view digits = positive ? lexeme : lexeme.substr(1);
      std::uint64_t magnitude = 0;
      // Digits past 18446744073709551615 make this fail and fall through to the float reading, so
      // 18446744073709551616 is kept as an approximate double and not refused.
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc()) {
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (positive) {
          out.set_unsigned(magnitude);
          return true;
        }
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
          // The magnitude 2^63 doesn't fit in int64_t, so -9223372036854775808 can't be made by
          // negating and is given directly.
          out.set_negative(magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude));
          return true;
        }
        // "-0" and integers below the signed range are floats.
      }
    }
    return to_float(out, lexeme);
  }

  bool to_float(Node& out, std::string_view lexeme) {
    double v = 0;
    auto [p, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), v);
    // The same code reports values too large and too small without telling which, so the exponent
    // decides: "1e400" is an error, while "-1e-400" becomes -0.0 and keeps its sign.
    if (ec == std::errc::result_out_of_range) {
      if (decimal_exponent(lexeme) > 0) return fail("number out of range", pos());
      v = lexeme[0] == '-' ? -0.0 : 0.0;  // below the smallest subnormal
    } else if (ec != std::errc() || p != lexeme.data() + lexeme.size() || std::isinf(v)) {
      return fail("number out of range", pos());
    }
    out.set_float(v);
    return true;
  }

  // The power of ten of the lexeme's leading significant digit (a rough figure: enough to
  // tell overflow from underflow).
  static long long decimal_exponent(std::string_view lexeme) {
    // Works on a lexeme number() has already checked, so its shape isn't tested again. "123.4e2"
    // has three integer digits, giving 2, plus 2 from the exponent part: 4.
    std::size_t k = lexeme[0] == '-' ? 1 : 0;
    long long lead = 0;  // exponent of the first significant digit without the 'e' part
    bool seen = false;
    long long int_digits = 0;
    for (; k < lexeme.size() && is_digit(lexeme[k]); ++k) {
      // Leading zeros don't count, but zeros after the first significant digit do.
      if (lexeme[k] != '0' || seen) {
        if (!seen) seen = true;
        ++int_digits;
      }
    }
    if (seen) {
      lead = int_digits - 1;
    } else if (k < lexeme.size() && lexeme[k] == '.') {
      long long zeros = 0;
      for (++k; k < lexeme.size() && lexeme[k] == '0'; ++zeros, ++k) {
      }
      // "0.005" has two zeros after the point, giving -3, as in 5e-3.
      lead = -(zeros + 1);
    }
    while (k < lexeme.size() && lexeme[k] != 'e' && lexeme[k] != 'E') ++k;
    long long exp = 0;
    if (k < lexeme.size()) {
      ++k;
      bool neg = false;
      if (lexeme[k] == '+' || lexeme[k] == '-') neg = lexeme[k++] == '-';
      for (; k < lexeme.size(); ++k) {
        // Growth stops once the figure reaches a billion, so an exponent of any length can't
        // overflow; its size is already beyond doubt by then.
        if (exp < 1'000'000'000) exp = exp * 10 + (lexeme[k] - '0');
      }
      if (neg) exp = -exp;
    }
    return lead + exp;
  }

  // Surrogate halves must not come here, as they would be written as ill-formed UTF-8;
  // unicode_escape() filters them. U+20AC takes the three-byte branch and gives E2 82 AC.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(std::uint32_t& out) {
    // With fewer than four bytes left the rest is consumed first, so that the error points at the
    // end of the text.
    if (s_.size() - i_ < 4) {
      while (!at_end()) bump();
      return fail("EOF while parsing a string", pos());
    }
    std::uint32_t v = 0;
    // A bad digit is only noted, so all four bytes are consumed and the error is placed at the
    // fourth.
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_];
      bump();
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        ok = false;
      }
    }
    if (!ok) return fail("invalid escape", pos());
    out = v;
    return true;
  }

  bool unicode_escape(std::string& out) {
    std::uint32_t n = 0;
    if (!hex4(n)) return false;
    // A low half can't begin a pair.
    if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape", pos());
    if (n < 0xD800 || n > 0xDBFF) {
      append_utf8(out, n);
      return true;
    }
    for (char expected : {'\\', 'u'}) {
      if (at_end()) return fail("EOF while parsing a string", pos());
      char c = s_[i_];
      bump();
      if (c != expected) return fail("unexpected end of hex escape", pos());
    }
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape", pos());
    append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // The opening quote has been consumed; on success so has the closing one.
  bool string(std::string& out) {
    // Start of the bytes not yet copied. Plain bytes are appended in runs, at an escape or at the
    // closing quote, instead of one by one.
    std::size_t chunk = i_;
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string", pos());
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out.append(s_.substr(chunk, i_ - chunk));
        bump();
        // Checked once over the decoded string, so ill-formed bytes are reported at the closing
        // quote and not where they stand. Escapes can't cause this, as they yield whole
        // characters.
        if (!is_utf8(out)) return fail("invalid unicode code point", pos());
        return true;
      }
      if (c == '\\') {
        out.append(s_.substr(chunk, i_ - chunk));
        bump();
        if (at_end()) return fail("EOF while parsing a string", pos());
        char e = s_[i_];
        bump();
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u':
            if (!unicode_escape(out)) return false;
            break;
          default: return fail("invalid escape", pos());
        }
        chunk = i_;
        continue;
      }
      if (c < 0x20) {
        // Consumed first so that the position includes the offending byte; for a raw newline that
        // is column 0 of the next line.
        bump();
        return fail("control character (\\u0000-\\u001F) found while parsing a string", pos());
      }
      // No line counting is needed here, since a newline was refused just above.
      ++i_;
    }
  }

  // What ends a list or an object, and the messages that name it.
  struct Container {
    char close;
    const char* end_of_input;  // "EOF while parsing ..."
    const char* no_separator;  // "expected `,` or ..."
  };
  static constexpr Container kList{']', "EOF while parsing a list", "expected `,` or `]`"};
  static constexpr Container kObject{'}', "EOF while parsing an object", "expected `,` or `}`"};

  // The elements of a list or an object, each read by `element` (called on its first
  // character), with the commas between them; the opening bracket has been consumed.
  template <class ReadElement>
  bool elements(const Container& container, ReadElement&& element) {
    const char close = container.close;
    bool first = true;
    for (;;) {
      skip_blanks();
      int c = peek();
      // Reached before any comma is read, so this accepts both an empty container and the end
      // after an element.
      if (c == close) {
        bump();
        return true;
      }
      if (c < 0) return fail(container.end_of_input, peek_pos());
      if (!first) {
        if (c != ',') return fail(container.no_separator, peek_pos());
        bump();
        skip_blanks();
        c = peek();
        // After a comma another element is required, so "[1,]" fails here at the bracket.
        if (c == close) return fail("trailing comma", peek_pos());
        if (c < 0) return fail("EOF while parsing a value", peek_pos());
      }
      first = false;
      if (!element(c)) return false;
    }
  }

  bool array(Node::Items& items, std::size_t depth) {
    return elements(kList, [&](int) {
      // The new element is read in place. The reference stays valid because nested values grow
      // their own lists, not this one.
      items.emplace_back();
      return value(items.back(), depth);
    });
  }

  bool object(Node::Members& members, std::size_t depth) {
    return elements(kObject, [&](int c) {
      if (c != '"') return fail("key must be a string", peek_pos());
      // Appended without looking for the same name, so duplicates stay in the tree in source
      // order, each with its own positions.
      members.emplace_back();
      Node::Member& member = members.back();
      member.name_start = peek_pos();
      bump();
      if (!string(member.name)) return false;
      member.name_end = pos();
      skip_blanks();
      // The last blank before the colon, or the same place as name_end when there is none.
      member.name_after = pos();
      c = peek();
      if (c < 0) return fail(kObject.end_of_input, peek_pos());
      if (c != ':') return fail("expected `:`", peek_pos());
      bump();
      return value(member.value, depth);
    });
  }
};

void append_indent(std::string& out, std::size_t level) { out.append(2 * level, ' '); }

template <class J>
void append_number_or_text(std::string& out, const J& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      break;
    // Infinities and NaN come out as "null", through format_number().
    case Json::value_t::number_float: out += format_number(v.template get<double>()); break;
    case Json::value_t::string: append_string(out, v.template get_ref<const std::string&>()); break;
    default: out += "null"; break;  // binary and discarded values have no JSON text
  }
}

// Thrown by append_pretty once the text has grown past its bound.
struct TextTooLong {};

template <class J>
void append_pretty(std::string& out, const J& v, std::size_t level,
                   std::size_t max_bytes = std::numeric_limits<std::size_t>::max()) {
  // Tested on entering each value, not on each append, so the text can pass the bound by a scalar,
  // a name or closing brackets before this is noticed. The exception leaves all levels of the
  // recursion at once.
  if (out.size() > max_bytes) throw TextTooLong{};
  if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const J& item : v) {
      if (!first) out += ",\n";
      first = false;
      // Items are indented one level deeper than the brackets. The opening bracket gets no indent
      // here because it follows a name, or an indent the caller has already written.
      append_indent(out, level + 1);
      append_pretty(out, item, level + 1, max_bytes);
    }
    out += '\n';
    append_indent(out, level);
    out += ']';
  } else if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      append_indent(out, level + 1);
      append_string(out, it.key());
      out += ": ";
      append_pretty(out, it.value(), level + 1, max_bytes);
    }
    out += '\n';
    append_indent(out, level);
    out += '}';
  } else {
    append_number_or_text(out, v);
  }
}

// Members are written in the document type's own iteration order, without any blanks between
// tokens.
template <class J>
void append_compact_any(std::string& out, const J& value) {
  if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const J& item : value) {
      if (!first) out += ',';
      first = false;
      append_compact_any(out, item);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ',';
      first = false;
      append_string(out, it.key());
      out += ':';
      append_compact_any(out, it.value());
    }
    out += '}';
  } else {
    append_number_or_text(out, value);
  }
}

bool is_integer(const Json& v) { return v.is_number_integer(); }  // signed or unsigned

}  // namespace

namespace {

// Clamps instead of wrapping: a column of 5,000,000,000 is stored as 4,294,967,295, not as the
// misleading 705,032,704.
std::uint32_t saturated(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

}  // namespace

const std::string& Node::text() const {
  // A node of another kind yields this shared empty string, so a reference can be returned in
  // every case and callers may skip the kind test. items() and members() work the same way.
  static const std::string kNone;
  const std::string* text = std::get_if<std::string>(&payload_);
  return text != nullptr ? *text : kNone;
}

const Node::Items& Node::items() const {
  static const Items kNone;
  const Items* items = std::get_if<Items>(&payload_);
  return items != nullptr ? *items : kNone;
}

const Node::Members& Node::members() const {
  static const Members kNone;
  const Members* members = std::get_if<Members>(&payload_);
  return members != nullptr ? *members : kNone;
}

void Node::set_start(Position at) {
  start_line_ = saturated(at.line);
  start_column_ = saturated(at.column);
}

void Node::set_end(Position at) {
  end_line_ = saturated(at.line);
  end_column_ = saturated(at.column);
}

static_assert(sizeof(Node) <= 56, "a node of the reading tree stays small");

Result<Node, std::string> parse_tree(std::string_view text) { return Parser(text).run(); }

// Goes through all members so that the last of several equal names wins, as it does in
// to_document(). The pointer leads into `object` and lasts only as long as that tree is left
// unchanged.
const Node* find_member(const Node& object, std::string_view name) {
  if (object.kind() != Node::Kind::Object) return nullptr;
  const Node* found = nullptr;
  for (const Node::Member& m : object.members())
    if (m.name == name) found = &m.value;
  return found;
}

Json to_document(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Null: return Json(nullptr);
    case Node::Kind::Bool: return Json(node.boolean());
    case Node::Kind::Unsigned: return Json(node.unsigned_value());
    case Node::Kind::Negative: return Json(node.negative_value());
    case Node::Kind::Float: return Json(node.float_value());
    case Node::Kind::String: return Json(node.text());
    case Node::Kind::Array: {
      Json out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(node.items().size());
      for (const Node& item : node.items()) items.push_back(to_document(item));
      return out;
    }
    case Node::Kind::Object: {
      Json out = Json::object();
      // Assigning by name overwrites, so {"a":1,"a":2} becomes {"a":2}.
      for (const Node::Member& m : node.members()) out[m.name] = to_document(m.value);
      return out;
    }
  }
  return Json(nullptr);
}

// Positions and duplicate names are lost in the document; callers who need them use parse_tree().
Result<Json, std::string> parse(std::string_view text) {
  auto tree = parse_tree(text);
  if (!tree.ok()) return Err{std::move(tree).error()};
  return to_document(tree.value());
}

bool equal(const Json& a, const Json& b) {
  // Integers compare by value however they are stored, so a signed 5 equals an unsigned 5. An
  // integer never equals a float: 1 and 1.0 differ by type below.
  if (is_integer(a) && is_integer(b)) {
    bool a_neg = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    bool b_neg = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    // Signs are settled first, because -1 read as unsigned would equal 18446744073709551615.
    if (a_neg != b_neg) return false;
    if (a_neg) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    // Plain comparison of doubles: 0.0 equals -0.0, and NaN differs from itself.
    case Json::value_t::number_float: return a.get<double>() == b.get<double>();
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (!equal(a[k], b[k])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      // With equal sizes and distinct names, finding each member of `a` in `b` shows that both
      // have the same names; their order doesn't matter.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !equal(it.value(), *other)) return false;
      }
      return true;
    }
    // Binary and discarded values equal nothing, not even themselves.
    default: return false;
  }
}

namespace {

// Shortest round-trip digits of `value` and its decimal exponent: 1234.5 -> "12345", 3.
struct Digits {
  // The value is the digits with a point after the first one, times ten to the power `exp`; the
  // digits themselves hold neither point nor sign.
  bool negative = false;
  std::string digits;
  int exp = 0;
};

// The value must be finite, since the split below relies on the "e" of scientific form.
Digits shortest_digits(double value) {
  char buf[64];
  // The longest such text, as "-1.7976931348623157e+308", has 24 characters, so the buffer can't
  // be too small and the error code may be ignored.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  Digits d;
  std::size_t k = 0;
  if (sci[0] == '-') {
    d.negative = true;
    k = 1;
  }
  std::size_t e_at = sci.find('e');
  for (std::size_t m = k; m < e_at; ++m) {
    if (sci[m] != '.') d.digits += sci[m];
  }
  // from_chars refuses a leading plus, which to_chars writes for exponents from zero up, so it is
  // stepped over; a minus is left for it to read.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  d.exp);
  if (value == 0) d.exp = 0;
  return d;
}

void append_plain(std::string& out, const Digits& d) {
  if (d.negative) out += '-';
  if (d.exp >= 0) {
    // The number of digits before the point. 1500 has digits "15" and exponent 3, so two zeros are
    // added for "1500.0"; 1234.5 has five digits for four places and is split as "1234.5".
    std::size_t int_len = static_cast<std::size_t>(d.exp) + 1;
    if (d.digits.size() <= int_len) {
      out += d.digits;
      out.append(int_len - d.digits.size(), '0');
      out += ".0";
    } else {
      out.append(d.digits, 0, int_len);
      out += '.';
      out.append(d.digits, int_len);
    }
  } else {
    out += "0.";
    // The first significant digit stands at place -exp after the point: 0.00012 has exponent -4,
    // so three zeros come before "12".
    out.append(static_cast<std::size_t>(-d.exp - 1), '0');
    out += d.digits;
  }
}

}  // namespace

// Never uses exponent form, whatever the size: 1e20 gives "100000000000000000000.0".
std::string format_plain(double value) {
  std::string out;
  append_plain(out, shortest_digits(value));
  return out;
}

std::string format_number(double value) {
  // JSON has no text for infinities or NaN.
  if (!std::isfinite(value)) return "null";
  // Shortest round-trip digits, then laid out by hand: plain or exponent form by magnitude.
  const Digits d = shortest_digits(value);
  std::string out;
  // Plain form covers 0.00001 up to just below 1e16: 1e15 gives "1000000000000000.0", but 1e16
  // gives "1e16" and 0.000001 gives "1e-6". Plain form always has a point, so a whole float reads
  // back as a float.
  if (d.exp >= -5 && d.exp < 16) {
    append_plain(out, d);
    return out;
  }
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  // A positive exponent gets no plus sign: "1.5e300".
  out += std::to_string(d.exp);
  return out;
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Without the cast, bytes from 0x80 up could be negative and fall below 0x20. They are copied
    // unchanged, so UTF-8 text stays as it was.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

void append_compact(std::string& out, const Json& value) { append_compact_any(out, value); }
void append_compact(std::string& out, const OrderedJson& value) { append_compact_any(out, value); }

void add_member(OrderedJson& object, std::string name, OrderedJson value) {
  // Appends straight to the underlying container, which skips the search for an equal name that a
  // normal insertion makes. The caller must see to it that the name is new, or the object will
  // hold it twice. Throws when `object` isn't an object.
  auto& members = object.get_ref<OrderedJson::object_t&>();
  static_cast<OrderedJson::object_t::Container&>(members).emplace_back(std::move(name),
                                                                       std::move(value));
}

namespace {

template <class J>
std::string compact_text(const J& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

template <class J>
std::string pretty_text(const J& value) {
  std::string out;
  append_pretty(out, value, 0);
  return out;
}

}  // namespace

std::string dump_compact(const OrderedJson& value) { return compact_text(value); }
std::string dump_pretty(const OrderedJson& value) { return pretty_text(value); }
std::string dump_compact(const Json& value) { return compact_text(value); }
std::string dump_pretty(const Json& value) { return pretty_text(value); }

namespace {

template <class J>
std::optional<std::string> pretty_text_within(const J& value, std::size_t max_bytes) {
  std::string out;
  try {
    append_pretty(out, value, 0, max_bytes);
  } catch (const TextTooLong&) {
    return std::nullopt;
  }
  // Catches what was written after the last test inside append_pretty(). With a bound of 5, [1]
  // passes the test at 4 bytes, but ends at 7 after the digit, the newline and the bracket. A text
  // of exactly max_bytes is returned.
  if (out.size() > max_bytes) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> dump_pretty_within(const Json& value, std::size_t max_bytes) {
  return pretty_text_within(value, max_bytes);
}
std::optional<std::string> dump_pretty_within(const OrderedJson& value, std::size_t max_bytes) {
  return pretty_text_within(value, max_bytes);
}

}  // namespace brackwell::json
