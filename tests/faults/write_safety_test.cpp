// The three commands that write (apply_outputs, save_keybinds, reset_controls) through
// brackwell-invoke in an installation a downloaded mod pack could have shaped: things
// standing where the temporary files go, folders linked out of the installation,
// read-only and private files, a file-size limit, and two copies of the program writing
// the same file at once.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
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
  test::ChildEnd run(const std::vector<std::string>& args,
                     const test::ChildSetup& setup = {}) const {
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
      {"settings file",
       {"apply_outputs",
        R"([{"file":"mod_config/vexa_audio.json","path":"spatial_audio","value":"Off"}])"},
       "mod_config/vexa_audio.json",
       "mod_config/vexa_audio.tmp",
       "\"spatial_audio\": \"Off\""},
      {"other file",
       {"apply_outputs", R"([{"file":"cfg/x.json","path":"v","value":"new"}])"},
       "cfg/x.json",
       "cfg/x.tmp",
       "\"v\": \"new\""},
      {"keybinds",
       {"save_keybinds", R"({"bindings":{"1":4}})"},
       "thornbury/keybinds.json",
       "thornbury/keybinds.tmp",
       "\"1\": 4"},
      {"controls from save",
       {"save_keybinds", R"({"bindings":{"100":26}})"},
       "controls.json",
       "controls.tmp",
       "\"input_id\": 26"},
      {"controls from reset", {"reset_controls", ""}, "controls.json", "controls.tmp", "\r\n"},
  };
}

std::vector<std::string> args_in(const Game& game, const Write& w) {
  if (w.args[0] == "apply_outputs")
    return test::apply_outputs_args(game.root().string(), w.args[1]);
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
      {"FIFO", [](const Game&, const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       [](const Game&, const fs::path& at) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(at))); }},
      {"player's file",
       [](const Game&, const fs::path& at) { test::write_file(at, "the player's own notes"); },
       [](const Game&, const fs::path& at) {
         EXPECT_EQ(test::read_file(at), "the player's own notes");
       }},
      {"folder", [](const Game&, const fs::path& at) { test::write_file(at / "keep", "k"); },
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
  EXPECT_EQ(
      game.apply(
          R"([{"file":"a.tmp","path":"v","value":"tmp"},{"file":"a.json","path":"v","value":"json"}])"),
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
      return R"([{"file":"big.json","path":"v","value":")" + std::string(1, who) +
             std::to_string(i) + "\"}]";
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
      return "{\n  \"keep\": \"" + keep + "\",\n  \"v\": \"" + std::string(1, who) +
             std::to_string(i) + "\"\n}";
    };
    ASSERT_TRUE(now == whole('a') || now == whole('b'))
        << now.size() << " bytes ending "
        << json::quote(now.substr(now.size() > 40 ? now.size() - 40 : 0));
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
      {"file in a linked folder",
       "cfg",
       {"apply_outputs", R"([{"file":"cfg/x.json","path":"v","value":"1"}])"},
       "cfg/x.json"},
      {"folder to create in a linked folder",
       "cfg",
       {"apply_outputs", R"([{"file":"cfg/sub/deeper/x.json","path":"v","value":"1"}])"},
       "cfg/sub/deeper/x.json"},
      {"linked settings folder",
       "mod_config",
       {"apply_outputs", "[]"},
       "mod_config/vexa_gear.json"},
      {"linked project folder",
       "thornbury",
       {"save_keybinds", R"({"bindings":{"1":4}})"},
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
        c.args[0] == "apply_outputs" ? test::apply_outputs_args(game.root().string(), c.args[1])
                                     : c.args;
    EXPECT_EQ(game.line(args), refused((game.root() / c.refused_path).string() +
                                       ": outside the installation folder"));
    for (const auto& entry : fs::recursive_directory_iterator(game.outside())) {
      if (entry.path() != away) {
        EXPECT_EQ(entry.path().filename(), "keybind_actions.json")
            << "written outside: " << entry.path();
      }
    }
  }

  // A link to the installation's own parent leads out as well.
  Game game;
  fs::create_symlink("..", game.root() / "up");
  EXPECT_EQ(
      game.apply(R"([{"file":"up/x.json","path":"v","value":"1"}])"),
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
  EXPECT_EQ(game.read("link.json"), "{\n  \"v\": \"1\"\n}");  // the file outside is not read
  EXPECT_EQ(test::read_file(game.outside() / "t.json"), R"({"o":1})");
}

