#pragma once

// A minimal offline LV2 host on Debian's lilv, for tests: loads one plug-in
// from a bundle, gives it the features JUCE's LV2 plug-ins require (URID map,
// options with the block length and rate, bounded block length), sets
// parameters with patch:Set messages on its control port, asks for values
// with patch:Get, renders stereo blocks, reads the patch:Set messages of its
// notify port, and saves and restores its state through the state interface.

// The LV2 headers' own style trips -Wparentheses; they are not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv2test
{

// URIs to numbers and back, as a host's URID feature.
class UridMap
{
public:
    UridMap()
    {
        mapFeature = { this, &UridMap::mapCallback };
        unmapFeature = { this, &UridMap::unmapCallback };
    }

    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    const char* unmap (LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};

private:
    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*> (handle)->map (uri);
    }
    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        return static_cast<UridMap*> (handle)->unmap (urid);
    }

    std::vector<std::string> uris;
};

class Plugin
{
public:
    // Loads the plug-in `uri` from the bundle directory (with a trailing '/'),
    // announcing `maxBlock` as the bounded block length; the audio buffers
    // hold `bufferLength` samples (at least `maxBlock`), for a host that
    // breaks its own announcement.
    Plugin (const std::string& bundleDir, const std::string& uri, double rate, int maxBlock, int bufferLength = 0)
        : sampleRate (static_cast<float> (rate)),
          blockLength (maxBlock)
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundleDir.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        LilvNode* pluginUri = lilv_new_uri (world, uri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
        lilv_node_free (pluginUri);
        if (plugin == nullptr)
            return;

        const LV2_URID intType = urids.map (LV2_ATOM__Int);
        const LV2_URID floatType = urids.map (LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
              &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
              &minBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
              &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        features = { LV2_Feature { LV2_URID__map, &urids.mapFeature },
                     LV2_Feature { LV2_URID__unmap, &urids.unmapFeature },
                     LV2_Feature { LV2_OPTIONS__options, options.data() },
                     LV2_Feature { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : features)
            featureList.push_back (&f);
        featureList.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, rate, featureList.data());
        if (instance == nullptr)
            return;

        connectPorts (std::max (maxBlock, bufferLength));
        lilv_instance_activate (instance);
    }

    ~Plugin()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    bool loaded() const { return instance != nullptr; }

    // Sends a patch:Set of `parameterUri` to `value` with the next block.
    void setParameter (const std::string& parameterUri, float value) { pending.emplace_back (parameterUri, value); }

    // Sends a patch:Get of `parameterUri` (all properties if empty) with the next block.
    void requestValue (const std::string& parameterUri) { pendingGets.push_back (parameterUri); }

    // The space offered to the notify output for each block, in bytes after
    // its atom header (at most the buffer's).
    void setNotifyCapacity (size_t bytes) { notifyCapacity = std::min (bytes, atomOut.size() - sizeof (LV2_Atom)); }

    // Runs one block of 64 silent samples; what the notify output then said.
    std::vector<std::pair<std::string, float>> runSilence()
    {
        std::vector<float> l (64, 0.0f), r (64, 0.0f);
        process (l.data(), r.data(), 64);
        return notifiedValues();
    }

    // The patch:Set messages of the notify output in the last block, in order:
    // property URI and float value.
    std::vector<std::pair<std::string, float>> notifiedValues()
    {
        std::vector<std::pair<std::string, float>> result;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        if (atomOut.empty() || sequence->atom.type != urids.map (LV2_ATOM__Sequence))
            return result;
        const LV2_URID object = urids.map (LV2_ATOM__Object), set = urids.map (LV2_PATCH__Set);
        for (const auto* event = lv2_atom_sequence_begin (&sequence->body);
             ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            const auto* body = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (event->body.type != object || body->body.otype != set)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (body, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value,
                                 0);
            if (property == nullptr || value == nullptr || property->type != urids.map (LV2_ATOM__URID)
                || value->type != urids.map (LV2_ATOM__Float))
                continue;
            const char* uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            result.emplace_back (uri != nullptr ? uri : "", reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }
        return result;
    }

    // One stereo block in place; numSamples <= the buffers' length.
    void process (float* left, float* right, int numSamples)
    {
        writeControlSequence();
        std::memcpy (audioIn[0].data(), left, sizeof (float) * static_cast<size_t> (numSamples));
        std::memcpy (audioIn[1].data(), right, sizeof (float) * static_cast<size_t> (numSamples));
        lilv_instance_run (instance, static_cast<uint32_t> (numSamples));
        std::memcpy (left, audioOut[0].data(), sizeof (float) * static_cast<size_t> (numSamples));
        std::memcpy (right, audioOut[1].data(), sizeof (float) * static_cast<size_t> (numSamples));
    }

    // The state as the plug-in stores it: key URI → (type URI, bytes).
    using State = std::map<std::string, std::pair<std::string, std::string>>;

    std::optional<State> saveState()
    {
        const auto* iface = stateInterface();
        if (iface == nullptr || iface->save == nullptr)
            return std::nullopt;
        State state;
        StoreContext context { &urids, &state };
        const auto status = iface->save (lilv_instance_get_handle (instance), &StoreContext::store, &context,
                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
        if (status != LV2_STATE_SUCCESS)
            return std::nullopt;
        return state;
    }

    bool restoreState (const State& state)
    {
        const auto* iface = stateInterface();
        if (iface == nullptr || iface->restore == nullptr)
            return false;
        RetrieveContext context { &urids, &state };
        return iface->restore (lilv_instance_get_handle (instance), &RetrieveContext::retrieve, &context,
                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data())
               == LV2_STATE_SUCCESS;
    }

    // Applies an LV2 preset (a pset:Preset with a state) the way hosts do,
    // through lilv's state loading and the plug-in's state interface.
    bool applyPreset (const std::string& presetUri)
    {
        LilvNode* node = lilv_new_uri (world, presetUri.c_str());
        LilvState* state = lilv_state_new_from_world (world, &urids.mapFeature, node);
        lilv_node_free (node);
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, featureList.data());
        lilv_state_free (state);
        return true;
    }

    // The presets the world knows for the plug-in: URI and label.
    std::vector<std::pair<std::string, std::string>> presets() const
    {
        std::vector<std::pair<std::string, std::string>> result;
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNode* label = lilv_new_uri (world, LILV_NS_RDFS "label");
        LilvNodes* related = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, related)
        {
            const LilvNode* preset = lilv_nodes_get (related, i);
            lilv_world_load_resource (world, preset);
            LilvNode* name = lilv_world_get (world, preset, label, nullptr);
            result.emplace_back (lilv_node_as_uri (preset), name != nullptr ? lilv_node_as_string (name) : "");
            lilv_node_free (name);
        }
        lilv_nodes_free (related);
        lilv_node_free (label);
        lilv_node_free (presetClass);
        return result;
    }

    // The host's own buffers, as a host that connects every port before each
    // run does: the audio ports (inputs, then outputs; null keeps the test's
    // buffer), the control input and the notify output, then one run.
    // connectOwnBuffers() hands the test's buffers back.
    void runConnected (const std::vector<float*>& audio, void* control, void* notify, uint32_t numSamples)
    {
        for (size_t i = 0; i < audio.size() && i < audioPorts.size(); ++i)
            if (audio[i] != nullptr)
                lilv_instance_connect_port (instance, audioPorts[i], audio[i]);
        lilv_instance_connect_port (instance, controlPort, control);
        lilv_instance_connect_port (instance, notifyPort, notify);
        lilv_instance_run (instance, numSamples);
    }

    void connectOwnBuffers()
    {
        for (size_t i = 0; i < audioPorts.size(); ++i)
        {
            auto& buffer = i < audioIn.size() ? audioIn[i] : audioOut[i - audioIn.size()];
            lilv_instance_connect_port (instance, audioPorts[i], buffer.data());
        }
        lilv_instance_connect_port (instance, controlPort, atomIn.data());
        lilv_instance_connect_port (instance, notifyPort, atomOut.data());
    }

    LilvWorld* lilvWorld() const { return world; }
    LV2_Handle instanceHandle() const { return lilv_instance_get_handle (instance); }
    LV2_URID_Map* uridMap() { return &urids.mapFeature; }
    const LilvPlugin* lilvPlugin() const { return plugin; }

private:
    struct StoreContext
    {
        UridMap* urids;
        State* state;

        static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                       uint32_t type, uint32_t)
        {
            auto* self = static_cast<StoreContext*> (handle);
            const char* keyUri = self->urids->unmap (key);
            const char* typeUri = self->urids->unmap (type);
            (*self->state)[keyUri != nullptr ? keyUri : ""] = { typeUri != nullptr ? typeUri : "",
                                                                std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        }
    };

    struct RetrieveContext
    {
        UridMap* urids;
        const State* state;

        static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                     uint32_t* flags)
        {
            auto* self = static_cast<RetrieveContext*> (handle);
            const char* keyUri = self->urids->unmap (key);
            const auto it = keyUri != nullptr ? self->state->find (keyUri) : self->state->end();
            if (it == self->state->end())
                return nullptr;
            *size = it->second.second.size();
            *type = self->urids->map (it->second.first.c_str());
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return it->second.second.data();
        }
    };

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    void connectPorts (int maxBlock)
    {
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);

