// Media events and the event queue.
#include "AttributeStore.h"

#include <condition_variable>
#include <deque>

namespace MFStandIn::Detail {

using Microsoft::WRL::ComPtr;
namespace {

// Implements media events and a blocking first-in, first-out queue for them. An event is an
// attribute store that also carries a type, an extended type, a status and a value, all set before
// MFCreateMediaEvent returns it. Producers add events directly or through the two QueueEventParam
// methods, which build the event first; GetEvent takes them from the front. One mutex guards the
// list and the shutdown flag, and a condition variable wakes waiting readers when either changes.
// After Shutdown both queueing and reading fail with MF_E_SHUTDOWN.
class MediaEvent : public AttributeStore<ComObject<IMFMediaEvent>> {
public:
    MediaEvent(MediaEventType type, REFGUID extendedType, HRESULT status)
        : m_type(type), m_extendedType(extendedType), m_status(status) {
        // SetValue may fail or be given null, and the destructor clears m_value in either case, so
        // it must be a valid empty value from the start.
        PropVariantInit(&m_value);
    }
    ~MediaEvent() override { PropVariantClear(&m_value); }

    // PropVariantCopy replaces m_value without releasing what it held, so this is meant for the
    // single call made during creation. Null leaves the value VT_EMPTY.
    HRESULT SetValue(PROPVARIANT const* value) { return value ? PropVariantCopy(&m_value, value) : S_OK; }

    STDMETHODIMP GetType(MediaEventType* type) override {
        if (!type)
            return E_POINTER;
        *type = m_type;
        return S_OK;
    }
    STDMETHODIMP GetExtendedType(GUID* extendedType) override {
        if (!extendedType)
            return E_POINTER;
        *extendedType = m_extendedType;
        return S_OK;
    }
    STDMETHODIMP GetStatus(HRESULT* status) override {
        if (!status)
            return E_POINTER;
        *status = m_status;
        return S_OK;
    }
    STDMETHODIMP GetValue(PROPVARIANT* value) override {
        if (!value)
            return E_POINTER;
        // The caller gets its own copy and must clear it; the event keeps its value for later
        // calls.
        return PropVariantCopy(value, &m_value);
    }

private:
    MediaEventType const m_type;
    GUID const m_extendedType;
    HRESULT const m_status;
    PROPVARIANT m_value;
};

class EventQueue : public ComObject<IMFMediaEventQueue> {
public:
    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override {
        if (!event)
            return E_POINTER;
        *event = nullptr;
        std::unique_lock lock(m_mutex);
        // The predicate is checked again after each wake-up, so a reader whose event was taken by
        // another goes back to waiting. With MF_EVENT_FLAG_NO_WAIT the state is tested once.
        if (!(flags & MF_EVENT_FLAG_NO_WAIT))
            m_changed.wait(lock, [&] { return m_shutdown || !m_events.empty(); });
        if (m_shutdown)
            return MF_E_SHUTDOWN;
        if (m_events.empty())
            return MF_E_NO_EVENTS_AVAILABLE;
        *event = m_events.front().Detach();
        // Detach has already moved the reference to the caller, so popping drops an empty pointer.
        m_events.pop_front();
        return S_OK;
    }
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EndGetEvent(IMFAsyncResult*, IMFMediaEvent**) override { return E_NOTIMPL; }
    STDMETHODIMP QueueEvent(IMFMediaEvent* event) override {
        if (!event)
            return E_POINTER;
        {
            std::lock_guard lock(m_mutex);
            if (m_shutdown)
                return MF_E_SHUTDOWN;
            m_events.emplace_back(event);
        }
        // Notified after the mutex is released, so woken readers do not block on it at once.
        m_changed.notify_all();
        return S_OK;
    }
    STDMETHODIMP QueueEventParamVar(MediaEventType met, REFGUID extendedType, HRESULT status,
                                    const PROPVARIANT* value) override {
        ComPtr<IMFMediaEvent> event;
        HRESULT hr = MFCreateMediaEvent(met, extendedType, status, value, event.ReleaseAndGetAddressOf());
        return FAILED(hr) ? hr : QueueEvent(event.Get());
    }
    STDMETHODIMP QueueEventParamUnk(MediaEventType met, REFGUID extendedType, HRESULT status,
                                    IUnknown* object) override {
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = VT_UNKNOWN;
        value.punkVal = object;
        // The value only borrows the object and is not cleared here. The event takes its own
        // reference when it copies the value, so clearing would release one this method never
        // took.
        return QueueEventParamVar(met, extendedType, status, &value);
    }
    STDMETHODIMP Shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            m_shutdown = true;
            // Events still waiting are dropped, not delivered. The flag is never reset, so the
            // queue cannot be used again.
            m_events.clear();
        }
        m_changed.notify_all();
        return S_OK;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ComPtr<IMFMediaEvent>> m_events;
    bool m_shutdown = false;
};

} // namespace
} // namespace MFStandIn::Detail

using namespace MFStandIn::Detail;

STDAPI MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus, const PROPVARIANT* pvValue,
                          IMFMediaEvent** ppEvent) {
    if (!ppEvent)
        return E_POINTER;
    Microsoft::WRL::ComPtr<MediaEvent> event = MFStandIn::MakeCom<MediaEvent>(met, guidExtendedType, hrStatus);
    // On failure the ComPtr releases the half-built event and ppEvent is left unwritten.
    HRESULT hr = event->SetValue(pvValue);
    if (FAILED(hr))
        return hr;
    *ppEvent = event.Detach();
    return S_OK;
}

STDAPI MFCreateEventQueue(IMFMediaEventQueue** ppMediaEventQueue) {
    if (!ppMediaEventQueue)
        return E_POINTER;
    *ppMediaEventQueue = new EventQueue();
    return S_OK;
}
