#pragma once

/**
    The self-test window of "--unit-tests": a resizable document window titled after the
    application, with only a close button, whose content is the test table (PluginTestGui). Its
    constructor shows the window, centred at 1280 x 720, and starts the run: the common module's
    groups and the product's tests through the queue function it is given (null: the registry's
    placeholder test only). The close button asks the running application to quit; during the run
    it lets the run finish first, with the title saying so (finishingTitleSuffix), and the
    application then quits by itself. Closed again meanwhile, it quits at once.

    Threads: message thread. Destruction takes the window off the screen at once and then waits
    until every queued test has run.
*/
class PluginUnitTestWindow : public juce::DocumentWindow
{
public:
    static constexpr int contentWidth = 1280;
    static constexpr int contentHeight = 720;
    /** Added to the title while the run finishes after a close. */
    static constexpr const char* finishingTitleSuffix = " - finishing the self-tests, closes when they end";

    explicit PluginUnitTestWindow (PluginUnitTestRegistry::QueueFunction productTests);
    ~PluginUnitTestWindow() override;

    void closeButtonPressed() override;

    PluginTestGui* getTestGui() const;
};
