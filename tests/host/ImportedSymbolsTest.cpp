// The plug-in's own code takes no elementary function from the C library: the
// engine and the plug-in's own objects import none (they use engine/CrMath.h),
// and the bundles import only the single-precision ones that JUCE's own code
// needs, none of which is on the audio path.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Run.h"

namespace
{
// Every elementary function of <math.h>, without its precision suffix.
const std::set<std::string> kElementary = {
    "exp",   "exp2",  "exp10",  "expm1", "log",   "log2", "log10", "log1p",  "pow",    "sin",
    "cos",   "tan",   "sincos", "asin",  "acos",  "atan", "atan2", "sinh",   "cosh",   "tanh",
    "asinh", "acosh", "atanh",  "cbrt",  "hypot", "erf",  "erfc",  "lgamma", "tgamma",
};

// The elementary functions a binary imports, as the C library names them
// (with any version suffix removed), read with binutils' nm.
std::set<std::string> importedElementary (const std::string& path, bool dynamic)
{
    std::vector<std::string> argv = { "/usr/bin/nm", "--undefined-only", "--format=just-symbols" };
    if (dynamic)
        argv.push_back ("--dynamic");
    argv.push_back (path);
    const auto result = testsupport::run (argv);
    EXPECT_EQ (result.exitCode, 0) << path << ": " << result.err;

    std::set<std::string> found;
    std::istringstream lines (result.out);
    for (std::string name; std::getline (lines, name);)
    {
        name = name.substr (0, name.find ('@'));
        std::string base = name;
        if (! base.empty() && (base.back() == 'f' || base.back() == 'l') && kElementary.count (base) == 0)
            base.pop_back();
        if (kElementary.count (base) != 0)
            found.insert (name);
    }
    return found;
}

std::string joined (const std::set<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += n + " ";
    return text;
}

TEST (ImportedSymbols, TheEngineAndThePluginsOwnObjectsImportNoElementaryFunction)
{
    std::vector<std::string> binaries = { QUIBJOV_ENGINE_LIBRARY };
    std::ifstream objects (QUIBJOV_OWN_OBJECTS_LIST);
    for (std::string path; std::getline (objects, path);)
        if (path.find ("/src/") != std::string::npos) // the plug-in's sources, not JUCE's modules
            binaries.push_back (path);
    ASSERT_GE (binaries.size(), 6u);

    for (const auto& binary : binaries)
        EXPECT_EQ (joined (importedElementary (binary, false)), "") << binary;
}

TEST (ImportedSymbols, TheBundlesImportOnlyWhatJucesOwnCodeNeeds)
{
    // Single precision, from JUCE's modules only:
    //  - atan2f, atanf, hypotf, sincosf, tanf: drawing and text layout
    //    (juce_graphics, its HarfBuzz, juce_gui_basics);
    //  - expf, logf, powf: the skewed parameter ranges' conversion between a
    //    host's normalised value and the value (juce_audio_processors), whose
    //    result is snapped to the parameter's step before the engine sees it;
    //    logf also in juce_audio_utils, which the plug-in does not use.
    const std::set<std::string> juceOnly = { "atan2f", "atanf", "expf", "hypotf", "logf", "powf", "sincosf", "tanf" };
    for (const std::string bundle : { QUIBJOV_VST3_BINARY, QUIBJOV_LV2_BINARY })
    {
        std::set<std::string> single;
        for (const auto& name : importedElementary (bundle, true))
            if (name.back() == 'f')
                single.insert (name);
        EXPECT_EQ (joined (single), joined (juceOnly)) << bundle;
    }
}
} // namespace
