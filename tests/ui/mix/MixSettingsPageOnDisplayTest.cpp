#include "agent/server/SolvaranLibraryAgent.h"
#include "agent/support/AgentTestPeers.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "support/LibraryFixtures.h"
#include "ui/capture/SolvaranCaptureChecks.h"
#include "ui/library/SolvaranLibraryGroupDialog.h"
#include "ui/shared/SolvaranPageLayout.h"
#include "ui/support/PaintedPixels.h"
#include "ui/support/TextInk.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// The side pages need a display: the outer test starts a private one and runs the
// MixSettingsOnDisplay tests again in a child of this program started on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_MIX_SETTINGS_DISPLAY";

    /** A plug-in window on the MIX page whose agent client never finds or launches the application. */
    struct MixRig
    {
        MixRig()
        {
            processor = makeProcessor();
            processor->setLibraryAgentClient (SolvaranLibraryAgentClientSlot (new SolvaranLibraryAgentClient (quickClientOptions (port))));
            editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
            editor->mixButton.triggerClick();
            dispatchUntil ([this] { return editor->getActiveTab() == Editor::mixPage; });
        }

        SolvaranMixComponent& page() { return editor->getMixPage(); }
        SolvaranMixDocument& mix()   { return processor->mixSession.document(); }
        SolvaranMixSettingsPage& settings() { return *page().settingsPage; }
        /** Opens the settings page by its button; false when it does not show. */
        bool openSettings()
        {
            page().settingsButton.triggerClick();
            return dispatchUntil ([this] { return settings().isVisible(); });
        }
        /** A press and release at the centre of a component inside the window, through its peer. */
        void click (juce::Component& target, std::optional<juce::Point<int>> point = {})
        {
            auto* peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);
            const auto at = editor->getLocalPoint (&target, point.value_or (target.getLocalBounds().getCentre())).toFloat();
            const auto time = juce::Time::getMillisecondCounter();
            const auto source = juce::MouseInputSource::InputSourceType::mouse;
            peer->handleMouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
            peer->handleMouseEvent (source, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
        }
        /** Opens the settings page once the Mix is loaded, with the library listed so that no
            loading card lies over the page; false when it does not show. */
        bool openSettingsWithItsLibrary()
        {
            auto& logic = page().getLogic();

            if (! dispatchUntil ([&] { return logic.isMixDocumentLoaded() && ! logic.isBusy(); }))
                return false;

            page().applyLibraryListing ({});
            return openSettings();
        }
        /** A click at a point of a component once nothing else lies over it there; false when something stays. */
        bool clickUncovered (juce::Component& target, juce::Point<int> point)
        {
            const auto uncovered = dispatchUntil ([&]
            {
                auto* under = editor->getComponentAt (editor->getLocalPoint (&target, point));
                return under == &target || target.isParentOf (under);
            });

            if (uncovered)
                click (target, point);

            return uncovered;
        }
        juce::String lastRevision()  { return processor->mixSession.history().revisions.back().action; }
        int revisions()              { return (int) processor->mixSession.history().revisions.size(); }

        int port = unusedPort();
        std::unique_ptr<SolvaranAudioProcessor> processor;
        std::unique_ptr<Editor> editor;
    };

    /** Writes the page as a PNG when SOLVARAN_SNAPSHOT_DIR names a folder (for looking at it). */
    void saveSnapshot (juce::Component& component, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("SOLVARAN_SNAPSHOT_DIR", {});

        if (folder.isEmpty())
            return;

        juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), out);
    }

    bool inside (const juce::Component& child, juce::Rectangle<int> area)
    {
        return ! child.isVisible() || area.contains (child.getBounds());
    }
}

TEST (MixSettingsPage, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "MixSettingsOnDisplay.*", 13);
}

