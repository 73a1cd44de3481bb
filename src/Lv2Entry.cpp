// The LV2 entry points: JUCE's own, wrapped so that a host learns every value.
//
// JUCE's LV2 wrapper sends a parameter's value as a patch:Set on the notify
// output only when the value changes, and ignores patch:Get, so a host that
// shows the plug-in's properties (generic controls, automation lanes) reads
// nothing for a value that has not moved. These entry points forward to
// JUCE's and, after JUCE's run, add a patch:Set of each value the host has
// not yet been told: all of them on the first run after activation and after
// any state restore (a preset, a session), and those a patch:Get asks for.
//
// A saved state's text is JUCE's base64 form, "<size>.<digits>", and JUCE's
// wrapper allocates the size it states before it reads a digit: a restore
// hands JUCE only a text whose size its digits can hold.
//
// A run longer than the maximum block the host announced (JUCE's wrapper
// would grow its buffer on the audio thread) is given to JUCE's run in
// pieces of at most that maximum, the host's control input and notify
// output going with the first piece.
//
// JUCE's wrapper is compiled with its two entry functions renamed (see the
// build), so a host finds these. The instance handle a host holds is ours;
// JUCE's editor reaches the instance through instance-access, so the UI's
// entry hands it JUCE's handle instead.

#include "PluginProcessor.h"

// The LV2 headers' own style trips -Wparentheses; they are not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* quibjovJuceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* quibjovJuceLv2UiDescriptor (uint32_t index);

namespace
{
// One patch:Set of a float property, as an event in a sequence: the event's
// header, the object's, and two properties, each padded to 8 bytes.
struct PatchSetEvent
{
    LV2_Atom_Event header;
    LV2_Atom_Object_Body object;
    LV2_Atom_Property_Body propertyKey;
    uint32_t property, propertyPad;
    LV2_Atom_Property_Body valueKey;
    float value;
    uint32_t valuePad;
};
static_assert (sizeof (PatchSetEvent) == 72, "an event is 72 bytes, as the bundle's port size assumes");

struct Urids
{
    explicit Urids (const LV2_URID_Map& m)
        : sequence (m.map (m.handle, LV2_ATOM__Sequence)),
          object (m.map (m.handle, LV2_ATOM__Object)),
          blank (m.map (m.handle, LV2_ATOM__Blank)),
          urid (m.map (m.handle, LV2_ATOM__URID)),
          atomFloat (m.map (m.handle, LV2_ATOM__Float)),
          patchGet (m.map (m.handle, LV2_PATCH__Get)),
          patchSet (m.map (m.handle, LV2_PATCH__Set)),
          patchProperty (m.map (m.handle, LV2_PATCH__property)),
          patchValue (m.map (m.handle, LV2_PATCH__value)),
          atomString (m.map (m.handle, LV2_ATOM__String)),
          stateText (m.map (m.handle, JucePlugin_LV2URI ":StateString"))
    {
    }

    LV2_URID sequence, object, blank, urid, atomFloat, patchGet, patchSet, patchProperty, patchValue, atomString,
        stateText;
};

struct Instance
{
    const LV2_Descriptor* juceDescriptor = nullptr;
    LV2_Handle juceHandle = nullptr;
    Urids urids;

    // The parameters in JUCE's order, each with its property's URID.
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<LV2_URID> properties;
    std::vector<char> due; // audio thread only: which values to send this run

    // Until the processor is known, no port is taken for either.
    uint32_t controlPort = UINT32_MAX, notifyPort = UINT32_MAX;
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;

    // For a run in pieces: the audio ports as the host connected them, the
    // announced maximum block, and what the later pieces read and write
    // instead of the host's atom ports.
    std::vector<float*> audio;
    uint32_t maxBlock = 0;
    LV2_Atom_Sequence noEvents {};
    std::vector<std::uint64_t> spareNotify;

    std::atomic<bool> sendAll { true };

    Instance (const LV2_Descriptor* d, LV2_Handle h, const LV2_URID_Map& m)
        : juceDescriptor (d),
          juceHandle (h),
          urids (m)
    {
    }
};

Instance& instanceOf (LV2_Handle handle)
{
    return *static_cast<Instance*> (handle);
}

const LV2_Descriptor* juceDescriptor()
{
    return quibjovJuceLv2Descriptor (0);
}

const LV2_State_Interface* juceStateInterface()
{
    return static_cast<const LV2_State_Interface*> (juceDescriptor()->extension_data (LV2_STATE__interface));
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto* juce = juceDescriptor();
    LV2_Handle handle = juce->instantiate (juce, rate, bundle, features);
    if (handle == nullptr)
        return nullptr;

    // JUCE's wrapper refuses a host without URID mapping, so it is there.
    const LV2_URID_Map* map = nullptr;
    for (auto* const* f = features; *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*f)->data);

