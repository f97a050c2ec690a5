/*
 * Checks three steps in building a Mix from a source track: choosing the key that leaves it,
 * searching for candidates, and placing a chosen one beside it. The key and placement checks are
 * direct calls, with placeCandidate changing the document it is given and reporting what it did.
 * The search is asynchronous: post returns a sequence number, and the answer is fetched later with
 * takeResult while messages are dispatched.
 */
#include "mix/planner/PlannerFixtures.h"
#include "support/TestSupport.h"
#include "ui/explorer/SolvaranGemFinderSearch.h"

#include <gtest/gtest.h>

using namespace SolvaranGemFinder;

namespace
{
    // Sets just the path of each slot, so the other slot fields keep their defaults. The list
    // order becomes the slot order that the placement indices refer to.
    SolvaranMixDocument mixOf (std::initializer_list<const char*> paths)
    {
        SolvaranMixDocument document;
        for (const auto* path : paths)
        {
            document.slots.emplace_back();
            document.slots.back().path = path;
        }
        return document;
    }

    juce::StringArray pathsOf (const SolvaranMixDocument& document)
    {
        juce::StringArray paths;
        for (const auto& slot : document.slots)
            paths.add (slot.path);
        return paths;
    }
}

TEST (GemFinderSearch, TheOutgoingKeyFollowsTheKeyScope)
{
    // The track has two different keys, so the two scopes can be told apart by their result.
    const auto changing = plannerFixtures::makeTrack ({ "/m/a.wav", "C ionian", "A aeolian", 128 });
    SolvaranMixDocument::Settings settings;

    settings.strategy.keyMatchingScope = KeyMatchingScope::splitTrack;
    EXPECT_EQ (outgoingKeyForMix (changing, settings, 128.0), (Kv7Key { 0, 1 })) << "the end key leaves the Mix";

    settings.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
    EXPECT_NE (outgoingKeyForMix (changing, settings, 128.0), (Kv7Key { 0, 1 })) << "the whole-track key, not the end key";

    // The second number decides here: 0 and 5 are accepted, 6 is refused. A key with -1 in both
    // fields is refused too.
    EXPECT_TRUE (isUsableSourceKey ({ 3, 0 }));
    EXPECT_TRUE (isUsableSourceKey ({ 11, 5 }));
    EXPECT_FALSE (isUsableSourceKey ({ 3, 6 })) << "locrian never opens the panel";
    EXPECT_FALSE (isUsableSourceKey ({ -1, -1 }));
}

TEST (GemFinderSearch, PlacementInsertsOrReplacesAfterTheSourceOrLeavesTheMixAlone)
{
    // An index of -1 marks a refusal, for which after repeats the starting list. On success the
    // index is source + 1, while messages count from 1: source 0 with replace puts the candidate
    // at index 1 and reports Mix track 2.
    const struct
    {
        const char* what;
        int source;
        const char* reference;
        bool replace;
        juce::StringArray after;
        int index;
        const char* message;
    } cases[] = {
        { "insert", 0, "/m/new.wav", false, { "/m/a.wav", "/m/new.wav", "/m/b.wav" }, 1, "Added a Rev Azodev candidate after track 1. Source and candidate are locked" },
        { "append", 1, "/m/new.wav", false, { "/m/a.wav", "/m/b.wav", "/m/new.wav" }, 2, "Added a Rev Azodev candidate after track 2. Source and candidate are locked" },
        { "replace", 0, "/m/new.wav", true, { "/m/a.wav", "/m/new.wav" }, 1, "Replaced Mix track 2 with a Rev Azodev candidate. Source and candidate are locked" },
        { "nothing to replace", 1, "/m/new.wav", true, { "/m/a.wav", "/m/b.wav" }, -1, "There is no following Mix track to replace" },
        { "source gone", 2, "/m/new.wav", false, { "/m/a.wav", "/m/b.wav" }, -1, "The Rev Azodev source track is no longer available" },
        { "no source", -1, "/m/new.wav", false, { "/m/a.wav", "/m/b.wav" }, -1, "The Rev Azodev source track is no longer available" },
        { "already in the Mix", 1, "/m/a.wav", false, { "/m/a.wav", "/m/b.wav" }, -1, "That track is already used elsewhere in the mix" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto document = mixOf ({ "/m/a.wav", "/m/b.wav" });
        const auto outcome = placeCandidate (document, c.source, c.reference, c.replace);

        EXPECT_EQ (outcome.candidateIndex, c.index);
        EXPECT_EQ (outcome.message, c.message);
        EXPECT_EQ (pathsOf (document), c.after);

        // Refused cases carry index -1, which the cast to size_t would turn into a huge subscript,
        // so the slots are read behind this test.
        if (c.index >= 0)
        {
            EXPECT_TRUE (document.slots[(size_t) c.source].locked && document.slots[(size_t) c.index].locked);
            EXPECT_EQ (outcome.revisionName, c.replace ? "Replace Track from Rev Azodev" : "Insert Track from Rev Azodev");
        }
    }
}

TEST (GemFinderSearch, OnlyTheNewestRequestsResultIsHandedOutOnce)
{
    SolvaranMixPlanner::Request request (plannerFixtures::makeLibrary ({ { "/m/o.wav", "C ionian", "", 128 },
                                                                         { "/m/f.wav", "F ionian", "", 128 } }));
    request.slots.resize (1);
    request.slots[0].path = "/m/o.wav";

    CandidateSearch search;
    search.post (request, 0, KeyChord::forKey ({ 3, 0 }), KeyModel::zovModal);
    const auto newest = search.post (request, 0, KeyChord::forKey ({ 8, 0 }), KeyModel::zovModal);

    std::optional<CandidateSearch::Result> result;
    // takeResult gives the answer away, so the polling lambda must store it in result; a second
    // call to fetch the value would find nothing.
    ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return (result = search.takeResult()).has_value(); }));
    EXPECT_EQ (result->sequence, newest);
    ASSERT_EQ (result->list.rows.size(), 1u);
    EXPECT_EQ (result->list.rows[0].reference, "/m/f.wav");
    EXPECT_FALSE (search.takeResult().has_value()) << "handed out once";

    // A cancelled request never answers.
    search.post (request, 0, KeyChord::forKey ({ 8, 0 }), KeyModel::zovModal);
    search.cancel();
    // Slot 5 does not exist in this request of one slot, and its number tells the answer apart
    // from the cancelled one, which asked for slot 0.
    search.post (request, 5, KeyChord::forKey ({ 8, 0 }), KeyModel::zovModal);
    ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return (result = search.takeResult()).has_value(); }));
    EXPECT_EQ (result->sourceSlot, 5);
    EXPECT_TRUE (result->list.rows.empty()) << "a slot that is gone lists nothing";
}
