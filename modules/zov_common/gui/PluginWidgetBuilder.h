#pragma once

/**
    Utilities for panels whose widgets are addressed by name.

    PluginWidgetBuilder creates its child widgets on demand and keeps each under a text key (a text
    and an id joined without a separator; a list box's name alone): asking for a stored key returns
    the stored widget unchanged. Widgets live as long as the builder. A null text, id or name is
    refused with std::logic_error before anything is made.

    Threads: message thread only.
*/
class PluginWidgetBuilder : public juce::Component
{
public:
    enum WidgetKind { groupWidget = 0, textEditorWidget = 1, hyperlinkWidget = 2, listBoxWidget = 3 };

    PluginWidgetBuilder() = default;
    ~PluginWidgetBuilder() override;

    /** The font of new labels, text editors and hyperlinks: the fancy face at 13, uncached. */
    virtual juce::Font getWidgetFont();
    /** Called once for each new widget except labels. */
    virtual void widgetCreated (juce::Component&, int kind);

    juce::Label& addLabel (const char* text, const char* id);
    juce::FlexItem addLabelItem (const char* text, const char* id, float width);
    PluginPlainTextEditor& addTextEditor (const char* text, const char* id);
    juce::GroupComponent& addGroup (const char* text, const char* id);
    juce::HyperlinkButton& addHyperlink (const char* text, const juce::URL& url);
    juce::ListBox& addListBox (const char* name, juce::ListBoxModel* model);

    void detachListModels();

    /** Marks each visible, captioned group that has another such group just left of it (a gap of 0
        to 12 pixels, overlapping by more than half the smaller height) with "groupDivider". */
    void updateGroupDividers();

private:
    std::map<std::string, std::unique_ptr<juce::Label>> labels;
    std::map<std::string, std::unique_ptr<juce::GroupComponent>> groups;
    std::map<std::string, std::unique_ptr<PluginPlainTextEditor>> textEditors;
    std::map<std::string, std::unique_ptr<juce::HyperlinkButton>> hyperlinks;
    std::map<std::string, std::unique_ptr<juce::ListBox>> listBoxes;
};

/** A row of components placed from the owner's right edge, 4 pixels apart, tops at y = 5; a null
    entry is an empty slot of 4 pixels. */
struct PluginComponentRow
{
    juce::Component* owner = nullptr;
    std::vector<juce::Component*> items;

    int getTotalWidth() const;
    void layout();
    void attachToOwner();
    void setItemsVisible (bool visible);
};

/** A fixed set of flex boxes handed out one after another (reset when handed out); once all are in
    use every request gets the last box unchanged. Holds at least one box before use. */
struct PluginFlexBoxPool
{
    std::vector<juce::FlexBox> boxes;
    size_t used = 0;

    juce::FlexBox& nextBox (int direction);
    juce::FlexBox& nextRowWith (juce::Component* component);
};

/** Named rectangles, recorded while enabled. */
struct PluginRegionRegistry
{
    struct Region
    {
        std::string name;
        float x = 0, y = 0, width = 0, height = 0;
        double stamp = 0;
    };

    bool enabled = false;
    double stamp = 0;
    std::vector<Region> regions;

    void recordRegion (const char* name, juce::Point<float> position, juce::Point<float> size);
};
