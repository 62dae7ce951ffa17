#pragma once
// The tables the build writes into the program (see tools/embed_gen.cc).
#include <cstddef>
#include <span>
#include <string_view>

namespace velto {

struct EmbeddedEntry {
  std::string_view key;       // "/index.html"
  const unsigned char* data;  // Brotli-compressed
  std::size_t size;
};

std::span<const EmbeddedEntry> embedded_asset_table();
// The bytes of icons/icon.ico: the program file's icon resource.
std::span<const unsigned char> program_icon_resource();

}  // namespace velto