TEST (MixSettingsOnDisplay, EveryControlRunsItsCommandAndRefreshesRecordNothing)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    page.settingsButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.settings().isVisible(); }));
    auto& s = rig.settings();
    EXPECT_EQ (s.getBounds(), page.getLocalBounds());

    // The factory settings.
    EXPECT_EQ (s.bpmMatching.getSelectedId(), 2);
    EXPECT_EQ (s.relationship.getSelectedId(), 2);
    EXPECT_EQ (s.searchQuality.getSelectedId(), 1);
    EXPECT_EQ (s.keyDetection.getSelectedId(), 1);
    EXPECT_TRUE (s.detailRanking.getToggleState());
    EXPECT_FALSE (s.resetMixSettings.isEnabled());
    EXPECT_EQ (s.allowedKeys.getButtonText(), "12 roots / 6 modes");
    EXPECT_EQ (s.ruleCounter.getText(), "8 ENABLED  /  12 RULES");
    EXPECT_FALSE (s.pitchOne.isVisible());
    EXPECT_EQ (s.detailRanking.getTooltip(), "Uses this Mix's contour and reference SPL.");

    // A refresh writes every control without recording anything.
    const auto start = rig.revisions();
    page.refresh ({ SolvaranMixComponent::RefreshPart::all });
    EXPECT_EQ (rig.revisions(), start);

    const struct
    {
        const char* revision;
        std::function<void()> change;
        std::function<bool()> stored;
    } steps[] = {
        { "Change BPM Matching", [&] { s.bpmMatching.setSelectedId (3, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.strategy.bpmStrategy == BpmStrategy::pitchShift; } },
        { "Change Pitch Range", [&] { s.pitchTwo.setToggleState (true, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.strategy.pitchShiftMaximumSemitones == 2; } },
        { "Change Half/Double-Time Matching", [&] { s.halfDoubleTime.setToggleState (true, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.strategy.includeHalfDoubleTime; } },
        { "Change BPM Limits", [&] { s.differenceSlider.setValue (5.0, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.strategy.maximumBpmDifference == 5; } },
        { "Change Key Model", [&] { s.keyDetection.setSelectedId (2, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.keyModel == KeyModel::benchmarkMajorMinor; } },
        { "Change Key Change Policy", [&] { s.relationship.setSelectedId (4, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.keyChangePolicy == KeyChangePolicy::preferChanging; } },
        { "Change Key Matching", [&] { s.keyMatching.setSelectedId (2, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.strategy.keyMatchingScope == KeyMatchingScope::wholeTrack; } },
        { "Change Search Quality", [&] { s.searchQuality.setSelectedId (2, juce::sendNotificationSync); },
          [&] { return rig.mix().settings.searchMode == SearchMode::optimal; } },
        { "Change Solvaran Detail Ranking", [&] { s.detailRanking.setToggleState (false, juce::sendNotificationSync); },
          [&] { return ! rig.mix().settings.strategy.useChromaDetailRanking; } },
    };

    for (const auto& step : steps)
    {
        const auto before = rig.revisions();
        step.change();
        EXPECT_EQ (rig.revisions(), before + 1) << step.revision;
        EXPECT_EQ (rig.lastRevision(), step.revision);
        EXPECT_TRUE (step.stored()) << step.revision;
    }

    // The page followed: pitch row shown, whole-track matching disables the relationship row.
    EXPECT_TRUE (s.pitchOne.isVisible());
    EXPECT_TRUE (s.pitchTwo.getToggleState());
    EXPECT_EQ (s.differenceValue.getText(), " 5 BPM");
    EXPECT_FALSE (s.relationship.isEnabled());
    EXPECT_EQ (s.relationshipDescription.getText(), "Not used: whole-track matching detects one key per track.");
    EXPECT_TRUE (s.resetMixSettings.isEnabled());

    const auto withPitchRow = s.ruleList.getHeight();
    s.bpmMatching.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (s.adjustmentSlider.isVisible());
    EXPECT_FALSE (s.halfDoubleTime.isVisible());
    EXPECT_GE (s.ruleList.getHeight(), withPitchRow);
    EXPECT_GE (s.ruleList.getHeight(), 120);
    EXPECT_LE (s.ruleList.getHeight(), 274);

    // BACK TO MIX hides the page.
    s.back.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! s.isVisible(); }));
}

// The pitch range is a two-part switch: in both schemes the chosen half reads as chosen, its
// name standing out from its fill at least as plainly as the other half's name from its own, and
// the two halves' fills told apart at a glance.
TEST (MixSettingsOnDisplay, ThePitchRangeSwitchShowsItsChosenHalfPlainlyInBothSchemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& logic = rig.page().getLogic();
    ASSERT_TRUE (dispatchUntil ([&] { return logic.isMixDocumentLoaded() && ! logic.isBusy(); }));
    ASSERT_TRUE (rig.openSettings());
    auto& s = rig.settings();
    s.bpmMatching.setSelectedId (3, juce::sendNotificationSync);
    ASSERT_TRUE (s.pitchOne.isShowing() && s.pitchOne.isEnabled() && s.pitchTwo.isEnabled());

    // The brightness step from a half's fill to the strongest ink of its name, in a band across
    // the middle of the half that neither its outline nor its underline reach.
    struct Half
    {
        juce::Colour fill;
        float contrast = 0.0f;
    };

    const auto look = [] (const juce::Image& image, juce::Button& half)
    {
        const auto bounds = half.getBounds();
        const auto fill = commonestColour (image, bounds.reduced (4));
        const auto ink = farthestColour (image, bounds.withSizeKeepingCentre (bounds.getWidth() - 16, 10), fill);
        return Half { fill, std::abs (ink.getPerceivedBrightness() - fill.getPerceivedBrightness()) };
    };

    for (const auto dark : { false, true })
    {
        auto& manager = rig.editor->getLookAndFeelManager();
        manager.setColourScheme (rig.processor->getParams(), dark);
        manager.applyLookAndFeel (rig.editor.get());

        for (const auto semitones : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (dark ? "dark" : "light") + ", +/-" + juce::String (semitones) + " chosen");
            auto& chosenButton = semitones == 1 ? s.pitchOne : s.pitchTwo;
            auto& otherButton = semitones == 1 ? s.pitchTwo : s.pitchOne;
            chosenButton.setToggleState (true, juce::sendNotificationSync);
            ASSERT_EQ (rig.mix().settings.strategy.pitchShiftMaximumSemitones, semitones);
            ASSERT_FALSE (otherButton.getToggleState());

            const auto image = paintedImage (s);
            const auto chosen = look (image, chosenButton), other = look (image, otherButton);
            EXPECT_GE (chosen.contrast, other.contrast)
                << "chosen name " << chosen.contrast << " from its fill, the other's " << other.contrast;
            EXPECT_GE (channelDistance (chosen.fill, other.fill), 24)
                << "fills " << chosen.fill.toDisplayString (false) << " and " << other.fill.toDisplayString (false);
        }
    }
}

// Each text of a rule's row (its rank, name, description and ON / OFF) reads at 4.5:1 against the
// row it is drawn on, for a rule switched on and one switched off, selected or not, in both
// schemes: a rule switched off stays quieter than the others without fading below the ratio.
TEST (MixSettingsOnDisplay, EveryTextOfTheRuleListReadsOnItsRowInBothSchemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    ASSERT_TRUE (rig.openSettingsWithItsLibrary());
    auto& s = rig.settings();
    auto& list = s.ruleList;
    const auto& rules = rig.mix().settings.strategy.transitionProfile.rules;
    ASSERT_GE (rules.size(), 3u);
    const auto clickRow = [&] (int row) { ASSERT_TRUE (rig.clickUncovered (list, list.getRowPosition (row, true).getCentre())) << "row " << row; };

    // The second rule is switched off the way a user does it: its row, then Disable.
    clickRow (1);
    ASSERT_TRUE (dispatchUntil ([&] { return list.isRowSelected (1) && s.toggleRules.getButtonText() == "Disable"; }));
    ASSERT_TRUE (rig.clickUncovered (s.toggleRules, s.toggleRules.getLocalBounds().getCentre()));
    ASSERT_TRUE (dispatchUntil ([&] { return ! rules[1].enabled; }));
    ASSERT_TRUE (rules[0].enabled && rules[2].enabled);

    // The row's areas as the list lays them out: the rank, the name above the description, and
    // the state at the right edge; none reaches another's text or the drag handle.
    struct Part
    {
        const char* name;
        juce::Rectangle<int> area;
    };

    const auto parts = [] (juce::Rectangle<int> row)
    {
        const auto h = row.getHeight(), w = row.getWidth();
        return std::vector<Part> { { "rank", { row.getX() + 15, row.getY() + 3, 20, h - 6 } },
                                   { "name", { row.getX() + 39, row.getY() + 3, w - 87, h / 2 - 5 } },
                                   { "description", { row.getX() + 39, row.getY() + h / 2 + 1, w - 87, h / 2 - 4 } },
                                   { "state", { row.getX() + w - 42, row.getY() + 3, 34, h - 6 } } };
    };

    for (const auto dark : { false, true })
    {
        auto& manager = rig.editor->getLookAndFeelManager();
        manager.setColourScheme (rig.processor->getParams(), dark);
        manager.applyLookAndFeel (rig.editor.get());

        for (const auto selectedRow : { 0, 1 })
        {
            clickRow (selectedRow);
            ASSERT_TRUE (dispatchUntil ([&] { return list.isRowSelected (selectedRow) && list.getNumSelectedRows() == 1; }));
            const auto image = paintedImage (list);

            for (const auto row : { 0, 1, 2 })
            {
                for (const auto& part : parts (list.getRowPosition (row, true)))
                {
                    SCOPED_TRACE (juce::String (dark ? "dark" : "light") + ", rule " + juce::String (row + 1)
                                  + (rules[(size_t) row].enabled ? " on" : " off") + (row == selectedRow ? ", selected, " : ", ")
                                  + part.name);
                    EXPECT_GE (textContrast (image, part.area), 4.5);
                }
            }
        }
    }
}

// The preset browser the preset button opens: each entry's title and the line under it (where it
// comes from: "Built-in") read at 4.5:1 on the chosen entry and on the others, the line quieter
// than the title on the others, and the categories read too, in both schemes.
TEST (MixSettingsOnDisplay, ThePresetBrowsersEntriesReadOnTheirRowsInBothSchemes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    ASSERT_TRUE (rig.openSettingsWithItsLibrary());
    auto& s = rig.settings();
    ASSERT_TRUE (rig.clickUncovered (s.presetButton, s.presetButton.getLocalBounds().getCentre()));
    auto& browser = rig.page().getPageDialogs().getBrowser();
    ASSERT_TRUE (dispatchUntil ([&] { return browser.isShowing() && browser.getVisibleEntry (2) != nullptr; }));

    auto& items = browser.getItemList();
    auto& categories = browser.getCategoryList();
    ASSERT_TRUE (items.getSelectedRow() >= 0);

    for (const auto dark : { false, true })
    {
        auto& manager = rig.editor->getLookAndFeelManager();
        manager.setColourScheme (rig.processor->getParams(), dark);
        manager.applyLookAndFeel (rig.editor.get());
        const auto image = paintedImage (browser);

        for (const auto row : { 0, 1, 2 })
        {
            // An entry draws its title in the row's top 17 pixels below a 3-pixel margin, and the
            // line under it in the rest.
            const auto area = browser.getLocalArea (&items, items.getRowPosition (row, true)).reduced (8, 0);
            const auto selected = row == items.getSelectedRow();

            SCOPED_TRACE (juce::String (dark ? "dark" : "light") + ", " + browser.getVisibleEntry (row)->title + (selected ? " (selected)" : ""));
            const auto title = textContrast (image, area.withTrimmedTop (4).withHeight (15));
            const auto secondLine = textContrast (image, area.withTrimmedTop (21).withTrimmedBottom (2));
            EXPECT_GE (title, 4.5);
            EXPECT_GE (secondLine, 4.5);

            // Muted on the rows where the title leaves room for it.
            if (! selected)
                EXPECT_LT (secondLine, title) << "the line under the title reads stronger than the title";
        }

        for (int row = 0; row < categories.getModel()->getNumRows(); ++row)
        {
            SCOPED_TRACE (juce::String (dark ? "dark" : "light") + ", category row " + juce::String (row));
            EXPECT_GE (textContrast (image, browser.getLocalArea (&categories, categories.getRowPosition (row, true)).reduced (6, 4)), 4.5);
        }
    }
}

// What the allowance sliders say of their value (to a screen reader, for one) is the whole
// allowance in BPM; under keylock the allowances compare the tempos before keylock, and say so.
TEST (MixSettingsOnDisplay, TheAllowanceSlidersValueTextIsTheWholeAllowanceAndNamesKeylock)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    ASSERT_TRUE (rig.openSettings());
    auto& s = rig.settings();

    const struct { double value; const char* text; } values[] = {
        { 0.0, "0 BPM" }, { 4.4, "4 BPM" }, { 4.6, "5 BPM" }, { 12.0, "12 BPM" }, { 24.0, "24 BPM" },
    };

    for (const auto [id, strategy] : { std::pair { 2, BpmStrategy::roundedMatch }, std::pair { 3, BpmStrategy::pitchShift },
                                       std::pair { 4, BpmStrategy::keylock } })
    {
        s.bpmMatching.setSelectedId (id, juce::sendNotificationSync);
        ASSERT_EQ (rig.mix().settings.strategy.bpmStrategy, strategy);
        const juce::String suffix = strategy == BpmStrategy::keylock ? " before keylock" : "";

        for (auto* slider : { &s.adjustmentSlider, &s.differenceSlider })
            for (const auto& c : values)
                EXPECT_EQ (slider->getTextFromValue (c.value), c.text + suffix) << slider->getTitle() << " under matching " << id;
    }
}

TEST (MixSettingsOnDisplay, LayoutKeepsChildrenInsideAtEverySize)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    rig.page().showSettingsPage();
    auto& s = rig.settings();

    for (const auto& [width, height] : { std::pair { 1152, 648 }, std::pair { 1440, 900 }, std::pair { 300, 200 } })
    {
        s.setBounds (0, 0, width, height);

        for (auto* child : s.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);

        for (auto* child : std::initializer_list<juce::Component*> { &s.ruleList, &s.addRule, &s.moreRules, &s.bpmMatching,
                                                                     &s.presetButton, &s.help })
            EXPECT_TRUE (inside (*child, s.getLeftPanelBounds())) << width << " " << child->getName();

        for (auto* child : std::initializer_list<juce::Component*> { &s.keyDetection, &s.allowedKeys, &s.detailRanking })
            EXPECT_TRUE (inside (*child, s.getRightPanelBounds())) << width;
    }

    s.setBounds (0, 0, 1152, 648);
    EXPECT_EQ (s.back.getBounds(), juce::Rectangle<int> (14, 18, 116, 34));
    EXPECT_EQ (s.getLeftPanelBounds().getWidth(), (1152 - 28 - 10) * 58 / 100);
    EXPECT_EQ (s.ruleList.getRowHeight(), 42);

    for (const auto dark : { false, true })
    {
        auto& manager = rig.editor->getLookAndFeelManager();
        manager.setColourScheme (rig.processor->getParams(), dark);
        manager.applyLookAndFeel (rig.editor.get());
        rig.page().refresh ({ SolvaranMixComponent::RefreshPart::all });

        for (const auto& [width, height] : { std::pair { 1152, 648 }, std::pair { 1440, 900 } })
        {
            rig.page().setSize (width, height);
            saveSnapshot (rig.page(), juce::String ("settings-") + (dark ? "dark-" : "light-") + juce::String (width));
            rig.page().showAllowedKeysPage();
            saveSnapshot (rig.page(), juce::String ("allowed-keys-") + (dark ? "dark-" : "light-") + juce::String (width));
            rig.page().showSettingsPage();
        }
    }
}

