#pragma once
// Unicode character data for IDNA, in unicode_tables.cc as src/net/tools/gen_unicode_tables.py
// writes it from the pinned data packages named in src/net/tools/package.json.
#include <cstdint>
#include <span>

namespace velto::net::unicode {

extern const char* const kUnicodeVersion;

// UTS #46 status as the URL rules use it: non-transitional (deviations valid).
enum class IdnaStatus : std::uint8_t { Valid, Mapped, Ignored, Disallowed };

// From `first` up to the next entry's `first`. A mapped entry maps each of its code points to
// kIdnaMappingChars[offset, offset + length).
struct IdnaEntry {
  char32_t first;
  IdnaStatus status;
  std::uint8_t length;
  std::uint32_t offset;
};

enum class BidiClass : std::uint8_t {
  L,
  R,
  AL,
  EN,
  ES,
  ET,
  AN,
  CS,
  NSM,
  BN,
  B,
  S,
  WS,
  ON,
  LRE,
  LRO,
  RLE,
  RLO,
  PDF,
  LRI,
  RLI,
  FSI,
  PDI
};
enum class JoiningType : std::uint8_t { U, T, D, L, R, C };

// A property value from `first` up to the next run's `first`.
template <typename T>
struct Run {
  char32_t first;
  T value;
};

// A canonical decomposition: kDecompositionChars[offset, offset + length).
struct Decomposition {
  char32_t code_point;
  std::uint8_t length;
  std::uint32_t offset;
};

// A primary composite, sorted by (first, second).
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

extern const std::span<const IdnaEntry> kIdnaEntries;
extern const std::span<const char32_t> kIdnaMappingChars;
extern const std::span<const Run<BidiClass>> kBidiClassRuns;
extern const std::span<const Run<JoiningType>> kJoiningTypeRuns;
extern const std::span<const Run<std::uint8_t>> kCombiningClassRuns;
extern const std::span<const Run<bool>> kMarkRuns;            // General_Category Mark
extern const std::span<const Decomposition> kDecompositions;  // sorted by code point
extern const std::span<const char32_t> kDecompositionChars;
extern const std::span<const Composition> kCompositions;

}  // namespace velto::net::unicode
