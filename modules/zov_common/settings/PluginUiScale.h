#pragma once

/**
    The interface scale of the whole process, kept as a percentage text such as "125%". Every
    window of the process and every settings object share the one value; it is guarded by its own
    mutex, so any thread may read it.
*/
struct PluginUiScale
{
    static constexpr int minimumPercent = 70;
    static constexpr int maximumPercent = 150;
    static constexpr const char* propertyKey = "scaleFactor";
    static constexpr const char* defaultText = "100%";

    /** Reads a percentage ("%" signs are ignored) and stores it rounded to a whole number; a value
        outside 70 to 150, or no number, stores "100%". */
    static void setScaleText (const juce::String& text);

    static juce::String getScaleText();

    /** The scale as a factor: 1.0 for "100%". */
    static double getScaleFactor();

    /** Stores the current scale text under "scaleFactor". */
    static void writeToProperties (juce::PropertiesFile& settings);
};
