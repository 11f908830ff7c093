/*
 * Tests how a page request becomes a file. address_path cuts the path out of an address,
 * candidate_keys turns a path into the keys to try, and serve_page_request takes the first key the
 * assets hold and gives it a media type. The assets are a small in-memory map, so the outcomes do
 * not depend on the real page files.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/page_assets.hpp"
#include "shell/page_protocol.hpp"
#include "support/map_assets.hpp"

namespace brackwell {
namespace {

using FakeAssets = test::MapAssets;

const std::string kHtml = "<!DOCTYPE html>\n<html><body>entry</body></html>\n";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF";

TEST(PageProtocol, CandidateKeys) {
  struct Case {
    std::string path;
    std::string key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/style.css/", "/style.css"},  // one trailing slash removed
      {"/assets/%6Beyart%2Ejpg", "/assets/keyart.jpg"},
      {"/assets\\keyart.jpg", "/assets/keyart.jpg"},  // a backslash separates too
      {"//assets//keyart.jpg", "/assets/keyart.jpg"},
      {"/./app.js", "/app.js"},
      {"/a%2Fb", "/a/b"},  // decoded before it is split
      {"/%zz", "/%zz"},    // a bad escape stays as written
  };
  for (const Case& c : cases) {
    const std::vector<std::string> keys = candidate_keys(c.path);
    // Stops the test here if the count is wrong, since the lines below index all four keys.
    ASSERT_EQ(keys.size(), 4u);
    // For "/about" the four are "/about", "/about.html", "/about/index.html" and, as the last
    // resort, "/index.html".
    EXPECT_EQ(keys[0], c.key) << c.path;
    EXPECT_EQ(keys[1], c.key + ".html") << c.path;
    EXPECT_EQ(keys[2], c.key + "/index.html") << c.path;
    EXPECT_EQ(keys[3], "/index.html") << c.path;
  }
}

TEST(PageProtocol, ServesByTheFallbacksInOrder) {
  FakeAssets assets({{"/index.html", kHtml},
                     {"/about.html", "<html>about</html>"},
                     {"/docs/index.html", "<html>docs</html>"},
                     {"/style.css", "body{}"},
                     {"/assets/keyart.jpg", kJpeg}});
  struct Case {
    std::string path;
    std::string key;
    std::string type;
  };
  // "/docs/" misses at "/docs" and "/docs.html" and is found at "/docs/index.html". The type
  // belongs to the file found, not the path asked for, so the missing "file.png" comes back as
  // "text/html".
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},  // the ".html" fallback
      {"/about", "/about.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},  // the "/index.html" fallback
      {"/no/such/file.png", "/index.html", "text/html"},
      {"/style.css", "/style.css", "text/css"},
      {"/assets/keyart.jpg", "/assets/keyart.jpg", "image/jpeg"},
      {"/assets/%6beyart.jpg", "/assets/keyart.jpg", "image/jpeg"},
      {"/../index.html", "/index.html", "text/html"},  // no key climbs out of the table
  };
  for (const Case& c : cases) {
    const std::optional<ServedFile> file = serve_page_request(assets, c.path);
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(file->key, c.key) << c.path;
    EXPECT_EQ(file->media_type, c.type) << c.path;
  }
  EXPECT_EQ(serve_page_request(assets, "/style.css")->bytes, "body{}");
}

// With the last resort gone, an unknown path has nothing left to fall back on, while a key that
// exists is still served.
TEST(PageProtocol, FailsOnlyWithoutAnEntryPage) {
  FakeAssets assets(std::map<std::string, std::string>{{"/app.js", "x"}});
  EXPECT_FALSE(serve_page_request(assets, "/"));
  EXPECT_FALSE(serve_page_request(assets, "/other"));
  ASSERT_TRUE(serve_page_request(assets, "/app.js"));
}

TEST(PageProtocol, MediaTypeFromContentThenExtension) {
  struct Case {
    std::string path;
    std::string content;
    std::string type;
  };
  // Content is looked at first: a JPEG signature beats ".css", and a doctype is recognised after
  // spaces and in either letter case. Otherwise the extension decides, also in either case, and a
  // missing or unknown one gives "text/html".
  const Case cases[] = {
      {"/x.css", kJpeg, "image/jpeg"},  // content wins
      {"/x.js", "  <!doctype HTML><p>", "text/html"},
      {"/x.txt", "\x89PNG\r\n\x1A\n....", "image/png"},
      {"/strings.js", "const a = 1;", "text/javascript"},
      {"/STYLE.CSS", "body{}", "text/css"},
      {"/page.html", "plain", "text/html"},
      {"/noext", "plain", "text/html"},
      {"/odd.xyz", "plain", "text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type_for(c.path, c.content), c.type) << c.path;
}

// The query and fragment are cut off, but escapes stay as written because candidate_keys decodes
// them. An address without a path gives an empty one, which candidate_keys takes as the entry
// page.
TEST(PageProtocol, AddressPath) {
  EXPECT_EQ(address_path("brackwell://localhost/index.html"), "/index.html");
  EXPECT_EQ(address_path("brackwell://localhost/a%20b/c?x=1#top"), "/a%20b/c");
  EXPECT_EQ(address_path("brackwell://localhost"), "");
  EXPECT_EQ(address_path("brackwell:/app.js"), "/app.js");
}

}  // namespace
}  // namespace brackwell
