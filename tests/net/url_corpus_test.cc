// URL parsing against a reference parser's results on mutated inputs, IDNA-heavy hosts among
// them (bench/url_corpus.mjs writes the corpus). VELTO_URL_CORPUS names a larger corpus to
// check instead of the one in tests/net/data.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "net/url.h"

namespace velto::net {
namespace {

std::string corpus_path() {
  const char* chosen = std::getenv("VELTO_URL_CORPUS");
  return chosen != nullptr && *chosen != '\0' ? chosen
                                              : VELTO_SOURCE_DIR "/tests/net/data/url_corpus.jsonl";
}

// Empty when our result is the expected one, else what differed.
std::string check_line(const nlohmann::json& c) {
  const std::string input = c.at("input").get<std::string>();
  std::optional<Url> base;
  if (c.at("base").is_string()) {
    auto parsed = Url::parse(c.at("base").get<std::string>());
    if (!parsed) return fmt::format("base failed: {}", parsed.error());
    base = std::move(*parsed);
  }
  auto url = Url::parse(input, base ? &*base : nullptr);
  const auto& want = c.at("href");
  if (want.is_null())
    return url ? fmt::format("parsed as {:?}, expected failure", url->href()) : "";
  if (!url) return fmt::format("failed ({}), expected {:?}", url.error(), want.get<std::string>());
  if (url->href() != want.get<std::string>()) {
    return fmt::format("got {:?}, expected {:?}", url->href(), want.get<std::string>());
  }
  return "";
}

TEST(UrlCorpus, EveryCaseGivesTheReferenceResult) {
  const std::string path = corpus_path();
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "corpus missing: " << path;
  std::size_t total = 0, differences = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) continue;
    ++total;
    const nlohmann::json c = nlohmann::json::parse(line);
    const std::string diff = check_line(c);
    if (diff.empty()) continue;
    if (++differences <= 50) {
      ADD_FAILURE() << fmt::format(
          "{:?} (base {:?}): {}", c.at("input").get<std::string>(),
          c.at("base").is_string() ? c.at("base").get<std::string>() : "null", diff);
    }
  }
  std::printf("url corpus: %zu cases, %zu differences\n", total, differences);
  EXPECT_GT(total, 0u);
  EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace velto::net
