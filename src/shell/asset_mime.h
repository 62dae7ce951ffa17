#pragma once
// Local assets: the key a local path names, and the content type it is served with.
#include <string>
#include <string_view>

namespace velto::shell {

// The asset key of a local address's path: the path itself, "/index.html" for "/" or none.
std::string asset_key(std::string path);

// The content type from the key's extension.
std::string asset_mime_type(std::string_view key);

}  // namespace velto::shell
