tarnel_add_test(NAME ProcExceptionsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThrowWithCallStackTest.cpp
  LIBS ProcExceptions HostMediaFoundation Boost::thread)
