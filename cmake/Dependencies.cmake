# Every dependency comes from a Debian package; scripts/setup.sh installs them.
# The Windows build (cmake/mingw-w64.cmake) finds them cross-built from
# Debian's source packages by scripts/build-windows.sh.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsBoost.cmake)
else()
  find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS thread stacktrace_backtrace)
endif()
find_package(glog REQUIRED)
# glog's abbreviated severities (google::ERROR, ...) collide with the ERROR
# macro of <wingdi.h>; without them the code builds the same on Windows.
set_property(TARGET glog::glog APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS GLOG_NO_ABBREVIATED_SEVERITIES)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
if(TARNEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswresample)
include(GoogleTest)
# The video data bridge converts pixel formats with libswscale.
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
