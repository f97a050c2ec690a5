/*
 * Builds the update page's widgets and passes data between them and the page logic. A check starts
 * at the button, runs through the progress window, and ends in showUpdateResult(), which hands the
 * result to the logic; updateFromLogic() then copies texts and rows back to the widgets. The table
 * asks this component for rows, painted cells and link components, and each answer is read from
 * the logic at that moment. So after the logic changes, the table has to be told to update, or it
 * keeps showing the earlier rows.
 */
#include "ui/update/SolvaranUpdateComponent.h"

#include "ui/about/SolvaranAboutComponent.h"
#include "ui/library/SolvaranExternalLauncher.h"
#include "ui/shared/SolvaranPageLayout.h"
#include "ui/shared/SolvaranTableListBox.h"

using namespace SolvaranPageLayout;

namespace
{
    constexpr float cornerRadius = 7.0f;
}

SolvaranUpdateComponent::SolvaranUpdateComponent (PluginLookAndFeelManager& managerToUse, juce::String address)
    : openAddress (SolvaranExternalLauncher::openWithDesktop),
      manager (managerToUse),
      serviceAddress (std::move (address)),
      cellFont (managerToUse.getFont (13.0f)),
      logo (SolvaranAboutComponent::logoImage())
{
    // Holds because paint() fills the whole component first; without that fill, stale pixels would
    // show around the panel.
    setOpaque (true);

    // The property is a marker set on the label; a null name leaves the label unmarked.
    const auto setUp = [] (juce::Label& label, const juce::String& text, const char* property)
    {
        label.setText (text, juce::dontSendNotification);

        if (property != nullptr)
            label.getProperties().set (property, true);
    };

    setUp (title, "SOFTWARE UPDATE", "accent");
    title.setFont (manager.getFancyFont (18.0f).boldened());
    setUp (subtitle, "Compare this installation with the current ZOV Software releases.", "muted");
    setUp (productLabel, SolvaranUpdatePageLogic::productName, nullptr);
    productLabel.setFont (PluginLookAndFeelManager::getDisplayFont (27.0f));
    setUp (installedLabel, juce::String ("Installed version ") + SolvaranUpdatePageLogic::installedVersion, "accent");
    installedLabel.setFont (manager.getFancyFont (15.0f).boldened());
    setUp (noteLabel, "Release information is loaded only when you choose Check for Updates.", "muted");
    // Lets the text be squeezed to 78 % of its width before it is cut short.
    noteLabel.setMinimumHorizontalScale (0.78f);
    checkButton.setTooltip (juce::String ("Load current ZOV Software release information from ") + SolvaranUpdatePageLogic::vendorSiteName);
    checkButton.onClick = [this] { checkForUpdates(); };
    setUp (releasesHeading, "AVAILABLE RELEASES", "accent");
    releasesHeading.setFont (manager.getFancyFont (15.0f).boldened());
    setUp (statusLabel, {}, "muted");
    setUp (emptyMessage, {}, "muted");
    emptyMessage.setJustificationType (juce::Justification::centred);
    // This label lies over the table's body, so clicks have to pass through it to the table.
    emptyMessage.setInterceptsMouseClicks (false, false);

    table.setOutlineThickness (1);
    table.setRowHeight (42);
    table.setMultipleSelectionEnabled (false);
    auto& header = table.getHeader();
    table.setHeaderHeight (32);
    // Column widths are computed in resized(); the header must not spread them by its own rule as
    // well.
    header.setStretchToFitActive (false);
    header.setPopupMenuActive (false);

    const struct { int id; const char* name; int width, minimum; } columns[] = {
        { SolvaranUpdatePageLogic::productColumn, "Product", 240, 120 },
        { SolvaranUpdatePageLogic::currentVersionColumn, "Current Version", 160, 120 },
        { SolvaranUpdatePageLogic::latestVersionColumn, "Latest Version", 160, 120 },
        { SolvaranUpdatePageLogic::downloadColumn, "Download", 300, 160 },
    };

    // The maximum of -1 means no upper limit. The flags leave out resizing and dragging, so the
    // user can neither change the widths set by resized() nor reorder the columns.
    for (const auto& column : columns)
        header.addColumn (column.name, column.id, column.width, column.minimum, -1,
                          juce::TableHeaderComponent::visible | juce::TableHeaderComponent::sortable);

    // Marks the header only: the rows keep the order they arrive in until a header is clicked.
    // The header announces this first sort later, from the message loop; that call is skipped.
    header.setSortColumnId (SolvaranUpdatePageLogic::productColumn, true);
    initialSortPending = true;

    for (auto* component : std::initializer_list<juce::Component*> { &title, &subtitle, &productLabel, &installedLabel, &noteLabel,
                                                                      &checkButton, &releasesHeading, &statusLabel, &table, &emptyMessage })
        addAndMakeVisible (component);

    // Shows the logic's initial status and empty-table message before any check has run.
    updateFromLogic();
}

