#pragma once

// Audio into quibjov-render, through libsndfile: WAV (RF64, W64 and BWF too),
// AIFF/AIFC, CAF, FLAC, Ogg Vorbis, Ogg Opus and MP3.
//
// A header is never taken at its word. The input is read block by block
// until the library returns no more frames, so what it states about its
// length sizes neither a buffer nor the render, and memory per file is the
// same whatever a header claims.

#include "render/Outcome.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quibrender
{
// The sample rates the plug-in runs at, and the most channels --downmix takes.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxDownmixChannels = 64;

// The extensions (lower case, without the dot) of the files a folder given as
// --in renders.
const juce::StringArray& audioFileExtensions();

// An open input, read from its first frame to its last, mono or stereo (an
// input of more channels is mixed down to stereo when it is opened so).
class InputAudio
{
public:
    InputAudio();
    ~InputAudio();
    InputAudio (const InputAudio&) = delete;
    InputAudio& operator= (const InputAudio&) = delete;

    int numChannels() const { return std::min (fileChannels, 2); }
    double sampleRate() const { return rate; }

    // What the header states the length to be, or 0 when it states none: for
    // a progress bar only.
    juce::int64 statedFrames() const { return stated; }

    // Reads up to `numFrames` frames into `channels` (numChannels() of them);
    // fewer only at the end of the audio, which is where the library returns
    // no more frames (or where the file is damaged beyond reading).
    int read (float* const* channels, int numFrames);

    // Starts reading again from the first frame, for a second pass.
    Outcome rewind();

    // Once the end is reached: warns on stderr (once) when the file holds
    // fewer frames than its header states.
    void warnIfShort();

    // The frames read since the last rewind.
    juce::int64 framesRead() const { return position; }

private:
    friend Outcome openAudioFile (const juce::File&, InputAudio&, bool, const juce::String&);
    friend Outcome openInput (const juce::String&, InputAudio&, bool);
    struct Source;

    int fillLookahead();

    std::unique_ptr<Source> source;
    juce::String name; // as messages call the input
    int fileChannels = 0;
    double rate = 0.0;
    juce::int64 stated = 0;
    juce::int64 position = 0;
    bool ended = false, warned = false;
    std::vector<float> interleaved; // one chunk of the file's frames
    int chunkFrames = 0, chunkUsed = 0;
};

// Opens `file` for reading: mono or stereo, or with `manyChannels` up to
// kMaxDownmixChannels channels mixed down to stereo, at a rate the plug-in
// runs at, holding at least one frame. `name` is how messages call it (the
// file's path when empty). A named pipe is copied to a temporary file first,
// so that the input can be read twice.
Outcome openAudioFile (const juce::File& file, InputAudio& input, bool manyChannels = false,
                       const juce::String& name = {});

// Opens the input a command-line argument names: a file, or with "-"
// standard input (copied to a temporary file first, in any format).
Outcome openInput (const juce::String& path, InputAudio& input, bool downmix = false);
} // namespace quibrender
