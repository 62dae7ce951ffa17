# Cross-compiles for 64-bit Windows with mingw-w64. The -posix compilers: the -win32 ones have
# no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTO_MINGW_TRIPLE}-windres)

# The cross-built libraries of scripts/install-deps.sh, in a folder named after their versions.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/windows-deps.env _velto_dep_lines REGEX "^[A-Z0-9_]+=")
set(_velto_deps_name mingw64)
foreach(_line IN LISTS _velto_dep_lines)
  string(REGEX REPLACE "^([A-Z0-9]+)_VERSION=(.*)$" "\\1-\\2" _pair "${_line}")
  string(TOLOWER "${_pair}" _pair)
  string(APPEND _velto_deps_name "_${_pair}")
endforeach()
if(DEFINED ENV{VELTO_DEPS_CACHE})
  set(_velto_deps_root "$ENV{VELTO_DEPS_CACHE}")
else()
  set(_velto_deps_root "$ENV{HOME}/.cache/velto-deps")
endif()
set(VELTO_WINDOWS_DEPS "${_velto_deps_root}/${_velto_deps_name}"
    CACHE PATH "Prefix of the cross-built Windows libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_MINGW_TRIPLE} ${VELTO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: otherwise the program needs libstdc++ and libwinpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# g++ 12's semaphores fall back to its portable atomic wait on Windows, which can miss a wake-up:
# a std::stop_callback destroyed while a stop request is running it then waits for ever (a task
# sleeping on its stop token hangs the shutdown). The POSIX semaphores of winpthreads do not.
# std::latch, std::barrier and std::atomic::wait have no such switch: the code uses none of them
# (the tests have their own latch).
set(CMAKE_CXX_FLAGS_INIT "-D_GLIBCXX_USE_POSIX_SEMAPHORE=1")
