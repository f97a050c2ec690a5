/*
 * Sends library snapshots through the encoder and back through the decoder and compares what
 * arrives with what was sent. Most tests build a snapshot from generated tracks, change it, and
 * pass it through one round-trip helper, which tells a refusal by the writer from one by the
 * reader. Around this they check that a body written in pieces equals the one written whole, that
 * a repair makes an unwritable snapshot writable, that repeated texts and number lists are held
 * once, and that a decoding can be stopped partway.
 */
#include "agent/support/AgentTestLibrary.h"

#include <zov_common/utilities/PluginJsonText.h>
#include <algorithm>
#include <cstring>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using SolvaranLibrary::Track;

namespace
{
    // Builds a snapshot that passes the record checks as long as its tracks do: the request id is
    // not 0, the count equals the list, and there is one availability for each track. Tests then
    // break or change one part of it.
    Snapshot snapshotOf (std::vector<Track> tracks)
    {
        Snapshot s;
        s.requestId = 7;
        s.revision = 3;
        // The count and the availability are taken from the vector before it is moved into the
        // snapshot; after the move its size would no longer be the number of tracks.
        s.trackCount = (std::int32_t) tracks.size();
        s.availability.assign (tracks.size(), Availability::available);
        s.tracks = std::move (tracks);
        return s;
    }

    /** Encodes and decodes; the decoded snapshot, or the error text as a failure. */
    bool roundTrip (const Snapshot& snapshot, Snapshot& decoded, juce::String& error)
    {
        const auto body = encodeSnapshot (snapshot);

        // The writer reports a record it cannot write by an empty body, not by a text, so the
        // helper supplies one. It differs from the decoder's texts, which lets a test say which
        // side refused.
        if (body.isEmpty())
        {
            error = "not encoded";
            return false;
        }

        Message message;

        if (! decode (body, message, error))
            return false;

        // Reached only after a successful decode; on a failure the caller's snapshot stays as it
        // was.
        decoded = std::move (message.snapshot);
        return true;
    }

    /** The decoded tracks are the sent ones, identities included: the plug-in reads each title
        as the application does. */
    void expectSameTracksAsSent (const std::vector<Track>& decoded, const std::vector<Track>& sent)
    {
        // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test
        // goes on with its next line.
        ASSERT_EQ (decoded.size(), sent.size());

        for (size_t i = 0; i < sent.size(); ++i)
        {
            SCOPED_TRACE (i);
            expectSameTrack (decoded[i], sent[i]);
        }
    }

    // An empty text means that the snapshot passed, so a table of cases can compare one value for
    // success and for each kind of refusal.
    juce::String roundTripError (const Snapshot& snapshot)
    {
        Snapshot decoded;
        juce::String error;
        return roundTrip (snapshot, decoded, error) ? juce::String() : error;
    }
}

