# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, for
# std::thread and std::jthread). The libraries built for the target by
# scripts/windows-deps.sh are found through ZARPEL_WINDOWS_PREFIXES.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARPEL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARPEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARPEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARPEL_MINGW}-windres)

# The cross-built libraries' prefixes, ';'-separated (the script prints them).
set(ZARPEL_WINDOWS_PREFIXES "" CACHE STRING "Prefixes of the libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARPEL_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${ZARPEL_MINGW} ${ZARPEL_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-times and winpthreads go into each executable, so that the zip needs no
# DLL from the compiler beside SDL2's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
