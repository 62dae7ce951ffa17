/*
 * Builds .ico files in memory from small pixel fixtures and checks decode_ico against them. It
 * checks that the entry is picked by requested size and that bottom-up BGRA rows become top-down
 * RGBA. Alpha is kept whenever any pixel has a non-zero one and otherwise comes from the AND mask.
 * Malformed, truncated, PNG or 24-bit inputs must give nothing. The last test decodes the
 * program's own icon resource at the standard 32 by 32 size and at the other sizes it holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/embedded_table.h"
#include "config/window_icon.h"
#include "shell/program_icon.h"

namespace velto {
namespace {

using Bytes = std::vector<unsigned char>;

// One icon entry. bgra and transparent each hold width × height values in row order, top to
// bottom. bits goes into both headers, and png swaps the bitmap for a bare PNG signature.
struct FixtureImage {
  std::uint32_t width, height;
  std::vector<std::uint32_t> bgra;  // top to bottom, 0xAARRGGBB
  std::vector<bool> transparent;    // AND mask, top to bottom
  std::uint16_t bits = 32;
  bool png = false;
};

// Writes little-endian, as the ICO and bitmap headers require.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// Writes a 40-byte BITMAPINFOHEADER, then the pixel rows bottom-up (y runs from height−1 down to
// 0), then the AND mask rows, also bottom-up.
Bytes dib(const FixtureImage& img) {
  if (img.png) return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
  Bytes b;
  put32(b, 40);
  put32(b, img.width);
  // The header height counts both the colour image and the mask, so it is twice the icon's height.
  put32(b, img.height * 2);
  put16(b, 1);
  put16(b, img.bits);
  // The header's six remaining fields are compression, image size, two resolutions and two colour
  // counts, all left zero.
  for (int i = 0; i < 6; ++i) put32(b, 0);
  for (std::uint32_t y = img.height; y-- > 0;) {
    for (std::uint32_t x = 0; x < img.width; ++x) put32(b, img.bgra[y * img.width + x]);
  }
  // Mask rows are padded to whole 32-bit words: width 3 gives (3+31)/32×4 = 4 bytes, and so does
  // width 2.
  const std::uint32_t mask_row = (img.width + 31) / 32 * 4;
  for (std::uint32_t y = img.height; y-- > 0;) {
    Bytes row(mask_row, 0);
    for (std::uint32_t x = 0; x < img.width; ++x) {
      // The leftmost pixel is the high bit: x = 1 sets 0x40 in byte 0.
      if (img.transparent[y * img.width + x]) row[x / 8] |= 0x80 >> (x % 8);
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// Writes the ICONDIR header (reserved 0, type 1, entry count), one 16-byte directory entry per
// image, then every image's data in the same order.
Bytes ico(const std::vector<FixtureImage>& images) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, images.size());
  std::vector<Bytes> data;
  // Data starts after the header and directory: with two images, at 6 + 32 = 38.
  std::uint32_t offset = 6 + 16 * images.size();
  for (const FixtureImage& img : images) {
    data.push_back(dib(img));
    // The ICO format writes 256 or more as 0 in these one-byte fields.
    out.push_back(img.width >= 256 ? 0 : img.width);
    out.push_back(img.height >= 256 ? 0 : img.height);
    out.push_back(0);
    out.push_back(0);
    // Planes, then bits per pixel; these are followed by the data size and its file offset.
    put16(out, 1);
    put16(out, img.bits);
    put32(out, data.back().size());
    put32(out, offset);
    offset += data.back().size();
  }
  for (const Bytes& d : data) out.insert(out.end(), d.begin(), d.end());
  return out;
}

// RGBA bytes of one pixel of a decoded image.
std::vector<int> pixel(const shell::Image& image, std::uint32_t x, std::uint32_t y) {
  // Pixels are stored in row order, four bytes each: (x=1, y=1) of a 2-wide image starts at byte
  // 12.
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// The alphas are ff, 80, 00 and 0a, while the mask marks the top row transparent. Output that
// shows these alphas therefore proves the mask was not applied.
const FixtureImage kWithAlpha{
    2, 2, {0xff112233, 0x80445566, 0x00778899, 0x0aaabbcc}, {true, true, false, false}};
// Every alpha 0: the mask decides. Three columns so the mask row needs its padding.
const FixtureImage kMaskOnly{
    3,
    2,
    {0x00010203, 0x00040506, 0x00070809, 0x000a0b0c, 0x000d0e0f, 0x00101112},
    {false, true, false, true, false, true}};

TEST(WindowIconTest, AlphaIsKeptAndRowsRunTopToBottom) {
  // Asking for 2×2 must choose the second entry, skipping the 3×2 one before it.
  const auto image = decode_ico(ico({kMaskOnly, kWithAlpha}), 2, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  // 0xff112233 is stored as bytes 33 22 11 ff and must come back as R 11, G 22, B 33, A ff.
  EXPECT_EQ(pixel(*image, 0, 0), (std::vector<int>{0x11, 0x22, 0x33, 0xff}));
  EXPECT_EQ(pixel(*image, 1, 0), (std::vector<int>{0x44, 0x55, 0x66, 0x80}));
  EXPECT_EQ(pixel(*image, 0, 1), (std::vector<int>{0x77, 0x88, 0x99, 0x00}));
  EXPECT_EQ(pixel(*image, 1, 1), (std::vector<int>{0xaa, 0xbb, 0xcc, 0x0a}));
}

// One non-zero alpha anywhere keeps every alpha as it is, the mask unread: a transparent
// first pixel (or last) must not hand the image to the mask, which says the opposite here.
TEST(WindowIconTest, AnyNonZeroAlphaAnywhereKeepsTheAlphaChannel) {
  // Each set has exactly one non-zero alpha, at pixel 1, 3 or 2 in turn.
  const std::vector<std::uint32_t> at_each[] = {
      {0x00112233, 0x40445566, 0x00778899, 0x00aabbcc},
      {0x00112233, 0x00445566, 0x00778899, 0x01aabbcc},
      {0x00112233, 0x00445566, 0xfe778899, 0x00aabbcc},
  };
  for (const std::vector<std::uint32_t>& bgra : at_each) {
    // An all-clear mask would make every pixel opaque, so zero alphas in the result show that the
    // mask was ignored.
    const FixtureImage img{2, 2, bgra, {false, false, false, false}};
    const auto image = decode_ico(ico({img}), 2, 2);
    ASSERT_TRUE(image);
    for (std::uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(pixel(*image, i % 2, i / 2)[3], static_cast<int>(bgra[i] >> 24)) << i;
    }
  }
}

TEST(WindowIconTest, MaskGivesAlphaWhenEveryAlphaIsZero) {
  // Asking for 3×2 picks kMaskOnly. Its alphas are all zero, so masked pixels get 0 and the rest
  // get 255.
  const auto image = decode_ico(ico({kWithAlpha, kMaskOnly}), 3, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixel(*image, 0, 0), (std::vector<int>{0x01, 0x02, 0x03, 255}));
  EXPECT_EQ(pixel(*image, 1, 0), (std::vector<int>{0x04, 0x05, 0x06, 0}));
  EXPECT_EQ(pixel(*image, 2, 0), (std::vector<int>{0x07, 0x08, 0x09, 255}));
  EXPECT_EQ(pixel(*image, 0, 1), (std::vector<int>{0x0a, 0x0b, 0x0c, 0}));
  EXPECT_EQ(pixel(*image, 1, 1), (std::vector<int>{0x0d, 0x0e, 0x0f, 255}));
  EXPECT_EQ(pixel(*image, 2, 1), (std::vector<int>{0x10, 0x11, 0x12, 0}));
}

TEST(WindowIconTest, EveryFailureLeavesTheIconAbsent) {
  FixtureImage png = kWithAlpha;
  png.png = true;
  FixtureImage low_bits = kWithAlpha;
  low_bits.bits = 24;
  const Bytes good = ico({kWithAlpha});
  // A one-entry 2×2 file is 22 + 40 + 16 + 8 = 86 bytes. Cutting 20 removes the whole mask and 12
  // pixel bytes.
  Bytes short_pixels(good.begin(), good.end() - 20);
  // The directory claims the cut bytes too: the entry runs past the end.
  Bytes past_end = short_pixels;
  Bytes bad_type = good;
  // Byte 2 is the low byte of the type field, which must be 1.
  bad_type[2] = 2;
  Bytes many_entries = good;
  // Claims 255 entries, whose 16-byte directory alone outruns the file.
  many_entries[4] = 0xff;
  Bytes wrong_dib_height = good;
  // Offset 30 is the DIB's height field (the data starts at 22, height at +8), changed from 4 to
  // 2.
  wrong_dib_height[6 + 16 + 8] = 2;
  // A mask that is cut short matters only when the mask is read.
  const Bytes mask_only = ico({kMaskOnly});
  // Drops the last mask byte and lowers the entry's size field at offset 14 from 72 to 71, so the
  // entry still fits the file but its mask is one byte short.
  Bytes short_mask(mask_only.begin(), mask_only.end() - 1);
  short_mask[6 + 8] -= 1;

  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t size_w, size_h;
  };
  // Size 3×3 matches no entry, and a requested size of 0×0 must also fail.
  const std::vector<Case> cases{
      {"no such size", good, 3, 3},
      {"png entry", ico({png}), 2, 2},
      {"24 bits", ico({low_bits}), 2, 2},
      {"entry past the end", past_end, 2, 2},
      {"not an icon", bad_type, 2, 2},
      {"directory longer than the file", many_entries, 2, 2},
      {"height not twice", wrong_dib_height, 2, 2},
      {"short mask", short_mask, 3, 2},
      {"empty", {}, 2, 2},
      {"zero size", good, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_ico(c.bytes, c.size_w, c.size_h), std::nullopt) << c.name;
  }
  // Every prefix of a good file: absent or whole, never a crash.
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes prefix(good.begin(), good.begin() + n);
    EXPECT_EQ(decode_ico(prefix, 2, 2), std::nullopt) << n;
  }
}

TEST(WindowIconTest, ProgramIconAtTheStandardSize) {
  EXPECT_EQ(shell::standard_icon_size().width, 32u);
  EXPECT_EQ(shell::standard_icon_size().height, 32u);
  const auto image = load_default_window_icon();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
  EXPECT_EQ(pixel(*image, 0, 0)[3], 0);    // rounded corner
  const auto edge = pixel(*image, 5, 16);  // the green square
  EXPECT_GT(edge[3], 250);
  EXPECT_GT(edge[1], edge[0]);
  EXPECT_GT(edge[1], edge[2]);
  // The resource also holds these smaller bitmap sizes, and each must decode.
  for (std::uint32_t size : {16u, 24u, 48u, 64u, 128u}) {
    EXPECT_TRUE(decode_ico(program_icon_resource(), size, size)) << size;
  }
  EXPECT_FALSE(decode_ico(program_icon_resource(), 256, 256));  // stored as PNG
}

}  // namespace
}  // namespace velto
