/*
 * Declares the COM interfaces through which Media Foundation components exchange data, together
 * with the enums whose numbers they store. IMFAttributes is the common base: samples, media types,
 * events and activation objects are attribute stores with extra methods. Media data sits in
 * buffers, buffers are gathered in a sample, and a media type describes how to read them.
 * Asynchronous components report progress as events, fetched from a generator either by a blocking
 * call or by a begin and end pair with a callback. Each interface comes as an IID, a forward
 * declaration, a DECLARE_UUIDOF and then the body.
 */
#pragma once
// Media Foundation object interfaces: attributes, buffers, samples, media
// types, events, collections and activation objects.

#include <objbase.h>
#include <propidl.h>
#include <unknwn.h>

// Counts units of 100 nanoseconds, so one second is 10,000,000. It is signed, which allows
// negative times.
typedef LONGLONG MFTIME;
// A plain DWORD and not the enum of ME values further down, so those enumerators convert to it
// implicitly and numbers outside the enum are accepted too.
typedef DWORD MediaEventType;

// --- Attributes -----------------------------------------------------------

typedef enum _MF_ATTRIBUTE_TYPE {
    // The values are the VARTYPE tags of PROPVARIANT, so the vt field of a stored item can be read
    // directly as its attribute type.
    MF_ATTRIBUTE_UINT32 = VT_UI4,
    MF_ATTRIBUTE_UINT64 = VT_UI8,
    MF_ATTRIBUTE_DOUBLE = VT_R8,
    MF_ATTRIBUTE_GUID = VT_CLSID,
    MF_ATTRIBUTE_STRING = VT_LPWSTR,
    // A blob is a counted vector of bytes, 0x1000 | 0x11 = 0x1011, and not VT_BLOB; a PROPVARIANT
    // passed to SetItem needs this tag.
    MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
    MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
} MF_ATTRIBUTE_TYPE;

// Selects which items have to agree. With ours {width=1} and theirs {width=1, height=2},
// OUR_ITEMS, INTERSECTION and SMALLER match, while THEIR_ITEMS and ALL_ITEMS do not, because
// height is missing on our side.
typedef enum _MF_ATTRIBUTES_MATCH_TYPE {
    MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
    MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
    MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
    MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
    MF_ATTRIBUTES_MATCH_SMALLER = 4,
} MF_ATTRIBUTES_MATCH_TYPE;

DEFINE_GUID(IID_IMFAttributes, 0x2cd2d921, 0xc447, 0x44a7, 0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3);
struct IMFAttributes;
// Pastes IID_ and the interface name together, so the IID constant has to be defined above it. The
// forward declaration is enough for the specialisation, which must precede the first __uuidof of
// the interface.
DECLARE_UUIDOF(IMFAttributes);

