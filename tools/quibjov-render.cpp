// quibjov-render: a command-line VST3 host for offline work on the plug-in.
//
// It loads a .vst3 bundle from disk the way a DAW does (JUCE's VST3PluginFormat),
// then prints its description, renders an audio file through it, or saves and
// restores its state. It also writes a deterministic voice-like test signal.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wsign-conversion", "-Wextra-semi", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
constexpr const char* kToolName = "quibjov-render";

// A failure to report as one line on stderr, with the process exit status.
struct Failure
{
    juce::String message;
    int exitCode;
};

// What a step that can fail returns: nothing on success, else the failure.
using Outcome = std::optional<Failure>;

// Any failure the user should hear about: exit status 1.
Failure toolError (const juce::String& message) { return { message, 1 }; }

// A mistake on the command line: adds a hint at --help, exit status 2.
Failure usageError (const juce::String& message) { return { message + " (see --help)", 2 }; }

const char* const kUsage =
    R"(Usage:
  quibjov-render --plugin BUNDLE --info [--load-state FILE] [--set ID=TEXT]...
  quibjov-render --plugin BUNDLE --in INPUT --out OUTPUT.wav [--block N] [--tail SECONDS]
                 [--load-state FILE] [--set ID=TEXT]... [--save-state FILE]
  quibjov-render --plugin BUNDLE [--load-state FILE] [--set ID=TEXT]... --save-state FILE
  quibjov-render --generate-demo OUTPUT.wav [--seconds S] [--rate R]
  quibjov-render --help

Loads a VST3 bundle as a host does and:
  --info             prints the plug-in description as "key: value" lines, the
                     factory classes and one tab-separated line per host parameter:
                     param, index, ID, name, default text, current text, VST3 id
  --in/--out         renders INPUT (any format JUCE reads: WAV, AIFF, FLAC, ...) into
                     a 32-bit float WAV at the input's rate and channel count (mono or
                     stereo), in blocks of N samples (default 512), with SECONDS of
                     silence appended to let the effect ring out (default 0)
  --set ID=TEXT      sets a parameter from its display text (e.g. tune=On, key=C,
                     "output=-3 dB"); applied after --load-state
  --load-state FILE  restores a state written by --save-state before anything else
  --save-state FILE  writes the plug-in state after rendering (or after the settings)
  --generate-demo    writes a 3 s mono 44.1 kHz voice-like test tone (no plug-in needed)

Outputs are written to a temporary file and renamed into place only on success.
)";

//==============================================================================
struct Options
{
    enum class Mode { none, help, info, render, saveOnly, demo };

    Mode mode = Mode::none;
    juce::String pluginPath, inputPath, outputPath, loadStatePath, saveStatePath;
    std::vector<std::pair<juce::String, juce::String>> settings;
    int blockSize = 512;
    double tailSeconds = 0.0;
    double demoSeconds = 3.0;
    double demoRate = 44100.0;
};

// Reads a number for OPTION into `result`, refusing junk and values out of range.
template <typename Number>
Outcome parseNumber (const juce::String& option, const juce::String& text, double minimum, double maximum, Number& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return usageError (option + " expects a number, got \"" + text + "\"");

    const auto value = trimmed.getDoubleValue();
    if (value < minimum || value > maximum)
        return usageError (option + " must lie between " + juce::String (minimum) + " and " + juce::String (maximum));

    result = (Number) value;
    return {};
}

Outcome addSetting (Options& options, const juce::String& setting)
{
    const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    if (! setting.containsChar ('=') || id.isEmpty())
        return usageError ("--set expects ID=TEXT, got \"" + setting + "\"");

    options.settings.emplace_back (id, setting.fromFirstOccurrenceOf ("=", false, false));
    return {};
}

