/*
 * Reads input audio through libsndfile, opened on a file descriptor, with pipes and standard input
 * first copied to a temporary file that can be seeked in. openInput or openAudioFile checks the
 * file, opens it, validates channels and rate and loads the first chunk; read then serves frames
 * from a 4096-frame interleaved lookahead that fillLookahead refills, deinterleaving or mixing
 * down to stereo. rewind seeks back for a second pass, and warnIfShort reports, once reading has
 * ended, a file shorter than its header. Opening, reading and seeking run under a LibraryCall with
 * a deadline set from the file's size.
 */
#include "render/AudioInput.h"

#include "render/CommandLine.h"
#include "render/Interruption.h"
#include "render/LibraryCall.h"
#include "render/OutputFile.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quibrender
{
namespace
{
// Frames read from the library at a time: with 64 channels, 1 MiB of floats.
constexpr int kChunkFrames = 4096;

// How long one call into the library may take on a file of `bytes`: a few
// seconds, and the time to read the whole file at 32 MiB/s (a damaged MP3 or
// FLAC file is searched for its next frame to the end).
double deadlineFor (juce::int64 bytes)
{
    // A 64 MiB file gets 3 + 64 / 32 = 5 seconds; a size of 0, as when fstat fails, gets 3.
    return 3.0 + (double) bytes / (32.0 * 1024.0 * 1024.0);
}

Failure unsupportedChannels (int channels, const juce::String& name)
{
    return toolError ("unsupported channel count " + juce::String (channels) + " in " + name
                      + " (mono or stereo; --downmix mixes up to " + juce::String (kMaxDownmixChannels)
                      + " channels down to stereo)");
}

// Why the library would not open a file, in a producer's words.
juce::String openFailureReason()
{
    // sf_error with a null handle reports why the last open failed; the two codes that need no
    // library text get a plain reason.
    switch (sf_error (nullptr))
    {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "not an audio format it reads";
        case SF_ERR_UNSUPPORTED_ENCODING:
            return "an audio encoding it does not read";
        default:
            break;
    }
    const juce::String message (sf_strerror (nullptr));
    // What libsndfile says of an MP3 it gives up on, though the file is a
    // regular one, open: the tool never hands it anything else.
    if (message.contains ("not a regular file"))
        return "the file is damaged";
    // Otherwise the library's message follows, without its "Error : " prefix and trailing dots.
    return "the file is damaged (libsndfile: " + message.replace ("Error : ", "").trimCharactersAtEnd (".") + ")";
}

// Whether the library's record of the header names a size larger than the
// file holds: lines such as "data : 176400 (should be 88169)".
bool headerStatesMoreThanTheFileHolds (SNDFILE* file)
{
    // Zero-filled and passed one byte short, so the log stays null-terminated for addLines.
    char log[16384] = {};
    sf_command (file, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);
    juce::StringArray lines;
    lines.addLines (log);
    for (const auto& line : lines)
    {
        if (! line.contains ("(should be "))
            continue;
        // getLargeIntValue stops at the first non-digit, so "data : 176400 (should be 88169)"
        // gives 176400 stated against 88169 real.
        const auto stated = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        const auto real = line.fromFirstOccurrenceOf ("(should be ", false, false).getLargeIntValue();
        if (stated > real)
            return true;
    }
    return false;
}

// Copies everything `fd` gives into `spool`.
Outcome copyStream (int fd, const juce::File& spool, const juce::String& name)
{
    juce::FileOutputStream out (spool);
    if (! out.openedOk())
        return toolError ("cannot copy " + name + " to " + spool.getFullPathName());
    char buffer[1 << 16];
    // Reads to end of file, checking for interruption on each chunk; a read cut short by a signal
    // (EINTR) is retried.
    for (ssize_t got; (got = ::read (fd, buffer, sizeof (buffer))) != 0;)
    {
        if (auto failure = checkInterrupted())
            return failure;
        if (got < 0 && errno != EINTR)
            return toolError ("cannot read " + name);
        if (got > 0 && ! out.write (buffer, (size_t) got))
            return toolError ("cannot copy " + name + " to " + spool.getFullPathName());
    }
    out.flush();
    return {};
}
} // namespace

// The open file, and the copy it is read from when it came through a pipe.
struct InputAudio::Source
{
    ~Source()
    {
        if (file != nullptr)
        {
            const LibraryCall call;
            sf_close (file);
        }
    }

    // The deadline of every call that reads, and what the run ends with when
    // one overruns it.
    LibraryCall timedCall() const { return LibraryCall (deadline, stuck); }

    SNDFILE* file = nullptr;
    double deadline = 0.0;
    juce::String stuck;
    bool lengthIsAnEstimate = false; // MP3 without an encoder's header: a guess from the file size
    // Set when the header log shows a size larger than the data; warnIfShort warns on it even when
    // the frame count is met.
    bool headerStatesMore = false;
    // Destroyed after the destructor's sf_close, so the copy is deleted only once the library has
    // let go of it.
    std::unique_ptr<juce::TemporaryFile> spool;
};

const juce::StringArray& audioFileExtensions()
{
    static const juce::StringArray extensions { "wav",  "wave", "bwf",  "rf64", "w64", "aif",  "aiff",
                                                "aifc", "caf",  "flac", "ogg",  "oga", "opus", "mp3" };
    return extensions;
}

InputAudio::InputAudio() = default;
InputAudio::~InputAudio() = default;

int InputAudio::fillLookahead()
{
    // Each call discards the current chunk; once the end is reached it returns 0 without calling
    // the library until rewind clears ended.
    chunkUsed = chunkFrames = 0;
    if (ended)
        return 0;
    sf_count_t got = 0;
    {
        const auto call = source->timedCall();
        got = sf_readf_float (source->file, interleaved.data(), kChunkFrames);
    }
    // Zero or a negative count is taken as the end of the audio.
    if (got <= 0)
    {
        ended = true;
        return 0;
    }
    chunkFrames = (int) got;
    return chunkFrames;
}

int InputAudio::read (float* const* channels, int numFrames)
{
    int done = 0;
    while (done < numFrames)
    {
        // Refills only when the chunk is used up; a refill of 0 ends the loop, so fewer than
        // numFrames come back at the end.
        if (chunkUsed == chunkFrames && fillLookahead() == 0)
            break;
        const int n = std::min (numFrames - done, chunkFrames - chunkUsed);
        const float* frames = interleaved.data() + (size_t) chunkUsed * (size_t) fileChannels;
        // Mono writes only channels[0]; stereo writes both, deinterleaving frame by frame.
        if (fileChannels <= 2)
        {
            for (int c = 0; c < fileChannels; ++c)
                for (int i = 0; i < n; ++i)
                    channels[c][done + i] = frames[(size_t) i * (size_t) fileChannels + (size_t) c];
        }
        else
        {
            // Mixed down: the first two channels are left and right, every
            // further one goes to both; each side is the mean of what it takes.
            const float share = 1.0f / (float) (fileChannels - 1);
            // With 4 channels share is 1/3, and left is (c0 + c2 + c3) / 3.
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < n; ++i)
                {
                    const float* frame = frames + (size_t) i * (size_t) fileChannels;
                    float sum = frame[side];
                    for (int c = 2; c < fileChannels; ++c)
                        sum += frame[c];
                    channels[side][done + i] = sum * share;
                }
        }
        chunkUsed += n;
        done += n;
    }
    // position counts frames handed out, which warnIfShort compares with the stated length.
    position += done;
    return done;
}

