#pragma once

#include "common/gui/ThemeRig.h"
#include "ui/mix/SolvaranMixComponent.h"

namespace solvaran::test
{
    /** A window that serves the Mix page its look, records the status line and the chord state,
        and answers everything else with nothing. */
    struct MixPageTestHost : SolvaranMixComponent::Host
    {
        PluginLookAndFeelManager& getLookAndFeelManager() override { return theme.manager; }
        std::optional<double> getHostBpm() override { return {}; }
        void showStatusMessage (const juce::String& text) override { messages.add (text); }
        void playMixTrack (const SolvaranLibrary::Track&, int, double) override {}
        bool isTrackPlayingAtRate (const juce::String&, double) override { return false; }
        bool isTrackAvailable (const juce::String&) override { return true; }
        juce::var getTrackDragDescription (const juce::StringArray&) override { return {}; }
        bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&) override { return false; }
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
        void importPlaylistToLibrary (const juce::File&, std::function<void (bool)> onImported) override { onImported (false); }

        ThemeRig theme;
        juce::StringArray messages;
        bool chordOn = false;
    };
}
