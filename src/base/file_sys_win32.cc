#include "base/file_sys.h"

#include <fcntl.h>
#include <io.h>
#include <cerrno>
#include <cstdint>

#include "base/wide_win32.h"

namespace velto::file_sys {
namespace {

int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_DIRECTORY: return EISDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

// Appending with read, write and delete sharing, so that other writers and readers may hold
// the file at the same time (and delete it), and with no inheritance by child processes.
std::FILE* open_for_appending(const std::filesystem::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_for(::GetLastError());
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* f = ::_fdopen(fd, "ab");
  if (f == nullptr) ::_close(fd);  // closes the handle too
  return f;
}

}  // namespace

// "N": the descriptor is not inherited by processes we start.
std::FILE* open(const std::filesystem::path& path, Mode mode) {
  switch (mode) {
    case Mode::Read: return ::_wfopen(path.c_str(), L"rbN");
    case Mode::Write: return ::_wfopen(path.c_str(), L"wbN");
    case Mode::Append: return open_for_appending(path);
  }
  errno = EINVAL;
  return nullptr;
}

// Opening never waits: a pipe or a device is opened (or refused) at once and then told apart
// by its type; a folder opens too (backup semantics) so that it is "not regular" rather than
// a refused access.
RegularFile open_regular(const std::filesystem::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_for(::GetLastError());
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  if (!disk || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(handle);
    return {.file = nullptr, .regular = false, .size = 0};
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
    return {};
  }
  std::FILE* f = ::_fdopen(fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    ::_close(fd);
    errno = err;
    return {};
  }
  return {.file = f, .regular = true, .size = size};
}

bool flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::_commit(::_fileno(f)) == 0;
}

}  // namespace velto::file_sys
