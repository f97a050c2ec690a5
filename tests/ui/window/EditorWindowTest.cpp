#include "agent/server/SolvaranLibraryAgent.h"
#include "ui/shared/SolvaranFallbackTypeface.h"
#include "ui/shared/SolvaranTooltipWindow.h"
#include "ui/support/PaintedPixels.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/support/TextInk.h"
#include "ui/shared/SolvaranPageLayout.h"
#include "ui/window/EditorTestRig.h"
#include "plugin/shell/SolvaranShowLibraryRequest.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
using Editor = SolvaranAudioProcessorEditor;
using Client = SolvaranLibraryAgentClient;

// The window needs a display: the outer test starts a private one and runs the EditorOnDisplay
// tests again in a child of this program started on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_EDITOR_DISPLAY";

    /** The application's agent serving a library of 30 tracks to the rig's plug-in. */
    std::unique_ptr<SolvaranLibraryAgent> servingThirtyTracks (const PlugInRig& rig)
    {
        auto source = std::make_shared<GeneratedSource>();
        source->setListing (listingOf (*plannerTestLibrary (30)));
        SolvaranLibraryAgent::Options options;
        options.port = rig.port;
        options.source = source;
        return std::make_unique<SolvaranLibraryAgent> (std::move (options));
    }

    /** The rig's window, opened and holding the display's keyboard focus, the display's event
        for it handled; null when it could not get it. */
    std::unique_ptr<Editor> openWithTheDisplaysFocus (PlugInRig& rig, DisplayEvents& events)
    {
        auto editor = rig.open();
        auto* peer = editor->getPeer();

        if (peer == nullptr || ! dispatchUntilWindow ([&] { peer->grabFocus(); return peer->isFocused(); }) || ! events.handled())
            return nullptr;

        return editor;
    }

    /** The name of the component with the keyboard focus, for a failure's message. */
    juce::String focusedName()
    {
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr ? focused->getName() : juce::String ("nothing");
    }

    SolvaranMixPlanner::Slot slot (const juce::String& path)
    {
        SolvaranMixPlanner::Slot s;
        s.path = path;
        return s;
    }
}

TEST (EditorWindow, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "EditorOnDisplay.*", 16);
}

TEST (EditorOnDisplay, OpensAndClosesRepeatedlyWithOneAgentClient)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    auto* client = rig.processor->findLibraryAgentClient();
    EXPECT_TRUE (rig.processor->hasEditor());

    for (int opening = 0; opening < 8; ++opening)
    {
        auto editor = rig.open();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getAgentClient(), client);
        EXPECT_EQ (editor->getWidth(), 1152);      // the default saved size is raised to the minimum
        EXPECT_EQ (editor->getHeight(), 648);
        EXPECT_TRUE (editor->appLibraryLabel.isVisible());
        EXPECT_NE (dynamic_cast<SolvaranTooltipLabel*> (static_cast<juce::Component*> (&editor->appLibraryLabel)), nullptr);
        EXPECT_EQ (editor->appLibraryLabel.getTooltip(), "This plug-in is a view into the Library owned by the ZOV Solvaran DJ application");
        dispatchUntilWindow ([&] { return editor->getStatusText().isNotEmpty(); });
        editor.reset();
        dispatchPendingMessages();
    }

    EXPECT_EQ (rig.processor->findLibraryAgentClient(), client);
    EXPECT_EQ (rig.processor->getLibraryAgentClient(), client);

    // Opened while the Mix follows the host tempo: the Mix page reports it while the window is
    // still being built, before its playback exists.
    auto* followHost = rig.processor->getBoolParameter (PluginParamSlots::hostBpm);
    ASSERT_NE (followHost, nullptr);
    *followHost = true;
    EXPECT_NE (rig.open(), nullptr);
    *followHost = false;

    // The tooltip setting decides which tooltip window the next opening makes.
    const auto tooltipWindowIsTheProducts = [] (Editor& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* tooltips = dynamic_cast<juce::TooltipWindow*> (child))
                return dynamic_cast<SolvaranTooltipWindow*> (tooltips) != nullptr;

        return false;
    };

    EXPECT_FALSE (tooltipWindowIsTheProducts (*rig.open()));
    rig.processor->restartTooltipDelay = true;
    EXPECT_TRUE (tooltipWindowIsTheProducts (*rig.open()));
}

