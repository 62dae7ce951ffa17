#pragma once
// The program's icon as the system keeps it in the program file, where it does (Windows).
#include <cstdint>

#include "base/result.h"
#include "shell/types.h"

namespace velto::shell {

// The icon resource of the program file.
inline constexpr int kProgramIconId = 32512;

struct IconSize {
  std::uint32_t width = 32;
  std::uint32_t height = 32;
};

// The desktop's standard icon size: the system's icon metrics, each 32 where the system gives
// none (or less than 1); 32 by 32 where it has none.
IconSize standard_icon_size();

// The program file's icon resource `id` loaded at exactly `size`, as RGBA: 32-bit rows top to
// bottom; when every alpha is 0 the alpha comes from the mask (black is opaque). An error on any
// failure, and where program files carry no icons.
Result<Image> load_program_icon(int id, IconSize size);

}  // namespace velto::shell
