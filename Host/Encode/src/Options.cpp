/*
 * Turns the command line into an Options value, supplies the help text and turns a caught
 * exception into one message. Parsing starts from the defaults in Options and goes through the
 * arguments once, left to right. Whether a codec name is known is not checked here; RunEncode does
 * that when the job starts.
 */
#include <Encode/EncodeError.h>
#include <Encode/Options.h>

#include <Core/Exception.h>

#include <boost/exception/get_error_info.hpp>

#include <cstdlib>

namespace Orvane::Encode {

// A repeated option replaces its earlier value, except --white-list and --black-list, which
// collect theirs in order. The first bad argument throws, even when --help is also given.
Options ParseOptions(std::vector<std::string> const& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string const& name = arguments[i];
        // Steps i forward, so the loop does not see the value as an option. Whatever follows is
        // taken, even if it starts with dashes. name stays bound to the option's own element, so
        // the message names the option.
        auto value = [&]() -> std::string const& {
            if (i + 1 >= arguments.size())
                throw EncodeError("Option " + name + " needs a value");
            return arguments[++i];
        };
        if (name == "--input")
            options.input = value();
        else if (name == "--output")
            options.output = value();
        else if (name == "--video")
            options.video = value();
        else if (name == "--audio")
            options.audio = value();
        else if (name == "--white-list")
            options.whiteList.push_back(value());
        else if (name == "--black-list")
            options.blackList.push_back(value());
        else if (name == "--plugin")
            options.plugin = value();
        else if (name == "--seconds") {
            std::string const& text = value();
            char* end = nullptr;
            options.seconds = std::strtod(text.c_str(), &end);
            // The end pointer rejects empty text and trailing characters such as "10s". Writing
            // the test as !(seconds > 0) also rejects NaN, for which every comparison is false;
            // infinity fails the upper limit. "1e2" is accepted as 100.
            if (end == text.c_str() || *end != '\0' || !(options.seconds > 0) || options.seconds > 3600)
                throw EncodeError("--seconds takes a length of more than 0 and at most 3600 seconds, not '" + text + "'");
        } else if (name == "--list")
            options.list = true;
        else if (name == "--help" || name == "-h")
            options.help = true;
        else
            throw EncodeError("Unknown option " + name + " (see --help)");
    }
    // The default is not empty, so this happens only when an empty value was passed.
    if (options.output.empty())
        throw EncodeError("--output needs a file name");
    return options;
}

// The defaults and limits are written out by hand here. They repeat those in Options, ParseOptions
// and MakeGeneratedClip, so change them together.
std::string Usage() {
    return "Usage: tarnel-encode [options]\n"
           "Loads the Tarnel plug-in, registers it and encodes through the encoders it registered.\n"
           "\n"
           "  --input FILE        a file to re-encode (its first video and audio streams; cover\n"
           "                      art is not a video stream), never the --output file;\n"
           "                      without it, a generated clip: a moving colour pattern of 1280x720\n"
           "                      at 30 fps with a 1 kHz tone at 48 kHz stereo\n"
           "  --seconds N         length of the generated clip, more than 0 and at most 3600\n"
           "                      (default 10)\n"
           "  --output FILE       the output, .mp4 or .mkv (default out/tarnel.mp4)\n"
           "  --video h264|hevc   video codec (default h264)\n"
           "  --audio aac|none    audio codec (default aac)\n"
           "  --white-list NAME   only encoders of this friendly name or codec id; repeatable\n"
           "  --black-list NAME   never encoders of this friendly name or codec id; repeatable\n"
           "  --plugin FILE       the plug-in library (default: the one built with this command)\n"
           "  --list              print the registered encoder creators with their transforms,\n"
           "                      and the possible encoders\n"
           "\n"
           "Of several creators for a codec the first synchronous one is used (creator flag 0);\n"
           "--white-list \"H.264 Video Encoder, asynchronous (libx264)\" --white-list aac picks the\n"
           "asynchronous H.264 transform.\n";
}

// Needs a non-null pointer, as rethrowing a null one is undefined. The text is returned as a copy,
// because the exception may be gone once the handler ends.
std::string DescribeException(std::exception_ptr const& error) {
    try {
        std::rethrow_exception(error);
    } catch (boost::exception const& e) {
        if (std::string const* description = boost::get_error_info<DescriptionInfo>(e))
            return *description;
        // A cast across to the other base, for exceptions that carry no description but do have a
        // what().
        if (auto const* standard = dynamic_cast<std::exception const*>(&e))
            return standard->what();
        return "unknown failure";
    } catch (std::exception const& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace Orvane::Encode
