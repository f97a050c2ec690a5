/*
 * Exercises library queries from a real scan down to a plain in-memory lookup. Scanned or
 * synthetic tracks are written to a scratch database, then read through queryTracks and
 * queryCatalog, which have to agree on row order and filtering, although their track counts differ
 * once a page is requested. Key profiles and key models are chosen per query, so one scan serves
 * them all. The BPM test runs the same search cases against a parsed filter in memory and against
 * both database queries. The last test needs no database and measures how selection lookups scale.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/library/SolvaranLibraryTestFiles.h"

#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/search/SolvaranTrackFilter.h"
#include "library/stores/SolvaranBpmCorrections.h"

using namespace solvaran::selftest;

namespace
{
    // Keeps the listing's row order, so comparing the result with an expected array checks the
    // sorting as well as the selection.
    juce::StringArray fileNamesOf (const SolvaranLibrary::QueryResult& listing)
    {
        juce::StringArray names;

        for (const auto& track : listing.tracks)
            names.add (track.fileName);

        return names;
    }

    /** Checks the row count, then each row's file name against the expected order. */
    void expectFileNames (const SolvaranLibrary::QueryResult& listing, const juce::StringArray& expected,
                          const juce::String& countMessage, const juce::String& orderMessage)
    {
        PluginTests::expect ((int) listing.tracks.size() == expected.size(), countMessage);

        for (int i = 0; i < expected.size(); ++i)
            PluginTests::expect (listing.tracks[(size_t) i].fileName == expected[i], orderMessage);
    }
}

