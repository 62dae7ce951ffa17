#pragma once
// The local web content carried inside the program, Brotli-compressed, decompressed on each
// lookup (nothing is cached).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_table.h"
#include "shell/types.h"

namespace velto {

class EmbeddedAssets final : public shell::AssetSource {
 public:
  explicit EmbeddedAssets(std::span<const EmbeddedEntry> table) : table_(table) {}

  // Exact, case-sensitive key; a missing key and a damaged entry both give nothing.
  std::optional<std::string> get(std::string_view key) const override;
  // Every key with its compressed bytes.
  std::span<const EmbeddedEntry> entries() const { return table_; }
  // Content security policy hashes for a page: there are none.
  std::vector<std::string> csp_hashes(std::string_view) const { return {}; }

 private:
  std::span<const EmbeddedEntry> table_;
};

// Decompresses a whole Brotli stream; nothing on any error or a truncated stream.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed);

}  // namespace velto
