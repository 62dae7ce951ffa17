#include "base/file_sys.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/wide_win32.h"

namespace velto::file_sys {
namespace {

int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DIRECTORY:
      return EISDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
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

RegularFile open_regular(const std::filesystem::path& path) {
  std::FILE* f = ::_wfopen(path.c_str(), L"rbN");
  if (f == nullptr) return {};
  struct _stat64 st {};
  if (::_fstat64(::_fileno(f), &st) != 0) {
    const int err = errno;
    std::fclose(f);
    errno = err;
    return {};
  }
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(f);
    return {.file = nullptr, .regular = false, .size = 0};
  }
  return {.file = f, .regular = true, .size = static_cast<std::uint64_t>(st.st_size)};
}

bool flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::_commit(::_fileno(f)) == 0;
}

}  // namespace velto::file_sys
