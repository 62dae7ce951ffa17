// The installer download on its own: one download of the file at URL, announced with its size
// and digest, into a fresh updates folder. Prints the wall time of the download and the peak
// resident memory above the process's level just before it.
//   bench_download <url> <size> <sha256>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/http_client.h"
#include "update/installer_download.h"

namespace {

namespace fs = std::filesystem;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: bench_download <url> <size> <sha256>\n", stderr);
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "velto-bench-download-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  ::setenv("LOCALAPPDATA", root.c_str(), 1);
  ::unsetenv("APPDATA");  // log lines to standard error only

  velto::net::HttpClientOptions options;
  options.timeout = std::chrono::seconds(velto::DOWNLOAD_TIMEOUT_SECS);
  velto::Result<velto::net::HttpClient> client = velto::net::HttpClient::build(options);
  if (!client) return 1;
  velto::Release release{
      .version = "9.9.9", .url = argv[1], .sha256 = argv[3], .size = std::stoull(argv[2])};

  // Peak memory counts from here.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseline = status_kib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  velto::Result<velto::PendingInstaller> done = velto::download_installer(
      *client, std::chrono::seconds(velto::DOWNLOAD_TIMEOUT_SECS), release, {});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const long peak = status_kib("VmHWM");
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!done) {
    std::fprintf(stderr, "download failed: %s\n", done.error().c_str());
    return 1;
  }
  std::printf("%s\n", fmt::format("download_seconds={:.3f} peak_rss_above_baseline_mib={:.1f}",
                                  took.count(), (peak - baseline) / 1024.0)
                          .c_str());
  return 0;
}