// Scans the fixture media once, then runs different queries on the stored results: plain, with
// another key profile, with two key models, with search text and with cancellation.
void SolvaranTest::runLibraryFixtureTest()
{
    const auto fixture = openMediaList();
    const auto names = mediaNames (fixture);
    // The number of fixture files serves as the expected count for each unfiltered query below, so
    // media can be added to the list without editing the test.
    const auto n = names.size();
    PluginTests::expect (n > 0, mediaList + " must contain at least one media result");

    const auto database = workingFile ("unit-tests-solvaran-library.sqlite");
    deleteTestDatabase (database);

    // This is the only scan in the test. The queries that follow read what it stored, so changing
    // the profile or model must not need new analysis.
    const auto scan = runScannerOnFixture (fixture, database, 2, {});
    PluginTests::expect (scan.error.isEmpty(), "scanner failed: " + scan.error);

    auto query = queryOf (database);
    const auto listing = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (succeeded (listing), "library query failed: " + listing.error);
    PluginTests::expect (listing.trackCount == n, "expected library query to return every fixture file");
    PluginTests::expect ((int) listing.tracks.size() == n, "expected library result rows to match track count");

    for (const auto& track : listing.tracks)
    {
        PluginTests::expect (track.path.isNotEmpty(), "expected library track path to be populated");
        PluginTests::expect (track.fileName.isNotEmpty(), "expected library track file name to be populated");
        PluginTests::expect (track.keycode.isNotEmpty(), "expected library track keycode to be populated");
        PluginTests::expect (track.bpm > 0.0, "expected library track bpm to be populated");
    }

    // Another stored profile, with every stored profile loaded along.
    auto isoQuery = query;
    // Set on a copy, so the base query keeps its own profile for the key model checks below.
    isoQuery.keyProfile = KeyProfile { KeyContourType::iso226_2003, 79.0 };
    // Asks for the complete set of profiles on each track in addition to the selected one, which
    // is why the loop compares the size with allKeyProfiles.
    isoQuery.includeKeyProfiles = true;
    const auto isoListing = SolvaranLibrary::queryTracks (isoQuery);
    PluginTests::expect (succeeded (isoListing) && isoListing.trackCount == n,
                         "expected a stored ISO profile to be queryable without rescanning");

    for (const auto& track : isoListing.tracks)
        PluginTests::expect (keyProfilesEqual (track.activeKeyProfile, isoQuery.keyProfile)
                                 && track.keyProfiles.size() == allKeyProfiles().size(),
                             "expected profile queries and full-profile loading to retain their selected and complete results");

    auto majorMinorQuery = query;
    // The key model is applied when the catalog is read, so the same stored rows give major/minor
    // keys here and modal keys in the next query.
    majorMinorQuery.keyModel = KeyModel::benchmarkMajorMinor;
    const auto majorMinor = SolvaranLibrary::queryCatalog (majorMinorQuery);
    PluginTests::expect (succeeded (majorMinor) && majorMinor.trackCount == n,
                         "expected Benchmark Major/minor to project the catalog without rescanning");

    auto guidedQuery = query;
    guidedQuery.keyModel = KeyModel::benchmarkGuidedModal;
    const auto guided = SolvaranLibrary::queryCatalog (guidedQuery);
    PluginTests::expect (succeeded (guided) && guided.trackCount == n,
                         "expected Benchmark-Guided Modal to project the catalog without rescanning");

    for (const auto& a : majorMinor.tracks)
    {
        // Pairs the two rows of one file by path key, so the check does not depend on both
        // listings having the same order.
        const auto b = std::find_if (guided.tracks.begin(), guided.tracks.end(), [&a] (const SolvaranLibrary::Track& t)
        {
            return SolvaranLibrary::pathKey (t.path) == SolvaranLibrary::pathKey (a.path);
        });

        PluginTests::expect (a.keyModel == KeyModel::benchmarkMajorMinor && (a.keyMode == "major" || a.keyMode == "minor")
                                 && a.startKey.isNotEmpty() && a.endKey.isNotEmpty(),
                             "expected Benchmark Major/minor to expose whole, start, and end keys");
        // The comparison with end comes first, because b may only be dereferenced once a matching
        // row was found. A result of -1 from parseModeName means the mode name was not recognised.
        PluginTests::expect (b != guided.tracks.end() && b->keyModel == KeyModel::benchmarkGuidedModal
                                 && b->keyRootValue == a.keyRootValue && parseModeName (b->keyMode) != -1,
                             "expected Benchmark-Guided Modal to preserve the benchmark root while supplying an ZOV mode");
    }

    auto searchQuery = queryOf (database);
    // Takes just the file name, so the search works whether the fixture lists a bare name or a
    // path. The count of 1 relies on no other fixture file matching that text.
    searchQuery.searchText = juce::File::getCurrentWorkingDirectory().getChildFile (names[0]).getFileName();
    const auto search = SolvaranLibrary::queryTracks (searchQuery);
    PluginTests::expect (succeeded (search), "library search failed: " + search.error);
    PluginTests::expect (search.trackCount == 1, "expected library search to find the requested fixture file");

    int cancelChecks = 0;
    // The first two polls let the query go on and the third cancels it. A counter of at least 3
    // thus proves that the query kept asking during its work. This comes last because it changes
    // the base query that the others were copied from.
    query.shouldCancel = [&cancelChecks] { return ++cancelChecks > 2; };
    const auto cancelled = SolvaranLibrary::queryTracks (query);
    PluginTests::expect (cancelChecks >= 3 && cancelled.cancelled && cancelled.error.isEmpty() && cancelled.tracks.empty(),
                         "expected a cancelled library query to discard partial rows without reporting an infrastructure error");

    deleteTestDatabase (database);
}

