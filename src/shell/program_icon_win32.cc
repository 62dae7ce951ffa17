/*
 * Loads an icon resource from the program's own module at a requested size and turns it into
 * top-down RGBA pixels. load_program_icon finds the module and calls load_icon_resource, which
 * loads the icon and passes it to image_from_icon. That reads the colour bitmap through a memory
 * device context with read_rows, and takes alpha from the mask when the colour bitmap has none.
 * Owned wraps each handle so it is released on every return path.
 */
#include "shell/program_icon_win32.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/wide_win32.h"
#include "shell/program_icon.h"

namespace velto::shell {
namespace {

// Releases a GDI or icon handle on every path.
template <class Handle, auto Release>
class Owned {
 public:
  // A null handle means there is nothing to release, and the destructor skips it.
  explicit Owned(Handle handle = nullptr) : handle_(handle) {}
  ~Owned() {
    if (handle_) Release(handle_);
  }
  // Copying is deleted so one handle is never released twice.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Handle get() const { return handle_; }

 private:
  Handle handle_;
};
using OwnedBitmap = Owned<HBITMAP, [](HBITMAP b) { DeleteObject(b); }>;
using OwnedIcon = Owned<HICON, [](HICON i) { DestroyIcon(i); }>;
using OwnedDc = Owned<HDC, [](HDC dc) { DeleteDC(dc); }>;

// GetSystemMetrics gives 0 when it cannot answer; any value below 1 becomes 32.
std::uint32_t metric_or_32(int index) {
  const int value = GetSystemMetrics(index);
  return value < 1 ? 32 : static_cast<std::uint32_t>(value);
}

// The bitmap's pixels as 32-bit rows from top to bottom.
Result<std::vector<std::uint8_t>> read_rows(HDC dc, HBITMAP bitmap, std::uint32_t width,
                                            std::uint32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // negative: top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Four bytes a pixel: a 32 by 32 icon takes 4096 bytes.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  // GetDIBits converts the bitmap into the 32-bit top-down layout described by info and returns
  // the number of scan lines it copied.
  const int copied = GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  // A partial copy counts as a failure as well, so only whole images come back; a negative count
  // is reported as 0.
  if (copied < 0 || static_cast<std::uint32_t>(copied) < height) {
    return fail(
        fmt::format("GetDIBits copied {} of {} scan lines", copied < 0 ? 0 : copied, height));
  }
  return pixels;
}

}  // namespace

Result<Image> image_from_icon(HICON icon, std::uint32_t width, std::uint32_t height) {
  ICONINFO info{};
  // GetIconInfo makes copies of the colour and mask bitmaps that the caller must delete; the two
  // Owned values below do that.
  if (!GetIconInfo(icon, &info)) {
    return fail("GetIconInfo: " + system_error_text(GetLastError()));
  }
  const OwnedBitmap colour(info.hbmColor);
  const OwnedBitmap mask(info.hbmMask);
  // Monochrome icons have no colour bitmap. The mask is already owned at this point, so it is
  // still freed.
  if (!colour.get()) return fail("monochrome icons are not supported");
  // A memory DC compatible with the screen, used only as the device context that GetDIBits needs.
  const OwnedDc dc(CreateCompatibleDC(nullptr));
  if (!dc.get()) return fail("CreateCompatibleDC: " + system_error_text(GetLastError()));

  Result<std::vector<std::uint8_t>> pixels = read_rows(dc.get(), colour.get(), width, height);
  if (!pixels) return fail(pixels.error());
  std::vector<std::uint8_t>& rgba = *pixels;
  bool any_alpha = false;
  // Every fourth byte is the alpha of one BGRA pixel; a single nonzero alpha keeps the colour
  // bitmap's own alpha.
  for (std::size_t i = 3; i < rgba.size(); i += 4) any_alpha |= rgba[i] != 0;
  if (!any_alpha) {
    // No alpha at all: the transparency is in the mask (black = opaque).
    Result<std::vector<std::uint8_t>> bits = read_rows(dc.get(), mask.get(), width, height);
    if (!bits) return fail(bits.error());
    // The mask is read at 32 bits too, so the first byte of each pixel is 0 for black. The smaller
    // size bounds the loop if the two buffers differ.
    const std::size_t count = std::min(rgba.size(), bits->size()) / 4;
    // Example: a mask byte of 0 (black) gives alpha 255 (opaque); any other value gives alpha 0
    // (transparent).
    for (std::size_t p = 0; p < count; ++p) rgba[p * 4 + 3] = (*bits)[p * 4] == 0 ? 255 : 0;
  }
  // GetDIBits writes blue first; swapping bytes 0 and 2 of each pixel puts red first.
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);  // BGRA to RGBA
  return Image{std::move(rgba), width, height};
}

Result<Image> load_icon_resource(HMODULE module, int id, std::uint32_t width,
                                 std::uint32_t height) {
  // LoadImageW is asked for exactly this size, and the Owned value destroys the loaded icon once
  // its pixels are copied.
  const OwnedIcon icon(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                     static_cast<int>(width),
                                                     static_cast<int>(height), LR_DEFAULTCOLOR)));
  if (!icon.get())
    return fail(fmt::format("no icon {}: {}", id, system_error_text(GetLastError())));
  // Pixels are read at the same size the icon was loaded at.
  return image_from_icon(icon.get(), width, height);
}

IconSize standard_icon_size() { return {metric_or_32(SM_CXICON), metric_or_32(SM_CYICON)}; }

Result<Image> load_program_icon(int id, IconSize size) {
  // A null name gives the running executable's own module, whose resources are searched for the
  // icon.
  HMODULE module = GetModuleHandleW(nullptr);
  if (!module) return fail("no program module: " + system_error_text(GetLastError()));
  return load_icon_resource(module, id, size.width, size.height);
}

}  // namespace velto::shell