TEST (EditorOnDisplay, BoldCjkNamesTakeTheirGlyphsFromASystemFaceInEveryPlugInWindow)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    // A host makes nothing of ours the framework's default look-and-feel, through which the
    // framework resolves a boldened font such as a Library track name.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();

    const auto boldCjkIsDrawnFromAFallbackFace = []
    {
        juce::Typeface::clearTypefaceCache();
        const auto typeface = makeRegularFont (13.0f).boldened().getTypefacePtr();
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (juce::String::fromUTF8 ("\xe6\x99\x9a"), glyphs, offsets);   // 晚
        return ! glyphs.isEmpty() && SolvaranFallbackTypeface::isFallbackGlyph (glyphs.getFirst());
    };

    ASSERT_FALSE (boldCjkIsDrawnFromAFallbackFace());

    // Two instances, as a host with two tracks holds them; the first one goes first. The system
    // face is read in the background: its glyphs come once it has arrived.
    auto first = std::make_unique<PlugInRig>();
    auto firstWindow = first->open();
    EXPECT_TRUE (dispatchUntilWindow (boldCjkIsDrawnFromAFallbackFace));

    PlugInRig second;
    auto secondWindow = second.open();
    EXPECT_TRUE (dispatchUntilWindow (boldCjkIsDrawnFromAFallbackFace));

    firstWindow.reset();
    first.reset();
    dispatchPendingMessages();
    EXPECT_TRUE (dispatchUntilWindow (boldCjkIsDrawnFromAFallbackFace));

    // The last one leaves no look-and-feel of its own behind as the default.
    secondWindow.reset();
    second.processor.reset();
    EXPECT_EQ (dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (EditorOnDisplay, TabsSwitchPagesAndTheOverlayWaitsForTheLibrary)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    auto editor = rig.open();
    EXPECT_EQ (editor->getActiveTab(), Editor::libraryPage);
    EXPECT_TRUE (editor->libraryButton.getToggleState());
    EXPECT_FALSE (editor->getMixPage().isVisible());

    editor->mixButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::mixPage; }));
    EXPECT_TRUE (editor->getMixPage().isVisible());
    EXPECT_TRUE (editor->mixButton.getToggleState());
    EXPECT_FALSE (editor->libraryButton.getToggleState());

    const auto overlayShown = [&]
    {
        for (auto* child : editor->getChildren())
            if (dynamic_cast<LibraryLoadingOverlay*> (child) != nullptr)
                return child->isVisible() && child->getBounds() == editor->getMixPage().getBounds();

        return false;
    };

    // No application, so no library: the overlay covers the Mix page.
    EXPECT_TRUE (overlayShown());

    editor->aboutButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::aboutPage; }));
    EXPECT_FALSE (overlayShown());
    EXPECT_FALSE (editor->statusLabel.isVisible());

    // The application starts and serves a library: the overlay goes once the Mix page has it.
    TempFolder music;
    auto source = std::make_shared<GeneratedSource>();
    source->setListing (listingOf (*plannerTestLibrary (30)));
    SolvaranLibraryAgent::Options options;
    options.port = rig.port;
    options.source = source;
    SolvaranLibraryAgent agent (std::move (options));
    editor->mixButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getMixPage().getLogic().isLibraryListingReady(); }))
        << editor->getStatusText() << " / " << editor->getLibraryPage().trackCountLabel().getText();
    EXPECT_FALSE (overlayShown());
}

// A user who clicks a field of a window that is waiting for the display's focus (a host that
// took it for a menu, a window manager that activates the window on the click) types into that
// field: the framework would give the keys back to the button that had them before the window
// lost the focus, as soon as the display's focus arrives.
TEST (EditorOnDisplay, AFieldClickedWhileTheWindowWaitsForTheFocusTakesTheKeys)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    const auto agent = servingThirtyTracks (rig);
    WindowManagerView display;
    ASSERT_TRUE (display.problem().isEmpty()) << display.problem();
    DisplayEvents events (display);

    // Before the window lost the display's focus, the keys were with the MIX tab (clicked), or
    // with nothing (a window just opened): the framework would give them back there, or to the
    // window's first control. The display's own focus event for the opening is handled first: it
    // would otherwise hand the keys back a second time at any later moment.
    for (const bool tabHadTheKeys : { true, false })
    {
        SCOPED_TRACE (tabHadTheKeys ? "the MIX tab had the keys" : "nothing had the keys");
        auto editor = openWithTheDisplaysFocus (rig, events);
        ASSERT_NE (editor, nullptr);
        auto* peer = editor->getPeer();
        ASSERT_TRUE (dispatchWindowTicks (3));

        if (tabHadTheKeys)
            clickAtCentre (*editor, editor->mixButton);
        else
            editor->setActiveTab (Editor::mixPage);

        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getMixPage().getLogic().isLibraryListingReady(); }))
            << editor->getStatusText();
        auto& field = editor->getMixPage().tracksField;
        ASSERT_TRUE (dispatchUntilWindow ([&] { return field.isShowing() && field.isEnabled() && ! field.isReadOnly(); }));
        const auto before = field.getText();

        if (! tabHadTheKeys)
            juce::Component::unfocusAllComponents();

        // The display tells the window it lost the focus (another window took it), then the user
        // clicks the field: the field takes the keys, and the display's focus comes back after
        // the click, as it does when a window manager or a host activates the window on the click.
        peer->handleFocusLoss();
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
        clickAtCentre (*editor, field);
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        peer->handleFocusGain();
        ASSERT_TRUE (dispatchWindowTicks (3));
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_TRUE (field.hasKeyboardFocus (false)) << "the keys went to " << (focused != nullptr ? focused->getName() : "nothing");

        peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        peer->handleKeyPress (juce::KeyPress ('7', juce::ModifierKeys(), '7'));
        EXPECT_EQ (field.getText(), "7") << "before: " << before;
    }
}