    auto* self = new Instance (juce, handle, *map);
    if (auto* processor = QuibjovAudioProcessor::newestOnThisThread())
    {
        // JUCE's port order: audio inputs, audio outputs, then the control
        // input and the notify output. Each property is the URI and the
        // parameter's ID.
        const auto audioPorts =
            (uint32_t) (processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels());
        self->controlPort = audioPorts;
        self->notifyPort = audioPorts + 1;
        self->audio.assign (audioPorts, nullptr);
        self->maxBlock = (uint32_t) std::max (0, processor->getBlockSize());
        self->noEvents.atom = { sizeof (LV2_Atom_Sequence_Body), self->urids.sequence };
        self->spareNotify.assign (1024, 0);
        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                const auto uri = juce::String (JucePlugin_LV2URI) + ":" + ranged->getParameterID();
                self->parameters.push_back (ranged);
                self->properties.push_back (map->map (map->handle, uri.toRawUTF8()));
            }
        self->due.assign (self->parameters.size(), 0);
    }
    return self;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& self = instanceOf (handle);
    if (port == self.controlPort)
        self.control = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == self.notifyPort)
        self.notify = static_cast<LV2_Atom_Sequence*> (data);
    else if (port < self.audio.size())
        self.audio[port] = static_cast<float*> (data);
    self.juceDescriptor->connect_port (self.juceHandle, port, data);
}

void activate (LV2_Handle handle)
{
    auto& self = instanceOf (handle);
    self.sendAll = true;
    self.juceDescriptor->activate (self.juceHandle);
}

// Marks the values the control input's patch:Get messages ask for: one
// property, or all of them when none is named.
void readRequests (Instance& self)
{
    if (self.control == nullptr || self.control->atom.type != self.urids.sequence)
        return;
    const auto* control = self.control;
    for (const auto* event = lv2_atom_sequence_begin (&control->body);
         ! lv2_atom_sequence_is_end (&control->body, control->atom.size, event); event = lv2_atom_sequence_next (event))
    {
        if (event->body.type != self.urids.object && event->body.type != self.urids.blank)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != self.urids.patchGet)
            continue;
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get (object, self.urids.patchProperty, &property, 0);
        if (property == nullptr)
        {
            std::fill (self.due.begin(), self.due.end(), 1);
            continue;
        }
        if (property->type != self.urids.urid)
            continue;
        const auto key = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
        const auto found = std::find (self.properties.begin(), self.properties.end(), key);
        if (found != self.properties.end())
            self.due[(size_t) (found - self.properties.begin())] = 1;
    }
}

