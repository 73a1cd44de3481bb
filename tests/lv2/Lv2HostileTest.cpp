// The LV2 bundle under hostile host calls, through lilv: state restores whose
// property has the wrong atom type, the wrong size or values out of range,
// and runs longer than the bounded block length the host announced.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "lv2/Lv2Host.h"
#include "support/AudioThreadAudit.h"
#include "support/MonoTrackFeed.h"

namespace
{
// QUIBJOV_LV2_DIR in the environment names another build's bundle folder.
const std::string kBundle =
    std::string (std::getenv ("QUIBJOV_LV2_DIR") != nullptr ? std::getenv ("QUIBJOV_LV2_DIR") : QUIBJOV_LV2_DIR)
    + "/QUIBJOV.lv2/";
const std::string kUri = "urn:quib:quibjov";
const std::string kStateKey = kUri + ":StateString";
const std::string kProgramKey = kUri + ":Program";

using State = lv2test::Plugin::State;

std::string base64Of (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding().toStdString();
}

// A state text whose document the plug-in writes itself, from `xml`.
std::string stateTextOf (const char* xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String (xml)), block);
    return base64Of (block);
}

std::string int32Bytes (int32_t value)
{
    return std::string (reinterpret_cast<const char*> (&value), sizeof (value));
}

// The state of an instance whose "glide" and "tune" the host set.
State changedState()
{
    lv2test::Plugin plugin (kBundle, kUri, 48000.0, 512);
    plugin.setParameter (kUri + ":glide", 125.0f);
    plugin.setParameter (kUri + ":tune", 1.0f);
    plugin.runSilence();
    return *plugin.saveState();
}

enum class Outcome
{
    keeps,
    restores, // the changed state's values
    limits // the out-of-range value limited to its parameter's range
};

struct RestoreRow
{
    const char* name;
    State state;
    Outcome outcome;
};

std::ostream& operator<< (std::ostream& out, const RestoreRow& row)
{
    return out << row.name;
}

std::vector<RestoreRow> restoreRows()
{
    const auto changed = changedState();
    const auto& text = changed.begin()->second.second; // base64 with its terminating NUL
    const auto withoutNul = text.substr (0, text.size() - 1);
    return {
        { "the state the plug-in saved", changed, Outcome::restores },
        { "the state without its terminating NUL",
          { { kStateKey, { LV2_ATOM__String, withoutNul } } },
          Outcome::restores },
        { "the state as an atom:Int", { { kStateKey, { LV2_ATOM__Int, int32Bytes (7) } } }, Outcome::keeps },
        { "the state as an atom:Float",
          { { kStateKey, { LV2_ATOM__Float, int32Bytes (0x3f800000) } } },
          Outcome::keeps },
        { "the state as an atom:Chunk", { { kStateKey, { LV2_ATOM__Chunk, text } } }, Outcome::keeps },
        { "the state of size 0", { { kStateKey, { LV2_ATOM__String, "" } } }, Outcome::keeps },
        { "the state cut to 3 bytes", { { kStateKey, { LV2_ATOM__String, text.substr (0, 3) } } }, Outcome::keeps },
        { "the state cut in half",
          { { kStateKey, { LV2_ATOM__String, text.substr (0, text.size() / 2) } } },
          Outcome::keeps },
        { "text that is not base64",
          { { kStateKey, { LV2_ATOM__String, std::string ("%%%% not a state %%%%") } } },
          Outcome::keeps },
        { "a program index out of range", { { kProgramKey, { LV2_ATOM__Int, int32Bytes (99) } } }, Outcome::keeps },
        { "a negative program index", { { kProgramKey, { LV2_ATOM__Int, int32Bytes (-1) } } }, Outcome::keeps },
        { "a program index of the wrong size",
          { { kProgramKey, { LV2_ATOM__Int, std::string ("\x01\x00", 2) } } },
          Outcome::keeps },
        { "no property at all", {}, Outcome::keeps },
        { "a state text stating -1 bytes",
          { { kStateKey, { LV2_ATOM__String, std::string ("-1.AAAA") + '\0' } } },
          Outcome::keeps },
        { "a state text stating 999999999 bytes",
          { { kStateKey, { LV2_ATOM__String, std::string ("999999999.AAAA") + '\0' } } },
          Outcome::keeps },
        { "a state text stating more than 2^31 bytes",
          { { kStateKey, { LV2_ATOM__String, std::string ("4294967296.AAAA") + '\0' } } },
          Outcome::keeps },
        { "values out of range",
          { { kStateKey,
              { LV2_ATOM__String, stateTextOf ("<QUIBJOV><PARAM id=\"glide\" value=\"99999\"/>"
                                               "<PARAM id=\"tone\" value=\"-5\"/><PARAM id=\"key\" value=\"40\"/>"
                                               "<PARAM id=\"output\" value=\"1e30\"/></QUIBJOV>")
                                      + '\0' } } },
          Outcome::limits },
    };
}