// The search button hands the keys to its field on purpose: after the window lost the display's
// focus once (the user clicked another program), closing and reopening the search must still
// let the user type into it. The framework remembers the field from that loss for ever, and a
// hand-off to it was once taken for the framework's own hand-back and undone.
TEST (EditorOnDisplay, TheSearchTakesTheKeysWhenReopenedAfterTheWindowLostTheFocus)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    const auto agent = servingThirtyTracks (rig);
    WindowManagerView otherProgram;
    ASSERT_TRUE (otherProgram.problem().isEmpty()) << otherProgram.problem();
    DisplayEvents events (otherProgram);

    auto editor = openWithTheDisplaysFocus (rig, events);
    ASSERT_NE (editor, nullptr);
    auto* peer = editor->getPeer();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isLibraryShown(); })) << editor->getStatusText();
    auto& search = editor->getLibraryPage().searchField();
    auto& toggle = editor->getLibraryPage().searchToggle();
    const auto type = [&] (juce::juce_wchar character) { peer->handleKeyPress (juce::KeyPress (character, {}, character)); };

    clickAtCentre (*editor, toggle);
    ASSERT_TRUE (search.isShowing());
    type ('a');
    EXPECT_EQ (search.getText(), "a");

    // Another program takes the focus; the user comes back and clears the search with its button.
    ASSERT_TRUE (otherProgram.focusAnotherWindow());
    ASSERT_TRUE (dispatchUntilWindow ([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }));
    clickAtCentre (*editor, toggle);
    ASSERT_TRUE (events.handled());
    ASSERT_TRUE (dispatchUntilWindow ([&] { return peer->isFocused() && ! search.isShowing(); }));
    ASSERT_TRUE (dispatchWindowTicks (3));

    // Reopened, the search has the keys, also once the window has settled.
    clickAtCentre (*editor, toggle);
    ASSERT_TRUE (search.isShowing());
    ASSERT_TRUE (dispatchWindowTicks (3));
    EXPECT_TRUE (search.hasKeyboardFocus (false)) << "the keys went to " << focusedName();
    type ('7');
    EXPECT_EQ (search.getText(), "7");
}

// The user leaves the window with the keys on the results, comes back by clicking into the search
// (the framework hands the keys back to the results as the display's focus arrives: the click
// keeps them), then, within the second, clicks the search again and presses Return to go to the
// results: that hand-off is the program's own and stays, though it goes to the component the
// framework remembers from the focus loss.
TEST (EditorOnDisplay, KeysHandedOnSoonAfterAClickStayWhereTheyWereHanded)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    const auto agent = servingThirtyTracks (rig);
    WindowManagerView otherProgram;
    ASSERT_TRUE (otherProgram.problem().isEmpty()) << otherProgram.problem();
    DisplayEvents events (otherProgram);

    auto editor = openWithTheDisplaysFocus (rig, events);
    ASSERT_NE (editor, nullptr);
    auto* peer = editor->getPeer();
    auto& search = editor->getLibraryPage().searchField();
    auto& results = editor->getLibraryPage().table();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isLibraryShown() && results.getNumRows() == 30; })) << editor->getStatusText();
    const auto press = [&] (int keyCode) { peer->handleKeyPress (juce::KeyPress (keyCode)); };

    clickAtCentre (*editor, editor->getLibraryPage().searchToggle());
    ASSERT_TRUE (search.hasKeyboardFocus (false));
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchUntilWindow ([&] { return results.hasKeyboardFocus (true); })) << "the keys went to " << focusedName();

    ASSERT_TRUE (otherProgram.focusAnotherWindow());
    ASSERT_TRUE (dispatchUntilWindow ([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }));
    clickAtCentre (*editor, search);
    ASSERT_TRUE (peer->isFocused());
    ASSERT_TRUE (events.handled());
    ASSERT_TRUE (dispatchWindowTicks (3));
    EXPECT_TRUE (search.hasKeyboardFocus (false)) << "the keys went to " << focusedName();

    clickAtCentre (*editor, search);
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (dispatchWindowTicks (3));
    EXPECT_TRUE (results.hasKeyboardFocus (true)) << "the keys went to " << focusedName();
    const auto selectedBefore = results.getSelectedRow();
    press (juce::KeyPress::downKey);
    EXPECT_NE (results.getSelectedRow(), selectedBefore);
}

