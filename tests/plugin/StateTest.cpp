// The saved state block: its bytes, round trips, and malformed blocks that
// must leave every parameter as it was.
#include <gtest/gtest.h>

#include "PluginProcessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <random>

#include <pthread.h>

namespace
{
std::vector<float> valuesOf (QuibjovAudioProcessor& p)
{
    // Normalised values in the host's parameter order, so one comparison catches a change in any
    // parameter.
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

juce::MemoryBlock saveState (QuibjovAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (QuibjovAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A state block around the given text: magic, length field, text, zero byte.
juce::MemoryBlock blockWith (const juce::String& text, int lengthField)
{
    juce::MemoryBlock block;
    // false makes the stream write from the block's start rather than append to it.
    juce::MemoryOutputStream out (block, false);
    // writeInt writes little-endian, so these are the four bytes that BlockLayout reads as "VC2!".
    out.writeInt (0x21324356);
    // The length field is written as given, so callers can state a length that disagrees with the
    // text: 0, negative, or larger than the bytes present.
    out.writeInt (lengthField);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The trailing NUL makes a block 8 + n + 1 bytes long for n bytes of text, the layout that
    // BlockLayout checks.
    out.writeByte (0);
    out.flush();
    return block;
}

juce::MemoryBlock blockWith (const juce::String& text)
{
    // The true length is the text's UTF-8 byte count, not its character count.
    return blockWith (text, (int) text.getNumBytesAsUTF8());
}

void setValue (QuibjovAudioProcessor& p, const char* id, float realValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (realValue));
}

float realValue (QuibjovAudioProcessor& p, const char* id)
{
    // The real value, in the parameter's own units.
    return p.apvts.getRawParameterValue (id)->load();
}

// Runs `work` on a thread with the given stack size and waits for it; a
// thread still running after 10 s (a hang) ends the test program.
void onThreadWithStack (size_t stackBytes, const std::function<void()>& work, const char* what)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    // The stack size is fixed before the thread starts, so a parser that recurses deeply would
    // overflow it.
    pthread_attr_setstacksize (&attributes, stackBytes);
    pthread_t thread;
    // A lambda with no captures converts to the plain function pointer pthread_create needs; the
    // work arrives through the void* argument.
    auto run = [] (void* argument) -> void*
    {
        (*static_cast<const std::function<void()>*> (argument))();
        return nullptr;
    };
    // The const_cast only fits the void* parameter; run reads the work and never changes it.
    ASSERT_EQ (pthread_create (&thread, &attributes, run, const_cast<std::function<void()>*> (&work)), 0);
    timespec deadline {};
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline, hence now plus 10 s.
    clock_gettime (CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    if (pthread_timedjoin_np (thread, nullptr, &deadline) != 0)
    {
        std::fprintf (stderr, "%s: the restore did not return within 10 s\n", what);
        // A thread stuck in a restore cannot be joined and still uses the processor, so the whole
        // program stops instead of letting the test go on.
        std::abort();
    }
    pthread_attr_destroy (&attributes);
}

// A processor with several values away from their defaults.
struct StateTest : ::testing::Test
{
    QuibjovAudioProcessor p;
    void SetUp() override
    {
        // Every value here differs from its default: key 2 against 9, the Custom scale, cust1 on,
        // glide 123.4 against 60, output -6.5 against 0, tune on, mix 0.5 against 1.
        setValue (p, "key", 2);
        setValue (p, "scale", 8);
        setValue (p, "cust1", 1);
        setValue (p, "glide", 123.4f);
        setValue (p, "output", -6.5f);
        setValue (p, "tune", 1);
        setValue (p, "mix", 0.5f);
    }
};
} // namespace

TEST_F (StateTest, BlockLayout)
{
    QuibjovAudioProcessor fresh;
    const auto block = saveState (fresh);
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = (int) block.getSize();

    // There must be more than the 8 header bytes and the closing NUL, so at least one byte of
    // text.
    ASSERT_GT (size, 9);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length field counts the text only: the total size minus 8 header bytes and 1 NUL.
    EXPECT_EQ ((int) juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, size - 9);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // One line: the XML declaration, a space, then the root, whose first child is cust0.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUIBJOV><PARAM id=\"cust0\" value=\""));
    EXPECT_TRUE (text.endsWith ("/></QUIBJOV>"));

    // Children are sorted by ID as strings, so cust10 and cust11 come before cust2.
    const juce::StringArray ascending { "cust0",  "cust1", "cust10", "cust11", "cust2", "cust3",  "cust4",
                                        "cust5",  "cust6", "cust7",  "cust8",  "cust9", "detune", "drive",
                                        "envmod", "glide", "key",    "match",  "mix",   "output", "reso",
                                        "scale",  "sub",   "synth",  "tone",   "tune",  "verb" };
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 27);
    int index = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        // id must be the first attribute and value the second.
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), ascending[index++]);
    }
    // Values are stored as real values, not normalised: glide's default 60 and key index 9, each
    // with one decimal.
    EXPECT_TRUE (text.contains ("<PARAM id=\"glide\" value=\"60.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"key\" value=\"9.0\"/>")) << text;
}

