#pragma once

#include "library/coordinator/SolvaranListingIndex.h"
#include "model/keys/KeyCharacterCatalog.h"
#include "model/keys/SolvaranModeRelation.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

/** How a key link opens the key guide: in its Major/minor view or in its advanced modes view. */
enum class SolvaranKeyGuideView : int
{
    majorMinor = 0,
    advancedModes = 1
};

/**
    What the key guide shows and how its selection and its sounding voicing move, without a
    display: the tonic orders, the texts of keys, the 24 cards' contents, the tracks that start or
    end in a key, and the places of key names inside a key link's text.

    Keys are Kv7Key values throughout (root counted from A, the mode table's numbering); the texts,
    names, wheel codes and characters come from the key vocabulary and the key-character reference.

    Message thread only (the state calls its voicing function synchronously).
*/
namespace SolvaranKeyGuide
{
    using State = SolvaranModeRelation::State;

    constexpr int numCards = 24;

    /** The modes in the order of the mode list and of the mode keyboard's white keys (C..B). */
    constexpr std::array<int, numKeyModes> modeListModes { 0, 4, 5, 2, 3, 1, 6 };

    /** Both tonic orders start at C. */
    constexpr std::array<int, numPitchClasses> chromaticRoots { 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2 };
    constexpr std::array<int, numPitchClasses> fifthsRoots { 3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1, 8 };

    /** "Major" for ionian, lydian, mixolydian and any mode outside 0..6; "minor" for the other four;
        empty for -1. */
    juce::String modeFamilyText (int mode);

    /** The minor-third modes (aeolian, dorian, phrygian, locrian). */
    bool isMinorFamily (int mode);

    /** The mode list's item text: "Major: Ionian", "minor: dorian", ... */
    juce::String modeListText (int mode);

    /** The mode of a mode-list id 1..7; dorian for anything else. */
    int modeForListId (int id);

    /** The mode-list id 1..7 of a mode; dorian's id for a mode outside 0..6. */
    int listIdForMode (int mode);

    bool isValidRoot (int root);
    bool isValidKey (State key);

    /** The displayed key name: "C Major" / "A minor" in the Major/minor view for ionian and aeolian,
        otherwise the root and the mode's display name ("D dorian"). Empty for a negative root. */
    juce::String keyLabel (const KeyCharacterCatalog& reference, State key, bool advancedModes);

    //==============================================================================
    /** One Library track that the guide can list. */
    struct KeyTrack
    {
        juce::String reference;
        juce::String path;
        juce::String title;
        juce::String source;
        State startKey;
        State endKey;
        double bpm = 0.0;
        double duration = 0.0;
        bool metadataOnly = false;
    };

    /** The Library listing as the guide's tracks, in order; tracks without a usable key (none, or
        only locrian keys) are left out. The listing's index, when it was made for planning from
        these tracks, gives their keys without reading every track's key texts again. Once `stop`
        is set (the window closing) it ends early with no tracks. */
    std::vector<KeyTrack> keyTracksFromLibrary (const std::vector<SolvaranLibrary::Track>& library,
                                                const SolvaranLibrary::ListingIndex* index = nullptr,
                                                const std::atomic<bool>* stop = nullptr);

    /** Indices of the tracks that start or end in the key, ascending; none for no key. */
    std::vector<int> matchingTrackIndices (const std::vector<KeyTrack>& tracks, State key);

    /** The start key's label and, when the end differs, an arrow and the end key's label. */
    juce::String relationLabel (const KeyCharacterCatalog& reference, const KeyTrack& track, bool advancedModes);

    /** The row's second line: the relation, the BPM and the duration. */
    juce::String trackDetailText (const KeyCharacterCatalog& reference, const KeyTrack& track, bool advancedModes);

    juce::String trackTooltip (const KeyCharacterCatalog& reference, const KeyTrack& track, bool advancedModes);

    /** The list's captions for the selected key's label. */
    juce::String tracksCaption (const juce::String& keyText);
    juce::String trackCountText (int count);
    juce::String emptyListMessage (const juce::String& keyText);

    //==============================================================================
    /** What one card shows. */
    struct CardContent
    {
        State key;
        juce::String title;
        const KeyCharacterEntry* entry = nullptr;
        bool minorFamily = false;
        bool selected = false;
        bool visible = false;
    };

    /** The tonic order in force: the fifths only in the advanced view with a non-zero order. */
    const std::array<int, numPitchClasses>& tonicOrderRoots (bool advancedModes, int tonicOrder);

    /**
        The guide's selection, view and voicing state. Every change that the page's controls make
        goes through here; the page then rebuilds its cards from it. The voicing function is called
        with (key, true) to sound a key and (key, false) to stop it.
    */
    class Selection
    {
    public:
        explicit Selection (const KeyCharacterCatalog& reference);

        /** Major/minor selection: an invalid root becomes C (and nothing scrolls), the mode its family. */
        void selectKey (State key);
        /** Advanced modes selection: a mode outside 0..6 becomes dorian, an invalid root C. */
        void selectModalKey (State key);

        void showMajorMinor();
        void showAdvancedModes();
        void setListMode (int mode);
        /** Returns whether the order changed while the cards show it (the advanced view). */
        bool setTonicOrder (int order);
        void selectCard (State key);
        /** A white key of the mode keyboard was clicked. */
        void selectModeFromKeyboard (int mode);

        void setVoicingFunction (std::function<void (State, bool)> function);
        bool hasVoicingFunction() const { return voicing != nullptr; }
        void toggleVoicing (State key);
        void stopVoicing();

        State selectedKey() const noexcept { return selected; }
        State soundingKey() const noexcept { return sounding; }
        bool advancedModes() const noexcept { return advanced; }
        int tonicOrder() const noexcept { return order; }
        int listMode() const noexcept { return mode; }
        bool pendingScroll = false;

        /** The 24 cards for the current view, mode, order and selection. */
        std::array<CardContent, numCards> cards() const;

        /** The mode the keyboard highlights. */
        int highlightedMode() const;

        /** The label of the selected key in the current view. */
        juce::String selectedLabel() const { return keyLabel (reference, selected, advanced); }

        /** Where the viewport scrolls to show the selected card, for a viewport and container
            height; -1 when the selected root is not in the order. */
        int scrollTarget (int viewportHeight, int containerHeight) const;

    private:
        void select (State key);
        State keepRoot (int mode) const;

        const KeyCharacterCatalog& reference;
        State selected { 3, 0 };
        State sounding;
        bool advanced = false;
        int order = 0;
        int mode = 4;
        std::function<void (State, bool)> voicing;
    };

    //==============================================================================
    /** One key name found in a key link's text: a range of characters and its key. */
    struct LinkRange
    {
        int start = 0;
        int length = 0;
        State key;
    };

    /** Finds each key's name in the text in turn (root and mode word, without the wheel code), each
        search from where the previous one ended. In the Major/minor view ionian reads "Major" and
        aeolian "minor". A key whose word is missing gets no range. */
    std::vector<LinkRange> findKeyLinks (const juce::String& text, const std::vector<State>& keys, SolvaranKeyGuideView view);

    /** The keys that a Library or Mix track's key text names: its start key and a different end key. */
    std::vector<State> trackLinkKeys (const SolvaranLibrary::Track& track);

    /** The view a track's key links open: Major/minor for tracks under the major/minor key model. */
    SolvaranKeyGuideView trackLinkView (const SolvaranLibrary::Track& track);
}
