/*
 * Wraps a typed creation function as an IEncoderCreator, so callers can hold audio, subtitle and
 * video creators alike. The three public overloads differ only in stream type; each goes through
 * one helper to one class template, which keeps the function. On a create request the template
 * casts the plain IStream back to its own stream type, then calls the function with the other
 * arguments unchanged.
 */
#include "Proc/Codecs/CodecBase/EncoderCreatorsDefault.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Core/RefCounted.h>

#include <typeinfo>

namespace Orvane::Proc::Codec {

namespace {

template <class T>
class EncoderCreator final : public RefCounted<IEncoderCreator> {
public:
    EncoderCreator(std::string const& id, std::string const& implName, bool flag,
                   EncoderCreatorFunction<T> const& creator)
        : RefCounted<IEncoderCreator>(id, implName, flag), m_creator(creator) {}

    // Tells only whether a function is stored. The stream and settings are not looked at, so
    // Create can still throw after a true answer.
    bool CanCreate() const override { return static_cast<bool>(m_creator); }

    boost::intrusive_ptr<IEncoder> Create(
        boost::intrusive_ptr<IStream> const& stream, Core::Property const& settings,
        std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
        boost::intrusive_ptr<IEffectFactory const> const& effectFactory,
        boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> const& busyResource) const override {
        // Must come before the call: an empty std::function would throw std::bad_function_call,
        // which names neither the codec nor the implementation.
        if (!m_creator)
            ThrowWithCallStack(EncoderException, "Trying to create nonexistent encoder", CodecIDInfo(GetId()),
                               CodecImlpInfo(GetImplName()));
        // T reaches IStream as a virtual base, so only a checked cast can get
        // back to it; a stream of another kind throws std::bad_cast.
        boost::intrusive_ptr<T> const typed(stream ? &dynamic_cast<T&>(*stream) : nullptr);
        // A null stream is passed on as a null typed pointer, not refused, so the creation
        // function has to cope with it.
        return m_creator(typed, settings, resourceManager, effectFactory, busyResource);
    }

private:
    EncoderCreatorFunction<T> m_creator;
};

template <class T>
boost::intrusive_ptr<IEncoderCreator> Make(std::string const& id, std::string const& implName, bool flag,
                                           EncoderCreatorFunction<T> const& creator) {
    return boost::intrusive_ptr<IEncoderCreator>(new EncoderCreator<T>(id, implName, flag, creator));
}

} // namespace

// The function's type selects the overload. A bare nullptr converts to all three and is ambiguous,
// so an empty function needs its full type spelled out.
boost::intrusive_ptr<IEncoderCreator> CreateEncoderCreator(std::string const& id, std::string const& implName,
                                                           bool flag,
                                                           EncoderCreatorFunction<IStreamAudio> const& creator) {
    return Make<IStreamAudio>(id, implName, flag, creator);
}

boost::intrusive_ptr<IEncoderCreator> CreateEncoderCreator(std::string const& id, std::string const& implName,
                                                           bool flag,
                                                           EncoderCreatorFunction<IStreamSubtitle> const& creator) {
    return Make<IStreamSubtitle>(id, implName, flag, creator);
}

boost::intrusive_ptr<IEncoderCreator> CreateEncoderCreator(std::string const& id, std::string const& implName,
                                                           bool flag,
                                                           EncoderCreatorFunction<IStreamVideo> const& creator) {
    return Make<IStreamVideo>(id, implName, flag, creator);
}

} // namespace Orvane::Proc::Codec
