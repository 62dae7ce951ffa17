# The Windows build (mingw-w64, see mingw-w64-x86_64.cmake): the libraries, under the target
# names the Linux build gets from find_package/pkg-config, and the tests run through Wine.

if(NOT VELTO_WINDOWS_DEPS OR NOT EXISTS "${VELTO_WINDOWS_DEPS}/stamps/httplib")
  message(FATAL_ERROR "The cross-built Windows libraries are missing in '${VELTO_WINDOWS_DEPS}': "
                      "run scripts/install-deps.sh")
endif()

# GCC 12 in C++23 mode emits std::type_info::operator== inline in every object that needs it,
# while the static libstdc++ also defines it (tinfo.o): linking -static then fails with a
# multiple definition. A copy of libstdc++.a with that one symbol made weak links cleanly.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                OUTPUT_VARIABLE _velto_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
set(_velto_libdir ${CMAKE_BINARY_DIR}/mingw-libstdc++)
if(NOT EXISTS ${_velto_libdir}/libstdc++.a OR ${_velto_libstdcxx} IS_NEWER_THAN
                                                ${_velto_libdir}/libstdc++.a)
  file(MAKE_DIRECTORY ${_velto_libdir})
  execute_process(COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=_ZNKSt9type_infoeqERKS_
                          ${_velto_libstdcxx} ${_velto_libdir}/libstdc++.a
                  RESULT_VARIABLE _velto_rc)
  if(NOT _velto_rc EQUAL 0)
    message(FATAL_ERROR "cannot make the patched copy of ${_velto_libstdcxx}")
  endif()
endif()
add_link_options(-L${_velto_libdir})

# Libraries from scripts/install-deps.sh, all static.
set(_velto_deps_lib ${VELTO_WINDOWS_DEPS}/lib)
set(_velto_deps_inc ${VELTO_WINDOWS_DEPS}/include)

add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
target_include_directories(PkgConfig::BROTLI SYSTEM INTERFACE ${_velto_deps_inc})
target_link_libraries(PkgConfig::BROTLI INTERFACE ${_velto_deps_lib}/libbrotlienc-static.a
                      ${_velto_deps_lib}/libbrotlidec-static.a
                      ${_velto_deps_lib}/libbrotlicommon-static.a)

add_library(PkgConfig::IDN2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::IDN2 SYSTEM INTERFACE ${_velto_deps_inc})
target_link_libraries(PkgConfig::IDN2 INTERFACE ${_velto_deps_lib}/libidn2.a)

add_library(CURL::libcurl INTERFACE IMPORTED)
target_include_directories(CURL::libcurl SYSTEM INTERFACE ${_velto_deps_inc})
target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)
target_link_libraries(CURL::libcurl INTERFACE ${_velto_deps_lib}/libcurl.a PkgConfig::IDN2
                      PkgConfig::BROTLI ws2_32 crypt32 secur32 bcrypt iphlpapi advapi32)

# Header-only libraries: only their headers, copied out of the host's include folder so that
# no other Linux header is ever on the cross-compiler's path.
function(_velto_host_headers target subdir probe)
  find_path(_dir ${subdir}/${probe} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT _dir)
    message(FATAL_ERROR "${subdir}/${probe} not found: run scripts/install-deps.sh")
  endif()
  set(dest ${CMAKE_BINARY_DIR}/host-headers/${target})
  file(COPY ${_dir}/${subdir} DESTINATION ${dest})
  unset(_dir CACHE)
  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} SYSTEM INTERFACE ${dest})
endfunction()
_velto_host_headers(fmt::fmt fmt format.h)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
_velto_host_headers(nlohmann_json::nlohmann_json nlohmann json.hpp)

# Programs that run on the build machine during the build or beside the tests, built with its
# own compiler: embed_gen, and velto-test-host (fixtures/host_helper.h).
include(ExternalProject)
set(VELTO_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(_velto_host_tools ${VELTO_HOST_TOOLS_DIR}/embed_gen)
if(VELTO_BUILD_TESTS)
  list(APPEND _velto_host_tools ${VELTO_HOST_TOOLS_DIR}/velto-test-host)
endif()
ExternalProject_Add(host_tools
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/host-tools
  BINARY_DIR ${VELTO_HOST_TOOLS_DIR}
  CMAKE_ARGS -DVELTO_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DVELTO_BUILD_TESTS=${VELTO_BUILD_TESTS}
             -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_velto_host_tools})

# The test servers' HTTP library (scripts/install-deps.sh builds it too).
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${_velto_deps_inc})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ${_velto_deps_lib}/libhttplib.a ws2_32 crypt32)

# Tests run under Wine: tools/wine-run (made below) is the emulator CTest puts before each test
# program; it keeps one Wine prefix in the build folder and one wineserver for the whole run.
find_program(VELTO_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(VELTO_WINESERVER wineserver NO_CMAKE_FIND_ROOT_PATH)
if(VELTO_BUILD_TESTS AND (NOT VELTO_WINE64 OR NOT VELTO_WINESERVER))
  message(FATAL_ERROR "Wine is missing: run scripts/install-deps.sh")
endif()
set(VELTO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the test runs")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/tools/wine-run
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/tools/wine-run)

# Tests that open windows, menus or dialogs need an X display under Wine (scripts/test.sh runs
# the Windows tests under Xvfb); without one they fail with a clear message. Give such tests
# these properties: gtest_discover_tests(... PROPERTIES ${VELTO_DISPLAY_TEST_PROPERTIES}) or
# set_tests_properties(<test> PROPERTIES ${VELTO_DISPLAY_TEST_PROPERTIES}).
set(VELTO_DISPLAY_TEST_PROPERTIES LABELS display ENVIRONMENT VELTO_NEEDS_DISPLAY=1)
