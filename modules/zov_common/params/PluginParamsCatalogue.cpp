/*
 * Holds the fixed tables that describe the plugin's float, choice and bool parameters, and answers
 * questions about a parameter from its slot number, which is its position in the table of its
 * kind. The compiler checks the tables: their lengths must match the counts declared in the
 * header, and no id may repeat. At run time the row lookups go through one bounds-checked helper.
 * The latency questions compare the slot with fixed numbers, while the threshold question reads a
 * flag in the float row. The data is constant, so calls need no set-up and no particular order.
 */
#include "PluginParamsCatalogue.h"

#include <cstring>
#include <iterator>

namespace
{
    // Float slots: id, display name, short label, description, default, written by a full reset,
    // meta parameter, host category, threshold slot. Latency flags live in the record.
    constexpr PluginParamsCatalogue::FloatRow floatRows[] = {
        { "blockSize", "Blocksize (samples)", "Blocksize", "Blocksize in samples. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage.", 8192.0f, false, false, 0, false }, // 0
        { "blockSizeMs", "Blocksize (ms)", "Blocksize", "Blocksize in milliseconds. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage.", 200.0f, false, false, 0, false }, // 1
        { "blockSizeBeatsNum", "Blocksize (beats numerator)", "Blocksize", "Blocksize numerator, relative to host BPM. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage.", 1.0f, false, false, 0, false }, // 2
        { "blockSizeBeatsDen", "Blocksize (beats denominator)", "/ ", "Blocksize denominator, relative to host BPM. Determines frequency of loudness evaluation. Lower values result in higher resolution gain envelope at the expense of more CPU usage.", 4.0f, false, false, 0, false }, // 3
        { "lookaheadBudget", "Look-ahead budget", "Look-ahead budget", "Look-ahead budget.", 0.0f, false, true, 0, false }, // 4
        { "lookaheadBudgetMs", "Look-ahead budget (ms)", "Look-ahead budget", "Look-ahead budget in milliseconds.", 0.0f, false, true, 0, false }, // 5
        { "lookaheadBudgetBeatsNum", "Look-ahead budget (beats numerator)", "Look-ahead budget", "Look-ahead budget numerator, relative to host BPM.", 0.0f, false, true, 0, false }, // 6
        { "lookaheadBudgetBeatsDen", "Look-ahead budget (beats denominator)", "/ ", "Look-ahead budget denominator, relative to host BPM.", 0.0f, false, true, 0, false }, // 7
        { "ditherStrength", "Dither strength", "Dither strength", "Dither strength.", 0.04f, true, false, 0, false }, // 8
        { "limiterLookaheadMs", "Limiter look-ahead (ms)", "Limiter look-ahead", "Limiter look-ahead in milliseconds.", 0.0f, true, false, 0, false }, // 9
        { "limiterThreshold", "Limiter threshold", "Limiter threshold", "Limiter threshold.", 0.0f, true, false, 0, false }, // 10
        { "limiterCeiling", "Limiter ceiling", "Limiter ceiling", "Limiter ceiling.", 0.0f, true, false, 0, false }, // 11
        { "historyLength", "History length", "History length", "History length.", 220500.0f, true, false, 0, false }, // 12
        { "historyLengthSecs", "History length (secs)", "History length", "History length in seconds.", 5.0f, true, false, 0, false }, // 13
        { "historyLengthMins", "History length (mins)", "History length", "History length in minutes.", 1.0f, true, false, 0, false }, // 14
        { "historyLengthBeatsNum", "History length (beats numerator)", "History length", "History length numerator, relative to host BPM.", 4.0f, true, false, 0, false }, // 15
        { "historyLengthBeatsDen", "History length (beats denominator)", "/ ", "History length denominator, relative to host BPM.", 1.0f, true, false, 0, false }, // 16
        { "attack", "Attack", "Attack", "Attack.", 2048.0f, true, false, 0, false }, // 17
        { "attackMs", "Attack (ms)", "Attack", "Attack in milliseconds.", 50.0f, true, false, 0, false }, // 18
        { "attackBeatsNum", "Attack (beats numerator)", "Attack", "Attack numerator, relative to host BPM.", 1.0f, true, false, 0, false }, // 19
        { "attackBeatsDen", "Attack (beats denominator)", "/ ", "Attack denominator, relative to host BPM.", 16.0f, true, false, 0, false }, // 20
        { "attackLookaheadRatio", "Attack look-ahead ratio", "Attack look-ahead ratio", "Attack look-ahead ratio.", 100.0f, true, true, 0, false }, // 21
        { "attackLookaheadPercent", "Attack look-ahead (%)", "Attack look-ahead", "Attack look-ahead in percent.", 100.0f, true, false, 0, false }, // 22
        { "release", "Release", "Release", "Release.", 2048.0f, true, false, 0, false }, // 23
        { "releaseMs", "Release (ms)", "Release", "Release in milliseconds.", 50.0f, true, false, 0, false }, // 24
        { "releaseBeatsNum", "Release (beats numerator)", "Release", "Release numerator, relative to host BPM.", 1.0f, true, false, 0, false }, // 25
        { "releaseBeatsDen", "Release (beats denominator)", "/ ", "Release denominator, relative to host BPM.", 16.0f, true, false, 0, false }, // 26
        { "releaseLookaheadRatio", "Release look-ahead ratio", "Release look-ahead ratio", "Release look-ahead ratio.", 100.0f, true, true, 0, false }, // 27
        { "releaseLookaheadPercent", "Release look-ahead (%)", "Release look-ahead", "Release look-ahead in percent.", 100.0f, true, false, 0, false }, // 28
        { "sourceMinLUFS", "Source min (LUFS)", "Source min", "Source min level in LUFS.", -30.0f, true, false, 0, false }, // 29
        { "sourceMaxLUFS", "Source max (LUFS)", "Source max", "Source max level in LUFS.", -10.0f, true, false, 0, false }, // 30
        { "targetMinLUFS", "Target min (LUFS)", "Target min", "Target min level in LUFS.", -30.0f, true, false, 0, false }, // 31
        { "targetMaxLUFS", "Target max (LUFS)", "Target max", "Target max level in LUFS.", -10.0f, true, false, 0, false }, // 32
        { "sourceMinDBFS", "Source min (dBFS)", "Source min", "Source min level in dBFS.", -40.0f, true, false, 0, false }, // 33
        { "sourceMaxDBFS", "Source max (dBFS)", "Source max", "Source max level in dBFS.", -3.0f, true, false, 0, false }, // 34
        { "targetMinDBFS", "Target min (dBFS)", "Target min", "Target min level in dBFS.", -40.0f, true, false, 0, false }, // 35
        { "targetMaxDBFS", "Target max (dBFS)", "Target max", "Target max level in dBFS.", -3.0f, true, false, 0, false }, // 36
        { "knee", "Knee", "Knee", "Knee.", 0.0f, false, false, 0, false }, // 37
        { "lookaheadMs", "Lookahead V1", "Look-ahead", "Legacy look-ahead in milliseconds.", 50.0f, true, true, 0, false }, // 38
        { "lookaheadMsV2", "Lookahead (ms)", "Look-ahead", "Look-ahead in milliseconds", 50.0f, true, false, 0, false }, // 39
        { "attackRate", "Attack rate", "Attack rate", "Attack rate.", 20.0f, true, false, 0, false }, // 40
        { "releaseRate", "Release rate", "Release rate", "Release rate.", 20.0f, true, false, 0, false }, // 41
        { "attackHold", "Attack hold", "Attack hold", "Attack hold.", 0.0f, true, false, 0, false }, // 42
        { "attackHoldMs", "Attack hold (ms)", "Attack hold", "Attack hold in milliseconds.", 0.0f, true, false, 0, false }, // 43
        { "attackHoldLookaheadRatio", "Attack hold look-ahead ratio", "Attack hold look-ahead ratio", "Attack hold look-ahead ratio.", 0.0f, true, true, 0, false }, // 44
        { "attackHoldLookaheadPercent", "Attack hold look-ahead (%)", "Attack hold look-ahead", "Attack hold look-ahead in percent.", 0.0f, true, false, 0, false }, // 45
        { "releaseHold", "Release hold", "Release hold", "Release hold.", 0.0f, true, false, 0, false }, // 46
        { "releaseHoldMs", "Release hold (ms)", "Release hold", "Release hold in milliseconds.", 0.0f, true, false, 0, false }, // 47
        { "releaseHoldLookaheadRatio", "Release hold look-ahead ratio", "Release hold look-ahead ratio", "Release hold look-ahead ratio.", 0.0f, true, true, 0, false }, // 48
        { "releaseHoldLookaheadPercent", "Release hold look-ahead (%)", "Release hold look-ahead", "Release hold look-ahead in percent.", 0.0f, true, false, 0, false }, // 49
        { "sourceR", "Source r", "Source r", "Source r.", 61.0f, true, false, 0, false }, // 50
        { "sourceG", "Source g", "Source g", "Source g.", 104.0f, true, false, 0, false }, // 51
        { "sourceB", "Source b", "Source b", "Source b.", 130.0f, true, false, 0, false }, // 52
        { "normalR", "Normal r", "Normal r", "Normal r.", 241.0f, true, false, 0, false }, // 53
        { "normalG", "Normal g", "Normal g", "Normal g.", 241.0f, true, false, 0, false }, // 54
        { "normalB", "Normal b", "Normal b", "Normal b.", 241.0f, true, false, 0, false }, // 55
        { "targetR", "Target r", "Target r", "Target r.", 114.0f, true, false, 0, false }, // 56
        { "targetG", "Target g", "Target g", "Target g.", 137.0f, true, false, 0, false }, // 57
        { "targetB", "Target b", "Target b", "Target b.", 151.0f, true, false, 0, false }, // 58
        { "outputR", "Output r", "Output r", "Output r.", 74.0f, true, false, 0, false }, // 59
        { "outputG", "Output g", "Output g", "Output g.", 79.0f, true, false, 0, false }, // 60
        { "outputB", "Output b", "Output b", "Output b.", 84.0f, true, false, 0, false }, // 61
        { "loudnessMin", "Loudness min", "Loudness min", "Loudness min.", -60.0f, true, false, 0, false }, // 62
        { "loudnessMax", "Loudness max", "Loudness max", "Loudness max.", 0.0f, true, false, 0, false }, // 63
        { "deltaMin", "Delta min", "Delta min", "Delta min.", -70.0f, true, false, 0, false }, // 64
        { "deltaMax", "Delta max", "Delta max", "Delta max.", 70.0f, true, false, 0, false }, // 65
        { "sampleMin", "Sample min", "Sample min", "Sample min.", -40.0f, true, false, 0, false }, // 66
        { "sampleMax", "Sample max", "Sample max", "Sample max.", -3.0f, true, false, 0, false }, // 67
        { "bucketCount", "Bucket count", "Bucket count", "Bucket count.", -1.0f, true, false, 0, false }, // 68
        { "deltaX", "Delta x", "Delta x", "Delta x.", 4.0f, true, false, 0, false }, // 69
        { "deltaY", "Delta y", "Delta y", "Delta y.", 4.0f, true, false, 0, false }, // 70
        { "deltaT", "Delta t", "Delta t", "Delta t.", 4.0f, true, false, 0, false }, // 71
        { "inputGain", "Input gain V1", "Input gain", "Legacy input gain, kept so that older saved states still load.", 0.0f, true, true, 0, false }, // 72
        { "inputGainV2", "Input gain (dB)", "Input gain", "Gain applied to the input before analysis.", 0.0f, true, false, 0x10000, false }, // 73
        { "outputGain", "Output gain V1", "Output gain", "Legacy output gain, kept so that older saved states still load.", 0.0f, true, true, 0, false }, // 74
        { "outputGainV2", "Output gain (dB)", "Output gain", "Gain applied to the output.", 0.0f, true, false, 0x10001, false }, // 75
        { "chordGain", "Chord volume (dB)", "Chord volume", "Generated Rev Azodev chord gain relative to track playback.", -18.0f, true, false, 0, false }, // 76
        { "trueGain", "True gain V1", "True gain", "Legacy true gain, kept so that older saved states still load.", 0.0f, true, true, 0, false }, // 77
        { "trueGainV2", "True gain V2", "True gain", "Legacy true gain, kept so that older saved states still load.", 0.0f, true, true, 0, false }, // 78
        { "trueGainV3", "True gain (dB)", "True gain", "Gain applied after loudness correction.", 0.0f, true, false, 0, false }, // 79
        { "trueGainMin", "True gain min", "True gain min", "True gain min.", 0.0f, false, false, 0, false }, // 80
        { "trueGainMax", "True gain max", "True gain max", "True gain max.", 0.0f, false, false, 0, false }, // 81
        { "referenceOffsetMin", "Reference offset min", "Reference offset min", "Reference offset min.", 0.0f, false, false, 0, false }, // 82
        { "referenceOffsetMax", "Reference offset max", "Reference offset max", "Reference offset max.", 0.0f, false, false, 0, false }, // 83
        { "dryWet", "Dry wet", "Dry wet", "Dry wet.", 100.0f, true, false, 0, false }, // 84
        { "thresholdLUFS", "Threshold (LUFS)", "Threshold", "Threshold level in LUFS.", 0.0f, false, false, 0, true }, // 85
        { "thresholdDBFS", "Threshold (dBFS)", "Threshold", "Threshold level in dBFS.", 0.0f, false, false, 0, true }, // 86
        { "ratioCompress", "Ratio compress", "Ratio compress", "Ratio compress.", 0.0f, false, false, 0, false }, // 87
        { "ratioExpand", "Ratio expand", "Ratio expand", "Ratio expand.", 0.0f, false, false, 0, false }, // 88
        { "bpm", "BPM", "BPM", "BPM for all tempo-relative parameters.", 128.0f, true, false, 0, false }, // 89
        { "bucketSize", "Bucket size", "Bucket size", "Bucket size.", 4.0f, true, false, 0, false }, // 90
        { "shaderParam1", "Shader param1", "Shader param1", "Shader param1.", 0.3f, true, false, 0, false }, // 91
        { "shaderParam2", "Shader param2", "Shader param2", "Shader param2.", 0.75f, true, false, 0, false }, // 92
        { "shaderParam3", "Shader param3", "Shader param3", "Shader param3.", 0.2f, true, false, 0, false }, // 93
        { "panelParam1", "Panel param1", "Panel param1", "Panel param1.", 1.0f, true, false, 0, false }, // 94
        { "panelParam2", "Panel param2", "Panel param2", "Panel param2.", 0.6f, true, false, 0, false }, // 95
        { "panelParam3", "Panel param3", "Panel param3", "Panel param3.", 0.0f, true, false, 0, false }, // 96
        { "adaptiveThreshold", "Adaptive threshold", "Adaptive threshold", "Adaptive threshold.", 0.0f, false, false, 0, true }, // 97
        { "sourceMinPercentile", "Source min percentile", "Source min percentile", "Source min percentile.", 10.0f, true, true, 0, false }, // 98
        { "sourceMaxPercentile", "Source max percentile", "Source max percentile", "Source max percentile.", 95.0f, true, true, 0, false }, // 99
        { "distributionSkew", "Distribution skew", "Distribution skew", "Distribution skew.", 0.0f, true, false, 0, false }, // 100
        { "gainReduction", "Gain reduction", "Gain reduction", "Gain reduction. Read-only parameter supported by some DAWs.", 0.0f, true, false, 0x20002, false }, // 101
        { "maxRangePositive", "Max range positive", "Max range positive", "Max range positive.", 0.0f, false, false, 0, false }, // 102
        { "maxRangeNegative", "Max range negative", "Max range negative", "Max range negative.", 0.0f, false, false, 0, false }, // 103
        { "rmsWindowMs", "RMS window (ms)", "RMS window", "RMS window in milliseconds.", 150.0f, true, false, 0, false }, // 104
        { "momentaryWindowMs", "Momentary window (ms)", "Momentary window", "Momentary window in milliseconds.", 100.0f, true, false, 0, false }, // 105
        { "shortTermWindowMs", "Short term window (ms)", "Short term window", "Short term window in milliseconds.", 3000.0f, true, false, 0, false }, // 106
        { "distributionMin", "Distribution min", "Distribution min", "Distribution min.", 0.0f, false, true, 0, false }, // 107
        { "distributionMax", "Distribution max", "Distribution max", "Distribution max.", 0.0f, false, true, 0, false }, // 108
        { "distributionLoudness", "Distribution loudness", "Distribution loudness", "Distribution loudness.", 0.0f, false, true, 0, false }, // 109
        { "distributionRange", "Distribution range", "Distribution range", "Distribution range.", 0.0f, false, true, 0, false }, // 110
        { "limiterLookaheadMomentary", "Limiter look-ahead momentary", "Limiter look-ahead momentary", "Limiter look-ahead momentary.", 0.0f, false, false, 0, false }, // 111
        { "limiterLookaheadShortTerm", "Limiter look-ahead short term", "Limiter look-ahead short term", "Limiter look-ahead short term.", 0.0f, false, false, 0, false }, // 112
        { "limiterLookaheadRMS", "Limiter look-ahead RMS", "Limiter look-ahead RMS", "Limiter look-ahead RMS.", 0.0f, false, false, 0, false }, // 113
        { "limiterLookaheadTruePeak", "Limiter look-ahead true peak", "Limiter look-ahead true peak", "Limiter look-ahead true peak.", 0.0f, false, false, 0, false }, // 114
        { "limiterLookaheadPeak", "Limiter look-ahead peak", "Limiter look-ahead peak", "Limiter look-ahead peak.", 0.0f, false, false, 0, false }, // 115
        { "limiterLookaheadIntegrated", "Limiter look-ahead integrated", "Limiter look-ahead integrated", "Limiter look-ahead integrated.", 0.0f, false, false, 0, false }, // 116
        { "limiterAttackMomentary", "Limiter attack momentary", "Limiter attack momentary", "Limiter attack momentary.", 0.0f, false, false, 0, false }, // 117
        { "limiterAttackShortTerm", "Limiter attack short term", "Limiter attack short term", "Limiter attack short term.", 0.0f, false, false, 0, false }, // 118
        { "limiterAttackRMS", "Limiter attack RMS", "Limiter attack RMS", "Limiter attack RMS.", 0.0f, false, false, 0, false }, // 119
        { "limiterAttackTruePeak", "Limiter attack true peak", "Limiter attack true peak", "Limiter attack true peak.", 0.0f, false, false, 0, false }, // 120
        { "limiterAttackPeak", "Limiter attack peak", "Limiter attack peak", "Limiter attack peak.", 0.0f, false, false, 0, false }, // 121
        { "limiterAttackIntegrated", "Limiter attack integrated", "Limiter attack integrated", "Limiter attack integrated.", 0.0f, false, false, 0, false }, // 122
        { "limiterThresholdMomentary", "Limiter threshold momentary", "Limiter threshold momentary", "Limiter threshold momentary.", 0.0f, false, true, 0, false }, // 123
        { "limiterThresholdShortTerm", "Limiter threshold short term", "Limiter threshold short term", "Limiter threshold short term.", 0.0f, false, true, 0, false }, // 124
        { "limiterThresholdRMS", "Limiter threshold RMS", "Limiter threshold RMS", "Limiter threshold RMS.", 0.0f, false, true, 0, false }, // 125
        { "limiterThresholdTruePeak", "Limiter threshold true peak", "Limiter threshold true peak", "Limiter threshold true peak.", 0.0f, false, true, 0, false }, // 126
        { "limiterThresholdPeak", "Limiter threshold peak", "Limiter threshold peak", "Limiter threshold peak.", 0.0f, false, true, 0, false }, // 127
        { "limiterThresholdIntegrated", "Limiter threshold integrated", "Limiter threshold integrated", "Limiter threshold integrated.", 0.0f, false, true, 0, false }, // 128
        { "limiterCeilingMomentary", "Limiter ceiling momentary", "Limiter ceiling momentary", "Limiter ceiling momentary.", 0.0f, false, false, 0, false }, // 129
        { "limiterCeilingShortTerm", "Limiter ceiling short term", "Limiter ceiling short term", "Limiter ceiling short term.", 0.0f, false, false, 0, false }, // 130
        { "limiterCeilingRMS", "Limiter ceiling RMS", "Limiter ceiling RMS", "Limiter ceiling RMS.", 0.0f, false, false, 0, false }, // 131
        { "limiterCeilingTruePeak", "Limiter ceiling true peak", "Limiter ceiling true peak", "Limiter ceiling true peak.", 0.0f, false, false, 0, false }, // 132
        { "limiterCeilingPeak", "Limiter ceiling peak", "Limiter ceiling peak", "Limiter ceiling peak.", 0.0f, false, false, 0, false }, // 133
        { "limiterCeilingIntegrated", "Limiter ceiling integrated", "Limiter ceiling integrated", "Limiter ceiling integrated.", 0.0f, false, false, 0, false }, // 134
        { "attackBudget", "Attack budget", "Attack budget", "Attack budget.", 0.0f, false, true, 0, false }, // 135
        { "attackBudgetMs", "Attack budget (ms)", "Attack budget", "Attack budget in milliseconds.", 0.0f, false, true, 0, false }, // 136
        { "attackBudgetBeatsNum", "Attack budget (beats numerator)", "Attack budget", "Attack budget numerator, relative to host BPM.", 0.0f, false, true, 0, false }, // 137
        { "attackBudgetBeatsDen", "Attack budget (beats denominator)", "/ ", "Attack budget denominator, relative to host BPM.", 0.0f, false, true, 0, false }, // 138
        { "gateAttackMs", "Gate attack (ms)", "Gate attack", "Gate attack in milliseconds.", 50.0f, true, false, 0, false }, // 139
        { "gateReleaseMs", "Gate release (ms)", "Gate release", "Gate release in milliseconds.", 50.0f, true, false, 0, false }, // 140
        { "gateAttackHoldMs", "Gate attack hold (ms)", "Gate attack hold", "Gate attack hold in milliseconds.", 0.0f, true, false, 0, false }, // 141
        { "gateReleaseHoldMs", "Gate release hold (ms)", "Gate release hold", "Gate release hold in milliseconds.", 0.0f, true, false, 0, false }, // 142
        { "kaiserBeta", "Kaiser β", "Kaiser β", "Shape parameter of the Kaiser analysis window.", 6.0f, true, false, 0, false }, // 143
        { "referenceSPL", "Reference SPL", "Reference SPL", "Reference SPL. Determines the reference sound pressure level at 1 kHz used (1 dB = 1 Phon).", 83.0f, true, false, 0, false }, // 144
        { "targetSPL", "Target SPL", "Target SPL", "Target SPL.", 83.0f, true, false, 0, false }, // 145
        { "contourWeight", "Contour weight", "Contour weight", "Contour weight.", 30.0f, true, false, 0, false }, // 146
        { "calibrationOffset", "Calibration offset", "Calibration offset", "Calibration offset.", -18.0f, true, true, 0, false }, // 147
        { "targetLoudness", "Target loudness V1", "Target loudness", "Legacy target loudness setting, kept so that older saved states still load.", -16.0f, true, true, 0, false }, // 148
        { "targetLoudnessV2", "Target loudness", "Target loudness", "Target loudness.", -16.0f, true, false, 0, false }, // 149
        { "targetTolerance", "Target tolerance", "Target tolerance", "Target tolerance.", 1.5f, true, false, 0, false }, // 150
        { "lowLevelThreshold", "Low level threshold", "Low level threshold", "Low level threshold.", -60.0f, true, false, 0, true }, // 151
        { "lowLevelKnee", "Low level knee", "Low level knee", "Low level knee.", 1.0f, true, false, 0, false }, // 152
        { "sidechainThreshold", "Sidechain threshold", "Sidechain threshold", "Sidechain threshold.", -60.0f, true, false, 0, true }, // 153
        { "sidechainKnee", "Sidechain knee", "Sidechain knee", "Sidechain knee.", 1.0f, true, false, 0, false }, // 154
        { "detectorEQLowPassFreq", "Detector EQ low pass freq (Hz)", "Detector EQ low pass freq", "Detector EQ low pass freq in Hz.", 20000.0f, true, false, 0, false }, // 155
        { "detectorEQMidBandFreq", "Detector EQ mid band freq (Hz)", "Detector EQ mid band freq", "Detector EQ mid band freq in Hz.", 1000.0f, true, false, 0, false }, // 156
        { "detectorEQHighPassFreq", "Detector EQ high pass freq (Hz)", "Detector EQ high pass freq", "Detector EQ high pass freq in Hz.", 90.0f, true, false, 0, false }, // 157
        { "detectorEQMidBandGain", "Detector EQ mid band gain (dB)", "Detector EQ mid band gain", "Detector EQ mid band gain in dB.", 0.0f, true, false, 0, false }, // 158
        { "detectorEQMidBandQ", "Detector EQ mid band Q", "Detector EQ mid band Q", "Detector EQ mid band Q.", 0.707f, true, false, 0, false }, // 159
        { "detectorEQTrim", "Detector EQ trim", "Detector EQ trim", "Detector EQ trim.", 0.0f, true, false, 0, false }, // 160
        { "detectorEQMix", "Detector EQ mix", "Detector EQ mix", "Detector EQ mix.", 100.0f, true, false, 0, false }, // 161
        { "EQWeight", "EQ weight", "EQ weight", "EQ weight.", 0.0f, false, false, 0, false }, // 162
        { "eqUtilLpFreq", "EQ util LP freq (Hz)", "EQ util LP freq", "EQ util LP freq in Hz.", 0.0f, false, false, 0, false }, // 163
        { "eqUtilHpFreq", "EQ util HP freq (Hz)", "EQ util HP freq", "EQ util HP freq in Hz.", 0.0f, false, false, 0, false }, // 164
        { "eqUtilLpQ", "EQ util LP Q", "EQ util LP Q", "EQ util LP Q.", 0.0f, false, false, 0, false }, // 165
        { "eqUtilHpQ", "EQ util HP Q", "EQ util HP Q", "EQ util HP Q.", 0.0f, false, false, 0, false }, // 166
        { "eqBand1Freq", "EQ band1 freq (Hz)", "EQ band1 freq", "EQ band1 freq in Hz.", 0.0f, false, false, 0, false }, // 167
        { "eqBand2Freq", "EQ band2 freq (Hz)", "EQ band2 freq", "EQ band2 freq in Hz.", 0.0f, false, false, 0, false }, // 168
        { "eqBand3Freq", "EQ band3 freq (Hz)", "EQ band3 freq", "EQ band3 freq in Hz.", 0.0f, false, false, 0, false }, // 169
        { "eqBand4Freq", "EQ band4 freq (Hz)", "EQ band4 freq", "EQ band4 freq in Hz.", 0.0f, false, false, 0, false }, // 170
        { "eqBand5Freq", "EQ band5 freq (Hz)", "EQ band5 freq", "EQ band5 freq in Hz.", 0.0f, false, false, 0, false }, // 171
        { "eqBand6Freq", "EQ band6 freq (Hz)", "EQ band6 freq", "EQ band6 freq in Hz.", 0.0f, false, false, 0, false }, // 172
        { "eqBand7Freq", "EQ band7 freq (Hz)", "EQ band7 freq", "EQ band7 freq in Hz.", 0.0f, false, false, 0, false }, // 173
        { "eqBand8Freq", "EQ band8 freq (Hz)", "EQ band8 freq", "EQ band8 freq in Hz.", 0.0f, false, false, 0, false }, // 174
        { "eqBand1Gain", "EQ band1 gain (dB)", "EQ band1 gain", "EQ band1 gain in dB.", 0.0f, false, false, 0, false }, // 175
        { "eqBand2Gain", "EQ band2 gain (dB)", "EQ band2 gain", "EQ band2 gain in dB.", 0.0f, false, false, 0, false }, // 176
        { "eqBand3Gain", "EQ band3 gain (dB)", "EQ band3 gain", "EQ band3 gain in dB.", 0.0f, false, false, 0, false }, // 177
        { "eqBand4Gain", "EQ band4 gain (dB)", "EQ band4 gain", "EQ band4 gain in dB.", 0.0f, false, false, 0, false }, // 178
        { "eqBand5Gain", "EQ band5 gain (dB)", "EQ band5 gain", "EQ band5 gain in dB.", 0.0f, false, false, 0, false }, // 179
        { "eqBand6Gain", "EQ band6 gain (dB)", "EQ band6 gain", "EQ band6 gain in dB.", 0.0f, false, false, 0, false }, // 180
        { "eqBand7Gain", "EQ band7 gain (dB)", "EQ band7 gain", "EQ band7 gain in dB.", 0.0f, false, false, 0, false }, // 181
        { "eqBand8Gain", "EQ band8 gain (dB)", "EQ band8 gain", "EQ band8 gain in dB.", 0.0f, false, false, 0, false }, // 182
        { "eqBand1Q", "EQ band1 Q", "EQ band1 Q", "EQ band1 Q.", 0.0f, false, false, 0, false }, // 183
        { "eqBand2Q", "EQ band2 Q", "EQ band2 Q", "EQ band2 Q.", 0.0f, false, false, 0, false }, // 184
        { "eqBand3Q", "EQ band3 Q", "EQ band3 Q", "EQ band3 Q.", 0.0f, false, false, 0, false }, // 185
        { "eqBand4Q", "EQ band4 Q", "EQ band4 Q", "EQ band4 Q.", 0.0f, false, false, 0, false }, // 186
        { "eqBand5Q", "EQ band5 Q", "EQ band5 Q", "EQ band5 Q.", 0.0f, false, false, 0, false }, // 187
        { "eqBand6Q", "EQ band6 Q", "EQ band6 Q", "EQ band6 Q.", 0.0f, false, false, 0, false }, // 188
        { "eqBand7Q", "EQ band7 Q", "EQ band7 Q", "EQ band7 Q.", 0.0f, false, false, 0, false }, // 189
        { "eqBand8Q", "EQ band8 Q", "EQ band8 Q", "EQ band8 Q.", 0.0f, false, false, 0, false }, // 190
        { "lookaheadPercent", "Look-ahead (%)", "Look-ahead", "Look-ahead in percent.", 50.0f, true, false, 0, false }, // 191
        { "tailPercentile", "Tail percentile", "Tail percentile", "Tail percentile.", 20.0f, true, false, 0, false }, // 192
        { "transientPercentile", "Transient percentile", "Transient percentile", "Transient percentile.", 95.0f, true, false, 0, false }, // 193
        { "guardWindowMs", "Guard window (ms)", "Guard window", "Guard window in milliseconds.", 1250.0f, true, false, 0, false }, // 194
        { "tailSuppressionDb", "Tail suppression (dB)", "Tail suppression", "Tail suppression in dB.", 0.0f, true, false, 0, false }, // 195
        { "gainChangeWrite", "Gain change write", "Gain change write", "Gain change write.", 0.0f, true, false, 0, false }, // 196
        { "compensationGainDeltaDb", "Compensation gain delta (dB)", "Compensation gain delta", "Compensation gain delta in dB.", 0.0f, true, false, 0, false }, // 197
        { "compensationTargetLoudness", "Compensation target loudness", "Compensation target loudness", "Compensation target loudness.", -14.0f, true, false, 0, false }, // 198
        { "secondaryLoudness", "Secondary loudness", "Secondary loudness", "Secondary loudness.", -16.0f, true, false, 0, false }, // 199
        { "secondaryTolerance", "Secondary tolerance", "Secondary tolerance", "Secondary tolerance.", 1.5f, true, false, 0, false }, // 200
        { "programChangeProgram", "Program change program", "Program change program", "Program change program.", 0.0f, false, false, 0, false }, // 201
        { "programChangeBankMSB", "Program change bank MSB", "Program change bank MSB", "Program change bank MSB.", 0.0f, false, false, 0, false }, // 202
        { "programChangeBankLSB", "Program change bank LSB", "Program change bank LSB", "Program change bank LSB.", 0.0f, false, false, 0, false }, // 203
        { "programChangeChannel", "Program change channel", "Program change channel", "Program change channel.", 0.0f, false, false, 0, false }, // 204
        { "syncOffset", "Sync offset", "Sync offset", "Sync offset.", 0.0f, true, false, 0, false }, // 205
        { "syncAlignmentMs", "Sync alignment (ms)", "Sync alignment", "Sync alignment in milliseconds.", 0.0f, true, false, 0, false }, // 206
    };

