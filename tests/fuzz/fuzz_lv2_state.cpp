// Fuzzes the LV2 bundle's state restore as a host calls it: the built module
// is loaded, instantiated with the features JUCE's LV2 plug-ins need, and its
// state interface's restore reads its properties through a retrieve function
// that answers from the input. The input is a list of records, each
//   key (1 byte: 0 the state text, 1 the program, 2 a key the plug-in does
//   not know), atom type (1 byte: String, Int, Float, Chunk or URID), value
//   length (2 bytes, little-endian, cut to what is left), value.
// A key's first record answers for it. After each input the instance saves
// its state: it must be one atom:String, and restore the same state in
// another instance.

#include <dlfcn.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Reports the failure on stderr and aborts, so the fuzzer or the replay driver counts it as a
// finding.
[[noreturn]] void finding (const char* what)
{
    std::fprintf (stderr, "fuzz_lv2_state: %s\n", what);
    std::abort();
}

// A function-local static, so every URID stays the same across all inputs of the process.
std::vector<std::string>& uris()
{
    static std::vector<std::string> known;
    return known;
}

// A URID is its URI's index plus one, so 0 is never handed out; an unknown URI is appended and
// gets the next number.
LV2_URID map (LV2_URID_Map_Handle, const char* uri)
{
    auto& known = uris();
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i] == uri)
            return (LV2_URID) (i + 1);
    known.emplace_back (uri);
    return (LV2_URID) known.size();
}

const char* unmap (LV2_URID_Unmap_Handle, LV2_URID urid)
{
    // Any URID outside 1 to the list's size, 0 included, unmaps to null.
    return urid >= 1 && urid <= uris().size() ? uris()[urid - 1].c_str() : nullptr;
}

// One state property: its key and atom type as URIDs, and the raw value bytes.
struct Property
{
    LV2_URID key = 0, type = 0;
    std::vector<std::uint8_t> value;
};

// Loads the plug-in module, offers it the map, unmap, options and bounded block length features,
// and holds two instances: one for the fuzzed restores and one to check that the saved text
// restores the same.
struct Host
{
    LV2_URID_Map mapFeature { nullptr, map };
    LV2_URID_Unmap unmapFeature { nullptr, unmap };
    int32_t maxBlock = 512, minBlock = 1;
    float rate = 48000.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2_State_Interface* state = nullptr;
    LV2_Handle fuzzed = nullptr, restored = nullptr;

