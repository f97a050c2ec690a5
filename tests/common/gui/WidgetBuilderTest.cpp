/*
 * Checks a builder that creates widgets on first request and finds them again by key, and the
 * helpers that place them. Asking for the same key returns the existing widget with its content
 * unchanged. The other tests cover dividers between neighbouring groups, rows aligned in an owner,
 * a pool of layout boxes and a registry of named screen regions.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct Recorder : PluginWidgetBuilder
    {
        void widgetCreated (juce::Component&, int kind) override { kinds.push_back (kind); }
        std::vector<int> kinds;
    };

    struct EmptyModel : juce::ListBoxModel
    {
        int getNumRows() override { return 0; }
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    };
}

TEST (WidgetBuilder, KeysJoinTextAndIdAndStoredWidgetsComeBackUnchanged)
{
    Recorder builder;
    auto& gain = builder.addLabel ("Gain", "1");
    // Text and id are joined without a separator, so "Gain" with "1" and "Gain1" with "" are the
    // same key. The text of the first call stays.
    EXPECT_EQ (&builder.addLabel ("Gain1", ""), &gain);
    EXPECT_EQ (gain.getText(), "Gain");
    EXPECT_TRUE ((bool) gain.getProperties()["themed"]);

    auto& editor = builder.addTextEditor ("120", "bpm");
    EXPECT_EQ (editor.getText(), "120");
    EXPECT_EQ (&builder.addTextEditor ("120", "bpm"), &editor);

    EmptyModel first, second;
    auto& list = builder.addListBox ("tracks", &first);
    EXPECT_EQ (&builder.addListBox ("tracks", &second), &list);
    EXPECT_EQ (list.getModel(), &first);
    // The models are declared after the builder and destroyed before it, so the list must let go
    // of its model while that still exists.
    builder.detachListModels();
    EXPECT_EQ (list.getModel(), nullptr);

    // Two entries after six calls: labels are not reported, and neither is a widget that was
    // merely found again.
    EXPECT_EQ (builder.kinds, (std::vector<int> { PluginWidgetBuilder::textEditorWidget, PluginWidgetBuilder::listBoxWidget }));
    EXPECT_THROW (builder.addLabel (nullptr, "x"), std::logic_error);

    EXPECT_EQ (builder.addLabelItem ("", "empty", 0.0f).width, 4.0f);
    const auto item = builder.addLabelItem ("Wide", "w", 30.7f);
    EXPECT_FLOAT_EQ (item.width, 30.7f);
    // The item keeps the fractional width for layout, while the component's whole-number width
    // cuts 30.7 down to 30.
    EXPECT_EQ (builder.addLabel ("Wide", "w").getWidth(), 30);
}

TEST (WidgetBuilder, CaptionedNeighbourGroupsGetADivider)
{
    // The limits of the gap: 12 pixels still count as neighbours, 13 do not, and -1 means the
    // groups overlap. A missing left caption also prevents the divider.
    const struct
    {
        int gap;
        const char* leftCaption;
        bool rightDivider;
    } cases[] = {
        { 8, "Left", true }, { 12, "Left", true }, { 13, "Left", false }, { -1, "Left", false }, { 8, "", false },
    };

    for (const auto& c : cases)
    {
        PluginWidgetBuilder builder;
        builder.setSize (400, 200);
        auto& left = builder.addGroup (c.leftCaption, "a");
        auto& right = builder.addGroup ("Right", "b");
        left.setBounds (10, 10, 100, 80);
        right.setBounds (110 + c.gap, 10, 100, 80);
        builder.updateGroupDividers();
        // The mark goes on the right group of the pair, so the left one must stay without it.
        EXPECT_EQ ((bool) right.getProperties()["groupDivider"], c.rightDivider) << c.gap << c.leftCaption;
        EXPECT_FALSE ((bool) left.getProperties()["groupDivider"]) << c.gap;
    }
}

TEST (WidgetBuilder, RowsPoolsAndRegionsFollowTheirPlacementRules)
{
    juce::Component owner, a, b;
    owner.setSize (200, 40);
    a.setSize (50, 20);
    b.setSize (30, 20);

    // Items are placed from the right: b ends at 196, 4 short of the owner's width, and a ends 4
    // before b at 162. A null entry adds another 4, moving a from 112 to 108.
    for (const auto& [items, xs] : { std::pair<std::vector<juce::Component*>, std::pair<int, int>> { { &a, &b }, { 112, 166 } },
                                     { { &a, nullptr, &b }, { 108, 166 } } })
    {
        PluginComponentRow row { &owner, items };
        row.attachToOwner();
        EXPECT_EQ (a.getPosition(), juce::Point<int> (xs.first, 5));
        EXPECT_EQ (b.getPosition(), juce::Point<int> (xs.second, 5));
    }

    PluginFlexBoxPool pool;
    pool.boxes.resize (2);
    pool.nextBox (2);
    auto& second = pool.nextRowWith (&a);
    auto& third = pool.nextBox (1);
    // The pool has two boxes, so a third request gets the last one again, with its item and
    // direction still in place.
    EXPECT_EQ (&third, &second);
    EXPECT_EQ (third.items.size(), 1);
    EXPECT_EQ (third.flexDirection, juce::FlexBox::Direction::row);

    PluginRegionRegistry registry;
    registry.recordRegion ("r", { 1, 1 }, { 5, 5 });
    EXPECT_TRUE (registry.regions.empty());
    registry.enabled = true;
    // An area without width is dropped even while the registry is enabled.
    registry.recordRegion ("r", { 1, 1 }, { 0, 5 });
    EXPECT_TRUE (registry.regions.empty());
    registry.recordRegion ("r", { 1, 1 }, { 5, 5 });
    registry.stamp = 2.0;
    // The same name updates the existing entry, position and stamp included, so repeated recording
    // does not make the list grow.
    registry.recordRegion ("r", { 2, 3 }, { 4, 4 });
    ASSERT_EQ (registry.regions.size(), 1u);
    EXPECT_EQ (registry.regions[0].x, 2.0f);
    EXPECT_EQ (registry.regions[0].stamp, 2.0);
}
