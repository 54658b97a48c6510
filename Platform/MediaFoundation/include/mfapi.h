/*
 * Declares the functions that start Media Foundation and create its objects, the GUIDs used as
 * attribute keys and format values, and inline helpers over IMFAttributes. A caller starts the
 * platform, creates or enumerates objects, fills their attribute stores and finally shuts the
 * platform down. A media type is such a store: the MF_MT_ constants are its keys, and the
 * MFMediaType_, MFVideoFormat_ and MFAudioFormat_ constants are values for its major type and
 * subtype. Frame sizes and ratios travel as one 64-bit item, whose layout is fixed by the pack and
 * unpack helpers.
 */
#pragma once
// Media Foundation start-up, object creation, transform enumeration, media
// type GUIDs, attribute keys and the inline attribute helpers.

#include <mfobjects.h>

// --- Start-up ---------------------------------------------------------------

#define MF_SDK_VERSION 0x0002
#define MF_API_VERSION 0x0070
// The SDK part goes in the high word and the API part in the low word: 0x0002 << 16 | 0x0070 gives
// 0x00020070. MFStartup checks the high word.
#define MF_VERSION (MF_SDK_VERSION << 16 | MF_API_VERSION)
#define MFSTARTUP_NOSOCKET 0x1
// Same value as MFSTARTUP_NOSOCKET, so the two cannot be told apart at run time. MFSTARTUP_FULL is
// 0, the absence of that bit, and has to be tested by comparison rather than with &.
#define MFSTARTUP_LITE (MFSTARTUP_NOSOCKET)
#define MFSTARTUP_FULL 0

// Counted: every successful MFStartup needs one MFShutdown. A Version whose
// SDK part (high word) is not MF_SDK_VERSION fails with MF_E_BAD_STARTUP_VERSION.
STDAPI MFStartup(ULONG Version, DWORD dwFlags = MFSTARTUP_FULL);
// Undoes one MFStartup; without a matching MFStartup it answers
// MF_E_PLATFORM_NOT_INITIALIZED.
STDAPI MFShutdown();

// --- Object creation --------------------------------------------------------

STDAPI MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32 cInitialSize);
// The new media type is an empty attribute store; the caller sets at least the major type and
// subtype before it describes a format, and releases the reference when done.
STDAPI MFCreateMediaType(IMFMediaType** ppMFType);
// The sample starts without buffers. Data is attached afterwards with IMFSample::AddBuffer.
STDAPI MFCreateSample(IMFSample** ppIMFSample);
// A buffer of cbMaxLength bytes, zero-filled, current length 0.
STDAPI MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer);

// These constants are masks, the alignment minus one, and not the alignment itself. For 16 bytes
// the flag is 0x0f, and 0x0f + 1 = 16; an address fits when address & 0x0f is 0.
#define MF_1_BYTE_ALIGNMENT 0x00000000
#define MF_2_BYTE_ALIGNMENT 0x00000001
#define MF_4_BYTE_ALIGNMENT 0x00000003
#define MF_8_BYTE_ALIGNMENT 0x00000007
#define MF_16_BYTE_ALIGNMENT 0x0000000f
#define MF_32_BYTE_ALIGNMENT 0x0000001f
#define MF_64_BYTE_ALIGNMENT 0x0000003f
#define MF_128_BYTE_ALIGNMENT 0x0000007f
#define MF_256_BYTE_ALIGNMENT 0x000000ff
#define MF_512_BYTE_ALIGNMENT 0x000001ff

// As MFCreateMemoryBuffer, the data aligned to (fAlignmentFlags + 1) bytes.
STDAPI MFCreateAlignedMemoryBuffer(DWORD cbMaxLength, DWORD fAlignmentFlags, IMFMediaBuffer** ppBuffer);
// An object that implements IMFMediaEventGenerator usually holds one of these queues and forwards
// its calls to it. The holder must call Shutdown on the queue before dropping it, so that waiting
// callers wake.
STDAPI MFCreateEventQueue(IMFMediaEventQueue** ppMediaEventQueue);
// hrStatus is stored in the event as the outcome it reports; the function's own return value only
// says whether the event was created. pvValue may be null for an event without a payload.
STDAPI MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus, const PROPVARIANT* pvValue,
                          IMFMediaEvent** ppEvent);
