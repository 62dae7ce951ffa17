#pragma once
// The default window icon: the program's icon at the standard icon size, as RGBA.
#include <cstdint>
#include <optional>
#include <span>

#include "shell/types.h"

namespace velto {

// The image of exactly `width` x `height` from .ico bytes: a 32-bit BMP entry, rows top to
// bottom, alpha from the AND mask when every alpha is 0, RGBA. Nothing on any failure: no
// such size, a PNG entry, fewer than 32 bits per pixel, short or malformed data.
std::optional<shell::Image> decode_ico(std::span<const unsigned char> ico, std::uint32_t width,
                                       std::uint32_t height);

// The program's icon at the desktop's standard icon size (shell/program_icon.h): on Windows
// read through the system from the program file's icon resource, elsewhere decoded from the same
// .ico embedded as bytes. Nothing on any failure.
std::optional<shell::Image> load_default_window_icon();

}  // namespace velto
