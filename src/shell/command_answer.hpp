// The answer to one call from the page, as the commands and the shell's own services give
// it and the page bridge replies it.
#pragma once

#include <string>
#include <string_view>

namespace brackwell {

// Success or rejection, each with the compact JSON text of its value (the page's call
// completes with, or fails with, that value parsed).
struct CommandAnswer {
  enum class Kind { Success, Rejection };
  Kind kind = Kind::Success;
  std::string json;

  static CommandAnswer success(std::string json_text);
  static CommandAnswer success_null();
  static CommandAnswer rejection(std::string json_text);
  // A rejection holding `message` as one JSON string (ill-formed UTF-8 becomes U+FFFD).
  static CommandAnswer rejection_message(std::string_view message);

  bool ok() const { return kind == Kind::Success; }
};

}  // namespace brackwell
