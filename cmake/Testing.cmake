# qel_add_test(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN])
#   Builds a GoogleTest program and registers it with CTest. Native programs run
#   directly; Windows programs run under Wine in the build tree's private prefix
#   (the "wine" fixture below), with their output shown when they fail.
function(qel_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE qel_options GTest::gtest GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE qel_options GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  if(QEL_WINDOWS)
    target_link_options(${name} PRIVATE -static)
  endif()
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  qel_test_environment(${name})
  if(QEL_WINDOWS)
    # A Windows program that dies under Wine can still exit with 0: only the
    # summary line of a complete run counts as passing.
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  endif()
endfunction()

# Gives a registered test what it needs to run under Wine, when this is a
# Windows build.
function(qel_test_environment test)
  if(QEL_WINDOWS)
    set_tests_properties(${test} PROPERTIES
      FIXTURES_REQUIRED wine
      ENVIRONMENT "WINEPREFIX=${QEL_WINE_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  endif()
endfunction()

# The private Wine prefix of this build tree: created on first use, one wine
# server kept alive for the whole run and stopped at its end (by prefix).
macro(qel_add_wine_fixture)
  set(QEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(QEL_WINE_TOOL ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh)
  add_test(NAME wine.prefix.start COMMAND ${QEL_WINE_TOOL} start ${QEL_WINE_PREFIX})
  add_test(NAME wine.prefix.stop COMMAND ${QEL_WINE_TOOL} stop ${QEL_WINE_PREFIX})
  set_tests_properties(wine.prefix.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endmacro()

# The Windows name under which Wine sees a Unix path (drive Z: is the root).
function(qel_wine_path unix_path out_var)
  string(REPLACE "/" "\\" windows_path "${unix_path}")
  set(${out_var} "Z:${windows_path}" PARENT_SCOPE)
endfunction()
