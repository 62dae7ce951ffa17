/*
 * Tests conversion between UTF-8 and UTF-16 in both directions. Strict converters return nullopt
 * for any ill-formed input, while lossy ones substitute U+FFFD. On valid input all four converters
 * must agree and round-trip exactly. The file also checks that filesystem paths built from UTF-8
 * keep every character.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct RoundTrip {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// On valid text the strict and lossy forms must give the same result, including an embedded NUL,
// U+FFFF, and the first and last supplementary code points that need a surrogate pair.
TEST(Utf16, ValidTextsConvertBothWays) {
  const std::vector<RoundTrip> cases = {
      {"empty", "", u""},
      {"ascii with nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"chinese", "青禾笺", u"青禾笺"},
      {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF"},
      {"first beyond the plane", "\xF0\x90\x80\x80", u"\U00010000"},
      {"emoji", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"blanks and separators", "C:\\Program Files\\青禾笺 1|2", u"C:\\Program Files\\青禾笺 1|2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(utf8_to_utf16_lossy(c.utf8), c.utf16);
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(utf16_to_utf8_lossy(c.utf16), c.utf8);
  }
}

// The lossy replacement follows the UTF-8 lossy decoder: an encoded surrogate gives three U+FFFD,
// one per byte, and a value above U+10FFFF gives four. Valid characters around a bad byte survive.
TEST(Utf16, InvalidUtf8IsRefusedOrReplaced) {
  const std::vector<std::pair<std::string, std::u16string>> cases = {
      {"\x80", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"x\xE9\x9D\x92y\xFF", u"x青y\uFFFD"},
  };
  for (const auto& [input, lossy] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(utf8_to_utf16(input), std::nullopt);
    EXPECT_EQ(utf8_to_utf16_lossy(input), lossy);
  }
}

// Each unpaired surrogate becomes one U+FFFD. In the last case the first high surrogate has no low
// partner and is replaced, while the second pairs with the low surrogate after it and forms one
// four-byte character.
TEST(Utf16, UnpairedSurrogatesAreRefusedOrReplaced) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {std::u16string(1, char16_t(0xD800)), kFffd},
      {std::u16string(1, char16_t(0xDC00)), kFffd},
      {std::u16string{u'a', char16_t(0xDBFF), u'b'}, "a" + kFffd + "b"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, kFffd + kFffd},  // reversed pair
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       kFffd + "\xF0\x9F\x98\x80"},
  };
  for (const auto& [input, lossy] : cases) {
    SCOPED_TRACE(lossy);
    EXPECT_EQ(utf16_to_utf8(input), std::nullopt);
    EXPECT_EQ(utf16_to_utf8_lossy(input), lossy);
  }
}

// A path made from a UTF-8 text names the same file as one made from the same characters,
// and reads back as the same text (a narrow string would be taken as the ANSI code page on
// Windows).
TEST(Utf16, PathsFromAndToUtf8KeepEveryCharacter) {
  for (const std::string text :
       {"C:\\Users\\张 三\\AppData\\Local\\velto-note-desktop",
        "/home/a b/青禾笺/VeltoNote-1.2.3.exe", "plain", "\xF0\x9F\x98\x80 emoji"}) {
    SCOPED_TRACE(text);
    const std::filesystem::path path = path_from_utf8(text);
    // The expected path is built from std::u8string, which std::filesystem reads as UTF-8 on every
    // platform.
    EXPECT_EQ(path, std::filesystem::path(std::u8string(text.begin(), text.end())));
    EXPECT_EQ(path_to_utf8(path), text);
  }
  // Joining two UTF-8 parts with / and splitting them again must give back both texts, spaces and
  // non-ASCII characters included.
  const std::filesystem::path installer = path_from_utf8("更新") / path_from_utf8("青禾笺 2.exe");
  EXPECT_EQ(path_to_utf8(installer.filename()), "青禾笺 2.exe");
  EXPECT_EQ(path_to_utf8(installer.parent_path()), "更新");
}

}  // namespace
}  // namespace velto
