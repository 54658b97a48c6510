tarnel_add_test(NAME EncoderCreatorsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EncoderCreatorsDefaultTest.cpp
  LIBS CodecBase HostProcessingTesting HostMediaFoundation)
