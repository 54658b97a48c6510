/*
 * Lets a test decide what a parent stream delivers and watch how the stream base pulls from it.
 * The test lists Step values, gives them to a ScriptedParent and wraps that with MakeStream;
 * TestStream::ReadNextData then takes one step per call, on whichever thread the base reads. One
 * mutex guards the parent's script, counters and flags, so the test can push steps or ask for
 * counts while a reader is blocked inside. TestStream keeps separate records of its own hooks, and
 * NextIsProduced joins both sides by comparing packet pointers.
 */
#pragma once
// A scripted parent stream and a minimal stream over StreamImpl, shared by the
// pull-stream base tests.
#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"
#include "Proc/StreamTemplates/StreamBaseImpl.h"

#include <Core/RefCounted.h>
#include <Processing/DataPacketFF.h>
#include <Processing/IStreamRaw.h>

#include <gtest/gtest.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Orvane::Proc::Testing {

using Packet = boost::intrusive_ptr<IDataPacket>;

// One step of the parent's script.
struct Step {
    // The kind decides which fields count: an Item uses the two times, an Error the message, a
    // Block none of them.
    enum Kind { Item, Error, Block } kind = Item;
    std::int64_t timestamp = 0;
    std::int64_t duration = 0;
    std::string message;

    static Step MakeItem(std::int64_t timestamp, std::int64_t duration) { return {Item, timestamp, duration, {}}; }
    static Step MakeError(std::string message) { return {Error, 0, 0, std::move(message)}; }
    // Waits at an interruption point until interrupted (or Unblock); then the end.
    static Step MakeBlock() { return {Block, 0, 0, {}}; }
};

// The items follow each other without gaps: Items(3, 100, 40) starts them at 100, 140 and 180. A
// count of zero gives an empty script.
inline std::vector<Step> Items(std::int64_t count, std::int64_t first = 0, std::int64_t duration = 40) {
    std::vector<Step> steps;
    for (std::int64_t i = 0; i < count; ++i)
        steps.push_back(Step::MakeItem(first + i * duration, duration));
    return steps;
}

// Yields the scripted items, failures and blocks, then the end (null); records
// every call. Safe to use from the reading thread and the test at once.
class ScriptedParent final : public RefCounted<IRefCountable> {
    // Runs f under the mutex and returns its result by value, so callers get a copy that later
    // changes do not touch. The mutex is not recursive: f must read the members directly and not
    // call a public getter.
    template <class F>
    auto Locked(F f) const {
        boost::lock_guard lock(m_mutex);
        return f(*this);
    }

public:
    explicit ScriptedParent(std::vector<Step> script = {}, std::int64_t duration = StreamTime::None)
        : m_script(script.begin(), script.end()), m_duration(duration) {}

    void Push(std::vector<Step> const& steps) {
        boost::lock_guard lock(m_mutex);
        m_script.insert(m_script.end(), steps.begin(), steps.end());
    }

    // The read is counted before the script is looked at, so a call that finds the end counts too.
    // The end is not final: after a Push the next call yields items again.
    Packet GetNextData() {
        boost::unique_lock lock(m_mutex);
        ++m_reads;
        m_changed.notify_all();
        if (m_script.empty())
            return nullptr;
        // Copied, because pop_front destroys the element while its fields are still needed.
        Step const step = m_script.front();
        m_script.pop_front();
        switch (step.kind) {
        case Step::Item: {
            Packet packet = DataPacketFF::Create("p", 1, MediaType::Video);
            packet->SetTimestamp(step.timestamp);
            packet->SetDuration(step.duration);
            // Recorded under the same lock that took the step, so the record has the order of the
            // script.
            m_produced.push_back(packet);
            return packet;
        }
        case Step::Error:
            lock.unlock();
            ThrowWithCallStack(EncoderException, step.message);
        case Step::Block:
            m_blocked = true;
            m_changed.notify_all();
            try {
                // The loop is needed because the condition variable also signals reads and stops,
                // and may wake without cause. The wait frees the mutex, so other calls get through
                // meanwhile.
                while (!m_unblock)
                    m_changed.wait(lock);  // an interruption point
            } catch (boost::thread_interrupted const&) {
                // Boost takes the mutex again before the interruption leaves the wait, so the
                // flags change under the lock here as well. The rethrow lets the reading thread
                // see that it was interrupted.
                m_blocked = false;
                ++m_interrupted;
                m_changed.notify_all();
                throw;
            }
            m_blocked = false;
            m_changed.notify_all();
            return nullptr;
        }
        return nullptr;
    }