STDAPI MFCreateCollection(IMFCollection** ppIMFCollection);

// --- Transform enumeration --------------------------------------------------

typedef struct _MFT_REGISTER_TYPE_INFO {
    // A filter compares this together with guidSubtype, since a subtype has meaning only within
    // its major type.
    GUID guidMajorType;
    GUID guidSubtype;
} MFT_REGISTER_TYPE_INFO;

// The values are bits to be combined, with two composites: APPROVED_ONLY is 0x80 | 0x40 and
// WEB_ONLY is 0x100 | 0x40, so both include SORTANDFILTER. Testing for either needs (Flags & mask)
// == mask, because a plain & is already nonzero for 0x40 alone. ALL is the sum of the six low
// bits, 0x3F, and leaves SORTANDFILTER out, so it keeps registration order.
enum _MFT_ENUM_FLAG {
    MFT_ENUM_FLAG_SYNCMFT = 0x00000001,
    MFT_ENUM_FLAG_ASYNCMFT = 0x00000002,
    MFT_ENUM_FLAG_HARDWARE = 0x00000004,
    MFT_ENUM_FLAG_FIELDOFUSE = 0x00000008,
    MFT_ENUM_FLAG_LOCALMFT = 0x00000010,
    MFT_ENUM_FLAG_TRANSCODE_ONLY = 0x00000020,
    MFT_ENUM_FLAG_SORTANDFILTER = 0x00000040,
    MFT_ENUM_FLAG_SORTANDFILTER_APPROVED_ONLY = 0x000000C0,
    MFT_ENUM_FLAG_SORTANDFILTER_WEB_ONLY = 0x00000140,
    MFT_ENUM_FLAG_ALL = 0x0000003F,
};

// Fresh activation objects for the registered transforms of guidCategory
// whose kind (synchronous, asynchronous, hardware) Flags asks for (Flags 0
// means synchronous ones) and which list an input (output) type matching
// pInputType (pOutputType); a GUID_NULL subtype matches any subtype, a null
// filter matches all. Transforms registered as field-of-use or transcode-only
// are listed only when Flags asks for them. With MFT_ENUM_FLAG_SORTANDFILTER
// hardware transforms come first; otherwise registration order. The array is
// CoTaskMemAlloc'ed (null when none is found); the caller releases every
// object and frees the array with CoTaskMemFree.
STDAPI MFTEnumEx(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                 const MFT_REGISTER_TYPE_INFO* pOutputType, IMFActivate*** pppMFTActivate, UINT32* pnumMFTActivate);

// Transform categories.
DEFINE_GUID(MFT_CATEGORY_VIDEO_DECODER, 0xd6c02d4b, 0x6833, 0x45b4, 0x97, 0x1a, 0x05, 0xa4, 0xb0, 0x4b, 0xab, 0x91);
DEFINE_GUID(MFT_CATEGORY_VIDEO_ENCODER, 0xf79eac7d, 0xe545, 0x4387, 0xbd, 0xee, 0xd6, 0x47, 0xd7, 0xbd, 0xe4, 0x2a);
DEFINE_GUID(MFT_CATEGORY_AUDIO_DECODER, 0x9ea73fb4, 0xef7a, 0x4559, 0x8d, 0x5d, 0x71, 0x9d, 0x8f, 0x04, 0x26, 0xc7);
DEFINE_GUID(MFT_CATEGORY_AUDIO_ENCODER, 0x91c64bd0, 0xf91e, 0x4d8c, 0x92, 0x76, 0xdb, 0x24, 0x82, 0x79, 0xd9, 0x75);

