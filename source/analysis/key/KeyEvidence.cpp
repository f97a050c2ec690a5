/*
 * Builds key evidence from measured blocks, stores it as JSON, reads it back with checks, and
 * turns key decisions into displayable results. A record is initialised first, because that sizes
 * the lists that accumulation compares each block against; blocks are then added weighted by time,
 * and a finishing step scales the lists to sum 1 before the record is written. The reader is one
 * template shared by two JSON sources, and it reports failure through a false return and an error
 * text. Separately, the decisions of the profile states become whole, start and end results, with
 * one profile's results copied to the top level of the pass output.
 */
#include "analysis/key/KeyEvidence.h"
#include <limits>
#include "analysis/key/ChromaFilterBank.h"

#include <cmath>

namespace
{
    // A stored number as an int; values that are no whole number in int range read as -1, so a
    // damaged record fails its checks instead of converting out of range.
    template <typename Json>
    int readSmallInt (const Json& value)
    {
        const auto number = value.toDouble();

        // The limits are compared in double because casting an out-of-range double to int is
        // undefined. So 2.0 reads as 2, while 2.5 and 3e9 both read as -1.
        if (! std::isfinite (number) || number != std::floor (number)
            || number < (double) std::numeric_limits<int>::min() || number > (double) std::numeric_limits<int>::max())
            return -1;

        return (int) number;
    }

    // Written into the JSON and compared exactly on reading, so changing it makes stored records
    // unreadable.
    const char* const evidenceFormat = "zov-solvaran-key-analysis";
    // Goes into new records; readKeyAnalysis itself compares the format and version, and copies
    // whatever algorithm id it finds.
    const char* const evidenceAlgorithm = "kv7-calibrated-quadrature";
    double sumOf (const std::vector<double>& values)
    {
        double sum = 0.0;
        for (auto v : values)
            sum += v;
        return sum;
    }

    // Scales to sum 1, so { 1, 3 } becomes { 0.25, 0.75 }. An empty or all-zero list stays as it
    // is, which avoids 0/0 turning it into NaN.
    void normalise (std::vector<double>& values)
    {
        auto sum = sumOf (values);
        if (sum > 0.0)
            for (auto& v : values)
                v /= sum;
    }

