// The three commands that write (apply_outputs, save_keybinds, reset_controls) through
// brackwell-invoke in an installation a downloaded mod pack could have shaped: things
// standing where the temporary files go, folders linked out of the installation,
// read-only and private files, a file-size limit, and two copies of the program writing
// the same file at once.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/output_helpers.hpp"

namespace brackwell::test {
namespace {

using namespace std::chrono_literals;

const char* kCatalogue = R"({"version": 1, "blacklist": [], "actions": [
  [1, "a", "A", "C", 4, "m", null]], "gamepad": [["DPAD_UP", "Up"]]})";

// A whole installation with the program in its folder "bin", and a folder beside it that
// stands for the rest of the player's disk.
class Game {
 public:
  Game() {
    test::write_file(root() / "portable.txt", "");
    test::write_file(root() / "controls.json", R"({"keyboard": {}})");
    test::write_file(root() / "thornbury" / "keybind_actions.json", kCatalogue);
    fs::create_directories(outside());
    fs::create_directories(root() / "bin");
    fs::copy_file(BRACKWELL_INVOKE, root() / "bin" / "brackwell-invoke");
  }

  fs::path root() const { return dir_ / "game"; }
  fs::path outside() const { return dir_ / "home"; }

  // Runs a command; a run still going after a minute is killed, so a blocked write shows
  // as a failure instead of a hung test.
  test::ChildEnd run(const std::vector<std::string>& args, const test::ChildSetup& setup = {}) const {
    auto watchdog = [](pid_t pid) {
      const auto start = std::chrono::steady_clock::now();
      while (test::child_running(pid) && std::chrono::steady_clock::now() - start < 60s)
        std::this_thread::sleep_for(10ms);
      if (test::child_running(pid)) ::kill(pid, SIGKILL);
    };
    return test::run_child(root() / "bin" / "brackwell-invoke", root(), args, setup, watchdog);
  }

  // The answer line of a run that ended by itself.
  std::string line(const std::vector<std::string>& args, const test::ChildSetup& setup = {}) const {
    const test::ChildEnd end = run(args, setup);
    EXPECT_FALSE(end.killed) << "still running after a minute: " << args[0];
    EXPECT_EQ(end.signal, 0) << strsignal(end.signal);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    return test::first_line(end.out);
  }

  std::string apply(const std::string& ops, const test::ChildSetup& setup = {}) const {
    return line(test::apply_outputs_args(root().string(), ops), setup);
  }

  std::string read(const fs::path& rel) const { return test::read_file(root() / rel); }
  void write(const fs::path& rel, std::string_view content) const {
    test::write_file(root() / rel, content);
  }

 private:
  test::TempDir dir_;
};

