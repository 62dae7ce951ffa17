#pragma once
// Windows only: the default window icon read through the system from an icon resource.
#include <windows.h>

#include <cstdint>

#include "base/result.h"
#include "shell/types.h"

namespace velto {

// The icon resource of the program file.
inline constexpr int kProgramIconId = 32512;

// The pixels of `icon` as RGBA at `width` x `height`: 32-bit rows top to bottom; when every
// alpha is 0 the alpha comes from the mask (black is opaque). The icon stays the caller's.
Result<shell::Image> image_from_icon(HICON icon, std::uint32_t width, std::uint32_t height);

// The icon resource `id` of `module` loaded at exactly `width` x `height`, as image_from_icon.
Result<shell::Image> load_icon_resource(HMODULE module, int id, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace velto
