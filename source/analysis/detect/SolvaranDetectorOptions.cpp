/*
 * Turns the arguments that carry a mode's prefix into detection options, describes those same
 * options in a table, and checks the contour and level pair. All three build option names from one
 * set of suffixes, and the parser and the checker read arguments through one lookup. The parser
 * reports nothing and keeps the earlier setting when a value is unusable, so error text for a bad
 * contour or level comes only from the checker. The profile list, the extractor names and the mode
 * numbers also live here.
 */
#include "analysis/detect/SolvaranDetector.h"
#include "analysis/detect/SolvaranAnalysisOptions.h"

#include <cmath>

std::vector<KeyProfile> SolvaranDetector::Options::allKeyProfilesList()
{
    return allKeyProfiles();
}

std::vector<KeyProfile> allKeyProfiles()
{
    std::vector<KeyProfile> profiles;

    // A contour that depends on level gives one profile per reference preset, any other gives
    // exactly one. The order here is also the order in which checkAnalysisOptions lists the ids.
    for (auto contour : { KeyContourType::none, KeyContourType::ecma418,
                          KeyContourType::iso226_2003, KeyContourType::iso226_2023 })
    {
        if (keyContourDependsOnLevel (contour))
        {
            for (auto& preset : referenceSplPresets())
                profiles.push_back (normalizeKeyProfile (contour, preset.spl));
        }
        else
        {
            // The level makes no difference to this contour, so one fixed value stands in for the
            // presets and avoids duplicate entries.
            profiles.push_back (normalizeKeyProfile (contour, 83.0));
        }
    }
    return profiles;
}

namespace
{
    // The suffixes written after a mode's prefix; parseAnalysisOptions and the modes' option
    // tables (analysisCommandLineOptions) both name them from here.
    const char* const scaledInputSuffix = "-kv7-scaled-input";
    const char* const noLevelSuffix = "-no-level";
    const char* const bpmAnalysisSuffix = "-bpm-analysis";
    const char* const segmentSecondsSuffix = "-key-analysis-segment-seconds";
    const char* const featureExtractorSuffix = "-key-feature-extractor";
    const char* const keyContourSuffix = "-key-contour";
    const char* const referenceSplSuffix = "-key-reference-spl";
    const char* const keyOnlySuffix = "-key-only";
    const char* const bpmOnlySuffix = "-bpm-only";

    /** An option is present when an argument equals its name or is its name followed by "=". */
    struct OptionLookup
    {
        // Held by reference, so the list must outlive the lookup and any pointer find returns.
        const juce::ArgumentList& arguments;
        juce::String prefix;

        const juce::ArgumentList::Argument* find (const char* suffix) const
        {
            auto name = prefix + suffix;
            // Requiring equality or a following "=" keeps a longer option that merely starts with
            // this name from matching. The first match wins, so a repeated option has no effect.
            for (auto& argument : arguments.arguments)
                if (argument.text == name || argument.text.startsWith (name + "="))
                    return &argument;
            return nullptr;
        }

        bool has (const char* suffix) const { return find (suffix) != nullptr; }

        /** The text after the first "=", empty when there is none. */
        juce::String value (const char* suffix) const
        {
            // A bare option and one ending in "=" both give empty text; has tells them from an
            // absent option.
            if (auto* argument = find (suffix))
                if (argument->text.containsChar ('='))
                    return argument->text.fromFirstOccurrenceOf ("=", false, false);
            return {};
        }
    };

    /** The key profile id the contour options spell ("iso226-2023@79"). */
    juce::String keyProfileText (const OptionLookup& option)
    {
        // With no level option the text has no "@" part, and parseKeyProfileId decides whether the
        // contour may stand alone.
        auto text = option.value (keyContourSuffix);
        if (option.has (referenceSplSuffix))
            text << "@" << option.value (referenceSplSuffix);
        return text;
    }

    bool isPositiveSeconds (const juce::String& text)
    {
        // The character check refuses signs and exponents, so "1.5" passes while "-2" and "1e3" do
        // not. Empty text reads as 0 and fails the last test.
        const auto trimmed = text.trim();
        const auto seconds = trimmed.getDoubleValue();
        return trimmed.containsOnly ("0123456789.") && std::isfinite (seconds) && seconds > 0.0;
    }
}

