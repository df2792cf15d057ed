# 64-bit Windows with Debian's mingw-w64, POSIX thread model (std::thread, std::mutex and
# std::condition_variable need it). Libraries of our own cross-build live in VORLEN_WIN_DEPS
# (default build-windows/deps of the source tree, where scripts/windows-deps.sh puts them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(DEFINED ENV{VORLEN_WIN_DEPS})
  set(VORLEN_WIN_DEPS $ENV{VORLEN_WIN_DEPS})
else()
  get_filename_component(VORLEN_WIN_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps ABSOLUTE)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VORLEN_WIN_DEPS})
# A cross-built Qt (scripts/build-windows-gui.sh) lies in a cache folder of its own.
if(DEFINED ENV{VORLEN_WIN_QT})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{VORLEN_WIN_QT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built libraries, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${VORLEN_WIN_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Tests run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
