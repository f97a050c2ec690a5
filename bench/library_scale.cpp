// A DJ's whole collection read every way the product reads its stored analyses, side by side in one
// run, each in a process of its own so that its time and its peak memory are its alone:
//
//   - the library agent's snapshot for a plug-in (the agent's listing of the library, its file
//     checks, and the encoding of the message), with the automatic number of row slices and with
//     one slice;
//   - the plug-in's side: the decoding of that message, then the window's refresh pass over the
//     decoded snapshot (what the plug-in's Library, Mix page and Gem finder wait for);
//   - the application window's refresh pass over the database (the listing, the file checks, and
//     the planning tracks and saved Gems the Mix page and the Gem finder need), with the resident
//     memory once its results are held;
//   - the command-line listing ("--solvaran-library") of the whole library to /dev/null, by the
//     built application (left out when it is not built).
//   - the window's own work on the listed library: the Library page ordered by a column title (time
//     until the rows stand in the new order, and the resident memory after), and a new Mix's
//     10-track Generate Tracklist and Another Take as the Mix page asks the planner.
//
// The library is made as a user's would be: a few generated pieces in different keys are scanned by
// the product's scanner, so every row carries the key evidence, the level analysis and the
// key-profile rows the scanner stores, and those rows are then copied in SQL, each copy under its
// own path, name, identity and content hash, to the size asked for. Every copy's path is a link to
// its scanned file, so the file checks find it and the planner may use it. The library is kept
// (by default in the temporary folder, "solvaran-library-scale-<tracks>") and used again by the
// next run with the same size.
//
// Targets, printed beside the figures (the benchmark reports them, it does not judge them): on
// four or more cores the snapshot in at most half the command-line listing's time (below it on two
// cores), aiming at 5 s on eight cores; the window's refresh pass under 10 s on eight cores; the
// application's resident memory after it under 1 GiB.
//
// Usage: bench_library_scale [tracks] [database]   (default 100000 and the temporary folder)

#include "BenchChildProcess.h"
#include "LibraryPageBenchHost.h"

