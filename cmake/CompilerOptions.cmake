# Project-wide warning and sanitizer settings, carried by the interface target
# qel_options that every first-party target links.
add_library(qel_options INTERFACE)
target_compile_options(qel_options INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual)
if(QEL_WERROR)
  target_compile_options(qel_options INTERFACE -Werror)
endif()
target_include_directories(qel_options INTERFACE ${CMAKE_SOURCE_DIR})

if(QEL_SANITIZE AND NOT QEL_WINDOWS)
  target_compile_options(qel_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                               -fno-omit-frame-pointer)
  target_link_options(qel_options INTERFACE -fsanitize=address,undefined)
endif()

if(QEL_WINDOWS)
  # Every Windows program and library carries its own runtime, so that Wine
  # (and a user's machine) needs no mingw DLLs.
  target_link_options(qel_options INTERFACE -static-libgcc -static-libstdc++)
  target_compile_definitions(qel_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit mingw unwinds with DWARF tables. With GCC's split of functions
    # into a hot and a cold part, an exception leaving a call made from the
    # cold part has ended the process in std::terminate instead of reaching
    # its handler (GetRows raising "Field ... not found"), so no function is
    # split.
    target_compile_options(qel_options INTERFACE -fno-reorder-blocks-and-partition)
  endif()
endif()
