#include "library/exchange/ExchangeFixtures.h"
#include "mix/documents/SolvaranMixRepository.h"
#include "ui/mix/MixPageTestFixtures.h"
#include "ui/mix/SolvaranMixShareServices.h"
#include "ui/mix/SolvaranTracklistEdits.h"
#include "ui/mix/SolvaranTracklistTooltips.h"

#include <gtest/gtest.h>

using namespace solvaran::test::mixpage;
using Edits = SolvaranTracklistEdits;
using Mode = Edits::AddMode;

namespace
{
    /** The page side of the edits over the logic's recorded selection and status line. */
    struct EditsPlatform : Edits::Platform
    {
        // Holds only a reference, so the recording platform has to outlive this object; the
        // fixtures declare it first for that reason.
        explicit EditsPlatform (RecordingPlatform& p) : page (p) {}

        // Reads the same vector that selectRowsAlone writes, so a row selected by one edit is the
        // input of the next edit unless the test overwrites it.
        std::vector<int> selectedRows() override                       { return page.selection; }
        void selectRowsAlone (const std::vector<int>& rows) override    { page.selection = rows; }
        void showStatusMessage (const juce::String& text) override     { page.messages.add (text); }
        // Title and text are joined into one entry, so the array size counts warnings and one
        // comparison covers both parts.
        void showWarning (const juce::String& title, const juce::String& text) override { warnings.add (title + ": " + text); }
        void stopChordPreview() override                               { ++chordStops; }
        void exclusionsChanged() override                              { ++exclusionUpdates; }
        // Reports nothing as playing, so the edits in these tests run as if no track were
        // sounding.
        bool isTrackPlayingAtRate (const juce::String&, double) override { return false; }
        void playMixTrack (const SolvaranLibrary::Track&, int, double) override {}

        RecordingPlatform& page;
        juce::StringArray warnings;
        int chordStops = 0, exclusionUpdates = 0;
    };

    /** A plug-in page with a routable library and the edits over it. */
    /** A plug-in page; given a data folder, an application page whose document worker saves its
        Mixes there, loaded before the test goes on. */
    struct EditPage
    {
        // The default empty File selects plug-in mode: session and logic below both test the
        // folder against juce::File(). A real folder gives the application mode, where Mixes are
        // written to disk.
        explicit EditPage (const juce::File& applicationFolder = {}) : folder (applicationFolder)
        {
            logic.initialise ({});

            if (! logic.isPlugIn())
            {
                // Both conditions are needed: a loaded document with an operation still pending
                // could change under the test's first edit.
                EXPECT_TRUE (pollUntil (logic, [this] { return logic.isMixDocumentLoaded() && ! logic.isDocumentOperationPending(); }));
            }

            useBenchmarkSettings (logic.document());
            // The requested track count, as typed text. Tests that generate rely on it when they
            // expect 12 slots and index rows up to 8.
            platform.tracksField = "12";
            logic.applyLibraryListing (library);
        }

        // Slots and exclusion lists identify a track by this reference key, so expected values are
        // built from it too.
        juce::String path (int index) const { return library[(size_t) index].referenceKey(); }
        size_t revisions()            { return session.history().revisions.size(); }
        // Takes the newest stored entry, not the one at the history's currentIndex. Tests that
        // care about the current revision index the list themselves.
        juce::String lastRevision()   { return session.history().revisions.back().action; }
        // With no messages yet the index is -1, for which juce::StringArray returns an empty
        // string, so a comparison fails cleanly instead of reading out of bounds.
        juce::String lastMessage() const    { return platform.messages[platform.messages.size() - 1]; }

        // Replaces the slots behind the edits' back. No revision is recorded, so a page filled
        // this way still has only its single starting revision.
        void setSlots (std::initializer_list<int> indices, bool locked = false)
        {
            logic.document().slots.clear();

            for (auto index : indices)
                logic.document().slots.push_back (slot (path (index), locked));
        }

        juce::StringArray slotPaths()
        {
            juce::StringArray paths;

            for (const auto& s : logic.document().slots)
                paths.add (s.path);

            return paths;
        }

        // With segment true the recorded action is "Regenerate Tracklist Segment", otherwise
        // "Generate Tracklist". The assertion inside ends only this helper, not the calling test,
        // so callers check the slots again before indexing them.
        void generate (bool segment)
        {
            logic.startGeneration (segment, false);
            ASSERT_TRUE (pollUntil (logic, [this] { return ! logic.isGenerating(); }));
        }

        // Members are initialised in declaration order, and each one below uses those above:
        // folder decides the mode of session and logic, and edits needs logic and editsPlatform.
        // Destruction runs in reverse, so the edits go before the logic they refer to. Reordering
        // these lines breaks both.
        const juce::File folder;
        RecordingPlatform platform;
        SolvaranMixSession session { folder == juce::File() ? SolvaranMixSession::hostProjectMode : 0 };
        Logic logic { platform, session, folder == juce::File(), folder };
        // Built before the constructor body runs, which is where it is first handed to the logic.
        // A test that alters these tracks has to apply the listing again.
        std::vector<SolvaranLibrary::Track> library = plannerLibrary (40);
        EditsPlatform editsPlatform { platform };
        Edits edits { logic, editsPlatform };
    };
}