class Lv2Restore : public testing::TestWithParam<RestoreRow>
{
};

TEST_P (Lv2Restore, KeepsRestoresOrLimitsTheValues)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto& row = GetParam();
    lv2test::Plugin plugin (kBundle, kUri, 48000.0, 512);
    ASSERT_TRUE (plugin.loaded());
    const auto before = plugin.saveState();
    ASSERT_TRUE (before.has_value());

    plugin.restoreState (row.state); // a refusal is as good as a success here
    const auto after = plugin.saveState();
    ASSERT_TRUE (after.has_value());

    if (row.outcome == Outcome::keeps)
        EXPECT_EQ (*after, *before);
    else if (row.outcome == Outcome::restores)
        EXPECT_EQ (*after, changedState());
    else
    {
        // The values the plug-in's own reader makes of the same block: each
        // limited to its range.
        QuibjovAudioProcessor reference;
        juce::MemoryBlock block;
        block.fromBase64Encoding (row.state.begin()->second.second);
        reference.setStateInformation (block.getData(), (int) block.getSize());
        for (const auto* id : { "glide", "key", "output" })
            EXPECT_EQ (reference.apvts.getParameter (id)->getValue(), 1.0f) << id;
        EXPECT_EQ (reference.apvts.getParameter ("tone")->getValue(), 0.0f);
        juce::MemoryBlock expected;
        reference.getStateInformation (expected);
        EXPECT_EQ (after->at (kStateKey).second, base64Of (expected) + '\0');
    }

    std::vector<float> l (512, 0.1f), r (512, -0.1f);
    plugin.process (l.data(), r.data(), 512);
    for (float v : l)
        ASSERT_TRUE (std::isfinite (v));
}

INSTANTIATE_TEST_SUITE_P (Lv2Hostile, Lv2Restore, testing::ValuesIn (restoreRows()),
                          [] (const auto& info) { return "row" + std::to_string (info.index); });

// A run of 4096 samples on an instance that announced 512 is the same, to the
// bit, as eight runs of 512, and allocates nothing; nor does it lock anything
// that a run within the announcement does not.
TEST (Lv2Hostile, ARunLongerThanTheBoundedBlockLengthIsProcessedInPieces)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int kMax = 512, kLong = 4096;
    lv2test::Plugin whole (kBundle, kUri, 48000.0, kMax, kLong);
    lv2test::Plugin pieces (kBundle, kUri, 48000.0, kMax);
    ASSERT_TRUE (whole.loaded() && pieces.loaded());

    std::vector<float> inL (kLong), inR (kLong);
    for (int i = 0; i < kLong; ++i)
    {
        inL[(size_t) i] = 0.3f * (float) std::sin (0.0288 * i) + 0.1f * (float) std::sin (0.0576 * i);
        inR[(size_t) i] = 0.25f * (float) std::sin (0.0241 * i);
    }
    for (auto* plugin : { &whole, &pieces })
    {
        plugin->setParameter (kUri + ":tune", 1.0f);
        plugin->setParameter (kUri + ":glide", 40.0f);
    }

    // A first run within the announcement on both: the locks such a run takes.
    std::vector<float> warmL (kMax, 0.0f), warmR (kMax, 0.0f);
    pieces.process (warmL.data(), warmR.data(), kMax);
    vst3test::AudioThreadAudit warmAudit;
    whole.process (warmL.data(), warmR.data(), kMax);
    const auto allowed = warmAudit.close().mutexes;

    auto wholeL = inL, wholeR = inR;
    vst3test::AudioThreadAudit audit;
    whole.process (wholeL.data(), wholeR.data(), kLong);
    const auto seen = audit.close();
    EXPECT_EQ (seen.allocations, 0);
    for (const auto* mutex : seen.mutexes)
        EXPECT_NE (std::find (allowed.begin(), allowed.end(), mutex), allowed.end())
            << "a lock that a run within bounds does not take";

    auto pieceL = inL, pieceR = inR;
    for (int start = 0; start < kLong; start += kMax)
        pieces.process (pieceL.data() + start, pieceR.data() + start, kMax);

    EXPECT_EQ (wholeL, pieceL);
    EXPECT_EQ (wholeR, pieceR);
    EXPECT_GT (*std::max_element (wholeL.begin(), wholeL.end()), 0.01f) << "no sound came out";
}

} // namespace

