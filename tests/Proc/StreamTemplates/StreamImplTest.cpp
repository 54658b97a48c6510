// The pull-stream base with background reading off: every item is read on
// the caller's thread under the stream's lock.
#include "ScriptedStream.h"

#include <Processing/Testing/RecordingStreamVisitor.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <limits>
#include <optional>
#include <thread>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tables below use None + 1 as the smallest real time, so a result clamped at the low end
// can't be mistaken for an unknown one.
constexpr std::int64_t None = StreamTime::None;
constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();

// get_error_info returns null when the exception carries no description; the fallback text then
// makes the comparison fail with a readable message instead of dereferencing null.
std::string DescriptionOf(boost::exception const& e) {
    std::string const* description = boost::get_error_info<DescriptionInfo>(e);
    return description ? *description : std::string("<no description>");
}

// On a fresh stream the position is unknown, so the first GetPosition reads item 100 into the slot
// and the second answers from it. Handing that item out moves the position to 100 + 40 = 140
// without touching the parent again.
TEST(StreamImpl, PositionLooksAheadAtTheItemReturnedNext) {
    auto parent = MakeRefCounted<ScriptedParent>(std::vector{Step::MakeItem(100, 40), Step::MakeItem(140, 40)});
    auto stream = MakeStream(parent, false);

    EXPECT_EQ(stream->GetPosition(), 100);
    EXPECT_EQ(stream->GetPosition(), 100);
    EXPECT_EQ(parent->Reads(), 1) << "the look-ahead reads once";

    Packet const first = stream->GetNextData();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, parent->Produced().at(0));
    EXPECT_EQ(parent->Reads(), 1) << "GetNextData returns the item read ahead";

    EXPECT_EQ(stream->GetPosition(), 140) << "the end of the item returned";
    EXPECT_EQ(parent->Reads(), 1) << "a known position costs no read";

    EXPECT_TRUE(NextIsProduced(*stream, *parent, 1));
    EXPECT_EQ(stream->GetPosition(), 180);
    EXPECT_FALSE(stream->GetNextData());
    EXPECT_EQ(stream->GetPosition(), 180) << "an empty read keeps the position";
}

// An empty read fills neither the slot nor the position, so nothing is remembered and each call
// has to ask the parent again.
TEST(StreamImpl, EmptyParentReadsAgainOnEveryPositionCall) {
    auto parent = MakeRefCounted<ScriptedParent>();
    auto stream = MakeStream(parent, false);
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(stream->GetPosition(), None);
        EXPECT_EQ(parent->Reads(), call);
    }
    EXPECT_FALSE(stream->GetNextData());
}

struct EndCase {
    std::int64_t timestamp;
    std::int64_t duration;
    std::int64_t position;
};

class PositionAfterItem : public ::testing::TestWithParam<EndCase> {};

// The position after an item is its end; "no time" stays "no time" (and the
// look-ahead then finds nothing more), a sum past the range saturates.
TEST_P(PositionAfterItem, IsTheItemsEndWhenKnown) {
    EndCase const& c = GetParam();
    // The arithmetic is checked by itself first, so a wrong sum can be told apart from a stream
    // that handles a right sum wrongly.
    EXPECT_EQ(StreamTime::EndOf(c.timestamp, c.duration), c.position);

    auto parent = MakeRefCounted<ScriptedParent>(std::vector{Step::MakeItem(c.timestamp, c.duration)});
    auto stream = MakeStream(parent, false);
    ASSERT_TRUE(stream->GetNextData());
    EXPECT_EQ(stream->GetPosition(), c.position);
    // With a known end the one read by GetNextData is enough. With None, GetPosition has to look
    // ahead, and that second read meets the end of the script.
    EXPECT_EQ(parent->Reads(), c.position == None ? 2 : 1);
}

// Max - 10 + 40 would pass the range by 30 and gives Max. None + 5 - 10 would land below None, and
// None + 1 - 1 exactly on it; both give None + 1, so a known time stays known. A zero duration
// counts as known.
INSTANTIATE_TEST_SUITE_P(Table, PositionAfterItem,
                         ::testing::Values(EndCase{100, 40, 140}, EndCase{0, 0, 0}, EndCase{-100, 40, -60},
                                           EndCase{None, 40, None}, EndCase{100, None, None}, EndCase{None, None, None},
                                           EndCase{Max - 10, 40, Max}, EndCase{Max, Max, Max},
                                           EndCase{None + 5, -10, None + 1}, EndCase{None + 1, -1, None + 1}));

struct SeekCase {
    std::int64_t duration;
    std::int64_t requested;
    std::int64_t expected;
};

class SeekClamp : public ::testing::TestWithParam<SeekCase> {};

