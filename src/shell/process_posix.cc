#include "shell/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace velto::shell {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The PATH search of execvp, done here so that a missing program is reported to the caller
// (the intermediate shell below cannot tell us).
Result<std::string> find_program(const std::string& program) {
  if (program.empty()) return fail(std::strerror(ENOENT));
  if (program.find('/') != std::string::npos) {
    if (is_executable_file(program)) return program;
    return fail(std::strerror(::access(program.c_str(), F_OK) == 0 ? EACCES : ENOENT));
  }
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env ? path_env : "/bin:/usr/bin";
  bool seen = false;
  while (true) {
    const std::size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    seen = seen || ::access(candidate.c_str(), F_OK) == 0;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return fail(std::strerror(seen ? EACCES : ENOENT));
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnAttributes() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // Hidden: no terminal, standard streams on /dev/null, none of our descriptors, own
  // session, default signal mask.
  int prepare() {
    for (int fd = 0; fd <= 2; ++fd) {
      const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
      if (int err = ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0))
        return err;
    }
    if (int err = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return err;
    sigset_t none;
    sigemptyset(&none);
    if (int err = ::posix_spawnattr_setsigmask(&attributes_, &none)) return err;
    return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

// The program is started through a short-lived /bin/sh that puts it in the background and
// exits at once; we reap that shell here, and the program itself is adopted by init (or the
// nearest subreaper). So no zombie stays behind and no thread of ours waits for the program,
// whatever it does and however long it runs. The arguments reach the program verbatim as
// "$@"; the shell never parses them.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  Result<std::string> resolved = find_program(program);
  if (!resolved) return fail(resolved.error());

  std::vector<std::string> argv_text = {"sh", "-c", "\"$@\" &", "sh", *resolved};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  SpawnAttributes spawn;
  if (int err = spawn.prepare()) return fail(std::strerror(err));
  pid_t shell = 0;
  if (int err = ::posix_spawn(&shell, "/bin/sh", spawn.actions(), spawn.attributes(), argv.data(),
                              environ)) {
    return fail(std::strerror(err));
  }
  int status = 0;
  while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

void end_process_now(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace velto::shell
