// Files at the reading limit in their most memory-hungry shapes, read by every command that
// reads such a file: the peak resident memory (ru_maxrss of the child) and the wall time of
// one brackwell-invoke run each, in a copy of the demo installation.
//
//   brackwell-bench-file-shapes PATH/TO/brackwell-invoke
//
// Shapes, each exactly kMaxFileBytes long (blanks pad the end): many tiny values [0,0,...],
// many members {"a":0,...}, many distinct members {"k0":0,"k1":0,...}, many empty arrays
// [[],[],...], many empty tables, tables each holding an array of tables, and chains of
// arrays nested to the depth bound [[[...[0]...]]],...; for "wizard.toml" the same shapes in
// TOML (arrays of tables as "[[a]]" headers). Then "wizard.toml" in the shapes whose
// headers or keys cost the TOML library most, a realistic wizard, and the wizard of the
// largest answer, at 0.5 to 4 MiB, each with the size of its answer.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/text_file.hpp"
#include "base/toml_bounds.hpp"
#include "wizard/load_wizard.hpp"

namespace {

namespace fs = std::filesystem;
using brackwell::kMaxFileBytes;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// `open`, then `item(i)` repeated while it fits before `close`, blanks up to the limit.
std::string fill(const std::string& open, const std::function<std::string(std::size_t)>& item,
                 const std::string& separator, const std::string& close) {
  std::string text = open;
  for (std::size_t i = 0;; ++i) {
    const std::string next = (i > 0 ? separator : "") + item(i);
    if (text.size() + next.size() + close.size() > kMaxFileBytes) break;
    text += next;
  }
  text += close;
  text.append(kMaxFileBytes - text.size(), ' ');
  return text;
}

std::string chain(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct Shape {
  const char* name;
  std::string json;
  std::string toml;
};

std::vector<Shape> shapes() {
  const std::size_t deep = brackwell::json::kMaxDepth - 1;  // inside the top-level array
  return {
      {"tiny values",
       fill(
           "[", [](std::size_t) { return "0"; }, ",", "]"),
       fill(
           "a = [", [](std::size_t) { return "0"; }, ",", "]\n")},
      {"members",
       fill(
           "{", [](std::size_t) { return "\"a\":0"; }, ",", "}"),
       // TOML refuses repeated keys: one short key per line.
       fill(
           "",
           [](std::size_t i) { return std::string("k").append(std::to_string(i)).append("=0"); },
           "\n", "\n")},
      {"distinct members",
       fill(
           "{", [](std::size_t i) { return std::string("\"k").append(std::to_string(i)) + "\":0"; },
           ",", "}"),
       fill(
           "a = {",
           [](std::size_t i) { return std::string("k").append(std::to_string(i)).append("=0"); },
           ",", "}\n")},
      {"empty arrays",
       fill(
           "[", [](std::size_t) { return "[]"; }, ",", "]"),
       fill(
           "a = [", [](std::size_t) { return "[]"; }, ",", "]\n")},
      {"empty tables",
       fill(
           "[", [](std::size_t) { return "{}"; }, ",", "]"),
       fill(
           "", [](std::size_t) { return "[[a]]"; }, "\n", "\n")},
      // Every element of "a" a table holding an array of tables of its own.
      {"table arrays",
       fill(
           "[", [](std::size_t) { return R"({"b":[{}]})"; }, ",", "]"),
       fill(
           "", [](std::size_t) { return "[[a]]\n[[a.b]]"; }, "\n", "\n")},
      // In an object, so that a command writing the document back keeps it whole.
      {"deep chains",
       fill(
           "{\"x\":[", [&](std::size_t) { return chain(deep - 1, "0"); }, ",", "]}"),
       fill(
           "a = [", [&](std::size_t) { return chain(100, "0"); }, ",", "]\n")},
  };
}

struct Reader {
  const char* command;
  const char* file;  // relative to the installation; "wizard.toml" gets the TOML shape
  const char* args;  // "{root}" stands for the installation folder
};

const Reader kReaders[] = {
    {"load_wizard", "thornbury/wizard.toml", ""},
    {"bootstrap_runtime", "mod_config/vexa_handling.json", ""},
    {"load_controls", "controls.json", ""},
    {"load_controls", "thornbury/keybind_actions.json", ""},
    {"load_controls", "thornbury/keybinds.json", ""},
    {"load_controls", "mods.json", ""},
    {"load_controls", "mod_config/vexa_handling.json", ""},
    {"save_keybinds", "controls.json", R"({"bindings":{"1":25,"100":26}})"},
    {"apply_outputs", "thornbury/options.json",
     R"({"outputRoot":"{root}","ops":[{"file":"thornbury/options.json","path":"a","value":"1"}]})"},
    {"apply_outputs", "mod_config/vexa_handling.json",
     R"({"outputRoot":"{root}","ops":[{"file":"mod_config/vexa_handling.json","path":"storage.tb_note","value":"1"}]})"},
};

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system
  long max_rss_kib = 0;
  std::uintmax_t answer_bytes = 0;  // the printed line's length
  std::string answer;               // its first bytes
};

Run run_invoke(const fs::path& program, const fs::path& cwd, const std::vector<std::string>& args) {
  const fs::path out = cwd / "bench-answer.txt";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0 || std::freopen(out.c_str(), "w", stdout) == nullptr)
      ::_exit(125);
    std::vector<std::string> owned{program.string()};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(126);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.max_rss_kib = usage.ru_maxrss;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::error_code size_error;
  run.answer_bytes = fs::file_size(out, size_error);
  std::ifstream in(out);
  std::getline(in, run.answer);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    run.answer = "(ended with status " + std::to_string(status) + ") " + run.answer;
  if (run.answer.size() > 60) run.answer = run.answer.substr(0, 57) + "...";
  return run;
}