// The smallest window (1152 x 648) leaves the Mix page too little height for some rows at their
// designed sizes: the settings page's option rows and the Rule Builder's form rows then shrink
// together, so the ranking toggle keeps its share and the texts under them keep their lines, and
// a selection summary longer than its label takes the bar's second line. Every text reads whole,
// at the full size of its font, at both window sizes.
TEST (MixSettingsOnDisplay, AtEveryWindowSizeTheSidePagesAndTheSummaryReadWhole)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    auto& logic = page.getLogic();

    // The first track has the intro role, a lock and an exclusion of its own; one more track is
    // excluded from the whole Mix. The page has its library (no loading card over the table).
    std::vector<SolvaranLibrary::Track> tracks;
    logic.document().slots.resize (3);

    for (int i = 0; i < 3; ++i)
    {
        tracks.push_back (makeLibraryTrack ("/m/track " + juce::String (i + 1) + ".wav"));
        logic.document().slots[(size_t) i].path = tracks.back().path;
    }

    page.applyLibraryListing (tracks);

    logic.document().slots[0].intro = true;
    logic.document().slots[0].locked = true;
    logic.document().slots[0].excludedPaths.add ("/m/not here.wav");
    logic.document().excludedPaths.add ("/m/never.wav");
    ASSERT_TRUE (logic.commitTracklistEdit ("Set Up"));
    // The first row's cell, once nothing lies over the table there.
    const auto cell = page.table.getCellPosition (3, 0, true).getCentre();
    ASSERT_TRUE (dispatchUntil ([&]
    {
        auto* under = rig.editor->getComponentAt (rig.editor->getLocalPoint (&page.table, cell));
        return under != nullptr && page.table.isParentOf (under);
    }));
    rig.click (page.table, cell);
    auto& summary = page.statusLabel;
    ASSERT_TRUE (dispatchUntil ([&] { return summary.getText().startsWith ("Track 1 | intro"); })) << summary.getText();

    const auto readsWhole = [] (juce::Label& label)
    {
        const auto ink = inkOfWholeText (label);
        EXPECT_TRUE (label.isShowing()) << label.getText();
        EXPECT_GT (ink, 0.9) << label.getText() << " in " << label.getBounds().toString();
        EXPECT_LT (ink, 1.1) << label.getText() << " in " << label.getBounds().toString();
    };

    for (const auto& [width, height] : { std::pair { 1152, 648 }, std::pair { 1440, 900 } })
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        rig.editor->setSize (width, height);
        page.hideOverlayPanels();

        // The summary: wider than its label at the smallest window, so it takes two lines there.
        if (width == 1152)
            EXPECT_GT (summary.getFont().getStringWidthFloat (summary.getText()), (float) summary.getWidth());

        readsWhole (summary);

        // The settings page: the ranking toggle keeps the share of its row that the combo boxes
        // keep of theirs, and its description shows under it, inside the panel.
        rig.click (page.settingsButton);
        ASSERT_TRUE (dispatchUntil ([&] { return rig.settings().isVisible(); }));
        auto& s = rig.settings();
        EXPECT_NEAR (s.detailRanking.getHeight() / 22.0, s.searchQuality.getHeight() / 28.0, 0.1)
            << s.detailRanking.getHeight() << " beside " << s.searchQuality.getHeight();
        EXPECT_TRUE (s.getRightPanelBounds().contains (s.detailDescription.getBounds()));
        readsWhole (s.detailDescription);
        readsWhole (s.searchQualityDescription);

        // With pitch shifts the left panel holds its most rows: the help text under the pitch
        // range still reads whole below them, the rule list giving up rows for it.
        s.bpmMatching.setSelectedId (3, juce::sendNotificationSync);
        ASSERT_EQ (rig.mix().settings.strategy.bpmStrategy, BpmStrategy::pitchShift);
        ASSERT_TRUE (s.pitchRangeLabel.isVisible());
        EXPECT_TRUE (s.getLeftPanelBounds().contains (s.bpmDescription.getBounds()));
        readsWhole (s.bpmDescription);

        // The allowed keys page: its closing note is wider than the page at the smallest window,
        // so it wraps onto the lines below it rather than squeezing its letters into one.
        rig.click (s.allowedKeys);
        auto& keys = *page.allowedKeysPage;
        ASSERT_TRUE (dispatchUntil ([&] { return keys.isVisible(); }));

        if (width == 1152)
            EXPECT_GT (keys.footer.getFont().getStringWidthFloat (keys.footer.getText()), (float) keys.footer.getWidth());

        EXPECT_GE (keys.footer.getHeight(), SolvaranPageLayout::wrappedTextHeight (keys.footer, keys.footer.getWidth()));
        readsWhole (keys.footer);
        rig.click (keys.back);
        ASSERT_TRUE (dispatchUntil ([&] { return s.isVisible(); }));

        // The Rule Builder with every row of its form that a rule of steps and relative tonics
        // shows: the footer note keeps the lines of its text.
        rig.click (s.editRule);
        auto& builder = *page.ruleEditor;
        ASSERT_TRUE (dispatchUntil ([&] { return builder.isVisible(); }));
        builder.destinationModeChoice.setSelectedId (SolvaranRuleBuilder::stepsFromSourceItem, juce::sendNotificationSync);
        builder.destinationTonicChoice.setSelectedId (SolvaranRuleBuilder::relativeTonicItem, juce::sendNotificationSync);
        builder.relationshipChoice.setSelectedId (4, juce::sendNotificationSync);
        ASSERT_TRUE (builder.relativeStepsSlider.isVisible());
        EXPECT_EQ (builder.footerLabel.getText(), "Save Rule includes the alternative currently shown.");
        readsWhole (builder.footerLabel);
        EXPECT_LE (builder.footerLabel.getBottom(), builder.getHeight());
        page.hideOverlayPanels();
        dispatchPendingMessages();
    }

    // A generation that ends in a dead end leaves its notice beside Exclusions: at every size its
    // reason and its advice read whole there (the bar takes the lines they need; what was kept stays
    // in the tooltip), and the window's status line shows both whole while the message shows.
    SolvaranMixGenerator::Outcome deadEnd;
    deadEnd.result.message = "No compatible route satisfies the current locks, exclusions, and transition rules";
    const juce::String advice ("unlock or change a locked sequence, reduce Tracks, or broaden Settings");
    logic.applyGenerationResult (deadEnd);
    ASSERT_TRUE (logic.getDeadEndNotice().endsWith (advice)) << logic.getDeadEndNotice();
    auto& line = rig.editor->statusLabel;

    for (const auto& [width, height] : { std::pair { 1152, 648 }, std::pair { 1160, 682 }, std::pair { 1440, 900 } })
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        rig.editor->setSize (width, height);
        ASSERT_TRUE (dispatchUntil ([&] { return summary.getText().startsWith ("Dead end: "); })) << summary.getText();
        EXPECT_TRUE (page.exclusions.isShowing());
        EXPECT_TRUE (summary.getText().startsWith ("Dead end: " + deadEnd.result.message)) << summary.getText();
        EXPECT_TRUE (summary.getText().endsWith (advice)) << summary.getText();
        EXPECT_LE (summary.getBottom(), page.getHeight());
        EXPECT_EQ (wrappedTextProblem (summary), "");

        EXPECT_TRUE (line.getText().startsWith ("Dead end: " + deadEnd.result.message)) << line.getText();
        EXPECT_TRUE (line.getText().endsWith (advice)) << line.getText();
        EXPECT_TRUE (line.isShowing());
        EXPECT_EQ (wrappedTextProblem (line), "");
    }
}