    // Choice slots: id, display name, description, default option, written by a full reset, meta.
    constexpr PluginParamsCatalogue::ChoiceRow choiceRows[] = {
        { "blockSizeUnits", "Blocksize Units", "Blocksize unit type. Allows you to configure block size relative to samples, milliseconds, or BPM. Note that BPM is evaluated at the time you press apply.", 1, false, false }, // 0
        { "lookaheadBudgetUnits", "Look-ahead Budget Units", "Look-ahead budget units selection.", 0, false, true }, // 1
        { "historyLengthUnits", "History Length Units V1", "Legacy History length units, kept so that older saved states still load.", 1, true, true }, // 2
        { "historyLengthUnitsV2", "History Length Units", "History length units selection.", 1, true, false }, // 3
        { "attackUnits", "Attack Units", "Attack units selection.", 1, true, false }, // 4
        { "releaseUnits", "Release Units", "Release units selection.", 1, true, false }, // 5
        { "rateMode", "Rate Mode", "Rate mode selection.", 0, true, false }, // 6
        { "lookaheadMode", "Look-ahead Mode V1", "Legacy look-ahead mode, kept so that older saved states still load.", 1, true, true }, // 7
        { "lookaheadModeV2", "Look-ahead Mode", "Look-ahead mode selection.", 1, true, false }, // 8
        { "loudnessType", "Loudness Type V1", "Legacy Loudness type, kept so that older saved states still load.", 5, true, false }, // 9
        { "loudnessTypeV2", "Loudness Type", "Loudness type selection.", 5, true, false }, // 10
        { "distributionType", "Distribution Type", "Distribution type selection.", 1, true, false }, // 11
        { "rasterType", "Raster Type", "Raster type selection.", 1, true, false }, // 12
        { "deltaFieldType", "Delta Field Type", "Delta field type selection.", 1, true, false }, // 13
        { "meterType", "Meter Type V1", "Legacy Meter type, kept so that older saved states still load.", 0, false, true }, // 14
        { "meterTypeV2", "Meter Type", "Meter type selection.", 0, false, false }, // 15
        { "outputType", "Output Type", "Output type selection.", 0, false, false }, // 16
        { "dynamicsType", "Dynamics Type", "Dynamics type selection.", 0, false, false }, // 17
        { "lowLevelType", "Low Level Type V1", "Legacy Low level type, kept so that older saved states still load.", 0, false, true }, // 18
        { "lowLevelTypeV2", "Low Level Type V2", "Legacy Low level type, kept so that older saved states still load.", 0, false, true }, // 19
        { "lowLevelTypeV3", "Low Level Type", "Low level type selection.", 0, false, false }, // 20
        { "layoutSourceMode", "Layout Source Mode", "Layout source mode selection.", 1, true, false }, // 21
        { "layoutTargetMode", "Layout Target Mode", "Layout target mode selection.", 1, true, false }, // 22
        { "layoutOutputMode", "Layout Output Mode", "Layout output mode selection.", 1, true, false }, // 23
        { "adaptiveType", "Adaptive Type", "Adaptive type selection.", 0, false, false }, // 24
        { "ballisticsType", "Ballistics Type", "Ballistics type selection.", 0, true, false }, // 25
        { "limiterMode", "Limiter Mode", "Limiter mode selection.", 0, true, false }, // 26
        { "distributionRangeType", "Distribution Range Type", "Distribution range type selection.", 0, false, true }, // 27
        { "attackBudgetUnits", "Attack Budget Units", "Attack budget units selection.", 0, false, true }, // 28
        { "gateAttackMode", "Gate Attack Mode", "Gate attack mode selection.", 0, true, false }, // 29
        { "gateReleaseMode", "Gate Release Mode", "Gate release mode selection.", 0, true, false }, // 30
        { "fftWindowSize", "FFT Window Size", "FFT window size selection.", 6, true, false }, // 31
        { "fftWindowType", "FFT Window Type", "FFT window type selection.", 1, true, false }, // 32
        { "fftScaleTypeV2", "FFT Scale Type", "FFT scale type selection.", 1, true, false }, // 33
        { "channelMode", "Channel Mode", "Channel mode selection.", 0, false, false }, // 34
        { "channelIndex", "Channel Index", "Channel index selection.", 0, false, false }, // 35
        { "rasterOrientation", "Raster Orientation", "Raster orientation selection.", 0, true, false }, // 36
        { "loudnessContourType", "Loudness Contour Type", "Loudness contour type selection.", 3, true, false }, // 37
        { "IIRContourType", "IIR Contour Type V1", "Legacy IIR contour type, kept so that older saved states still load.", 0, true, true }, // 38
        { "IIRContourTypeV2", "IIR Contour Type", "IIR contour type selection.", 0, true, false }, // 39
        { "SPLContourType", "SPL Contour Type", "SPL contour type selection.", 1, true, false }, // 40
        { "phaseMode", "Phase Mode", "Phase mode selection.", 0, true, false }, // 41
        { "calibrationSignalType", "Calibration Signal Type V1", "Legacy Calibration signal type, kept so that older saved states still load.", 0, true, true }, // 42
        { "calibrationSignalTypeV2", "Calibration Signal Type", "Calibration signal type selection.", 0, true, true }, // 43
        { "trueGainMode", "True Gain Mode V1", "Legacy True gain mode, kept so that older saved states still load.", 0, true, true }, // 44
        { "trueGainModeV2", "True Gain Mode", "True gain mode selection.", 0, true, false }, // 45
        { "gainChangeWriteMode", "Gain Change Write Mode", "Gain change write mode selection.", 0, true, false }, // 46
        { "toleranceMode", "Tolerance Mode", "Tolerance mode selection.", 1, true, false }, // 47
        { "sidechainMode", "Sidechain Mode V1", "Legacy Sidechain mode, kept so that older saved states still load.", 0, true, true }, // 48
        { "sidechainModeV2", "Sidechain Mode", "Sidechain mode selection.", 0, true, false }, // 49
        { "detectorEQLowPassSlope", "Detector EQ Low Pass Slope", "Detector EQ low pass slope selection.", 0, false, false }, // 50
        { "detectorEQMidBandShape", "Detector EQ Mid Band Shape", "Detector EQ mid band shape selection.", 0, false, false }, // 51
        { "detectorEQHighPassSlope", "Detector EQ High Pass Slope", "Detector EQ high pass slope selection.", 0, false, false }, // 52
        { "detectorEQMonitorMode", "Detector EQ Monitor Mode", "Detector EQ monitor mode selection.", 0, false, false }, // 53
        { "eqUtilLpSlope", "EQ Util LP Slope", "EQ util LP slope selection.", 0, false, false }, // 54
        { "eqUtilHpSlope", "EQ Util HP Slope", "EQ util HP slope selection.", 0, false, false }, // 55
        { "eqBand1Type", "EQ Band1 Type", "EQ band1 type selection.", 0, false, false }, // 56
        { "eqBand2Type", "EQ Band2 Type", "EQ band2 type selection.", 0, false, false }, // 57
        { "eqBand3Type", "EQ Band3 Type", "EQ band3 type selection.", 0, false, false }, // 58
        { "eqBand4Type", "EQ Band4 Type", "EQ band4 type selection.", 0, false, false }, // 59
        { "eqBand5Type", "EQ Band5 Type", "EQ band5 type selection.", 0, false, false }, // 60
        { "eqBand6Type", "EQ Band6 Type", "EQ band6 type selection.", 0, false, false }, // 61
        { "eqBand7Type", "EQ Band7 Type", "EQ band7 type selection.", 0, false, false }, // 62
        { "eqBand8Type", "EQ Band8 Type", "EQ band8 type selection.", 0, false, false }, // 63
        { "responseMode", "Response Mode", "Response mode selection.", 0, true, false }, // 64
        { "timingMode", "Timing Mode V1", "Legacy Timing mode, kept so that older saved states still load.", 1, true, true }, // 65
        { "timingModeV2", "Timing Mode V2", "Legacy Timing mode, kept so that older saved states still load.", 1, true, true }, // 66
        { "timingModeV3", "Timing Mode", "Timing mode selection.", 2, true, true }, // 67
        { "guardMode", "Guard Mode", "Guard mode selection.", 1, true, false }, // 68
        { "fftScaleType", "FFT Scale Type V1", "Legacy FFT scale type, kept so that older saved states still load.", 1, true, true }, // 69
        { "compensationMode", "Compensation Mode", "Compensation mode selection.", 1, true, false }, // 70
        { "optimizerCompensationMode", "Optimizer Compensation Mode", "Optimizer compensation mode selection.", 0, true, false }, // 71
        { "syncMode", "Sync Mode", "Sync mode selection.", 0, true, false }, // 72
        { "syncThresholdMode", "Sync Threshold Mode", "Sync threshold mode selection.", 3, true, false }, // 73
    };

