#pragma once

/**
    The self-test window of "--unit-tests": a resizable document window titled after the
    application, with only a close button, holding a view that runs the registered self-tests
    (the framework's unit tests) on a background thread and shows their log. Its close button quits
    the application.

    Lifecycle: the constructor shows the window at once, centred, 1280 x 720. Destruction stops a
    running test pass (after its current test) before the view goes.
    Threads: the window lives on the message thread; the test pass runs on its own thread and
    hands its log lines to the message thread.
*/
class PluginUnitTestWindow : public juce::DocumentWindow
{
public:
    static constexpr int contentWidth = 1280;
    static constexpr int contentHeight = 720;

    PluginUnitTestWindow();
    ~PluginUnitTestWindow() override;

    void closeButtonPressed() override;

    /** The view in the window: a "Run self-tests" button and the log. */
    class TestView;
};
