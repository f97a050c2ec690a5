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
    const auto percent = std::lround (scaleTextToFactor (text) * 100.0f);
    const auto normalised = juce::String (percent) + "%";
    const std::lock_guard<std::mutex> lock (scaleMutex());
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

#if JUCE_MODULE_AVAILABLE_juce_gui_basics
void PluginUiScale::applyToWindow (juce::Component& component, int width, int height, float factor)
{
    const auto position = component.getPosition();
    juce::Desktop::getInstance().setGlobalScaleFactor (factor);

    if (auto* window = component.findParentComponentOfClass<juce::ResizableWindow>())
    {
        // A size change makes the window lay itself out again under the new scale.
        const auto bounds = window->getBounds();
        window->setBounds (bounds.getX() - 50, bounds.getY() - 50, juce::jmax (0, bounds.getWidth() + 100),
                           juce::jmax (0, bounds.getHeight() + 100));
        window->setBounds (bounds);
    }

    component.setBounds (position.x, position.y, width, height);
}

void PluginUiScale::fillComboBox (juce::ComboBox& box, const juce::String& suffix)
{
    box.clear (juce::dontSendNotification);

    for (int i = 0; i < 9; ++i)
        box.addItem (juce::String (minimumPercent + 10 * i) + "% " + suffix, i + 1);
}

void PluginUiScale::bindComboBox (juce::ComboBox& box, std::function<void()> callback)
{
    box.onChange = [&box, callback = std::move (callback)]
    {
        setScaleText (itemIdToScaleText (box));

        if (callback)
            callback();
    };

    box.setSelectedId (scaleTextToItemId (currentScaleText()), juce::dontSendNotification);
}

juce::String PluginUiScale::itemIdToScaleText (juce::ComboBox& box)
{
    const auto id = box.getSelectedId();

    if (id < 1)
        return defaultText;

    const auto percent = 60 + 10 * id;
    return percent <= maximumPercent ? juce::String (percent) + "%" : juce::String (defaultText);
}
#endif

int PluginUiScale::scaleTextToItemId (const juce::String& text)
{
    const auto percent = percentOf (text);

    if (! inRange (percent))
        return 4;

    const auto steps = juce::roundToInt (percent) - minimumPercent;
    return (steps % 10 == 0 && steps >= 0 && steps <= 80) ? steps / 10 + 1 : 4;
}
