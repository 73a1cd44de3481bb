// The interface IDs are defined here, once, from the SDK's headers.
#define INIT_CLASS_IID
#include "vst3/Vst3Host.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Steinberg;

namespace vst3test
{

namespace
{
// Shared tail of every queryInterface here: if iid equals any listed ID, it casts the object to
// Interface, stores the pointer and returns kResultOk; otherwise it nulls the result and returns
// kNoInterface. No reference is taken, which fits addRef and release, since both always return 1.
template <typename Interface, typename Object>
tresult answer (Object* object, const TUID iid, void** result, std::initializer_list<const FUID*> ids)
{
    // A linear scan over the listed IDs. Their order does not matter, because any match yields the
    // same Interface pointer.
    for (const auto* id : ids)
        if (FUnknownPrivate::iidEqual (iid, id->toTUID()))
        {
            *result = static_cast<Interface*> (object);
            return kResultOk;
        }
    *result = nullptr;
    return kNoInterface;
}
} // namespace

// ISizeableStream is checked first because it is a separate base of TestStream with its own
// subobject address. Casting through answer<IBStream> would hand the caller the IBStream base for
// it.
tresult PLUGIN_API TestStream::queryInterface (const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid.toTUID()))
    {
        *object = static_cast<ISizeableStream*> (this);
        return kResultOk;
    }
    // FUnknown is answered with the IBStream base, which is the first base class.
    return answer<IBStream> (this, iid, object, { &FUnknown::iid, &IBStream::iid });
}

// Copies the smallest of numBytes, the bytes left, and the bytes before failAfter. Example: with
// 10 bytes at position 8, reading 5 copies 2 and leaves position at 10. With failAfter 4 at
// position 2, reading 5 copies 2, and the next read returns kInternalError.
tresult PLUGIN_API TestStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Zeroed first, so every early error return reports that nothing was read.
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0)
        return kInvalidArgument;
    // Once position reaches failAfter, every further read fails. Reads that start before it are
    // cut short at it.
    if (failAfter >= 0 && position >= failAfter)
        return kInternalError;
    auto count = std::min<std::int64_t> (numBytes, (std::int64_t) bytes.size() - position);
    if (failAfter >= 0)
        count = std::min<std::int64_t> (count, failAfter - position);
    // After a seek past the end the remaining count is negative. Clamping to 0 makes a read there
    // return kResultOk with 0 bytes.
    count = std::max<std::int64_t> (count, 0);
    if (count > 0)
        std::memcpy (buffer, bytes.data() + position, (size_t) count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = (int32) count;
    return kResultOk;
}

// Grows the byte vector as needed, capped by writeLimit and failAfter. Both count from the start
// of the stream, not per call. Example: with writeLimit 100 at position 90, writing 30 stores 10,
// returns kResultOk and reports 10. The next write stores 0.
tresult PLUGIN_API TestStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0)
        return kInvalidArgument;
    if (failAfter >= 0 && position >= failAfter)
        return kInternalError;
    auto count = (std::int64_t) numBytes;
    if (writeLimit >= 0)
        count = std::min<std::int64_t> (count, std::max<std::int64_t> (0, writeLimit - position));
    if (failAfter >= 0)
        count = std::min<std::int64_t> (count, failAfter - position);
    // A write after seeking past the end zero-fills the gap through resize before copying.
    if ((std::int64_t) bytes.size() < position + count)
        bytes.resize ((size_t) (position + count));
    if (count > 0)
        std::memcpy (bytes.data() + position, buffer, (size_t) count);
    position += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = (int32) count;
    return kResultOk;
}

// kIBSeekSet counts from 0 and kIBSeekCur from the current position; any other mode counts from
// the end. Only a negative target is rejected, so the position may lie past the end.
tresult PLUGIN_API TestStream::seek (int64 pos, int32 mode, int64* result)
{
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (std::int64_t) bytes.size();
    const auto target = base + pos;
    if (target < 0)
        return kInvalidArgument;
    position = target;
    if (result != nullptr)
        *result = position;
    return kResultTrue;
}

tresult PLUGIN_API TestStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultTrue;
}

// Reports the length of the byte vector, whatever the current position is.
tresult PLUGIN_API TestStream::getStreamSize (int64& size)
{
    size = (int64) bytes.size();
    return kResultTrue;
}

// Truncates or zero-extends the bytes and leaves position alone. If position is then past the new
// end, reads there yield 0 bytes.
tresult PLUGIN_API TestStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    bytes.resize ((size_t) size);
    return kResultTrue;
}

tresult PLUGIN_API ParameterQueue::queryInterface (const TUID iid, void** object)
{
    return answer<Vst::IParamValueQueue> (this, iid, object, { &FUnknown::iid, &Vst::IParamValueQueue::iid });
}

// An index outside 0..count-1 gets kInvalidArgument, and the outputs are left unwritten.
tresult PLUGIN_API ParameterQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= (int32) points.size())
        return kInvalidArgument;
    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultTrue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** object)
{
    return answer<Vst::IParameterChanges> (this, iid, object, { &FUnknown::iid, &Vst::IParameterChanges::iid });
}

// The returned pointer points into queues, so it stays valid only while queues does not grow.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
}