// Right after a click brings the keys back into the window, the program hands them on at once to
// the component the window remembers from the focus loss: Return in the search to the results,
// or Return on the search button (the click on it just closed the search) to the reopened field.
// The hand-off stays, whether the display's focus comes back after it or never does (a host that
// keeps it): before, it was taken for the framework's hand-back and the keys went back to the
// component clicked.
TEST (EditorOnDisplay, AHandOffRightAfterTheClickThatBroughtTheKeysBackStays)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    const auto agent = servingThirtyTracks (rig);
    WindowManagerView otherProgram;
    ASSERT_TRUE (otherProgram.problem().isEmpty()) << otherProgram.problem();
    DisplayEvents events (otherProgram);

    for (const bool toTheResults : { true, false })
        for (const bool displayFocusReturns : { true, false })
        {
            SCOPED_TRACE (juce::String (toTheResults ? "Return in the search" : "Return on the search button")
                          + (displayFocusReturns ? ", the display's focus comes back" : ", the display's focus never comes back"));
            auto editor = openWithTheDisplaysFocus (rig, events);
            ASSERT_NE (editor, nullptr);
            auto* peer = editor->getPeer();
            auto& search = editor->getLibraryPage().searchField();
            auto& toggle = editor->getLibraryPage().searchToggle();
            auto& results = editor->getLibraryPage().table();
            ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isLibraryShown() && results.getNumRows() == 30; })) << editor->getStatusText();
            const auto press = [&] (int keyCode) { peer->handleKeyPress (juce::KeyPress (keyCode)); };
            const auto type = [&] (juce::juce_wchar character) { peer->handleKeyPress (juce::KeyPress (character, {}, character)); };

            // The keys leave with the results (Return in the search) or with the search field.
            clickAtCentre (*editor, toggle);
            ASSERT_TRUE (search.hasKeyboardFocus (false));

            if (toTheResults)
                press (juce::KeyPress::returnKey);
            else
                type ('a');

            auto& remembered = toTheResults ? static_cast<juce::Component&> (results) : search;
            ASSERT_TRUE (dispatchUntilWindow ([&] { return remembered.hasKeyboardFocus (true); })) << "the keys went to " << focusedName();

            if (displayFocusReturns)
            {
                ASSERT_TRUE (otherProgram.focusAnotherWindow());
                ASSERT_TRUE (dispatchUntilWindow ([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }));
            }
            else
            {
                peer->handleFocusLoss();
                ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
            }

            // The click and the hand-off, before the window hears that the display's focus is back.
            if (toTheResults)
            {
                clickAtCentre (*editor, search);
                ASSERT_TRUE (search.hasKeyboardFocus (false));
                press (juce::KeyPress::returnKey);
            }
            else
            {
                clickAtCentre (*editor, toggle);
                ASSERT_TRUE (toggle.hasKeyboardFocus (false) && ! search.isShowing());
                press (juce::KeyPress::returnKey);
                ASSERT_TRUE (dispatchUntilWindow ([&] { return search.isShowing(); }));
            }

            // The window hears now that the display's focus came back with the click.
            if (displayFocusReturns)
            {
                ASSERT_TRUE (peer->isFocused());
                ASSERT_TRUE (events.handled());
            }

            ASSERT_TRUE (dispatchWindowTicks (3));
            EXPECT_TRUE (remembered.hasKeyboardFocus (true)) << "the keys went to " << focusedName();

            if (toTheResults)
            {
                const auto selectedBefore = results.getSelectedRow();
                press (juce::KeyPress::downKey);
                EXPECT_NE (results.getSelectedRow(), selectedBefore);
            }
            else
            {
                type ('7');
                EXPECT_EQ (search.getText(), "7");
            }
        }
}

// A project whose window size no screen shows (a damaged or hostile project, a window sized on a
// larger monitor) opens the window within the screen's work area, with room left for the frame a
// host puts around it, from where the user can size it; a size the screen shows opens as stored.
// The project then keeps the size shown.
TEST (EditorOnDisplay, AWindowSizeBeyondTheScreensOpensWithinThem)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    // At the interface size of 100 %, the screens' pixels are the window's.
    PluginUiScale::setScaleText ("100%");
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    const auto workArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    ASSERT_GE (workArea.getWidth(), 1400);
    ASSERT_GE (workArea.getHeight(), 800);

    // The largest size that leaves a host's title bar and toolbar on the screen too.
    constexpr int hostFrameHeight = 120, hostFrameWidth = 40;
    const auto fittingWidth = workArea.getWidth() - hostFrameWidth, fittingHeight = workArea.getHeight() - hostFrameHeight;

    const struct
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {
        { 5000, 3000, fittingWidth, fittingHeight },
        { 1300, 99999999, 1300, fittingHeight },
        { 1300, workArea.getHeight() - 20, 1300, fittingHeight },   // sized on a screen without a host's frame
        { 1300, 700, 1300, 700 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        PlugInRig rig;
        const auto state = wrappedStateBlock ("<ZOVSolvaranDJ editorWidth=\"" + juce::String (c.width) + "\" editorHeight=\""
                                              + juce::String (c.height) + "\"/>");
        rig.processor->setStateInformation (state.getData(), (int) state.getSize());
        auto editor = rig.open();
        EXPECT_EQ (editor->getWidth(), c.expectedWidth);
        EXPECT_EQ (editor->getHeight(), c.expectedHeight);
        ASSERT_TRUE (dispatchWindowTicks (2));

        // What the host saves now is the size shown.
        juce::MemoryBlock saved;
        rig.processor->getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("editorWidth"), editor->getWidth());
        EXPECT_EQ (xml->getIntAttribute ("editorHeight"), editor->getHeight());
    }
}

