/*
 * Shows a run of self-tests as a live table while worker threads change its rows. Registering a
 * test adds a row and returns its id; the start and finish calls let the base runner do its part
 * and then set the status of the row with that id. A change raises a flag and posts a message, and
 * the message thread then has the table count and draw the rows again. The runner's mutex guards
 * the rows and is not recursive, so code that holds it must not call a method that locks it.
 * PluginTestGui wraps the table for the window.
 */
#include "PluginTestGui.h"

namespace
{
    constexpr juce::uint32 selectedRowColour = 0xffadd8e6;
    constexpr juce::uint32 successColour = 0xff00ff00;
    constexpr juce::uint32 failureColour = 0xffff0000;
    constexpr juce::uint32 cutShortColour = 0xffffa500;
    constexpr juce::uint32 tableColour = 0xff000000;
    constexpr juce::uint32 standardBackground = 0xff323e44;
    constexpr juce::uint32 contentBackground = 0xff505050;
    constexpr int minimumColumnWidth = 50;
    constexpr int autoSizePadding = 8;
    // The embedded regular face at point height 11 (the font maker takes the height 2 above it).
    constexpr float tableFontHeight = 13.0f;
}

PluginTestGuiStandard::PluginTestGuiStandard()
    : PluginTestGuiStandard (juce::ArgumentList ({}, juce::JUCEApplicationBase::getCommandLineParameterArray()))
{
}

PluginTestGuiStandard::PluginTestGuiStandard (const juce::ArgumentList& arguments)
    : PluginTests (arguments),
      font (makeRegularFont (tableFontHeight))
{
    // The workers post refreshes through a safe pointer to this component; its shared part is
    // made here, on the message thread, so that they never create it concurrently.
    juce::Component::SafePointer<juce::Component> self (this);

    setSize (800, 420);
    addAndMakeVisible (table);
    table.setBounds (0, 0, getWidth(), getHeight());
    table.toBack();
    table.setModel (this);

    // These colours belong to the table component alone. The row and cell painters ask the look
    // and feel instead, so the black text colour set here does not reach the cells.
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (tableColour));
    table.setColour (juce::ListBox::textColourId, juce::Colour (tableColour));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (tableColour));
    table.setOutlineThickness (1);

    auto& header = table.getHeader();
    header.addColumn ("Test", testColumn, 240, minimumColumnWidth, -1);
    header.addColumn ("Subtest", subtestColumn, 400, minimumColumnWidth, -1);
    header.addColumn ("Status", statusColumn, 100, minimumColumnWidth, -1);
}

// The wait has to happen here and not in the base destructor: workers call this class's overrides,
// which need the rows and the table.
PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // Every queued test runs to its end before the rows and the table go.
    waitForQueuedTests();
    // The rows are declared after the table and so are destroyed before it; without a model the
    // table cannot ask for them any more.
    table.setModel (nullptr);
}

//==============================================================================
int PluginTestGuiStandard::registerTest (juce::String suite, juce::String name)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Rows are only ever appended, so the size is an unused id: the third test gets 2. It equals
    // the row's position only until the first sort.
    const int id = (int) rows.size();
    rows.push_back ({ suite, name, "Queued", id });
    requestRefresh();
    return id;
}

void PluginTestGuiStandard::testStarted (const juce::String& suite, const juce::String& name, int id)
{
    PluginTests::testStarted (suite, name, id);
    setStatus (id, "Running...");
}

void PluginTestGuiStandard::testFinished (const juce::String& suite, const juce::String& name, int id, bool passed,
                                          juce::int64 elapsedMs, const juce::String& message)
{
    // The base call stores the result that resultOf reads on the next line, and it decides whether
    // a failure counts as cut short. Both resultOf and setStatus take the runner lock, so it must
    // not be held here.
    PluginTests::testFinished (suite, name, id, passed, elapsedMs, message);
    setStatus (id, passed ? successStatus : resultOf (suite, name).cutShort ? cutShortStatus : failureStatus);
}

void PluginTestGuiStandard::setStatus (int id, const juce::String& status)
{
    std::lock_guard<std::mutex> lock (mutex);

    // Sorting moves rows, so the id is searched for and not used as an index.
    for (auto& row : rows)
        if (row.id == id)
            row.status = status;

    requestRefresh();
}

void PluginTestGuiStandard::requestRefresh()
{
    // exchange returns the old value, so of five changes made before the message thread answers,
    // only the first posts. Posting also keeps the refresh out of the caller's lock, which
    // getNumRows needs.
    if (! resultsChanged.exchange (true))
        postCommandMessage (refreshCommand);
}

