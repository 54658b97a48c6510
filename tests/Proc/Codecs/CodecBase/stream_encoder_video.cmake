tarnel_add_test(NAME StreamEncoderVideoTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamEncoderVideoTest.cpp
  LIBS CodecBase HostConf HostProcessing HostProcessingTesting)