TEST_F (StateTest, RoundTripIntoAnotherInstance)
{
    const auto block = saveState (p);
    QuibjovAudioProcessor other;
    restore (other, block);
    // Every normalised value matches exactly, and the real values are the ones set in SetUp.
    EXPECT_EQ (valuesOf (other), valuesOf (p));
    EXPECT_FLOAT_EQ (realValue (other, "glide"), 123.4f);
    EXPECT_FLOAT_EQ (realValue (other, "output"), -6.5f);
    EXPECT_FLOAT_EQ (realValue (other, "key"), 2.0f);
    EXPECT_EQ (realValue (other, "tune"), 1.0f);

    // Saving again gives the same bytes.
    EXPECT_EQ (saveState (other), block);
}

TEST_F (StateTest, MalformedBlocksChangeNothing)
{
    const auto good = saveState (p);
    // The text without the 8-byte header and the final NUL, reused below to build blocks whose
    // header lies.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);
    QuibjovAudioProcessor target;
    // target is fresh, so before holds the defaults, which differ from good's values in key,
    // scale, glide and more, and an accepted block would show.
    const auto before = valuesOf (target);

    auto withMagic = [&] (const char* magic)
    {
        auto block = good;
        // Only the four magic bytes change; the length and the text stay valid.
        block.copyFrom (magic, 0, 4);
        return block;
    };
    auto truncated = [&] (size_t size)
    {
        // Keeps the first size bytes, cutting the NUL and part of the text or the header.
        juce::MemoryBlock block (good.getData(), size);
        return block;
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "wrong magic", withMagic ("VC1!") },
        { "length 0", blockWith (text, 0) },
        { "negative length", blockWith (text, -5) },
        { "cut-off XML", blockWith (text.substring (0, text.length() / 2)) },
        { "cut-off block", truncated (good.getSize() / 2) },
        { "other root tag", blockWith (text.replace ("QUIBJOV", "OTHER")) },
        { "not XML", blockWith ("just some text") },
        { "8 bytes", truncated (8) },
        { "4 bytes", truncated (4) },
        { "empty", juce::MemoryBlock() },
    };
    // All cases run on the same target, so a block that changed anything would also show in every
    // later check.
    for (const auto& [name, block] : cases)
    {
        restore (target, block);
        EXPECT_EQ (valuesOf (target), before) << name;
    }
    // A null pointer with size 0 is refused as well.
    target.setStateInformation (nullptr, 0);
    EXPECT_EQ (valuesOf (target), before);
}

