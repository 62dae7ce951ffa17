/*
 * Turns an RGBA image into a Windows icon. A 32-bit top-down DIB section receives the pixels as
 * BGRA, and an all-zero mask leaves transparency to the alpha channel. CreateIconIndirect then
 * builds the icon, after which both bitmaps are deleted.
 */
#include "shell/win32/icon_image.h"

#include <limits>
#include <vector>

namespace velto::shell::win32 {

HICON icon_from_image(const Image& image) {
  // Keeps width*height*4 within int: width is at most kMax, and height at most kMax/width. For
  // example, a 1000-wide image may have up to 536870 rows.
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
  if (image.width == 0 || image.height == 0 || image.width > kMax ||
      image.height > kMax / image.width ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // top-down, as the image
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  if (screen) ReleaseDC(nullptr, screen);
  // The bitmap is useless without its pixel memory; a created bitmap is deleted before returning
  // null.
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {  // RGBA to BGRA
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  GdiFlush();
  // The alpha channel decides; an all-zero mask leaves every pixel to it.
  const std::vector<std::uint8_t> clear((image.width + 15) / 16 * 2 * std::size_t{image.height}, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1,
                              clear.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    icon = CreateIconIndirect(&info);  // copies both bitmaps
    DeleteObject(mask);
  }
  // The icon holds its own copies, so the colour bitmap is deleted whether or not creation
  // succeeded.
  DeleteObject(colour);
  return icon;
}

}  // namespace velto::shell::win32
