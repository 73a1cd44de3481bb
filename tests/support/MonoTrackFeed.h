#pragma once

// A mono track's run as a DAW hands it to a two-in, two-out plug-in in place:
// the host's buffers for one run, each exactly as long as the run (so the
// sanitizer build sees any access outside one), and a wiring that names which
// buffer each port gets.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
// The buffers of input 1, input 2, output 1 and output 2, one letter each:
// A the track's channel, B a copy of it, S the host's shared silent buffer,
// X scratch for an output the host does not read.
struct MonoTrackRun
{
    // The next `n` samples of a 226 Hz voice, from sample `t` on.
    MonoTrackRun (std::int64_t& t, int n)
        : voice ((size_t) n)
    {
        for (auto& x : voice)
            x = 0.3f * (float) std::sin (2.0 * M_PI * 226.0 * (double) t++ / 48000.0);
        a = b = voice;
        silent.assign (voice.size(), 0.0f);
        scratch.assign (voice.size(), 7.0f);
    }

    std::vector<float>& buffer (char wire)
    {
        return wire == 'A' ? a : wire == 'B' ? b : wire == 'S' ? silent : scratch;
    }

    std::vector<float*> ports (const std::string& wiring)
    {
        std::vector<float*> result;
        for (const char wire : wiring)
            result.push_back (buffer (wire).data());
        return result;
    }

    // What an input wired so reads: the voice, or silence.
    const std::vector<float>& input (char wire) const { return wire == 'S' ? silent : voice; }

    bool silentBufferIsSilent() const
    {
        for (float x : silent)
            if (x != 0.0f)
                return false;
        return true;
    }

    std::vector<float> voice, a, b, silent, scratch;
};
} // namespace testsupport
