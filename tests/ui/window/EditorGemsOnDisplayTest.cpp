#include "agent/support/AgentTestPeers.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "ui/support/PlannerTestLibrary.h"
#include "support/AudioEngineTestSupport.h"
#include "ui/capture/SolvaranCapture.h"
#include "ui/window/EditorTestRig.h"
#include "ui/window/WindowManagerView.h"
#include "ui/explorer/SolvaranGemFinderPage.h"
#include "ui/support/PaintedPixels.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;

// The window needs a display: the outer test starts a private one and runs the EditorGemsOnDisplay
// tests again in a child of this program started on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_GEMS_DISPLAY";

    SolvaranLibrary::SavedGem gemOf (const SolvaranLibrary::Track& source, const SolvaranLibrary::Track& destination)
    {
        SolvaranLibrary::SavedGem gem;
        gem.sourcePath = source.path;
        gem.destinationPath = destination.path;
        gem.sourceFileName = source.fileName;
        gem.destinationFileName = destination.fileName;
        return gem;
    }

    /** A plug-in window over an application that serves a library with saved Gems of one source
        (two unless told); the tracks' files lie in a folder of the test's own, so the listing
        finds them. */
    struct GemsRig
    {
        explicit GemsRig (int destinations = 2)
        {
            processor->setLibraryAgentClient (SolvaranLibraryAgentClientSlot (new SolvaranLibraryAgentClient (quickClientOptions (port))));

            // The agent serves the tracks by their ids.
            for (auto& track : tracks)
            {
                track.path = music.file (track.fileName).getFullPathName();
                track.portableId = "served-" + track.fileName;
                writeWavTrack (juce::File (track.path), 1000);
            }

            auto listing = listingOf (tracks);
            for (int i = 1; i <= destinations; ++i)
                listing.gems.push_back (gemOf (tracks[0], tracks[(size_t) i]));

            source->setListing (listing);
            SolvaranLibraryAgent::Options options;
            options.port = port;
            options.source = source;
            agent = std::make_unique<SolvaranLibraryAgent> (std::move (options));

            editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        /** Until the Gems page lists both Gems and the Mix page has the library. */
        bool waitForGems()
        {
            return dispatchUntilWindow ([this]
            {
                return editor->getGemsPage().table.getNumRows() == 3 && editor->getMixPage().getLogic().isLibraryListingReady();
            });
        }

        void click (juce::Component& target) { clickAtCentre (*editor, target); }

        ~GemsRig()
        {
            editor.reset();
            agent.reset();
        }

        const int port = unusedPort();
        TempFolder music;
        std::vector<SolvaranLibrary::Track> tracks = *plannerTestLibrary (30);
        std::shared_ptr<GeneratedSource> source = std::make_shared<GeneratedSource>();
        std::unique_ptr<SolvaranAudioProcessor> processor = makeProcessor();
        std::unique_ptr<SolvaranLibraryAgent> agent;
        std::unique_ptr<Editor> editor;
    };
}

TEST (EditorGemsWindow, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "EditorGemsOnDisplay.*", 6);
}

namespace
{
    /** The text box a slider shows its value in. */
    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }
}

