// Base library speed: version parse and compare, inbox-sized JSON decoding, SHA-256 rate.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/semver.h"
#include "base/sha256.h"

namespace {

// Covers plain releases, pre-releases, build metadata and a major part at the largest 64-bit
// unsigned value; every entry must parse, since BM_VersionCompare dereferences each result without
// a check.
const std::vector<std::string> kVersions = {"0.0.101",
                                            "1.2.3",
                                            "1.0.0-alpha",
                                            "1.0.0-alpha.1",
                                            "1.0.0-beta.11",
                                            "1.0.0-rc.1+build.5",
                                            "10.20.30",
                                            "2.0.0+20261212.abc",
                                            "18446744073709551615.0.0",
                                            "1.0.0-x.7.z.92"};

void BM_VersionParse(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps through the ten inputs, so each iteration parses the next string: iteration
    // 12 parses entry 2.
    auto v = velto::Version::parse(kVersions[i++ % kVersions.size()]);
    // Keeps the parse from being dropped as unused.
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionParse);

void BM_VersionCompare(benchmark::State& state) {
  std::vector<velto::Version> parsed;
  // Parsing happens before the timed loop, so only comparison is measured.
  for (const auto& text : kVersions) parsed.push_back(*velto::Version::parse(text));
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& a = parsed[i % parsed.size()];
    // Since 7 and 10 share no factor, b walks every entry; a equals b only if 6i+3 ≡ 0 (mod 10),
    // which no i solves. For example, i=0 compares entries 0 and 3, and i=1 compares entries 1 and
    // 0.
    const auto& b = parsed[(i * 7 + 3) % parsed.size()];
    ++i;
    benchmark::DoNotOptimize(a <=> b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionCompare);

// delivery_id is marked required and the other keys optional; the generated text's created_at key
// has no field here.
struct InboxEntry {
  std::string delivery_id, title, body, preview;
  bool unread = true;
  static constexpr std::string_view json_name = "InboxEntry";
  static constexpr auto json_fields() {
    return std::tuple{velto::json::required("delivery_id", &InboxEntry::delivery_id),
                      velto::json::optional("title", &InboxEntry::title),
                      velto::json::optional("body", &InboxEntry::body),
                      velto::json::optional("preview", &InboxEntry::preview),
                      velto::json::optional("unread", &InboxEntry::unread)};
  }
};

// The top-level object: its only field is the "items" array of entries.
struct InboxBody {
  std::vector<InboxEntry> items;
  static constexpr std::string_view json_name = "InboxBody";
  static constexpr auto json_fields() {
    return std::tuple{velto::json::optional("items", &InboxBody::items)};
  }
};

// Doubled braces are literal braces in fmt. For i=5 the entry gets delivery_id
// "dlv_00000005_6f1c2a", unread true (5 % 3 != 0) and minute 05. For i=0, unread is false.
std::string inbox_body(int items) {
  std::string out = R"({"items":[)";
  for (int i = 0; i < items; ++i) {
    // A comma goes before every entry but the first.
    if (i > 0) out += ',';
    out += fmt::format(
        R"({{"delivery_id":"dlv_{:08d}_6f1c2a","title":"项目周报 第{}期：进度与风险",)"
        R"("body":"本周完成了需求评审和接口联调，下周计划进入测试阶段。请各位在周五前补充各自模块的说明。",)"
        R"("preview":"本周完成了需求评审和接口联调…","unread":{},"created_at":"2026-12-12T14:{:02d}:00Z"}})",
        i, i, i % 3 != 0 ? "true" : "false", i % 60);
  }
  // With zero items the result is {"items":[]}.
  out += "]}";
  return out;
}

void BM_JsonInbox200(benchmark::State& state) {
  // Built once, outside the timed loop, so only decoding is measured.
  const std::string body = inbox_body(200);
  for (auto _ : state) {
    auto decoded = velto::json::decode<InboxBody>(body);
    // The count check catches a decode that succeeds but loses entries.
    if (!decoded || decoded->items.size() != 200) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  // The reported rate is bytes of JSON text decoded per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsonInbox200)->Unit(benchmark::kMicrosecond);

// 200 MiB is 209,715,200 bytes.
constexpr std::size_t kShaBytes = 200u * 1024 * 1024;

void BM_Sha256_200MiB(benchmark::State& state) {
  // The buffer is filled once, before timing starts.
  const std::string data(kShaBytes, '\x5a');
  for (auto _ : state) benchmark::DoNotOptimize(velto::sha256_hex(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
// A single iteration is long, so a minimum time of one second gives several runs.
BENCHMARK(BM_Sha256_200MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Streams a file named by VELTO_BENCH_SHA256_FILE, the way `openssl dgst` reads it.
void BM_Sha256_File(benchmark::State& state) {
  const char* path = std::getenv("VELTO_BENCH_SHA256_FILE");
  if (path == nullptr) {
    state.SkipWithError("VELTO_BENCH_SHA256_FILE not set");
    return;
  }
  std::vector<char> buf(std::size_t{1} << 16);  // small enough to stay in cache
  // Summed across all iterations, unlike the other benchmarks, which multiply by the iteration
  // count.
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Reopened each iteration, so every hash reads the file from its start and includes the open.
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the file");
      return;
    }
    velto::Sha256 h;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      h.update(std::string_view(buf.data(), n));
      bytes += static_cast<std::int64_t>(n);
    }
    std::fclose(f);
    benchmark::DoNotOptimize(h.finish_hex());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Sha256_File)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