    // Bool slots: id, display name, short label, description, default, written by a full reset, meta.
    constexpr PluginParamsCatalogue::BoolRow boolRows[] = {
        { "sidechain", "Sidechain", "Sidechain", "Sidechain enable/disable", false, true, false }, // 0
        { "bypass", "Bypass", "Bypass", "Bypass enable/disable", false, true, false }, // 1
        { "delayCompensation", "Delay Compensation", "Delay compensation", "Delay compensation enable/disable", true, true, false }, // 2
        { "deltaField", "Delta Field", "Delta field", "Delta field enable/disable", false, true, false }, // 3
        { "histogramHold", "Histogram Hold", "Histogram hold", "Histogram hold enable/disable", false, true, false }, // 4
        { "rangeAuto", "Range Auto", "Range auto", "Range auto enable/disable", false, true, false }, // 5
        { "rangePerPanel", "Range Per Panel", "Range per panel", "Range per panel enable/disable", false, true, false }, // 6
        { "preferDark", "Dark Mode", "Dark mode", "Dark mode enable/disable. When enabled, theme colors have their brightness inverted.", true, true, false }, // 7
        { "miniMode", "Mini Mode", "Mini mode", "Mini mode enable/disable", false, true, false }, // 8
        { "breath", "Breath", "Breath", "Breath enable/disable", false, true, false }, // 9
        { "showThresholds", "Show Thresholds", "Show thresholds", "Show thresholds enable/disable", true, true, false }, // 10
        { "showMeter", "Show Meter", "Show meter", "Show meter enable/disable", false, true, false }, // 11
        { "showTransfer", "Show Transfer", "Show transfer", "Show transfer enable/disable", false, true, false }, // 12
        { "showContour", "Show Contour", "Show contour", "Show contour enable/disable", false, true, false }, // 13
        { "showStats", "Show Stats", "Show stats", "Show stats enable/disable", false, true, false }, // 14
        { "showAxis", "Show Axis", "Show axis", "Show axis enable/disable", true, true, false }, // 15
        { "showAxisLines", "Show Axis Lines", "Show axis lines", "Show axis lines enable/disable", true, true, false }, // 16
        { "showAltAxis", "Show Alt Axis", "Show alt axis", "Show alt axis enable/disable", false, true, false }, // 17
        { "showAltAxisLines", "Show Alt Axis Lines", "Show alt axis lines", "Show alt axis lines enable/disable", false, true, false }, // 18
        { "showPeakMeter", "Show Peak Meter", "Show peak meter", "Show peak meter enable/disable", false, true, false }, // 19
        { "showParamContext", "Show Param Context", "Show param context", "Show param context enable/disable", false, true, false }, // 20
        { "vibeCheck", "Vibe Check", "Vibe check", "Vibe check enable/disable", false, true, false }, // 21
        { "snapshotEnableSrc", "Snapshot Enable Src", "Snapshot enable src", "Snapshot enable src enable/disable", false, true, false }, // 22
        { "snapshotEnableTrg", "Snapshot Enable Trg", "Snapshot enable trg", "Snapshot enable trg enable/disable", false, true, false }, // 23
        { "snapshotEnableOut", "Snapshot Enable Out", "Snapshot enable out", "Snapshot enable out enable/disable", false, true, false }, // 24
        { "snapshotFillSrc", "Snapshot Fill Src", "Snapshot fill src", "Snapshot fill src enable/disable", false, true, false }, // 25
        { "snapshotFillTrg", "Snapshot Fill Trg", "Snapshot fill trg", "Snapshot fill trg enable/disable", false, true, false }, // 26
        { "snapshotFillOut", "Snapshot Fill Out", "Snapshot fill out", "Snapshot fill out enable/disable", false, true, false }, // 27
        { "snapshotShowSrc", "Snapshot Show Src", "Snapshot show src", "Snapshot show src enable/disable", true, true, false }, // 28
        { "snapshotShowTrg", "Snapshot Show Trg", "Snapshot show trg", "Snapshot show trg enable/disable", true, true, false }, // 29
        { "snapshotShowOut", "Snapshot Show Out", "Snapshot show out", "Snapshot show out enable/disable", true, true, false }, // 30
        { "learnSource", "Learn Source", "Learn source", "Learn source enable/disable", false, true, false }, // 31
        { "learnTarget", "Learn Target", "Learn target", "Learn target enable/disable", false, true, false }, // 32
        { "hostBPM", "Host BPM", "Host BPM", "Host BPM enable/disable. If enabled, the plugin will use host BPM to configure tempo-relative parameters. Otherwise, the BPM parameter will be used", false, true, false }, // 33
        { "milkMode", "Milk Mode", "Milk mode", "Milk mode enable/disable", false, true, false }, // 34
        { "adaptiveStartup", "Adaptive Startup", "Adaptive startup", "Adaptive startup enable/disable", true, true, false }, // 35
        { "adaptiveEdges", "Adaptive Edges", "Adaptive edges", "Adaptive edges enable/disable", false, true, false }, // 36
        { "liveMonitoring", "Live Monitoring", "Live monitoring", "Live monitoring enable/disable", true, true, false }, // 37
        { "resetOnPlay", "Reset On Play", "Reset on play", "Reset on play enable/disable", false, true, false }, // 38
        { "playbackLoop", "Playback Loop", "Playback loop", "Playback loop enable/disable", false, true, false }, // 39
        { "timingLowLatency", "Timing Low Latency", "Timing low latency", "Timing low latency enable/disable", false, true, true }, // 40
        { "channelLink", "Channel Link", "Channel link", "Channel link enable/disable", true, true, false }, // 41
        { "channelLinkMomentary", "Channel Link Momentary", "Channel link momentary", "Channel link momentary enable/disable", true, true, false }, // 42
        { "channelLinkShortTerm", "Channel Link Short Term", "Channel link short term", "Channel link short term enable/disable", true, true, false }, // 43
        { "channelLinkRMS", "Channel Link RMS", "Channel link RMS", "Channel link RMS enable/disable", true, true, false }, // 44
        { "channelLinkTruePeak", "Channel Link True Peak", "Channel link true peak", "Channel link true peak enable/disable", false, true, false }, // 45
        { "channelLinkPeak", "Channel Link Peak", "Channel link peak", "Channel link peak enable/disable", false, true, false }, // 46
        { "channelLinkIntegrated", "Channel Link Integrated", "Channel link integrated", "Channel link integrated enable/disable", true, true, false }, // 47
        { "thresholdLinkMomentary", "Threshold Link Momentary", "Threshold link momentary", "Threshold link momentary enable/disable", true, true, false }, // 48
        { "thresholdLinkShortTerm", "Threshold Link Short Term", "Threshold link short term", "Threshold link short term enable/disable", true, true, false }, // 49
        { "thresholdLinkRMS", "Threshold Link RMS", "Threshold link RMS", "Threshold link RMS enable/disable", true, true, false }, // 50
        { "thresholdLinkTruePeak", "Threshold Link True Peak", "Threshold link true peak", "Threshold link true peak enable/disable", false, true, false }, // 51
        { "thresholdLinkPeak", "Threshold Link Peak", "Threshold link peak", "Threshold link peak enable/disable", false, true, false }, // 52
        { "thresholdLinkIntegrated", "Threshold Link Integrated", "Threshold link integrated", "Threshold link integrated enable/disable", true, true, false }, // 53
        { "enableMomentary", "Enable Momentary", "Enable momentary", "Enable momentary enable/disable", false, true, false }, // 54
        { "enableShortTerm", "Enable Short Term", "Enable short term", "Enable short term enable/disable", false, true, false }, // 55
        { "enableRMS", "Enable RMS", "Enable RMS", "Enable RMS enable/disable", false, true, false }, // 56
        { "enableTruePeak", "Enable True Peak", "Enable true peak", "Enable true peak enable/disable", false, true, false }, // 57
        { "enablePeak", "Enable Peak", "Enable peak", "Enable peak enable/disable", false, true, false }, // 58
        { "enableIntegrated", "Enable Integrated", "Enable integrated", "Enable integrated enable/disable", false, true, false }, // 59
        { "enableGainCorrection", "Enable Gain Correction", "Enable gain correction", "Enable gain correction enable/disable", true, true, false }, // 60
        { "enableMakeupGain", "Enable Makeup Gain", "Enable makeup gain", "Enable makeup gain enable/disable", false, true, false }, // 61
        { "applyGain", "Apply Gain", "Apply gain", "Apply gain enable/disable", false, true, false }, // 62
        { "thresholdLink", "Threshold Link", "Threshold link", "Threshold link enable/disable", true, true, false }, // 63
        { "analyzeAll", "Analyze All", "Analyze all", "Analyze all enable/disable", true, true, false }, // 64
        { "playCalibrationSignal", "Play Calibration Signal", "Play calibration signal", "Play calibration signal enable/disable", false, true, false }, // 65
        { "adaptiveSPL", "Adaptive SPL", "Adaptive SPL", "Adaptive SPL enable/disable", false, true, false }, // 66
        { "barMode", "Bar Mode", "Bar mode", "Bar mode enable/disable", false, true, false }, // 67
        { "detectorEQLowPassEnabled", "Detector EQ Low Pass Enabled", "", "Detector EQ low pass enabled enable/disable", false, true, false }, // 68
        { "detectorEQMidBandEnabled", "Detector EQ Mid Band Enabled", "", "Detector EQ mid band enabled enable/disable", false, true, false }, // 69
        { "detectorEQHighPassEnabled", "Detector EQ High Pass Enabled", "", "Detector EQ high pass enabled enable/disable", false, true, false }, // 70
        { "eqUtilLpEnabled", "EQ Util LP Enabled", "", "EQ util LP enabled enable/disable", false, false, false }, // 71
        { "eqUtilHpEnabled", "EQ Util HP Enabled", "", "EQ util HP enabled enable/disable", false, false, false }, // 72
        { "eqAdaptiveQ", "EQ Adaptive Q", "EQ adaptive Q", "EQ adaptive Q enable/disable", false, false, false }, // 73
        { "eqBand1Enabled", "EQ Band1 Enabled", "", "EQ band1 enabled enable/disable", false, false, false }, // 74
        { "eqBand2Enabled", "EQ Band2 Enabled", "", "EQ band2 enabled enable/disable", false, false, false }, // 75
        { "eqBand3Enabled", "EQ Band3 Enabled", "", "EQ band3 enabled enable/disable", false, false, false }, // 76
        { "eqBand4Enabled", "EQ Band4 Enabled", "", "EQ band4 enabled enable/disable", false, false, false }, // 77
        { "eqBand5Enabled", "EQ Band5 Enabled", "", "EQ band5 enabled enable/disable", false, false, false }, // 78
        { "eqBand6Enabled", "EQ Band6 Enabled", "", "EQ band6 enabled enable/disable", false, false, false }, // 79
        { "eqBand7Enabled", "EQ Band7 Enabled", "", "EQ band7 enabled enable/disable", false, false, false }, // 80
        { "eqBand8Enabled", "EQ Band8 Enabled", "", "EQ band8 enabled enable/disable", false, false, false }, // 81
        { "showDetectorEQ", "Show Detector EQ", "Show detector EQ", "Show detector EQ enable/disable", false, true, false }, // 82
        { "showHistoryPeak", "Show History Peak", "Show history peak", "Show history peak enable/disable", false, true, false }, // 83
        { "showSpectrumPeak", "Show Spectrum Peak", "Show spectrum peak", "Show spectrum peak enable/disable", false, true, false }, // 84
        { "showCompanion", "Show Companion", "Show companion", "Show companion enable/disable", true, true, false }, // 85
        { "compensationLearn", "Compensation Learn", "Compensation learn", "Compensation learn enable/disable", false, true, true }, // 86
    };

