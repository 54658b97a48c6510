#pragma once
// For a fuzz target of the bitstream library: the abort that reports a broken
// invariant, the order test of the parameter-set stores, and a quiet run.
// Every throw takes the call stack, and symbolising it costs milliseconds; the
// fuzzer exercises the decoders, not the host's stack text, so it gets a fixed
// one. The HEVC VUI's warning about a missing display window would flood the
// run, so glog only reports errors.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/NALU.h"

#include <Core/Exception.h>

#include <glog/logging.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

// The input cut into units as an Annex B stream, or taken whole when it has
// no start code. Each unit goes to f in a buffer of its own size, so that a
// read past its end is a read past the buffer.
template <class F>
void ForEachUnit(uint8_t const* data, size_t size, F&& f) {
    std::vector<NALU> units;
    FindAnnexBNalus(data, size, units);
    if (units.empty())
        units.emplace_back(data, size);
    for (auto const& unit : units) {
        std::vector<uint8_t> const copy(unit.begin, unit.end);
        f(NALU(copy.data(), copy.size()));
    }
}

} // namespace Orvane::Proc::CodecParsers::Fuzzing

std::string Orvane::GetCallStack() {
    return "call stack not taken while fuzzing";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FLAGS_minloglevel = google::GLOG_ERROR;
    return 0;
}
