/*
 * Owns the controls of the parameter slots and the attachments that tie them to host parameters.
 * Controls enter through install, which puts them in their slot and shows them in the parent;
 * createAttachments then walks the three kinds of slot and lets attach decide about each one. An
 * attachment holds a reference to its control, so replacing a control first drops the slot's
 * attachment, and the link is back only after createAttachments has run again.
 */
#include "PluginGuiParameterComponents.h"

namespace
{
    template <typename Control>
    void install (std::unique_ptr<Control>& slot, std::unique_ptr<Control> control, juce::Component* parent)
    {
        // The move deletes the slot's former control, which leaves its parent as it is destroyed;
        // then the new one is added. With a null parent the control is kept but shown nowhere.
        slot = std::move (control);

        if (parent != nullptr && slot != nullptr)
            parent->addAndMakeVisible (*slot);
    }

    template <typename Array>
    void resetBackwards (Array& array)
    {
        // The test compares before it decrements, so an unsigned index ends correctly at zero: a
        // size of 3 visits 2, 1, 0, and an empty array is skipped.
        for (auto i = array.size(); i-- > 0;)
            array[i] = nullptr;
    }

    /** Makes, keeps or drops one attachment by the filter's mode for the slot. */
    template <typename Attachment, typename Control, typename Parameter>
    void attach (std::unique_ptr<Attachment>& attachment, Control* control, Parameter* parameter,
                 const PluginGuiParameterComponents::AttachmentFilter& filter, int slot)
    {
        // The old attachment goes before its successor is built, so two never drive the same
        // control at once. A slot without a control or parameter is left without one.
        attachment = nullptr;

        if (control == nullptr || parameter == nullptr)
            return;

        // An empty filter counts as mode 2, a live attachment for the slot.
        const auto mode = filter ? filter (slot) : 2;

        if (mode == 0)
            return;

        attachment = std::make_unique<Attachment> (*parameter, *control, nullptr);

        if (mode == 1)
            attachment = nullptr;
        else
            attachment->sendInitialUpdate();
    }
}

PluginGuiParameterComponents::PluginGuiParameterComponents (PluginAudioParameterState& state, juce::Component* parent,
                                                            bool attachAll)
{
    for (int slot = 0; slot < PluginParams::boolCount; ++slot)
    {
        auto button = std::make_unique<juce::ToggleButton> (PluginParams::getBoolParamLabel (slot));
        button->setTooltip (PluginParams::getBoolParamDescription (slot));
        button->changeWidthToFitText();
        install (toggleButtons[(size_t) slot], std::move (button), parent);
    }

    // Just the toggle buttons exist at this point; slider and combo box slots are still null and
    // attach passes over them.
    if (attachAll)
        createAttachments (state, {}, {}, {});
}

PluginGuiParameterComponents::~PluginGuiParameterComponents()
{
    // Attachments refer to their controls: they go first.
    resetBackwards (buttonAttachments);
    resetBackwards (comboBoxAttachments);
    resetBackwards (sliderAttachments);
    resetBackwards (toggleButtons);
    resetBackwards (comboBoxes);
    resetBackwards (sliders);
}

juce::Slider* PluginGuiParameterComponents::setSlider (int slot, std::unique_ptr<juce::Slider> slider, juce::Component* parent)
{
    slider->setTooltip (PluginParams::getParamDescription (slot));
    // The attachment refers to the slider about to be deleted by install, so it has to go first.
    // The slider passed in must not be null, as its tooltip is set above.
    sliderAttachments[(size_t) slot] = nullptr;
    install (sliders[(size_t) slot], std::move (slider), parent);
    return sliders[(size_t) slot].get();
}

juce::ComboBox* PluginGuiParameterComponents::setComboBox (int slot, std::unique_ptr<juce::ComboBox> box,
                                                           juce::Component* parent)
{
    box->setTooltip (PluginParams::getChoiceParamDescription (slot));
    // Same order as in setSlider: the attachment is dropped while the old box still exists.
    comboBoxAttachments[(size_t) slot] = nullptr;
    install (comboBoxes[(size_t) slot], std::move (box), parent);
    return comboBoxes[(size_t) slot].get();
}

void PluginGuiParameterComponents::createAttachments (PluginAudioParameterState& state, AttachmentFilter sliderFilter,
                                                      AttachmentFilter comboFilter, AttachmentFilter buttonFilter)
{
    for (int slot = 0; slot < PluginParams::floatCount; ++slot)
        attach (sliderAttachments[(size_t) slot], sliders[(size_t) slot].get(), state.getFloatParameter (slot), sliderFilter, slot);

    for (int slot = 0; slot < PluginParams::choiceCount; ++slot)
        attach (comboBoxAttachments[(size_t) slot], comboBoxes[(size_t) slot].get(), state.getChoiceParameter (slot), comboFilter,
                slot);

    for (int slot = 0; slot < PluginParams::boolCount; ++slot)
        attach (buttonAttachments[(size_t) slot], toggleButtons[(size_t) slot].get(), state.getBoolParameter (slot), buttonFilter,
                slot);
}

void PluginGuiParameterComponents::sendSliderInitialUpdate (int slot)
{
    if (auto& attachment = sliderAttachments[(size_t) slot])
        attachment->sendInitialUpdate();
}

void PluginGuiParameterComponents::sendComboBoxInitialUpdate (int slot)
{
    if (auto& attachment = comboBoxAttachments[(size_t) slot])
        attachment->sendInitialUpdate();
}

// Replaces whatever `box` held and returns a plain pointer to the new box, which stays owned by
// `box`.
juce::ComboBox* PluginGuiParameterComponents::makeComboBox (std::unique_ptr<juce::ComboBox>& box)
{
    box = std::make_unique<juce::ComboBox> (juce::String());
    box->setScrollWheelEnabled (true);
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    box->setTextWhenNothingSelected ("default");
    box->setTextWhenNoChoicesAvailable ("(no choices)");
    return box.get();
}

void PluginGuiParameterComponents::createComboBoxes (PluginAudioParameterState& state, juce::Component* parent)
{
    addChoiceParameterBoxes (state, parent);
}

void PluginGuiParameterComponents::addChoiceParameterBoxes (PluginAudioParameterState& state, juce::Component* parent)
{
    for (int slot = 0; slot < PluginParams::choiceCount; ++slot)
    {
        std::unique_ptr<juce::ComboBox> box;
        makeComboBox (box);

        const auto description = PluginParams::getChoiceOptions (slot);
        auto names = description.options;

        // A slot without named options lists its parameter's values as text, both ends included: a
        // range from 1 to 4 gives "1", "2", "3", "4". Without a parameter the list stays empty.
        if (names.isEmpty())
            if (auto* parameter = state.getChoiceParameter (slot))
                for (auto value = parameter->getRange().getStart(); value <= parameter->getRange().getEnd(); ++value)
                    names.add (juce::String (value));

        if (description.placeholder.isNotEmpty())
            box->setTextWhenNothingSelected (description.placeholder);

        // Item ids start at 1 because the combo box reserves id 0 for no selection; option i has
        // id i + 1.
        for (int i = 0; i < names.size(); ++i)
            box->addItem (names[i], i + 1);

        if (! names.isEmpty())
            box->addSeparator();

        if (description.highlight)
            box->getProperties().set ("highlight", true);

        // Installing drops the slot's attachment, so createAttachments has to follow for a live
        // link.
        setComboBox (slot, std::move (box), parent);
    }
}