// Sorts nine tracks by key in both directions and then by folder, through both query functions,
// and compares the complete order each time.
void SolvaranTest::runAdvancedKeySortTest()
{
    const auto database = workingFile ("unit-tests-solvaran-advanced-key-sort.sqlite");
    deleteTestDatabase (database);

    // The modes are written in a mixed order, so the expected result cannot come from insertion
    // order. The root value is 0 for the A keys, 1 for Bb and -1 for the track without a key.
    const std::vector<SolvaranLibrary::Track> tracks {
        makeAlbumTrack ("a-phrygian.wav", "Am phrygian", 0, "phrygian"),
        makeAlbumTrack ("a-ionian.wav", "A ionian", 0, "ionian"),
        makeAlbumTrack ("a-aeolian.wav", "Am aeolian", 0, "aeolian"),
        makeAlbumTrack ("a-mixolydian.wav", "A mixolydian", 0, "mixolydian"),
        makeAlbumTrack ("a-dorian.wav", "Am dorian", 0, "dorian"),
        makeAlbumTrack ("a-lydian.wav", "A lydian", 0, "lydian"),
        makeAlbumTrack ("a-locrian.wav", "Am locrian", 0, "locrian"),
        makeAlbumTrack ("bb-lydian.wav", "Bb lydian", 1, "lydian"),
        makeAlbumTrack ("unknown.wav", {}, -1, {}),
    };

    const auto written = SolvaranLibrary::upsertTracks (database, tracks);
    PluginTests::expect (written.succeeded(), "advanced key sort setup failed: " + written.error);

    // Root comes first, then the mode in the order ionian, dorian, phrygian, lydian, mixolydian,
    // aeolian, locrian. An alphabetical sort of the modes would start with aeolian instead.
    const juce::StringArray keyAscending { "a-ionian.wav", "a-dorian.wav", "a-phrygian.wav", "a-lydian.wav", "a-mixolydian.wav",
                                           "a-aeolian.wav", "a-locrian.wav", "bb-lydian.wav", "unknown.wav" };
    // Not simply the ascending list reversed: the track without a key stays last in both
    // directions.
    const juce::StringArray keyDescending { "bb-lydian.wav", "a-locrian.wav", "a-aeolian.wav", "a-mixolydian.wav", "a-lydian.wav",
                                            "a-phrygian.wav", "a-dorian.wav", "a-ionian.wav", "unknown.wav" };
    // a-ionian.wav comes after unknown.wav, which sorting by file name alone could not give. The
    // folder is compared first, then the name within it.
    const juce::StringArray folderAscending { "a-aeolian.wav", "a-dorian.wav", "a-locrian.wav", "a-lydian.wav", "a-mixolydian.wav",
                                              "a-phrygian.wav", "bb-lydian.wav", "unknown.wav", "a-ionian.wav" };

    auto ascending = queryOf (database);
    ascending.sortKey = SolvaranLibrary::SortKey::key;

    auto listing = SolvaranLibrary::queryTracks (ascending);
    PluginTests::expect (succeeded (listing), "advanced key ascending query failed: " + listing.error);
    expectFileNames (listing, keyAscending, "expected every advanced key sort track", "expected advanced key ascending order");

    // Runs the same query through the combined catalog, which must give exactly the same order as
    // the direct track query.
    listing = SolvaranLibrary::queryCatalog (ascending);
    PluginTests::expect (succeeded (listing) && listing.tracks.size() == 9,
                         "expected the combined catalog to retain every ascending advanced-key track");
    expectFileNames (listing, keyAscending, "expected the combined catalog to retain every ascending advanced-key track",
                     "expected combined-catalog advanced keys to use canonical ascending mode order");

    auto descending = ascending;
    descending.descending = true;

    listing = SolvaranLibrary::queryTracks (descending);
    PluginTests::expect (succeeded (listing), "advanced key descending query failed: " + listing.error);
    expectFileNames (listing, keyDescending, "expected every descending advanced key sort track", "expected advanced key descending order");

    listing = SolvaranLibrary::queryCatalog (descending);
    PluginTests::expect (succeeded (listing) && listing.tracks.size() == 9,
                         "expected the combined catalog to retain every descending advanced-key track");
    expectFileNames (listing, keyDescending, "expected the combined catalog to retain every descending advanced-key track",
                     "expected combined-catalog advanced keys to use canonical descending mode order");

    // Copied from the ascending query, not the descending one, so only the sort key differs.
    auto byFolder = ascending;
    byFolder.sortKey = SolvaranLibrary::SortKey::location;
    const auto local = SolvaranLibrary::queryTracks (byFolder);
    const auto catalog = SolvaranLibrary::queryCatalog (byFolder);
    PluginTests::expect (succeeded (local) && succeeded (catalog), "expected folder-path sorting to succeed for both local and combined catalogs");
    PluginTests::expect (local.tracks.size() == 9 && catalog.tracks.size() == 9, "expected folder-path sorting to retain every track");
    expectFileNames (local, folderAscending, "expected folder-path sorting to retain every track",
                     "expected local folder-path sorting to keep album folders together");
    expectFileNames (catalog, folderAscending, "expected folder-path sorting to retain every track",
                     "expected combined-catalog folder-path sorting to keep album folders together");

    deleteTestDatabase (database);
}