    Host()
    {
        // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than mid-run.
        void* module = dlopen (QUIBJOV_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            finding (dlerror());
        auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (module, "lv2_descriptor"));
        // Index 0 is the bundle's first plug-in; a missing entry point or a null descriptor is a
        // finding.
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            finding ("no LV2 descriptor");

        const auto intType = map (nullptr, LV2_ATOM__Int), floatType = map (nullptr, LV2_ATOM__Float);
        // The nominal block length points at maxBlock too, so nominal equals maximum at 512; the
        // last all-zero entry ends the list.
        options = { { LV2_OPTIONS_INSTANCE, 0, map (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
                      &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (nullptr, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType,
                      &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (nullptr, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t),
                      intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (nullptr, LV2_PARAMETERS__sampleRate), sizeof (float), floatType,
                      &rate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features = { { LV2_URID__map, &mapFeature },
                     { LV2_URID__unmap, &unmapFeature },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : features)
            featureList.push_back (&f);
        // The null pointer ends the feature list, as instantiate expects.
        featureList.push_back (nullptr);

        // Both instances are given pointers into this Host's vectors, so the Host must outlive
        // them.
        fuzzed = descriptor->instantiate (descriptor, rate, QUIBJOV_LV2_BUNDLE, featureList.data());
        restored = descriptor->instantiate (descriptor, rate, QUIBJOV_LV2_BUNDLE, featureList.data());
        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        if (fuzzed == nullptr || restored == nullptr || state == nullptr)
            finding ("the plug-in does not instantiate");
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        // handle is the property vector passed by restore below; an absent key returns null, so
        // the plug-in gets no value for it.
        for (const auto& property : *static_cast<const std::vector<Property>*> (handle))
            if (property.key == key)
            {
                *size = property.value.size();
                *type = property.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return property.value.data();
            }
        return nullptr;
    }

    // Appends every stored property, so the check after save sees whether the plug-in stores more
    // than one.
    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                   uint32_t)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (value);
        static_cast<std::vector<Property>*> (handle)->push_back ({ key, type, { bytes, bytes + size } });
        return LV2_STATE_SUCCESS;
    }

    std::vector<Property> save (LV2_Handle instance)
    {
        std::vector<Property> saved;
        if (state->save (instance, store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data())
            != LV2_STATE_SUCCESS)
            finding ("the state cannot be saved");
        return saved;
    }

    void restore (LV2_Handle instance, const std::vector<Property>& properties)
    {
        // restore takes a non-const handle, hence the cast; retrieve only reads through it.
        state->restore (instance, retrieve, const_cast<std::vector<Property>*> (&properties),
                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data());
    }
};

Host& host()
{
    // Built on the first call, from LLVMFuzzerInitialize, so the module loads and instantiates
    // once per process.
    static Host loaded;
    return loaded;
}

std::vector<Property> propertiesOf (const std::uint8_t* data, std::size_t size)
{
    // Byte 0 of a record picks one of these keys modulo 3 and byte 1 one of the types modulo 5, so
    // every byte value is a valid choice.
    static const LV2_URID keys[] = { map (nullptr, "urn:quib:quibjov:StateString"),
                                     map (nullptr, "urn:quib:quibjov:Program"),
                                     map (nullptr, "urn:quib:quibjov:Unknown") };
    static const LV2_URID types[] = { map (nullptr, LV2_ATOM__String), map (nullptr, LV2_ATOM__Int),
                                      map (nullptr, LV2_ATOM__Float), map (nullptr, LV2_ATOM__Chunk),
                                      map (nullptr, LV2_ATOM__URID) };
    std::vector<Property> properties;
    std::size_t at = 0;
    // at never passes size, because each length is cut to what is left, so size − at cannot wrap;
    // a tail of fewer than 4 bytes is ignored.
    while (size - at >= 4)
    {
        Property property;
        property.key = keys[data[at] % 3];
        property.type = types[data[at + 1] % 5];
        // Little-endian: bytes 0x10 0x01 give 272, cut to size − at − 4 when fewer bytes remain.
        const std::size_t length =
            std::min<std::size_t> ((std::size_t) (data[at + 2] | (data[at + 3] << 8)), size - at - 4);
        property.value.assign (data + at + 4, data + at + 4 + length);
        properties.push_back (std::move (property));
        at += 4 + length;
    }
    return properties;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = host();
    h.restore (h.fuzzed, propertiesOf (data, size));

    const auto saved = h.save (h.fuzzed);
    // The save must yield one property of type atom:String whose value ends in a NUL byte; an
    // empty value fails too.
    if (saved.size() != 1 || saved[0].type != map (nullptr, LV2_ATOM__String) || saved[0].value.empty()
        || saved[0].value.back() != 0)
        finding ("the saved state is not one atom:String");

    // The same text as the last state checked (an input the plug-in refused
    // leaves its state as it was): its round trip is known already, so the
    // costly second restore is skipped.
    static std::vector<std::uint8_t> checked;
    if (saved[0].value == checked)
        return 0;
    checked = saved[0].value;

    // The saved text goes into the second instance and out again; any byte that differs is a
    // finding.
    h.restore (h.restored, saved);
    const auto again = h.save (h.restored);
    if (again.size() != 1 || again[0].value != saved[0].value)
        finding ("the saved state restores differently in another instance");
    return 0;
}
