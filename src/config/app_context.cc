/*
 * Assembles the AppContext the shell is built from: the parsed package version, the fixed
 * identifier and package texts, the default window icon, the command authority and the asset
 * source passed in.
 */
#include "config/app_context.h"

#include <fmt/format.h>

#include "base/semver.h"
#include "config/command_authority.h"
#include "config/config_values.h"
#include "config/embedded_assets.h"
#include "config/window_icon.h"

namespace velto {

// Each call builds a new EmbeddedAssets over the table and shares it as const.
std::shared_ptr<const shell::AssetSource> embedded_assets() {
  return std::make_shared<const EmbeddedAssets>(embedded_asset_table());
}

shell::AppContext build_app_context(std::shared_ptr<const shell::AssetSource> assets) {
  Result<Version> version = Version::parse(kVersionText);
  if (!version)
    fatal_stop(fmt::format("invalid package version {}: {}", kVersionText, version.error()));
  shell::AppContext context;
  context.identifier = kIdentifier;
  context.package = shell::PackageInfo{
      .name = kProductName,
      .version = std::move(*version),
      .authors = kAuthors,
      .description = kDescription,
      .package_name = kPackageName,
  };
  context.default_window_icon = load_default_window_icon();
  context.commands = build_command_authority();
  context.assets = std::move(assets);
  return context;
}

}  // namespace velto
