/*
 * Builds the page's answers: success and rejection take text that must already be JSON, while
 * rejection_message turns a plain message into JSON.
 */
#include "shell/command_answer.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace brackwell {

CommandAnswer CommandAnswer::success(std::string json_text) {
  return {Kind::Success, std::move(json_text)};
}

CommandAnswer CommandAnswer::success_null() { return {Kind::Success, "null"}; }

CommandAnswer CommandAnswer::rejection(std::string json_text) {
  return {Kind::Rejection, std::move(json_text)};
}

CommandAnswer CommandAnswer::rejection_message(std::string_view message) {
  // Ill-formed bytes are replaced before quoting.
  return {Kind::Rejection, json::quote(utf8_lossy(message))};
}

}  // namespace brackwell
