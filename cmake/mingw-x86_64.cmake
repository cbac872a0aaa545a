# Cross build for 64-bit Windows with mingw-w64: the engine and the companion
# (the window is a 32-bit program), tested under Wine's 64-bit side where a
# machine runs no 32-bit code.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
# Wine's 64-bit loader itself: the wine command picks the 32-bit one first.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
