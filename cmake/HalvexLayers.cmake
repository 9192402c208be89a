# halvex_add_layer(<target> DIR <directory> [BELOW <lower layer targets...>] [SEES <lower directories...>])
#
# One layer of the plug-in as an object library. Its sources include one another and
# the layers below as "<directory>/<file>.h"; their include root is a directory of the
# build tree that holds links to the layer's own directory and to the directories in
# SEES only, so an include of a layer above does not compile. BELOW names the layer
# targets whose usage requirements (public header, generated sources, packages) it
# builds on; links go one way, from a layer to the ones below it.
function(halvex_add_layer target)
  cmake_parse_arguments(L "" "DIR" "BELOW;SEES" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  set(visible ${L_SEES} ${L_DIR})
  file(MAKE_DIRECTORY ${root})
  # A directory that left the list must not stay visible in an older build tree.
  file(GLOB _present RELATIVE ${root} LIST_DIRECTORIES true ${root}/*)
  foreach(entry IN LISTS _present)
    if(NOT entry IN_LIST visible)
      file(REMOVE ${root}/${entry})
    endif()
  endforeach()
  foreach(dir IN LISTS visible)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endforeach()

  add_library(${target} OBJECT)
  target_include_directories(${target} PRIVATE ${root})
  target_link_libraries(${target} PUBLIC halvex_deps ${L_BELOW} PRIVATE halvex_warnings)
  set_property(TARGET ${target} PROPERTY HALVEX_INCLUDE_ROOT ${root})
endfunction()
