// Fuzzes quibjov-render's state-file check. A file that passes it goes on to
// JUCE's VST3 host, which parses the document and decodes each part of it from
// "<size>.<base64>" text, allocating the stated size first; that is done here
// too, so an input the check lets through into a huge allocation, a deep
// recursion or a bad read is a finding (libFuzzer's -malloc_limit_mb).

#include "render/StateFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock file (data, size);
    if (quibrender::checkStateData (file, "input"))
        return 0; // refused

    const auto xml = juce::AudioProcessor::getXmlFromBinary (file.getData(), (int) file.getSize());
    if (xml == nullptr)
        return 0;
    for (const auto* part : xml->getChildIterator())
    {
        juce::MemoryBlock decoded;
        decoded.fromBase64Encoding (part->getAllSubText());
    }
    return 0;
}