// Stores the VALUE that follows OPTION on the command line.
Outcome applyOption (Options& options, const juce::String& option, const juce::String& value)
{
    if (option == "--plugin")             options.pluginPath = value;
    else if (option == "--in")            options.inputPath = value;
    else if (option == "--out")           options.outputPath = value;
    else if (option == "--generate-demo") options.outputPath = value;
    else if (option == "--load-state")    options.loadStatePath = value;
    else if (option == "--save-state")    options.saveStatePath = value;
    else if (option == "--block")         return parseNumber (option, value, 1, 1 << 16, options.blockSize);
    else if (option == "--tail")          return parseNumber (option, value, 0, 3600, options.tailSeconds);
    else if (option == "--seconds")       return parseNumber (option, value, 0.01, 3600, options.demoSeconds);
    else if (option == "--rate")          return parseNumber (option, value, 8000, 384000, options.demoRate);
    else if (option == "--set")           return addSetting (options, value);
    return {};
}

// Picks what to do from the options given, once all are read.
Outcome chooseMode (Options& options, bool wantsInfo, bool wantsDemo)
{
    if (options.mode == Options::Mode::help)
        return {};

    if (wantsDemo)
    {
        options.mode = Options::Mode::demo;
        return {};
    }

    if (options.pluginPath.isEmpty())
        return usageError ("--plugin BUNDLE is required");

    if (wantsInfo)
        options.mode = Options::Mode::info;
    else if (options.inputPath.isNotEmpty() || options.outputPath.isNotEmpty())
    {
        if (options.inputPath.isEmpty() || options.outputPath.isEmpty())
            return usageError ("rendering needs both --in INPUT and --out OUTPUT.wav");
        options.mode = Options::Mode::render;
    }
    else if (options.saveStatePath.isNotEmpty())
        options.mode = Options::Mode::saveOnly;
    else
        return usageError ("nothing to do: give --info, --in/--out or --save-state");

    return {};
}

Outcome parseArguments (const juce::StringArray& args, Options& options)
{
    const juce::StringArray optionsWithValue { "--plugin", "--in", "--out", "--load-state", "--save-state", "--block",
                                               "--tail", "--seconds", "--rate", "--generate-demo", "--set" };
    bool wantsInfo = false, wantsDemo = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i];
        if (arg == "--help" || arg == "-h")  { options.mode = Options::Mode::help; continue; }
        if (arg == "--info")                 { wantsInfo = true; continue; }

        if (! optionsWithValue.contains (arg))
            return usageError ("unknown argument \"" + arg + "\"");
        if (i + 1 >= args.size())
            return usageError (arg + " needs a value");
        if (auto failure = applyOption (options, arg, args[++i]))
            return failure;

        wantsDemo = wantsDemo || arg == "--generate-demo";
    }

    return chooseMode (options, wantsInfo, wantsDemo);
}

//==============================================================================
// Writes a file under a temporary name in the target's directory and renames it
// into place only when `write` succeeds, so a failure never leaves a partial file
// (the temporary file deletes itself when it goes out of scope).
template <typename WriteFunction>
Outcome writeFileAtomically (const juce::File& target, WriteFunction&& write)
{
    if (! target.getParentDirectory().isDirectory())
        return toolError ("cannot write " + target.getFullPathName() + ": no such directory");

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    if (auto failure = write (temp.getFile()))
        return failure;

    if (! temp.overwriteTargetFileWithTemporary())
        return toolError ("cannot write " + target.getFullPathName());
    return {};
}

Outcome createFloatWavWriter (const juce::File& file, double sampleRate, int numChannels,
                              std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return toolError ("cannot write " + file.getFullPathName());

    writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
    if (writer == nullptr)
        return toolError ("cannot create a WAV writer for " + juce::String (numChannels) + " channels at "
                          + juce::String (sampleRate) + " Hz");

    stream.release(); // now owned by the writer
    return {};
}

Outcome writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto failure = createFloatWavWriter (file, sampleRate, audio.getNumChannels(), writer))
        return failure;

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return toolError ("cannot write " + file.getFullPathName());
    return {};
}

