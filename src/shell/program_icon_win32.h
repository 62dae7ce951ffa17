#pragma once
// Windows only: icons read through the system, for the program icon and its tests.
#include <windows.h>

#include <cstdint>

#include "base/result.h"
#include "shell/types.h"

namespace velto::shell {

// The pixels of `icon` as RGBA at `width` x `height`, by the rules of load_program_icon. The
// icon stays the caller's.
Result<Image> image_from_icon(HICON icon, std::uint32_t width, std::uint32_t height);

// The icon resource `id` of `module` loaded at exactly `width` x `height`, as image_from_icon.
Result<Image> load_icon_resource(HMODULE module, int id, std::uint32_t width, std::uint32_t height);

}  // namespace velto::shell