// Appends a patch:Set of each due value to the sequence JUCE has written,
// at the time of its last event, while whole events fit in `capacity` (the
// space the host offered, read as JUCE reads it: from the atom's start).
void writeValues (Instance& self, uint32_t capacity)
{
    auto* notify = self.notify;
    if (notify == nullptr || notify->atom.type != self.urids.sequence
        || notify->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;

    int64_t time = 0;
    for (const auto* event = lv2_atom_sequence_begin (&notify->body);
         ! lv2_atom_sequence_is_end (&notify->body, notify->atom.size, event); event = lv2_atom_sequence_next (event))
        time = event->time.frames;

    for (size_t i = 0; i < self.parameters.size(); ++i)
    {
        if (self.due[i] == 0)
            continue;
        const uint32_t used = (uint32_t) sizeof (LV2_Atom) + notify->atom.size;
        if (capacity < used || capacity - used < sizeof (PatchSetEvent))
            return; // the rest go with a later run
        self.due[i] = 0;

        const auto* parameter = self.parameters[i];
        const PatchSetEvent event { { { time },
                                      { sizeof (PatchSetEvent) - sizeof (LV2_Atom_Event), self.urids.object } },
                                    { 0, self.urids.patchSet },
                                    { self.urids.patchProperty, 0, { sizeof (uint32_t), self.urids.urid } },
                                    self.properties[i],
                                    0,
                                    { self.urids.patchValue, 0, { sizeof (float), self.urids.atomFloat } },
                                    parameter->convertFrom0to1 (parameter->getValue()),
                                    0 };
        std::memcpy (reinterpret_cast<uint8_t*> (notify) + used, &event, sizeof (event));
        notify->atom.size += (uint32_t) sizeof (event);
    }
}

void runInPieces (Instance& self, uint32_t numSamples)
{
    const auto connect = [&self] (uint32_t port, void* data)
    { self.juceDescriptor->connect_port (self.juceHandle, port, data); };

    for (uint32_t done = 0; done < numSamples; done += self.maxBlock)
    {
        if (done > 0)
        {
            for (uint32_t port = 0; port < self.audio.size(); ++port)
                if (self.audio[port] != nullptr)
                    connect (port, self.audio[port] + done);
            auto* spare = reinterpret_cast<LV2_Atom_Sequence*> (self.spareNotify.data());
            spare->atom = { (uint32_t) (self.spareNotify.size() * sizeof (std::uint64_t) - sizeof (LV2_Atom)), 0 };
            connect (self.controlPort, &self.noEvents);
            connect (self.notifyPort, spare);
        }
        self.juceDescriptor->run (self.juceHandle, std::min (self.maxBlock, numSamples - done));
    }

    for (uint32_t port = 0; port < self.audio.size(); ++port)
        connect (port, self.audio[port]);
    connect (self.controlPort, const_cast<LV2_Atom_Sequence*> (self.control));
    connect (self.notifyPort, self.notify);
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    auto& self = instanceOf (handle);
    if (self.sendAll.exchange (false))
        std::fill (self.due.begin(), self.due.end(), 1);
    readRequests (self);

    const uint32_t capacity = self.notify != nullptr ? self.notify->atom.size : 0;
    if (self.maxBlock == 0 || numSamples <= self.maxBlock)
        self.juceDescriptor->run (self.juceHandle, numSamples);
    else
        runInPieces (self, numSamples);
    writeValues (self, capacity);
}

void deactivate (LV2_Handle handle)
{
    auto& self = instanceOf (handle);
    self.juceDescriptor->deactivate (self.juceHandle);
}

void cleanup (LV2_Handle handle)
{
    auto* self = &instanceOf (handle);
    self->juceDescriptor->cleanup (self->juceHandle);
    delete self;
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                       const LV2_Feature* const* features)
{
    return juceStateInterface()->save (instanceOf (handle).juceHandle, store, state, flags, features);
}

// Whether `text` (at most `size` bytes, up to a NUL) is "<size>.<digits>"
// whose size, 1 to 9 decimal digits, is no more than its digits can hold
// (six bits each).
bool statesAHoldableSize (const char* text, size_t size)
{
    const auto length = (size_t) (std::find (text, text + size, '\0') - text);
    const auto* dot = std::find (text, text + length, '.');
    const auto digits = (size_t) (dot - text);
    if (dot == text + length || digits == 0 || digits > 9
        || ! std::all_of (text, dot, [] (char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto stated = (size_t) std::strtoul (std::string (text, digits).c_str(), nullptr, 10);
    return stated <= (length - digits - 1) * 6 / 8 + 1;
}

// The host's retrieve function, with a state text that states a size its
// digits cannot hold answered as missing.
struct CheckedRetrieve
{
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle state;
    const Urids& urids;

    static const void* call (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        const auto& self = *static_cast<const CheckedRetrieve*> (handle);
        const void* value = self.retrieve (self.state, key, size, type, flags);
        if (value == nullptr || key != self.urids.stateText || *type != self.urids.atomString)
            return value;
        return statesAHoldableSize (static_cast<const char*> (value), *size) ? value : nullptr;
    }
};

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                          uint32_t flags, const LV2_Feature* const* features)
{
    auto& self = instanceOf (handle);
    CheckedRetrieve checked { retrieve, state, self.urids };
    const auto status =
        juceStateInterface()->restore (self.juceHandle, &CheckedRetrieve::call, &checked, flags, features);
    self.sendAll = true;
    return status;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { save, restore };
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;
    return juceDescriptor()->extension_data (uri);
}

// JUCE's editor finds its instance through instance-access: give it JUCE's.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    std::vector<LV2_Feature> copies;
    for (auto* const* f = features; *f != nullptr; ++f)
    {
        copies.push_back (**f);
        if (std::strcmp (copies.back().URI, LV2_INSTANCE_ACCESS_URI) == 0 && copies.back().data != nullptr)
            copies.back().data = instanceOf (copies.back().data).juceHandle;
    }
    std::vector<const LV2_Feature*> list;
    list.reserve (copies.size() + 1);
    for (const auto& f : copies)
        list.push_back (&f);
    list.push_back (nullptr);

    const auto* juce = quibjovJuceLv2UiDescriptor (0);
    return juce->instantiate (juce, pluginUri, bundle, write, controller, widget, list.data());
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor {
        juceDescriptor()->URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData
    };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor descriptor = []
    {
        auto d = *quibjovJuceLv2UiDescriptor (0);
        d.instantiate = instantiateUi;
        return d;
    }();
    return &descriptor;
}
