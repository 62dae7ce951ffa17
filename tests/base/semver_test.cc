/*
 * Tests the semantic version parser and its ordering. Accepted texts must yield the right major,
 * minor and patch numbers, pre-release and build parts, and str() must give back the input byte
 * for byte. Rejected texts must give one exact error message. The ordering tests walk chains that
 * must be strictly ascending and check that only identical texts compare equal, build metadata
 * included.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velto {
namespace {

// Parses a literal the test expects to be valid. It uses EXPECT rather than ASSERT, so a bad
// literal marks the test failed but still returns a default Version and the caller keeps going.
// The ternary reads error() only when there is no value.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
  return parsed.value_or(Version{});
}

TEST(VersionParse, AcceptsStrictForms) {
  struct Case {
    std::string text;
    std::uint64_t major, minor, patch;
    std::string pre, build;
  };
  // Pre-release identifiers may have a leading zero only when they hold a letter ("00a").
  // Hyphen-only identifiers are allowed. Build metadata may start with zeros ("001"). A numeric
  // pre-release identifier longer than 64 bits is kept as text, while each core number may reach
  // UINT64_MAX.
  const std::vector<Case> cases = {
      {"0.0.0", 0, 0, 0, "", ""},
      {"0.0.101", 0, 0, 101, "", ""},
      {"1.2.3-rc.1", 1, 2, 3, "rc.1", ""},
      {"1.2.3-0", 1, 2, 3, "0", ""},
      {"1.2.3-0a.00a.-", 1, 2, 3, "0a.00a.-", ""},
      {"1.2.3-a-b.--", 1, 2, 3, "a-b.--", ""},
      {"1.2.3+001", 1, 2, 3, "", "001"},
      {"1.2.3+b.01.x-y", 1, 2, 3, "", "b.01.x-y"},
      {"1.2.3-rc.1+build.5", 1, 2, 3, "rc.1", "build.5"},
      {"1.2.3-99999999999999999999999", 1, 2, 3, "99999999999999999999999", ""},
      {"18446744073709551615.18446744073709551615.18446744073709551615", UINT64_MAX, UINT64_MAX,
       UINT64_MAX, "", ""},
  };
  for (const auto& c : cases) {
    auto parsed = Version::parse(c.text);
    // gtest streams the message only when the assertion fails, so error() is read only when there
    // is no value.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->major(), c.major) << c.text;
    EXPECT_EQ(parsed->minor(), c.minor) << c.text;
    EXPECT_EQ(parsed->patch(), c.patch) << c.text;
    EXPECT_EQ(parsed->pre(), c.pre) << c.text;
    EXPECT_EQ(parsed->build(), c.build) << c.text;
    // The round trip shows the parser keeps the text as written, with no normalising.
    EXPECT_EQ(parsed->str(), c.text);
  }
}

TEST(VersionParse, RejectsWithReason) {
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"", "empty string, expected a semver version"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3\n", "unexpected character '\\n' after patch version number"},
      {"1", "unexpected end of input while parsing major version number"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"1..3", "unexpected character '.' while parsing minor version number"},
      {"1.2.x", "unexpected character 'x' while parsing patch version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.00", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a.00", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a.", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3+a.", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3+a+b", "unexpected character '+' after build metadata"},
      {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-\xC3\xA9", "unexpected character '\xC3\xA9' while parsing pre-release identifier"},
      {"1.2.3-a._", "unexpected character '_' while parsing pre-release identifier"},
      {"1.2.3+\x01", "unexpected character '\\u{1}' while parsing build metadata"},
      {"1.2.3\xE3\x80\x80", "unexpected character '\xE3\x80\x80' after patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"0.0.99999999999999999999", "value of patch version number exceeds u64::MAX"},
  };
  for (const auto& c : cases) {
    auto parsed = Version::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// The chains show that numeric identifiers compare by value, even beyond 64 bits, and rank below
// alphanumeric ones. Text compares in ASCII order: '-' (0x2D) < 'A' (0x41) < 'a' (0x61). A version
// with build metadata sorts after the same version without it, and "+2" < "+10" compares by value.
TEST(VersionOrder, AscendingChainsAreStrictlyOrdered) {
  const std::vector<std::vector<std::string>> chains = {
      // The precedence example of Semantic Versioning 2.0.0.
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"0.0.101", "0.1.0", "0.9.0", "0.10.0", "1.0.0", "2.0.0", "10.0.0"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-100000000000000000000",
       "1.0.0--", "1.0.0-A", "1.0.0-a"},
      // Build metadata decides only when everything else is equal; none ranks below any.
      {"1.0.0-rc.1+zzz", "1.0.0", "1.0.0+0", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+a.1",
       "1.0.0+b", "1.0.1"},
      // Equal by value: the bytes settle it, so only equal texts are equal.
      {"1.0.0+01", "1.0.0+1"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
      {"0.0.1", "0.0.18446744073709551615", "0.1.0"},
  };
  // Only neighbours are compared, so each chain checks a sequence of adjacent pairs. Each pair is
  // tested through <, > and ==, so all three operators must agree.
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      const Version a = v(chain[i]), b = v(chain[i + 1]);
      EXPECT_TRUE(a < b) << chain[i] << " < " << chain[i + 1];
      EXPECT_TRUE(b > a) << chain[i + 1] << " > " << chain[i];
      EXPECT_FALSE(a == b) << chain[i] << " != " << chain[i + 1];
    }
  }
}

// Each text is parsed twice, so equality here comes from the parsed contents and not from object
// identity. The three-way result must be exactly strong_ordering::equal.
TEST(VersionOrder, EqualOnlyForEqualTexts) {
  for (const char* text : {"0.0.101", "1.0.0-rc.1", "1.0.0+a.b", "1.0.0-x.7+0001"}) {
    EXPECT_EQ(v(text), v(text)) << text;
    EXPECT_EQ(v(text) <=> v(text), std::strong_ordering::equal) << text;
  }
  // These two pairs are equal by value but are still unequal, because the comparison does not
  // ignore build metadata.
  EXPECT_NE(v("1.0.0+1"), v("1.0.0+01"));
  EXPECT_NE(v("1.0.0"), v("1.0.0+0"));
}

}  // namespace
}  // namespace velto
