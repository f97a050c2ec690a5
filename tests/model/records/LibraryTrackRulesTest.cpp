/*
 * Pins down the rules a library track follows for identity, filtering, eligibility, display text
 * and sorting. A track counts as shared when it has both a collection ID and a collection track
 * ID; otherwise it is identified by its path, and many rules branch on that difference. The
 * helpers build minimal local and shared tracks, and tests then set the few fields a rule depends
 * on. Manual tempo overrides and missing values recur throughout, because they affect eligibility,
 * status text and order alike.
 */
#include <gtest/gtest.h>

#include "model/records/SolvaranLibraryTrack.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>

using SolvaranLibrary::Track;
using Availability = SolvaranLibrary::Track::Availability;

namespace
{
    // Both collection fields stay empty, which is what makes the track local. The file name is
    // taken from the last part of the path.
    Track localTrack (const juce::String& path)
    {
        Track track;
        track.path = path;
        track.fileName = juce::File (path).getFileName();
        return track;
    }

    Track sharedTrack (const juce::String& collection, const juce::String& trackId, const juce::String& group = {})
    {
        Track track;
        track.collectionId = collection;
        track.collectionTrackId = trackId;
        track.groupId = group;
        return track;
    }

    // Takes its own copy of the track, so the caller's one is unchanged. A tempo of 0 stands for
    // one that was not detected.
    Track keyed (Track track, double bpm = 120.0)
    {
        track.key = "A minor";
        track.bpm = bpm;
        return track;
    }
}

TEST (LibraryTrackKeys, ReferenceAndPathKeys)
{
    // A shared reference passes through unchanged instead of being treated as a file path.
    EXPECT_EQ (SolvaranLibrary::pathKey ("sdjcollection:1:3:abct1"), "sdjcollection:1:3:abct1");
    EXPECT_EQ (SolvaranLibrary::pathKey ("/Music/Deep/A.wav"), "/Music/Deep/A.wav");

    const auto shared = sharedTrack ("abc", "t1");
    EXPECT_EQ (shared.referenceKey(), "sdjcollection:1:3:abct1");
    EXPECT_TRUE (shared.matchesReference ("sdjcollection:1:3:abct1"));
    EXPECT_FALSE (shared.matchesReference ("sdjcollection:1:3:abct2"));

    // A collection ID without a collection track ID is not enough for a shared reference, so the
    // track falls back to its path.
    auto halfShared = localTrack ("/music/a.wav");
    halfShared.collectionId = "abc";
    EXPECT_EQ (halfShared.referenceKey(), "/music/a.wav");
    // Paths are normalised before they are compared: "x/.." cancels out and leaves /music/a.wav.
    EXPECT_TRUE (halfShared.matchesReference ("/music/x/../a.wav"));
}

