/*
 * Builds each per-user folder from an environment variable with the package name appended.
 */
#include "main/data_dirs.h"

#include "base/env.h"

namespace velto {
namespace {

std::optional<std::filesystem::path> data_dir(const char* variable) {
  const std::optional<std::string> value = env_utf8(variable);
  if (!value) return std::nullopt;
  // For example, APPDATA set to C:\Data gives C:\Data\velto-note-desktop.
  return std::filesystem::path(*value) / kPackageName;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() { return data_dir("APPDATA"); }

std::optional<std::filesystem::path> local_data_dir() { return data_dir("LOCALAPPDATA"); }

}  // namespace velto
