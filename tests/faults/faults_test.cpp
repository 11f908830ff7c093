// apply_outputs through brackwell-invoke on real files when things go wrong underneath it:
// the process killed part-way, a write that runs out of room, folders it may not write,
// and folders where its targets should be.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "support/output_helpers.hpp"

namespace brackwell::test {
namespace {

using namespace std::chrono_literals;

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

class Faults : public ::testing::Test {
 protected:
  Faults() {
    fs::create_directories(bin());
    fs::copy_file(BRACKWELL_INVOKE, program());
  }

  fs::path bin() const { return dir / "bin"; }
  fs::path program() const { return bin() / "brackwell-invoke"; }
  fs::path root() const { return output_root; }

  std::vector<std::string> apply_args(const std::string& ops_json) const {
    return test::apply_outputs_args(root().string(), ops_json);
  }

  // The answer line of a run that ended by itself.
  std::string apply(const std::string& ops_json, const test::ChildSetup& setup = {}) {
    test::ChildEnd end = test::run_child(program(), dir.path(), apply_args(ops_json), setup);
    EXPECT_EQ(end.setup_failure, 0) << std::strerror(end.setup_failure);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    return test::first_line(end.out);
  }

  std::string read(const fs::path& rel) const { return test::read_file(root() / rel); }

  test::TempDir dir;
  fs::path output_root = dir / "inst";
};

// ---- Killed part-way ------------------------------------------------------------------

// The targets of the kill runs: folders of files, each file with a different size, so a
// file cut short or holding another file's bytes shows.
struct KillFixture {
  static constexpr int kFiles = 60;

