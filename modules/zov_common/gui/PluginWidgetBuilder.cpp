/*
 * Creates named child widgets on demand, and supplies small helpers that place component rows,
 * hand out flex boxes and record named rectangles. Each add method builds a key, returns the
 * stored widget if there is one, and otherwise stores, shows and styles a new one, so repeated
 * calls are cheap and keep the user's changes. The maps own the widgets, while list box models and
 * the components of a row belong to others. Group dividers depend on the groups' current bounds
 * and therefore have to be updated after a layout.
 */
#include "PluginWidgetBuilder.h"

namespace
{
    std::string keyOf (const char* text, const char* id)
    {
        if (text == nullptr || id == nullptr)
            throw std::logic_error ("widget key text is null");

        // The parts are joined without a separator, so "ab" with "c" and "a" with "bc" give the
        // same key "abc" and share one widget within a map.
        return std::string (text) + id;
    }

    template <typename Widget>
    Widget* findStored (std::map<std::string, std::unique_ptr<Widget>>& map, const std::string& key)
    {
        const auto found = map.find (key);
        return found != map.end() ? found->second.get() : nullptr;
    }
}

PluginWidgetBuilder::~PluginWidgetBuilder()
{
    // The list boxes are members and go after this body, so they let go of their models first and
    // cannot call one while being destroyed.
    detachListModels();
}

juce::Font PluginWidgetBuilder::getWidgetFont()
{
    return makeFancyFont (13.0f);
}

void PluginWidgetBuilder::widgetCreated (juce::Component&, int) {}

juce::Label& PluginWidgetBuilder::addLabel (const char* text, const char* id)
{
    const auto key = keyOf (text, id);

    if (auto* stored = findStored (labels, key))
        return *stored;

    auto& label = *(labels[key] = std::make_unique<juce::Label> (key, text));
    addAndMakeVisible (label);
    label.setFont (getWidgetFont());
    label.setJustificationType (juce::Justification::left);
    label.setEditable (false, false, false);
    label.getProperties().set ("themed", true);
    return label;
}

juce::FlexItem PluginWidgetBuilder::addLabelItem (const char* text, const char* id, float width)
{
    // A label that is already stored is resized too, so the latest call decides its width.
    auto& label = addLabel (text, id);
    auto itemWidth = width;

    // A width of exactly 0 asks for the measured text width plus 4 pixels: text 50.6 wide gives an
    // item of 54.6 and, cut to whole pixels, a label of 54.
    if (width == 0.0f)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (label.getFont(), text, 0.0f, 0.0f);
        itemWidth = glyphs.getBoundingBox (0, -1, true).getWidth() + 4.0f;
    }

    label.setSize (juce::jmax (0, (int) itemWidth), label.getHeight());
    return juce::FlexItem (label).withWidth (itemWidth);
}

PluginPlainTextEditor& PluginWidgetBuilder::addTextEditor (const char* text, const char* id)
{
    const auto key = keyOf (text, id);

    if (auto* stored = findStored (textEditors, key))
        return *stored;

    auto& editor = *(textEditors[key] = std::make_unique<PluginPlainTextEditor> (key));
    // The hook runs before the text, font and justification are set, so those settings win over
    // what it chose for them. The other kinds call it last.
    widgetCreated (editor, textEditorWidget);
    editor.setText (text, true);
    editor.setFont (getWidgetFont());
    editor.setJustification (juce::Justification::centred);
    addAndMakeVisible (editor);
    return editor;
}

juce::GroupComponent& PluginWidgetBuilder::addGroup (const char* text, const char* id)
{
    const auto key = keyOf (text, id);

    if (auto* stored = findStored (groups, key))
        return *stored;

    auto& group = *(groups[key] = std::make_unique<juce::GroupComponent> (key, text));
    addAndMakeVisible (group);
    widgetCreated (group, groupWidget);
    return group;
}

juce::HyperlinkButton& PluginWidgetBuilder::addHyperlink (const char* text, const juce::URL& url)
{
    // The text alone is the key: asking again with the same text and another URL returns the first
    // link with its first URL.
    const auto key = keyOf (text, "");

    if (auto* stored = findStored (hyperlinks, key))
        return *stored;

    auto& link = *(hyperlinks[key] = std::make_unique<juce::HyperlinkButton> (text, url));
    link.setFont (getWidgetFont(), false);
    addAndMakeVisible (link);
    widgetCreated (link, hyperlinkWidget);
    return link;
}

