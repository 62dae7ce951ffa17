#include "net/url_punycode.h"

#include <gtest/gtest.h>

namespace velto::net::url_detail {
namespace {

TEST(Punycode, EncodesAndDecodesKnownLabels) {
  const struct {
    std::u32string unicode;
    const char* encoded;
  } cases[] = {
      {U"b\u00FCcher", "bcher-kva"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", "Proprostnemluvesky-uyb24dma41a"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"-\u00E7-", "---4ia"},
      {U"\U0001F4A9", "ls8h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(punycode_encode(c.unicode), c.encoded);
    EXPECT_EQ(punycode_decode(c.encoded), c.unicode);
  }
}

TEST(Punycode, RefusesBadInput) {
  for (const char* bad :
       {"a\xC3\xA7-kva", "kva!", "99999999999", "zzzzzzzzzzzzzzzzzzzzzzzzzzz", "-9", "-zca",
        "a-rc4g"}) {  // "a" then U+D800: a surrogate is no code point
    SCOPED_TRACE(bad);
    EXPECT_FALSE(punycode_decode(bad).has_value());
  }
}

}  // namespace
}  // namespace velto::net::url_detail