void PluginTestGuiStandard::handleCommandMessage (int commandId)
{
    // The flag is cleared before the rows are read. A change that arrives during the refresh then
    // posts a new message; if the flag were cleared afterwards, that change could stay undrawn.
    if (commandId != refreshCommand || ! resultsChanged.exchange (false))
        return;

    table.updateContent();
    // A status change leaves the row count as it was, so the table is told to redraw as well.
    table.repaint();
}

std::vector<PluginTestGuiStandard::Row> PluginTestGuiStandard::getRows()
{
    std::lock_guard<std::mutex> lock (mutex);
    return rows;
}

//==============================================================================
int PluginTestGuiStandard::getNumRows()
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) rows.size();
}

void PluginTestGuiStandard::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    const auto background = getLookAndFeel().findColour (juce::ListBox::backgroundColourId);
    const auto text = getLookAndFeel().findColour (juce::ListBox::textColourId);

    if (rowIsSelected)
        g.fillAll (juce::Colour (selectedRowColour));
    else if (rowNumber % 2 == 1)
        g.fillAll (background.interpolatedWith (text, 0.03f));
}

void PluginTestGuiStandard::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    // The row is copied under the lock and drawn without it, so that drawing text does not hold up
    // the workers.
    Row row;

    {
        std::lock_guard<std::mutex> lock (mutex);

        if (rowNumber < 0 || rowNumber >= (int) rows.size())
            return;

        row = rows[(size_t) rowNumber];
    }

    const auto text = getLookAndFeel().findColour (juce::ListBox::textColourId);
    auto colour = text;

    // "Queued" and "Running..." match no branch and keep the normal text colour.
    if (columnId == statusColumn)
    {
        if (row.status.contains (successStatus))
            colour = juce::Colour (successColour);
        else if (row.status.contains (failureStatus))
            colour = juce::Colour (failureColour);
        else if (row.status == cutShortStatus)
            colour = juce::Colour (cutShortColour);
    }

    g.setFont (font);
    g.setColour (colour);
    g.drawText (columnText (row, columnId), juce::Rectangle<int> (2, 0, width - 4, height), juce::Justification::centredLeft, true);

    g.setColour (getLookAndFeel().findColour (juce::ListBox::backgroundColourId));
    // A line one pixel wide at the cell's right edge separates the columns.
    g.fillRect (width - 1, 0, 1, height);
}

int PluginTestGuiStandard::getColumnAutoSizeWidth (int columnId)
{
    std::lock_guard<std::mutex> lock (mutex);
    int widest = minimumColumnWidth;

    for (const auto& row : rows)
        widest = std::max (widest, (int) std::ceil (font.getStringWidthFloat (columnText (row, columnId))));

    // A widest text of 120.3 gives 121 + 8 = 129. paintCell keeps 4 of that as margin, so the text
    // has 125 to fit in.
    return widest + autoSizePadding;
}

void PluginTestGuiStandard::sortOrderChanged (int newSortColumnId, bool)
{
    // Column id 0 means that the header has no sort column; the rows then keep their order.
    if (newSortColumnId == 0)
        return;

    {
        std::lock_guard<std::mutex> lock (mutex);
        const int column = newSortColumnId == testColumn || newSortColumnId == subtestColumn ? newSortColumnId : statusColumn;

        std::sort (rows.begin(), rows.end(), [column] (const Row& a, const Row& b)
        {
            // The comparison must stay strict, as std::sort requires. By status the order is
            // Success, Running..., Queued, Failure, Cut short; rows with equal texts may swap
            // places. A later status change does not sort again.
            return columnText (a, column).toStdString() > columnText (b, column).toStdString();
        });
    }

    table.repaint();
}

// Takes no lock: the caller holds it or passes its own copy of the row. An unknown column gives an
// empty text.
juce::String PluginTestGuiStandard::columnText (const Row& row, int columnId)
{
    switch (columnId)
    {
        case testColumn:    return row.test;
        case subtestColumn: return row.subtest;
        case statusColumn:  return row.status;
        default:            return {};
    }
}

void PluginTestGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (standardBackground));
}

void PluginTestGuiStandard::resized()
{
    table.setBounds (getLocalBounds());
}

//==============================================================================
PluginTestGui::PluginTestGui()
{
    addAndMakeVisible (tests);
    setSize (PluginUnitTestWindow::contentWidth, PluginUnitTestWindow::contentHeight);
}

void PluginTestGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (contentBackground));
}

void PluginTestGui::resized()
{
    tests.setBounds (getLocalBounds());
}

void PluginTestGui::handleCommandMessage (int commandId)
{
    // The table posts its refreshes to itself, so this passes on commands sent to the wrapper. A
    // forwarded refresh with no change waiting does nothing.
    tests.handleCommandMessage (commandId);
}
