// The pull-stream base with background reading on: a reading thread hands
// items over one at a time. Run these under ThreadSanitizer too
// (scripts/tsan.sh).
#include "ScriptedStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <future>
#include <optional>
#include <thread>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Testing;

constexpr std::int64_t None = StreamTime::None;

// The description of the EncoderException that f throws, or nothing.
template <class F>
std::optional<std::string> FailureOf(F&& f) {
    try {
        f();
    } catch (EncoderException const& e) {
        std::string const* description = boost::get_error_info<DescriptionInfo>(e);
        return description ? *description : std::string("<no description>");
    }
    return std::nullopt;
}

// Runs f on another thread; the future is ready when it returned.
template <class F>
auto OnAnotherThread(F f) {
    return std::async(std::launch::async, std::move(f));
}

bool Finishes(std::future<Packet>& future) {
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(StreamImplBackground, ItemsAreReadOnTheReadingThreadOnly) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(3, 100, 40));
    auto stream = MakeStream(parent, true);

    EXPECT_EQ(stream->GetPosition(), 100);
    Packet const first = stream->GetNextData();
    EXPECT_EQ(first, parent->Produced().at(0));
    EXPECT_EQ(stream->GetPosition(), 140);
    EXPECT_TRUE(stream->GetNextData());
    EXPECT_TRUE(stream->GetNextData());
    EXPECT_FALSE(stream->GetNextData());
    EXPECT_FALSE(stream->GetNextData()) << "the end stays the end";
    EXPECT_TRUE(stream->IsStopped()) << "the reader stops the stream at the end of its input";

    auto const readers = stream->ReaderThreads();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers.count(std::this_thread::get_id()), 0u) << "the look-ahead does not read on the caller's thread";
}

TEST(StreamImplBackground, EmptyParentEndsAtOnce) {
    auto parent = MakeRefCounted<ScriptedParent>();
    auto stream = MakeStream(parent, true);
    EXPECT_EQ(stream->GetPosition(), None);
    EXPECT_FALSE(stream->GetNextData());
    EXPECT_EQ(parent->Reads(), 1);
}

// Several consumers and a position poller against one reader: every item
// arrives exactly once and in order, and ReadNextData never runs twice at once.
TEST(StreamImplBackground, HandOffUnderLoadLosesAndDuplicatesNothing) {
    constexpr int ItemCount = 4000;
    constexpr int Consumers = 3;
    auto parent = MakeRefCounted<ScriptedParent>(Items(ItemCount, 0, 1));
    auto stream = MakeStream(parent, true);

    std::vector<std::vector<std::int64_t>> received(Consumers);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < Consumers; ++c) {
        threads.emplace_back([&, c] {
            while (Packet const packet = stream->GetNextData())
                received[c].push_back(packet->GetTimestamp());
        });
    }
    std::thread poller([&] {
        while (!done)
            stream->GetPosition();
    });
    for (auto& thread : threads)
        thread.join();
    done = true;
    poller.join();

    EXPECT_EQ(stream->MaxConcurrentReads(), 1);
    EXPECT_EQ(stream->ReaderThreads().size(), 1u);
    std::vector<std::int64_t> all;
    for (auto const& one : received) {
        EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
        all.insert(all.end(), one.begin(), one.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(ItemCount));
    for (int i = 0; i < ItemCount; ++i)
        ASSERT_EQ(all[i], i) << "lost or duplicated";
}

TEST(StreamImplBackground, ItemReadBeforeAFailureIsDeliveredFirst) {
    auto parent = MakeRefCounted<ScriptedParent>(
        std::vector{Step::MakeItem(0, 40), Step::MakeItem(40, 40), Step::MakeError("broken")});
    auto stream = MakeStream(parent, true);

    EXPECT_TRUE(NextIsProduced(*stream, *parent, 0));
    // The reader stops the parent only after it stored its failure; item 1
    // waits in the slot by then.
    ASSERT_TRUE(parent->WaitUntilStopped());
    EXPECT_TRUE(NextIsProduced(*stream, *parent, 1));
    EXPECT_EQ(FailureOf([&] { stream->GetNextData(); }), "broken");
    EXPECT_EQ(FailureOf([&] { stream->GetNextData(); }), "broken") << "every later request fails too";
    EXPECT_TRUE(stream->IsStopped());
}

TEST(StreamImplBackground, SeekRestartsTheReaderWithoutTheOldFailure) {
    auto parent = MakeRefCounted<ScriptedParent>(std::vector{Step::MakeError("broken")});
    auto stream = MakeStream(parent, true);
    EXPECT_EQ(FailureOf([&] { stream->GetNextData(); }), "broken");

    stream->Seek(0, nullptr);
    parent->Push({Step::MakeItem(0, 40)});
    EXPECT_FALSE(stream->IsStopped());
    EXPECT_TRUE(NextIsProduced(*stream, *parent, 0));
    EXPECT_FALSE(stream->GetNextData());
}

TEST(StreamImplBackground, CloseForgetsTheFailure) {
    auto parent = MakeRefCounted<ScriptedParent>(std::vector{Step::MakeError("broken")});
    auto stream = MakeStream(parent, true);
    EXPECT_EQ(FailureOf([&] { stream->GetNextData(); }), "broken");

    stream->Close();
    EXPECT_EQ(parent->Closes(), 1);
    Packet packet;
    EXPECT_EQ(FailureOf([&] { packet = stream->GetNextData(); }), std::nullopt);
    EXPECT_FALSE(packet) << "a closed, stopped stream has nothing more";
}