TEST (TracklistEdits, AddReplaceRemoveAndSwitchAreOneNamedRevisionEach)
{
    EditPage page;
    auto& doc = page.logic.document();

    // Appending with nothing selected, inserting after the selected row, replacing the selected row.
    ASSERT_TRUE (page.edits.addLibraryTrack (page.path (0), Mode::add));
    EXPECT_EQ (page.lastRevision(), "Add Track to Tracklist");
    EXPECT_EQ (page.lastMessage(), "Added a locked track to the tracklist");
    // The added row becomes the selection, which is why the next add inserts after track 1 instead
    // of appending.
    EXPECT_EQ (page.platform.selection, std::vector<int> { 0 });

    ASSERT_TRUE (page.edits.addOrReplaceTracks ({ page.library[1], page.library[2] }, Mode::add));
    EXPECT_EQ (page.lastRevision(), "Add Tracks to Tracklist");
    EXPECT_EQ (page.lastMessage(), "Inserted 2 locked tracks after track 1");
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (0), page.path (1), page.path (2)));
    EXPECT_TRUE (std::all_of (doc.slots.begin(), doc.slots.end(), [] (const auto& s) { return s.locked; }));
    // Two tracks inserted after row 0 take rows 1 and 2, and only the last of them stays selected,
    // so a further add would continue behind it.
    EXPECT_EQ (page.platform.selection, std::vector<int> { 2 });

    // Excluded for the whole Mix first, so that the replacement has an exclusion to lift.
    doc.excludedPaths.add (page.path (5));
    // Selections are zero-based while messages count from one: row 1 is reported as track 2.
    page.platform.selection = { 1 };
    ASSERT_TRUE (page.edits.addLibraryTrack (page.path (5), Mode::replace));
    EXPECT_EQ (page.lastRevision(), "Replace Tracklist Track");
    EXPECT_EQ (page.lastMessage(), "Replaced track 2 with a locked track");
    EXPECT_EQ (doc.slots[1].path, page.path (5));
    EXPECT_TRUE (doc.excludedPaths.isEmpty()) << "a track placed by hand is allowed again";

    page.platform.selection = { 1, 2 };
    page.edits.removeTracks();
    EXPECT_EQ (page.lastRevision(), "Remove Mix Tracks");
    EXPECT_EQ (page.lastMessage(), "Removed 2 tracks from the Mix without excluding them; generation may add them again");
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (0)));
    // The removed rows were 1 and 2, so the selection falls back to row 0, the last row left.
    EXPECT_EQ (page.platform.selection, std::vector<int> { 0 });
    // The starting revision plus four edits: one add, one insert of two tracks, one replacement
    // and one removal of two rows. Counting tracks instead of edits would give 7.
    EXPECT_EQ (page.revisions(), 5u);

    // Each step is one revision: undoing once takes back exactly the removal.
    page.logic.undoOrRedo (false);
    // The replacement with track 5 is still in row 1, which shows that undo went back one step and
    // no further.
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (0), page.path (5), page.path (2)));

    // Refusals record nothing.
    const auto before = page.revisions();
    // Replacing needs exactly one target row, so an empty selection refuses before any slot is
    // touched.
    page.platform.selection = {};
    EXPECT_FALSE (page.edits.addLibraryTrack (page.path (3), Mode::replace));
    EXPECT_EQ (page.lastMessage(), "Select one Library track and one tracklist track to replace");
    EXPECT_FALSE (page.edits.addLibraryTrack ("/nowhere/gone.wav", Mode::add));
    EXPECT_EQ (page.lastMessage(), "That track is no longer available in the ready Library");
    // An empty track list is refused, and the removal after it has no selected rows to act on.
    // Neither may leave an empty revision behind.
    EXPECT_FALSE (page.edits.addOrReplaceTracks ({}, Mode::add));
    page.edits.removeTracks();
    EXPECT_EQ (page.revisions(), before);
}

TEST (TracklistEdits, TracksOutsideTheBpmRuleOrAllowedKeysAreRefusedWithAWarning)
{
    EditPage page;
    page.setSlots ({ 0 });
    // Copies of a library track with only the tempo changed. The reference key stays that of track
    // 3, so a refusal quoting 90.0 BPM shows that the edit judges the track it was given, not the
    // library's entry.
    auto slow = page.library[3];
    slow.bpm = 90.0;
    auto unknown = page.library[3];
    // Zero stands for an unknown tempo; the message must say that the track has no BPM rather than
    // quote 0.0.
    unknown.bpm = 0.0;

    const struct { const char* what; SolvaranLibrary::Track track; const char* status; } cases[] = {
        { "slow", slow, "planner-benchmark-3.wav is 90.0 BPM, which does not satisfy this Mix's Same Mix BPM rule at 128 BPM." },
        { "no BPM", unknown, "planner-benchmark-3.wav has no BPM, which does not satisfy this Mix's Same Mix BPM rule at 128 BPM." },
    };

    for (const auto& c : cases)
    {
        // Cleared for each case so that the count of exactly one warning belongs to this refusal
        // alone.
        page.editsPlatform.warnings.clear();
        EXPECT_FALSE (page.edits.addOrReplaceTracks ({ c.track }, Mode::add)) << c.what;
        EXPECT_EQ (page.lastMessage(), c.status) << c.what;
        ASSERT_EQ (page.editsPlatform.warnings.size(), 1) << c.what;
        // The status line carries the bare reason. The warning wraps the same reason in a title
        // and a hint on how to proceed.
        EXPECT_EQ (page.editsPlatform.warnings[0], juce::String ("Cannot add track to tracklist: ") + c.status
                                                   + "\n\nChange the Mix BPM or BPM rule, or choose another track.") << c.what;
    }

    // C is root 3 counted from A: without it every track of the library's first twelve is outside.
    page.logic.document().settings.strategy.allowedRoots = 4095 & ~(1 << 3);
    // A valid target row, so the refusal below comes from the key rule and not from a missing
    // selection.
    page.platform.selection = { 0 };
    page.editsPlatform.warnings.clear();
    EXPECT_FALSE (page.edits.addOrReplaceTracks ({ page.library[4] }, Mode::replace));
    EXPECT_EQ (page.lastMessage(), "planner-benchmark-4.wav is outside this Mix's Allowed Keys.");
    // The title follows the mode: a refused replacement says "replace" where the adds above said
    // "add".
    EXPECT_TRUE (page.editsPlatform.warnings[0].startsWith ("Cannot replace track: "));
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (0)));
    // One is the starting revision. Three refusals and the direct setup of the slots added nothing
    // to it.
    EXPECT_EQ (page.revisions(), 1u);
}

TEST (TracklistEdits, LockedTracksStayWhenTheirNeighbouringSegmentIsRegenerated)
{
    EditPage page;
    page.generate (false);
    ASSERT_EQ (page.logic.document().slots.size(), 12u);
    const auto generated = page.slotPaths();

    // Locking rows 3 to 5 of 12 splits the tracklist into three runs: 0 to 2 unlocked, 3 to 5
    // locked, 6 to 11 unlocked. Row 8, used next, lies in the last run.
    page.platform.selection = { 3, 4, 5 };
    page.edits.setTrackLocks();
    EXPECT_EQ (page.lastRevision(), "Lock Mix Tracks");

    // Excluding a track of the other segment at its position gives its regeneration work to do.
    page.platform.selection = { 8 };
    page.edits.excludeAtPosition (true);
    page.generate (true);
    // On failure the collected status messages are printed, since a refused or canceled generation
    // explains itself there.
    EXPECT_EQ (page.lastRevision(), "Regenerate Tracklist Segment") << page.platform.messages.joinIntoString ("\n");
    // The old track is excluded at this position, so the regenerated segment has to put a
    // different one in row 8. Without this check the lock checks below could pass on an unchanged
    // tracklist.
    EXPECT_NE (page.logic.document().slots[8].path, generated[8]);

    const auto after = page.slotPaths();
    ASSERT_EQ (after.size(), 12);

    for (int i : { 3, 4, 5 })
    {
        EXPECT_EQ (after[i], generated[i]) << i;
        EXPECT_TRUE (page.logic.document().slots[(size_t) i].locked) << i;
    }

    // Locking again a set that is all locked unlocks it and takes its roles away.
    page.logic.document().slots[3].intro = true;
    page.platform.selection = { 3, 4, 5 };
    page.edits.setTrackLocks();
    EXPECT_EQ (page.lastRevision(), "Unlock Mix Tracks");
    EXPECT_FALSE (page.logic.document().slots[3].locked);
    // Roles go together with the lock: a track that generation may replace cannot stay the Mix
    // intro.
    EXPECT_FALSE (page.logic.document().slots[3].intro);
}