TEST (EditorOnDisplay, AgentStatusFollowsTheApplication)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    auto editor = rig.open();

    // Absent (this client may not launch it): the client's own text, shown once per state.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == Client::notRunningText; }))
        << editor->getStatusText();

    auto source = std::make_shared<GeneratedSource>();
    source->setListing (listingOf (*plannerTestLibrary (12)));
    auto options = SolvaranLibraryAgent::Options();
    options.port = rig.port;
    options.source = source;
    auto agent = std::make_unique<SolvaranLibraryAgent> (std::move (options));

    // Starts: the snapshot goes to the library, and the window says so until the listing's own
    // availability check (which can follow within one tick) takes over.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->isLibraryShown(); }));
    EXPECT_TRUE (juce::StringArray ({ SolvaranWindowTexts::connectedLoadingText, "Checking file availability...", "Ready" })
                     .contains (editor->getStatusText()))
        << editor->getStatusText();
    EXPECT_EQ (editor->getLibraryPage().trackCountLabel().getText(), "12 tracks");

    // Stops: the library is no longer shown and the client's text returns.
    agent.reset();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return ! editor->isLibraryShown(); }));
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == Client::waitingText
                                          || editor->getStatusText() == Client::notRunningText; }))
        << editor->getStatusText();
}

// While the library is missing because of the link, the status line and the loading cards say
// why for as long as that lasts (not only for a message's seconds, after which the line used to
// read "Ready" over an endless loading card). A library that is late while the application
// answers is still loading; one that never comes because the application answers nothing ends in
// a message.
TEST (EditorOnDisplay, AFailedOrHungLinkSaysWhyForAsLongAsTheLibraryIsMissing)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    ScriptedAgent slow;   // answers hello and every keep-alive, and never sends the library

    {
        // Long past the silence the client allows, the application still answers: the cards
        // spin and the line keeps saying the library is loading.
        auto slowOptions = quickClientOptions (slow.getBoundPort());
        slowOptions.snapshotSilenceMs = 300;
        PlugInRig rig (slowOptions);
        auto editor = rig.open();
        double clockOffset = 0.0;
        editor->statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == SolvaranWindowTexts::loadingFromAppText; }))
            << editor->getStatusText();
        ASSERT_NE (slow.waitForPeer(), nullptr);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return slow.latestPeer()->countOf (SolvaranLibraryAgentProtocol::MessageType::hello) >= 8; }))
            << "keep-alives, each after a quarter of the silence";

        clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 1000.0;
        ASSERT_TRUE (dispatchWindowTicks (3));
        EXPECT_EQ (editor->getStatusText(), SolvaranWindowTexts::loadingFromAppText);
        EXPECT_TRUE (editor->getLibraryPage().loadingOverlay().isVisible());
        EXPECT_TRUE (editor->getLibraryPage().loadingOverlay().showsProgress());
    }

    // Freezes once it is asked for the library: answers nothing from then on.
    ScriptedAgent frozen;
    frozen.onMessage = [&frozen] (TestPeer&, const SolvaranLibraryAgentProtocol::Message& m)
    {
        if (m.type == SolvaranLibraryAgentProtocol::MessageType::snapshotRequest)
            frozen.answersHello = false;
    };
    auto hungOptions = quickClientOptions (frozen.getBoundPort());
    hungOptions.snapshotSilenceMs = 300;

    // Programs on the port that never let the link come up: each is told within the time-out.
    using Behaviour = MisbehavingPeer::Behaviour;
    MisbehavingPeer stopped (Behaviour::neverAccepts), silent (Behaviour::silent), half (Behaviour::halfFrame),
                    garbage (Behaviour::garbage);
    const auto answerWithin = [] (int port)
    {
        auto options = quickClientOptions (port);
        options.answerTimeoutMs = 300;
        return options;
    };

    struct Case { const char* name; Client::Options options; const char* reason; };
    const Case cases[] = {
        { "no application", quickClientOptions (unusedPort()), Client::notRunningText },
        { "no snapshot", hungOptions, Client::snapshotTimeoutText },
        { "a stopped application", answerWithin (stopped.port), Client::notAnsweringText },
        { "hello never answered", answerWithin (silent.port), Client::notAnsweringText },
        { "half a frame", answerWithin (half.port), Client::notAnsweringText },
        { "garbage", answerWithin (garbage.port), SolvaranLibraryAgentProtocol::dataErrorText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlugInRig rig (c.options);
        auto editor = rig.open();
        double clockOffset = 0.0;
        editor->statusClock = [&clockOffset] { return juce::Time::getMillisecondCounterHiRes() + clockOffset; };
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == c.reason; })) << editor->getStatusText();

        // Long after the message's own time, with no track loaded.
        clockOffset += SolvaranStatusLine::showMilliseconds + SolvaranStatusLine::fadeMilliseconds + 60000.0;
        ASSERT_TRUE (dispatchWindowTicks (3));
        EXPECT_EQ (editor->getStatusText(), c.reason);

        auto& page = editor->getLibraryPage();
        EXPECT_TRUE (page.loadingOverlay().isVisible());
        EXPECT_EQ (page.loadingOverlay().getTitle(), "Library Not Available");
        EXPECT_EQ (page.loadingOverlay().getMessage(), c.reason);
        EXPECT_FALSE (page.loadingOverlay().showsProgress());
        EXPECT_EQ (page.trackCountLabel().getText(), "");

        // The Mix page's card says the same.
        editor->mixButton.triggerClick();
        ASSERT_TRUE (dispatchWindowTicks (2));
        EXPECT_EQ (editor->getStatusText(), c.reason);
        LibraryLoadingOverlay* mixCard = nullptr;

        for (auto* child : editor->getChildren())
            if (auto* card = dynamic_cast<LibraryLoadingOverlay*> (child))
                mixCard = card;

        ASSERT_NE (mixCard, nullptr);
        EXPECT_TRUE (mixCard->isVisible());
        EXPECT_EQ (mixCard->getTitle(), "Library Not Available");
        EXPECT_EQ (mixCard->getMessage(), c.reason);
    }
}

