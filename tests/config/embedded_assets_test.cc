/*
 * Checks the embedded asset table and the app context built on it. The single compressed page must
 * decompress to exactly the bytes of the source file, which is read through VELTO_SOURCE_DIR.
 * Lookups must match keys exactly. Damaged or empty entries must give nothing rather than crash.
 * Brotli output may grow far beyond its input. The context must carry the package identity, a 32
 * by 32 icon, the assets and the commands.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <iterator>

#include "config/app_context.h"
#include "config/embedded_assets.h"

namespace velto {
namespace {

// Reads the whole file as raw bytes; if the file cannot be opened, the two iterators meet at once
// and the result is empty.
std::string source_file(const char* relative) {
  std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssetsTest, IndexPageIsThePlaceholderByteForByte) {
  const std::string page = source_file("ui/index.html");
  // Pins the fixture's size, because the bound on the compressed entry below is checked against
  // this same 271.
  ASSERT_EQ(page.size(), 271u);
  const auto assets = embedded_assets();
  EXPECT_EQ(assets->get("/index.html"), page);
  // Each key differs from the stored one only slightly: no leading slash, case, a trailing space,
  // a shorter suffix, empty, or the root. All of them must miss, so lookups do no trimming, case
  // folding, prefix match or default page.
  for (const char* key : {"index.html", "/INDEX.html", "/index.html ", "/index.htm", "", "/"}) {
    EXPECT_EQ(assets->get(key), std::nullopt) << key;
  }
}

TEST(EmbeddedAssetsTest, TableHoldsOneCompressedEntryAndNoHashes) {
  const EmbeddedAssets assets(embedded_asset_table());
  ASSERT_EQ(assets.entries().size(), 1u);
  EXPECT_EQ(assets.entries()[0].key, "/index.html");
  // A stored size below the page's 271 bytes shows the entry is held compressed rather than raw.
  EXPECT_LT(assets.entries()[0].size, 271u);
  EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
  EXPECT_TRUE(assets.csp_hashes("/other.html").empty());
}

TEST(EmbeddedAssetsTest, DamagedEntriesGiveNothing) {
  // Copies the real compressed bytes so damaged variants can be cut from them; the table below
  // points into these vectors, so they must outlive assets.
  const EmbeddedEntry real = embedded_asset_table()[0];
  const std::vector<unsigned char> whole(real.data, real.data + real.size);
  std::vector<unsigned char> flipped = whole;
  // Changes one byte in the middle of an otherwise valid stream.
  flipped[flipped.size() / 2] ^= 0x5a;
  const std::vector<unsigned char> garbage(64, 0xff);
  const EmbeddedEntry table[] = {
      {"/truncated", whole.data(), whole.size() / 2},
      {"/garbage", garbage.data(), garbage.size()},
      {"/empty", whole.data(), 0},
      {"/whole", whole.data(), whole.size()},
      {"/flipped", flipped.data(), flipped.size()},
  };
  const EmbeddedAssets assets(table);
  EXPECT_EQ(assets.get("/truncated"), std::nullopt);
  EXPECT_EQ(assets.get("/garbage"), std::nullopt);
  EXPECT_EQ(assets.get("/empty"), std::nullopt);
  EXPECT_EQ(assets.get("/whole"), source_file("ui/index.html"));
  // A flipped byte either breaks the stream or changes the text; it never crashes.
  EXPECT_NE(assets.get("/flipped"), source_file("ui/index.html"));
}

TEST(EmbeddedAssetsTest, OutputGrowsFarPastTheCompressedLength) {
  // 100000 identical bytes pack into under 100, so decompression must grow its output more than a
  // thousandfold past the input length.
  const std::string text(100000, 'a');
  std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const uint8_t*>(text.data()), &size, packed.data()));
  ASSERT_LT(size, 100u);
  EXPECT_EQ(brotli_decompress({packed.data(), size}), text);
}

TEST(AppContextTest, PackageInformationAndIdentity) {
  const shell::AppContext context = build_app_context(embedded_assets());
  EXPECT_EQ(context.identifier, "work.velto.note.desktop");
  EXPECT_EQ(context.package.name, "青禾笺");
  EXPECT_EQ(context.package.version.str(), "0.0.101");
  EXPECT_EQ(context.package.version.patch(), 101u);
  EXPECT_TRUE(context.package.version.pre().empty());
  EXPECT_EQ(context.package.package_name, "velto-note-desktop");
  EXPECT_TRUE(context.package.authors.empty());
  // rfind from position 0 returns 0 only when the description starts with the given text.
  EXPECT_EQ(context.package.description.rfind("青禾笺 Windows 桌面壳（", 0), 0u);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_EQ(context.default_window_icon->height, 32u);
  // Four bytes per pixel: 32 × 32 × 4 = 4096 RGBA bytes.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 32u * 32u * 4u);
  ASSERT_TRUE(context.assets);
  EXPECT_TRUE(context.assets->get("/index.html"));
  EXPECT_TRUE(context.commands);
}

}  // namespace
}  // namespace velto
