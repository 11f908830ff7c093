#include "base/toml_bounds.hpp"

#include <string_view>

namespace brackwell::toml_record {

namespace {

// Reads the text as TOML's grammar nests it: statements (table headers and key-value pairs),
// keys made of parts, and values, of which arrays and inline tables hold further values.
// Its own recursion follows the nesting and so stops at the bound. Where the text breaks
// the grammar the scan goes on without ever closing a level the text did not close, so it
// measures at least as deep, and counts at least as many key parts, as the library can get
// to before it refuses the text.
class BoundsScan {
 public:
  BoundsScan(std::string_view text, std::size_t max_depth, std::size_t max_key_parts)
      : text_(text), max_depth_(max_depth), max_key_parts_(max_key_parts) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte order mark takes no column
  }

  std::optional<PastBound> run() {
    std::size_t section_depth = 0;  // levels of the last table header
    while (skip_blank(true), !done() && !past_) {
      if (peek() == '[') {
        section_depth = header();
      } else {
        key_value(section_depth);
      }
    }
    return past_;
  }

 private:
  std::string_view text_;
  std::size_t max_depth_;
  std::size_t max_key_parts_;
  std::size_t at_ = 0;
  toml::source_position position_{1, 1};
  std::optional<PastBound> past_;
  std::size_t key_parts_ = 0;  // of the headers and dotted keys so far
  std::size_t last_key_parts_ = 0;

  bool done() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool at_three(char quote) const {
    return peek() == quote && peek(1) == quote && peek(2) == quote;
  }

  // One byte on; columns count characters, as the library's do.
  void advance() {
    const auto byte = static_cast<unsigned char>(text_[at_++]);
    if (byte == '\n') {
      ++position_.line;
      position_.column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++position_.column;
    }
  }

  // A level opened at `start`: false (and the scan ends) when it lies beyond the bound.
  bool enter(std::size_t depth, toml::source_position start) {
    if (depth <= max_depth_) return true;
    past_ = PastBound{PastBound::Bound::Nesting, start};
    return false;
  }

  // The parts of a header or dotted key that starts at `start` counted: false (and the scan
  // ends) when they pass the bound.
  bool count_key_parts(std::size_t parts, toml::source_position start) {
    key_parts_ += parts;
    if (key_parts_ <= max_key_parts_) return true;
    past_ = PastBound{PastBound::Bound::KeyParts, start};
    return false;
  }

  // Blanks and comments; line ends too when `lines`.
  void skip_blank(bool lines) {
    while (!done()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || (lines && c == '\n')) {
        advance();
      } else if (c == '#') {
        while (!done() && peek() != '\n') advance();
      } else {
        return;
      }
    }
  }

  // A string from its opening quote: a basic string's backslash escapes the next byte, a
  // multi-line one ends at three quotes and takes up to two more quotes as its last
  // characters; a single-line one also ends at the line end (the library refuses it there).
  void string(bool multi_line_allowed) {
    const char quote = peek();
    const bool basic = quote == '"';
    if (multi_line_allowed && at_three(quote)) {
      for (int i = 0; i < 3; ++i) advance();
      while (!done()) {
        if (basic && peek() == '\\') {
          advance();
          if (!done()) advance();
        } else if (at_three(quote)) {
          for (int i = 0; i < 3; ++i) advance();
          for (int i = 0; i < 2 && peek() == quote; ++i) advance();
          return;
        } else {
          advance();
        }
      }
      return;
    }
    advance();
    while (!done() && peek() != '\n') {
      const char c = peek();
      advance();
      if (c == quote) return;
      if (basic && c == '\\' && !done()) advance();
    }
  }

  static bool ends_bare_key(char c) {
    return std::string_view(" \t\r\n.=#[]{},\"'").find(c) != std::string_view::npos;
  }
  static bool ends_scalar(char c) {
    return std::string_view(" \t\r\n,=#[]{}\"'").find(c) != std::string_view::npos;
  }

  // A key of parts joined by dots, each one level below `depth`; the depth of its last
  // part, or `depth` when no part stands here. Its parts are left in last_key_parts_.
  std::size_t key(std::size_t depth) {
    last_key_parts_ = 0;
    while (true) {
      skip_blank(false);
      if (done()) return depth;
      const toml::source_position start = position_;
      const char c = peek();
      if (c == '"' || c == '\'') {
        string(false);
      } else if (!ends_bare_key(c)) {
        while (!done() && !ends_bare_key(peek())) advance();
      } else {
        return depth;
      }
      ++last_key_parts_;
      if (!enter(++depth, start)) return depth;
      skip_blank(false);
      if (peek() != '.') return depth;
      advance();
    }
  }

  // `[a.b]` or `[[a.b]]`; the depth of the table it names.
  std::size_t header() {
    const toml::source_position start = position_;
    advance();
    std::size_t depth = 0;
    if (peek() == '[') {  // an array of tables: its element is one more level
      advance();
      depth = 1;
    }
    depth = key(depth);
    if (past_ || !count_key_parts(last_key_parts_, start)) return depth;
    skip_blank(false);
    for (int i = 0; i < 2 && peek() == ']'; ++i) advance();
    return depth;
  }

  // `key = value` whose key starts below `depth`.
  void key_value(std::size_t depth) {
    const std::size_t from = at_;
    const toml::source_position start = position_;
    const std::size_t value_depth = key(depth);
    if (past_) return;
    if (last_key_parts_ > 1 && !count_key_parts(last_key_parts_, start)) return;
    skip_blank(false);
    if (peek() == '=') {
      advance();
      value(value_depth);
    } else if (at_ == from) {
      advance();  // not a key: on past it
    }
  }

  // A value of a key (or an element) at `depth`.
  void value(std::size_t depth) {
    skip_blank(false);
    if (done()) return;
    const toml::source_position start = position_;
    const char c = peek();
    if (c == '"' || c == '\'') {
      string(true);
    } else if (c == '[') {
      advance();
      if (enter(depth + 1, start)) contents(depth + 1, ']', &BoundsScan::value);
    } else if (c == '{') {
      advance();
      if (enter(depth + 1, start)) contents(depth + 1, '}', &BoundsScan::key_value);
    } else {
      while (!done() && !ends_scalar(peek())) advance();
    }
  }

  // The contents of an array (values) or an inline table (key-value pairs, also across line
  // ends, which the library refuses, so nothing there is left out) at `depth`, after the
  // opening bracket, through the `closing` one.
  void contents(std::size_t depth, char closing, void (BoundsScan::*read_one)(std::size_t)) {
    while (skip_blank(true), !done() && !past_) {
      const char c = peek();
      if (c == closing) {
        advance();
        return;
      }
      const std::size_t from = at_;
      if (c != ',') (this->*read_one)(depth);
      if (at_ == from) advance();  // a comma, or what no element starts with
    }
  }
};

}  // namespace

std::optional<PastBound> find_past_bounds(std::string_view text, std::size_t max_depth,
                                          std::size_t max_key_parts) {
  return BoundsScan(text, max_depth, max_key_parts).run();
}

}  // namespace brackwell::toml_record