TEST (TracklistEdits, IntroAndCloserRolesMoveAndTrimTheTracklist)
{
    EditPage page;
    page.setSlots ({ 0, 1, 2, 3 });

    page.platform.selection = { 2 };
    // The first argument picks the role, true for intro and false for closer; the second sets or
    // clears it.
    page.edits.setTrackRole (true, true);
    EXPECT_EQ (page.lastRevision(), "Set Mix Intro");
    EXPECT_EQ (page.lastMessage(), "Set track 1 as the Mix intro");
    // The intro moves to the front and the others keep their order: 0, 1, 2, 3 becomes 2, 0, 1, 3.
    // The selection follows the moved track to row 0.
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (2), page.path (0), page.path (1), page.path (3)));
    EXPECT_TRUE (page.logic.document().slots[0].intro && page.logic.document().slots[0].locked);
    EXPECT_EQ (page.platform.selection, std::vector<int> { 0 });

    // After the move, row 1 holds track 0, not track 1.
    page.platform.selection = { 1 };
    page.edits.setTrackRole (false, true);
    EXPECT_EQ (page.lastRevision(), "Set Mix Closer");
    // Nothing may follow a closer, so tracks 1 and 3 behind it are dropped: 2, 0, 1, 3 becomes 2,
    // 0.
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (2), page.path (0)));

    page.edits.setTrackRole (false, false);
    EXPECT_EQ (page.lastRevision(), "Clear Mix Closer");
    EXPECT_EQ (page.lastMessage(), "Cleared the Mix closer role");

    // Several selected rows: nothing happens.
    const auto revisions = page.revisions();
    // Row 0 is still the intro here, so a single selected row would have had a role to clear. Only
    // the second selected row makes this call do nothing.
    page.platform.selection = { 0, 1 };
    page.edits.setTrackRole (true, false);
    EXPECT_EQ (page.revisions(), revisions);
}

TEST (TracklistEdits, AnExcludedTrackIsLeftOutOfTheNextGeneration)
{
    EditPage page;
    page.generate (false);
    ASSERT_EQ (page.logic.document().slots.size(), 12u);
    const auto excluded = page.logic.document().slots[2].path;

    page.platform.selection = { 2 };
    // Works on the whole Mix: the path goes into the document's own exclusion list and the slot is
    // taken out, so 12 slots become 11 rather than one being refilled.
    page.edits.excludeTrack();
    EXPECT_EQ (page.lastRevision(), "Exclude Track from Mix");
    EXPECT_EQ (page.lastMessage(), "Excluded the track from this Mix");
    EXPECT_EQ (page.logic.document().excludedPaths, juce::StringArray (excluded));
    EXPECT_EQ (page.logic.document().slots.size(), 11u);
    // Row 2 is gone, so the selection steps back to row 1 and stays inside the shorter tracklist.
    EXPECT_EQ (page.platform.selection, std::vector<int> { 1 });
    EXPECT_EQ (page.editsPlatform.exclusionUpdates, 1);

    page.generate (false);
    EXPECT_EQ (page.lastRevision(), "Generate Tracklist");
    // An empty tracklist would satisfy the next check trivially, so the result must hold tracks
    // first.
    EXPECT_FALSE (page.logic.document().slots.empty());
    EXPECT_FALSE (page.slotPaths().contains (excluded));
}

TEST (TracklistEdits, ExclusionRowsMergeAdjacentPositionsAndRemoveByScope)
{
    EditPage page;
    page.setSlots ({ 0, 1, 2, 3, 4, 5 });
    auto& doc = page.logic.document();
    const auto x = page.path (20), y = page.path (21);

    // Three neighbouring slots share x and should merge into one row. Track y goes to slots 1 and
    // 3, which do not touch, so it should give two rows.
    for (int i : { 2, 3, 4 })
        doc.slots[(size_t) i].excludedPaths.add (x);

    doc.slots[1].excludedPaths.add (y);
    doc.slots[3].excludedPaths.add (y);
    doc.excludedPaths.add (page.path (22));

    const auto rows = Edits::exclusionRows (doc);
    // The Mix-wide row comes first, then rows ordered by the position they start at, with
    // different tracks interleaved. The literal is split after the dash's last byte because a hex
    // escape takes in every following hex digit and would swallow the 5.
    const struct { const char* scope; juce::String reference; } expected[] = {
        { "Entire Mix", page.path (22) },
        { "Position 2", y },
        { "Positions 3\xe2\x80\x93" "5", x },
        { "Position 4", y },
    };

    // Must stop the test on a mismatch, because the loop indexes the fixed expected array by the
    // number of rows returned.
    ASSERT_EQ (rows.size(), std::size (expected));

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The expected text has bytes beyond ASCII, so it must pass through CharPointer_UTF8; a
        // plain char pointer given to juce::String is expected to be ASCII.
        EXPECT_EQ (Edits::scopeText (rows[i]), juce::String (juce::CharPointer_UTF8 (expected[i].scope))) << i;
        EXPECT_EQ (rows[i].reference, expected[i].reference) << i;
    }

    EXPECT_EQ (Edits::scopeCountText (1), "1 exclusion scope");
    EXPECT_EQ (Edits::scopeCountText (4), "4 exclusion scopes");

    // The three-position row empties all three lists as one scope.
    EXPECT_EQ (page.edits.removeExclusions (rows, { 2 }), 1);
    // The return value and the wording count rows, not stored entries: three lists lost x, yet it
    // is reported as one removed exclusion.
    EXPECT_EQ (page.lastRevision(), "Remove Mix Exclusion");
    EXPECT_EQ (page.lastMessage(), "Removed one Mix exclusion");
    EXPECT_FALSE (doc.slots[2].excludedPaths.contains (x) || doc.slots[4].excludedPaths.contains (x));

    // A stale row beyond a shrunken tracklist removes nothing and says nothing.
    const auto revisions = page.revisions();
    const auto messages = page.platform.messages.size();
    // Covers two kinds of stale input at once: a row for slots 8 to 10 when only six exist, and
    // index 7 into a list holding a single row. Both are skipped, and a result of 0 also means no
    // revision and no message.
    EXPECT_EQ (page.edits.removeExclusions ({ { y, 8, 10, false } }, { 0, 7 }), 0);
    EXPECT_EQ (page.revisions(), revisions);
    EXPECT_EQ (page.platform.messages.size(), messages);

    // Clearing counts stored entries: one Mix-wide and y at two positions.
    EXPECT_EQ (page.edits.clearAllExclusions(), 3);
    EXPECT_EQ (page.lastRevision(), "Clear Mix Exclusions");
    EXPECT_EQ (page.lastMessage(), "Cleared 3 Mix exclusions");
    EXPECT_FALSE (Edits::hasExclusions (doc));
}

