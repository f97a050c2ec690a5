#include "plugin/shell/ApplicationProcessSupport.h"
#include "support/TestSupport.h"
#include "common/gui/ThemeRig.h"
#include "plugin/settings/SolvaranGlobals.h"
#include "ui/mix/SolvaranMixComponent.h"
#include "ui/support/MixPageTestHost.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// Alert windows and the browser need a real display: the outer test starts a private one and runs
// the MixPageDialogsOnDisplay tests again in a child of this program that starts on it.
namespace
{
    // The outer test passes this name to the child's launcher and every inner test asks about the
    // same name, so both sides must keep using the one constant.
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_MIX_DIALOGS_DISPLAY";

    bool onPrivateDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    // Collects the captions of the text buttons among the direct children, in child order.
    // Comparing the result with a list therefore checks number and order as well as wording.
    juce::StringArray buttonTexts (juce::AlertWindow& alert)
    {
        juce::StringArray texts;

        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                texts.add (button->getButtonText());

        return texts;
    }

    /** A key as it reaches the alert window. */
    void press (juce::AlertWindow& alert, int key)
    {
        // keyPressed is virtual and public in Component, so the call through the base class still
        // runs the alert window's own handler, without needing keyboard focus.
        static_cast<juce::Component&> (alert).keyPressed (juce::KeyPress (key));
    }

    using QuietHost = MixPageTestHost;

    /** A page-sized component in a window of its own, with the page's dialogs. */
    struct Page
    {
        Page()
        {
            page.setSize (1152, 600);
            page.addAndMakeVisible (anchor);
            anchor.setBounds (1100, 10, 38, 28);
            // Passing true makes the window take its content's size, which is why the page is
            // sized first. The window does not own the page.
            window.setContentNonOwned (&page, true);
            window.setTopLeftPosition (20, 20);
            window.setVisible (true);
        }

        // Popup menus are desktop windows of their own, so one left open is dismissed before the
        // page it belongs to goes away.
        ~Page() { juce::PopupMenu::dismissAllActiveMenus(); }

        juce::AlertWindow* waitForPrompt()
        {
            // The outcome of the wait is not reported: if no prompt opens, null is returned, so
            // callers assert on the pointer before using it.
            dispatchUntil ([this] { return dialogs.getOpenPrompt() != nullptr && dialogs.getOpenPrompt()->isShowing(); });
            return dialogs.getOpenPrompt();
        }

        // Members are destroyed from the bottom up: the dialogs go first, while the page, anchor
        // and theme manager they were given still exist, then the window, before the page it
        // shows.
        ThemeRig theme;
        juce::Component page;
        juce::TextButton anchor { "..." };
        juce::DocumentWindow window { "Mix", juce::Colours::black, 0 };
        SolvaranMixPageDialogs dialogs { page, anchor, theme.manager };
    };
}

TEST (MixPageDialogsWindow, ChecksPassOnAPrivateDisplay)
{
    // Inside the child this test would start yet another child, so it steps aside there.
    if (onPrivateDisplay())
        GTEST_SKIP();

    // The 4 matches the four MixPageDialogsOnDisplay tests below, so it has to change when one is
    // added or removed.
    runTestsOnPrivateDisplay (onDisplayVariable, "MixPageDialogsOnDisplay.*", 4);
}