// Builds the ProcessData for one stereo input bus and one stereo output bus. The pointers refer to
// this object's own vectors, so a Block must stay where it is while data is in use.
Block::Block (int numSamples, float inputLevel)
{
    // A negative count gives empty buffers, but data.numSamples keeps the count as given. This
    // lets a test announce more samples than the buffers hold.
    const auto size = (size_t) std::max (numSamples, 0);
    for (int c = 0; c < 2; ++c)
    {
        in[c].resize (size);
        // 12345 exceeds the limit of 100 in outputIsFinite, so samples the plug-in leaves
        // unwritten fail that check and outputIsSilent.
        out[c].assign (size, 12345.0f); // what the plug-in leaves unwritten shows
        for (size_t i = 0; i < size; ++i)
            in[c][i] = inputLevel * (float) std::sin (0.0287 * (double) i * (c + 1));
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPointers;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPointers;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
}

// Fails on NaN, on infinity, or on any magnitude above 100. The last case catches the unwritten
// 12345 sentinel.
bool Block::outputIsFinite() const
{
    for (const auto& channel : out)
        for (float v : channel)
            if (! std::isfinite (v) || std::fabs (v) > 100.0f)
                return false;
    return true;
}

// Requires exact zeros, so a sample still holding the sentinel counts as not silent.
bool Block::outputIsSilent() const
{
    for (const auto& channel : out)
        for (float v : channel)
            if (v != 0.0f)
                return false;
    return true;
}

// On any failure the constructor records error and leaves factory() null. Tests print error when
// their instance fails to load.
Module::Module (const std::string& binaryPath)
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here rather than
    // in the middle of a test.
    handle = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }
    using Entry = bool (*) (void*);
    auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory*(PLUGIN_API*) ()> (dlsym (handle, "GetPluginFactory"));
    // ModuleEntry receives the handle, and a false return counts as a failure, just as a missing
    // symbol does.
    if (entry == nullptr || getFactory == nullptr || ! entry (handle))
    {
        error = "no VST3 entry points";
        return;
    }
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        error = "GetPluginFactory returned nothing";
}

// Runs in reverse of construction: the factory is released before ModuleExit and dlclose, so no
// factory call remains once the binary is unloaded.
Module::~Module()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (handle != nullptr)
    {
        using Exit = bool (*)();
        if (auto exit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit")))
            exit();
        dlclose (handle);
    }
}

// Takes the first class in the audio-effect category; if creating it fails, later classes are not
// tried. On any failure the member pointers stay null, so loaded() is false, and the destructor
// releases only what was obtained.
Instance::Instance (IPluginFactory& factory)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        void* object = nullptr;
        if (factory.createInstance (info.cid, Vst::IComponent::iid, &object) == kResultOk)
            component = static_cast<Vst::IComponent*> (object);
        break;
    }
    // The component is initialised with a null host context.
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        return;

    void* object = nullptr;
    // The processor is the component object reached through queryInterface. It holds its own
    // reference, which the destructor releases.
    if (component->queryInterface (Vst::IAudioProcessor::iid, &object) == kResultOk)
        processor = static_cast<Vst::IAudioProcessor*> (object);

    TUID controllerId {};
    // The controller is created as a separate object from the class ID that the component names.
    if (component->getControllerClassId (controllerId) == kResultOk
        && factory.createInstance (controllerId, Vst::IEditController::iid, &object) == kResultOk)
    {
        controller = static_cast<Vst::IEditController*> (object);
        controller->initialize (nullptr);
    }
    if (controller != nullptr && component->queryInterface (Vst::IConnectionPoint::iid, &object) == kResultOk)
    {
        componentPoint = static_cast<Vst::IConnectionPoint*> (object);
        if (controller->queryInterface (Vst::IConnectionPoint::iid, &object) == kResultOk)
        {
            controllerPoint = static_cast<Vst::IConnectionPoint*> (object);
            // Connected in both directions, so messages can pass either way between component and
            // controller.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }
}

// Tears down in reverse order: disconnect, release the connection points, stop processing,
// terminate the controller, then deactivate and terminate the component, which was initialised
// first.
Instance::~Instance()
{
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    for (FUnknown* point : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint })
        if (point != nullptr)
            point->release();
    if (processor != nullptr)
    {
        processor->setProcessing (false);
        processor->release();
    }
    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }
    if (component != nullptr)
    {
        component->setActive (false);
        component->terminate();
        component->release();
    }
}

// Returns the plug-in's answer unchanged, so tests can expect a refusal such as kInvalidArgument.
tresult Instance::setup (double sampleRate, int32 maxBlock)
{
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
    return processor->setupProcessing (setup);
}

// The chain stops at the first step not answered as expected, and later steps are not called. Its
// defaults, 48000 Hz and 512 samples, are the announced maximum that the tests' blocks are
// measured against.
bool Instance::start (double sampleRate, int32 maxBlock)
{
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    return setup (sampleRate, maxBlock) == kResultTrue
           && processor->setBusArrangements (&stereo, 1, &stereo, 1) == kResultTrue
           && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultTrue
           && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultTrue
           && component->setActive (true) == kResultOk && processor->setProcessing (true) == kResultTrue;
}

// Returns an empty vector when getState fails; the tests assert that a saved state is not empty.
Bytes Instance::state()
{
    TestStream stream;
    if (component->getState (&stream) != kResultOk)
        return {};
    return stream.bytes;
}

// The plug-in reads a fresh stream over a copy of bytes, starting at position 0.
tresult Instance::restore (const Bytes& bytes)
{
    TestStream stream (bytes);
    return component->setState (&stream);
}

// Skips any parameter whose info cannot be read. With withBypass false, it also drops parameters
// flagged kIsBypass.
std::vector<Vst::ParamID> Instance::parameterIds (bool withBypass)
{
    std::vector<Vst::ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk
            && (withBypass || (info.flags & Vst::ParameterInfo::kIsBypass) == 0))
            ids.push_back (info.id);
    }
    return ids;
}

} // namespace vst3test