// At the smallest window the value boxes of the playback bar's loudness target and of the Rev
// Azodev's chord level lie whole inside their sliders, and the edge that used to be cut (the
// target's right, the chord level's bottom) is painted.
TEST (EditorGemsOnDisplay, TheLoudnessTargetAndChordLevelBoxesAreWholeAtTheSmallestWindow)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorGemsWindow.ChecksPassOnAPrivateDisplay";

    GemsRig rig;
    auto& editor = rig.editor;
    editor->setSize (1152, 648);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getWidth() == 1152 && editor->getHeight() == 648; }));
    auto& bar = editor->getPlaybackBar();
    auto& panel = editor->getMixPage().getGemFinder().getPanel();

    const struct
    {
        const char* what;
        juce::Slider& slider;
        juce::Component& parent;
        bool rightEdge;     // else the bottom edge
    } boxes[] = {
        { "loudness target", bar.targetSlider, bar, true },
        { "chord level", panel.levelSlider, panel, false },
    };

    for (const auto& c : boxes)
    {
        SCOPED_TRACE (c.what);
        auto* box = valueBoxOf (c.slider);
        ASSERT_NE (box, nullptr);
        ASSERT_GT (box->getWidth(), 0);
        EXPECT_TRUE (c.slider.getLocalBounds().contains (box->getBounds()))
            << box->getBounds().toString() << " in " << c.slider.getLocalBounds().toString();
        const auto inParent = c.parent.getLocalArea (box, box->getLocalBounds());
        EXPECT_TRUE (c.parent.getLocalBounds().contains (inParent)) << inParent.toString() << " in " << c.parent.getLocalBounds().toString();

        // The box's edge line against the box's inside, across the middle of that edge.
        const auto image = paintedImage (c.slider);
        const auto b = box->getBounds();
        const auto inside = commonestColour (image, b.reduced (6));
        int edge = 0;

        for (int i = 6; i < (c.rightEdge ? b.getHeight() : b.getWidth()) - 6; ++i)
        {
            const auto at = c.rightEdge ? juce::Point<int> (b.getRight() - 1, b.getY() + i) : juce::Point<int> (b.getX() + i, b.getBottom() - 1);
            edge = juce::jmax (edge, image.getBounds().contains (at) ? channelDistance (image.getPixelAt (at.x, at.y), inside) : 0);
        }

        EXPECT_GT (edge, 12) << "no edge line on " << inside.toDisplayString (false);
    }
}

// The Rev Azodev's circle of keys at both window sizes: each dot and its neighbour a fifth away
// stand apart, with room between them for the outer halves of their rings (3 pixels wide at most),
// and every dot stays wide enough for a two-letter name.
TEST (EditorGemsOnDisplay, TheKeyCirclesNeighbouringDotsStandApartAtBothWindowSizes)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorGemsWindow.ChecksPassOnAPrivateDisplay";

    GemsRig rig;
    auto& editor = rig.editor;
    auto& circle = editor->getMixPage().getGemFinder().getPanel().circle;
    constexpr float widestRing = 3.0f;

    for (const auto& [width, height] : { std::pair { 1152, 648 }, std::pair { 1440, 900 } })
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        editor->setSize (width, height);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getWidth() == width && editor->getHeight() == height; }));
        ASSERT_GT (circle.getWidth(), 0);

        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        {
            const auto next = (pitchClass + 7) % 12;
            const auto dot = circle.keyBounds (pitchClass), neighbour = circle.keyBounds (next);
            const auto gap = dot.getCentre().getDistanceFrom (neighbour.getCentre()) - dot.getWidth() / 2.0f - neighbour.getWidth() / 2.0f;
            EXPECT_GE (gap, widestRing) << "between pitch classes " << pitchClass << " and " << next << " in a circle of "
                                        << circle.getBounds().toString();
            EXPECT_GE (dot.getWidth(), 24.0f);
        }
    }
}

TEST (EditorGemsOnDisplay, TheGemsTabListsTheLibrarysGemsAndSelectsAPair)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorGemsWindow.ChecksPassOnAPrivateDisplay";

    GemsRig rig;
    auto& editor = rig.editor;
    auto& gems = editor->getGemsPage();
    auto& mix = editor->getMixPage();
    const auto& tracks = rig.tracks;

    editor->gemsButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::gemsPage; }));
    EXPECT_TRUE (gems.isVisible());
    EXPECT_FALSE (mix.isVisible());
    EXPECT_EQ (gems.getBounds(), mix.getBounds());

    ASSERT_TRUE (rig.waitForGems()) << editor->getStatusText();
    EXPECT_EQ (gems.summaryLabel.getText(), "2 gems from 1 source");

    // The Mix page's "show this Gem" lands on the pair; an unknown pair is reported.
    editor->setActiveTab (Editor::mixPage);
    editor->selectGem (tracks[0].path, tracks[2].path);
    EXPECT_EQ (editor->getActiveTab(), Editor::gemsPage);
    EXPECT_TRUE (gems.getLogic().isDestinationRow (gems.table.getSelectedRow()));
    EXPECT_EQ (gems.getLogic().trackPath (gems.table.getSelectedRow()), tracks[2].path);
    editor->selectGem (tracks[2].path, tracks[0].path);
    EXPECT_EQ (editor->getStatusText(), "The selected gem is no longer in the local collection");
}

