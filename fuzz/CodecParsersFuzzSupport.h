#pragma once
// For a fuzz target of the bitstream library: the abort that reports a broken
// invariant, the order test of the parameter-set stores, and a quiet run.
// Every throw takes the call stack, and symbolising it costs milliseconds; the
// fuzzer exercises the decoders, not the host's stack text, so it gets a fixed
// one. The HEVC VUI's warning about a missing display window would flood the
// run, so glog only reports errors.
#include <Core/Exception.h>

#include <glog/logging.h>

#include <cstdlib>
#include <string>

namespace Orvane::Proc::CodecParsers::Fuzzing {

inline void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Ascending ids, none twice.
template <class List, class Key>
void CheckSortedAndUnique(List const& list, Key key) {
    for (size_t i = 1; i < list.size(); ++i)
        Check(key(*list[i - 1]) < key(*list[i]));
}

} // namespace Orvane::Proc::CodecParsers::Fuzzing

std::string Orvane::GetCallStack() {
    return "call stack not taken while fuzzing";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FLAGS_minloglevel = google::GLOG_ERROR;
    return 0;
}
