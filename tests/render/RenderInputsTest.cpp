#include "AudioFileBytes.h"
#include "RenderFixture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

/*
    How the renderer reads its inputs: once, from one open file; pipes, FIFOs and standard
    input as streams, which never keep a signal from stopping it; cut files of every format
    refused as truncated; and no library's own messages among the renderer's lines.
*/
namespace
{
using namespace AudioFileBytes;

/** What a writer puts into a pipe or FIFO: its bytes, optionally many zero bytes after the
    first ones (which cost no memory), and then either its end or silence until it is let go. */
struct StreamContent
{
    juce::MemoryBlock head;
    juce::int64 zeros = 0;
    juce::MemoryBlock tail;
    bool staysOpen = false; // a silent writer after the bytes, until the test lets it go
};

/**
    Another program writing into a pipe or FIFO, on a thread of the test: into a FIFO once
    the renderer opens it for reading (never before, as a writer's open waits for a reader),
    or into a pipe whose read end the renderer gets as stdin.
*/
class StreamWriter
{
public:
    /** Into a new pipe; give getReadEnd() to the renderer as stdin. */
    explicit StreamWriter (StreamContent content) : bytes (std::move (content))
    {
        int ends[2];

        if (pipe2 (ends, O_CLOEXEC) == 0)
        {
            readEnd = ends[0];
            start (ends[1]);
        }
    }

