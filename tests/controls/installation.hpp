// A real installation tree for running the controls commands through brackwell-invoke.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "controls/controls_json.hpp"
#include "support/test_support.hpp"

namespace brackwell::test {

class Installation {
 public:
  // "portable.txt", the default "controls.json" and the given catalogue.
  explicit Installation(std::string_view catalogue) {
    write_file(root() / "portable.txt", "");
    write_file(root() / "controls.json", DEFAULT_CONTROLS_JSON);
    write_file(project() / "keybind_actions.json", catalogue);
  }

  fs::path root() const { return dir_.path() / "game"; }
  fs::path project() const { return root() / "thornbury"; }

  // The line the command printed (the program placed in a subfolder of the installation).
  // `setup` is applied to the run (a file-size limit, for one).
  std::string invoke(const std::string& command, const std::string& args = "",
                     const ChildSetup& setup = {}) const {
    std::vector<std::string> argv{command};
    if (!args.empty()) argv.push_back(args);
    return invoke_line(root() / "bin", root(), argv, setup);
  }

  // The same with ARGS_JSON sent on standard input ("COMMAND -"): arguments of any length,
  // past the system's limit on one argument.
  std::string invoke_piped(const std::string& command, const std::string& args) const {
    ChildSetup setup;
    setup.input = args;
    return invoke_line(root() / "bin", root(), {command, "-"}, setup);
  }

  // The answer of a successful command as a document; fails the test otherwise.
  json::Json ok(const std::string& command, const std::string& args = "") const {
    return ok_of(invoke(command, args));
  }
  static json::Json ok_of(const std::string& line) {
    auto doc = json::parse(line);
    EXPECT_TRUE(doc.ok() && doc.value().is_object() && doc.value().contains("ok"))
        << line.substr(0, 1000);
    if (!doc.ok() || !doc.value().contains("ok")) return nullptr;
    return doc.value()["ok"];
  }

  // The rejection text of a failed command; fails the test otherwise.
  std::string error(const std::string& command, const std::string& args = "",
                    const ChildSetup& setup = {}) const {
    return error_of(invoke(command, args, setup));
  }
  static std::string error_of(const std::string& line) {
    auto doc = json::parse(line);
    EXPECT_TRUE(doc.ok() && doc.value().contains("error") && doc.value()["error"].is_string())
        << line.substr(0, 1000);
    if (!doc.ok() || !doc.value().contains("error") || !doc.value()["error"].is_string()) return "";
    return doc.value()["error"].get<std::string>();
  }

  std::string read(const fs::path& rel) const { return read_file(root() / rel); }
  void write(const fs::path& rel, std::string_view content) const {
    write_file(root() / rel, content);
  }
  // Every file and folder of the installation but the program's folder "bin".
  std::map<std::string, std::string> tree() const { return tree_snapshot(root(), "bin"); }

 private:
  TempDir dir_;
};

inline json::Json parse_or_null(std::string_view text) {
  return expect_ok(json::parse(text), text);
}

}  // namespace brackwell::test