// A reason longer than the loading card is wide wraps onto the lines below instead of being cut
// to one line, on the Library's card and the Mix page's, at the smallest and a large window.
TEST (EditorOnDisplay, ALongReasonWrapsOnTheLoadingCardsAndShowsWhole)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    // Two lines (garbage on the link) and three (a port setting that is no port).
    MisbehavingPeer garbage (MisbehavingPeer::Behaviour::garbage);
    auto garbageOptions = quickClientOptions (garbage.port);
    garbageOptions.answerTimeoutMs = 300;
    auto badPortOptions = quickClientOptions (unusedPort());
    badPortOptions.portProblem = agentPortFromVariable ("70000").error;
    ASSERT_TRUE (badPortOptions.portProblem.isNotEmpty());

    for (const auto& options : { garbageOptions, badPortOptions })
    {
        PlugInRig rig (options);
        auto editor = rig.open();
        const juce::String reason = options.portProblem.isNotEmpty() ? options.portProblem
                                                                     : juce::String (SolvaranLibraryAgentProtocol::dataErrorText);
        SCOPED_TRACE (reason);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == reason; })) << editor->getStatusText();

        const auto readsWholeOnSeveralLines = [&] (LibraryLoadingOverlay& card)
        {
            ASSERT_TRUE (card.isShowing());
            auto& message = card.messageLabel();
            ASSERT_EQ (message.getText(), reason);
            const auto bounds = message.getBounds();

            // Longer than one line of the card, which makes room for all of its lines.
            EXPECT_GT (message.getFont().getStringWidthFloat (reason), (float) bounds.getWidth());
            EXPECT_GE (bounds.getHeight(), SolvaranPageLayout::wrappedTextHeight (message, bounds.getWidth()));
            EXPECT_TRUE (LibraryLoadingOverlay::layoutFor (card.getWidth(), card.getHeight(), bounds.getHeight()).card.contains (bounds))
                << bounds.toString();

            // Its ink covers more than one line and adds up to the whole text's.
            const auto image = message.createComponentSnapshot (message.getLocalBounds());
            int top = image.getHeight(), bottom = -1;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 128)
                    {
                        top = juce::jmin (top, y);
                        bottom = juce::jmax (bottom, y);
                    }

            EXPECT_GT (bottom - top, (int) (1.5f * message.getFont().getHeight())) << top << ".." << bottom;
            const auto ink = inkOfWholeText (message);
            EXPECT_GT (ink, 0.9);
            EXPECT_LT (ink, 1.1);

            // Nothing is cut: a taller row adds no ink (a cut line ends in "..." and loses words).
            const auto shownInk = inkPixels (image);
            message.setSize (bounds.getWidth(), bounds.getHeight() * 3);
            const auto roomyInk = inkPixels (message.createComponentSnapshot (message.getLocalBounds()));
            message.setBounds (bounds);
            EXPECT_NEAR ((double) shownInk / juce::jmax (1, roomyInk), 1.0, 0.01) << shownInk << " against " << roomyInk;
        };

        for (const auto& [width, height] : { std::pair { 1152, 648 }, std::pair { 1440, 900 } })
        {
            SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
            editor->setSize (width, height);
            editor->libraryButton.triggerClick();
            ASSERT_TRUE (dispatchWindowTicks (2));
            readsWholeOnSeveralLines (editor->getLibraryPage().loadingOverlay());

            editor->mixButton.triggerClick();
            ASSERT_TRUE (dispatchWindowTicks (2));
            LibraryLoadingOverlay* mixCard = nullptr;

            for (auto* child : editor->getChildren())
                if (auto* card = dynamic_cast<LibraryLoadingOverlay*> (child))
                    mixCard = card;

            ASSERT_NE (mixCard, nullptr);
            readsWholeOnSeveralLines (*mixCard);
        }
    }
}