// Attributes of the activation objects MFTEnumEx returns.
DEFINE_GUID(MFT_FRIENDLY_NAME_Attribute, 0x314ffbae, 0x5b41, 0x4c95, 0x9c, 0x19, 0x4e, 0x7d, 0x58, 0x6f, 0xac, 0xe3);
DEFINE_GUID(MFT_TRANSFORM_CLSID_Attribute, 0x6821c42b, 0x65a4, 0x4e82, 0x99, 0xbc, 0x9a, 0x88, 0x20, 0x5e, 0xcd, 0x0c);
// The item is a blob holding an array of MFT_REGISTER_TYPE_INFO. Each entry is two 16-byte GUIDs,
// so the number of entries is the blob size divided by 32: 96 bytes hold 3 types.
DEFINE_GUID(MFT_INPUT_TYPES_Attributes, 0x4276c9b1, 0x759d, 0x4bf3, 0x9c, 0xd0, 0x0d, 0x72, 0x3d, 0x13, 0x8f, 0x96);
DEFINE_GUID(MFT_OUTPUT_TYPES_Attributes, 0x8eae8cf3, 0xa44f, 0x4306, 0xba, 0x5c, 0xbf, 0x5d, 0xda, 0x24, 0x28, 0x18);
DEFINE_GUID(MF_TRANSFORM_FLAGS_Attribute, 0x9359bb7e, 0x6275, 0x46c4, 0xa0, 0x25, 0x1c, 0x01, 0xe4, 0x5f, 0x1a, 0x86);
DEFINE_GUID(MF_TRANSFORM_CATEGORY_Attribute, 0xceabba49, 0x506d, 0x4757, 0xa6, 0xff, 0x66, 0xc1, 0x84, 0x98, 0x7e, 0x4e);
DEFINE_GUID(MFT_ENUM_HARDWARE_URL_Attribute, 0x2fb866ac, 0xb078, 0x4942, 0xab, 0x6c, 0x00, 0x3d, 0x05, 0xcd, 0xa6, 0x74);
DEFINE_GUID(MFT_ENUM_HARDWARE_VENDOR_ID_Attribute, 0x3aecb0cc, 0x035b, 0x4bcc, 0x81, 0x85, 0x2b, 0x8d, 0x55, 0x1e, 0xf3, 0xaf);

// --- Media types and subtypes ------------------------------------------------

#ifndef MAKEFOURCC
#define MAKEFOURCC(ch0, ch1, ch2, ch3) \
    ((DWORD)(BYTE)(ch0) | ((DWORD)(BYTE)(ch1) << 8) | ((DWORD)(BYTE)(ch2) << 16) | ((DWORD)(BYTE)(ch3) << 24))
#endif

// Subtypes built from a FourCC or a wave format tag on the base GUID
// {xxxxxxxx-0000-0010-8000-00AA00389B71}.
#define DEFINE_MEDIATYPE_GUID(name, format) \
    DEFINE_GUID(name, format, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71)

// MAKEFOURCC puts the first character in the lowest byte: 'a', 'u', 'd', 's' become 0x73647561,
// and the GUID reads {73647561-0000-0010-8000-00AA00389B71}.
DEFINE_MEDIATYPE_GUID(MFMediaType_Audio, MAKEFOURCC('a', 'u', 'd', 's'));
DEFINE_MEDIATYPE_GUID(MFMediaType_Video, MAKEFOURCC('v', 'i', 'd', 's'));

