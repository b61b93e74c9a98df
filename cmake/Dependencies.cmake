# Third-party dependencies, built the way they are used:
#  - natively: Debian's SQLite, GoogleTest and GoogleMock packages;
#  - for Windows: the SQLite amalgamation generated from Debian's sqlite3 source
#    package (cached in QEL_DEPS_DIR) and GoogleTest/GoogleMock compiled from
#    /usr/src/googletest with the cross compiler.

if(NOT QEL_WINDOWS)
  find_package(SQLite3 REQUIRED)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  find_package(benchmark QUIET)
  return()
endif()

# --- SQLite amalgamation --------------------------------------------------------
set(QEL_SQLITE_DIR ${QEL_DEPS_DIR}/sqlite-amalgamation)
if(NOT EXISTS ${QEL_SQLITE_DIR}/sqlite3.c)
  message(STATUS "Generating the SQLite amalgamation from Debian's sqlite3 source package")
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-sqlite-amalgamation.sh ${QEL_SQLITE_DIR}
    RESULT_VARIABLE sqlite_result)
  if(NOT sqlite_result EQUAL 0)
    message(FATAL_ERROR "Could not generate the SQLite amalgamation (see the output above)")
  endif()
endif()

add_library(qel_sqlite3 STATIC ${QEL_SQLITE_DIR}/sqlite3.c)
target_include_directories(qel_sqlite3 SYSTEM PUBLIC ${QEL_SQLITE_DIR})
# The features of Debian's libsqlite3 that the engine may rely on, so that the
# native and the Windows builds of the engine behave alike.
target_compile_definitions(qel_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_USE_URI SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ENABLE_STMTVTAB SQLITE_ENABLE_UNLOCK_NOTIFY
  SQLITE_ENABLE_PREUPDATE_HOOK SQLITE_ENABLE_SESSION SQLITE_SOUNDEX SQLITE_SECURE_DELETE
  SQLITE_DEFAULT_RECURSIVE_TRIGGERS SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_MAX_SCHEMA_RETRY=25
  SQLITE_MAX_VARIABLE_NUMBER=250000 SQLITE_DEFAULT_SYNCHRONOUS=2 SQLITE_DEFAULT_WAL_SYNCHRONOUS=2)
target_compile_options(qel_sqlite3 PRIVATE -O2 -w)
add_library(SQLite::SQLite3 ALIAS qel_sqlite3)

# --- GoogleTest / GoogleMock ------------------------------------------------------
set(QEL_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${QEL_GTEST_SRC}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${QEL_GTEST_SRC}; run scripts/setup.sh")
endif()

add_library(qel_gtest STATIC ${QEL_GTEST_SRC}/googletest/src/gtest-all.cc)
target_include_directories(qel_gtest SYSTEM PUBLIC ${QEL_GTEST_SRC}/googletest/include
                           PRIVATE ${QEL_GTEST_SRC}/googletest)
add_library(qel_gtest_main STATIC ${QEL_GTEST_SRC}/googletest/src/gtest_main.cc)
target_link_libraries(qel_gtest_main PUBLIC qel_gtest)

add_library(qel_gmock STATIC ${QEL_GTEST_SRC}/googlemock/src/gmock-all.cc)
target_include_directories(qel_gmock SYSTEM PUBLIC ${QEL_GTEST_SRC}/googlemock/include
                           PRIVATE ${QEL_GTEST_SRC}/googlemock)
target_link_libraries(qel_gmock PUBLIC qel_gtest)
add_library(qel_gmock_main STATIC ${QEL_GTEST_SRC}/googlemock/src/gmock_main.cc)
target_link_libraries(qel_gmock_main PUBLIC qel_gmock)

foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(qel_${t} PRIVATE -w)
  add_library(GTest::${t} ALIAS qel_${t})
endforeach()
