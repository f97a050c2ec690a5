// The interface scale's window side: applying a scale to a window and the scale menu.

void PluginUiScale::applyToWindow (juce::Component& component, int width, int height, float factor)
{
    // The position is read before the scale changes, because the window's new layout may move the
    // component; the last step restores it with the new size.
    const auto position = component.getPosition();
    juce::Desktop::getInstance().setGlobalScaleFactor (factor);

    if (auto* window = component.findParentComponentOfClass<juce::ResizableWindow>())
    {
        // A size change makes the window lay itself out again under the new scale.
        const auto bounds = window->getBounds();
        // Setting unchanged bounds would do nothing, hence the detour: 800 x 600 at (100, 100)
        // becomes 900 x 700 at (50, 50) and then returns.
        window->setBounds (bounds.getX() - 50, bounds.getY() - 50, juce::jmax (0, bounds.getWidth() + 100),
                           juce::jmax (0, bounds.getHeight() + 100));
        window->setBounds (bounds);
    }

    component.setBounds (position.x, position.y, width, height);
}

void PluginUiScale::fillComboBox (juce::ComboBox& box, const juce::String& suffix)
{
    box.clear (juce::dontSendNotification);

    // Ids start at 1 because 0 means no selection. itemIdToScaleText reads id 1 as 70%, so its
    // formula and this loop must change together.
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

    // The box must be filled already. Selecting silently keeps the handler from running during
    // binding.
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