SolvaranUpdateComponent::~SolvaranUpdateComponent()
{
    // The window goes while the page is still whole, before any of the page's members is
    // destroyed.
    progress.reset();
}

//==============================================================================
void SolvaranUpdateComponent::checkForUpdates()
{
    // A second check would replace the progress window of the one still running.
    if (checking)
        return;

    // Set before run(), because a run made directly can finish inside that call; setting it
    // afterwards would leave the page marked as checking for good.
    checking = true;
    progress = std::make_unique<PluginProgressWindow> ("Checking for updates ...");
    progress->setStatusMessage ("fetching update info ...");

    // There may be no alert window to style, so the pointer is tested first.
    if (auto* window = progress->getAlertWindow())
        manager.setLookAndFeel (window, manager.getLookAndFeel (1), 1, manager.getChangeCounter());

    // The fetch writes only into this result, which it shares with the page until both are done.
    auto result = std::make_shared<PluginUpdateCheck::Result>();
    // Captured by value below, so the fetch uses its own copy and touches no member of the page.
    const PluginUpdateCheck check (serviceAddress);
    // Becomes null when the page is deleted, which the finishing callback tests before it touches
    // any member.
    juce::WeakReference<SolvaranUpdateComponent> page (this);

    // The first function does the fetch and reports success as an empty error text; the second
    // receives that outcome and updates the page.
    progress->run ([result, check]
                   {
                       *result = check.fetchLatestReleases();
                       return result->error.isEmpty();
                   },
                   [page, result] (bool succeeded)
                   {
                       if (page == nullptr)
                           return;

                       page->checking = false;
                       // Works on a copy so that the error can be replaced. A cancelled run may
                       // have no fetch error: errorOfRun() then supplies the cancel text, and the
                       // logic shows its failure row instead of reading the empty result as a
                       // catalog without releases.
                       auto shown = *result;
                       shown.error = SolvaranUpdatePageLogic::errorOfRun (succeeded, result->error);
                       page->showUpdateResult (shown);
                   });
}

void SolvaranUpdateComponent::showUpdateResult (const PluginUpdateCheck::Result& result)
{
    logic.showResult (result);
    updateFromLogic();
}

void SolvaranUpdateComponent::addFallbackRow()
{
    logic.showFallbackRow();
    updateFromLogic();
}

// Every change of the logic's result ends here. The status tooltip repeats the full text in case
// the line is too narrow for it, and the message over the table is hidden when its text is empty.
void SolvaranUpdateComponent::updateFromLogic()
{
    statusLabel.setText (logic.getStatus(), juce::dontSendNotification);
    statusLabel.setTooltip (logic.getStatus());
    emptyMessage.setText (logic.getEmptyMessage(), juce::dontSendNotification);
    emptyMessage.setVisible (logic.getEmptyMessage().isNotEmpty());
    table.updateContent();
    table.repaint();
}

// Checks the address again, whatever the link's enabled state, before the opener sees it. Its
// messages go straight to the label and not into the logic, so the next updateFromLogic() replaces
// them.
bool SolvaranUpdateComponent::openDownload (const juce::String& address)
{
    if (! SolvaranUpdatePageLogic::isOfferedDownload (address))
    {
        statusLabel.setText ("Only secure (https) download links are opened.", juce::dontSendNotification);
        return false;
    }

    // The opener can be replaced from outside, and calling an empty std::function would throw;
    // without one the result is false and the status line stays as it is.
    if (openAddress != nullptr)
    {
        const auto opened = openAddress (address);

        if (opened.failed())
            statusLabel.setText ("Could not open " + address + ": " + opened.getErrorMessage(), juce::dontSendNotification);

        return opened.wasOk();
    }

    return false;
}

void SolvaranUpdateComponent::DownloadLink::clicked()
{
    // Passing true keeps the URL's parameters in the text; without them a link that depends on its
    // query would open a different address.
    page.openDownload (getURL().toString (true));
}

//==============================================================================
int SolvaranUpdateComponent::getNumRows()
{
    return logic.getNumRows();
}

void SolvaranUpdateComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    SolvaranTableListBox::paintRowBackground (g, manager, row, selected);
}

void SolvaranUpdateComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // The table may ask for a row that the logic no longer has.
    if (! juce::isPositiveAndBelow (row, logic.getNumRows()))
        return;

    const auto text = manager.getThemeColour (ThemeColour::text);

    // The Download column draws no text here, because its link component covers the cell and shows
    // the address itself.
    if (column != SolvaranUpdatePageLogic::downloadColumn)
    {
        g.setColour (text);
        g.setFont (cellFont);
        g.drawText (logic.cellText (row, column), 10, 0, width - 20, height, juce::Justification::centredLeft, true);
    }

    // A faint one-pixel line at the right edge separates the columns, the Download column
    // included.
    g.setColour (text.withAlpha (0.12f));
    g.fillRect (width - 1, 0, 1, height);
}