TEST (TracklistEdits, PositionAndSegmentExclusionsReleaseTheTracksTheyName)
{
    EditPage page;
    // All four slots start locked, so that the release of individual slots can be seen.
    page.setSlots ({ 0, 1, 2, 3 }, true);
    auto& doc = page.logic.document();
    doc.slots[0].intro = true;

    page.platform.selection = { 0 };
    page.edits.excludeAtPosition (true);
    EXPECT_EQ (page.lastRevision(), "Exclude Track at Mix Position");
    EXPECT_EQ (doc.slots[0].excludedPaths, juce::StringArray (page.path (0)));
    // A lock or role would hold the slot to the very track just excluded there, so both are
    // released along with the exclusion.
    EXPECT_FALSE (doc.slots[0].locked || doc.slots[0].intro || doc.slots[0].closer);

    // A locked segment: only the slot holding the track is released, the others keep their lock.
    page.platform.selection = { 2 };
    page.edits.excludeFromSegment();
    EXPECT_EQ (page.lastRevision(), "Exclude Track from Mix Segment");

    // Row 0 was unlocked by the previous step, so the locked run around row 2 covers only rows 1
    // to 3, and the exclusion goes to exactly those.
    for (int i : { 1, 2, 3 })
        EXPECT_TRUE (doc.slots[(size_t) i].excludedPaths.contains (page.path (2))) << i;

    EXPECT_FALSE (doc.slots[2].locked);
    EXPECT_TRUE (doc.slots[1].locked && doc.slots[3].locked);
    const auto rows = Edits::exclusionRows (doc);
    // One row for track 0 at position 1 and one merged row for track 2. Slots 1 to 3 read as
    // positions 2 to 4 in the text.
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (Edits::scopeText (rows[1]), juce::String (juce::CharPointer_UTF8 ("Positions 2\xe2\x80\x93" "4")));
}

TEST (TracklistEdits, SameKeyChoicesStepThroughTracksInTheSlotsKey)
{
    EditPage page;
    page.setSlots ({ 0, 1, 2 });
    // The choices are derived from the current slots and library, so they are rebuilt after the
    // slots were written directly and before any are looked up.
    page.edits.rebuildSameKeyChoices();
    const auto* choices = page.edits.sameKeyChoicesFor (1);
    ASSERT_NE (choices, nullptr);
    // With a single choice the step would wrap back to the same track, and the checks below would
    // prove nothing.
    ASSERT_GE (choices->size(), 2);
    const auto index = page.edits.sameKeyChoiceIndex (1);
    ASSERT_GE (index, 0);
    // The step wraps at the end of the list. With 5 choices and the current track at index 4, the
    // next index is 5 % 5 = 0, and the message counts from one and says "1 of 5".
    const auto next = (*choices)[(index + 1) % choices->size()];

    page.edits.chooseSameKeyTrack (1, +1);
    EXPECT_EQ (page.lastRevision(), "Choose Same-Key Mix Track");
    EXPECT_EQ (page.logic.document().slots[1].path, next);
    EXPECT_EQ (page.lastMessage(), "Track 2: " + page.logic.findTrack (next)->fileName + " | same-key choice "
                                   + juce::String ((index + 1) % choices->size() + 1) + " of " + juce::String (choices->size()));

    // A locked slot and a slot outside the tracklist do not move.
    const auto revisions = page.revisions();
    // Row 0 fails on its lock and row 7 because only three slots exist. Neither may record a
    // revision.
    page.logic.document().slots[0].locked = true;
    page.edits.chooseSameKeyTrack (0, +1);
    page.edits.chooseSameKeyTrack (7, -1);
    EXPECT_EQ (page.revisions(), revisions);
}

TEST (TracklistEdits, ASavedGemIsPlacedAsALockedPairWithItsOwnRecord)
{
    EditPage page;
    page.setSlots ({ 0, 1, 2 });
    SolvaranLibrary::SavedGem gem;
    gem.sourcePath = page.path (5);
    gem.destinationPath = page.path (6);
    gem.sourceFileName = "planner-benchmark-5.wav";
    gem.destinationFileName = "planner-benchmark-6.wav";
    gem.rank = 4;

    // Inserting after a selection has no default place: without a selected row it refuses instead
    // of appending to the end.
    page.platform.selection = {};
    EXPECT_FALSE (page.edits.insertGemPairAfterSelection (gem));
    EXPECT_EQ (page.lastMessage(), "Select a Mix track before choosing an insertion point");

    page.platform.selection = { 0 };
    ASSERT_TRUE (page.edits.insertGemPairAfterSelection (gem));
    EXPECT_EQ (page.lastRevision(), "Place Gem Transition");
    EXPECT_EQ (page.lastMessage(), "Inserted saved Gem pair after track 1. Both tracks are locked");
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (0), page.path (5), page.path (6), page.path (1), page.path (2)));
    // The pair takes rows 1 and 2, and the destination, its second track, ends up selected.
    EXPECT_EQ (page.platform.selection, std::vector<int> { 2 });

    const auto& destination = page.logic.document().slots[2];
    EXPECT_TRUE (page.logic.document().slots[1].locked && destination.locked);
    // The record sits on the destination slot because it describes the transition coming into that
    // track. The source slot therefore carries none of what is checked here.
    ASSERT_TRUE (destination.transitionProvenance.has_value());
    EXPECT_EQ (destination.transitionProvenance->origin, TransitionOrigin::savedGem);
    EXPECT_EQ (destination.transitionProvenance->gemRank, 4);
    EXPECT_EQ (destination.approvedIncomingPath, page.path (5));

    // Placing it again moves the pair rather than doubling it.
    ASSERT_TRUE (page.edits.placeSavedGem (gem, page.logic.slotCount(), false, "Appended saved Gem pair"));
    // The index passed was 5, counted with the old pair still in place. Once that pair is lifted
    // out only three slots remain, and it lands in rows 3 and 4.
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (0), page.path (1), page.path (2), page.path (5), page.path (6)));

    const auto revisions = page.revisions();
    // A pair whose source and destination are the same track is no transition and is refused, even
    // though the track itself is available.
    auto self = gem;
    self.destinationPath = gem.sourcePath;
    EXPECT_FALSE (page.edits.placeSavedGem (self, 0, false, "x"));
    EXPECT_EQ (page.lastMessage(), "Could not place the saved gem in Mix");

    auto missing = gem;
    missing.destinationPath = "/gone/b.wav";
    missing.destinationFileName = "b.wav";
    EXPECT_FALSE (page.edits.placeSavedGem (missing, 0, true, "x"));
    // Only the track that cannot be found is named, by the file name stored in the gem; the source
    // is present and goes unmentioned.
    EXPECT_EQ (page.lastMessage(), "Cannot use saved gem in Mix; unavailable or incomplete: b.wav");
    EXPECT_EQ (page.revisions(), revisions);
}