// A thread-safe store of typed items keyed by GUID, kept in insertion order.
struct IMFAttributes : public IUnknown {
    // The declaration order of these methods is the vtable layout, so inserting or reordering any
    // breaks callers built against the old order. The value handed out is a copy, which the caller
    // frees with PropVariantClear.
    STDMETHOD(GetItem)(REFGUID guidKey, PROPVARIANT* pValue) PURE;
    STDMETHOD(GetItemType)(REFGUID guidKey, MF_ATTRIBUTE_TYPE* pType) PURE;
    // The answer is in pbResult; the HRESULT only tells whether the comparison could be made.
    STDMETHOD(CompareItem)(REFGUID guidKey, REFPROPVARIANT Value, BOOL* pbResult) PURE;
    STDMETHOD(Compare)(IMFAttributes* pTheirs, MF_ATTRIBUTES_MATCH_TYPE MatchType, BOOL* pbResult) PURE;
    // The typed getters do not convert: reading an item stored as UINT64 through GetUINT32 fails
    // instead of truncating it.
    STDMETHOD(GetUINT32)(REFGUID guidKey, UINT32* punValue) PURE;
    STDMETHOD(GetUINT64)(REFGUID guidKey, UINT64* punValue) PURE;
    STDMETHOD(GetDouble)(REFGUID guidKey, double* pfValue) PURE;
    STDMETHOD(GetGUID)(REFGUID guidKey, GUID* pguidValue) PURE;
    // The length leaves out the terminating null, whereas cchBufSize in GetString counts it: a
    // string of length 5 needs a buffer of 6.
    STDMETHOD(GetStringLength)(REFGUID guidKey, UINT32* pcchLength) PURE;
    STDMETHOD(GetString)(REFGUID guidKey, LPWSTR pwszValue, UINT32 cchBufSize, UINT32* pcchLength) PURE;
    // The string is allocated for the caller, who frees it with CoTaskMemFree. GetAllocatedBlob
    // follows the same rule.
    STDMETHOD(GetAllocatedString)(REFGUID guidKey, LPWSTR* ppwszValue, UINT32* pcchLength) PURE;
    STDMETHOD(GetBlobSize)(REFGUID guidKey, UINT32* pcbBlobSize) PURE;
    STDMETHOD(GetBlob)(REFGUID guidKey, UINT8* pBuf, UINT32 cbBufSize, UINT32* pcbBlobSize) PURE;
    STDMETHOD(GetAllocatedBlob)(REFGUID guidKey, UINT8** ppBuf, UINT32* pcbSize) PURE;
    STDMETHOD(GetUnknown)(REFGUID guidKey, REFIID riid, LPVOID* ppv) PURE;
    STDMETHOD(SetItem)(REFGUID guidKey, REFPROPVARIANT Value) PURE;
    STDMETHOD(DeleteItem)(REFGUID guidKey) PURE;
    STDMETHOD(DeleteAllItems)() PURE;
    STDMETHOD(SetUINT32)(REFGUID guidKey, UINT32 unValue) PURE;
    STDMETHOD(SetUINT64)(REFGUID guidKey, UINT64 unValue) PURE;
    STDMETHOD(SetDouble)(REFGUID guidKey, double fValue) PURE;
    STDMETHOD(SetGUID)(REFGUID guidKey, REFGUID guidValue) PURE;
    STDMETHOD(SetString)(REFGUID guidKey, LPCWSTR wszValue) PURE;
    STDMETHOD(SetBlob)(REFGUID guidKey, const UINT8* pBuf, UINT32 cbBufSize) PURE;
    // The store keeps its own reference to the object until the item is replaced or deleted, so
    // storing an object that refers back to this store makes a cycle.
    STDMETHOD(SetUnknown)(REFGUID guidKey, IUnknown* pUnknown) PURE;
    // Keeps other threads out across several calls, which single calls cannot do alone. Each
    // LockStore needs one UnlockStore, on error paths too.
    STDMETHOD(LockStore)() PURE;
    STDMETHOD(UnlockStore)() PURE;
    STDMETHOD(GetCount)(UINT32* pcItems) PURE;
    // Indices run from 0 to GetCount minus 1. They shift when another thread adds or deletes
    // items, so a loop over them belongs between LockStore and UnlockStore.
    STDMETHOD(GetItemByIndex)(UINT32 unIndex, GUID* pguidKey, PROPVARIANT* pValue) PURE;
    // Replaces the contents of pDest: the items it held before are deleted, not merged.
    STDMETHOD(CopyAllItems)(IMFAttributes* pDest) PURE;

protected:
    // Protected, so that delete through an interface pointer does not compile and lifetime goes
    // through Release. It is not virtual, because a virtual destructor would add vtable entries
    // that the COM layout does not have.
    ~IMFAttributes() = default;
};

// --- Buffers and samples ----------------------------------------------------

DEFINE_GUID(IID_IMFMediaBuffer, 0x045fa593, 0x8799, 0x42b8, 0xbc, 0x8d, 0x89, 0x68, 0xc6, 0x45, 0x35, 0x07);
struct IMFMediaBuffer;
DECLARE_UUIDOF(IMFMediaBuffer);

struct IMFMediaBuffer : public IUnknown {
    // The pointer is valid until the matching Unlock. The maximum length bounds writing and the
    // current length bounds reading.
    STDMETHOD(Lock)(BYTE** ppbBuffer, DWORD* pcbMaxLength, DWORD* pcbCurrentLength) PURE;
    STDMETHOD(Unlock)() PURE;
    STDMETHOD(GetCurrentLength)(DWORD* pcbCurrentLength) PURE;
    // Writing through the locked pointer does not change the current length, so a producer sets it
    // here afterwards; otherwise readers of a new buffer still see 0 bytes.
    STDMETHOD(SetCurrentLength)(DWORD cbCurrentLength) PURE;
    STDMETHOD(GetMaxLength)(DWORD* pcbMaxLength) PURE;

protected:
    ~IMFMediaBuffer() = default;
};

