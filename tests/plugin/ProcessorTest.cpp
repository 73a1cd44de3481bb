// The processor's host boundary: identity, programs, buses and the embedded logo.
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "PluginProcessor.h"

TEST (Processor, IdentityAndPrograms)
{
    QuibjovAudioProcessor p;
    EXPECT_EQ (p.getName(), "QUIBJOV");
    // The tail is reported as exactly 1.2 seconds.
    EXPECT_EQ (p.getTailLengthSeconds(), 1.2);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    // No latency, float processing only, and no bypass parameter of its own.
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    EXPECT_EQ (p.getNumPrograms(), 1);
    // There is one program only: selecting or renaming any index, including the out-of-range 3 and
    // -1, leaves program 0 current.
    for (int index : { 0, 3, -1 })
    {
        p.setCurrentProgram (index);
        p.changeProgramName (index, "renamed");
        EXPECT_EQ (p.getCurrentProgram(), 0);
    }
    // Every index, valid or not, reports the plug-in name as the program name.
    for (int index : { 0, 5, -1 })
        EXPECT_EQ (p.getProgramName (index), "QUIBJOV");
}

TEST (Processor, DefaultBusesAreStereo)
{
    QuibjovAudioProcessor p;
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // The main buses default to two channels each, and the input bus starts enabled.
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only equal mono or stereo layouts on both sides pass; mismatched widths, disabled buses, and
    // multichannel sets such as 5.1, quad and LCR are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };
    QuibjovAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    // Applying the accepted mono layout really does change the main output to one channel.
    EXPECT_TRUE (p.setBusesLayout (mono));
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 1);
}

TEST (Processor, EmbeddedLogo)
{
    // The size constant follows the embedded file: a 1024 x 1024 RGBA PNG.
    const auto* png = reinterpret_cast<const unsigned char*> (BinaryData::QUIB_LOGO_RED_png);
    // 33 bytes are the PNG signature (8) plus the IHDR chunk's length (4), type (4), data (13) and
    // CRC (4), so every byte read below lies inside the buffer.
    ASSERT_GT (BinaryData::QUIB_LOGO_RED_pngSize, 33);
    // Byte 0 of the PNG signature is not ASCII, so the letters "PNG" start at byte 1.
    EXPECT_EQ (juce::String::fromUTF8 (BinaryData::QUIB_LOGO_RED_png + 1, 3), "PNG");
    // PNG stores its integers big-endian; the IHDR width sits at offset 16 and the height at
    // offset 20.
    auto be32 = [png] (int at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
    EXPECT_EQ (be32 (16), 1024);
    EXPECT_EQ (be32 (20), 1024);
    EXPECT_EQ (png[24], 8); // bits per channel
    EXPECT_EQ (png[25], 6); // RGBA

    const auto image =
        juce::ImageFileFormat::loadFrom (BinaryData::QUIB_LOGO_RED_png, (size_t) BinaryData::QUIB_LOGO_RED_pngSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_TRUE (image.hasAlphaChannel());
    // The top-left pixel is fully transparent.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    // The resource list holds exactly this one file, under its generated name and its file name.
    ASSERT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "QUIB_LOGO_RED_png");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "QUIB_LOGO_RED.png");
}

TEST (Processor, ResourceLookups)
{
    // size starts at -1, so each check proves the lookup wrote it.
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("QUIB_LOGO_RED_png", size), BinaryData::QUIB_LOGO_RED_png);
    EXPECT_EQ (size, BinaryData::QUIB_LOGO_RED_pngSize);

    // Only the exact generated name matches: the file name, another letter case, an unknown name,
    // the empty string and null all return null and set size to 0.
    for (const char* name :
         { "QUIB_LOGO_RED.png", "quib_logo_red_png", "logo", "", static_cast<const char*> (nullptr) })
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "null");
        EXPECT_EQ (size, 0);
    }

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("QUIB_LOGO_RED_png"), "QUIB_LOGO_RED.png");
    // Original file names are found by the generated name only, not by the file name itself.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("QUIB_LOGO_RED.png"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("other"), nullptr);
}