// A target that is itself a link to a file outside the installation (here the player's
// private token file) is never read by a command that writes it back: it counts as no file
// there, and the new regular file replaces the link. The file outside keeps its bytes and
// nothing of them reaches the installation.
TEST(Confinement, ALinkedTargetOutsideIsNeverRead) {
  const std::string token =
      R"({"storage": {"token": "s3cr3t"}, "token": "s3cr3t", "keyboard": {}})";
  struct Case {
    std::string name;
    fs::path target;
    std::vector<std::string> args;
    std::string written;  // a part of the target's new content
  };
  const Case cases[] = {
      {"other file",
       "link.json",
       {"apply_outputs", R"([{"file":"link.json","path":"v","value":"1"}])"},
       "\"v\": \"1\""},
      {"settings file",
       "mod_config/vexa_gear.json",
       {"apply_outputs", "[]"},
       "\"mod_id\": \"vexa_gear\""},
      {"settings file named",
       "mod_config/vexa_gear.json",
       {"apply_outputs",
        R"([{"file":"mod_config/vexa_gear.json","path":"auto_sort_inventory","value":"Off"}])"},
       "\"auto_sort_inventory\": \"Off\""},
      {"controls from save",
       "controls.json",
       {"save_keybinds", R"({"bindings":{"100":26}})"},
       "\"input_id\": 26"},
      {"keybinds",
       "thornbury/keybinds.json",
       {"save_keybinds", R"({"bindings":{"1":4}})"},
       "\"1\": 4"},
      {"controls from reset", "controls.json", {"reset_controls"}, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.write("mods/vexa_gear.nrm", "");
    const fs::path secret = game.outside() / "token.json";
    test::write_file(secret, token);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories((game.root() / c.target).parent_path());
    fs::remove(game.root() / c.target);
    fs::create_symlink(secret, game.root() / c.target);
    const std::vector<std::string> args =
        c.args[0] == "apply_outputs" ? test::apply_outputs_args(game.root().string(), c.args[1])
                                     : c.args;
    EXPECT_EQ(game.line(args), kOk);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game.root() / c.target)));
    const std::string now = game.read(c.target);
    EXPECT_TRUE(contains(now, c.written)) << now;
    EXPECT_FALSE(contains(now, "s3cr3t")) << now;
    EXPECT_EQ(test::read_file(secret), token);
    EXPECT_EQ(mode_of(secret), fs::perms::owner_read | fs::perms::owner_write);
  }

  // A link of the target that stays inside is read through as before, and replaced itself.
  Game game;
  game.write("data/real.json", R"({"o":1})");
  fs::create_symlink("data/real.json", game.root() / "alias.json");
  EXPECT_EQ(game.apply(R"([{"file":"alias.json","path":"v","value":"1"}])"), kOk);
  EXPECT_EQ(game.read("alias.json"), "{\n  \"o\": 1,\n  \"v\": \"1\"\n}");
  EXPECT_EQ(game.read("data/real.json"), R"({"o":1})");
  // ... also when it leads out and back in, or names the installation by its full path.
  fs::create_symlink(game.root() / "data" / "real.json", game.root() / "full.json");
  fs::create_symlink("../game/data/real.json", game.root() / "round.json");
  EXPECT_EQ(game.apply(R"([{"file":"full.json","path":"v","value":"2"}])"), kOk);
  EXPECT_EQ(game.read("full.json"), "{\n  \"o\": 1,\n  \"v\": \"2\"\n}");
  EXPECT_EQ(game.apply(R"([{"file":"round.json","path":"v","value":"3"}])"), kOk);
  EXPECT_EQ(game.read("round.json"), "{\n  \"o\": 1,\n  \"v\": \"3\"\n}");
  // A link up and over to the player's folder leads out.
  test::write_file(game.outside() / "t.json", R"({"token":"s3cr3t"})");
  fs::create_symlink("../home/t.json", game.root() / "over.json");
  EXPECT_EQ(game.apply(R"([{"file":"over.json","path":"v","value":"4"}])"), kOk);
  EXPECT_EQ(game.read("over.json"), "{\n  \"v\": \"4\"\n}");
}

