tarnel_add_test(NAME StreamEncoderAudioTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StreamEncoderAudioTest.cpp
  LIBS CodecBase HostConf HostProcessing HostProcessingTesting)
