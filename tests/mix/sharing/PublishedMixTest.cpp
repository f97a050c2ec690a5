/*
 * Checks how the public reply for a published Mix is turned into a collection of tracks, in three
 * layers: readPublished on reply objects held in memory, fetchPublished against a local HTTP
 * server, and importPublishedMix with a library database behind it. publicReply builds the good
 * reply that most cases start from; a case then changes a member of it and reads it again.
 * Outcomes come back as error text in the result, so the tests that index into the tracks first
 * assert that this text is empty.
 */
#include "PublicationFixtures.h"

#include "mix/sharing/SolvaranMixPublication.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace publicationFixtures;

namespace
{
    // The arrow that separates start key from end key, built from its code point so that the
    // result does not depend on the encoding of the source. The key table further down spells the
    // same character as the UTF-8 bytes e2 86 92.
    const juce::String arrow = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x2192) + " ";
    const juce::String pastedLink = juce::String ("https://mix.example/mix?id=") + publicationId;

    // Builds a row with the four members given here and no others. Tempo, duration, gain and shift
    // are left out, so a reply made of such rows also shows that those may be absent.
    juce::var track (int position, const juce::String& artist, const juce::String& title, const juce::String& key)
    {
        juce::DynamicObject::Ptr row = new juce::DynamicObject();
        row->setProperty ("position", position);
        row->setProperty ("artist", artist);
        row->setProperty ("title", title);
        row->setProperty ("key", key);
        // The var takes its own reference to the counted object, so the row lives on after the
        // local Ptr goes out of scope.
        return juce::var (row.get());
    }

    /** A public reply as the service gives it: published, its own page, a two-track snapshot. */
    juce::var publicReply()
    {
        // The slash in the title and the arrow in the key are there to be taken apart: the file
        // name must lose the slash, and the key must split into C ionian and Am aeolian.
        auto first = track (1, "Ayla", "First/Light", "C ionian" + arrow + "Am aeolian");
        first.getDynamicObject()->setProperty ("bpm", 124.4);
        first.getDynamicObject()->setProperty ("durationSeconds", 301.5);
        first.getDynamicObject()->setProperty ("gainDb", -3.0);

        juce::DynamicObject::Ptr strategy = new juce::DynamicObject();
        strategy->setProperty ("keyProfile", keyProfileDisplayName (normalizeKeyProfile (KeyContourType::iso226_2023, 79.0)));

        juce::DynamicObject::Ptr snapshot = new juce::DynamicObject();
        snapshot->setProperty ("format", "zov-solvaran-dj-share");
        snapshot->setProperty ("version", 1);
        snapshot->setProperty ("title", "  Sunday Set  ");
        snapshot->setProperty ("strategy", juce::var (strategy.get()));
        // The second row holds the empty forms: an artist of spaces only, "-" for no key, and no
        // tempo. Its backslash must be replaced in the file name just as the slash of the first
        // row is.
        snapshot->setProperty ("tracks", juce::Array<juce::var> { first, track (2, "   ", "Back\\Slash", "-") });
        snapshot->setProperty ("unknownMember", "ignored");

        juce::DynamicObject::Ptr reply = new juce::DynamicObject();
        reply->setProperty ("status", "published");
        // Host and path differ on purpose from pastedLink (share.example and "/mix/" against
        // mix.example and "/mix"). The reply is still accepted because both links carry the same
        // publication id.
        reply->setProperty ("canonicalUrl", "https://share.example/mix/?id=" + juce::String (publicationId));
        reply->setProperty ("snapshot", juce::var (snapshot.get()));
        return juce::var (reply.get());
    }

    // Copying a juce::var that holds an object copies only the reference, so an edit would show in
    // both. Going through JSON text gives a separate tree, with values as a parser would deliver
    // them.
    juce::var cloneOf (const juce::var& value)
    {
        return juce::JSON::parse (juce::JSON::toString (value));
    }

    // Reads a reply without any network. The id in pastedLink is the one that the reply's
    // canonicalUrl has to match.
    SolvaranMixPublication::PublishedMix read (const juce::var& reply)
    {
        SolvaranMixPublication::PublishedMix published;
        SolvaranMixPublication::readPublished (pastedLink, reply, published);
        return published;
    }
}

