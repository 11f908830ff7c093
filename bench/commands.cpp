// Command benchmarks: the real command bodies, through the dispatcher as the program calls
// them, on real files in a temp folder, each next to a floor that does the same file
// operations on the same bytes (attribute queries, whole-file reads, write temp + fsync +
// rename + fsync of the folder) with no JSON work. Every command runs at 1× and 10× its base
// size (the list edits at 1× and 4×, the operations on one array at 1×, 2×, 4× and 8×); the
// table at the end gives body/floor and how each grows.
//
// The bodies find the installation through the working folder's chain, so each benchmark
// works inside its fixture folder (the program folder, build/…, holds no installation).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/installation.hpp"
#include "base/json.hpp"
#include "main/dispatch_command.hpp"
#include "mod_config/mod_catalogue.hpp"
#include "outputs/write_file_atomic.hpp"
#include "wizard/load_wizard.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brackwell;

// ---- Files ---------------------------------------------------------------------------

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// Under `base`, or the temp folder (TMPDIR) when empty.
fs::path make_temp_folder(const std::string& tag, const fs::path& base = {}) {
  const fs::path folder = base.empty() ? fs::temp_directory_path() : base;
  std::string pattern = (folder / ("brackwell-bench-" + tag + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a temp folder");
  // Removed at exit also when a fixture fails half-built.
  static std::vector<fs::path> made;
  if (made.empty())
    std::atexit([] {
      std::error_code ec;
      for (const fs::path& folder : made) fs::remove_all(folder, ec);
    });
  made.push_back(pattern);
  return pattern;
}

void write_text(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size())
    fail("cannot write " + file.string());
  std::fclose(f);
}

// A whole-file read: open, size, read, close (what the bodies' readers do, minus decoding).
std::string read_whole(const fs::path& file) {
  std::string bytes;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The atomic replacement the bodies use: write the temporary sibling, fsync, rename over the
// target, fsync the folder.
void replace_whole(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = temporary_path_for(target);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot open " + temporary.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write " + temporary.string());
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(temporary.c_str(), target.c_str()) != 0) fail("cannot rename " + temporary.string());
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) fail("cannot open " + folder.string());
  ::fsync(folder_fd);
  ::close(folder_fd);
}

bool is_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The answer leaves the body as text: the floor produces a text of the same size.
std::string answer_sized(std::size_t size) { return std::string(size, 'x'); }

CommandAnswer run(std::string_view name, const json::Node& arguments) {
  auto answer = dispatch_command({name, arguments});
  if (!answer) fail("no command " + std::string(name));
  return std::move(*answer);
}