// A save of a gamepad key whose "keybinds.json" then cannot be written puts the previous
// "controls.json" back; when that was a link to a file outside, its content was never read,
// so it cannot be put back, and the message says so.
TEST(Confinement, ALinkedControlsFileOutsideIsNotPutBack) {
  Game game;
  const fs::path secret = game.outside() / "controls.json";
  test::write_file(secret, R"({"keyboard": {}, "token": "s3cr3t"})");
  fs::remove(game.root() / "controls.json");
  fs::create_symlink(secret, game.root() / "controls.json");
  game.write("thornbury/keybinds.json", "{}");
  fs::permissions(game.root() / "thornbury" / "keybinds.json", fs::perms::owner_read);
  EXPECT_EQ(
      game.line({"save_keybinds", R"({"bindings":{"1":4,"100":26}})"}),
      refused(path_message(game.root() / "thornbury" / "keybinds.json", EACCES) +
              "; the previous \"controls.json\" could not be put back: " +
              (game.root() / "controls.json").string() + ": outside the installation folder"));
  EXPECT_FALSE(contains(game.read("controls.json"), "s3cr3t"));
  EXPECT_EQ(test::read_file(secret), R"({"keyboard": {}, "token": "s3cr3t"})");
}

// Another process swaps a folder on the way to the target with a link to a folder outside,
// over and over, while apply_outputs runs again and again: each run writes inside or is
// refused, and nothing outside is ever read or written. BRACKWELL_FAULT_SWAP_RUNS sets the
// number of runs.
TEST(Confinement, AFolderSwappedForALinkOutIsNeverFollowed) {
  Game game;
  const fs::path away = game.outside() / "away";
  const std::string secret = R"({"token": "s3cr3t"})";
  test::write_file(away / "sub" / "x.json", secret);
  game.write("cfg/sub/x.json", R"({"v": "start"})");
  fs::create_symlink(away, game.root() / "swap");
  const auto outside_before = test::tree_snapshot(game.outside());

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string a = (game.root() / "cfg").string(), b = (game.root() / "swap").string();
    while (!stop.load()) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  const char* runs_text = std::getenv("BRACKWELL_FAULT_SWAP_RUNS");
  const int runs = runs_text != nullptr && *runs_text != '\0' ? std::atoi(runs_text) : 100;
  test::ChildSetup quick;
  quick.skip_leak_check = true;
  const std::string refusal = refused((game.root() / "cfg" / "sub" / "x.json").string() +
                                      ": outside the installation folder");
  int written = 0;
  for (int i = 0; i < runs; ++i) {
    const std::string answer = game.apply(
        R"([{"file":"cfg/sub/x.json","path":"v","value":")" + std::to_string(i) + "\"}]", quick);
    if (answer == kOk) ++written;
    else ASSERT_EQ(answer, refusal) << "run " << i;
    ASSERT_EQ(test::tree_snapshot(game.outside()), outside_before) << "run " << i;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(written, 0);
  const fs::path inside =
      fs::is_symlink(game.root() / "cfg") ? game.root() / "swap" : game.root() / "cfg";
  const std::string now = test::read_file(inside / "sub" / "x.json");
  EXPECT_FALSE(contains(now, "s3cr3t")) << now;
  for (const auto& [rel, content] : test::tree_snapshot(game.root(), "bin"))
    EXPECT_FALSE(contains(content, "s3cr3t")) << rel;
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

// A rewritten file keeps its permission bits but never its set-user-id and set-group-id
// bits: the new file belongs to whoever runs the program.
TEST(Permissions, TheReplacedFileLosesItsSetIdBits) {
  Game game;
  game.write("pack.json", "{}");
  game.write("thornbury/keybinds.json", "{}");
  for (const char* rel : {"pack.json", "controls.json", "thornbury/keybinds.json"})
    ASSERT_EQ(::chmod((game.root() / rel).c_str(), 06755), 0) << rel;
  EXPECT_EQ(game.apply(R"([{"file":"pack.json","path":"v","value":"1"}])"), kOk);
  EXPECT_EQ(game.line({"save_keybinds", R"({"bindings":{"1":4,"100":26}})"}), kOk);
  for (const char* rel : {"pack.json", "controls.json", "thornbury/keybinds.json"}) {
    struct stat info {};
    ASSERT_EQ(::stat((game.root() / rel).c_str(), &info), 0) << rel;
    EXPECT_EQ(info.st_mode & 07777, 0755u) << rel;
  }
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
      {"mods.json",
       "mods.json",
       {"apply_outputs", R"([{"file":"mods.json","path":"enabled_mods","add":["vexa_gear"]}])"}},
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
        c.args[0] == "apply_outputs" ? test::apply_outputs_args(game.root().string(), c.args[1])
                                     : c.args;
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
  for (int slot = 1000; slot < 1600; ++slot)
    many += (slot > 1000 ? "," : "") + ("\"" + std::to_string(slot) + "\":0");
  many += "}}";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    fs::path target, temporary;
  };
  const Case cases[] = {
      {"apply_outputs",
       {"apply_outputs",
        R"([{"file":"cfg/big.json","path":"v","value":")" + std::string(20'000, 'x') + "\"}]"},
       "cfg/big.json",
       "cfg/big.tmp"},
      {"save_keybinds",
       {"save_keybinds", many},
       "thornbury/keybinds.json",
       "thornbury/keybinds.tmp"},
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
        c.args[0] == "apply_outputs" ? test::apply_outputs_args(game.root().string(), c.args[1])
                                     : c.args;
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
  EXPECT_FALSE(fs::exists(game.root() / "cfg" / used));  // removed, as any failed write's
  EXPECT_EQ(game.read("cfg/big.tmp"), "mine");
  EXPECT_EQ(game.read("cfg/big.json"), R"({"v":"old"})");
}

