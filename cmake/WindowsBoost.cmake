# Boost for the Windows build: the headers of the Linux package (the same
# version; they pick the platform themselves) and Boost.Thread cross-built
# by scripts/build-windows.sh, both in TARNEL_WINDOWS_PREFIX.
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TARNEL_WINDOWS_PREFIX}/include)

add_library(Boost::thread STATIC IMPORTED)
set_target_properties(Boost::thread PROPERTIES
  IMPORTED_LOCATION ${TARNEL_WINDOWS_PREFIX}/lib/libboost_thread.a
  # Static: without it the headers expect boost_thread as a DLL.
  INTERFACE_COMPILE_DEFINITIONS BOOST_THREAD_USE_LIB
  INTERFACE_LINK_LIBRARIES Boost::headers)

# Call stacks through the platform's debugger engine, header only.
add_library(Boost::stacktrace_backtrace INTERFACE IMPORTED)
set_target_properties(Boost::stacktrace_backtrace PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS BOOST_STACKTRACE_USE_WINDBG
  INTERFACE_LINK_LIBRARIES "Boost::headers;ole32;dbgeng")
