#pragma once

#include "analysis/detect/SolvaranDetector.h"

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

/**
    Tempo of one mono 44.1 kHz signal: six fixed band filters turn the signal into log-energy
    envelopes, the envelopes are cut into analysis windows of about 41 343 frames, the
    periodicity spectrum of every band's onsets is scored over the allowed BPM range and added into
    one tempo curve, and at the end a fitted candidate model with a tempo prior chooses among the
    curve's strongest peaks.

    Lifecycle: prepare() once (afterwards isReady() tells whether the pass can run), processBlock()
    with consecutive blocks until the signal ends or isDone(), then finish() once. Cancellation
    (the options' callback, asked at every block, frame and window step) is terminal: every later
    step returns false or the empty result. One thread; nothing is shared.
*/
class BpmEstimator
{
public:
    static constexpr int bandCount = 6;

    /** The six band filters, run together so that their recurrences share vector lanes.

        Each band has an input-side coefficient list A and an output-side list B of 7 slots and
        input and output histories of 7 slots. The histories are not shifted: every older slot
        takes a copy of the newest value, then slot 0 takes the new one. The output is one running
        sum in slot order, A over the input history followed by B over the output history from
        before the step; the output side is added, not subtracted. So each band computes
        y[n] = A0 x[n] + (A1 + ... + A6) x[n-1] + B0 y[n-1] + (B1 + ... + B6) y[n-2]; the
        coefficient lists were fitted to this form and are stable only with it. As slots 1 to 6
        of a history always hold the same value, one value stands for them here. */
    struct BandFilterBank
    {
        static constexpr int lanes = 8; // bandCount rounded up to whole vectors

        alignas (16) double a[7][lanes] {};
        alignas (16) double b[7][lanes] {};
        alignas (16) double input0[lanes] {};
        alignas (16) double input1[lanes] {};  // history slots 1 to 6
        alignas (16) double output0[lanes] {};
        alignas (16) double output1[lanes] {}; // history slots 1 to 6

        /** One sample through every band; outputs[band] receives each band's output. */
        void process (double x, double* outputs) noexcept;

        /** `count` samples through every band, adding each band's squared output to
            energies[band] whenever that output is not negative. The same arithmetic in the same
            order as process() sample by sample, so the results are identical to the last bit;
            the histories stay in registers for the whole run, which is what makes it fast. */
        void accumulate (const double* samples, int count, double* energies) noexcept;

        /** Lets accumulate() use AVX-512 where the processor has it (same bits either way). */
        bool useWideVectors = true;
    };

    /** The six fitted bands, histories zero. */
    static BandFilterBank designedBandFilters();

    BpmEstimator();
    ~BpmEstimator();
    BpmEstimator (const BpmEstimator&) = delete;
    BpmEstimator& operator= (const BpmEstimator&) = delete;

    /** Sizes windows and hop for a signal of `durationSeconds` and builds the filters (only for an
        analysis rate of exactly 44100). Reads bpmHopSize, bpmWindowSeconds, keepBpmAnalysis and
        cancelRequested from the options. */
    void prepare (double analysisRate, double bpmMinimum, double bpmMaximum, double durationSeconds,
                  const SolvaranDetector::Options& options);

    /** Feeds mono samples at the analysis rate; false means canceled or failed. Does nothing (and
        returns true) when not ready. */
    bool processBlock (const double* samples, int count);

    SolvaranDetector::BpmResult finish();

    bool isReady() const noexcept          { return ready; }
    bool isDone() const noexcept           { return done; }
    bool isCanceled() const noexcept       { return canceled; }
    int getHop() const noexcept            { return hop; }
    int getFramesPerWindow() const noexcept { return framesPerWindow; }
    double getWindowSeconds() const noexcept { return windowSeconds; }
    int getAnalyzedWindowCount() const noexcept { return (int) windowBests.size(); }

    /** One log-energy envelope per band, for the window being gathered. */
    using Envelopes = std::array<std::vector<double>, bandCount>;

    /** The tempo prior of the candidate model, fixed over 40 .. 240 BPM. */
    static double tempoPrior (double bpm) noexcept;
    /** ln(1 + 100 x) / ln(101); negative x counts as 0. */
    static double normalizedLog (double x) noexcept;

private:
    struct CurveEntry
    {
        double score = 0.0;
        double bpm = 0.0;
    };

    struct SpectrumAnalyser;

    void designBandFilters();
    void makeFrame (const double* samples, int count, double* energies) noexcept;
    bool analyzeWindow();
    bool scoreBand (int band);
    bool scoreOnsets (const double* values, int count);
    const float* magnitudeSpectrum (const double* values, int count, int transformLength, int binsRead);
    SpectrumAnalyser* spectrumAnalyser (int size);
    static std::vector<std::pair<int, std::unique_ptr<SpectrumAnalyser>>>& idleAnalysers();
    static std::unique_ptr<SpectrumAnalyser> takeIdleAnalyser (int size);
    static void keepIdleAnalysers (std::map<int, std::unique_ptr<SpectrumAnalyser>>& analysers);
    static void takeIdleEnvelopes (Envelopes& into);
    static void keepIdleEnvelopes (Envelopes& from);
    bool smoothCurve();
    int estimate (int index) const;
    double candidateScore (int peak, double maximum) const;
    double curveScoreAt (double bpm) const;
    double refinePeak (int peak) const;
    double bestCurveBpm() const;
    bool pollCancel();

    double analysisRate = 0.0;
    double frameRate = 0.0;
    double bpmMinimum = 0.0;
    double bpmMaximum = 0.0;
    double windowSeconds = 0.0;
    int hop = 0;
    int framesPerWindow = 0;

    bool ready = false;
    bool done = false;
    bool finished = false;
    bool canceled = false;
    bool keepCurve = false;

    int agreeingWindows = 4;
    int firstBin = -1;

    BandFilterBank filters;
    std::function<bool()> cancelRequested;
    std::vector<double> pendingSamples;
    Envelopes envelopes;
    std::vector<double> windowBests;
    std::vector<CurveEntry> tempoCurve;
    std::vector<std::pair<int, float>> binTempos; // scored bins and their tempos, per window
    std::map<int, std::unique_ptr<SpectrumAnalyser>> analysers;
};
