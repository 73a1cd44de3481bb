// The built VST3 bundle under hostile host calls: states with damaged JUCE
// trailers, streams that fail, impossible processing setups, blocks that do
// not match what was announced, parameter values no host should send, and
// the calls of a plug-in's life out of order. Every row must end without a
// crash (and, under the sanitizers, without an out-of-bounds access); every
// block the plug-in processes must take no allocation and no lock beyond
// those a well-formed block of the same instance takes (JUCE's wrapper holds
// its processor's callback lock, and a parameter's listener lock, around
// each block and each changed value); and the parameters keep their values
// unless the call legitimately sets them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/AudioThreadAudit.h"
#include "support/MonoTrackFeed.h"
#include "vst3/Vst3Host.h"

using namespace Steinberg;
using vst3test::Block;
using vst3test::Bytes;
using vst3test::Instance;

namespace
{
// The built bundle's binary; QUIBJOV_VST3_BINARY in the environment names
// another build's, to compare builds row by row.
vst3test::Module& module()
{
    // A function-local static: the binary is loaded on the first call and unloaded at process
    // exit, so every instance in every test comes from this one factory.
    static vst3test::Module loaded (std::getenv ("QUIBJOV_VST3_BINARY") != nullptr ? std::getenv ("QUIBJOV_VST3_BINARY")
                                                                                   : QUIBJOV_VST3_BINARY);
    return loaded;
}

constexpr char kMagic[] = "JUCEPrivateData"; // the trailer's last 15 bytes
// sizeof counts the terminating NUL, so subtracting 1 gives the 15 bytes that actually end a saved
// state.
constexpr std::size_t kMagicSize = sizeof (kMagic) - 1;

// Builds one queue per ID, each with a single point at offset 0, so the value applies from the
// start of the block.
vst3test::ParameterChanges changeEvery (const std::vector<Vst::ParamID>& ids, double value)
{
    vst3test::ParameterChanges changes;
    for (auto id : ids)
        changes.queues.push_back (vst3test::ParameterQueue::of (id, { { 0, value } }));
    return changes;
}

// Processes one block under audit; what it allocated and locked is returned.
struct Processed
{
    tresult result = kResultFalse;
    vst3test::AuditResult audit;
};

// The audit opens just before process and closes right after it, so only what the plug-in does
// inside that one call is counted.
Processed processAudited (Instance& instance, Vst::ProcessData& data)
{
    Processed processed;
    vst3test::AudioThreadAudit audit;
    processed.result = instance.processor->process (data);
    processed.audit = audit.close();
    return processed;
}

// The locks well-formed blocks of this instance take, changing every
// parameter to 0, to 1 and to a value between: the most that JUCE's wrapper
// itself holds.
std::vector<const void*> wellFormedLocks (Instance& instance)
{
    std::vector<const void*> locks;
    // Covers both ends of the range and one value between them, so any lock taken on a value
    // change is recorded. Duplicates across the three blocks do no harm, since only membership is
    // checked.
    for (double value : { 0.0, 1.0, 0.4 })
    {
        auto changes = changeEvery (instance.parameterIds (false), value);
        Block block (256);
        block.data.inputParameterChanges = &changes;
        auto processed = processAudited (instance, block.data);
        EXPECT_EQ (processed.audit.allocations, 0) << "a well-formed block allocated";
        locks.insert (locks.end(), processed.audit.mutexes.begin(), processed.audit.mutexes.end());
    }
    return locks;
}

// Requires zero allocations, and that every mutex the audited block took is one that a well-formed
// block of the same instance takes. It processes three more blocks that set every parameter, so
// callers run it after checking the instance's state.
void expectQuietAudioThread (const vst3test::AuditResult& audit, Instance& instance)
{
    EXPECT_EQ (audit.allocations, 0);
    const auto allowed = wellFormedLocks (instance);
    for (const auto* mutex : audit.mutexes)
        EXPECT_NE (std::find (allowed.begin(), allowed.end(), mutex), allowed.end())
            << "a lock that no well-formed block takes";
}

// A started instance, warmed by one plain block (first-call initialisation
// is not the audio thread's business).
std::unique_ptr<Instance> startedInstance()
{
    auto instance = std::make_unique<Instance> (*module().factory());
    // Returns nullptr if the instance did not load or did not start; callers assert against that.
    if (! instance->loaded() || ! instance->start())
        return nullptr;
    // The result of the warming block is ignored. It only moves first-call work out of the audited
    // blocks.
    Block warm (512);
    instance->processor->process (warm.data);
    return instance;
}

// The state of an instance whose every parameter was set to 0.7: the plug-in's
// own block P and JUCE's private record R, split from the trailer
// P + 8 zero bytes + R + |R| (64 bits) + "JUCEPrivateData".
struct SavedState
{
    Bytes whole, plugin, record;
};

// Computed once and shared by every row. Example: with n = 200 and a size field of 40, the size
// sits at 177..184, the record spans 137..176, the zero bytes 129..136, and the plug-in block
// 0..128.
const SavedState& changedState()
{
    static const SavedState saved = []
    {
        SavedState s;
        auto instance = startedInstance();
        auto changes = changeEvery (instance->parameterIds (false), 0.7);
        Block block (64);
        block.data.inputParameterChanges = &changes;
        // One block applies the 0.7 values, so the saved state differs from a fresh instance's.
        // Without it, a restore could not be told apart from a state that was kept.
        instance->processor->process (block.data);
        s.whole = instance->state();
        const auto n = s.whole.size();
        std::uint64_t recordSize = 0;
        // The 8 bytes just before the magic word are read in host byte order.
        std::memcpy (&recordSize, s.whole.data() + n - kMagicSize - 8, 8);
        const auto recordStart = n - kMagicSize - 8 - (std::size_t) recordSize;
        s.record.assign (s.whole.begin() + (long) recordStart, s.whole.begin() + (long) (n - kMagicSize - 8));
        s.plugin.assign (s.whole.begin(), s.whole.begin() + (long) (recordStart - 8));
        return s;
    }();
    return saved;
}

// Rebuilds the trailer layout around any claimed size. The size is written low byte first: 0x0102
// becomes 02 01 followed by six zero bytes.
Bytes withTrailer (const Bytes& plugin, const Bytes& record, std::uint64_t claimedSize)
{
    Bytes bytes = plugin;
    bytes.insert (bytes.end(), 8, 0);
    bytes.insert (bytes.end(), record.begin(), record.end());
    for (int i = 0; i < 8; ++i)
        bytes.push_back ((std::uint8_t) (claimedSize >> (8 * i)));
    bytes.insert (bytes.end(), kMagic, kMagic + kMagicSize);
    return bytes;
}

//==============================================================================
// IComponent::setState
enum class Outcome
{
    keeps, // the parameters keep the values they had
    restores // the parameters take the saved state's values
};

// With mustRefuse, the call must return something other than kResultOk; otherwise its result is
// not checked.
struct StateRow
{
    const char* name;
    std::function<tresult (Instance&)> call;
    Outcome outcome;
    bool mustRefuse = false;
};

std::ostream& operator<< (std::ostream& out, const StateRow& row)
{
    return out << row.name;
}

std::vector<StateRow> stateRows()
{
    // Wraps a byte maker into a row's call. The bytes are built only when the row runs, not while
    // stateRows() builds the list during test registration.
    const auto restoreBytes = [] (auto makeBytes)
    { return [makeBytes] (Instance& instance) { return instance.restore (makeBytes()); }; };
    // Restores the saved P and R under a trailer whose size field is whatever claim computes from
    // the saved state.
    const auto trailer = [&] (auto claim)
    {
        return restoreBytes (
            [claim]
            {
                const auto& s = changedState();
                return withTrailer (s.plugin, s.record, claim (s));
            });
    };
    using S = SavedState;
    // The length of everything before the size field, P + 8 zero bytes + R. Example: with P of 129
    // bytes and R of 40, it gives 177.
    const auto beforeSize = [] (const S& s) { return (std::uint64_t) (s.plugin.size() + 8 + s.record.size()); };

    return {
        { "the state the plug-in saved", restoreBytes ([] { return changedState().whole; }), Outcome::restores },
        { "a null stream", [] (Instance& i) { return i.component->setState (nullptr); }, Outcome::keeps, true },
        { "an empty stream", restoreBytes ([] { return Bytes {}; }), Outcome::keeps, true },
        { "a stream that fails half-way",
          [] (Instance& i)
          {
              vst3test::TestStream stream (changedState().whole);
              // The first half of the saved state reads normally; every read after that fails.
              stream.failAfter = (std::int64_t) stream.bytes.size() / 2;
              return i.component->setState (&stream);
          },
          Outcome::keeps },
        { "a stream that fails at once",
          [] (Instance& i)
          {
              vst3test::TestStream stream (changedState().whole);
              // The very first read fails, and the row requires setState to refuse.
              stream.failAfter = 0;
              return i.component->setState (&stream);
          },
          Outcome::keeps, true },
        { "a trailer claiming 0 bytes", trailer ([] (const S&) { return 0ull; }), Outcome::restores },
        { "a trailer claiming 1 byte", trailer ([] (const S&) { return 1ull; }), Outcome::restores },
        { "a trailer claiming its record's size", trailer ([] (const S& s) { return (std::uint64_t) s.record.size(); }),
          Outcome::restores },
        { "a trailer claiming one byte more than its record",
          trailer ([] (const S& s) { return (std::uint64_t) s.record.size() + 1; }), Outcome::restores },
        { "a trailer claiming exactly the bytes before it", trailer (beforeSize), Outcome::restores },
        { "a trailer claiming one byte more than the block holds",
          trailer ([=] (const S& s) { return beforeSize (s) + 1; }), Outcome::restores },
        { "a trailer claiming 2^31 bytes", trailer ([] (const S&) { return 1ull << 31; }), Outcome::restores },
        { "a trailer claiming 2^63 bytes", trailer ([] (const S&) { return 1ull << 63; }), Outcome::restores },
        { "a trailer claiming 2^64 - 1 bytes", trailer ([] (const S&) { return ~0ull; }), Outcome::restores },
        { "a trailer claiming 0xffffffff80000400 bytes", trailer ([] (const S&) { return 0xffffffff80000400ull; }),
          Outcome::restores },
        { "the magic word alone", restoreBytes ([] { return Bytes (kMagic, kMagic + kMagicSize); }), Outcome::keeps },
        { "the magic word after 7 bytes",
          restoreBytes (
              []
              {
                  // The length-taking constructor keeps the embedded zero bytes, which a plain C
                  // string would end at; the magic word is appended after those 7 bytes.
                  const auto text = std::string ("VC2!\x01\0\0", 7) + kMagic;
                  return Bytes (text.begin(), text.end());
              }),
          Outcome::keeps },
        { "a record that claims 2^31 - 1 children",
          restoreBytes (
              []
              {
                  const auto& s = changedState();
                  Bytes record = { 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v',  'a',  't',  'e',
                                   'D', 'a', 't', 'a', 0,   0,   4,   0xff, 0xff, 0xff, 0x7f };
                  // The size field matches this record's real length, so the trailer's framing is
                  // consistent and only the record's content is unusual.
                  return withTrailer (s.plugin, record, record.size());
              }),
          Outcome::restores },
    };
}

class SetState : public testing::TestWithParam<StateRow>
{
};

TEST_P (SetState, EndsSanelyAndKeepsOrRestoresTheParameters)
{
    auto instance = startedInstance();
    ASSERT_NE (instance, nullptr) << module().error;
    // Holds the defaults of a freshly started instance. A keeps row compares against it; a
    // restores row compares against the saved 0.7 state, byte for byte.
    const auto before = instance->state();
    ASSERT_FALSE (before.empty());

    const auto result = GetParam().call (*instance);
    if (GetParam().mustRefuse)
    {
        EXPECT_NE (result, kResultOk);
    }

    const auto after = instance->state();
    if (GetParam().outcome == Outcome::keeps)
        EXPECT_EQ (after, before) << "the parameters changed";
    else
        EXPECT_EQ (after, changedState().whole) << "the saved values were not restored";

    // The instance still processes a plain block, quietly.
    Block block (512);
    // The audited block runs after setState, so any damage a state left behind shows up in this
    // block.
    const auto processed = processAudited (*instance, block.data);
    EXPECT_EQ (processed.result, kResultTrue);
    EXPECT_TRUE (block.outputIsFinite());
    // Runs last because it sets every parameter, which would change the state compared above.
    expectQuietAudioThread (processed.audit, *instance);
}

// Rows are named by index because gtest allows only alphanumerics and underscores in names.
INSTANTIATE_TEST_SUITE_P (Vst3Hostile, SetState, testing::ValuesIn (stateRows()),
                          [] (const auto& info) { return "row" + std::to_string (info.index); });

//==============================================================================
// IComponent::getState into streams that fail or take only part.
TEST (Vst3HostileGetState, AStreamThatTakesOnlyPartIsNotReportedAsSaved)
{
    auto instance = startedInstance();
    ASSERT_NE (instance, nullptr) << module().error;

    // A null stream must be answered with exactly kInvalidArgument.
    EXPECT_EQ (instance->component->getState (nullptr), kInvalidArgument);

    vst3test::TestStream failing;
    failing.failAfter = 0;
    EXPECT_NE (instance->component->getState (&failing), kResultOk);

    vst3test::TestStream partial;
    // Each write succeeds but stops at 100 bytes in all. The plug-in has to notice the short count
    // and must not report success.
    partial.writeLimit = 100;
    EXPECT_NE (instance->component->getState (&partial), kResultOk);
    // The bytes stored show the plug-in wrote right up to the limit.
    EXPECT_EQ (partial.bytes.size(), 100u);

    vst3test::TestStream whole;
    EXPECT_EQ (instance->component->getState (&whole), kResultOk);
    // A full state is longer than 100 bytes, which shows that the limited stream really did cut it
    // short.
    EXPECT_GT (whole.bytes.size(), 100u);
}

//==============================================================================
// IAudioProcessor::process with blocks that do not match the announcement.
struct ProcessRow
{
    const char* name;
    // Sizes the block's buffers and its announced sample count. The instance was started with a
    // maximum block of 512.
    int numSamples; // the block's buffers
    std::function<void (Block&)> damage;
    enum Expect
    {
        processes, // processed: finite output, kResultTrue
        refusedSilent, // refused, the outputs cleared
        refused, // refused; the outputs cannot be written
        survives // any result, no fault, finite where written
    } expect;
};

std::ostream& operator<< (std::ostream& out, const ProcessRow& row)
{
    return out << row.name;
}

std::vector<ProcessRow> processRows()
{
    // Static so that the bus array and channel table outlive the lambdas, which capture nothing.
    // Each row that uses them rewrites them before every use.
    static Vst::AudioBusBuffers twoBuses[2];
    static float* eightChannels[8];
    return {
        { "a well-formed block", 512, [] (Block&) {}, ProcessRow::processes },
        { "one sample more than the announced maximum", 513, [] (Block&) {}, ProcessRow::refusedSilent },
        { "eight times the announced maximum", 4096, [] (Block&) {}, ProcessRow::refusedSilent },
        { "a negative sample count", 512, [] (Block& b) { b.data.numSamples = -512; }, ProcessRow::refused },
        { "zero samples", 512, [] (Block& b) { b.data.numSamples = 0; }, ProcessRow::survives },
        { "zero samples and no buses (a parameter flush)", 512,
          [] (Block& b)
          {
              b.data.numSamples = 0;
              b.data.numInputs = b.data.numOutputs = 0;
              b.data.inputs = b.data.outputs = nullptr;
          },
          ProcessRow::survives },
        { "null input channel array", 512, [] (Block& b) { b.inBus.channelBuffers32 = nullptr; },
          ProcessRow::survives },
        { "null output channel array", 512, [] (Block& b) { b.outBus.channelBuffers32 = nullptr; },
          ProcessRow::survives },
        { "null channels in both buses", 512,
          [] (Block& b)
          {
              b.inPointers[1] = nullptr;
              b.outPointers[0] = nullptr;
          },
          ProcessRow::survives },
        { "an input bus count without its array", 512, [] (Block& b) { b.data.inputs = nullptr; },
          ProcessRow::refusedSilent },
        { "an output bus count without its array", 512, [] (Block& b) { b.data.outputs = nullptr; },
          ProcessRow::refused },
        { "a negative bus count", 512, [] (Block& b) { b.data.numInputs = -1; }, ProcessRow::refusedSilent },
        { "two input buses for one", 512,
          [] (Block& b)
          {
              // Both input buses alias the same stereo buffers.
              twoBuses[0] = twoBuses[1] = b.inBus;
              b.data.inputs = twoBuses;
              b.data.numInputs = 2;
          },
          ProcessRow::survives },
        { "no input bus", 512, [] (Block& b) { b.data.numInputs = 0; }, ProcessRow::survives },
        { "no output bus", 512, [] (Block& b) { b.data.numOutputs = 0; }, ProcessRow::survives },
        { "mono buses on a stereo arrangement", 512, [] (Block& b) { b.inBus.numChannels = b.outBus.numChannels = 1; },
          ProcessRow::survives },
        { "eight-channel input bus on a stereo arrangement", 512,
          [] (Block& b)
          {
              // Channels 2..7 alternate between the block's two input buffers, so all eight
              // pointers are valid though only two buffers exist.
              for (int c = 0; c < 8; ++c)
                  eightChannels[c] = b.in[c % 2].data();
              b.inBus.channelBuffers32 = eightChannels;
              b.inBus.numChannels = 8;
          },
          ProcessRow::survives },
    };
}

class Process : public testing::TestWithParam<ProcessRow>
{
};

TEST_P (Process, RefusesOrProcessesQuietly)
{
    auto instance = startedInstance();
    ASSERT_NE (instance, nullptr) << module().error;
    const auto before = instance->state();

    const auto& row = GetParam();
    // Unless damage changes it, data.numSamples equals the buffer size.
    Block block (row.numSamples);
    row.damage (block);
    const auto processed = processAudited (*instance, block.data);

    switch (row.expect)
    {
        case ProcessRow::processes:
            EXPECT_EQ (processed.result, kResultTrue);
            EXPECT_TRUE (block.outputIsFinite());
            break;
        case ProcessRow::refusedSilent:
            EXPECT_EQ (processed.result, kInvalidArgument);
            EXPECT_TRUE (block.outputIsSilent());
            break;
        case ProcessRow::refused:
            EXPECT_EQ (processed.result, kInvalidArgument);
            break;
        case ProcessRow::survives:
            // Only finiteness is checked, not the limit of 100, so outputs left at the 12345
            // sentinel pass.
            for (int c = 0; c < 2; ++c)
                for (float v : block.out[c])
                    ASSERT_TRUE (std::isfinite (v)) << "channel " << c;
            break;
    }
    // No malformed block may change a parameter.
    EXPECT_EQ (instance->state(), before) << "the parameters changed";

    // A well-formed block afterwards is processed as ever.
    Block next (512);
    EXPECT_EQ (instance->processor->process (next.data), kResultTrue);
    EXPECT_TRUE (next.outputIsFinite());
    // The damaged block's audit is judged only now, because wellFormedLocks sets every parameter,
    // which would have disturbed the state check above.
    expectQuietAudioThread (processed.audit, *instance); // (sets every parameter)
}

INSTANTIATE_TEST_SUITE_P (Vst3Hostile, Process, testing::ValuesIn (processRows()),
                          [] (const auto& info) { return "row" + std::to_string (info.index); });

//==============================================================================
// Parameter changes in a block: only a finite value sets a parameter, limited
// to 0..1, and only the last point of a queue counts.
struct ParameterRow
{
    const char* name;
    std::vector<std::pair<int32, double>> points;
    // Checked with isnan, because NaN never compares equal.
    double expected; // the value the parameters take; NaN: they keep theirs
    bool foreignIds = false;
};

std::ostream& operator<< (std::ostream& out, const ParameterRow& row)
{
    return out << row.name;
}

// The NaN sentinel for rows whose parameters must keep their values.
constexpr double kKeeps = std::numeric_limits<double>::quiet_NaN();

std::vector<ParameterRow> parameterRows()
{
    std::vector<std::pair<int32, double>> manyPoints;
    // 2048 points, four times the 512-sample block. Only the last point is 0.75, so the row shows
    // that the last point wins.
    for (int32 i = 0; i < 2048; ++i)
        manyPoints.emplace_back (i, i == 2047 ? 0.75 : 0.1);
    return {
        { "IDs that are not ours", { { 0, 0.9 } }, kKeeps, true },
        { "a value below 0", { { 0, -0.5 } }, 0.0 },
        { "a value above 1", { { 0, 7.0 } }, 1.0 },
        { "NaN", { { 0, std::numeric_limits<double>::quiet_NaN() } }, kKeeps },
        { "infinity", { { 0, std::numeric_limits<double>::infinity() } }, kKeeps },
        { "minus infinity", { { 0, -std::numeric_limits<double>::infinity() } }, kKeeps },
        { "more points than the block has samples", manyPoints, 0.75 },
        { "points at offsets outside the block", { { -100, 0.2 }, { 100000, 0.6 } }, 0.6 },
    };
}

class ParameterChange : public testing::TestWithParam<ParameterRow>
{
};

TEST_P (ParameterChange, SetsOnlyWhatIsLegitimate)
{
    const auto& row = GetParam();
    auto instance = startedInstance();
    ASSERT_NE (instance, nullptr) << module().error;
    const auto before = instance->state();

    auto ids = instance->parameterIds (false);
    if (row.foreignIds)
        ids = { 0xffffffffu, 0u, 12345u, 0x7fffffffu };
    vst3test::ParameterChanges changes;
    // Every queue gets the same points.
    for (auto id : ids)
        changes.queues.push_back (vst3test::ParameterQueue::of (id, row.points));
    Block block (512);
    block.data.inputParameterChanges = &changes;
    const auto processed = processAudited (*instance, block.data);
    EXPECT_EQ (processed.result, kResultTrue);
    EXPECT_TRUE (block.outputIsFinite());

    if (std::isnan (row.expected))
        EXPECT_EQ (instance->state(), before) << "the parameters changed";
    else
    {
        // The same values given plainly to another instance.
        auto reference = startedInstance();
        // A reference instance is given the expected value plainly. A clamped 7.0 must therefore
        // save exactly the bytes that a plain 1.0 saves.
        auto plain = changeEvery (reference->parameterIds (false), row.expected);
        Block referenceBlock (512);
        referenceBlock.data.inputParameterChanges = &plain;
        reference->processor->process (referenceBlock.data);
        EXPECT_EQ (instance->state(), reference->state());
    }
    expectQuietAudioThread (processed.audit, *instance); // (sets every parameter)
}

INSTANTIATE_TEST_SUITE_P (Vst3Hostile, ParameterChange, testing::ValuesIn (parameterRows()),
                          [] (const auto& info) { return "row" + std::to_string (info.index); });

//==============================================================================
// setupProcessing, setBusArrangements, setActive and setProcessing, hostile
// or out of order; a well-formed block afterwards is processed or refused,
// never a fault.
struct LifecycleRow
{
    const char* name;
    // Returning false fails the row, but the block afterwards is still tested.
    std::function<bool (Instance&)> calls; // true: the calls were answered as expected
    enum After
    {
        sounds, // a 512-sample block afterwards is processed, with sound
        silent, // processed, silent: the plug-in was never prepared
        refused // refused, silent: no buffers were prepared for it
    } after;
    // Rows with this set run their calls on an instance already started with the defaults.
    bool startsFirst = false; // the calls come after the usual start
};

std::ostream& operator<< (std::ostream& out, const LifecycleRow& row)
{
    return out << row.name;
}

// Makes no setupProcessing call. The answers of setBusArrangements and activateBus are ignored;
// only setActive and setProcessing decide the result.
bool activate (Instance& i)
{
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    i.processor->setBusArrangements (&stereo, 1, &stereo, 1);
    i.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    i.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    return i.component->setActive (true) == kResultOk && i.processor->setProcessing (true) == kResultTrue;
}

// The row passes only if setupProcessing is refused with kInvalidArgument and activation still
// succeeds. The block afterwards must then sound.
LifecycleRow refusedSetup (const char* name, double rate, int32 block)
{
    // Rates of 0, NaN, infinity and a negative rate, and a negative maximum block, all go through
    // this helper.
    return { name, [rate, block] (Instance& i) { return i.setup (rate, block) == kInvalidArgument && activate (i); },
             LifecycleRow::sounds };
}

// Starts first and may deactivate before proposing the arrangement. The proposal must be refused
// and setActive(true) must then succeed. The lambda is mutable because setBusArrangements takes
// non-const pointers to its captured copies.
LifecycleRow arrangement (const char* name, Vst::SpeakerArrangement in, Vst::SpeakerArrangement out, bool active)
{
    return { name,
             [=] (Instance& i) mutable
             {
                 if (! active)
                     i.component->setActive (false);
                 const bool refused = i.processor->setBusArrangements (&in, 1, &out, 1) != kResultTrue;
                 return refused && i.component->setActive (true) == kResultOk;
             },
             LifecycleRow::sounds, true };
}

std::vector<LifecycleRow> lifecycleRows()
{
    using namespace Vst::SpeakerArr;
    return {
        refusedSetup ("a sample rate of 0", 0.0, 512),
        refusedSetup ("a negative sample rate", -48000.0, 512),
        refusedSetup ("a NaN sample rate", std::numeric_limits<double>::quiet_NaN(), 512),
        refusedSetup ("an infinite sample rate", std::numeric_limits<double>::infinity(), 512),
        refusedSetup ("a negative maximum block", 48000.0, -1),
        { "a sample rate of 1 Hz", [] (Instance& i) { return i.setup (1.0, 512) == kResultTrue && activate (i); },
          LifecycleRow::sounds },
        { "a sample rate of 10 MHz", [] (Instance& i) { return i.setup (1.0e7, 512) == kResultTrue && activate (i); },
          LifecycleRow::sounds },
        { "a maximum block of 0", [] (Instance& i) { return i.setup (48000.0, 0) == kResultTrue && activate (i); },
          LifecycleRow::refused },
        refusedSetup ("a maximum block of 2^31 - 1", 48000.0, std::numeric_limits<int32>::max()),
        arrangement ("no channels", kEmpty, kEmpty, false),
        arrangement ("three channels", k30Cine, k30Cine, false),
        arrangement ("eight channels", k71Cine, k71Cine, false),
        arrangement ("mono in, stereo out", kMono, kStereo, false),
        arrangement ("eight channels while active", k71Cine, k71Cine, true),
        { "no arrangement at all",
          [] (Instance& i)
          {
              // The null arrangement arrays with zero counts must be refused, and setActive(true)
              // must still succeed.
              i.component->setActive (false);
              return i.processor->setBusArrangements (nullptr, 0, nullptr, 0) != kResultTrue
                     && i.component->setActive (true) == kResultOk;
          },
          LifecycleRow::sounds, true },
        { "setActive and setProcessing twice",
          [] (Instance& i) { return i.setup (48000.0, 512) == kResultTrue && activate (i) && activate (i); },
          LifecycleRow::sounds },
        { "setProcessing before setActive",
          [] (Instance& i)
          {
              // The answers to the setup and setProcessing calls are ignored; only the late
              // setActive decides the row.
              i.setup (48000.0, 512);
              i.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
              i.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
              i.processor->setProcessing (true);
              return i.component->setActive (true) == kResultOk;
          },
          LifecycleRow::sounds },
        { "deactivated twice, then processing",
          [] (Instance& i)
          {
              i.setup (48000.0, 512);
              activate (i);
              i.processor->setProcessing (false);
              i.component->setActive (false);
              i.component->setActive (false);
              // Always true: only the block afterwards is judged, which must still sound after a
              // double deactivation.
              return true;
          },
          LifecycleRow::sounds },
        { "processing with no setup at all",
          [] (Instance& i)
          {
              // Only the buses are activated, with no setup and no setActive. The block must be
              // processed, silently.
              return i.component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultTrue
                     && i.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue;
          },
          LifecycleRow::silent },
        { "activated with no setup", [] (Instance& i) { return activate (i); }, LifecycleRow::sounds },
    };
}

class Lifecycle : public testing::TestWithParam<LifecycleRow>
{
};

TEST_P (Lifecycle, NeverFaultsAndProcessesOnlyWhatWasPrepared)
{
    const auto& row = GetParam();
    // Built on the stack and not started; only rows with startsFirst start it.
    Instance instance (*module().factory());
    ASSERT_TRUE (instance.loaded()) << module().error;
    if (row.startsFirst)
    {
        ASSERT_TRUE (instance.start());
    }
    EXPECT_TRUE (row.calls (instance)) << "a call was not answered as expected";
    // Taken after the row's calls, so only the block's own effect on the parameters is checked.
    const auto before = instance.state();

    Block block (512);
    const auto processed = processAudited (instance, block.data);
    EXPECT_EQ (processed.result, row.after == LifecycleRow::refused ? kInvalidArgument : kResultTrue);
    EXPECT_TRUE (block.outputIsFinite());
    // Silent is expected for the silent and refused outcomes, sound only for sounds.
    EXPECT_EQ (block.outputIsSilent(), row.after != LifecycleRow::sounds);
    EXPECT_EQ (instance.state(), before) << "the parameters changed";

    // Its locks against a well-formed block's, once the instance is set up.
    instance.component->setActive (false);
    ASSERT_TRUE (instance.start());
    expectQuietAudioThread (processed.audit, instance);
}

INSTANTIATE_TEST_SUITE_P (Vst3Hostile, Lifecycle, testing::ValuesIn (lifecycleRows()),
                          [] (const auto& info) { return "row" + std::to_string (info.index); });

//==============================================================================
// A mono track fed as a DAW feeds a stereo plug-in in place: Ardour asks for
// one input and two outputs, and on the plug-in's refusal feeds the track's
// one channel to both inputs, with the first output that same buffer, or an
// unused input its shared silent buffer; its blocks change size. Every
// buffer is allocated for exactly the block, so the sanitizer build sees any
// access outside it.
TEST (Vst3HostileMono, OneInTwoOutIsRefusedAndTheArrangementStaysStereo)
{
    auto instance = startedInstance();
    ASSERT_NE (instance, nullptr) << module().error;
    // The arrangement is changed only while the instance is neither processing nor active.
    instance->processor->setProcessing (false);
    instance->component->setActive (false);
    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono, stereo = Vst::SpeakerArr::kStereo;
    // The refusal must leave both buses stereo, as getBusArrangement reports just below.
    EXPECT_NE (instance->processor->setBusArrangements (&mono, 1, &stereo, 1), kResultTrue);
    Vst::SpeakerArrangement in = 0, out = 0;
    instance->processor->getBusArrangement (Vst::kInput, 0, in);
    instance->processor->getBusArrangement (Vst::kOutput, 0, out);
    EXPECT_EQ (in, stereo);
    EXPECT_EQ (out, stereo);
    ASSERT_EQ (instance->component->setActive (true), kResultOk);
    instance->processor->setProcessing (true);
    Block block (512);
    // Stereo buffers are still processed after the refused mono proposal.
    EXPECT_EQ (instance->processor->process (block.data), kResultTrue);
    EXPECT_TRUE (block.outputIsFinite());
}

struct MonoFeedRow
{
    const char* name;
    // Characters 0 and 1 pick the two input ports and 2 and 3 the two output ports; equal letters
    // share one buffer.
    const char* wiring; // see testsupport::MonoTrackRun
};

std::ostream& operator<< (std::ostream& out, const MonoFeedRow& row)
{
    return out << row.name;
}

const MonoFeedRow kMonoFeedRows[] = {
    { "both inputs and the first output one buffer", "AAAX" },
    { "the channel copied to the second input, in place", "ABAB" },
    { "the second input the host's silent buffer", "ASAX" },
    { "every audio channel one buffer", "AAAA" },
};

class MonoFeed : public testing::TestWithParam<MonoFeedRow>
{
};

TEST_P (MonoFeed, WritesOnlyItsOutputsAndSoundsAsFedSeparately)
{
    auto fed = startedInstance(), reference = startedInstance();
    ASSERT_TRUE (fed != nullptr && reference != nullptr) << module().error;
    const std::string wiring = GetParam().wiring;

    int64_t t = 0;
    // The sizes vary from block to block, and all stay within the announced 512, down to 1 and 3
    // samples.
    for (const int n : { 512, 384, 128, 1, 500, 64, 3 }) // 512 announced
    {
        SCOPED_TRACE ("a block of " + std::to_string (n));
        testsupport::MonoTrackRun run (t, n);
        auto ports = run.ports (wiring);
        // An empty Block whose bus pointers are replaced by the run's ports, so the plug-in
        // touches only buffers of exactly n samples.
        Block block (0);
        // The first two entries of ports are the inputs and the next two are the outputs.
        block.inBus.channelBuffers32 = ports.data();
        block.outBus.channelBuffers32 = ports.data() + 2;
        block.data.numSamples = n;
        const auto processed = processAudited (*fed, block.data);
        EXPECT_EQ (processed.result, kResultTrue);
        // Aliased buffers must not make the plug-in allocate.
        EXPECT_EQ (processed.audit.allocations, 0);
        EXPECT_TRUE (run.silentBufferIsSilent()) << "the host's silent buffer was written";

        // The same input on separate buffers.
        Block separate (n);
        separate.in[0] = run.input (wiring[0]);
        separate.in[1] = run.input (wiring[1]);
        separate.inPointers[0] = separate.in[0].data();
        separate.inPointers[1] = separate.in[1].data();
        ASSERT_EQ (reference->processor->process (separate.data), kResultTrue);
        const auto& out1 = run.buffer (wiring[2]);
        const auto& out2 = run.buffer (wiring[3]);
        // Distinct output buffers must each equal their channel.
        if (wiring[2] != wiring[3])
        {
            EXPECT_EQ (out1, separate.out[0]);
            EXPECT_EQ (out2, separate.out[1]);
        }
        else // one buffer for both outputs holds one of them
        {
            EXPECT_TRUE (out2 == separate.out[0] || out2 == separate.out[1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Vst3Hostile, MonoFeed, testing::ValuesIn (kMonoFeedRows),
                          [] (const auto& info) { return "row" + std::to_string (info.index); });

} // namespace