TEST (EditorOnDisplay, UndoAndRedoButtonsSurviveReopeningTheWindow)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;

    {
        auto editor = rig.open();
        auto& page = editor->getMixPage();
        EXPECT_FALSE (page.undoButton.isEnabled());
        page.tracksField.setText ("17", juce::dontSendNotification);
        page.getLogic().setTargetTrackCount();
        EXPECT_TRUE (page.undoButton.isEnabled());
        EXPECT_EQ (page.undoButton.getTooltip(), "Undo Change Target Track Count (Ctrl/Cmd+Z)");

        // The plug-in leaves Ctrl+Z to the host.
        editor->setActiveTab (Editor::mixPage);
        EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z')));
    }

    auto editor = rig.open();
    auto& page = editor->getMixPage();
    EXPECT_EQ (page.tracksField.getText(), "17");

    // The agent's texts come first; the undo message follows them.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == Client::notRunningText; }));
    ASSERT_TRUE (page.undoButton.isEnabled());
    page.undoButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.redoButton.isEnabled(); }));
    EXPECT_EQ (page.tracksField.getText(), "10");
    EXPECT_EQ (editor->getStatusText(), "Undid Change Target Track Count");
    EXPECT_FALSE (page.undoButton.isEnabled());

    // The agent's state has not changed since it was shown: the window's next ticks leave the
    // command's message in place.
    ASSERT_TRUE (dispatchWindowTicks (3));
    EXPECT_EQ (editor->getStatusText(), "Undid Change Target Track Count");

    page.redoButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.undoButton.isEnabled(); }));
    EXPECT_EQ (rig.processor->mixSession.document().targetTrackCount, 17);
}

TEST (EditorOnDisplay, GenerateButtonStartsAndCancels)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    auto& document = rig.processor->mixSession.document();
    document.settings.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    document.settings.searchMode = SearchMode::optimal;
    document.targetTrackCount = 12;

    auto editor = rig.open();
    editor->setActiveTab (Editor::mixPage);
    auto& page = editor->getMixPage();

    // The agent's texts come first; the generation's messages follow them.
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == Client::notRunningText; }));
    page.applyLibraryListing (*plannerTestLibrary (10000));
    ASSERT_TRUE (page.generateButton.isEnabled());

    page.generateButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return page.generateButton.getButtonText() == "Cancel"; }));
    EXPECT_TRUE (page.progressBar.isVisible());
    EXPECT_FALSE (page.undoButton.isEnabled());

    page.generateButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getStatusText() == "Tracklist generation canceled"; }))
        << editor->getStatusText();
    EXPECT_EQ (page.generateButton.getButtonText(), "Generate Tracklist");
    EXPECT_FALSE (page.progressBar.isVisible());
    EXPECT_TRUE (document.slots.empty());

    ASSERT_TRUE (dispatchWindowTicks (3));
    EXPECT_EQ (editor->getStatusText(), "Tracklist generation canceled");
}

TEST (EditorOnDisplay, TrackActionsOpensTheRowMenu)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    rig.processor->mixSession.document().slots = { slot ("/music/a.wav"), slot ("/music/b.wav") };
    auto editor = rig.open();
    editor->setActiveTab (Editor::mixPage);
    auto& page = editor->getMixPage();
    page.refresh ({ SolvaranMixPageLogic::RefreshPart::all });
    EXPECT_EQ (page.table.getNumRows(), 3);
    EXPECT_FALSE (page.trackActions.isEnabled());

    page.table.selectRow (1);
    ASSERT_TRUE (page.trackActions.isEnabled());
    EXPECT_EQ (page.statusLabel.getText(), "Track 2 | unlocked segment 1 (1-2)");

    // A popup menu closes itself within a few milliseconds while no window of the process has the
    // focus, so the window takes it first.
    editor->toFront (true);
    ASSERT_TRUE (dispatchUntilWindow ([] { return juce::Process::isForegroundProcess(); }));

    const auto windows = juce::Desktop::getInstance().getNumComponents();
    page.trackActions.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return juce::Desktop::getInstance().getNumComponents() > windows; }));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (page.table.isRowSelected (1));
}

