tarnel_add_test(NAME OutputFormatTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MakeOutputFormatCodecTest.cpp
  LIBS CodecBase HostProcessingTesting)