// Seek interrupts a reader blocked inside ReadNextData; the interruption is
// not a failure of the stream.
TEST(StreamImplBackground, InterruptionIsNeverStoredAsAFailure) {
    auto parent = MakeRefCounted<ScriptedParent>(std::vector{Step::MakeItem(0, 40), Step::MakeBlock()});
    auto stream = MakeStream(parent, true);
    ASSERT_TRUE(stream->GetNextData());
    ASSERT_TRUE(parent->WaitUntilBlocked());

    stream->Seek(0, nullptr);
    EXPECT_EQ(parent->Interrupted(), 1);
    EXPECT_EQ(parent->Stops(), 0) << "an interrupted reader does not stop the stream as if it had failed";
    EXPECT_FALSE(stream->IsStopped());

    parent->Push({Step::MakeItem(0, 40)});
    Packet packet;
    EXPECT_EQ(FailureOf([&] { packet = stream->GetNextData(); }), std::nullopt);
    EXPECT_EQ(packet, parent->Produced().at(1));
}

// An item read ahead (by GetPosition) before a seek, and the one the reader
// was holding for the slot, are never returned after it.
TEST(StreamImplBackground, SeekDropsEverythingReadBeforeIt) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(2, 0, 40));
    auto stream = MakeStream(parent, true);
    EXPECT_EQ(stream->GetPosition(), 0);
    ASSERT_TRUE(parent->WaitForReads(2))
        << "the reader read item 1 and waits for the slot";

    stream->Seek(0, nullptr);
    parent->Push({Step::MakeItem(500, 40)});
    EXPECT_EQ(stream->GetPosition(), 500);
    EXPECT_EQ(stream->GetNextData()->GetTimestamp(), 500);
}

// A consumer waiting for an item is released when Close ends the reader,
// and Close joins it.
TEST(StreamImplBackground, CloseReleasesAWaitingConsumer) {
    auto parent = MakeRefCounted<ScriptedParent>(std::vector{Step::MakeBlock()});
    auto stream = MakeStream(parent, true);
    auto consumer = OnAnotherThread([&] { return stream->GetNextData(); });
    ASSERT_TRUE(parent->WaitUntilBlocked());

    stream->Close();
    EXPECT_EQ(parent->Interrupted(), 1) << "joined: the reader has left ReadNextData";
    EXPECT_FALSE(parent->Blocked());
    ASSERT_TRUE(Finishes(consumer));
    EXPECT_FALSE(consumer.get()) << "released with the end of data";
    EXPECT_EQ(parent->Closes(), 1);
}

// The reader ends by a failure outside ReadNextData (the parent cannot stop at
// the end of its input): the waiting consumer is released and told why.
TEST(StreamImplBackground, ReaderFailingToStopReleasesTheConsumer) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(1));
    parent->SetStopThrows(true);
    auto stream = MakeStream(parent, true);
    EXPECT_TRUE(stream->GetNextData());
    EXPECT_EQ(FailureOf([&] { stream->GetNextData(); }), "parent cannot stop");
    EXPECT_TRUE(stream->IsStopped());
}

// A reader stopped from outside hands over the item it was reading, then ends.
TEST(StreamImplBackground, StopFromOutsideKeepsTheItemInFlight) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(5, 0, 40));
    auto stream = MakeStream(parent, true);
    ASSERT_TRUE(stream->GetNextData());
    stream->Stop();
    std::vector<Packet> rest;
    while (Packet packet = stream->GetNextData())
        rest.push_back(packet);
    auto const produced = parent->Produced();
    ASSERT_EQ(rest.size() + 1, produced.size()) << "whatever was read is handed over";
    for (std::size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(rest[i], produced[i + 1]);
    EXPECT_FALSE(stream->GetNextData());
}

TEST(StreamImplBackground, DestructionJoinsABlockedReader) {
    auto parent = MakeRefCounted<ScriptedParent>(std::vector{Step::MakeItem(0, 40), Step::MakeBlock()});
    {
        auto stream = MakeStream(parent, true);
        ASSERT_TRUE(stream->GetNextData());
        ASSERT_TRUE(parent->WaitUntilBlocked());
    }
    EXPECT_EQ(parent->Interrupted(), 1);
    EXPECT_FALSE(parent->Blocked());
    EXPECT_EQ(parent->GetRefCount(), 1u) << "the stream and its reader let go of the parent";
}

TEST(StreamImplBackground, DestructionJoinsAReaderWaitingForTheSlot) {
    auto parent = MakeRefCounted<ScriptedParent>(Items(3));
    {
        auto stream = MakeStream(parent, true);
        EXPECT_EQ(stream->GetPosition(), 0);
        ASSERT_TRUE(parent->WaitForReads(2));
    }
    EXPECT_EQ(parent->Reads(), 2) << "the reader stays one item ahead of the slot";
    for (Packet const& packet : parent->Produced())
        EXPECT_EQ(packet->GetRefCount(), 2u) << "held only by the parent's record and this loop: nothing leaked";
}

} // namespace