// Blocks that would cost a parser unbounded stack, time or memory, or that
// once hung JUCE's parser, are refused like any malformed block, at once.
TEST_F (StateTest, HostileBlocksAreRefused)
{
    QuibjovAudioProcessor target;
    const auto before = valuesOf (target);

    // Wraps one PARAM that sets key to 2 in depth <a> elements inside the root; with closed false
    // the wrappers stay open.
    auto nested = [] (int depth, bool closed)
    {
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUIBJOV>");
        for (int i = 0; i < depth; ++i)
            text << "<a>";
        text << "<PARAM id=\"key\" value=\"2\"/>";
        if (closed)
            for (int i = 0; i < depth; ++i)
                text << "</a>";
        return text + "</QUIBJOV>";
    };
    // b expands to eight copies of a, so both values would read as numbers if the entities were
    // expanded.
    const juce::String entities (
        "<?xml version=\"1.0\"?><!DOCTYPE QUIBJOV [<!ENTITY a \"2\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<QUIBJOV><PARAM id=\"key\" value=\"&a;\"/><PARAM id=\"glide\" value=\"&b;\"/></QUIBJOV>");
    const juce::String hugeAttribute = "<QUIBJOV><PARAM id=\"key\" value=\"2\" note=\""
                                       + juce::String::repeatedString ("x", 100000) + "\"/></QUIBJOV>";

    // 19 bytes with two NULs: sized by hand, not up to the first NUL.
    static constexpr char notUtf8[] = "VC2!\xd3\x05\0\0<?\xff\xff\xff\xff\xff\xffn?>";
    // nested(8) is the root plus eight <a> levels, nine in all, and is refused; nested(3) further
    // down is let through.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "26000 levels, well formed", blockWith (nested (26000, true)) },
        { "26000 levels, left open", blockWith (nested (26000, false)) },
        { "nine levels", blockWith (nested (8, true)) },
        { "entity declarations", blockWith (entities) },
        { "100 KB attribute", blockWith (hugeAttribute) },
        { "bytes that are not UTF-8", juce::MemoryBlock (notUtf8, sizeof (notUtf8) - 1) },
        { "a value whose exponent overflows",
          blockWith ("<QUIBJOV><PARAM id=\"output\" value=\"1e99999999999\"/></QUIBJOV>") },
        { "a name given twice, then NaN",
          blockWith ("<QUIBJOV><PARAM id=\"mix\" value=\"0.5\"/><PARAM id=\"mix\" value=\"nan\"/></QUIBJOV>") },
        { "an attribute given twice",
          blockWith ("<QUIBJOV><PARAM id=\"glide\" value=\"123.4\" value=\"6.25\"/></QUIBJOV>") },
        { "a processing instruction between text", blockWith ("<QUIBJOV>a<?x?>b</QUIBJOV>") },
        { "a double quote in a tag, then a processing instruction", blockWith ("<QUIBJOV>t<c\"a<?p?>b</QUIBJOV>") },
        { "an exclamation mark in a tag, then a processing instruction", blockWith ("<QUIBJOV>t<c!a<?p?>b</QUIBJOV>") },
        { "a single quote in a tag, then a processing instruction", blockWith ("<QUIBJOV>t<c'a<?p?>b</QUIBJOV>") },
        { "a processing instruction inside an attribute name",
          blockWith (
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUIBJOV><PARAM valu id=\"miBJOV>a<?x?>b</QUIBJOe=\"1.0\"/>"
              "<PARAM id=\"key\" value=\"2\"/></QUIBJOV>") },
        { "text after the root", blockWith ("<QUIBJOV><PARAM id=\"key\" value=\"2\"/></QUIBJOV>x") },
        { "an undeclared entity", blockWith ("<QUIBJOV><PARAM id=\"key\" value=\"&two;\"/></QUIBJOV>") },
    };
    for (const auto& [name, block] : cases)
    {
        // On a host thread with a modest stack, as a DAW's loader may use.
        const auto& data = block;
        // The time covers thread start, the restore and the join.
        const auto started = std::chrono::steady_clock::now();
        onThreadWithStack (
            512 * 1024, [&] { restore (target, data); }, name);
        const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ (valuesOf (target), before) << name;
        // Each block must be refused in under one second of wall time.
        EXPECT_LT (took, 1.0) << name << ": a hostile block is refused at once, not worked through";
    }

    // What the limits still let through: a little nesting, and a few thousand
    // repeated elements, of which the last for each parameter wins; and what
    // XML allows around the document: comments, processing instructions,
    // character references, CDATA.
    restore (target, blockWith (nested (3, true)));
    // A PARAM nested inside <a> is not a child of the root, so it is ignored and key stays 9.
    EXPECT_EQ (valuesOf (target), before) << "ignored children";
    // A comment, processing instructions before and after the root, stray text, CDATA and a
    // character reference are all accepted; &#49; reads as 1, so glide becomes 123.5.
    restore (target, blockWith ("<?xml version=\"1.0\"?><!-- c --><QUIBJOV>x<?y?><![CDATA[<z>]]>"
                                "<PARAM id=\"glide\" value=\"&#49;23.5\"/></QUIBJOV><?after?>"));
    EXPECT_FLOAT_EQ (realValue (target, "glide"), 123.5f);
    // 2000 unknown X elements stay within the limits, and the PARAM after them is applied.
    juce::String repeated ("<QUIBJOV>");
    for (int i = 0; i < 2000; ++i)
        repeated << "<X id=\"x" << i << "\"/>";
    restore (target, blockWith (repeated + "<PARAM id=\"key\" value=\"4\"/></QUIBJOV>"));
    EXPECT_EQ (realValue (target, "key"), 4.0f);
}

