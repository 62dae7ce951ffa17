// The feed record, its validation and the pure helpers of a check.
#include <gtest/gtest.h>

#include <string>

#include "update/refusal.h"
#include "update/release.h"
#include "update/updater.h"

namespace velto {
namespace {

// A well-formed lowercase 64-character hex digest shape, used wherever a valid sha256 is needed.
const std::string kDigest(64, 'a');

// Passes every rule; each validation case changes one field of it.
Release good_release() {
  return {"1.2.0", "https://download.velto.work/downloads/VeltoNote-1.2.0.exe", kDigest, 1024};
}

// name becomes the test's suffix, change applies the case's edit, and error is only a prefix of
// the expected message.
struct ValidationCase {
  const char* name;
  void (*change)(Release&);
  const char* error;  // "" when the release passes
};

// Versions are trimmed before parsing, scheme and host compare case-insensitively, and ports,
// userinfo, query and fragment are accepted. Dot segments are resolved before the path rule, and
// the error shows the resolved URL. The size must lie in 1..MAX_INSTALLER_SIZE, and the text for
// MAX + 1 being 209715201 pins the limit at 209715200.
const ValidationCase kValidation[] = {
    {"good", [](Release&) {}, ""},
    {"version_not_semver", [](Release& r) { r.version = "1.2"; }, "version invalid: "},
    {"version_with_blanks", [](Release& r) { r.version = " \t1.2.0\n"; }, ""},
    {"url_unparsable", [](Release& r) { r.url = "not a url"; }, "installer url invalid: "},
    {"scheme_http", [](Release& r) { r.url = "http://download.velto.work/downloads/a.exe"; },
     "installer url scheme not https: http://download.velto.work/downloads/a.exe"},
    {"other_host", [](Release& r) { r.url = "https://evil.example/downloads/a.exe"; },
     "installer url host not allowed: https://evil.example/downloads/a.exe"},
    {"sub_host", [](Release& r) { r.url = "https://x.download.velto.work/downloads/a.exe"; },
     "installer url host not allowed: "},
    {"ipv4_host", [](Release& r) { r.url = "https://127.0.0.1/downloads/a.exe"; },
     "installer url host not allowed: https://127.0.0.1/downloads/a.exe"},
    {"ipv6_host", [](Release& r) { r.url = "https://[::1]/downloads/a.exe"; },
     "installer url host not allowed: "},
    {"capitals_scheme_host",
     [](Release& r) { r.url = "HTTPS://DOWNLOAD.Velto.Work/downloads/a.exe"; }, ""},
    {"capitals_path", [](Release& r) { r.url = "https://download.velto.work/DOWNLOADS/A.EXE"; },
     ""},
    {"port_and_user",
     [](Release& r) { r.url = "https://u:p@download.velto.work:8443/downloads/a.exe?x#y"; }, ""},
    {"path_outside_downloads",
     [](Release& r) { r.url = "https://download.velto.work/files/a.exe"; },
     "installer url path not allowed: https://download.velto.work/files/a.exe"},
    {"path_not_exe", [](Release& r) { r.url = "https://download.velto.work/downloads/a.msi"; },
     "installer url path not allowed: "},
    {"path_dot_segments",
     [](Release& r) { r.url = "https://download.velto.work/downloads/../a.exe"; },
     "installer url path not allowed: https://download.velto.work/a.exe"},
    {"size_zero", [](Release& r) { r.size = 0; }, "installer size out of range: 0"},
    {"size_max", [](Release& r) { r.size = MAX_INSTALLER_SIZE; }, ""},
    {"size_max_plus_one", [](Release& r) { r.size = MAX_INSTALLER_SIZE + 1; },
     "installer size out of range: 209715201"},
    {"sha_trailing_line_feed", [](Release& r) { r.sha256 = kDigest + "\n"; }, ""},
    {"sha_upper", [](Release& r) { r.sha256 = std::string(64, 'F'); }, ""},
    {"sha_short", [](Release& r) { r.sha256 = kDigest.substr(1); },
     "sha256 is not a 64-char hex string"},
    {"sha_not_hex", [](Release& r) { r.sha256 = std::string(63, 'a') + "g"; },
     "sha256 is not a 64-char hex string"},
    // The first failing rule wins.
    {"order",
     [](Release& r) {
       // Breaks the scheme, the host, the path and the size at once; the scheme error must win, so
       // the scheme is checked before the host, the path or the size.
       r.url = "http://x/";
       r.size = 0;
     },
     "installer url scheme not https: "},
};

class Validation : public testing::TestWithParam<ValidationCase> {};

// An empty expected error means the release must pass; otherwise only the prefix is checked, so
// cases can leave off the URL tail.
TEST_P(Validation, FirstFailingRuleGivesItsText) {
  Release release = good_release();
  GetParam().change(release);
  Status valid = validate_release(release);
  const std::string expected = GetParam().error;
  if (expected.empty()) {
    EXPECT_TRUE(valid) << valid.error();
  } else {
    ASSERT_FALSE(valid);
    EXPECT_TRUE(valid.error().starts_with(expected)) << valid.error();
  }
}

// Names each instance after its case, e.g. Rules/Validation.FirstFailingRuleGivesItsText/sub_host.
INSTANTIATE_TEST_SUITE_P(Rules, Validation, testing::ValuesIn(kValidation),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sha256Text, FormatRule) {
  // Surrounding whitespace is trimmed, including U+3000; 65 hex digits or an empty string fail.
  EXPECT_TRUE(is_sha256_hex(" " + kDigest + "\u3000"));
  EXPECT_FALSE(is_sha256_hex(kDigest + "a"));
  EXPECT_FALSE(is_sha256_hex(""));
  EXPECT_EQ(sha256_text_error(), "sha256 is not a 64-char hex string");
  // normalized_sha256 trims and lowercases without checking the length.
  EXPECT_EQ(normalized_sha256(" ABCdef\n"), "abcdef");
}

// Standard precedence: a release outranks its prerelease; build metadata only breaks a tie when
// everything before it is equal.
TEST(Comparison, OnlyAStrictlyHigherVersionIsNewer) {
  EXPECT_FALSE(is_newer("1.0.0", "1.0.0"));
  EXPECT_TRUE(is_newer("1.0.1", "1.0.0"));
  EXPECT_FALSE(is_newer("0.9.9", "1.0.0"));
  EXPECT_TRUE(is_newer("1.0.0", "1.0.0-rc.1"));
  EXPECT_FALSE(is_newer("1.0.0-rc.1", "1.0.0"));
  EXPECT_TRUE(is_newer("1.0.0+b2", "1.0.0"));  // build metadata: the last tie-break
  EXPECT_FALSE(is_newer("1.0.0", "1.0.0+b2"));
  EXPECT_FALSE(is_newer("1.0.0+b2", "1.0.0+b2"));
  EXPECT_TRUE(is_newer(" 2.0.0\t", "1.0.0"));
  // An unparsable local version means never newer, and a leading "v" on the remote does not parse.
  EXPECT_FALSE(is_newer("2.0.0", "not-a-version"));  // unparsable local: up to date
  EXPECT_FALSE(is_newer("v2.0.0", "1.0.0"));
}

TEST(RefusalWindow, TwentyFourHoursForTheSameText) {
  // An arbitrary fixed time in seconds.
  const std::uint64_t at = 1700000000;
  const Refusal refusal{"1.2.0", at};
  EXPECT_TRUE(refusal_holds(refusal, "1.2.0", at));
  // The window is half-open: it holds at at + REFUSAL_WINDOW_SECS - 1 and ends exactly at at +
  // REFUSAL_WINDOW_SECS.
  EXPECT_TRUE(refusal_holds(refusal, "1.2.0", at + REFUSAL_WINDOW_SECS - 1));
  EXPECT_FALSE(refusal_holds(refusal, "1.2.0", at + REFUSAL_WINDOW_SECS));
  // A refusal time later than now still holds.
  EXPECT_TRUE(refusal_holds(refusal, "1.2.0", at - 5000));  // in the future: just made
  EXPECT_FALSE(refusal_holds(refusal, " 1.2.0", at));       // compared untrimmed
  EXPECT_FALSE(refusal_holds(refusal, "1.2.1", at));
}

// A "?" is added only when the URL has none; any "?" present, even a trailing one or one inside
// the fragment, leads to "&".
TEST(AppendQuery, JoinsWithQuestionMarkOrAmpersand) {
  EXPECT_EQ(append_query("https://h/p", "ts=5"), "https://h/p?ts=5");
  EXPECT_EQ(append_query("https://h/p?a=1", "ts=5"), "https://h/p?a=1&ts=5");
  EXPECT_EQ(append_query("https://h/p?", "v=1.0.0"), "https://h/p?&v=1.0.0");
  EXPECT_EQ(append_query("https://h/p#x?y", "v=1"), "https://h/p#x?y&v=1");
}

// An object may list the keys in any order and carry unknown keys of any nesting; an array must
// hold exactly four items in the order version, url, sha256, size.
TEST(ReleaseJson, ObjectArrayAndStrictness) {
  Result<Release> object =
      decode_release(R"( {"size":5,"x":[1,{"y":null}],"sha256":"s","url":"u","version":"1.2.3"} )");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->version, "1.2.3");
  EXPECT_EQ(object->size, 5u);