  static std::string file(int f) {
    return "d" + std::to_string(f % 6) + "/f" + std::to_string(f) + ".json";
  }
  // The value run `gen` writes to file `f` (gen 0: the bytes the test starts from).
  static std::string value(int f, std::size_t gen) {
    std::string text = "gen " + std::to_string(gen) + " file " + std::to_string(f) + " ";
    text.append(200 + 11 * static_cast<std::size_t>(f), static_cast<char>('a' + (gen + f) % 26));
    return text;
  }
  // The file's whole bytes after run `gen`: its own "keep" member survives every run and
  // makes the files a few kilobytes each (the operations must fit in one argument).
  static std::string bytes(int f, std::size_t gen) {
    const std::string keep = "file " + std::to_string(f) + std::string(1500 + 97 * f, '.');
    return "{\n  \"keep\": " + json::quote(keep) + ",\n  \"v\": " + json::quote(value(f, gen)) +
           "\n}";
  }
  static std::string ops(std::size_t gen) {
    std::string text = "[";
    for (int f = 0; f < kFiles; ++f) {
      if (f > 0) text += ",";
      text += "{\"file\":" + json::quote(file(f)) +
              ",\"path\":\"v\",\"value\":" + json::quote(value(f, gen)) + "}";
    }
    return text + "]";
  }
};

// A folder in memory (tmpfs) when the system has one: whether a killed process leaves
// whole files depends only on the order of its writes and renames, not on the disk, and
// without a disk's flushes the hundreds of runs take seconds, not minutes.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string pattern = "/dev/shm/brackwell-faults-XXXXXX";
    if (fs::is_directory("/dev/shm") && ::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MemoryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  const fs::path& path() const { return path_; }  // empty: there is none

 private:
  fs::path path_;
};

// What changes when a file is replaced or written over: its identity, size or time.
std::tuple<ino_t, off_t, long, long> file_state(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// Runs apply_outputs up to 300 times (within 90 s) and kills it at random moments while it replaces
// its files: once a randomly chosen target has been replaced, after a random further
// delay, so the kill lands anywhere in the writing however fast or slow the machine is.
// After every run each target holds exactly the bytes it had before the run or the bytes
// the run writes, and the files already replaced are the first ones in handling order. A
// killed run may leave a "*.tmp" sibling behind (of the file being written when the kill
// came); nothing else appears, and the next run replaces it and succeeds.
// BRACKWELL_FAULT_RUNS, BRACKWELL_FAULT_SECONDS and BRACKWELL_FAULT_SEED set the count,
// the time bound and the series.
TEST_F(Faults, KilledApplyLeavesEveryTargetOldOrNew) {
  using Fix = KillFixture;
  MemoryFolder memory;
  if (!memory.path().empty()) output_root = memory.path() / "inst";
  for (int f = 0; f < Fix::kFiles; ++f) test::write_file(root() / Fix::file(f), Fix::bytes(f, 0));

  test::ChildSetup quick;
  quick.skip_leak_check = true;  // a killed run has nothing to check, and it costs each run
  ASSERT_EQ(apply(Fix::ops(1), quick), kOk);
  for (int f = 0; f < Fix::kFiles; ++f) ASSERT_EQ(read(Fix::file(f)), Fix::bytes(f, 1)) << f;

  // Each run starts a sanitizer build of the program, which on a busy machine can take
  // most of a second: the series stops early when its time is up.
  const std::size_t runs = env_number("BRACKWELL_FAULT_RUNS", 300);
  const auto budget = std::chrono::seconds(env_number("BRACKWELL_FAULT_SECONDS", 90));
  const std::size_t seed = env_number("BRACKWELL_FAULT_SEED", std::random_device{}());
  SCOPED_TRACE("BRACKWELL_FAULT_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> watched_file(0, Fix::kFiles - 1);
  std::uniform_int_distribution<long> delay_us(0, 3000);
  const auto series_start = std::chrono::steady_clock::now();

  std::vector<std::size_t> gen_of(Fix::kFiles, 1);
  std::size_t killed = 0, cut_between_files = 0;
  std::size_t gen = 2;
  for (; gen < runs + 2 && std::chrono::steady_clock::now() - series_start < budget; ++gen) {
    const int watched = watched_file(random);
    const std::chrono::microseconds delay(delay_us(random));
    const fs::path watched_path = root() / Fix::file(watched);
    const auto old_state = file_state(watched_path);
    auto kill_when_replaced = [&](pid_t pid) {
      while (test::child_running(pid) && file_state(watched_path) == old_state)
        std::this_thread::sleep_for(100us);
      std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
    };
    test::ChildEnd end = test::run_child(program(), dir.path(), apply_args(Fix::ops(gen)), quick,
                                         kill_when_replaced);
    SCOPED_TRACE("run " + std::to_string(gen) + ", killed " + std::to_string(delay.count()) +
                 " us after " + Fix::file(watched) + " was replaced");
    if (end.killed) {
      ++killed;
    } else {
      ASSERT_EQ(end.exit_code, 0) << end.err;
      ASSERT_EQ(test::first_line(end.out), kOk);
    }

    int replaced = 0;
    for (int f = 0; f < Fix::kFiles; ++f) {
      const std::string now = read(Fix::file(f));
      if (now == Fix::bytes(f, gen)) {
        ASSERT_EQ(replaced, f) << Fix::file(f) << " replaced after a file left as it was";
        ++replaced;
        gen_of[f] = gen;
      } else {
        // Compared whole but shown short: the contents run to kilobytes.
        ASSERT_TRUE(now == Fix::bytes(f, gen_of[f]))
            << Fix::file(f) << " is neither its old nor its new content: " << now.size()
            << " bytes beginning " << json::quote(now.substr(0, 60));
      }
    }
    if (!end.killed) {
      ASSERT_EQ(replaced, Fix::kFiles);
    }
    if (replaced > 0 && replaced < Fix::kFiles) ++cut_between_files;

    for (const auto& [rel, content] : test::tree_snapshot(root())) {
      fs::path path(rel);
      if (content == "<folder>" || path.extension() == ".json") continue;
      // A stray temporary sits beside its own target: "f3.tmp", or "f3.<letters>.tmp" when
      // an earlier stray already held that name.
      ASSERT_EQ(path.extension(), ".tmp") << rel;
      const std::string name = path.filename().string();
      ASSERT_TRUE(
          fs::exists(root() / path.parent_path() / (name.substr(0, name.find('.')) + ".json")))
          << rel;
    }
  }
  const std::size_t done = gen - 2;
  RecordProperty("runs", static_cast<int>(done));
  RecordProperty("killed_runs", static_cast<int>(killed));
  RecordProperty("cut_between_files", static_cast<int>(cut_between_files));
  std::printf("%zu runs, %zu killed, %zu of them between two replaced files\n", done, killed,
              cut_between_files);
  // Only a kill after the last file can come too late, so most runs are cut short between
  // two files.
  EXPECT_GE(killed, done / 2) << "the kills came too late to test anything";
  EXPECT_GE(cut_between_files, done / 3);

  // A run that is left alone afterwards replaces everything and leaves no temporary of its
  // own; the strays of killed runs are files it did not make, so it leaves them alone.
  auto strays = [&] {
    std::map<std::string, std::string> found;
    for (const auto& [rel, content] : test::tree_snapshot(root()))
      if (fs::path(rel).extension() == ".tmp") found[rel] = content;
    return found;
  };
  const auto strays_before = strays();
  const std::size_t last = gen;
  ASSERT_EQ(apply(Fix::ops(last)), kOk);
  EXPECT_EQ(strays(), strays_before);
  for (int f = 0; f < Fix::kFiles; ++f) EXPECT_EQ(read(Fix::file(f)), Fix::bytes(f, last)) << f;
}

// ---- No room to write -----------------------------------------------------------------

// A file-size limit stands in for a full disk: the write of the temporary fails part-way.
// The message names the temporary, the target keeps its bytes, later files are not
// touched, and once there is room again the same apply succeeds.
TEST_F(Faults, AWriteWithoutRoomKeepsTheTarget) {
  const std::string big(100'000, 'x');
  const std::string ops = R"([{"file":"a.json","path":"v","value":"new a"},
                              {"file":"cfg/big.json","path":"v","value":")" +
                          big + R"("},
                              {"file":"c.json","path":"v","value":"new c"}])";
  test::write_file(root() / "a.json", R"({"v":"old a"})");
  test::write_file(root() / "cfg" / "big.json", R"({"v":"old big"})");
  test::write_file(root() / "c.json", R"({"v":"old c"})");

  test::ChildSetup limited;
  limited.file_size_limit = 64 * 1024;
  EXPECT_EQ(apply(ops, limited),
            refused((root() / "cfg" / "big.tmp").string() + ": " + std::strerror(EFBIG)));
  EXPECT_EQ(read("a.json"), "{\n  \"v\": \"new a\"\n}");  // handled before the failure
  EXPECT_EQ(read("cfg/big.json"), R"({"v":"old big"})");
  EXPECT_EQ(read("c.json"), R"({"v":"old c"})");

  // The failed write removed its temporary, and the next run leaves nothing of its own.
  EXPECT_FALSE(fs::exists(root() / "cfg" / "big.tmp"));
  ASSERT_EQ(apply(ops), kOk);
  EXPECT_EQ(read("cfg/big.json"), "{\n  \"v\": \"" + big + "\"\n}");
  EXPECT_EQ(read("c.json"), "{\n  \"v\": \"new c\"\n}");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root() / "cfg")) ++entries;
  EXPECT_EQ(entries, 1u);
}

// ---- Read-only folders ----------------------------------------------------------------

// Permission bits do not stop root, so as root the child drops to the user "nobody"; as
// any other user the bits apply to the child as they are.
class ReadOnlyFolders : public Faults {
 protected:
  void SetUp() override {
    auto setup = test::unprivileged_setup(program(), dir.path());
    if (!setup) GTEST_SKIP() << setup.error();
    as_user = setup.value();
  }