// ---- wizard.toml shapes that are slow or large for the TOML library -------------------

// Each shape is made of n units; a text of n units each.

// `[[aN]]` for N = 0…n-1, then from n-1 back down to 0.
std::string table_arrays_there_and_back(std::size_t n) {
  std::string there;
  std::string back;
  for (std::size_t i = 0; i < n; ++i) there += "[[a" + std::to_string(i) + "]]\n";
  for (std::size_t i = n; i-- > 0;) back += "[[a" + std::to_string(i) + "]]\n";
  return there + back;
}

// `[[aN]]` for N = 0…n-1, then the last of them n times again.
std::string table_arrays_then_the_last(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "[[a" + std::to_string(i) + "]]\n";
  const std::string last = "[[a" + std::to_string(n == 0 ? 0 : n - 1) + "]]\n";
  for (std::size_t i = 0; i < n; ++i) text += last;
  return text;
}

// `[aN.b]` for N = 0…n-1, then `[aN]` for the same N.
std::string sub_tables_then_tables(std::size_t n) {
  std::string subs;
  std::string tables;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = std::to_string(i);
    subs += "[a" + name + ".b]\n";
    tables += "[a" + name + "]\n";
  }
  return subs + tables;
}

// Keys `kN.a.a.….a = 0` of 121 parts each.
std::string long_dotted_keys(std::size_t n) {
  std::string tail;
  for (int i = 0; i < 120; ++i) tail += ".a";
  tail += " = 0\n";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += 'k';
    text += std::to_string(i);
    text += tail;
  }
  return text;
}

// A wizard as a project writes one, of n steps: a question and three options each, each
// option with an image and two writes, every fifth step shown after an answer of the one
// before.
std::string realistic_wizard(std::size_t n) {
  std::string toml = "[meta]\ntitle = \"Benchmark wizard\"\npreview_fade_in_ms = 300\n\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string step = std::to_string(i);
    toml += "[[steps]]\nid = \"step_" + step + "\"\nquestion = \"Which setting for part " + step +
            "?\"\n";
    if (i > 0 && i % 5 == 0) toml += "show_if = { step_" + std::to_string(i - 1) + " = [\"a\"] }\n";
    for (const char* o : {"a", "b", "c"}) {
      toml += "[[steps.options]]\nid = \"" + std::string(o) + "\"\nlabel = \"Choice " + o +
              "\"\ndescription = \"What choice " + o + " does to part " + step +
              ", in a sentence.\"\nimage = \"assets/part_" + o + ".jpg\"\n";
      for (const char* key : {"choice", "level"})
        toml += "[[steps.options.writes]]\nfile = \"settings/group_" + std::to_string(i % 20) +
                ".json\"\npath = \"step_" + step + "." + key + "\"\nvalue = \"" + o + "\"\n";
    }
  }
  return toml;
}

