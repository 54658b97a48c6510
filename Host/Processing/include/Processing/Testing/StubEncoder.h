/*
 * Implements the whole encoder interface with fixed answers and no state of its own, so a test can
 * have an encoder without a codec. Pulling from it gives the end of the stream at once, and a
 * derived class overrides just the getters its test needs.
 */
#pragma once
// An encoder stream that does nothing, for tests where only an encoder's
// identity (or what it holds) matters. Derived classes add what they keep.
#include <Core/RefCounted.h>
#include <Processing/IEncoder.h>

namespace Orvane::Proc::Testing {

class StubEncoder : public RefCounted<IEncoder> {
public:
    void Initialize(Core::Property const&) override {}
    Core::Property GetProperty() const override { return {}; }
    std::int64_t GetDuration() const override { return 0; }
    std::int64_t GetPosition() override { return 0; }
    boost::intrusive_ptr<IData> GetNextDataBase() override { return nullptr; }
    void Seek(std::int64_t, SeekArgument) override {}
    void AuxiliaryCall() override {}
    bool AuxiliaryFlag() const override { return false; }
    Core::Property GetStatistic() const override { return {}; }
    void Stop() override {}
    // Stays false even after Stop, as no call is remembered.
    bool IsStopped() const override { return false; }
    void Close() override {}
    void Accept(IStreamVisitor&) override {}
    boost::intrusive_ptr<IDataPacket> GetNextData() override { return nullptr; }
    MediaType GetMediaType() const override { return MediaType::Unknown; }
    boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodec() const override { return nullptr; }
    std::string GetImplName() const override { return {}; }
    // Both Initialize overloads are pure in the bases, so each needs a body before the class can
    // be instantiated.
    void Initialize(Settings const&) override {}
    std::string GetAuxiliaryName() const override { return {}; }
    std::string GetExtraInfo() const override { return {}; }
    // Null means none held; a derived class that keeps a resource overrides this.
    boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> GetBusyResource() const override {
        return nullptr;
    }
};

} // namespace Orvane::Proc::Testing