//==============================================================================
// A text progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar
{
public:
    void update (double fraction)
    {
        if (! enabled)
            return;

        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * kWidth / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (kWidth - filled), ' ')
                  << "] " << percent << "%" << std::flush;
    }

    ~ProgressBar()
    {
        if (enabled && lastPercent >= 0)
            std::cerr << "\n";
    }

private:
    static constexpr int kWidth = 40;
    const bool enabled = isatty (STDERR_FILENO) != 0;
    int lastPercent = -1;
};

//==============================================================================
Outcome loadPlugin (const juce::String& path, std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (! bundle.exists())
        return toolError ("plug-in bundle not found: " + bundle.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return toolError ("not a loadable VST3 bundle: " + bundle.getFullPathName());

    juce::String error;
    instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    if (instance == nullptr)
        return toolError ("cannot instantiate " + types[0]->name + ": " + (error.isEmpty() ? "unknown error" : error));

    return {};
}

// The plug-in's current state, unwrapped from JUCE's host envelope down to the
// component's own bytes (what the plug-in's getStateInformation wrote).
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock result;
    if (auto envelope = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = envelope->getChildByName ("IComponent"))
            result.fromBase64Encoding (component->getAllSubText().trim());
    return result;
}

// JUCE's VST3 wrapper publishes parameters under a 31-bit hash of their string ID.
// A JUCE plug-in saves those string IDs in its XML state, so hashing each "id"
// attribute found there gives the map from VST3 numbers back to readable IDs.
std::map<juce::uint32, juce::String> readableParameterIds (juce::AudioPluginInstance& plugin)
{
    std::map<juce::uint32, juce::String> ids;
    const auto state = componentState (plugin);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return ids;

    std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& element)
    {
        if (element.hasAttribute ("id"))
        {
            const auto id = element.getStringAttribute ("id");
            ids.emplace (juce::VST3ClientExtensions::convertJuceParameterId (id, true), id);
            ids.emplace (juce::VST3ClientExtensions::convertJuceParameterId (id, false), id);
        }
        for (auto* child : element.getChildIterator())
            collect (*child);
    };
    collect (*xml);
    return ids;
}

// A four-letter VST3 id (such as JUCE's bypass, 'byps') reads better as its letters.
std::optional<juce::String> fourCharacterCode (juce::uint32 number)
{
    juce::String code;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = (char) ((number >> shift) & 0xff);
        if (! juce::CharacterFunctions::isLetter (c))
            return std::nullopt;
        code += juce::String::charToString ((juce::juce_wchar) c);
    }
    return code;
}

struct HostParameter
{
    juce::HostedAudioProcessorParameter* parameter;
    juce::String id;         // readable ID when known, else the VST3 number
    juce::uint32 vst3Number; // the ID the VST3 interface uses
};

std::vector<HostParameter> listParameters (juce::AudioPluginInstance& plugin)
{
    const auto readable = readableParameterIds (plugin);
    std::vector<HostParameter> result;

    for (int index = 0; index < plugin.getParameters().size(); ++index)
    {
        auto* p = plugin.getHostedParameter (index);
        if (p == nullptr)
            continue;

        const auto number = (juce::uint32) p->getParameterID().getLargeIntValue();
        juce::String id = p->getParameterID();

        if (auto it = readable.find (number); it != readable.end())
            id = it->second;
        else if (auto code = fourCharacterCode (number))
            id = *code;

        result.push_back ({ p, id, number });
    }
    return result;
}

// The parameter with this readable or VST3 ID, or nullptr when there is none.
const HostParameter* findParameter (const std::vector<HostParameter>& parameters, const juce::String& id)
{
    for (auto& p : parameters)
        if (p.id == id || p.parameter->getParameterID() == id)
            return &p;

    return nullptr;
}

