#include "analysis/detect/SolvaranDetector.h"

#include <cmath>

std::vector<KeyProfile> SolvaranDetector::Options::allKeyProfilesList()
{
    return allKeyProfiles();
}

std::vector<KeyProfile> allKeyProfiles()
{
    std::vector<KeyProfile> profiles;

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
            profiles.push_back (normalizeKeyProfile (contour, 83.0));
        }
    }
    return profiles;
}

namespace
{
    /** An option is present when an argument equals its name or is its name followed by "=". */
    struct OptionLookup
    {
        const juce::ArgumentList& arguments;
        juce::String prefix;

        const juce::ArgumentList::Argument* find (const char* suffix) const
        {
            auto name = prefix + suffix;
            for (auto& argument : arguments.arguments)
                if (argument.text == name || argument.text.startsWith (name + "="))
                    return &argument;
            return nullptr;
        }

        bool has (const char* suffix) const { return find (suffix) != nullptr; }

        /** The text after the first "=", empty when there is none. */
        juce::String value (const char* suffix) const
        {
            if (auto* argument = find (suffix))
                if (argument->text.containsChar ('='))
                    return argument->text.fromFirstOccurrenceOf ("=", false, false);
            return {};
        }
    };
}

SolvaranDetector::Options parseAnalysisOptions (const juce::ArgumentList& arguments, const juce::String& prefix)
{
    SolvaranDetector::Options options;
    OptionLookup option { arguments, prefix };

    options.scaledKeyInput = option.has ("-kv7-scaled-input");
    options.levelAnalysisEnabled = ! option.has ("-no-level");
    options.keepBpmAnalysis = option.has ("-bpm-analysis");

    if (option.has ("-key-analysis-segment-seconds"))
    {
        auto seconds = option.value ("-key-analysis-segment-seconds").getDoubleValue();
        if (std::isfinite (seconds) && seconds > 0.0)
            options.keySegmentSeconds = seconds;
    }

    if (option.has ("-key-feature-extractor"))
        parseKeyFeatureExtractor (option.value ("-key-feature-extractor"), options.keyFeatureExtractor);

    // A contour option always selects the calibrated extractor, whatever was asked for above.
    if (option.has ("-key-contour"))
    {
        auto text = option.value ("-key-contour");
        if (option.has ("-key-reference-spl"))
            text << "@" << option.value ("-key-reference-spl");

        KeyProfile profile;
        if (parseKeyProfileId (text, profile))
        {
            options.activeKeyProfile = profile;
            options.keyFeatureExtractor = KeyFeatureExtractor::calibratedQuadrature;
        }
    }

    auto keyOnly = option.has ("-key-only");
    auto bpmOnly = option.has ("-bpm-only");

    if (keyOnly && ! bpmOnly)
        options.bpmAnalysisEnabled = false;
    if (bpmOnly && ! keyOnly)
        options.keyAnalysisEnabled = false;

    return options;
}

bool parseKeyFeatureExtractor (const juce::String& text, KeyFeatureExtractor& extractor)
{
    auto cleaned = text.trim().toLowerCase().replaceCharacter ('_', '-');

    if (cleaned == "legacy-kv7")
        extractor = KeyFeatureExtractor::legacyKv7;
    else if (cleaned == "calibrated-quadrature")
        extractor = KeyFeatureExtractor::calibratedQuadrature;
    else
        return false;

    return true;
}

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
    static const std::vector<int> modes { 0, 4, 5, 2, 3, 1 };
    return modes;
}

bool isDetectorMode (int mode)
{
    return mode >= 0 && mode <= 5;
}
