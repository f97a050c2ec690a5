#pragma once

namespace juce { class Component; class ComboBox; }

/**
    The interface scale of the whole process, kept as a percentage text such as "125%": always a
    whole number from 70 to 150 followed by "%" ("100%" until set). Every window and settings object
    shares the one value; the global settings file stores it under "scaleFactor".

    Threads: the text is guarded by its own mutex, so the text operations may be called from any
    thread; applyToWindow and the combo-box operations touch components and belong to the message
    thread.
*/
struct PluginUiScale
{
    static constexpr int minimumPercent = 70;
    static constexpr int maximumPercent = 150;
    static constexpr const char* propertyKey = "scaleFactor";
    static constexpr const char* defaultText = "100%";

    /** A copy of the current scale text. */
    static juce::String currentScaleText();

    /** The current scale as a factor (0.7 to 1.5). */
    static float getScaleText();

    /** The number before the first "%" of a text, as a factor; 1.0 when it is not a number or lies
        outside 70 to 150. */
    static float scaleTextToFactor (const juce::String& text);

    /** Stores the text's percentage rounded to a whole number (halves away from zero); a text out
        of range, or not a number, stores "100%". The range is tested before rounding. */
    static void setScaleText (const juce::String& text);

    static void reset();

    static void readFromProperties (juce::PropertySet& settings);
    static void writeToProperties (juce::PropertySet& settings);

    /** Sets the framework's global scale and gives the component (width x height, its unscaled size)
        at its current position; a ResizableWindow above it is nudged so that it lays out again. */
    static void applyToWindow (juce::Component& component, int width, int height, float factor);

    /** The nine sizes 70 % to 150 % as items 1 to 9, each text followed by "% " and the suffix. */
    static void fillComboBox (juce::ComboBox& box, const juce::String& suffix);

    /** Selects the current size (without notification) and makes every later choice in the box set
        the scale, then call `callback` (which applies it where needed). */
    static void bindComboBox (juce::ComboBox& box, std::function<void()> callback);

    static int scaleTextToItemId (const juce::String& text);
    static juce::String itemIdToScaleText (juce::ComboBox& box);
};
