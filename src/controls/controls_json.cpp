/*
 * Finds the controls document to work with and looks up keyboard keys in it. Both forms of
 * read_controls_json reduce their read to bytes or an error and hand it to controls_from, which
 * chooses between the file's document and the built-in default. On the document, keyboard_list
 * finds a button's entries, keyboard_key_of decodes one entry and keyboard_scancode_for takes the
 * first usable key, with 0 standing for no key. open_controls_installation supplies the folder and
 * the action catalogue.
 */
#include "controls/controls_json.hpp"

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "base/installation.hpp"
#include "base/text_file.hpp"

namespace brackwell {

std::string joined_message(const ErrorList& list) {
  std::string out;
  for (std::size_t i = 0; i < list.errors.size(); ++i) {
    if (i) out += '\n';
    out += list.errors[i];
  }
  return out;
}

Result<json::Json, std::string> default_controls() {
  auto doc = json::parse(DEFAULT_CONTROLS_JSON);
  if (!doc) return Err{"embedded controls.json: " + doc.error()};
  return std::move(doc).value();
}

namespace {

// The document of the bytes one read of `file` gave, or the built-in default in its place.
ControlsJson controls_from(Result<std::string, std::string> bytes,
                           const std::filesystem::path& file) {
  ControlsJson found;
  found.bytes = std::move(bytes);
  // The tests run in this order because each needs the one before: text is checked only when there
  // are bytes, and parsed only when it is text. The bytes stay in `found` even when they are
  // rejected, so a caller can tell an unreadable file from a malformed one.
  if (!found.bytes) {
    found.failure = found.bytes.error();
  } else if (auto not_text = utf8_text_error(file, found.bytes.value())) {
    found.failure = std::move(not_text);
  } else if (auto doc = json::parse(found.bytes.value())) {
    found.document = std::move(doc).value();
    return found;
  } else {
    found.failure = format_path_error(file, doc.error());
  }
  // Reached only with `failure` set, so a default document comes with the reason it was used.
  found.document = default_controls();
  return found;
}

}  // namespace

ControlsJson read_controls_json(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kControlsFile;
  return controls_from(read_file_bytes(file), file);
}

ControlsJson read_controls_json(const Result<TargetFolder, std::string>& folder) {
  // The empty path does no harm: controls_from uses its path only once it has bytes, and here it
  // gets an error.
  if (!folder) return controls_from(Err{folder.error()}, {});
  const std::filesystem::path& file = folder.value().target();
  auto read = folder.value().read();
  if (!read) return controls_from(Err{std::move(read.error())}, file);
  if (read.value().bytes) return controls_from(std::move(*read.value().bytes), file);
  // A read that succeeds without bytes is turned into an error here, so that controls_from falls
  // back to the default. When no outside link is the cause, the system's text for ENOENT serves as
  // the reason.
  const std::string why = read.value().outside
                              ? std::string("outside the installation folder")
                              : std::error_code(ENOENT, std::system_category()).message();
  return controls_from(Err{format_path_error(file, why)}, file);
}

Result<KeybindActionsFile, std::string> load_keybind_actions(const std::filesystem::path& root) {
  const std::filesystem::path file = root / kProjectFolder / kKeybindActionsFile;
  auto text = read_text_file(file);
  if (!text) return Err{std::move(text.error())};
  auto catalogue = read_keybind_actions_file(text.value());
  if (!catalogue) return Err{format_path_error(file, catalogue.error())};
  return catalogue;
}

Result<ControlsInstallation, std::string> open_controls_installation() {
  auto root = resolve_required_files();
  if (!root) return Err{joined_message(root.error())};
  auto catalogue = load_keybind_actions(root.value());
  if (!catalogue) return Err{std::move(catalogue.error())};
  return ControlsInstallation{std::move(root).value(), std::move(catalogue).value()};
}

// Each level is checked for its kind before it is searched, so a document of any shape gives null
// instead of an exception. The pointer leads into `controls` and must not be used after that
// document is gone or its list has been moved or removed.
const json::Json* keyboard_list(const json::Json& controls, std::string_view button) {
  if (!controls.is_object()) return nullptr;
  const auto keyboard = controls.find("keyboard");
  if (keyboard == controls.end() || !keyboard->is_object()) return nullptr;
  const auto entries = keyboard->find(std::string(button));
  if (entries == keyboard->end() || !entries->is_array()) return nullptr;
  return &*entries;
}

json::Json* keyboard_list(json::Json& controls, std::string_view button) {
  // std::as_const selects the const overload; without it this function would call itself forever.
  // Casting the const away is valid because the caller passed a document it may change.
  return const_cast<json::Json*>(keyboard_list(std::as_const(controls), button));
}

std::uint32_t keyboard_key_of(const json::Json& entry) {
  if (!entry.is_object()) return 0;
  const auto type = entry.find("input_type");
  const auto id = entry.find("input_id");
  if (type == entry.end() || !type->is_number_unsigned() || type->get<std::uint64_t>() != 1)
    return 0;
  if (id == entry.end() || !id->is_number_unsigned()) return 0;
  const auto value = id->get<std::uint64_t>();
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
  // Only the low 32 bits remain: 4294967336 (2^32 + 40) gives 40, and 4294967296 gives 0, which
  // callers take as no key.
  return static_cast<std::uint32_t>(value);
}

std::uint32_t keyboard_scancode_for(const json::Json& controls, std::string_view button) {
  if (const json::Json* entries = keyboard_list(controls, button))
    for (const auto& entry : *entries)
      if (const std::uint32_t scancode = keyboard_key_of(entry); scancode != 0) return scancode;
  return 0;
}

std::set<std::uint32_t> collect_reserved_keys(const std::vector<std::uint32_t>& blacklist) {
  // The set removes duplicates: a blacklist of 41 and 58 gives 40, 41, 42, 58.
  std::set<std::uint32_t> reserved(BUILTIN_RESERVED_SCANCODES.begin(),
                                   BUILTIN_RESERVED_SCANCODES.end());
  reserved.insert(blacklist.begin(), blacklist.end());
  return reserved;
}

}  // namespace brackwell
