#pragma once
// RGBA images as Windows icons.
#include <windows.h>

#include "shell/types.h"

namespace velto::shell::win32 {

// A new icon of the image's size with its alpha (the caller destroys it), or null when the
// image is empty or malformed or the system refuses.
HICON icon_from_image(const Image& image);

}  // namespace velto::shell::win32