TEST (PublishedMix, ReplyBecomesACollectionOfTracks)
{
    // The reply carries no export time, so the reading has to supply one. This moment is its lower
    // bound.
    const auto before = juce::Time::currentTimeMillis();
    const auto published = read (publicReply());
    ASSERT_EQ (published.error, "");

    EXPECT_EQ (published.publicationId, publicationId);
    EXPECT_EQ (published.canonicalUrl, "https://share.example/mix/?id=" + juce::String (publicationId));
    EXPECT_EQ (published.collection.id, "published-mix-" + juce::String (publicationId));
    EXPECT_EQ (published.collection.name, "Sunday Set");
    EXPECT_TRUE (published.collection.groups.empty());
    EXPECT_EQ (published.collection.formatVersion, 1);
    EXPECT_GE (published.collection.exportedTimeMs, before);
    EXPECT_EQ (published.collection.trackCount, 2);
    EXPECT_EQ (published.collection.ungroupedTrackCount, 2);
    // Stops the test here on a wrong size, because the indexing below would otherwise run past the
    // end.
    ASSERT_EQ (published.tracks.size(), 2u);

    const auto& first = published.tracks[0];
    EXPECT_EQ (first.fileName, "Ayla - First-Light");
    EXPECT_EQ (first.identity.artist, "Ayla");
    EXPECT_EQ (first.identity.title, "First/Light");
    EXPECT_EQ (first.bpm, 124.4);
    EXPECT_EQ (first.durationSeconds, 301.5);
    EXPECT_EQ (first.startKey, "C ionian");
    EXPECT_EQ (first.endKey, "Am aeolian");
    EXPECT_EQ (first.keycode, "08B");
    EXPECT_EQ (first.keyMode, "ionian");
    ASSERT_EQ (first.keyProfiles.size(), 1u);
    // The reply names the profile only by its display text. Getting the id with its level, 79,
    // shows that the text was matched back to a full profile, which the track then uses as its
    // active one.
    EXPECT_EQ (keyProfileId (first.keyProfiles[0].profile), "iso226-2023@79");
    EXPECT_EQ (keyProfileId (first.activeKeyProfile), "iso226-2023@79");

    // The portable id: the first 32 hexadecimal digits of SHA-256 of "artist\ntitle", lower-cased.
    const auto text = juce::String ("ayla\nfirst/light");
    EXPECT_EQ (first.portableId, juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString().substring (0, 32));

    const auto& second = published.tracks[1];
    EXPECT_EQ (second.identity.artist, "");
    // With the artist trimmed to nothing, the file name is the title alone, without a leading " -
    // ".
    EXPECT_EQ (second.fileName, "Back-Slash");
    EXPECT_EQ (second.identity.title, "Back\\Slash");
    EXPECT_FALSE (second.hasKey());
    EXPECT_TRUE (second.keyProfiles.empty());
}

// The published key is the one heard after the pitch shift, so importing subtracts the shift to
// regain the track's own key. D ionian with shift 2 gives C, C with shift -1 gives Db, and C with
// shift 13 wraps round the octave to B.
TEST (PublishedMix, KeysAreShiftedBackAndProfilesMatchedByName)
{
    struct Case { const char* key; int shift; const char* start; const char* end; const char* error; };
    const Case cases[] = {
        { "D ionian", 2, "C ionian", "C ionian", "" },
        { "Bm aeolian \xe2\x86\x92 D ionian", 2, "Am aeolian", "C ionian", "" },
        { "C ionian", -1, "Db ionian", "Db ionian", "" },
        { "C ionian", 13, "B ionian", "B ionian", "" },
        { "", 0, "", "", "" },
        { "-", 5, "", "", "" },
        { "H major", 0, "", "", "The published Mix contains a key that this version of Solvaran DJ cannot import" },
        { "C ionian \xe2\x86\x92 nonsense", 0, "", "", "The published Mix contains a key that this version of Solvaran DJ cannot import" },
    };

    for (const auto& c : cases)
    {
        // A new track for each row, so a key left from the row before cannot pass for a result.
        // The last row has a readable start key and an unreadable end key, and the track must
        // still get neither.
        SolvaranLibrary::Track t;
        juce::String error;
        const auto key = juce::String::fromUTF8 (c.key);
        EXPECT_EQ (SolvaranMixPublication::importPublishedKey (t, key, c.shift, {}, error), juce::String (c.error).isEmpty()) << c.key;
        EXPECT_EQ (error, c.error) << c.key;
        EXPECT_EQ (t.startKey, c.start) << c.key;
        EXPECT_EQ (t.endKey, c.end) << c.key;
    }

    // A profile name that is not recognised is no error: the reading succeeds and falls back to
    // ecma418. The row in capitals must still find the profile with the id none.
    struct ProfileCase { const char* text; const char* id; };
    const ProfileCase profiles[] = {
        { "ecma-418 (precise)", "ecma418" },
        { "NONE (FLAT)", "none" },
        { "Some future profile", "ecma418" },
    };

    for (const auto& c : profiles)
    {
        auto reply = cloneOf (publicReply());
        reply["snapshot"]["strategy"].getDynamicObject()->setProperty ("keyProfile", c.text);
        const auto published = read (reply);
        ASSERT_EQ (published.error, "") << c.text;
        EXPECT_EQ (keyProfileId (published.tracks[0].activeKeyProfile), c.id) << c.text;
    }
}

