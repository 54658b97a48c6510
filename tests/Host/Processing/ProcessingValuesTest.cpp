// The small value types other code relies on: statistics nodes, option keys,
// settings, visitors.
#include <Processing/CoreManagerOptions.h>
#include <Processing/ImplNames.h>
#include <Processing/SettingsDataBridgeVideo.h>
#include <Processing/SettingsTwoPassEncoding.h>
#include <Processing/Statistics.h>
#include <Processing/Testing/RecordingStreamVisitor.h>
#include <Processing/Visitors.h>

#include <gtest/gtest.h>

#include <set>

using namespace Orvane;
using namespace Orvane::Proc;

TEST(Statistics, NodeCarriesTheRecord) {
    Statistics::StatisticInfo const info{"Orvane::Proc::Codec::StreamEncoderAudio::GetStatistic", 123456789, 42, 9,
                                         MediaType::Audio, ImplNames::MEDIA_FOUNDATION};
    // MakeStatistics turns the record's name into the node's own name and puts the other fields
    // into children found by the TAG constants.
    Core::Property const node = Statistics::MakeStatistics(info);
    EXPECT_EQ(node.Name(), info.name);
    EXPECT_EQ(node[Statistics::TAG_TIME].GetInt64(), 123456789);
    EXPECT_EQ(node[Statistics::TAG_COUNT].GetInt64(), 42);
    EXPECT_EQ(node[Statistics::TAG_CODE].GetInt(), 9);
    // The media type is stored as a plain number, so MediaType::Audio reads back as 2.
    EXPECT_EQ(node[Statistics::TAG_MEDIA_TYPE].GetInt(), 2);
    EXPECT_EQ(node[Statistics::TAG_IMPL_NAME].GetString(), "MediaFoundation");
}

// Two coder types, two implementations and two lists give 2 * 2 * 2 = 8 keys. The set drops
// duplicates, so a key that ignored one of the three parts would leave fewer than 8.
TEST(CoreManagerOptions, KeysAreDistinctPerListCoderAndImplementation) {
    using Core::CoreManagerOptions;
    std::set<std::string> keys;
    for (int type : {1, 2})
        for (auto const& impl : {ImplNames::MEDIA_FOUNDATION, ImplNames::FFMPEG}) {
            keys.insert(CoreManagerOptions::BlackListCodecOption(type, impl));
            keys.insert(CoreManagerOptions::WhiteListCodecOption(CoreManagerOptions::CoderType(type), impl));
        }
    EXPECT_EQ(keys.size(), 8u);
    // Pins the exact spelling: the coder type is appended to "Coder", then come the implementation
    // name and the list name.
    EXPECT_EQ(CoreManagerOptions::BlackListCodecOption(2, ImplNames::MEDIA_FOUNDATION),
              "CoreManager/Coder2/MediaFoundation/BlackList");
}

TEST(ImplNames, AreDistinct) {
    std::set<std::string> const names{ImplNames::DEFAULT, ImplNames::FFMPEG, ImplNames::MEDIA_FOUNDATION,
                                      ImplNames::QSV,     ImplNames::NVENC,  ImplNames::AMF,
                                      ImplNames::VIDEO_TOOLBOX_HW, ImplNames::DIRECTX};
    // Eight names go in, and two equal ones would collapse into one entry.
    EXPECT_EQ(names.size(), 8u);
}

TEST(SettingsDataBridgeVideo, AllowFFRecordsTheRestriction) {
    SettingsDataBridgeVideo settings;
    // Default settings allow native frames but not FF ones. Values outside the known allocations,
    // below or above, answer false instead of failing.
    EXPECT_TRUE(settings.isAllowed(FRAME_ALLOCATION_NATIVE));
    EXPECT_FALSE(settings.isAllowed(FRAME_ALLOCATION_FF));
    EXPECT_FALSE(settings.isAllowed(-1));
    EXPECT_FALSE(settings.isAllowed(99));

    SettingsPixelFormatConverter converter(PIX_FMT_NV12, true);
    // AllowFF does two things at once: it permits the allocation and keeps the converter as the
    // restriction on such frames.
    settings.AllowFF(converter);
    EXPECT_TRUE(settings.isAllowed(FRAME_ALLOCATION_FF));
    EXPECT_EQ(settings.GetFFFrameRestriction().GetPixelFormat(), PIX_FMT_NV12);

    // A copy changed and put back, as a pad colour is set.
    SettingsDataBridgeVideo copy = settings;
    SettingsPixelFormatConverter restriction = copy.GetFFFrameRestriction();
    restriction.SetPadColor(16, 128, 128);
    copy.AllowFF(restriction);
    EXPECT_EQ(copy.GetFFFrameRestriction().GetPadColor(), (std::array<std::uint8_t, 3>{16, 128, 128}));
    // The original keeps its zero pad colour, so a copy must not share its restriction with the
    // source.
    EXPECT_EQ(settings.GetFFFrameRestriction().GetPadColor(), (std::array<std::uint8_t, 3>{0, 0, 0}));
    // The two differ in pad colour alone, so equality has to look inside the restriction.
    EXPECT_FALSE(copy == settings);
}

TEST(Settings, ClassIdsTellTheKindsApart) {
    SettingsTwoPassEncoding const twoPass(true, "/tmp/pass.log");
    SettingsDataBridgeVideo const bridge;
    SettingsPixelFormatConverter const converter;
    // Ids are read through the base pointer, so each one comes from the concrete kind.
    Settings const* all[] = {&twoPass, &bridge, &converter};
    std::set<std::string> ids;
    for (auto const* s : all)
        ids.insert(s->GetClassID());
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(twoPass.GetClassID(), SettingsTwoPassEncoding::CLASS_ID);
    EXPECT_FALSE(twoPass.IsEmpty());
    EXPECT_TRUE(SettingsTwoPassEncoding().IsEmpty());
    // A file name is enough to make the settings non-empty, even with the flag false.
    EXPECT_FALSE(SettingsTwoPassEncoding(false, "x").IsEmpty());
}

TEST(Visitors, StandardProcessingReportsNameFormatAndDetails) {
    Testing::RecordingStreamVisitor visitor;
    Core::Property const details("Details");
    Visitors::ProcessStandartVisitors(visitor, "StreamEncoderAudio MediaFoundation", nullptr, nullptr);
    Visitors::ProcessStandartVisitors(visitor, "Other", nullptr, &details);
    // Stops the test here on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(visitor.visits.size(), 2u);
    EXPECT_EQ(visitor.visits[0].name, "StreamEncoderAudio MediaFoundation");
    // A null details pointer is recorded as an absent value, not as an empty property.
    EXPECT_FALSE(visitor.visits[0].details.has_value());
    EXPECT_EQ(visitor.visits[1].details, details);
}