// A restored document may carry children and attributes that name no
// parameter; even when they make the state too large to restore, what the
// plug-in saves still restores every value.
TEST_F (StateTest, SavedStateAlwaysRestores)
{
    // 1000 unknown children, each with an attribute of ten double quotes written inside single
    // quotes.
    juce::String padded ("<QUIBJOV>");
    for (int i = 0; i < 1000; ++i)
        padded << "<X id=\"x" << i << "\" q='\"\"\"\"\"\"\"\"\"\"'/>";
    // The restore keeps these children, as LenientRestores shows for an unknown element, so they
    // go along in the next save.
    restore (p, blockWith (padded + "</QUIBJOV>"));
    // A change made after the padded restore, which the saved state must carry.
    setValue (p, "glide", 222.2f);

    QuibjovAudioProcessor target;
    restore (target, saveState (p));
    EXPECT_EQ (valuesOf (target), valuesOf (p));
    // 222.2 is snapped to glide's 0.1 step in float, hence the tolerance.
    EXPECT_NEAR (realValue (target, "glide"), 222.2f, 1e-3f);
}

TEST_F (StateTest, LenientRestores)
{
    const auto good = saveState (p);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    { // Root tag in another letter case.
        QuibjovAudioProcessor target;
        // The root tag matches in any letter case.
        restore (target, blockWith (text.replace ("QUIBJOV", "quibjov")));
        EXPECT_EQ (valuesOf (target), valuesOf (p));
    }
    { // A length field larger than the block is cut to the bytes present.
        QuibjovAudioProcessor target;
        // The length field claims 1000 bytes more than are present; the restore uses the bytes
        // that are there.
        restore (target, blockWith (text, (int) text.getNumBytesAsUTF8() + 1000));
        EXPECT_EQ (valuesOf (target), valuesOf (p));
    }
    { // Missing element keeps the current value; an element without a value takes the default;
        // out-of-range values are limited; unknown ids are ignored.
        QuibjovAudioProcessor target;
        // drive is absent from the document, so its 0.9 must survive; sub appears without a value.
        setValue (target, "drive", 0.9f);
        setValue (target, "sub", 0.1f);
        restore (target,
                 blockWith ("<QUIBJOV><PARAM id=\"output\" value=\"99\"/><PARAM id=\"sub\"/>"
                            "<PARAM id=\"glide\" value=\"-5\"/><PARAM id=\"nonsense\" value=\"1\"/></QUIBJOV>"));
        // 99 is limited to output's top, 12 dB.
        EXPECT_FLOAT_EQ (realValue (target, "output"), 12.0f);
        // sub, given no value, takes its default of 0.4, not its earlier 0.1.
        EXPECT_FLOAT_EQ (realValue (target, "sub"), 0.4f);
        // -5 ms is limited to glide's start.
        EXPECT_FLOAT_EQ (realValue (target, "glide"), 0.0f);
        EXPECT_FLOAT_EQ (realValue (target, "drive"), 0.9f);
        // key is not mentioned either, so it keeps its default of 9.
        EXPECT_FLOAT_EQ (realValue (target, "key"), 9.0f);

        // The kept values are written back as children appended at the end.
        const auto saved = saveState (target);
        const auto savedText =
            juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
        // The unknown element is saved as it came, and the parameters the document left out follow
        // it, starting with key.
        EXPECT_TRUE (savedText.contains ("<PARAM id=\"nonsense\" value=\"1\"/><PARAM id=\"key\"")) << savedText;
        EXPECT_TRUE (savedText.contains ("<PARAM id=\"drive\" value=\"0.9")) << savedText;
    }
    { // Values that are not numbers.
        QuibjovAudioProcessor target;
        // NaN, infinity and non-number text must each still leave the parameter inside its range.
        restore (target, blockWith ("<QUIBJOV><PARAM id=\"output\" value=\"nan\"/><PARAM id=\"mix\" value=\"inf\"/>"
                                    "<PARAM id=\"drive\" value=\"loud\"/></QUIBJOV>"));
        for (const char* id : { "output", "mix", "drive" })
        {
            const auto value = realValue (target, id);
            const auto& range = target.apvts.getParameterRange (id);
            EXPECT_TRUE (value >= range.start && value <= range.end) << id << " = " << value;
        }
    }
}

