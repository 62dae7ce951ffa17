# The project's build rules: one static library per layer, each seeing only the layers below.
#
# A layer's headers are included as "<folder>/<file>.h". Each folder gets an include root of
# its own in the build tree, holding a single link to that folder, and a library publishes only
# its own root: a library sees its own folder and, through its dependencies, the folders below,
# so an include of a higher layer does not compile.
#
# A folder may keep an interior: its subfolders are then seen only by the folder's own
# libraries (and the tests, through velto_<folder>_interior), and the layers above see just
# the headers at the top of the folder, its face.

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

# The include root that exposes only the headers at the top of src/<folder>, one link each.
# It is made afresh once per configuration; a header added or removed configures again.
function(velto_face_root folder out_var)
  set(root ${PROJECT_BINARY_DIR}/include/${folder}.face)
  get_property(made GLOBAL PROPERTY velto_face_made_${folder})
  if(NOT made)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src/${folder}
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder}/${header} ${root}/${folder}/${header}
           SYMBOLIC)
    endforeach()
    set_property(GLOBAL PROPERTY velto_face_made_${folder} TRUE)
  endif()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# velto_library(<name> FOLDER <folder under src> SOURCES <file>... [DEPS <target>...]
#               [PRIVATE_DEPS <target>...] [INTERIOR])
# A static library of the listed files (relative to the calling folder). With INTERIOR it
# publishes only the folder's face and sees the whole folder itself; the first such library of
# a folder also makes velto_<folder>_interior, which hands the whole folder to its tests.
function(velto_library name)
  cmake_parse_arguments(ARG "INTERIOR" "FOLDER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velto_include_root(${ARG_FOLDER} root)
  if(ARG_INTERIOR)
    velto_face_root(${ARG_FOLDER} face)
    target_include_directories(${name} PUBLIC ${face} PRIVATE ${root})
    if(NOT TARGET velto_${ARG_FOLDER}_interior)
      add_library(velto_${ARG_FOLDER}_interior INTERFACE)
      target_include_directories(velto_${ARG_FOLDER}_interior INTERFACE ${root})
      target_link_libraries(velto_${ARG_FOLDER}_interior INTERFACE ${name})
    endif()
  else()
    target_include_directories(${name} PUBLIC ${root})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE velto_options ${ARG_PRIVATE_DEPS})
endfunction()