TEST (LibraryTrackKeys, GroupFilter)
{
    struct Case { const char* name; Track track; juce::StringArray filter; bool passes; };

    auto grouped = localTrack ("/m/a.wav");
    grouped.groupId = "g1";

    // An empty filter lets a track through, and otherwise one matching entry is enough. The plain
    // "__ungrouped__" entry covers local tracks alone; shared tracks need an entry that names
    // their collection, either the whole of it or one group within it. The collection "abd" shows
    // that the name has to match fully.
    const std::vector<Case> cases = {
        { "empty filter", sharedTrack ("abc", "t"), {}, true },
        { "ungrouped local", localTrack ("/m/a.wav"), { "__ungrouped__" }, true },
        { "grouped local under ungrouped", grouped, { "__ungrouped__" }, false },
        { "grouped local by id", grouped, { "x", "g1" }, true },
        { "shared under local ungrouped", sharedTrack ("abc", "t"), { "__ungrouped__" }, false },
        { "shared by collection", sharedTrack ("abc", "t", "cg"), { "sdj-shared-collection:abc" }, true },
        { "shared ungrouped", sharedTrack ("abc", "t"), { "sdj-shared-group:abc:__ungrouped__" }, true },
        { "shared grouped under ungrouped", sharedTrack ("abc", "t", "cg"), { "sdj-shared-group:abc:__ungrouped__" }, false },
        { "shared by its group", sharedTrack ("abc", "t", "cg"), { "sdj-shared-group:abc:cg" }, true },
        { "other collection", sharedTrack ("abd", "t"), { "sdj-shared-group:abc:__ungrouped__" }, false },
        { "case matters", grouped, { "G1" }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.track.matchesGroupFilter (c.filter), c.passes) << c.name;
}

TEST (LibraryTrackKeys, FolderMembershipIsStrictlyInside)
{
    struct Case { const char* path; const char* folder; bool inside; };

    // The match has to end at a folder boundary, so /musicals is not inside /music, and a folder
    // is not inside itself. A trailing slash makes no difference, case does, and an empty folder
    // name places no restriction.
    for (const auto& c : { Case { "/music/x/y.wav", "/music", true }, Case { "/music/y.wav", "/music/", true },
                           Case { "/music", "/music", false }, Case { "/musicals/y.wav", "/music", false },
                           Case { "/Music/y.wav", "/music", false }, Case { "/a/b.wav", "", true } })
        EXPECT_EQ (localTrack (c.path).isInFolder (c.folder), c.inside) << c.path << " in " << c.folder;

    // A shared track has no local folder, so even the root does not contain it.
    EXPECT_FALSE (sharedTrack ("abc", "t").isInFolder ("/"));
    // An empty folder list means no restriction, not that nothing matches.
    EXPECT_TRUE (localTrack ("/a/b.wav").isInAnyFolder ({}));
    EXPECT_TRUE (localTrack ("/a/b.wav").isInAnyFolder ({ "/c", "/a" }));
    EXPECT_FALSE (localTrack ("/a/b.wav").isInAnyFolder ({ "/c" }));
    EXPECT_EQ (localTrack ("/a/b.wav").folderPath(), "/a");
}

TEST (LibraryTrackKeys, Eligibility)
{
    // Has a key but no tempo, so the second argument decides the outcome: a missing tempo matters
    // only when that flag is set. Unknown availability does not rule a track out.
    const auto noTempo = keyed (localTrack ("/m/a.wav"), 0.0);
    EXPECT_TRUE (noTempo.isEligible (Availability::unknown, false));
    EXPECT_FALSE (noTempo.isEligible (Availability::available, true));

    auto corrected = noTempo;
    // The override alone satisfies the tempo requirement, although the detected value is still 0.
    corrected.bpmOverride = 120.0;
    EXPECT_TRUE (corrected.isEligible (Availability::available, true));

    // An unavailable file excludes a local track but not a shared one, so a linked track stays
    // eligible while its audio is missing.
    EXPECT_FALSE (keyed (localTrack ("/m/a.wav")).isEligible (Availability::unavailable, false));
    EXPECT_TRUE (keyed (sharedTrack ("abc", "t")).isEligible (Availability::unavailable, true));

    auto failed = keyed (localTrack ("/m/a.wav"));
    failed.error = "unreadable";
    EXPECT_FALSE (failed.isEligible (Availability::available, false));
    // Without a key the track is refused even when no tempo is required.
    EXPECT_FALSE (localTrack ("/m/a.wav").isEligible (Availability::available, false));
}

TEST (LibraryTrackKeys, KeyText)
{
    // The middle dot and the right arrow are built from their code points, which keeps the source
    // file plain ASCII.
    const auto dot = juce::String::charToString (0x00b7), arrow = juce::String::charToString (0x2192);
    Track track;
    EXPECT_EQ (track.keyText (true), "-");

    track.key = "A minor";
    track.keycode = "8A";
    EXPECT_EQ (track.keyText (true), "8A " + dot + " A minor");
    EXPECT_EQ (track.keyText (false), "A minor");

    // The mode word of the end key is recased, so "C MAJOR" is shown as "C Major". An end key adds
    // the arrow and a second half to the text.
    track.endKey = "C MAJOR";
    track.endKeycode = "8B";
    EXPECT_EQ (track.keyText (true), "8A " + dot + " A minor " + arrow + " 8B " + dot + " C Major");

    track.endKey = "A MINOR";
    track.endKeycode = "8A";
    EXPECT_EQ (track.keyText (true), "8A " + dot + " A minor"); // the same end once its mode word is recased

    // With no key name the code stands alone, without a dangling dot.
    Track codeOnly;
    codeOnly.keycode = "3B";
    EXPECT_EQ (codeOnly.keyText (true), "3B");
}

TEST (LibraryTrackKeys, StatusText)
{
    struct Case { const char* name; Track track; Availability availability; juce::String text; };

    auto failed = keyed (localTrack ("/m/a.wav"));
    failed.error = "broken";
    auto corrected = keyed (localTrack ("/m/a.wav"), 0.0);
    corrected.bpmOverride = 120.0;
    auto tempoOnly = localTrack ("/m/a.wav");
    tempoOnly.bpm = 120.0;

    // Availability is reported before an analysis error, and an error before missing values. The
    // last case has a detected tempo of 0 with an override of 120, which counts as having a tempo
    // and leaves the status empty.
    const std::vector<Case> cases = {
        { "unavailable beats error", failed, Availability::unavailable, "File unavailable" },
        { "shared unavailable", sharedTrack ("c", "t"), Availability::unavailable, "Linked audio unavailable" },
        { "error", failed, Availability::available, "Analysis failed: broken" },
        { "nothing", localTrack ("/m/a.wav"), Availability::unknown, "Key and BPM not detected" },
        { "tempo only", tempoOnly, Availability::unknown, "Key not detected" },
        { "key only", keyed (localTrack ("/m/a.wav"), 0.0), Availability::unknown, "BPM not detected" },
        { "manual tempo", corrected, Availability::available, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.track.statusText (c.availability), c.text) << c.name;

    auto labelled = sharedTrack ("c", "t");
    labelled.collectionName = "Friday";
    labelled.group = "Openers";
    EXPECT_EQ (labelled.sourceLabel(), "Shared collection: Friday / Openers");
}

TEST (LibraryTrackKeys, TextHelpers)
{
    struct Duration { double seconds; const char* text; };

    // Seconds are rounded before being split: 59.5 becomes 60 and shows as 1:00, while 3599.4
    // becomes 3599 and stays below the hour. A value that rounds to 0, or is negative, gives the
    // fallback text. 3725 is 3600 + 2 * 60 + 5, with minutes padded once hours are shown.
    for (const auto& d : { Duration { 59.5, "1:00" }, Duration { 3599.4, "59:59" }, Duration { 3600.0, "1:00:00" },
                           Duration { 0.4, "--" }, Duration { 3725.0, "1:02:05" }, Duration { -5.0, "--" } })
        EXPECT_EQ (SolvaranLibrary::formatDuration (d.seconds, "--"), d.text) << d.seconds;

    // Makes 64 hexadecimal digits. Surrounding blanks are trimmed and letters lowered, but a hash
    // with 63 digits or a stray g becomes an empty string.
    const auto upper = juce::String::repeatedString ("AB", 32);
    EXPECT_EQ (SolvaranLibrary::normaliseContentHash ("  " + upper + "\t"), upper.toLowerCase());
    EXPECT_EQ (SolvaranLibrary::normaliseContentHash (upper.dropLastCharacters (1)), "");
    EXPECT_EQ (SolvaranLibrary::normaliseContentHash (upper.dropLastCharacters (1) + "g"), "");

    struct BaseName { const char* path; const char* name; };

    // Backslashes separate folders too, whatever the platform running the test. Only the last
    // extension is removed, so a name that is nothing but an extension becomes empty.
    for (const auto& b : { BaseName { "C:\\Music\\Artist - Title.mp3", "Artist - Title" }, BaseName { "/a/b.c.flac", "b.c" },
                           BaseName { "/a/noext", "noext" }, BaseName { "/a/.hidden", "" } })
        EXPECT_EQ (SolvaranLibrary::fileBaseNameOf (b.path), b.name) << b.path;

    EXPECT_EQ (SolvaranLibrary::modeSortIndex ("Dorian"), 1);
    EXPECT_EQ (SolvaranLibrary::modeSortIndex ("MINOR"), 1);
    EXPECT_EQ (SolvaranLibrary::modeSortIndex ("locrian"), 6);
    // A missing mode gets an index after locrian, so it sorts behind the named modes.
    EXPECT_EQ (SolvaranLibrary::modeSortIndex (""), 7);
}

TEST (LibraryTrackKeys, ListingOrderKeepsMissingValuesLastInBothDirections)
{
    const auto sorted = [] (std::vector<Track> tracks, SolvaranLibrary::SortKey key, bool descending)
    {
        // The comparison must be a strict ordering, as the standard sort requires. A stable sort
        // keeps the input order for tracks that compare equal.
        std::stable_sort (tracks.begin(), tracks.end(),
                          [&] (const Track& a, const Track& b) { return a.sortsBefore (b, key, descending); });
        juce::StringArray names;
        for (const auto& t : tracks)
            names.add (t.path);
        return names.joinIntoString (" ");
    };

    const auto rated = [] (const char* path, const char* name, int rating)
    {
        auto t = localTrack (path);
        t.fileName = name;
        t.personalRating = rating;
        return t;
    };

    // A rating of 0 means unrated and goes last in both directions. The two tracks rated 3 share a
    // file name, so their paths decide; /a comes first either way even though /b is listed first
    // here, so the tie-break is not reversed when descending.
    const std::vector<Track> ratings { rated ("/u", "u.wav", 0), rated ("/b", "x.wav", 3), rated ("/a", "x.wav", 3),
                                       rated ("/five", "f.wav", 5) };
    EXPECT_EQ (sorted (ratings, SolvaranLibrary::SortKey::rating, false), "/a /b /five /u");
    EXPECT_EQ (sorted (ratings, SolvaranLibrary::SortKey::rating, true), "/five /a /b /u");

    const auto withKey = [] (const char* path, int root, const char* mode)
    {
        auto t = localTrack (path);
        t.keyRootValue = root;
        t.keyMode = mode;
        return t;
    };

    // A root of -1 is a missing key and stays last. Within root 3 the unrecognised mode follows
    // the known ones in both directions, while ionian and aeolian swap places. Descending order
    // therefore still puts /c-odd ahead of /a-min, because the root is compared first.
    const std::vector<Track> keys { withKey ("/none", -1, ""), withKey ("/c-odd", 3, "weird"), withKey ("/c-min", 3, "aeolian"),
                                    withKey ("/c-maj", 3, "ionian"), withKey ("/a-min", 0, "aeolian") };
    EXPECT_EQ (sorted (keys, SolvaranLibrary::SortKey::key, false), "/a-min /c-maj /c-min /c-odd /none");
    EXPECT_EQ (sorted (keys, SolvaranLibrary::SortKey::key, true), "/c-min /c-maj /c-odd /a-min /none");

    auto slow = localTrack ("/slow.wav");
    slow.bpm = 90.0;
    auto fast = localTrack ("/fast.wav");
    fast.bpm = 100.0;
    // The override wins over the detected tempo: 80 sorts before 90, whereas the detected 100
    // would have put this track second.
    fast.bpmOverride = 80.0;
    EXPECT_EQ (sorted ({ slow, fast }, SolvaranLibrary::SortKey::bpm, false), "/fast.wav /slow.wav");
}
