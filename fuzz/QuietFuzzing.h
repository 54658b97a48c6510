#pragma once
// For a fuzz target of the bitstream library. Every throw takes the call
// stack, and symbolising it costs milliseconds; the fuzzer exercises the
// decoders, not the host's stack text, so it gets a fixed one. The HEVC VUI's
// warning about a missing display window would flood the run, so glog only
// reports errors.
#include <Core/Exception.h>

#include <glog/logging.h>

#include <string>

std::string Orvane::GetCallStack() {
    return "call stack not taken while fuzzing";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FLAGS_minloglevel = google::GLOG_ERROR;
    return 0;
}