    std::int64_t GetDuration() const { return m_duration; }

    void Stop() {
        boost::lock_guard lock(m_mutex);
        // Counted and signalled before the throw, so WaitUntilStopped also sees a stop that
        // failed.
        ++m_stops;
        m_changed.notify_all();
        if (m_stopThrows)
            ThrowWithCallStack(EncoderException, "parent cannot stop");
    }
    void Close() {
        boost::lock_guard lock(m_mutex);
        ++m_closes;
    }
    // Only records the call; the script does not rewind. A test pushes the items that should
    // follow the seek.
    void Seek(std::int64_t time, IStream::SeekArgument argument) {
        boost::lock_guard lock(m_mutex);
        m_seeks.emplace_back(time, std::move(argument));
    }
    void AuxiliaryCall() {}
    void Accept(IStreamVisitor& visitor) { visitor.Visit("parent", nullptr, nullptr); }

    void SetStopThrows(bool value) {
        boost::lock_guard lock(m_mutex);
        m_stopThrows = value;
    }
    void Unblock() {
        boost::lock_guard lock(m_mutex);
        m_unblock = true;
        m_changed.notify_all();
    }

    // Each waits up to 10 s and says whether the state came.
    bool WaitUntilBlocked() {
        return WaitFor([](ScriptedParent const& p) { return p.m_blocked; });
    }
    bool WaitForReads(int reads) {
        return WaitFor([reads](ScriptedParent const& p) { return p.m_reads >= reads; });
    }
    bool WaitUntilStopped() {
        return WaitFor([](ScriptedParent const& p) { return p.m_stops > 0; });
    }

    int Reads() const { return Locked([](auto& p) { return p.m_reads; }); }
    int Stops() const { return Locked([](auto& p) { return p.m_stops; }); }
    int Closes() const { return Locked([](auto& p) { return p.m_closes; }); }
    int Interrupted() const { return Locked([](auto& p) { return p.m_interrupted; }); }
    bool Blocked() const { return Locked([](auto& p) { return p.m_blocked; }); }
    std::vector<Packet> Produced() const { return Locked([](auto& p) { return p.m_produced; }); }
    std::vector<std::pair<std::int64_t, IStream::SeekArgument>> Seeks() const {
        return Locked([](auto& p) { return p.m_seeks; });
    }

private:
    // Polls, so that it needs no clock of Boost's.
    template <class Pred>
    bool WaitFor(Pred pred) const {
        // The predicate is tried at least once, and then about every 200 microseconds, each time
        // under the lock. A false result means that it still failed after the deadline.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Locked(pred)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Boost's types are used because the wait of its condition variable can be interrupted, which
    // a Block step relies on; the standard one offers no such thing.
    mutable boost::mutex m_mutex;
    boost::condition_variable m_changed;
    std::deque<Step> m_script;
    std::int64_t const m_duration;
    int m_reads = 0;
    int m_stops = 0;
    int m_closes = 0;
    int m_interrupted = 0;
    bool m_blocked = false;
    // Never reset: after Unblock, later Block steps return the end without waiting.
    bool m_unblock = false;
    bool m_stopThrows = false;
    // Holds a reference to each packet, so no address can be reused and comparing pointers
    // identifies an item. Tests that count references must allow for this one.
    std::vector<Packet> m_produced;
    std::vector<std::pair<std::int64_t, IStream::SeekArgument>> m_seeks;
};

// A packet stream over the base that pulls from the scripted parent (while not
// stopped, as the stream encoders do) and records how its hooks are called.
class TestStream : public RefCounted<StreamImpl<ScriptedParent, IStreamRaw>> {
public:
    TestStream(boost::intrusive_ptr<ScriptedParent> const& parent, bool background)
        : RefCounted<StreamImpl<ScriptedParent, IStreamRaw>>(parent, background) {}
    // The reader has to end before this class's members go, since it runs ReadNextData, which uses
    // them. The base's destructor would run too late for that.
    ~TestStream() override { StopReadingThread(); }

