/*
 * Reads one image out of .ico bytes with no system calls. find_entry walks the icon directory for
 * entries of the exact size and keeps the one with the most bits per pixel. decode_ico then checks
 * that entry's bitmap header, turns the bottom-up rows top to bottom, takes alpha from the AND
 * mask when the colour data has none, and swaps blue and red to give RGBA. u16_at and u32_at read
 * little-endian values without bounds checks, so every caller checks the sizes first.
 */
#include "config/window_icon.h"

#include <algorithm>

namespace velto {
namespace {

std::uint32_t u16_at(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

std::uint32_t u32_at(std::span<const unsigned char> b, std::size_t at) {
  return u16_at(b, at) | u16_at(b, at + 2) << 16;
}

constexpr std::size_t kDirSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;

// The image data of the best directory entry of that size (most bits per pixel), or nothing.
std::optional<std::span<const unsigned char>> find_entry(std::span<const unsigned char> ico,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
  // The reserved word must be 0 and the type must be 1 (icon), so a cursor file (type 2) gives
  // nothing.
  if (ico.size() < kDirSize || u16_at(ico, 0) != 0 || u16_at(ico, 2) != 1) return std::nullopt;
  const std::size_t count = u16_at(ico, 4);
  // count is at most 65535, so the product cannot overflow, and the whole directory must fit
  // before any entry is read.
  if (ico.size() < kDirSize + count * kEntrySize) return std::nullopt;
  std::optional<std::span<const unsigned char>> best;
  std::uint32_t best_bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = kDirSize + i * kEntrySize;
    // A width or height byte of 0 stands for 256 in the format.
    const std::uint32_t w = ico[e] == 0 ? 256 : ico[e];
    const std::uint32_t h = ico[e + 1] == 0 ? 256 : ico[e + 1];
    if (w != width || h != height) continue;
    const std::uint32_t bits = u16_at(ico, e + 6);
    const std::size_t size = u32_at(ico, e + 8);
    const std::size_t offset = u32_at(ico, e + 12);
    // Written as a subtraction so offset + size cannot wrap. An entry that points past the end is
    // skipped, not fatal.
    if (offset > ico.size() || size > ico.size() - offset) continue;
    // The comparison is strictly greater, so of two entries with equal bits the earlier one stays.
    if (!best || bits > best_bits) {
      best = ico.subspan(offset, size);
      best_bits = bits;
    }
  }
  return best;
}

}  // namespace

std::optional<shell::Image> decode_ico(std::span<const unsigned char> ico, std::uint32_t width,
                                       std::uint32_t height) {
  // 256 is the largest size a directory byte can express.
  if (width == 0 || height == 0 || width > 256 || height > 256) return std::nullopt;
  const auto found = find_entry(ico, width, height);
  if (!found) return std::nullopt;
  const std::span<const unsigned char> dib = *found;
  static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
  // PNG-compressed entries are not decoded here.
  if (dib.size() >= 4 && std::equal(kPng, kPng + 4, dib.begin())) return std::nullopt;
  if (dib.size() < kInfoHeaderSize) return std::nullopt;
  const std::size_t header_size = u32_at(dib, 0);
  const auto dib_width = static_cast<std::int32_t>(u32_at(dib, 4));
  const auto dib_height = static_cast<std::int32_t>(u32_at(dib, 8));
  const std::uint32_t bits = u16_at(dib, 14);
  const std::uint32_t compression = u32_at(dib, 16);
  const std::size_t palette = u32_at(dib, 32);
  // The height of an icon DIB counts the colour rows and the mask rows.
  if (header_size < kInfoHeaderSize || header_size > dib.size() ||
      dib_width != static_cast<std::int32_t>(width) ||
      dib_height != static_cast<std::int32_t>(2 * height) || bits != 32 || compression != 0 ||
      palette > 256) {
    return std::nullopt;
  }
  // Colour rows follow the header and any palette of 4-byte entries. For example, a 40-byte header
  // with no palette puts the pixels at offset 40, and a 32x32 image needs 32*4*32 = 4096 bytes.
  const std::size_t colour_at = header_size + palette * 4;
  const std::size_t row = std::size_t{width} * 4;
  const std::size_t colour_size = row * height;
  if (colour_at > dib.size() || dib.size() - colour_at < colour_size) return std::nullopt;

  shell::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(colour_size);
  // Stored bottom-up; the image runs top to bottom.
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto src = dib.subspan(colour_at + (height - 1 - y) * row, row);
    std::copy(src.begin(), src.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row));
  }

  bool any_alpha = false;
  // An image whose every alpha byte is 0 is treated as having no alpha channel at all.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) any_alpha |= image.rgba[i] != 0;
  if (!any_alpha) {
    // Mask rows hold one bit per pixel, padded to a multiple of 4 bytes: width 32 gives 4 bytes,
    // width 33 gives 8.
    const std::size_t mask_row = (std::size_t{width} + 31) / 32 * 4;
    const std::size_t mask_at = colour_at + colour_size;
    // The check on the colour data keeps mask_at within dib, so this subtraction cannot wrap.
    if (dib.size() - mask_at < mask_row * height) return std::nullopt;
    for (std::uint32_t y = 0; y < height; ++y) {
      const auto bitsrow = dib.subspan(mask_at + (height - 1 - y) * mask_row, mask_row);
      for (std::uint32_t x = 0; x < width; ++x) {
        // Bits run from the most significant first, and a set bit means transparent.
        const bool transparent = (bitsrow[x / 8] >> (7 - x % 8)) & 1;
        image.rgba[(std::size_t{y} * width + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  // The bitmap stores each pixel as B, G, R, A; swapping bytes 0 and 2 gives R, G, B, A.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4)
    std::swap(image.rgba[i], image.rgba[i + 2]);
  return image;
}

}  // namespace velto