TEST (MixPageDialogsOnDisplay, NamePromptSelectsTheNameAndAnswersReturnAndEscape)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside MixPageDialogsWindow.ChecksPassOnAPrivateDisplay";

    Page page;

    // Both rounds use the same Page, so the second also shows that a prompt can be opened again
    // after the first was answered.
    for (const bool confirm : { true, false })
    {
        // A list instead of a single value, so that a callback running twice is noticed. A
        // cancelled prompt delivers an empty optional.
        std::vector<std::optional<juce::StringArray>> answers;
        page.dialogs.promptForTexts ("Save Transition Preset", "Save it.", { { "name", "Name:", "Deep Variation" },
                                                                           { "description", "Description:", "" } },
                                     "Save", [&] (std::optional<juce::StringArray> texts) { answers.push_back (texts); });

        auto* prompt = page.waitForPrompt();
        ASSERT_NE (prompt, nullptr);
        EXPECT_EQ (prompt->getName(), "Save Transition Preset");
        EXPECT_TRUE (prompt->isCurrentlyModal());
        auto* name = prompt->getTextEditor ("name");
        ASSERT_NE (name, nullptr);
        // "Deep Variation" has 14 characters and the range excludes its end, so 0 to 14 covers the
        // whole name.
        EXPECT_EQ (name->getHighlightedRegion(), juce::Range<int> (0, 14)) << "the whole name is selected";
        ASSERT_NE (prompt->getTextEditor ("description"), nullptr);
        EXPECT_EQ (buttonTexts (*prompt), (juce::StringArray { "Save", "Cancel" }));

        name->setText (" Deeper ");
        press (*prompt, confirm ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey);
        ASSERT_TRUE (dispatchUntil ([&] { return ! answers.empty(); }));
        ASSERT_EQ (answers.size(), 1u);

        // The texts come back in field order and untrimmed: " Deeper " keeps both spaces and the
        // untouched description is an empty string.
        if (confirm)
            EXPECT_EQ (answers[0], (juce::StringArray { " Deeper ", "" }));
        else
            EXPECT_FALSE (answers[0].has_value());

        // The answered prompt must have left the modal state before the next round, or that round
        // could pick up the old one.
        ASSERT_TRUE (dispatchUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}

TEST (MixPageDialogsOnDisplay, TheBrowserCoversThePageAndRunsChoicesAndFooterActions)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside MixPageDialogsWindow.ChecksPassOnAPrivateDisplay";

    Page page;
    juce::StringArray events;

    SolvaranMixPanelDialogs::Browser shown;
    shown.title = "Mix Settings Presets";
    shown.openButton = "Apply Settings";
    shown.detailsHeight = 92;
    shown.footerActionId = "set-default";
    shown.items = { { "factory/default", "Factory Settings", "Factory", "Built-in settings", "Restore.", true },
                    { "0123456789abcdef0123456789abcdef", "Warm", "User", "Complete planning settings", "Warm\nsoft", false } };
    // Selects the second item, so the checks below can tell a selection that was honoured from one
    // that fell back to the first.
    shown.selectedId = "0123456789abcdef0123456789abcdef";
    shown.choose = [&] (const juce::String& id) { events.add ("choose " + id); };
    shown.actions = [] (const juce::String& id)
    {
        // The footer button shows the action whose id equals footerActionId, here "set-default",
        // and takes its caption from this list.
        return std::vector<SolvaranMixPanelDialogs::BrowserAction> {
            { "save-as", "Save Current Mix Settings As...", true, false, false, {} },
            { "set-default", "Set as Default", id.isNotEmpty(), true, false, "Use the selected preset for new Mixes." },
        };
    };
    shown.act = [&] (const juce::String& action, const juce::String& id) { events.add (action + " " + id); };

    auto& browser = page.dialogs.getBrowser();
    page.dialogs.showBrowser (shown);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getBounds(), page.page.getLocalBounds());
    EXPECT_EQ (browser.getSelectedId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (browser.getChooseButton().getButtonText(), "Apply Settings");
    EXPECT_TRUE (browser.getFooterButton().isVisible());
    EXPECT_EQ (browser.getFooterButton().getButtonText(), "Set as Default");

    // triggerClick posts the click instead of running it at once, so the event appears after the
    // message loop has been pumped.
    browser.getFooterButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! events.isEmpty(); }));
    EXPECT_EQ (events[0], "set-default 0123456789abcdef0123456789abcdef");
    EXPECT_FALSE (browser.isVisible());

    // The footer action closed the browser, so it is shown again. The first event stays in the
    // list, which is why the next wait expects two.
    page.dialogs.showBrowser (shown);
    browser.chooseSelected();
    ASSERT_TRUE (dispatchUntil ([&] { return events.size() == 2; }));
    EXPECT_EQ (events[1], "choose 0123456789abcdef0123456789abcdef");
    EXPECT_FALSE (browser.isVisible());
}

