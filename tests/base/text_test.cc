/*
 * Tests the UTF-8 helpers. Lossy decoding replaces ill-formed bytes with U+FFFD by the WHATWG
 * maximal-subpart rule, and is_valid_utf8 must agree with that decoding. The file also covers
 * code-point conversion, NUL replacement, counting and prefixes by scalar value, the Unicode
 * White_Space set with trimming and splitting built on it, and ASCII-only lowercasing.
 */
#include "base/ascii.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

// The replacement character U+FFFD, encoded in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

// Returns n copies of the replacement character; a count of zero or less gives an empty string.
std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

struct LossyCase {
  const char* name;
  std::string input;
  std::string decoded;  // equal to input exactly when the input is valid
};

// A truncated sequence that was valid so far becomes one U+FFFD. A lead byte whose next byte is
// out of range, as in overlong forms, surrogates and values above U+10FFFF, stands alone, so every
// byte becomes its own U+FFFD. In "maximal subparts", "\xF1\x80\x80" is cut off by \xE1 and
// becomes one, "\xE1\x80" is cut off by \xC2 and becomes one, and \xC2 is cut off by 'b' and
// becomes one, giving three.
TEST(Utf8, ValidityAndLossyDecodingFollowWhatwg) {
  const std::vector<LossyCase> cases = {
      {"empty", "", ""},
      {"ascii with nul", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"two bytes", "\xC3\xA9", "\xC3\xA9"},
      {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"four bytes", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
      {"last before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"first after surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
      {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "\x80", fffd(1)},
      {"two continuations", "\x80\xBF", fffd(2)},
      {"C0 overlong", "\xC0\x80", fffd(2)},
      {"C1 overlong", "\xC1\xBF", fffd(2)},
      {"E0 overlong", "\xE0\x80\x80", fffd(3)},
      {"F0 overlong", "\xF0\x80\x80\x80", fffd(4)},
      {"surrogate D800", "\xED\xA0\x80", fffd(3)},
      {"surrogate DFFF", "\xED\xBF\xBF", fffd(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd(4)},
      {"F5 lead", "\xF5\x80\x80\x80", fffd(4)},
      {"FF byte", "\xFF", fffd(1)},
      {"truncated two at end", "a\xC3", "a" + fffd(1)},
      {"truncated three at end", "\xE2\x82", fffd(1)},
      {"truncated four at end", "\xF0\x9F\x98", fffd(1)},
      {"truncated three then ascii",
       "\xE2\x82"
       "A",
       fffd(1) + "A"},
      {"truncated four then ascii", "\xF0\x9F\x98x", fffd(1) + "x"},
      {"lead then lead", "\xC3\xC3\xA9", fffd(1) + "\xC3\xA9"},
      {"maximal subparts",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Validity is checked against the table itself: a text is valid exactly when decoding leaves
    // it unchanged.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.decoded);
    EXPECT_EQ(decode_utf8_lossy(c.input), c.decoded);
    // Whatever the input, the lossy output must itself be valid UTF-8.
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.input)));
  }
}

// to_code_points replaces ill-formed bytes the same way the lossy decoder does, so encoding its
// result back must equal decode_utf8_lossy. A NUL stays as code point 0 and does not end the text.
TEST(CodePoints, DecodeLikeTheLossyDecoderAndEncodeBack) {
  const std::string text = "a\xC3\xA9\xF0\x9D\x84\x9E\xE2\x82";  // a é 𝄞, then a cut sequence
  EXPECT_EQ(to_code_points(text), (std::u32string{U'a', U'\u00E9', U'\U0001D11E', U'\uFFFD'}));
  EXPECT_EQ(to_utf8(to_code_points(text)), decode_utf8_lossy(text));
  EXPECT_EQ(to_code_points(std::string("\0", 1)), std::u32string(1, U'\0'));
}

// Each NUL is replaced on its own, so three NULs give three replacement characters. Multi-byte
// characters pass through untouched.
TEST(ReplaceNul, EachNulBecomesTheReplacementCharacter) {
  EXPECT_EQ(replace_nul(std::string("\0a\0\0", 4)),
            "\uFFFD"
            "a\uFFFD\uFFFD");
  EXPECT_EQ(replace_nul("\xC3\xA9"), "\xC3\xA9");
}

// Counting and taking go by scalar value, not by byte: a 1-, 2-, 3- and 4-byte character each
// count as one. take_chars never splits a character and returns the whole text when n is past the
// end.
TEST(Chars, CountAndTakeByScalarValue) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";  // a é € 𝄞
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars(text), 4u);
  EXPECT_EQ(take_chars(text, 0), "");
  EXPECT_EQ(take_chars(text, 1), "a");
  EXPECT_EQ(take_chars(text, 2), "a\xC3\xA9");
  EXPECT_EQ(take_chars(text, 3), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(take_chars(text, 4), text);
  EXPECT_EQ(take_chars(text, 100), text);
  EXPECT_EQ(take_chars("", 3), "");
}

