/*
 * Opens input audio for the render tool through JUCE's format readers, with a fallback for 64-bit
 * float WAV, and writes 32-bit float WAV. openInput is the entry point: it spools standard input
 * to a temporary file when the path names it, opens the file with openAudioFile, wraps readers of
 * more than two channels in DownmixReader and warns when the file holds fewer frames than its
 * header claims. openAudioFile measures the frames really present through a memory-mapped reader
 * and leaves the reader, that length and any spool copy in the caller's InputAudio.
 */
#include "render/AudioFiles.h"

#include "render/CommandLine.h"
#include "render/Float64Wav.h"
#include "render/OutputFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace quibrender
{
namespace
{
// The whole sample frames that a file of a format with a stated data size
// (WAV, AIFF) really holds: memory-mapping its data is clipped to the end of
// the file. Formats that cannot be mapped are taken at their word.
juce::int64 framesPresent (const juce::File& file, juce::AudioFormat& format, juce::int64 claimed)
{
    // Only formats with a memory-mapped reader can be measured; for the rest the header's length
    // is returned unchanged.
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));
    if (mapped == nullptr)
        return claimed;
    // Mapping clips the data section to the file's end: a WAV claiming 44100 frames that holds
    // 22050 measures 22050. A failed mapping counts as no frames.
    if (claimed <= 0 || ! mapped->mapEntireFile())
        return 0;
    return std::min (claimed, mapped->getMappedSection().getEnd());
}
Failure tooManyChannels (unsigned int channels, const juce::File& file)
{
    return toolError ("unsupported channel count " + juce::String (channels) + " in " + file.getFullPathName()
                      + " (mono or stereo; --downmix mixes more channels down to stereo)");
}

