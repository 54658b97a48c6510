/*
 * Checks how the manager turns CPU requests into thread counts and tracks what is in use. Take
 * returns a BusyResource that holds the resolved amounts, and releasing it gives them back. A
 * refusing manager returns null but still records the request.
 */
#include <Core/ComputingResourceManager.h>

#include <gtest/gtest.h>

#include <limits>

using namespace Orvane::Core;

TEST(ComputingResourceManager, ResolvesCpuAmountsToPositiveThreadCounts) {
    // A positive amount is taken as asked and 0 means all cores. A negative one counts back from
    // cores + 1, with 1 as the floor: on 8 cores, -3 gives 9 - 3 = 6 and -100 gives 1. The
    // smallest int64 is included because negating it would overflow.
    struct Case {
        int cores;
        std::int64_t asked;
        std::int64_t locked;
    } const cases[] = {
        {8, 4, 4}, {8, -1, 8}, {8, -2, 7}, {8, -3, 6}, {8, 0, 8}, {2, -3, 1}, {1, -2, 1},
        {8, -100, 1}, {8, std::numeric_limits<std::int64_t>::min(), 1},
    };
    for (Case const& c : cases) {
        ComputingResourceManager manager(c.cores);
        auto busy = manager.Take(Request{IComputingResource::CPU, c.asked, false});
        ASSERT_TRUE(busy);
        ASSERT_EQ(busy->GetRequests().size(), 1u);
        EXPECT_EQ(busy->GetRequests()[0].amount, c.locked) << c.cores << " cores, asked " << c.asked;
    }
}

TEST(ComputingResourceManager, LockLastsAsLongAsTheBusyResource) {
    ComputingResourceManager manager(8);
    auto busy = manager.Take(std::vector<Request>{{IComputingResource::CPU, 3, false}, {"GPU", 1, true}});
    // Only the CPU request counts here; the GPU one is kept but adds nothing.
    EXPECT_EQ(manager.GetCpuInUse(), 3);
    EXPECT_EQ(busy->GetRequests()[1], (Request{"GPU", 1, true}));
    busy.reset();
    EXPECT_EQ(manager.GetCpuInUse(), 0);
}

TEST(ComputingResourceManager, RefusesAndRecordsForTests) {
    ComputingResourceManager manager(4);
    manager.SetRefuse(true);
    EXPECT_FALSE(manager.Take(Request{IComputingResource::CPU, -2, false}));
    ASSERT_EQ(manager.GetRecordedRequests().size(), 1u);
    EXPECT_EQ(manager.GetRecordedRequests()[0][0].amount, -2);  // recorded as asked
}

TEST(ComputingResourceManager, BusyResourceMayOutliveItsManager) {
    boost::intrusive_ptr<ComputingResourceManager::BusyResource> busy;
    {
        ComputingResourceManager manager(4);
        busy = manager.Take(Request{IComputingResource::CPU, 2, false});
    }
    EXPECT_EQ(busy->GetRequests()[0].amount, 2);
}
