// A JSON file that a command only consults: its value, or none when it cannot be used.
#pragma once

#include <filesystem>
#include <optional>

#include "base/json.hpp"

namespace brackwell {

// The JSON value of the file at `path` when it reads whole as UTF-8 text (read_text_file)
// and parses; none on any failure, which the caller does not report.
std::optional<json::Json> read_json_file(const std::filesystem::path& path);

}  // namespace brackwell