TEST (TracklistEdits, HandPlacedPairsTheRulesRejectAreMarkedAsManualPlacement)
{
    const auto library = plannerLibrary (40);
    SolvaranMixDocument doc;
    useBenchmarkSettings (doc);
    int rejected = 0;

    // Starts behind the library's first twelve tracks, which share a root with track 0, to reach
    // pairs that the rules turn down.
    for (size_t i = 12; i < library.size(); ++i)
    {
        const auto plain = evaluateTransition (library[0], library[i], doc.settings.strategy,
                                               SolvaranMixPlanner::TransitionKind::normal, {}, 128.0);
        const auto marked = Edits::markManualPlacement (library[0], library[i], doc.settings.strategy, 128.0);

        if (plain.compatible)
        {
            // A pair the rules accept keeps its own explanation; the manual mark is only for pairs
            // they reject.
            EXPECT_EQ (marked.explanation, plain.explanation) << i;
            continue;
        }

        ++rejected;
        EXPECT_TRUE (marked.explanation.startsWith ("Manual placement")) << marked.explanation;
    }

    // Keeps the loop from passing without ever testing a mark, should the fixture's tracks all
    // become compatible.
    EXPECT_GT (rejected, 0) << "the fixture needs a pair the steady profile rejects";
}

TEST (TracklistEdits, AReplacementThatCannotRegenerateLeavesTheMixAsItWas)
{
    EditPage page;
    page.setSlots ({ 0, 1, 2 });
    // A copy, not a reference, since the live document is compared with it after the edit.
    const auto before = page.logic.document();
    page.logic.clearLibraryListingReady();

    page.platform.selection = { 1 };
    page.edits.replaceTrack();
    EXPECT_EQ (page.lastMessage(), "The mix library is still loading");
    // Replacing normally excludes the old track at its position before regenerating. Comparing the
    // whole document shows that the refusal came with no such exclusion left behind.
    EXPECT_TRUE (page.logic.document() == before);
    EXPECT_EQ (page.revisions(), 1u);
}

TEST (TracklistEdits, AReplacementIsOneRevisionHoldingTheExclusionAndTheNewTrack)
{
    EditPage page;
    page.generate (false);
    ASSERT_EQ (page.logic.document().slots.size(), 12u);
    const auto replaced = page.logic.document().slots[4].path;
    const auto revisions = page.revisions();

    page.platform.selection = { 4 };
    page.edits.replaceTrack();
    ASSERT_TRUE (pollUntil (page.logic, [&] { return ! page.logic.isGenerating(); }));

    // Exactly one more, although the edit works in two stages: the exclusion when it starts and
    // the new track when generation ends. Two revisions would let an undo stop halfway.
    EXPECT_EQ (page.revisions(), revisions + 1);
    EXPECT_EQ (page.lastRevision(), "Replace Mix Track");
    EXPECT_NE (page.logic.document().slots[4].path, replaced);
    EXPECT_TRUE (page.logic.document().slots[4].excludedPaths.contains (replaced));

    page.logic.undoOrRedo (false);
    // One undo has to bring the old track back, which it can do only if the exclusion was not
    // recorded as a step of its own.
    EXPECT_EQ (page.logic.document().slots[4].path, replaced);
}

// The Library's Add and the Gems page's placement reach the page while a replacement
// regenerates; they stop it. Their edit stays on the page and in the recorded Mix alike, and the
// replacement's exclusion goes: in the plug-in's host project and in the application's saved Mix.
TEST (TracklistEdits, AnEditMadeWhileAReplacementRegeneratesIsKeptAndRecorded)
{
    struct Case
    {
        const char* command;
        // Receives a library path that is not yet in the tracklist, and returns whether the edit
        // was accepted.
        std::function<bool (EditPage&, const juce::String& added)> run;
        const char* revision;
    };

    const Case cases[] = {
        { "library add", [] (EditPage& page, const juce::String& added)
          {
              // The replacement left row 4 selected; with the selection cleared the track is
              // appended at the end instead.
              page.platform.selection.clear();
              return page.edits.addLibraryTrack (added, Mode::add);
          }, "Add Track to Tracklist" },
        { "gem placement", [] (EditPage& page, const juce::String& added)
          {
              SolvaranLibrary::SavedGem gem;
              // The source is already the last slot and the target index is the end, so the pair
              // settles at the tail and row 4, which the checks rely on, does not shift.
              gem.sourcePath = page.logic.document().slots.back().path;
              gem.destinationPath = added;
              return page.edits.placeSavedGem (gem, (int) page.logic.document().slots.size(), false, "Appended saved Gem pair");
          }, "Place Gem Transition" },
    };

    for (const auto& c : cases)
    for (const bool application : { false, true })
    {
        SCOPED_TRACE (juce::String (c.command) + (application ? " in the application" : " in the plug-in"));
        // Declared before the page so that the folder still exists while the page closes and
        // writes into it, and afterwards when the files are read.
        solvaran::test::TempFolder data;
        // Held by pointer so that the page can be destroyed in the middle of the test, before its
        // files are read.
        auto owned = std::make_unique<EditPage> (application ? data.path() : juce::File());
        auto& page = *owned;
        page.generate (false);
        ASSERT_EQ (page.logic.document().slots.size(), 12u);
        // A copy of the whole slot, because its path, exclusions and lock are compared after the
        // live slot has gone through the stopped replacement.
        const auto replaced = page.logic.document().slots[4];
        juce::String added;

        // Finds the first library track not in use. With 40 tracks and 12 slots there is one, and
        // its absence beforehand gives the later contains check its meaning.
        for (int i = 0; added.isEmpty() && i < (int) page.library.size(); ++i)
            if (! page.slotPaths().contains (page.path (i)))
                added = page.path (i);

        page.platform.selection = { 4 };
        page.edits.replaceTrack();
        // The edit has to arrive while the replacement is still regenerating, otherwise this would
        // only test two edits in a row.
        ASSERT_TRUE (page.logic.isGenerating());
        ASSERT_TRUE (c.run (page, added));
        ASSERT_TRUE (pollUntil (page.logic, [&] { return ! page.logic.isGenerating(); }));

        const auto& shown = page.logic.document();
        EXPECT_TRUE (page.slotPaths().contains (added));
        EXPECT_EQ (shown.slots[4].path, replaced.path) << "the stopped replacement changed nothing";
        EXPECT_EQ (shown.slots[4].excludedPaths, replaced.excludedPaths) << "and left no exclusion behind";
        EXPECT_EQ (shown.slots[4].locked, replaced.locked);
        EXPECT_EQ (page.lastRevision(), c.revision);

        // What the host project keeps is what the page shows.
        const auto& history = page.session.history();
        // Reads through currentIndex, the revision the history considers active, and compares
        // complete documents, so an exclusion that lingers on only one side shows up.
        EXPECT_TRUE (history.revisions[(size_t) history.currentIndex].document == shown);

        if (! application)
            continue;

        // The application's files, once the closing page has written every save it posted.
        const auto id = page.logic.getActiveMixId();
        // A copy, because shown refers to the document inside the page that the next line
        // destroys. The id is taken beforehand for the same reason.
        const auto expected = shown;
        owned.reset();

        const auto saved = SolvaranMixDocument::loadFile (data.file ("mixes").getChildFile (id + ".sdjmix"));
        ASSERT_EQ (saved.error, "");
        // Fatal, since slot 4 is indexed next and a short or empty document would be read out of
        // bounds.
        ASSERT_EQ (saved.document.slots.size(), expected.slots.size());
        EXPECT_EQ (saved.document.slots[4].path, replaced.path);
        EXPECT_EQ (saved.document.slots[4].excludedPaths, replaced.excludedPaths) << "no exclusion on disk either";
        EXPECT_TRUE (saved.document == expected);

        SolvaranMixHistory stored;
        juce::String error;
        // The history lives apart from the Mix file, under the Mix's id, so a correct Mix file
        // does not prove that the stored history is correct as well.
        ASSERT_TRUE (SolvaranMixRepository::readHistory (data.file ("mix-history").getChildFile (id), stored, error)) << error;
        EXPECT_EQ (stored.revisions[(size_t) stored.currentIndex].action, c.revision);
        EXPECT_TRUE (stored.currentDocument() == expected);
    }
}

