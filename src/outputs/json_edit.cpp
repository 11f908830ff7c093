#include "outputs/json_edit.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/installation.hpp"
#include "base/text_file.hpp"
#include "base/white_space.hpp"

namespace brackwell {

namespace fs = std::filesystem;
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

Result<Json, std::string> read_json_or_empty(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return Json::object();
  auto text = read_text_file(path);
  if (!text) return Err{std::move(text.error())};
  if (is_unicode_blank(text.value())) return Json::object();
  auto document = json::parse(text.value());
  if (!document) return Err{format_path_error(path, document.error())};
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

void remove_json_strings(Json::array_t& array, const std::vector<std::string>& remove) {
  if (remove.empty()) return;
  // Only a JSON string can equal a text, byte for byte: a set of the texts decides.
  const std::unordered_set<std::string_view> removed(remove.begin(), remove.end());
  std::erase_if(array, [&](const Json& element) {
    return element.is_string() && removed.count(element.get_ref<const std::string&>()) != 0;
  });
}

namespace {

// Appends every text of `add` that the array does not hold as a JSON string, texts
// appended before it counting, in the list's order.
void add_json_strings(Json::array_t& array, const std::vector<std::string>& add) {
  if (add.empty()) return;
  // Each text of the list, and whether the array holds it yet.
  std::unordered_map<std::string_view, bool> held;
  held.reserve(add.size());
  for (const std::string& text : add) held.emplace(text, false);
  for (const Json& element : array) {
    if (!element.is_string()) continue;
    if (auto found = held.find(element.get_ref<const std::string&>()); found != held.end())
      found->second = true;
  }
  for (const std::string& text : add) {
    bool& there = held.find(text)->second;
    if (there) continue;
    there = true;
    array.emplace_back(text);
  }
}

}  // namespace

bool apply_write_op(Json& document, std::string_view path, const WriteOp& op) {
  const bool list = op.add || op.remove;
  // The objects of the path, and for a list operation its array, each take one level.
  if (split_json_path(path).size() + (list ? 1 : 0) > json::kMaxDepth) return false;
  if (list) {
    const std::vector<std::string> add = op.add.value_or(std::vector<std::string>{});
    const std::vector<std::string> remove = op.remove.value_or(std::vector<std::string>{});
    auto target = set_json_path(document, path);
    if (!target) return true;
    Json& member = (*target->first)[target->second];
    if (!member.is_array()) member = Json::array();
    auto& array = member.get_ref<Json::array_t&>();
    remove_json_strings(array, remove);
    add_json_strings(array, add);
    return true;
  }
  Json value = typed_write_value(op.value.value_or(std::string{}), op.type);
  auto target = set_json_path(document, path);
  if (!target) return true;
  (*target->first)[target->second] = std::move(value);
  return true;
}

}  // namespace brackwell