    /** Into a FIFO, made here. */
    StreamWriter (const juce::File& fifo, StreamContent content) : bytes (std::move (content))
    {
        if (mkfifo (fifo.getFullPathName().toRawUTF8(), 0644) != 0)
        {
            ADD_FAILURE() << "cannot make the FIFO " << fifo.getFullPathName();
            return;
        }

        const auto path = fifo.getFullPathName().toStdString();
        thread = std::thread ([this, path]
        {
            // Without a reader the open fails with ENXIO, and is tried again.
            while (! letGo)
            {
                const auto fd = open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

                if (fd >= 0)
                {
                    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) & ~O_NONBLOCK);
                    writeAll (fd);
                    return;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~StreamWriter()
    {
        letGo = true;

        if (thread.joinable())
            thread.join();

        closeReadEnd();
    }

    int getReadEnd() const noexcept { return readEnd; }

    /** Once the renderer has it as stdin. */
    void closeReadEnd()
    {
        if (readEnd >= 0)
            close (readEnd);

        readEnd = -1;
    }

    /** True once the head is written (a writer stays blocked in its write while the reader
        does not read). */
    bool wroteTheHead() const noexcept { return headWritten; }

private:
    void start (int writeEnd)
    {
        thread = std::thread ([this, writeEnd] { writeAll (writeEnd); });
    }

    void writeAll (int fd)
    {
        // A reader that stops early makes the writes fail, as they fail for any program
        // whose reader has gone; the test process must not end on SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

        auto good = writeBlock (fd, bytes.head.getData(), bytes.head.getSize());
        headWritten = true;
        const std::vector<char> zeroBlock (1 << 20, 0);

        for (auto left = bytes.zeros; good && left > 0; left -= (juce::int64) zeroBlock.size())
            good = writeBlock (fd, zeroBlock.data(), (size_t) std::min (left, (juce::int64) (1 << 20)));

        if (good)
            writeBlock (fd, bytes.tail.getData(), bytes.tail.getSize());

        while (bytes.staysOpen && ! letGo)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        close (fd);
    }

    static bool writeBlock (int fd, const void* data, size_t size)
    {
        for (size_t done = 0; done < size;)
        {
            const auto count = write (fd, static_cast<const char*> (data) + done, size - done);

            if (count < 0 && errno == EINTR)
                continue;

            if (count <= 0)
                return false;

            done += (size_t) count;
        }

        return true;
    }

    StreamContent bytes;
    int readEnd = -1;
    std::atomic<bool> letGo { false }, headWritten { false };
    std::thread thread;
};

/** A tone within full scale, which every format holds (FLAC drops blocks of floats beyond it). */
Channels tone (int numChannels, int numFrames)
{
    Channels channels ((size_t) numChannels, std::vector<float> ((size_t) numFrames));

    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            channels[c][i] = (float) (0.6 * std::sin (0.01 * (double) i * (double) (c + 1))
                                      + 0.2 * std::sin (0.37 * (double) i));

    return channels;
}

/** Makes the bytes of a file; a scratch file may be written and taken away meanwhile. */
using MakeBytes = std::function<juce::MemoryBlock (const juce::File& scratch)>;

/** A file of a format libsndfile writes, as its bytes. */
juce::MemoryBlock soundFileBytes (const juce::File& scratch, const Channels& channels, int format)
{
    EXPECT_TRUE (writeSoundFile (scratch, channels, 48000, format));
    juce::MemoryBlock bytes;
    scratch.loadFileAsData (bytes);
    scratch.deleteFile();
    return bytes;
}

juce::MemoryBlock pcm16 (int numFrames)
{
    return samples (sine (numFrames, 16), 2, false);
}


/** An Ogg file of the given codec without its last page, the one that ends its stream. */
MakeBytes withoutLastOggPage (int format)
{
    return [format] (const juce::File& scratch)
    {
        const auto ogg = soundFileBytes (scratch, tone (2, 24000), format);
        const auto* data = static_cast<const char*> (ogg.getData());

        for (auto i = (int) ogg.getSize() - 4; i > 0; --i)
            if (std::memcmp (data + i, "OggS", 4) == 0)
                return juce::MemoryBlock (data, (size_t) i);

        return ogg;
    };
}

/** Two Ogg Vorbis files one after the other. */
juce::MemoryBlock chainedOgg (const juce::File& scratch)
{
    juce::MemoryOutputStream chain;
    chain << soundFileBytes (scratch, tone (2, 24000), SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    chain << soundFileBytes (scratch, tone (1, 24000), SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    return chain.getMemoryBlock();
}

/** How an input reaches the renderer. */
enum class Delivery
{
    fifo,       // a FIFO named as the input
    devStdin,   // a pipe on stdin, named as /dev/stdin
    dash        // a pipe on stdin, named as -
};

std::string describe (Delivery delivery)
{
    return delivery == Delivery::fifo ? "Fifo" : delivery == Delivery::devStdin ? "DevStdin" : "Dash";
}

/** Runs the renderer on the arguments, with the content delivered as the input named before
    the last argument. */
RenderResult renderStream (const juce::File& fifo, Delivery delivery, StreamContent content,
                           std::vector<std::string> arguments, const std::string& home)
{
    RendererProcess::Options options;
    options.environment.push_back ("HOME=" + home);
    std::unique_ptr<StreamWriter> writer;

    if (delivery == Delivery::fifo)
    {
        writer = std::make_unique<StreamWriter> (fifo, std::move (content));
        arguments.insert (arguments.end() - 1, fifo.getFullPathName().toStdString());
    }
    else
    {
        writer = std::make_unique<StreamWriter> (std::move (content));
        options.standardInput = writer->getReadEnd();
        arguments.insert (arguments.end() - 1, delivery == Delivery::dash ? "-" : "/dev/stdin");
    }

    RendererProcess process (arguments, options);

    // The renderer has its own; a writer whose reader has gone gets EPIPE.
    writer->closeReadEnd();

    if (! process.waitForExit (std::chrono::seconds (30)))
        return { -1, process.getStandardOutput(), "timed out: " + process.getStandardError() };

    return { process.getExitCode(), process.getStandardOutput(), process.getStandardError() };
}

/** A stereo file of 24000 frames. */
struct StreamedFormat
{
    const char* name;
    MakeBytes make;
};

void PrintTo (const StreamedFormat& c, std::ostream* stream)
{
    *stream << c.name;
}

/** A stereo file of 24000 frames in a format libsndfile writes. */
MakeBytes writtenAs (int format)
{
    return [format] (const juce::File& scratch) { return soundFileBytes (scratch, tone (2, 24000), format); };
}

class RenderStreams : public RenderFixture,
                      public testing::WithParamInterface<std::tuple<StreamedFormat, Delivery>>
{
};

// Every format that can be read from start to end renders from a FIFO, from a pipe named
// /dev/stdin ("cat x.wav | quendrix-render /dev/stdin out.wav") and from "-", to exactly
// what the same bytes give as a regular file: the stream is read once, by the render, to
// its end, sizes that say "unknown" included.
TEST_P (RenderStreams, RenderWhatTheFileRenders)
{
    const auto& [format, delivery] = GetParam();
    const auto bytes = format.make (file ("scratch"));
    ASSERT_TRUE (file ("in.bin").replaceWithData (bytes.getData(), bytes.getSize()));
    const std::vector<std::string> settings { "--bit-depth", "40", "--volume", "3" };

    auto fromFile = settings;
    fromFile.insert (fromFile.end(), { path ("in.bin"), path ("from-file.wav") });
    const auto expected = render (fromFile);
    ASSERT_EQ (expected.exitCode, 0) << expected.standardError;

    auto fromStream = settings;
    fromStream.insert (fromStream.begin(), { "--plugin", moduleBundle().getFullPathName().toStdString() });
    fromStream.push_back (path ("from-stream.wav"));
    const StreamContent content { bytes, 0, {}, false };
    const auto result = renderStream (file ("fifo"), delivery, content, fromStream, path ("home"));

    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardError, "");
    EXPECT_EQ (result.standardOutput, path ("from-stream.wav") + "\n");

    const auto wanted = readSoundFile (file ("from-file.wav"));
    const auto got = readSoundFile (file ("from-stream.wav"));
    ASSERT_EQ (wanted.channels.size(), 2u);
    EXPECT_EQ (wanted.channels[0].size(), 24000u);
    EXPECT_EQ (got.sampleRate, wanted.sampleRate);
    EXPECT_TRUE (got.channels == wanted.channels) << "the stream renders other samples than the file";
}

/** A hand-made stereo WAV of 16-bit samples whose sizes are the given ones, and a chunk
    after the samples if asked. */
MakeBytes handMadeWav (juce::int64 riffSize, juce::int64 dataSize, bool chunkAfter = false)
{
    return [=] (const juce::File&)
    {
        juce::Array<juce::MemoryBlock> chunks { fmt (1, 2, 48000, 16, 2),
                                                riffChunk ("data", pcm16 (2 * 24000), dataSize) };

        if (chunkAfter)
            chunks.add (riffChunk ("LIST", juce::MemoryBlock (100000, true)));

        return wav (chunks, riffSize);
    };
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderStreams,
    testing::Combine (
        testing::Values (
            StreamedFormat { "Wav16", writtenAs (SF_FORMAT_WAV | SF_FORMAT_PCM_16) },
            StreamedFormat { "WavFloat", writtenAs (SF_FORMAT_WAVEX | SF_FORMAT_FLOAT) },
            StreamedFormat { "Aiff24", writtenAs (SF_FORMAT_AIFF | SF_FORMAT_PCM_24) },
            StreamedFormat { "AifcFloat", writtenAs (SF_FORMAT_AIFF | SF_FORMAT_FLOAT) },
            StreamedFormat { "Flac", writtenAs (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) },
            StreamedFormat { "OggVorbis", writtenAs (SF_FORMAT_OGG | SF_FORMAT_VORBIS) },
            StreamedFormat { "Opus", writtenAs (SF_FORMAT_OGG | SF_FORMAT_OPUS) },
            StreamedFormat { "Mp3", writtenAs (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) },
            // As "ffmpeg ... -f wav -" writes it: sizes of 0xFFFFFFFF, or 0.
            StreamedFormat { "WavOfUnknownSize", handMadeWav (0xffffffff, 0xffffffff) },
            StreamedFormat { "WavOfSizesZero", handMadeWav (0, 0) },
            // A chunk after the samples is read too, and gives no samples.
            StreamedFormat { "WavWithAChunkAfterItsSamples", handMadeWav (trueSize, trueSize, true) }),
        testing::Values (Delivery::fifo, Delivery::devStdin, Delivery::dash)),
    [] (const testing::TestParamInfo<std::tuple<StreamedFormat, Delivery>>& info)
    { return std::string (std::get<0> (info.param).name) + "From" + describe (std::get<1> (info.param)); });

struct RefusedStreamCase
{
    const char* name;
    MakeBytes make;
    Delivery delivery;
    std::vector<std::string> messageParts;
};

void PrintTo (const RefusedStreamCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderRefusedStreams : public RenderFixture, public testing::WithParamInterface<RefusedStreamCase>
{
};

// A stream that is cut, chained, not audio, or of a format that libsndfile reads only by
// seeking in it, is refused with exit code 3 and one line that says why; nothing is written.
TEST_P (RenderRefusedStreams, AreRefusedWithTheReasonAndWriteNothing)
{
    const auto& c = GetParam();
    const auto bytes = c.make (file ("scratch"));
    const auto name = c.delivery == Delivery::fifo ? path ("fifo") : std::string ("/dev/stdin");

    const StreamContent content { bytes, 0, {}, false };
    const auto result =
        renderStream (file ("fifo"), c.delivery, content, { "--no-plugin", path ("out.wav") }, path ("home"));

    EXPECT_EQ (result.exitCode, 3) << result.standardError;
    EXPECT_TRUE (isOneLine (result.standardError));
    EXPECT_EQ (result.standardError.rfind ("quendrix-render: " + name + ": ", 0), 0u) << result.standardError;

    for (const auto& part : c.messageParts)
        EXPECT_NE (result.standardError.find (part), std::string::npos)
            << "\"" << part << "\" in: " << result.standardError;

    EXPECT_EQ (result.standardOutput, "");

    // The FIFO and nothing else.
    const auto left = snapshot();
    EXPECT_EQ (left.size(), c.delivery == Delivery::fifo ? 1u : 0u);
}

const std::string onlyFromAFile = "which can be read only from a regular file";

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderRefusedStreams,
    testing::Values (
        RefusedStreamCase { "Rf64FromAPipe", writtenAs (SF_FORMAT_RF64 | SF_FORMAT_PCM_16),
                            Delivery::devStdin, { "is an RF64 stream, ", onlyFromAFile } },
        RefusedStreamCase { "W64FromAFifo", writtenAs (SF_FORMAT_W64 | SF_FORMAT_PCM_16), Delivery::fifo,
                            { "is a W64 stream, ", onlyFromAFile } },
        RefusedStreamCase { "CafFromAPipe", writtenAs (SF_FORMAT_CAF | SF_FORMAT_PCM_16), Delivery::dash,
                            { "is a CAF stream, ", onlyFromAFile } },
        RefusedStreamCase {
            "CutWavFromAPipe",
            [] (const juce::File&)
            { return wav ({ fmt (1, 1, 48000, 16, 2), riffChunk ("data", pcm16 (480), 9600) }); },
            Delivery::devStdin,
            { "truncated: 480 of 4800 frames" } },
        RefusedStreamCase {
            "CutAiffFromAFifo",
            [] (const juce::File&)
            { return aiff ({ comm (1, 4800, 16, 48000), ssnd (samples (sine (480, 16), 2, true), 9600) }); },
            Delivery::fifo,
            { "truncated: 480 of 4800 frames" } },
        RefusedStreamCase { "CutFlacFromAPipe",
                            [] (const juce::File& scratch)
                            {
                                const auto whole = soundFileBytes (scratch, tone (2, 48000),
                                                                   SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
                                return juce::MemoryBlock (whole.getData(), whole.getSize() / 2);
                            },
                            Delivery::dash,
                            { "truncated: ", " of 48000 frames" } },
        RefusedStreamCase { "OggVorbisWithoutItsLastPageFromAFifo",
                            withoutLastOggPage (SF_FORMAT_OGG | SF_FORMAT_VORBIS),
                            Delivery::fifo,
                            { "truncated: the Ogg stream ends without its end-of-stream page" } },
        RefusedStreamCase {
            "ChainedOggFromAPipe", chainedOgg, Delivery::devStdin, { "holds 2 chained Ogg streams" } },
        RefusedStreamCase { "NotAudioFromAPipe",
                            [] (const juce::File&) { return juce::MemoryBlock ("hello, world\n", 13); },
                            Delivery::dash,
                            { "not a WAV" } }),
    [] (const testing::TestParamInfo<RefusedStreamCase>& info) { return std::string (info.param.name); });

// "quendrix-render - out.wav" typed at a terminal waits for no keys: a terminal is refused.
TEST_F (RenderFixture, StandardInputOnATerminalIsRefused)
{
    int terminal = -1, side = -1;
    ASSERT_EQ (openpty (&terminal, &side, nullptr, nullptr, nullptr), 0);
    RendererProcess::Options options;
    options.standardInput = side;
    options.environment.push_back ("HOME=" + path ("home"));

    const auto result = runRenderer ({ "--no-plugin", "-", path ("out.wav") }, options);
    close (side);
    close (terminal);

    EXPECT_EQ (result.exitCode, 3) << result.standardError;
    EXPECT_EQ (result.standardError,
               "quendrix-render: /dev/stdin: is a terminal; pipe the audio into the renderer instead\n");
    EXPECT_FALSE (file ("out.wav").exists());
}

// The plan cannot know a stream's rate; its render checks the output's limits once it has
// opened the stream, before the first byte is written.
TEST_F (RenderFixture, AStreamBeyondTheOutputFormatsLimitsIsRefusedBeforeAnyByte)
{
    SoundFileIntegers high { {}, 1, 352800, SF_FORMAT_WAV | SF_FORMAT_PCM_16 };
    high.samples.assign (35280, 1 << 28);
    ASSERT_TRUE (writeSoundFileIntegers (file ("high.wav"), high));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("high.wav").loadFileAsData (bytes));
    ASSERT_TRUE (file ("high.wav").deleteFile());

    const StreamContent content { bytes, 0, {}, false };
    const auto result = renderStream (file ("fifo"), Delivery::dash, content,
                                      { "--no-plugin", path ("out.ogg") }, path ("home"));

    EXPECT_EQ (result.exitCode, 4) << result.standardError;
    EXPECT_TRUE (isOneLine (result.standardError));
    EXPECT_NE (result.standardError.find (path ("out.ogg") + ": Ogg Vorbis takes sample rates up to"),
               std::string::npos)
        << result.standardError;
    EXPECT_TRUE (snapshot().empty()) << "something was left behind";
}

/** True once the process has the file open. */
bool waitUntilOpen (pid_t pid, const juce::File& target)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    const auto folder = juce::File ("/proc/" + juce::String (pid) + "/fd");

    while (std::chrono::steady_clock::now() < deadline)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (entry.getFile().getLinkedTarget() == target)
                return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return false;
}

struct WaitingCase
{
    const char* name;
    bool writer;                                                      // has the FIFO open
    std::function<StreamContent (const juce::File& scratch)> content; // what it writes, then nothing
    int signal;
};

void PrintTo (const WaitingCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderWaitingForAStream : public RenderFixture, public testing::WithParamInterface<WaitingCase>
{
};

// A renderer waiting for a FIFO nobody writes to, for a writer that says nothing, or for
// the rest of a file whose writer fell silent in the middle, stops at the first SIGTERM or
// Ctrl-C with exit code 130, says "interrupted", and leaves nothing behind.
TEST_P (RenderWaitingForAStream, StopsAtTheFirstSignal)
{
    const auto& c = GetParam();
    const auto fifo = file ("fifo.wav");
    const auto content = c.content (file ("scratch"));
    std::unique_ptr<StreamWriter> writer;

    if (c.writer)
        writer = std::make_unique<StreamWriter> (fifo, content);
    else
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    const auto before = snapshot();
    RendererProcess process ({ "--plugin", moduleBundle().getFullPathName().toStdString(),
                               fifo.getFullPathName().toStdString(), path ("out.wav") },
                             { { "HOME=" + path ("home") } });

    ASSERT_TRUE (waitUntilOpen (process.getProcessId(), fifo)) << process.getStandardError();

    if (content.head.getSize() > 0)
    {
        // The render is under way, and waits in its read for the rest.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! writer->wroteTheHead() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    process.sendSignal (c.signal);

    ASSERT_TRUE (process.waitForExit (std::chrono::seconds (10))) << "still waiting after the signal";
    EXPECT_EQ (process.getExitCode(), 130) << process.getStandardError();
    EXPECT_EQ (process.getStandardError(),
               "quendrix-render: interrupted; no unfinished output was written\n");
    EXPECT_EQ (process.getStandardOutput(), "");
    EXPECT_TRUE (snapshot() == before) << "the folder changed";
}

/** The first half of a stereo file of two seconds in a format libsndfile writes. */
std::function<StreamContent (const juce::File&)> firstHalf (int format)
{
    return [format] (const juce::File& scratch)
    {
        const auto whole = soundFileBytes (scratch, tone (2, 96000), format);
        return StreamContent { juce::MemoryBlock (whole.getData(), whole.getSize() / 2), 0, {}, true };
    };
}

StreamContent nothing (const juce::File&)
{
    return { {}, 0, {}, true };
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderWaitingForAStream,
    testing::Values (WaitingCase { "NoWriterThenSigterm", false, nothing, SIGTERM },
                     WaitingCase { "SilentWriterThenSigterm", true, nothing, SIGTERM },
                     WaitingCase { "SilentWriterThenCtrlC", true, nothing, SIGINT },
                     WaitingCase { "WavStoppedHalfwayThenSigterm", true,
                                   firstHalf (SF_FORMAT_WAV | SF_FORMAT_PCM_16), SIGTERM },
                     WaitingCase { "FlacStoppedHalfwayThenSigterm", true,
                                   firstHalf (SF_FORMAT_FLAC | SF_FORMAT_PCM_16), SIGTERM },
                     WaitingCase { "OggStoppedHalfwayThenSigterm", true,
                                   firstHalf (SF_FORMAT_OGG | SF_FORMAT_VORBIS), SIGTERM }),
    [] (const testing::TestParamInfo<WaitingCase>& info) { return std::string (info.param.name); });

// A WAV of unknown size from a pipe is read to its real end also past 4 GiB, where
// libsndfile alone stops: 4 GiB and 64 MiB of silence, then a short tone whose last frame
// ends up last in the output. 16-byte frames (stereo, 64-bit float) keep the frames few; the
// bytes come from the test's own thread and cost no disk, and FLAC keeps the output small.
TEST_F (RenderFixture, WavOfUnknownSizeFromAPipeIsReadPast4GiB)
{
#ifdef QUENDRIX_RENDERER_EMULATOR
    GTEST_SKIP() << "4 GiB through an emulated renderer take minutes; the code is the same on every machine";
#endif

    constexpr juce::int64 silence = (juce::int64) 0x100000000 + (64 << 20);
    constexpr int toneFrames = 1000;
    juce::MemoryOutputStream ending;

    for (int i = 0; i < toneFrames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            ending.writeDouble ((double) ((i % 100) - 50 + 25 * channel) / 128.0);

    StreamContent content;
    content.head = wav ({ fmt (3, 2, 48000, 64, 8), riffChunk ("data", {}, 0xffffffff) }, 0xffffffff);
    content.zeros = silence;
    content.tail = ending.getMemoryBlock();

    const StreamWriter writer (file ("big.wav"), content);
    const auto result = runRenderer ({ "--no-plugin", "--bits", "16", path ("big.wav"), path ("out.flac") },
                                     { { "HOME=" + path ("home") } }, std::chrono::seconds (600));
    ASSERT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardError, "");

    SF_INFO info {};
    const auto output = openSoundFile (file ("out.flac"), SFM_READ, info);
    ASSERT_NE (output, nullptr);
    const auto frames = silence / 16 + toneFrames;
    ASSERT_EQ ((juce::int64) info.frames, frames) << "libsndfile alone stops at " << 0xffffffff / 16;

    std::vector<int> last (2 * toneFrames);
    ASSERT_EQ (sf_seek (output.get(), frames - toneFrames, SEEK_SET), frames - toneFrames);
    ASSERT_EQ (sf_readf_int (output.get(), last.data(), toneFrames), toneFrames);

    for (int i = 0; i < toneFrames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (last[(size_t) (2 * i + channel)], ((i % 100) - 50 + 25 * channel) * (1 << 24))
                << "frame " << i;
}
/** A stereo file of 48000 frames without its last bytes. */
MakeBytes cutShort (int format, size_t bytesLeftOut)
{
    return [=] (const juce::File& scratch)
    {
        const auto whole = soundFileBytes (scratch, tone (2, 48000), format);
        return juce::MemoryBlock (whole.getData(), whole.getSize() - bytesLeftOut);
    };
}

struct CutFileCase
{
    const char* name;
    const char* fileName;
    MakeBytes make;
    std::vector<std::string> messageParts;
};

void PrintTo (const CutFileCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderCutFiles : public RenderFixture, public testing::WithParamInterface<CutFileCase>
{
};

// A file of any format that ends before the length its header declares, or an Ogg file
// without its end-of-stream page, is refused as truncated before anything is written,
// never rendered as if it were complete.
TEST_P (RenderCutFiles, AreRefusedAsTruncated)
{
    const auto& c = GetParam();
    const auto bytes = c.make (file ("scratch"));
    ASSERT_TRUE (file (c.fileName).replaceWithData (bytes.getData(), bytes.getSize()));

    std::vector<std::string> messageParts { "@" + std::string (c.fileName), "truncated: " };
    messageParts.insert (messageParts.end(), c.messageParts.begin(), c.messageParts.end());
    expectRefusal ({ "--no-plugin", "@" + std::string (c.fileName), "@out.wav" }, 3, messageParts);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderCutFiles,
    testing::Values (
        // Half of the samples, in frames of 4, 6 and 8 bytes; CAF less a few hundred frames.
        CutFileCase { "W64", "cut.w64", cutShort (SF_FORMAT_W64 | SF_FORMAT_PCM_16, 96000),
                      { "24000 of 48000 frames" } },
        CutFileCase { "Rf64", "cut.rf64", cutShort (SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 144000),
                      { "24000 of 48000 frames" } },
        CutFileCase { "Caf", "cut.caf", cutShort (SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1000),
                      { " of 48000 frames" } },
        CutFileCase { "AifcFloat", "cut.aifc", cutShort (SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 192000),
                      { "24000 of 48000 frames" } },
        CutFileCase { "OggVorbisWithoutItsLastPage", "cut.ogg",
                      withoutLastOggPage (SF_FORMAT_OGG | SF_FORMAT_VORBIS),
                      { "the Ogg stream ends without its end-of-stream page" } },
        CutFileCase { "OpusWithoutItsLastPage", "cut.opus",
                      withoutLastOggPage (SF_FORMAT_OGG | SF_FORMAT_OPUS),
                      { "the Ogg stream ends without its end-of-stream page" } }),
    [] (const testing::TestParamInfo<CutFileCase>& info) { return std::string (info.param.name); });

struct DamagedMp3Case
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& whole)> damage;
    int exitCode;
};

void PrintTo (const DamagedMp3Case& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderDamagedMp3 : public RenderFixture, public testing::WithParamInterface<DamagedMp3Case>
{
};

// mpg123 has its own say about damaged MP3 files ("Warning: Xing stream size off by more
// than 1%, ...", "Note: Trying to resync..."); none of it reaches stderr, which holds the
// renderer's own lines only, prefixed, one per problem.
TEST_P (RenderDamagedMp3, LeavesStderrToTheRenderer)
{
    const auto& c = GetParam();
    const auto whole = soundFileBytes (file ("scratch"), tone (2, 480000),
                                       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    const auto damaged = c.damage (whole);
    ASSERT_TRUE (file ("in.mp3").replaceWithData (damaged.getData(), damaged.getSize()));

    const auto result = render ({ "--no-plugin", path ("in.mp3"), path ("out.wav") });
    EXPECT_EQ (result.exitCode, c.exitCode) << result.standardError;

    if (c.exitCode == 0)
        EXPECT_EQ (result.standardError, "");
    else
        EXPECT_EQ (result.standardError.rfind ("quendrix-render: " + path ("in.mp3") + ": ", 0), 0u)
            << result.standardError;

    EXPECT_TRUE (result.standardError.empty() || isOneLine (result.standardError)) << result.standardError;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderDamagedMp3,
    testing::Values (
        // Its Xing header counts the bytes of the whole file.
        DamagedMp3Case { "CutToHalf",
                         [] (const juce::MemoryBlock& whole)
                         { return juce::MemoryBlock (whole.getData(), whole.getSize() / 2); },
                         0 },
        DamagedMp3Case { "NoiseInTheMiddle",
                         [] (const juce::MemoryBlock& whole)
                         {
                             juce::MemoryOutputStream out;
                             out.write (whole.getData(), 3000);
                             juce::Random random (7);

                             for (int i = 0; i < 2000; ++i)
                                 out.writeByte ((char) random.nextInt (256));

                             out << whole;
                             return out.getMemoryBlock();
                         },
                         3 }),
    [] (const testing::TestParamInfo<DamagedMp3Case>& info) { return std::string (info.param.name); });

// Two names of one FIFO in a batch would split its bytes between two renders: refused.
TEST_F (RenderFixture, OneFifoNamedTwiceInABatchIsRefused)
{
    ASSERT_EQ (mkfifo (path ("a.wav").c_str(), 0644), 0);
    ASSERT_EQ (link (path ("a.wav").c_str(), path ("b.wav").c_str()), 0);

    expectRefusal ({ "--no-plugin", "-o", "@out", "@a.wav", "@b.wav" }, 3,
                   { "@b.wav", "is the same FIFO as", "@a.wav", "can be read once only" });
}

// The plan checks each input; a job reads the file the plan checked or nothing. An input
// replaced by another file while an earlier job of the batch renders is refused, with
// nothing written for it, and the other jobs are rendered.
TEST_F (RenderFixture, AnInputReplacedAfterThePlanIsNotRead)
{
    // Seconds in one-sample blocks, long enough to replace the second input meanwhile.
    writeAudioFile (file ("long.wav"), tone (2, 5 * 48000), 48000.0);
    writeAudioFile (file ("second.wav"), tone (1, 4800), 48000.0);
    writeAudioFile (file ("other.wav"), tone (2, 4800), 48000.0);

    RendererProcess process ({ "--plugin", moduleBundle().getFullPathName().toStdString(), "-j", "1",
                               "--block-size", "1", "-o", path ("out"), path ("long.wav"),
                               path ("second.wav") },
                             { { "HOME=" + path ("home") } });

    // The first job writes its temporary file once it renders.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    auto started = false;

    while (! started && std::chrono::steady_clock::now() < deadline)
    {
        started = ! file ("out").findChildFiles (juce::File::findFiles, false, ".long_temp*").isEmpty();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ASSERT_TRUE (started) << process.getStandardError();
    ASSERT_EQ (rename (path ("other.wav").c_str(), path ("second.wav").c_str()), 0);

    ASSERT_TRUE (process.waitForExit (std::chrono::seconds (60)));
    EXPECT_EQ (process.getExitCode(), 3) << process.getStandardError();
    EXPECT_EQ (process.getStandardError(), "quendrix-render: " + path ("second.wav")
                                               + ": is another file than the one checked before the render "
                                                 "(it was replaced); nothing was read\n");
    EXPECT_EQ (process.getStandardOutput(), path ("out/long.wav") + "\n");
    EXPECT_TRUE (file ("out/long.wav").existsAsFile());
    EXPECT_FALSE (file ("out/second.wav").exists());
}
} // namespace