// ---- Failed writes leave nothing -------------------------------------------------------

std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// A folder of its own file system with little room (a 256 KiB tmpfs, mounted when the tests
// run as root): the write of the temporary runs out of space part-way.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A write that fails after its temporary was made removes that temporary: the first try and
// every retry answer the same message and leave nothing, on a full disk and under a
// file-size limit alike, also when the player's own file holds the first name.
TEST(FailedWrite, LeavesNoTemporary) {
  // More than the argument a command takes (128 KiB) or the disk holds beside the target.
  const std::string big =
      R"([{"file":"cfg/game.json","path":"v","value":")" + std::string(100'000, 'x') + "\"}]";
  {
    Game game;
    SmallDisk disk(game.root() / "cfg");
    if (disk.mounted()) {
      const std::string old = "{\"keep\":\"" + std::string(100'000, 'k') + "\",\"v\":\"old\"}";
      game.write("cfg/game.json", old);
      for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("on a full disk, try " + std::to_string(attempt));
        EXPECT_EQ(game.apply(big), refused(path_message(game.root() / "cfg" / "game.tmp", ENOSPC)));
        EXPECT_EQ(temporaries_in(game.root() / "cfg"), std::vector<std::string>{});
        EXPECT_EQ(game.read("cfg/game.json"), old);
      }
      EXPECT_EQ(game.apply(R"([{"file":"cfg/game.json","path":"v","value":"small"}])"), kOk);
      EXPECT_EQ(game.read("cfg/game.json"),
                "{\n  \"keep\": \"" + std::string(100'000, 'k') + "\",\n  \"v\": \"small\"\n}");
      EXPECT_EQ(temporaries_in(game.root() / "cfg"), std::vector<std::string>{});
    } else {
      std::printf("no tmpfs could be mounted: the full disk is left out\n");
    }
  }
  test::ChildSetup limited;
  limited.file_size_limit = 4096;
  Game game;
  game.write("cfg/game.json", R"({"v":"old"})");
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("under a file-size limit, try " + std::to_string(attempt));
    EXPECT_EQ(game.apply(big, limited),
              refused(path_message(game.root() / "cfg" / "game.tmp", EFBIG)));
    EXPECT_EQ(temporaries_in(game.root() / "cfg"), std::vector<std::string>{});
  }
  game.write("cfg/game.tmp", "mine");
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("beside the player's file, try " + std::to_string(attempt));
    const std::string answer = game.apply(big, limited);
    EXPECT_TRUE(contains(answer, ": " + std::string(std::strerror(EFBIG)))) << answer;
    EXPECT_EQ(temporaries_in(game.root() / "cfg"), std::vector<std::string>{"game.tmp"});
  }
  EXPECT_EQ(game.read("cfg/game.tmp"), "mine");
  EXPECT_EQ(game.read("cfg/game.json"), R"({"v":"old"})");
}

// ---- Long names -----------------------------------------------------------------------

