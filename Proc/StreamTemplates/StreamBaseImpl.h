#pragma once
// StreamImpl: the base of a stream that pulls its items from one parent stream
// and offers them through a host stream interface.
//
// It serves what every such stream shares: the next item under one lock, the
// position with a one-item look-ahead, the duration, seeking clamped to the
// duration, stop, close and the visitor pass. A derived stream supplies four
// hooks: AcceptSelf, ReadNextData, SeekImpl and AuxiliaryCallImpl.
//
// Optionally the items are read ahead on a background thread that hands them
// over one at a time through a one-item slot:
//  - an item the thread has read is always delivered before a failure that
//    followed it is reported; the failure is then reported to every request
//    until a Seek or Close restarts or ends the thread;
//  - an interruption (Seek, Close, destruction) ends the thread silently, it
//    is never taken for a reading failure;
//  - a request waiting for an item is released whenever the thread ends, for
//    whatever reason, with the end of data; it is not released earlier, so an
//    item the thread was reading when the stream was stopped still arrives;
//  - Close and destruction always join the thread;
//  - ReadNextData only ever runs on the reading thread while it exists; the
//    look-ahead of GetPosition waits for the hand-off instead of reading.
//
// Times are microseconds; INT64_MIN means "no time".
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"
#include "Proc/StreamTemplates/ElapsedTimeAccumulator.h"
#include "Proc/StreamTemplates/StreamTime.h"

#include <Conf/IFormatCodec.h>
#include <Processing/IStream.h>
#include <Processing/IStreamVisitor.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <glog/logging.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace Orvane::Proc {

template <class TParent, class TInterface>
class StreamImpl : public virtual TInterface {
public:
    // What GetNextData of the offered interface hands out.
    using ItemPtr = decltype(std::declval<TInterface&>().GetNextData());
    using SeekArgument = typename IStream::SeekArgument;

    StreamImpl(boost::intrusive_ptr<TParent> const& parentStream, bool background)
        : m_background(background),
          m_codecId(Conf::IFormatCodec::CODEC_ID_NONE),
          m_parentStream(parentStream) {
        if (!m_parentStream)
            ThrowWithCallStack(std::invalid_argument, "parentStream is NULL.");
    }

    // A derived stream stops the reading thread in its own destructor, while
    // its ReadNextData still exists; this is the last resort that keeps the
    // thread from outliving the object.
    ~StreamImpl() override { StopReadingThread(); }

    StreamImpl(StreamImpl const&) = delete;
    StreamImpl& operator=(StreamImpl const&) = delete;

    // IStream

    std::int64_t GetDuration() const override { return m_parentStream->GetDuration(); }

    std::int64_t GetPosition() override {
        if (std::int64_t const known = m_position.load(); known != StreamTime::None)
            return known;
        std::lock_guard lock(m_mutex);
        if (std::int64_t const known = m_position.load(); known != StreamTime::None)
            return known;  // a request served while this one waited for the lock
        if (m_background) {
            StartReadingThread();
            boost::unique_lock queueLock(m_queueMutex);
            WaitForHandOff(queueLock);
            if (m_nextData)
                m_position.store(m_nextData->GetTimestamp());
            else if (m_readingError)
                boost::rethrow_exception(m_readingError);
        } else {
            if (!m_nextData)
                m_nextData = ReadNextData();
            if (m_nextData)
                m_position.store(m_nextData->GetTimestamp());
        }
        return m_position.load();
    }

    boost::intrusive_ptr<IData> GetNextDataBase() override { return static_cast<TInterface&>(*this).GetNextData(); }

    void Seek(std::int64_t time, SeekArgument seekArgument) override {
        std::lock_guard lock(m_mutex);
        StopReadingThread();
        m_stopped.exchange(false);
        if (std::int64_t const duration = GetDuration(); duration != StreamTime::None && time > duration)
            time = duration;
        m_position.store(StreamTime::None);
        DropHandOff();
        SeekImpl(time, seekArgument);
    }

    void AuxiliaryCall() override { AuxiliaryCallImpl(); }
    bool AuxiliaryFlag() const override { return true; }

    void Stop() override {
        m_stopped.exchange(true);
        m_parentStream->Stop();
    }

    bool IsStopped() const override { return m_stopped.load(); }

    void Close() override {
        // Before the lock: a request holding it may be waiting for the thread.
        StopReadingThread();
        std::lock_guard lock(m_mutex);
        // A request that held the lock until now may have started a new one.
        StopReadingThread();
        DropHandOff();
        m_parentStream->Close();
    }

    void Accept(IStreamVisitor& visitor) override {
        AcceptSelf(visitor);
        m_parentStream->Accept(visitor);
    }

    // The offered interface

    ItemPtr GetNextData() override {
        std::lock_guard lock(m_mutex);
        ItemPtr item;
        if (m_background) {
            item = TakeHandedOverItem();
        } else if (m_nextData) {
            item.swap(m_nextData);
        } else {
            item = ReadNextData();
        }
        if (item)
            m_position.store(StreamTime::EndOf(item->GetTimestamp(), item->GetDuration()));
        return item;
    }

protected:
    using ElapsedTimeAccumulator = Proc::ElapsedTimeAccumulator;