// Sets nearly every part of the snapshot to a value other than its default, so that a field the
// codec skips or swaps with a neighbour shows up in the comparison.
TEST (AgentSnapshotCodec, GeneratedLibraryRoundTripsFieldForField)
{
    const auto folder = juce::File ("/music/library");
    std::vector<Track> tracks;
    for (int i = 0; i < 40; ++i)
        tracks.push_back (makeLibraryTrack (i, folder));
    // A shared-collection track goes last, so one list holds both kinds and a misread of the first
    // kind would shift the second.
    tracks.push_back (makeSharedCollectionTrack (1));

    auto snapshot = snapshotOf (tracks);
    snapshot.keyModel = KeyModel::benchmarkGuidedModal;
    snapshot.keyProfile = { KeyContourType::iso226_2023, 73.0 };
    snapshot.groupsError = "groups could not be read";
    // One value among equal ones: a list that came back shifted or filled with a default would
    // differ here.
    snapshot.availability[3] = Availability::unavailable;
    // The second Gem holds edge values that must pass: empty texts, rank 0, a created time of -1,
    // and a destination that is a shared-collection id instead of a file path.
    snapshot.gems = { { "/a.wav", "/b.wav", "a.wav", "b.wav", "iso226-2023@73", "8A -> 9A", "{\"x\": 1}", 5, 11, 12 },
                      { "/b.wav", "sdjcollection:1:10:collectiontrack-1", "b.wav", "Shared 1.flac", "", "", "", 0, -1, 0 } };
    snapshot.groups = { { "sdj-shared-collection:collection", "Friends' crate", 0, 1, "collection", "" },
                        { "sdj-shared-group:collection:__ungrouped__", "Friends' crate / Ungrouped", 1, 1, "collection",
                          "__ungrouped__" } };

    Snapshot decoded;
    juce::String error;
    ASSERT_TRUE (roundTrip (snapshot, decoded, error)) << error;

    EXPECT_EQ (decoded.requestId, 7u);
    EXPECT_EQ (decoded.keyModel, KeyModel::benchmarkGuidedModal);
    EXPECT_EQ (decoded.keyProfile.contour, KeyContourType::iso226_2023);
    EXPECT_EQ (decoded.keyProfile.referenceSpl, 73.0);
    EXPECT_EQ (decoded.revision, 3u);
    // 40 library tracks and one shared-collection track.
    EXPECT_EQ (decoded.trackCount, 41);
    EXPECT_EQ (decoded.groupsError, "groups could not be read");
    // Neither error was set, so both must come back empty beside the group error that was.
    EXPECT_TRUE (decoded.libraryError.isEmpty());
    EXPECT_TRUE (decoded.gemsError.isEmpty());
    EXPECT_EQ (decoded.availability, snapshot.availability);

    expectSameTracksAsSent (decoded.tracks, tracks);

    // Checked by its literal value as well, so that a generator that stopped filling in provider
    // ids would be noticed: two empty maps would also compare equal.
    EXPECT_EQ (decoded.tracks[1].identity.providerIds.at ("provider"), "record-id");

    // An ASSERT, because the loop below reads two elements whatever the size is.
    ASSERT_EQ (decoded.groups.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& a = decoded.groups[i];
        const auto& b = snapshot.groups[i];
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.label, b.label);
        EXPECT_EQ (a.order, b.order);
        EXPECT_EQ (a.trackCount, b.trackCount);
        EXPECT_EQ (a.collectionId, b.collectionId);
        EXPECT_EQ (a.groupId, b.groupId);
    }

    ASSERT_EQ (decoded.gems.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& a = decoded.gems[i];
        const auto& b = snapshot.gems[i];
        EXPECT_EQ (a.sourcePath, b.sourcePath);
        EXPECT_EQ (a.destinationPath, b.destinationPath);
        EXPECT_EQ (a.sourceFileName, b.sourceFileName);
        EXPECT_EQ (a.destinationFileName, b.destinationFileName);
        EXPECT_EQ (a.keyProfileId, b.keyProfileId);
        EXPECT_EQ (a.transitionSummary, b.transitionSummary);
        EXPECT_EQ (a.contextJson, b.contextJson);
        EXPECT_EQ (a.rank, b.rank);
        EXPECT_EQ (a.createdTimeMs, b.createdTimeMs);
        EXPECT_EQ (a.updatedTimeMs, b.updatedTimeMs);
    }
}

// A whole library is written into one block sized from its first tracks; tracks much larger than
// those first ones make the block grow as it fills. Either way the body holds exactly the tracks.
TEST (AgentSnapshotCodec, ALibraryOfUnevenTracksComesBackWhole)
{
    // The shared-collection tracks come first, so the estimate for the block is made from tracks
    // without the long segment lists added below.
    std::vector<Track> tracks;
    for (int i = 0; i < 100; ++i)
        tracks.push_back (makeSharedCollectionTrack (i));

    for (int i = 0; i < 400; ++i)
    {
        auto track = makeLibraryTrack (i, juce::File ("/music"));
        // Gives 0, 8, 16, 24 or 32 segments in turn. A track with 32 segments of 96 values carries
        // 3072 numbers there, and its neighbour with i % 5 = 0 carries none, so the growth comes
        // in uneven steps.
        track.keyAnalysis.temporalSegments.assign ((size_t) (i % 5) * 8, { std::vector<double> (96, i * 0.25), 12.0 });
        tracks.push_back (std::move (track));
    }

    const auto snapshot = snapshotOf (tracks);
    Snapshot decoded;
    juce::String error;
    ASSERT_TRUE (roundTrip (snapshot, decoded, error)) << error;
    expectSameTracksAsSent (decoded.tracks, tracks);
}

