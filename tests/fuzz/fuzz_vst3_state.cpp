// Fuzzes IComponent::setState of the built VST3 bundle, loaded as a DAW loads
// it: the bytes reach JUCE's VST3 wrapper (its private-record trailer, its
// stream reading) and then the plug-in's own state reader, untouched. After
// each input the instance saves its state: that must succeed, every value
// must be in range, and the state must restore the same values in another
// instance, so that a restore that silently corrupts the state is a finding
// too.

#include "vst3/Vst3Host.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
[[noreturn]] void finding (const char* what)
{
    std::fprintf (stderr, "fuzz_vst3_state: %s\n", what);
    std::abort();
}

vst3test::Module& module()
{
    static vst3test::Module loaded (QUIBJOV_VST3_BINARY);
    return loaded;
}

// The instance under test and the one its saved state goes to; both live
// from input to input, as in a host.
vst3test::Instance& fuzzed()
{
    static vst3test::Instance instance (*module().factory());
    return instance;
}

vst3test::Instance& restored()
{
    static vst3test::Instance instance (*module().factory());
    return instance;
}

// The parameters' normalised values as a host reads them: the controller
// takes them from the component when told of its new state.
std::vector<double> valuesOf (vst3test::Instance& instance)
{
    vst3test::TestStream unused;
    instance.controller->setComponentState (&unused);
    std::vector<double> values;
    for (auto id : instance.parameterIds())
        values.push_back (instance.controller->getParamNormalized (id));
    return values;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (module().factory() == nullptr || ! fuzzed().loaded() || ! restored().loaded())
        finding (("the bundle does not load: " + module().error).c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& instance = fuzzed();
    vst3test::TestStream stream ({ data, data + size });
    instance.component->setState (&stream);

    const auto saved = instance.state();
    if (saved.empty())
        finding ("the state cannot be saved after the restore");

    // The same bytes as the last state checked (an input the plug-in refused
    // leaves its state as it was): that state's values and round trip are
    // known already, so the costly second restore is skipped.
    static vst3test::Bytes checked;
    if (saved == checked)
        return 0;
    checked = saved;

    auto& other = restored();
    if (other.restore (saved) != Steinberg::kResultTrue)
        finding ("the saved state is refused by another instance");
    const auto values = valuesOf (instance), otherValues = valuesOf (other);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (! std::isfinite (values[i]) || values[i] < 0.0 || values[i] > 1.0)
            finding ("a parameter is out of its range after the restore");
        if (otherValues[i] != values[i])
        {
            std::fprintf (stderr, "parameter %zu: %g saved, %g restored\n", i, values[i], otherValues[i]);
            finding ("the saved state restores different values in another instance");
        }
    }
    return 0;
}