// Random and mutated blocks: never a crash, and no value changes unless the
// block is well formed (magic, positive length, XML whose root is QUIBJOV).
TEST_F (StateTest, RandomAndMutatedBlocks)
{
    const auto good = saveState (p);
    // The fixed seed makes a build try the same 3000 blocks on every run, so a failing round can
    // be replayed.
    std::mt19937 rng (1234);
    auto randomInt = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

    // The acceptance rule: more than 8 bytes, the magic, a positive length, text cut to the bytes
    // present, and XML whose root is QUIBJOV in any letter case.
    auto wellFormed = [] (const juce::MemoryBlock& block)
    {
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto size = (int) block.getSize();
        if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
            return false;
        const auto n = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (n <= 0)
            return false;
        // The same cut as the lenient restore: the smaller of the length field and the bytes after
        // the header.
        const auto text = juce::String::fromUTF8 (bytes + 8, juce::jmin (n, size - 8));
        const auto xml = juce::parseXML (text);
        return xml != nullptr && xml->getTagName().equalsIgnoreCase ("QUIBJOV");
    };

    QuibjovAudioProcessor target;
    int wellFormedCount = 0;
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock block;
        // One round in four is up to 64 random bytes, and about half of those with at least 4
        // bytes get the magic, so the length and text checks are reached too.
        if (round % 4 == 0)
        {
            block.setSize ((size_t) randomInt (0, 64));
            for (size_t i = 0; i < block.getSize(); ++i)
                block[i] = (char) randomInt (0, 255);
            if (block.getSize() >= 4 && randomInt (0, 1) == 0)
                block.copyFrom ("VC2!", 0, 4);
        }
        else
        {
            block = good;
            // Other rounds mutate the good block 1 to 4 times: a random byte, a truncation, a
            // single bit flip, or a removed run of up to 16 bytes.
            for (int m = randomInt (1, 4); m > 0; --m)
            {
                const auto at = (size_t) randomInt (0, (int) block.getSize() - 1);
                switch (randomInt (0, 3))
                {
                    case 0:
                        block[at] = (char) randomInt (0, 255);
                        break;
                    case 1:
                        block.setSize (at);
                        break;
                    case 2:
                        block[at] = (char) (block[at] ^ (1 << randomInt (0, 7)));
                        break;
                    default:
                        block.removeSection (at, (size_t) randomInt (1, 16));
                        break;
                }
                // An empty block leaves no position for the next mutation, since randomInt(0, -1)
                // is not a valid range.
                if (block.getSize() == 0)
                    break;
            }
        }

        const auto before = valuesOf (target);
        restore (target, block);
        // Well-formed blocks may change values, so they are only counted.
        if (wellFormed (block))
            ++wellFormedCount;
        else
            ASSERT_EQ (valuesOf (target), before) << "round " << round;
        // Whatever the block, every normalised value stays within 0 to 1.
        for (auto value : valuesOf (target))
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << "round " << round;
    }
    // At least one mutated block must stay well formed, so the accepting path is exercised too.
    EXPECT_GT (wellFormedCount, 0);
}

// Blocks the plug-in saved before it read states with a parser of its own
// (kept as fuzz seeds) restore the very values they hold; a parameter a block
// leaves out keeps its value.
TEST (StateHistory, EarlierSavedBlocksRestoreTheirValues)
{
    // Blocks from the fuzz corpus: defaults, changed values, a lower-case root, missing
    // parameters, and a length field past the end.
    for (const char* name : { "default", "changed", "lower-case-root", "missing-params", "length-too-long" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock block;
        ASSERT_TRUE (juce::File (QUIBJOV_FUZZ_CORPUS "/plugin_state").getChildFile (name).loadFileAsData (block));
        // JUCE's own binary reader gives the expected values independently of the processor's
        // parser.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);

        QuibjovAudioProcessor processor;
        // Every parameter is pushed away: below 0.5 normalised goes to 0.9, otherwise to 0.1, so
        // each restored value shows.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.9f : 0.1f);
        auto held = [&processor] (const juce::RangedAudioParameter& p)
        { return processor.apvts.getRawParameterValue (p.paramID)->load(); };
        // Real values from before the restore, for the parameters a block leaves out.
        std::map<juce::String, float> before;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                before[ranged->paramID] = held (*ranged);
        restore (processor, block);

        int mentioned = 0;
        for (auto* p : processor.getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            ASSERT_NE (parameter, nullptr);
            // The first child whose id names this parameter; null means the block leaves it out.
            const auto* element = xml->getChildByAttribute ("id", parameter->paramID);
            if (element == nullptr)
            {
                EXPECT_EQ (held (*parameter), before[parameter->paramID]) << parameter->paramID;
                continue;
            }
            ++mentioned;
            // As the parameter holds any value a state gives it: through its
            // normalised form, snapped to its step.
            const auto wanted = (float) element->getDoubleAttribute ("value");
            // Exact equality holds because the expected value takes the same normalise-and-snap
            // path the parameter applies.
            EXPECT_EQ (held (*parameter), parameter->convertFrom0to1 (parameter->convertTo0to1 (wanted)))
                << parameter->paramID;
        }
        // Each block must name at least one parameter, or only the kept values would be checked.
        EXPECT_GT (mentioned, 0);
    }
}
