/*
 * Turns loudness records into JSON and back, and works out the gain from a measured level to a
 * target. Both public readers go through one template, so parsed JSON and stored rows meet the
 * same checks in the same order: algorithm and version, presence of the members, contour, then the
 * values together. The writer makes no such checks, so a caller that needs the record to be
 * readable again has to validate it first.
 */
#include "model/records/WeightedLevelAnalysis.h"
#include <limits>

#include <cmath>

namespace
{
    // Both constants are written into each record and demanded on reading, so changing either
    // makes records stored earlier fail as unsupported.
    const juce::String algorithmId ("zov-weighted-level-analysis");
    constexpr int formatVersion = 1;

    const char* const unsupportedAnalysis = "Unsupported loudness distribution analysis";
    const char* const incompleteAnalysis = "Incomplete loudness distribution analysis";
    const char* const unsupportedContour = "Unsupported loudness contour";
    const char* const invalidAnalysis = "Invalid loudness distribution analysis";

    // integratedLufs is not listed because the writer leaves it out when it is not finite.
    const char* const requiredMembers[] = { "contour", "windowSeconds", "hopSeconds", "lowerPercentile", "upperPercentile",
                                            "absoluteGateDb", "distributionLevelDb", "lowerPercentileLevelDb",
                                            "upperPercentileLevelDb", "momentaryMeasurementCount" };
}

// The unsigned cast lets one comparison refuse both ends of the contour range, as a negative value
// would become huge. Percentiles are fractions, so 0.95 passes and 95 fails. Levels of -20, -14
// and -9 pass in the order lower, distribution, upper; a distribution level of -8 there fails.
// integratedLufs is not examined, since minus infinity is allowed in it.
bool isValidLevelAnalysis (const WeightedLevelAnalysis& a)
{
    // Written as positive comparisons so that NaN in any field fails.
    return (std::uint32_t) a.contour <= 4u
        && a.windowSeconds > 0.0 && a.hopSeconds > 0.0
        && 0.0 <= a.lowerPercentile && a.lowerPercentile <= a.upperPercentile && a.upperPercentile <= 1.0
        && std::isfinite (a.absoluteGateDb) && std::isfinite (a.distributionLevelDb)
        && std::isfinite (a.lowerPercentileLevelDb) && std::isfinite (a.upperPercentileLevelDb)
        && a.lowerPercentileLevelDb <= a.distributionLevelDb && a.distributionLevelDb <= a.upperPercentileLevelDb
        && a.momentaryMeasurementCount > 0;
}

juce::var levelAnalysisToJson (const WeightedLevelAnalysis& a)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("algorithm", algorithmId);
    o->setProperty ("version", formatVersion);
    o->setProperty ("contour", levelContourName (a.contour));
    o->setProperty ("windowSeconds", a.windowSeconds);
    o->setProperty ("hopSeconds", a.hopSeconds);
    o->setProperty ("lowerPercentile", a.lowerPercentile);
    o->setProperty ("upperPercentile", a.upperPercentile);
    o->setProperty ("absoluteGateDb", a.absoluteGateDb);
    o->setProperty ("distributionLevelDb", a.distributionLevelDb);
    o->setProperty ("lowerPercentileLevelDb", a.lowerPercentileLevelDb);
    o->setProperty ("upperPercentileLevelDb", a.upperPercentileLevelDb);

    // JSON has no number for infinity, so a missing integrated level is stored by leaving the
    // member out; on reading, the field then keeps its default of minus infinity.
    if (std::isfinite (a.integratedLufs))
        o->setProperty ("integratedLufs", a.integratedLufs);

    o->setProperty ("momentaryMeasurementCount", (int) a.momentaryMeasurementCount);
    // The var shares ownership of the object, which is freed with the last var that refers to it.
    return juce::var (o);
}

namespace
{
    template <typename Json>
    bool readLevelAnalysis (WeightedLevelAnalysis& analysis, const Json& o, juce::String& error)
    {
        if (! o.isObject() || o["algorithm"].toString() != algorithmId || o["version"].toInt() != formatVersion)
        {
            error = unsupportedAnalysis;
            return false;
        }

        // Presence is tested before conversion because an absent number could read as 0, which is
        // a legal percentile or level and would pass the later checks.
        for (auto* name : requiredMembers)
        {
            if (! o.hasProperty (name))
            {
                error = incompleteAnalysis;
                return false;
            }
        }

        // Filled apart from the caller's record, which is assigned only after the last check; that
        // is what keeps it unchanged on failure.
        WeightedLevelAnalysis a;

        if (! parseLevelContour (o["contour"].toString(), a.contour))
        {
            error = unsupportedContour;
            return false;
        }

        a.windowSeconds = o["windowSeconds"].toDouble();
        a.hopSeconds = o["hopSeconds"].toDouble();
        a.lowerPercentile = o["lowerPercentile"].toDouble();
        a.upperPercentile = o["upperPercentile"].toDouble();
        a.absoluteGateDb = o["absoluteGateDb"].toDouble();
        a.distributionLevelDb = o["distributionLevelDb"].toDouble();
        a.lowerPercentileLevelDb = o["lowerPercentileLevelDb"].toDouble();
        a.upperPercentileLevelDb = o["upperPercentileLevelDb"].toDouble();

        // Absence is fine, but a value that is present must be finite. The validity test does not
        // look at this field, so its presence is remembered for the check below.
        const auto hasIntegrated = o.hasProperty ("integratedLufs");
        if (hasIntegrated)
            a.integratedLufs = o["integratedLufs"].toDouble();

        // Read wide and range-checked: a count beyond 32 bits must not wrap into a plausible one.
        const auto count = o["momentaryMeasurementCount"].toDouble();
        // Counts such as 12.5, 0 or 3000000000 become 0 here, which the validity test then
        // refuses.
        a.momentaryMeasurementCount = std::isfinite (count) && count == std::floor (count) && count >= 1.0
                                              && count <= (double) std::numeric_limits<std::int32_t>::max()
                                          ? (int) count
                                          : 0;

        if (! isValidLevelAnalysis (a) || (hasIntegrated && ! std::isfinite (a.integratedLufs)))
        {
            error = invalidAnalysis;
            return false;
        }

        analysis = a;
        error.clear();
        return true;
    }
}

bool levelAnalysisFromJson (WeightedLevelAnalysis& analysis, const juce::var& json, juce::String& error)
{
    return readLevelAnalysis (analysis, VarJsonView (json), error);
}

bool levelAnalysisFromJson (WeightedLevelAnalysis& analysis, const StoredJsonView& json, juce::String& error)
{
    return readLevelAnalysis (analysis, json, error);
}

double gainToTarget (double measuredDb, double targetDb) noexcept
{
    // Without this test a missing measurement of minus infinity would ask for an infinite gain.
    // With finite levels, -20 measured and -14 wanted give +6.
    if (! std::isfinite (measuredDb) || ! std::isfinite (targetDb))
        return 0.0;

    return targetDb - measuredDb;
}
