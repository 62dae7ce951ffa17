#pragma once
// Plain values shared by the shell layer and the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/semver.h"

namespace velto::shell {

struct Image {
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Cookie {
  std::string name;
  std::string value;
};

// One call a page makes through the page-to-shell bridge.
struct BridgeCall {
  std::string command;  // as the page sent it, e.g. "plugin:app|version"
  std::string window_label;
  std::string webview_label;
  bool local = false;  // served by the shell from the embedded assets
  std::string url;     // the page's URL (remote pages)
};

// Admits or refuses page calls; the program's permission tables implement it.
class CommandGate {
 public:
  virtual ~CommandGate() = default;
  // Success when an entry admits the call, else "Command {} not allowed by ACL".
  virtual Status check(const BridgeCall& call) const = 0;
};

// Local content the shell serves itself.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Decompressed bytes for an asset key such as "/index.html", or nothing.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
};

// The one value the shell is built from.
struct AppContext {
  std::string identifier;  // single-instance key
  PackageInfo package;
  std::optional<Image> default_window_icon;
  std::shared_ptr<const AssetSource> assets;
  std::shared_ptr<const CommandGate> commands;
};

}  // namespace velto::shell