TEST (EditorGemsOnDisplay, PlacingAPairLocksItInTheMix)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorGemsWindow.ChecksPassOnAPrivateDisplay";

    GemsRig rig;
    auto& editor = rig.editor;
    auto& gems = editor->getGemsPage();
    auto& mix = editor->getMixPage();
    auto& processor = rig.processor;
    const auto& tracks = rig.tracks;
    ASSERT_TRUE (rig.waitForGems()) << editor->getStatusText();

    // Placing: inserting needs a selected Mix track; appending locks both tracks and shows MIX.
    EXPECT_FALSE (editor->hasSelectedMixTrack());
    editor->placeGemPair (gems.getLogic().getGems()[0], 1);
    EXPECT_EQ (editor->getStatusText(), "Select a Mix track before choosing an insertion point");
    auto gone = gems.getLogic().getGems()[0];
    gone.destinationPath = rig.music.file ("gone.wav").getFullPathName();
    gone.destinationFileName = "gone.wav";
    editor->placeGemPair (gone, 0);
    EXPECT_EQ (editor->getStatusText(), "Cannot use saved gem in Mix; unavailable or incomplete: gone.wav");
    EXPECT_TRUE (processor->mixSession.document().slots.empty());

    editor->placeGemPair (gems.getLogic().getGems()[0], 0);
    EXPECT_EQ (editor->getActiveTab(), Editor::mixPage);
    EXPECT_EQ (editor->getStatusText(), "Appended saved Gem pair. Both tracks are locked");

    const auto& slots = processor->mixSession.document().slots;
    ASSERT_EQ (slots.size(), 2u);
    EXPECT_EQ (slots[0].path, tracks[0].path);
    EXPECT_EQ (slots[1].path, tracks[1].path);
    EXPECT_TRUE (slots[0].locked && slots[1].locked);
    EXPECT_TRUE (mix.undoButton.isEnabled());

    // The plug-in cannot change the application's Gems.
    editor->setGemRank (gems.getLogic().getGems()[0], 4);
    EXPECT_EQ (editor->getStatusText(), "Open the ZOV Solvaran DJ application to manage the Library");
}

// Previous and next move through the list of the page the user looks at, each button on its own
// (none before the first playable row, none after the last): on GEMS from row to row of the Gems
// list, on MIX from slot to slot; a Mix track that ends plays the next slot.
TEST (EditorGemsOnDisplay, PreviousNextAndPlayThroughMoveThroughTheGemsAndTheMixLists)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorGemsWindow.ChecksPassOnAPrivateDisplay";

    GemsRig rig;
    auto& editor = rig.editor;
    auto& gems = editor->getGemsPage();
    auto& mix = editor->getMixPage();
    auto& bar = editor->getPlaybackBar();
    const auto& tracks = rig.tracks;
    auto& player = rig.processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);   // the window's tests have no audio device
    ASSERT_TRUE (rig.waitForGems()) << editor->getStatusText();

    const auto playingTrack = [&] (int index) { return player.isPlaying() && player.getCurrentPath() == tracks[(size_t) index].path; };
    const auto buttonsAre = [&] (bool previous, bool next)
    {
        return dispatchUntilWindow ([&] { return bar.previousButton.isEnabled() == previous && bar.nextButton.isEnabled() == next; });
    };

    // GEMS: the source row, then its two destinations.
    rig.click (editor->gemsButton);
    ASSERT_EQ (editor->getActiveTab(), Editor::gemsPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gems.table.getCellComponent (SolvaranGemComponent::playColumn, 0) != nullptr; }));
    rig.click (*gems.table.getCellComponent (SolvaranGemComponent::playColumn, 0));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return playingTrack (0); })) << editor->getStatusText();
    EXPECT_TRUE (buttonsAre (false, true));

    rig.click (bar.nextButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return playingTrack (1); })) << editor->getStatusText();
    EXPECT_EQ (gems.table.getSelectedRow(), 1);
    EXPECT_TRUE (buttonsAre (true, true));

    rig.click (bar.nextButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return playingTrack (2); })) << editor->getStatusText();
    EXPECT_TRUE (buttonsAre (true, false)) << "the last Gem row";

    rig.click (bar.previousButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return playingTrack (1); })) << editor->getStatusText();

    // MIX: the pair placed as two slots.
    editor->placeGemPair (gems.getLogic().getGems()[0], 0);
    ASSERT_EQ (editor->getActiveTab(), Editor::mixPage);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.table.getCellComponent (1, 0) != nullptr; }));
    rig.click (*mix.table.getCellComponent (1, 0));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return playingTrack (0); })) << editor->getStatusText();
    EXPECT_TRUE (buttonsAre (false, true));

    rig.click (bar.nextButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return playingTrack (1); })) << editor->getStatusText();
    EXPECT_EQ (mix.table.getSelectedRow(), 1);
    EXPECT_TRUE (buttonsAre (true, false));

    // Back to the first slot, which plays to its end (the test plays the audio thread's part).
    rig.click (bar.previousButton);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return playingTrack (0); })) << editor->getStatusText();
    juce::AudioBuffer<float> block (2, 512);
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        if (player.isPlaying())
            player.renderNextBlock (block);

        return playingTrack (1);
    })) << editor->getStatusText();
}

