#include "render/Render.h"

#include "render/OutputFile.h"

#include <unistd.h>

#include <cmath>
#include <iostream>

namespace quibrender
{
namespace
{
// A text progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar
{
public:
    void update (double fraction)
    {
        if (! enabled)
            return;

        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * kWidth / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (kWidth - filled), ' ')
                  << "] " << percent << "%" << std::flush;
    }

    ~ProgressBar()
    {
        if (enabled && lastPercent >= 0)
            std::cerr << "\n";
    }

private:
    static constexpr int kWidth = 40;
    const bool enabled = isatty (STDERR_FILENO) != 0 && ! quietMode();
    int lastPercent = -1;
};

// Mono in → mono out, stereo in → stereo out, as a DAW would set for the track.
Outcome matchBusLayout (juce::AudioPluginInstance& plugin, int numChannels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! plugin.setBusesLayout (layout))
        return toolError ("the plug-in refuses a " + set.getDescription() + " layout");
    return {};
}

// Streams the input through the plug-in into the output format, block by
// block, with silence after the input's end for the tail.
Outcome processInto (const juce::File& file, juce::AudioPluginInstance& plugin, const InputAudio& input,
                     const Options& options, const juce::String& target)
{
    auto& reader = *input.reader;
    const auto numChannels = (int) reader.numChannels;
    const auto inputLength = input.length;
    const auto totalLength = inputLength + (juce::int64) std::llround (options.tailSeconds * reader.sampleRate);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto failure = createWriter (file, options.outputFormat, reader.sampleRate, numChannels, writer))
        return failure;
    Dither dither (options.outputFormat);

    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress;

    for (juce::int64 position = 0; position < totalLength;)
    {
        const auto n = (int) std::min<juce::int64> (options.blockSize, totalLength - position);
        block.setSize (numChannels, n, false, false, true);
        block.clear();

        if (position < inputLength)
            reader.read (&block, 0, (int) std::min<juce::int64> (n, inputLength - position), position, true, true);

        plugin.processBlock (block, midi);
        midi.clear();
        dither.apply (block);

        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return toolError ("cannot write " + target);

        position += n;
        progress.update ((double) position / (double) totalLength);
        if (auto failure = checkInterrupted())
            return failure;
    }
    return {};
}
} // namespace

Outcome render (juce::AudioPluginInstance& plugin, const InputAudio& input, const Options& options)
{
    const auto& reader = *input.reader;
    if (auto failure = matchBusLayout (plugin, (int) reader.numChannels))
        return failure;

    plugin.setNonRealtime (true);
    plugin.prepareToPlay (reader.sampleRate, options.blockSize);

    const auto target = isStandardStream (options.outputPath) ? juce::String ("standard output")
                                                              : fileFromArgument (options.outputPath).getFullPathName();
    if (auto failure = writeOutput (options.outputPath, [&] (const juce::File& temp)
                                    { return processInto (temp, plugin, input, options, target); }))
        return failure;

    plugin.releaseResources();
    return {};
}
} // namespace quibrender