// A change that does not stop the generation itself is recorded while a replacement
// regenerates: a group the Mix uses deleted in the Library (the page drops it from the Mix and
// saves that at once) or sharing details edited on the share page. The replacement ends there and
// its regeneration stops with it: neither the recorded Mix nor its file keep the replacement's
// exclusion, and no segment lands later as a plain regeneration without it.
TEST (TracklistEdits, AChangeRecordedWhileAReplacementRegeneratesEndsTheReplacementAndItsGeneration)
{
    const auto group = [] (const char* id) { SolvaranLibrary::Group g; g.id = g.name = id; return g; };

    struct Case
    {
        const char* change;
        std::function<void (Logic&)> run;
        // Null marks a change that records no revision of its own; the checks at the end of the
        // loop branch on it.
        const char* revision;
    };

    // Passing only "Warmup" deletes "Peak" from the Library's groups. The other case edits a copy
    // of the sharing details and hands it back through the share services.
    const Case cases[] = {
        { "group dropped", [&] (Logic& logic) { logic.setLibraryGroups ({ group ("Warmup") }); }, nullptr },
        { "sharing details edited", [] (Logic& logic)
          {
              auto sharing = logic.document().sharing;
              sharing.title = "Friday warm-up";
              SolvaranMixShareServices (logic).editSharingDetails (sharing);
          }, "Edit Mix Sharing Details" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        // Comes first so that it outlives the logic and session, which write their files into it.
        solvaran::test::TempFolder folder;
        RecordingPlatform platform;
        SolvaranMixSession session { 0 };
        Logic logic { platform, session, false, folder.path() };
        EditsPlatform editsPlatform { platform };
        Edits edits { logic, editsPlatform };
        logic.initialise ({});
        // The Mix id and file name below are read only after loading has finished, when the active
        // Mix is settled.
        ASSERT_TRUE (pollUntil (logic, [&] { return logic.isMixDocumentLoaded() && ! logic.isDocumentOperationPending(); }));
        const auto file = folder.path().getChildFile ("mixes").getChildFile (logic.getActiveMixId() + ".sdjmix");

        // A Mix drawn from the groups "Warmup" and "Peak"; every track is in "Warmup".
        logic.setLibraryGroups ({ group ("Warmup"), group ("Peak") });
        auto library = plannerLibrary (40);

        // No track is in "Peak", so dropping that group changes the Mix's settings without making
        // any of its tracks ineligible.
        for (auto& track : library)
            track.groupId = "Warmup";

        logic.applyLibraryListing (library);
        useBenchmarkSettings (logic.document());
        logic.document().settings.groupIds = { "Warmup", "Peak" };
        platform.tracksField = "12";
        logic.startGeneration (false, false);
        ASSERT_TRUE (pollUntil (logic, [&] { return ! logic.isGenerating(); }));
        ASSERT_EQ (logic.document().slots.size(), 12u);
        // Copied before the replacement starts, to keep the slot's exclusions as they were without
        // the temporary one.
        const auto replaced = logic.document().slots[4];

        platform.selection = { 4 };
        edits.replaceTrack();
        ASSERT_TRUE (logic.isGenerating());
        // Establishes that the exclusion is on the page during regeneration, so its absence after
        // the change is an actual removal.
        ASSERT_TRUE (logic.document().slots[4].excludedPaths.contains (replaced.path)) << "the replacement excludes the track it replaces";

        c.run (logic);
        // Checked before any polling: the change itself ends the replacement and takes the
        // exclusion back at once, while the generation may still be winding down.
        EXPECT_FALSE (logic.document().slots[4].excludedPaths.contains (replaced.path));
        ASSERT_TRUE (pollUntil (logic, [&] { return ! logic.isGenerating(); }));

        const auto& shown = logic.document();
        EXPECT_EQ (platform.messages[platform.messages.size() - 1], "Tracklist generation canceled");
        EXPECT_EQ (shown.slots[4].path, replaced.path) << "the replacement's segment was taken after it ended";
        EXPECT_EQ (shown.slots[4].excludedPaths.joinIntoString ("|"), replaced.excludedPaths.joinIntoString ("|"));
        // Dropping the group leaves only "Warmup" in the settings, while the sharing edit must
        // leave both groups untouched.
        EXPECT_EQ (shown.settings.groupIds, c.revision == nullptr ? juce::StringArray ("Warmup") : juce::StringArray ("Warmup", "Peak"));

        const auto& history = session.history();
        const auto& current = history.revisions[(size_t) history.currentIndex];
        // The dropped group adds no step: "Generate Tracklist" stays current, and since its
        // document must equal the page, the reduced group list is stored in that same revision.
        EXPECT_EQ (current.action, c.revision == nullptr ? "Generate Tracklist" : c.revision);
        EXPECT_TRUE (current.document == shown) << "the recorded Mix differs from the page";
        // Polled because saving is not immediate: the file is loaded afresh on each try until it
        // matches the page.
        EXPECT_TRUE (pollUntil (logic, [&] { return SolvaranMixDocument::loadFile (file).document == shown; }))
            << "the saved file differs from the page";
        // Uses at() because a file that failed to load could hold fewer slots; that throws and
        // fails the test instead of reading past the end.
        EXPECT_EQ (SolvaranMixDocument::loadFile (file).document.slots.at (4).excludedPaths.joinIntoString ("|"),
                   replaced.excludedPaths.joinIntoString ("|"));
    }
}

TEST (TracklistTooltips, TrackRowsExplainTheTrackItsTempoAndItsPlaceInTheMix)
{
    EditPage page;
    page.setSlots ({ 0, 1 });
    page.logic.document().slots[1].locked = true;
    // The slots and the lock were written directly, so the tracklist part is refreshed before
    // tooltips read anything derived from them.
    page.logic.refresh ({ Part::tracklist });

    const auto first = tracklistCellTooltip (page.logic, page.edits, 0, 3);
    const juce::String expectedFirst = page.library[0].path + "\nKey: C Ionian\nDetected BPM: 128.0\nAssumed BPM: 128\nDuration: 5:00"
                                       "\nPersonal rating: Unrated\nMix playback: Native\nSegment 1: tracks 1-1 (unlocked)";
    // Compared in full, which fixes the order of the lines too. With only row 1 locked, each track
    // is a segment of its own, so row 0 reads "tracks 1-1".
    EXPECT_EQ (first, expectedFirst);

    const auto second = tracklistCellTooltip (page.logic, page.edits, 1, 6);
    EXPECT_TRUE (second.contains ("\nSegment 2: tracks 2-2 (locked)\nLocked: Generate Tracklist keeps this track.")) << second;
    EXPECT_TRUE (second.contains ("\nECMA-418 weighted level has not been analyzed; rescan this track to calculate it")) << second;
    EXPECT_TRUE (second.contains ("\nIncoming transition: ")) << second;

    // The row after the last slot, a missing track while loading and when ready, rows outside.
    EXPECT_EQ (tracklistCellTooltip (page.logic, page.edits, 2, 3), "Choose the next track by parent key, mode, and an auditioned chord");
    // Row 2 was the row behind the last slot a moment ago and now holds a slot whose track the
    // library lacks, so the same cell gives a different text.
    page.logic.document().slots.push_back (slot ("/gone/missing.wav"));
    EXPECT_EQ (tracklistCellTooltip (page.logic, page.edits, 2, 3), "/gone/missing.wav\nUnavailable in the ready library");
    // While the listing is not ready, a missing track cannot be called unavailable yet, so the
    // wording changes with the listing state and not with the slot.
    page.logic.clearLibraryListingReady();
    EXPECT_EQ (tracklistCellTooltip (page.logic, page.edits, 2, 3),
               "/gone/missing.wav\nLoading Library...\nTrack availability will be checked when loading is complete.");
    EXPECT_EQ (tracklistCellTooltip (page.logic, page.edits, 9, 3), "");

    EXPECT_EQ (ratingText (0), "Unrated");
    EXPECT_EQ (ratingText (1), "1 star");
    EXPECT_EQ (ratingText (4), "4 stars");
}

TEST (TracklistTooltips, TheGainColumnNamesTheMixPreLimiterGainOnceEveryTrackHasItsLevels)
{
    // Each track's own gain brings it to -13 LUFS integrated (its level -14 dB): the Mix's common
    // gain to its -14 LUFS target is then -1 dB.
    EditPage page;
    page.library[0].levelAnalysis = solvaran::test::makeLevelAnalysis (-10.0);
    page.library[1].levelAnalysis = solvaran::test::makeLevelAnalysis (-12.0);
    // The constructor applied the listing before these levels existed, so the logic is given it
    // again.
    page.logic.applyLibraryListing (page.library);
    page.setSlots ({ 0, 1 });
    page.logic.refresh ({ Part::tracklist });

    const auto gain = tracklistCellTooltip (page.logic, page.edits, 1, 6);
    EXPECT_TRUE (gain.contains ("\nAfter track gain: -13.00 LUFS\nCurrent Mix pre-limiter gain: -1.00 dB"
                                "\nTrack recommendations remain fixed when the Mix changes.")) << gain;
    EXPECT_FALSE (tracklistCellTooltip (page.logic, page.edits, 1, 3).contains ("pre-limiter")) << "only the Track gain column";

    // A Mix track without levels leaves the Mix gain undefined, and the line out.
    page.setSlots ({ 0, 1, 2 });
    page.logic.refresh ({ Part::tracklist });
    const auto incomplete = tracklistCellTooltip (page.logic, page.edits, 1, 6);
    // The track's own recommendation does not depend on the rest of the Mix and stays. Only the
    // line between these two, which needs levels for all three tracks, drops out.
    EXPECT_TRUE (incomplete.contains ("\nAfter track gain: -13.00 LUFS\nTrack recommendations remain fixed")) << incomplete;
    EXPECT_FALSE (incomplete.contains ("Current Mix pre-limiter gain")) << incomplete;
}

TEST (TracklistEdits, ASavedGemRecordCarriesTheTransitionsContext)
{
    EditPage page;
    page.generate (false);
    // Row 2 and the slot before it are read below, so at least three slots must exist.
    ASSERT_GE (page.logic.slotCount(), 3);

    EXPECT_TRUE (page.edits.makeSavedGemForRow (0).sourcePath.isEmpty()) << "the opening track has no incoming transition";
    // An empty source path is the sign for "no gem", for the first row as well as for a row beyond
    // the tracklist.
    EXPECT_TRUE (page.edits.makeSavedGemForRow (40).sourcePath.isEmpty());

    const auto gem = page.edits.makeSavedGemForRow (2);
    const auto& slots = page.logic.document().slots;
    EXPECT_EQ (gem.sourcePath, slots[1].path);
    EXPECT_EQ (gem.destinationPath, slots[2].path);
    EXPECT_EQ (gem.rank, 0);
    EXPECT_TRUE (gem.transitionSummary.isNotEmpty());

    const auto context = juce::JSON::parse (gem.contextJson);
    auto* properties = context.getDynamicObject();
    // Text that does not parse to a JSON object gives a null pointer here, and the raw text is
    // printed to show why.
    ASSERT_NE (properties, nullptr) << gem.contextJson;
    juce::StringArray names;

    // The properties are listed in the order they appear in the text, so the joined names check
    // both which fields exist and their order.
    for (const auto& property : properties->getProperties())
        names.add (property.name.toString());

    // A generated tracklist stores its transitions, so the authored record follows the planner's.
    EXPECT_EQ (names.joinIntoString (","), "format,version,direction,mixName,keyModel,keyMatchingScope,destinationPosition,mixBpm,"
                                           "source,destination,plannerTransition,authoredTransition");
    EXPECT_EQ (context["format"].toString(), "zov-solvaran-dj-gem-context");
    // Positions in the record count from one: row 2 is position 3.
    EXPECT_EQ ((int) context["destinationPosition"], 3);
    EXPECT_EQ ((double) context["mixBpm"], 128.0);
    EXPECT_EQ (context["keyMatchingScope"].toString(), "split-track");
    EXPECT_EQ (context["source"]["path"].toString(), slots[1].path);
    EXPECT_EQ (context["source"]["outgoingKey"].toString(), "C Ionian");
    EXPECT_EQ (context["destination"]["incomingKey"].toString(), "C Ionian");
    EXPECT_TRUE (context["destination"].hasProperty ("keyAlgorithmId"));
    EXPECT_FALSE (context["destination"].hasProperty ("detectedBpm"));
    EXPECT_TRUE ((bool) context["plannerTransition"]["compatible"]);
    EXPECT_EQ (context["authoredTransition"]["origin"].toString(), "Mix generation");
    EXPECT_FALSE (context.hasProperty ("destinationGainRelativeToSourceDb")) << "the fixture tracks have no level records";
}

TEST (TracklistEdits, ClearingAndExcludingRepeatedTracksSayWhatTheyRemoved)
{
    EditPage page;
    page.setSlots ({ 0, 1, 0, 2 });
    auto& doc = page.logic.document();
    // Deliberately different from the four slots, so that a target count recomputed from the
    // tracklist could not pass unnoticed.
    doc.targetTrackCount = 7;
    doc.slots[3].excludedPaths.add (page.path (9));

    // Row 2 holds track 0, which is also in row 0. Exclusion goes by track, so both slots leave
    // and tracks 1 and 2 remain.
    page.platform.selection = { 2 };
    page.edits.excludeTrack();
    EXPECT_EQ (page.lastMessage(), "Excluded the track and removed 2 occurrences from this Mix");
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (1), page.path (2)));
    EXPECT_EQ (page.platform.selection, std::vector<int> { 1 });

    page.edits.clearTracklist();
    EXPECT_EQ (page.lastRevision(), "Clear Tracklist");
    EXPECT_EQ (page.lastMessage(), "Cleared the tracklist");
    EXPECT_TRUE (doc.slots.empty());
    // Two kinds of exclusion are gone: the one stored on a slot disappears with its slot, and the
    // Mix-wide one for track 0 is cleared as well.
    EXPECT_FALSE (Edits::hasExclusions (doc));
    EXPECT_EQ (doc.targetTrackCount, 7) << "the target count is the user's, not the tracklist's";

    // One undo brings back the tracklist and its exclusions together.
    page.logic.undoOrRedo (false);
    EXPECT_EQ (page.slotPaths(), juce::StringArray (page.path (1), page.path (2)));
    EXPECT_EQ (doc.excludedPaths, juce::StringArray (page.path (0)));
}

