#pragma once

#include "AudioInput.h"
#include "FileIdentity.h"
#include "StreamSource.h"
#include "OggPageScan.h"
#include "RenderFailure.h"
#include "StreamRelay.h"

#include <sndfile.h>

#include <memory>
#include <optional>
#include <vector>

/**
    An audio file read through libsndfile, which checks its headers and reports the frames
    really present: WAV, RF64, W64, AIFF/AIFC, CAF, FLAC, Ogg Vorbis, Opus and MP3. A file
    whose header declares more frames than it holds is refused as truncated, never padded.

    The input is opened once, and everything is read from that one open file. A pipe, a FIFO
    or a device is read as a stream, from its start to its end, where the format allows it
    (WAV, AIFF, FLAC, Ogg, MP3); no wait for its bytes keeps Ctrl-C or SIGTERM from stopping
    the render.
*/
class SoundFileReader : public AudioInput
{
public:
    /** Opens and checks the file; throws a RenderFailure with ExitCode::input and the reason,
        or with ExitCode::interrupted when asked to stop while a stream is awaited. With an
        identity, a file that is another one than expected (put under the name since it was
        checked) is refused. */
    explicit SoundFileReader (const juce::File& file, std::optional<FileIdentity> expected = {});
    ~SoundFileReader() override = default;

    int getNumChannels() const override { return info.channels; }
    double getSampleRate() const override { return (double) info.samplerate; }
    /** 0 for a file that leaves its length open. */
    juce::int64 getLength() const override { return (juce::int64) info.frames; }

    /** Integer samples' size in bits; 0 for floating-point and compressed files. */
    int getBitsPerSample() const;

    /** The file opened. */
    FileIdentity getIdentity() const noexcept { return identity; }

    /** True for an input read as a stream: a pipe, a FIFO or a device. */
    bool isStream() const noexcept { return stream != nullptr; }

    /** Throws "truncated: N of M frames" when the file ends before its declared length.
        A reader is read either through read() or through readInterleaved(), not both. */
    int read (juce::AudioBuffer<float>& block) override;
    int readInterleaved (float* frames, int numFrames) override;

    /** Ends a stream's wait for its writer. */
    void abandon() noexcept override;

private:
    struct Descriptor
    {
        int number = -1;
        void close();
        ~Descriptor() { close(); }
    };

    using Handle = std::unique_ptr<SNDFILE, int (*) (SNDFILE*)>;

    void openStream();
    void checkFormat();
    void readToTheEnd();
    void finishStream (juce::int64 framesRead);
    int readChunk (float* frames, int numFrames);
    int delivered (int got, int wanted);
    void stopIfInterrupted() const;
    RenderFailure endedEarly (juce::int64 framesRead, const juce::String& reason) const;

    juce::File file;
    Descriptor descriptor; // a regular file's, to look at its bytes; libsndfile reads a copy
    FileIdentity identity {};
    std::unique_ptr<StreamSource> stream;
    std::unique_ptr<OggPageScan> oggPages;
    std::unique_ptr<StreamRelay> relay;
    int pipeEnd = -1; // the relay's pipe, which libsndfile reads and closes
    std::unique_ptr<juce::InputStream> samples; // a file's samples on their own, read as raw ones
    SF_INFO info {};
    juce::int64 declaredLength = 0;
    bool lengthKnown = true;
    bool ended = false;
    juce::int64 position = 0; // frames delivered
    juce::int64 framesDecoded = 0; // frames libsndfile gave, those read ahead included
    std::vector<float> interleaved;
    int chunkFrames = 0, chunkPosition = 0;
    static constexpr int framesPerRead = 1 << 14;

    // Last, so that libsndfile is done with the file before anything it reads goes.
    Handle handle { nullptr, sf_close };

    JUCE_DECLARE_NON_COPYABLE (SoundFileReader)
};