DEFINE_GUID(IID_IMFSample, 0xc40a00f2, 0xb93a, 0x4d80, 0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4);
struct IMFSample;
DECLARE_UUIDOF(IMFSample);

struct IMFSample : public IMFAttributes {
    STDMETHOD(GetSampleFlags)(DWORD* pdwSampleFlags) PURE;
    STDMETHOD(SetSampleFlags)(DWORD dwSampleFlags) PURE;
    // Times and durations are in 100-nanosecond units, so a frame at 30 per second lasts about
    // 333,333. The call fails when no time was set, which differs from a time of 0.
    STDMETHOD(GetSampleTime)(LONGLONG* phnsSampleTime) PURE;
    STDMETHOD(SetSampleTime)(LONGLONG hnsSampleTime) PURE;
    STDMETHOD(GetSampleDuration)(LONGLONG* phnsSampleDuration) PURE;
    STDMETHOD(SetSampleDuration)(LONGLONG hnsSampleDuration) PURE;
    STDMETHOD(GetBufferCount)(DWORD* pdwBufferCount) PURE;
    STDMETHOD(GetBufferByIndex)(DWORD dwIndex, IMFMediaBuffer** ppBuffer) PURE;
    // Several buffers are merged into one, which replaces them in the sample; a single buffer is
    // returned as it is. Merging copies the data, so avoid it where walking the buffers by index
    // will do.
    STDMETHOD(ConvertToContiguousBuffer)(IMFMediaBuffer** ppBuffer) PURE;
    STDMETHOD(AddBuffer)(IMFMediaBuffer* pBuffer) PURE;
    // Later buffers move down by one index, so a loop that removes several should run from the
    // last to the first.
    STDMETHOD(RemoveBufferByIndex)(DWORD dwIndex) PURE;
    STDMETHOD(RemoveAllBuffers)() PURE;
    // Sums the current lengths of the buffers, not their capacities, and so gives the room
    // CopyToBuffer needs in its target.
    STDMETHOD(GetTotalLength)(DWORD* pcbTotalLength) PURE;
    STDMETHOD(CopyToBuffer)(IMFMediaBuffer* pBuffer) PURE;

protected:
    ~IMFSample() = default;
};

// --- Media types ------------------------------------------------------------

#define MF_MEDIATYPE_EQUAL_MAJOR_TYPES 0x00000001
// These bits are reported by IMFMediaType::IsEqual, each for one level of agreement, so a caller
// can accept types that share a format but differ in details.
#define MF_MEDIATYPE_EQUAL_FORMAT_TYPES 0x00000002
#define MF_MEDIATYPE_EQUAL_FORMAT_DATA 0x00000004
#define MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA 0x00000008

DEFINE_GUID(IID_IMFMediaType, 0x44ae0fa8, 0xea31, 0x4109, 0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55);
struct IMFMediaType;
DECLARE_UUIDOF(IMFMediaType);

struct IMFMediaType : public IMFAttributes {
    STDMETHOD(GetMajorType)(GUID* pguidMajorType) PURE;
    STDMETHOD(IsCompressedFormat)(BOOL* pfCompressed) PURE;
    // Types that differ yield S_FALSE, which SUCCEEDED still accepts. Compare the result with
    // S_OK, or read pdwFlags for the partial matches.
    STDMETHOD(IsEqual)(IMFMediaType* pIMediaType, DWORD* pdwFlags) PURE;
    STDMETHOD(GetRepresentation)(GUID guidRepresentation, LPVOID* ppvRepresentation) PURE;
    // Needs the same GUID that was given to GetRepresentation, since that tells how the block was
    // allocated.
    STDMETHOD(FreeRepresentation)(GUID guidRepresentation, LPVOID pvRepresentation) PURE;

protected:
    ~IMFMediaType() = default;
};

// The numbering skips 1, so the values cannot serve as a dense table index.
typedef enum _MFVideoInterlaceMode {
    MFVideoInterlace_Unknown = 0,
    MFVideoInterlace_Progressive = 2,
    MFVideoInterlace_FieldInterleavedUpperFirst = 3,
    MFVideoInterlace_FieldInterleavedLowerFirst = 4,
    MFVideoInterlace_FieldSingleUpper = 5,
    MFVideoInterlace_FieldSingleLower = 6,
    MFVideoInterlace_MixedInterlaceOrProgressive = 7,
} MFVideoInterlaceMode;

