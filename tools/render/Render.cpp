/*
 * Renders input audio through the plug-in, as an offline bounce does. render sets a bus layout
 * that matches the input's channel count, switches the plug-in to non-realtime and prepares it at
 * the input's rate and block size. It then lets writeOutput hand processInto the file to write.
 * processInto reads blocks, pads them with tailSeconds of silence once the input ends, processes
 * them, and optionally feeds the output to a PitchTracer. It then dithers and writes each block,
 * updating a stderr progress bar and checking for interruption between blocks.
 */
#include "render/Render.h"

#include "render/AudioOutput.h"
#include "render/OutputFile.h"
#include "render/PitchTrace.h"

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

        // The redraw happens only when the whole percent changes, so the bar is drawn at most 101
        // times. For a fraction of 0.537, percent is 53 and filled is 53 * 40 / 100 = 21
        // characters.
        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * kWidth / 100;
        // The carriage return makes each redraw overwrite the previous one on the same line.
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (kWidth - filled), ' ')
                  << "] " << percent << "%" << std::flush;
    }

    ~ProgressBar()
    {
        // Ends the bar's line so that later stderr output starts on a fresh line, but only if a
        // bar was drawn.
        if (enabled && lastPercent >= 0)
            std::cerr << "\n";
    }

private:
    static constexpr int kWidth = 40;
    // Decided once, at construction, for the whole render.
    const bool enabled = isatty (STDERR_FILENO) != 0 && ! quietMode();
    int lastPercent = -1;
};

// Mono in → mono out, stereo in → stereo out, as a DAW would set for the track.
Outcome matchBusLayout (juce::AudioPluginInstance& plugin, int numChannels)
{
    // A count of 1 gives mono and 2 gives stereo; the same set is used for one input bus and one
    // output bus.
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! plugin.setBusesLayout (layout))
        return toolError ("the plug-in refuses a " + set.getDescription() + " layout");
    return {};
}

// Streams the input through the plug-in into the output format, block by
// block, with silence after the input's end for the tail. The blocks are
// those of a render of known length: full ones, then the last one shorter.
Outcome processInto (const juce::File& file, juce::AudioPluginInstance& plugin, InputAudio& input,
                     const Options& options, const juce::String& target, std::vector<PitchRow>* outputPitch)
{
    std::unique_ptr<PitchTracer> tracer;
    if (outputPitch != nullptr)
        tracer = std::make_unique<PitchTracer> (trackingParams (plugin), input.sampleRate(), input.numChannels());

    const auto numChannels = input.numChannels();
    // Rounded to whole frames: 1.5 s at 44100 Hz gives 66150 frames of tail.
    const auto tailLength = (juce::int64) std::llround (options.tailSeconds * input.sampleRate());
    const auto statedLength = input.statedFrames() + tailLength; // for the progress bar only

    AudioWriter writer;
    if (auto failure = writer.open (file, options.outputFormat, input.sampleRate(), numChannels))
        return failure;
    Dither dither (options.outputFormat);

    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress;

    juce::int64 position = 0, tailLeft = tailLength;
    for (bool inputEnded = false;;)
    {
        // The block is restored to full size on each pass, because the resize below can shrink it;
        // avoiding reallocation keeps this cheap.
        block.setSize (numChannels, options.blockSize, false, false, true);
        block.clear();
        int n = 0;
        if (! inputEnded)
        {
            n = input.read (block.getArrayOfWritePointers(), options.blockSize);
            // A short read marks the end of the input, after which the input is not read again.
            inputEnded = n < options.blockSize;
        }
        if (inputEnded)
        {
            // The tail fills the rest of the block. With a block size of 512, 200 input frames and
            // 1000 tail frames left, 312 tail frames give n = 512 and leave 688. The blocks after
            // that hold 512 and then 176 frames, and then n is 0.
            const auto tail = std::min<juce::int64> (options.blockSize - n, tailLeft);
            tailLeft -= tail;
            n += (int) tail;
        }
        // The loop ends only when no input and no tail frames are left. An input that ends exactly
        // on a block boundary yields one empty read before the tail starts.
        if (n == 0)
            break;
        // Keeping the existing content shrinks the block to n frames without losing the samples
        // already in it.
        block.setSize (numChannels, n, true, false, true);

        plugin.processBlock (block, midi);
        // The plug-in may add events to the buffer, so it is cleared; every block is processed
        // with no MIDI.
        midi.clear();
        if (tracer != nullptr) // what came out, before the dither
            tracer->push (block.getArrayOfReadPointers(), n, *outputPitch);
        dither.apply (block);

        if (auto failure = writer.write (block, n))
            return toolError ("cannot write " + target);

        position += n;
        // Held at 99% until the writer closes, so 100% appears only once the file is complete; a
        // stated length of 0 shows 0%.
        progress.update (statedLength > 0 ? std::min ((double) position / (double) statedLength, 0.99) : 0.0);
        if (auto failure = checkInterrupted())
            return failure;
    }
    if (auto failure = writer.close())
        return toolError ("cannot write " + target);
    progress.update (1.0);
    input.warnIfShort();
    return {};
}
} // namespace

Outcome render (juce::AudioPluginInstance& plugin, InputAudio& input, const Options& options,
                std::vector<PitchRow>* outputPitch)
{
    if (auto failure = matchBusLayout (plugin, input.numChannels()))
        return failure;

    // Set before prepareToPlay, so the plug-in prepares for an offline render.
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (input.sampleRate(), options.blockSize);

    const auto target = isStandardStream (options.outputPath) ? juce::String ("standard output")
                                                              : fileFromArgument (options.outputPath).getFullPathName();
    // The whole stream goes to the file that writeOutput passes to the lambda; a failure from
    // processInto is returned as it stands.
    if (auto failure = writeOutput (options.outputPath, [&] (const juce::File& temp)
                                    { return processInto (temp, plugin, input, options, target, outputPitch); }))
        return failure;

    plugin.releaseResources();
    return {};
}
} // namespace quibrender
