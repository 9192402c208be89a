# halvex_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [ENV <k=v...>] [NO_CORE] [NETNS]
#                  [ALSO_WITHOUT_TLS_RESUMPTION])
# A GoogleTest executable linked with the plug-in's core archive (unless NO_CORE: tests that
# reach the plug-in only through dlopen), registered with CTest. NETNS runs it in a network
# namespace of its own (tests that start the device simulator on fixed ports).
# ALSO_WITHOUT_TLS_RESUMPTION registers a second run, <name>_no_tls_resumption, against a
# simulator whose TLS servers let no session resume (the first run's resume them).
find_package(GTest REQUIRED)
function(halvex_add_gtest name)
  cmake_parse_arguments(T "NO_CORE;NETNS;ALSO_WITHOUT_TLS_RESUMPTION" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(NOT T_NO_CORE)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,halvex_core>")
  endif()
  target_link_libraries(${name} PRIVATE halvex_warnings GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(T_NETNS)
    set(command ${PROJECT_SOURCE_DIR}/tools/devsim/netns-run --new $<TARGET_FILE:${name}>)
  else()
    set(command ${name})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set(env "HALVEX_PLUGIN_LIB=$<TARGET_FILE:halvex_plugin>;HALVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};HALVEX_BINARY_DIR=${PROJECT_BINARY_DIR};HALVEX_PYTHON=${Python3_EXECUTABLE};TZ=UTC")
  if(T_ENV)
    list(APPEND env ${T_ENV})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  # Every gtest runs the plug-in's core code (linked in, or in the library it loads): the
  # "core" label is what the thread-sanitizer run of CI selects.
  set_tests_properties(${name} PROPERTIES LABELS "core;${T_LABELS}")
  if(T_ALSO_WITHOUT_TLS_RESUMPTION)
    set(run ${name}_no_tls_resumption)
    add_test(NAME ${run} COMMAND ${command})
    set_tests_properties(${run} PROPERTIES ENVIRONMENT "${env};DEVSIM_TLS_RESUMPTION=off" TIMEOUT 300
                         LABELS "core;${T_LABELS}")
  endif()
  add_dependencies(${name} halvex_plugin)
endfunction()