// The low four values are bits and the named layouts are combinations of them: MPEG2 is 0x4 | 0x1
// = 0x5, DV_PAL is 0x4 | 0x2 = 0x6 and Cosited is 0x4 | 0x2 | 0x1 = 0x7.
typedef enum _MFVideoChromaSubsampling {
    MFVideoChromaSubsampling_Unknown = 0,
    MFVideoChromaSubsampling_ProgressiveChroma = 0x8,
    MFVideoChromaSubsampling_Horizontally_Cosited = 0x4,
    MFVideoChromaSubsampling_Vertically_Cosited = 0x2,
    MFVideoChromaSubsampling_Vertically_AlignedChromaPlanes = 0x1,
    MFVideoChromaSubsampling_MPEG2 = 0x5,
    // Equal to Vertically_AlignedChromaPlanes, so a switch cannot have a case for both.
    MFVideoChromaSubsampling_MPEG1 = 0x1,
    MFVideoChromaSubsampling_DV_PAL = 0x6,
    MFVideoChromaSubsampling_Cosited = 0x7,
} MFVideoChromaSubsampling;

typedef enum _MFVideoTransferFunction {
    MFVideoTransFunc_Unknown = 0,
    MFVideoTransFunc_10 = 1,
    MFVideoTransFunc_18 = 2,
    MFVideoTransFunc_20 = 3,
    MFVideoTransFunc_22 = 4,
    MFVideoTransFunc_709 = 5,
    MFVideoTransFunc_240M = 6,
    MFVideoTransFunc_sRGB = 7,
    MFVideoTransFunc_28 = 8,
    MFVideoTransFunc_Log_100 = 9,
    MFVideoTransFunc_Log_316 = 10,
    MFVideoTransFunc_709_sym = 11,
    MFVideoTransFunc_2020_const = 12,
    MFVideoTransFunc_2020 = 13,
    MFVideoTransFunc_26 = 14,
    MFVideoTransFunc_2084 = 15,
    MFVideoTransFunc_HLG = 16,
    MFVideoTransFunc_10_rel = 17,
} MFVideoTransferFunction;

typedef enum _MFVideoPrimaries {
    MFVideoPrimaries_Unknown = 0,
    MFVideoPrimaries_reserved = 1,
    MFVideoPrimaries_BT709 = 2,
    MFVideoPrimaries_BT470_2_SysM = 3,
    MFVideoPrimaries_BT470_2_SysBG = 4,
    MFVideoPrimaries_SMPTE170M = 5,
    MFVideoPrimaries_SMPTE240M = 6,
    MFVideoPrimaries_EBU3213 = 7,
    MFVideoPrimaries_SMPTE_C = 8,
    MFVideoPrimaries_BT2020 = 9,
    MFVideoPrimaries_XYZ = 10,
    MFVideoPrimaries_DCI_P3 = 11,
    MFVideoPrimaries_ACES = 12,
} MFVideoPrimaries;

// Numbered independently of MFVideoPrimaries: BT709 is 1 here but 2 there, so a value must not be
// copied from one key to the other.
typedef enum _MFVideoTransferMatrix {
    MFVideoTransferMatrix_Unknown = 0,
    MFVideoTransferMatrix_BT709 = 1,
    MFVideoTransferMatrix_BT601 = 2,
    MFVideoTransferMatrix_SMPTE240M = 3,
    MFVideoTransferMatrix_BT2020_10 = 4,
    MFVideoTransferMatrix_BT2020_12 = 5,
} MFVideoTransferMatrix;

typedef enum _MFNominalRange {
    MFNominalRange_Unknown = 0,
    MFNominalRange_Normal = 1,
    MFNominalRange_Wide = 2,
    // Repeats the value of Normal, as 16_235 repeats Wide. A switch may name only one of each
    // pair, and a stored 1 does not show which name was used.
    MFNominalRange_0_255 = 1,
    MFNominalRange_16_235 = 2,
    MFNominalRange_48_208 = 3,
    MFNominalRange_64_127 = 4,
} MFNominalRange;