    // The header's count and the table's length must agree, because callers and isThresholdParam
    // use the count as a bound while the rows live here. The last float row is slot 206, so this
    // builds only while floatCount is 207. Adding or removing a row without changing the count
    // stops the build. The check sees length only: swapping two rows still compiles, yet it
    // changes which parameter a slot number refers to, so the order of the rows has to be kept by
    // hand.
    static_assert (std::size (floatRows) == PluginParamsCatalogue::floatCount);
    // Same tie between header and table for the choices: slots 0 to 73 are filled, so choiceCount
    // must be 74. Appending a row at the end leaves the existing slot numbers alone. Inserting one
    // earlier moves the rows behind it, and with them the meaning of phaseModeChoice and of the
    // literal 0 and 1 in the choice latency tests.
    static_assert (std::size (choiceRows) == PluginParamsCatalogue::choiceCount);
    // Slots 0 to 86 are filled, so boolCount must be 87. The slot number written after a row is
    // only a comment and takes no part in this check, so it has to be renumbered by hand when rows
    // move.
    static_assert (std::size (boolRows) == PluginParamsCatalogue::boolCount);

    // Compares two C strings for exact, case-sensitive equality. It is written out by hand because
    // std::strcmp is not constexpr, and allIdsDistinct has to run inside a static_assert. Both
    // pointers must be non-null and point to zero-terminated text; during constant evaluation a
    // null pointer or a read past the end is rejected by the compiler instead of giving a result.
    constexpr bool sameText (const char* a, const char* b)
    {
        // Testing only a for the terminator is enough. The loop goes on only while the two
        // characters are equal and the one from a is not zero, so the one from b is not zero
        // either, and neither pointer can step past its terminator. The loop ends at the first
        // difference or at the end of a, whichever comes first.
        while (*a != 0 && *a == *b)
        {
            // The pointers are the function's own copies, so advancing them leaves the id pointers
            // held by the caller unchanged.
            ++a;
            // Both pointers must move by the same amount, since the comparison relies on them
            // standing at the same offset in their strings.
            ++b;
        }

        // Equal here means both strings ended together, because the loop cannot stop on an equal
        // pair of characters other than two zeros. With "attack" and "attackMs" the loop stops
        // after six characters with zero against 'M', so the result is false. With "attackMs" and
        // "attack" it stops at the same place with 'M' against zero, again false. A shared prefix
        // therefore never counts as a match, which matters here because many ids extend a shorter
        // one.
        return *a == *b;
    }