// A whole library's tracks are written side by side in pieces: the message must hold exactly the
// bytes one writer going through the tracks in turn would write, whatever the pieces' sizes.
TEST (AgentSnapshotCodec, ALibraryWrittenInPiecesComesBackWholeInItsOrder)
{
    std::vector<Track> tracks;

    // Enough tracks that the writer splits the work; the check for more than two pieces below
    // fails if this number ever becomes too small for that.
    for (int i = 0; i < 20000; ++i)
    {
        auto track = makeLibraryTrack (i, juce::File ("/music/" + juce::String (i % 97)));
        // Only each seventh track gets segments, and 0 to 4 of them: track 14 gets four, track 35
        // none. Pieces with equally many tracks therefore differ in bytes.
        track.keyAnalysis.temporalSegments.assign ((size_t) (i % 7 == 0 ? i % 5 : 0), { std::vector<double> (12, i * 0.5), 4.0 });
        tracks.push_back (std::move (track));
    }

    auto snapshot = snapshotOf (tracks);
    // Leaves 18500 values for 20000 tracks. The writer has to fill the gap while it works in
    // pieces, so a piece may lie partly or wholly beyond the end of the list.
    snapshot.availability.resize (tracks.size() - 1500);   // the last tracks' availability unknown

    // Cycles through the values 0, 1 and 2, so a piece put in the wrong place is likely to show in
    // the availability too.
    for (size_t i = 0; i < snapshot.availability.size(); ++i)
        snapshot.availability[i] = (Availability) (i % 3);

    const auto body = encodeSnapshot (snapshot);
    ASSERT_FALSE (body.isEmpty());

    const auto pieces = encodeSnapshotPieces (snapshot);
    // With a single piece the comparison below would prove nothing about how pieces are joined.
    ASSERT_GT (pieces.size(), 2u);
    juce::MemoryBlock joined;

    for (const auto& piece : pieces)
        joined.append (piece.getData(), piece.getSize());

    // Compares bytes, not decoded values: a receiver must not be able to tell whether a body was
    // sent whole or piece by piece.
    EXPECT_TRUE (joined == body);

    Message message;
    juce::String error;
    ASSERT_TRUE (decode (body, message, error)) << error;
    expectSameTracksAsSent (message.snapshot.tracks, tracks);
    // The reader gives one value per track, including the 1500 that the sender left out.
    ASSERT_EQ (message.snapshot.availability.size(), tracks.size());

    for (size_t i = 0; i < tracks.size(); ++i)
        ASSERT_EQ (message.snapshot.availability[i], i < snapshot.availability.size() ? (Availability) (i % 3)
                                                                                      : Availability::unknown) << i;

    // A record no writer can write, in a late piece, leaves nothing to send.
    snapshot.tracks[(size_t) 17321].finderTags[0].name = {};
    // The tag of track 17321 has lost its name. Both forms must give nothing at all: pieces
    // written before the bad record was met would otherwise go out as the start of a message that
    // never ends properly.
    EXPECT_TRUE (encodeSnapshot (snapshot).isEmpty());
    EXPECT_TRUE (encodeSnapshotPieces (snapshot).empty());
}

