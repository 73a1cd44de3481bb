/*
 * Writes rendered audio through libsndfile. open maps an OutputFormat to the library's format code
 * and opens the file, write interleaves each block from JUCE's separate channel buffers into a
 * 4096-frame scratch buffer and hands it over chunk by chunk, and close finishes the file and
 * reports whether that worked. The calls go open, any number of writes, then close. The Sink owns
 * the open handle and closes it on destruction if close was never reached, as after a failed open
 * or write, and writeFloatWav runs that whole sequence for one buffer.
 */
#include "render/AudioOutput.h"

#include "render/LibraryCall.h"

#include <sndfile.h>

#include <algorithm>

namespace quibrender
{
namespace
{
int libraryFormat (const OutputFormat& format)
{
    // Float wins over bits, and any bit depth other than 16 or 24 is written as 32-bit integer
    // PCM; the MP3 and Opus cases below ignore this value.
    const int sampleFormat = format.isFloat      ? SF_FORMAT_FLOAT
                             : format.bits == 16 ? SF_FORMAT_PCM_16
                             : format.bits == 24 ? SF_FORMAT_PCM_24
                                                 : SF_FORMAT_PCM_32;
    switch (format.container)
    {
        case OutputFormat::Container::wav:
            return SF_FORMAT_WAV | sampleFormat;
        case OutputFormat::Container::aiff:
            return SF_FORMAT_AIFF | sampleFormat;
        case OutputFormat::Container::flac:
            return SF_FORMAT_FLAC | sampleFormat;
        case OutputFormat::Container::mp3:
            return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case OutputFormat::Container::opus:
            return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    }
    return 0;
}
} // namespace

struct AudioWriter::Sink
{
    // Closes a handle that close() never reached, for instance when open returned an error from
    // the quality setting after the file was already open.
    ~Sink()
    {
        if (file != nullptr)
        {
            const LibraryCall call;
            sf_close (file);
        }
    }

    SNDFILE* file = nullptr;
};

AudioWriter::AudioWriter() = default;
AudioWriter::~AudioWriter() = default;

Outcome AudioWriter::open (const juce::File& file, const OutputFormat& format, double sampleRate, int channels)
{
    name = file.getFullPathName();
    numChannels = channels;
    SF_INFO info = {};
    // The rate is truncated to whole hertz, so 44100.5 becomes 44100.
    info.samplerate = (int) sampleRate;
    info.channels = channels;
    info.format = libraryFormat (format);

    sink = std::make_unique<Sink>();
    {
        const LibraryCall call;
        sink->file = sf_open (name.toRawUTF8(), SFM_WRITE, &info);
    }
    // sf_strerror with no handle gives the error of the failed open; its "Error : " prefix and
    // closing full stop are dropped to fit this message, and any channel count other than 1 is
    // described as stereo.
    if (sink->file == nullptr)
        return toolError ("cannot write " + format.describe() + ", " + (channels == 1 ? "mono" : "stereo") + " at "
                          + juce::String (info.samplerate) + " Hz: "
                          + juce::String (sf_strerror (nullptr)).replace ("Error : ", "").trimCharactersAtEnd ("."));

    // Integers are clipped rather than wrapped; a float file keeps every value.
    sf_command (sink->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The library is told not to add a PEAK chunk to the file.
    sf_command (sink->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format.isLossy())
    {
        // The library's compression level runs the other way: 0 is the best.
        // LAME refuses the level of 1 itself (its VBR quality 10), so the
        // lowest quality stops just short of it.
        double level = std::min (1.0 - format.quality / 10.0, 0.999);
        // Quality 10 gives level 0.0, quality 7 gives 0.3, and quality 0 would give 1.0 but is
        // held at 0.999.
        if (sf_command (sink->file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level)) != SF_TRUE)
            return toolError ("cannot set the quality of " + format.describe());
    }
    // Room for 4096 frames of every channel, zeroed; write() hands the library at most that many
    // frames per call.
    interleaved.assign ((size_t) channels * 4096, 0.0f);
    return {};
}

Outcome AudioWriter::write (const juce::AudioBuffer<float>& block, int numFrames)
{
    for (int start = 0; start < numFrames;)
    {
        // Example: 10000 frames go out as 4096, 4096 and 1808; zero frames write nothing and
        // succeed. `block` must hold at least numChannels channels.
        const int n = std::min (numFrames - start, (int) (interleaved.size() / (size_t) numChannels));
        for (int c = 0; c < numChannels; ++c)
        {
            const float* samples = block.getReadPointer (c, start);
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) i * (size_t) numChannels + (size_t) c] = samples[i];
        }
        sf_count_t written = 0;
        {
            const LibraryCall call;
            written = sf_writef_float (sink->file, interleaved.data(), n);
        }
        // A short count from sf_writef_float is taken as a failed write.
        if (written != n)
            return toolError ("cannot write " + name);
        start += n;
    }
    return {};
}

Outcome AudioWriter::close()
{
    // Calling close twice, or without a successful open, succeeds and does nothing.
    if (sink == nullptr || sink->file == nullptr)
        return {};
    int result = 0;
    {
        const LibraryCall call;
        result = sf_close (sink->file);
    }
    // Cleared so that the Sink's destructor does not close the handle a second time.
    sink->file = nullptr;
    if (result != 0)
        return toolError ("cannot write " + name);
    return {};
}

Outcome writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    AudioWriter writer;
    if (auto failure =
            writer.open (file, { OutputFormat::Container::wav, 32, true }, sampleRate, audio.getNumChannels()))
        return failure;
    if (auto failure = writer.write (audio, audio.getNumSamples()))
        return failure;
    // The result of close is passed back, since the header is only finished there.
    return writer.close();
}
} // namespace quibrender