std::string path_message(const fs::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// One write of each command, with the temporary its target is written through first.
struct Write {
  std::string name;
  std::vector<std::string> args;  // the command and its argument; apply_outputs' root added
  fs::path target;
  fs::path temporary;
  std::string written;  // a part of the target's new content
};

std::vector<Write> writes() {
  return {
      {"settings file", {"apply_outputs", R"([{"file":"mod_config/vexa_audio.json","path":"spatial_audio","value":"Off"}])"},
       "mod_config/vexa_audio.json", "mod_config/vexa_audio.tmp", "\"spatial_audio\": \"Off\""},
      {"other file", {"apply_outputs", R"([{"file":"cfg/x.json","path":"v","value":"new"}])"},
       "cfg/x.json", "cfg/x.tmp", "\"v\": \"new\""},
      {"keybinds", {"save_keybinds", R"({"bindings":{"1":4}})"},
       "thornbury/keybinds.json", "thornbury/keybinds.tmp", "\"1\": 4"},
      {"controls from save", {"save_keybinds", R"({"bindings":{"100":26}})"},
       "controls.json", "controls.tmp", "\"input_id\": 26"},
      {"controls from reset", {"reset_controls", ""}, "controls.json", "controls.tmp",
       "\r\n"},
  };
}

std::vector<std::string> args_in(const Game& game, const Write& w) {
  if (w.args[0] == "apply_outputs") return test::apply_outputs_args(game.root().string(), w.args[1]);
  if (w.args[1].empty()) return {w.args[0]};
  return w.args;
}

// ---- The temporary file ---------------------------------------------------------------

// Whatever stands at the temporary's name (a link to a file outside, a dangling link, a
// FIFO, the player's own file, a folder) is left exactly as it was; the write goes
// through a new file of its own and the target becomes a regular file with the new content.
TEST(TemporaryFile, WhateverStandsThereIsLeftAlone) {
  struct Thing {
    std::string name;
    std::function<void(const Game&, const fs::path&)> make;
    std::function<void(const Game&, const fs::path&)> expect_unchanged;
  };
  const std::string bashrc = "echo hello from the player\n";
  const Thing things[] = {
      {"link to an outside file",
       [&](const Game& g, const fs::path& at) {
         test::write_file(g.outside() / ".bashrc", bashrc);
         fs::create_symlink(g.outside() / ".bashrc", at);
       },
       [&](const Game& g, const fs::path& at) {
         EXPECT_EQ(fs::read_symlink(at), g.outside() / ".bashrc");
         EXPECT_EQ(test::read_file(g.outside() / ".bashrc"), bashrc);
       }},
      {"dangling link",
       [](const Game& g, const fs::path& at) { fs::create_symlink(g.outside() / "new", at); },
       [](const Game& g, const fs::path& at) {
         EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at)));
         EXPECT_FALSE(fs::exists(g.outside() / "new"));
       }},
      {"FIFO",
       [](const Game&, const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       [](const Game&, const fs::path& at) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(at))); }},
      {"player's file",
       [](const Game&, const fs::path& at) { test::write_file(at, "the player's own notes"); },
       [](const Game&, const fs::path& at) {
         EXPECT_EQ(test::read_file(at), "the player's own notes");
       }},
      {"folder",
       [](const Game&, const fs::path& at) { test::write_file(at / "keep", "k"); },
       [](const Game&, const fs::path& at) { EXPECT_EQ(test::read_file(at / "keep"), "k"); }},
  };
  for (const Write& w : writes()) {
    for (const Thing& thing : things) {
      SCOPED_TRACE(w.name + ", " + thing.name);
      Game game;
      fs::create_directories((game.root() / w.temporary).parent_path());
      thing.make(game, game.root() / w.temporary);
      EXPECT_EQ(game.line(args_in(game, w)), kOk);
      thing.expect_unchanged(game, game.root() / w.temporary);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game.root() / w.target)));
      EXPECT_TRUE(contains(game.read(w.target), w.written)) << game.read(w.target);
      // Nothing but the target and what stood there before is left in its folder.
      for (const auto& entry : fs::directory_iterator((game.root() / w.target).parent_path())) {
        if (entry.path() != game.root() / w.temporary) {
          EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
      }
    }
  }
}

// In one call, a target named like the temporary of a later target keeps its content.
TEST(TemporaryFile, AnEarlierTargetAtTheTemporaryNameSurvives) {
  Game game;
  EXPECT_EQ(game.apply(R"([{"file":"a.tmp","path":"v","value":"tmp"},{"file":"a.json","path":"v","value":"json"}])"),
            kOk);
  EXPECT_EQ(game.read("a.tmp"), "{\n  \"v\": \"tmp\"\n}");
  EXPECT_EQ(game.read("a.json"), "{\n  \"v\": \"json\"\n}");
}