//==============================================================================
bool startsWithNumber (const juce::String& text)
{
    auto t = text.trimStart();
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        t = t.substring (1);
    if (t.startsWithChar ('.'))
        t = t.substring (1);
    return t.isNotEmpty() && juce::CharacterFunctions::isDigit (t[0]);
}

// The display texts of a stepped parameter, one per step (e.g. choice names).
juce::StringArray stepTexts (const juce::HostedAudioProcessorParameter& p)
{
    juce::StringArray texts;
    const auto steps = p.getNumSteps();
    for (int i = 0; i < steps; ++i)
        texts.add (p.getText ((float) i / (float) (steps - 1), 1024));
    return texts;
}

// Converts TEXT to the parameter's normalised value through the parameter's own
// text conversion, refusing texts the parameter would silently read as zero.
Outcome valueForText (const HostParameter& target, const juce::String& text, float& value)
{
    const auto& p = *target.parameter;
    constexpr int maxEnumeratedSteps = 128;

    if (! p.isDiscrete() || p.getNumSteps() < 2 || p.getNumSteps() > maxEnumeratedSteps)
    {
        if (! startsWithNumber (text))
            return toolError ("cannot read \"" + text + "\" as a value of " + target.id + " (it needs a number)");
        value = p.getValueForText (text);
        return {};
    }

    const auto texts = stepTexts (p);
    auto canonical = text.trim();

    if (texts.size() == 2)
    {
        const auto lower = canonical.toLowerCase();
        if (juce::StringArray { "on", "true", "yes", "1" }.contains (lower))   canonical = texts[1];
        if (juce::StringArray { "off", "false", "no", "0" }.contains (lower))  canonical = texts[0];
    }

    const auto index = texts.indexOf (canonical, true);
    if (index < 0)
        return toolError ("\"" + text + "\" is not a value of " + target.id + " (one of: " + texts.joinIntoString (", ") + ")");

    value = p.getValueForText (texts[index]);
    return {};
}

Outcome applySettings (juce::AudioPluginInstance& plugin, const Options& options)
{
    if (options.settings.empty())
        return {};

    const auto parameters = listParameters (plugin);
    for (const auto& [id, text] : options.settings)
    {
        const auto* target = findParameter (parameters, id);
        if (target == nullptr)
            return toolError ("unknown parameter ID \"" + id + "\"");

        float value = 0.0f;
        if (auto failure = valueForText (*target, text, value))
            return failure;
        target->parameter->setValueNotifyingHost (value);
    }
    return {};
}

//==============================================================================
Outcome loadState (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.isEmpty())
        return toolError ("cannot read state file " + file.getFullPathName());

    if (juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()) == nullptr)
        return toolError ("not a state file written by " + juce::String (kToolName) + ": " + file.getFullPathName());

    plugin.setStateInformation (data.getData(), (int) data.getSize());
    return {};
}

Outcome saveState (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    juce::MemoryBlock data;
    plugin.getStateInformation (data);

    return writeFileAtomically (juce::File::getCurrentWorkingDirectory().getChildFile (path),
                                [&] (const juce::File& temp) -> Outcome
    {
        if (! temp.replaceWithData (data.getData(), data.getSize()))
            return toolError ("cannot write " + temp.getFullPathName());
        return {};
    });
}

//==============================================================================
juce::String hexOf (const Steinberg::TUID id)
{
    return juce::String::toHexString (id, (int) sizeof (Steinberg::TUID), 0).toUpperCase();
}