// The lists probe the edges of each range. 0x85 is white space while 0x84 and 0x86 are not; 0x2000
// and 0x200A are the ends of a range and 0x200B lies just past it. 0xFEFF and 0x180E are excluded.
TEST(WhiteSpace, ExactlyTheUnicodeProperty) {
  const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                       0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                       0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const std::vector<char32_t> not_white = {0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,     0x180E,
                                           0x1FFF, 0x200B, 0x2060, 0xFEFF, 0x3001, 0x10FFFF, 'a'};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : not_white)
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

const std::string kIdeographicSpace = "\xE3\x80\x80";  // U+3000
const std::string kNextLine = "\xC2\x85";              // U+0085
const std::string kZeroWidth = "\xE2\x80\x8B";         // U+200B, not white space

TEST(WhiteSpace, Trims) {
  struct Case {
    std::string in, both, end;
  };
  // trim_white_space strips both ends and trim_white_space_end only the tail. Both match whole
  // characters, so runs of mixed ASCII and multi-byte white space go together, and a zero-width
  // space is left in place.
  const std::vector<Case> cases = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {" a b ", "a b", " a b"},
      {kIdeographicSpace + "x" + kNextLine, "x", kIdeographicSpace + "x"},
      {kNextLine + kIdeographicSpace + "\xE4\xB8\xAD" + kIdeographicSpace + " ", "\xE4\xB8\xAD",
       kNextLine + kIdeographicSpace + "\xE4\xB8\xAD"},
      {kZeroWidth + "x" + kZeroWidth, kZeroWidth + "x" + kZeroWidth, kZeroWidth + "x" + kZeroWidth},
      // A character ending in the byte 0x85 is not U+0085.
      {"\xC5\x85"
       "a\xE2\x81\x85",
       "\xC5\x85"
       "a\xE2\x81\x85",
       "\xC5\x85"
       "a\xE2\x81\x85"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.both) << c.in;
    EXPECT_EQ(trim_white_space_end(c.in), c.end) << c.in;
  }
}

// Runs of white space count as one separator, and leading or trailing runs give no empty pieces.
// The zero-width space is not white space, so "c", the zero-width space and "d" stay one piece.
// The three-byte character between "b" and "c" does split.
TEST(WhiteSpace, SplitsOnRuns) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space(""), Pieces{});
  EXPECT_EQ(split_white_space(" \n" + kIdeographicSpace), Pieces{});
  EXPECT_EQ(split_white_space("a"), Pieces{"a"});
  EXPECT_EQ(split_white_space("  a  bc\t"), (Pieces{"a", "bc"}));
  const std::string mixed = kNextLine + "\xE4\xB8\xAD" + kIdeographicSpace + kIdeographicSpace +
                            "b\xE2\x80\xA9"
                            "c" +
                            kZeroWidth + "d ";
  const std::string last = "c" + kZeroWidth + "d";
  EXPECT_EQ(split_white_space(mixed), (Pieces{"\xE4\xB8\xAD", "b", last}));
}

// Only bytes 'A'..'Z' change. The neighbours '@' (0x40), '[' (0x5B), '`' (0x60) and '{' (0x7B)
// just outside both letter ranges stay, as do the bytes of multi-byte characters.
TEST(AsciiLower, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("/Downloads/SETUP.EXE"), "/downloads/setup.exe");
  EXPECT_EQ(ascii_lower("\xC3\x84Z@[`{"), "\xC3\x84z@[`{");  // Ä stays
}

}  // namespace
}  // namespace velto
