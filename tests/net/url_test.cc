// What the product relies on: start page and installer addresses, host kinds, error texts,
// and host cases beyond the conformance data (UTS #46 as the URL rules set it up).
#include "net/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velto::net {
namespace {

struct Good {
  const char* input;
  const char* base;  // nullptr: none
  const char* href;
  const char* host;
  HostKind kind;
  std::optional<std::uint16_t> port;
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Result<Url> parse_with(const char* input, const char* base) {
  if (base == nullptr) return Url::parse(input);
  auto b = Url::parse(base);
  if (!b) return b;
  return Url::parse(input, &*b);
}

TEST(Url, ParsesTheAddressesTheProductUses) {
  const Good cases[] = {
      {"https://note.velto.work/assistant", nullptr, "https://note.velto.work/assistant",
       "note.velto.work", HostKind::Domain, std::nullopt, "/assistant", std::nullopt, std::nullopt},
      {"http://host:8080/x/assistant", nullptr, "http://host:8080/x/assistant", "host",
       HostKind::Domain, 8080, "/x/assistant", std::nullopt, std::nullopt},
      {"https://x.y:443/a", nullptr, "https://x.y/a", "x.y", HostKind::Domain, std::nullopt, "/a",
       std::nullopt, std::nullopt},
      {"https://Download.Velto.Work/Downloads/A.EXE", nullptr,
       "https://download.velto.work/Downloads/A.EXE", "download.velto.work", HostKind::Domain,
       std::nullopt, "/Downloads/A.EXE", std::nullopt, std::nullopt},
      {"HTTPS://download.velto.work:8443/downloads/x.exe?v=1.2.3", nullptr,
       "https://download.velto.work:8443/downloads/x.exe?v=1.2.3", "download.velto.work",
       HostKind::Domain, 8443, "/downloads/x.exe", "v=1.2.3", std::nullopt},
      // Blanks inside the text stay and are encoded; at both ends they go.
      {"https://x.y/  /assistant", nullptr, "https://x.y/%20%20/assistant", "x.y", HostKind::Domain,
       std::nullopt, "/%20%20/assistant", std::nullopt, std::nullopt},
      {" \thttps://x.y/assis\ntant \n", nullptr, "https://x.y/assistant", "x.y", HostKind::Domain,
       std::nullopt, "/assistant", std::nullopt, std::nullopt},
      {"https://x.y", nullptr, "https://x.y/", "x.y", HostKind::Domain, std::nullopt, "/",
       std::nullopt, std::nullopt},
      {"https://x.y/?#", nullptr, "https://x.y/?#", "x.y", HostKind::Domain, std::nullopt, "/", "",
       ""},
      {"https://u:p%40@x.y/a?q=1 2#f g", nullptr, "https://u:p%40@x.y/a?q=1%202#f%20g", "x.y",
       HostKind::Domain, std::nullopt, "/a", "q=1%202", "f%20g"},
      {"../c/./d/%2e%2E/e?q#f", "https://note.velto.work/a/b/", "https://note.velto.work/a/c/e?q#f",
       "note.velto.work", HostKind::Domain, std::nullopt, "/a/c/e", "q", "f"},
      {"http://192.168.0.1:80/", nullptr, "http://192.168.0.1/", "192.168.0.1", HostKind::Ipv4,
       std::nullopt, "/", std::nullopt, std::nullopt},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", HostKind::Ipv4, std::nullopt,
       "/", std::nullopt, std::nullopt},
      {"http://[2001:DB8:0:0:1:0:0:1]:8080/", nullptr, "http://[2001:db8::1:0:0:1]:8080/",
       "[2001:db8::1:0:0:1]", HostKind::Ipv6, 8080, "/", std::nullopt, std::nullopt},
      {"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/", "[::ffff:102:304]",
       HostKind::Ipv6, std::nullopt, "/", std::nullopt, std::nullopt},
      {"file:///C|/x/../..", nullptr, "file:///C:/", "", HostKind::Empty, std::nullopt, "/C:/",
       std::nullopt, std::nullopt},
      {"sc://Host%41/p", nullptr, "sc://Host%41/p", "Host%41", HostKind::Opaque, std::nullopt, "/p",
       std::nullopt, std::nullopt},
      {"mailto:Someone@x.y", nullptr, "mailto:Someone@x.y", "", HostKind::None, std::nullopt,
       "Someone@x.y", std::nullopt, std::nullopt},
      {"sc:/.//p", nullptr, "sc:/.//p", "", HostKind::None, std::nullopt, "//p", std::nullopt,
       std::nullopt},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_with(c.input, c.base);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->host_kind(), c.kind);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(Url, GivesTheSchemeCredentialsAndSpecialness) {
  auto url = Url::parse("WSS://Joe:Secret@Example.com/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "wss");
  EXPECT_EQ(url->username(), "Joe");
  EXPECT_EQ(url->password(), "Secret");
  EXPECT_TRUE(url->is_special());

  auto other = Url::parse("web+demo://x/");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->scheme(), "web+demo");
  EXPECT_FALSE(other->is_special());
  EXPECT_EQ(*Url::parse("https://x.y/a/../b"), *Url::parse("https://x.y/b"));
}

TEST(Url, FailsWithAShortReason) {
  const struct {
    const char* input;
    const char* base;
    const char* error;
  } cases[] = {
      {"/assistant", nullptr, "relative URL without a base"},
      {"note.velto.work/assistant", nullptr, "relative URL without a base"},
      {"", nullptr, "relative URL without a base"},
      {"x", "mailto:a@b", "relative URL without a base"},
      {"http://host:65536/", nullptr, "invalid port number"},
      {"http://host:8a/", nullptr, "invalid port number"},
      {"http://exa mple.com/", nullptr, "invalid domain character"},
      {"http://a%25b/", nullptr, "invalid domain character"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
      {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http:///", nullptr, "empty host"},
      {"http://user@/", nullptr, "empty host"},
      {"http://:80/", nullptr, "empty host"},
      {"sc://a b/", nullptr, "invalid host character"},
      {"http://\xEF\xB7\x90zyx.com/", nullptr, "invalid international domain name"},
      {"http://xn--pokxncvks/", nullptr, "invalid international domain name"},
      // A NUL inside a label with non-ASCII text must not cut the label short.
      {"http://\xC3\xBC%00evil/", nullptr, "invalid domain character"},
      {"http://a%00\xC3\xBC/", nullptr, "invalid domain character"},
      {"http://\xC3\xBC\xEF\xBC\x83"
       "b.com/",
       nullptr, "invalid domain character"},  // U+FF03: #
      {"http://\xC3\xBC%3Cb.com/", nullptr, "invalid domain character"},
      // Forbidden code points are refused before IDNA, which would refuse the "xn--" label.
      {"http://a<b.xn--/", nullptr, "invalid domain character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_with(c.input, c.base);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error(), c.error);
  }
}

// Domain to ASCII as the URL standard sets UTS #46 up: no hyphen rules, no STD3 rules,
// non-transitional, bidi and joiner checks on.
TEST(Url, MapsInternationalDomainNames) {
  const struct {
    const char* input;
    const char* host;  // nullptr: must fail
  } cases[] = {
      {"http://\xC3\x89X.com/", "xn--x-9fa.com"},
      {"http://fa\xC3\x9F.de/", "xn--fa-hia.de"},   // ß kept (non-transitional)
      {"http://\xE2\x98\x83.net/", "xn--n3h.net"},  // U+2603: UTS #46 valid, IDNA2008 not
      {"http://XN--n3h.net/", "xn--n3h.net"},
      {"http://-x.com/", "-x.com"},  // hyphens at the ends are allowed
      {"http://ab--cd.com/", "ab--cd.com"},
      {"http://ab--\xC3\xA7.com/", "xn--ab---3oa.com"},  // no hyphen rules
      {"http://XN--ab---3oa.com/", "xn--ab---3oa.com"},
      {"http://-\xC3\x87-/", "xn-----4ia"},
      {"http://\xEF\xBC\xA7-x/", "g-x"},  // fullwidth G maps to g
      {"http://a_b$.com/", "a_b$.com"},   // no STD3 rules
      {"http://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.com/", "xn--mgbh0fb.com"},
      {"http://a.\xC2\xAD.b/", "a..b"},    // soft hyphen maps to nothing
      {"http://\xC2\xAD/", nullptr},       // ... and an empty result fails
      {"http://\xD9\xA1/", nullptr},       // bidi: a label may not start with AN
      {"http://a\xE2\x80\x8D/", nullptr},  // ZWJ without its context
      {"http://xn--/", nullptr},
      {"http://a~\xE4\xB8\xAD/", "xn--a~-ry2c"},  // ASCII punctuation beside non-ASCII
      {"http://stra\xE1\xBA\x9E"
       "e.de/",
       "xn--strae-oqa.de"},                      // capital sharp s maps to ß, which is kept
      {"http://\xCF\x82.gr/", "xn--3xa.gr"},     // final sigma kept
      {"http://e\xCC\x81.com/", "xn--9ca.com"},  // normalised to NFC
      {"http://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7/",
       "xn--11b2ezcw70k"},                                        // ZWJ after virama
      {"http://\xD9\x83\xE2\x80\x8C\xD8\xA7/", "xn--mgb9cv31i"},  // ZWNJ between joining letters
      {"http://a\xE2\x80\x8C"
       "b/",
       nullptr},  // ZWNJ between Latin letters
      {"http://\xCC\x81"
       "a/",
       nullptr},  // starts with a mark
      // A-labels are decoded and checked like any other label.
      {"http://xn--lsh/", nullptr},                // U+2480: mapped, so not valid in an A-label
      {"http://xn--n--fa-hia.example/", nullptr},  // decodes to a label with the ACE prefix
      {"http://xn--abc-/", nullptr},               // decodes to plain ASCII
      {"http://xn---zca/", nullptr},               // a leading delimiter is no delimiter
      {"http://xn--e-xbb/", nullptr},              // decodes to a text not in NFC
      {"http://xn--zca.xn--3xa/", "xn--zca.xn--3xa"},
      // Bidi rules hold for every label once one label is right-to-left.
      {"http://-x-.\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.com/", nullptr},
      {"http://a.b.\xD9\xA1/", nullptr},
      {"http://\xD8\xA7"
       "1\xD9\xA1/",
       nullptr},                                  // a right-to-left label with both EN and AN
      {"http://xn--u-noc/", nullptr},             // "u" then an Arabic letter
      {"http://\xD7\x90..b/", "xn--4db..b"},      // an empty label is not checked
      {"http://\xF0\x9F\x92\xA9.123/", nullptr},  // ends in a number: not IPv4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    if (c.host == nullptr) {
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->host_kind(), HostKind::Domain);
  }
}

}  // namespace
}  // namespace velto::net