// Checks BPM search terms in three places, the parsed filter and the two database queries, then
// pagination of filtered results, and finally rounding at the edges of a whole BPM.
void SolvaranTest::runBPMSearchTest()
{
    const auto database = workingFile ("unit-tests-solvaran-library-bpm-search.sqlite");
    deleteTestDatabase (database);

    // The position in this array is the track number used by the cases below. Track 0 gets a
    // correction from 64 to 128, and track 4 has no detected tempo.
    const double detectedBpms[] { 64.0, 127.96, 128.5, 130.0, 0.0 };
    std::vector<SolvaranLibrary::Track> tracks;

    for (int i = 0; i < 5; ++i)
    {
        auto track = makeSyntheticTrack (database.getSiblingFile ("bpm-search-" + juce::String (i) + ".wav"), detectedBpms[i]);
        // Gives each track its own hash of 64 equal digits. The correction below is stored by
        // content hash, so a shared hash would let it reach other tracks.
        track.contentHash = juce::String::repeatedString (juce::String (i + 1), 64);
        track.identity.artist = i == 0 ? "Selected Artist" : "Another Artist";
        tracks.push_back (track);
    }

    // Set on the in-memory copy because the filter is also run directly on these objects. The
    // database gets the same value through setBpmOverride, which keeps both sides comparable.
    tracks[0].bpmOverride = 128.0;

    const auto written = SolvaranLibrary::upsertTracks (database, tracks);
    PluginTests::expect (written.succeeded(), "expected BPM search fixtures to save");
    const auto corrected = SolvaranLibrary::setBpmOverride (database, tracks[0].contentHash, 128.0);
    PluginTests::expect (corrected.succeeded(), "expected a corrected BPM search fixture");

    // Pairs a search text with the track numbers it must select. An empty list means that nothing
    // may match, which is also the rule for malformed terms.
    struct SearchCase
    {
        const char* text;
        std::vector<int> selects;
    };

    // Tempos are rounded to the precision typed. For bpm:128, 127.96 counts as 128 and 128.5 as
    // 129, so tracks 0 and 1 match. Track 0 matches by its correction and no longer by 64, and
    // bpm:0 does not select the track without a tempo. Several terms must hold together, one
    // malformed term empties the result, and ordinary words may stand before, after or around a
    // term.
    const SearchCase cases[] {
        { "bpm:128", { 0, 1 } },           { " BPM : 128.0 ", { 0, 1 } },       { "bpm:128.5", { 2 } },
        { "bpm: 128 - 130", { 0, 1, 2, 3 } }, { "bpm:>=128.5", { 2, 3 } },      { "bpm: > 128", { 2, 3 } },
        { "bpm:<=128", { 0, 1 } },         { "bpm:<128.5", { 0, 1 } },          { "bpm:=130", { 3 } },
        { "bpm:>=128 bpm:<130", { 0, 1, 2 } }, { "Selected Artist bpm:128", { 0 } }, { "bpm:128 Selected Artist", { 0 } },
        { "Selected bpm:128 Artist", { 0 } }, { "bpm:64", {} },                 { "bpm:0", {} },
        { "bpm:", {} },                    { "bpm:fast", {} },                  { "bpm:128junk", {} },
        { "bpm:128.5.1", {} },             { "bpm:-128", {} },                  { "bpm:130-120", {} },
        { "bpm:128 -", {} },               { "bpm:>120-130", {} },              { "bpm:128 bpm:", {} },
        { "bpm:>128 bpm:<=128", {} },      { "Selected Artist", { 0 } },
    };

    // Turns track numbers into file names in the listed order. The comparison below is ordered, so
    // a listing must also return its rows in that order.
    const auto fileNamesOfTracks = [&tracks] (const std::vector<int>& indices)
    {
        juce::StringArray names;

        for (const auto i : indices)
            names.add (tracks[(size_t) i].fileName);

        return names;
    };

    for (const auto& searchCase : cases)
    {
        const juce::String text (searchCase.text);
        const auto filter = SolvaranLibrary::parseBpmFilter (text);

        // Tests each track against the filter, including those that must not match, so a filter
        // that selects too much fails as well.
        for (int i = 0; i < 5; ++i)
        {
            const auto listed = std::find (searchCase.selects.begin(), searchCase.selects.end(), i) != searchCase.selects.end();
            PluginTests::expect (filter.matches (tracks[(size_t) i]) == listed, "unexpected in-memory match for " + text);
        }

        auto query = queryOf (database);
        query.searchText = text;

        // Both queries get the same text, so a difference between database filtering and the
        // in-memory filter shows up for the exact term that causes it.
        for (const auto& listing : { SolvaranLibrary::queryTracks (query), SolvaranLibrary::queryCatalog (query) })
            PluginTests::expect (succeeded (listing) && fileNamesOf (listing) == fileNamesOfTracks (searchCase.selects),
                                 "unexpected database match for " + text);
    }

    // Gives a page request and the track numbers it must return out of the four that match
    // bpm:128-130.
    struct PageCase
    {
        int offset, limit;
        std::vector<int> page;
    };

    // A limit of 0 or -1 means no limit, and an offset of -1 counts as 0. Offset 1 with limit 2
    // gives tracks 1 and 2, while an offset of 4 or 99 lies past the four matches and gives an
    // empty page without an error.
    const PageCase pages[] { { 1, 2, { 1, 2 } }, { 0, 0, { 0, 1, 2, 3 } }, { -1, 1, { 0 } },
                             { 3, -1, { 3 } },   { 4, 2, {} },              { 99, 2, {} } };

    for (const auto& page : pages)
    {
        auto query = queryOf (database);
        query.searchText = "bpm:128-130";
        query.offset = page.offset;
        query.limit = page.limit;
        // Loading full profiles must not change which rows land on the page, so pagination is
        // tested with that option on.
        query.includeKeyProfiles = true;

        const auto local = SolvaranLibrary::queryTracks (query);
        const auto catalog = SolvaranLibrary::queryCatalog (query);

        for (const auto* listing : { &local, &catalog })
            PluginTests::expect (succeeded (*listing) && fileNamesOf (*listing) == fileNamesOfTracks (page.page),
                                 "expected pagination after BPM filtering");

        // The two counts mean different things. For offset 1 and limit 2 the catalog reports 4,
        // the matches before paging, and the local query reports 2, the rows returned.
        PluginTests::expect (catalog.trackCount == 4 && local.trackCount == (int) local.tracks.size(),
                             "expected catalog totals before pagination and local query counts for the returned page");
    }

    // Has collection IDs but no path, so the filter must decide from the tempo alone and not
    // require a local file.
    SolvaranLibrary::Track shared;
    shared.collectionId = "bpm-search-collection";
    shared.collectionTrackId = "bpm-search-track";
    shared.bpm = 128.5;
    PluginTests::expect (SolvaranLibrary::parseBpmFilter ("bpm:128-129").matches (shared),
                         "expected BPM filters to include path-free shared tracks");

    SolvaranLibrary::Track namedLikeATerm;
    // The name contains the malformed term itself. If such a term fell back to a plain text
    // search, this track would match.
    namedLikeATerm.fileName = "bpm:fast";
    PluginTests::expect (! SolvaranLibrary::parseBpmFilter ("bpm:fast").matches (namedLikeATerm),
                         "expected malformed BPM filters not to select similarly named tracks");

    SolvaranLibrary::Track single;
    // Reads single by reference, so each new BPM below applies to the next calls without building
    // another track.
    const auto matches = [&single] (const char* text) { return SolvaranLibrary::parseBpmFilter (text).matches (single); };

    // As a whole number 128.4 rounds to 128 and matches. With one typed decimal it stays 128.4,
    // which differs from 128.0.
    single.bpm = 128.4;
    PluginTests::expect (matches ("bpm:128") && ! matches ("bpm:128.0") && matches ("bpm:128.4"),
                         "expected typed decimal precision to narrow rounded BPM searches");
    // Halves round up, so 127.5 counts as 128. Comparisons use the same rounded value, which is
    // why it is not below 128.
    single.bpm = 127.5;
    PluginTests::expect (matches ("bpm:128") && matches ("bpm:>=128") && ! matches ("bpm:<128"),
                         "expected consistent rounding at the lower whole-BPM boundary");
    // Rounds up to 129, so it falls outside 128 and counts as greater. Together with the 127.5
    // case this makes bpm:128 cover 127.5 up to, but not including, 128.5.
    single.bpm = 128.5;
    PluginTests::expect (! matches ("bpm:128") && matches ("bpm:>128") && ! matches ("bpm:<=128"),
                         "expected consistent rounding at the upper whole-BPM boundary");

    deleteTestDatabase (database);
}

