// "wizard.toml" as read: the records of the file before validation. Absent optional
// fields hold no value, which differs from an empty text, list or map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/toml_record.hpp"
#include "wizard/write_op.hpp"

namespace brackwell {

using toml_record::OrderedMap;
using toml_record::TomlValue;

// A step's output shorthand: each option's id written at `path` in `file`.
struct OutputSugar {
  std::string file;
  std::string path;
};

struct RawOption {
  std::string id;
  std::string label;
  std::optional<std::string> description;
  std::optional<std::string> badge;
  std::string image;  // may be empty: no preview media
  std::optional<std::uint64_t> preview_fade_in_ms;
  std::optional<std::uint64_t> preview_fade_out_ms;
  std::optional<std::string> preview_still_from;
  std::optional<double> preview_still_darken;
  std::optional<std::vector<WriteOp>> writes;
  std::optional<OrderedMap<std::string>> presets;  // step id -> option id
  std::optional<OrderedMap<TomlValue>> show_if;    // step id -> any TOML value
};

struct RawStep {
  std::string id;
  std::string question;
  std::vector<RawOption> options;
  std::optional<OutputSugar> output;
  std::optional<OrderedMap<TomlValue>> show_if;
};

struct RawMeta {
  std::optional<std::string> title;
  std::uint64_t preview_fade_in_ms = 500;
  std::uint64_t preview_fade_out_ms = 500;
  std::optional<std::string> preview_letterbox_step_id;
  std::optional<std::string> preview_letterbox_option_id;
};

struct RawWizard {
  RawMeta meta;
  std::vector<RawStep> steps;
};

// The whole text of "wizard.toml" read into a RawWizard, or the reader's one message.
Result<RawWizard, std::string> read_raw_wizard(std::string_view text);

}  // namespace brackwell