    // Let the visitor visit this stream alone.
    virtual void AcceptSelf(IStreamVisitor& visitor) = 0;
    // The next item; null when none came.
    virtual ItemPtr ReadNextData() = 0;
    // Reposition the derived stream and, through it, the parent.
    virtual void SeekImpl(std::int64_t time, SeekArgument seekArgument) = 0;
    virtual void AuxiliaryCallImpl() = 0;

    boost::intrusive_ptr<TParent> const& GetParentStream() const { return m_parentStream; }

    // Ends the reading thread, if there is one, and joins it. An item it was
    // about to hand over is dropped; one already in the slot stays there.
    void StopReadingThread() {
        if (!m_background)
            return;
        std::lock_guard threadLock(m_threadMutex);
        if (!m_readingThread)
            return;
        m_readingThread->interrupt();
        {
            boost::lock_guard queueLock(m_queueMutex);
            m_slotFree.notify_all();
        }
        m_readingThread->join();
        m_readingThread.reset();
    }

private:
    // Called with m_mutex held.
    void StartReadingThread() {
        std::lock_guard threadLock(m_threadMutex);
        if (m_readingThread)
            return;
        {
            boost::lock_guard queueLock(m_queueMutex);
            m_readerDone = false;
        }
        m_readingThread = std::make_unique<boost::thread>([this] { BackgroundReadingThread(); });
        m_slotFree.notify_all();
    }

    // Called with m_mutex held and the reader started: waits until the slot
    // holds an item or the reader can give no more.
    void WaitForHandOff(boost::unique_lock<boost::mutex>& queueLock) {
        // Not released by the stop flag alone: after a Stop the reader still
        // hands over the item it was reading, and "no item" must mean the end.
        m_dataReady.wait(queueLock, [this] { return m_nextData || m_readingError || m_readerDone; });
    }

    ItemPtr TakeHandedOverItem() {
        StartReadingThread();
        boost::unique_lock queueLock(m_queueMutex);
        WaitForHandOff(queueLock);
        ItemPtr item;
        item.swap(m_nextData);
        // An item read before a failure is delivered first.
        if (!item && m_readingError)
            boost::rethrow_exception(m_readingError);
        m_slotFree.notify_all();
        return item;
    }

    // Forgets the slot's item and a failure of a reader that is gone.
    void DropHandOff() {
        ItemPtr dropped;
        boost::lock_guard queueLock(m_queueMutex);
        dropped.swap(m_nextData);
        m_readingError = boost::exception_ptr();
    }

    void StoreReadingError(boost::exception_ptr const& error) {
        LOG(ERROR) << "Background reading thread: " << boost::diagnostic_information(error, true);
        boost::lock_guard queueLock(m_queueMutex);
        if (!m_readingError)
            m_readingError = error;
    }

    void ReadingLoop() {
        while (!IsStopped()) {
            ItemPtr item;
            boost::exception_ptr error;
            try {
                boost::this_thread::interruption_point();
                item = ReadNextData();
            } catch (boost::thread_interrupted const&) {
                throw;
            } catch (...) {
                error = boost::current_exception();
            }
            if (error) {
                // Stored before the stream stops, so that a woken request sees it.
                StoreReadingError(error);
                Stop();
            } else if (!item) {
                Stop();
            }
            boost::unique_lock queueLock(m_queueMutex);
            while (m_nextData) {
                boost::this_thread::interruption_point();
                m_slotFree.wait(queueLock);
            }
            m_nextData = std::move(item);
            m_dataReady.notify_one();
        }
    }

    void BackgroundReadingThread() noexcept {
        try {
            ReadingLoop();
        } catch (boost::thread_interrupted const&) {
            // Seek, Close or destruction: no failure of the stream.
        } catch (...) {
            // Stopping the parent or the hand-off itself failed.
            m_stopped.exchange(true);
            StoreReadingError(boost::current_exception());
        }
        boost::lock_guard queueLock(m_queueMutex);
        m_readerDone = true;
        m_dataReady.notify_all();
    }

    bool const m_background;
    std::recursive_mutex m_mutex;
    boost::mutex m_queueMutex;
    boost::condition_variable m_slotFree;
    boost::condition_variable m_dataReady;
    // Guards m_readingThread, so that Close (which cannot take m_mutex first)
    // and a request starting the thread never race; held across the join.
    std::mutex m_threadMutex;
    std::unique_ptr<boost::thread> m_readingThread;
    boost::exception_ptr m_readingError;
    // The reading thread has ended; under m_queueMutex.
    bool m_readerDone = false;
    std::string m_codecId;
    std::atomic<std::int64_t> m_position{StreamTime::None};
    ItemPtr m_nextData;
    boost::intrusive_ptr<TParent> m_parentStream;
    std::atomic<bool> m_stopped{false};
};

} // namespace Orvane::Proc
