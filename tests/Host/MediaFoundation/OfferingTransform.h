/*
 * Serves a fixed list of output types by index, so code that walks a transform's offers until
 * MF_E_NO_MORE_TYPES can run without a real encoder. Built by the default constructor it offers
 * none, and the input side always reports an empty list.
 */
#pragma once
// A transform that only offers media types: enough for enumeration and type
// selection. Everything else answers E_NOTIMPL.
#include <MFStandIn.h>

#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>

#include <vector>

namespace TestSupport {

class OfferingTransform : public MFStandIn::TransformStub {
public:
    OfferingTransform() = default;
    explicit OfferingTransform(std::vector<Microsoft::WRL::ComPtr<IMFMediaType>> outputTypes)
        : m_outputTypes(std::move(outputTypes)) {}

    STDMETHODIMP GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override {
        if (!type)
            return E_POINTER;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (index >= m_outputTypes.size())
            return MF_E_NO_MORE_TYPES;
        // CopyTo adds a reference for the caller to release; the list keeps its own.
        return m_outputTypes[index].CopyTo(type);
    }
    STDMETHODIMP GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return MF_E_NO_MORE_TYPES; }

private:
    std::vector<Microsoft::WRL::ComPtr<IMFMediaType>> m_outputTypes;
};

} // namespace TestSupport