// The controller class the component names, as a host asks for it.
juce::String controllerClassId (juce::AudioPluginInstance& plugin)
{
    struct Reader final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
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
    auto* handle = library.existsAsFile() ? dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
    if (handle == nullptr)
        return;

    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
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
        factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

        const auto count = factory->countClasses();
        std::cout << "class-count: " << count << "\n";

        for (Steinberg::int32 i = 0; i < count; ++i)
        {
            Steinberg::PClassInfo2 info2 {};
            Steinberg::PClassInfo info1 {};
            const bool hasInfo2 = factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk;
            if (! hasInfo2 && factory->getClassInfo (i, &info1) != Steinberg::kResultOk)
                continue;

            const auto cid = hexOf (hasInfo2 ? info2.cid : info1.cid);
            const juce::String category (hasInfo2 ? info2.category : info1.category);
            const juce::String name (hasInfo2 ? info2.name : info1.name);

            std::cout << "class\t" << i << "\t" << cid << "\t" << category << "\t" << name << "\t"
                      << (hasInfo2 ? info2.subCategories : "") << "\t" << (hasInfo2 ? info2.version : "") << "\t"
                      << (hasInfo2 ? info2.sdkVersion : "") << "\n";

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

void printInfo (juce::AudioPluginInstance& plugin, const juce::String& bundlePath)
{
    // The wrapper reports its tail in samples; a sample rate turns it into seconds.
    constexpr double infoRate = 48000.0;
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

    printFactoryClasses (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath));

    const auto parameters = listParameters (plugin);
    std::cout << "parameter-count: " << parameters.size() << "\n";

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& [p, id, number] = parameters[i];
        std::cout << "param\t" << i << "\t" << id << "\t" << p->getName (1024) << "\t"
                  << p->getText (p->getDefaultValue(), 1024) << "\t" << p->getCurrentValueAsText() << "\t" << number
                  << "\n";
    }

    plugin.releaseResources();
}

//==============================================================================
Outcome openInput (const juce::String& path, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (! file.existsAsFile())
        return toolError ("input file not found: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (file));
    if (reader == nullptr)
        return toolError ("cannot read audio from " + file.getFullPathName());

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return toolError ("unsupported channel count " + juce::String (reader->numChannels) + " in "
                          + file.getFullPathName() + " (mono or stereo only)");

    if (reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        return toolError ("invalid audio header in " + file.getFullPathName());

    return {};
}

// Mono in → mono out, stereo in → stereo out, as a DAW would set for the track.
Outcome matchBusLayout (juce::AudioPluginInstance& plugin, int numChannels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! plugin.setBusesLayout (layout))
        return toolError ("the plug-in refuses a " + set.getDescription() + " layout");
    return {};
}

// Streams the input through the plug-in into a float WAV, block by block, with
// silence after the input's end for the tail.
Outcome processInto (const juce::File& file, juce::AudioPluginInstance& plugin, juce::AudioFormatReader& reader,
                     const Options& options, const juce::File& target)
{
    const auto numChannels = (int) reader.numChannels;
    const auto inputLength = reader.lengthInSamples;
    const auto totalLength = inputLength + (juce::int64) std::llround (options.tailSeconds * reader.sampleRate);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto failure = createFloatWavWriter (file, reader.sampleRate, numChannels, writer))
        return failure;

    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress;

    for (juce::int64 position = 0; position < totalLength;)
    {
        const auto n = (int) std::min<juce::int64> (options.blockSize, totalLength - position);
        block.setSize (numChannels, n, false, false, true);
        block.clear();

        if (position < inputLength)
            reader.read (&block, 0, (int) std::min<juce::int64> (n, inputLength - position), position, true, true);

        plugin.processBlock (block, midi);
        midi.clear();

        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return toolError ("cannot write " + target.getFullPathName());

        position += n;
        progress.update ((double) position / (double) totalLength);
    }
    return {};
}

Outcome render (juce::AudioPluginInstance& plugin, juce::AudioFormatReader& reader, const Options& options)
{
    if (auto failure = matchBusLayout (plugin, (int) reader.numChannels))
        return failure;

    plugin.setNonRealtime (true);
    plugin.prepareToPlay (reader.sampleRate, options.blockSize);

    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath));
    if (auto failure = writeFileAtomically (target, [&] (const juce::File& temp)
                                            { return processInto (temp, plugin, reader, options, target); }))
        return failure;

    plugin.releaseResources();
    return {};
}

