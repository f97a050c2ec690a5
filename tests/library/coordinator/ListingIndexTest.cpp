#include "library/coordinator/SolvaranListingIndex.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <gtest/gtest.h>

// The indexes made away from the message thread answer what the window used to find by working
// out every row's path key: the rows of a path (aliases too), the key texts the Key column
// shows, and the track the agent serves for a path.
namespace
{
    SolvaranLibrary::Track track (const juce::String& path, const juce::String& id, juce::StringArray aliases = {})
    {
        SolvaranLibrary::Track t;
        t.path = path;
        t.fileName = path.fromLastOccurrenceOf ("/", false, false);
        t.portableId = id;
        t.pathAliases = std::move (aliases);
        return t;
    }
}

TEST (ListingIndex, FindsEveryPositionOfAPathByItsKeyAndItsEarlierPaths)
{
    std::vector<SolvaranLibrary::Track> tracks { track ("/m/a.wav", "a", { "/old/a.wav" }), track ("/m/b.wav", "b"),
                                                 track ("/m/a.wav", "a2"), track ({}, "none"), track ("/m/c.wav", "c", { "/m/b.wav" }) };
    tracks[1].key = "Am aeolian";
    tracks[1].keycode = "8A";
    tracks[2].key = "Am aeolian";
    tracks[2].keycode = "8A";
    // Its keys are still to be worked out from its stored evidence.
    const std::shared_ptr<const char> evidence (new char[3] { '{', '}', 0 }, std::default_delete<const char[]>());
    tracks[4].deferredKeyEvidenceJson = SolvaranLibrary::DeferredText (evidence, evidence.get(), 2);
    tracks[4].key = "very long key text that must not count";

    const auto index = SolvaranLibrary::ListingIndex::make (tracks);
    ASSERT_NE (index, nullptr);

    const struct { const char* reference; std::vector<size_t> own, standingFor; } cases[] = {
        { "/m/a.wav", { 0, 2 }, { 0, 2 } },          // a file listed twice has both positions
        { "/old/a.wav", {}, { 0 } },                 // an earlier path stands for its track
        { "/m/b.wav", { 1 }, { 1, 4 } },             // and for a track that took that path over
        { "/m/missing.wav", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference);
        const auto key = SolvaranLibrary::pathKey (c.reference);
        EXPECT_EQ (index->positionsWithKey (key), c.own);
        EXPECT_EQ (index->positionsStandingFor (key), c.standingFor);
    }

    EXPECT_EQ (index->positionsWithKey ({}), std::vector<size_t>()) << "a track without a path is no one's";

    auto texts = index->keyTexts();
    texts.sort (false);
    EXPECT_EQ (texts, juce::StringArray (juce::String ("-"), tracks[1].keyText (true))) << "each text once, deferred keys left out";
}

TEST (ListingIndex, AServedTrackIsFoundByItsPathBeforeAnyEarlierPath)
{
    const std::vector<SolvaranLibrary::Track> tracks {
        track ("/m/a.wav", "a", { "/m/shared.wav", "/m/b.wav" }),
        track ("/m/b.wav", "b", { "/m/shared.wav" }),
        track ("/m/a.wav", "a-again"),
        track ("/m/c.wav", ""),   // not served: no id
    };

    const auto index = SolvaranLibrary::makeServedTrackIndex (tracks);
    ASSERT_NE (index, nullptr);

    const struct { const char* path; const char* id; } cases[] = {
        { "/m/a.wav", "a-again" },       // a path met twice: the later track
        { "/m/b.wav", "b" },             // a track's own path over another's earlier path
        { "/m/shared.wav", "a" },        // an earlier path: the first track naming it
        { "/m/c.wav", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto found = index->find (SolvaranLibrary::pathKey (c.path));

        if (juce::String (c.id).isEmpty())
            EXPECT_EQ (found, index->end());
        else if (found == index->end())
            ADD_FAILURE() << "not found";
        else
            EXPECT_EQ (found->second.trackId, c.id);
    }
}