    // Ids are the stored identity of a slot, so no id may repeat, within a kind or across kinds.
    constexpr bool allIdsDistinct()
    {
        // One array takes the ids of the three tables, so that a single pass can find a clash
        // between kinds as well as within one. Its size is taken from the tables, 207 + 74 + 87 =
        // 368 at present, and follows them when rows are added. The empty braces set the entries
        // to null first, since a constexpr function may not declare an uninitialised variable
        // before C++20.
        const char* ids[std::size (floatRows) + std::size (choiceRows) + std::size (boolRows)] {};
        // Serves as the next free index while the ids are gathered, and afterwards as the number
        // of ids to compare. It ends at 368, exactly the length of the array.
        std::size_t n = 0;

        // Copies only the id pointers, not the text. The floats take indexes 0 to 206. The order
        // in which the tables are gathered has no effect on the answer, because all pairs are
        // compared later, but leaving a table out would exempt its ids from the check while the
        // build still passed.
        for (const auto& row : floatRows)  ids[n++] = row.id;
        // The choices continue at index 207 and end at 280. From here on a choice id such as
        // "lookaheadMode" shares the array with a float id such as "lookaheadMs", so the two are
        // compared although they come from different tables.
        for (const auto& row : choiceRows) ids[n++] = row.id;
        // The bools fill indexes 281 to 367. A fourth table would need its own loop here and its
        // own term in the array size above; with the loop alone, n would run past the end of the
        // array and the compiler would reject the constant evaluation.
        for (const auto& row : boolRows)   ids[n++] = row.id;

        // Compares each unordered pair once. Starting j at i + 1 keeps an id from being compared
        // with itself, which would report a repeat at once, and avoids testing the same pair in
        // both directions. For 368 ids that makes 368 * 367 / 2 = 67528 comparisons, all during
        // compilation. The number grows with the square of the row count, and compilers limit the
        // work of one constant evaluation, so much larger tables could run into that limit.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (sameText (ids[i], ids[j]))
                    return false;

        // Reached only when no pair matched, since the loops return at the first repeat they find.
        return true;
    }

