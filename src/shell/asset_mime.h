#pragma once
// The content type a local asset is served with, from its key's extension.
#include <string>
#include <string_view>

namespace velto::shell {

std::string asset_mime_type(std::string_view key);

}  // namespace velto::shell