// The expected value is the smaller of request and duration when the duration is known. There is
// no lower clamp, so -5 passes through, and a duration of 0 is a real limit that turns a request
// for 1 into 0.
TEST_P(SeekClamp, ClampsToAKnownDurationOnly) {
    SeekCase const& c = GetParam();
    auto parent = MakeRefCounted<ScriptedParent>(std::vector<Step>{}, c.duration);
    auto stream = MakeStream(parent, false);
    // This second object is never read; it only gives the argument a distinct, non-null identity
    // to compare after the call.
    IStream::SeekArgument const argument = MakeRefCounted<ScriptedParent>();

    EXPECT_EQ(stream->GetDuration(), c.duration);
    stream->Seek(c.requested, argument);

    auto const calls = stream->SeekImplCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, c.expected);
    EXPECT_EQ(calls[0].second, argument) << "the argument is passed on untouched";
    // The parent must see the clamped time too, not the one the caller asked for.
    ASSERT_EQ(parent->Seeks().size(), 1u);
    EXPECT_EQ(parent->Seeks()[0].first, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SeekClamp,
                         ::testing::Values(SeekCase{1000, 2000, 1000}, SeekCase{1000, 1000, 1000},
                                           SeekCase{1000, 999, 999}, SeekCase{1000, -5, -5}, SeekCase{0, 1, 0},
                                           SeekCase{None, 2000, 2000}, SeekCase{None, Max, Max},
                                           SeekCase{None, -5, -5}));

TEST(StreamImpl, SeekResumesAStoppedStreamAndForgetsTheLookAhead) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(3, 0, 40));
    auto stream = MakeStream(parent, false);

    EXPECT_EQ(stream->GetPosition(), 0);  // item 0 waits in the slot
    stream->Stop();
    EXPECT_TRUE(stream->IsStopped());
    EXPECT_EQ(parent->Stops(), 1);

    // Seek clears the stop flag and empties the slot but does not take 0 as the new position; that
    // is learnt from the next item read.
    stream->Seek(0, nullptr);
    EXPECT_FALSE(stream->IsStopped());
    EXPECT_EQ(parent->Reads(), 1) << "the position is unknown until asked for";

    // The scripted parent does not rewind on a seek. Item 0 was used up by the look-ahead, so the
    // next read yields item 1 at 40.
    EXPECT_EQ(stream->GetPosition(), 40) << "the item read before the seek is gone";
    Packet const next = stream->GetNextData();
    EXPECT_EQ(next, parent->Produced().at(1));
}

// Stop comes before any read, so the count of 0 shows that the stream answers empty without asking
// its parent.
TEST(StreamImpl, StoppedStreamYieldsNothing) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(2));
    auto stream = MakeStream(parent, false);
    stream->Stop();
    EXPECT_FALSE(stream->GetNextData());
    EXPECT_EQ(parent->Reads(), 0);
}

TEST(StreamImpl, FailedSeekImplStillForgetsStopAndPosition) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(3, 0, 40));
    auto stream = MakeStream(parent, false);
    ASSERT_TRUE(stream->GetNextData());
    EXPECT_EQ(stream->GetPosition(), 40);  // known: no look-ahead yet
    stream->Stop();
    stream->seekImplThrows = true;

    try {
        stream->Seek(0, nullptr);
        // ADD_FAILURE, unlike FAIL, does not leave the test, so the state checks after the try
        // block still run.
        ADD_FAILURE() << "the failure of SeekImpl reaches the caller";
    } catch (EncoderException const& e) {
        EXPECT_EQ(DescriptionOf(e), "seek failed");
    }
    EXPECT_FALSE(stream->IsStopped());
    // The value alone proves little: 40 is both the end of item 0 and the start of item 1. The
    // second read below is what shows that the old position was dropped.
    EXPECT_EQ(stream->GetPosition(), 40) << "unknown after the seek, so the next item is looked at";
    EXPECT_EQ(parent->Reads(), 2);
}

TEST(StreamImpl, CloseDropsTheLookAheadAndKeepsThePosition) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(2, 100, 40));
    auto stream = MakeStream(parent, false);
    EXPECT_EQ(stream->GetPosition(), 100);
    Packet const readAhead = parent->Produced().at(0);
    // Only the difference matters: other holders, such as this local pointer, are counted both
    // before and after Close.
    unsigned const refsWhileHeld = readAhead->GetRefCount();

    stream->Close();
    EXPECT_EQ(parent->Closes(), 1);
    EXPECT_EQ(readAhead->GetRefCount(), refsWhileHeld - 1) << "the stream let go of the item";
    // The position still names the dropped item's start, although the next item handed out is the
    // second one, at 140.
    EXPECT_EQ(stream->GetPosition(), 100);
    EXPECT_FALSE(stream->IsStopped());
    EXPECT_TRUE(NextIsProduced(*stream, *parent, 1));
}

// The script is used up one step per read: GetNextData takes the first error, GetPosition after
// the seek takes the second, and the call after that reaches the item at 80. A failed step is not
// retried.
TEST(StreamImpl, ReadFailureLeavesPositionAndSlotAsTheyWere) {
    auto parent = MakeRefCounted<ScriptedParent>(
        std::vector{Step::MakeItem(0, 40), Step::MakeError("broken"), Step::MakeError("broken again"),
                    Step::MakeItem(80, 40)});
    auto stream = MakeStream(parent, false);
    ASSERT_TRUE(stream->GetNextData());

    try {
        stream->GetNextData();
        ADD_FAILURE() << "expected the failure";
    } catch (EncoderException const& e) {
        EXPECT_EQ(DescriptionOf(e), "broken");
    }
    // Still the end of item 0, 0 + 40, answered without a read; a read here would hit the second
    // error and throw.
    EXPECT_EQ(stream->GetPosition(), 40);

    stream->Seek(0, nullptr);  // position unknown: GetPosition reads, and fails
    EXPECT_THROW(stream->GetPosition(), EncoderException);
    EXPECT_EQ(stream->GetPosition(), 80) << "the next call reads again";
    // The item at 80 is the second one produced, hence index 1; the failed steps in between add
    // none.
    EXPECT_TRUE(NextIsProduced(*stream, *parent, 1));
}

