/*
 * Runs a timer over a plain scope and then over one left by an exception, both on the same
 * counter.
 */
#include "Proc/StreamTemplates/ElapsedTimeAccumulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using Orvane::Proc::ElapsedTimeAccumulator;
using namespace std::chrono_literals;

// Adds the nanoseconds of its scope, also when the scope ends by an exception.
TEST(ElapsedTimeAccumulator, AddsTheScopesDurationEvenOnException) {
    std::int64_t counter = 1000;
    {
        ElapsedTimeAccumulator timer(counter);
        std::this_thread::sleep_for(2ms);
    }
    // Starting at 1000 shows that the time is added, not assigned. Only a lower bound is checked,
    // since a sleep may last longer.
    EXPECT_GE(counter, 1000 + 2'000'000);
    std::int64_t const afterFirst = counter;

    try {
        ElapsedTimeAccumulator timer(counter);
        std::this_thread::sleep_for(1ms);
        throw std::runtime_error("encoding failed");
    } catch (std::runtime_error const&) {
    }
    EXPECT_GE(counter, afterFirst + 1'000'000);
}

} // namespace