TEST (PublishedMix, RepeatedArtistAndTitleGetNumberedIds)
{
    auto reply = cloneOf (publicReply());
    // The first three rows differ only in letter case and a trailing space, so all reduce to the
    // text "ayla", line feed, "loop" and share one hash. The first keeps the plain id, and the
    // later ones get -2 and -3 in list order.
    reply["snapshot"].getDynamicObject()->setProperty ("tracks", juce::Array<juce::var> {
        track (1, "Ayla", "Loop", "-"), track (2, "AYLA", "loop ", "-"), track (3, "ayla", "LOOP", "-"), track (4, "Other", "Loop", "-") });

    const auto published = read (reply);
    ASSERT_EQ (published.error, "");
    const auto base = published.tracks[0].portableId;
    EXPECT_EQ (base.length(), 32);
    EXPECT_EQ (published.tracks[1].portableId, base + "-2");
    EXPECT_EQ (published.tracks[2].portableId, base + "-3");
    // Compares only the 32 hash digits, so that a numbered suffix on the same hash could not pass
    // as a different id.
    EXPECT_NE (published.tracks[3].portableId.substring (0, 32), base);
}

TEST (PublishedMix, EveryFlawStopsTheReadingWithItsMessage)
{
    using Edit = std::function<void (juce::var&)>;
    // Makes an edit from a dotted path. For "snapshot.tracks.0.bpm" it walks through snapshot,
    // tracks and element 0, then sets bpm there. A part made of digits is an array index, except
    // the last part, which is always a member name. An undefined value removes the member instead
    // of setting it.
    auto setMember = [] (const char* path, const juce::var& value) -> Edit
    {
        return [path = juce::String (path), value] (juce::var& reply)
        {
            // This copy refers to the same object as the reply, so walking down from it and
            // editing the last object changes the reply itself.
            auto target = reply;
            juce::StringArray parts;
            parts.addTokens (path, ".", "");
            for (int i = 0; i < parts.size() - 1; ++i)
                target = parts[i].containsOnly ("0123456789") ? target[parts[i].getIntValue()] : target[juce::Identifier (parts[i])];

            if (value.isUndefined())
                target.getDynamicObject()->removeProperty (juce::Identifier (parts[parts.size() - 1]));
            else
                target.getDynamicObject()->setProperty (juce::Identifier (parts[parts.size() - 1]), value);
        };
    };

    // Undefined is a different state from an empty var, which lets setMember tell "remove this
    // member" from "set it to null".
    const juce::var absent = juce::var::undefined();
    // Positions run correctly from 1 to 1000, so the number of tracks is the only thing wrong with
    // this list.
    juce::Array<juce::var> thousand;
    for (int i = 1; i <= 1000; ++i)
        thousand.add (track (i, "A", "T" + juce::String (i), "-"));

    struct Case { const char* name; Edit edit; juce::String error; };
    // The expected messages also fix how a flaw is classed. Position 0 is out of range in itself,
    // while positions 1 and 3 are each valid but leave a gap; that message counts by place in the
    // list, so the row with position 3 is reported as track 2. Numbers given as text are refused,
    // not converted.
    const std::vector<Case> cases = {
        { "pending", setMember ("status", "pending"), "The Mix publication service returned an unavailable Mix" },
        { "unpublished", setMember ("status", "unpublished"), "The Mix publication service returned an unavailable Mix" },
        { "no canonical address", setMember ("canonicalUrl", absent), "The published Mix is missing canonicalUrl" },
        { "canonical address not a web address", setMember ("canonicalUrl", "ftp://x/mix?id=1"), "The Mix publication service returned an invalid Mix URL" },
        { "canonical address of another Mix", setMember ("canonicalUrl", "https://mix.example/mix?id=" + juce::String (otherPublicationId)),
          "The Mix publication service returned a different Mix URL" },
        { "canonical address not a Mix link", setMember ("canonicalUrl", "https://mix.example/mixes?id=x"),
          "This is not a canonical Solvaran DJ Mix link" },
        { "version 2", setMember ("snapshot.version", 2), "The published Mix format is not supported" },
        { "other format", setMember ("snapshot.format", "zov-solvaran-dj-mix"), "The published Mix format is not supported" },
        { "blank title", setMember ("snapshot.title", "   "), "The published Mix contains invalid title" },
        { "title with a line feed", setMember ("snapshot.title", "a\nb"), "The published Mix contains invalid title" },
        { "title of 121", setMember ("snapshot.title", juce::String::repeatedString ("t", 121)), "The published Mix contains invalid title" },
        { "no title", setMember ("snapshot.title", absent), "The published Mix is missing title" },
        { "no strategy", setMember ("snapshot.strategy", absent), "The published Mix has no key-profile context" },
        { "no key profile", setMember ("snapshot.strategy.keyProfile", absent), "The published Mix is missing keyProfile" },
        { "no tracks", setMember ("snapshot.tracks", juce::Array<juce::var>()), "The published Mix must contain between 1 and 999 tracks" },
        { "1000 tracks", setMember ("snapshot.tracks", thousand), "The published Mix must contain between 1 and 999 tracks" },
        { "tracks not a list", setMember ("snapshot.tracks", "x"), "The published Mix must contain between 1 and 999 tracks" },
        { "a track that is no object", setMember ("snapshot.tracks", juce::Array<juce::var> { track (1, "", "A", ""), 5 }),
          "Published Mix track 2 is invalid" },
        { "positions 1 and 3", setMember ("snapshot.tracks", juce::Array<juce::var> { track (1, "", "A", ""), track (3, "", "B", "") }),
          "Published Mix track 2 is invalid" },
        { "position 0", setMember ("snapshot.tracks.0.position", 0), "The published Mix contains invalid position" },
        { "position as text", setMember ("snapshot.tracks.0.position", "1"), "The published Mix contains invalid position" },
        { "no position", setMember ("snapshot.tracks.0.position", absent), "The published Mix is missing position" },
        { "artist as a number", setMember ("snapshot.tracks.0.artist", 7), "The published Mix contains invalid artist" },
        { "no track title", setMember ("snapshot.tracks.0.title", absent), "The published Mix is missing title" },
        { "key of 121", setMember ("snapshot.tracks.0.key", juce::String::repeatedString ("k", 121)), "The published Mix contains invalid key" },
        { "tempo of 501", setMember ("snapshot.tracks.0.bpm", 501.0), "The published Mix contains invalid bpm" },
        { "tempo as text", setMember ("snapshot.tracks.0.bpm", "124"), "The published Mix contains invalid bpm" },
        { "negative duration", setMember ("snapshot.tracks.0.durationSeconds", -1.0), "The published Mix contains invalid durationSeconds" },
        { "shift of 25", setMember ("snapshot.tracks.0.pitchShiftSemitones", 25), "The published Mix contains invalid pitchShiftSemitones" },
        { "fractional shift", setMember ("snapshot.tracks.0.pitchShiftSemitones", 1.5), "The published Mix contains invalid pitchShiftSemitones" },
        { "unknown key", setMember ("snapshot.tracks.1.key", "Q lydian"),
          "The published Mix contains a key that this version of Solvaran DJ cannot import" },
    };

    for (const auto& c : cases)
    {
        // Each case edits a fresh good reply, so the flaw under test is the only one and its
        // message cannot come from an earlier edit.
        auto reply = cloneOf (publicReply());
        c.edit (reply);
        const auto published = read (reply);
        EXPECT_EQ (published.error, c.error) << c.name;
        // The unknown key sits in the second track, after a valid first one, so this also shows
        // that tracks already read are not handed out with an error.
        EXPECT_TRUE (published.tracks.empty()) << c.name;
    }

    EXPECT_EQ (read (juce::var (5)).error, "The Mix publication service returned an unavailable Mix");
}

