// Fuzzes quibjov-render's audio input: the bytes become a file, which the
// tool's reader opens (format, channels, rate, the frames really present) and
// which is then read to its end block by block, as a render reads it.
//
// The file's extension picks the format JUCE tries: AIFF, FLAC or Ogg Vorbis
// when the first byte is that of their magic ("FORM", "fLaC", "OggS"), else
// WAV; a mutated first byte moves an input to another format's reader.

#include "render/AudioFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr int kBlockSize = 512; // quibjov-render's default block size

const char* extensionFor (std::uint8_t firstByte)
{
    switch (firstByte)
    {
        case 'F':
            return ".aif";
        case 'f':
            return ".flac";
        case 'O':
            return ".ogg";
        default:
            return ".wav";
    }
}

// This process's input file with the given extension, in the temporary folder.
juce::File inputFile (const char* extension)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("quibjov-fuzz-" + juce::String (getpid()) + extension);
}

void removeInputFiles()
{
    for (const std::uint8_t first : { 'F', 'f', 'O', 'R' })
        inputFile (extensionFor (first)).deleteFile();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::atexit (removeInputFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = inputFile (extensionFor (size > 0 ? data[0] : 0));
    {
        juce::FileOutputStream stream (file);
        if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed()
            || ! stream.write (data, size))
            std::abort();
    }

    quibrender::InputAudio input;
    if (quibrender::openAudioFile (file, input))
        return 0; // refused

    auto& reader = *input.reader;
    const auto numChannels = (int) reader.numChannels;
    juce::AudioBuffer<float> block (numChannels, kBlockSize);
    for (juce::int64 position = 0; position < input.length; position += kBlockSize)
    {
        const auto n = (int) std::min<juce::int64> (kBlockSize, input.length - position);
        block.setSize (numChannels, n, false, false, true);
        block.clear();
        reader.read (&block, 0, n, position, true, true);
    }
    return 0;
}
