/*
 * Reading settings, resetting and direct changes all store the scale through one setter, which
 * parses, range-checks and rewrites the text before taking the lock. Readers therefore get a
 * normalised copy, and turn it into a factor or menu item outside the lock.
 */
#include "PluginUiScale.h"

#include <cmath>
#include <mutex>

namespace
{
    std::mutex& scaleMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    juce::String& scaleText()
    {
        // Built on first use, so code running during static initialisation can already call in.
        static juce::String text (PluginUiScale::defaultText);
        return text;
    }

    /** The number before the first "%" (0 when it is not one). */
    float percentOf (const juce::String& text)
    {
        return text.upToFirstOccurrenceOf ("%", false, false).trim().getFloatValue();
    }

    bool inRange (float percent)
    {
        return percent >= (float) PluginUiScale::minimumPercent && percent <= (float) PluginUiScale::maximumPercent;
    }
}

juce::String PluginUiScale::currentScaleText()
{
    const std::lock_guard<std::mutex> lock (scaleMutex());
    // The copy is made before the lock is released; handing out the reference would let a reader
    // race with a writer.
    return scaleText();
}

float PluginUiScale::getScaleText()
{
    return scaleTextToFactor (currentScaleText());
}

float PluginUiScale::scaleTextToFactor (const juce::String& text)
{
    const auto percent = percentOf (text);
    return inRange (percent) ? percent / 100.0f : 1.0f;
}

void PluginUiScale::setScaleText (const juce::String& text)
{
    // "112.5%" becomes 1.125, then 113; "150.4%" fails the range test first and becomes 100.
    const auto percent = std::lround (scaleTextToFactor (text) * 100.0f);
    const auto normalised = juce::String (percent) + "%";
    const std::lock_guard<std::mutex> lock (scaleMutex());
    // The mutex is not recursive, so calling currentScaleText here would deadlock.
    scaleText() = normalised;
}

void PluginUiScale::reset()
{
    setScaleText (defaultText);
}

void PluginUiScale::readFromProperties (juce::PropertySet& settings)
{
    setScaleText (settings.getValue (propertyKey, defaultText));
}

void PluginUiScale::writeToProperties (juce::PropertySet& settings)
{
    settings.setValue (propertyKey, currentScaleText());
}


int PluginUiScale::scaleTextToItemId (const juce::String& text)
{
    const auto percent = percentOf (text);

    if (! inRange (percent))
        return 4;

    const auto steps = juce::roundToInt (percent) - minimumPercent;
    // "150%" gives 80 / 10 + 1 = 9; "125%" gives 55, no multiple of ten, so item 4 (100%) is
    // returned although the scale stays 125.
    return (steps % 10 == 0 && steps >= 0 && steps <= 80) ? steps / 10 + 1 : 4;
}