// Spaces around the link and slashes at the end of the service address are tolerated: the request
// line must still begin with a single slash before mix-api. The null callback means that nothing
// can cancel the fetch.
TEST (PublishedMix, FetchAsksThePublicAddressWithoutCredential)
{
    const auto body = juce::JSON::toString (publicReply());
    // The handler holds a reference to body, which is declared first and so outlives the server.
    LocalHttpServer server ([&body] (const juce::String&) { return ok (body.toStdString()); });

    const auto published = SolvaranMixPublication::fetchPublished ("  " + pastedLink + "  ", server.address() + "//", nullptr);
    EXPECT_EQ (published.error, "");
    EXPECT_EQ (published.httpStatus, 200);
    EXPECT_EQ (published.tracks.size(), 2u);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].startsWith ("GET /mix-api/v1/publications/" + juce::String (publicationId) + "/public HTTP/1.1\r\n")) << requests[0];
    EXPECT_FALSE (requests[0].containsIgnoreCase ("Authorization"));
    EXPECT_FALSE (requests[0].containsIgnoreCase ("Content-Type"));
}

TEST (PublishedMix, FetchFailuresAndCancelsLeaveNoTracks)
{
    // On an HTTP error the service's own "error" text is preferred; without one, as in the 410 and
    // 502 rows, the message names the status. An array is well-formed JSON but still counts as
    // invalid, since an object is expected. The HTTP status is kept even when a 200 body is
    // refused.
    struct Case { const char* name; std::string reply; int status; juce::String error; };
    const Case cases[] = {
        { "404 with a message", LocalHttpServer::reply ("404 Not Found", R"({"error":"Mix not found"})"), 404, "Mix not found" },
        { "410", LocalHttpServer::reply ("410 Gone", "{}"), 410, "The Mix publication service returned HTTP 410" },
        { "502 with an HTML body", LocalHttpServer::reply ("502 Bad Gateway", "<html>upstream</html>"), 502,
          "The Mix publication service returned HTTP 502" },
        { "invalid JSON", ok ("{\"status\": \"published\","), 200, "The Mix publication service returned invalid JSON" },
        { "array", ok ("[]"), 200, "The Mix publication service returned invalid JSON" },
        { "pending", ok (publicationReply ("pending")), 200, "The Mix publication service returned an unavailable Mix" },
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server ([&c] (const juce::String&) { return c.reply; });
        const auto published = SolvaranMixPublication::fetchPublished (pastedLink, server.address(), nullptr);
        EXPECT_EQ (published.httpStatus, c.status) << c.name;
        EXPECT_EQ (published.error, c.error) << c.name;
        EXPECT_TRUE (published.tracks.empty()) << c.name;
        EXPECT_FALSE (published.cancelled) << c.name;
    }

    // Counts what reaches the server over all the calls below. It must still be 0 after the
    // refused links and the early cancel, and 1 after the cancel during the exchange.
    int requests = 0;
    const auto body = juce::JSON::toString (publicReply()).toStdString();
    LocalHttpServer server ([&] (const juce::String&) { ++requests; return ok (body); });

    // Link and address are checked before anything is sent.
    EXPECT_EQ (SolvaranMixPublication::fetchPublished ("mix?id=1", server.address(), nullptr).error, "Paste a complete Solvaran DJ Mix link");
    EXPECT_EQ (SolvaranMixPublication::fetchPublished (pastedLink, "ftp://127.0.0.1", nullptr).error, "The Mix publication service URL is invalid");
    EXPECT_EQ (SolvaranMixPublication::fetchPublished (pastedLink, " " + server.address(), nullptr).error, "The Mix publication service URL is invalid");

    // A cancel before the request sends nothing; one during the exchange drops the reply.
    const auto before = SolvaranMixPublication::fetchPublished (pastedLink, server.address(), [] { return true; });
    EXPECT_TRUE (before.cancelled);
    // A cancel is reported by its own flag and not as an error, so callers have to check both.
    EXPECT_EQ (before.error, "");
    EXPECT_EQ (before.httpStatus, 0);
    EXPECT_EQ (requests, 0);

    // The first poll gives 1 > 1, false, so the request goes out; the second gives 2 > 1, true,
    // and cancels. Polling once more before sending would break the count of one request expected
    // below.
    std::atomic<int> polls { 0 };
    const auto during = SolvaranMixPublication::fetchPublished (pastedLink, server.address(), [&polls] { return ++polls > 1; });
    EXPECT_TRUE (during.cancelled);
    EXPECT_EQ (during.error, "");
    EXPECT_TRUE (during.tracks.empty());
    EXPECT_EQ (requests, 1);

    // Takes the address of a server that is destroyed at the end of the block, which leaves an
    // address where nothing answers.
    juce::String closed;
    {
        LocalHttpServer gone ([] (const juce::String&) { return std::string(); });
        closed = gone.address();
    }
    const auto unreachable = SolvaranMixPublication::fetchPublished (pastedLink, closed, nullptr);
    EXPECT_EQ (unreachable.error, "Could not connect to the Mix publication service");
    EXPECT_EQ (unreachable.httpStatus, 0);
}

