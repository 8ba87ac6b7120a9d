# Each library exports only its own headers. krug_export_headers(core) links every
# header of the calling folder into build/include/core/core/ and makes
# build/include/core the library's one public include folder, so that
# `#include "core/MatchCore.h"` compiles where `core` is linked and nowhere else:
# a layer that reaches for a library it does not use fails to build.
# PREFIX names the folder of the include line when it is not the target's name,
# and HEADERS the headers when they are not all those of the folder (the tests'
# helpers, included as "support/..." and "relay/...").
function(krug_export_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "HEADERS")
  if(NOT arg_PREFIX)
    set(arg_PREFIX ${target})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(folder ${root}/${arg_PREFIX})
  file(MAKE_DIRECTORY ${folder})
  if(arg_HEADERS)
    list(TRANSFORM arg_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE headers)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  set(names)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    list(APPEND names ${name})
    file(CREATE_LINK ${header} ${folder}/${name} SYMBOLIC)
  endforeach()
  # A header removed from the sources goes from the include folder too (what the
  # build itself writes there, such as the window's form header, stays).
  file(GLOB present LIST_DIRECTORIES false ${folder}/*)
  foreach(entry ${present})
    get_filename_component(name ${entry} NAME)
    if(IS_SYMLINK ${entry} AND NOT name IN_LIST names)
      file(REMOVE ${entry})
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
