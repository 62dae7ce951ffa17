#pragma once
// UTF-8 <-> UTF-16 and paths from and to UTF-8 texts. Windows speaks UTF-16 at every system
// boundary, and a std::filesystem::path built from a narrow string there takes the bytes as
// the ANSI code page: paths that come from texts must go through these helpers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Nothing when the input is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
// Each invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16_lossy(std::string_view text);
// Nothing when the input holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
// Each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// The path named by a UTF-8 text (invalid sequences become U+FFFD on Windows).
std::filesystem::path path_from_utf8(std::string_view text);
// The path as UTF-8 text; what cannot be decoded becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace velto
