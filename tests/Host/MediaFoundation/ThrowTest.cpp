/*
 * Runs calls that have to fail and checks what the resulting CodecException carries as Boost error
 * information. Each table row pairs a failing call with the values expected from it, and one
 * parameterized test body handles every row. Message, stack and throw site are required, while the
 * result code may be absent.
 */
#include <MediaFoundation/FormatHelperCodec.h>
#include <MediaFoundation/MFAttributes.h>
#include <MediaFoundation/MFException.h>

#include <mfapi.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace MF = Orvane::Proc::MediaFoundation;
using ::testing::EndsWith;

namespace {

// Every throw of the wrapper carries its message, its result code when it has
// one, the thrower's stack and the throw site.
struct WrapperThrow {
    // Becomes part of the test's name, so it has to be unique in the table and hold only letters,
    // digits and underscores.
    char const* name;
    std::function<void()> fail;
    std::string description;
    std::optional<long> hr;
    // Compared by its ending, because the leading directories depend on where the sources are
    // built.
    char const* file;
    char const* function;
};

class WrapperThrows : public ::testing::TestWithParam<WrapperThrow> {};

TEST_P(WrapperThrows, CarryMessageResultStackAndSite) {
    WrapperThrow const& c = GetParam();
    try {
        c.fail();
        FAIL() << "no exception";
    } catch (MF::CodecException const& e) {
        std::string const* description = boost::get_error_info<Orvane::DescriptionInfo>(e);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(*description, c.description);
        long const* hr = boost::get_error_info<MF::HResultInfo>(e);
        // The lookup gives null when no code is attached. Turning that into nullopt makes a
        // missing code and an unexpected one both fail the comparison.
        EXPECT_EQ(hr ? std::optional<long>(*hr) : std::nullopt, c.hr);
        std::string const* stack = boost::get_error_info<Orvane::CallStackInfo>(e);
        ASSERT_NE(stack, nullptr);
        EXPECT_FALSE(stack->empty());

        char const* const* file = boost::get_error_info<boost::throw_file>(e);
        ASSERT_NE(file, nullptr);
        EXPECT_THAT(std::string(*file), EndsWith(c.file));
        char const* const* function = boost::get_error_info<boost::throw_function>(e);
        ASSERT_NE(function, nullptr);
        EXPECT_STREQ(*function, c.function);
        int const* line = boost::get_error_info<boost::throw_line>(e);
        ASSERT_NE(line, nullptr);
        // Only checked to be positive, so that edits to the wrapper's sources do not break the
        // test.
        EXPECT_GT(*line, 0);
        int const* column = boost::get_error_info<boost::throw_column>(e);
        ASSERT_NE(column, nullptr);
        EXPECT_GT(*column, 0);
        // The message travels only as information.
        EXPECT_STREQ(e.what(), "std::exception");
    }
}

WrapperThrow const kWrapperThrows[] = {
    {"WithResult", [] { MF::MFAttributes().GetInt(MF_MT_AUDIO_NUM_CHANNELS); },
     "Cannot get attribute MF_MT_AUDIO_NUM_CHANNELS", E_POINTER, "Host/MediaFoundation/src/MFAttributes.cpp",
     "GetOrThrow"},
    {"WithoutResult", [] { MF::FormatHelperCodec::Create("no-such-codec"); }, "Codec is not supported: no-such-codec",
     std::nullopt, "Host/MediaFoundation/src/FormatHelperCodec.cpp", "Create"},
};
// Instantiates one test per row, named after the row instead of its index.
INSTANTIATE_TEST_SUITE_P(Tables, WrapperThrows, ::testing::ValuesIn(kWrapperThrows),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
