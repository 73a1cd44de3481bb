#pragma once

// A minimal VST3 host for tests: loads a built bundle's module with dlopen, as
// a DAW does, and drives its component, audio processor and edit controller
// through the SDK's interfaces alone, so that every byte and every call
// reaches the plug-in's VST3 entry points exactly as given: no JUCE hosting
// code cleans anything on the way.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vst3test
{

using Bytes = std::vector<std::uint8_t>;

// A stream over bytes the test owns. It can fail: every read or write after
// `failAfter` bytes returns kInternalError, and a write takes at most
// `writeLimit` bytes in all (reporting how many it took).
class TestStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    TestStream() = default;
    explicit TestStream (Bytes initial)
        : bytes (std::move (initial))
    {
    }

    Bytes bytes;
    std::int64_t failAfter = -1; // no failure
    std::int64_t writeLimit = -1; // no limit

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

private:
    std::int64_t position = 0;
};

// One parameter's queue of points, as a host's automation hands it over.
struct ParameterQueue final : public Steinberg::Vst::IParamValueQueue
{
    Steinberg::Vst::ParamID id = 0;
    std::vector<std::pair<Steinberg::int32, double>> points; // (sample offset, normalised value)

    static ParameterQueue of (Steinberg::Vst::ParamID id, std::vector<std::pair<Steinberg::int32, double>> points)
    {
        ParameterQueue queue;
        queue.id = id;
        queue.points = std::move (points);
        return queue;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
    {
        return Steinberg::kResultFalse;
    }
};

struct ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
    std::vector<ParameterQueue> queues;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&,
                                                                   Steinberg::int32&) override
    {
        return nullptr;
    }
};

// One block's audio: stereo in and out, allocated before the call.
struct Block
{
    explicit Block (int numSamples, float inputLevel = 0.25f);
    Steinberg::Vst::ProcessData data {};
    std::vector<float> in[2], out[2];
    float* inPointers[2] {};
    float* outPointers[2] {};
    Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};

    bool outputIsFinite() const;
    bool outputIsSilent() const;
};

// The loaded module: dlopen, ModuleEntry, GetPluginFactory; closed in reverse.
class Module
{
public:
    explicit Module (const std::string& binaryPath);
    ~Module();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    std::string error;

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};

// One instance: component, processor and controller, connected as a DAW
// connects them.
class Instance
{
public:
    explicit Instance (Steinberg::IPluginFactory& factory);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool loaded() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    // setupProcessing with 32-bit float samples in real time.
    Steinberg::tresult setup (double sampleRate, Steinberg::int32 maxBlock);
    // setupProcessing, the stereo arrangement, setActive and setProcessing.
    bool start (double sampleRate = 48000.0, Steinberg::int32 maxBlock = 512);

    Bytes state(); // IComponent::getState into a fresh stream
    Steinberg::tresult restore (const Bytes& bytes);

    // The parameters' IDs as the controller lists them; without the bypass
    // that JUCE's wrapper adds, only the plug-in's own.
    std::vector<Steinberg::Vst::ParamID> parameterIds (bool withBypass = true);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
};

} // namespace vst3test
