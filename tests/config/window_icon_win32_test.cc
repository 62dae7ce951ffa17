// The default window icon read through Windows: the program's own resource against the pixels
// of the .ico it is made from, and the alpha and mask rules on icons made here.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/utf16.h"
#include "config/window_icon.h"
#include "shell/program_icon.h"
#include "shell/program_icon_win32.h"

namespace velto {
namespace {

// An icon from BGRA pixels (top to bottom) and a mask (true = transparent); without pixels a
// monochrome icon.
HICON make_icon(int size, const std::vector<std::uint32_t>* bgra, const std::vector<bool>& mask) {
  // Monochrome bitmaps: rows of whole 16-bit words, top to bottom, 1 = set.
  const int row = (size + 15) / 16 * 2;
  const int rows = bgra ? size : 2 * size;  // a monochrome icon holds the AND and XOR masks
  std::vector<unsigned char> bits(static_cast<std::size_t>(row * rows), 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (mask[static_cast<std::size_t>(y * size + x)]) bits[y * row + x / 8] |= 0x80 >> (x % 8);
    }
  }
  HBITMAP mask_bitmap = CreateBitmap(size, rows, 1, 1, bits.data());
  HBITMAP colour = nullptr;
  if (bgra) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    std::memcpy(pixels, bgra->data(), bgra->size() * 4);
  }
  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask_bitmap;
  icon_info.hbmColor = colour;
  HICON icon = CreateIconIndirect(&icon_info);
  DeleteObject(mask_bitmap);
  if (colour) DeleteObject(colour);
  return icon;
}

std::array<std::uint8_t, 4> rgba_at(const shell::Image& image, std::size_t index) {
  const auto* p = image.rgba.data() + index * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(WindowIconWin32, ProgramResourceGivesThePixelsOfTheIcoAtTheStandardSize) {
  // This test program carries the program's own resource file.
  const std::uint32_t width = static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON));
  const std::uint32_t height = static_cast<std::uint32_t>(GetSystemMetrics(SM_CYICON));
  const std::optional<shell::Image> image = load_default_window_icon();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);

  std::ifstream in(path_from_utf8(VELTO_SOURCE_DIR) / "icons" / "icon.ico", std::ios::binary);
  const std::vector<unsigned char> ico{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  const std::optional<shell::Image> expected = decode_ico(ico, width, height);
  ASSERT_TRUE(expected);
  ASSERT_EQ(image->rgba.size(), expected->rgba.size());
  for (std::size_t i = 0; i < image->rgba.size() / 4; ++i) {
    ASSERT_EQ(rgba_at(*image, i), rgba_at(*expected, i)) << "pixel " << i;
  }
}

TEST(WindowIconWin32, AlphaOrMask) {
  // Pixel 0 is red, 1 green, 2 blue, 3 white; the mask marks pixels 1 and 3 transparent.
  const std::vector<bool> mask = {false, true, false, true};
  struct Case {
    const char* name;
    std::vector<std::uint32_t> bgra;  // 0xAARRGGBB
    std::vector<std::array<std::uint8_t, 4>> rgba;
  } cases[] = {
      {"no alpha anywhere: the mask decides",
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF},
       {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}, {255, 255, 255, 0}}},
      {"one alpha: every alpha kept, the mask ignored",
       {0x00FF0000, 0x0100FF00, 0x000000FF, 0x00FFFFFF},
       {{255, 0, 0, 0}, {0, 255, 0, 1}, {0, 0, 255, 0}, {255, 255, 255, 0}}},
      {"partial alphas kept exactly",
       {0x80FF0000, 0xFF00FF00, 0x400000FF, 0x00FFFFFF},
       {{255, 0, 0, 0x80}, {0, 255, 0, 255}, {0, 0, 255, 0x40}, {255, 255, 255, 0}}},
  };
  for (const Case& c : cases) {
    HICON icon = make_icon(2, &c.bgra, mask);
    ASSERT_NE(icon, nullptr) << c.name;
    Result<shell::Image> image = shell::image_from_icon(icon, 2, 2);
    DestroyIcon(icon);
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(rgba_at(*image, i), c.rgba[i]) << c.name << " " << i;
  }
}

TEST(WindowIconWin32, FailuresLeaveNoImage) {
  HICON mono = make_icon(2, nullptr, {false, true, false, true});
  ASSERT_NE(mono, nullptr);
  Result<shell::Image> image = shell::image_from_icon(mono, 2, 2);
  DestroyIcon(mono);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "monochrome icons are not supported");

  EXPECT_FALSE(shell::load_icon_resource(GetModuleHandleW(nullptr), 4242, 32, 32));
  // A module without the program's icon (the system library) gives none either.
  EXPECT_FALSE(
      shell::load_icon_resource(GetModuleHandleW(L"kernel32.dll"), shell::kProgramIconId, 32, 32));
}

}  // namespace
}  // namespace velto
