#include "render/OutputFormat.h"

#include <cmath>
#include <cstdlib>

namespace quibrender
{
juce::String OutputFormat::describe() const
{
    switch (container)
    {
        case Container::mp3:
            return "MP3 at quality " + juce::String (quality);
        case Container::opus:
            return "Opus at quality " + juce::String (quality);
        case Container::wav:
        case Container::flac:
        case Container::aiff:
            break;
    }
    const juce::String name = container == Container::wav ? "WAV" : container == Container::flac ? "FLAC" : "AIFF";
    return name + (isFloat ? " 32-bit float" : " " + juce::String (bits) + "-bit");
}

namespace
{
Outcome chooseBits (const juce::String& bitsText, OutputFormat& format)
{
    const auto bits = bitsText.trim().toLowerCase();
    if (bits.isEmpty())
        return {};
    if (format.isLossy())
        return usageError ("--bits does not apply to " + format.describe().upToFirstOccurrenceOf (" ", false, false)
                           + " output, which is lossy: give --quality");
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

Outcome chooseQuality (const juce::String& qualityText, OutputFormat& format)
{
    const auto text = qualityText.trim().toStdString();
    if (text.empty())
        return {};
    if (! format.isLossy())
        return usageError ("--quality applies to MP3 and Opus output only");
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    if (end != text.c_str() + text.size() || ! std::isfinite (value) || value < 0.0 || value > 10.0)
        return usageError ("--quality takes a number from 0 to 10, got \"" + qualityText + "\"");
    format.quality = value;
    return {};
}
} // namespace

Outcome chooseOutputFormat (const juce::String& path, const juce::String& formatText, const juce::String& bitsText,
                            const juce::String& qualityText, OutputFormat& format)
{
    auto name = formatText.trim().toLowerCase();
    if (path == "-") // standard output: a pipe cannot seek back to finish a header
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
                               + "\": give it a .wav, .flac, .aif, .aiff, .mp3 or .opus name, or --format");
    }

    if (name == "wav" || name == "wave")
        format = { OutputFormat::Container::wav, 32, true };
    else if (name == "flac")
        format = { OutputFormat::Container::flac, 24, false };
    else if (name == "aif" || name == "aiff")
        format = { OutputFormat::Container::aiff, 24, false };
    else if (name == "mp3")
        format = { OutputFormat::Container::mp3, 0, false, kDefaultMp3Quality };
    else if (name == "opus")
        format = { OutputFormat::Container::opus, 0, false, kDefaultOpusQuality };
    else
        return usageError ("cannot write ." + name + " files: the output formats are WAV, FLAC, AIFF, MP3 and Opus");

    if (auto failure = chooseBits (bitsText, format))
        return failure;
    return chooseQuality (qualityText, format);
}

juce::String extensionFor (const OutputFormat& format, const juce::String& formatText)
{
    switch (format.container)
    {
        case OutputFormat::Container::flac:
            return "flac";
        case OutputFormat::Container::aiff:
            return formatText.trim().equalsIgnoreCase ("aif") ? "aif" : "aiff";
        case OutputFormat::Container::mp3:
            return "mp3";
        case OutputFormat::Container::opus:
            return "opus";
        case OutputFormat::Container::wav:
            break;
    }
    return "wav";
}

Dither::Dither (const OutputFormat& format)
{
    enabled = ! format.isLossy() && ! format.isFloat && format.bits < 32;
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