//==============================================================================
// A mono track fed as a DAW feeds a two-in, two-out plug-in in place. Ardour
// connects every port again before each run, to its own buffers: both inputs
// and the first output may be the track's one buffer, an unused input the
// host's shared silent buffer, and, in the run it makes on its main thread
// after loading a session, all four audio ports one buffer and the notify
// output an empty sequence with no room for an event. Its runs change size
// (a cycle split at a locate, an export's last block). Every buffer here is
// allocated for exactly the run, so the sanitizer build sees any access
// outside it; the notify output has guard bytes after the room it offers.
namespace
{
struct FeedRow
{
    const char* name;
    const char* wiring; // see testsupport::MonoTrackRun
    bool tinyNotify; // an empty sequence with no room for an event
};

std::ostream& operator<< (std::ostream& out, const FeedRow& row)
{
    return out << row.name;
}

const FeedRow kFeedRows[] = {
    { "both inputs and the first output one buffer", "AAAX", false },
    { "the channel copied to the second input, in place", "ABAB", false },
    { "the second input the host's silent buffer", "ASAX", false },
    { "every audio port one buffer, no room to notify", "AAAA", true },
    { "both inputs and the first output one buffer, no room to notify", "AAAX", true },
};

const std::vector<int> kFeedBlocks { 1024, 768, 256, 1, 1000, 64, 2048, 3 }; // 1024 announced

class Lv2MonoFeed : public testing::TestWithParam<FeedRow>
{
};

TEST_P (Lv2MonoFeed, WritesOnlyItsOutputsAndSoundsAsFedSeparately)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto& row = GetParam();
    constexpr int kMax = 1024;
    lv2test::Plugin fed (kBundle, kUri, 48000.0, kMax, 2048), reference (kBundle, kUri, 48000.0, kMax, 2048);
    ASSERT_TRUE (fed.loaded() && reference.loaded());
    for (auto* plugin : { &fed, &reference })
    {
        plugin->setParameter (kUri + ":tune", 1.0f);
        plugin->setParameter (kUri + ":glide", 0.0f);
        plugin->runSilence();
        // After a restore every value is due to the host on the next run.
        plugin->restoreState (*plugin->saveState());
    }

    const std::string wiring = row.wiring;
    const LV2_URID sequenceType = fed.uridMap()->map (fed.uridMap()->handle, LV2_ATOM__Sequence);
    const LV2_URID chunkType = fed.uridMap()->map (fed.uridMap()->handle, LV2_ATOM__Chunk);
    constexpr size_t kGuard = 64;
    constexpr uint8_t kGuardByte = 0xa5;

    int64_t t = 0;
    for (const int n : kFeedBlocks)
    {
        SCOPED_TRACE ("a run of " + std::to_string (n));
        testsupport::MonoTrackRun run (t, n);
        const auto ports = run.ports (wiring);

        std::vector<uint64_t> control (2, 0);
        reinterpret_cast<LV2_Atom*> (control.data())->size = sizeof (LV2_Atom_Sequence_Body);
        reinterpret_cast<LV2_Atom*> (control.data())->type = sequenceType;
        // Ardour hands the notify output, in its main-thread run, as an empty
        // input sequence: 8 bytes of body; otherwise a chunk of 8 KiB.
        const size_t room = row.tinyNotify ? sizeof (LV2_Atom_Sequence_Body) : 8192;
        std::vector<uint8_t> notify (sizeof (LV2_Atom) + room + kGuard, kGuardByte);
        auto* notifyAtom = reinterpret_cast<LV2_Atom*> (notify.data());
        *notifyAtom = { (uint32_t) room, row.tinyNotify ? sequenceType : chunkType };
        std::fill (notify.begin() + sizeof (LV2_Atom), notify.begin() + (long) (sizeof (LV2_Atom) + room), 0);

        fed.runConnected (ports, control.data(), notify.data(), (uint32_t) n);

        EXPECT_TRUE (std::all_of (notify.end() - kGuard, notify.end(), [] (uint8_t x) { return x == kGuardByte; }))
            << "the notify output was written past the room offered";
        if (notifyAtom->type == sequenceType)
        {
            EXPECT_LE (notifyAtom->size, room) << "a sequence larger than its room";
        }
        EXPECT_TRUE (run.silentBufferIsSilent()) << "the host's silent buffer was written";

        // The same input on separate buffers of the plug-in's own.
        auto left = run.input (wiring[0]), right = run.input (wiring[1]);
        reference.process (left.data(), right.data(), n);
        const auto& out1 = run.buffer (wiring[2]);
        const auto& out2 = run.buffer (wiring[3]);
        if (wiring[2] != wiring[3])
        {
            EXPECT_EQ (out1, left);
            EXPECT_EQ (out2, right);
        }
        else // one buffer for both outputs holds one of them
        {
            EXPECT_TRUE (out2 == left || out2 == right);
        }
    }

    // Values that found no room go with a later run that has it.
    fed.connectOwnBuffers();
    const auto told = fed.runSilence();
    if (row.tinyNotify)
    {
        EXPECT_EQ (told.size(), quibparams::kTable.size()) << "every value, once there is room";
    }
}

INSTANTIATE_TEST_SUITE_P (Lv2Hostile, Lv2MonoFeed, testing::ValuesIn (kFeedRows),
                          [] (const auto& info) { return "row" + std::to_string (info.index); });
} // namespace
