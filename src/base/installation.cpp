/*
 * Locates the installation by path arithmetic on text plus queries of file attributes. Paths are
 * cut into names, parents are derived from those names, and the chains of the program's folder and
 * of the working folder are merged without duplicates. The first folder holding the marker becomes
 * the root on which the required files are tested. The remaining functions build file names and
 * messages from a path.
 */
#include "base/installation.hpp"

#include "base/utf8.hpp"

#include <string_view>
#include <system_error>
#include <utility>

namespace brackwell {

namespace fs = std::filesystem;

namespace {

// One name of a path: its byte range in the path's text.
struct Name {
  // Half-open offsets: "/a/b" gives {1, 2} and {3, 4}.
  std::size_t begin;
  std::size_t end;
};

// The names of a path's text: doubled or trailing separators and "." names after the
// start are not names; a leading "." of a relative path is (it stands for the current
// folder, so "./a" and "a" are different folders).
std::vector<Name> names_of(std::string_view text, bool& rooted) {
  rooted = !text.empty() && text.front() == '/';
  std::vector<Name> names;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '/') ++i;
    std::size_t begin = i;
    while (i < text.size() && text[i] != '/') ++i;
    // Only separators were left, as after the last name of "a/b/".
    if (i == begin) break;
    std::string_view name = text.substr(begin, i - begin);
    bool at_start = begin == 0;
    // "a/./b" gives "a" and "b", while "./a" keeps both of its names.
    if (name == "." && !at_start) continue;
    names.push_back({begin, i});
  }
  return names;
}

// The parent of `folder` by its text (last name and the separators before it removed);
// false when it has none (the root or the empty path). A relative single name has the
// empty path as parent.
bool parent_folder(const fs::path& folder, fs::path& parent) {
  const std::string& text = folder.native();
  bool rooted = false;
  std::vector<Name> names = names_of(text, rooted);
  if (names.empty()) return false;  // the root, or the empty path
  if (names.size() >= 2) {
    // Cutting at the end of the last name but one keeps the front as it was spelt: "/opt//app/"
    // gives "/opt".
    parent = fs::path(text.substr(0, names[names.size() - 2].end));
  } else {
    parent = rooted ? fs::path("/") : fs::path();
  }
  return true;
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
  const std::string& ta = a.native();
  const std::string& tb = b.native();
  bool rooted_a = false;
  bool rooted_b = false;
  std::vector<Name> na = names_of(ta, rooted_a);
  std::vector<Name> nb = names_of(tb, rooted_b);
  if (rooted_a != rooted_b || na.size() != nb.size()) return false;
  // Names are compared through each path's own offsets, since equal folders may differ in
  // spelling: "b" starts at 4 in "/a//b" but at 3 in "/a/b".
  for (std::size_t i = 0; i < na.size(); ++i) {
    std::string_view x(ta.data() + na[i].begin, na[i].end - na[i].begin);
    std::string_view y(tb.data() + nb[i].begin, nb[i].end - nb[i].begin);
    if (x != y) return false;
  }
  return true;
}

std::vector<fs::path> dir_with_ancestors(fs::path folder) {
  std::vector<fs::path> chain;
  chain.push_back(std::move(folder));
  while (chain.size() < kMaxChainLength) {
    fs::path parent;
    // A relative start such as "a/b" ends its chain with the empty path, which has no names and so
    // no parent.
    if (!parent_folder(chain.back(), parent)) break;
    chain.push_back(std::move(parent));
  }
  return chain;
}

std::vector<fs::path> candidate_folders() {
  std::vector<fs::path> starts;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  fs::path program_folder;
  // The link names the program's file, so one step up gives its folder.
  if (!ec && parent_folder(exe, program_folder)) starts.push_back(std::move(program_folder));
  ec.clear();
  fs::path cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) starts.push_back(std::move(cwd));

  std::vector<fs::path> candidates;
  for (fs::path& start : starts) {
    for (fs::path& folder : dir_with_ancestors(std::move(start))) {
      bool seen = false;
      // With the program in /opt/app/bin and /opt/app as working folder, the second chain adds
      // nothing, because its folders were all taken from the first.
      for (const fs::path& taken : candidates) {
        if (same_folder(taken, folder)) {
          seen = true;
          break;
        }
      }
      if (!seen) candidates.push_back(std::move(folder));
    }
  }
  return candidates;
}

bool is_regular_file_at(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!ec) return st.type() == fs::file_type::regular;
  if (ec != std::errc::permission_denied) return false;
  // The folder may still be listable although its entries can't be examined directly.
  fs::path parent;
  if (!parent_folder(path, parent)) return false;
  // A bare file name has the empty path as parent, which can't be listed; "." names the same
  // folder.
  if (parent.empty()) parent = ".";
  const fs::path name = path.filename();
  std::error_code list_ec;
  for (fs::directory_iterator it(parent, list_ec), end; !list_ec && it != end;
       it.increment(list_ec)) {
    if (it->path().filename() == name) {
      std::error_code entry_ec;
      // The first entry of that name decides; an error while asking for its type counts as not
      // regular.
      return it->is_regular_file(entry_ec) && !entry_ec;
    }
  }
  return false;
}

Result<fs::path, ErrorList> find_portable_root() {
  for (fs::path& folder : candidate_folders()) {
    if (is_regular_file_at(folder / kPortableMarker)) return std::move(folder);
  }
  ErrorList failure;
  failure.errors.push_back("Could not find \"" + std::string(kPortableMarker) +
                           "\" in the folder containing this program.");
  return Err{std::move(failure)};
}

Result<fs::path, ErrorList> resolve_required_files() {
  auto root = find_portable_root();
  if (!root) return Err{std::move(root).error()};
  const fs::path& folder = root.value();
  const fs::path required[] = {
      folder / kControlsFile,
      folder / kProjectFolder / kKeybindActionsFile,
  };
  ErrorList missing;
  // Testing goes on after a miss, so one failure can report both files.
  for (const fs::path& file : required) {
    if (!is_regular_file_at(file))
      missing.errors.push_back("Required file not found: " + display_path(file));
  }
  if (!missing.errors.empty()) return Err{std::move(missing)};
  // `folder` refers into `root`, so the path is moved out only after its last use.
  return std::move(root).value();
}

std::string display_path(const fs::path& path) { return utf8_lossy(path.native()); }

std::string format_path_error(const fs::path& path, std::string_view error) {
  return display_path(path) + ": " + std::string(error);
}

std::string format_path_error(const fs::path& path, const std::error_code& error) {
  return format_path_error(path, error.message());
}

std::string format_os_error(const fs::path& path, int error) {
  return format_path_error(path, std::error_code(error, std::system_category()));
}

std::string mod_config_file_name(std::string_view id) {
  std::string name(kModConfigFolder);
  return name.append("/").append(id).append(kModConfigExtension);
}

std::filesystem::path mod_config_path(const std::filesystem::path& root, std::string_view id) {
  // The extension is joined to the id first, because the path operator would make ".json" a part
  // of its own.
  return root / kModConfigFolder / (std::string(id).append(kModConfigExtension));
}

bool is_under_mod_config(std::string_view name) {
  // The slash is required after the folder's name, so "mod_config" alone and "mod_config2/a.json"
  // are both false.
  return name.starts_with(kModConfigFolder) &&
         name.substr(kModConfigFolder.size()).starts_with('/');
}

}  // namespace brackwell