  // A folder anyone may write, and a read-only folder inside the installation.
  void make_folders() {
    const auto open = fs::perms::all;
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    test::write_file(root() / "open" / "a.json", R"({"v":"old a"})");
    test::write_file(root() / "ro" / "b.json", R"({"v":"old b"})");
    test::write_file(root() / "ro" / "sub" / "keep.txt", "k");
    fs::permissions(root(), open);
    fs::permissions(root() / "open", open);
    fs::permissions(root() / "ro" / "sub", read_only);
    fs::permissions(root() / "ro", read_only);
  }

  test::ChildSetup as_user;
};

TEST_F(ReadOnlyFolders, GiveTheirMessagesAndChangeNothingElse) {
  make_folders();
  const std::string denied = std::strerror(EACCES);
  struct Case {
    std::string ops;
    std::string message;
  };
  const Case cases[] = {
      // An existing target in a read-only folder: its temporary cannot be made.
      {R"([{"file":"ro/b.json","path":"v","value":"new"},{"file":"open/a.json","path":"v","value":"new"}])",
       (root() / "ro" / "b.tmp").string() + ": " + denied},
      // A new target there.
      {R"([{"file":"ro/n.json","path":"v","value":"new"},{"file":"open/a.json","path":"v","value":"new"}])",
       (root() / "ro" / "n.tmp").string() + ": " + denied},
      // A target whose folder would have to be made inside a read-only folder.
      {R"([{"file":"ro/new/n.json","path":"v","value":"new"},{"file":"open/a.json","path":"v","value":"new"}])",
       (root() / "ro" / "new" / "n.json").string() + ": " + denied},
      {R"([{"file":"ro/sub/deeper/n.json","path":"v","value":"new"}])",
       (root() / "ro" / "sub" / "deeper" / "n.json").string() + ": " + denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    const auto before = test::tree_snapshot(root());
    EXPECT_EQ(apply(c.ops, as_user), refused(c.message));
    EXPECT_EQ(test::tree_snapshot(root()), before);
  }

  // Files before the read-only one are replaced, as in any stopped apply; its own folder
  // keeps its bytes and gets no temporary.
  EXPECT_EQ(
      apply(
          R"([{"file":"open/a.json","path":"v","value":"new"},{"file":"ro/b.json","path":"v","value":"new"}])",
          as_user),
      refused((root() / "ro" / "b.tmp").string() + ": " + denied));
  EXPECT_EQ(read("open/a.json"), "{\n  \"v\": \"new\"\n}");
  EXPECT_EQ(read("ro/b.json"), R"({"v":"old b"})");
  EXPECT_FALSE(fs::exists(root() / "ro" / "b.tmp"));
}

// A folder on read-only media: bound read-only in the child's own mount namespace, which
// needs the right to make one (root, or a system that grants it).
TEST_F(Faults, AReadOnlyMountGivesItsMessagesAndChangesNothing) {
  test::write_file(root() / "ro" / "b.json", R"({"v":"old b"})");
  test::write_file(root() / "other.json", R"({"v":"old"})");
  test::ChildSetup mounted;
  mounted.read_only_mount = root() / "ro";
  test::ChildEnd probe = test::run_child(program(), dir.path(), {"no_such_command"}, mounted);
  if (probe.setup_failure != 0)
    GTEST_SKIP() << "cannot bind a folder read-only for the child: "
                 << std::strerror(probe.setup_failure);

  const std::string read_only = std::strerror(EROFS);
  struct Case {
    std::string ops;
    std::string message;
  };
  const Case cases[] = {
      {R"([{"file":"ro/b.json","path":"v","value":"new"},{"file":"other.json","path":"v","value":"new"}])",
       (root() / "ro" / "b.tmp").string() + ": " + read_only},
      {R"([{"file":"ro/new/n.json","path":"v","value":"new"},{"file":"other.json","path":"v","value":"new"}])",
       (root() / "ro" / "new" / "n.json").string() + ": " + read_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    const auto before = test::tree_snapshot(root());
    EXPECT_EQ(apply(c.ops, mounted), refused(c.message));
    EXPECT_EQ(test::tree_snapshot(root()), before);
  }
}

// ---- Folders in place of targets ------------------------------------------------------

TEST_F(Faults, AFolderInPlaceOfATargetGivesItsMessageAndChangesNothing) {
  test::write_file(root() / "mods" / "vexa_gear.nrm", "");
  test::write_file(root() / "full.json" / "keep", "k");
  fs::create_directories(root() / "empty.json");
  test::write_file(root() / "mod_config" / "vexa_gear.json" / "keep", "k");
  test::write_file(root() / "other.json", R"({"v":"old"})");
  const std::string is_folder = std::strerror(EISDIR);
  struct Case {
    std::string ops;
    std::string message;
  };
  const Case cases[] = {
      // An ordinary target is read first: reading a folder fails.
      {R"([{"file":"full.json","path":"v","value":"1"},{"file":"other.json","path":"v","value":"1"}])",
       (root() / "full.json").string() + ": " + is_folder},
      {R"([{"file":"empty.json","path":"v","value":"1"},{"file":"other.json","path":"v","value":"1"}])",
       (root() / "empty.json").string() + ": " + is_folder},
      // A settings file that cannot be read is rebuilt, so here the rename is what fails
      // (the installed mod's settings file comes before "mods.json").
      {R"([{"file":"mods.json","path":"enabled_mods","add":["vexa_gear"]}])",
       (root() / "mod_config" / "vexa_gear.json").string() + ": " + is_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    const auto before = test::tree_snapshot(root());
    EXPECT_EQ(apply(c.ops), refused(c.message));
    EXPECT_EQ(test::tree_snapshot(root()), before);
  }
}

}  // namespace
}  // namespace brackwell::test