// Only Data1 is zero here; the fixed tail remains. The value therefore differs from GUID_NULL and
// does not act as the wildcard subtype in MFTEnumEx.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_Base, 0x00000000);
// The three RGB subtypes carry small integers in Data1 instead of four characters, so code that
// prints Data1 as text has to treat them separately.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_RGB24, 20);
DEFINE_MEDIATYPE_GUID(MFVideoFormat_ARGB32, 21);
DEFINE_MEDIATYPE_GUID(MFVideoFormat_RGB32, 22);
DEFINE_MEDIATYPE_GUID(MFVideoFormat_AYUV, MAKEFOURCC('A', 'Y', 'U', 'V'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_NV12, MAKEFOURCC('N', 'V', '1', '2'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'));
// YV12 stores the V plane before the U plane, while I420 and IYUV store U first. Mixing them up
// swaps the two chroma channels without any size mismatch to reveal it.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_YV12, MAKEFOURCC('Y', 'V', '1', '2'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_I420, MAKEFOURCC('I', '4', '2', '0'));
// Same memory layout as I420 under a different GUID, so a comparison with only one of the two
// misses the other.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_IYUV, MAKEFOURCC('I', 'Y', 'U', 'V'));
// Arranged like NV12, but each component takes 16 bits with the 10 significant bits at the top, so
// a row needs twice as many bytes.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_P010, MAKEFOURCC('P', '0', '1', '0'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_H264, MAKEFOURCC('H', '2', '6', '4'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_H265, MAKEFOURCC('H', '2', '6', '5'));
// H265 and HEVC name the same codec but compare unequal, because Data1 is built from different
// characters. Code matching on the subtype has to check for each it wants to accept.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_HEVC, MAKEFOURCC('H', 'E', 'V', 'C'));

// A format tag becomes Data1 of the audio subtype below: 0x0055 gives
// {00000055-0000-0010-8000-00AA00389B71}.
#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#define WAVE_FORMAT_MPEG_ADTS_AAC 0x1600
#define WAVE_FORMAT_MPEG_HEAAC 0x1610

// Equal to MFVideoFormat_Base bit for bit, so the subtype alone does not tell audio from video;
// the major type must be read too.
DEFINE_MEDIATYPE_GUID(MFAudioFormat_Base, 0x00000000);
DEFINE_MEDIATYPE_GUID(MFAudioFormat_PCM, WAVE_FORMAT_PCM);
DEFINE_MEDIATYPE_GUID(MFAudioFormat_Float, WAVE_FORMAT_IEEE_FLOAT);
DEFINE_MEDIATYPE_GUID(MFAudioFormat_MP3, WAVE_FORMAT_MPEGLAYER3);
DEFINE_MEDIATYPE_GUID(MFAudioFormat_ADTS, WAVE_FORMAT_MPEG_ADTS_AAC);
// Takes the HEAAC tag 0x1610, not the ADTS tag 0x1600, so MFAudioFormat_AAC and MFAudioFormat_ADTS
// are distinct subtypes.
DEFINE_MEDIATYPE_GUID(MFAudioFormat_AAC, WAVE_FORMAT_MPEG_HEAAC);

// --- Media type attributes ---------------------------------------------------

DEFINE_GUID(MF_MT_MAJOR_TYPE, 0x48eba18e, 0xf8c9, 0x4687, 0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f);
DEFINE_GUID(MF_MT_SUBTYPE, 0xf7e34c9a, 0x42e8, 0x4714, 0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5);
DEFINE_GUID(MF_MT_ALL_SAMPLES_INDEPENDENT, 0xc9173739, 0x5e56, 0x461c, 0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f);
DEFINE_GUID(MF_MT_FIXED_SIZE_SAMPLES, 0xb8ebefaf, 0xb718, 0x4e04, 0xb0, 0xa9, 0x11, 0x67, 0x75, 0xe3, 0x32, 0x1b);
DEFINE_GUID(MF_MT_COMPRESSED, 0x3afd0cee, 0x18f2, 0x4ba5, 0xa1, 0x10, 0x8b, 0xea, 0x50, 0x2e, 0x1f, 0x92);
// Meaningful when MF_MT_FIXED_SIZE_SAMPLES is true; with variable sizes there is no single value
// to give.
DEFINE_GUID(MF_MT_SAMPLE_SIZE, 0xdad3ab78, 0x1990, 0x408b, 0xbc, 0xe2, 0xeb, 0xa6, 0x73, 0xda, 0xcc, 0x10);
DEFINE_GUID(MF_MT_USER_DATA, 0xb6bc765f, 0x4c3b, 0x40a4, 0xbd, 0x51, 0x25, 0x35, 0xb6, 0x6f, 0xe0, 0x9d);

// Audio.
DEFINE_GUID(MF_MT_AUDIO_NUM_CHANNELS, 0x37e48bf5, 0x645e, 0x4c5b, 0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a);
DEFINE_GUID(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0x5faeeae7, 0x0290, 0x4c31, 0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d, 0xba);
// For PCM this follows from two other items, sample rate times block alignment: 48000 * 4 = 192000
// for 16-bit stereo. When one changes, this has to be updated with it.
DEFINE_GUID(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0x1aab75c8, 0xcfef, 0x451c, 0xab, 0x95, 0xac, 0x03, 0x4b, 0x8e, 0x17, 0x31);
// For PCM it is channels * bits per sample / 8, so 2 * 16 / 8 = 4 bytes for one frame across all
// channels.
DEFINE_GUID(MF_MT_AUDIO_BLOCK_ALIGNMENT, 0x322de230, 0x9eeb, 0x43bd, 0xab, 0x7a, 0xff, 0x41, 0x22, 0x51, 0x54, 0x1d);
DEFINE_GUID(MF_MT_AUDIO_BITS_PER_SAMPLE, 0xf2deb57f, 0x40fa, 0x4764, 0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69);
// May be smaller than MF_MT_AUDIO_BITS_PER_SAMPLE, as with 24 valid bits in a 32-bit container.
// Buffer sizes follow the container, not this value.
DEFINE_GUID(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, 0xd9bf8d6a, 0x9530, 0x4b7c, 0x9d, 0xdf, 0xff, 0x6f, 0xd5, 0x8b, 0xbd, 0x06);
DEFINE_GUID(MF_MT_AUDIO_SAMPLES_PER_BLOCK, 0xaab15aac, 0xe13a, 0x4995, 0x92, 0x22, 0x50, 0x1e, 0xa1, 0x5c, 0x68, 0x77);
DEFINE_GUID(MF_MT_AUDIO_CHANNEL_MASK, 0x55fb5765, 0x644a, 0x4caf, 0x84, 0x79, 0x93, 0x89, 0x83, 0xbb, 0x15, 0x88);
DEFINE_GUID(MF_MT_AUDIO_PREFER_WAVEFORMATEX, 0xa901aaba, 0xe037, 0x458a, 0xbd, 0xf6, 0x54, 0x5b, 0xe2, 0x07, 0x40, 0x42);
DEFINE_GUID(MF_MT_AAC_PAYLOAD_TYPE, 0xbfbabe79, 0x7434, 0x4d1c, 0x94, 0xf0, 0x72, 0xa3, 0xb9, 0xe1, 0x71, 0x88);
DEFINE_GUID(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, 0x7632f0e6, 0x9538, 0x4d61, 0xac, 0xda, 0xea, 0x29, 0xc8, 0xc1,
            0x44, 0x56);

// Video.
DEFINE_GUID(MF_MT_FRAME_SIZE, 0x1652c33d, 0xd6b2, 0x4012, 0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d);
// A packed ratio, to be accessed with MFGetAttributeRatio and MFSetAttributeRatio. Rates such as
// 30000/1001 stay exact this way.
DEFINE_GUID(MF_MT_FRAME_RATE, 0xc459a2e8, 0x3d2c, 0x4e44, 0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0);
DEFINE_GUID(MF_MT_PIXEL_ASPECT_RATIO, 0xc6376a1e, 0x8d0a, 0x4027, 0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6);
DEFINE_GUID(MF_MT_INTERLACE_MODE, 0xe2724bb8, 0xe676, 0x4806, 0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd);
// Counted in bits per second, unlike the audio rate above, which is in bytes.
DEFINE_GUID(MF_MT_AVG_BITRATE, 0x20332624, 0xfb0d, 0x4d9e, 0xbd, 0x0d, 0xcb, 0xf6, 0x78, 0x6c, 0x10, 0x2e);
// Stored as a UINT32 but holding a signed number: a bottom-up image has a negative stride.
// 0xFFFFF100 must be cast to INT32 to read as -3840.
DEFINE_GUID(MF_MT_DEFAULT_STRIDE, 0x644b4e48, 0x1e02, 0x4516, 0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6);
DEFINE_GUID(MF_MT_MPEG2_PROFILE, 0xad76a80b, 0x2d5c, 0x4e0b, 0xb3, 0x75, 0x64, 0xe5, 0x20, 0x13, 0x70, 0x36);
DEFINE_GUID(MF_MT_MPEG2_LEVEL, 0x96f66574, 0x11c5, 0x4015, 0x86, 0x66, 0xbf, 0xf5, 0x16, 0x43, 0x6d, 0xa7);
// An alias for the same key, not a second item: setting MF_MT_VIDEO_PROFILE replaces what was
// stored under MF_MT_MPEG2_PROFILE. The level key below works the same way.
#define MF_MT_VIDEO_PROFILE MF_MT_MPEG2_PROFILE
#define MF_MT_VIDEO_LEVEL MF_MT_MPEG2_LEVEL
DEFINE_GUID(MF_MT_MPEG_SEQUENCE_HEADER, 0x3c036de7, 0x3ad0, 0x4c9e, 0x92, 0x16, 0xee, 0x6d, 0x6a, 0xc2, 0x1c, 0xb3);
DEFINE_GUID(MF_MT_MAX_KEYFRAME_SPACING, 0xc16eb52b, 0x73a1, 0x476f, 0x8d, 0x62, 0x83, 0x9d, 0x6a, 0x02, 0x06, 0x52);

// Colour description.
DEFINE_GUID(MF_MT_YUV_MATRIX, 0x3e23d450, 0x2c75, 0x4d25, 0xa0, 0x0e, 0xb9, 0x16, 0x70, 0xd1, 0x23, 0x27);
// The value is an MFVideoPrimaries number stored as a UINT32. The neighbouring colour keys
// likewise take values from their own enums in mfobjects.h, whose numbering differs from one to
// the next.
DEFINE_GUID(MF_MT_VIDEO_PRIMARIES, 0xdbfbe4d7, 0x0740, 0x4ee0, 0x81, 0x92, 0x85, 0x0a, 0xb0, 0xe2, 0x19, 0x35);
DEFINE_GUID(MF_MT_TRANSFER_FUNCTION, 0x5fb0fce9, 0xbe5c, 0x4935, 0xa8, 0x11, 0xec, 0x83, 0x8f, 0x8e, 0xed, 0x93);
DEFINE_GUID(MF_MT_VIDEO_NOMINAL_RANGE, 0xc21b8ee5, 0xb956, 0x4071, 0x8d, 0xaf, 0x32, 0x5e, 0xdf, 0x5c, 0xab, 0x11);
DEFINE_GUID(MF_MT_VIDEO_CHROMA_SITING, 0x65df2370, 0xc773, 0x4c33, 0xaa, 0x64, 0x84, 0x3e, 0x06, 0x8e, 0xfb, 0x0c);

// --- Sample attributes ----------------------------------------------------------

DEFINE_GUID(MFSampleExtension_CleanPoint, 0x9cdf01d8, 0xa0f0, 0x43ba, 0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a);
// Differs from MFSampleExtension_CleanPoint only in the last digit of Data1, d9 against d8, so a
// key comparison must cover the whole GUID.
DEFINE_GUID(MFSampleExtension_Discontinuity, 0x9cdf01d9, 0xa0f0, 0x43ba, 0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a);

// --- Inline attribute helpers ----------------------------------------------------

inline UINT64 Pack2UINT32AsUINT64(UINT32 unHigh, UINT32 unLow) { return ((UINT64)unHigh << 32) | unLow; }
// Both output pointers are written unconditionally, so neither may be null. The cast to UINT32
// drops the high half.
inline void Unpack2UINT32AsUINT64(UINT64 unPacked, UINT32* punHigh, UINT32* punLow) {
    *punHigh = (UINT32)(unPacked >> 32);
    *punLow = (UINT32)unPacked;
}
// Width takes the high half: 1920 x 1080 becomes 0x0000078000000438.
inline UINT64 PackSize(UINT32 unWidth, UINT32 unHeight) { return Pack2UINT32AsUINT64(unWidth, unHeight); }
inline void UnpackSize(UINT64 unPacked, UINT32* punWidth, UINT32* punHeight) {
    Unpack2UINT32AsUINT64(unPacked, punWidth, punHeight);
}
// A negative numerator keeps its 32-bit pattern: -1 over 2 packs to 0xFFFFFFFF00000002, and
// UnpackRatio restores -1.
inline UINT64 PackRatio(INT32 nNumerator, UINT32 unDenominator) {
    return Pack2UINT32AsUINT64((UINT32)nNumerator, unDenominator);
}
inline void UnpackRatio(UINT64 unPacked, INT32* pnNumerator, UINT32* punDenominator) {
    // The bits go straight into the caller's INT32 through an unsigned pointer of the same width,
    // so 0xFFFFFFFF reads back as -1.
    Unpack2UINT32AsUINT64(unPacked, (UINT32*)pnNumerator, punDenominator);
}

// Returns the default on every failure, whether the key is absent or the item has another type, so
// a caller who must know the difference calls GetUINT32 directly. pAttributes must not be null.
inline UINT32 MFGetAttributeUINT32(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unDefault) {
    UINT32 unRet;
    // The default is assigned after the failure, not before the call, so the result does not
    // depend on what a failing getter leaves in unRet.
    if (FAILED(pAttributes->GetUINT32(guidKey, &unRet)))
        unRet = unDefault;
    return unRet;
}
inline UINT64 MFGetAttributeUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT64 unDefault) {
    UINT64 unRet;
    if (FAILED(pAttributes->GetUINT64(guidKey, &unRet)))
        unRet = unDefault;
    return unRet;
}
inline double MFGetAttributeDouble(IMFAttributes* pAttributes, REFGUID guidKey, double fDefault) {
    double fRet;
    if (FAILED(pAttributes->GetDouble(guidKey, &fRet)))
        fRet = fDefault;
    return fRet;
}
// On failure neither output is written, so the caller must check the result or preset both
// variables.
inline HRESULT MFGetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punHigh32,
                                             UINT32* punLow32) {
    UINT64 unPacked;
    HRESULT hr = pAttributes->GetUINT64(guidKey, &unPacked);
    if (FAILED(hr))
        return hr;
    Unpack2UINT32AsUINT64(unPacked, punHigh32, punLow32);
    return hr;
}
inline HRESULT MFSetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unHigh32,
                                             UINT32 unLow32) {
    return pAttributes->SetUINT64(guidKey, Pack2UINT32AsUINT64(unHigh32, unLow32));
}
inline HRESULT MFGetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punWidth, UINT32* punHeight) {
    return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punWidth, punHeight);
}
inline HRESULT MFSetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unWidth, UINT32 unHeight) {
    return MFSetAttribute2UINT32asUINT64(pAttributes, guidKey, unWidth, unHeight);
}
// Yields the numerator as UINT32, whereas UnpackRatio yields INT32.
inline HRESULT MFGetAttributeRatio(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punNumerator,
                                   UINT32* punDenominator) {
    return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punNumerator, punDenominator);
}
// The ratio is stored unreduced: 60/2 and 30/1 give different 64-bit items, and comparing those
// items reports a difference although the rates are equal.
inline HRESULT MFSetAttributeRatio(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unNumerator,
                                   UINT32 unDenominator) {
    return MFSetAttribute2UINT32asUINT64(pAttributes, guidKey, unNumerator, unDenominator);
}
