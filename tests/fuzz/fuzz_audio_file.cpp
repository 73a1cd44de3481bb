// Fuzzes quibjov-render's audio input: the bytes become a file, which the
// tool's reader opens (format, channels, rate, the first frames) and then
// reads to its end block by block, as a render reads it, and a second time
// from the start, as --pitch-csv after a render does. libsndfile tells the
// format from the bytes alone, so every format's reader sees every input.
//
// A file that decodes into more audio than kMaxFrames (a few bytes of FLAC
// can state minutes of silence) is real audio, not a fault: the run stops
// reading there.

#include "render/AudioInput.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr int kBlockSize = 512; // quibjov-render's default block size
constexpr std::int64_t kMaxFrames = 1 << 22;

// This process's input file, in the temporary folder.
juce::File inputFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("quibjov-fuzz-" + juce::String (getpid()) + ".audio");
}

void removeInputFile()
{
    inputFile().deleteFile();
}

void readToTheEnd (quibrender::InputAudio& input)
{
    juce::AudioBuffer<float> block (input.numChannels(), kBlockSize);
    while (input.framesRead() < kMaxFrames && input.read (block.getArrayOfWritePointers(), kBlockSize) == kBlockSize)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::atexit (removeInputFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = inputFile();
    {
        juce::FileOutputStream stream (file);
        if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed()
            || ! stream.write (data, size))
            std::abort();
    }

    quibrender::InputAudio input;
    if (quibrender::openAudioFile (file, input, true))
        return 0; // refused
    readToTheEnd (input);
    if (! input.rewind())
        readToTheEnd (input);
    return 0;
}