SolvaranDetector::Options parseAnalysisOptions (const juce::ArgumentList& arguments, const juce::String& prefix)
{
    SolvaranDetector::Options options;
    OptionLookup option { arguments, prefix };

    options.scaledKeyInput = option.has (scaledInputSuffix);
    options.levelAnalysisEnabled = ! option.has (noLevelSuffix);
    options.keepBpmAnalysis = option.has (bpmAnalysisSuffix);

    if (option.has (segmentSecondsSuffix))
    {
        // Text that is not a number reads as 0, so it leaves the default segment length in place.
        auto seconds = option.value (segmentSecondsSuffix).getDoubleValue();
        if (std::isfinite (seconds) && seconds > 0.0)
            options.keySegmentSeconds = seconds;
    }

    // The result can be ignored because unknown text leaves the extractor as it was.
    if (option.has (featureExtractorSuffix))
        parseKeyFeatureExtractor (option.value (featureExtractorSuffix), options.keyFeatureExtractor);

    // A contour option always selects the calibrated extractor, whatever was asked for above.
    if (option.has (keyContourSuffix))
    {
        KeyProfile profile;
        // Profile and extractor change together, and only when the id parses; otherwise the
        // extractor chosen above stands.
        if (parseKeyProfileId (keyProfileText (option), profile))
        {
            options.activeKeyProfile = profile;
            options.keyFeatureExtractor = KeyFeatureExtractor::calibratedQuadrature;
        }
    }

    auto keyOnly = option.has (keyOnlySuffix);
    auto bpmOnly = option.has (bpmOnlySuffix);

    // Each option switches off the other analysis. Given together they cancel out and both
    // analyses keep their defaults, so the pair can never switch off everything.
    if (keyOnly && ! bpmOnly)
        options.bpmAnalysisEnabled = false;
    if (bpmOnly && ! keyOnly)
        options.keyAnalysisEnabled = false;

    return options;
}

PluginCommandLineOptions analysisCommandLineOptions (const juce::String& prefix)
{
    using Value = PluginCommandLineOption::Value;

    // The extractor check calls the real parser with a throwaway target, so the table accepts
    // exactly the names that parsing does.
    return {
        commandLineFlag (prefix + scaledInputSuffix),
        commandLineFlag (prefix + noLevelSuffix),
        commandLineFlag (prefix + bpmAnalysisSuffix),
        { prefix + segmentSecondsSuffix, Value::required, "a number of seconds above 0", "<seconds>", {}, isPositiveSeconds },
        { prefix + featureExtractorSuffix, Value::required, "legacy-kv7 or calibrated-quadrature", "<extractor>", {},
          [] (const juce::String& text) { KeyFeatureExtractor ignored {}; return parseKeyFeatureExtractor (text, ignored); } },
        // Judged together by checkAnalysisOptions: a level is valid only for some contours.
        { prefix + keyContourSuffix, Value::required, "a key contour: none, ecma418, iso226-2003 or iso226-2023", "<contour>", {}, nullptr },
        { prefix + referenceSplSuffix, Value::required, "a reference level in dB SPL", "<level>", {}, nullptr },
        commandLineFlag (prefix + keyOnlySuffix),
        commandLineFlag (prefix + bpmOnlySuffix),
    };
}

juce::Result checkAnalysisOptions (const juce::ArgumentList& arguments, const juce::String& prefix)
{
    const OptionLookup option { arguments, prefix };

    // A level means nothing without a contour to apply it to, so alone it is an error; with
    // neither given there is nothing to check.
    if (! option.has (keyContourSuffix))
    {
        if (option.has (referenceSplSuffix))
            return juce::Result::fail (prefix + referenceSplSuffix + " is the level of " + prefix + keyContourSuffix
                                       + ", which is not given.");

        return juce::Result::ok();
    }

    // Builds and parses the id just as parseAnalysisOptions does, so a pair that passes here is
    // one that takes effect there.
    if (KeyProfile profile; parseKeyProfileId (keyProfileText (option), profile))
        return juce::Result::ok();

    juce::StringArray ids;
    for (const auto& profile : allKeyProfiles())
        ids.add (keyProfileId (profile));

    // Repeats the options as the user gave them, not the joined "@" id, which was never typed.
    auto given = prefix + keyContourSuffix + "=" + option.value (keyContourSuffix);
    if (option.has (referenceSplSuffix))
        given << " with " << prefix << referenceSplSuffix << "=" << option.value (referenceSplSuffix);

    return juce::Result::fail (given + " names no key profile; the profiles are " + ids.joinIntoString (", ")
                               + " (the number after \"@\" is the reference level in dB SPL).");
}

// Returns false and leaves the extractor untouched when the text names none.
bool parseKeyFeatureExtractor (const juce::String& text, KeyFeatureExtractor& extractor)
{
    // Spaces around the name, case and underscores are forgiven: " Legacy_KV7 " becomes
    // "legacy-kv7".
    auto cleaned = text.trim().toLowerCase().replaceCharacter ('_', '-');

    if (cleaned == "legacy-kv7")
        extractor = KeyFeatureExtractor::legacyKv7;
    else if (cleaned == "calibrated-quadrature")
        extractor = KeyFeatureExtractor::calibratedQuadrature;
    else
        return false;

    return true;
}

// Gives the spelling parseKeyFeatureExtractor reads back; a value outside the enumeration gives
// empty text.
juce::String keyFeatureExtractorId (KeyFeatureExtractor extractor)
{
    switch (extractor)
    {
        case KeyFeatureExtractor::legacyKv7:            return "legacy-kv7";
        case KeyFeatureExtractor::calibratedQuadrature: return "calibrated-quadrature";
    }
    return {};
}

const std::vector<int>& detectorModes()
{
    // Deliberately not in numeric order, so callers must not take a position for a mode number.
    // Built once, so the returned reference stays valid.
    static const std::vector<int> modes { 0, 4, 5, 2, 3, 1 };
    return modes;
}

bool isDetectorMode (int mode)
{
    // This range covers the same six numbers as detectorModes; a mode added there must widen it
    // too.
    return mode >= 0 && mode <= 5;
}
