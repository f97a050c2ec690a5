/*
 * Stands in for the application window behind the Mix page, so page code can run with nothing else
 * of the application around it. Calls from the page end in plain public fields that a test reads
 * afterwards, while two string lists, filled by the test beforehand, steer the answers about
 * tracks. The remaining queries give fixed negative or empty answers, and the remaining actions do
 * nothing.
 */
#pragma once

#include "common/gui/ThemeRig.h"
#include "ui/mix/SolvaranMixComponent.h"

namespace solvaran::test
{
    /** A window that serves the Mix page its look, records the status line, the chord state and
        the tracks it was asked to play, takes every file but the unavailable ones as there, and
        answers everything else with nothing. */
    struct MixPageTestHost : SolvaranMixComponent::Host
    {
        PluginLookAndFeelManager& getLookAndFeelManager() override { return theme.manager; }
        std::optional<double> getHostBpm() override { return {}; }
        void showStatusMessage (const juce::String& text) override { messages.add (text); }
        // Play is filled by position, so its fields must stay in the order path, row, rate. Of the
        // track, just the path is kept.
        void playMixTrack (const SolvaranLibrary::Track& track, int row, double rate) override { plays.push_back ({ track.path, row, rate }); }
        bool isTrackPlayingAtRate (const juce::String&, double) override { return false; }
        // The lookup is exact, letter case included, so a test must list the path just as the page
        // passes it.
        bool isTrackAvailable (const juce::String& path) override { return ! unavailable.contains (path); }
        bool libraryHoldsTrack (const juce::String& path) override { return held.contains (path); }
        juce::var getTrackDragDescription (const juce::StringArray&) override { return {}; }
        bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&) override { return false; }
        // Notes and level are dropped; the flag shows whether the latest call switched the preview
        // on or off.
        void setChordPreview (const std::array<bool, 12>&, int, bool on, float) override { chordOn = on; }
        void showTrackInLibrary (const juce::String&) override {}
        bool canManageLibrary() override { return false; }
        void renameTrackFile (const juce::String&) override {}
        void chooseLibraryGroups (juce::StringArray, bool, std::function<void (juce::StringArray)>) override {}
        void saveGem (const SolvaranLibrary::SavedGem&) override {}
        void setGemRank (const SolvaranLibrary::SavedGem&, int) override {}
        void removeSavedGem (const SolvaranLibrary::SavedGem&) override {}
        void selectGem (const juce::String&, const juce::String&) override {}
        void showKeyGuide (int, int, bool) override {}
        void showAboutPage() override {}
        void activeMixChanged() override {}
        bool canAddAudioToLibrary() override { return false; }
        // The refusal arrives before this call returns, so the callback must be set: calling an
        // empty std::function throws.
        void importPlaylistToLibrary (const juce::File&, std::function<void (bool)> onImported) override { onImported (false); }

        struct Play
        {
            juce::String path;
            int row = 0;
            double rate = 0.0;
        };

        ThemeRig theme;
        juce::StringArray messages;
        std::vector<Play> plays;
        juce::StringArray unavailable;
        juce::StringArray held;   // tracks the Library holds beyond the Mix page's listing
        bool chordOn = false;
    };
}