// One step whose output copies its file text into each of n options, the text as long as the
// bound of such copies lets it be: the largest answer of a wizard.toml that load_wizard takes,
// each option the shortest the reader accepts, which the answer writes out at many times its
// length.
std::string largest_answer(std::size_t n) {
  // Each option copies the file's JSON text (its length and two quotes) and the path "p"
  // (three). At most 64 KiB a copy, so that a text of fewer options is no longer than one of
  // more (as the search for the most options that fit needs).
  const std::size_t copied = std::min<std::size_t>(
      brackwell::kMaxOutputCopyBytes / std::max<std::size_t>(n, 1), std::size_t{64} << 10);
  std::string toml = "[meta]\ntitle=\"T\"\n[[steps]]\nid=\"s\"\nquestion=\"Q\"\noutput={file=\"" +
                     std::string(copied - 5, 'f') + "\",path=\"p\"}\noptions=[";
  for (std::size_t i = 0; i < n; ++i)
    toml += "{id=\"" + std::to_string(i) + "\",label=\"\",image=\"\"},";
  return toml + "]\n";
}

struct WizardShape {
  const char* name;
  std::string (*make)(std::size_t units);
};

const WizardShape kWizardShapes[] = {
    {"[[aN]] there, back", table_arrays_there_and_back},
    {"[[aN]], last again", table_arrays_then_the_last},
    {"[aN.b] then [aN]", sub_tables_then_tables},
    {"long dotted keys", long_dotted_keys},
    {"realistic wizard", realistic_wizard},
    {"largest answer", largest_answer},
};

// The shape of the most units within `size` bytes and, when `parts` is not 0, within that
// many parts of table headers and dotted keys.
std::string largest(const WizardShape& shape, std::size_t size, std::size_t parts) {
  const auto fits = [&](std::size_t units) {
    const std::string text = shape.make(units);
    return text.size() <= size &&
           (parts == 0 || !brackwell::toml_record::find_past_bounds(text, 1 << 20, parts));
  };
  std::size_t low = 0;  // fits
  std::size_t high = 1;
  while (fits(high)) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return shape.make(low);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// A fresh copy of the demo installation at `root` with the program in it.
void make_installation(const fs::path& root, const fs::path& invoke) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::copy(fs::path(BRACKWELL_SOURCE_DIR) / "examples", root, fs::copy_options::recursive);
  fs::remove_all(root / "thornbury" / "assets");
  fs::create_directories(root / "mod_config");
  fs::copy_file(invoke, root / "brackwell-invoke");
}

