#pragma once

/**
    Ready-made controls for the parameter slots: a slider per float slot, a combo box per choice
    slot and a toggle button per bool slot, each with the slot's description as tooltip, and for
    slots that are host parameters a framework attachment that keeps control and parameter in step.
    The controls are ordinary framework components placed by their parent.

    The constructor creates the toggle buttons; the owner installs sliders and combo boxes with
    setSlider / setComboBox / createComboBoxes, then (re)builds the attachments with
    createAttachments, which may run again at any time. Installing a control deletes its slot's
    attachment. Destruction deletes every attachment before any control.

    Threads: message thread only.
*/
class PluginGuiParameterComponents
{
public:
    /** Attachment mode of a slot: 0 none, 1 attach and detach at once (the control keeps the
        range and value texts but no live link), anything else a live attachment. */
    using AttachmentFilter = std::function<int (int slot)>;

    PluginGuiParameterComponents (PluginAudioParameterState& state, juce::Component* parent, bool attach);
    virtual ~PluginGuiParameterComponents();

    juce::Slider* setSlider (int slot, std::unique_ptr<juce::Slider> slider, juce::Component* parent);
    juce::ComboBox* setComboBox (int slot, std::unique_ptr<juce::ComboBox> box, juce::Component* parent);

    void createAttachments (PluginAudioParameterState& state, AttachmentFilter sliders, AttachmentFilter comboBoxes,
                            AttachmentFilter buttons);
    void sendSliderInitialUpdate (int slot);
    void sendComboBoxInitialUpdate (int slot);

    static juce::ComboBox* makeComboBox (std::unique_ptr<juce::ComboBox>& box);

    /** A combo box with its option list for every choice slot, installed without attachments. */
    void createComboBoxes (PluginAudioParameterState& state, juce::Component* parent);
    /** The same, as the plain parameter editor builds them. */
    void addChoiceParameterBoxes (PluginAudioParameterState& state, juce::Component* parent);

    juce::Slider* getSlider (int slot) const            { return sliders[(size_t) slot].get(); }
    juce::ComboBox* getComboBox (int slot) const        { return comboBoxes[(size_t) slot].get(); }
    juce::ToggleButton* getToggleButton (int slot) const { return toggleButtons[(size_t) slot].get(); }
    bool hasSliderAttachment (int slot) const           { return sliderAttachments[(size_t) slot] != nullptr; }
    bool hasComboBoxAttachment (int slot) const         { return comboBoxAttachments[(size_t) slot] != nullptr; }
    bool hasButtonAttachment (int slot) const           { return buttonAttachments[(size_t) slot] != nullptr; }

private:
    std::array<std::unique_ptr<juce::Slider>, PluginParams::floatCount> sliders;
    std::array<std::unique_ptr<juce::ComboBox>, PluginParams::choiceCount> comboBoxes;
    std::array<std::unique_ptr<juce::ToggleButton>, PluginParams::boolCount> toggleButtons;
    std::array<std::unique_ptr<juce::SliderParameterAttachment>, PluginParams::floatCount> sliderAttachments;
    std::array<std::unique_ptr<juce::ComboBoxParameterAttachment>, PluginParams::choiceCount> comboBoxAttachments;
    std::array<std::unique_ptr<juce::ButtonParameterAttachment>, PluginParams::boolCount> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE (PluginGuiParameterComponents)
};