    // The returned var holds the reference-counted object, so nothing here deletes it. The two
    // property names must match those readScope asks for.
    juce::var scopeToJson (const SolvaranDetector::KeyAnalysis::Scope& scope)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("analyzedSeconds", scope.analyzedSeconds);
        object->setProperty ("octaveNoteValues", doubleArrayToJson (scope.octaveNoteValues));
        return juce::var (object);
    }

    // On failure the list is left empty and the error is set; on success the error text is not
    // touched.
    template <typename Json>
    bool readNumberArray (const Json& json, SolvaranSharedDoubles& list, juce::String& error)
    {
        if (! json.isArray())
        {
            error = "Key analysis evidence must contain numeric arrays";
            return false;
        }

        // Room for them all at once: a library holds hundreds of these arrays per track.
        size_t count = 0;
        json.forEachElement ([&count] (const auto&) { ++count; });
        list.clear();
        auto& values = list.edit();
        values.reserve (count);
        // The callback cannot end the iteration, so a set refusal makes it skip the remaining
        // elements and keeps the first error found.
        const char* refusal = nullptr;

        json.forEachElement ([&] (const auto& element)
        {
            if (refusal != nullptr)
                return;

            if (! element.isNumber())
            {
                refusal = "Key analysis evidence contains a non-numeric value";
                return;
            }

            const auto value = element.toDouble();
            // NaN would slip through the comparison with 0 alone, hence the finite test. Zero is
            // accepted, as an unused bin holds it.
            if (! std::isfinite (value) || value < 0.0)
            {
                refusal = "Key analysis evidence contains an invalid value";
                return;
            }
            values.push_back (value);
        });

        if (refusal != nullptr)
        {
            // Values accepted before the refusal are dropped, so no partial list stays behind.
            list.clear();
            error = refusal;
            return false;
        }
        return true;
    }

    // The duration is stored before the array is read, so a bad array leaves a scope with its
    // seconds set and an empty list.
    template <typename Json>
    bool readScope (const Json& json, SolvaranDetector::KeyAnalysis::Scope& scope, juce::String& error)
    {
        // A JSON object proper (the framework counts arrays as objects too).
        if (! json.isObject())
        {
            error = "Key analysis evidence contains an invalid transition scope";
            return false;
        }

        // A missing member reads as 0, as JSON null does.
        auto seconds = json["analyzedSeconds"].toDouble();
        if (! std::isfinite (seconds) || seconds < 0.0)
        {
            error = "Key analysis evidence contains an invalid analyzed duration";
            return false;
        }
        scope.analyzedSeconds = seconds;

        return readNumberArray (json["octaveNoteValues"], scope.octaveNoteValues, error);
    }

    // Starts from an empty record, checks format and version before anything else is read, and
    // ends with the completeness test. A false return can leave the record partly filled, so
    // callers must look at the result.
    template <typename Json>
    bool readKeyAnalysis (SolvaranDetector::KeyAnalysis& record, const Json& json, juce::String& error)
    {
        record = {};

        if (! json.isObject() || ! json["format"].isString() || json["format"].toString() != evidenceFormat)
        {
            error = "Key analysis evidence has an unsupported format";
            return false;
        }

        // A missing version reads as 0 and a fractional one as -1. The number is kept in the
        // record because the error text quotes it.
        record.version = readSmallInt (json["version"]);
        if (record.version != 1)
        {
            error = "Key analysis evidence version " + juce::String (record.version) + " is not supported";
            return false;
        }

        record.algorithm = json["algorithm"].toString();
        record.algorithmVersion = readSmallInt (json["algorithmVersion"]);
        record.featureExtractor = json["featureExtractor"].toString();
        record.scopeModel = json["scopeModel"].toString();
        record.octaveCount = readSmallInt (json["octaveCount"]);

        if (! readNumberArray (json["binFrequencies"], record.binFrequencies, error))
            return false;

        // Every track analysed with one filter bank has the same bin frequencies: the records a
        // thread reads one after another share one list of them.
        thread_local SolvaranSharedDoubles lastBinFrequencies;
        record.binFrequencies.shareIfEqual (lastBinFrequencies);
        lastBinFrequencies = record.binFrequencies;

        if (! readScope (json["firstHalf"], record.firstHalf, error))
            return false;
        if (! readScope (json["secondHalf"], record.secondHalf, error))
            return false;

        // The member is optional: keyAnalysisToJson leaves it out when there are no segments, so
        // its absence is no error.
        if (json.hasProperty ("temporalSegments"))
        {
            const auto segments = json["temporalSegments"];
            // By now the halves may be complete; a record that failed must still never pass the
            // completeness test, so a failure here drops what was read.
            if (! segments.isArray())
            {
                error = "Key analysis evidence contains invalid temporal segments";
                record = {};
                return false;
            }

            bool failed = false;
            segments.forEachElement ([&] (const auto& element)
            {
                // Keeps the error text of the first bad segment, since later elements are no
                // longer read.
                if (failed)
                    return;

                SolvaranDetector::KeyAnalysis::Scope scope;
                if (! readScope (element, scope, error))
                {
                    failed = true;
                    return;
                }
                record.temporalSegments.push_back (std::move (scope));
            });

            if (failed)
            {
                record = {};
                return false;
            }
        }

        // Runs last because it judges the record as a whole. No reset is needed on failure, as the
        // contents have just failed this very test.
        if (! SolvaranDetector::KeyAnalysis::hasCompleteEvidence (record))
        {
            error = "Key analysis evidence is incomplete";
            return false;
        }
        return true;
    }
}

