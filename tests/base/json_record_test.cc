/*
 * Tests json::decode on records that declare json_name and a json_fields tuple of required and
 * optional fields bound to members. A record decodes either from an object, in any key order and
 * with unknown keys skipped whatever their value, or from an array that holds its fields in
 * declared order. Errors are returned as text naming the field, the type found and the type
 * expected, and they name the record by its json_name. The cases fix u64 range, duplicates,
 * trailing text, invalid JSON, numbers beyond double range, lone surrogate escapes and deep
 * nesting.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"

namespace velto {
namespace {

// Shaped like the update feed: every field required.
struct FeedRecord {
  std::string version, url, sha256;
  std::uint64_t size = 0;
  // This name appears in errors as "struct Release".
  static constexpr std::string_view json_name = "Release";
  static constexpr auto json_fields() {
    return std::tuple{
        json::required("version", &FeedRecord::version), json::required("url", &FeedRecord::url),
        json::required("sha256", &FeedRecord::sha256), json::required("size", &FeedRecord::size)};
  }
};

// Shaped like an inbox answer: one required field, the rest with defaults.
struct Entry {
  std::string id, title;
  // When a key is absent, unread keeps true and title keeps empty.
  bool unread = true;
  static constexpr std::string_view json_name = "Entry";
  static constexpr auto json_fields() {
    return std::tuple{json::required("id", &Entry::id), json::optional("title", &Entry::title),
                      json::optional("unread", &Entry::unread)};
  }
};

struct EntryList {
  std::vector<Entry> entries;
  static constexpr std::string_view json_name = "EntryList";
  // entries is optional, so an object without it decodes to an empty list.
  static constexpr auto json_fields() {
    return std::tuple{json::optional("entries", &EntryList::entries)};
  }
};

// A well-formed feed, used as the base of the trailing-text cases.
constexpr std::string_view kFeed =
    R"({"version":"1.2.3","url":"https://h/d.exe","sha256":"ab","size":7})";

struct ErrorCase {
  std::string text, error;
};

// Each text must fail with exactly its listed error.
void expect_feed_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto r = json::decode<FeedRecord>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonRecord, DecodesObjectInAnyKeyOrder) {
  auto r = json::decode<FeedRecord>(kFeed);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->version, "1.2.3");
  EXPECT_EQ(r->url, "https://h/d.exe");
  EXPECT_EQ(r->sha256, "ab");
  EXPECT_EQ(r->size, 7u);

  auto shuffled = json::decode<FeedRecord>(
      " \r\n\t{\"size\":1,\"sha256\":\"\\u4e2d\\\"\",\"url\":\"\",\"version\":\"x\"} \n\t\r ");
  ASSERT_TRUE(shuffled.has_value()) << shuffled.error();
  EXPECT_EQ(shuffled->sha256, "\xE4\xB8\xAD\"");
  EXPECT_EQ(shuffled->size, 1u);
}

// Unknown keys are skipped together with their whole value, nested arrays and objects included; a
// repeated unknown key raises no duplicate error, and a known name inside a skipped value does not
// count.
TEST(JsonRecord, UnknownKeysAreSkippedWhateverTheirValue) {
  auto r = json::decode<FeedRecord>(
      R"({"x":null,"version":"1","y":[1,{"version":2,"a":[[]]},"s"],"url":"u",)"
      R"("z":{"size":"no","w":{}},"sha256":"h","x":-1.5e3,"size":3,"x":true})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->version, "1");
  EXPECT_EQ(r->size, 3u);
}

TEST(JsonRecord, FieldErrors) {
  // Duplicates are found while reading, before any check for missing fields; a size given twice
  // with no version reports the duplicate. Missing fields are then named in declared order, so an
  // object with url and size reports version, and one with version and size reports url.
  expect_feed_errors({
      {R"({"version":"1","version":"2","url":"u","sha256":"h","size":1})",
       "duplicate field `version`"},
      {R"({"size":1,"size":1})", "duplicate field `size`"},
      {R"({"url":"u","size":1})", "missing field `version`"},
      {R"({"version":"1","size":1})", "missing field `url`"},
      {R"({})", "missing field `version`"},
      {R"({"version":null,"url":"u","sha256":"h","size":1})",
       "invalid type: null, expected a string"},
      {R"({"version":1,"url":"u","sha256":"h","size":1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"version":["1"]})", "invalid type: sequence, expected a string"},
      {R"({"version":{}})", "invalid type: map, expected a string"},
      {R"({"version":"1","url":"u","sha256":"h","size":null})", "invalid type: null, expected u64"},
      {R"({"size":"7"})", "invalid type: string \"7\", expected u64"},
      {R"({"size":[7]})", "invalid type: sequence, expected u64"},
  });
}

TEST(JsonRecord, SizeTakesOnlyPlainUnsigned64BitIntegers) {
  struct Case {
    std::string number;
    std::uint64_t value;  // when `error` is empty
    std::string error;
  };
  // UINT64_MAX is accepted and one more is refused as an invalid value, and so is any minus sign,
  // even -0. A fraction or an exponent is a floating point type error even when the value is
  // whole, as with 1.0 or 1e2.
  const std::vector<Case> cases = {
      {"0", 0, ""},
      {"18446744073709551615", UINT64_MAX, ""},
      {"18446744073709551616", 0, "invalid value: integer `18446744073709551616`, expected u64"},
      {"-1", 0, "invalid value: integer `-1`, expected u64"},
      {"-0", 0, "invalid value: integer `-0`, expected u64"},
      {"-9223372036854775809", 0, "invalid value: integer `-9223372036854775809`, expected u64"},
      {"1.0", 0, "invalid type: floating point `1.0`, expected u64"},
      {"1.5", 0, "invalid type: floating point `1.5`, expected u64"},
      {"1e2", 0, "invalid type: floating point `1e2`, expected u64"},
      {"0E0", 0, "invalid type: floating point `0E0`, expected u64"},
      {"01", 0, ""},  // a syntax error, checked below
  };
  for (const auto& c : cases) {
    const std::string text = R"({"version":"1","url":"u","sha256":"h","size":)" + c.number + "}";
    auto r = json::decode<FeedRecord>(text);
    // A leading zero is invalid JSON, so only the words "syntax error" are required, not an exact
    // text.
    if (c.number == "01") {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find("syntax error"), std::string::npos) << r.error();
    } else if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.number << ": " << r.error();
      EXPECT_EQ(r->size, c.value);
    } else {
      ASSERT_FALSE(r.has_value()) << c.number;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// In the array form the length must equal the field count, 4 here, whatever the extra elements
// hold; element types are checked as in the object form.
TEST(JsonRecord, ArrayFormHoldsFieldsInOrder) {
  auto r = json::decode<FeedRecord>(R"(["1.0.0","u","h",9])");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->version, "1.0.0");
  EXPECT_EQ(r->size, 9u);
  expect_feed_errors({
      {R"([])", "invalid length 0, expected struct Release with 4 elements"},
      {R"(["1"])", "invalid length 1, expected struct Release with 4 elements"},
      {R"(["1","u","h"])", "invalid length 3, expected struct Release with 4 elements"},
      {R"(["1","u","h",9,10])", "invalid length 5, expected struct Release with 4 elements"},
      {R"(["1","u","h",9,{"a":[]},[]])",
       "invalid length 6, expected struct Release with 4 elements"},
      {R"([1,"u","h",9])", "invalid type: integer `1`, expected a string"},
      {R"(["1","u","h","9"])", "invalid type: string \"9\", expected u64"},
  });
}

// A top-level scalar names the record in its error, and a string value is quoted and escaped again
// in the message.
TEST(JsonRecord, OtherKindsNameTheRecord) {
  expect_feed_errors({
      {R"("x")", "invalid type: string \"x\", expected struct Release"},
      {R"("a\"b\\c\n")", "invalid type: string \"a\\\"b\\\\c\\n\", expected struct Release"},
      {"null", "invalid type: null, expected struct Release"},
      {"true", "invalid type: boolean `true`, expected struct Release"},
      {"12", "invalid type: integer `12`, expected struct Release"},
      {"-2.5", "invalid type: floating point `-2.5`, expected struct Release"},
  });
}

// Any byte after the value other than white space, a NUL included, is trailing characters; a NUL
// before the value, or a text of only blanks, is an early end.
TEST(JsonRecord, OnlyWhiteSpaceMayFollow) {
  EXPECT_TRUE(json::decode<FeedRecord>(std::string(kFeed) + " \n\r\t").has_value());
  expect_feed_errors({
      {std::string(kFeed) + " x", "trailing characters"},
      {std::string(kFeed) + "{}", "trailing characters"},
      {std::string(kFeed) + ",", "trailing characters"},
      {std::string(kFeed) + std::string("\0", 1), "trailing characters"},
      {std::string(kFeed) + std::string(" \0 ", 3), "trailing characters"},
      {std::string("\0", 1) + std::string(kFeed), "EOF while parsing a value"},
      {"", "EOF while parsing a value"},
      {" \n\t\r", "EOF while parsing a value"},
  });
}

TEST(JsonRecord, InvalidJsonAnywhereFails) {
  // Each text fails for its own reason: bad syntax inside a skipped value, a missing brace, a
  // trailing comma, single quotes, a byte order mark, a lone surrogate, an invalid byte, a raw NUL
  // or line feed inside a string, and a comment.
  const std::vector<std::string> texts = {
      R"({"x":[1,2,}],"version":"1","url":"u","sha256":"h","size":1})",
      R"({"x":tru,"version":"1","url":"u","sha256":"h","size":1})",
      R"({"version":"1","url":"u","sha256":"h","size":1)",
      R"({"version":"1",})",
      R"({'version':"1"})",
      "\xEF\xBB\xBF" + std::string(kFeed),  // a byte order mark is not white space
      R"({"version":"\ud800","url":"u","sha256":"h","size":1})",
      "{\"version\":\"\xFF\",\"url\":\"u\",\"sha256\":\"h\",\"size\":1}",
      std::string("{\"version\":\"a\0b\",\"url\":\"u\",\"sha256\":\"h\",\"size\":1}", 49),
      "{\"version\":\"a\nb\",\"url\":\"u\",\"sha256\":\"h\",\"size\":1}",
      R"({"x":1 /* c */,"version":"1","url":"u","sha256":"h","size":1})",
  };
  for (const auto& text : texts) {
    auto r = json::decode<FeedRecord>(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_FALSE(r.error().empty());
    // The error must not carry the JSON library's exception prefix, and it must itself be valid
    // UTF-8 even when the input was not.
    EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
    EXPECT_TRUE(is_valid_utf8(r.error())) << r.error();
  }
}

