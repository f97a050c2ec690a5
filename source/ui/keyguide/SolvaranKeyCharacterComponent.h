#pragma once

#include "ui/keyguide/SolvaranKeyGuideLogic.h"
#include "ui/shared/SolvaranButtons.h"

#include <zov_common/zov_common.h>

/**
    The KEY GUIDE page: the twelve tonics of the Major/minor view or of one advanced mode as cards
    with their wheel codes and characters, the mode keyboard, the chord buttons that sound a key's
    modal voicing, and the Library tracks that start or end in the selected key with the buttons
    that place one in the Mix.

    Everything that leaves the page (back, preview, placement, voicing) goes through the callbacks
    the window installs; a callback that is not installed does nothing and leaves its buttons
    disabled. Message thread only.
*/
class SolvaranKeyCharacterComponent : public juce::Component, private juce::ListBoxModel
{
public:
    using State = SolvaranModeRelation::State;
    using KeyTrack = SolvaranKeyGuide::KeyTrack;

    /** The texts and flags of the Mix page's placement of one Library track. */
    struct Placement
    {
        juce::String addLabel, addTooltip, addMenuText, replaceMenuText, replaceTooltip;
        bool canAdd = true;
        bool canReplace = false;
    };

    /** One key tile: title, character, a chord button; reports clicks. */
    class EntryCard : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        class ChordButton : public juce::Button
        {
        public:
            explicit ChordButton (EntryCard& owner);
            void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

        private:
            EntryCard& card;
        };

        EntryCard();

        void setEntry (const KeyCharacterEntry* entry, const juce::String& title);
        void setFonts (const juce::Font& titleFont, const juce::Font& descriptionFont);
        void setSelected (bool shouldBeSelected);
        void setKey (State newKey);
        void setVoicingActive (bool active);
        void setAccentColour (juce::Colour colour) { accentColour = colour; }
        void playChord();

        State getKey() const noexcept { return key; }
        bool isSelected() const noexcept { return selected; }
        bool isVoicingActive() const noexcept { return voicingActive; }
        juce::String getTitle() const { return titleLabel.getText(); }
        juce::Colour getAccentColour() const noexcept { return accentColour; }

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void (State)> onSelect;
        std::function<void (State)> onChord;
        ChordButton chordButton { *this };

    private:
        void updateChordTooltip();

        juce::Label titleLabel;
        juce::String description;
        juce::Font descriptionFont;
        juce::Rectangle<int> descriptionArea;
        juce::Colour accentColour { 0x00000000 };
        State key;
        bool selected = false;
        bool voicingActive = false;
    };

    /** The C major octave whose white keys pick the seven modes. */
    class ModeReferenceComponent : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit ModeReferenceComponent (SolvaranKeyCharacterComponent& owner);

        void setHighlightedMode (int mode);
        int getHighlightedMode() const noexcept { return highlightedMode; }
        /** The white key 0..6 under the point, or -1 (outside, or on a black key). */
        int keyIndexAt (juce::Point<int> point) const;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        SolvaranKeyCharacterComponent& page;
        int highlightedMode = 4;
    };

    explicit SolvaranKeyCharacterComponent (PluginLookAndFeelManager& manager,
                                            const KeyCharacterCatalog& reference = keyCharacterReference());
    ~SolvaranKeyCharacterComponent() override;

    void setHeader (const juce::String& parentPage);
    void selectKey (State key);
    void selectModalKey (State key);
    void setTonicOrder (int order);
    void setLibraryTracks (const std::vector<SolvaranLibrary::Track>& library, const SolvaranLibrary::ListingIndex* index = nullptr);
    /** The library's keyed tracks, as keyTracksFromLibrary makes them (made away from the message
        thread at a large library). */
    void setKeyTracks (std::vector<KeyTrack> keyTracks);
    void setHostCallbacks (std::function<void (const KeyTrack&)> trackSelected,
                           std::function<void (const KeyTrack&, const juce::String& path, bool metadataOnly)> previewTrack,
                           std::function<void (const juce::String& reference, int placement)> placeTrack);
    void setModalVoicingCallback (std::function<void (State, bool)> callback);
    void setPlacementOptions (const Placement& options);
    void selectModeFromKeyboard (int mode);
    void toggleModalVoicing (State key);
    void stopModalVoicing();

    juce::String keyLabel (State key) const;

    // Reached by the window's wiring and the tests.
    const SolvaranKeyGuide::Selection& getSelection() const noexcept { return selection; }
    const std::vector<KeyTrack>& getTracks() const noexcept { return tracks; }
    const std::vector<int>& getRows() const noexcept { return rows; }
    EntryCard& getCard (int index) { return *cards[(size_t) index]; }
    juce::ListBox& getTrackList() noexcept { return trackList; }

    std::function<void()> onBack;

    SolvaranTextButton backButton { "BACK", SolvaranTextButton::SubpageRole::goesBack };
    juce::Label titleLabel, subtitleLabel;
    SolvaranTextButton majorMinorButton { "Major / minor" }, advancedModesButton { "ADVANCED MODES" };
    juce::Label modeLabel;
    juce::ComboBox modeList;
    juce::Label referenceLabel, leftCaption, rightCaption;
    SolvaranTextButton chromaticButton { "CHROMATIC" }, fifthsButton { "FIFTHS" };
    juce::Viewport cardViewport;
    ModeReferenceComponent modeKeyboard { *this };
    juce::Label tracksCaption, trackCount;
    juce::ListBox trackList { "Key tracks" };
    juce::Label emptyMessage;
    SolvaranTextButton addButton { "Add to Mix" }, replaceButton { "Replace" };

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    /** Gives the cards the accents of a new theme. */
    void lookAndFeelChanged() override;

private:
    // juce::ListBoxModel
    int getNumRows() override { return (int) rows.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    const KeyTrack* trackForRow (int row) const;
    void setAdvancedModes (bool on);
    void rebuildCards();
    /** The theme's accent on Major-family cards and its second accent on minor-family ones. */
    void applyCardColours();
    void refreshVoicingFlags();
    void refreshMatchingTracks();
    void updateAddButtons();
    void placeSelected (int placement);
    void scrollToSelectedCard();

    PluginLookAndFeelManager& lookAndFeelManager;
    const KeyCharacterCatalog& reference;
    SolvaranKeyGuide::Selection selection { reference };

    std::function<void (const KeyTrack&)> onTrackSelected;
    std::function<void (const KeyTrack&, const juce::String&, bool)> onPreviewTrack;
    std::function<void (const juce::String&, int)> onPlaceTrack;
    Placement placement;

    std::vector<KeyTrack> tracks;
    std::vector<int> rows;

    juce::Font headingFont, rowFont, smallFont, cardTitleFont;
    juce::Rectangle<int> contentPanel, lowerArea;
    int dividerX = 0;
    bool updatingControls = false;

    juce::Component cardContainer;
    std::array<std::unique_ptr<EntryCard>, SolvaranKeyGuide::numCards> cards;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranKeyCharacterComponent)
};
