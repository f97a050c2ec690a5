/*
 * Builds the group dialog over three fixed groups and works its rows, buttons and name field
 * directly, then reads the outcome from its group list, chosen ids, labels and painted pixels. The
 * groups are passed in at construction and edits are read back through getGroups, so a test needs
 * no library database. What a row number means depends on the mode, and the row tests rely on that
 * mapping. The colour tests set the scheme first, then apply the look to the dialog, and only then
 * paint it, because the pixels are compared with the theme manager's current colours.
 */
#include "common/gui/ThemeRig.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"
#include "ui/support/PaintedPixels.h"

#include <gtest/gtest.h>

namespace
{
    using Dialog = SolvaranLibraryGroupDialog;
    using Mode = Dialog::SelectionMode;

    // sortOrder is not set here, so the distinct positions the tests later expect, such as
    // "Disco@2", have to come from the dialog and not from this data. A non-empty collection id is
    // what makes a group count as shared in detailText.
    SolvaranLibrary::Group group (const char* id, const char* name, int tracks = 0, const char* collection = "")
    {
        SolvaranLibrary::Group g;
        g.id = id;
        g.name = name;
        g.trackCount = tracks;
        g.collectionId = collection;
        return g;
    }

    // The order fixes the row numbers used below. In trackGroup mode row 0 is Ungrouped and rows 1
    // to 3 are these groups; in mixGroups mode row 0 is All Groups, row 1 is Ungrouped and the
    // groups are rows 2 to 4.
    std::vector<SolvaranLibrary::Group> threeGroups()
    {
        return { group ("g1", "House", 3), group ("g2", "Techno", 1), group ("g3", "Disco", 0) };
    }

    // Joins name and position, as in "House@0", so that one comparison catches both a wrong order
    // and a sortOrder that was not renumbered after an edit.
    juce::StringArray namesOf (const Dialog& dialog)
    {
        juce::StringArray names;

        for (const auto& g : dialog.getGroups())
            names.add (g.name + "@" + juce::String (g.sortOrder));

        return names;
    }

    /** Types a name and presses a button, as the user does. */
    void typeAndPress (Dialog& dialog, const juce::String& name, juce::Button& button)
    {
        dialog.nameEditor.setText (name, juce::dontSendNotification);
        // Calling onClick runs the handler at once, where triggerClick would only post a message.
        // It also passes by the button's enabled state, so tests that care about that state check
        // isEnabled themselves.
        button.onClick();
    }
}

TEST (LibraryGroupDialog, ChosenIdsAreCleanedWhenItOpens)
{
    ThemeRig theme;

    // Unknown ids are dropped in both modes. trackGroup then keeps just the first known id, so {
    // "gone", "g2", "g1" } becomes { "g2" }, and falls back to Ungrouped when nothing is left.
    // mixGroups keeps every known id, and an empty result there stands for All Groups.
    const struct
    {
        Mode mode;
        juce::StringArray chosen;
        juce::StringArray expected;
    } cases[] = {
        { Mode::trackGroup, {}, { Dialog::ungroupedId } },
        { Mode::trackGroup, { "gone", "g2", "g1" }, { "g2" } },
        { Mode::trackGroup, { "gone" }, { Dialog::ungroupedId } },
        { Mode::mixGroups, { "g3", "gone", Dialog::ungroupedId }, { "g3", Dialog::ungroupedId } },
        { Mode::mixGroups, { "gone" }, {} },
    };

    for (const auto& c : cases)
    {
        Dialog dialog (theme.manager, threeGroups(), c.chosen, c.mode);
        EXPECT_EQ (dialog.getChosenIds(), c.expected) << c.chosen.joinIntoString (",");
    }
}