    void Initialize(Core::Property const&) override {}
    Core::Property GetProperty() const override { return {}; }
    Core::Property GetStatistic() const override { return {}; }
    MediaType GetMediaType() const override { return MediaType::Video; }
    boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodec() const override { return nullptr; }

    // Threads that ran ReadNextData, and the most calls that ran at once.
    std::set<std::thread::id> ReaderThreads() const {
        std::lock_guard lock(m_recordMutex);
        return m_readerThreads;
    }
    int MaxConcurrentReads() const { return m_maxInFlight.load(); }
    int ReadCalls() const { return m_readCalls.load(); }
    std::vector<std::pair<std::int64_t, IStream::SeekArgument>> SeekImplCalls() const {
        std::lock_guard lock(m_recordMutex);
        return m_seekImplCalls;
    }
    int AuxiliaryCalls() const { return m_auxiliaryCalls.load(); }

    // Atomic, as the test may set them while another thread runs the hooks.
    std::atomic<bool> seekImplThrows{false};
    std::atomic<bool> positionAfterSeek{false};

protected:
    void AcceptSelf(IStreamVisitor& visitor) override { visitor.Visit("self", nullptr, nullptr); }

    Packet ReadNextData() override {
        int const inFlight = ++m_inFlight;
        int seen = m_maxInFlight.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
        // once the stored value is at least inFlight: of two overlapping calls the second counts 2
        // and lifts the maximum from 1 to 2.
        while (inFlight > seen && !m_maxInFlight.compare_exchange_weak(seen, inFlight)) {
        }
        ++m_readCalls;
        {
            std::lock_guard lock(m_recordMutex);
            m_readerThreads.insert(std::this_thread::get_id());
        }
        // Counts the call out on every way it can end, including an error or an interruption
        // thrown by the parent.
        struct Leave {
            std::atomic<int>& count;
            ~Leave() { --count; }
        } leave{m_inFlight};
        // A stopped stream gives the end without asking the parent, so ReadCalls can exceed the
        // parent's Reads.
        return IsStopped() ? nullptr : GetParentStream()->GetNextData();
    }

    void SeekImpl(std::int64_t time, IStream::SeekArgument argument) override {
        {
            std::lock_guard lock(m_recordMutex);
            // Recorded before the possible throw: a failed seek shows up here but not in the
            // parent's Seeks.
            m_seekImplCalls.emplace_back(time, argument);
        }
        if (seekImplThrows)
            ThrowWithCallStack(EncoderException, "seek failed");
        GetParentStream()->Seek(time, argument);
        if (positionAfterSeek)
            GetPosition();  // takes the stream's lock again on this thread
    }

    void AuxiliaryCallImpl() override { ++m_auxiliaryCalls; }

private:
    mutable std::mutex m_recordMutex;
    std::set<std::thread::id> m_readerThreads;
    std::vector<std::pair<std::int64_t, IStream::SeekArgument>> m_seekImplCalls;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
    std::atomic<int> m_readCalls{0};
    std::atomic<int> m_auxiliaryCalls{0};
};

// The stream's next item is the index-th item the parent produced.
inline ::testing::AssertionResult NextIsProduced(TestStream& stream, ScriptedParent const& parent, std::size_t index) {
    // Taken before the copy of the parent's record, so the item just returned is already in it. An
    // exception from the stream passes through to the test.
    Packet const next = stream.GetNextData();
    auto const produced = parent.Produced();
    if (index >= produced.size())
        return ::testing::AssertionFailure() << "the parent produced only " << produced.size() << " items";
    if (next != produced[index])
        return ::testing::AssertionFailure() << "got " << (next ? std::to_string(next->GetTimestamp()) : "null")
                                             << ", expected the item at " << produced[index]->GetTimestamp();
    return ::testing::AssertionSuccess();
}

inline boost::intrusive_ptr<TestStream> MakeStream(boost::intrusive_ptr<ScriptedParent> const& parent,
                                                   bool background) {
    return MakeRefCounted<TestStream>(parent, background);
}

} // namespace Orvane::Proc::Testing
