#include "base/files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/file_sys.h"

namespace velto {
namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

Status write_bytes(const fs::path& path, std::string_view bytes, file_sys::Mode mode, bool sync) {
  errno = 0;
  const file_sys::RegularFile opened = file_sys::open_regular(path, mode);
  if (!opened.regular) return fail("not a regular file");
  if (opened.file == nullptr) return fail(errno_text());
  std::FILE* f = opened.file;
  bool short_write = false;
  if (mode == file_sys::Mode::Append) {
    // Unbuffered appends go out in one write, so lines of concurrent writers stay whole.
    std::setvbuf(f, nullptr, _IONBF, 0);
    short_write = std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
  } else {
    // Large contents go in pieces: one write of hundreds of MiB can stall for most of a second
    // in the kernel's page cache, where pieces of 64 KiB pass at full speed.
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = 0; at < bytes.size() && !short_write; at += kPiece) {
      const std::size_t n = std::min(kPiece, bytes.size() - at);
      short_write = std::fwrite(bytes.data() + at, 1, n, f) != n;
    }
  }
  int err = short_write ? errno : 0;
  // The data must be on disk before a rename makes it the file's content.
  if (sync && err == 0 && !file_sys::flush_to_disk(f)) err = errno;
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (short_write || err != 0) return fail(std::strerror(err != 0 ? err : EIO));
  return {};
}

}  // namespace

Status create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return {};
}

Status read_file_pieces(const fs::path& path, std::uint64_t max_bytes,
                        const std::function<void(std::string_view)>& piece) {
  errno = 0;
  const file_sys::RegularFile opened = file_sys::open_regular(path);
  if (!opened.regular) return fail("not a regular file");
  if (opened.file == nullptr) return fail(errno_text());
  std::FILE* f = opened.file;
  const auto too_large = [&] {
    std::fclose(f);
    return fail(fmt::format("larger than {} bytes", max_bytes));
  };
  if (opened.size > max_bytes) return too_large();
  constexpr std::size_t kPiece = 65536;
  std::vector<char> buf(max_bytes < kPiece ? static_cast<std::size_t>(max_bytes) + 1 : kPiece);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    total += n;
    // One byte past the cap is enough to know the file is longer; nothing more is read.
    if (total > max_bytes) return too_large();
    if (n > 0) piece(std::string_view(buf.data(), n));
    if (n < buf.size()) break;
  }
  const bool bad = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (bad) return fail(std::strerror(err != 0 ? err : EIO));
  return {};
}

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  std::string out;
  Status read = read_file_pieces(path, max_bytes, [&](std::string_view bytes) {
    if (out.empty()) out.reserve(bytes.size());
    out.append(bytes);
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

Status write_file(const fs::path& path, std::string_view bytes) {
  return write_bytes(path, bytes, file_sys::Mode::Write, false);
}

Status append_file(const fs::path& path, std::string_view bytes) {
  return write_bytes(path, bytes, file_sys::Mode::Append, false);
}

Status atomic_replace(const fs::path& path, const fs::path& tmp, std::string_view bytes) {
  std::error_code ec;
  // A stale temporary file is never reused: whatever it is (a FIFO, a file with odd
  // permissions), the new one is made afresh with the usual mode.
  fs::remove(tmp, ec);
  if (auto written = write_bytes(tmp, bytes, file_sys::Mode::CreateNew, true); !written) {
    fs::remove(tmp, ec);
    return written;
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail(ec.message());
  }
  return {};
}

Result<fs::file_status> path_metadata(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return fail(ec.message());
  return st;
}

}  // namespace velto