TEST (MixSettingsOnDisplay, AllowedKeysAndRulesFromTheirControls)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    page.showSettingsPage();
    rig.settings().allowedKeys.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return page.allowedKeysPage->isVisible(); }));
    auto& keys = *page.allowedKeysPage;
    EXPECT_FALSE (rig.settings().isVisible());
    EXPECT_FALSE (keys.enableAllRoots.isEnabled());

    for (int root = 0; root < 12; ++root)
        if (root != 6)
            keys.roots[(size_t) root]->setToggleState (false, juce::sendNotificationSync);

    EXPECT_EQ (rig.mix().settings.strategy.allowedRoots, 1 << 6);
    EXPECT_EQ (keys.count.getText(), "1 ROOT / 6 MODES ENABLED");
    EXPECT_EQ (rig.lastRevision(), "Change Allowed Keys");
    EXPECT_TRUE (keys.enableAllRoots.isEnabled());
    EXPECT_FALSE (keys.enableAllModes.isEnabled());

    // The last root stays on.
    const auto before = rig.revisions();
    keys.roots[6]->setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (keys.roots[6]->getToggleState());
    EXPECT_EQ (rig.revisions(), before);

    keys.back.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.settings().isVisible(); }));
    EXPECT_EQ (rig.settings().allowedKeys.getButtonText(), "1 root / 6 modes");

    // Rules: disable the selected one, then add one through the editor.
    auto& s = rig.settings();
    auto& rules = page.getRuleCommands();
    s.ruleList.selectRow (1);
    EXPECT_EQ (rules.selectedIndices(), std::vector<int> ({ 1 }));
    EXPECT_EQ (s.toggleRules.getButtonText(), "Disable");
    s.toggleRules.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.lastRevision() == "Disable Transition Rules"; }));
    EXPECT_EQ (s.ruleCounter.getText(), "7 ENABLED  /  12 RULES");
    EXPECT_EQ (s.toggleRules.getButtonText(), "Enable");

    s.addRule.triggerClick();
    auto& builder = *page.ruleEditor;
    ASSERT_TRUE (dispatchUntil ([&] { return builder.isVisible(); }));
    EXPECT_FALSE (s.isVisible());
    builder.nameEditor.setText ("  Home key  ");
    builder.saveButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return rig.lastRevision() == "Add Transition Rule"; }));
    EXPECT_TRUE (dispatchUntil ([&] { return s.isVisible() && ! builder.isVisible(); }));
    const auto& profile = rig.mix().settings.strategy.transitionProfile;
    ASSERT_EQ (profile.rules.size(), 13u);
    EXPECT_EQ (profile.rules.back().name, "Home key");
    EXPECT_EQ (rules.selectedIndices(), std::vector<int> ({ 12 }));

    // Drags are taken only from the list itself.
    juce::Label stranger;
    const juce::DragAndDropTarget::SourceDetails foreign (rules.dragDescription ({ 0 }), &stranger, {});
    EXPECT_FALSE (s.ruleList.isInterestedInDragSource (foreign));
    const juce::DragAndDropTarget::SourceDetails own (rules.dragDescription ({ 0 }), &s.ruleList, {});
    EXPECT_TRUE (s.ruleList.isInterestedInDragSource (own));

    // Dropping rule 12 before row 0 moves it to the top as one revision.
    const juce::DragAndDropTarget::SourceDetails drop (rules.dragDescription ({ 12 }), &s.ruleList, { 20, 2 });
    s.ruleList.itemDropped (drop);
    EXPECT_EQ (rig.lastRevision(), "Reorder Transition Rules");
    EXPECT_EQ (profile.rules.front().name, "Home key");
    EXPECT_EQ (s.ruleList.getDropInsertionIndex(), -1);
}

