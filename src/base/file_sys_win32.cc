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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    default: return EIO;
  }
}

struct Opening {
  DWORD access;
  DWORD share;
  DWORD disposition;
  DWORD flags;
  int fd_flags;
  const wchar_t* stdio_mode;
};

// Appending shares reading, writing and deleting, so that other writers and readers may hold
// the log at the same time (and delete it). A folder opens for reading (backup semantics) so
// that it is "not regular" rather than a refused access. Writing opens an existing file
// without truncating it: only a file found to be on the disk is cut.
Opening opening_for(Mode mode) {
  constexpr DWORD kShareRw = FILE_SHARE_READ | FILE_SHARE_WRITE;
  switch (mode) {
    case Mode::Read:
      return {GENERIC_READ,          kShareRw, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
              _O_RDONLY | _O_BINARY, L"rb"};
    case Mode::Write:
      return {GENERIC_WRITE, kShareRw, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, _O_BINARY, L"wb"};
    case Mode::Append:
      return {FILE_APPEND_DATA | SYNCHRONIZE, kShareRw | FILE_SHARE_DELETE, OPEN_ALWAYS,
              FILE_ATTRIBUTE_NORMAL,          _O_APPEND | _O_BINARY,        L"ab"};
    case Mode::CreateNew:
      return {GENERIC_WRITE, kShareRw, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, _O_BINARY, L"wb"};
  }
  return {GENERIC_READ, kShareRw, OPEN_EXISTING, 0, _O_RDONLY | _O_BINARY, L"rb"};
}

}  // namespace

// Opening never waits: a pipe or a device is opened (or refused) at once and then told apart
// by its type. Handles made here are never inherited by programs we start.
RegularFile open_regular(const std::filesystem::path& path, Mode mode) {
  const Opening how = opening_for(mode);
  // Every mode reads the attributes: telling a file on the disk from anything else needs them.
  HANDLE handle = ::CreateFileW(path.c_str(), how.access | FILE_READ_ATTRIBUTES, how.share, nullptr,
                                how.disposition, how.flags, nullptr);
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
  std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (mode == Mode::Write && size != 0) {
    if (!::SetEndOfFile(handle)) {
      errno = errno_for(::GetLastError());
      ::CloseHandle(handle);
      return {};
    }
    size = 0;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), how.fd_flags);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
    return {};
  }
  std::FILE* f = ::_wfdopen(fd, how.stdio_mode);
  if (f == nullptr) {
    const int err = errno;
    ::_close(fd);  // closes the handle too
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
