/*
 * Checks how candidate rows are chosen, capped and worded for a guide key, without a display or a
 * Mix page. Each listing test builds a library and a request whose slot 0 is the source track,
 * strips the guide to its root, and passes both to findCandidates. The resulting list then goes to
 * countText, while the tempo wording is checked by direct calls to bpmText.
 */
#include "mix/planner/PlannerFixtures.h"
#include "ui/explorer/SolvaranGemFinderRows.h"

#include <gtest/gtest.h>

using namespace SolvaranGemFinder;
using SolvaranMixPlanner::Request;

namespace
{
    // The root counts semitones up from A, so 8 is F; mode 0 is ionian.
    constexpr Kv7Key fIonian { 8, 0 };

    // Widens the guide one step at a time until fewer() returns false, which it does once only the
    // root is left. The key itself stays, so rows can still be compared with it.
    KeyChord rootOnly (Kv7Key key)
    {
        auto guide = KeyChord::forKey (key);
        while (KeyChord::fewer (guide)) {}
        return guide;
    }

    /** `count` tracks in F ionian after a source track in C ionian. */
    Request manyCandidates (int count)
    {
        std::vector<std::string> paths;
        std::vector<plannerFixtures::TrackSpec> specs { { "/m/source.wav", "C ionian", "", 128 } };
        // Reserving first keeps push_back from moving the strings, since specs takes c_str()
        // pointers into them. A reallocation could leave the earlier pointers dangling.
        paths.reserve ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            paths.push_back ("/m/f" + std::to_string (i) + ".wav");
            specs.push_back ({ paths.back().c_str(), "F ionian", "", 128 });
        }

        Request request (plannerFixtures::makeLibrary (specs));
        request.slots.resize (1);
        request.slots[0].path = "/m/source.wav";
        return request;
    }
}

TEST (GemFinderRows, CandidatesFitTheGuideAndCarryTheirTexts)
{
    auto library = plannerFixtures::makeLibrary ({ { "/m/o.wav", "C ionian", "", 128 }, { "/m/f1.wav", "F ionian", "", 128, 4 },
                                                   { "/m/f2.wav", "F dorian", "", 128 }, { "/m/g.wav", "G ionian", "", 128 } });
    (*std::const_pointer_cast<std::vector<SolvaranLibrary::Track>> (library))[1].durationSeconds = 200.0;
    Request request (library);
    request.slots.resize (1);
    request.slots[0].path = "/m/o.wav";

    // Only f1 counts as available, yet f2 must still be listed: availability decides canAudition,
    // not membership.
    const auto available = [] (const juce::String& path) { return path == "/m/f1.wav"; };
    const auto list = findCandidates (request, 0, rootOnly (fIonian), KeyModel::benchmarkMajorMinor, available);

    // g is off the guide; f2 shares its root and holds every guide tone.
    ASSERT_EQ (list.rows.size(), 2u);
    EXPECT_FALSE (list.more);
    EXPECT_EQ (countText (list), "2 candidates");

    const auto& first = list.rows[0];
    EXPECT_EQ (first.reference, "/m/f1.wav");
    EXPECT_EQ (first.title, "f1.wav");
    EXPECT_EQ (first.key, fIonian);
    EXPECT_EQ (first.keyText, "F Major");
    EXPECT_EQ (first.bpmText, "128.0 BPM");
    // 200 seconds is 3 * 60 + 20; f2 has no duration set and shows a dash.
    EXPECT_EQ (first.durationText, "3:20");
    EXPECT_EQ (first.rating, 4);
    EXPECT_TRUE (first.canAudition);
    EXPECT_TRUE (first.matchesSelectedKey);

    const auto& second = list.rows[1];
    EXPECT_EQ (second.keyText, "Fm dorian");
    EXPECT_EQ (second.durationText, "-");
    EXPECT_FALSE (second.canAudition);
    EXPECT_FALSE (second.matchesSelectedKey);

    // A slot that is gone gives an empty list.
    EXPECT_TRUE (findCandidates (request, 1, rootOnly (fIonian), KeyModel::zovModal, available).rows.empty());
    EXPECT_TRUE (findCandidates (request, -1, rootOnly (fIonian), KeyModel::zovModal, available).rows.empty());
}

TEST (GemFinderRows, AtMostTwoHundredRowsAreShown)
{
    // 200 and 201 sit on either side of the cap: at exactly 200 nothing is left out, so more stays
    // false and the count has no plus sign.
    const struct
    {
        int tracks;
        size_t rows;
        bool more;
        const char* count;
    } cases[] = {
        { 1, 1, false, "1 candidate" },
        { 200, 200, false, "200 candidates" },
        { 201, 200, true, "200+ candidates" },
        { 230, 200, true, "200+ candidates" },
    };

    for (const auto& c : cases)
    {
        const auto list = findCandidates (manyCandidates (c.tracks), 0, rootOnly (fIonian), KeyModel::zovModal, nullptr);
        EXPECT_EQ (list.rows.size(), c.rows) << c.tracks;
        EXPECT_EQ (list.more, c.more) << c.tracks;
        EXPECT_EQ (countText (list), c.count) << c.tracks;
    }
}

TEST (GemFinderRows, TempoTextsNameHalfAndDoubleTime)
{
    // The second argument scales the tempo, as in 64 * 2 = 128, but the text shows the track's own
    // unscaled BPM.
    EXPECT_EQ (bpmText (124.0, 1.0), "124.0 BPM");
    EXPECT_EQ (bpmText (64.0, 2.0), "64.0 BPM (half-time)");
    EXPECT_EQ (bpmText (140.0, 0.5), "140.0 BPM (double-time)");
    EXPECT_EQ (bpmText (0.0, 1.0), "No BPM");
}
