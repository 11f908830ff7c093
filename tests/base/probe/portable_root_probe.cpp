// portable_root_probe [required]: prints, on one line, {"ok":FOLDER} with the folder that
// find_portable_root (or, given "required", resolve_required_files) finds from where the
// program runs, or {"errors":[...]} with the failure's messages.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/installation.hpp"
#include "base/json.hpp"

int main(int argc, char** argv) {
  using namespace brackwell;
  const bool required = argc > 1 && std::string_view(argv[1]) == "required";
  auto found = required ? resolve_required_files() : find_portable_root();
  std::string line;
  if (found) {
    line = "{\"ok\":" + json::quote(display_path(found.value())) + "}";
  } else {
    line = "{\"errors\":[";
    for (std::size_t i = 0; i < found.error().errors.size(); ++i) {
      if (i > 0) line += ',';
      json::append_string(line, found.error().errors[i]);
    }
    line += "]}";
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}