Outcome InputAudio::rewind()
{
    // Nothing consumed yet: the chunk loaded at open still starts at frame 0, so no seek is
    // needed.
    if (position == 0 && chunkUsed == 0)
        return {};
    sf_count_t at = -1;
    {
        const auto call = source->timedCall();
        at = sf_seek (source->file, 0, SEEK_SET);
    }
    // sf_seek returns the new offset, so anything but 0 means the file could not be taken back to
    // its start.
    if (at != 0)
        return toolError ("cannot read " + name + " a second time");
    position = 0;
    // ended is cleared before the refill, which fillLookahead would otherwise skip.
    ended = false;
    if (fillLookahead() == 0)
        return toolError (name + " holds no audio");
    return {};
}

void InputAudio::warnIfShort()
{
    // Warns at most once, and only after reading reached the end, when position is the whole file.
    if (warned || ! ended)
        return;
    warned = true;
    // An MP3's stated length is a guess, so only the header log can flag it. A header stating
    // 88200 frames with 44100 read warns.
    const bool fewerThanStated = stated > 0 && position < stated && ! source->lengthIsAnEstimate;
    if ((fewerThanStated || source->headerStatesMore) && ! quietMode())
        std::cerr << kToolName << ": warning: " << name << " holds " << position
                  << " sample frames, fewer than its header states; rendered those" << std::endl;
}

