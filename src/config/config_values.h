#pragma once
// The program's configuration values, fixed when the program is built.
#include <cstddef>

#include "config/version.h"  // kVersionText, generated from the project's version

namespace velto {

inline constexpr const char* DEFAULT_BASE_URL = "https://note.velto.work";
inline constexpr const char* START_PATH = "/assistant";

inline constexpr const char* kProductName = "青禾笺";
inline constexpr const char* kIdentifier = "work.velto.note.desktop";
inline constexpr const char* kDescription = "青禾笺 Windows 桌面壳（VND-101）";
inline constexpr const char* kAuthors = "";
// The package name: the package information's name, the per-user folders' name, the user
// agent's product and the installed program file's name (with ".exe").
inline constexpr const char* kPackageName = "velto-note-desktop";

// The stack of the thread that builds the application context.
inline constexpr std::size_t CONFIG_THREAD_STACK = 8 * 1024 * 1024;

}  // namespace velto
