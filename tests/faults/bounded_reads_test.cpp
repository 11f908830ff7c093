// Every file a command reads, replaced by one that never ends (a link to /proc/self/pagemap,
// a regular file of size 0 that reads on and on) or by a sparse file claiming a gigabyte: the
// command answers as it does when that file cannot be read, with "File too large" and the
// limit where it reports the file, and within a memory limit far below the file's claimed
// size.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace brackwell::test {
namespace {

constexpr unsigned long kMemoryLimitMib = 256;
constexpr off_t kSparseBytes = off_t{1} << 30;

// A text that makes the file unreadable: not UTF-8. Where the command reports the file, its
// answer names the file with this reader's text, which a file too large replaces.
constexpr std::string_view kNotUtf8 = "\xff";
constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";
// A file past the reading limit, read or about to be written.
constexpr const char* kTooLarge = "File too large (os error 27); a file may hold at most 4 MiB";

enum class Hostile { NeverEnding, Sparse };

struct ReadCase {
  const char* command;
  const char* args;  // "{root}" stands for the installation folder
  const char* file;  // relative to the installation folder
  // The text that replaces kNotUtf8Text in the answer; null where the command does not
  // report the file (it only consults it), so the answer is the same as for an unreadable one.
  const char* too_large;
  // The command writes the file back: a link out of the installation (the never-ending file)
  // is then no file there at all, and the write replaces it.
  bool written_back = false;
};

constexpr const char* kApplyToOptions =
    R"({"outputRoot":"{root}","ops":[{"file":"thornbury/options.json","path":"a","value":"1"}]})";
constexpr const char* kApplyToSettings =
    R"({"outputRoot":"{root}","ops":[{"file":"mod_config/vexa_handling.json","path":"storage.tb_note","value":"1"}]})";

const ReadCase kCases[] = {
    {"load_wizard", "", "thornbury/wizard.toml",
     "File too large (os error 27); a wizard.toml may hold at most 2 MiB"},
    {"bootstrap_runtime", "", "mod_config/vexa_handling.json", nullptr},
    {"bootstrap_runtime", "", "mod_config/vexa_pacing.json", nullptr},
    {"load_controls", "", "controls.json", kTooLarge},
    {"load_controls", "", "thornbury/keybind_actions.json", kTooLarge},
    {"load_controls", "", "thornbury/keybinds.json", kTooLarge},
    {"load_controls", "", "mods.json", nullptr},
    {"load_controls", "", "mod_config/vexa_handling.json", nullptr},
    {"save_keybinds", R"({"bindings":{"1":25}})", "thornbury/keybind_actions.json", kTooLarge},
    {"save_keybinds", R"({"bindings":{"1":25}})", "controls.json", nullptr},
    {"apply_outputs", kApplyToOptions, "thornbury/options.json", kTooLarge, true},
    {"apply_outputs", kApplyToSettings, "mod_config/vexa_handling.json", nullptr},
};

std::string json_quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The demo installation without its media, the program in its folder "bin".
class BoundedReads : public ::testing::TestWithParam<std::tuple<ReadCase, Hostile>> {
 protected:
  BoundedReads() {
    fs::copy(source_path("examples"), root(), fs::copy_options::recursive);
    fs::remove_all(root() / "thornbury" / "assets");
  }

  fs::path root() const { return dir / "game"; }

  std::vector<std::string> args(const ReadCase& c) const {
    std::vector<std::string> argv{c.command};
    if (*c.args != '\0') argv.push_back(replaced(c.args, "{root}", root().string()));
    return argv;
  }

  void make_hostile(const fs::path& file, Hostile kind) const {
    fs::remove(file);
    if (kind == Hostile::NeverEnding) {
      fs::create_symlink("/proc/self/pagemap", file);
      return;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::ftruncate(fd, kSparseBytes), 0) << std::strerror(errno);
    ::close(fd);
  }

  TempDir dir;
};

TEST_P(BoundedReads, AnswerAsForAnUnreadableFileWithinBoundedMemory) {
  const auto& [c, kind] = GetParam();
  const fs::path file = root() / c.file;

  write_file(file, kNotUtf8);
  const std::string unreadable = invoke_line(root() / "bin", root(), args(c));
  ASSERT_EQ(unreadable.find(kNotUtf8Text) != std::string::npos, c.too_large != nullptr)
      << unreadable;

  // The same tree again, the file replaced by the hostile one.
  fs::remove_all(root());
  fs::copy(source_path("examples"), root(), fs::copy_options::recursive);
  fs::remove_all(root() / "thornbury" / "assets");
  make_hostile(file, kind);

  ChildSetup setup;
  setup.memory_limit_mib = kMemoryLimitMib;
  const InvokeResult run = run_invoke(root() / "bin", root(), args(c), setup);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  if (c.written_back && kind == Hostile::NeverEnding) {
    EXPECT_EQ(first_line(run.out), R"({"ok":null})");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    return;
  }
  const std::string expected =
      c.too_large != nullptr ? replaced(unreadable, kNotUtf8Text, c.too_large) : unreadable;
  EXPECT_EQ(first_line(run.out), expected);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<ReadCase, Hostile>>& info) {
  const auto& [c, kind] = info.param;
  std::string name = std::string(c.command) + "_" + c.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name + (kind == Hostile::NeverEnding ? "_never_ending" : "_sparse");
}

// The case as the test's name gives it: the test runner's listing takes a parameter's text
// as one word.
void PrintTo(const std::tuple<ReadCase, Hostile>& param, std::ostream* os) {
  *os << case_name(::testing::TestParamInfo<std::tuple<ReadCase, Hostile>>(param, 0));
}

INSTANTIATE_TEST_SUITE_P(EveryFileRead, BoundedReads,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Hostile::NeverEnding,
                                                              Hostile::Sparse)),
                         case_name);

