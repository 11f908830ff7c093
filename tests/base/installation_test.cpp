/*
 * Checks how the portable installation's root is found and how its required files are tested. Path
 * helpers are called directly with literal texts or small temporary trees. The search depends on
 * where the running program lies, so those tests copy a probe program into a temporary tree, run
 * it there with a chosen working folder and compare its first output line with the JSON that
 * `found` or `failed` builds.
 */
#include "base/installation.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

namespace fs = std::filesystem;

using test::TempDir;
using test::write_file;

// Gives the exact spelling of each path. Comparing `fs::path` values would treat "/a//b" and
// "/a/b" as equal and hide a change in the text.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.native());
  return out;
}

// ---- Candidate chains and folder equality, from the text alone ----------------------

TEST(DirWithAncestors, ChainsByText) {
  struct Case {
    std::string start;
    std::vector<std::string> chain;
  };
  // A chain holds the start and at most seven parents. Ten levels therefore stop at "/1/2/3",
  // while seven levels just reach "/". Doubled slashes, a trailing slash and a "." disappear
  // together with the name they follow, so "/a/b/." goes straight to "/a". A relative start ends
  // in the empty path.
  const Case cases[] = {
      {"/a/b/c", {"/a/b/c", "/a/b", "/a", "/"}},
      {"/", {"/"}},
      {"/a//b/", {"/a//b/", "/a", "/"}},
      {"/a/./b", {"/a/./b", "/a", "/"}},
      {"/a/b/.", {"/a/b/.", "/a", "/"}},
      {"a/b", {"a/b", "a", ""}},
      {"/1/2/3/4/5/6/7/8/9/10",
       {"/1/2/3/4/5/6/7/8/9/10", "/1/2/3/4/5/6/7/8/9", "/1/2/3/4/5/6/7/8", "/1/2/3/4/5/6/7",
        "/1/2/3/4/5/6", "/1/2/3/4/5", "/1/2/3/4", "/1/2/3"}},
      {"/1/2/3/4/5/6/7",
       {"/1/2/3/4/5/6/7", "/1/2/3/4/5/6", "/1/2/3/4/5", "/1/2/3/4", "/1/2/3", "/1/2", "/1", "/"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(dir_with_ancestors(c.start)), c.chain) << c.start;
}

TEST(SameFolder, ComparesPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Repeated or trailing slashes and a "." after the first name make no difference, but a leading
  // "./" does, as do letter case and the root slash.
  const Case cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b", "/a//b/", true}, {"/a/./b", "/a/b", true},
      {"/a/b/.", "/a/b", true}, {"/a/B", "/a/b", false},  {"/a", "a", false},
      {"./a", "a", false},      {"/a/b", "/a", false},    {"/", "//", true},
      {"/a\\b", "/a/b", false},  // a backslash is part of a name here
  };
  for (const Case& c : cases) EXPECT_EQ(same_folder(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(DisplayPath, ReplacesIllFormedBytes) {
  EXPECT_EQ(display_path("/tmp/caf\xC3\xA9"), "/tmp/caf\xC3\xA9");
  // The literal is split because "b" is a hex digit and would otherwise be taken into the \xFF
  // escape.
  EXPECT_EQ(display_path("/tmp/a\xFF"
                         "b"),
            "/tmp/a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement, then the next byte stands.
  EXPECT_EQ(display_path("/x\xE2\x82/y"), "/x\xEF\xBF\xBD/y");
  // An encoded surrogate is three ill-formed bytes.
  EXPECT_EQ(display_path("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(RegularFileTest, FollowsLinksAndRefusesFolders) {
  TempDir dir;
  write_file(dir / "file", "x");
  write_file(dir / "empty", "");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");
  // Creating a link does not need its target, so this succeeds and leaves a link that leads
  // nowhere.
  fs::create_symlink(dir / "missing", dir / "broken-link");
  fs::create_symlink(dir / "link-to-file", dir / "link-to-link");
  EXPECT_TRUE(is_regular_file_at(dir / "file"));
  EXPECT_TRUE(is_regular_file_at(dir / "empty"));
  EXPECT_TRUE(is_regular_file_at(dir / "link-to-file"));
  EXPECT_TRUE(is_regular_file_at(dir / "link-to-link"));
  EXPECT_FALSE(is_regular_file_at(dir / "folder"));
  EXPECT_FALSE(is_regular_file_at(dir / "link-to-folder"));
  EXPECT_FALSE(is_regular_file_at(dir / "broken-link"));
  EXPECT_FALSE(is_regular_file_at(dir / "missing"));
  // Looking below a regular file is an error of the file system, not a plain absence; the answer
  // must still be false, without an exception.
  EXPECT_FALSE(is_regular_file_at(dir / "file" / "below-a-file"));
}

// ---- The search from a real program path and working folder -------------------------

// The program's candidates come first, the working folder's follow, repeats skipped.
TEST(CandidateFolders, ProgramChainThenWorkingChain) {
  // On Linux this link names the running test program, which is where the first chain must start.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  // The working folder belongs to the whole process, so it is saved here and restored before any
  // expectation runs.
  const fs::path before = fs::current_path();
  TempDir dir;
  fs::current_path(dir.path());
  const std::vector<fs::path> got = candidate_folders();
  // With the working folder set to the program's own folder, both chains are equal and the second
  // must add nothing.
  fs::current_path(exe.parent_path());
  const std::vector<fs::path> same_cwd = candidate_folders();
  fs::current_path(before);

  // Rebuilds the expected list by the same rule: the program's chain whole, then those working
  // folders that match nothing already listed. If both chains reach "/", it appears once, at its
  // place in the program's chain.
  std::vector<fs::path> expected = dir_with_ancestors(exe.parent_path());
  for (const fs::path& p : dir_with_ancestors(dir.path())) {
    bool seen = false;
    for (const fs::path& q : expected) seen = seen || same_folder(p, q);
    if (!seen) expected.push_back(p);
  }
  EXPECT_EQ(texts(got), texts(expected));
  EXPECT_EQ(texts(same_cwd), texts(dir_with_ancestors(exe.parent_path())));
}

// Copies the probe into `program_dir` and runs the copy with the working folder `cwd`.
std::string run_probe(const fs::path& program_dir, const fs::path& cwd, bool required = false) {
  fs::create_directories(program_dir);
  const fs::path copy = program_dir / "probe";
  // The search starts from the program's own location, so the probe has to be a real copy inside
  // the tree under test. Overwriting is needed because several tests run it more than once from
  // one folder.
  fs::copy_file(PORTABLE_ROOT_PROBE, copy, fs::copy_options::overwrite_existing);
  // The "required" argument makes the probe test the required files as well, once a root is found.
  const test::ChildEnd end = test::run_child(
      copy, cwd, required ? std::vector<std::string>{"required"} : std::vector<std::string>{});
  return test::first_line(end.out);
}

// The probe's line for success. The folder is quoted as JSON so that special characters in the
// temporary path still match.
std::string found(const fs::path& folder) {
  return "{\"ok\":" + json::quote(folder.native()) + "}";
}

// The probe's line for failure, with the messages in the given order: two messages give
// {"errors":["a","b"]}.
std::string failed(const std::vector<std::string>& messages) {
  std::string s = "{\"errors\":[";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) s += ',';
    json::append_string(s, messages[i]);
  }
  return s + "]}";
}

// The single message expected when neither chain holds a marker, whichever working folder was
// used.
const std::string kNoMarker =
    "Could not find \"portable.txt\" in the folder containing this program.";

// Ten folders below the tree's root: d1/d2/.../d10.
fs::path deep(const fs::path& root, int levels) {
  // `levels` sets the depth: 3 gives root/d1/d2/d3, and 0 gives the root itself.
  fs::path p = root;
  for (int i = 1; i <= levels; ++i) p /= "d" + std::to_string(i);
  return p;
}

TEST(FindPortableRoot, MarkerInAParentOfTheProgramWinsOverTheWorkingFolder) {
  TempDir tree;
  const fs::path install = tree / "game";
  const fs::path program = install / "tools" / "brackwell" / "bin";
  // This folder has a marker too, so the first expectation proves that a marker three levels above
  // the program beats one directly in the working folder.
  const fs::path elsewhere = tree / "elsewhere";
  write_file(install / "portable.txt", "");  // empty is a valid marker
  write_file(elsewhere / "portable.txt", "marker");
  EXPECT_EQ(run_probe(program, elsewhere), found(install));
  // The marker next to the program is nearer still.
  write_file(program / "portable.txt", "");
  EXPECT_EQ(run_probe(program, elsewhere), found(program));
}

TEST(FindPortableRoot, ProgramTenLevelsDeepSeesSevenParents) {
  TempDir tree;
  // The program's chain runs from d10 up to d3, eight folders in all, which puts d2 just out of
  // reach.
  const fs::path program = deep(tree.path(), 10);
  // Seven levels above the program folder: still in its chain.
  write_file(deep(tree.path(), 3) / "portable.txt", "");
  EXPECT_EQ(run_probe(program, tree.path()), found(deep(tree.path(), 3)));
  // Eight levels above: only the working folder's chain reaches it.
  fs::remove(deep(tree.path(), 3) / "portable.txt");
  write_file(deep(tree.path(), 2) / "portable.txt", "");
  // Starting both chains at d10 leaves the marker in d2 unseen.
  EXPECT_EQ(run_probe(program, program), failed({kNoMarker}));
  // From d4 the marker is two levels up, so the working folder's chain finds it.
  EXPECT_EQ(run_probe(program, deep(tree.path(), 4)), found(deep(tree.path(), 2)));
}

TEST(FindPortableRoot, MarkerOnlyInTheWorkingFoldersChain) {
  TempDir tree;
  const fs::path program = tree / "apps" / "brackwell";
  const fs::path work = tree / "games" / "thornbury" / "save" / "slot1";
  fs::create_directories(work);
  write_file(tree / "games" / "portable.txt", "");
  // Two markers lie on the working folder's chain, and the nearer one must win over the one in
  // "games".
  write_file(tree / "games" / "thornbury" / "portable.txt", "");
  EXPECT_EQ(run_probe(program, work), found(tree / "games" / "thornbury"));
  // These chains climb past the temporary tree, so the failure also relies on no "portable.txt" in
  // the folders above it.
  EXPECT_EQ(run_probe(program, tree / "apps"), failed({kNoMarker}));
}

TEST(FindPortableRoot, OnlyRegularFilesAndLinksToThemCount) {
  TempDir tree;
  const fs::path install = tree / "install";
  const fs::path program = install / "bin";
  // A valid marker one level up serves as the fallback: if the entry in "bin" does not count, the
  // search must go on and answer `install` instead of stopping.
  write_file(install / "portable.txt", "");
  struct Case {
    const char* name;
    void (*make)(const fs::path& marker, const fs::path& tree);
    bool counts;
  };
  const Case cases[] = {
      {"folder", [](const fs::path& m, const fs::path&) { fs::create_directory(m); }, false},
      {"link to a file",
       [](const fs::path& m, const fs::path& t) {
         write_file(t / "target.txt", "");
         fs::create_symlink(t / "target.txt", m);
       },
       true},
      {"link to a folder",
       [](const fs::path& m, const fs::path& t) {
         fs::create_directories(t / "target-folder");
         fs::create_symlink(t / "target-folder", m);
       },
       false},
      {"broken link",
       [](const fs::path& m, const fs::path& t) { fs::create_symlink(t / "nothing-here", m); },
       false},
  };
  for (const Case& c : cases) {
    const fs::path marker = program / "portable.txt";
    // The folder must exist before `make` puts its entry there, since `run_probe` creates it only
    // later.
    fs::create_directories(program);
    c.make(marker, tree.path());
    EXPECT_EQ(run_probe(program, program), found(c.counts ? program : install)) << c.name;
    // Clears the name for the next case. For a link this removes the link and leaves its target.
    fs::remove_all(marker);
  }
}

TEST(FindPortableRoot, WorkingFolderEqualToTheProgramFolderAddsNothing) {
  TempDir tree;
  // Nine levels deep, the chain ends at d2, so the marker added below sits in the last folder
  // searched.
  const fs::path program = deep(tree.path(), 9);
  EXPECT_EQ(run_probe(program, program), failed({kNoMarker}));
  write_file(deep(tree.path(), 2) / "portable.txt", "");
  EXPECT_EQ(run_probe(program, program), found(deep(tree.path(), 2)));
}

// ---- Required files -----------------------------------------------------------------

TEST(ResolveRequiredFiles, ReportsEveryMissingFileInOrder) {
  TempDir tree;
  const fs::path install = tree / "install";
  const fs::path program = install / "tools";
  const std::string controls = (install / "controls.json").native();
  const std::string actions = (install / "thornbury" / "keybind_actions.json").native();

  // No marker: only the search's message, no file tested.
  EXPECT_EQ(run_probe(program, program, true), failed({kNoMarker}));

  write_file(install / "portable.txt", "");
  // Both files are reported in one run, "controls.json" first; the first gap does not end the
  // check.
  EXPECT_EQ(run_probe(program, program, true), failed({"Required file not found: " + controls,
                                                       "Required file not found: " + actions}));

  write_file(install / "controls.json", "{}");
  EXPECT_EQ(run_probe(program, program, true), failed({"Required file not found: " + actions}));

  // A folder with the right name does not satisfy the check, so the message stays the same.
  fs::create_directories(install / "thornbury" / "keybind_actions.json");
  EXPECT_EQ(run_probe(program, program, true), failed({"Required file not found: " + actions}));

  fs::remove(install / "thornbury" / "keybind_actions.json");
  // An empty file is enough, because existence is tested and not content.
  write_file(install / "thornbury" / "keybind_actions.json", "");
  EXPECT_EQ(run_probe(program, program, true), found(install));

  // A folder named "controls.json" counts as missing.
  fs::remove(install / "controls.json");
  fs::create_directory(install / "controls.json");
  EXPECT_EQ(run_probe(program, program, true), failed({"Required file not found: " + controls}));
}

}  // namespace
}  // namespace brackwell
