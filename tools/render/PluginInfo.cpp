/*
 * Prints what --info reports about a hosted plug-in: key: value lines from its description and
 * instance, its VST3 controller class, its module's factory classes and one tab-separated line per
 * host parameter. printInfo prepares the plug-in first, so that latency and tail can be read, and
 * releases it at the end. The controller class comes through JUCE's extensions visitor. The
 * factory classes come from reopening the module the instance has already loaded, with dlopen and
 * RTLD_NOLOAD, and asking its GetPluginFactory entry point directly. Each parameter line ends with
 * the values the parameter table gives for its ID.
 */
#include "render/PluginInfo.h"

#include "render/CommandLine.h"
#include "render/PluginHost.h"

#include "ParameterTable.h"

// The Steinberg SDK headers trip these warnings, so they are silenced for these includes only.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wsign-conversion", "-Wextra-semi", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>

#include <iostream>

namespace quibrender
{
namespace
{
// What a parameter takes, from the parameter table: "range MIN … MAX UNIT,
// step S" for a number, "choices A|B|…" for a choice, "On|Off" for a switch;
// empty for a parameter the table does not know.
juce::String describeValues (const juce::String& id)
{
    // A linear search by ID in which the first row that matches wins. A parameter listed under its
    // VST3 number matches no row, so its line gets an empty description.
    for (const auto& d : quibparams::kTable)
    {
        if (id != d.id)
            continue;
        // A choice or a switch returns here; a number breaks out to the range text built below the
        // switch.
        switch (d.kind)
        {
            case quibparams::Kind::choice:
            {
                juce::StringArray names;
                for (int c = 0; c < d.numChoices; ++c)
                    names.add (d.choices[c]);
                return "choices " + names.joinIntoString ("|");
            }
            case quibparams::Kind::toggle:
                return "choices Off|On";
            case quibparams::Kind::number:
                break;
        }
        // Percent parameters hold fractions, so the step is scaled by 100 and the unit becomes
        // "%": a step of 0.005 prints as "step 0.5 %".
        const bool percent = d.text == quibparams::Text::percent;
        return "range " + rangeText (d) + ", step " + juce::String (percent ? d.step * 100.0f : d.step) + " "
               + (percent ? "%" : d.unit);
    }
    return {};
}

juce::String hexOf (const Steinberg::TUID id)
{
    // A TUID is 16 bytes, so with no grouping this gives 32 uppercase hex digits with no
    // separators.
    return juce::String::toHexString (id, (int) sizeof (Steinberg::TUID), 0).toUpperCase();
}

// The controller class the component names, as a host asks for it.
juce::String controllerClassId (juce::AudioPluginInstance& plugin)
{
    // getExtensions calls visitVST3Client only for a VST3 instance; for any other format the
    // result stays empty.
    struct Reader final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            // Zeroed so that nothing is read from it when the call fails; the result then stays
            // empty.
            Steinberg::TUID id {};
            if (auto* component = client.getIComponentPtr())
                if (component->getControllerClassId (id) == Steinberg::kResultOk)
                    result = hexOf (id);
        }
        juce::String result;
    } reader;

    plugin.getExtensions (reader);
    return reader.result;
}

// The module's shared library inside the bundle (Contents/<arch>-linux/<name>.so).
juce::File moduleLibrary (const juce::File& bundle)
{
    // Searches recursively under Contents. With no match the default File is returned, which does
    // not exist as a file, so printFactoryClasses prints nothing.
    for (const auto& found : juce::RangedDirectoryIterator (bundle.getChildFile ("Contents"), true, "*.so"))
        if (found.getFile().getParentDirectory().getFileName().endsWith ("-linux"))
            return found.getFile();
    return {};
}