// Each case starts from a valid snapshot of one track and changes one thing. An empty expected
// text means it passes, "not encoded" that the writer refused it, and the inconsistency text that
// the writer let it through and the reader refused it.
TEST (AgentSnapshotCodec, RecordChecksDecideWhetherASnapshotPasses)
{
    const auto local = [] { return makeLibraryTrack (2, juce::File ("/music")); };
    const juce::String inconsistent = inconsistentSnapshotText;

    struct Case { const char* name; std::function<void (Snapshot&)> change; juce::String expected; };
    // The cases sit on both sides of a limit where there is one: manual tempos of 40 and 300 pass
    // while 39.9 and 300.1 do not, and 0 stands for none. A count without its tracks passes only
    // beside a listing error, and a negative count fails even then. A track needs a path or both
    // shared-collection ids; the collection id alone is not enough.
    const Case cases[] = {
        { "empty library", [] (Snapshot& s) { s = snapshotOf ({}); s.requestId = 1; }, {} },
        { "listing error, count 5, no tracks", [] (Snapshot& s) { s = snapshotOf ({}); s.requestId = 1; s.trackCount = 5; s.libraryError = "disk gone"; }, {} },
        { "count 5 with 4 tracks", [&] (Snapshot& s) { s = snapshotOf ({ local(), local(), local(), local() }); s.trackCount = 5; }, inconsistent },
        { "negative count", [] (Snapshot& s) { s = snapshotOf ({}); s.trackCount = -1; s.libraryError = "x"; }, inconsistent },
        { "request id 0", [] (Snapshot& s) { s.requestId = 0; }, inconsistent },
        { "no file name, no path", [] (Snapshot& s) { s.tracks[0].fileName = {}; s.tracks[0].path = {}; }, "not encoded" },
        { "shared track without a path", [] (Snapshot& s) { s.tracks[0] = makeSharedCollectionTrack (3); }, {} },
        { "collection id only, no path", [] (Snapshot& s) { s.tracks[0] = makeSharedCollectionTrack (3); s.tracks[0].collectionTrackId = {}; }, "not encoded" },
        { "manual tempo 0 means none", [] (Snapshot& s) { s.tracks[0].bpmOverride = 0.0; }, {} },
        { "manual tempo 40", [] (Snapshot& s) { s.tracks[0].bpmOverride = 40.0; }, {} },
        { "manual tempo 300", [] (Snapshot& s) { s.tracks[0].bpmOverride = 300.0; }, {} },
        { "manual tempo 39.9", [] (Snapshot& s) { s.tracks[0].bpmOverride = 39.9; }, "not encoded" },
        { "manual tempo 300.1", [] (Snapshot& s) { s.tracks[0].bpmOverride = 300.1; }, "not encoded" },
        { "rating 6", [] (Snapshot& s) { s.tracks[0].personalRating = 6; }, "not encoded" },
        { "rating -1", [] (Snapshot& s) { s.tracks[0].personalRating = -1; }, "not encoded" },
        { "tag colour 8", [] (Snapshot& s) { s.tracks[0].finderTags = { { "Hot", 8 } }; }, "not encoded" },
        { "tag without a name", [] (Snapshot& s) { s.tracks[0].finderTags = { { "", 1 } }; }, "not encoded" },
        { "level contour 5", [] (Snapshot& s) { s.tracks[0].levelAnalysis.contour = (LevelContourType) 5; }, "not encoded" },
        { "group without a label", [] (Snapshot& s) { s.groups = { { "sdj-shared-collection:c", "", 0, 1, "c", "" } }; }, "not encoded" },
        { "group with a negative count", [] (Snapshot& s) { s.groups = { { "sdj-shared-collection:c", "C", 0, -1, "c", "" } }; }, "not encoded" },
        { "Gem with rank -1", [] (Snapshot& s) { s.gems = { { "/a", "/b", {}, {}, {}, {}, {}, -1, 0, 0 } }; }, "not encoded" },
        { "Gem without a destination", [] (Snapshot& s) { s.gems = { { "/a", "", {}, {}, {}, {}, {}, 1, 0, 0 } }; }, "not encoded" },
        { "availability 3", [] (Snapshot& s) { s.availability[0] = (Availability) 3; }, "not encoded" },
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, so that no change reaches the next one.
        auto snapshot = snapshotOf ({ local() });
        c.change (snapshot);
        EXPECT_EQ (roundTripError (snapshot), c.expected) << c.name;
    }
}

TEST (AgentSnapshotCodec, ReaderNormalisesFileNamesTemposAndShortAvailability)
{
    // A track with a path but no file name and no identity. The reader takes the name from the
    // last part of the path, yet leaves the title empty instead of deriving one.
    auto first = makeLibraryTrack (0, juce::File ("/music"));
    first.fileName = {};
    first.path = "/music/track.wav";
    first.identity = {};
    // A manual tempo of 0 is sent without complaint and arrives as no manual tempo at all, not as
    // the number 0.
    first.bpmOverride = 0.0;

    auto snapshot = snapshotOf ({ first, makeLibraryTrack (1, juce::File ("/music")) });
    // One value for two tracks: the first must keep it and the second must arrive as unknown.
    snapshot.availability = { Availability::unavailable };

    Snapshot decoded;
    juce::String error;
    ASSERT_TRUE (roundTrip (snapshot, decoded, error)) << error;
    EXPECT_EQ (decoded.tracks[0].fileName, "track.wav");
    EXPECT_EQ (decoded.tracks[0].identity.title, "");
    EXPECT_FALSE (decoded.tracks[0].bpmOverride.has_value());
    // The neighbour's real manual tempo survives, so the reader drops the 0 alone and not manual
    // tempos in general.
    EXPECT_EQ (decoded.tracks[1].bpmOverride, std::optional<double> (124.0));
    EXPECT_EQ (decoded.availability, (std::vector<Availability> { Availability::unavailable, Availability::unknown }));

    // A reader refuses an availability of 3: the last track's value sits right before the two
    // empty list counts at the end of the body.
    auto body = encodeSnapshot (snapshot);
    // Makes sure the offset still hits the second track's value, which is unknown and written as
    // 0. If the layout at the end of the body changes, this fails here instead of letting the next
    // line damage another field.
    ASSERT_EQ (body[body.getSize() - 12], (char) 0);
    // Patched by hand, because the writer refuses such a value itself and could not produce this
    // body.
    body[body.getSize() - 12] = 3;
    Message message;
    EXPECT_FALSE (decode (body, message, error));
    EXPECT_EQ (error, dataErrorText);
}

