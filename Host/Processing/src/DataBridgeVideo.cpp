#include <Core/RefCounted.h>
#include <Processing/IDataBridgeVideo.h>

#include <stdexcept>

namespace Orvane::Proc {

namespace {

class DataBridgeVideo final : public RefCounted<IDataBridgeVideo> {
public:
    DataBridgeVideo(boost::intrusive_ptr<IStreamVideo> stream, boost::intrusive_ptr<IEffectFactory const> effects)
        : m_stream(std::move(stream)), m_effects(std::move(effects)) {}

    void Initialize(Core::Property const& settings) override { m_stream->Initialize(settings); }
    Core::Property GetProperty() const override { return m_stream->GetProperty(); }
    std::int64_t GetDuration() const override { return m_stream->GetDuration(); }
    std::int64_t GetPosition() override { return m_stream->GetPosition(); }
    boost::intrusive_ptr<IData> GetNextDataBase() override { return GetNextData(); }
    void Seek(std::int64_t time, SeekArgument argument) override { m_stream->Seek(time, std::move(argument)); }
    void AuxiliaryCall() override { m_stream->AuxiliaryCall(); }
    bool AuxiliaryFlag() const override { return m_stream->AuxiliaryFlag(); }
    Core::Property GetStatistic() const override { return m_stream->GetStatistic(); }
    void Stop() override { m_stream->Stop(); }
    bool IsStopped() const override { return m_stream->IsStopped(); }
    void Close() override { m_stream->Close(); }
    void Accept(IStreamVisitor& visitor) override {
        visitor.Visit("DataBridgeVideo", nullptr, nullptr);
        m_stream->Accept(visitor);
    }

    boost::intrusive_ptr<IDataVideo> GetNextData() override { return m_stream->GetNextData(); }
    boost::intrusive_ptr<Conf::IFormatCodecVideo const> GetFormatCodec() const override {
        return m_stream->GetFormatCodec();
    }

    void SetSettings(SettingsDataBridgeVideo const& settings) override { m_settings = settings; }
    SettingsDataBridgeVideo GetSettings() const override { return m_settings; }

private:
    boost::intrusive_ptr<IStreamVideo> m_stream;
    boost::intrusive_ptr<IEffectFactory const> m_effects;
    SettingsDataBridgeVideo m_settings;
};

} // namespace

boost::intrusive_ptr<IDataBridgeVideo> CreateDataBridgeVideo(boost::intrusive_ptr<IStreamVideo> const& stream,
                                                             boost::intrusive_ptr<IEffectFactory const> const& effects) {
    if (!stream)
        throw std::invalid_argument("CreateDataBridgeVideo: stream is NULL");
    return MakeRefCounted<DataBridgeVideo>(stream, effects);
}

} // namespace Orvane::Proc