        const uint32_t ports = lilv_plugin_get_num_ports (plugin);
        controlValues.assign (ports, 0.0f);
        for (uint32_t i = 0; i < ports; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            void* buffer = nullptr;
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                (input ? audioInPorts : audioOutPorts).push_back (i);
                auto& set = input ? audioIn : audioOut;
                set.emplace_back (static_cast<size_t> (maxBlock), 0.0f);
                buffer = set.back().data();
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                (input ? controlPort : notifyPort) = i;
                auto& atoms = input ? atomIn : atomOut;
                atoms.assign (8192, 0);
                buffer = atoms.data();
                if (! input)
                    notifyCapacity = atoms.size() - sizeof (LV2_Atom);
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                LilvNode* value = nullptr;
                lilv_port_get_range (plugin, port, &value, nullptr, nullptr);
                controlValues[i] = value != nullptr ? lilv_node_as_float (value) : 0.0f;
                lilv_node_free (value);
                buffer = &controlValues[i];
            }
            lilv_instance_connect_port (instance, i, buffer);
        }
        audioPorts = audioInPorts;
        audioPorts.insert (audioPorts.end(), audioOutPorts.begin(), audioOutPorts.end());
        lilv_node_free (audioClass);
        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (controlClass);
    }

    // The control input's sequence for the next block: the pending patch:Set
    // messages; the output's buffer is offered at full capacity.
    void writeControlSequence()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, atomIn.data(), atomIn.size());
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [uri, value] : pending)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (uri.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        for (const auto& uri : pendingGets)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Get));
            if (! uri.empty())
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.map (uri.c_str()));
            }
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
        pendingGets.clear();

        if (! atomOut.empty())
        {
            std::fill (atomOut.begin(), atomOut.end(), 0);
            auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
            out->type = urids.map (LV2_ATOM__Chunk);
            out->size = static_cast<uint32_t> (notifyCapacity);
        }
    }

    UridMap urids;
    float sampleRate;
    int32_t blockLength;
    int32_t minBlockLength = 1;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint32_t> audioInPorts, audioOutPorts, audioPorts;
    uint32_t controlPort = 0, notifyPort = 0;
    std::vector<uint8_t> atomIn, atomOut;
    std::vector<float> controlValues;
    std::vector<std::pair<std::string, float>> pending;
    std::vector<std::string> pendingGets;
    size_t notifyCapacity = 0;
};

} // namespace lv2test