TEST (LibraryGroupDialog, RowsToggleAsTheModeSays)
{
    ThemeRig theme;
    // Opening with "g1" checked leaves row 0 unchecked, so the first toggle has something to
    // clear.
    Dialog mix (theme.manager, threeGroups(), { "g1" }, Mode::mixGroups);
    EXPECT_FALSE (mix.isRowChecked (0));

    mix.toggleRow (0);
    EXPECT_TRUE (mix.getChosenIds().isEmpty()) << "All Groups clears every other check";
    EXPECT_TRUE (mix.isRowChecked (0));

    // Row 1 is Ungrouped and row 4 is "g3" in this mode. StringArray compares in order, so the
    // expected list below also fixes Ungrouped as the first entry.
    mix.toggleRow (1);
    mix.toggleRow (4);
    EXPECT_EQ (mix.getChosenIds(), juce::StringArray (Dialog::ungroupedId, "g3"));
    EXPECT_FALSE (mix.isRowChecked (0)) << "a checked entry unchecks All Groups";
    mix.toggleRow (1);
    EXPECT_EQ (mix.getChosenIds(), juce::StringArray ("g3"));

    // In trackGroup mode a second choice replaces the first: row 2 picks "g2", then row 3 leaves
    // only "g3".
    Dialog tracks (theme.manager, threeGroups(), {}, Mode::trackGroup);
    tracks.toggleRow (2);
    tracks.toggleRow (3);
    EXPECT_EQ (tracks.getChosenIds(), juce::StringArray ("g3")) << "one group for tracks";

    // Starts at a value the dialog is not expected to report, so a callback that never ran would
    // fail the check for 1.
    int result = -1;
    tracks.onFinished = [&] (int r) { result = r; };
    tracks.chooseRowAndFinish (1);
    EXPECT_EQ (result, 1) << "a double click chooses and ends the dialog";
    EXPECT_EQ (tracks.getChosenIds(), juce::StringArray ("g1"));
    // Choosing a group is not an edit: isModified reports changes to the groups themselves, and
    // the chosen id is read separately.
    EXPECT_FALSE (tracks.isModified());

    // Covers the collection prefix and the plural: a count of 1 reads "1 track", while 0 takes
    // "tracks".
    EXPECT_EQ (Dialog::detailText (group ("c", "Crate", 1, "collection-1")), "Shared, 1 track");
    EXPECT_EQ (Dialog::detailText (group ("g", "Local", 0)), "0 tracks");
}

