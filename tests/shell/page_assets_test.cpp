/*
 * Checks the page files built into the program against their sources under dist, and the Brotli
 * decoding that turns the stored bytes back into them. EmbeddedAssets looks a key up in the table
 * and hands out decoded bytes; serve_page_request works on top of that, turning a request path
 * into a key and a media type. An edit under dist without a rebuilt table fails the comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/page_assets.hpp"
#include "shell/page_protocol.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

using test::read_file;
using test::source_path;

TEST(PageAssets, TableHoldsTheSixPageFilesDecodingToTheirSources) {
  const std::vector<std::string> expected = {"/index.html",  "/style.css", "/strings.js",
                                             "/scancode.js", "/app.js",    "/assets/keyart.jpg"};
  EmbeddedAssets assets(embedded::page_assets());
  std::vector<std::string> keys;
  for (std::string_view key : assets.keys()) keys.emplace_back(key);
  // Compares the order as well as the names, so a reordered table fails too.
  EXPECT_EQ(keys, expected);

  for (const std::string& key : expected) {
    const std::optional<std::string> bytes = assets.get(key);
    ASSERT_TRUE(bytes) << key;
    // Keys begin with a slash, so "/app.js" is read from "dist/app.js".
    EXPECT_EQ(*bytes, read_file(source_path("dist" + key))) << key;
  }
  EXPECT_FALSE(assets.get("/missing.js"));
  EXPECT_FALSE(assets.get("index.html")) << "keys match exactly";
}

TEST(PageAssets, TextFilesAreCompressedAndThePictureIsStoredInOneUncompressedBlock) {
  for (const StoredAsset& asset : embedded::page_assets()) {
    const std::string decoded = brotli_decode(asset.brotli).value();
    if (asset.key == "/assets/keyart.jpg") {
      // stream header with the block header (4 bytes), the bytes, the empty last block
      EXPECT_EQ(asset.brotli.size(), decoded.size() + 5);
      EXPECT_EQ(asset.brotli.substr(4, decoded.size()), decoded);
    } else {
      EXPECT_LT(asset.brotli.size(), decoded.size()) << asset.key;
    }
  }
}

TEST(PageAssets, BrotliDecodeRefusesDamagedStreams) {
  const StoredAsset& first = embedded::page_assets()[0];
  EXPECT_TRUE(brotli_decode(first.brotli));
  EXPECT_FALSE(brotli_decode(first.brotli.substr(0, first.brotli.size() - 1))) << "truncated";
  // A complete stream followed by one more byte is refused, not cut at its end.
  EXPECT_FALSE(brotli_decode(std::string(first.brotli) + "x")) << "trailing bytes";
  EXPECT_FALSE(brotli_decode(std::string("\xff\xff\xff\xff", 4))) << "garbage";
  // Success with no bytes, which must stay distinct from a refusal.
  EXPECT_EQ(brotli_decode(std::string("\x06", 1)), std::string()) << "the empty stream";
}

TEST(PageProtocol, RealTableAnswersTheEntryPageAndThePicture) {
  EmbeddedAssets assets(embedded::page_assets());
  const std::optional<ServedFile> root = serve_page_request(assets, "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->key, "/index.html");
  EXPECT_EQ(root->media_type, "text/html");
  // The escape "%2e" is decoded to a dot before the lookup, so this finds "/assets/keyart.jpg".
  const std::optional<ServedFile> picture = serve_page_request(assets, "/assets/keyart%2ejpg");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->media_type, "image/jpeg");
  EXPECT_EQ(serve_page_request(assets, "/app.js")->media_type, "text/javascript");
  EXPECT_EQ(serve_page_request(assets, "/style.css")->media_type, "text/css");
}

}  // namespace
}  // namespace brackwell
