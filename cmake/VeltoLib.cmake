# The project's build rules: one static library per layer, each seeing only the layers below.
#
# A layer's headers are included as "<folder>/<file>.h". Each folder gets an include root of
# its own in the build tree, holding a single link to that folder, and a library publishes only
# its own root: a library sees its own folder and, through its dependencies, the folders below,
# so an include of a higher layer does not compile.

# Warnings and sanitizers for the project's own targets (not for build tools or third parties).
add_library(velto_warnings INTERFACE)
target_compile_options(velto_warnings INTERFACE -Wall -Wextra -Wpedantic
                       $<$<BOOL:${VELTO_WERROR}>:-Werror>)
add_library(velto_options INTERFACE)
target_link_libraries(velto_options INTERFACE velto_warnings)
if(VELTO_SANITIZE)
  target_compile_options(velto_options INTERFACE -fsanitize=${VELTO_SANITIZE}
                         -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velto_options INTERFACE -fsanitize=${VELTO_SANITIZE})
endif()

# The include root that exposes src/<folder> alone.
function(velto_include_root folder out_var)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# velto_library(<name> FOLDER <folder under src> SOURCES <file>... [DEPS <target>...]
#               [PRIVATE_DEPS <target>...])
# A static library of the listed files (relative to the calling folder).
function(velto_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velto_include_root(${ARG_FOLDER} root)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE velto_options ${ARG_PRIVATE_DEPS})
endfunction()