TEST (MixSettingsOnDisplay, SourceGroupsComeFromTheGroupDialog)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    EXPECT_EQ (page.mixSource.getButtonText(), "All Groups");

    // The dialog offers the groups of the application's library, so it waits for its snapshot
    // (here a library without groups).
    auto source = std::make_shared<GeneratedSource>();
    SolvaranLibraryAgent::Options options;
    options.port = rig.port;
    options.source = source;
    SolvaranLibraryAgent agent (std::move (options));
    ASSERT_TRUE (dispatchUntil ([&] { return rig.editor->isLibraryShown(); }, 20000)) << rig.editor->getStatusText();

    const auto chooseInDialog = [&] (int row, bool confirm)
    {
        page.mixSource.triggerClick();
        juce::Component::SafePointer<SolvaranLibraryGroupDialog> dialog;
        ASSERT_TRUE (dispatchUntil ([&]
        {
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
                dialog = dynamic_cast<SolvaranLibraryGroupDialog*> (window->getContentComponent());

            return dialog != nullptr;
        }));

        EXPECT_EQ (dialog->getMode(), SolvaranLibraryGroupDialog::SelectionMode::mixGroups);
        dialog->toggleRow (row);
        (confirm ? dialog->okButton : dialog->cancelButton).triggerClick();
        ASSERT_TRUE (dispatchUntil ([&] { return dialog == nullptr; }));
    };

    const auto before = rig.revisions();
    chooseInDialog (1, false);
    EXPECT_EQ (rig.revisions(), before);
    EXPECT_TRUE (rig.mix().settings.groupIds.isEmpty());

    chooseInDialog (1, true);
    EXPECT_EQ (rig.mix().settings.groupIds, juce::StringArray ("__ungrouped__"));
    EXPECT_EQ (rig.lastRevision(), "Change Mix Groups");
    EXPECT_EQ (page.mixSource.getButtonText(), "Ungrouped");
}

