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
        static juce::String text (PluginUiScale::defaultText);
        return text;
    }
}

void PluginUiScale::setScaleText (const juce::String& text)
{
    const auto number = text.removeCharacters ("%").trim();
    auto percent = number.containsAnyOf ("0123456789") ? number.getDoubleValue() : 0.0;

    if (! std::isfinite (percent) || percent < minimumPercent || percent > maximumPercent)
        percent = 100.0;

    const auto normalised = juce::String (std::lround (percent)) + "%";
    const std::lock_guard<std::mutex> lock (scaleMutex());
    scaleText() = normalised;
}

juce::String PluginUiScale::getScaleText()
{
    const std::lock_guard<std::mutex> lock (scaleMutex());
    return scaleText();
}

double PluginUiScale::getScaleFactor()
{
    return getScaleText().removeCharacters ("%").getDoubleValue() / 100.0;
}

void PluginUiScale::writeToProperties (juce::PropertiesFile& settings)
{
    settings.setValue (propertyKey, getScaleText());
}