    // Runs the check while compiling, so it costs nothing at run time and a repeated id cannot get
    // into a build. The function must be defined before this point, because a constexpr function
    // can be used in a constant expression only after its definition. The message does not say
    // which id repeats; look at the rows changed last, in all three tables. Only ids are covered:
    // short labels do repeat, for example "Blocksize" in float slots 0, 1 and 2.
    static_assert (allIdsDistinct(), "a parameter id repeats");

    // Shared lookup behind floatRow, choiceRow and boolRow. Taking the array by reference lets the
    // compiler deduce both the row type and the length N, so the bound is that of the table passed
    // in and needs no count as an argument. A pointer parameter would lose that length. The result
    // refers to an element of the array passed in, not to a copy, so it is valid for as long as
    // that array is; the tables here exist for the whole run of the program.
    template <typename Row, std::size_t N>
    const Row& rowOrFirst (const Row (&rows)[N], int slot) noexcept
    {
        // A slot outside 0 to N - 1 gives the first row instead of an out-of-range read, so
        // callers get a usable reference for any int. The price is that the fallback looks the
        // same as a real request for slot 0: with the 207 float rows, both 207 and -1 return
        // "blockSize". Code that must notice a bad slot has to test the range itself before
        // calling. The cast keeps the comparison between signed values, as N is unsigned.
        return (slot >= 0 && slot < (int) N) ? rows[slot] : rows[0];
    }