TEST (MixPageDialogsOnDisplay, QuestionsAnswerOnceAndNothingAnswersAfterThePageIsGone)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside MixPageDialogsWindow.ChecksPassOnAPrivateDisplay";

    // Declared outside the page's scope because the callbacks hold a reference to it and it is
    // read after the page is destroyed.
    std::vector<bool> answers;

    {
        Page page;
        page.dialogs.askOkCancel (SolvaranMixPanelDialogs::Icon::question, "Delete this mix?", "Gone for good.", "Delete Mix",
                                  "Cancel", [&] (bool ok) { answers.push_back (ok); });
        // Waiting for the modal component to be an alert window also guarantees that the cast
        // below yields a valid pointer.
        ASSERT_TRUE (dispatchUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        EXPECT_EQ (buttonTexts (*alert), (juce::StringArray { "Delete Mix", "Cancel" }));
        press (*alert, juce::KeyPress::returnKey);
        ASSERT_TRUE (dispatchUntil ([&] { return ! answers.empty(); }));
        EXPECT_EQ (answers, std::vector<bool> { true });

        // A prompt still open when the page closes answers nothing.
        page.dialogs.promptForTexts ("Rename Mix", "", { { "name", "Name:", "Set" } }, "Rename",
                                     [&] (std::optional<juce::StringArray>) { answers.push_back (false); });
        // The prompt has to be on screen before the scope ends; otherwise the page would close
        // with nothing open to abandon.
        ASSERT_NE (page.waitForPrompt(), nullptr);
    }

    ASSERT_TRUE (dispatchUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // Still the one answer from the question: the abandoned prompt would have added a second
    // entry.
    EXPECT_EQ (answers.size(), 1u);
}

TEST (MixPageDialogsOnDisplay, ThePlugInPageHasNoSavedMixesToManage)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside MixPageDialogsWindow.ChecksPassOnAPrivateDisplay";

    TempFolder folder;
    // The component takes references to the host, session and globals, so they are declared first
    // and outlive it.
    QuietHost host;
    SolvaranGlobals globals (false);
    SolvaranMixSession session (SolvaranMixSession::hostProjectMode);
    SolvaranMixComponent page (host, nullptr, nullptr, session, globals, folder.path());
    page.setSize (1152, 600);
    ASSERT_TRUE (dispatchUntil ([&] { return page.mixSelector.getButtonText() == "No saved mixes"; }));

    // The Mix travels in the host project: the selector, New Mix and Mix Actions take no clicks.
    for (auto* button : { &page.mixSelector, &page.newMix, &page.mixActions })
        EXPECT_FALSE (button->isEnabled()) << button->getButtonText();

    EXPECT_EQ (page.mixSelector.getTooltip(), "Browse auto-saved Mix documents");
    // Calls the command directly, past the disabled button, to show that the command itself opens
    // no browser in this mode either.
    page.getDocumentCommands().showMixMenu();
    EXPECT_FALSE (page.getPageDialogs().getBrowser().isVisible());
    EXPECT_EQ (page.shareMix.getTooltip(), "Add or generate a tracklist before sharing");
    EXPECT_FALSE (page.shareMix.isEnabled());

    // The preset browsers still open over the page.
    page.getPresetManager().showTransitionPresetBrowser();
    EXPECT_TRUE (page.getPageDialogs().getBrowser().isVisible());
    // Resized while the browser is open, so the bounds checked next come from following the page
    // and not from being shown.
    page.setSize (1440, 900);
    EXPECT_EQ (page.getPageDialogs().getBrowser().getBounds(), page.getLocalBounds()) << "it follows the page";
    page.getPageDialogs().getBrowser().close();
    EXPECT_TRUE (host.messages.isEmpty());
}
