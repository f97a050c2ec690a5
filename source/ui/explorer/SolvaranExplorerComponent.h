#pragma once

#include "ui/explorer/SolvaranGemFinderGuide.h"
#include "ui/explorer/SolvaranGemFinderRows.h"
#include "ui/shared/SolvaranButtons.h"

#include <zov_common/zov_common.h>

/**
    The Rev Azodev: a full-page panel of the Mix page that lists unused Library tracks that could
    follow one tracklist track (the source). The user shapes the guide target with a key circle
    (the incoming parent key), five mode buttons and a one-octave piano, can sustain the guide
    chord, audition the source and the candidates, and place a candidate after the source.

    The panel never reaches the planner, the Mix document or the audio engine: all of that goes
    through its Host (the Mix page). The guide arithmetic is SolvaranGemFinder::Guide's. The host
    answers a candidate request later with setCandidates(). Message thread only.
*/
class SolvaranExplorerComponent : public juce::Component,
                                  public juce::DragAndDropContainer,
                                  public juce::ListBoxModel
{
public:
    using CandidateRow = SolvaranGemFinder::CandidateRow;

    struct Host
    {
        virtual ~Host() = default;
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        virtual juce::String describeKey (int root, int mode) = 0;
        virtual void stopChordPreview() = 0;
        virtual void refreshGemFinderCandidates (const KeyChord& guide) = 0;
        virtual void auditionTrack (const juce::String& reference) = 0;
        virtual bool isTrackAvailable (const juce::String& reference) = 0;
        virtual juce::var getTrackDragDescription (const juce::StringArray& references) = 0;
        /** A drag of these tracks has started: what it will hand to another program may be made ready. */
        virtual void trackDragStarted (const juce::var& /*description*/) {}
        virtual bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                                               bool& canMoveFiles) = 0;
        virtual int getMixTrackCount() = 0;
        virtual void placeGemFinderCandidate (const juce::String& reference, int placement) = 0;
        virtual void setChordPreview (const std::array<bool, 12>& notes, int root, bool playing, float levelDb) = 0;
    };

    /** The key circle: twelve parent keys in fifths, A at the top; a click picks the incoming parent. */
    class CircleComponent : public juce::Component
    {
    public:
        explicit CircleComponent (SolvaranExplorerComponent& owner) : panel (owner) {}
        juce::Point<float> keyPosition (int pitchClass) const;
        /** The dot of a key, its ring drawn on its edge; neighbouring dots stand apart at any size. */
        juce::Rectangle<float> keyBounds (int pitchClass) const;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        SolvaranExplorerComponent& panel;
    };

    /** One octave from the guide root; a click toggles a note of the guide. */
    class PianoComponent : public juce::Component
    {
    public:
        explicit PianoComponent (SolvaranExplorerComponent& owner) : panel (owner) {}
        juce::Rectangle<float> keyBounds (int note) const;
        int pitchClassAt (juce::Point<float> position) const;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        int firstNote() const;
        SolvaranExplorerComponent& panel;
    };

    /** `chordLevel` may be null (no slider attachment then). */
    SolvaranExplorerComponent (Host& host, juce::AudioParameterFloat* chordLevel);
    ~SolvaranExplorerComponent() override;

    void setSourceTrack (int slot, const SolvaranLibrary::Track& track, Kv7Key outgoingKey);
    void updateGuideControls (bool refreshCandidates);
    void setCandidates (std::vector<CandidateRow> rows, bool hasMore);
    void setChordPlaying (bool playing);
    void updatePlacementButton();
    /** Closes the panel: stops the chord, empties the list, forgets the source and hides. */
    void resetChordButton();

    // Guide operations
    void selectTargetMode (int mode);
    void selectIncomingParent (int pitchClass);
    void broadenGuide();
    void narrowGuide();
    void toggleGuideNote (int pitchClass);
    void retargetToCandidate (int row);
    void updateModeButtons();
    void showCandidatePlacementMenu (int row);

    int getSourceSlot() const noexcept                        { return sourceSlot; }
    const KeyChord& getGuide() const noexcept                 { return guideState.chord; }
    const SolvaranGemFinder::Guide& getGuideState() const noexcept { return guideState; }
    const std::vector<CandidateRow>& getCandidates() const noexcept { return candidates; }
    bool isChordPlaying() const noexcept                      { return chordPlaying; }

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    juce::String getTooltipForRow (int row) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                               bool& canMoveFiles) override;

    /** The detail line of a candidate row. */
    static juce::String detailText (const CandidateRow& row);

    // The panel's widgets, reachable for layout checks and tests.
    CircleComponent circle { *this };
    PianoComponent piano { *this };
    juce::Label titleLabel, subtitleLabel;
    SolvaranTextButton backButton { "BACK TO MIX", SolvaranTextButton::SubpageRole::goesBack };
    juce::Label guideSummaryLabel;
    juce::Label targetLabel;
    SolvaranTextButton fewerButton { "Fewer Notes" }, moreButton { "More Notes" }, chordButton { "Play Chord" };
    juce::Slider levelSlider;
    juce::Label listTitleLabel, countLabel;
    juce::ListBox list { "Gem candidates", this };
    /** Over the list while it is empty: why nothing is listed. */
    juce::Label emptyLabel;
    /** Beside Play Candidate: why the selected candidate cannot be auditioned. */
    juce::Label auditionReasonLabel;
    SolvaranTextButton playTrackButton { "Play Mix Track" }, playCandidateButton { "Play Candidate" }, addButton { "Add to Mix" };
    std::array<std::unique_ptr<SolvaranTextButton>, 5> modeButtons;

private:
    friend class CircleComponent;
    friend class PianoComponent;

    juce::Colour theme (ThemeColour) const;
    const CandidateRow* rowAt (int row) const;
    const CandidateRow* selectedCandidate() const;
    void sendChordPreview();
    void stopChord();

    Host& host;
    SolvaranGemFinder::Guide guideState;
    std::vector<CandidateRow> candidates;
    int sourceSlot = -1;
    bool chordPlaying = false;
    bool hasMoreCandidates = false;
    juce::Font titleFont, rowTitleFont, smallFont;
    juce::Rectangle<int> leftPanelArea, rightPanelArea;
    std::unique_ptr<juce::SliderParameterAttachment> levelAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaranExplorerComponent)
};
