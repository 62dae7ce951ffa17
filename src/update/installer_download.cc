#include "update/installer_download.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/files.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/utf16.h"
#include "app/data_dirs.h"
#include "app/log.h"

namespace velto {
namespace fs = std::filesystem;

namespace {

// Characters that must not be in a file name on Windows or inside the launcher's quotes.
bool unsafe_name_char(unsigned char c) {
  return c < 0x20 || c == 0x7f ||
         std::string_view(R"(<>:"/\|?*%)").find(static_cast<char>(c)) != std::string_view::npos;
}

// The lower-case digest of a file of exactly `length` bytes, read in pieces; none when it
// cannot be read or has another length.
std::optional<std::string> file_digest_if_length(const fs::path& path, std::uint64_t length) {
  Sha256 digest;
  std::uint64_t total = 0;
  Status read = read_file_pieces(path, length, [&](std::string_view piece) {
    total += piece.size();
    digest.update(piece);
  });
  if (!read || total != length) return std::nullopt;
  return digest.finish_hex();
}

}  // namespace

std::optional<fs::path> updates_dir() {
  std::optional<fs::path> dir = local_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "updates";
}

Result<fs::path> installer_path(const fs::path& dir, std::string_view version) {
  const std::string name = fmt::format("VeltoNote-{}.exe", version);
  for (const char c : name) {
    if (unsafe_name_char(static_cast<unsigned char>(c))) {
      return fail(fmt::format("installer file name not allowed: {}", name));
    }
  }
  const fs::path path = dir / path_from_utf8(name);
  if (path.parent_path() != dir || path.filename() != path_from_utf8(name)) {
    return fail(fmt::format("installer file name not allowed: {}", name));
  }
  return path;
}

std::optional<fs::path> find_cached_installer(const Release& release) {
  std::optional<fs::path> dir = updates_dir();
  if (!dir) return std::nullopt;
  Result<fs::path> path = installer_path(*dir, release.version);
  if (!path) return std::nullopt;
  std::optional<std::string> digest = file_digest_if_length(*path, release.size);
  if (!digest || *digest != normalized_sha256(release.sha256)) return std::nullopt;
  return *path;
}

void remove_stale_installers(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // An entry that cannot be examined or removed is passed over; only a listing that breaks
  // off (the iterator is then at its end) ends the walk.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const std::string ext = path_to_utf8(entry.extension());  // "" for ".exe" alone
    if (ext.size() != 4 || !is_valid_utf8(ext) || ascii_lower(ext) != ".exe") continue;
    std::error_code kind_error;
    const fs::file_status kind = fs::symlink_status(entry, kind_error);
    if (kind_error || kind.type() == fs::file_type::directory) continue;
    std::error_code ignored;
    fs::remove(entry, ignored);
  }
}

Result<PendingInstaller> download_installer(const net::HttpClient& client,
                                            std::chrono::milliseconds timeout,
                                            const Release& release, std::stop_token stop) {
  std::optional<fs::path> dir = updates_dir();
  if (!dir) return fail("LOCALAPPDATA missing");
  Result<fs::path> path = installer_path(*dir, release.version);
  if (!path) return fail(path.error());
  if (Status made = create_dirs(*dir); !made) {
    return fail(fmt::format("create updates dir: {}", made.error()));
  }
  remove_stale_installers(*dir);

  net::HttpRequest request;
  request.timeout = timeout;
  request.stop = stop;
  Result<net::HttpResponse> response = client.get(
      append_query(release.url, fmt::format("v={}", release.version)), std::move(request));
  if (!response) return fail(fmt::format("download send: {}", response.error()));
  if (response->status() < 200 || response->status() > 299) {
    return fail(fmt::format("download status {}", net::status_text(response->status())));
  }
  // The installer is held once: room for the announced size and the one byte more that tells
  // a longer body, reserved up front. The digest reads each piece there as it arrives and the
  // write reads the same buffer; the digest counts only once the length is right.
  const auto held = static_cast<std::size_t>(release.size) + 1;
  Sha256 digest;
  Result<std::string> body =
      response->read_body(held, held, [&](std::string_view piece) { digest.update(piece); });
  if (!body) return fail(fmt::format("download body: {}", body.error()));
  if (body->size() > release.size) {
    return fail(
        fmt::format("size mismatch expected={} actual=at least {}", release.size, body->size()));
  }
  if (body->size() != release.size) {
    return fail(fmt::format("size mismatch expected={} actual={}", release.size, body->size()));
  }
  const std::string actual = digest.finish_hex();
  if (actual != normalized_sha256(release.sha256)) {
    return fail(fmt::format("sha256 mismatch expected={} actual={}", release.sha256, actual));
  }
  if (Status written = write_file(*path, *body); !written) {
    return fail(fmt::format("write installer: {}", written.error()));
  }
  std::error_code ec;
  const std::uintmax_t length = fs::file_size(*path, ec);
  log_line(
      fmt::format("update: download done version={} bytes={}", release.version, ec ? 0 : length));
  return PendingInstaller{release.version, path_to_utf8(*path)};
}

}  // namespace velto
