/*
 * Checks what an exception carries after ThrowWithCallStack or AttachCallStack has handled it.
 * Small throwing functions are run through a catching helper, and the tests then read the
 * description, tags, call stack and throw location back as Boost error information. Two forms are
 * told apart: the project's exceptions keep text and stack as error information, while
 * std::invalid_argument carries both in what(). The remaining tests cover which handlers match
 * each type and whether type and information survive a move to another thread.
 */
#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <MediaFoundation/MFException.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>

using namespace Orvane;
using namespace Orvane::Proc;

namespace {

// Must equal the line on which the macro call starts, two below this one. Adding or removing a
// line between them breaks the location check.
int const kNonexistentLine = __LINE__ + 2;
void ThrowNonexistent() {
    ThrowWithCallStack(EncoderException, "Trying to create nonexistent encoder", CodecIDInfo("h264"),
                       CodecImlpInfo("mf"));
}

struct Thrower {
    // A constructor's unqualified name is the class name, so "Thrower" is the function expected to
    // be recorded.
    Thrower() { ThrowWithCallStack(FilterException, "from a constructor"); }
};

// Returns a copy, so the caller can inspect the exception after the handler has ended; the error
// information lives in the boost::exception base and is copied along. An exception of another type
// is not caught here and fails the test by escaping.
template <class E>
E CatchFrom(void (*f)()) {
    try {
        f();
    } catch (E const& e) {
        return e;
    }
    // ADD_FAILURE records the failure and goes on, which a function with a return value needs: the
    // fatal assertions contain a plain return.
    ADD_FAILURE() << "nothing thrown";
    return E();
}

// Carries a type as an empty value, so that a generic lambda can be told which exception type to
// catch.
template <class T>
struct As {
    using type = T;
};

// Null when no description is attached. The pointer refers into the exception, so it must not
// outlive it.
std::string const* Description(boost::exception const& e) { return boost::get_error_info<DescriptionInfo>(e); }

} // namespace

TEST(ThrowWithCallStack, CarriesDescriptionTagsStackAndLocation) {
    EncoderException const e = CatchFrom<EncoderException>(ThrowNonexistent);

    ASSERT_NE(Description(e), nullptr);
    EXPECT_EQ(*Description(e), "Trying to create nonexistent encoder");
    ASSERT_NE(boost::get_error_info<CodecIDInfo>(e), nullptr);
    EXPECT_EQ(*boost::get_error_info<CodecIDInfo>(e), "h264");
    ASSERT_NE(boost::get_error_info<CodecImlpInfo>(e), nullptr);
    EXPECT_EQ(*boost::get_error_info<CodecImlpInfo>(e), "mf");
    // This tag was not passed to the macro, so looking it up gives null rather than a default
    // value.
    EXPECT_EQ(boost::get_error_info<TranscodingErrorCodeInfo>(e), nullptr);

    ASSERT_NE(boost::get_error_info<CallStackInfo>(e), nullptr);
    EXPECT_FALSE(boost::get_error_info<CallStackInfo>(e)->empty());

    ASSERT_NE(boost::get_error_info<boost::throw_function>(e), nullptr);
    EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(e), "ThrowNonexistent");
    ASSERT_NE(boost::get_error_info<boost::throw_file>(e), nullptr);
    // Only the end is compared, because the directory part depends on how the build names the
    // source file.
    EXPECT_TRUE(std::string(*boost::get_error_info<boost::throw_file>(e)).ends_with("ThrowWithCallStackTest.cpp"));
    ASSERT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
    EXPECT_EQ(*boost::get_error_info<boost::throw_line>(e), kNonexistentLine);
    ASSERT_NE(boost::get_error_info<boost::throw_column>(e), nullptr);
    EXPECT_GT(*boost::get_error_info<boost::throw_column>(e), 0);

    // The message travels only as error information.
    EXPECT_EQ(std::string(e.what()).find("nonexistent"), std::string::npos);
    EXPECT_NE(boost::diagnostic_information(e).find("Trying to create nonexistent encoder"), std::string::npos);
}

TEST(ThrowWithCallStack, FunctionNameIsTheEnclosingOnesUnqualifiedName) {
    // CatchFrom takes a plain function pointer, so lambdas given to it must not capture anything.
    FilterException const fromConstructor = CatchFrom<FilterException>([] { Thrower t; });
    EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(fromConstructor), "Thrower");

    FilterException const fromLambda =
        CatchFrom<FilterException>([] { ThrowWithCallStack(FilterException, "from a lambda"); });
    EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(fromLambda), "operator()");
}

