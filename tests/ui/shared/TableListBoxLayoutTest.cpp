#include <gtest/gtest.h>

#include "ui/shared/SolvaranTableListBox.h"

namespace
{
    struct NoRows : juce::TableListBoxModel
    {
        int getNumRows() override { return 0; }
        void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
        void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
        int getColumnAutoSizeWidth (int columnId) override { return columnId == 3 ? 150 : 0; }
    };

    /** A table of four columns (1 fixed, then 2, 3, 4 with a minimum of 64), sorted by column 2. */
    struct TableRig
    {
        explicit TableRig (const juce::String& stored = {})
        {
            settings.columnLayouts.set ("library", stored);
            auto& header = table.getHeader();
            header.addColumn ("", 1, 42, 42, 42, juce::TableHeaderComponent::visible);
            header.addColumn ("Track", 2, 300, 160);
            header.addColumn ("Rating", 3, 132, 112);
            header.addColumn ("BPM", 4, 100, 64);
            header.setSortColumnId (2, true);
            table.setLayoutChangedCallback ([this] { ++fits; });
        }

        juce::String stored() const { return settings.columnLayouts.getValue ("library", {}); }

        const juce::ScopedJuceInitialiser_GUI gui;
        SolvaranGlobals settings { false };
        NoRows model;
        SolvaranTableListBox table { "Library", &model, settings, "library" };
        int fits = 0;
    };

