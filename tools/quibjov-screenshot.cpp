// quibjov-screenshot: renders the plug-in's editor to a PNG, in process.
//
//   quibjov-screenshot --out FILE.png [--set ID=TEXT]... [--input FILE.wav]
//                      [--detected HZ] [--snapped HZ] [--confidence C]
//
// Parameters are set through their own text conversion. An input WAV is run
// through the processor first, so that the readout shows what it detected;
// the three display values may also be set directly (after any input).
// The editor's timer then runs for about 300 ms before the snapshot is taken.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// Prints the message on stderr behind the tool's name and returns 1, so that main can end with
// `return fail (...)` and exit with that status.
int fail (const juce::String& message)
{
    std::fprintf (stderr, "quibjov-screenshot: %s\n", message.toRawUTF8());
    return 1;
}

// A minimal RIFF/WAVE reader for 16-bit, 24-bit and 32-bit PCM and 32-bit float.
bool readWav (const juce::File& file, juce::AudioBuffer<float>& out, double& sampleRate)
{
    // A RIFF header is 12 bytes (tag, size, form type); anything shorter cannot be a WAV file.
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 12)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();
    if (std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return false;

    int format = 0, channels = 0, bits = 0;
    const juce::uint8* samples = nullptr;
    size_t sampleBytes = 0;

    // Walks the chunks after the header, each a 4-byte tag and a 4-byte little-endian size,
    // stepping over unknown ones; a later fmt or data chunk replaces what an earlier one set.
    for (size_t pos = 12; pos + 8 <= size;)
    {
        const auto chunkSize = (size_t) juce::ByteOrder::littleEndianInt (bytes + pos + 4);
        const auto* chunk = bytes + pos + 8;
        // The size is clipped to the bytes left, so a truncated data chunk yields only the frames
        // the file really holds.
        const auto available = juce::jmin (chunkSize, size - pos - 8);

        if (std::memcmp (bytes + pos, "fmt ", 4) == 0 && available >= 16)
        {
            format = juce::ByteOrder::littleEndianShort (chunk);
            channels = juce::ByteOrder::littleEndianShort (chunk + 2);
            sampleRate = (double) juce::ByteOrder::littleEndianInt (chunk + 4);
            bits = juce::ByteOrder::littleEndianShort (chunk + 14);
            // A WAVE_FORMAT_EXTENSIBLE header keeps the real format code in the first two bytes of
            // its subformat, at offset 24.
            if (format == 0xfffe && available >= 26)
                format = juce::ByteOrder::littleEndianShort (chunk + 24);
        }
        else if (std::memcmp (bytes + pos, "data", 4) == 0)
        {
            samples = chunk;
            sampleBytes = available;
        }

        // RIFF pads odd-sized chunks with one byte: a chunk of size 3 puts the next tag at pos +
        // 12.
        pos += 8 + chunkSize + (chunkSize & 1);
    }

    // Format 1 is integer PCM and format 3 IEEE float; 8-bit and 64-bit data are refused with
    // everything else.
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (samples == nullptr || channels <= 0 || sampleRate <= 0.0 || ! (pcm || flt))
        return false;

    // Bytes per interleaved frame: stereo 24-bit gives 2 * 24 / 8 = 6. A trailing partial frame is
    // dropped by the division below.
    const int frameBytes = channels * bits / 8;
    const int frames = (int) (sampleBytes / (size_t) frameBytes);
    out.setSize (channels, frames);

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const auto* p = samples + (size_t) i * (size_t) frameBytes + (size_t) (c * bits / 8);
            float v = 0.0f;
            // Integers are divided by 2^(bits-1), so full negative scale maps to -1.0 and full
            // positive scale falls just short of 1.0.
            if (flt)
            {
                const auto raw = juce::ByteOrder::littleEndianInt (p);
                std::memcpy (&v, &raw, sizeof (v));
            }
            else if (bits == 16)
                v = (float) (juce::int16) juce::ByteOrder::littleEndianShort (p) / 32768.0f;
            else if (bits == 24)
                v = (float) juce::ByteOrder::littleEndian24Bit (p) / 8388608.0f;
            else
                v = (float) (juce::int32) juce::ByteOrder::littleEndianInt (p) / 2147483648.0f;
            out.setSample (c, i, v);
        }

    return true;
}

