#include "support/TestSupport.h"
#include "ThemeRig.h"
#include "plugin/shell/ApplicationProcessSupport.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// Alerts and the catalog browser's keyboard use need real windows: the framework binds to the X
// display when it starts, so the outer test starts a private display and runs the
// LookAndFeelOnDisplay tests again in a child of this program that starts on it.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_LOOK_AND_FEEL_DISPLAY";

    bool runningOnPrivateDisplay() { return solvaran::test::runningOnPrivateDisplay (onDisplayVariable); }

    juce::AlertWindow* currentAlert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    using Theme = ThemeRig;

    juce::KeyPress key (int code) { return juce::KeyPress (code); }

    /** A key press delivered as the focused component would get it. */
    bool press (juce::Component& component, int code) { return component.keyPressed (key (code)); }

    PluginCatalogBrowser::Entry entry (const char* id, const char* title, const char* group)
    {
        PluginCatalogBrowser::Entry e;
        e.id = id;
        e.title = title;
        e.group = group;
        return e;
    }
    juce::KeyPress character (juce::juce_wchar c) { return juce::KeyPress ((int) c, 0, c); }
}

TEST (LookAndFeelWidgets, ChecksPassOnAPrivateDisplay)
{
    if (runningOnPrivateDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "LookAndFeelOnDisplay.*", 6);
}

TEST (LookAndFeelOnDisplay, AlertsAnswerThroughTheirCallbacksByKey)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside LookAndFeelWidgets.ChecksPassOnAPrivateDisplay";

    Theme theme;

    const struct
    {
        const char* what;
        const char* second;
        int keyCode;
        bool answer;
    } cases[] = {
        { "two buttons, Return", "No", juce::KeyPress::returnKey, true },
        { "two buttons, Escape", "No", juce::KeyPress::escapeKey, false },
        { "one button, Return", "", juce::KeyPress::returnKey, false },
        { "one button, Escape", "", juce::KeyPress::escapeKey, false },
    };

    for (const auto& c : cases)
    {
        std::optional<bool> answer;
        theme.manager.showOkCancelAlert (1, juce::MessageBoxIconType::QuestionIcon, "Question", "Go on?", "Yes", c.second, nullptr,
                                         [&answer] (bool result) { answer = result; });

        auto* alert = currentAlert();
        ASSERT_NE (alert, nullptr) << c.what;
        EXPECT_EQ (alert->getNumButtons(), juce::String (c.second).isEmpty() ? 1 : 2) << c.what;
        EXPECT_EQ (&alert->getLookAndFeel(), theme.manager.getLookAndFeel (1)) << c.what;
        EXPECT_EQ ((int) alert->getProperties()[PluginLookAndFeelManager::keyProperty], 1) << c.what;
        EXPECT_FALSE (answer.has_value()) << c.what;

        EXPECT_TRUE (press (*alert, c.keyCode)) << c.what;
        ASSERT_TRUE (dispatchUntil ([&answer] { return answer.has_value(); })) << c.what;
        EXPECT_EQ (*answer, c.answer) << c.what;
        EXPECT_TRUE (dispatchUntil ([] { return currentAlert() == nullptr; })) << c.what;
    }

    // A notice returns at once and goes away by itself once dismissed.
    auto dismissed = false;
    theme.manager.showMessageAlert (1, juce::MessageBoxIconType::InfoIcon, "Notice", "Done.", "OK", nullptr,
                                    [&dismissed] { dismissed = true; });
    ASSERT_NE (currentAlert(), nullptr);
    press (*currentAlert(), juce::KeyPress::returnKey);
    EXPECT_TRUE (dispatchUntil ([&dismissed] { return dismissed; }));

    theme.manager.showMessageAlertAsync (1, juce::MessageBoxIconType::WarningIcon, "Warning", "Careful.", "OK", nullptr);
    ASSERT_NE (currentAlert(), nullptr);
    press (*currentAlert(), juce::KeyPress::escapeKey);
    EXPECT_TRUE (dispatchUntil ([] { return currentAlert() == nullptr; }));
}