#include "agent/protocol/SolvaranLibraryAgentProtocol.h"
#include "agent/server/SolvaranCatalogSnapshotSource.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "fixtures/ModalFixtures.h"
#include "library/catalog/SolvaranCatalogListing.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/catalog/SolvaranLibrarySnapshot.h"
#include "library/coordinator/SolvaranLibraryCoordinator.h"
#include "library/scan/SolvaranBatchScanner.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "mix/documents/SolvaranMixPlanningRequest.h"
#include "mix/planner/SolvaranMixPlanner.h"
#include "mix/planner/SolvaranRouteSearch.h"
#include "model/mix/SolvaranMixDocument.h"
#include "support/TestSupport.h"
#include "ui/library/SolvaranLibraryPage.h"
#include "ui/window/SolvaranPluginEntry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;
    using Figures = std::map<std::string, double>;

    constexpr int scannedPieceCount = 8;
    constexpr double pieceSeconds = 40.0;
    constexpr double pieceSampleRate = 44100.0;
    constexpr int tracksPerCrate = 250;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    //==============================================================================
    // The library.

    struct Library
    {
        juce::File database;
        juce::File pieces;   // the scanned files
        juce::File crates;   // the copies' links to them
    };

    Library libraryAt (const juce::File& database)
    {
        const auto folder = database.getParentDirectory();
        return { database, folder.getChildFile ("scanned-pieces"), folder.getChildFile ("crates") };
    }

    int countRows (const juce::File& database, const juce::String& sql)
    {
        PluginSQLiteDatabase db;
        juce::String error;

        if (! database.existsAsFile() || ! db.open (database, error))
            return -1;

        PluginSQLiteStatement statement (db, sql, error);
        return statement.statement != nullptr && statement.step() == SQLITE_ROW ? statement.columnInt (0) : -1;
    }

    /** A library of the size asked for, left by an earlier run, whose links are still there. */
    bool isReusable (const Library& library, int trackCount)
    {
        if (countRows (library.database, "select count(*) from tracks") != trackCount)
            return false;

        PluginSQLiteDatabase db;
        juce::String error;
        db.open (library.database, error);
        PluginSQLiteStatement last (db, "select path from tracks order by rowid desc limit 1", error);
        return last.statement != nullptr && last.step() == SQLITE_ROW && juce::File (last.columnText (0)).existsAsFile();
    }

    juce::String pieceArtist (int piece) { return "Source Artist " + juce::String (piece); }
    juce::String pieceTitle (int piece)  { return "Source Title " + juce::String (piece); }

    /** Pieces in different roots and modes, written as FLAC files named "artist - title" so that
        the scanner takes the identity from the name. */
    bool writePieces (const juce::File& folder)
    {
        if (! folder.createDirectory())
            return false;

        for (int piece = 0; piece < scannedPieceCount; ++piece)
        {
            const auto audio = solvaran::fixtures::makeModalPiece ((piece * 5) % 12, piece % 6, pieceSampleRate, pieceSeconds,
                                                                   (unsigned) (piece + 1), 2);
            const auto file = folder.getChildFile (pieceArtist (piece) + " - " + pieceTitle (piece) + ".flac");
            juce::String error;

            if (! solvaran::fixtures::writeAudioFixture (file, solvaran::fixtures::FixtureFormat::flac, audio, pieceSampleRate, error))
            {
                std::printf ("cannot write a piece: %s\n", error.toRawUTF8());
                return false;
            }
        }

        return true;
    }

    juce::StringArray columnsOf (PluginSQLiteDatabase& db, const juce::String& table)
    {
        juce::String error;
        PluginSQLiteStatement statement (db, "select name from pragma_table_info('" + table + "') order by cid", error);
        juce::StringArray columns;

        while (statement.statement != nullptr && statement.step() == SQLITE_ROW)
            columns.add (statement.columnText (0));

        return columns;
    }

    /** Copies the scanned rows (tracks and key-profile rows) up to `trackCount` tracks in one
        transaction: copy n takes its analysis from piece n mod the piece count and gets a path
        and a name of its own (a link to the piece's file), its own artist and title in the stored
        identity, its own content hash and portable id. */
    bool copyScannedRows (const Library& library, int trackCount)
    {
        PluginSQLiteDatabase db;
        juce::String error;

        if (! db.open (library.database, error))
        {
            std::printf ("cannot open the library: %s\n", error.toRawUTF8());
            return false;
        }

        std::vector<juce::String> sources;
        {
            PluginSQLiteStatement scanned (db, "select path from tracks where key_analysis is not null order by path", error);

            while (scanned.statement != nullptr && scanned.step() == SQLITE_ROW)
                sources.push_back (scanned.columnText (0));
        }

        if (sources.size() != (size_t) scannedPieceCount)
        {
            std::printf ("the scan stored %d analysed pieces, not %d\n", (int) sources.size(), scannedPieceCount);
            return false;
        }

        if (! db.exec ("begin; create temp table plan (n integer primary key, source text not null, path text not null,"
                       "file_name text not null, parent_path text not null, source_artist text not null, artist text not null,"
                       "source_title text not null, title text not null)", error))
        {
            std::printf ("cannot plan the copies: %s\n", error.toRawUTF8());
            return false;
        }

        PluginSQLiteStatement plan (db, "insert into plan values (?,?,?,?,?,?,?,?,?)", error);

        for (int n = 0; n < trackCount - scannedPieceCount; ++n)
        {
            const auto piece = n % scannedPieceCount;
            const auto crate = library.crates.getChildFile ("Crate " + juce::String (n / tracksPerCrate).paddedLeft ('0', 3));
            const auto artist = "Artist " + juce::String (n % 97);
            const auto title = "Title " + juce::String (n);
            const auto file = crate.getChildFile (artist + " - " + title + ".flac");

            if ((n % tracksPerCrate == 0 && ! crate.createDirectory())
                || ::symlink (sources[(size_t) piece].toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
            {
                std::printf ("cannot link %s\n", file.getFullPathName().toRawUTF8());
                return false;
            }

            plan.reset();

            if (! plan.bindInt (1, n, error) || ! plan.bindText (2, sources[(size_t) piece], error)
                || ! plan.bindText (3, file.getFullPathName(), error) || ! plan.bindText (4, file.getFileName(), error)
                || ! plan.bindText (5, crate.getFullPathName(), error) || ! plan.bindText (6, pieceArtist (piece), error)
                || ! plan.bindText (7, artist, error) || ! plan.bindText (8, pieceTitle (piece), error)
                || ! plan.bindText (9, title, error) || ! plan.execute (error))
            {
                std::printf ("cannot plan the copies: %s\n", error.toRawUTF8());
                return false;
            }
        }

        // Every column not named here is the scanned row's own.
        const std::map<juce::String, juce::String> changed {
            { "path", "p.path" },
            { "portable_id", "lower(hex(randomblob(16)))" },
            { "file_name", "p.file_name" },
            { "parent_path", "p.parent_path" },
            { "content_hash", "substr(s.content_hash,1,56)||printf('%08x',p.n)" },
            { "identity_json", "replace(replace(s.identity_json,p.source_artist,p.artist),p.source_title,p.title)" },
        };

        const auto trackColumns = columnsOf (db, "tracks");
        juce::StringArray trackValues;

        for (const auto& column : trackColumns)
            trackValues.add (changed.count (column) != 0 ? changed.at (column) : "s." + column);

        auto profileColumns = columnsOf (db, "track_key_profiles");
        juce::StringArray profileValues;

        for (const auto& column : profileColumns)
            profileValues.add (column == "path" ? juce::String ("p.path") : "k." + column);

        const auto copied = db.exec ("insert into tracks (" + trackColumns.joinIntoString (",") + ") select "
                                         + trackValues.joinIntoString (",") + " from plan p join tracks s on s.path=p.source order by p.n",
                                     error)
                         && db.exec ("insert into track_key_profiles (" + profileColumns.joinIntoString (",") + ") select "
                                         + profileValues.joinIntoString (",")
                                         + " from plan p join track_key_profiles k on k.path=p.source order by p.n",
                                     error)
                         && db.exec ("drop table plan; commit", error);

        if (! copied)
            std::printf ("cannot copy the scanned rows: %s\n", error.toRawUTF8());

        return copied;
    }

    bool buildLibrary (const Library& library, int trackCount)
    {
        for (const auto& leftover : { library.database, library.database.withFileExtension ("sqlite-wal"),
                                      library.database.withFileExtension ("sqlite-shm") })
            leftover.deleteFile();

        library.pieces.deleteRecursively();
        library.crates.deleteRecursively();

        if (! writePieces (library.pieces))
            return false;

        SolvaranScanner::Options options;
        options.databasePath = library.database.getFullPathName();
        options.inputPaths.add (library.pieces.getFullPathName());
        const auto scan = SolvaranScanner::scan (options);

        if (scan.error.isNotEmpty() || scan.scannedCount != scannedPieceCount)
        {
            std::printf ("the scan failed (%d of %d scanned): %s\n", scan.scannedCount, scannedPieceCount, scan.error.toRawUTF8());
            return false;
        }

        return copyScannedRows (library, trackCount);
    }

    /** Reads the database file once, so that the first measurement does not pay for the disk. */
    void warmFileCache (const juce::File& database)
    {
        std::ifstream in (database.getFullPathName().toStdString(), std::ios::binary);
        std::vector<char> buffer (1 << 20);

        while (in.read (buffer.data(), (std::streamsize) buffer.size()) || in.gcount() > 0) {}
    }

    //==============================================================================
    // The measurements, each run in a child process.

    void writeFigure (const char* name, double value)
    {
        dprintf (solvaran::bench::figuresDescriptor, "%s %.6f\n", name, value);
    }

    /** A field of /proc/self/status in MiB ("VmRSS:" now, "VmHWM:" the peak so far). */
    double statusMiB (const char* field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return std::atof (line.c_str() + std::strlen (field)) / 1024.0;

        return 0.0;
    }

    const SolvaranMixDocument::Settings& newMixSettings()
    {
        static const SolvaranMixDocument::Settings settings;
        return settings;
    }

    /**
        The agent's listing as its catalog source makes it, timed. The agent asks it with the
        request's supersession check; here nothing supersedes the request, so the check is left
        out and the agent's own snapshot step can run without a client. With one slice the
        listing reads the same parts in the same read transaction on one connection only.
    */
    class TimedSource final : public SolvaranLibrarySnapshotSource
    {
    public:
        explicit TimedSource (int slices) : sliceCount (slices) {}

        Listing listLibrary (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile,
                             const std::function<bool()>&) override
        {
            const auto start = Clock::now();
            auto listing = sliceCount == 0 ? SolvaranCatalogSnapshotSource().listLibrary (databaseFile, keyModel, keyProfile, {})
                                           : listInOneSlice (databaseFile, keyModel, keyProfile);
            readSeconds = secondsSince (start);
            return listing;
        }

        double readSeconds = 0.0;

    private:
        Listing listInOneSlice (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile)
        {
            SolvaranLibrary::Query query;
            query.databasePath = databaseFile.getFullPathName();
            query.keyModel = keyModel;
            query.keyProfile = keyProfile;
            query.sortKey = SolvaranLibrary::SortKey::name;

            Listing listing;
            juce::String error;
            SolvaranLibrary::readInOneState (databaseFile, sliceCount, error, [&] (PluginSQLiteDatabase& db, int slices)
            {
                listing = {};
                SolvaranLibrary::QueryResult catalog;
                const auto sliced = SolvaranLibrary::readCatalogWithin (db, query, slices, catalog);
                listing.trackCount = catalog.trackCount;
                listing.libraryError = catalog.error;
                listing.tracks = std::move (catalog.tracks);

                SolvaranLibrary::GroupListing groups;
                SolvaranLibrary::readSharedCollectionGroups (db, groups);
                listing.groupsError = groups.error;

                SolvaranLibrary::SavedGemListing gems;
                SolvaranLibrary::readSavedGems (db, gems);
                listing.gemsError = gems.error;
                listing.gems = std::move (gems.gems);
                return sliced;
            });

            if (error.isNotEmpty())
                listing.libraryError = error;

            // The catalog source looks at every listed file once as it lists; here on this one thread.
            listing.availability.reserve (listing.tracks.size());

            for (auto& track : listing.tracks)
                listing.availability.push_back (SolvaranLibrary::checkTrackAvailability (track));

            return listing;
        }

        const int sliceCount;
    };

    SolvaranLibraryAgentProtocol::Query pluginQuery()
    {
        SolvaranLibraryAgentProtocol::Query query;
        query.requestId = 1;
        query.keyModel = newMixSettings().keyModel;
        query.keyProfile = newMixSettings().keyProfile;
        return query;
    }

    /** The agent's answer to one snapshot request, read, checked and encoded as the agent sends it. */
    int measureSnapshot (const juce::File& database, int slices, const juce::String& bodyFile)
    {
        auto source = std::make_shared<TimedSource> (slices);
        SolvaranLibraryAgent::Options options;
        options.databaseFile = database;
        options.source = source;
        options.serverEnabled = false;
        SolvaranLibraryAgent agent (options);

        const auto start = Clock::now();
        auto snapshot = agent.createSnapshot ({}, pluginQuery(), 1);
        const auto built = secondsSince (start);
        writeFigure ("read", source->readSeconds);
        writeFigure ("availability", built - source->readSeconds);
        writeFigure ("peak-read", statusMiB ("VmHWM:"));

        const auto encodeStart = Clock::now();
        SolvaranLibraryAgentProtocol::repairSnapshotForEncoding (snapshot);
        const auto body = SolvaranLibraryAgentProtocol::encodeSnapshot (snapshot);
        writeFigure ("encode", secondsSince (encodeStart));
        writeFigure ("total", secondsSince (start));
        writeFigure ("tracks", (double) snapshot.tracks.size());
        writeFigure ("body", (double) body.getSize() / (1024.0 * 1024.0));

        if (snapshot.libraryError.isNotEmpty())
            std::fprintf (stderr, "the snapshot failed: %s\n", snapshot.libraryError.toRawUTF8());

        if (bodyFile.isNotEmpty() && ! juce::File (bodyFile).replaceWithData (body.getData(), body.getSize()))
            return 1;

        return snapshot.libraryError.isEmpty() && ! body.isEmpty() ? 0 : 1;
    }

    /** Waits for the refresh the coordinator runs, noting when the listing is first published and
        when the planning part (the Mix page's tracks and the saved Gems) arrives; returns every
        result, held as the window holds them. */
    std::vector<SolvaranLibraryCoordinator::RefreshResult> awaitRefresh (SolvaranLibraryCoordinator& coordinator,
                                                                         Clock::time_point start)
    {
        std::vector<SolvaranLibraryCoordinator::RefreshResult> held;
        bool listed = false;

        for (;;)
        {
            for (auto& result : coordinator.takeRefreshResults())
            {
                if (result.hasListing && ! std::exchange (listed, true))
                {
                    writeFigure ("listed", secondsSince (start));
                    writeFigure ("rows", (double) result.tracks.size());
                }

                if (result.hasPlanning)
                {
                    writeFigure ("planned", secondsSince (start));
                    writeFigure ("planning", (double) result.planningTracks.size());

                    if (result.error.isNotEmpty() || result.planningError.isNotEmpty())
                        std::fprintf (stderr, "the refresh failed: %s %s\n", result.error.toRawUTF8(), result.planningError.toRawUTF8());
                }

                const auto done = result.hasPlanning;
                held.push_back (std::move (result));

                if (done)
                    return held;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    /** The window's request when it opens on a new Mix: the Library page's whole listing by name,
        with a full reload, so that the Mix page and the Gem finder get their tracks. */
    SolvaranLibraryCoordinator::RefreshRequest windowRequest (const juce::File& database)
    {
        SolvaranLibraryCoordinator::RefreshRequest request;
        request.query.databasePath = database.getFullPathName();
        request.query.keyModel = newMixSettings().keyModel;
        request.query.keyProfile = newMixSettings().keyProfile;
        request.query.sortKey = SolvaranLibrary::SortKey::name;
        request.query.includeKeyEvidence = false;
        request.viewFilter = ViewFilter::allTracks;
        request.fullReload = true;
        return request;
    }

    int measureWindowRefresh (const juce::File& database)
    {
        SolvaranLibraryCoordinator coordinator (nullptr);
        const auto start = Clock::now();
        coordinator.postRefreshRequest (windowRequest (database));
        auto held = awaitRefresh (coordinator, start);
        writeFigure ("resident", statusMiB ("VmRSS:"));

        // Then the user orders the table by tempo: the listing is read again, the files are not
        // checked again, and the new rows take the old ones' place.
        auto resort = windowRequest (database);
        resort.query.sortKey = SolvaranLibrary::SortKey::bpm;
        resort.fullReload = false;
        const auto resortStart = Clock::now();
        coordinator.postRefreshRequest (resort);

        for (bool listed = false; ! listed;)
        {
            for (auto& result : coordinator.takeRefreshResults())
            {
                if (result.hasListing)
                {
                    listed = true;
                    held.front().tracks = std::move (result.tracks);
                }
            }

            if (! listed)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        writeFigure ("resorted", secondsSince (resortStart));
        writeFigure ("resident-resorted", statusMiB ("VmRSS:"));
        return held.back().planningError.isEmpty() ? 0 : 1;
    }

    /** The plug-in's side of the snapshot: the message decoded, then the window's refresh over it. */
    int measurePluginSide (const juce::String& bodyFile)
    {
        juce::MemoryBlock body;

        if (! juce::File (bodyFile).loadFileAsData (body))
            return 1;

        SolvaranLibraryAgentProtocol::Message message;
        juce::String error;
        const auto start = Clock::now();
        const auto decoded = SolvaranLibraryAgentProtocol::decode (body, message, error);
        writeFigure ("decode", secondsSince (start));
        writeFigure ("peak-decode", statusMiB ("VmHWM:"));
        body.reset();

        if (! decoded)
        {
            std::fprintf (stderr, "the snapshot did not decode: %s\n", error.toRawUTF8());
            return 1;
        }

        auto& snapshot = message.snapshot;
        SolvaranLibraryCoordinator::AgentSnapshot held;
        held.keyModel = snapshot.keyModel;
        held.keyProfile = snapshot.keyProfile;
        held.library.trackCount = snapshot.trackCount;
        held.library.listingError = snapshot.libraryError;
        held.library.groupsError = snapshot.groupsError;
        held.library.gemsError = snapshot.gemsError;
        held.library.tracks = std::move (snapshot.tracks);
        held.library.availability = std::move (snapshot.availability);
        held.library.savedGems = std::move (snapshot.gems);

        SolvaranLibraryCoordinator coordinator (nullptr);
        auto request = windowRequest ({});
        request.fromAgentSnapshot = true;
        const auto refreshStart = Clock::now();
        coordinator.postRefreshRequest (request, std::move (held));
        const auto results = awaitRefresh (coordinator, refreshStart);
        writeFigure ("resident", statusMiB ("VmRSS:"));
        return results.back().planningError.isEmpty() ? 0 : 1;
    }

    //==============================================================================
    // The window's own work on the listed library: a new order of its rows and a Mix generation.

    /**
        The application window's Library page over the library: its first listing (with the Mix
        page's planning tracks held beside it, as the window holds them), then the column titles
        the user clicks, BPM, Track, Track again and BPM, each timed from the header's new sort to
        the rows in their new order and no listing outstanding, with the resident memory after.
    */
    int measureColumnSort (const juce::File& database)
    {
        registerWindowedSolvaranProduct();
        PluginParams params;
        params.resetParams (true, true, true);
        PluginLookAndFeelManager manager;
        manager.setColourScheme (params, false);
        SolvaranGlobals settings (false);
        SolvaranLibraryCoordinator coordinator (nullptr);
        solvaran::bench::LibraryPageBenchHost host (coordinator);
        SolvaranLibraryPage page (manager, settings, host, database.getFullPathName());
        page.setSize (1440, 900);

        std::vector<SolvaranLibraryCoordinator::RefreshResult> heldPlanning;
        bool finalSeen = false;

        const auto takeResults = [&]
        {
            for (auto& result : coordinator.takeRefreshResults())
            {
                finalSeen = finalSeen || (result.isFinal && result.applyListing);

                if (result.hasPlanning && result.applyPlanning)
                {
                    SolvaranLibraryCoordinator::RefreshResult planning;
                    planning.planningTracks = std::move (result.planningTracks);
                    heldPlanning.push_back (std::move (planning));
                }

                page.applyRefreshResult (std::move (result));
            }
        };

        const auto start = Clock::now();
        page.logic().refreshLibraryView (true, true);

        if (! solvaran::test::dispatchUntil ([&] { takeResults(); return finalSeen && ! heldPlanning.empty(); }, 600000))
            return 1;

        writeFigure ("listed", secondsSince (start));
        writeFigure ("rows", page.logic().getNumRows());
        writeFigure ("resident", statusMiB ("VmRSS:"));

        auto& header = page.table().getHeader();
        using Column = SolvaranLibraryPageLogic::Column;
        const std::pair<const char*, Column> clicks[] = { { "bpm", Column::bpm }, { "track", Column::track },
                                                          { "track-again", Column::track }, { "bpm-again", Column::bpm } };

        for (const auto& [name, column] : clicks)
        {
            const auto forwards = header.getSortColumnId() != column || ! header.isSortedForwards();
            const auto listingsBefore = host.listings;
            const auto clickStart = Clock::now();
            header.setSortColumnId (column, forwards);   // what a click on the title does

            const auto reordered = solvaran::test::dispatchUntil ([&]
            {
                takeResults();
                const auto request = page.logic().buildRequest (false).query;
                const auto listed = host.listings == listingsBefore || finalSeen;
                return request.sortKey == SolvaranLibraryPageLogic::sortKeyForColumn (column) && request.descending == ! forwards
                       && page.logic().isViewCurrent() && listed;
            }, 600000);

            if (! reordered)
                return 1;

            writeFigure ((juce::String ("sort-") + name).toRawUTF8(), secondsSince (clickStart));
            writeFigure ((juce::String ("resident-") + name).toRawUTF8(), statusMiB ("VmRSS:"));
            finalSeen = false;
        }

        writeFigure ("listings", host.listings);
        return 0;
    }

    /** A short fingerprint of a tracklist: the same tracks in the same order give the same one. */
    double routeFingerprint (const SolvaranMixPlanner::Result& result)
    {
        juce::String paths;

        for (const auto& slot : result.slots)
            paths << slot.path << "\n";

        return (double) (paths.hashCode64() & 0xffffffffffLL);
    }

    /**
        A new Mix's Generate Tracklist (10 tracks) and then its Another Take, over the planning
        tracks the window's refresh hands the Mix page, as the Mix page asks the planner; the
        candidate rows (keys, tempo, chroma evidence) are also timed alone.
    */
    int measureGeneration (const juce::File& database)
    {
        SolvaranLibraryCoordinator coordinator (nullptr);
        coordinator.postRefreshRequest (windowRequest (database));
        auto held = awaitRefresh (coordinator, Clock::now());
        auto& refresh = held.back();
        const auto library = std::make_shared<const std::vector<SolvaranLibrary::Track>> (std::move (refresh.planningTracks));

        SolvaranMixDocument document;
        document.targetTrackCount = 10;
        SolvaranMixPlanningSource source { document, library, refresh.savedGems };
        auto request = makePlannerRequest (source, false);

        const auto rowsStart = Clock::now();
        std::vector<SolvaranMixPlanner::CandidateRow> rows;
        SolvaranMixPlanner::buildCandidateRows (request, rows);
        writeFigure ("candidate-rows", secondsSince (rowsStart));
        writeFigure ("candidates", (double) rows.size());
        rows = {};

        const auto generateStart = Clock::now();
        const auto generated = SolvaranMixPlanner::generate (request);
        writeFigure ("generate", secondsSince (generateStart));
        writeFigure ("generate-slots", (double) generated.slots.size());
        writeFigure ("generate-nodes", (double) generated.searchNodes);
        writeFigure ("generate-route", routeFingerprint (generated));

        // Another Take: a new variation seed (fixed here, so that runs compare) in Auto mode.
        request.variationSeed = 0x5eed5eedu;
        request.searchMode = SearchMode::automatic;
        const auto takeStart = Clock::now();
        const auto take = SolvaranMixPlanner::generate (request);
        writeFigure ("another-take", secondsSince (takeStart));
        writeFigure ("take-slots", (double) take.slots.size());
        writeFigure ("take-route", routeFingerprint (take));

        if (generated.message.isNotEmpty() || take.message.isNotEmpty())
            std::fprintf (stderr, "the generation failed: %s %s\n", generated.message.toRawUTF8(), take.message.toRawUTF8());

        return generated.message.isEmpty() && take.message.isEmpty() ? 0 : 1;
    }

    int runMeasurement (const juce::String& what, const juce::File& database, const juce::String& argument)
    {
        juce::ScopedJuceInitialiser_GUI framework;

        if (what == "snapshot")
            return measureSnapshot (database, argument.getIntValue(), {});

        if (what == "snapshot-kept")
            return measureSnapshot (database, 0, argument);

        if (what == "plugin")
            return measurePluginSide (argument);

        if (what == "window")
            return measureWindowRefresh (database);

        if (what == "column-sort")
            return measureColumnSort (database);

        if (what == "generation")
            return measureGeneration (database);

        return 2;
    }

    //==============================================================================
    // The report.

    Figures parseFigures (const std::string& text)
    {
        Figures figures;
        std::istringstream lines (text);
        std::string name;
        double value = 0.0;

        while (lines >> name >> value)
            figures[name] = value;

        return figures;
    }

    struct Measured
    {
        solvaran::bench::ChildRun run;
        Figures figures;

        double operator[] (const char* name) const
        {
            const auto found = figures.find (name);
            return found != figures.end() ? found->second : -1.0;
        }
    };

    Measured measure (const juce::String& what, const juce::File& database, const juce::String& argument = "0")
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        const auto run = solvaran::bench::runChild ({ self.toStdString(), "--measure", what.toStdString(),
                                                      database.getFullPathName().toStdString(), argument.toStdString() },
                                                    juce::File ("/dev/null"));
        return { run, parseFigures (run.figures) };
    }

    void printRow (const char* label, double seconds, double peakMiB, const juce::String& detail)
    {
        std::printf ("  %-44s %9.2f s %9.0f MiB  %s\n", label, seconds, peakMiB, detail.toRawUTF8());
        std::fflush (stdout);
    }

    juce::String failure (const Measured& m)
    {
        return m.run.exitCode == 0 ? juce::String() : "  FAILED (exit " + juce::String (m.run.exitCode) + ")";
    }

    void printSnapshot (const char* label, const Measured& m)
    {
        printRow (label, m["total"], m.run.peakMiB,
                  juce::String::formatted ("read %.2f s, file checks %.2f s, encode %.2f s; %.0f MiB for %.0f tracks",
                                           m["read"], m["availability"], m["encode"], m["body"], m["tracks"])
                      + failure (m));
    }

    /** The window's own work: a column sort and a generation, each with its target beside it. */
    void printWindowWork (const juce::File& database)
    {
        std::printf ("\n  the window's own work on the listed library\n");
        const auto sort = measure ("column-sort", database);
        std::printf ("    Library page listed in %.2f s (%.0f rows), resident %.0f MiB%s\n", sort["listed"], sort["rows"], sort["resident"],
                     failure (sort).toRawUTF8());

        for (const auto* name : { "bpm", "track", "track-again", "bpm-again" })
            std::printf ("    column sort, %-12s %6.3f s, resident after %5.0f MiB   target: within 1-2 s, memory where it was (under 1024 MiB)\n",
                         name, sort[("sort-" + std::string (name)).c_str()], sort[("resident-" + std::string (name)).c_str()]);

        std::printf ("    listings asked for by the page in all: %.0f (the first one only, when a sort reads nothing)\n", sort["listings"]);

        const auto generation = measure ("generation", database);
        std::printf ("    candidate rows alone %.2f s (%.0f candidates)\n", generation["candidate-rows"], generation["candidates"]);
        std::printf ("    Generate Tracklist, 10 tracks: %6.2f s (%.0f tracks, %.0f search nodes, route %010.0f)   target under 10 s on 8 cores%s\n",
                     generation["generate"], generation["generate-slots"], generation["generate-nodes"], generation["generate-route"],
                     failure (generation).toRawUTF8());
        std::printf ("    Another Take, 10 tracks:       %6.2f s (%.0f tracks, route %010.0f)   target under 10 s on 8 cores\n",
                     generation["another-take"], generation["take-slots"], generation["take-route"]);
        std::printf ("    (peak memory: sort %.0f MiB, generation %.0f MiB)\n", sort.run.peakMiB, generation.run.peakMiB);
    }

    void printLibrary (const Library& library, int trackCount)
    {
        PluginSQLiteDatabase db;
        juce::String error;
        db.open (library.database, error);
        PluginSQLiteStatement sizes (db, "select avg(length(identity_json)+length(key_analysis)+length(level_analysis)),"
                                         "(select count(*) from track_key_profiles) from tracks", error);

        if (sizes.statement != nullptr && sizes.step() == SQLITE_ROW)
            std::printf ("  %d tracks in %s (%.0f MiB): stored JSON %.0f bytes and %.1f key-profile rows per track\n", trackCount,
                         library.database.getFullPathName().toRawUTF8(), (double) library.database.getSize() / (1024.0 * 1024.0),
                         sizes.columnDouble (0), (double) sizes.columnInt (1) / trackCount);
    }
}

int main (int argc, char** argv)
{
    if (argc == 5 && juce::String (argv[1]) == "--measure")
        return runMeasurement (argv[2], juce::File (argv[3]), argv[4]);

    const int trackCount = argc > 1 ? std::max (scannedPieceCount + 1, std::atoi (argv[1])) : 100000;
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("solvaran-library-scale-" + juce::String (trackCount));
    // Run from the build folder's bench/ as built, the application lies in that build folder.
    if (std::getenv ("SOLVARAN_TEST_BUILD_DIR") == nullptr)
        ::setenv ("SOLVARAN_TEST_BUILD_DIR", juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                 .getParentDirectory().getParentDirectory().getFullPathName().toRawUTF8(), 1);

    const auto library = libraryAt (argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])
                                             : defaultFolder.getChildFile ("solvaran-dj.sqlite"));

    // Nothing here may reach the user's own settings or library.
    const auto home = library.database.getParentDirectory().getChildFile ("home");
    home.createDirectory();

    for (const auto* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        ::setenv (variable, home.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI framework;
        double load[3] = {};
        ::getloadavg (load, 3);
        std::printf ("library scale: %d tracks, %u cores, load average %.1f before the run\n", trackCount,
                     std::thread::hardware_concurrency(), load[0]);

        if (! library.database.getParentDirectory().createDirectory())
            return 1;

        if (isReusable (library, trackCount))
        {
            std::printf ("  using the library of an earlier run\n");
        }
        else
        {
            const auto start = Clock::now();

            if (! buildLibrary (library, trackCount))
                return 1;

            std::printf ("  library scanned and copied in %.1f s\n", secondsSince (start));
        }

        printLibrary (library, trackCount);
    }

    warmFileCache (library.database);
    const auto body = library.database.getParentDirectory().getChildFile ("snapshot.body");

    std::printf ("\n  %-44s %11s %13s\n", "", "wall", "peak memory");
    const auto snapshot = measure ("snapshot-kept", library.database, body.getFullPathName());
    printSnapshot ("agent snapshot, automatic slices", snapshot);
    const auto oneSlice = measure ("snapshot", library.database, "1");
    printSnapshot ("agent snapshot, one slice", oneSlice);

    const auto plugin = measure ("plugin", library.database, body.getFullPathName());
    printRow ("plug-in: decode the snapshot", plugin["decode"], plugin["peak-decode"], failure (plugin));
    printRow ("plug-in: then its window's refresh pass", plugin["planned"], plugin.run.peakMiB,
              juce::String::formatted ("rows at %.2f s, planning ready at %.2f s (%.0f tracks); resident after %.0f MiB",
                                       plugin["listed"], plugin["planned"], plugin["planning"], plugin["resident"])
                  + failure (plugin));
    body.deleteFile();

    const auto window = measure ("window", library.database);
    printRow ("application window: refresh pass", window["planned"], window.run.peakMiB,
              juce::String::formatted ("rows at %.2f s, planning ready at %.2f s (%.0f tracks); resident after %.0f MiB",
                                       window["listed"], window["planned"], window["planning"], window["resident"])
                  + failure (window));
    printRow ("application window: then ordered by tempo", window["resorted"], window.run.peakMiB,
              juce::String::formatted ("resident after %.0f MiB", window["resident-resorted"]));

    // The listing is the application's own command-line mode, run as the user runs it.
    Measured listing;

    if (solvaran::test::applicationBinary().existsAsFile())
    {
        listing.run = solvaran::bench::runChild ({ solvaran::test::applicationBinary().getFullPathName().toStdString(),
                                                   "--solvaran-library",
                                                   "--solvaran-library-db=" + library.database.getFullPathName().toStdString() },
                                                 juce::File ("/dev/null"));
        listing.figures["listing"] = listing.run.seconds;
        printRow ("command-line listing to /dev/null", listing["listing"], listing.run.peakMiB, failure (listing));
    }
    else
    {
        std::printf ("  the application is not built, so the command-line listing is left out: %s\n",
                     solvaran::test::applicationBinary().getFullPathName().toRawUTF8());
    }

    double load[3] = {};
    ::getloadavg (load, 3);
    std::printf ("  (load average %.1f at the end)\n", load[0]);

    std::printf ("\n  targets (for information):\n"
                 "    agent snapshot at most half the command-line listing on 4+ cores (below it on 2), aiming at 5 s on 8 cores:\n"
                 "      now %.2f times the listing (automatic slices), %.2f times (one slice)\n"
                 "    the plug-in lists the library (snapshot, decode, its refresh pass; the link's transfer left out): now %.2f s\n"
                 "    application window's refresh pass under 10 s on 8 cores: now %.2f s\n"
                 "    application's resident memory after the refresh under 1024 MiB: now %.0f MiB (%.0f MiB once ordered by tempo)\n",
                 snapshot["total"] / listing["listing"], oneSlice["total"] / listing["listing"],
                 snapshot["total"] + plugin["decode"] + plugin["listed"], window["planned"], window["resident"],
                 window["resident-resorted"]);
    printWindowWork (library.database);
    return 0;
}