  Result<Release> array = decode_release(R"(["1.2.3","u","s",5])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->url, "u");

  // Rejected are empty input, wrong array lengths, scalars, a negative, fractional or 2^64 size
  // (one past the u64 range), duplicate keys, a missing size, trailing text and invalid UTF-8
  // outside a string; every error begins "version json: ".
  const char* bad[] = {"",
                       "[]",
                       R"(["1","u","s"])",
                       R"(["1","u","s",5,6])",
                       "\"x\"",
                       "null",
                       R"({"version":"1","url":"u","sha256":"s","size":-1})",
                       R"({"version":"1","url":"u","sha256":"s","size":1.5})",
                       R"({"version":"1","url":"u","sha256":"s","size":18446744073709551616})",
                       R"({"version":"1","version":"2","url":"u","sha256":"s","size":1})",
                       R"({"version":"1","url":"u","sha256":"s"})",
                       R"({"version":"1","url":"u","sha256":"s","size":1} x)",
                       "\xff\xfe"};
  for (const char* text : bad) {
    Result<Release> r = decode_release(text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with("version json: ")) << r.error();
  }
  // Errors name the missing field in backticks and the expected element count.
  EXPECT_NE(decode_release(R"({"url":"u"})").error().find("missing field `version`"),
            std::string::npos);
  EXPECT_NE(decode_release(R"(["1"])").error().find("struct Release with 4 elements"),
            std::string::npos);
}

// Invalid UTF-8 inside a string is kept as U+FFFD (bytes EF BF BD) rather than rejected.
TEST(ReleaseJson, InvalidUtf8BecomesReplacementCharacters) {
  Result<Release> r =
      decode_release("{\"version\":\"1.0.0\xff\",\"url\":\"u\",\"sha256\":\"s\",\"size\":1}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "1.0.0\xEF\xBF\xBD");
}

// Compact output, with version before refused_at.
TEST(RefusalJson, CompactAndRoundTrips) {
  Result<std::string> text = encode_refusal({"1.2.0", 1700000000});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"version":"1.2.0","refused_at":1700000000})");

