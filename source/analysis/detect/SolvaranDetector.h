#pragma once

#include <zov_common/zov_common.h>

#include "model/keys/KeyProfile.h"
#include "model/keys/KeyResult.h"
#include "model/keys/TrackIdentity.h"
#include "model/records/SolvaranKeyAnalysis.h"
#include "model/records/WeightedLevelAnalysis.h"

#include <cstdint>
#include <functional>
#include <vector>

/** How the key analysis turns its per-bin measurements into a key decision. Stored as an integer;
    values other than these two may arrive from stored data and are treated as unknown. */
enum class KeyFeatureExtractor : std::int32_t
{
    /** Only the active profile is decided, from a chroma of absolute cosine projections without
        contour weighting (compatibility with earlier results). */
    legacyKv7 = 0,
    /** Every evaluated profile is decided from least-squares bin amplitudes weighted by its contour. */
    calibratedQuadrature = 1
};

//==============================================================================
// Per-file detection outcome.

/** How one file's detection ended. Stored and reported as the integer. */
enum class DetectionStatus : int
{
    ok = 0,
    canceled = 1,
    fileNotFound = 2,
    unsupportedAudioFormat = 3,
    detectionUnavailable = 4
};

/** "ok", "canceled", "file not found", "unsupported audio format", "detection unavailable";
    "unknown" for any other value. */
juce::String detectionStatusName (DetectionStatus status);

/**
    The audio file analyser: key, tempo and weighted level of one file.

    Every entry point is a static function; the analysis of one file runs on the thread that calls
    it and shares nothing with other analyses except the read-only options record.
*/
class SolvaranDetector final
{
public:
    SolvaranDetector() = delete;

    //==========================================================================
    // Tempo pass (SolvaranDetectorBpm.cpp, estimator in BpmEstimator.h).

    struct Options;

    /** One point of the smoothed tempo curve. */
    struct BpmCandidate
    {
        double bpm = 0.0;
        double score = 0.0;
    };

    /** What the tempo pass gives one file. The empty result {0, -1, empty} stands for no tempo:
        failures, cancellation and files too short to analyse all give it. */
    struct BpmResult
    {
        double bpm = 0.0;                       ///< rounded to 0.1 BPM; 0 = no tempo
        int bpmAccuracyPercent = -1;            ///< 1 to 100; -1 = no tempo
        std::vector<BpmCandidate> bpmAnalysis;  ///< ascending BPM; empty unless keepBpmAnalysis
    };

    /** Reads the whole file through `reader` from its start, sums its channels to mono, converts
        it to 44100 Hz when needed and estimates the tempo. Polls options.cancelRequested at least
        twice per block; a cancellation gives the empty result. Runs on the calling thread. */
    static BpmResult analyzeBpm (juce::AudioFormatReader& reader, const Options& options);

    //==========================================================================
    /** Every setting of one file's analysis. Entry points take it by reference and never change it;
        workers copy it by value. */
    /** The key pass analyses the first keyCoveragePercent blocks of every this many. */
    static constexpr int keyCoverageCycle = 100;

    struct Options
    {
        bool keyAnalysisEnabled = true;
        bool bpmAnalysisEnabled = true;
        bool levelAnalysisEnabled = true;

        /** Polled by every analysis step on the analysing thread; true means stop now. May be empty. */
        std::function<bool()> cancelRequested;

        /** Profiles evaluated by the calibrated extractor (default: every profile of allKeyProfiles). */
        std::vector<KeyProfile> keyProfiles = allKeyProfilesList();
        /** The profile whose result becomes the file's key. */
        KeyProfile activeKeyProfile {};

        double keySegmentSeconds = 0.0;     ///< length of optional temporal key segments; 0 = none
        double keyFrequencyScale = 0.25;    ///< bin frequency = 2 x scale x base x 2^octave
        double keyBandwidth = 1.0;          ///< widens every kernel's Gaussian window
        std::int32_t keyCoveragePercent = 100; ///< analysed blocks of every keyCoverageCycle
        std::int32_t keyBlockSize = 8192;
        std::int32_t keyOctaveCount = 8;
        std::int32_t keyKernelPositions = 1;
        KeyFeatureExtractor keyFeatureExtractor = KeyFeatureExtractor::calibratedQuadrature;

        bool separateEndKey = true;
        bool modalKeys = true;
        bool useFlats = true;
        bool padKeycodes = true;
        /** Take float samples as they are instead of the 16-bit integer scale. */
        bool scaledKeyInput = false;

        double bpmMinimum = 40.0;
        double bpmMaximum = 240.0;
        std::int32_t bpmReadBlockSize = 8192;
        std::int32_t bpmHopSize = 64;
        std::int32_t bpmWindowSeconds = 60;
        bool keepBpmAnalysis = false;

    private:
        static std::vector<KeyProfile> allKeyProfilesList();
    };

    //==========================================================================
    /** The key evidence of a track (the record lives in the model, where library tracks hold it;
        JSON in KeyEvidence.h). */
    using KeyAnalysis = SolvaranKeyAnalysis;

