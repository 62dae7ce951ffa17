/*
 * Looks up code point properties in tables of sorted range starts, and brings text to
 * Normalization Form C in three passes: full canonical decomposition, canonical reordering of
 * marks, then canonical composition. Hangul syllables are split and joined by arithmetic instead
 * of the tables.
 */
#include "net/unicode.h"

#include <algorithm>

namespace velto::net::unicode {
namespace {

// The entry whose range holds `c`: the last one starting at or before it.
template <typename Entry>
const Entry& entry_for(std::span<const Entry> entries, char32_t c) {
  // upper_bound finds the first entry starting after `c`, so the one before it covers `c`. The
  // table's first entry must start at or below every `c` queried.
  auto it = std::upper_bound(entries.begin(), entries.end(), c,
                             [](char32_t value, const Entry& e) { return value < e.first; });
  return *(it - 1);
}

// Hangul syllables compose and decompose by arithmetic rather than by table.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
// kNCount = 21 × 28 = 588 syllables per leading consonant; kSCount = 19 × 588 = 11172 syllables in
// all.
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

void decompose(char32_t c, std::u32string& out) {
  // For 0xAC01, index 1 gives 0x1100, 0x1161 and 0x11A8. An index that is a multiple of 28 has no
  // trailing consonant.
  if (c >= kSBase && c < kSBase + kSCount) {
    const char32_t index = c - kSBase;
    out.push_back(kLBase + index / kNCount);
    out.push_back(kVBase + (index % kNCount) / kTCount);
    if (index % kTCount != 0) out.push_back(kTBase + index % kTCount);
    return;
  }
  auto it =
      std::lower_bound(kDecompositions.begin(), kDecompositions.end(), c,
                       [](const Decomposition& d, char32_t value) { return d.code_point < value; });
  // A code point with no table entry is its own decomposition.
  if (it == kDecompositions.end() || it->code_point != c) {
    out.push_back(c);
    return;
  }
  // Recursing on each part gives the full decomposition, not just one level.
  for (char32_t part : kDecompositionChars.subspan(it->offset, it->length)) decompose(part, out);
}

// The primary composite of a starter and the following character, or 0.
char32_t compose_pair(char32_t first, char32_t second) {
  // A leading consonant followed by a vowel gives an LV syllable: 0x1100 and 0x1161 give 0xAC00.
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
      second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  // An LV syllable (index a multiple of 28) takes a trailing consonant strictly above kTBase:
  // 0xAC00 and 0x11A8 give 0xAC01.
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
      second > kTBase && second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  // Binary search over pairs ordered by (first, second), the order the table is sorted in.
  auto it = std::lower_bound(kCompositions.begin(), kCompositions.end(), std::pair{first, second},
                             [](const Composition& c, std::pair<char32_t, char32_t> key) {
                               return std::pair{c.first, c.second} < key;
                             });
  return it != kCompositions.end() && it->first == first && it->second == second ? it->composite
                                                                                 : 0;
}

}  // namespace

IdnaStatus idna_status(char32_t c, std::u32string_view* mapping) {
  const IdnaEntry& entry = entry_for(kIdnaEntries, c);
  if (mapping != nullptr && entry.status == IdnaStatus::Mapped) {
    *mapping = std::u32string_view(kIdnaMappingChars.data() + entry.offset, entry.length);
  }
  return entry.status;
}

BidiClass bidi_class(char32_t c) { return entry_for(kBidiClassRuns, c).value; }
JoiningType joining_type(char32_t c) { return entry_for(kJoiningTypeRuns, c).value; }
std::uint8_t combining_class(char32_t c) { return entry_for(kCombiningClassRuns, c).value; }
bool is_mark(char32_t c) { return entry_for(kMarkRuns, c).value; }

std::u32string to_nfc(std::u32string_view text) {
  std::u32string decomposed;
  decomposed.reserve(text.size());
  for (char32_t c : text) decompose(c, decomposed);
  // Canonical order: each run of non-starters sorted by combining class, stably.
  for (std::size_t i = 0; i < decomposed.size();) {
    if (combining_class(decomposed[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < decomposed.size() && combining_class(decomposed[end]) != 0) ++end;
    // A stable sort keeps marks of equal class in their input order.
    std::stable_sort(
        decomposed.begin() + static_cast<std::ptrdiff_t>(i),
        decomposed.begin() + static_cast<std::ptrdiff_t>(end),
        [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    i = end;
  }
  // Canonical composition: a character joins the last starter unless blocked by a character
  // of the same or a higher class between them.
  std::u32string out;
  out.reserve(decomposed.size());
  // Until a first starter is seen, nothing composes.
  std::size_t starter = std::u32string::npos;
  int last_class = -1;
  for (char32_t c : decomposed) {
    const int cls = combining_class(c);
    if (starter != std::u32string::npos &&
        (last_class < cls || (last_class == 0 && cls == 0 && out.size() == starter + 1))) {
      if (char32_t composite = compose_pair(out[starter], c); composite != 0) {
        // The composite replaces the starter in place, and last_class stays as it was, so the next
        // character is tested against the same blocker.
        out[starter] = composite;
        continue;
      }
    }
    if (cls == 0) {
      starter = out.size();
      last_class = 0;
    } else {
      // A mark that did not compose blocks any later mark of the same or a lower class.
      last_class = cls;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace velto::net::unicode