    // Latency traits: the block-size and look-ahead budget groups (floats 0 to 7, choices 0 and
    // 1), the phase mode (choice 41, latency only) and delay compensation (bool 2).
    constexpr int lastLatencyFloat = 7;
    // Index into choiceRows, where row 41 has the id "phaseMode". Nothing checks that the number
    // and the id still belong together: inserting or removing a choice row before slot 41 would
    // leave this constant pointing at a neighbour, with the build still passing. Change it
    // together with the table.
    constexpr int phaseModeChoice = 41;
    // Index into boolRows, where row 2 has the id "delayCompensation". Like the choice index
    // above, it follows the row order only by hand. Both bool latency tests use it, so moving the
    // row needs just this one change.
    constexpr int delayCompensationBool = 2;
}

namespace PluginParamsCatalogue
{
    // Gives the descriptive row of a float parameter; for example slot 4 returns the row with id
    // "lookaheadBudget". Slots below 0 or above 206 return slot 0, "blockSize". The reference
    // points into the constant table, so callers may keep it and must not try to release it.
    const FloatRow&  floatRow (int slot) noexcept   { return rowOrFirst (floatRows, slot); }
    // Choice rows have their own slot numbering, so the same number means a different parameter
    // than in floatRow: slot 4 is "attackUnits" here. Slots below 0 or above 73 return slot 0,
    // "blockSizeUnits".
    const ChoiceRow& choiceRow (int slot) noexcept  { return rowOrFirst (choiceRows, slot); }
    // Slot 4 is "histogramHold" in this table, and slots below 0 or above 86 return slot 0,
    // "sidechain". A slot number is therefore meaningful only together with its kind, and passing
    // one to the wrong lookup gives a plausible row, not an error.
    const BoolRow&   boolRow (int slot) noexcept    { return rowOrFirst (boolRows, slot); }