TEST (PublishedMix, ImportStoresTheSharedCollectionAndReplacesAnEarlierOne)
{
    solvaran::test::TempFolder folder;
    // The test creates no database itself, so the first import has to work from a path with no
    // file.
    const auto database = folder.file ("library.sqlite");
    auto reply = publicReply();
    std::string body;
    // The handler reads body at the time of each request, so assigning body before an import
    // decides what that import receives.
    LocalHttpServer server ([&body] (const juce::String&) { return ok (body); });

    body = juce::JSON::toString (reply).toStdString();
    auto stored = SolvaranMixPublication::importPublishedMix (database, pastedLink, server.address(), {});
    ASSERT_EQ (stored.error, "");
    // Counts collections, not tracks: the Mix stored here has two tracks.
    EXPECT_EQ (stored.count, 1);
    EXPECT_EQ (stored.collectionId, "published-mix-" + juce::String (publicationId));

    // A second import of the same Mix replaces the first.
    reply["snapshot"].getDynamicObject()->setProperty ("title", "Sunday Set, revised");
    reply["snapshot"].getDynamicObject()->setProperty ("tracks", juce::Array<juce::var> { track (1, "Cleo", "Only One", "D dorian") });
    body = juce::JSON::toString (reply).toStdString();
    stored = SolvaranMixPublication::importPublishedMix (database, pastedLink, server.address(), {});
    ASSERT_EQ (stored.error, "");

    const auto listing = SolvaranLibrary::listRemoteCollections (database);
    // The collection id is made from the publication id, so the second import lands on the same
    // entry instead of adding another. Its track count of 1 shows that the two earlier tracks are
    // gone.
    ASSERT_EQ (listing.collections.size(), 1u);
    EXPECT_EQ (listing.collections[0].name, "Sunday Set, revised");
    EXPECT_EQ (listing.collections[0].trackCount, 1);

    const auto loaded = SolvaranLibrary::loadRemoteCollection (database, stored.collectionId, {}, {});
    ASSERT_EQ (loaded.error, "");
    ASSERT_EQ (loaded.tracks.size(), 1u);
    EXPECT_EQ (loaded.tracks[0].track.identity.artist, "Cleo");
    // The published "D dorian" is stored in the library's own spelling, with an m for the minor
    // mode.
    EXPECT_EQ (loaded.tracks[0].track.startKey, "Dm dorian");
    EXPECT_TRUE (loaded.tracks[0].track.isSharedCollectionTrack());

    // A refused reply or a cancel stores nothing and keeps what is there.
    body = publicationReply ("unpublished");
    stored = SolvaranMixPublication::importPublishedMix (database, pastedLink, server.address(), {});
    EXPECT_EQ (stored.error, "The Mix publication service returned an unavailable Mix");
    EXPECT_EQ (stored.count, 0);

    // body still holds the unpublished reply at this point, so the empty error below shows that
    // the cancel took effect before that reply could be judged.
    SolvaranLibrary::Operation cancel;
    cancel.shouldCancel = [] { return true; };
    stored = SolvaranMixPublication::importPublishedMix (database, pastedLink, server.address(), cancel);
    EXPECT_TRUE (stored.canceled);
    EXPECT_EQ (stored.error, "");
    EXPECT_EQ (SolvaranLibrary::loadRemoteCollection (database, "published-mix-" + juce::String (publicationId), {}, {}).tracks.size(), 1u);
}
