// Fuzzes quibjov-render's state-file reader. A file it takes becomes the
// document the tool writes anew for JUCE's VST3 host code, which parses it
// and decodes each part from "<size>.<base64>" text, allocating the stated
// size first; that is done here too, so a file that leads to a huge
// allocation, a deep recursion, a hang or a bad read is a finding
// (libFuzzer's -malloc_limit_mb and -timeout). The rewritten document must
// also read back as the same parts.

#include "render/StateFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock file (data, size);
    quibrender::StateFile state;
    if (quibrender::readStateData (file, "input", state))
        return 0; // refused

    const auto clean = quibrender::cleanStateBlock (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (clean.getData(), (int) clean.getSize());
    quibrender::StateFile again;
    if (xml == nullptr || quibrender::readStateData (clean, "clean", again) || again.controller != state.controller
        || again.plugin.elements.size() != state.plugin.elements.size())
    {
        std::fprintf (stderr, "fuzz_state_file: the rewritten state does not read back as the same parts\n");
        std::abort();
    }
    for (const auto* part : xml->getChildIterator())
    {
        juce::MemoryBlock decoded;
        decoded.fromBase64Encoding (part->getAllSubText());
    }
    return 0;
}