TEST (MixSettingsOnDisplay, TheMixBpmFieldRecordsAndRewritesItself)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& field = rig.page().mixBpmField;
    auto& hostToggle = rig.page().hostToggle;

    // Following a host that reports no tempo: the field is read-only and typing changes nothing.
    // (The status line is shared with the window's agent texts, so its messages are checked
    // without a display.)
    hostToggle.setToggleState (false, juce::sendNotificationSync);
    hostToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (field.isReadOnly());
    EXPECT_TRUE (field.getTooltip().startsWith ("The DAW is not currently reporting a tempo"));
    const auto start = rig.revisions();
    field.setText ("127.5", juce::dontSendNotification);
    field.onReturnKey();
    EXPECT_EQ (rig.revisions(), start);
    EXPECT_EQ (field.getText(), "");

    hostToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (field.isReadOnly());
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "Auto");

    field.setText ("127.5", juce::dontSendNotification);
    field.onReturnKey();
    EXPECT_EQ (rig.lastRevision(), "Change Mix BPM");
    EXPECT_EQ (field.getText(), "128");     // rounded under "Same Mix BPM"
    EXPECT_TRUE (field.getTooltip().startsWith ("Custom Mix BPM."));
    EXPECT_EQ (rig.page().bpmLabel.getTooltip(), field.getTooltip());

    const auto before = rig.revisions();
    field.setText ("12.5.1", juce::dontSendNotification);
    field.onFocusLost();
    EXPECT_EQ (rig.revisions(), before);
    EXPECT_EQ (field.getText(), "128");

    field.setText ({}, juce::dontSendNotification);
    field.onReturnKey();
    EXPECT_EQ (rig.revisions(), before + 1);
    EXPECT_FALSE (rig.mix().settings.targetBpm.has_value());
}