std::vector<std::string> catalogue_ids() {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : load_builtin_manifests()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// ---- Installations -------------------------------------------------------------------

struct Installation {
  fs::path root;
  std::vector<fs::path> read_files;      // what the body reads, in order, repeats kept
  std::vector<fs::path> replaced_files;  // what the body replaces
  std::vector<std::pair<fs::path, bool>>
      listed_folders;  // what the body lists; true: each entry's type asked
  std::size_t answer_size = 0;
  json::Node arguments = json::parse_tree("{}").value();
  std::string command;
  ~Installation() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// "portable.txt", the demo's "controls.json" and "thornbury/keybind_actions.json" unless given.
void write_base(const fs::path& root, bool with_actions = true) {
  write_text(root / "portable.txt", "");
  write_text(root / "controls.json",
             read_whole(fs::path(BRACKWELL_SOURCE_DIR) / "examples/controls.json"));
  if (with_actions)
    write_text(
        root / "thornbury/keybind_actions.json",
        read_whole(fs::path(BRACKWELL_SOURCE_DIR) / "examples/thornbury/keybind_actions.json"));
}

void enter(const Installation& inst) {
  std::error_code ec;
  fs::current_path(inst.root, ec);
  if (ec) fail("cannot enter " + inst.root.string());
}

// The answer must be a success from this installation, else the figures mean nothing.
void check_answer(const CommandAnswer& answer, const Installation& inst) {
  if (!answer.ok()) fail(inst.command + " failed: " + answer.json.substr(0, 400));
  if (answer.json.find(inst.root.string()) == std::string::npos && inst.command != "apply_outputs")
    fail(inst.command + " did not answer from " + inst.root.string());
}

// One run first, in the installation: later runs, body and floor alike, read and write the
// files as it left them, and the answer's size is what the floor writes too.
void first_run(Installation& inst, std::string_view command) {
  const CommandAnswer answer = run(command, inst.arguments);
  check_answer(answer, inst);
  inst.answer_size = answer.json.size();
}

// apply_outputs of `ops` (a JSON array's text) into the installation's own folder, entered
// and run once.
void start_apply(Installation& inst, const std::string& ops) {
  const std::string arguments =
      "{\"outputRoot\":" + json::quote(inst.root.string()) + ",\"ops\":" + ops + "}";
  inst.arguments = json::parse_tree(arguments).value();
  enter(inst);
  first_run(inst, "apply_outputs");
}

// load_wizard: a wizard of 50 × scale steps, three options each with two writes, every fifth
// step shown only after an answer of the step before it. At 10× (500 steps, 1,500 options,
// 3,000 writes) the file is well within the reading limit.
std::unique_ptr<Installation> make_wizard(int scale) {
  auto inst = std::make_unique<Installation>();
  inst->command = "load_wizard";
  inst->root = make_temp_folder("wizard");
  write_base(inst->root);
  const int steps = 50 * scale;
  std::string toml = "[meta]\ntitle = \"Benchmark wizard\"\npreview_fade_in_ms = 300\n\n";
  for (int i = 0; i < steps; ++i) {
    const std::string id = "step_" + std::to_string(i);
    toml += "[[steps]]\nid = \"" + id + "\"\nquestion = \"Which setting do you want for part " +
            std::to_string(i) + "?\"\n";
    if (i > 0 && i % 5 == 0)
      toml += "show_if = { step_" + std::to_string(i - 1) + " = [\"a\", \"b\"] }\n";
    toml += "\n";
    const char* names[] = {"a", "b", "c"};
    for (int o = 0; o < 3; ++o) {
      toml += "[[steps.options]]\nid = \"" + std::string(names[o]) + "\"\nlabel = \"Choice " +
              names[o] + " of part " + std::to_string(i) + "\"\ndescription = \"What choice " +
              names[o] + " does to part " + std::to_string(i) +
              ", in a sentence or two of plain text.\"\n" + "image = \"assets/part_" +
              std::to_string(i % 40) + "_" + names[o] + ".jpg\"\n";
      toml += "[[steps.options.writes]]\nfile = \"settings/group_" + std::to_string(i % 20) +
              ".json\"\npath = \"" + id + ".choice\"\nvalue = \"" + names[o] + "\"\n";
      toml += "[[steps.options.writes]]\nfile = \"settings/group_" + std::to_string(i % 20) +
              ".json\"\npath = \"" + id + ".level\"\nvalue = \"" + std::to_string(o) +
              "\"\ntype = \"number\"\n\n";
    }
  }
  write_text(inst->root / "thornbury/wizard.toml", toml);
  inst->read_files = {inst->root / "thornbury/wizard.toml"};
  enter(*inst);
  first_run(*inst, "load_wizard");
  return inst;
}

// apply_outputs: 2,000 × scale operations over 200 × scale files (the catalogue's settings
// files among them, and "mods.json"), with 200 × scale installed mods.
std::unique_ptr<Installation> make_apply_in(int scale, const fs::path& base) {
  auto inst = std::make_unique<Installation>();
  inst->command = "apply_outputs";
  inst->root = make_temp_folder("apply", base);
  const std::vector<std::string> known = catalogue_ids();
  const int mods = 200 * scale;
  const int files = 200 * scale;
  std::vector<std::string> installed;
  for (const std::string& id : known) installed.push_back(id);
  for (int i = static_cast<int>(installed.size()); i < mods; ++i)
    installed.push_back("pack_mod_" + std::to_string(i));
  for (const std::string& id : installed)
    write_text(inst->root / "mods" / (id + ".nrm"), "nrm " + id + "\n");

  std::vector<std::string> targets;
  for (const std::string& id : known) targets.push_back("mod_config/" + id + ".json");
  targets.push_back("mods.json");
  for (int i = static_cast<int>(targets.size()); i < files; ++i)
    targets.push_back("data/part_" + std::to_string(i % 10) + "/file_" + std::to_string(i) +
                      ".json");

  // Ten operations per file, round robin over the files as a wizard's answers come.
  std::string ops = "[";
  for (int n = 0; n < 10 * files; ++n) {
    const std::string& file = targets[n % files];
    const int k = n / files;
    if (n > 0) ops += ',';
    ops += "{\"file\":" + json::quote(file);
    if (file == "mods.json") {
      ops += ",\"path\":\"enabled_mods\",";
      ops += k % 2 == 0 ? "\"add\":[" + json::quote(installed[(n * 7) % mods]) + "]}"
                        : "\"remove\":[" + json::quote(installed[(n * 13) % mods]) + "]}";
      continue;
    }
    switch (k % 5) {
      case 0:
        ops += ",\"path\":\"general.option_" + std::to_string(k) + "\",\"value\":\"On\"}";
        break;
      case 1:
        ops += ",\"path\":\"general.level_" + std::to_string(k) + "\",\"value\":\"" +
               std::to_string(n) + "\",\"type\":\"number\"}";
        break;
      case 2:
        ops += ",\"path\":\"flags.enabled_" + std::to_string(k) +
               "\",\"value\":\"true\",\"type\":\"bool\"}";
        break;
      case 3:
        ops += ",\"path\":\"lists.tags\",\"add\":[\"alpha\",\"beta\",\"tag_" + std::to_string(n) +
               "\"]}";
        break;
      default: ops += ",\"path\":\"lists.tags\",\"remove\":[\"beta\"]}"; break;
    }
  }
  ops += "]";
  start_apply(*inst, ops);
  // The installed mods are listed once, for their settings files and for "mods.json", which
  // is built anew rather than read.
  inst->listed_folders = {{inst->root / "mods", false}};
  for (const std::string& file : targets) {
    if (file != "mods.json") inst->read_files.push_back(inst->root / file);
    inst->replaced_files.push_back(inst->root / file);
  }
  return inst;
}

std::unique_ptr<Installation> make_apply(int scale) { return make_apply_in(scale, {}); }

// The same in memory (tmpfs): without the device's fsync the JSON work shows.
constexpr const char* kMemoryFolder = "/dev/shm";
std::unique_ptr<Installation> make_apply_memory(int scale) {
  return make_apply_in(scale, kMemoryFolder);
}

// bootstrap_runtime: 200 × scale settings files under "mod_config"; the catalogue's own
// mods' files changed from their defaults and some without their version.
std::unique_ptr<Installation> make_bootstrap(int scale) {
  auto inst = std::make_unique<Installation>();
  inst->command = "bootstrap_runtime";
  inst->root = make_temp_folder("bootstrap");
  write_base(inst->root);
  const ModCatalogue catalogue = load_builtin_manifests();
  const std::vector<std::string> known = catalogue_ids();
  const int count = 200 * scale;
  int i = 0;
  for (const std::string& id : known) {
    const ModCatalogueEntry& entry = catalogue.at(id);
    std::string text = "{\n  \"mod_id\": " + json::quote(id) + ",\n";
    if (i % 3 != 0) text += "  \"mod_version\": " + json::quote(entry.version) + ",\n";
    text += "  \"storage\": {";
    bool first = true;
    for (const auto& [option, labels] : entry.enum_options) {
      text += first ? "\n" : ",\n";
      first = false;
      text +=
          "    " + json::quote(option) + ": " + json::quote(labels.empty() ? "" : labels.back());
    }
    for (const std::string& option : entry.number_options) {
      text += first ? "\n" : ",\n";
      first = false;
      text += "    " + json::quote(option) + ": 7";
    }
    text += "\n  }\n}\n";
    write_text(inst->root / "mod_config" / (id + ".json"), text);
    ++i;
  }
  for (; i < count; ++i) {
    std::string text = "{\n  \"mod_id\": \"pack_mod_" + std::to_string(i) +
                       "\",\n  \"mod_version\": \"1.0.0\",\n  \"storage\": {\n    \"speed\": 3,\n  "
                       "  \"mode\": \"On\"\n  }\n}\n";
    write_text(inst->root / "mod_config" / ("pack_mod_" + std::to_string(i) + ".json"), text);
  }
  inst->listed_folders = {{inst->root / "mod_config", true}};
  // The drift scan reads the catalogue mods' files as listed, once: the version check takes
  // what it read.
  for (const auto& entry : fs::directory_iterator(inst->root / "mod_config")) {
    const std::string stem = entry.path().stem().string();
    if (catalogue.count(stem) != 0) inst->read_files.push_back(entry.path());
  }
  enter(*inst);
  first_run(*inst, "bootstrap_runtime");
  return inst;
}

// load_controls: a catalogue of 1,000 × scale actions over 50 mods (some switched by a
// setting), saved bindings for every action, "mods.json" and the mods' settings files.
std::unique_ptr<Installation> make_controls(int scale) {
  auto inst = std::make_unique<Installation>();
  inst->command = "load_controls";
  inst->root = make_temp_folder("controls");
  write_base(inst->root, false);
  const int actions = 1000 * scale;
  const int mods = 50;
  auto demo = json::parse(
      read_whole(fs::path(BRACKWELL_SOURCE_DIR) / "examples/thornbury/keybind_actions.json"));
  if (!demo) fail("cannot read the demo catalogue");
  std::string text = "{\n  \"version\": 1,\n  \"actions\": [";
  std::string bindings = "{\"bindings\":{";
  for (int i = 0; i < actions; ++i) {
    // Slots 100 and up belong to the virtual gamepad; catalogue slots start past its range.
    const int slot = 200 + i;
    const std::string mod = "pack_mod_" + std::to_string(i % mods);
    text += i == 0 ? "\n" : ",\n";
    text += "    {\n      \"slot\": " + std::to_string(slot) + ",\n      \"id\": \"action_" +
            std::to_string(i) + "\",\n      \"label\": \"Action number " + std::to_string(i) +
            "\",\n      \"category\": \"Group " + std::to_string(i % 12) +
            "\",\n      \"default\": " + std::to_string(4 + i % 200) +
            ",\n      \"mod_id\": " + json::quote(mod);
    if (i % 4 == 0)
      text += ",\n      \"enabled_config\": \"feature_" + std::to_string(i % 8) + "\"";
    text += "\n    }";
    if (i > 0) bindings += ',';
    bindings += "\"" + std::to_string(slot) + "\":" + std::to_string(1000 + i);  // each key once
  }
  bindings += "}}";
  text += "\n  ],\n  \"blacklist\": " + json::dump_compact(demo.value()["blacklist"]) +
          ",\n  \"gamepad\": " + json::dump_compact(demo.value()["gamepad"]) + "\n}\n";
  write_text(inst->root / "thornbury/keybind_actions.json", text);

  std::string mods_json = "{\n  \"enabled_mods\": [";
  for (int m = 0; m < mods; ++m) {
    if (m % 10 == 9) continue;  // a few mods off
    mods_json +=
        (m == 0 ? "\n    \"" : ",\n    \"") + std::string("pack_mod_") + std::to_string(m) + "\"";
  }
  mods_json += "\n  ]\n}\n";
  write_text(inst->root / "mods.json", mods_json);
  for (int m = 0; m < mods; ++m) {
    std::string settings =
        "{\n  \"mod_id\": \"pack_mod_" + std::to_string(m) + "\",\n  \"storage\": {";
    for (int f = 0; f < 8; ++f)
      settings += std::string(f == 0 ? "\n" : ",\n") + "    \"feature_" + std::to_string(f) +
                  "\": " + ((f + m) % 3 == 0 ? "\"Off\"" : "\"On\"");
    settings += "\n  }\n}\n";
    write_text(inst->root / "mod_config" / ("pack_mod_" + std::to_string(m) + ".json"), settings);
  }
  enter(*inst);
  CommandAnswer saved = run("save_keybinds", json::parse_tree(bindings).value());
  if (!saved.ok()) fail("save_keybinds failed: " + saved.json);

  inst->read_files = {inst->root / "thornbury/keybind_actions.json", inst->root / "controls.json",
                      inst->root / "thornbury/keybinds.json", inst->root / "mods.json"};
  for (int m = 0; m < mods; ++m)
    inst->read_files.push_back(inst->root / "mod_config" /
                               ("pack_mod_" + std::to_string(m) + ".json"));
  first_run(*inst, "load_controls");
  return inst;
}

// List edits: apply_outputs with list operations of 25,000 × scale texts. "add": an add
// list onto a missing array; "remove": a fifth of an array on disk removed and added back
// at its end; "mods": the "mods.json" builder with an add list of that many ids (two
// installed) and a remove list of a fifth of them.
std::unique_ptr<Installation> make_lists(const std::string& kind, int scale) {
  auto inst = std::make_unique<Installation>();
  inst->command = "apply_outputs";
  inst->root = make_temp_folder("lists-" + kind);
  const int count = 25'000 * scale;
  auto texts = [](const std::string& stem, int from, int to) {
    std::string list = "[";
    for (int i = from; i < to; ++i)
      list += (i == from ? "\"" : ",\"") + stem + std::to_string(i) + "\"";
    return list + "]";
  };
  std::string ops;
  if (kind == "mods") {
    for (const char* id : {"vexa_gear", "pack_mod"})
      write_text(inst->root / "mods" / (std::string(id) + ".nrm"), "");
    ops = "[{\"file\":\"mods.json\",\"path\":\"enabled_mods\",\"remove\":" +
          texts("mod_", 0, count / 5) + ",\"add\":" + texts("mod_", 0, count) + "}]";
    inst->listed_folders = {{inst->root / "mods", false}, {inst->root / "mods", false}};
    inst->read_files = {inst->root / "mod_config/vexa_gear.json"};
    inst->replaced_files = {inst->root / "mod_config/vexa_gear.json", inst->root / "mods.json"};
  } else {
    const fs::path file = inst->root / "lists" / (kind + ".json");
    ops = "[{\"file\":\"lists/" + kind + ".json\",\"path\":\"tags\",";
    if (kind == "add") {
      // A value on the same path next, so every run starts from the same small file.
      ops += "\"add\":" + texts("tag_", 0, count) +
             "},{\"file\":\"lists/add.json\",\"path\":\"tags\",\"value\":\"x\"}]";
    } else {
      write_text(file, "{\"tags\":" + texts("tag_", 0, count) + "}");
      ops += "\"remove\":" + texts("tag_", 0, count / 5) +
             ",\"add\":" + texts("tag_", 0, count / 5) + "}]";
    }
    inst->read_files = {file};
    inst->replaced_files = {file};
  }
  start_apply(*inst, ops);
  return inst;
}

// One array, many operations: apply_outputs with 10,000 × scale operations on the same
// array, each adding or removing one text. "add": each adds a new text onto a missing array
// (a value on the same path last, so every run starts from the same small file); "remove": an
// array on disk of that many texts, each operation pair removing one and adding it back at
// the end.
std::unique_ptr<Installation> make_one_array(const std::string& kind, int scale) {
  auto inst = std::make_unique<Installation>();
  inst->command = "apply_outputs";
  inst->root = make_temp_folder("one-array-" + kind);
  const int count = 10'000 * scale;
  const std::string target = "lists/" + kind + ".json";
  const fs::path file = inst->root / target;
  const std::string head = "{\"file\":" + json::quote(target) + ",\"path\":\"tags\",";
  auto tag = [](int i) { return "[\"tag_" + std::to_string(i) + "\"]}"; };
  std::string ops = "[";
  if (kind == "add") {
    for (int i = 0; i < count; ++i) ops += head + "\"add\":" + tag(i) + ",";
    ops += head + "\"value\":\"x\"}]";
  } else {
    std::string array = "[";
    for (int i = 0; i < count; ++i)
      array += (i == 0 ? "\"tag_" : ",\"tag_") + std::to_string(i) + "\"";
    write_text(file, "{\"tags\":" + array + "]}");
    for (int i = 0; i < count / 2; ++i) {
      ops += (i == 0 ? "" : ",") + head + "\"remove\":" + tag(i);
      ops += "," + head + "\"add\":" + tag(i);
    }
    ops += "]";
  }
  inst->read_files = {file};
  inst->replaced_files = {file};
  start_apply(*inst, ops);
  return inst;
}

std::unique_ptr<Installation> make_one_array_add(int scale) { return make_one_array("add", scale); }
std::unique_ptr<Installation> make_one_array_remove(int scale) {
  return make_one_array("remove", scale);
}

std::unique_ptr<Installation> make_list_add(int scale) { return make_lists("add", scale); }
std::unique_ptr<Installation> make_list_remove(int scale) { return make_lists("remove", scale); }
std::unique_ptr<Installation> make_mods_json_list(int scale) { return make_lists("mods", scale); }

// ---- Benchmarks ----------------------------------------------------------------------

using Maker = std::unique_ptr<Installation> (*)(int);

Installation& installation(const std::string& command, int scale) {
  static std::map<std::pair<std::string, int>, std::unique_ptr<Installation>> made;
  auto& slot = made[{command, scale}];
  if (!slot) {
    static const std::map<std::string, Maker> makers = {
        {"load_wizard", make_wizard},
        {"apply_outputs", make_apply},
        {"bootstrap_runtime", make_bootstrap},
        {"load_controls", make_controls},
        {"apply_outputs_tmpfs", make_apply_memory},
        {"list_add", make_list_add},
        {"list_remove", make_list_remove},
        {"list_mods_json", make_mods_json_list},
        {"one_array_add", make_one_array_add},
        {"one_array_remove", make_one_array_remove}};
    slot = makers.at(command)(scale);
  }
  return *slot;
}

void body(benchmark::State& state, const std::string& key) {
  Installation& inst = installation(key, static_cast<int>(state.range(0)));
  enter(inst);
  for (auto _ : state) {
    CommandAnswer answer = run(inst.command, inst.arguments);
    benchmark::DoNotOptimize(answer.json.data());
    if (!answer.ok()) state.SkipWithError("the command failed");
  }
}

// The same attribute queries (the installation search and the checks before each read),
// directory listings, reads and replacements as the body, and an answer text of its size.
void floor(benchmark::State& state, const std::string& key) {
  Installation& inst = installation(key, static_cast<int>(state.range(0)));
  const std::string& command = inst.command;
  enter(inst);
  std::vector<std::string> bytes;
  for (const fs::path& file : inst.replaced_files) bytes.push_back(read_whole(file));
  for (auto _ : state) {
    if (command == "load_wizard") {
      benchmark::DoNotOptimize(find_wizard_file());
    } else if (command != "apply_outputs") {
      benchmark::DoNotOptimize(resolve_required_files());
    }
    for (const auto& [folder, stat_entries] : inst.listed_folders) {
      std::size_t entries = 0;
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (stat_entries) benchmark::DoNotOptimize(is_file(entry.path()));
        ++entries;
      }
      benchmark::DoNotOptimize(entries);
    }
    for (const fs::path& file : inst.read_files) {
      benchmark::DoNotOptimize(is_file(file));
      std::string text = read_whole(file);
      benchmark::DoNotOptimize(text.data());
    }
    for (std::size_t i = 0; i < inst.replaced_files.size(); ++i) {
      fs::create_directories(inst.replaced_files[i].parent_path());
      replace_whole(inst.replaced_files[i], bytes[i]);
    }
    std::string answer = answer_sized(inst.answer_size);
    benchmark::DoNotOptimize(answer.data());
  }
}

// Each command at 1× and at its larger sizes: 10×, or 4× for the list edits, whose time must
// grow in proportion (at most 5× the time for 4× the list work), and 2×, 4× and 8× for the
// operations on one array, each doubling at most doubling the time, give or take.
const std::vector<std::pair<std::string, std::vector<int>>> kBenchmarks = {
    {"load_wizard", {1, 10}},          {"apply_outputs", {1, 10}}, {"apply_outputs_tmpfs", {1, 10}},
    {"bootstrap_runtime", {1, 10}},    {"load_controls", {1, 10}}, {"list_add", {1, 4}},
    {"list_remove", {1, 4}},           {"list_mods_json", {1, 4}}, {"one_array_add", {1, 2, 4, 8}},
    {"one_array_remove", {1, 2, 4, 8}}};

// Body and floor side by side for each command and size; the table is printed after the
// run. With repetitions the medians count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      const std::string key = run.run_name.function_name + "/" + run.run_name.args;
      real_[key] = run.GetAdjustedRealTime();
      cpu_[key] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Table() const {
    std::printf(
        "\nMedians; the floor does the same file operations on the same bytes without JSON "
        "work.\n");
    std::printf("%-20s %5s %11s %11s %7s %11s %11s %7s\n", "command", "size", "body ms", "floor ms",
                "ratio", "body cpu", "floor cpu", "ratio");
    for (const auto& [command, scales] : kBenchmarks) {
      for (int scale : scales) {
        const std::string body = std::string(command) + "/" + std::to_string(scale);
        const std::string floor = std::string(command) + "_floor/" + std::to_string(scale);
        const double b = get(real_, body), f = get(real_, floor), bc = get(cpu_, body),
                     fc = get(cpu_, floor);
        if (b > 0 && f > 0)
          std::printf("%-20s %4dx %11.3f %11.3f %6.1fx %11.3f %11.3f %6.1fx\n", command.c_str(),
                      scale, b, f, b / f, bc, fc, fc > 0 ? bc / fc : 0.0);
      }
      for (std::size_t k = 1; k < scales.size(); ++k) {
        const double from = get(real_, command + "/" + std::to_string(scales[k - 1]));
        const double to = get(real_, command + "/" + std::to_string(scales[k]));
        if (from > 0 && to > 0)
          std::printf("%-20s growth from %dx to %dx size: %.1fx the time\n", command.c_str(),
                      scales[k - 1], scales[k], to / from);
      }
    }
  }

 private:
  static double get(const std::map<std::string, double>& times, const std::string& key) {
    auto it = times.find(key);
    return it == times.end() ? 0 : it->second;
  }
  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path start = fs::current_path();
  // Body then floor at each size, so each pair runs next to each other.
  for (const auto& [command, scales] : kBenchmarks) {
    std::error_code ec;
    if (command == "apply_outputs_tmpfs" && !fs::is_directory(kMemoryFolder, ec)) continue;
    for (int scale : scales) {
      const std::string name = command;
      const auto measured = [scale](benchmark::internal::Benchmark* run) {
        run->Arg(scale)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
      };
      measured(benchmark::RegisterBenchmark(name.c_str(),
                                            [name](benchmark::State& s) { body(s, name); }));
      measured(benchmark::RegisterBenchmark((name + "_floor").c_str(),
                                            [name](benchmark::State& s) { floor(s, name); }));
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                 : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Table();
  std::error_code ec;
  fs::current_path(start, ec);
  benchmark::Shutdown();
  return 0;
}