// Prints the factory and its classes as the module itself reports them. The
// module is already loaded by the plug-in instance; RTLD_NOLOAD only looks it up.
void printFactoryClasses (const juce::File& bundle)
{
    const auto library = moduleLibrary (bundle);
    // RTLD_NOLOAD gives null when the library is not already loaded, and then no factory lines are
    // printed. A handle it does return adds a reference, which dlclose at the end gives back.
    auto* handle =
        library.existsAsFile() ? dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
    if (handle == nullptr)
        return;

    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    // The factory comes back with a reference of its own, which release() below gives back.
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;

    if (factory != nullptr)
    {
        Steinberg::PFactoryInfo info {};
        if (factory->getFactoryInfo (&info) == Steinberg::kResultOk)
        {
            std::cout << "factory-vendor: " << info.vendor << "\n"
                      << "factory-url: " << info.url << "\n"
                      << "factory-email: " << info.email << "\n"
                      << "factory-flags: " << info.flags << "\n";
        }

        Steinberg::IPluginFactory2* factory2 = nullptr;
        // factory2 stays null when the module has no IPluginFactory2; when it does, the added
        // reference is released after the loop.
        factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

        const auto count = factory->countClasses();
        std::cout << "class-count: " << count << "\n";

        for (Steinberg::int32 i = 0; i < count; ++i)
        {
            Steinberg::PClassInfo2 info2 {};
            Steinberg::PClassInfo info1 {};
            // PClassInfo2 is preferred because it also carries subcategories, version and SDK
            // version. Otherwise PClassInfo is used, and a class that neither call answers is
            // skipped, so the printed indices can have gaps.
            const bool hasInfo2 = factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk;
            if (! hasInfo2 && factory->getClassInfo (i, &info1) != Steinberg::kResultOk)
                continue;

            const auto cid = hexOf (hasInfo2 ? info2.cid : info1.cid);
            const juce::String category (hasInfo2 ? info2.category : info1.category);
            const juce::String name (hasInfo2 ? info2.name : info1.name);

            // With only PClassInfo, the last three fields are printed empty, keeping the field
            // count fixed for parsers.
            std::cout << "class\t" << i << "\t" << cid << "\t" << category << "\t" << name << "\t"
                      << (hasInfo2 ? info2.subCategories : "") << "\t" << (hasInfo2 ? info2.version : "") << "\t"
                      << (hasInfo2 ? info2.sdkVersion : "") << "\n";

            // These are the SDK's category strings for the audio component and for the
            // compatibility class.
            if (category == "Audio Module Class")
                std::cout << "component-cid: " << cid << "\n";
            if (category == "Plugin Compatibility Class")
                std::cout << "compatibility-cid: " << cid << "\n";
        }

        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }

    dlclose (handle);
}
} // namespace

void printInfo (juce::AudioPluginInstance& plugin, const juce::String& bundlePath)
{
    // The wrapper reports its tail in samples; a sample rate turns it into seconds.
    constexpr double infoRate = 48000.0;
    // The tail is reported in samples, so printing it in seconds needs a rate: a 4800-sample tail
    // prints as 0.1. The same rate is printed as tail-measured-at-rate.
    plugin.prepareToPlay (infoRate, 512);

    const auto d = plugin.getPluginDescription();
    const auto yesNo = [] (bool b) { return b ? "true" : "false"; };

    std::cout << "name: " << d.name << "\n"
              << "descriptive-name: " << d.descriptiveName << "\n"
              << "vendor: " << d.manufacturerName << "\n"
              << "category: " << d.category << "\n"
              << "version: " << d.version << "\n"
              << "format: " << d.pluginFormatName << "\n"
              << "unique-id: " << juce::String::toHexString (d.uniqueId) << "\n"
              << "identifier: " << d.createIdentifierString() << "\n"
              << "is-instrument: " << yesNo (d.isInstrument) << "\n"
              << "input-channels: " << plugin.getTotalNumInputChannels() << "\n"
              << "output-channels: " << plugin.getTotalNumOutputChannels() << "\n"
              << "accepts-midi: " << yesNo (plugin.acceptsMidi()) << "\n"
              << "produces-midi: " << yesNo (plugin.producesMidi()) << "\n"
              << "latency-samples: " << plugin.getLatencySamples() << "\n"
              << "tail-seconds: " << plugin.getTailLengthSeconds() << "\n"
              << "tail-measured-at-rate: " << infoRate << "\n"
              << "controller-cid: " << controllerClassId (plugin) << "\n";

    // The bundle path is resolved the same way other arguments are before moduleLibrary searches
    // inside it.
    printFactoryClasses (fileFromArgument (bundlePath));

    const auto parameters = listParameters (plugin);
    std::cout << "parameter-count: " << parameters.size() << "\n";

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& [p, id, number] = parameters[i];
        // Per parameter: its name, its default and current values as the parameter's own text, its
        // VST3 number and the table description. 1024 is the maximum text length passed to the
        // parameter.
        std::cout << "param\t" << i << "\t" << id << "\t" << p->getName (1024) << "\t"
                  << p->getText (p->getDefaultValue(), 1024) << "\t" << p->getCurrentValueAsText() << "\t" << number
                  << "\t" << describeValues (id) << "\n";
    }

    // Pairs with the prepareToPlay at the start.
    plugin.releaseResources();
}
} // namespace quibrender