TEST (MixSettingsOnDisplay, ResetMixSettingsFollowsThePlaybackBarsTarget)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();
    ASSERT_TRUE (rig.openSettings());
    auto& reset = rig.settings().resetMixSettings;
    auto& slider = rig.editor->getPlaybackBar().targetSlider;
    ASSERT_FALSE (reset.isEnabled());
    const auto start = rig.revisions();

    // A drag step stores the target without a revision; the button follows at once.
    ASSERT_NE (rig.editor->getPlaybackBar().onTargetChanged, nullptr);
    rig.editor->getPlaybackBar().onTargetChanged (-10.0, false);
    EXPECT_EQ (rig.mix().settings.targetLufs, -10.0);
    EXPECT_EQ (rig.revisions(), start);
    EXPECT_TRUE (reset.isEnabled());

    // Back to the factory target by a click (recorded at once): disabled again.
    rig.editor->getPlaybackBar().onTargetChanged (-14.0, true);
    EXPECT_EQ (rig.mix().settings.targetLufs, -14.0);
    EXPECT_FALSE (reset.isEnabled());

    // A typed value.
    slider.setValue (-9.0, juce::sendNotificationSync);
    EXPECT_EQ (rig.mix().settings.targetLufs, -9.0);
    EXPECT_EQ (rig.lastRevision(), "Change Loudness Target");
    EXPECT_TRUE (reset.isEnabled());

    // Undo brings the factory settings back and the button with them.
    page.getLogic().undoOrRedo (false);
    EXPECT_EQ (rig.mix().settings.targetLufs, -14.0);
    EXPECT_FALSE (reset.isEnabled());
}

