#include "render/AudioFiles.h"

#include "render/CommandLine.h"

namespace quibrender
{
Outcome openInput (const juce::String& path, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto file = fileFromArgument (path);
    if (! file.existsAsFile())
        return toolError ("input file not found: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (file));
    if (reader == nullptr)
        return toolError ("cannot read audio from " + file.getFullPathName());

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return toolError ("unsupported channel count " + juce::String (reader->numChannels) + " in "
                          + file.getFullPathName() + " (mono or stereo only)");

    if (reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        return toolError ("invalid audio header in " + file.getFullPathName());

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