TEST(StreamImpl, StopAuxiliaryAndVisitorsReachTheParent) {
    auto parent = MakeRefCounted<ScriptedParent>();
    auto stream = MakeStream(parent, false);

    EXPECT_TRUE(stream->AuxiliaryFlag());
    stream->AuxiliaryCall();
    stream->AuxiliaryCall();
    EXPECT_EQ(stream->AuxiliaryCalls(), 2);

    RecordingStreamVisitor visitor;
    stream->Accept(visitor);
    EXPECT_THAT(visitor.Names(), ElementsAre("self", "parent"));

    EXPECT_FALSE(stream->IsStopped());
    stream->Stop();
    EXPECT_TRUE(stream->IsStopped());
    EXPECT_EQ(parent->Stops(), 1);
}

TEST(StreamImpl, NullParentIsRefused) {
    try {
        TestStream stream(nullptr, false);
        FAIL() << "expected std::invalid_argument";
    } catch (std::invalid_argument const& e) {
        EXPECT_THAT(e.what(), StartsWith("parentStream is NULL.\n"));
        EXPECT_GT(std::string(e.what()).size(), std::string("parentStream is NULL.\n").size()) << "the call stack";
        // The exception is caught as a standard type; this cross-cast reaches the boost part of
        // the same object, which holds the throw location.
        auto const* be = dynamic_cast<boost::exception const*>(&e);
        ASSERT_NE(be, nullptr);
        ASSERT_NE(boost::get_error_info<boost::throw_function>(*be), nullptr);
        EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(*be), "StreamImpl");
        EXPECT_THAT(*boost::get_error_info<boost::throw_file>(*be), HasSubstr("Proc/StreamTemplates/StreamBaseImpl.h"));
    }
}

// GetNextDataBase serves through the most derived GetNextData.
class CountingStream final : public TestStream {
public:
    using TestStream::TestStream;
    Packet GetNextData() override {
        ++calls;
        return TestStream::GetNextData();
    }
    int calls = 0;
};

TEST(StreamImpl, GetNextDataBaseGoesThroughTheMostDerivedGetNextData) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(1));
    auto stream = MakeRefCounted<CountingStream>(parent, false);
    boost::intrusive_ptr<IData> const item = static_cast<IStream&>(*stream).GetNextDataBase();
    EXPECT_EQ(item, parent->Produced().at(0));
    EXPECT_EQ(stream->calls, 1);
}

TEST(StreamImpl, HooksMayReenterTheStreamUnderItsLock) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(2, 0, 40));
    auto stream = MakeStream(parent, false);
    stream->positionAfterSeek = true;
    stream->Seek(0, nullptr);  // SeekImpl asks GetPosition while Seek holds the lock
    // Item 0 was read by GetPosition inside SeekImpl and is still waiting, so Seek has to empty
    // the slot before it calls the hook, not after. The lock must also let the same thread in
    // twice.
    EXPECT_TRUE(NextIsProduced(*stream, *parent, 0));
}

// Concurrent requests are served one at a time: ReadNextData never runs twice
// at once, and every item goes to exactly one caller, in order per caller.
TEST(StreamImpl, ConcurrentRequestsAreSerialised) {
    constexpr int ItemCount = 3000;
    constexpr int Threads = 4;
    auto parent = MakeRefCounted<ScriptedParent>(Items(ItemCount, 0, 1));
    auto stream = MakeStream(parent, false);

    // Sized before the threads start and never resized, so each thread can append to its own
    // element without a lock.
    std::vector<std::vector<std::int64_t>> received(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            while (true) {
                // Threads 0 and 2 mix look-aheads into the reads. The result is ignored because
                // another thread may take that item before this one asks for it.
                if (t % 2 == 0)
                    stream->GetPosition();
                Packet const packet = stream->GetNextData();
                if (!packet)
                    break;
                received[t].push_back(packet->GetTimestamp());
            }
        });
    }
    // The joins must come before the checks, which read what the threads wrote.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(stream->MaxConcurrentReads(), 1);
    std::vector<std::int64_t> all;
    for (auto const& one : received) {
        EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
        all.insert(all.end(), one.begin(), one.end());
    }
    // Timestamps run from 0 in steps of 1, so once merged and sorted, entry i must equal i.
    // Together with the size check this rules out both lost and doubled items.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(ItemCount));
    for (int i = 0; i < ItemCount; ++i)
        ASSERT_EQ(all[i], i);
}

} // namespace
