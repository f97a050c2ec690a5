#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "ui/mix/SolvaranMixPageLogic.h"

#include <atomic>
#include <functional>

/**
    The planning settings commands of the Mix page and the texts of the controls that show them:
    the choosers and toggles of the settings page, the pitch range and the BPM allowances, the key
    model and key profile, the Mix BPM field with the host tempo, the loudness target, the allowed
    roots and modes, and the Mix source (imported playlist or library groups).

    Each command edits the logic's current Mix in place and records one named revision through the
    logic (commitRevision or commitTransitionChange), so undo, saving and the refresh of the page
    are the logic's. Nothing here draws: the page calls the commands from its controls and writes
    the texts into them.

    Message thread only; it keeps a reference to the logic, which must outlive it.
*/
class SolvaranPlanningSettings
{
public:
    explicit SolvaranPlanningSettings (SolvaranMixPageLogic& logic);

    //==============================================================================
    // Commands. Chooser commands take the chooser's selected id (1 = the first item).

    void setSearchQuality (int selectedId);
    void setKeyChangePolicy (int selectedId);
    void setKeyMatching (int selectedId);
    void setBpmMatching (int selectedId);
    void setDetailRanking (bool on);
    void setHalfDoubleTimeMatching (bool on);
    void setPitchRange (int semitones);

    /** A BPM allowance slider moved: `fromMixBpm` names the "From Mix BPM" slider. While the mouse
        is down (`dragging`) the value is shown but not recorded; finishBpmLimitDrag() records it. */
    void setBpmLimits (bool fromMixBpm, double value, bool dragging);
    void finishBpmLimitDrag();

    void setKeyModel (int selectedId);
    /** Stores a normalised key profile; false when it equals the Mix's or the Mix cannot take a
        revision now (nothing recorded; the status line says why). */
    bool setKeyProfile (const KeyProfile& profile);

    /** The Mix BPM field's text after Return or focus loss. */
    void setMixBpm (const juce::String& text);
    /** The Host toggle was clicked (its parameter already switched). */
    void setFollowHostTempo (bool on);
    /** The loudness target slider; records only when asked (a finished drag or a click). */
    void setLoudnessTarget (bool record, double value);

    /** Root i (mode m) switched on or off by its toggle; false when refused because it was the last
        one allowed (the toggle must be set back on). */
    bool toggleRoot (int root, bool on);
    bool toggleMode (int mode, bool on);
    void enableAllRoots();
    void enableAllModes();

    //==============================================================================
    // Mix source

    /** The window's library groups, kept by the logic (which prunes the Mix's group filter). */
    void setLibraryGroups (std::vector<SolvaranLibrary::Group> groups) { logic.setLibraryGroups (std::move (groups)); }
    bool hasLibraryGroups() const noexcept { return logic.hasLibraryGroups(); }
    const std::vector<SolvaranLibrary::Group>& getLibraryGroups() const noexcept { return logic.getLibraryGroups(); }

    /** The imported playlist is the source (it has paths and the Mix uses it). */
    bool usesImportedPlaylist();
    void useImportedPlaylist();
    /** The keys confirmed in the library group dialog. */
    void applyChosenGroups (const juce::StringArray& chosen);

    juce::String sourceCaption();
    juce::String sourceTooltip();
    /** The tooltip with a ready-track count worked out before (see readyTrackInput). */
    juce::String sourceTooltip (int readyTracks);
    /** Listing tracks that generation could use now: tempo, allowed keys, source, key change policy. */
    int readyTrackCount();

    /** What the ready-track count is worked out from, copied so that another thread can count:
        at a large library counting held the host's thread at every refresh of the page. */
    struct ReadyTrackInput
    {
        SolvaranMixPlanner::LibrarySnapshot listing;
        SolvaranMixPageLogic::ListingIndex index;
        SolvaranMixPlanner::Strategy plan;
        juce::StringArray groupKeys;
        bool playlist = false;
        std::vector<juce::String> playlistPaths, lockedPaths;
        std::optional<double> mixBpm;
        KeyChangePolicy splitPolicy {};
    };

    ReadyTrackInput readyTrackInput();
    /** The ready-track count of the input; any thread. Once `stop` is set (the page closing) it
        ends early with 0. */
    static int countReadyTracks (const ReadyTrackInput& input, const std::atomic<bool>* stop = nullptr);

    //==============================================================================
    // Texts

    static juce::String formatMixBpmText (double bpm, BpmStrategy strategy);
    juce::String mixBpmFieldText();
    juce::String mixBpmPlaceholder();
    juce::String mixBpmTooltip();

    /** "12 roots / 6 modes". */
    static juce::String describeAllowedKeys (std::uint16_t roots, std::uint8_t modes);
    static juce::String allowedKeysSummary (std::uint16_t roots, std::uint8_t modes);
    /** "4 BPM". */
    static juce::String bpmValueText (double value);
    /** The allowance padded to two characters, then " BPM". */
    static juce::String allowanceValueText (int value);
    /** The tooltips of the two allowance sliders for the current BPM rule. */
    juce::String adjustmentTooltip();
    juce::String differenceTooltip();

    static juce::String bpmDescription (int strategy);
    static juce::String keyModelDescription (int model);
    static juce::String keyMatchingDescription (int scope);
    static juce::String relationshipDescription (int scope, int policy);
    static juce::String searchQualityDescription (int mode);

    /** Root names with flats, bit 0 (A) to bit 11 (Ab); mode names of bits 0..5. */
    static juce::String rootName (int root);
    static juce::String modeName (int mode);

private:
    SolvaranMixDocument::Settings& settings() { return logic.document().settings; }
    SolvaranMixPlanner::Strategy& strategy()  { return settings().strategy; }
    void storeChooser (int selectedId, int count, const std::function<void (int)>& store, bool profileChange,
                       const juce::String& label, SolvaranMixPageLogic::Parts partsAfter);
    void setAllowedKeys();
    /** Switches one bit of a key mask unless that leaves no bit set. */
    template <typename Mask>
    bool toggleKeyBit (Mask& mask, int bit, bool on, const char* lastOneMessage);
    juce::String groupName (const juce::String& key) const;
    juce::StringArray effectiveGroupNames();
    juce::String basisText();

    SolvaranMixPageLogic& logic;
};