// ---- Each file read once ----------------------------------------------------------------

// Counts the opens of the files in some folders while a command runs.
class OpenCounter {
 public:
  explicit OpenCounter(const std::vector<fs::path>& folders)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    for (const fs::path& folder : folders) {
      // Closes too: two opens in a row with nothing between would come as one event.
      const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE);
      EXPECT_GE(wd, 0) << folder << ": " << std::strerror(errno);
      folders_[wd] = folder;
    }
  }
  ~OpenCounter() { ::close(fd_); }

  // The number of opens of each file since the last call, by path.
  std::map<fs::path, int> take() {
    std::map<fs::path, int> opens;
    alignas(inotify_event) char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
        if (event->len > 0 && (event->mask & IN_OPEN) != 0)
          ++opens[folders_[event->wd] / event->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
  std::map<int, fs::path> folders_;
};

TEST(EachFileReadOnce, EveryCommandOpensEachFileOfTheInstallationOnce) {
  TempDir dir;
  const fs::path root = dir / "game";
  fs::copy(source_path("examples"), root, fs::copy_options::recursive);
  fs::remove_all(root / "thornbury" / "assets");
  // A settings file for every mod with actions, and one holding a key the page saved.
  for (const char* id : {"vexa_handling", "vexa_gear", "vexa_tricks", "vexa_viewpoint"})
    write_file(root / "mod_config" / (std::string(id) + ".json"),
               R"({"mod_version":"0","storage":{}})");
  write_file(root / "thornbury" / "keybinds.json", R"({"version":1,"bindings":{"1":25}})");
  const std::string apply = R"({"outputRoot":)" + json_quote(root.string()) +
                            R"(,"ops":[{"file":"thornbury/options.json","path":"a","value":"1"}]})";
  const std::vector<std::vector<std::string>> runs = {
      {"load_wizard"},          {"bootstrap_runtime"},
      {"load_controls"},        {"save_keybinds", R"({"bindings":{"1":25,"100":26}})"},
      {"apply_outputs", apply},
  };
  OpenCounter counter({root, root / "thornbury", root / "mod_config"});
  for (const auto& args : runs) {
    counter.take();
    const std::string line = invoke_line(root / "bin", root, args);
    EXPECT_TRUE(line.starts_with("{\"ok\":")) << args[0] << ": " << line;
    for (const auto& [file, opens] : counter.take()) {
      if (file.extension() == ".tmp" || fs::is_directory(file)) continue;
      EXPECT_EQ(opens, 1) << args[0] << " opened " << file;
    }
  }
}

// ---- Nothing written that could not be read back -------------------------------------------

// A file within the limit whose two-space form is far larger (chains of arrays nested to the
// depth bound): written back, it would be a file the next read refuses, built in memory at
// many times the file's size. The write is refused instead and the file stays as it was.
TEST(BoundedWrites, ADocumentWhoseWrittenFormExceedsTheLimitIsRefused) {
  TempDir dir;
  const fs::path root = dir / "game";
  fs::copy(source_path("examples"), root, fs::copy_options::recursive);
  fs::remove_all(root / "thornbury" / "assets");
  std::string chain = std::string(126, '[') + std::string(126, ']');
  std::string deep = "{\"chains\":[";
  for (int i = 0; i < 300; ++i) deep += (i > 0 ? "," : "") + chain;
  deep += "]}";
  write_file(root / "thornbury" / "options.json", deep);
  write_file(root / "controls.json", deep);

  const std::string apply = replaced(kApplyToOptions, "{root}", root.string());
  EXPECT_EQ(invoke_line(root / "bin", root, {"apply_outputs", apply}),
            R"({"error":)" +
                json_quote((root / "thornbury" / "options.json").string() + ": " + kTooLarge) +
                "}");
  EXPECT_TRUE(read_file(root / "thornbury" / "options.json") == deep);

  EXPECT_EQ(
      invoke_line(root / "bin", root, {"save_keybinds", R"({"bindings":{"1":25,"100":26}})"}),
      R"({"error":)" + json_quote((root / "controls.json").string() + ": " + kTooLarge) + "}");
  EXPECT_TRUE(read_file(root / "controls.json") == deep);
}

}  // namespace
}  // namespace brackwell::test
