#include <MFStandIn.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

int g_destroyed = 0;

// An object with two unrelated interfaces, one of them with a base.
class TwoFaced : public MFStandIn::AttributesOver<MFStandIn::ComObject<IMFActivate, IMFShutdown>> {
public:
    ~TwoFaced() override { ++g_destroyed; }
    STDMETHODIMP ActivateObject(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP ShutdownObject() override { return S_OK; }
    STDMETHODIMP DetachObject() override { return S_OK; }
    STDMETHODIMP Shutdown() override { return S_OK; }
    STDMETHODIMP GetShutdownStatus(MFSHUTDOWN_STATUS*) override { return E_NOTIMPL; }
};

TEST(ComObject, AnswersItsInterfacesAndTheirBases) {
    g_destroyed = 0;
    {
        ComPtr<TwoFaced> object = MFStandIn::MakeCom<TwoFaced>();
        EXPECT_EQ(object->RefCount(), 1u);

        ComPtr<IUnknown> unknown1, unknown2;
        ComPtr<IMFShutdown> shutdown;
        ComPtr<IMFAttributes> attributes;
        ComPtr<IMFActivate> activate;
        ASSERT_EQ(object.As(&unknown1), S_OK);
        ASSERT_EQ(object.As(&shutdown), S_OK);
        ASSERT_EQ(shutdown.As(&unknown2), S_OK);
        ASSERT_EQ(shutdown.As(&attributes), S_OK);  // base of the other interface
        ASSERT_EQ(object.As(&activate), S_OK);
        // COM identity: IUnknown is the same pointer from every interface.
        EXPECT_EQ(unknown1.Get(), unknown2.Get());
        EXPECT_EQ(static_cast<IMFAttributes*>(activate.Get()), attributes.Get());
        EXPECT_EQ(object->RefCount(), 6u);

        ComPtr<IMFTransform> none;
        EXPECT_EQ(object.As(&none), E_NOINTERFACE);
        EXPECT_EQ(none.Get(), nullptr);
        EXPECT_EQ(object->QueryInterface(IID_IMFTransform, nullptr), E_POINTER);

        // The forwarded store works through either interface.
        activate->SetUINT32(MF_TRANSFORM_FLAGS_Attribute, 4);
        EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_TRANSFORM_FLAGS_Attribute, 0), 4u);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(ComObject, CountIsThreadSafe) {
    g_destroyed = 0;
    ComPtr<TwoFaced> object = MFStandIn::MakeCom<TwoFaced>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ComPtr<IMFShutdown> copy;
                object.As(&copy);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(object->RefCount(), 1u);
    object.Reset();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(ComPtr, OwnsExactlyOneReference) {
    ComPtr<IMFSample> a;
    ASSERT_EQ(MFCreateSample(a.ReleaseAndGetAddressOf()), S_OK);  // adopts the created reference
    IMFSample* raw = a.Get();
    auto count = [&] {
        raw->AddRef();
        return raw->Release();
    };
    EXPECT_EQ(count(), 1u);
    {
        ComPtr<IMFSample> b = a;
        EXPECT_EQ(count(), 2u);
        ComPtr<IMFSample> c = std::move(b);
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(b.Get(), nullptr);
        ComPtr<IMFAttributes> base = c;  // conversion to a base interface
        EXPECT_EQ(count(), 3u);
    }
    EXPECT_EQ(count(), 1u);
    IMFSample* out = nullptr;
    a.CopyTo(&out);
    EXPECT_EQ(count(), 2u);
    out->Release();
    IMFSample* detached = a.Detach();
    EXPECT_EQ(a.Get(), nullptr);
    a.Attach(detached);
    EXPECT_EQ(count(), 1u);
    MFCreateSample(a.ReleaseAndGetAddressOf());  // & releases the old sample before the new one is written
    EXPECT_NE(a.Get(), nullptr);
}

} // namespace
