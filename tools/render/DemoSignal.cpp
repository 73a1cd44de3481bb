#include "render/DemoSignal.h"

#include "common/SungMelody.h"
#include "common/VoiceSignal.h"
#include "render/AudioOutput.h"
#include "render/OutputFile.h"

namespace quibrender
{
Outcome generateDemo (const Options& options)
{
    auto samples =
        quibsignal::voicePhrase (options.demoRate, quibsignal::lengthFor (options.demoSeconds, options.demoRate));
    float* channels[] = { samples.data() };
    const juce::AudioBuffer<float> audio (channels, 1, (int) samples.size());

    return writeOutput (options.outputPath,
                        [&] (const juce::File& temp) { return writeFloatWav (temp, audio, options.demoRate); });
}
} // namespace quibrender
