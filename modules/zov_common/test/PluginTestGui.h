#pragma once

/**
    The table of the self-test window, which is also the run's runner: one row per registered
    test with its suite ("Test"), its name ("Subtest") and its status, "Queued", then
    "Running...", then "Success", "Failure" or, for a test that failed after the application was
    asked to quit, "Cut short" (PluginTests).

    Threads: rows are added on the queueing thread and updated on the workers, always under the
    runner lock; the table's model callbacks read them on the message thread under the same lock.
    A change only sets resultsChanged and, when it was clear, posts command message 0, so many
    changes in a row cost the message thread one refresh. Destruction first waits until every
    queued test has run.
*/
class PluginTestGuiStandard : public juce::Component,
                              public juce::TableListBoxModel,
                              public PluginTests
{
public:
    struct Row
    {
        juce::String test, subtest, status;
        int id = 0; // what registerTest returned; stays with the row when the rows are sorted
    };

    static constexpr int refreshCommand = 0;
    static constexpr const char* successStatus = "Success";
    static constexpr const char* failureStatus = "Failure";
    static constexpr const char* cutShortStatus = "Cut short";
    enum ColumnIds { testColumn = 1, subtestColumn = 2, statusColumn = 3 };

    PluginTestGuiStandard();
    explicit PluginTestGuiStandard (const juce::ArgumentList& arguments);
    ~PluginTestGuiStandard() override;

    int registerTest (juce::String suite, juce::String name) override;
    void testStarted (const juce::String& suite, const juce::String& name, int id) override;
    void testFinished (const juce::String& suite, const juce::String& name, int id, bool passed,
                       juce::int64 elapsedMs, const juce::String& message) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    int getColumnAutoSizeWidth (int columnId) override;
    /** Sorts by the column's text, always descending (byte-wise; the direction is not used). */
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Command 0: refreshes the table when a change is waiting. */
    void handleCommandMessage (int commandId) override;

    /** A copy of the rows, in their shown order. */
    std::vector<Row> getRows();
    juce::TableListBox& getTable() noexcept { return table; }

private:
    void setStatus (int id, const juce::String& status);
    /** With the runner lock held. */
    void requestRefresh();
    static juce::String columnText (const Row& row, int columnId);

    juce::TableListBox table;
    std::vector<Row> rows;
    juce::Font font;
    std::atomic<bool> resultsChanged { false };
};

/** The self-test window's content: the table, filling it. */
class PluginTestGui : public juce::Component
{
public:
    PluginTestGui();

    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    PluginTestGuiStandard& getTests() noexcept { return tests; }

private:
    PluginTestGuiStandard tests;
};