namespace
{
// Takes a real value, such as a choice index, 0 or 1 for a switch, dB or ms, and converts it to
// the normalised form that setValueNotifyingHost expects.
void setValue (QuibjovAudioProcessor& p, const juce::String& id, float realValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}
} // namespace

// The driver's per-block parameter snapshot, in engine units.
TEST (Processor, BlockSnapshotOfParameters)
{
    QuibjovAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;

    // The snapshot is taken inside processBlock, so engine.params holds the parameters only once a
    // block has run.
    p.processBlock (buffer, midi);
    const auto defaults = p.engine.params;
    EXPECT_FALSE (defaults.tune);
    EXPECT_EQ (defaults.key, 9);
    // Bit i stands for degree i: 0x4A9 sets bits 0, 3, 5, 7 and 10, the degrees of the default
    // Minor Pentatonic.
    EXPECT_EQ (defaults.scaleMask, 0x4A9);
    EXPECT_FLOAT_EQ (defaults.glideMs, 60.0f);
    EXPECT_FLOAT_EQ (defaults.synth, 0.6f);
    EXPECT_FLOAT_EQ (defaults.detuneCents, 12.0f);
    EXPECT_FLOAT_EQ (defaults.sub, 0.4f);
    EXPECT_FLOAT_EQ (defaults.toneHz, 2500.0f);
    EXPECT_FLOAT_EQ (defaults.reso, 3.0f);
    EXPECT_FLOAT_EQ (defaults.envMod, 0.4f);
    EXPECT_FLOAT_EQ (defaults.drive, 0.35f);
    EXPECT_FLOAT_EQ (defaults.verb, 0.25f);
    EXPECT_FLOAT_EQ (defaults.mix, 1.0f);
    // An output of 0 dB is a linear gain of 1.
    EXPECT_FLOAT_EQ (defaults.outputGain, 1.0f);
    EXPECT_TRUE (defaults.match);

    setValue (p, "tune", 1);
    setValue (p, "key", 2);
    setValue (p, "output", -6.0f);
    setValue (p, "match", 0);
    setValue (p, "scale", 3);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.engine.params.tune);
    EXPECT_EQ (p.engine.params.key, 2);
    // -6 dB becomes 10^(-6/20), about 0.501187 linear.
    EXPECT_NEAR (p.engine.params.outputGain, 0.501187f, 1e-5f);
    EXPECT_FALSE (p.engine.params.match);
    // Scale index 3 is Major, and 0xAB5 sets bits 0, 2, 4, 5, 7, 9 and 11.
    EXPECT_EQ (p.engine.params.scaleMask, 0xAB5);

    // "Custom" builds the mask from the degree switches; none selected is chromatic.
    setValue (p, "scale", 8);
    for (int i = 0; i < 12; ++i)
        setValue (p, "cust" + juce::String (i), (i == 0 || i == 7) ? 1.0f : 0.0f);
    p.processBlock (buffer, midi);
    // With only cust0 and cust7 on, the mask sets bits 0 and 7, which is 0x081.
    EXPECT_EQ (p.engine.params.scaleMask, 0x081);
    setValue (p, "cust0", 0);
    setValue (p, "cust7", 0);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.engine.params.scaleMask, 0xFFF);
}

TEST (Processor, EmptyBlocksPublishNothing)
{
    QuibjovAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    // These values would be overwritten if the processor published readings for these blocks.
    p.detectedHz = 123.0f;
    p.snappedHz = 456.0f;
    p.pitchConfidence = 0.5f;
    juce::MidiBuffer midi;
    // One block with no channels and one with no samples.
    for (auto [channels, samples] : { std::pair { 0, 64 }, std::pair { 2, 0 } })
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.detectedHz.load(), 123.0f);
        EXPECT_EQ (p.snappedHz.load(), 456.0f);
        EXPECT_EQ (p.pitchConfidence.load(), 0.5f);
    }
}
