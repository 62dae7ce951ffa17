/*
 * Joins the package name onto each per-user base folder from the shell, returning nothing when
 * that base is absent.
 */
#include "app/data_dirs.h"

#include "config/config_values.h"
#include "shell/user_dirs.h"

namespace velto {
namespace {

// With no base there is no folder; otherwise the folder is base/kPackageName.
std::optional<std::filesystem::path> own_folder(std::optional<std::filesystem::path> base) {
  if (!base) return std::nullopt;
  return *base / kPackageName;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() {
  return own_folder(shell::user_dirs().roaming);
}

std::optional<std::filesystem::path> local_data_dir() {
  return own_folder(shell::user_dirs().local);
}

}  // namespace velto