// Numbers beyond the range of a double are valid JSON: skipped like any other value, and
// named as they stand where a field gets one.
TEST(JsonRecord, NumbersBeyondDoubleRange) {
  // 400 nines overflow both u64 and double.
  const std::string huge_integer(400, '9');
  // Skipped values may lie beyond double range, and the same digits inside a string are plain
  // text.
  auto skipped = json::decode<FeedRecord>(
      R"({"x":1e400,"y":[-1E+999,0.0,{"z":)" + huge_integer +
      R"(}],"version":"1e400 \" 1e400","url":"u","sha256":"h","w":-0.0e400000,"size":5})");
  ASSERT_TRUE(skipped.has_value()) << skipped.error();
  EXPECT_EQ(skipped->version, "1e400 \" 1e400");
  EXPECT_EQ(skipped->size, 5u);

  // In a field, an out-of-range exponent form is still named a floating point, while the huge
  // integer is echoed in full as an invalid value.
  expect_feed_errors({
      {R"({"version":"1","url":"u","sha256":"h","size":1e400})",
       "invalid type: floating point `1e400`, expected u64"},
      {R"({"x":0.0,"y":1e999,"version":"1","url":"u","sha256":"h","size":-2.5e999})",
       "invalid type: floating point `-2.5e999`, expected u64"},
      {R"({"version":"1","url":"u","sha256":"h","size":)" + huge_integer + "}",
       "invalid value: integer `" + huge_integer + "`, expected u64"},
      {R"(["1","u",1e400,9])", "invalid type: floating point `1e400`, expected a string"},
      {std::string(kFeed) + " 1e400", "trailing characters"},
  });
}

