# Every dependency comes from a Debian package; scripts/setup.sh installs them.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS thread stacktrace_backtrace)
find_package(glog REQUIRED)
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