void initKeyAnalysisRecord (SolvaranDetector::KeyAnalysis& record, const ChromaFilterBank& bank,
                            const SolvaranDetector::Options& options)
{
    record = {};
    record.algorithm = evidenceAlgorithm;
    record.algorithmVersion = 1;
    record.version = 1;
    record.featureExtractor = keyFeatureExtractorId (options.keyFeatureExtractor);
    record.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
    record.octaveCount = bank.getOctaveCount();
    record.binFrequencies = bank.binFrequencies();
    // The zeroed lists must have the bank's bin count: with 6 octaves that is 72 values.
    // accumulateEvidenceHalf ignores a block whose size differs, so without this step the blocks
    // would add nothing.
    record.firstHalf.octaveNoteValues.assign ((size_t) bank.getBinCount(), 0.0);
    record.secondHalf.octaveNoteValues.assign ((size_t) bank.getBinCount(), 0.0);
}

void accumulateEvidenceHalf (SolvaranDetector::KeyAnalysis::Scope& part, const std::vector<double>& blockValues, double seconds)
{
    // Written as a negated comparison so that a NaN duration is turned away too.
    if (! (seconds > 0.0) || blockValues.empty() || part.octaveNoteValues.size() != blockValues.size())
        return;

    auto sum = sumOf (blockValues);
    // Returning here also leaves analyzedSeconds alone, so silence does not count as analysed
    // time.
    if (! (sum > 0.0))
        return;

    auto& values = part.octaveNoteValues.edit();

    // A block { 1, 3 } of 0.5 s adds 0.125 and 0.375. Loudness therefore cancels out, and until
    // finishKeyEvidence runs the list sums to analyzedSeconds.
    for (size_t i = 0; i < blockValues.size(); ++i)
        values[i] += blockValues[i] / sum * seconds;

    part.analyzedSeconds += seconds;
}

// Call it once the last block is in. Afterwards the lists sum to 1 while analyzedSeconds keeps the
// real duration, so a block added later would carry far too much weight.
void finishKeyEvidence (SolvaranDetector::KeyAnalysis& record)
{
    normalise (record.firstHalf.octaveNoteValues.edit());
    normalise (record.secondHalf.octaveNoteValues.edit());
    for (auto& segment : record.temporalSegments)
        normalise (segment.octaveNoteValues.edit());

    // The clamp comes before the cast because a negative count would become a huge size_t.
    const auto valueCount = (size_t) std::max (0, record.octaveCount) * 12;
    auto& segments = record.temporalSegments;
    segments.erase (std::remove_if (segments.begin(), segments.end(),
                                    [valueCount] (const SolvaranDetector::KeyAnalysis::Scope& s)
                                    { return ! (s.analyzedSeconds > 0.0 && s.octaveNoteValues.size() == valueCount); }),
                    segments.end());
}

// The fallback keeps short audio from getting a boundary of 0: at 44100 Hz, 463050 samples last
// 10.5 s and give 10, while 22050 samples give 0.5.
double halfBoundarySeconds (juce::int64 lengthInSamples, double sampleRate)
{
    const double exact = (double) lengthInSamples / sampleRate;
    const double whole = std::trunc (exact);
    return whole > 0.0 ? whole : exact;
}

//==============================================================================
juce::var doubleArrayToJson (const std::vector<double>& values)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) values.size());
    for (auto v : values)
        array.add (v);
    return juce::var (array);
}

// The property names form a pair with readKeyAnalysis. The format comes from the constant, whereas
// version and ids are taken from the record as it stands.
juce::var keyAnalysisToJson (const SolvaranDetector::KeyAnalysis& record)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", evidenceFormat);
    object->setProperty ("version", (int) record.version);
    object->setProperty ("algorithm", record.algorithm);
    object->setProperty ("algorithmVersion", (int) record.algorithmVersion);
    object->setProperty ("featureExtractor", record.featureExtractor);
    object->setProperty ("scopeModel", record.scopeModel);
    object->setProperty ("octaveCount", (int) record.octaveCount);
    object->setProperty ("binFrequencies", doubleArrayToJson (record.binFrequencies));
    object->setProperty ("firstHalf", scopeToJson (record.firstHalf));
    object->setProperty ("secondHalf", scopeToJson (record.secondHalf));

    if (! record.temporalSegments.empty())
    {
        juce::Array<juce::var> segments;
        for (auto& segment : record.temporalSegments)
            segments.add (scopeToJson (segment));
        object->setProperty ("temporalSegments", segments);
    }
    return juce::var (object);
}

