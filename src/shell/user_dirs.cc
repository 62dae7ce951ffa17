/*
 * Reads the user folders from this process's environment through env_utf8.
 */
#include "shell/user_dirs.h"

#include "base/env.h"

namespace velto::shell {

UserDirs user_dirs() { return user_dirs(env_utf8); }

}  // namespace velto::shell
