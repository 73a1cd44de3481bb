#include "render/OutputFormat.h"

#include "render/Int32Writer.h"

namespace quibrender
{
juce::String OutputFormat::describe() const
{
    const juce::String name = container == Container::wav ? "WAV" : container == Container::flac ? "FLAC" : "AIFF";
    return name + (isFloat ? " 32-bit float" : " " + juce::String (bits) + "-bit");
}

Outcome chooseOutputFormat (const juce::String& path, const juce::String& formatText, const juce::String& bitsText,
                            OutputFormat& format)
{
    auto name = formatText.trim().toLowerCase();
    if (path == "-") // standard output: a pipe cannot seek back to finish a FLAC or AIFF header
    {
        if (name.isNotEmpty() && name != "wav" && name != "wave")
            return usageError ("standard output (-) takes WAV only, not " + formatText);
        name = "wav";
    }
    if (name.isEmpty())
    {
        name = path.fromLastOccurrenceOf (".", false, false).toLowerCase();
        if (! path.containsChar ('.') || name.containsChar ('/'))
            name = {};
        if (name.isEmpty())
            return usageError ("cannot tell the output format of \"" + path
                               + "\": give it a .wav, .flac, .aif or .aiff name, or --format");
    }

    if (name == "wav" || name == "wave")
        format = { OutputFormat::Container::wav, 32, true };
    else if (name == "flac")
        format = { OutputFormat::Container::flac, 24, false };
    else if (name == "aif" || name == "aiff")
        format = { OutputFormat::Container::aiff, 24, false };
    else
        return usageError ("cannot write ." + name + " files: the output formats are WAV, FLAC and AIFF");

    const auto bits = bitsText.trim().toLowerCase();
    if (bits.isEmpty())
        return {};
    if (bits == "float")
    {
        if (format.container != OutputFormat::Container::wav)
            return usageError ("--bits float needs WAV output");
        format.bits = 32;
        format.isFloat = true;
        return {};
    }
    if (bits == "32" && format.container == OutputFormat::Container::flac)
        return usageError ("FLAC output takes 16 or 24 bits, not 32");
    if (bits != "16" && bits != "24" && bits != "32")
        return usageError ("--bits takes 16, 24, 32 or float, got \"" + bitsText + "\"");

    format.bits = bits.getIntValue();
    format.isFloat = false;
    return {};
}

Outcome createWriter (const juce::File& file, const OutputFormat& format, double sampleRate, int numChannels,
                      std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return toolError ("cannot write " + file.getFullPathName());

    if (! format.isFloat && format.bits == 32)
    {
        writer = createInt32Writer (std::move (stream), format.container == OutputFormat::Container::aiff, sampleRate,
                                    numChannels);
        if (writer == nullptr)
            return toolError ("cannot create a " + format.describe() + " writer");
        return {};
    }

    std::unique_ptr<juce::AudioFormat> audioFormat;
    switch (format.container)
    {
        case OutputFormat::Container::wav:
            audioFormat = std::make_unique<juce::WavAudioFormat>();
            break;
        case OutputFormat::Container::aiff:
            audioFormat = std::make_unique<juce::AiffAudioFormat>();
            break;
        case OutputFormat::Container::flac:
#if JUCE_USE_FLAC
            audioFormat = std::make_unique<juce::FlacAudioFormat>();
#endif
            break;
    }
    if (audioFormat == nullptr)
        return toolError ("this build of " + juce::String (kToolName) + " cannot write " + format.describe());

    // JUCE's WAV writer stores 32 bits as float, and only those; the other sizes as integers.
    writer.reset (
        audioFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, format.bits, {}, 0));
    if (writer == nullptr)
        return toolError ("cannot create a " + format.describe() + " writer for " + juce::String (numChannels)
                          + " channels at " + juce::String (sampleRate) + " Hz");

    (void) stream.release(); // now owned by the writer
    return {};
}

Dither::Dither (const OutputFormat& format)
{
    enabled = ! format.isFloat && format.bits < 32;
    if (enabled)
        lsb = 1.0f / (float) (1 << (format.bits - 1));
}

void Dither::apply (juce::AudioBuffer<float>& block)
{
    if (! enabled)
        return;
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getWritePointer (channel);
        for (int i = 0; i < block.getNumSamples(); ++i)
            samples[i] += (random.nextFloat() - random.nextFloat()) * lsb;
    }
}
} // namespace quibrender
