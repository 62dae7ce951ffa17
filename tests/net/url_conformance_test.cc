// Every case of the public URL conformance data (web-platform-tests urltestdata.json).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "net/url.h"
#include "url_test_data.h"

namespace velto::net {
namespace {

using test::UrlCase;

// Inputs known to differ, each with its reason. Keep empty unless a case cannot pass.
const std::map<std::string, std::string>& known_failures() {
  static const std::map<std::string, std::string> known;
  return known;
}

// The data's fields, made from our accessors.
std::string field(const Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "protocol") return url.scheme() + ":";
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "hostname") return url.host();
  if (name == "port") return url.port() ? std::to_string(*url.port()) : "";
  if (name == "host")
    return url.port() ? fmt::format("{}:{}", url.host(), *url.port()) : url.host();
  if (name == "pathname") return url.path();
  // The data writes an empty query or fragment like a missing one.
  if (name == "search")
    return url.query().value_or("").empty() ? "" : fmt::format("?{}", *url.query());
  if (name == "hash")
    return url.fragment().value_or("").empty() ? "" : fmt::format("#{}", *url.fragment());
  return {};
}

// Empty when the case passes, else what differed.
std::string check_case(const UrlCase& c) {
  std::optional<Url> base;
  if (c.base) {
    auto parsed = Url::parse(*c.base);
    if (!parsed) return fmt::format("base failed: {}", parsed.error());
    base = std::move(*parsed);
  }
  auto url = Url::parse(c.input, base ? &*base : nullptr);
  const bool must_fail = c.expected.value("failure", false);
  if (must_fail) return url ? fmt::format("parsed as {}, expected failure", url->href()) : "";
  if (!url) return fmt::format("failed: {}", url.error());
  std::string diff;
  for (const char* name : {"href", "protocol", "username", "password", "host", "hostname", "port",
                           "pathname", "search", "hash"}) {
    if (!c.expected.contains(name)) continue;
    const std::string want = c.expected.at(name).get<std::string>();
    const std::string got = field(*url, name);
    if (got != want) diff += fmt::format(" {}: got \"{}\" want \"{}\";", name, got, want);
  }
  return diff;
}

TEST(UrlConformance, AllCasesOfTheConformanceData) {
  auto cases = test::load_url_cases();
  ASSERT_TRUE(cases.has_value()) << "conformance data missing: " << test::url_test_data_path();
  std::size_t passed = 0;
  std::vector<std::string> unexpected;
  for (const UrlCase& c : *cases) {
    const std::string diff = check_case(c);
    if (diff.empty()) {
      ++passed;
      continue;
    }
    const auto known = known_failures().find(c.input);
    const std::string line =
        fmt::format("  {:?} (base {:?}): {}", c.input, c.base.value_or("null"), diff);
    std::printf("%s%s\n", line.c_str(), known == known_failures().end() ? "" : " [known]");
    if (known == known_failures().end()) unexpected.push_back(line);
  }
  std::printf("url conformance: %zu/%zu passed\n", passed, cases->size());
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " unexpected failures";
}

}  // namespace
}  // namespace velto::net