Outcome openAudioFile (const juce::File& file, InputAudio& input, bool manyChannels, const juce::String& givenName)
{
    const auto name = givenName.isNotEmpty() ? givenName : file.getFullPathName();
    const auto& path = file.getFullPathName();
    struct stat info = {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return toolError ("input file not found: " + name);
    if (S_ISDIR (info.st_mode))
        return toolError (name + " is a folder: render the files in it with --out-dir DIR");
    // Only regular files and pipes are read; devices and sockets are refused.
    if (! S_ISREG (info.st_mode) && ! S_ISFIFO (info.st_mode))
        return toolError ("cannot read audio from " + name + ": it is a device, not a file");

    if (S_ISREG (info.st_mode) && info.st_size == 0)
        return toolError (name + " holds no audio: the file is empty");

    // The source is made before opening, so a spool created below is kept in it and deleted with
    // it.
    input.source = std::make_unique<InputAudio::Source>();
    input.name = name;
    int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return toolError ("cannot read " + name + ": " + juce::String (std::strerror (errno)));
    // A named pipe is copied whole into a temporary file and the descriptor reopened on the copy,
    // so the library can seek in it.
    if (S_ISFIFO (info.st_mode))
    {
        // A pipe is read once, into a file that can be read again.
        const auto spool = createSpoolFile (".audio");
        if (spool == juce::File())
        {
            ::close (fd);
            return toolError ("cannot create a temporary file for " + name);
        }
        input.source->spool = std::make_unique<juce::TemporaryFile> (spool, spool);
        auto copied = copyStream (fd, spool, name);
        ::close (fd);
        if (copied)
            return copied;
        fd = ::open (spool.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return toolError ("cannot read back the copy of " + name);
    }

    struct stat opened = {};
    // The size of what is actually read, the copy for a pipe; 0 if fstat fails, leaving the
    // 3-second minimum.
    const auto bytes = ::fstat (fd, &opened) == 0 ? (juce::int64) opened.st_size : 0;
    input.source->deadline = deadlineFor (bytes);
    input.source->stuck = "cannot read audio from " + name + ": libsndfile did not finish with it in "
                          + juce::String (input.source->deadline, 1) + " s (it loops on some damaged files)";
    SF_INFO format = {};
    {
        const auto call = input.source->timedCall();
        // SF_TRUE hands the descriptor to the library, which closes it with the file.
        input.source->file = sf_open_fd (fd, SFM_READ, &format, SF_TRUE);
    }
    if (input.source->file == nullptr)
        return toolError ("cannot read audio from " + name + ": " + openFailureReason());

    // Up to kMaxDownmixChannels channels are accepted, more than two only when manyChannels allows
    // the mixdown.
    if (format.channels < 1 || format.channels > kMaxDownmixChannels || (format.channels > 2 && ! manyChannels))
        return unsupportedChannels (format.channels, name);
    if (format.samplerate < kMinSampleRate || format.samplerate > kMaxSampleRate)
        return toolError ("unsupported sample rate " + juce::String (format.samplerate) + " Hz in " + name
                          + " (the plug-in runs at " + juce::String (kMinSampleRate) + " to "
                          + juce::String (kMaxSampleRate) + " Hz)");

    input.fileChannels = format.channels;
    input.rate = (double) format.samplerate;
    // A count of 0, or the largest sf_count_t, is stored as 0, which warnIfShort treats as no
    // stated length.
    input.stated = format.frames > 0 && format.frames < std::numeric_limits<sf_count_t>::max() ? format.frames : 0;
    input.source->lengthIsAnEstimate = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    input.source->headerStatesMore = headerStatesMoreThanTheFileHolds (input.source->file);
    input.interleaved.assign ((size_t) kChunkFrames * (size_t) format.channels, 0.0f);

    // Loading the first chunk here rejects files that open but yield no frames.
    if (input.fillLookahead() == 0)
        return toolError (name + " holds no audio");
    return {};
}

Outcome openInput (const juce::String& path, InputAudio& input, bool downmix)
{
    if (! isStandardStream (path))
        return openAudioFile (fileFromArgument (path), input, downmix);

    // Standard input must be a file or pipe; a terminal is a usage error and other devices are
    // refused.
    if (isatty (STDIN_FILENO) != 0)
        return usageError ("--in - reads audio from standard input, which is a terminal here");
    struct stat info = {};
    if (::fstat (STDIN_FILENO, &info) != 0 || S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        return toolError ("cannot read audio from standard input: it is a device, not a file or pipe");

    const auto spool = createSpoolFile (".audio");
    if (spool == juce::File())
        return toolError ("cannot create a temporary file for standard input");
    // Owns the copy until openAudioFile has made a source to hand it to; if none was made, the
    // copy is deleted on return.
    auto copy = std::make_unique<juce::TemporaryFile> (spool, spool);
    if (auto failure = copyStream (STDIN_FILENO, spool, "standard input"))
        return failure;
    // The spool is a regular file, so openAudioFile opens it directly, and its messages name
    // standard input.
    auto outcome = openAudioFile (spool, input, downmix, "standard input");
    if (input.source != nullptr)
        input.source->spool = std::move (copy);
    return outcome;
}
} // namespace quibrender
