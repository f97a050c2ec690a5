/*
 * Drives a catalogue browser through its public calls and checks which entries, buttons and panel
 * bounds come out. Each browser test builds a Rig, which hosts the browser and records what its
 * choose, run and close callbacks report. Showing the rig refills the browser, so one test can go
 * through several catalogues while the records keep adding up. The last test stands apart: it
 * paints a plain text editor into an image and counts pixels by colour, to see whether text that
 * is already there follows a colour change.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using Entry = PluginCatalogBrowser::Entry;
    using Action = PluginCatalogBrowser::Action;

    // Fields other than the id and title keep their defaults, which is enough for tests that look
    // at order and selection alone.
    Entry entry (const char* id, const char* title)
    {
        Entry e;
        e.id = id;
        e.title = title;
        return e;
    }

    // Each row covers a case of its own. "lower" has an empty third field and is listed under its
    // fourth, "user"; "blank" has nothing but spaces in the third and lands under "Uncategorized";
    // "amb" has neither tag nor description. The ids "deep" and "tech" also begin words of their
    // titles, while "blank" occurs in no other field, so a search for it shows whether ids are
    // searched.
    std::vector<Entry> sampleEntries()
    {
        return {
            { "deep", "Deep House Mix", "Mixes", "", "Active document", "A long warm set", 0, false },
            { "tech", "Techno Preset", "Factory", "", "Built-in", "Driving transitions", 0, false },
            { "amb", "Ambient", "User", "", "", "", 0, false },
            { "lower", "Lower", "", "user", "", "", 0, false },
            { "blank", "Nameless", "  ", "", "", "", 0, false },
        };
    }

    // Reads the names by selecting each row in turn and asking the browser which category that
    // made current. This changes the browser: the filter runs for every row, so the selected entry
    // may differ afterwards.
    std::vector<juce::String> categoryNames (PluginCatalogBrowser& browser)
    {
        std::vector<juce::String> names;
        auto& list = browser.getCategoryList();

        for (int row = 0; row < list.getModel()->getNumRows(); ++row)
        {
            list.selectRow (row);
            names.push_back (browser.getSelectedCategory());
        }

        // Leaves the browser on "All", so that searches made after this call run over the whole
        // catalogue.
        list.selectRow (0);
        return names;
    }

    std::vector<juce::String> visibleIds (PluginCatalogBrowser& browser)
    {
        std::vector<juce::String> ids;

        // The loop has no row count; it ends at the first row for which the browser returns null,
        // so an empty list gives an empty vector.
        for (int row = 0; const auto* entry = browser.getVisibleEntry (row); ++row)
            ids.push_back (entry->id);

        return ids;
    }

    struct Rig
    {
        Rig()
        {
            host.setSize (600, 400);
            host.addAndMakeVisible (browser);
            browser.setBounds (host.getLocalBounds());
        }

        // May be called again on the same rig: the browser is refilled and shown, but chosen, ran
        // and closes are not reset. The callbacks capture this, so the rig must stay where it was
        // built for as long as the browser can call them.
        void show (PluginCatalogBrowser::Options options = {}, PluginCatalogBrowser::ActionsCallback actions = {},
                   std::vector<Entry> entries = sampleEntries(), const juce::String& selected = "amb")
        {
            browser.setCatalog (
                options, std::move (entries), selected, [this] (const juce::String& id) { chosen.push_back (id); }, std::move (actions),
                [this] (const Action& action, const juce::String& id) { ran.push_back (action.id + "@" + id); },
                [this] { ++closes; });
        }

        // Declared before the browser, so it is destroyed after it and the browser still has a
        // living parent while it goes.
        juce::Component host;
        PluginCatalogBrowser browser;
        std::vector<juce::String> chosen, ran;
        int closes = 0;
    };
}

TEST (CatalogBrowser, CategoriesSortAndSearchIgnoresCaseButNotIds)
{
    Rig rig;
    rig.show();
    auto& browser = rig.browser;

    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getSelectedId(), "amb");
    // "Uncategorized" takes its alphabetical place instead of going last, and "User" and "user"
    // stay two categories because the names differ in case.
    EXPECT_EQ (categoryNames (browser),
               (std::vector<juce::String> { "All", "Factory", "Mixes", "Uncategorized", "User", "user" }));

    const struct
    {
        const char* query;
        std::vector<juce::String> ids;
    } searches[] = {
        { "  MIX ", { "deep" } },          // blanks around, any letter case
        { "built-in", { "tech" } },        // the tag is searched
        { "user", { "amb", "lower" } },    // group and raw category
        { "deep", { "deep" } },            // the title, not the id alone
        { "blank", {} },                   // an id alone finds nothing
    };

    for (const auto& search : searches)
    {
        // The false keeps the field from announcing the change, so the filter has to be rebuilt by
        // hand in the next line.
        browser.getSearchField().setText (search.query, false);
        browser.rebuildFilter();
        EXPECT_EQ (visibleIds (browser), search.ids) << search.query;
    }

    // A category that hides the given entry selects its first row; the filter is case-sensitive.
    browser.getSearchField().clear();
    // The rows follow the sorted names above: 0 All, 1 Factory, 2 Mixes, 3 Uncategorized, 4 User,
    // 5 user. Selecting one filters again, now with the emptied search field.
    browser.getCategoryList().selectRow (4);
    EXPECT_EQ (visibleIds (browser), std::vector<juce::String> { "amb" });
    EXPECT_EQ (browser.getSelectedId(), "amb");
    browser.getCategoryList().selectRow (5);
    EXPECT_EQ (visibleIds (browser), std::vector<juce::String> { "lower" });
    EXPECT_EQ (browser.getSelectedId(), "lower");
    browser.getCategoryList().selectRow (1);
    EXPECT_EQ (visibleIds (browser), std::vector<juce::String> { "tech" });
    EXPECT_EQ (browser.getSelectedId(), "tech");
}

TEST (CatalogBrowser, AnEmptyCatalogChoosesNothing)
{
    Rig rig;
    // Default options, no actions callback, no entries and an empty selected id.
    rig.show ({}, {}, {}, {});
    auto& browser = rig.browser;

    EXPECT_EQ (categoryNames (browser), std::vector<juce::String> { "All" });
    EXPECT_EQ (browser.getDetailsEntry(), nullptr);
    EXPECT_FALSE (browser.getChooseButton().isEnabled());
    // With nothing selected this must neither call back nor close the browser.
    browser.chooseSelected();
    EXPECT_TRUE (rig.chosen.empty());
    EXPECT_TRUE (browser.isVisible());
}

TEST (CatalogBrowser, NavigationClampsOrWraps)
{
    Rig rig;
    auto& browser = rig.browser;

    for (const auto wrap : { false, true })
    {
        PluginCatalogBrowser::Options options;
        options.wrapNavigation = wrap;
        // Each round starts on "c", row 2 of 3. A step of 1 would reach row 3, which either stays
        // at row 2 ("c") or wraps to row 0 ("a").
        rig.show (options, {}, { entry ("a", "A"), entry ("b", "B"), entry ("c", "C") }, "c");
        browser.moveSelection (1);
        EXPECT_EQ (browser.getSelectedId(), wrap ? "a" : "c") << wrap;
    }

    // The wrapping round ended on "a". With the list's rows deselected, a step of 1 still arrives
    // at "b", row 1.
    browser.getItemList().deselectAllRows();
    browser.moveSelection (1);
    EXPECT_EQ (browser.getSelectedId(), "b");
}

TEST (CatalogBrowser, FooterActionAndManageMenuSplitTheActions)
{
    Rig rig;
    auto& browser = rig.browser;
    PluginCatalogBrowser::Options options;
    options.footerActionId = "set-default";

    const std::vector<Action> three { { "rename", "Rename", true, false, false, {} },
                                     { "set-default", "Make default", true, true, false, "Use it" },
                                     { "delete", "Delete", true, false, true, {} } };
    // The lambda holds its own copy of the list and returns it for whichever entry id it is asked
    // about.
    rig.show (options, [three] (const juce::String&) { return three; });
    EXPECT_TRUE (browser.getFooterButton().isVisible());
    EXPECT_EQ (browser.getFooterButton().getButtonText(), "Make default");
    EXPECT_EQ (browser.getFooterButton().getTooltip(), "Use it");
    EXPECT_TRUE (browser.getManageButton().isVisible());
    EXPECT_EQ (browser.findChildWithID ("footer-action"), &browser.getFooterButton());

    // Runs the footer action on the selected entry, "amb", and closes the browser as well, which
    // is why the close count goes to 1.
    browser.runFooterAction();
    EXPECT_EQ (rig.ran, std::vector<juce::String> { "set-default@amb" });
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (rig.closes, 1);

    const std::vector<Action> onlyFooter { three[1] };
    // Showing again makes the closed browser visible. The single action goes to the footer, so
    // nothing is left for the manage menu and its button hides.
    rig.show (options, [onlyFooter] (const juce::String&) { return onlyFooter; });
    EXPECT_TRUE (browser.getFooterButton().isVisible());
    EXPECT_FALSE (browser.getManageButton().isVisible());

    // Without an actions callback both buttons hide, even though the options still name a footer
    // action.
    rig.show (options);
    EXPECT_FALSE (browser.getFooterButton().isVisible());
    EXPECT_FALSE (browser.getManageButton().isVisible());

    // Closing a hidden browser calls nothing.
    browser.close();
    // Counted after the first close, so that the comparison measures the second one alone.
    const auto closes = rig.closes;
    browser.close();
    EXPECT_EQ (rig.closes, closes);
}

TEST (CatalogBrowser, PanelIsCentredOrPinnedToItsMargin)
{
    Rig rig;
    auto& browser = rig.browser;
    rig.show();

    // A small browser leaves a margin of 24 on every side: 600 - 48 = 552 wide and 400 - 48 = 352
    // high.
    browser.setSize (600, 400);
    EXPECT_EQ (browser.getPanel(), juce::Rectangle<int> (24, 24, 552, 352));
    // With room to spare the panel is 620 x 390 and centred: (1000 - 620) / 2 = 190 and (700 -
    // 390) / 2 = 155.
    browser.setSize (1000, 700);
    EXPECT_EQ (browser.getPanel(), juce::Rectangle<int> (190, 155, 620, 390));

    browser.setPanelArea ({ 10, 10, 300, 200 });
    EXPECT_EQ (browser.getPanel(), juce::Rectangle<int> (10, 10, 300, 200));
    // An area without width counts as no area, so the panel goes back to its centred bounds.
    browser.setPanelArea ({ 10, 10, 0, 200 });
    EXPECT_EQ (browser.getPanel(), juce::Rectangle<int> (190, 155, 620, 390));

    // A press outside the panel closes; one on the panel does not.
    const auto press = [&browser] (juce::Point<int> at)
    {
        // The event is built by hand and passed straight to mouseDown, so no window is needed. Its
        // position is in the browser's own coordinates, the same ones getPanel uses.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                      0.0f, &browser, &browser, juce::Time::getCurrentTime(), at.toFloat(),
                                      juce::Time::getCurrentTime(), 1, false);
        browser.mouseDown (event);
    };

    press (browser.getPanel().getCentre());
    EXPECT_TRUE (browser.isVisible());
    press ({ 5, 5 });
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (rig.closes, 1);
}

TEST (PlainTextEditor, TextTypedEarlierTakesTheNewTextColour)
{
    PluginParams params;
    params.resetParams (true, true, true);
    PluginLookAndFeelManager manager;
    manager.setColourScheme (params, false);

    PluginPlainTextEditor editor;
    editor.setSize (200, 30);
    manager.applyLookAndFeel (&editor);
    editor.setText ("typed before the change");

    const auto countPixels = [&editor]
    {
        // The image starts out cleared to transparent, so what the editor does not paint has zero
        // alpha and falls in neither count.
        juce::Image painted (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (painted);
        editor.paintEntireComponent (g, true);
        std::pair<int, int> redAndGrey;

        for (int y = 0; y < 30; ++y)
        {
            for (int x = 0; x < 200; ++x)
            {
                const auto pixel = painted.getPixelAt (x, y);

                // The limits are loose because glyph edges are blended with the background. The
                // alpha test matters for grey: a transparent pixel is black with zero alpha and
                // would otherwise pass as dark.
                if (pixel.getRed() > 150 && pixel.getGreen() < 90 && pixel.getBlue() < 90)
                    ++redAndGrey.first;
                else if (pixel.getAlpha() > 200 && pixel.getBrightness() < 0.45f && pixel.getSaturation() < 0.25f)
                    ++redAndGrey.second;
            }
        }

        return redAndGrey;
    };

    EXPECT_GT (countPixels().second, 20);

    // A look-and-feel change (a theme switch) recolours the old text...
    manager.getLookAndFeel (1)->setColour (juce::TextEditor::textColourId, juce::Colours::red);
    // Setting a colour on a look-and-feel notifies no component, so the editor has to be told.
    editor.sendLookAndFeelChange();
    auto [red, grey] = countPixels();
    EXPECT_GT (red, 20);
    // No dark pixel may remain, which also shows that the editor's background and frame do not add
    // to the grey count.
    EXPECT_EQ (grey, 0);

    // ...and so does a colour set on the editor itself.
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (40, 40, 40));
    // No explicit notification is needed here, since setting a component's own colour calls its
    // colourChanged. The grey of 40 has a brightness of about 0.16 and no saturation, well inside
    // the limits.
    std::tie (red, grey) = countPixels();
    EXPECT_EQ (red, 0);
    EXPECT_GT (grey, 20);
    // Detaches the editor from the manager's look-and-feel before both go out of scope.
    editor.setLookAndFeel (nullptr);
}