// One record the codec cannot write must not turn the whole library into an empty body: the
// sender repairs what it can, leaves out what it cannot, and says why.
TEST (AgentSnapshotCodec, RepairKeepsTheLibraryEncodableAndNamesEveryChange)
{
    std::vector<Track> tracks;
    for (int i = 0; i < 5; ++i)
        tracks.push_back (makeLibraryTrack (i, juce::File ("/music")));

    // Each of these tracks has its own kind of damage, and the last one also shows that a track
    // behind a removed one keeps its own data.
    tracks[0].personalRating = 9;
    tracks[1].bpmOverride = 35.0;
    // Two faults in one list: the nameless tag has to go, while the other keeps its name and only
    // its colour is reset to 0.
    tracks[2].finderTags = { { "", 1 }, { "Hot", 12 } };
    tracks[3].path = {};     // neither a path nor shared-collection ids: cannot be listed
    // A loudness of 80 is too high for this contour, and the repair lowers it to 79.
    tracks[4].activeKeyProfile = { KeyContourType::iso226_2003, 80.0 };

    auto snapshot = snapshotOf (tracks);
    // Belongs to the last track. Once the track without a path is left out, this value must move
    // with its own track from index 4 to index 3.
    snapshot.availability[4] = Availability::unavailable;
    snapshot.gems = { { "/a", "", {}, {}, {}, {}, {}, 1, 0, 0 }, { "/a", "/b", {}, {}, {}, {}, {}, -2, 0, 0 } };
    snapshot.groups = { { "", "No id", 0, 1, "c", "" } };
    // Shows that the snapshot really cannot be written before the repair; otherwise the test would
    // pass without one.
    ASSERT_EQ (encodeSnapshot (snapshot).getSize(), 0u);

    const auto notes = repairSnapshotForEncoding (snapshot);
    // One note for each change: the rating, the tempo, two for the tags, the track left out, the
    // loudness, two for the Gems and one for the group, which makes 1 + 1 + 2 + 1 + 1 + 2 + 1 = 9.
    EXPECT_EQ (notes.size(), 9) << notes.joinIntoString ("\n");
    EXPECT_TRUE (notes[0].contains ("rating 9 clamped to 5")) << notes[0];

    Snapshot decoded;
    juce::String error;
    ASSERT_TRUE (roundTrip (snapshot, decoded, error)) << error;
    ASSERT_EQ (decoded.tracks.size(), 4u);
    // The repair has to lower the count together with the list, or the reader would refuse the
    // snapshot as inconsistent.
    EXPECT_EQ (decoded.trackCount, 4);
    EXPECT_EQ (decoded.tracks[0].personalRating, 5);
    EXPECT_FALSE (decoded.tracks[1].bpmOverride.has_value());
    ASSERT_EQ (decoded.tracks[2].finderTags.size(), 1u);
    EXPECT_EQ (decoded.tracks[2].finderTags[0].colour, 0);
    // The track that was at index 4, now directly behind the three that were kept.
    EXPECT_EQ (decoded.tracks[3].portableId, "portable-4");
    EXPECT_EQ (decoded.tracks[3].activeKeyProfile.referenceSpl, 79.0);
    EXPECT_EQ (decoded.availability[3], Availability::unavailable);
    ASSERT_EQ (decoded.gems.size(), 1u);
    // The rank of -2 was raised to 0; the Gem without a destination could not be mended and is
    // gone.
    EXPECT_EQ (decoded.gems[0].rank, 0);
    EXPECT_TRUE (decoded.groups.empty());

    // A second repair finds nothing more to change, so the first one left no fault that it knows
    // of.
    EXPECT_TRUE (repairSnapshotForEncoding (snapshot).isEmpty());
}