    // Decides by position alone and does not read the row. Slot 7, "lookaheadBudgetBeatsDen",
    // gives true and slot 8, "ditherStrength", gives false. The test relies on the latency floats
    // forming one unbroken run from slot 0: a row inserted among them would push the last one to
    // slot 8 and out of the range. An invalid slot such as -1 gives false, whereas floatRow (-1)
    // hands back the row of slot 0, so pass the original slot here and not one inferred from a
    // returned row.
    bool startsWithFloatLatency (int slot) noexcept          { return slot >= 0 && slot <= lastLatencyFloat; }
    // True for "blockSizeUnits", "lookaheadBudgetUnits" and "phaseMode", the slots 0, 1 and 41.
    // The first two are written as literals, so a change in the order of those rows has to be
    // repeated here and in startsWithChoiceLatencyDeferred. Other values, including negative ones
    // and those past the table, give false without a separate range check, because only equality
    // is tested.
    bool startsWithChoiceLatency (int slot) noexcept         { return slot == 0 || slot == 1 || slot == phaseModeChoice; }
    // Only slot 2, "delayCompensation", gives true. The name to look out for is "timingLowLatency"
    // in slot 40: despite its wording it is not part of this trait, and the answer for it is
    // false.
    bool startsWithBoolLatency (int slot) noexcept           { return slot == delayCompensationBool; }
    // Applies the same range as startsWithFloatLatency, so for floats the two traits agree on any
    // slot. Both use lastLatencyFloat, and moving that constant shifts both together. A float that
    // should have just one of the two traits would need the tests to be separated first.
    bool startsWithFloatLatencyDeferred (int slot) noexcept  { return slot >= 0 && slot <= lastLatencyFloat; }
    bool startsWithChoiceLatencyDeferred (int slot) noexcept { return slot == 0 || slot == 1; }
    // Agrees with startsWithBoolLatency on any slot, since both compare with the same constant.
    // With this, a slot that has the deferred trait also has the plain latency trait in all three
    // kinds, while the reverse fails only for choice slot 41.
    bool startsWithBoolLatencyDeferred (int slot) noexcept   { return slot == delayCompensationBool; }
}

// Tells whether a float slot is marked as a threshold. Unlike the latency tests, the answer comes
// from the last column of the row, so it moves with the row when the table is reordered. The flag
// is set for slots 85, 86, 97, 151 and 153. It cannot be guessed from the id: "limiterThreshold"
// in slot 10 and the per-type limiter thresholds in slots 123 to 128 have it off. The function is
// defined outside the namespace, which is why the count is qualified in its body.
bool isThresholdParam (int floatSlot) noexcept
{
    // The range tests must stand before the table access, because && stops at the first false
    // operand and the array is indexed directly, without the bounds check of rowOrFirst. Slots -1
    // and 207 thus give false and never touch the table. The upper bound is right only because the
    // static_assert ties floatCount to the table length. Going through floatRow instead would make
    // the answer for a bad slot depend on the flag of slot 0, which happens to be false at
    // present.
    return floatSlot >= 0 && floatSlot < PluginParamsCatalogue::floatCount
        && floatRows[floatSlot].threshold;
}