// A Gem row's play glyph follows the playback, also when nothing but the playback changes. The
// last Gem row played from its glyph shows its pause glyph; when its track ends (the last row
// leads nowhere) the display shows the play glyph again, although the pointer has left the row
// and the keyboard focus stays where it was. (Pausing with the playback bar's button is no such
// case: the click takes the keyboard focus from the glyph, which draws it anew by itself.)
TEST (EditorGemsOnDisplay, AGemRowsGlyphOnTheDisplayGoesBackWhenItsTrackEnds)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorGemsWindow.ChecksPassOnAPrivateDisplay";

    GemsRig rig;
    auto& editor = rig.editor;
    auto& gems = editor->getGemsPage();
    auto& player = rig.processor->getTrackPlayer();
    player.prepareToPlay (512, 2, 44100.0);   // the window's tests have no audio device
    ASSERT_TRUE (rig.waitForGems()) << editor->getStatusText();
    WindowManagerView display;
    ASSERT_TRUE (display.problem().isEmpty()) << display.problem();

    rig.click (editor->gemsButton);
    constexpr int lastRow = 2;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return gems.table.getCellComponent (SolvaranGemComponent::playColumn, lastRow) != nullptr; }));
    auto* glyph = gems.table.getCellComponent (SolvaranGemComponent::playColumn, lastRow);
    const auto scale = editor->getDesktopScaleFactor();
    const auto area = editor->getLocalArea (glyph, glyph->getLocalBounds());

    // What the display shows of the glyph's cell, and whether it is what the window paints there now.
    const auto shown = [&] { return shownArea (display, *editor, area); };
    const auto painted = [&] { return displayShowsPaintedArea (display, *editor, area); };

    // Played from its glyph; the pointer then rests on the title, away from the Gems table.
    rig.click (*glyph);
    const auto away = editor->getLocalPoint (&editor->titleLabel, editor->titleLabel.getLocalBounds().getCentre()).toFloat() * scale;
    editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, away, {}, 0.0f, 0.0f,
                                         juce::Time::getMillisecondCounter());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return player.isPlaying() && player.getCurrentPath() == rig.tracks[2].path; }))
        << editor->getStatusText();
    ASSERT_TRUE (dispatchUntilWindow (painted)) << "the playing glyph never reached the display";
    const auto playing = shown();

    // The track plays to its end (the test plays the audio thread's part).
    juce::AudioBuffer<float> block (2, 512);
    ASSERT_TRUE (dispatchUntilWindow ([&]
    {
        if (player.isPlaying())
            player.renderNextBlock (block);

        return ! player.isPlaying() && player.hasFinished();
    }));

    EXPECT_TRUE (dispatchUntilWindow (painted)) << "the display still shows the glyph of the track that ended";
    EXPECT_FALSE (samePixels (shown(), playing)) << "the glyph looks as it did while the track played";
    EXPECT_FALSE (player.isPlaying()) << "the last Gem row led on to another track";
}

// The capture tool's column demonstrations of the three tables run in a capture run: the outer test
// runs them in a child of its own, whose command line holds "--capture" from its first test on.
TEST (EditorColumnDemonstrations, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "EditorColumnDemonstrationsOnDisplay.*", 3);
}

