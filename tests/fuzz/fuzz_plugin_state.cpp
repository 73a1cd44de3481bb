// Fuzzes the plug-in's state restore with whatever block a host may hand to
// setStateInformation. After each input the plug-in saves its state again:
// that block must be well formed, keep every parameter finite and in range,
// and restore the same values in another instance, so that a restore that
// silently corrupts the state is a finding too.

#include "PluginProcessor.h"
#include "StateDocument.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The one instance under test, and the one its saved state is restored into;
// both are built once and keep their state from input to input, as in a host.
QuibjovAudioProcessor& fuzzed()
{
    static QuibjovAudioProcessor processor;
    return processor;
}

QuibjovAudioProcessor& restored()
{
    static QuibjovAudioProcessor processor;
    return processor;
}

[[noreturn]] void finding (const char* what)
{
    std::fprintf (stderr, "fuzz_plugin_state: %s\n", what);
    std::abort();
}

std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// JUCE's binary XML block: the magic "VC2!", the text's length, the text,
// a zero byte; the text a document, as the plug-in reads it, whose root is
// the plug-in's.
bool isWellFormed (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = block.getSize();
    if (size < 9 || std::memcmp (bytes, "VC2!", 4) != 0 || bytes[size - 1] != 0
        || juce::ByteOrder::littleEndianInt (bytes + 4) != size - 9)
        return false;
    quibxml::Document document;
    return quibxml::parseBinaryBlock (bytes, size, quibxml::kPluginStateLimits, document)
           && juce::String (document.root().tag).equalsIgnoreCase ("QUIBJOV");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzed();
    restored();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return -1;

    auto& processor = fuzzed();
    processor.setStateInformation (data, (int) size);

    const auto values = valuesOf (processor);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (! std::isfinite (values[i]) || values[i] < 0.0f || values[i] > 1.0f)
        {
            std::fprintf (stderr, "%s: %g\n", processor.getParameters()[(int) i]->getName (64).toRawUTF8(),
                          (double) values[i]);
            finding ("a parameter is out of its range after the restore");
        }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (! isWellFormed (saved))
        finding ("the state saved after the restore is not a well-formed state block");

    // Every parameter of the other instance starts far from the saved value,
    // so that a saved state it refuses shows as a difference too.
    auto& other = restored();
    for (std::size_t i = 0; i < values.size(); ++i)
        other.getParameters()[(int) i]->setValueNotifyingHost (values[i] < 0.5f ? 1.0f : 0.0f);
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto otherValues = valuesOf (other);
    if (otherValues != values)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (otherValues[i] != values[i])
                std::fprintf (stderr, "%s: %g saved, %g restored\n",
                              processor.getParameters()[(int) i]->getName (64).toRawUTF8(), (double) values[i],
                              (double) otherValues[i]);
        std::fprintf (stderr, "saved state: %s\n", static_cast<const char*> (saved.getData()) + 8);
        finding ("the saved state restores different values in another instance");
    }
    return 0;
}