TEST (MixSettingsOnDisplay, ThePresetButtonSaysWhenTheProfileLeftItsPreset)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    MixRig rig;
    auto& page = rig.page();

    // With a library the window's loading card leaves the page to the mouse.
    page.applyLibraryListing ({});
    ASSERT_TRUE (dispatchUntil ([&]
    {
        const auto* under = rig.editor->getComponentAt (rig.editor->getLocalPoint (&page.settingsButton, page.settingsButton.getLocalBounds().getCentre()));
        return under == &page.settingsButton;
    }));
    rig.click (page.settingsButton);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.settings().isVisible(); }));
    auto& s = rig.settings();
    EXPECT_EQ (s.presetButton.getButtonText(), "General Purpose");

    // A rule edit: the factory preset is named as modified.
    rig.click (s.ruleList, s.ruleList.getRowPosition (1, true).getCentre());
    ASSERT_EQ (page.getRuleCommands().selectedIndices(), std::vector<int> ({ 1 }));
    rig.click (s.toggleRules);
    ASSERT_TRUE (dispatchUntil ([&] { return rig.lastRevision() == "Disable Transition Rules"; }));
    EXPECT_EQ (s.presetButton.getButtonText(), "General Purpose (modified)");

    // A user preset applied from the browser, then deleted there: the Mix keeps its snapshot and
    // the button names the preset it came from.
    auto& catalog = page.getPresetManager().transitionPresets;
    juce::String name ("Warm Set");
    ASSERT_EQ (catalog.saveAs (name, "", SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::steadyHarmony)).error, "");
    auto& browser = page.getPageDialogs().getBrowser();

    const auto openBrowserOnUserPresets = [&]
    {
        rig.click (s.presetButton);
        ASSERT_TRUE (dispatchUntil ([&] { return browser.isShowing(); }));
        auto& categories = browser.getCategoryList();
        // The category column's rows, clicked in turn until the User category is the one shown.
        for (int row = 0; row < categories.getModel()->getNumRows() && browser.getSelectedCategory() != "User"; ++row)
            rig.click (categories, categories.getRowPosition (row, true).getCentre());

        ASSERT_EQ (browser.getSelectedCategory(), "User");
        rig.click (browser.getItemList(), browser.getItemList().getRowPosition (0, true).getCentre());
        ASSERT_EQ (browser.getSelectedId(), SolvaranTransitionPreset::makeUserId (catalog.presets.front().id));
    };

    openBrowserOnUserPresets();
    rig.click (browser.getChooseButton());
    ASSERT_TRUE (dispatchUntil ([&] { return rig.lastRevision() == "Apply Transition Preset"; }));
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (s.presetButton.getButtonText(), "Warm Set");

    openBrowserOnUserPresets();
    rig.click (browser.getManageButton());
    juce::AccessibilityHandler* item = nullptr;
    ASSERT_TRUE (dispatchUntil ([&]
    {
        if (auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            for (auto* child : menu->getChildren())
                if (auto* handler = child->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem
                    && handler->getTitle() == "Delete Selected User Preset...")
                    item = handler;

        return item != nullptr;
    }));
    ASSERT_TRUE (item->getActions().invoke (juce::AccessibilityActionType::press));
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (dispatchUntil ([&]
    {
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return alert != nullptr && alert->isShowing();
    }));
    EXPECT_EQ (alert->getName(), "Delete transition preset?");
    static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (dispatchUntil ([&] { return catalog.presets.empty(); }));
    EXPECT_TRUE (dispatchUntil ([&] { return s.presetButton.getButtonText() == "Custom (from Warm Set)"; }))
        << s.presetButton.getButtonText();
    EXPECT_EQ (rig.mix().settings.transitionPresetName, "Warm Set");
}

// The keylock capture check passes through the page's own controls, and only when they work: with
// a two-semitone button that stores nothing, both of its views fail.
TEST (MixSettingsOnDisplay, TheKeylockCaptureCheckHoldsOnlyWhenThePitchRangeButtonWorks)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside MixSettingsPage.ChecksPassOnAPrivateDisplay";

    for (const auto buttonWorks : { true, false })
    {
        SCOPED_TRACE (buttonWorks ? "working button" : "button that stores nothing");
        MixRig rig;
        auto& logic = rig.page().getLogic();
        ASSERT_TRUE (dispatchUntil ([&] { return logic.isMixDocumentLoaded() && ! logic.isBusy(); }));
        ASSERT_TRUE (rig.openSettings());

        if (! buttonWorks)
            rig.settings().pitchTwo.onClick = [] {};

        EXPECT_EQ (runKeylockControlsCheck (rig.page(), false), buttonWorks);
        EXPECT_EQ (runKeylockControlsCheck (rig.page(), true), buttonWorks);
        EXPECT_EQ (rig.mix().settings.strategy.bpmStrategy, BpmStrategy::keylock);
    }
}