namespace
{
    /** A window made inside a capture run: "--capture" is on the command line before the window
        is made and while it lives. */
    struct CaptureRun
    {
        explicit CaptureRun (int destinations = 2) : rig (destinations) {}

        const ScopedCommandLine commandLine { juce::StringArray { "--capture" } };
        GemsRig rig;
        Editor& editor = *rig.editor;
    };

    struct Demonstration
    {
        const char* view;
        SolvaranTableListBox* table;
        int namingColumn;
    };

    /** Opens each demonstration as the capture tool does, at the smallest window and then at the
        wide one: the columns stay within the rows (no horizontal scroll bar over the last row) and
        the column that names the rows stays in view. */
    void expectDemonstrationsFit (Editor& editor, std::initializer_list<Demonstration> demonstrations)
    {
        for (const auto* size : { "", ".wide" })
            for (const auto& demonstration : demonstrations)
            {
                const auto view = juce::String (demonstration.view) + size;
                SCOPED_TRACE (view);
                ASSERT_TRUE (openEditorCaptureView (editor, view));
                auto& table = *demonstration.table;
                ASSERT_TRUE (dispatchUntilWindow ([&] { return table.isShowing(); }));
                EXPECT_FALSE (table.getHorizontalScrollBar().isVisible())
                    << table.getHeader().getTotalWidth() << " of columns in a table " << table.getWidth() << " wide";
                EXPECT_TRUE (table.getHeader().isColumnVisible (demonstration.namingColumn));
            }
    }
}

// The Gems table holds more rows than it shows, so its vertical scroll bar is up beside the columns.
TEST (EditorColumnDemonstrationsOnDisplay, TheGemsDemonstrationsFitTheTableAndKeepThePairsNamed)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorColumnDemonstrations.ChecksPassOnAPrivateDisplay";

    CaptureRun run (14);
    ASSERT_TRUE (isCaptureMode());
    auto& editor = run.editor;
    auto& table = editor.getGemsPage().table;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return table.getNumRows() == 15; }));

    expectDemonstrationsFit (editor, { { "gems.columns", &table, 2 }, { "gems.columns.reset", &table, 2 } });
    EXPECT_TRUE (table.getVerticalScrollBar().isVisible());
}

TEST (EditorColumnDemonstrationsOnDisplay, TheLibraryAndMixDemonstrationsFitTheTableAndKeepTheTracksNamed)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorColumnDemonstrations.ChecksPassOnAPrivateDisplay";

    CaptureRun run;
    ASSERT_TRUE (isCaptureMode());
    auto& editor = run.editor;
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor.getLibraryPage().logic().getNumRows() > 10; }));
    auto* library = &editor.getLibraryPage().table();
    auto* mix = &editor.getMixPage().table;
    const auto track = (int) SolvaranLibraryPageLogic::Column::track;

    expectDemonstrationsFit (editor, { { "library.columns", library, track }, { "library.columns.reset", library, track },
                                       { "mix.columns", mix, 3 }, { "mix.columns.reset", mix, 3 } });
}

// The allowed keys view shows the allowed keys page itself, opened from the settings page's
// button, at both window sizes and under either of its names.
TEST (EditorColumnDemonstrationsOnDisplay, TheAllowedKeysViewShowsTheAllowedKeysPage)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorColumnDemonstrations.ChecksPassOnAPrivateDisplay";

    CaptureRun run;
    ASSERT_TRUE (isCaptureMode());
    auto& editor = run.editor;
    auto& mix = editor.getMixPage();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return mix.getLogic().isLibraryListingReady(); }));

    for (const auto* view : { "settings.allowed-keys", "mix.settings.allowed-keys.wide" })
    {
        SCOPED_TRACE (view);
        ASSERT_TRUE (openEditorCaptureView (editor, "library"));
        ASSERT_TRUE (openEditorCaptureView (editor, view));
        ASSERT_NE (mix.allowedKeysPage, nullptr);
        EXPECT_TRUE (dispatchUntilWindow ([&] { return mix.allowedKeysPage->isShowing(); }));
        EXPECT_FALSE (mix.settingsPage->isVisible()) << "the settings page still lies over the Mix";
    }
}