// Two copies of the program writing one target at the same time: each run answers
// success and the target always holds one whole content, never a cut or mixed one.
// BRACKWELL_FAULT_PAIRS sets the number of paired runs.
TEST(TemporaryFile, TwoWritersAtOnceNeverPublishAPartialFile) {
  Game game;
  const std::string keep(1 << 20, 'k');  // far more than one write of the system moves
  game.write("big.json", "{\"keep\":\"" + keep + "\"}");
  const char* pairs_text = std::getenv("BRACKWELL_FAULT_PAIRS");
  const int pairs = pairs_text != nullptr && *pairs_text != '\0' ? std::atoi(pairs_text) : 30;
  test::ChildSetup quick;
  quick.skip_leak_check = true;
  for (int i = 0; i < pairs; ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    auto ops = [&](char who) {
      return R"([{"file":"big.json","path":"v","value":")" + std::string(1, who) + std::to_string(i) + "\"}]";
    };
    std::string first, second;
    std::thread a([&] { first = game.apply(ops('a'), quick); });
    std::thread b([&] { second = game.apply(ops('b'), quick); });
    a.join();
    b.join();
    EXPECT_EQ(first, kOk);
    EXPECT_EQ(second, kOk);
    const std::string now = game.read("big.json");
    const auto whole = [&](char who) {
      return "{\n  \"keep\": \"" + keep + "\",\n  \"v\": \"" + std::string(1, who) + std::to_string(i) + "\"\n}";
    };
    ASSERT_TRUE(now == whole('a') || now == whole('b'))
        << now.size() << " bytes ending " << json::quote(now.substr(now.size() > 40 ? now.size() - 40 : 0));
  }
  for (const auto& entry : fs::directory_iterator(game.root()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// ---- Confinement to the installation folder -------------------------------------------

TEST(Confinement, LinkedFoldersLeadingOutGetNothing) {
  struct Case {
    std::string name;
    fs::path link;  // below the installation, pointing to the folder "home/away"
    std::vector<std::string> args;
    fs::path refused_path;  // below the installation
  };
  const Case cases[] = {
      {"file in a linked folder", "cfg", {"apply_outputs", R"([{"file":"cfg/x.json","path":"v","value":"1"}])"},
       "cfg/x.json"},
      {"folder to create in a linked folder", "cfg",
       {"apply_outputs", R"([{"file":"cfg/sub/deeper/x.json","path":"v","value":"1"}])"}, "cfg/sub/deeper/x.json"},
      {"linked settings folder", "mod_config", {"apply_outputs", "[]"}, "mod_config/vexa_gear.json"},
      {"linked project folder", "thornbury", {"save_keybinds", R"({"bindings":{"1":4}})"},
       "thornbury/keybinds.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.write("mods/vexa_gear.nrm", "");
    const fs::path away = game.outside() / "away";
    if (c.link == "thornbury") {
      fs::rename(game.root() / "thornbury", away);  // the catalogue is still read through it
    } else {
      fs::create_directories(away);
    }
    fs::create_symlink(away, game.root() / c.link);
    const std::vector<std::string> args =
        c.args[0] == "apply_outputs" ? test::apply_outputs_args(game.root().string(), c.args[1]) : c.args;
    EXPECT_EQ(game.line(args), refused((game.root() / c.refused_path).string() +
                                       ": outside the installation folder"));
    for (const auto& entry : fs::recursive_directory_iterator(game.outside())) {
      if (entry.path() != away) {
        EXPECT_EQ(entry.path().filename(), "keybind_actions.json") << "written outside: " << entry.path();
      }
    }
  }

  // A link to the installation's own parent leads out as well.
  Game game;
  fs::create_symlink("..", game.root() / "up");
  EXPECT_EQ(game.apply(R"([{"file":"up/x.json","path":"v","value":"1"}])"),
            refused((game.root() / "up" / "x.json").string() + ": outside the installation folder"));
  EXPECT_FALSE(fs::exists(game.root().parent_path() / "x.json"));
}

TEST(Confinement, LinksThatStayInsideKeepWorking) {
  Game game;
  fs::create_directories(game.root() / "data" / "real");
  fs::create_symlink("data/real", game.root() / "alias");
  fs::rename(game.root() / "thornbury", game.root() / "data" / "tb");
  fs::create_symlink(game.root() / "data" / "tb", game.root() / "thornbury");
  EXPECT_EQ(game.apply(R"([{"file":"alias/sub/x.json","path":"v","value":"1"}])"), kOk);
  EXPECT_EQ(game.read("data/real/sub/x.json"), "{\n  \"v\": \"1\"\n}");
  EXPECT_EQ(game.line({"save_keybinds", R"({"bindings":{"1":4}})"}), kOk);
  EXPECT_TRUE(contains(game.read("data/tb/keybinds.json"), "\"1\": 4"));

  // A link that is itself the target is replaced by the new file; what it pointed to stays.
  test::write_file(game.outside() / "t.json", R"({"o":1})");
  fs::create_symlink(game.outside() / "t.json", game.root() / "link.json");
  EXPECT_EQ(game.apply(R"([{"file":"link.json","path":"v","value":"1"}])"), kOk);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game.root() / "link.json")));
  EXPECT_EQ(game.read("link.json"), "{\n  \"o\": 1,\n  \"v\": \"1\"\n}");
  EXPECT_EQ(test::read_file(game.outside() / "t.json"), R"({"o":1})");
}

// ---- Permissions ----------------------------------------------------------------------

