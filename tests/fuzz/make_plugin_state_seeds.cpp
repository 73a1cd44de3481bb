// Writes the seed corpus of fuzz_plugin_state: states the plug-in saves
// itself (its defaults, many values changed), and the same blocks damaged
// the ways a host or a hand-edited preset might damage them.
//   quibjov_fuzz_seeds --make-seeds DIR

#include "PluginProcessor.h"

#include <iostream>
#include <utility>
#include <vector>

namespace
{
// Returns whatever getStateInformation writes for the processor's current values; main takes one
// at the defaults and one after changing them.
juce::MemoryBlock saveState (QuibjovAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The document inside a saved block.
juce::String textOf (const juce::MemoryBlock& block)
{
    // Skips the eight header bytes (magic, then length) and leaves the trailing zero out of the
    // size, so a 100-byte block gives 91 bytes of text; the block must be at least 9 bytes long.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// A block around `text`, as copyXmlToBinary writes one.
juce::MemoryBlock blockWith (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The magic number, then the text's length in UTF-8 bytes rather than characters; JUCE's
    // output stream writes both little-endian.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

void setValue (QuibjovAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The value is in the parameter's own units, such as milliseconds, decibels or a choice index,
    // and is mapped to 0..1 first; the id must name a parameter of the tree.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3 || juce::String (argv[1]) != "--make-seeds")
    {
        std::cerr << "usage: quibjov_fuzz_seeds --make-seeds DIR\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (! folder.createDirectory())
        return 1;

    QuibjovAudioProcessor processor;
    const auto defaults = saveState (processor);

    setValue (processor, "tune", 1);
    setValue (processor, "key", 2);
    // Choice 8 is the one the editor tests list as Custom, set here along with the custom degree
    // toggles below.
    setValue (processor, "scale", 8);
    for (const auto* id : { "cust1", "cust4", "cust8", "cust11" })
        setValue (processor, id, 1);
    setValue (processor, "glide", 123.4f);
    setValue (processor, "synth", 0.7f);
    setValue (processor, "detune", 30.5f);
    setValue (processor, "sub", 0.3f);
    setValue (processor, "tone", 4321.0f);
    setValue (processor, "reso", 6.25f);
    setValue (processor, "drive", 0.9f);
    setValue (processor, "mix", 0.5f);
    setValue (processor, "output", -6.5f);
    setValue (processor, "match", 0);
    const auto changed = saveState (processor);
    // The replacements below match exact attribute text in this document; one that finds no match
    // leaves its seed identical to the changed state.
    const auto text = textOf (changed);

    // Only every other parameter, the rest left out.
    auto sparse = juce::parseXML (text);
    // Walks down from the last child in steps of two, so a removal never shifts an index still to
    // visit: with five children it removes 4, 2 and 0 and keeps 1 and 3.
    for (int i = sparse->getNumChildElements() - 1; i >= 0; i -= 2)
        sparse->removeChildElement (sparse->getChildElement (i), true);

    auto lengthTooLong = changed;
    // Byte 4 is the low byte of the little-endian length; setting it to 0xff makes the stated
    // length exceed the text unless that byte was 0xff already.
    lengthTooLong[4] = (char) 0xff;

    // Each name becomes a file in DIR; truncated halves the block and so loses its trailing zero,
    // and plain-xml has no header at all.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> seeds {
        { "default", defaults },
        { "changed", changed },
        { "missing-params", blockWith (sparse->toString (juce::XmlElement::TextFormat().singleLine())) },
        { "empty-root", blockWith ("<QUIBJOV/>") },
        { "nan-values", blockWith (text.replace ("value=\"0.5\"", "value=\"nan\"")
                                       .replace ("value=\"123.4", "value=\"-inf")
                                       .replace ("value=\"1.0\"", "value=\"NaN\"")) },
        { "huge-values",
          blockWith (text.replace ("value=\"2.0\"", "value=\"1e300\"").replace ("value=\"0.5\"", "value=\"-1e38\"")) },
        { "text-values", blockWith (text.replace ("value=\"0.5\"", "value=\"half\"")) },
        { "lower-case-root", blockWith (text.replace ("QUIBJOV", "quibjov")) },
        { "other-root", blockWith (text.replace ("QUIBJOV", "OTHER")) },
        { "nested", blockWith ("<QUIBJOV><PARAM id=\"mix\"><PARAM id=\"mix\" value=\"0.25\"/></PARAM>"
                               "<PARAM id=\"mix\" value=\"0.75\"/></QUIBJOV>") },
        { "length-too-long", lengthTooLong },
        { "truncated", juce::MemoryBlock (changed.getData(), changed.getSize() / 2) },
        { "plain-xml", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) },
    };
    // A failed write exits with 1 and leaves any seeds already written.
    for (const auto& [name, block] : seeds)
        if (! folder.getChildFile (name).replaceWithData (block.getData(), block.getSize()))
            return 1;
    return 0;
}
