# Cross-compiles for 64-bit Windows with Debian's posix-thread mingw-w64 compilers
# (std::thread and std::recursive_mutex need the posix variant) and runs the
# resulting test executables under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

# Windows' headers and import libraries live wherever the compiler was installed; it names the
# folder itself. Debian's build answers -print-sysroot with nothing, so ask where it finds the
# mingw-w64 runtime's kernel32 import library: <root>/lib/libkernel32.a.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libkernel32.a
                OUTPUT_VARIABLE _kernel32 OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${_kernel32}")
  message(FATAL_ERROR "${CMAKE_C_COMPILER} does not find libkernel32.a (said: '${_kernel32}')")
endif()
get_filename_component(_kernel32 "${_kernel32}" REALPATH)
get_filename_component(_lib "${_kernel32}" DIRECTORY)
get_filename_component(_root "${_lib}" DIRECTORY)
set(CMAKE_FIND_ROOT_PATH ${_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
