#include "ui/library/SolvaranLibraryPagePreview.h"

SolvaranLibraryPagePreview::SolvaranLibraryPagePreview (SolvaranLibraryPage& p, SolvaranAgentTrackStore& store)
    : page (p), agentTracks (store)
{
}

void SolvaranLibraryPagePreview::connect (SolvaranPlaybackController& controller)
{
    page.actions.playRow = [&controller] (int row) { controller.playLibraryRow (row); };
    page.actions.isTrackPlaying = [&controller] (const juce::String& path) { return controller.isTrackPlaying (path); };
    page.actions.dragDescription = [this] (const juce::SparseSet<int>& rows)
    {
        return SolvaranTrackDragAndDrop::getDragSourceDescription (page.logic().getRows(),
                                                                   [&rows] (int row) { return rows.contains (row); },
                                                                   agentTracks);
    };
}

const std::vector<SolvaranLibrary::Track>& SolvaranLibraryPagePreview::getLibraryRows()
{
    return page.logic().getRows();
}

std::vector<int> SolvaranLibraryPagePreview::getLibraryRowsWithPathKey (const juce::String& key)
{
    return page.logic().rowsWithPathKey (key);
}

SolvaranLibrary::Track::Availability SolvaranLibraryPagePreview::getAvailability (int row)
{
    return page.logic().availabilityAt (row);
}

int SolvaranLibraryPagePreview::getFirstSelectedLibraryRow()
{
    return page.table().getSelectedRow (0);
}

void SolvaranLibraryPagePreview::selectLibraryRow (int row)
{
    page.table().selectRow (row, false, true);
    page.table().scrollToEnsureRowIsOnscreen (row);
}

bool SolvaranLibraryPagePreview::isLibraryViewCurrent()
{
    return page.logic().isViewCurrent();
}

void SolvaranLibraryPagePreview::markFileUnavailable (const juce::String& path)
{
    // Shown at once, so that play is not pressed again on a file the reading of every file (asked
    // for here, and long at a large library) will find missing anyway.
    page.logic().markFileUnavailable (path);
    page.table().updateContent();
    page.logic().refreshLibraryView (true, true);
}

SolvaranPlaybackController::Host::FileLook SolvaranLibraryPagePreview::findFileAgain (const juce::String& path)
{
    auto& logic = page.logic();

    if (! existsAsRegularFile (path))
        return FileLook::missing;

    logic.markFileAvailable (path);
    page.table().updateContent();

    // The plug-in's files are served by the application, which serves only what it lists
    // available: it is asked for its library again, and the file plays once that is listed.
    if (! logic.hasLocalLibrary())
    {
        logic.askLibraryAgainFor (path);
        return FileLook::backOnceListed;
    }

    // The library takes this one track back (its row, and the Mix page's planning tracks), as
    // for a track it changed; every file is not looked at again for one that came back.
    if (takeTrackBack != nullptr)
        takeTrackBack (path);
    else
        logic.refreshLibraryView (true, false);

    return FileLook::back;
}

std::optional<bool> SolvaranLibraryPagePreview::fileListedBack (const juce::String& path)
{
    if (! agentTracks.isClientConnected())
        return false;

    return page.logic().fileListedBack (path);
}

void SolvaranLibraryPagePreview::updateLibraryContent()
{
    page.table().updateContent();
    page.table().repaint();
}

std::optional<SolvaranLibrary::Track> SolvaranLibraryPagePreview::findTrack (const juce::String& path)
{
    return findMixTrack != nullptr ? findMixTrack (path) : std::nullopt;
}

void SolvaranLibraryPagePreview::repaintPlayingState()
{
    page.table().repaint();

    if (repaintOtherLists != nullptr)
        repaintOtherLists();
}

int SolvaranLibraryPagePreview::getActiveTab()
{
    return currentTab != nullptr ? currentTab() : 0;
}

int SolvaranLibraryPagePreview::findNeighbourPlayableRow (SolvaranPlaybackController::Source source, int row, int direction)
{
    return neighbourRow != nullptr ? neighbourRow (source, row, direction) : -1;
}

void SolvaranLibraryPagePreview::playNeighbourRow (SolvaranPlaybackController::Source source, int row)
{
    if (auditionNeighbour != nullptr)
        auditionNeighbour (source, row);
}

bool SolvaranLibraryPagePreview::isMixReadyForAdvance()
{
    return mixReady == nullptr || mixReady();
}