// --- Asynchronous results ---------------------------------------------------

DEFINE_GUID(IID_IMFAsyncResult, 0xac6b7889, 0x0740, 0x4d51, 0x86, 0x19, 0x90, 0x59, 0x94, 0xa5, 0x5c, 0xc6);
struct IMFAsyncResult;
DECLARE_UUIDOF(IMFAsyncResult);

struct IMFAsyncResult : public IUnknown {
    STDMETHOD(GetState)(IUnknown** ppunkState) PURE;
    // Returns the status of the finished operation as its own HRESULT, so a failure here is the
    // operation's failure. IMFMediaEvent::GetStatus instead uses an output parameter.
    STDMETHOD(GetStatus)() PURE;
    STDMETHOD(SetStatus)(HRESULT hrStatus) PURE;
    STDMETHOD(GetObject)(IUnknown** ppObject) PURE;
    // Returns the pointer without adding a reference: the caller must not release it and may use
    // it only while the result object lives. GetState does add one.
    STDMETHOD_(IUnknown*, GetStateNoAddRef)() PURE;

protected:
    ~IMFAsyncResult() = default;
};

DEFINE_GUID(IID_IMFAsyncCallback, 0xa27003cf, 0x2354, 0x4f2a, 0x8d, 0x6a, 0xab, 0x7c, 0xff, 0x15, 0x43, 0x7e);
struct IMFAsyncCallback;
DECLARE_UUIDOF(IMFAsyncCallback);

struct IMFAsyncCallback : public IUnknown {
    STDMETHOD(GetParameters)(DWORD* pdwFlags, DWORD* pdwQueue) PURE;
    // Runs when the operation completes; the callback passes pAsyncResult to the matching End
    // method to collect the outcome.
    STDMETHOD(Invoke)(IMFAsyncResult* pAsyncResult) PURE;

protected:
    ~IMFAsyncCallback() = default;
};

// --- Events -------------------------------------------------------------------

enum {
    MEUnknown = 0,
    MEError = 1,
    MEExtendedType = 2,
    MENonFatalError = 3,
    // Shares the value 3 with MENonFatalError, so the two names denote one event type.
    MEGenericV1Anchor = MENonFatalError,
    MESessionUnknown = 100,
    MESourceUnknown = 200,
    MESinkUnknown = 300,
    METrustUnknown = 400,
    MEWMDRMLicenseBackupCompleted = 500,
    METransformUnknown = 600,
    // An asynchronous transform sends one of these for each input sample it will take, so the
    // client counts them and calls ProcessInput once per event. METransformHaveOutput pairs with
    // ProcessOutput in the same way.
    METransformNeedInput = 601,
    METransformHaveOutput = 602,
    METransformDrainComplete = 603,
    METransformMarker = 604,
    METransformInputStreamStateChanged = 605,
};

DEFINE_GUID(IID_IMFMediaEvent, 0xdf598932, 0xf10c, 0x4e39, 0xbb, 0xa2, 0xc3, 0x08, 0xf1, 0x01, 0xda, 0xa3);
struct IMFMediaEvent;
DECLARE_UUIDOF(IMFMediaEvent);

struct IMFMediaEvent : public IMFAttributes {
    STDMETHOD(GetType)(MediaEventType* pmet) PURE;
    STDMETHOD(GetExtendedType)(GUID* pguidExtendedType) PURE;
    // Two results are involved: the return value says whether the read worked, and phrStatus
    // receives the status the event carries. Check both.
    STDMETHOD(GetStatus)(HRESULT* phrStatus) PURE;
    STDMETHOD(GetValue)(PROPVARIANT* pvValue) PURE;

protected:
    ~IMFMediaEvent() = default;
};

#define MF_EVENT_FLAG_NO_WAIT 0x00000001

DEFINE_GUID(IID_IMFMediaEventGenerator, 0x2cd0bd52, 0xbcd5, 0x4b89, 0xb6, 0x2c, 0xea, 0xdc, 0x0c, 0x03, 0x1e, 0x7d);
struct IMFMediaEventGenerator;
DECLARE_UUIDOF(IMFMediaEventGenerator);