juce::ListBox& PluginWidgetBuilder::addListBox (const char* name, juce::ListBoxModel* model)
{
    const auto key = keyOf (name, "");

    // A stored list box keeps the model it has; the one passed in now is ignored.
    if (auto* stored = findStored (listBoxes, key))
        return *stored;

    auto& list = *(listBoxes[key] = std::make_unique<juce::ListBox> (key, model));
    addAndMakeVisible (list);
    widgetCreated (list, listBoxWidget);
    return list;
}

void PluginWidgetBuilder::detachListModels()
{
    for (auto& [key, list] : listBoxes)
        list->setModel (nullptr);
}

void PluginWidgetBuilder::updateGroupDividers()
{
    const auto qualifies = [] (const juce::GroupComponent& group) { return group.isVisible() && group.getText().isNotEmpty(); };

    for (auto& [key, group] : groups)
    {
        auto divider = false;

        if (qualifies (*group))
        {
            const auto g = group->getBounds();

            for (auto& [otherKey, other] : groups)
            {
                if (other == group || ! qualifies (*other))
                    continue;

                const auto h = other->getBounds();
                const auto gap = g.getX() - h.getRight();
                const auto overlap = juce::jmin (g.getBottom(), h.getBottom()) - juce::jmax (g.getY(), h.getY());

                // With a right edge at 200 and a left edge at 210 the gap is 10. Heights of 100
                // and 40 that overlap by 30 pass as well, since 60 exceeds 40.
                if (gap >= 0 && gap <= 12 && 2 * overlap > juce::jmin (g.getHeight(), h.getHeight()))
                {
                    divider = true;
                    break;
                }
            }
        }

        // A group never marked reads as false here, so only a real change costs a repaint.
        if ((bool) group->getProperties()["groupDivider"] != divider)
        {
            group->getProperties().set ("groupDivider", divider);
            group->repaint();
        }
    }
}

//==============================================================================
int PluginComponentRow::getTotalWidth() const
{
    auto total = 0;

    // Each slot adds its gap, the last one too: widths 20, null and 30 give 24 + 4 + 34 = 62.
    for (auto* item : items)
        total += (item != nullptr ? item->getWidth() : 0) + 4;

    return total;
}

void PluginComponentRow::layout()
{
    // With a total of 62 in an owner 200 wide the row starts at 138, the second component sits at
    // 166 and ends at 196, 4 pixels short of the edge.
    auto x = owner->getWidth() - getTotalWidth();

    for (auto* item : items)
    {
        if (item != nullptr)
        {
            item->setTopLeftPosition (x, 5);
            item->toFront (false);
            x += item->getWidth();
        }

        x += 4;
    }
}

void PluginComponentRow::attachToOwner()
{
    for (auto* item : items)
        if (item != nullptr)
            owner->addAndMakeVisible (item);

    layout();
}

void PluginComponentRow::setItemsVisible (bool visible)
{
    auto changed = false;

    for (auto* item : items)
    {
        if (item != nullptr && item->isVisible() != visible)
        {
            item->setVisible (visible);
            changed = true;
        }
    }

    // When nothing changed, neither positions nor stacking order are touched.
    if (! changed)
        return;

    layout();

    if (visible)
        for (auto* item : items)
            if (item != nullptr)
                item->toFront (false);
}

//==============================================================================
juce::FlexBox& PluginFlexBoxPool::nextBox (int direction)
{
    if (used >= boxes.size())
        return boxes.back();

    // The returned reference points into the vector, so the vector must not be resized while boxes
    // are in use.
    auto& box = boxes[used++];
    box = juce::FlexBox (juce::FlexBox::Direction::row, juce::FlexBox::Wrap::noWrap, juce::FlexBox::AlignContent::stretch,
                         juce::FlexBox::AlignItems::stretch, juce::FlexBox::JustifyContent::flexStart);
    box.flexDirection = (juce::FlexBox::Direction) direction;
    return box;
}

juce::FlexBox& PluginFlexBoxPool::nextRowWith (juce::Component* component)
{
    // When the pool is used up, the component joins whatever the last box already holds.
    auto& box = nextBox ((int) juce::FlexBox::Direction::row);
    box.items.add (juce::FlexItem (*component).withFlex (1.0f));
    return box;
}

//==============================================================================
void PluginRegionRegistry::recordRegion (const char* name, juce::Point<float> position, juce::Point<float> size)
{
    if (! enabled || position.x < 0.0f || position.y < 0.0f || size.x <= 0.0f || size.y <= 0.0f)
        return;

    if (name == nullptr)
        throw std::logic_error ("region name is null");

    for (auto& region : regions)
    {
        if (region.name == name)
        {
            // A known name is updated in place, so each name keeps one entry and its order.
            region = { region.name, position.x, position.y, size.x, size.y, stamp };
            return;
        }
    }

    regions.push_back ({ name, position.x, position.y, size.x, size.y, stamp });
}