TEST (LookAndFeelOnDisplay, AnAlertsIconStandsWholeInsideTheBoxBesideItsText)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside LookAndFeelWidgets.ChecksPassOnAPrivateDisplay";

    Theme theme;

    // The pixels where two paintings differ, as one rectangle.
    const auto differences = [] (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> area;

        for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

        return area;
    };

    for (const auto& [what, second] : { std::pair { "question", "Cancel" }, std::pair { "notice", "" } })
    {
        SCOPED_TRACE (what);

        // The same alert with each icon: its size and text stay, only the icon changes. The text
        // is found by painting the first one again in another text colour.
        juce::Image painted[3], recoloured;
        juce::Rectangle<int> box;
        const juce::MessageBoxIconType icons[] = { juce::MessageBoxIconType::QuestionIcon, juce::MessageBoxIconType::WarningIcon,
                                                   juce::MessageBoxIconType::InfoIcon };

        for (int i = 0; i < 3; ++i)
        {
            theme.manager.showOkCancelAlert (1, icons[i], "Remove from library?",
                                             "Remove 2 tracks from the library? Their audio files stay where they are.",
                                             "Remove", second, nullptr, [] (bool) {});
            auto* alert = currentAlert();
            ASSERT_NE (alert, nullptr);
            box = alert->getLocalBounds();
            painted[i] = alert->createComponentSnapshot (box);

            if (i == 0)
            {
                alert->setColour (juce::AlertWindow::textColourId, juce::Colours::red);
                alert->sendLookAndFeelChange();
                recoloured = alert->createComponentSnapshot (box);
            }

            press (*alert, juce::KeyPress::escapeKey);
            ASSERT_TRUE (dispatchUntil ([] { return currentAlert() == nullptr; }));
        }

        const auto text = differences (painted[0], recoloured);
        const auto icon = differences (painted[0], painted[1]).getUnion (differences (painted[0], painted[2]));
        ASSERT_FALSE (text.isEmpty());
        ASSERT_FALSE (icon.isEmpty());
        EXPECT_FALSE (icon.intersects (text)) << "icon " << icon.toString() << " over text " << text.toString();
        // A pixel's margin inside the box's two-pixel outline: an icon cut by the edge reaches it.
        EXPECT_TRUE (box.reduced (3).contains (icon)) << "icon " << icon.toString() << " in box " << box.toString();
    }
}

TEST (LookAndFeelOnDisplay, CatalogBrowserIsSearchedAndChosenFromTheKeyboard)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside LookAndFeelWidgets.ChecksPassOnAPrivateDisplay";

    Theme theme;
    juce::Component window;
    PluginCatalogBrowser browser;
    window.setSize (800, 600);
    window.addAndMakeVisible (browser);
    browser.setBounds (window.getLocalBounds());
    theme.manager.applyLookAndFeel (&window);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    std::vector<juce::String> events;
    const auto show = [&]
    {
        browser.setCatalog ({}, { entry ("deep", "Deep House Mix", "Mixes"), entry ("tech", "Techno Preset", "Factory"),
                                  entry ("tech2", "Techno Night", "Mixes") },
                            "deep", [&events] (const juce::String& id) { events.push_back ("choose " + id); }, {}, {},
                            [&events] { events.push_back ("close"); });
    };

    show();
    auto& search = browser.getSearchField();
    ASSERT_TRUE (browser.isShowing());
    EXPECT_EQ (browser.getSelectedId(), "deep");

    for (const auto c : juce::String ("TECHNO"))
        EXPECT_TRUE (search.keyPressed (character (c)));

    ASSERT_TRUE (dispatchUntil ([&browser] { return browser.getVisibleEntry (2) == nullptr && browser.getVisibleEntry (1) != nullptr; }));
    EXPECT_EQ (browser.getSelectedId(), "tech");

    EXPECT_TRUE (search.keyPressed (key (juce::KeyPress::downKey)));
    EXPECT_EQ (browser.getSelectedId(), "tech2");
    EXPECT_TRUE (search.keyPressed (key (juce::KeyPress::downKey)));
    EXPECT_EQ (browser.getSelectedId(), "tech2");
    EXPECT_TRUE (search.keyPressed (key (juce::KeyPress::upKey)));
    EXPECT_EQ (browser.getSelectedId(), "tech");

    // Return chooses: the browser closes first, then reports the entry.
    search.keyPressed (key (juce::KeyPress::returnKey));
    ASSERT_TRUE (dispatchUntil ([&events] { return events.size() == 2; }));
    EXPECT_EQ (events, (std::vector<juce::String> { "close", "choose tech" }));
    EXPECT_FALSE (browser.isVisible());

    // The next showing starts afresh; Escape closes without choosing.
    events.clear();
    show();
    EXPECT_TRUE (search.isEmpty());
    EXPECT_EQ (browser.getSelectedId(), "deep");
    EXPECT_TRUE (search.keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_EQ (events, std::vector<juce::String> { "close" });

    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);
}