struct IMFMediaEventGenerator : public IUnknown {
    // Without MF_EVENT_FLAG_NO_WAIT the call blocks until an event is queued;
    // with it, MF_E_NO_EVENTS_AVAILABLE answers an empty queue.
    STDMETHOD(GetEvent)(DWORD dwFlags, IMFMediaEvent** ppEvent) PURE;
    // Asks for one event only. To go on listening, the callback calls BeginGetEvent again after
    // EndGetEvent.
    STDMETHOD(BeginGetEvent)(IMFAsyncCallback* pCallback, IUnknown* punkState) PURE;
    STDMETHOD(EndGetEvent)(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent) PURE;
    STDMETHOD(QueueEvent)(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                          const PROPVARIANT* pvValue) PURE;

protected:
    ~IMFMediaEventGenerator() = default;
};

DEFINE_GUID(IID_IMFMediaEventQueue, 0x36f846fc, 0x2256, 0x48b6, 0xb5, 0x8e, 0xe2, 0xb6, 0x38, 0x31, 0x65, 0x81);
struct IMFMediaEventQueue;
DECLARE_UUIDOF(IMFMediaEventQueue);

// The event queue behind an event generator (MFCreateEventQueue). After
// Shutdown every call answers MF_E_SHUTDOWN and blocked GetEvent calls wake.
struct IMFMediaEventQueue : public IUnknown {
    STDMETHOD(GetEvent)(DWORD dwFlags, IMFMediaEvent** ppEvent) PURE;
    STDMETHOD(BeginGetEvent)(IMFAsyncCallback* pCallback, IUnknown* punkState) PURE;
    STDMETHOD(EndGetEvent)(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent) PURE;
    // Takes a finished event object, whereas QueueEventParamVar builds one from the same four
    // arguments that IMFMediaEventGenerator::QueueEvent receives, which lets a generator forward
    // its call unchanged.
    STDMETHOD(QueueEvent)(IMFMediaEvent* pEvent) PURE;
    STDMETHOD(QueueEventParamVar)(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                  const PROPVARIANT* pvValue) PURE;
    STDMETHOD(QueueEventParamUnk)(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                  IUnknown* pUnk) PURE;
    STDMETHOD(Shutdown)() PURE;

protected:
    ~IMFMediaEventQueue() = default;
};

// --- Collections ---------------------------------------------------------------

DEFINE_GUID(IID_IMFCollection, 0x5bc8a76b, 0x869a, 0x46a3, 0x9b, 0x03, 0xfa, 0x21, 0x8a, 0x66, 0xae, 0xbe);
struct IMFCollection;
DECLARE_UUIDOF(IMFCollection);

struct IMFCollection : public IUnknown {
    STDMETHOD(GetElementCount)(DWORD* pcElements) PURE;
    // The element comes back with a reference the caller must release, and as IUnknown, so the
    // wanted interface is obtained through QueryInterface.
    STDMETHOD(GetElement)(DWORD dwElementIndex, IUnknown** ppUnkElement) PURE;
    STDMETHOD(AddElement)(IUnknown* pUnkElement) PURE;
    // Ownership of the collection's reference passes to the caller through ppUnkElement, so the
    // element survives its removal until released.
    STDMETHOD(RemoveElement)(DWORD dwElementIndex, IUnknown** ppUnkElement) PURE;
    STDMETHOD(InsertElementAt)(DWORD dwIndex, IUnknown* pUnknown) PURE;
    STDMETHOD(RemoveAllElements)() PURE;

protected:
    ~IMFCollection() = default;
};

// --- Activation -----------------------------------------------------------------

DEFINE_GUID(IID_IMFActivate, 0x7fee9e9a, 0x4a89, 0x47a6, 0x89, 0x9c, 0xb6, 0xa5, 0x3a, 0x70, 0xfb, 0x67);
struct IMFActivate;
DECLARE_UUIDOF(IMFActivate);

// Creates an object on demand. ActivateObject creates it on the first call and
// hands out the same object until ShutdownObject or DetachObject.
struct IMFActivate : public IMFAttributes {
    // Since repeated calls share one object, state left in it by an earlier user is still there.
    // Call ShutdownObject first when a fresh instance is needed.
    STDMETHOD(ActivateObject)(REFIID riid, void** ppv) PURE;
    STDMETHOD(ShutdownObject)() PURE;
    STDMETHOD(DetachObject)() PURE;

protected:
    ~IMFActivate() = default;
};