// Any name the file system takes can be written, also when the temporary's usual name
// would pass the folder's name limit (255 bytes here): a shorter free name beside it is used.
TEST(LongNames, AreWritten) {
  const std::string e_acute = "\xC3\xA9";
  std::string accented;
  while (accented.size() + e_acute.size() <= 255) accented += e_acute;  // 254 bytes
  accented += "x";
  struct Case {
    std::string name;
    std::string file;
    std::string taken;  // a player's file at the temporary's first name, when not empty
  };
  const Case cases[] = {
      {"255 bytes without an extension", std::string(255, 'n'), ""},
      {"255 bytes of two-byte letters", accented, ""},
      {"251 bytes with \".json\", first temporary taken", std::string(246, 'j') + ".json",
       std::string(246, 'j') + ".tmp"},
      {"255 bytes with \".json\", first temporary taken", std::string(250, 'k') + ".json",
       std::string(250, 'k') + ".tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    if (!c.taken.empty()) game.write("cfg/" + c.taken, "mine");
    EXPECT_EQ(
        game.apply(R"([{"file":)" + json::quote("cfg/" + c.file) + R"(,"path":"v","value":"1"}])"),
        kOk);
    EXPECT_EQ(game.read("cfg/" + c.file), "{\n  \"v\": \"1\"\n}");
    EXPECT_EQ(temporaries_in(game.root() / "cfg"),
              c.taken.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.taken});

    // A failed write names the temporary it used: within the limit, whole letters.
    test::ChildSetup limited;
    limited.file_size_limit = 4096;
    const std::string answer =
        game.apply(R"([{"file":)" + json::quote("cfg/" + c.file) + R"(,"path":"v","value":")" +
                       std::string(20'000, 'x') + "\"}]",
                   limited);
    const std::string head = "{\"error\":\"" + (game.root() / "cfg").string() + "/";
    const std::string tail = ": " + std::string(std::strerror(EFBIG)) + "\"}";
    ASSERT_EQ(answer.rfind(head, 0), 0u) << answer;
    ASSERT_TRUE(answer.ends_with(tail)) << answer;
    const std::string used = answer.substr(head.size(), answer.size() - head.size() - tail.size());
    EXPECT_LE(used.size(), 255u) << used;
    EXPECT_TRUE(used.ends_with(".tmp")) << used;
    EXPECT_TRUE(json::parse(json::quote(used)).ok()) << used;  // whole UTF-8 letters
  }
}

// ---- Durable success ------------------------------------------------------------------

// Each rename over a target is followed by a flush of the folder it was made in before the
// command answers, so that a success survives a power cut. Seen through strace, when the
// machine has it and lets it trace.
TEST(DurableWrite, TheFolderIsFlushedAfterTheRename) {
  const fs::path strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace";
  for (const Write& w : writes()) {
    SCOPED_TRACE(w.name);
    Game game;
    game.write("mods/vexa_audio.nrm", "");
    const fs::path log = game.outside() / "trace.txt";
    std::vector<std::string> args = {"-f",
                                     "-qq",
                                     "-o",
                                     log.string(),
                                     "-e",
                                     "trace=renameat,renameat2,rename,fsync,fdatasync,close",
                                     (game.root() / "bin" / "brackwell-invoke").string()};
    for (const std::string& a : args_in(game, w)) args.push_back(a);
    test::ChildSetup quick;
    quick.skip_leak_check = true;
    const test::ChildEnd end = test::run_child(strace, game.root(), args, quick);
    if (end.exit_code != 0 && !fs::exists(log))
      GTEST_SKIP() << "strace cannot trace here: " << end.err;
    ASSERT_EQ(end.exit_code, 0) << end.err;
    ASSERT_EQ(test::first_line(end.out), kOk);
    // "renameat(5, "x.tmp", 5, "x.json") = 0" must be followed by "fsync(5) = 0" before 5 is
    // closed.
    const std::regex rename(R"(renameat2?\((\d+), "[^"]*", \1, "[^"]*"(, \w+)?\) = 0)");
    const std::regex fsync(R"(fsync\((\d+)\) += 0)");
    const std::regex close(R"(close\((\d+)\))");
    std::optional<std::string> pending;
    int renames = 0;
    std::istringstream lines(test::read_file(log));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, rename)) {
        EXPECT_FALSE(pending) << "a second rename before the folder was flushed: " << line;
        pending = m[1];
        ++renames;
      } else if (std::regex_search(line, m, fsync) && pending == m[1].str()) {
        pending.reset();
      } else if (std::regex_search(line, m, close) && pending == m[1].str()) {
        ADD_FAILURE() << "the folder was closed before it was flushed: " << line;
        pending.reset();
      }
    }
    EXPECT_GE(renames, 1);
    EXPECT_FALSE(pending) << "the command ended before the folder was flushed";
  }
}

}  // namespace
}  // namespace brackwell::test