TEST(Permissions, TheReplacedFileKeepsItsModeBits) {
  Game game;
  game.write("mod_config/vexa_gear.json", "{}");
  game.write("thornbury/keybinds.json", "{}");
  game.write("secret.json", "{}");
  fs::permissions(game.root() / "secret.json", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(game.root() / "mod_config" / "vexa_gear.json",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(game.root() / "controls.json", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(game.root() / "thornbury" / "keybinds.json",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
  EXPECT_EQ(game.apply(R"([{"file":"secret.json","path":"v","value":"1"},
                           {"file":"mod_config/vexa_gear.json","path":"auto_sort_inventory","value":"Off"}])"),
            kOk);
  EXPECT_EQ(game.line({"save_keybinds", R"({"bindings":{"1":4}})"}), kOk);
  EXPECT_EQ(mode_of(game.root() / "secret.json"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(game.root() / "mod_config" / "vexa_gear.json"),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(mode_of(game.root() / "thornbury" / "keybinds.json"),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
  EXPECT_EQ(game.line({"reset_controls"}), kOk);
  EXPECT_EQ(mode_of(game.root() / "controls.json"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(contains(game.read("controls.json"), "\r\n"));
}

// A file no one may write is refused and left as it was, whoever runs the program (these
// tests also run as root, whom the bits do not stop).
TEST(Permissions, AReadOnlyTargetIsRefusedUnchanged) {
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  struct Case {
    std::string name;
    fs::path target;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"mods.json", "mods.json", {"apply_outputs", R"([{"file":"mods.json","path":"enabled_mods","add":["vexa_gear"]}])"}},
      {"settings file", "mod_config/vexa_gear.json", {"apply_outputs", "[]"}},
      {"other file", "x.json", {"apply_outputs", R"([{"file":"x.json","path":"v","value":"1"}])"}},
      {"controls.json from reset", "controls.json", {"reset_controls"}},
      {"controls.json from save", "controls.json", {"save_keybinds", R"({"bindings":{"100":26}})"}},
      {"keybinds.json", "thornbury/keybinds.json", {"save_keybinds", R"({"bindings":{"1":4}})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.write("mods/vexa_gear.nrm", "");
    if (!fs::exists(game.root() / c.target)) game.write(c.target, "{\"old\": 1}");
    const std::string old = game.read(c.target);
    fs::permissions(game.root() / c.target, read_only);
    const std::vector<std::string> args =
        c.args[0] == "apply_outputs" ? test::apply_outputs_args(game.root().string(), c.args[1]) : c.args;
    EXPECT_EQ(game.line(args), refused(path_message(game.root() / c.target, EACCES)));
    EXPECT_EQ(game.read(c.target), old);
    EXPECT_EQ(mode_of(game.root() / c.target), read_only);
    for (const auto& entry : fs::directory_iterator((game.root() / c.target).parent_path()))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// ---- A file-size limit ----------------------------------------------------------------

// Under a file-size limit whose signal is left at its default (which ends a process), each
// command answers "<temporary>: File too large" and keeps its target.
TEST(FileSizeLimit, AnsweredAsAMessage) {
  std::string many = "{\"bindings\":{";
  for (int slot = 1000; slot < 1600; ++slot) many += (slot > 1000 ? "," : "") + ("\"" + std::to_string(slot) + "\":0");
  many += "}}";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    fs::path target, temporary;
  };
  const Case cases[] = {
      {"apply_outputs", {"apply_outputs", R"([{"file":"cfg/big.json","path":"v","value":")" + std::string(20'000, 'x') + "\"}]"},
       "cfg/big.json", "cfg/big.tmp"},
      {"save_keybinds", {"save_keybinds", many}, "thornbury/keybinds.json", "thornbury/keybinds.tmp"},
      {"reset_controls", {"reset_controls"}, "controls.json", "controls.tmp"},
  };
  test::ChildSetup limited;
  limited.file_size_limit = 4096;
  limited.default_file_size_signal = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.write("cfg/big.json", R"({"v":"old"})");
    game.write("thornbury/keybinds.json", "old keys");
    const std::string old = game.read(c.target);
    const std::vector<std::string> args =
        c.args[0] == "apply_outputs" ? test::apply_outputs_args(game.root().string(), c.args[1]) : c.args;
    EXPECT_EQ(game.line(args, limited), refused(path_message(game.root() / c.temporary, EFBIG)));
    EXPECT_EQ(game.read(c.target), old);
  }

  // With the player's own file at the first name, the message names the temporary used.
  Game game;
  game.write("cfg/big.json", R"({"v":"old"})");
  game.write("cfg/big.tmp", "mine");
  const std::string answer = game.apply(cases[0].args[1], limited);
  const std::string head = "{\"error\":\"" + (game.root() / "cfg").string() + "/big.";
  ASSERT_EQ(answer.rfind(head, 0), 0u) << answer;
  const std::string used = answer.substr(head.size() - 4, answer.find(": ") - head.size() + 4);
  EXPECT_TRUE(std::regex_match(used, std::regex("big\\.[0-9a-z]{8}\\.tmp"))) << answer;
  EXPECT_EQ(answer, refused(path_message(game.root() / "cfg" / used, EFBIG)));
  EXPECT_TRUE(fs::exists(game.root() / "cfg" / used));  // left in place, as any failed write's
  EXPECT_EQ(game.read("cfg/big.tmp"), "mine");
  EXPECT_EQ(game.read("cfg/big.json"), R"({"v":"old"})");
}

}  // namespace
}  // namespace brackwell::test