// Adds 20000 track references to a selection set, tries to add them again and looks each one up,
// within a time limit that guards against slow searching.
void SolvaranTest::runLargeSelectionLookupTest()
{
    constexpr int referenceCount = 20000;
    // Serves only as a prefix for path strings; the loop below creates no files.
    const auto folder = workingFile ("unit-tests-solvaran-large-selection").getFullPathName();

    juce::StringArray paths;
    paths.ensureStorageAllocated (referenceCount);

    for (int i = 0; i < referenceCount; ++i)
        paths.add (folder + "/track-" + juce::String (i).paddedLeft ('0', 6) + ".wav");

    // The set answers whether an insertion added an entry through contains before add.
    SolvaranLibrary::PathKeySet selection;
    // Reserving up front keeps growth of the container out of the timed passes.
    selection.keys.reserve ((size_t) referenceCount);
    // Returns true only for a new, non-empty reference, so the result tells the passes below
    // whether the set changed.
    const auto insert = [&selection] (const juce::String& reference)
    {
        if (reference.isEmpty() || selection.contains (reference))
            return false;

        selection.add (reference);
        return true;
    };

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    bool allInserted = true, duplicatesRejected = true, allFound = true;

    // The call stands left of the && on purpose: with the flag first, one failure would
    // short-circuit the rest and leave the set incomplete for the later passes.
    for (const auto& path : paths)
        allInserted = insert (path) && allInserted;

    for (const auto& path : paths)
        if (path.isNotEmpty())
            duplicatesRejected = ! insert (path) && duplicatesRejected;

    for (const auto& path : paths)
        allFound = path.isNotEmpty() && selection.contains (path) && allFound;

    // Covers the three passes together: inserting, rejecting duplicates and looking up.
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;

    PluginTests::expect (allInserted, "expected every unique large-selection track reference to be inserted");
    PluginTests::expect (duplicatesRejected, "expected duplicate large-selection track references to be rejected");
    PluginTests::expect (allFound, "expected every large-selection track reference to be found");
    // The exact size shows that the second pass added no keys. It has to be checked before the
    // shared reference below adds one more.
    PluginTests::expect (selection.keys.size() == (size_t) referenceCount,
                         "expected the large-selection lookup to retain every unique track reference once");
    // The limit is wide enough for slow machines. Searching a plain list instead would take about
    // 200 million comparisons for the first pass alone, since the average insertion would look
    // through 10000 entries.
    PluginTests::expect (elapsedMs < 8000.0, "expected large-selection membership checks to remain linear-time");

    // This reference is not a file path, yet it must be stored, found and rejected as a duplicate
    // by the same rules.
    const juce::String sharedReference ("sdjcollection:1:10:collectionshared-track");
    PluginTests::expect (insert (sharedReference) && selection.contains (sharedReference),
                         "expected shared track references to use the same selection lookup");
    PluginTests::expect (! insert (sharedReference), "expected a duplicate shared track reference to be rejected");
}