bool keyAnalysisFromJson (SolvaranDetector::KeyAnalysis& record, const juce::var& json, juce::String& error)
{
    // The view gives a var tree the member calls that StoredJsonView offers, so both overloads run
    // the same template.
    return readKeyAnalysis (record, VarJsonView (json), error);
}

bool keyAnalysisFromJson (SolvaranDetector::KeyAnalysis& record, const StoredJsonView& json, juce::String& error)
{
    return readKeyAnalysis (record, json, error);
}

//==============================================================================
void fillKeyResultTexts (Kv7Key key, int accuracyPercent, const SolvaranDetector::Options& options, KeyResult& result)
{
    result.key = modalKeyText (key, options.useFlats);
    result.keycode = wheelKeyCode (key, options.padKeycodes);
    result.root = keyRootName (key, options.useFlats);
    // A mode outside 0 to 6 gets an empty text instead of a name lookup.
    result.mode = key.mode >= 0 && key.mode <= 6 ? keyModeName (key) : juce::String();
    result.rootValue = key.root;
    result.accuracyPercent = accuracyPercent;
}

void makeKeyResults (const KeyDecision& decision, KeyResult& whole, KeyResult& start, KeyResult& end,
                     const SolvaranDetector::Options& options)
{
    auto startKey = decision.startKey;
    auto endKey = decision.endKey;
    // Equal keys collapse into the start key, so the whole result shows one key and not the same
    // key on both sides of an arrow.
    if (endKey == startKey)
        endKey = {};

    // The cast truncates, so a confidence of 0.879 shows as 87.
    const int accuracy = (int) (100.0 * decision.confidence);
    const bool hasStart = ! startKey.isNoKey();
    const bool hasEnd = ! endKey.isNoKey();

    // A missing key leaves its result exactly as the caller passed it in; nothing is cleared here.
    if (hasStart)
        fillKeyResultTexts (startKey, accuracy, options, start);
    if (hasEnd)
        fillKeyResultTexts (endKey, accuracy, options, end);

    if (hasStart)
    {
        // Root, mode and root value of the whole result stay those of the start key; the key and
        // keycode texts alone are joined when an end key exists. With an end key but no start key,
        // the whole result is not written.
        whole = start;
        if (hasEnd)
        {
            whole.key = start.key + "->" + end.key;
            whole.keycode = start.keycode + "->" + end.keycode;
        }
        whole.accuracyPercent = accuracy;
    }
}

void storeProfileKeyResults (std::vector<KeyProfileState>& states, const SolvaranDetector::Options& options,
                             SolvaranDetector::KeyPassOutput& output)
{
    // Leaves the output untouched, and makes the front() calls below valid.
    if (states.empty())
        return;

    // This extractor has a single state, so its decision goes straight to the top-level results
    // and the keyProfiles list is not written.
    if (options.keyFeatureExtractor == KeyFeatureExtractor::legacyKv7)
    {
        output.activeKeyProfile = normalizeKeyProfile (options.activeKeyProfile);
        makeKeyResults (decideHalfKey (states.front(), options), output.keyResult, output.keyStartResult,
                        output.keyEndResult, options);
        return;
    }

    output.keyProfiles.clear();
    for (auto& state : states)
    {
        KeyProfileResult record;
        record.profile = state.profile;
        // decideHalfKey may flush the state's pending chroma, which is why the states are taken by
        // non-const reference.
        makeKeyResults (decideHalfKey (state, options), record.keyResult, record.keyStartResult, record.keyEndResult, options);
        output.keyProfiles.push_back (record);
    }

    // If the active profile has no result, the first one stands in. The output then names the
    // profile really used, which can differ from the one in the options.
    auto active = findProfileResult (output.keyProfiles, options.activeKeyProfile);
    const auto& chosen = active ? *active : output.keyProfiles.front();
    output.activeKeyProfile = chosen.profile;
    output.keyResult = chosen.keyResult;
    output.keyStartResult = chosen.keyStartResult;
    output.keyEndResult = chosen.keyEndResult;
}
