/*
 * Decompresses the program's embedded web content. get finds the first entry whose key matches
 * exactly in the table given at construction and passes its bytes to brotli_decompress, which
 * feeds them through the streaming Brotli decoder into a string that grows as needed. Nothing is
 * cached, so each lookup decompresses again.
 */
#include "config/embedded_assets.h"

#include <memory>

#include <brotli/decode.h>

namespace velto {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // First capacity: the compressed length; doubled whenever the decoder wants more room.
  std::string out(packed.empty() ? 1 : packed.size(), '\0');
  std::size_t avail_in = packed.size();
  const uint8_t* next_in = packed.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t avail_out = out.size() - written;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is the room still free after the call, so out.size() minus it counts every byte
    // produced so far across all passes.
    written = out.size() - avail_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS: out.resize(written); return out;
      // The decoder keeps its place between calls, and resizing keeps the written prefix, so the
      // next pass resumes at `written`. For example, 100 bytes of room grow to 200, then 400.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: out.resize(out.size() * 2); break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ended early
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  for (const EmbeddedEntry& entry : table_) {
    // The first matching key decides the result. If its data fails to decompress, the result is
    // nothing and later entries with the same key are not tried.
    if (entry.key == key) return brotli_decompress({entry.data, entry.size});
  }
  return std::nullopt;
}

}  // namespace velto