TEST(ThrowWithCallStack, CatchHierarchy) {
    // Tells whether a handler for the tag's type catches what f throws. The catch-all turns a
    // mismatch into false instead of letting the exception leave the test.
    auto caught = [](void (*f)(), auto tag) {
        using Handler = typename decltype(tag)::type;
        try {
            f();
        } catch (Handler const&) {
            return true;
        } catch (...) {
        }
        return false;
    };
    auto encoder = [] { ThrowWithCallStack(EncoderException, "e"); };
    auto filter = [] { ThrowWithCallStack(FilterException, "f"); };
    auto proc = [] { ThrowWithCallStack(ProcException, "p"); };
    auto codec = [] { ThrowWithCallStack(MediaFoundation::CodecException, "c"); };
    auto invalid = [] { ThrowWithCallStack(std::invalid_argument, "i"); };
    // Thrown without the macro as a contrast: it is the one row that a boost::exception handler
    // must not catch.
    auto badCast = [] { throw std::bad_cast(); };

    struct Row {
        char const* what;
        void (*thrower)();
        bool asProc, asEncoder, asOrvane, asStd, asBoost;
    } const rows[] = {
        {"encoder", encoder, true, true, true, true, true},
        {"filter", filter, true, false, true, true, true},
        {"proc", proc, true, false, true, true, true},
        // The wrapper's exception is a host exception, not a processing one.
        {"codec", codec, false, false, true, true, true},
        {"invalid_argument", invalid, false, false, false, true, true},
        {"bad_cast", badCast, false, false, false, true, false},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(caught(r.thrower, As<ProcException>{}), r.asProc);
        EXPECT_EQ(caught(r.thrower, As<EncoderException>{}), r.asEncoder);
        EXPECT_EQ(caught(r.thrower, As<Orvane::Exception>{}), r.asOrvane);
        EXPECT_EQ(caught(r.thrower, As<std::exception>{}), r.asStd);
        EXPECT_EQ(caught(r.thrower, As<boost::exception>{}), r.asBoost);
    }
}

TEST(ThrowWithCallStack, InvalidArgumentCarriesMessageAndStackInWhat) {
    try {
        ThrowWithCallStack(std::invalid_argument, "parentStream is NULL.");
        FAIL();
    } catch (std::invalid_argument const& e) {
        std::string const what = e.what();
        EXPECT_TRUE(what.starts_with("parentStream is NULL.\n")) << what;
        // Strictly longer than message plus newline, so some stack text must follow.
        EXPECT_GT(what.size(), std::string("parentStream is NULL.\n").size());
        // std::invalid_argument is unrelated to boost::exception, so this cross-cast works only
        // because the thrown object derives from both.
        auto const* boostPart = dynamic_cast<boost::exception const*>(&e);
        ASSERT_NE(boostPart, nullptr);
        EXPECT_EQ(Description(*boostPart), nullptr);
        EXPECT_EQ(boost::get_error_info<CallStackInfo>(*boostPart), nullptr);
        ASSERT_NE(boost::get_error_info<boost::throw_function>(*boostPart), nullptr);
        EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(*boostPart), "TestBody");
    }
}

TEST(ThrowWithCallStack, AttachCallStackLeavesTheArgumentAlone) {
    std::invalid_argument const original("message");
    std::invalid_argument const withStack = AttachCallStack(original);
    EXPECT_STREQ(original.what(), "message");
    EXPECT_TRUE(std::string(withStack.what()).starts_with("message\n"));

    EncoderException e;
    // Bound to a reference so that the addresses can be compared: a project exception gets its
    // stack added in place and is returned itself, whereas the standard one above yields a new
    // object.
    EncoderException const& same = AttachCallStack(e);
    EXPECT_EQ(&same, &e);
    EXPECT_NE(boost::get_error_info<CallStackInfo>(e), nullptr);
}

TEST(ThrowWithCallStack, RethrownOnAnotherThreadKeepsTypeAndInformation) {
    boost::exception_ptr captured;
    std::thread worker([&] {
        try {
            ThrowNonexistent();
        } catch (...) {
            // Has to be called inside the handler, while the exception is current. The join below
            // then ensures that the worker has finished writing before this thread reads the
            // pointer.
            captured = boost::current_exception();
        }
    });
    worker.join();
    ASSERT_TRUE(captured);
    try {
        boost::rethrow_exception(captured);
    } catch (EncoderException const& e) {
        ASSERT_NE(Description(e), nullptr);
        EXPECT_EQ(*Description(e), "Trying to create nonexistent encoder");
        EXPECT_NE(boost::get_error_info<CodecIDInfo>(e), nullptr);
        // Leaves before the final FAIL, which is reached when some other type arrives and the
        // catch-all swallows it.
        return;
    } catch (...) {
    }
    FAIL() << "not rethrown as EncoderException";
}