TEST (TracklistEdits, AddToMixTextsFollowTheTracklistSelection)
{
    EditPage page;
    page.setSlots ({ 0, 1 });
    // Appended to each expected add tooltip below, so the cases list only the part that varies.
    const juce::String lockNote ("\nAdded tracks are locked so generation keeps them. Use the Mix track menu to unlock them and allow replacement.");
    const juce::String replaceTip ("Replace the selected track with the selected Library track\nThe replacement is locked so generation keeps it. "
                                   "Use the Mix track menu to unlock it and allow replacement.");

    // Row 2 is the Find Next Gem row: not a slot, so nothing is "after" it.
    const struct
    {
        std::vector<int> selection;
        // The number of Library tracks to be added, separate from the tracklist rows in selection.
        // It switches the wording to the plural and also decides whether replacing is possible.
        int count;
        const char* title;
        const char* addText;
        const char* addTip;
        bool replace;
    } cases[] = {
        { {}, 1, "Add to Tracklist", "Add to End of Tracklist and Lock", "Add selected ready tracks to the end of the tracklist", false },
        { {}, 3, "Add to Tracklist", "Add Selected Tracks to End of Tracklist and Lock",
          "Add selected ready tracks to the end of the tracklist", false },
        { { 1 }, 1, "Add After", "Insert After Selected Track and Lock", "Insert selected ready tracks after the selected track", true },
        { { 1 }, 2, "Add After", "Insert Selected Tracks After Selected Track and Lock",
          "Insert selected ready tracks after the selected track", false },
        { { 0, 1 }, 1, "Add to Tracklist", "Add to End of Tracklist and Lock", "Add selected ready tracks to the end of the tracklist", false },
        { { 2 }, 1, "Add to Tracklist", "Add to End of Tracklist and Lock", "Add selected ready tracks to the end of the tracklist", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.count) + " tracks, " + juce::String ((int) c.selection.size()) + " rows selected");
        page.platform.selection = c.selection;
        const auto actions = page.edits.addToMixActions (c.count);
        EXPECT_EQ (actions.title, c.title);
        EXPECT_EQ (actions.addText, c.addText);
        EXPECT_EQ (actions.addTooltip, c.addTip + lockNote);
        EXPECT_EQ (actions.replaceText, "Replace Selected Track and Lock");
        // The replace tooltip follows the row selection alone. With row 1 selected and two Library
        // tracks it still describes the replacement, although the action is disabled.
        EXPECT_EQ (actions.replaceTooltip, c.selection == std::vector<int> { 1 } ? replaceTip
                                                                                : juce::String ("Select one track to make replacement available"));
        EXPECT_TRUE (actions.addEnabled);
        // Enabled only for one Library track with one selected slot; two tracks, two rows or the
        // row behind the last slot each rule it out.
        EXPECT_EQ (actions.replaceEnabled, c.replace);
    }
}