// load_wizard of each wizard shape at 0.5, 1, 2 and 4 MiB, how its CPU time grows, and the
// shape at the reader's bounds (the most key parts within the wizard's reading limit).
void run_wizard_shapes(const fs::path& root, const fs::path& invoke) {
  std::printf(
      "\nwizard.toml shapes of 0.5 to 4 MiB, and at the bound of %zu key parts, load_wizard, "
      "one run each:\n\n",
      brackwell::toml_record::kMaxKeyParts);
  std::printf("%-20s %9s %9s %7s %7s %10s  %s\n", "shape", "size MiB", "peak MiB", "wall s",
              "cpu s", "answer MiB", "answer");
  std::fflush(stdout);
  for (const WizardShape& shape : kWizardShapes) {
    double previous_cpu = 0;
    std::string growth;
    for (const std::size_t mib_eighths : {4, 8, 16, 32, 0}) {
      const bool at_bound = mib_eighths == 0;
      const std::string text = at_bound ? largest(shape, brackwell::kMaxWizardBytes,
                                                  brackwell::toml_record::kMaxKeyParts)
                                        : largest(shape, mib_eighths << 17, 0);
      make_installation(root, invoke);
      {
        std::ofstream file(root / "thornbury/wizard.toml", std::ios::binary | std::ios::trunc);
        file << text;
      }
      const Run run = run_invoke(root / "brackwell-invoke", root, {"load_wizard"});
      std::printf("%-20s %9.2f %9.1f %7.2f %7.2f %10.2f  %s%s\n", shape.name,
                  static_cast<double>(text.size()) / (1 << 20),
                  static_cast<double>(run.max_rss_kib) / 1024, run.seconds, run.cpu_seconds,
                  static_cast<double>(run.answer_bytes) / (1 << 20),
                  at_bound ? "(at the bound) " : "", run.answer.c_str());
      std::fflush(stdout);
      if (at_bound) continue;
      if (previous_cpu > 0) {
        char step[32];
        std::snprintf(step, sizeof step, " %.1fx", run.cpu_seconds / previous_cpu);
        growth += step;
      }
      previous_cpu = run.cpu_seconds;
    }
    std::printf("%-20s CPU time at each doubling of the size:%s\n", shape.name, growth.c_str());
    std::fflush(stdout);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: brackwell-bench-file-shapes PATH/TO/brackwell-invoke");
  const fs::path invoke = fs::absolute(argv[1]);
  const char* tmp = std::getenv("TMPDIR");
  std::string base =
      (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "brackwell-bench-shapes.XXXXXX")
          .string();
  if (::mkdtemp(base.data()) == nullptr) fail("cannot create a temp folder");
  const fs::path scratch = base;
  const fs::path root = scratch / "game";

  std::printf("Files of %zu bytes (the reading limit) in each shape, one run each:\n\n",
              kMaxFileBytes);
  std::printf("%-18s %-19s %-32s %9s %7s %7s  %s\n", "shape", "command", "file", "peak MiB",
              "wall s", "cpu s", "answer");
  std::fflush(stdout);  // else each child would print the buffered lines again
  long worst_rss = 0;
  double worst_time = 0;
  double worst_cpu = 0;
  std::string by_shape;  // a line a shape: its largest peak and CPU time over the readers
  for (const Shape& shape : shapes()) {
    long shape_rss = 0;
    double shape_cpu = 0;
    const char* slowest = "";
    for (const Reader& reader : kReaders) {
      make_installation(root, invoke);
      const bool toml = fs::path(reader.file).extension() == ".toml";
      {
        std::ofstream file(root / reader.file, std::ios::binary | std::ios::trunc);
        file << (toml ? shape.toml : shape.json);
      }
      std::vector<std::string> args{reader.command};
      if (*reader.args != '\0') args.push_back(replaced(reader.args, "{root}", root.string()));
      const Run run = run_invoke(root / "brackwell-invoke", root, args);
      worst_rss = std::max(worst_rss, run.max_rss_kib);
      worst_time = std::max(worst_time, run.seconds);
      worst_cpu = std::max(worst_cpu, run.cpu_seconds);
      shape_rss = std::max(shape_rss, run.max_rss_kib);
      if (run.cpu_seconds >= shape_cpu) {
        shape_cpu = run.cpu_seconds;
        slowest = reader.command;
      }
      std::printf("%-18s %-19s %-32s %9.1f %7.2f %7.2f  %s\n", shape.name, reader.command,
                  reader.file, static_cast<double>(run.max_rss_kib) / 1024, run.seconds,
                  run.cpu_seconds, run.answer.c_str());
      std::fflush(stdout);
    }
    char line[128];
    std::snprintf(line, sizeof line, "%-18s %9.1f %7.2f  %s\n", shape.name,
                  static_cast<double>(shape_rss) / 1024, shape_cpu, slowest);
    by_shape += line;
  }
  std::printf("\n%-18s %9s %7s  %s\n%s", "worst by shape", "peak MiB", "cpu s", "slowest command",
              by_shape.c_str());
  std::printf("\nworst: %.1f MiB peak, %.2f s wall, %.2f s cpu\n",
              static_cast<double>(worst_rss) / 1024, worst_time, worst_cpu);
  run_wizard_shapes(root, invoke);
  fs::remove_all(scratch);
  return 0;
}
