/*
 * Checks how a set of GUI components is tied to a processor's parameters. The components are
 * filled slot by slot, then createAttachments links the slots that are host parameters, and the
 * tests ask each slot whether it has a link. A second test compares the combo boxes with the
 * option lists of the parameter record.
 */
#include "support/TestSupport.h"
#include "plugin/processor/SolvaranAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
    /** Every float slot gets a slider and every choice slot a combo box. */
    void installAll (PluginGuiParameterComponents& components, PluginAudioParameterState& state)
    {
        for (int slot = 0; slot < PluginParams::floatCount; ++slot)
            components.setSlider (slot, std::make_unique<juce::Slider>(), nullptr);

        components.createComboBoxes (state, nullptr);
    }
}

TEST (ParameterComponents, OnlyTheProductsHostParametersAreAttached)
{
    SolvaranAudioProcessor processor ("ZOVSolvaranDJ");
    PluginGuiParameterComponents components (processor, nullptr, false);
    installAll (components, processor);
    // The three empty arguments are the per-slot mode functions, so every slot gets the default
    // treatment.
    components.createAttachments (processor, {}, {}, {});

    // Collected in a fixed order, float, choice and bool slots, each ascending, so the list can be
    // compared as a whole.
    std::vector<std::pair<char, int>> attached;

    for (int slot = 0; slot < PluginParams::floatCount; ++slot)
        if (components.hasSliderAttachment (slot))
            attached.emplace_back ('f', slot);

    for (int slot = 0; slot < PluginParams::choiceCount; ++slot)
        if (components.hasComboBoxAttachment (slot))
            attached.emplace_back ('c', slot);

    for (int slot = 0; slot < PluginParams::boolCount; ++slot)
        if (components.hasButtonAttachment (slot))
            attached.emplace_back ('b', slot);

    // One float slot, two bool slots and no choice slot are linked, although every float and
    // choice slot has a component.
    EXPECT_EQ (attached, (std::vector<std::pair<char, int>> { { 'f', 76 }, { 'b', 7 }, { 'b', 33 } }));

    // Mode 1 keeps the range and texts without a live link; a new slider drops the attachment.
    components.createAttachments (processor, [] (int slot) { return slot == 76 ? 1 : 0; }, {}, {});
    auto* slider = components.getSlider (76);
    EXPECT_FALSE (components.hasSliderAttachment (76));
    EXPECT_DOUBLE_EQ (slider->getMinimum(), -70.0);
    EXPECT_DOUBLE_EQ (slider->getMaximum(), 0.0);
    const auto before = processor.getParams().getFloat (76);
    // Sends the change at once, so a live link would already have altered the parameter by the
    // next line.
    slider->setValue (-35.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getParams().getFloat (76), before);

    components.createAttachments (processor, {}, {}, {});
    EXPECT_TRUE (components.hasSliderAttachment (76));
    // The new slider is created while the old one still exists, so the two addresses differ in the
    // last check.
    components.setSlider (76, std::make_unique<juce::Slider>(), nullptr);
    EXPECT_FALSE (components.hasSliderAttachment (76));
    EXPECT_NE (components.getSlider (76), slider);
}

TEST (ParameterComponents, ComboBoxesCarryTheirOptionTexts)
{
    std::unique_ptr<juce::ComboBox> box;
    // Fills the empty pointer with a new box that has its placeholder texts but no items yet.
    PluginGuiParameterComponents::makeComboBox (box);
    EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_EQ (box->getTextWhenNothingSelected(), "default");
    EXPECT_EQ (box->getNumItems(), 0);

    SolvaranAudioProcessor processor ("ZOVSolvaranDJ");
    PluginGuiParameterComponents components (processor, nullptr, false);
    components.createComboBoxes (processor, nullptr);

    for (int slot = 0; slot < PluginParams::choiceCount; ++slot)
    {
        const auto options = PluginParams::getChoiceOptions (slot);
        auto* made = components.getComboBox (slot);
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (made->getTooltip(), juce::String (PluginParams::getChoiceParamDescription (slot))) << slot;

        // Slots without options have no first item to compare, so that check is left out for them.
        if (! options.options.isEmpty())
        {
            EXPECT_EQ (made->getItemText (0), options.options[0]) << slot;
        }

        if (options.placeholder.isNotEmpty())
        {
            EXPECT_EQ (made->getTextWhenNothingSelected(), options.placeholder) << slot;
        }

        // A property that was not set reads as false, so this holds for slots without a highlight
        // too.
        EXPECT_EQ ((bool) made->getProperties()["highlight"], options.highlight) << slot;
    }
}
