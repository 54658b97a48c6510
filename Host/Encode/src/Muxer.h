#pragma once
// Writes encoded packets into a container chosen by the output's extension.
// Everything goes to a temporary file beside the output, of this muxer's own
// (a unique name, created by Begin), which Finish renames over the output; a
// muxer destroyed before Finish removes it again.
#include <Conf/IFormatCodec.h>
#include <Processing/IDataPacket.h>
#include <Processing/MediaType.h>

#include <string>

struct AVFormatContext;

namespace Orvane::Encode {

class Muxer {
public:
    // Throws EncodeError when the extension names no container libavformat writes.
    explicit Muxer(std::string path);
    ~Muxer();
    Muxer(Muxer const&) = delete;
    Muxer& operator=(Muxer const&) = delete;

    // A stream described by an encoder's output format; its private data
    // becomes the codec's extradata. Returns the stream's index.
    int AddStream(Conf::IFormatCodec const& format, MediaType type);
    // Creates the file and writes the header. Throws EncodeError when the file cannot be written.
    void Begin();
    // Times in microseconds, rescaled to the stream's time base.
    void Write(int stream, Proc::IDataPacket const& packet);
    // Writes the trailer and puts the file in place.
    void Finish();

private:
    std::string m_path;
    std::string m_partPath;  // set by Begin
    AVFormatContext* m_context = nullptr;
    bool m_opened = false;
    bool m_finished = false;
};

} // namespace Orvane::Encode