TEST (EditorOnDisplay, KeyLinksOpenTheKeyGuideAndBackReturns)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    PlugInRig rig;
    auto editor = rig.open();
    auto& guide = editor->getKeyGuide();
    EXPECT_FALSE (guide.isVisible());

    // From the Library table, in the Major/minor view.
    editor->getLibraryPage().actions.openKeyGuide (Kv7Key { 3, 0 }, SolvaranKeyGuideView::majorMinor);
    EXPECT_EQ (editor->getActiveTab(), Editor::keyGuidePage);
    EXPECT_TRUE (guide.isVisible());
    EXPECT_FALSE (editor->getLibraryPage().isVisible());
    EXPECT_EQ (guide.getBounds(), editor->getMixPage().getBounds());
    EXPECT_EQ (guide.titleLabel.getText(), "LIBRARY  /  KEY GUIDE");
    EXPECT_EQ (guide.getSelection().selectedKey(), (Kv7Key { 3, 0 }));
    EXPECT_FALSE (guide.getSelection().advancedModes());

    // A chord button sounds through the processor's chord preview; leaving the page stops it.
    auto& preview = rig.processor->getChordPreview();
    guide.getCard (0).chordButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return preview.gate.load(); }));
    EXPECT_NE (preview.chordWord.load(), 0u);

    guide.backButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::libraryPage; }));
    EXPECT_FALSE (preview.gate.load());
    EXPECT_FALSE (guide.isVisible());

    // From the Mix tab, in the advanced view: the way back leads to the Mix.
    editor->setActiveTab (Editor::mixPage);
    editor->showKeyGuide (5, 4, true);
    EXPECT_EQ (guide.titleLabel.getText(), "MIX  /  KEY GUIDE");
    EXPECT_EQ (guide.getSelection().selectedKey(), (Kv7Key { 5, 4 }));
    EXPECT_TRUE (guide.getSelection().advancedModes());
    editor->showKeyGuide (0, 1, false);     // already showing: the remembered page stays the Mix
    guide.backButton.triggerClick();
    ASSERT_TRUE (dispatchUntilWindow ([&] { return editor->getActiveTab() == Editor::mixPage; }));
}

// The host's "Dark mode" parameter recolours the window while the Key Guide is open: its cards
// draw their accent bars in the new theme's accents at once, Major keys in the accent and minor
// keys in the second accent.
TEST (EditorOnDisplay, KeyGuideCardsTakeTheAccentsOfAThemeChangedWhileTheGuideIsOpen)
{
    if (! runningOnPrivateDisplay (onDisplayVariable))
        GTEST_SKIP() << "runs inside EditorWindow.ChecksPassOnAPrivateDisplay";

    // No appearance stored yet, so the parameter decides the theme.
    TempFolder folder;
    ScopedEnvironmentVariable configHome { "XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8() };
    PlugInRig rig;
    // Opened as a host opens it, so the processor knows the window it recolours.
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (rig.processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_FALSE (rig.processor->appearance.hasStoredMode);
    auto& manager = editor->getLookAndFeelManager();
    auto& darkMode = *rig.processor->getBoolParameter (PluginParamSlots::preferDark);

    auto& guide = editor->getKeyGuide();
    editor->getLibraryPage().actions.openKeyGuide (Kv7Key { 3, 0 }, SolvaranKeyGuideView::majorMinor);
    ASSERT_TRUE (guide.isShowing());
    auto& major = guide.getCard (0);
    auto& minor = guide.getCard (1);
    ASSERT_EQ (major.getKey(), (Kv7Key { 3, 0 }));
    ASSERT_EQ (minor.getKey().mode, 1);
    ASSERT_TRUE (major.isSelected());

    // The bar's middle against the card's own fill above the title, blended as the card blends it.
    const auto barMatches = [] (SolvaranKeyCharacterComponent::EntryCard& card, juce::Colour accent)
    {
        const auto image = paintedImage (card);
        const auto fill = image.getPixelAt (card.getWidth() / 2, 2);
        const auto expected = fill.overlaidWith (accent.withAlpha (card.isSelected() ? 0.92f : 0.58f));
        return channelDistance (image.getPixelAt (3, card.getHeight() / 2), expected) <= 8;
    };

    for (const auto dark : { ! manager.isDark(), manager.isDark() })
    {
        SCOPED_TRACE (dark ? "dark theme" : "light theme");
        const auto accentBefore = manager.getThemeColour (ThemeColour::accent);
        darkMode.setValueNotifyingHost (dark ? 1.0f : 0.0f);
        ASSERT_TRUE (dispatchUntilWindow ([&] { return manager.isDark() == dark; }));
        ASSERT_TRUE (guide.isShowing());

        const auto accent = manager.getThemeColour (ThemeColour::accent);
        const auto secondAccent = manager.getThemeColour (ThemeColour::secondAccent);
        ASSERT_GE (channelDistance (accent, accentBefore), 40) << "the themes' accents must differ for the check to mean anything";

        EXPECT_TRUE (barMatches (major, accent)) << "the Major card keeps the other theme's accent";
        EXPECT_TRUE (barMatches (minor, secondAccent)) << "the minor card keeps the other theme's second accent";
    }
}
