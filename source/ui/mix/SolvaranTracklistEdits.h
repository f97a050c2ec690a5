#pragma once

#include "ui/mix/SolvaranMixPageLogic.h"

#include <functional>

/**
    The hand edits of the Mix page's tracklist: adding and replacing library tracks, locks, the
    Intro and Closer roles, removing, excluding (from the whole Mix, a position or a segment),
    stepping a slot through its same-key choices, clearing, placing saved Gems, and the exclusion
    list's removals. Each edit stops a running generation, changes the session's document in place
    and records one named revision through the page logic.

    Pairs of tracks that become neighbours by hand get a transition record of their own ("Manual
    placement" when the rules do not accept them), so the tracklist can explain every transition.

    GUI-free; the page implements the Platform. Message thread only.
*/
class SolvaranTracklistEdits
{
public:
    struct Platform
    {
        virtual ~Platform() = default;
        virtual std::vector<int> selectedRows() = 0;
        /** Selects exactly these rows (none: deselects all) and scrolls the last one into view. */
        virtual void selectRowsAlone (const std::vector<int>& rows) = 0;
        virtual void showStatusMessage (const juce::String& text) = 0;
        /** An asynchronous warning box with the single button "OK". */
        virtual void showWarning (const juce::String& title, const juce::String& text) = 0;
        /** Turns the guide chord off and closes the Rev Azodev. */
        virtual void stopChordPreview() = 0;
        /** The exclusions page and the Exclusions button follow the document. */
        virtual void exclusionsChanged() = 0;
        virtual bool isTrackPlayingAtRate (const juce::String& path, double rate) = 0;
        virtual void playMixTrack (const SolvaranLibrary::Track& track, int row, double rate) = 0;
    };

    using Part = SolvaranMixPageLogic::RefreshPart;
    using Track = SolvaranLibrary::Track;

    SolvaranTracklistEdits (SolvaranMixPageLogic& logic, Platform& platform);

    //==============================================================================
    // Library tracks into the tracklist

    enum class AddMode { add = 0, replace = 1 };

    bool addOrReplaceTracks (const std::vector<Track>& tracks, AddMode mode);
    bool addLibraryTrack (const juce::String& reference, AddMode mode);

    /** How the add and replace commands read for `count` Library tracks, given the tracklist's
        selection: after one selected slot they insert after it (and one track may replace it),
        otherwise they append. The Library page's button and row menu and the key guide show these. */
    struct AddToMixActions
    {
        juce::String title, addTooltip, addText, replaceText, replaceTooltip;
        bool addEnabled = true;
        bool replaceEnabled = false;
    };

    AddToMixActions addToMixActions (int count);

    /** The BPM-rule or Allowed Keys refusal of a track at the comparison BPM; empty when it fits. */
    juce::String admissionRefusal (const Track& track, double comparisonBpm);

    //==============================================================================
    // Tracklist commands on the selected rows

    void setTrackLocks();
    void setTrackRole (bool intro, bool set);
    void removeTracks();
    void excludeTrack();
    /** The Clear Tracklist button's command once the user has confirmed. */
    void clearTracklist();
    void chooseSameKeyTrack (int slot, int direction);

    //==============================================================================
    // Same-key choices

    /** One list of references per slot (empty lists while the library is loading). */
    void rebuildSameKeyChoices();
    const std::vector<juce::StringArray>& getSameKeyChoices() const noexcept { return sameKeyChoices; }
    const juce::StringArray* sameKeyChoicesFor (int row) const;
    int sameKeyChoiceIndex (int row);

    //==============================================================================
    // Exclusions

    struct ExclusionEntry
    {
        juce::String reference;
        int firstSlot = 0, endSlot = 0;
        bool entireMix = false;
    };

    /** One row per scope: the Mix-wide references, then each reference's runs of adjacent slots. */
    static std::vector<ExclusionEntry> exclusionRows (const SolvaranMixDocument& document);
    static juce::String scopeText (const ExclusionEntry& entry);
    static juce::String scopeCountText (int rows);
    static bool hasExclusions (const SolvaranMixDocument& document);

    void excludeAtPosition (bool commit);
    void excludeFromSegment();
    /** Removes the scopes of the given rows of `rows` (stale rows are skipped); returns how many scopes lost an entry. */
    int removeExclusions (const std::vector<ExclusionEntry>& rows, const std::vector<int>& selected);
    /** The CLEAR ALL... command once confirmed; returns the number of stored entries removed. */
    int clearAllExclusions();

    //==============================================================================
    // Replacing one track by regeneration

    void replaceTrack();

    //==============================================================================
    // Saved Gems and stored incoming transitions

    /** The saved-Gem record of the transition into `row`; empty (no paths) for row 0 or a missing track. */
    SolvaranLibrary::SavedGem makeSavedGemForRow (int row);
    /** The "zov-solvaran-dj-gem-context" JSON of the transition into `row`. */
    juce::String writeGemContext (int row, const Track& source, const Track& destination);
    juce::var gemContextTrack (const Track& track, bool outgoing);

    bool placeSavedGem (const SolvaranLibrary::SavedGem& gem, int position, bool replace, const juce::String& prefix);
    bool insertGemPairAfterSelection (const SolvaranLibrary::SavedGem& gem);

    using TrackLookup = std::function<const Track* (const juce::String&)>;

    /** Stores the record of the transition into `row` with the origin, rank and Mix BPM. */
    static void refreshIncomingTransition (SolvaranMixDocument& document, int row, const TransitionEvaluation& evaluation,
                                           TransitionOrigin origin, int rank, double mixBpm, const TrackLookup& findTrack);
    /** After a generation: records each generated transition unless the slot already records that pair. */
    static void refreshIncomingTransitions (SolvaranMixDocument& document, const SolvaranMixPlanner::Result& result,
                                            const TrackLookup& findTrack);

    /** The pair as a normal transition, else as a locked pair explained as "Manual placement". */
    static TransitionEvaluation markManualPlacement (const Track& outgoing, const Track& incoming,
                                                     const SolvaranMixPlanner::Strategy& strategy, double mixBpm);

    /** Records the pairs that became neighbours since `before`. */
    void reevaluateTransitions (const SolvaranMixDocument& before);

private:
    std::optional<int> singleSelectedSlot();
    std::vector<int> selectedSlots();
    double comparisonBpm (const Track& first);
    void afterExclusionChange();
    void selectAfterRemoval (int firstRemoved);
    TrackLookup lookup() const;

    SolvaranMixPageLogic& logic;
    Platform& platform;
    std::vector<juce::StringArray> sameKeyChoices;
    std::vector<std::vector<juce::String>> sameKeyChoiceKeys;   // the path key of each choice
};