    //==========================================================================
    /** Where the key pass writes its outcome: the key fields of a detection result. */
    struct KeyPassOutput
    {
        KeyResult& keyResult;
        KeyResult& keyStartResult;
        KeyResult& keyEndResult;
        KeyProfile& activeKeyProfile;
        std::vector<KeyProfileResult>& keyProfiles;
        KeyAnalysis& keyAnalysis;
    };

    /** Receives every block the key pass reads (all channels, `count` samples from the buffer's
        start), in file order, before the block's key analysis: the detection feeds the level
        analysis and the tempo pass from it, so the file is decoded once. Empty when neither reads
        along; then blocks outside the coverage share are not read at all. */
    using BlockFeed = std::function<void (const juce::AudioBuffer<float>& buffer, int count)>;

    /** The key pass over a whole file (see SolvaranDetectorKeyPass.cpp). Runs on the calling
        thread; polls options.cancelRequested throughout. A cancellation or a failed read ends the
        pass without key results (the output's key results stay as they were). */
    static void analyzeKey (juce::AudioFormatReader& reader, const Options& options, KeyPassOutput output,
                            const BlockFeed& blockFeed = {});

    /** The same for any detection result record with the key fields of KeyPassOutput. */
    template <typename DetectionResult>
    static void analyzeKey (juce::AudioFormatReader& reader, const Options& options, DetectionResult& result,
                            const BlockFeed& blockFeed = {})
    {
        analyzeKey (reader, options,
                    KeyPassOutput { result.keyResult, result.keyStartResult, result.keyEndResult,
                                    result.activeKeyProfile, result.keyProfiles, result.keyAnalysis },
                    blockFeed);
    }

    //==========================================================================
    // Per-file detection.

    /** Everything one detection of a file produces. Fields start at "nothing measured" and keep
        whatever was filled before the detection ended. */
    struct Result
    {
        DetectionStatus status = DetectionStatus::detectionUnavailable;
        /** "ok", "canceled", "file not found", "unsupported audio format", "audio read failed",
            "file cannot be opened: " with the system's reason ("Permission denied"), or "not a
            regular file (a pipe)" and the like. */
        juce::String message;
        /** What a failed file's error text says where its status name would say too little (a
            file that cannot be opened, why); empty otherwise. */
        juce::String failureReason;

        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 lengthInSamples = 0;

        TrackIdentity identity;

        KeyResult keyResult;
        KeyResult keyStartResult;
        KeyResult keyEndResult;
        KeyProfile activeKeyProfile {};
        std::vector<KeyProfileResult> keyProfiles;
        KeyAnalysis keyAnalysis;

        WeightedLevelAnalysis levelAnalysis;

        double bpm = 0.0;                  ///< 0 = no tempo
        int bpmAccuracyPercent = -1;       ///< -1 = no tempo
        std::vector<BpmCandidate> bpmAnalysis; ///< the tempo curve, only when options keep it
    };

    /** Analyses one audio file completely: facts and tags, the key pass with the weighted level
        analysis and the tempo pass fed from the same reads, as the options ask (the file is
        decoded once; the tempo pass reads it on its own only when no other pass reads it). Never throws;
        every outcome is a status. Audio the file states but does not hold (a cut file), found by
        whichever pass reads it, ends the detection as "audio read failed" with no key, level or
        tempo results and with the length that was really read, not the one the header states; so
        does a stream that promised audio and holds none. A file that cannot be opened for reading
        (a permission error) is "file cannot be opened: " with the system's reason, also in
        failureReason. A path there but not a regular file (a pipe, a folder, a device) is "not a
        regular file (a pipe)" and the like, never opened, with the status fileNotFound; nothing there
        is "file not found". A file that cannot be opened keeps the status detectionUnavailable. Keeps no state between calls: any number of threads may detect
        different files at once, each call owning its reader, analyzers and result; the only thing
        shared is options.cancelRequested, which is polled on the calling thread. */
    static Result detect (const juce::File& file, const Options& options);
};

//==============================================================================
// Per-file detection helpers.

/** Marks the working result canceled (message "canceled") and returns a copy of it, so a canceled
    detection keeps whatever it had filled. */
SolvaranDetector::Result makeCanceledResult (SolvaranDetector::Result& working);

//==============================================================================
// Detector options helpers.

/** Every key profile: none, ECMA-418, then both ISO contours at each reference-level preset. */
std::vector<KeyProfile> allKeyProfiles();

/** The defaults adjusted by the analysis options written directly after `prefix` (for example
    "--solvaran-detect-key-only"). Values are read only when joined with "="; a bad value keeps the
    default. Never fails. */
SolvaranDetector::Options parseAnalysisOptions (const juce::ArgumentList& arguments, const juce::String& prefix);

/** True and the extractor for "legacy-kv7" or "calibrated-quadrature" (trimmed, any case, "_" read
    as "-"); false with the output untouched otherwise. */
bool parseKeyFeatureExtractor (const juce::String& text, KeyFeatureExtractor& extractor);

/** The id of an extractor; empty for an unknown value. */
juce::String keyFeatureExtractorId (KeyFeatureExtractor extractor);

/** The six modes the detector decides between, in degree order: ionian, dorian, phrygian, lydian,
    mixolydian, aeolian. Locrian is never a result. */
const std::vector<int>& detectorModes();
bool isDetectorMode (int mode);
