tarnel_add_test(NAME EncoderInternalTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EncoderInternalVideoTest.cpp ${CMAKE_CURRENT_LIST_DIR}/EncoderInternalAudioTest.cpp
  LIBS CodecBase HostConf HostProcessing)
