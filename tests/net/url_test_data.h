#pragma once
// Reads the URL conformance cases (urltestdata.json); shared by the test and the benchmark.
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velto::test {

inline const char* url_test_data_path() {
  return VELTO_SOURCE_DIR "/tests/net/data/urltestdata.json";
}

struct UrlCase {
  std::string input;
  std::optional<std::string> base;
  nlohmann::json expected;  // the whole case object
};

// The data holds lone UTF-16 surrogate escapes, which browsers turn into U+FFFD before
// parsing; nlohmann/json refuses them, so they are replaced here first.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto unit_at = [&text](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    try {
      return std::stol(text.substr(i + 2, 4), nullptr, 16);
    } catch (const std::exception&) {
      return -1;
    }
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);  // an escaped character, possibly a backslash
      i += 2;
      continue;
    }
    long unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long next = unit_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out += text[i];
    ++i;
  }
  return out;
}

// The cases in file order (comment strings skipped); nullopt when the file is missing.
inline std::optional<std::vector<UrlCase>> load_url_cases() {
  std::ifstream file(url_test_data_path(), std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  nlohmann::json data = nlohmann::json::parse(replace_lone_surrogates(text.str()));
  std::vector<UrlCase> cases;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    UrlCase c{entry.at("input").get<std::string>(), std::nullopt, entry};
    if (entry.contains("base") && entry.at("base").is_string())
      c.base = entry.at("base").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace velto::test