// A \u escape of a lone surrogate is valid JSON that no text field can hold: skipped like any
// other value, refused where a field or a record key gets it.
TEST(JsonRecord, LoneSurrogateEscapes) {
  // Lone surrogates are skipped in the values and nested keys of unknown fields.
  auto skipped = json::decode<FeedRecord>(
      R"({"x":"ab\ud83d","y":["\udc00\ud800x",{"\ud800":1}],"version":"\ud83d\ude00",)"
      R"("url":"\\ud800","sha256":"h","size":1})");
  ASSERT_TRUE(skipped.has_value()) << skipped.error();
  EXPECT_EQ(skipped->version, "\xF0\x9F\x98\x80");  // a pair still decodes
  EXPECT_EQ(skipped->url, "\\ud800");               // an escaped backslash, no escape

  // A lone surrogate fails in a known field, in a record-level key before it is even matched, in
  // the array form and at top level; two high halves in a row are still each lone.
  expect_feed_errors({
      {R"({"x":"\ud800","version":"\ud800","url":"u","sha256":"h","size":1})",
       "lone surrogate in a \\u escape"},
      {R"({"version":"a\udc00b","url":"u","sha256":"h","size":1})",
       "lone surrogate in a \\u escape"},
      {R"({"\ud800":1,"version":"1","url":"u","sha256":"h","size":1})",
       "lone surrogate in a \\u escape"},
      {R"(["1","u","\ud800\ud800",1])", "lone surrogate in a \\u escape"},
      {R"("\ud800")", "lone surrogate in a \\u escape"},
  });
}

