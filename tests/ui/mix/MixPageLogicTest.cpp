/*
 * Exercises the decisions and texts behind the Mix page without opening any window. A test puts
 * what the user would have typed or selected into a recording platform, calls the logic, and then
 * reads the platform's messages, the Mix document and the session's revision history. Document
 * fields are often written directly, which records nothing until a commit method is called.
 * Opening a stored Mix and generating a tracklist run on other threads, so those tests poll the
 * logic until the result has been taken in.
 */
#include "ui/keyguide/SolvaranKeyGuideLogic.h"
#include "ui/mix/MixPageTestFixtures.h"

#include <gtest/gtest.h>

using namespace solvaran::test::mixpage;

// Maps each changed part to a set of page elements and compares whole sets, so an element
// refreshed needlessly fails just like a forgotten one.
TEST (MixPageRefresh, EachPartUpdatesExactlyItsElements)
{
    const struct
    {
        const char* what;
        Logic::Parts parts;
        // Whether a dead-end notice is showing. With one showing, a new target count also
        // refreshes the selection summary and the settings page, as the two target count cases
        // show.
        bool notice;
        Logic::Elements expected;
    } cases[] = {
        { "nothing", {}, false, {} },
        { "history", { Part::history }, false, only ({ Element::undoRedoButtons }) },
        { "selection", { Part::selection }, false, only ({ Element::selectionSummary, Element::settingsPage, Element::tableRepaint }) },
        { "target count", { Part::targetTrackCount }, false, only ({ Element::discardDeadEndNotice, Element::targetTrackCountField }) },
        { "target count over a notice", { Part::targetTrackCount }, true,
          only ({ Element::discardDeadEndNotice, Element::targetTrackCountField, Element::selectionSummary, Element::settingsPage }) },
        { "mix selector", { Part::mixSelector }, false, only ({ Element::mixSelector, Element::documentControls, Element::undoRedoButtons }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Logic::elementsFor (c.parts, c.notice), c.expected) << c.what;

    // "all" leaves the Generate button, the Mix selector and the document controls to the callers
    // that replace a Mix; a union is exactly the union of its parts.
    const auto all = Logic::elementsFor ({ Part::all }, false);
    // The set is indexed by the enumerator's value, hence the casts.
    EXPECT_FALSE (all[(size_t) Element::generateButton]);
    EXPECT_FALSE (all[(size_t) Element::mixSelector]);
    EXPECT_FALSE (all[(size_t) Element::documentControls]);
    EXPECT_EQ (Logic::elementsFor ({ Part::history, Part::selection }, false),
               Logic::elementsFor ({ Part::history }, false) | Logic::elementsFor ({ Part::selection }, false));
}

TEST (MixPageCommands, EveryEditIsOneNamedRevisionAndUndoRedoStepsThroughThem)
{
    // The page starts with a single revision and a target of 10. That first revision is the state
    // undo leads back to, so there is nothing to undo yet.
    PlugInPage page;
    auto& logic = page.logic;
    EXPECT_EQ (page.platform.tracksField, "10");
    EXPECT_FALSE (logic.canUndoOrRedo (false));
    EXPECT_EQ (logic.undoTooltip(), "Nothing to undo in this Mix");

    // The Tracks field: nothing typed or 0 becomes 1; the same number again records nothing.
    const struct { const char* typed; const char* shown; int revisions; } counts[] = {
        { "0", "1", 2 }, { "", "1", 2 }, { "24", "24", 3 }, { "024", "24", 3 }, { "999", "999", 4 },
    };

    // Each row starts from the state the previous one left. From 10, "0" becomes 1 and adds
    // revision 2; an empty field is 1 again and adds none; "24" adds revision 3; "024" is
    // rewritten as 24 without a revision; "999" adds revision 4.
    for (const auto& c : counts)
    {
        page.platform.tracksField = c.typed;
        logic.setTargetTrackCount();
        EXPECT_EQ (page.platform.tracksField, c.shown) << c.typed;
        EXPECT_EQ ((int) page.session.history().revisions.size(), c.revisions) << c.typed;
    }

    EXPECT_EQ (logic.undoTooltip(), "Undo Change Target Track Count (Ctrl/Cmd+Z)");
    EXPECT_EQ (logic.redoTooltip(), "Nothing to redo in this Mix");

    // A tracklist edit raises the target to the number of tracks in the same revision.
    page.platform.tracksField = "2";
    // Brings the target below the three tracks added next, so that the edit has something to
    // raise.
    logic.setTargetTrackCount();
    // Writing to the document records nothing by itself; the commit that follows compares, names
    // and stores the change.
    logic.document().slots = { slot ("/m/a.wav"), slot ("/m/b.wav"), slot ("/m/c.wav") };
    logic.commitTracklistEdit ("Add Tracks to Tracklist");
    EXPECT_EQ (logic.document().targetTrackCount, 3);
    EXPECT_EQ (page.session.history().revisions.back().action, "Add Tracks to Tracklist");

    // An unchanged document records nothing.
    const auto before = page.session.history().revisions.size();
    // The document equals the latest revision, so the action name passed here must not appear in
    // the history.
    logic.commitRevision ("Change Mix BPM");
    EXPECT_EQ (page.session.history().revisions.size(), before);

    // Emptied so that the undo message is the first entry and the redo message the second.
    page.platform.messages.clear();
    logic.undoOrRedo (false);
    EXPECT_EQ (page.platform.messages.joinIntoString ("|"), "Undid Add Tracks to Tracklist");
    // One undo takes back both halves of the edit, the three tracks and the raised target, because
    // they share a revision. The field returns to 2, not to 3.
    EXPECT_TRUE (logic.document().slots.empty());
    EXPECT_EQ (page.platform.tracksField, "2");
    EXPECT_EQ (page.platform.mixChanges, 1);
    EXPECT_FALSE (logic.isLibraryListingReady());
    EXPECT_EQ (logic.redoTooltip(), "Redo Add Tracks to Tracklist (Ctrl/Cmd+Shift+Z or Ctrl+Y)");

    logic.undoOrRedo (true);
    EXPECT_EQ (page.platform.messages[1], "Redid Add Tracks to Tracklist");
    EXPECT_EQ (logic.document().slots.size(), 3u);
    // The redone edit was the newest revision, so nothing lies ahead of it.
    EXPECT_FALSE (logic.canUndoOrRedo (true));
}

TEST (MixPageCommands, ApplicationHistorySurvivesAClosedPage)
{
    solvaran::test::TempFolder folder;
    juce::String revisionLabel;

    // The first opening makes an edit and the second looks for it. The folder is what carries it
    // over, as the platform, session and logic are built anew each time.
    for (int opening = 0; opening < 2; ++opening)
    {
        RecordingPlatform platform;
        SolvaranMixSession session (0);
        // Declared last, so it is destroyed first, while the platform and session it refers to
        // still exist.
        Logic logic (platform, session, false, folder.path());
        logic.initialise ({});

        // The page takes no input until the worker has opened the Mix chosen last time.
        EXPECT_FALSE (logic.isMixDocumentLoaded());
        EXPECT_FALSE (platform.pageEnabled);
        // Asserted instead of expected, because the checks below read a document that is not there
        // until loading has finished.
        ASSERT_TRUE (pollUntil (logic, [&] { return logic.isMixDocumentLoaded(); })) << opening;
        EXPECT_TRUE (platform.pageEnabled);
        EXPECT_FALSE (logic.getActiveMixId().isEmpty());

        if (opening == 0)
        {
            platform.tracksField = "17";
            logic.setTargetTrackCount();
            EXPECT_EQ (logic.undoTooltip(), "Undo Change Target Track Count (Ctrl/Cmd+Z)");
            continue;   // the worker finishes the posted save before the page is gone
        }

        // The revision history was stored along with the count: the new session can undo an edit
        // made in the previous one, going from 17 back to the initial 10.
        EXPECT_EQ (logic.document().targetTrackCount, 17);
        EXPECT_TRUE (logic.canUndoOrRedo (false));
        logic.undoOrRedo (false);
        EXPECT_EQ (logic.document().targetTrackCount, 10);
        EXPECT_TRUE (platform.messages.contains ("Undid Change Target Track Count"));
    }
}

// Stored Mixes the application cannot open (here two of a newer release) reach the page as one
// whole reason each, to be told where they can be read, and none of them on the status line,
// where only the first fitted, cut and fading.
TEST (MixPageCommands, EveryRefusedMixIsToldWholeOnceWhenThePageOpens)
{
    solvaran::test::TempFolder folder;
    juce::StringArray reasons;
    juce::String entries;

    for (const auto* name : { "From a Newer Release", "Also From a Newer Release" })
    {
        const auto id = juce::Uuid().toString();
        // The file is named after the id in its catalog entry, which is how the two are matched.
        const auto file = folder.path().getChildFile ("mixes").getChildFile (id + ".sdjmix");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("{\"format\": \"zov-solvaran-dj-mix\", \"version\": 2, \"name\": \"" + juce::String (name) + "\"}"));
        // Catalog entries and expected reasons are collected in the same loop, so both lists have
        // the same order.
        entries << (entries.isEmpty() ? "" : ", ") << "{\"id\": \"" << id << "\", \"name\": \"" << name << "\"}";
        reasons.add ("Could not open the Mix \"" + juce::String (name) + "\"; its files were kept unchanged: This Mix was saved by a "
                     "newer version of Solvaran DJ: " + file.getFullPathName() + " version 2 is not supported");
    }

    // The catalog itself has a supported version and lists both files, so the refusals come from
    // the Mix files, whose version is 2. The empty active id means no Mix was chosen last time.
    ASSERT_TRUE (folder.path().getChildFile ("mixes.json").replaceWithText ("{\"format\": \"zov-solvaran-dj-mix-catalog\", \"version\": 1, "
                                                                           "\"activeMixId\": \"\", \"entries\": [" + entries + "]}"));

    RecordingPlatform platform;
    SolvaranMixSession session (0);
    Logic logic (platform, session, false, folder.path());
    logic.initialise ({});
    // Refused files do not keep the page from opening: loading still ends with a usable Mix.
    ASSERT_TRUE (pollUntil (logic, [&] { return logic.isMixDocumentLoaded(); }));

    // Compares text, order and number at once, so a shortened reason, a missing one or a repeated
    // one fails.
    EXPECT_EQ (platform.refused, reasons) << platform.refused.joinIntoString ("\n");

    for (const auto& message : platform.messages)
        EXPECT_FALSE (message.contains ("Could not open")) << "told twice: " << message;
}

TEST (MixPageRows, SegmentsBadgesAndSelectionSummary)
{
    PlugInPage page;
    auto& logic = page.logic;
    // An empty Mix has no rows at all; the extra row at the end appears with the first slot.
    EXPECT_EQ (logic.getNumRows(), 0);

    logic.document().slots = { slot ("/m/1.wav") };
    EXPECT_EQ (logic.getNumRows(), 2);   // the slot and the Find Next Gem row

    // The locked third slot cuts the list into three segments: tracks 1-2 unlocked, track 3
    // locked, tracks 4-5 unlocked.
    logic.document().slots = { slot ("/m/1.wav"), slot ("/m/2.wav"), slot ("/m/3.wav", true), slot ("/m/4.wav"), slot ("/m/5.wav") };
    logic.document().slots[0].intro = true;
    // A path excluded on a slot counts as "skipped here" for that slot, while one excluded on the
    // document counts as "skipped globally" for every selection.
    logic.document().slots[3].excludedPaths.add ("/m/x.wav");
    logic.document().excludedPaths.add ("/m/y.wav");

    const struct { int row; const char* badge; const char* summary; } rows[] = {
        { 0, "INTRO | SEGMENT 1 | UNLOCKED", "Track 1 | intro | unlocked segment 1 (1-2) | 1 skipped globally" },
        { 2, "SEGMENT 2 | LOCKED", "Track 3 | locked segment 2 (3-3) | 1 skipped globally" },
        { 3, "SEGMENT 3 | UNLOCKED", "Track 4 | unlocked segment 3 (4-5) | 1 skipped here | 1 skipped globally" },
        { 5, "", "Track 6 | 1 skipped globally" },
    };

    // Rows count from 0 and the texts from 1. Row 5 is the one after the last slot: it has a place
    // number but no badge and no segment.
    for (const auto& r : rows)
    {
        EXPECT_EQ (logic.slotBadgeText (r.row), r.badge) << r.row;
        EXPECT_EQ (logic.selectionSummary ({ r.row }), r.summary) << r.row;
    }

    EXPECT_EQ (logic.selectionSummary ({}), "Select a track to refine this Mix");
    // With several rows selected the details of single tracks are dropped, but the global count
    // stays.
    EXPECT_EQ (logic.selectionSummary ({ 0, 1 }), "2 tracks selected | 1 skipped globally");

    // A single slot names its place among its same-key choices when it has a choice to make.
    const struct { int row; Logic::SameKeyChoice choice; const char* summary; } choices[] = {
        { 3, { 1, 4 }, "Track 4 | unlocked segment 3 (4-5) | 1 skipped here | same-key choice 2/4 | 1 skipped globally" },
        { 1, { 0, 1 }, "Track 2 | unlocked segment 1 (1-2) | 1 skipped globally" },    // the only choice
        { 1, { -1, 3 }, "Track 2 | unlocked segment 1 (1-2) | 1 skipped globally" },   // not among them
        { 5, { 0, 3 }, "Track 6 | 1 skipped globally" },                               // the Find Next Gem row
    };

    // The choice holds a position counted from 0 and a total, so { 1, 4 } reads "2/4". A total of
    // 1 or a position of -1 adds nothing to the summary.
    for (const auto& c : choices)
        EXPECT_EQ (logic.selectionSummary ({ c.row }, c.choice), c.summary) << c.row;

    // A single slot can be both closer and intro; the badge names the closer first and the lock
    // state last.
    logic.document().slots = { slot ("/m/1.wav", true) };
    logic.document().slots[0].intro = logic.document().slots[0].closer = true;
    EXPECT_EQ (logic.slotBadgeText (0), "CLOSER | INTRO | SEGMENT 1 | LOCKED");
    // Row 0 has no track before it, so there is no transition to describe.
    EXPECT_EQ (logic.transitionText (0), "Opening track");
}

TEST (MixPageRows, RowMenuOffersWhatTheSelectionAllows)
{
    PlugInPage page;
    auto& logic = page.logic;
    logic.document().slots = { slot ("/m/1.wav"), slot ("/m/2.wav", true) };

    // Looks an entry up by its id and reports absent and disabled differently, since the menu uses
    // both: some entries are left out, others are shown greyed.
    const auto textOf = [] (const std::vector<Logic::MenuItem>& items, int id)
    {
        for (const auto& item : items)
            if (item.id == id)
                return item.text + (item.enabled ? "" : " (disabled)");

        return juce::String ("(absent)");
    };

    auto items = logic.rowMenuItems (0, { 0 }, false);
    EXPECT_EQ (textOf (items, 3), "(absent)");                  // renaming needs the application's library
    EXPECT_EQ (textOf (items, 1), "Show in Folder (disabled)"); // the listing has no such track
    EXPECT_EQ (textOf (items, 4), "Find Next Gem... (disabled)");
    EXPECT_EQ (textOf (items, 5), "Set as Intro");
    EXPECT_EQ (textOf (items, 7), "Lock Track");
    EXPECT_EQ (textOf (items, 8), "Regenerate This Segment");
    EXPECT_EQ (textOf (items, 50), "(absent)");                 // no incoming transition to save

    // The last argument now grants access to the application's library, so renaming appears,
    // though disabled. Row 1 is locked, which turns the lock entry into an unlock and leaves no
    // unlocked segment to regenerate.
    items = logic.rowMenuItems (1, { 1 }, true);
    EXPECT_EQ (textOf (items, 3), "Rename File... (disabled)");
    EXPECT_EQ (textOf (items, 7), "Unlock Track");
    EXPECT_EQ (textOf (items, 8), "Regenerate This Segment (disabled)");

    // One unlocked and one locked track are selected together: the menu offers to lock them, and
    // excluding from a position is disabled because it applies to a single row.
    items = logic.rowMenuItems (0, { 0, 1 }, true);
    EXPECT_EQ (textOf (items, 7), "Lock Selected Tracks");
    EXPECT_EQ (textOf (items, 11), "Remove Selected Without Excluding");
    EXPECT_EQ (textOf (items, 12), "Exclude from This Position (disabled)");

    EXPECT_TRUE (logic.rowMenuItems (2, { 2 }, true).empty());  // the Find Next Gem row has no menu
}

TEST (MixPageGeneration, SummariesAndDeadEndTexts)
{
    using Change = Logic::TracklistChange;
    SolvaranMixPlanner::Result result;
    result.slots.resize (12);
    result.requestedTrackCount = 12;
    result.provenOptimal = true;
    // The first flag stands for a segment run and the second for another take. The change lists,
    // in order: same tracks, new tracks, tracks left out, and order kept.
    EXPECT_EQ (Logic::generationSummary (result, false, false, Change { false, 12, 0, true }, BpmStrategy::roundedMatch),
               "Generated 12-track mix | optimal");

    result.provenOptimal = false;
    result.stoppedBySearchBudget = true;
    // Ranges count from 0 and exclude their end: 3 to 5 holds the tracks shown as 4-5, and 5 to 7
    // those shown as 6-7.
    result.movedLockedSequences = { { 3, 5, 5, 7 } };
    EXPECT_EQ (Logic::generationSummary (result, false, true, Change { false, 3, 3, true }, BpmStrategy::roundedMatch),
               "Another take | 3 new tracks | moved locked sequence 4-5 to 6-7");
    // An ordinary run that ends with the same tracks keeps its summary and adds a hint to try
    // another take.
    EXPECT_EQ (Logic::generationSummary (result, false, false, Change { true, 0, 0, true }, BpmStrategy::roundedMatch),
               "Generated 12-track mix | best found in Auto budget | moved locked sequence 4-5 to 6-7"
               " | same tracks: still the strongest route; try Another Take for an equally strong alternative");
    // Another take of a segment that finds nothing different is worded as a failure, and neither
    // the search outcome nor the moved sequence is mentioned.
    EXPECT_EQ (Logic::generationSummary (result, true, true, Change { true, 0, 0, true }, BpmStrategy::none),
               "No other equally strong segment | exclude a track or broaden Settings or Groups");

    result.shortened = true;
    // Eight slots against the twelve requested gives the "8 of 12" wording.
    result.slots.resize (8);
    result.movedLockedSequences = { { 0, 1, 2, 3 }, { 4, 5, 6, 7 } };
    // Two moved sequences are counted instead of listed. The five tracks left out go unmentioned
    // because there is a new track to report, and one new track takes the singular.
    EXPECT_EQ (Logic::generationSummary (result, false, true, Change { false, 1, 5, false }, BpmStrategy::roundedMatch),
               "Another take with 8 of 12 requested tracks | 1 new track | moved 2 locked sequences");

    // What a take changed, read from the Mix before and after it.
    const auto slotsOf = [] (const char* names)
    {
        std::vector<SolvaranMixPlanner::Slot> slots;

        // Turns "a b c" into slots for /music/a.wav, /music/b.wav and /music/c.wav, so the cases
        // can be written as short strings.
        for (const auto& name : juce::StringArray::fromTokens (names, " ", {}))
        {
            slots.emplace_back();
            slots.back().path = "/music/" + name + ".wav";
        }

        return slots;
    };

    const std::pair<const char*, Change> changes[] = {
        { "a b c d", { true, 0, 0, true } },
        { "d c b a", { false, 0, 0, false } },
        { "a b d", { false, 0, 1, true } },
        { "b a d", { false, 0, 1, false } },
        { "a e c", { false, 1, 2, true } },
    };

    // Each case is compared with "a b c d". The same tracks in another order do not count as
    // sameTracks. keptOrder looks at the surviving tracks alone: "a e c" gains e, loses b and d,
    // and still has a before c, while "b a d" loses c and swaps a and b.
    for (const auto& [after, expected] : changes)
    {
        const auto change = Logic::compareTracklists (slotsOf ("a b c d"), slotsOf (after));
        EXPECT_EQ (change.sameTracks, expected.sameTracks) << after;
        EXPECT_EQ (change.newTracks, expected.newTracks) << after;
        EXPECT_EQ (change.leftOutTracks, expected.leftOutTracks) << after;
        EXPECT_EQ (change.keptOrder, expected.keptOrder) << after;
    }

    // A take with no new track says whether it only reordered the Mix or left tracks out.
    result.movedLockedSequences.clear();
    EXPECT_EQ (Logic::generationSummary (result, false, true, Change { false, 0, 0, false }, BpmStrategy::roundedMatch),
               "Another take with 8 of 12 requested tracks | same tracks in a new order");
    EXPECT_EQ (Logic::generationSummary (result, false, true, Change { false, 0, 1, true }, BpmStrategy::roundedMatch),
               "Another take with 8 of 12 requested tracks | 1 track left out, the others in their order");
    EXPECT_EQ (Logic::generationSummary (result, false, true, Change { false, 0, 4, false }, BpmStrategy::roundedMatch),
               "Another take with 8 of 12 requested tracks | 4 tracks left out, the others in a new order");

    // The first text names how many tracks the Mix still has and suggests a smaller target. The
    // second concerns a segment, so it leaves out the counts 3 and 10 and suggests freeing locked
    // tracks.
    EXPECT_EQ (Logic::deadEndText ("No route", false, false, 3, 10, false),
               "Dead end: No route | Mix remains 3 of 10 tracks | reduce Tracks or broaden Groups and Settings");
    EXPECT_EQ (Logic::deadEndText ("No route", false, true, 3, 10, true),
               "Dead end: No route | selected segment unchanged | unlock a boundary track or use Generate Tracklist to let locked sequences move");
    // Progress is a fraction of 1 shown as a percentage; stopping changes the wording but keeps
    // the figure.
    EXPECT_EQ (Logic::progressText (0.2, false), "Generating tracklist - 20%");
    EXPECT_EQ (Logic::progressText (0.5, true), "Stopping generation - 50%");
}

TEST (MixPageGeneration, RefusalsLeaveTheMixAlone)
{
    PlugInPage page;
    auto& logic = page.logic;

    // No listing has been applied yet, so the request is turned down before any search begins.
    logic.startGeneration (false, false);
    EXPECT_EQ (page.platform.messages.joinIntoString ("|"), "The mix library is still loading");

    logic.applyLibraryListing (plannerLibrary (20));
    logic.document().slots = { slot ("/m/1.wav"), slot ("/m/2.wav") };
    // A segment is found from one selected track, so two selected rows are refused even though
    // both lie in the same unlocked segment.
    page.platform.selection = { 0, 1 };
    logic.startGeneration (true, false);
    EXPECT_EQ (page.platform.messages[1], "Select one track to regenerate its unlocked segment");
    EXPECT_FALSE (logic.isGenerating());
    // The one revision is the initial state: the slots written directly above were not committed,
    // and the refusals added nothing.
    EXPECT_EQ (page.session.history().revisions.size(), 1u);
}

TEST (MixPageGeneration, GeneratesOnTheGeneratorThreadAndTakesTheResultAsOneRevision)
{
    PlugInPage page;
    auto& logic = page.logic;
    useBenchmarkSettings (logic.document());
    // Starting a generation reads the field itself. Nothing commits the 12 beforehand, yet twelve
    // tracks come out instead of the initial target of 10.
    page.platform.tracksField = "12";
    logic.applyLibraryListing (plannerLibrary (40));
    ASSERT_TRUE (logic.generateControls().generateEnabled);

    logic.startGeneration (false, false);
    EXPECT_EQ (page.platform.messages.joinIntoString ("|"), "Finding the strongest tracklist...");
    // The search runs on the generator's thread, so the document changes while the test polls and
    // not inside startGeneration.
    ASSERT_TRUE (pollUntil (logic, [&] { return ! logic.isGenerating(); }));

    EXPECT_EQ (logic.document().slots.size(), 12u);
    EXPECT_EQ (page.session.history().revisions.back().action, "Generate Tracklist");
    // Compares the beginning alone, because what follows depends on whether the search proved its
    // result or ran out of budget.
    EXPECT_TRUE (page.platform.messages[1].startsWith ("Generated 12-track mix")) << page.platform.messages[1];
    EXPECT_EQ (logic.generateControls().text, "Generate Tracklist");
}

TEST (MixPageGeneration, PressingGenerateAgainCancelsAndTheMixKeepsItsState)
{
    PlugInPage page;
    auto& logic = page.logic;
    useBenchmarkSettings (logic.document());
    // A proof of optimality over 10000 tracks gives the search enough work to still be running
    // when the checks and the cancel below are reached.
    logic.document().settings.searchMode = SearchMode::optimal;
    page.platform.tracksField = "12";
    logic.applyLibraryListing (plannerLibrary (10000));

    logic.startGeneration (false, false);
    EXPECT_EQ (page.platform.messages.joinIntoString ("|"), "Searching for a provably optimal tracklist...");
    ASSERT_TRUE (logic.isGenerating());
    EXPECT_EQ (logic.generateControls().text, "Cancel");
    // Undo is locked during a search, which would otherwise deliver its result to a different
    // document than the one it started from.
    EXPECT_FALSE (logic.canUndoOrRedo (false));

    // A listing that arrives meanwhile waits for the result.
    logic.applyLibraryListing (plannerLibrary (30));

    logic.startGeneration (false, false);   // the Generate button acts as Cancel
    EXPECT_EQ (page.platform.messages[1], "Stopping mix generation...");
    EXPECT_EQ (logic.generateControls().text, "Stopping...");
    // A further press has nothing left to do while the search winds down, so the button is
    // disabled until it has stopped.
    EXPECT_FALSE (logic.generateControls().generateEnabled);

    ASSERT_TRUE (pollUntil (logic, [&] { return ! logic.isGenerating(); }));
    EXPECT_EQ (page.platform.messages[2], "Tracklist generation canceled");
    // A cancelled search discards whatever it had found: the Mix keeps its empty tracklist and its
    // initial revision.
    EXPECT_TRUE (logic.document().slots.empty());
    EXPECT_EQ (page.session.history().revisions.size(), 1u);
    EXPECT_NE (logic.findTrack (solvaran::test::plannerTestLibrary (30)->back().path), nullptr);
}

// A finished rating change reaches the page's tracks in place: the listing it shows (a copy, as a
// planner may still read the old one) and a listing held back while a generation runs.
TEST (MixPageRows, ARatingChangeReachesTheShownAndTheHeldBackListing)
{
    PlugInPage page;
    auto& logic = page.logic;
    logic.applyLibraryListing (plannerLibrary (20));
    const auto path = solvaran::test::plannerTestLibrary (20)->front().path;
    // Holds on to the listing as a planner would, so the test can see that a rating change leaves
    // it untouched.
    const auto shown = logic.getListing();

    logic.applyRatingChange ({ path }, 5);
    ASSERT_NE (logic.findTrack (path), nullptr);
    EXPECT_EQ (logic.findTrack (path)->personalRating, 5);
    EXPECT_EQ (shown->front().personalRating, 0) << "the listing a planner took is left as it was";
    EXPECT_EQ (logic.getListing()->size(), shown->size());

    const auto unchanged = logic.getListing();
    logic.applyRatingChange ({ path }, 5);
    // Compares the pointers and not the contents: applying the same rating again must keep the
    // very same listing object.
    EXPECT_EQ (logic.getListing(), unchanged) << "nothing to change, nothing copied";

    useBenchmarkSettings (logic.document());
    logic.document().settings.searchMode = SearchMode::optimal;
    page.platform.tracksField = "12";
    // From here a long search keeps the logic busy, so the next listing has to wait for it.
    logic.applyLibraryListing (plannerLibrary (10000));
    logic.startGeneration (false, false);
    ASSERT_TRUE (logic.isGenerating());
    logic.applyLibraryListing (plannerLibrary (30));
    // The new listing is still waiting at this point, so the rating must be written into it as
    // well as into the one on show.
    logic.applyRatingChange ({ path }, 2);
    logic.startGeneration (false, false);   // cancels; the held-back listing follows the result
    ASSERT_TRUE (pollUntil (logic, [&] { return ! logic.isGenerating(); }));
    // Thirty tracks show that the waiting listing has replaced the one with 10000, so the rating
    // read next comes from it.
    ASSERT_EQ (logic.getListing()->size(), 30u);
    // The 5 given earlier went to a listing that has since been replaced, so a 2 here can come
    // from nothing but the change made while this one waited.
    EXPECT_EQ (logic.findTrack (path)->personalRating, 2);
}

TEST (MixPageRows, BpmCellsSayHowEachTrackMeetsTheMixBpm)
{
    PlugInPage page;
    auto& logic = page.logic;
    // A reference into the document, so the settings changed further down take effect in the next
    // call without being applied again.
    auto& settings = logic.document().settings;

    const auto track = [] (const char* path, double bpm, std::optional<double> manual = {})
    {
        SolvaranLibrary::Track t;
        t.path = path;
        t.fileName = juce::File (path).getFileName();
        t.bpm = bpm;
        // A manual BPM is kept beside the detected one and wins over it: the track with 120
        // detected and 128 set by hand is shown as 128.
        t.bpmOverride = manual;
        return t;
    };

    logic.applyLibraryListing ({ track ("/m/a.wav", 128.0), track ("/m/half.wav", 64.0), track ("/m/none.wav", 0.0),
                                 track ("/m/manual.wav", 120.0, 128.0), track ("/m/far.wav", 90.0), track ("/m/odd.wav", 127.6) });
    logic.document().slots = { slot ("/m/a.wav"), slot ("/m/half.wav"), slot ("/m/none.wav"), slot ("/m/manual.wav"),
                               slot ("/m/far.wav"), slot ("/m/odd.wav") };
    // With a target of 128 and an adjustment of at most 4, 64 fits as half-time because twice 64
    // is 128. 90 fits neither as it is, 38 away, nor doubled to 180, 52 away. The allowed
    // difference of 200 is wide enough that 90 after 128 is refused for its adjustment and not for
    // its neighbour.
    settings.targetBpm = 128.0;
    settings.strategy.bpmStrategy = BpmStrategy::roundedMatch;
    settings.strategy.includeHalfDoubleTime = true;
    settings.strategy.maximumBpmAdjustment = 4;
    settings.strategy.maximumBpmDifference = 200;

    // Joins the BPM and its note, so one comparison covers both parts of the cell.
    const auto cell = [&] (int row) { const auto [bpm, note] = logic.bpmCellTexts (row); return bpm + " | " + note; };
    // The middle dot is built from its code point, which keeps the source text plain ASCII.
    const auto dot = juce::String::charToString ((juce::juce_wchar) 0x00B7);

    EXPECT_EQ (cell (0), "128 | native");
    EXPECT_EQ (cell (1), "64 | half-time");
    EXPECT_EQ (cell (2), "- | not detected");
    EXPECT_EQ (cell (3), "128 | BPM limit " + dot + " M");   // its predecessor has no BPM to compare
    EXPECT_EQ (cell (4), "90 | BPM limit");
    EXPECT_EQ (cell (6), " | ");                              // the Find Next Gem row has no track
    EXPECT_TRUE (logic.bpmLimitText (0).isEmpty());

    // Without a tempo strategy the BPM keeps its decimal and every track is native.
    settings.strategy.bpmStrategy = BpmStrategy::none;
    EXPECT_EQ (cell (5), "127.6 | native");
    EXPECT_EQ (cell (4), "90.0 | native");
    // With no limit left to report, the short "M" gives way to the full word, which stands in
    // place of "native".
    EXPECT_EQ (cell (3), "128.0 | manual");
    EXPECT_TRUE (logic.bpmLimitText (4).isEmpty());
}

TEST (MixPageRows, KeyCellsNameTheKeysTheirLinksOpen)
{
    PlugInPage page;
    auto& logic = page.logic;
    auto& settings = logic.document().settings;

    const auto track = [] (const char* path, const char* start, const char* end, double bpm)
    {
        SolvaranLibrary::Track t;
        t.path = path;
        t.fileName = juce::File (path).getFileName();
        // The general key and the start key are set alike; an end key that differs makes the track
        // one that changes key.
        t.key = t.startKey = start;
        t.endKey = end;
        t.bpm = bpm;
        return t;
    };

    // C ionian is root 3 counted from A; 120.8 BPM reaches 128 one semitone up (ratio 1.0596).
    logic.applyLibraryListing ({ track ("/m/c.wav", "C ionian", "", 128.0), track ("/m/ca.wav", "C ionian", "A aeolian", 128.0),
                                 track ("/m/none.wav", "", "", 128.0), track ("/m/up.wav", "C ionian", "", 120.8) });
    logic.document().slots = { slot ("/m/c.wav"), slot ("/m/ca.wav"), slot ("/m/none.wav"), slot ("/m/up.wav") };
    settings.targetBpm = 128.0;
    // With pitch shifting, a change of tempo moves the key too, so a track is named by the key it
    // sounds in at the Mix BPM.
    settings.strategy.bpmStrategy = BpmStrategy::pitchShift;

    const struct { KeyModel model; SolvaranKeyGuideView view; } models[] = {
        { KeyModel::zovModal, SolvaranKeyGuideView::advancedModes },
        { KeyModel::benchmarkMajorMinor, SolvaranKeyGuideView::majorMinor },
    };

    // One list per row, each key given as root and mode. The second track has a start and an end
    // key, the third has none, and the last moves from root 3 to root 4 with its mode unchanged.
    const std::vector<Kv7Key> expected[] = { { { 3, 0 } }, { { 3, 0 }, { 0, 1 } }, {}, { { 4, 0 } } };

    // Both models expect the same keys. What differs is the cell's text and the view used to find
    // the links in it.
    for (const auto& m : models)
    {
        settings.keyModel = m.model;

        for (int row = 0; row < 4; ++row)
        {
            const auto* t = logic.trackForRow (row);
            // A row without a track yields null, so this is asserted before the track is
            // dereferenced.
            ASSERT_NE (t, nullptr);
            const auto text = logic.rowKeyText (*t);
            const auto keys = logic.rowKeys (*t);
            SCOPED_TRACE (text + ", model " + juce::String ((int) m.model));
            EXPECT_EQ (keys, expected[row]);

            // Every key the cell names is found in its text, in order, so each can be clicked.
            const auto links = SolvaranKeyGuide::findKeyLinks (text, keys, m.view);
            // Asserted because the loop below uses one index for both lists.
            ASSERT_EQ (links.size(), keys.size());

            for (size_t i = 0; i < links.size(); ++i)
            {
                EXPECT_EQ (links[i].key, keys[i]);
                // Strictly rising start positions mean that two links cannot share the same piece
                // of text. The first link has none before it to compare with.
                EXPECT_TRUE (i == 0 || links[i].start > links[i - 1].start);
            }
        }
    }
}