// A text that is not UTF-8 (half of an emoji, bytes of another encoding) made the reader refuse
// the whole snapshot: one track hid the library. It goes out repaired, and the track is named.
TEST (AgentSnapshotCodec, TextsThatAreNotUtf8GoOutRepairedAndTheTrackIsNamed)
{
    // Texts holding bytes as they came (a text keeps the bytes it is made of).
    const auto bytes = [] (const char* text) { return juce::String::fromUTF8 (text, (int) std::strlen (text)); };
    // The damage is spread over five texts: the path, the file name, the title, a tag and a
    // provider's key. Each is read back below except the file name.
    const juce::File folder ("/music/library");
    auto damaged = makeLibraryTrack (1, folder);
    damaged.path = bytes ("/music/D\xe9j\xe0 vu.wav");   // Latin-1
    damaged.fileName = bytes ("D\xe9j\xe0 vu.wav");
    damaged.identity.title = "Emoji " + juce::String::charToString ((juce::juce_wchar) 0xd83d) + " Title";   // half an emoji
    damaged.finderTags[0].name = bytes ("\xed\xa0\xbd\xed\xb8\x80");   // a pair, half by half
    // The literal is split because a hex escape takes in all hex digits that follow it: unsplit,
    // the "a" of "atport" would become part of the escape.
    damaged.identity.providerIds[bytes ("b\xe9" "atport")] = "1";
    // Guards the test's own input: if building the string had already mended the half emoji,
    // nothing below would test a repair.
    ASSERT_FALSE (isValidUtf8Text (damaged.identity.title));

    const auto whole = makeLibraryTrack (2, folder);
    // U+FFFD, the Unicode replacement character, written as its UTF-8 bytes.
    const juce::String replacement = juce::CharPointer_UTF8 ("\xef\xbf\xbd");
    const auto repairedPath = "/music/D" + replacement + "j" + replacement + " vu.wav";

    // The codec alone already writes what the reader takes; the repair before it names the track.
    for (const bool repairFirst : { false, true })
    {
        SCOPED_TRACE (repairFirst ? "repaired first" : "encoded as it is");
        // Built anew in each pass, because the repair changes the snapshot in place.
        auto snapshot = snapshotOf ({ whole, damaged });

        if (repairFirst)
        {
            const auto notes = repairSnapshotForEncoding (snapshot);
            // One note for the whole track, although five of its texts were damaged. It names the
            // track by the repaired path, so the note itself can be shown or logged as valid
            // UTF-8.
            ASSERT_EQ (notes.size(), 1) << notes.joinIntoString ("\n");
            EXPECT_TRUE (notes[0].startsWith ("track \"" + repairedPath + "\"")) << notes[0];
            EXPECT_TRUE (isValidUtf8Text (notes[0]));
        }

        Snapshot decoded;
        juce::String error;
        ASSERT_TRUE (roundTrip (snapshot, decoded, error)) << error;
        ASSERT_EQ (decoded.tracks.size(), 2u);
        // The undamaged track ahead of it must come through unchanged.
        expectSameTrack (decoded.tracks[0], whole);

        const auto& received = decoded.tracks[1];
        EXPECT_EQ (received.path, repairedPath);
        EXPECT_EQ (received.identity.title, "Emoji " + replacement + " Title");
        // The two halves of a pair are joined into the one character they stand for, while the
        // lone half in the title becomes a replacement character.
        EXPECT_EQ (received.finderTags[0].name, juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80")));
        // Keys of the map are repaired as well as values, so the id is found under the repaired
        // name.
        EXPECT_EQ (received.identity.providerId ("b" + replacement + "atport"), "1");
        EXPECT_EQ (received.identity.artist, damaged.identity.artist);
    }

    // A whole library needs no repair.
    auto snapshot = snapshotOf ({ whole });
    EXPECT_TRUE (repairSnapshotForEncoding (snapshot).isEmpty());
}

// A whole library takes seconds to decode, and its reader may be wanted no more (the plug-in
// instance is being removed): a decoding asked to stop ends where it is, says so, and asks no
// more; one never asked to stop reads the library whole.
// A library repeats its folders, groups, artists and key names over thousands of tracks: the
// reader keeps one copy of each such text for all the tracks that carry it, and the texts of one
// track alone (and texts that only start alike) stay apart, each with its own value.
TEST (AgentSnapshotCodec, TextsTracksRepeatAreReadIntoOneSharedCopy)
{
    // Remainders of different sizes let the repeats overlap: the folder and group repeat every 2
    // tracks, the artist every 3. Tracks 0 and 6 share all three, 0 and 1 none of them, and 0 and
    // 3 only the artist.
    std::vector<Track> tracks;
    for (int i = 0; i < 12; ++i)
    {
        auto track = makeLibraryTrack (i, juce::File ("/music/crate " + juce::String (i % 2)));
        track.groupId = "group-" + juce::String (i % 2 == 0 ? 1 : 10);   // one is the start of the other
        track.identity.artist = "Artist " + juce::String (i % 3);
        tracks.push_back (std::move (track));
    }

    Snapshot decoded;
    juce::String error;
    ASSERT_TRUE (roundTrip (snapshotOf (tracks), decoded, error)) << error;
    // Values first: sharing a copy would be worth nothing if a track got another track's text.
    expectSameTracksAsSent (decoded.tracks, tracks);

    // Compares where the characters lie, not what they say. Copies of a juce::String point at the
    // same characters, so equal addresses mean one shared copy.
    const auto bytesOf = [] (const juce::String& text) { return text.getCharPointer().getAddress(); };
    const auto& first = decoded.tracks[0];
    const auto& sameFolder = decoded.tracks[6];
    const auto& otherFolder = decoded.tracks[1];

    struct Case { const char* name; const juce::String& a; const juce::String& b; bool shared; };
    // Sharing also reaches across fields: one track's key name is the same copy as another's start
    // key and as the key in a profile's result. The texts in the last two cases differ, so they
    // must stay apart.
    const Case cases[] = {
        { "folder", first.parentPath, sameFolder.parentPath, true },
        { "other folder", first.parentPath, otherFolder.parentPath, false },
        { "group id", first.groupId, sameFolder.groupId, true },
        { "group id that starts alike", first.groupId, otherFolder.groupId, false },
        { "artist", first.identity.artist, decoded.tracks[3].identity.artist, true },
        { "status", first.status, otherFolder.status, true },
        { "key name", first.key, otherFolder.startKey, true },
        { "key name of a profile's result", first.key, otherFolder.keyProfiles.front().keyResult.key, true },
        { "evidence's algorithm", first.keyAnalysis.algorithm, otherFolder.keyAnalysis.algorithm, true },
        { "Finder tag", first.finderTags.back().name, otherFolder.finderTags.back().name, true },
        { "path", first.path, sameFolder.path, false },
        { "title", first.identity.title, sameFolder.identity.title, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (bytesOf (c.a) == bytesOf (c.b), c.shared);
    }
}

// Key evidence consists of long lists of numbers, and a library read again after a scan mostly
// repeats them. With one pool passed to both readings, a list whose values did not change is held
// once for both.
TEST (AgentSnapshotCodec, KeyEvidenceIsHeldOnceAcrossTracksAndAcrossReadingsThroughOnePool)
{
    std::vector<Track> tracks;
    for (int i = 0; i < 4; ++i)
        tracks.push_back (makeLibraryTrack (i, juce::File ("/music/crate")));

    auto rescanned = tracks;
    // Changes one number in one half of one track, so that just this list should get a copy of its
    // own in the second reading.
    rescanned[2].keyAnalysis.firstHalf.octaveNoteValues.edit()[5] = 0.5;

    SolvaranSharedDoublesPool pool;
    // Each call encodes and decodes afresh; the pool is the only thing that two readings have in
    // common, so sharing between them can only come from it.
    const auto read = [&pool] (const std::vector<Track>& sent)
    {
        Message message;
        juce::String error;
        EXPECT_TRUE (decode (encodeSnapshot (snapshotOf (sent)), message, error, {}, {}, &pool)) << error;
        // Moved explicitly, because a member of a local is not moved out by a plain return.
        return std::move (message.snapshot.tracks);
    };

    auto earlier = read (tracks);
    auto later = read (rescanned);
    expectSameTracksAsSent (later, rescanned);

    struct Case { const char* name; const SolvaranSharedDoubles& a; const SolvaranSharedDoubles& b; bool shared; };
    // The bin frequencies are equal in all generated tracks and shared by them, while the note
    // values differ from track to track. Of the rescanned track, the untouched half is still
    // shared with the earlier reading.
    const Case cases[] = {
        { "bin frequencies of two tracks", earlier[0].keyAnalysis.binFrequencies, earlier[3].keyAnalysis.binFrequencies, true },
        { "bin frequencies, two readings", earlier[0].keyAnalysis.binFrequencies, later[1].keyAnalysis.binFrequencies, true },
        { "a half of an unchanged track, two readings", earlier[1].keyAnalysis.firstHalf.octaveNoteValues,
                                                        later[1].keyAnalysis.firstHalf.octaveNoteValues, true },
        { "the unchanged half of the rescanned track", earlier[2].keyAnalysis.secondHalf.octaveNoteValues,
                                                        later[2].keyAnalysis.secondHalf.octaveNoteValues, true },
        { "the changed half", earlier[2].keyAnalysis.firstHalf.octaveNoteValues,
                              later[2].keyAnalysis.firstHalf.octaveNoteValues, false },
        { "halves of two tracks", later[0].keyAnalysis.firstHalf.octaveNoteValues,
                                  later[1].keyAnalysis.firstHalf.octaveNoteValues, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.a.sharesValuesWith (c.b), c.shared);
    }

    // Once no reading holds them, the pool lets the lists go.
    earlier.clear();
    // Both readings must be gone before the pool is asked to forget, since a list still held by
    // either would stay. The cases above refer into these vectors and must not be read after this.
    later.clear();
    pool.forgetUnused();
    EXPECT_EQ (pool.size(), 0u);
}

TEST (AgentSnapshotCodec, ADecodingAskedToStopEndsWhereItIsAndSaysSo)
{
    std::vector<Track> tracks;
    // Four asks: before the first track and after each of three whole stretches between asks.
    for (int i = 0; i < (int) tracksReadBetweenStopChecks * 3 + 10; ++i)
        tracks.push_back (makeLibraryTrack (i, juce::File ("/music")));

    const auto body = encodeSnapshot (snapshotOf (tracks));
    ASSERT_FALSE (body.isEmpty());

    struct Case { const char* name; int stopAtAsk; bool decoded; int asks; };
    // The counter starts at 1 with the first ask, so a stopAtAsk of 0 never matches and that
    // decoding runs to its end.
    const Case cases[] = {
        { "never asked to stop", 0, true, 4 },
        { "asked before the first track", 1, false, 1 },
        { "asked partway", 3, false, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int asks = 0;
        // Counts each ask and says yes at the chosen one only. A decoder that asked again after a
        // yes would raise the count and fail the check on it.
        const std::function<bool()> stopRequested = [&] { return ++asks == c.stopAtAsk; };
        // Told before each ask how far the reading has come: the bytes before are read for good.
        std::vector<size_t> reports;
        const std::function<void (size_t)> bytesRead = [&] (size_t read) { reports.push_back (read); };
        Message message;
        juce::String error;

        EXPECT_EQ (decode (body, message, error, stopRequested, bytesRead), c.decoded);
        // For n tracks between asks there are 3n + 10 tracks, so the asks fall before tracks 0, n,
        // 2n and 3n; the last 10 tracks do not reach a fifth.
        EXPECT_EQ (asks, c.asks);
        // One report for each ask, including the one that ends the decoding. The size is asserted
        // because front and back below need at least one element.
        ASSERT_EQ (reports.size(), (size_t) c.asks);
        // The first report is above 0, as the fields ahead of the tracks have been read by then,
        // and the last stays below the body's size, as tracks still follow the last ask.
        EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()) && reports.front() > 0 && reports.back() < body.getSize());
        // Stopping has a text of its own, so a caller can tell it from a body that is damaged.
        EXPECT_EQ (error, c.decoded ? juce::String() : juce::String (decodingStoppedText));

        if (c.decoded)
            expectSameTracksAsSent (message.snapshot.tracks, tracks);
    }
}