  // Control characters, quotes and backslashes must be escaped and must decode back to the same
  // text and time.
  for (const std::string version : {"\t1.2.0", "1.2.0\n", "a\"b\\c\x01/é"}) {
    Result<std::string> encoded = encode_refusal({version, 42});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->find_first_of("\t\n\x01"), std::string::npos) << *encoded;
    Result<Refusal> back = decode_refusal(*encoded);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->version, version);
    EXPECT_EQ(back->refused_at, 42u);
  }
  EXPECT_EQ(*encode_refusal({"a\"\\\n\x1f", 1}), R"({"version":"a\"\\\n\u001f","refused_at":1})");
  // Encoding fails on invalid UTF-8, whereas decode_release replaces such bytes.
  EXPECT_FALSE(encode_refusal({"\xff", 1}));
}

// The refusal decoder takes a two-item array or an object in any key order with extra keys, and is
// otherwise as strict as the release decoder.
TEST(RefusalJson, StrictDecoder) {
  EXPECT_TRUE(decode_refusal(R"(["1.0.0",5])"));
  EXPECT_TRUE(decode_refusal(" {\"refused_at\":5,\"version\":\"v\",\"extra\":true}\n"));
  // Each bad text and a piece of the error it must give.
  const std::pair<const char*, const char*> bad[] = {
      {"{}", "missing field `version`"},
      {R"({"version":"v"})", "missing field `refused_at`"},
      {"", ""},
      {R"(["1.0.0"])", "invalid length 1, expected struct Refusal with 2 elements"},
      {R"(["1.0.0",5,6])", ""},
      {R"({"version":"v","refused_at":-1})", ""},
      {R"({"version":"v","refused_at":1.5})", ""},
      {R"({"version":"v","refused_at":18446744073709551616})", ""},
      {R"({"version":"v","refused_at":"5"})", ""},
      {R"({"version":5,"refused_at":5})", ""},
      {R"({"version":"v","refused_at":5,"version":"w"})", "duplicate field `version`"},
      {R"({"version":"v","refused_at":5}{})", ""},
      {"7", "expected struct Refusal"},
      {R"("v")", "expected struct Refusal"},
  };
  // An empty expected piece matches any error text, so those entries only require a failure.
  for (const auto& [text, error] : bad) {
    Result<Refusal> r = decode_refusal(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(error), std::string::npos) << text << " -> " << r.error();
  }
}

}  // namespace
}  // namespace velto