// The table hands over ownership of the existing component: it has to be returned for further use
// or deleted here. Returning null leaves the cell to paintCell().
juce::Component* SolvaranUpdateComponent::refreshComponentForCell (int row, int column, bool selected, juce::Component* existing)
{
    if (column != SolvaranUpdatePageLogic::downloadColumn || ! juce::isPositiveAndBelow (row, logic.getNumRows()))
    {
        delete existing;
        return nullptr;
    }

    // Gives null both for a missing component and for one of another type; deleting null below is
    // harmless.
    auto* link = dynamic_cast<DownloadLink*> (existing);

    if (link == nullptr)
    {
        delete existing;
        link = new DownloadLink (*this);
        link->setFont (cellFont.withStyle (juce::Font::underlined), false, juce::Justification::centredLeft);
    }

    // A reused link may have belonged to another row or selection state, so everything that
    // depends on the row is set on every call, not just for a new link.
    const auto address = logic.cellText (row, column);
    const auto offered = SolvaranUpdatePageLogic::isOfferedDownload (address);
    link->setButtonText (address);
    link->setURL (juce::URL (address));
    link->setEnabled (offered);
    link->setTooltip (offered ? "Open " + address : "Not opened: only secure (https) download links are offered");
    manager.setLookAndFeel (link, manager.getLookAndFeel (selected ? 1 : 3), selected ? 1 : 3, manager.getChangeCounter());
    return link;
}

// Measures with the font paintCell() uses and adds 20 for its margin of 10 on each side. A widest
// text of 200.3 pixels gives 201 + 20 = 221; short texts give 80 + 20 = 100, the same as an empty
// table.
int SolvaranUpdateComponent::getColumnAutoSizeWidth (int column)
{
    if (logic.getNumRows() == 0)
        return 100;

    int widest = 80;

    for (int row = 0; row < logic.getNumRows(); ++row)
        widest = juce::jmax (widest, (int) std::ceil (cellFont.getStringWidthFloat (logic.cellText (row, column))));

    return widest + 20;
}

void SolvaranUpdateComponent::sortOrderChanged (int column, bool forwards)
{
    // The exchange stands first so that the first call clears the flag whatever it reports. If the
    // user clicks another header before the announcement arrives, the column differs and the sort
    // is carried out.
    if (std::exchange (initialSortPending, false) && column == SolvaranUpdatePageLogic::productColumn && forwards)
        return;

    // Column 0 means that no column is sorted; real column ids start at 1.
    if (column == 0)
        return;

    logic.sortBy (column, forwards);
    table.updateContent();
    table.repaint();
}

//==============================================================================
void SolvaranUpdateComponent::resized()
{
    // Each call cuts a strip off the rectangle it is given and leaves the rest, so the order of
    // these lines is the layout.
    auto column = content (getLocalBounds());
    auto header = take (column, 62);
    title.setBounds (take (header, 28));
    subtitle.setBounds (take (header, 26));
    take (column, 14);
    panel = column;

    auto interior = panel.reduced (24, 20);
    auto top = take (interior, 102);
    logoArea = takeLeft (top, 92).withSizeKeepingCentre (82, 82);
    takeLeft (top, 16);
    checkButton.setBounds (takeRight (top, 184).withSizeKeepingCentre (184, 38));
    takeRight (top, 16);
    productLabel.setBounds (take (top, 34));
    installedLabel.setBounds (take (top, 28));
    // Gets what remains of the 102-pixel block: 102 - 34 - 28 = 40 pixels.
    noteLabel.setBounds (top);

    take (interior, 10);
    releasesHeading.setBounds (take (interior, 26));
    statusLabel.setBounds (take (interior, 34));
    take (interior, 8);
    table.setBounds (interior);

    // Covers the body below the header; the limit keeps the trim within a table shorter than its
    // header.
    emptyMessage.setBounds (table.getBounds().withTrimmedTop (juce::jmin (table.getHeight(), table.getHeader().getHeight())));
    emptyMessage.toFront (false);

    // Room for the scrollbar is set aside even when it is hidden, so its appearance does not push
    // the columns out of view. With 1001 pixels available, product gets 270, each version column
    // 190, and Download the remaining 351, which absorbs the rounding.
    const auto available = table.getWidth() - 2 * table.getOutlineThickness() - getLookAndFeel().getDefaultScrollbarWidth();
    const auto product = available * 27 / 100;
    const auto version = available * 19 / 100;
    auto& tableHeader = table.getHeader();
    tableHeader.setColumnWidth (SolvaranUpdatePageLogic::productColumn, product);
    tableHeader.setColumnWidth (SolvaranUpdatePageLogic::currentVersionColumn, version);
    tableHeader.setColumnWidth (SolvaranUpdatePageLogic::latestVersionColumn, version);
    tableHeader.setColumnWidth (SolvaranUpdatePageLogic::downloadColumn, available - product - 2 * version);
}

void SolvaranUpdateComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    // The panel and logo rectangles come from the last resized().
    paintPanel (g, *this, panel, cornerRadius);
    paintPicture (g, logo, logoArea, 0.68f);
}
