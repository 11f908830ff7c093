#include "outputs/json_edit.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "base/installation.hpp"
#include "base/text_file.hpp"
#include "base/white_space.hpp"

namespace brackwell {

using json::Json;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and one or more digits within the signed 64-bit range.
std::optional<Json> parse_integer(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  if (!negative || magnitude == 0) {
    if (magnitude > kMaxPositive) return std::nullopt;
    return Json(magnitude);
  }
  if (magnitude > kMaxPositive + 1) return std::nullopt;
  // Negate in unsigned arithmetic so that the lowest value does not overflow.
  return Json(static_cast<std::int64_t>(0 - magnitude));
}

// A decimal float: sign, digits with an optional point (digits on at least one side) and
// an optional exponent; rounded to the nearest double, which must be finite.
std::optional<Json> parse_float(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t body = i;
  std::size_t int_begin = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  std::string_view int_digits = text.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  if (i < text.size() && text[i] == '.') {
    std::size_t frac_begin = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    frac_digits = text.substr(frac_begin, i - frac_begin);
  }
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    std::size_t exp_begin = i;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(text.data() + body, text.data() + text.size(), value,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: a tiny magnitude rounds to zero, a huge one has no finite value.
    long long lead;
    std::size_t first = int_digits.find_first_not_of('0');
    if (first != std::string_view::npos) {
      lead = static_cast<long long>(int_digits.size() - first) - 1;
    } else {
      std::size_t frac_first = frac_digits.find_first_not_of('0');
      if (frac_first == std::string_view::npos) return std::nullopt;  // zero never overflows
      lead = -static_cast<long long>(frac_first) - 1;
    }
    if (lead + exponent >= 0) return std::nullopt;
    value = 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (value != value || value == std::numeric_limits<double>::infinity()) return std::nullopt;
  return Json(negative ? -value : value);
}

}  // namespace

Result<Json, std::string> read_json_or_empty(const TargetFolder& target) {
  auto read = target.read();
  if (!read) return Err{std::move(read.error())};
  if (!read.value().bytes) return Json::object();
  const std::string& text = *read.value().bytes;
  if (auto error = utf8_text_error(target.target(), text)) return Err{std::move(*error)};
  if (is_unicode_blank(text)) return Json::object();
  auto document = json::parse(text);
  if (!document) return Err{format_path_error(target.target(), document.error())};
  return std::move(document.value());
}

namespace {

// The member names of a dotted path: its non-empty pieces between dots.
std::vector<std::string> split_json_path(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    if (dot > start) pieces.emplace_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  return pieces;
}

}  // namespace

std::optional<std::pair<Json*, std::string>> set_json_path(Json& document, std::string_view path) {
  std::vector<std::string> pieces = split_json_path(path);
  // Each piece is one object level; a deeper document could be written but never read back.
  if (pieces.empty() || pieces.size() > json::kMaxDepth) return std::nullopt;
  if (!document.is_object()) document = Json::object();
  Json* current = &document;
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
    Json& next = (*current)[pieces[k]];
    if (!next.is_object()) next = Json::object();
    current = &next;
  }
  return std::make_pair(current, std::move(pieces.back()));
}

Json typed_write_value(std::string_view text, const std::optional<std::string>& type) {
  if (type && *type == "bool") {
    if (text == "true" || text == "On" || text == "on") return true;
    if (text == "false" || text == "Off" || text == "off") return false;
  } else if (type && *type == "number") {
    if (auto integer = parse_integer(text)) return *integer;
    if (auto real = parse_float(text)) return *real;
  }
  return Json(std::string(text));
}

namespace {

// The path's pieces joined with dots: one key for every spelling of one path ("a..b", "a.b.").
std::string path_key(const std::vector<std::string>& pieces) {
  std::string key;
  for (const std::string& piece : pieces) {
    if (!key.empty()) key += '.';
    key += piece;
  }
  return key;
}

}  // namespace

EditedArray::EditedArray(Json::array_t& elements) : elements_(&elements) {
  for (const Json& element : elements)
    if (element.is_string()) live_from_.try_emplace(element.get_ref<const std::string&>(), 0);
}

// Drops every string element before where its text is live.
void EditedArray::compact() {
  if (!removed_any_) return;
  Json::array_t& elements = *elements_;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < elements.size(); ++at) {
    if (elements[at].is_string()) {
      auto text = live_from_.find(elements[at].get_ref<const std::string&>());
      if (text != live_from_.end() && (text->second == kRemoved || at < text->second)) continue;
    }
    if (kept != at) elements[kept] = std::move(elements[at]);
    ++kept;
  }
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(kept), elements.end());
  removed_any_ = false;
}

// Every string element of a removed text is dead from then on.
void remove_json_strings(EditedArray& array, const std::vector<std::string>& remove) {
  for (const std::string& text : remove) {
    auto found = array.live_from_.find(text);
    if (found == array.live_from_.end() || found->second == EditedArray::kRemoved) continue;
    found->second = EditedArray::kRemoved;
    array.removed_any_ = true;
  }
}

// An appended text is live from its new element on.
void add_json_strings(EditedArray& array, const std::vector<std::string>& add) {
  for (const std::string& text : add) {
    auto [at, fresh] = array.live_from_.try_emplace(text, EditedArray::kRemoved);
    if (!fresh && at->second != EditedArray::kRemoved) continue;
    at->second = array.elements_->size();
    array.elements_->emplace_back(text);
  }
}

bool apply_write_op(JsonEdit& document, std::string_view path, const WriteOp& op) {
  const std::vector<std::string> pieces = split_json_path(path);
  const bool list = op.add || op.remove;
  // The objects of the path, and for a list operation its array, each take one level.
  if (pieces.size() + (list ? 1 : 0) > json::kMaxDepth) return false;
  if (pieces.empty()) return true;  // names no member
  const std::string key = path_key(pieces);
  const auto edit_list = [&op](EditedArray& array) {
    if (op.remove) remove_json_strings(array, *op.remove);
    if (op.add) add_json_strings(array, *op.add);
  };
  if (list) {
    if (auto known = document.arrays_.find(key); known != document.arrays_.end()) {
      edit_list(known->second);
      return true;
    }
  }
  // The operation replaces whatever stands at its path, and any array on the way there.
  document.forget_around(key);
  auto target = set_json_path(document.document_, key);
  if (!target) return true;
  Json& member = (*target->first)[target->second];
  if (!list) {
    member = typed_write_value(op.value.value_or(std::string{}), op.type);
    return true;
  }
  if (!member.is_array()) member = Json::array();
  edit_list(document.arrays_.try_emplace(key, member.get_ref<Json::array_t&>()).first->second);
  return true;
}

Json JsonEdit::finish() && {
  while (!arrays_.empty()) forget(arrays_.begin());
  return std::move(document_);
}

// Forgets the arrays at `key`, below it, and on the way to it (an operation there replaces
// them), with their removals done.
void JsonEdit::forget_around(const std::string& key) {
  if (arrays_.empty()) return;
  for (std::size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.', dot + 1))
    if (auto above = arrays_.find(std::string_view(key).substr(0, dot)); above != arrays_.end())
      forget(above);
  if (auto same = arrays_.find(key); same != arrays_.end()) forget(same);
  const std::string below = key + '.';
  for (auto at = arrays_.lower_bound(below); at != arrays_.end() && at->first.starts_with(below);)
    forget(at++);
}

void JsonEdit::forget(std::map<std::string, EditedArray, std::less<>>::iterator at) {
  at->second.compact();
  arrays_.erase(at);
}

}  // namespace brackwell
