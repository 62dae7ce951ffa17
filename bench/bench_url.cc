// URL parses per second over the inputs of the URL conformance data.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "../tests/net/url_test_data.h"
#include "net/url.h"

namespace {

using velto::net::Url;

// One conformance case: its input text and, if the case has one, its already parsed base.
struct Input {
  std::string text;
  std::optional<Url> base;
};

std::vector<Input> load_inputs() {
  std::vector<Input> inputs;
  auto cases = velto::test::load_url_cases();
  // If the cases cannot be loaded, the result is empty, so the benchmark times nothing.
  if (!cases) return inputs;
  for (const auto& c : *cases) {
    Input input{c.input, std::nullopt};
    if (c.base) {
      auto base = Url::parse(*c.base);
      // A base that fails to parse leaves base empty, and the input is then parsed without a base.
      if (base) input.base = std::move(*base);
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

void BM_UrlParseConformanceInputs(benchmark::State& state) {
  if (!std::filesystem::exists(velto::test::url_test_data_path())) {
    state.SkipWithError("URL conformance data missing; nothing to measure");
    return;
  }
  // Static, so the data loads once per process, outside the timed loop.
  static const std::vector<Input> inputs = load_inputs();
  for (auto _ : state) {
    for (const Input& input : inputs) {
      auto url = Url::parse(input.text, input.base ? &*input.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  // One item is one URL parse, so iterations times the input count.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_UrlParseConformanceInputs);

}  // namespace

BENCHMARK_MAIN();