// Runs the processor over the input, in stereo blocks of 512 samples.
void renderInput (QuibjovAudioProcessor& processor, const juce::AudioBuffer<float>& input, double sampleRate)
{
    constexpr int blockSize = 512;
    // The processor always runs stereo in and stereo out at the file's rate, whatever the file's
    // channel count.
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        // The last block is shortened to the samples left without reallocating: 1000 samples run
        // as 512 then 488.
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), start, n);
        // processBlock works in place, so the block is refilled from the input on each pass; the
        // MIDI buffer stays empty.
        processor.processBlock (block, midi);
    }

    processor.releaseResources();
}
} // namespace

int main (int argc, char* argv[])
{
    // Sets up JUCE's message manager, which the editor, its timer and the dispatch loop below
    // need.
    juce::ScopedJuceInitialiser_GUI gui;

    juce::String outPath;
    juce::String inputPath;
    juce::StringArray sets;
    std::optional<float> detected, snapped, confidence;

    // Each option takes the next argument as its value; an unknown option, or one with nothing
    // after it, ends the run with the usage text. Non-numeric display values read as 0.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue)
            outPath = argv[++i];
        else if (arg == "--set" && hasValue)
            sets.add (argv[++i]);
        else if (arg == "--input" && hasValue)
            inputPath = argv[++i];
        else if (arg == "--detected" && hasValue)
            detected = juce::String (argv[++i]).getFloatValue();
        else if (arg == "--snapped" && hasValue)
            snapped = juce::String (argv[++i]).getFloatValue();
        else if (arg == "--confidence" && hasValue)
            confidence = juce::String (argv[++i]).getFloatValue();
        else
            return fail ("usage: quibjov-screenshot --out FILE.png [--set ID=TEXT]... [--input FILE.wav] "
                         "[--detected HZ] [--snapped HZ] [--confidence C]");
    }

    if (outPath.isEmpty())
        return fail ("--out is required");

    auto processor = std::make_unique<QuibjovAudioProcessor>();

    // Applied before any input is rendered, so the processor runs with these settings. A --set
    // with no '=' takes the whole text as the ID and an empty text as the value.
    for (const auto& s : sets)
    {
        const auto id = s.upToFirstOccurrenceOf ("=", false, false);
        const auto text = s.fromFirstOccurrenceOf ("=", false, false);
        auto* parameter = processor->apvts.getParameter (id);
        if (parameter == nullptr)
            return fail ("unknown parameter " + id);
        // The text goes through the parameter's own conversion to its normalised value, and the
        // change notifies listeners as a host change would.
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    if (inputPath.isNotEmpty())
    {
        juce::AudioBuffer<float> input;
        double sampleRate = 0.0;
        if (! readWav (juce::File::getCurrentWorkingDirectory().getChildFile (inputPath), input, sampleRate))
            return fail ("cannot read " + inputPath);
        renderInput (*processor, input, sampleRate);
    }

    // Stored after rendering, so values from the command line override what the input left in the
    // readout.
    if (detected)
        processor->detectedHz.store (*detected);
    if (snapped)
        processor->snappedHz.store (*snapped);
    if (confidence)
        processor->pitchConfidence.store (*confidence);

    // Deleted before the processor below, since the editor is built on the processor and must not
    // outlive it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    if (editor == nullptr)
        return fail ("the processor made no editor");
    editor->setVisible (true);

    // Let the editor's timer tick a few times.
    juce::Timer::callAfterDelay (300, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    editor.reset();
    processor.reset();

    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);
    // Deleted first because a FileOutputStream on an existing file appends to it instead of
    // replacing it.
    outFile.deleteFile();
    juce::FileOutputStream stream (outFile);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return fail ("cannot write " + outPath);

    std::printf ("wrote %s (%d x %d)\n", outFile.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