//==============================================================================
// A deterministic voice-like tone: eight harmonics with a 1/k roll-off shaped by
// two formant bumps, a 5.5 Hz vibrato over a slow drift around 224 Hz, and a
// syllable envelope with short gaps; normalised to a peak of −6 dBFS.
juce::AudioBuffer<float> makeDemoSignal (double seconds, double rate)
{
    const auto length = (int) std::llround (seconds * rate);
    juce::AudioBuffer<float> audio (1, length);
    auto* out = audio.getWritePointer (0);

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double syllable = 0.42, gap = 0.08, edge = 0.03;
    auto formantGain = [] (double hz)
    {
        auto bump = [hz] (double centre, double width) { return std::exp (-std::pow ((hz - centre) / width, 2.0)); };
        return 0.35 + bump (700.0, 250.0) + 0.6 * bump (1200.0, 300.0);
    };

    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto drift = 0.6 * std::sin (twoPi * 0.23 * t);           // semitones
        const auto vibrato = 0.35 * std::sin (twoPi * 5.5 * t);         // semitones
        const auto f0 = 224.0 * std::pow (2.0, (drift + vibrato) / 12.0);
        phase = std::fmod (phase + twoPi * f0 / rate, twoPi);

        double sample = 0.0;
        for (int k = 1; k <= 8; ++k)
            if (k * f0 < 0.45 * rate)
                sample += formantGain (k * f0) / k * std::sin (k * phase);

        const auto inSyllable = std::fmod (t, syllable + gap);
        double envelope = 0.0;
        if (inSyllable < syllable)
        {
            const auto rise = juce::jmin (1.0, inSyllable / edge, (syllable - inSyllable) / edge);
            envelope = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * rise);
        }
        out[i] = (float) (sample * envelope);
    }

    const auto peak = audio.getMagnitude (0, length);
    if (peak > 0.0f)
        audio.applyGain (juce::Decibels::decibelsToGain (-6.0f) / peak);
    return audio;
}

Outcome generateDemo (const Options& options)
{
    const auto audio = makeDemoSignal (options.demoSeconds, options.demoRate);
    return writeFileAtomically (juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath),
                                [&] (const juce::File& temp) { return writeFloatWav (temp, audio, options.demoRate); });
}

//==============================================================================
Outcome run (const Options& options)
{
    if (options.mode == Options::Mode::demo)
        return generateDemo (options);

    // Open the input first, so that a bad file is reported before the plug-in loads.
    std::unique_ptr<juce::AudioFormatReader> input;
    if (options.mode == Options::Mode::render)
        if (auto failure = openInput (options.inputPath, input))
            return failure;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    if (auto failure = loadPlugin (options.pluginPath, plugin))
        return failure;

    if (options.loadStatePath.isNotEmpty())
        if (auto failure = loadState (*plugin, options.loadStatePath))
            return failure;

    if (auto failure = applySettings (*plugin, options))
        return failure;

    if (options.mode == Options::Mode::info)
        printInfo (*plugin, options.pluginPath);
    else if (options.mode == Options::Mode::render)
        if (auto failure = render (*plugin, *input, options))
            return failure;

    if (options.saveStatePath.isNotEmpty())
        return saveState (*plugin, options.saveStatePath);
    return {};
}

// Parses the command line and does the work; prints the help text on request.
Outcome parseAndRun (const juce::StringArray& args)
{
    Options options;
    if (auto failure = parseArguments (args, options))
        return failure;

    if (options.mode == Options::Mode::help)
    {
        std::cout << kUsage;
        return {};
    }
    return run (options);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const auto failure = parseAndRun (args);
    if (! failure)
        return 0;

    std::cerr << kToolName << ": " << failure->message << std::endl;
    return failure->exitCode;
}