TEST (LookAndFeelOnDisplay, ProgressWindowReportsTheTasksResult)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside LookAndFeelWidgets.ChecksPassOnAPrivateDisplay";

    PluginProgressWindow progress ("Checking for updates ...");
    ASSERT_NE (progress.getAlertWindow(), nullptr);
    progress.setStatusMessage ("fetching update info ...");

    std::optional<bool> reported;
    progress.run ([] { return true; }, [&reported] (bool result) { reported = result; });
    ASSERT_TRUE (dispatchUntil ([&reported] { return reported.has_value(); }));
    EXPECT_TRUE (*reported);
    EXPECT_TRUE (progress.getResult());
}

namespace
{
    /** What a task left behind, kept outside the task so that it can be read after the task is gone. */
    struct AbandonedTaskTrace
    {
        std::atomic<bool> running { false };
        std::atomic<bool> freedWhileRunning { false };
    };

    AbandonedTaskTrace abandonedTask;

    /** A task's own state, as the update check's result and service are: it notes being freed
        while its task still runs (a moved-from copy owns nothing and notes nothing). */
    struct TaskCapture
    {
        std::vector<int> values = std::vector<int> (64, 0);

        TaskCapture() = default;
        TaskCapture (TaskCapture&&) = default;
        TaskCapture (const TaskCapture&) = default;

        ~TaskCapture()
        {
            if (! values.empty() && abandonedTask.running)
                abandonedTask.freedWhileRunning = true;
        }
    };
}

// The update page goes away (the window closes) while its check still runs on the worker thread:
// the task must end before it and its captures are freed, and no result is reported to the page.
TEST (LookAndFeelOnDisplay, ProgressWindowDestroyedDuringItsTaskStopsTheTaskBeforeFreeingIt)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside LookAndFeelWidgets.ChecksPassOnAPrivateDisplay";

    auto progress = std::make_unique<PluginProgressWindow> ("Checking for updates ...");
    ASSERT_NE (progress->getAlertWindow(), nullptr);

    std::optional<bool> reported;
    progress->run ([capture = TaskCapture {}]() mutable
                   {
                       abandonedTask.running = true;

                       while (! juce::Thread::currentThreadShouldExit())
                           juce::Thread::getCurrentThread()->wait (50);

                       capture.values.front() = 1;   // the task's last step uses its own state
                       abandonedTask.running = false;
                       return true;
                   },
                   [&reported] (bool result) { reported = result; });

    ASSERT_TRUE (dispatchUntil ([] { return abandonedTask.running.load(); }));
    progress.reset();

    EXPECT_FALSE (abandonedTask.freedWhileRunning);
    dispatchPendingMessages();
    EXPECT_FALSE (reported.has_value());
}

// A ticked box must read as ticked at a glance in either scheme and every style: most of the
// box's well changes colour plainly, not only the stroke of the tick.
TEST (LookAndFeelOnDisplay, ATickedBoxIsPlainlyFilledInBothSchemes)
{
    if (! runningOnPrivateDisplay())
        GTEST_SKIP() << "runs inside LookAndFeelWidgets.ChecksPassOnAPrivateDisplay";

    Theme theme;
    juce::ToggleButton toggle ("Use for ranking");
    toggle.setSize (160, 24);

    // A 24-pixel toggle draws its 15-pixel box at (6, 4); the well lies two pixels inside it.
    const juce::Rectangle<int> well (8, 6, 11, 11);

    for (const auto dark : { false, true })
    {
        theme.manager.setColourScheme (theme.params, dark);

        for (int style = 0; style < PluginLookAndFeelManager::styleCount; ++style)
        {
            SCOPED_TRACE (juce::String (dark ? "dark" : "light") + " style " + juce::String (style));
            auto* lookAndFeel = theme.manager.getLookAndFeel (style);

            const auto painted = [&] (bool ticked)
            {
                toggle.setToggleState (ticked, juce::dontSendNotification);
                toggle.setLookAndFeel (lookAndFeel);
                juce::Image image (juce::Image::ARGB, toggle.getWidth(), toggle.getHeight(), true, juce::SoftwareImageType());
                juce::Graphics g (image);
                g.fillAll (lookAndFeel->backgroundColour);
                toggle.paintEntireComponent (g, true);
                toggle.setLookAndFeel (nullptr);
                return image;
            };

            const auto on = painted (true), off = painted (false);
            int changed = 0;

            for (int y = well.getY(); y < well.getBottom(); ++y)
                for (int x = well.getX(); x < well.getRight(); ++x)
                {
                    const auto a = on.getPixelAt (x, y), b = off.getPixelAt (x, y);
                    const auto distance = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                                        + std::abs (a.getBlue() - b.getBlue());

                    if (distance >= 90)
                        ++changed;
                }

            EXPECT_GE (changed * 2, well.getWidth() * well.getHeight())
                << changed << " of " << well.getWidth() * well.getHeight() << " pixels of the well changed plainly";
        }
    }
}