// More than two channels mixed down to stereo: the first two are left and
// right, and every further channel goes to both sides equally; each side is
// the mean of what it takes, so full scale stays full scale.
class DownmixReader final : public juce::AudioFormatReader
{
public:
    // Presents the source as a two-channel 32-bit float reader of the same rate and length, so
    // callers read it like any stereo file.
    explicit DownmixReader (std::unique_ptr<juce::AudioFormatReader> sourceReader)
        : AudioFormatReader (nullptr, sourceReader->getFormatName()),
          source (std::move (sourceReader))
    {
        sampleRate = source->sampleRate;
        lengthInSamples = source->lengthInSamples;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = 2;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const auto channels = (int) source->numChannels;
        // One buffer holds all the source's channels and is reused across reads without
        // reallocating when a read asks for fewer samples.
        all.setSize (channels, numSamples, false, false, true);
        if (! source->read (&all, 0, numSamples, startSampleInFile, true, true))
            return false;
        // Each side sums its own channel and the channels - 2 extras, channels - 1 values in all:
        // with 6 channels each side is the mean of 5, so full scale on every channel stays 1.0.
        const float share = 1.0f / (float) (channels - 1); // each side: its own channel and the extras
        for (int side = 0; side < std::min (numDestChannels, 2); ++side)
        {
            if (destChannels[side] == nullptr)
                continue;
            // With usesFloatingPointData set, the int buffers the base class hands over hold
            // floats.
            auto* out = reinterpret_cast<float*> (destChannels[side]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
            {
                float sum = all.getSample (side, i);
                for (int c = 2; c < channels; ++c)
                    sum += all.getSample (c, i);
                out[i] = sum * share;
            }
        }
        return true;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    juce::AudioBuffer<float> all;
};
} // namespace

Outcome openAudioFile (const juce::File& file, InputAudio& input, bool manyChannels)
{
    if (file.isDirectory())
        return toolError (file.getFullPathName() + " is a folder: render the files in it with --out-dir DIR");
    if (! file.existsAsFile())
        return toolError ("input file not found: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioFormat* format = nullptr;
    // Each format that claims the file is tried in turn; the stream goes to the reader, which
    // deletes it if opening fails, and the format of the first reader made is kept for measuring.
    for (auto* candidate : formats) // as AudioFormatManager::createReaderFor, keeping the format
    {
        if (! candidate->canHandleFile (file))
            continue;
        auto stream = file.createInputStream();
        if (stream == nullptr)
            break;
        input.reader.reset (candidate->createReaderFor (stream.release(), true));
        if (input.reader != nullptr)
        {
            format = candidate;
            break;
        }
    }
    if (input.reader == nullptr)
    {
        // 64-bit float WAV, which JUCE's reader refuses.
        input.reader = createFloat64WavReader (file);
        if (input.reader == nullptr)
            return toolError ("cannot read audio from " + file.getFullPathName());
        // This reader's length is taken as its header states it, without measuring.
        input.length = input.reader->lengthInSamples;
        if (input.reader->numChannels > 2 && ! manyChannels)
            return tooManyChannels (input.reader->numChannels, file);
        return {};
    }

    const auto& reader = *input.reader;
    // Zero channels, or more than 64, are refused even when downmixing is allowed.
    if (reader.numChannels == 0 || reader.numChannels > 64 || (reader.numChannels > 2 && ! manyChannels))
        return tooManyChannels (reader.numChannels, file);

    // A sample rate outside 1 Hz to 10 MHz, a negative length or a sample size outside 1 to 64
    // bits rejects the header.
    if (! (reader.sampleRate >= 1.0 && reader.sampleRate <= 10.0e6) || reader.lengthInSamples < 0
        || reader.bitsPerSample == 0 || reader.bitsPerSample > 64)
        return toolError ("invalid audio header in " + file.getFullPathName());

    input.length = framesPresent (file, *format, reader.lengthInSamples);
    return {};
}

namespace
{
// Copies standard input into a temporary file, which a reader can seek in,
// and checks that it is a WAV file (RIFF, RF64 or BW64).
Outcome spoolStandardInput (InputAudio& input)
{
    // Standard input must come from a file or pipe; a terminal is refused as a usage error.
    if (isatty (STDIN_FILENO) != 0)
        return usageError ("--in - reads a WAV file from standard input, which is a terminal here");
    const auto spool = createSpoolFile();
    if (spool == juce::File())
        return toolError ("cannot create a temporary file for standard input");
    // Target and temporary file are the same, so the TemporaryFile only serves to delete the copy
    // when the InputAudio goes.
    input.spool = std::make_unique<juce::TemporaryFile> (spool, spool);

    juce::FileOutputStream out (spool);
    char buffer[1 << 16];
    // Reads to end of file; an interruption stops the copy, and a read cut short by a signal
    // (EINTR) is retried.
    for (ssize_t got; (got = ::read (STDIN_FILENO, buffer, sizeof (buffer))) != 0;)
    {
        if (auto failure = checkInterrupted())
            return failure;
        if (got < 0 && errno != EINTR)
            return toolError ("cannot read standard input");
        if (got > 0 && ! out.write (buffer, (size_t) got))
            return toolError ("cannot copy standard input to " + spool.getFullPathName());
    }
    out.flush();

    // Zero-filled, so a copy shorter than 12 bytes fails the tag check below.
    char header[12] = {};
    if (auto in = spool.createInputStream())
        in->read (header, sizeof (header));
    const auto riff = [&] (const char* tag) { return std::memcmp (header, tag, 4) == 0; };
    if (! (riff ("RIFF") || riff ("RF64") || riff ("BW64")) || std::memcmp (header + 8, "WAVE", 4) != 0)
        return toolError ("standard input holds no WAV file (only WAV is read from standard input)");
    return {};
}
} // namespace

Outcome openInput (const juce::String& path, InputAudio& input, bool downmix)
{
    auto file = fileFromArgument (path);
    if (isStandardStream (path))
    {
        if (auto failure = spoolStandardInput (input))
            return failure;
        file = input.spool->getFile();
    }
    const auto name = isStandardStream (path) ? juce::String ("standard input") : file.getFullPathName();
    if (auto failure = openAudioFile (file, input, downmix))
    {
        // Messages name standard input instead of the temporary copy's path.
        failure->message = failure->message.replace (file.getFullPathName(), name);
        return failure;
    }
    if (input.reader->numChannels > 2)
        input.reader = std::make_unique<DownmixReader> (std::move (input.reader));

    // Warns, unless quiet, when the measured frames fall short of the header's count, such as
    // 22050 of a claimed 44100.
    if (input.length < input.reader->lengthInSamples && ! quietMode())
        std::cerr << kToolName << ": warning: " << name << " claims " << input.reader->lengthInSamples
                  << " sample frames but holds " << input.length << "; rendering those" << std::endl;
    return {};
}

Outcome createFloatWavWriter (const juce::File& file, double sampleRate, int numChannels,
                              std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return toolError ("cannot write " + file.getFullPathName());

    writer.reset (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
    // The stream is released only once a writer exists to own it; otherwise the unique_ptr deletes
    // it on return.
    if (writer == nullptr)
        return toolError ("cannot create a WAV writer for " + juce::String (numChannels) + " channels at "
                          + juce::String (sampleRate) + " Hz");

    (void) stream.release(); // now owned by the writer
    return {};
}

Outcome writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto failure = createFloatWavWriter (file, sampleRate, audio.getNumChannels(), writer))
        return failure;

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return toolError ("cannot write " + file.getFullPathName());
    return {};
}
} // namespace quibrender