TEST(JsonRecord, DefaultsOnlyWhenAbsent) {
  // In the array form a record may drop trailing optional fields, so the array holding only "c"
  // sets just id, and the defaults fill the rest.
  auto r = json::decode<EntryList>(
      R"({"entries":[{"id":"a"},{"title":"t","id":"b","unread":false},["c"],["d","t2"],["e","",false]]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->entries.size(), 5u);
  EXPECT_EQ(r->entries[0].id, "a");
  EXPECT_EQ(r->entries[0].title, "");
  EXPECT_TRUE(r->entries[0].unread);
  EXPECT_EQ(r->entries[1].title, "t");
  EXPECT_FALSE(r->entries[1].unread);
  EXPECT_EQ(r->entries[2].id, "c");
  EXPECT_TRUE(r->entries[2].unread);
  EXPECT_EQ(r->entries[3].title, "t2");
  EXPECT_FALSE(r->entries[4].unread);

  // An empty array is an EntryList with no fields given, and [[]] is one whose entries list is
  // empty; in [[[]]] the innermost [] must be an Entry, lacks the required id and fails with
  // length 0.
  for (const char* empty : {"{}", "[]", R"({"entries":[]})", "[[]]", "[[[]]]"}) {
    auto e = json::decode<EntryList>(empty);
    if (std::string_view(empty) == "[[[]]]") {
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error(), "invalid length 0, expected struct Entry with 3 elements");
    } else {
      ASSERT_TRUE(e.has_value()) << empty << ": " << e.error();
      EXPECT_TRUE(e->entries.empty());
    }
  }
}

TEST(JsonRecord, AnyFaultyElementFailsTheWhole) {
  struct Case {
    std::string text, error;
  };
  // One bad element fails the whole list, with nothing partial returned; entries, when present,
  // must be a sequence, and null is refused.
  const std::vector<Case> cases = {
      {R"({"entries":[{"id":"a"},{"title":"x"}]})", "missing field `id`"},
      {R"({"entries":[{"id":"a","unread":null}]})", "invalid type: null, expected a boolean"},
      {R"({"entries":[{"id":"a","unread":1}]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"entries":[{"id":"a","unread":"true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"entries":[{"id":"a","id":"a"}]})", "duplicate field `id`"},
      {R"({"entries":[["a","t",true,"extra"]]})",
       "invalid length 4, expected struct Entry with 3 elements"},
      {R"({"entries":[{"id":"a"},"b"]})", "invalid type: string \"b\", expected struct Entry"},
      {R"({"entries":null})", "invalid type: null, expected a sequence"},
      {R"({"entries":{"id":"a"}})", "invalid type: map, expected a sequence"},
      {R"({"entries":[],"entries":[]})", "duplicate field `entries`"},
  };
  for (const auto& c : cases) {
    auto r = json::decode<EntryList>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Gives depth opening brackets followed by as many closing ones; depth 2 gives [[]].
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonRecord, DeepNestingDoesNotExhaustTheStack) {
  constexpr std::size_t kDepth = 100000;
  // The nest is 100000 levels deep; skipped inside an unknown key, it leaves the record to decode
  // normally.
  auto skipped = json::decode<FeedRecord>(R"({"x":)" + nested_arrays(kDepth) +
                                          R"(,"version":"1","url":"u","sha256":"h","size":1})");
  ASSERT_TRUE(skipped.has_value()) << skipped.error();
  EXPECT_EQ(skipped->size, 1u);

  // At the top, the array form reads the first element as version, which meets a nested sequence.
  auto top = json::decode<FeedRecord>(nested_arrays(kDepth));
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error(), "invalid type: sequence, expected a string");

  // For EntryList the first element is entries, whose first Entry in array form meets a sequence
  // where its id string belongs.
  auto list = json::decode<EntryList>(nested_arrays(kDepth));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "invalid type: sequence, expected a string");

  // An unclosed nest of the same depth must fail.
  auto unclosed = json::decode<EntryList>(R"({"x":)" + std::string(kDepth, '['));
  EXPECT_FALSE(unclosed.has_value());
}

}  // namespace
}  // namespace velto