TEST (LibraryGroupDialog, NamesAreValidatedBeforeAnyGroupChanges)
{
    ThemeRig theme;
    Dialog dialog (theme.manager, threeGroups(), {}, Mode::trackGroup);

    // Names are compared after trimming and without regard to case: three spaces count as empty,
    // "UNGROUPED" hits a reserved name and "techno" collides with the existing "Techno".
    const struct
    {
        const char* name;
        const char* status;
    } refused[] = {
        { "   ", "Enter a group name" },
        { "all groups", "All Groups and Ungrouped are reserved names" },
        { "UNGROUPED", "All Groups and Ungrouped are reserved names" },
        { "techno", "A group with that name already exists" },
    };

    // One dialog serves all the refusals, so the size and isModified checks also show that no
    // earlier refusal left anything behind.
    for (const auto& r : refused)
    {
        typeAndPress (dialog, r.name, dialog.addButton);
        EXPECT_EQ (dialog.statusLabel.getText(), r.status) << r.name;
        EXPECT_EQ (dialog.getGroups().size(), 3u);
        EXPECT_FALSE (dialog.isModified());
    }

    typeAndPress (dialog, "  Warm-up  ", dialog.addButton);
    ASSERT_EQ (dialog.getGroups().size(), 4u);
    // This refers to an element of the dialog's list, so it is read only before the next add,
    // which may reallocate that list. Afterwards the group is looked up again by index.
    const auto& made = dialog.getGroups().back();
    EXPECT_EQ (made.name, "Warm-up");
    // The three given groups hold positions 0 to 2, so an added one goes to the end with 3.
    EXPECT_EQ (made.sortOrder, 3);
    // The dialog makes up the id, so only its form can be checked: 32 lowercase hexadecimal digits
    // without dashes.
    EXPECT_EQ (made.id.length(), 32);
    EXPECT_TRUE (made.id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (dialog.getChosenIds(), juce::StringArray (made.id)) << "the new group is the chosen one";
    EXPECT_EQ (dialog.statusLabel.getText(), "Created Warm-up");
    EXPECT_TRUE (dialog.isModified());

    // The next name typed replaces the one just added instead of running on from it.
    dialog.nameEditor.insertTextAtCaret ("Peak Time");
    // insertTextAtCaret replaces only selected text, unlike setText, which replaces everything.
    // The name comes out as "Peak Time" only if adding the last group left the field empty or its
    // text selected.
    dialog.addButton.onClick();
    ASSERT_EQ (dialog.getGroups().size(), 5u);
    EXPECT_EQ (dialog.getGroups().back().name, "Peak Time");
    EXPECT_EQ (dialog.getGroups()[3].name, "Warm-up");
}

// The steps build on one another, so each expected list depends on the edits before it. Row 0 is
// Ungrouped here, which makes row n the group at index n - 1.
TEST (LibraryGroupDialog, RenameDeleteAndMoveEditTheWorkingCopy)
{
    ThemeRig theme;
    Dialog dialog (theme.manager, threeGroups(), { "g2" }, Mode::trackGroup);

    dialog.selectRow (2);   // Techno
    EXPECT_EQ (dialog.nameEditor.getText(), "Techno");
    typeAndPress (dialog, "Techno", dialog.renameButton);
    EXPECT_FALSE (dialog.isModified()) << "the same name changes nothing";

    // The duplicate check has to leave out the group being renamed, or "TECHNO" would collide with
    // its own old name "Techno".
    typeAndPress (dialog, "TECHNO", dialog.renameButton);
    EXPECT_EQ (dialog.statusLabel.getText(), "Renamed group to TECHNO") << "its own name in another case is allowed";
    EXPECT_TRUE (dialog.isModified());

    // The group at index 1 swaps with the one at index 0 and both are renumbered. The selection
    // moves along with it, which is why the button for moving up is disabled right after.
    dialog.moveUpButton.onClick();
    EXPECT_EQ (namesOf (dialog), juce::StringArray ({ "TECHNO@0", "House@1", "Disco@2" }));
    EXPECT_FALSE (dialog.moveUpButton.isEnabled()) << "the first group cannot move up";
    EXPECT_TRUE (dialog.moveDownButton.isEnabled());

    dialog.selectRow (3);
    EXPECT_FALSE (dialog.moveDownButton.isEnabled()) << "the last group cannot move down";
    // Called directly because the button is disabled: moveGroup has to check the end of the list
    // itself and leave the order as it is.
    dialog.moveGroup (+1);
    EXPECT_EQ (namesOf (dialog), juce::StringArray ({ "TECHNO@0", "House@1", "Disco@2" }));

    // Row 1 is now TECHNO, whose id "g2" is also the chosen one, so this deletion has to repair
    // the choice as well as close the gap in the positions.
    dialog.selectRow (1);
    dialog.deleteButton.onClick();
    EXPECT_EQ (namesOf (dialog), juce::StringArray ({ "House@0", "Disco@1" }));
    EXPECT_EQ (dialog.getChosenIds(), juce::StringArray (Dialog::ungroupedId)) << "deleting the chosen group chooses Ungrouped";
    EXPECT_EQ (dialog.statusLabel.getText(), "Deleted TECHNO; its tracks will be Ungrouped");
    // The selection stays on the same row number, which now holds House.
    EXPECT_EQ (dialog.list.getSelectedRow(), 1);

    // Row 0 stands for no stored group, so there is nothing to rename, delete or move, but a new
    // group can still be added.
    dialog.selectRow (0);
    EXPECT_TRUE (dialog.addButton.isEnabled());
    EXPECT_FALSE (dialog.renameButton.isEnabled() || dialog.deleteButton.isEnabled() || dialog.moveUpButton.isEnabled());
}

// The numbers follow from a margin of 14 and gaps of 8. Across, 540 - 2 * 14 leaves 512, and
// Cancel ends at 438 + 88 = 526. Upwards from the bottom, the buttons end at 436, the status note
// at 396, the move buttons at 364, the name row at 326 and the list at 286, each 8 above the next
// one's top.
TEST (LibraryGroupDialog, TheLayoutFollowsTheMode)
{
    ThemeRig theme;
    Dialog tracks (theme.manager, threeGroups(), {}, Mode::trackGroup);
    EXPECT_EQ (tracks.getBounds(), juce::Rectangle<int> (0, 0, 540, 450));
    EXPECT_EQ (tracks.cancelButton.getBounds(), juce::Rectangle<int> (438, 404, 88, 32));
    EXPECT_EQ (tracks.okButton.getBounds(), juce::Rectangle<int> (342, 404, 88, 32));
    EXPECT_EQ (tracks.statusLabel.getBounds(), juce::Rectangle<int> (14, 372, 512, 24));
    EXPECT_EQ (tracks.moveDownButton.getBounds(), juce::Rectangle<int> (214, 334, 104, 30));
    EXPECT_EQ (tracks.renameButton.getBounds(), juce::Rectangle<int> (438, 294, 88, 32));
    EXPECT_EQ (tracks.addButton.getBounds(), juce::Rectangle<int> (358, 294, 72, 32));
    EXPECT_EQ (tracks.nameEditor.getBounds(), juce::Rectangle<int> (14, 294, 336, 32));
    EXPECT_EQ (tracks.list.getBounds(), juce::Rectangle<int> (14, 70, 512, 216));

    // Without the editing rows the list ends 8 above the closing buttons: 380 - 14 - 32 puts those
    // at 334, and 70 + 256 is 326.
    Dialog mix (theme.manager, threeGroups(), {}, Mode::mixGroups);
    EXPECT_EQ (mix.getHeight(), 380);
    EXPECT_EQ (mix.list.getBounds(), juce::Rectangle<int> (14, 70, 512, 256));
    EXPECT_FALSE (mix.nameEditor.isVisible() || mix.addButton.isVisible() || mix.statusLabel.isVisible());
    EXPECT_FALSE (mix.addButton.isEnabled());
}

// What each mode says about itself and its buttons.
TEST (LibraryGroupDialog, TheTextsAndTooltipsFollowTheMode)
{
    ThemeRig theme;
    Dialog tracks (theme.manager, threeGroups(), {}, Mode::trackGroup);
    Dialog mix (theme.manager, threeGroups(), {}, Mode::mixGroups);

    EXPECT_EQ (tracks.introLabel.getText(), "Choose the group for these tracks. You can also create, rename, delete, or reorder groups here. "
                                            "Deleted groups leave their tracks Ungrouped.");
    EXPECT_EQ (mix.introLabel.getText(), "Choose one or more local groups, shared collections, or collection groups for mix generation. "
                                         "All Groups includes every track.");

    // The table holds references to the buttons, so both dialogs have to be declared before it and
    // outlive it.
    const struct { juce::Button& button; const char* tooltip; } cases[] = {
        { tracks.addButton, "Create a library group using the entered name" },
        { tracks.renameButton, "Rename the selected library group" },
        { tracks.deleteButton, "Delete the selected group while keeping its tracks Ungrouped" },
        { tracks.moveUpButton, "Move the selected group earlier in group selectors" },
        { tracks.moveDownButton, "Move the selected group later in group selectors" },
        { tracks.okButton, "Use the chosen group" },
        { tracks.cancelButton, "Discard group-management and selection changes" },
        { mix.okButton, "Use the chosen groups for this mix" },
        { mix.cancelButton, "Discard group selection changes" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.button.getTooltip(), c.tooltip) << c.button.getButtonText();
}

// An open dialog takes the colours of a theme changed under it: the name field and the list take
// the new panel colour, and the introduction and a typed name stay readable on it.
TEST (LibraryGroupDialog, AnOpenDialogTakesTheColoursOfANewTheme)
{
    using namespace solvaran::test;
    ThemeRig theme;
    auto& manager = theme.manager;
    Dialog dialog (manager, threeGroups(), {}, Mode::trackGroup);
    // Gives the dialog the starting theme's colours first, so that a later change has old colours
    // to replace.
    manager.applyLookAndFeel (&dialog);
    dialog.nameEditor.setText ("Warm Up");

    // Dark comes first, so the rig has to start in the light theme: a pass that switched to the
    // theme already in use would stop at the ASSERT_GE below. The second pass checks the way back.
    for (const auto dark : { true, false })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        // The old colours have to be read before setColourScheme, because getThemeColour answers
        // for the current scheme.
        const auto panelBefore = manager.getThemeColour (ThemeColour::panel);
        const auto textBefore = manager.getThemeColour (ThemeColour::text);
        manager.setColourScheme (theme.params, dark);
        manager.applyLookAndFeel (&dialog);
        const auto panel = manager.getThemeColour (ThemeColour::panel).brighter (0.04f);
        ASSERT_GE (channelDistance (panel, panelBefore), 100) << "the themes' panels must differ for the check to mean anything";

        // The field draws its background a shade apart from the list's: near the new panel, far from the old.
        const auto inNewTheme = [&] (juce::Colour background)
        {
            // The limits fit together: with the two panels at least 100 apart, a background within
            // 20 of the new one is still about 80 from the old.
            return channelDistance (background, panel) <= 20 && channelDistance (background, panelBefore) >= 80;
        };

        const auto image = paintedImage (dialog);
        // Shrinking by 3 pixels leaves the field's border out. The commonest colour inside is then
        // taken as the background, since the typed name covers far fewer pixels.
        const auto field = dialog.nameEditor.getBounds().reduced (3);
        const auto fieldBackground = commonestColour (image, field);
        EXPECT_TRUE (inNewTheme (fieldBackground)) << "the name field keeps the other theme's background";
        EXPECT_TRUE (inNewTheme (commonestColour (image, dialog.list.getBounds().reduced (2)))) << "the list keeps the other theme's background";

        EXPECT_GE (channelDistance (farthestColour (image, field, fieldBackground), fieldBackground), 100) << "the typed name cannot be read";
        const auto intro = dialog.introLabel.getBounds();
        // The ink is compared with both text colours rather than required to equal the new one,
        // because smoothed glyph edges and muted text need not reach the full theme colour.
        const auto introInk = farthestColour (image, intro, commonestColour (image, intro));
        EXPECT_LT (channelDistance (introInk, manager.getThemeColour (ThemeColour::text)), channelDistance (introInk, textBefore))
            << "the introduction keeps the other theme's text colour";
    }
}

// The rows that stand for no group explain themselves beside their names; the explanation is
// drawn whole, never cut to "Tracks not assigned ...", in both modes and both themes.
TEST (LibraryGroupDialog, TheReservedRowsShowTheirWholeDescription)
{
    using namespace solvaran::test;
    ThemeRig theme;
    auto& manager = theme.manager;
    Dialog tracks (manager, threeGroups(), {}, Mode::trackGroup);
    Dialog mix (manager, threeGroups(), {}, Mode::mixGroups);

    // The same Ungrouped description is expected on row 0 of one mode and row 1 of the other,
    // since All Groups takes the first row in mixGroups.
    const struct
    {
        Dialog& dialog;
        int row;
        const char* description;
    } cases[] = {
        { tracks, 0, "Tracks not assigned to a named group" },
        { mix, 0, "Every grouped and ungrouped track" },
        { mix, 1, "Tracks not assigned to a named group" },
    };

    for (const auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        manager.setColourScheme (theme.params, dark);

        for (const auto& entry : cases)
        {
            SCOPED_TRACE (entry.description);
            auto& dialog = entry.dialog;
            manager.applyLookAndFeel (&dialog);
            const auto image = paintedImage (dialog);

            // The description is written against the row's right end, in the right half of it.
            const auto row = dialog.getLocalArea (&dialog.list, dialog.list.getRowPosition (entry.row, true));
            // Only the right half is searched, so the group name at the left cannot be taken for
            // part of the description.
            const auto half = row.withTrimmedLeft (row.getWidth() / 2);
            const auto paper = commonestColour (image, half);
            // The limits start crossed over, so if no ink is found left stays greater than right
            // and the ASSERT_LE below fails.
            auto left = half.getRight(), right = half.getX() - 1;

            // getRight and getBottom lie one past the last pixel, hence the strict comparisons. A
            // pixel counts as ink only when it is more than 40 from the paper colour, which passes
            // over faint smoothing.
            for (int y = half.getY(); y < half.getBottom(); ++y)
                for (int x = half.getX(); x < half.getRight(); ++x)
                    if (channelDistance (image.getPixelAt (x, y), paper) > 40)
                    {
                        left = juce::jmin (left, x);
                        right = juce::jmax (right, x);
                    }

            ASSERT_LE (left, right) << "no description drawn";
            // The drawn width is compared with what the full text measures at size 11, which has
            // to match the font the rows use. Both columns are inclusive, hence the + 1, and 4
            // pixels are allowed for blank glyph edges; a shortened text would fall further below.
            const auto whole = manager.getFont (11.0f).getStringWidthFloat (entry.description);
            EXPECT_GE ((float) (right - left + 1), whole - 4.0f) << "the description is cut";
            EXPECT_GE (textContrast (image, half), 4.5) << "the description cannot be read";
        }
    }
}

// The muted texts of the dialog (its instructions, the note of what the last change did and the
// name field's placeholder) stay quieter than the group names but read at 4.5:1 in both themes.
TEST (LibraryGroupDialog, InstructionsStatusNoteAndPlaceholderAreReadableInBothThemes)
{
    using namespace solvaran::test;
    ThemeRig theme;
    auto& manager = theme.manager;
    Dialog dialog (manager, threeGroups(), {}, Mode::trackGroup);
    // Lays the dialog out smaller than the 540 by 450 it opens with, which leaves the texts less
    // room.
    dialog.setSize (520, 420);
    typeAndPress (dialog, "Warm Up", dialog.addButton);
    // An empty status label would have no text to measure, so the test stops here if the group was
    // not added.
    ASSERT_TRUE (dialog.statusLabel.getText().startsWith ("Created")) << dialog.statusLabel.getText();
    // The placeholder is drawn only while the field is empty, and adding a group may leave its
    // name there.
    dialog.nameEditor.clear();

    for (const auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        manager.setColourScheme (theme.params, dark);
        manager.applyLookAndFeel (&dialog);

        // The dialog as its window shows it, on the window's background.
        juce::Image image (juce::Image::RGB, dialog.getWidth(), dialog.getHeight(), true);
        {
            // The inner scope ends the Graphics before any pixel of the image is read. The window
            // colour goes in first, so that parts the dialog leaves transparent are measured
            // against it.
            juce::Graphics g (image);
            g.fillAll (manager.getBackgroundColour());
            g.drawImageAt (paintedImage (dialog), 0, 0);
        }

        EXPECT_GE (textContrast (image, dialog.introLabel.getBounds()), 4.5) << "the instructions";
        EXPECT_GE (textContrast (image, dialog.statusLabel.getBounds()), 4.5) << "the status note";
        EXPECT_GE (textContrast (image, dialog.nameEditor.getBounds().reduced (4)), 4.5) << "the placeholder";
    }
}