    juce::String layoutOf (std::initializer_list<std::tuple<int, int, int>> columns)
    {
        juce::XmlElement xml ("TABLELAYOUT");

        for (const auto& [id, visible, width] : columns)
        {
            auto* column = xml.createNewChildElement ("COLUMN");
            column->setAttribute ("id", id);
            column->setAttribute ("visible", visible);
            column->setAttribute ("width", width);
        }

        return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
}

TEST (TableLayout, UserChangeIsStoredOnceWithTheSort)
{
    TableRig rig;
    EXPECT_FALSE (rig.table.customised);

    rig.table.storeLayoutIfChanged (true);   // nothing changed: nothing stored
    EXPECT_TRUE (rig.stored().isEmpty());

    // Sorting alone is no arrangement of the columns (the owner keeps fitting them), but the sort
    // is stored: a table made from that entry sorts the same and is still the owner's to fit.
    rig.table.getHeader().setSortColumnId (3, true);
    rig.table.storeLayoutIfChanged (true);
    EXPECT_FALSE (rig.table.customised);
    EXPECT_EQ (rig.stored(), "<TABLELAYOUT sortedCol=\"3\" sortForwards=\"1\"/>");

    {
        TableRig restarted (rig.stored());
        EXPECT_FALSE (restarted.table.customised);
        EXPECT_EQ (restarted.table.getHeader().getSortColumnId(), 3);
        EXPECT_TRUE (restarted.table.getHeader().isSortedForwards());
        EXPECT_EQ (restarted.table.saveLayoutState(), restarted.table.getDefaultLayoutState());
    }

    // Back to the owner's sort: nothing left to store.
    rig.table.getHeader().setSortColumnId (2, true);
    rig.table.storeLayoutIfChanged (true);
    EXPECT_TRUE (rig.stored().isEmpty());
    rig.table.getHeader().setSortColumnId (3, true);

    rig.table.getHeader().moveColumn (4, 1);
    rig.table.storeLayoutIfChanged (true);
    EXPECT_TRUE (rig.table.customised);
    const auto stored = rig.stored();
    EXPECT_TRUE (stored.startsWith ("<TABLELAYOUT"));
    EXPECT_TRUE (stored.contains ("sortedCol=\"3\" sortForwards=\"1\"")) << stored;
    EXPECT_FALSE (rig.table.saveLayoutState().contains ("sortedCol"));
    EXPECT_EQ (rig.table.getHeader().getColumnIdOfIndex (1, true), 4);

    // Once arranged, a new sort is stored with the layout (the header's mouse-up stores it).
    rig.table.getHeader().setSortColumnId (4, false);
    rig.table.storeLayoutIfChanged (true);
    EXPECT_TRUE (rig.stored().contains ("sortedCol=\"4\" sortForwards=\"0\"")) << rig.stored();

    // An owner's fit recorded as known is not a user change.
    TableRig fitted;
    fitted.table.getHeader().setColumnWidth (2, 400);
    fitted.table.lastKnownLayoutState = fitted.table.saveLayoutState();
    fitted.table.storeLayoutIfChanged (true);
    EXPECT_FALSE (fitted.table.customised);
    EXPECT_TRUE (fitted.stored().isEmpty());
}

TEST (TableLayout, StoredLayoutIsRestoredWithinTheColumnLimits)
{
    // Sort attributes in the stored text, an unknown column, a width below the minimum, the fixed
    // column hidden and moved: the stored sort comes back, the rest is corrected.
    const auto stored = layoutOf ({ { 9, 1, 80 }, { 4, 1, 5 }, { 3, 0, 140 }, { 1, 0, 42 }, { 2, 1, 250 } })
                            .replace ("<TABLELAYOUT", "<TABLELAYOUT sortedCol=\"4\" sortForwards=\"0\"");
    TableRig rig (stored);

    const auto& header = rig.table.getHeader();
    EXPECT_TRUE (rig.table.customised);
    EXPECT_EQ (header.getSortColumnId(), 4);
    EXPECT_FALSE (header.isSortedForwards());
    EXPECT_EQ (header.getColumnWidth (4), 64);
    EXPECT_EQ (header.getColumnWidth (2), 250);
    EXPECT_FALSE (header.isColumnVisible (3));
    EXPECT_TRUE (header.isColumnVisible (1));
    EXPECT_EQ (header.getColumnIdOfIndex (0, true), 1);
    EXPECT_EQ (header.getColumnIdOfIndex (1, true), 4);
}

TEST (TableLayout, AStoredSortThatNamesNoUsableColumnKeepsTheDefaultSort)
{
    const auto layout = layoutOf ({ { 1, 1, 42 }, { 2, 1, 300 }, { 3, 1, 132 }, { 4, 1, 100 } });
    const char* sorts[] = { "", "sortedCol=\"9\" sortForwards=\"0\"", "sortedCol=\"1\" sortForwards=\"0\"",
                            "sortedCol=\"0\" sortForwards=\"0\"" };

    for (const auto* sort : sorts)
    {
        TableRig rig (layout.replace ("<TABLELAYOUT", "<TABLELAYOUT " + juce::String (sort)));
        EXPECT_TRUE (rig.table.customised) << sort;
        EXPECT_EQ (rig.table.getHeader().getSortColumnId(), 2) << sort;
        EXPECT_TRUE (rig.table.getHeader().isSortedForwards()) << sort;
    }
}

TEST (TableLayout, UnusableStoredLayoutsKeepTheDefault)
{
    // A damaged settings file may hold anything: a layout nested far too deep for a recursive
    // reader (with a sort, which is read on its own), one element with a flood of attributes.
    const auto deep = "<TABLELAYOUT sortedCol=\"3\" sortForwards=\"0\">" + juce::String::repeatedString ("<COLUMN>", 100000)
                    + "</TABLELAYOUT>";
    juce::String attributes;
    for (int i = 0; i < 5000; ++i)
        attributes << " a" << i << "=\"1\"";
    const auto flooded = "<TABLELAYOUT><COLUMN id=\"2\" visible=\"1\" width=\"500\"" + attributes + "/></TABLELAYOUT>";

    const juce::String cases[] = { "", "not xml", "<OTHER><COLUMN id=\"2\" visible=\"1\" width=\"10\"/></OTHER>", "<TABLELAYOUT/>",
                                   deep, flooded };

    for (const auto& stored : cases)
    {
        const auto shown = stored.substring (0, 80);
        TableRig rig (stored);
        EXPECT_FALSE (rig.table.customised) << shown;
        EXPECT_EQ (rig.table.saveLayoutState(), rig.table.getDefaultLayoutState()) << shown;
        EXPECT_EQ (rig.table.getHeader().getSortColumnId(), 2) << shown;
    }
}

TEST (TableLayout, ResetBringsBackTheDefaultAndEmptiesTheEntry)
{
    TableRig rig (layoutOf ({ { 1, 1, 42 }, { 2, 1, 500 }, { 3, 1, 132 }, { 4, 0, 100 } }));
    ASSERT_TRUE (rig.table.customised);

    static_cast<SolvaranTableListBox::Header&> (rig.table.getHeader()).reactToMenuItem (SolvaranTableListBox::resetColumnsId, 0);
    EXPECT_FALSE (rig.table.customised);
    EXPECT_EQ (rig.fits, 1);
    EXPECT_TRUE (rig.stored().isEmpty());
    EXPECT_EQ (rig.table.getHeader().getColumnWidth (2), 300);
    EXPECT_TRUE (rig.table.getHeader().isColumnVisible (4));

    // A sort the user chose stays after a reset of the columns, on screen and in the entry.
    TableRig sorted (layoutOf ({ { 1, 1, 42 }, { 2, 1, 500 }, { 3, 1, 132 }, { 4, 1, 100 } })
                         .replace ("<TABLELAYOUT", "<TABLELAYOUT sortedCol=\"4\" sortForwards=\"0\""));
    static_cast<SolvaranTableListBox::Header&> (sorted.table.getHeader()).reactToMenuItem (SolvaranTableListBox::resetColumnsId, 0);
    EXPECT_FALSE (sorted.table.customised);
    EXPECT_EQ (sorted.table.getHeader().getColumnWidth (2), 300);
    EXPECT_EQ (sorted.table.getHeader().getSortColumnId(), 4);
    EXPECT_EQ (sorted.stored(), "<TABLELAYOUT sortedCol=\"4\" sortForwards=\"0\"/>");
}

TEST (TableLayout, HeaderMenuSizesAndTogglesColumns)
{
    TableRig rig;
    auto& header = static_cast<SolvaranTableListBox::Header&> (rig.table.getHeader());

    juce::PopupMenu menu;
    header.addMenuItems (menu, 1);
    juce::StringArray items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (! item.isSeparator)
            items.add (juce::String (item.itemID) + (item.isEnabled ? "" : " disabled") + (item.isTicked ? " ticked" : "") + " " + item.text);
    }

    EXPECT_EQ (items, juce::StringArray ({ "65536 disabled Auto-size this column", "65537 Auto-size all columns", "65538 Reset columns",
                                           "2 ticked Track", "3 ticked Rating", "4 ticked BPM" }));

    header.reactToMenuItem (SolvaranTableListBox::autoSizeThisColumnId, 3);
    EXPECT_EQ (header.getColumnWidth (3), 150);
    EXPECT_TRUE (rig.table.customised);
    EXPECT_TRUE (rig.stored().contains ("width=\"150\""));

    header.reactToMenuItem (4, 4);   // a column item toggles that column
    EXPECT_FALSE (header.isColumnVisible (4));
    EXPECT_TRUE (rig.stored().contains ("id=\"4\" visible=\"0\""));
}

TEST (TableLayout, CaptureActionsNeedACaptureRun)
{
    TableRig rig;
    EXPECT_FALSE (rig.table.applyCaptureAction ("columns"));
    EXPECT_FALSE (rig.table.applyCaptureAction ("sideways"));
    EXPECT_TRUE (rig.stored().isEmpty());
}
