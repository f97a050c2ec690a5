#pragma once

/**
    Mappings between frequencies and display or analysis axes. Kinds: 0 linear, 1 base-10
    logarithm, 2 base-2 logarithm, 3 mel; any other kind behaves as linear. All arithmetic is in
    single precision. Pure functions, callable from any thread.
*/
enum PluginFrequencyScaleKind
{
    linearFrequencyScale = 0,
    log10FrequencyScale = 1,
    log2FrequencyScale = 2,
    melFrequencyScale = 3
};

struct PluginFrequencyRange
{
    float low = 0.0f;
    float high = 0.0f;
};

float frequencyScaleForward (int kind, float frequency);
float frequencyScaleInverse (int kind, float value);

/** Position 0 .. 1 of `frequency` inside the range on the scale; 0 when the span is not a
    positive finite number. */
float frequencyToPosition (PluginFrequencyRange range, int kind, float frequency);

/** The frequency at position 0 .. 1 (clamped) inside the range, clamped to the range; the low
    end when the span is not a positive finite number. */
float positionToFrequency (PluginFrequencyRange range, int kind, float position);

/** {10, sampleRate * 0.49}; the upper bound is 21609 when that is not finite or not above 10. */
PluginFrequencyRange defaultFrequencyRange (double sampleRate);
