#include "ui/window/SolvaranAudioProcessorEditor.h"

// The window states that the capture mode's named views put the window into. They change only
// what the window shows; nothing here touches the library or the Mix documents.

void SolvaranAudioProcessorEditor::freezeLoadingState()
{
    loadingFrozen = true;
    libraryShown = false;
    library->setForcedLoadingView (true);
    library->trackCountLabel().setText ("Loading...", juce::dontSendNotification);
    statusLine.keep (SolvaranWindowTexts::loadingLibraryText);
    updateStatusLine();
    updateLoadingOverlay();
}

void SolvaranAudioProcessorEditor::updatePlaybackLevelText (const SolvaranPlaybackController::MixLevels& levels,
                                                            double changeDb, bool keep)
{
    const auto text = SolvaranPlaybackController::playbackLevelText (levels, changeDb);
    playback->updateActiveMix (levels);
    takePlaybackMessage (now());   // the preview's own report of the change gives way to this text

    if (keep)
        statusLine.keep (text);
    else
        statusLine.show (text, now());

    updateStatusLine();
    playback->startGainCue();
    playbackBar->update();
}

void SolvaranAudioProcessorEditor::setRowFinderTags (int row, const juce::StringArray& entries)
{
    library->logic().setRowFinderTags (row, entries);
    library->table().repaintRow (row);
}
