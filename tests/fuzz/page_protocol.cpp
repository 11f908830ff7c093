// The page protocol on any address: the keys tried are clean table keys, and a table
// holding "/index.html" answers every request with one of them.
#include <array>
#include <map>

#include "fuzz_support.hpp"
#include "shell/page_protocol.hpp"
#include "support/map_assets.hpp"

using namespace brackwell;

namespace {

// The table every request is served from.
const std::map<std::string, std::string> kFiles{{"/index.html", "<!DOCTYPE html><html></html>"},
                                                {"/app.js", "let a;"},
                                                {"/style.css", "body{}"},
                                                {"/assets/keyart.jpg", "\xFF\xD8\xFF\xE0"},
                                                {"/docs/index.html", "<html>docs</html>"},
                                                {"/about.html", "about"}};

// The path is taken only to be printed with a finding, as the request that led to the bad key. The
// emptiness test has to come first: front() and back() need a non-empty string, and fail does not
// return.
void check_key(const std::string& key, std::string_view path) {
  if (key.empty() || key.front() != '/') fuzz::fail("a key without its leading slash", path);
  if (key.find('\\') != std::string::npos) fuzz::fail("a key with a backslash", path);
  if (key.find("//") != std::string::npos) fuzz::fail("a key with an empty part", path);
  if (key.back() == '/') fuzz::fail("a key ending in a slash", path);
  // A lone dot counts as a part between two slashes or at the end, so "/a/./b" and "/a/." are
  // findings while "/a/.b" passes.
  if (key.find("/./") != std::string::npos || key.ends_with("/."))
    fuzz::fail("a key with a \".\" part", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the assets and the type list are built on the first input and reused for the later
  // ones.
  static const test::MapAssets assets(kFiles);
  static const std::array<std::string_view, 6> types{"text/html",       "text/css",
                                                     "text/javascript", "application/json",
                                                     "image/svg+xml",   "image/jpeg"};
  const std::string_view address = fuzz::as_text(data, size);
  const std::string path = address_path(address);
  if (path.size() > address.size()) fuzz::fail("the path is longer than its address", address);
  // An escape such as "%41" is three bytes and decodes to one, so the decoded text may keep its
  // length or shrink, but not grow.
  if (percent_decode(path).size() > path.size()) fuzz::fail("decoding made the path longer", path);

  const std::vector<std::string> keys = candidate_keys(path);
  if (keys.size() != 4) fuzz::fail("not four candidate keys", path);
  // Checking the first key is enough. The comparison below ties the others to it: for "/docs" they
  // must be "/docs.html", "/docs/index.html" and the constant "/index.html".
  check_key(keys[0], path);
  if (keys[1] != keys[0] + ".html" || keys[2] != keys[0] + "/index.html" ||
      keys[3] != "/index.html") {
    fuzz::fail("the fallback keys are out of order", path);
  }

  // The last candidate is in kFiles, so whatever the path is, an empty result is a finding.
  const std::optional<ServedFile> served = serve_page_request(assets, path);
  if (!served) fuzz::fail("no answer although the table has \"/index.html\"", path);
  if (!assets.get(served->key)) fuzz::fail("the answer's key is not in the table", path);
  bool candidate = false;
  for (const std::string& key : keys) candidate = candidate || key == served->key;
  if (!candidate) fuzz::fail("the answer's key is no candidate", path);
  // The type is worked out again from the requested path and the served bytes, not from the served
  // key, which may be a fallback with another extension.
  if (media_type_for(path, served->bytes) != served->media_type)
    fuzz::fail("the media type differs", path);
  bool known = served->media_type == "image/png" || served->media_type == "image/gif" ||
               served->media_type == "image/webp";
  for (std::string_view type : types) known = known || served->media_type == type;
  if (!known) fuzz::fail("an unknown media type", served->media_type);
  return 0;
}
