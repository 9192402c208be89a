# halvex_add_layer(<target> DIR <directory> [BELOW <lower layer targets...>] [SEES <lower directories...>]
#                  [GENERATED])
#
# One layer of the plug-in as an object library. Its sources include one another and
# the layers below as "<directory>/<file>.h"; their include root is a directory of the
# build tree that holds links to the layer's own directory and to the directories in
# SEES only, so an include of a layer above does not compile. BELOW names the layer
# targets whose usage requirements (public header, packages) it builds on; links go
# one way, from a layer to the ones below it.
#
# GENERATED: the layer's build writes files of its own into generated/<directory>/ of
# the build tree, included as "<directory>/<file>.h" like its other headers. A second
# root, of generated directories, links that directory for the layer itself and for
# every layer above that sees it, and nothing else: a generated header is visible to
# its own layer and the layers above only.
#
# Before a layer compiles, every source and header in its directory is checked: an
# include that is an absolute path or climbs out with ".." (which would reach another
# layer past the include roots) fails the build.
set(HALVEX_INCLUDE_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_layer_includes.py)
set_property(GLOBAL PROPERTY HALVEX_GENERATED_LAYERS "")

# Makes <root> hold exactly one link per directory in <dirs>, to <base>/<directory>.
function(_halvex_link_root root base)
  set(dirs ${ARGN})
  file(MAKE_DIRECTORY ${root})
  # A directory that left the list must not stay visible in an older build tree.
  file(GLOB _present RELATIVE ${root} LIST_DIRECTORIES true ${root}/*)
  foreach(entry IN LISTS _present)
    if(NOT entry IN_LIST dirs)
      file(REMOVE ${root}/${entry})
    endif()
  endforeach()
  foreach(dir IN LISTS dirs)
    file(CREATE_LINK ${base}/${dir} ${root}/${dir} SYMBOLIC)
  endforeach()
endfunction()

function(halvex_add_layer target)
  cmake_parse_arguments(L "GENERATED" "DIR" "BELOW;SEES" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  set(generated_root ${PROJECT_BINARY_DIR}/include_roots/generated/${target})
  _halvex_link_root(${root} ${PROJECT_SOURCE_DIR} ${L_SEES} ${L_DIR})

  get_property(generated_layers GLOBAL PROPERTY HALVEX_GENERATED_LAYERS)
  if(L_GENERATED)
    set_property(GLOBAL APPEND PROPERTY HALVEX_GENERATED_LAYERS ${L_DIR})
    list(APPEND generated_layers ${L_DIR})
  endif()
  set(visible_generated)
  foreach(dir IN LISTS L_SEES L_DIR)
    if(dir IN_LIST generated_layers)
      list(APPEND visible_generated ${dir})
    endif()
  endforeach()
  _halvex_link_root(${generated_root} ${PROJECT_BINARY_DIR}/generated ${visible_generated})

  file(GLOB_RECURSE layer_files CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${L_DIR}/*.h ${PROJECT_SOURCE_DIR}/${L_DIR}/*.hpp ${PROJECT_SOURCE_DIR}/${L_DIR}/*.inc
    ${PROJECT_SOURCE_DIR}/${L_DIR}/*.c ${PROJECT_SOURCE_DIR}/${L_DIR}/*.cc ${PROJECT_SOURCE_DIR}/${L_DIR}/*.cpp)
  set(checked ${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.checked)
  add_custom_command(OUTPUT ${checked}
    COMMAND ${Python3_EXECUTABLE} -B ${HALVEX_INCLUDE_CHECK} --layer ${L_DIR} ${layer_files}
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS ${HALVEX_INCLUDE_CHECK} ${layer_files}
    COMMENT "Checking the includes of ${L_DIR}/"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${checked})

  add_library(${target} OBJECT)
  add_dependencies(${target} ${target}_includes)
  target_include_directories(${target} PRIVATE ${root} ${generated_root})
  target_link_libraries(${target} PUBLIC halvex_deps ${L_BELOW} PRIVATE halvex_warnings)
  set_property(TARGET ${target} PROPERTY HALVEX_INCLUDE_ROOT ${root})
  set_property(TARGET ${target} PROPERTY HALVEX_GENERATED_ROOT ${generated_root})
endfunction()
