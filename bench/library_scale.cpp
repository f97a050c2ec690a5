// A DJ's whole collection read every way the product reads its stored analyses, side by side in one
// run, each in a process of its own so that its time and its peak memory are its alone:
//
//   - the library agent's snapshot for a plug-in as a plug-in gets it: the application started
//     with "--library-agent" on a private port, a client on the socket asking for the library, from
//     the request to the first and the last byte of the snapshot (listing, file checks, encoding
//     and transfer); the plug-in's own agent client asking the same application, to the snapshot
//     held; and the agent alone in a process, serving the same client, with the automatic number
//     of row slices and with one slice;
//   - the plug-in's side: the decoding of that message, then the window's refresh pass over the
//     decoded snapshot (what the plug-in's Library, Mix page and Gem finder wait for);
//   - the application window's refresh pass over the database (the listing, the file checks, and
//     the planning tracks and saved Gems the Mix page and the Gem finder need), with the resident
//     memory once its results are held;
//   - the command-line listing ("--solvaran-library") of the whole library to /dev/null, by the
//     built application (left out when it is not built).
//   - the window's own work on the listed library: the Library page ordered by a column title (time
//     until the rows stand in the new order, and the resident memory after), a search typed into
//     its search box one key at a time (from the last key to its rows, with the number of times
//     the library was read), each of the view list's views chosen (from the choice to its rows
//     with their files' availability), then a group chosen and all groups again, and a new Mix's 10-track Generate Tracklist and Another
//     Take as the Mix page asks the planner; on the plug-in's side the same search and views over
//     the held snapshot;
//   - the window's memory: what it holds of the library (the Library page and the Mix page's
//     planning tracks) after its first listing and after a track was rescanned five times, each
//     rescan followed by the listing the window makes for it (the rescanned track read again
//     alone), then after five changes made by other programs (a rating set on another
//     connection, a command-line rescan of three files), each followed by the listing the window
//     makes once its watch tells it, with the number of times the library was read whole for them;
//   - edits of a few tracks (Remove of one and of 50, Move to Group, Rename, Double BPM), each
//     stored and listed as the window does, with the wall time and the process's CPU time until
//     the rows show it and until the Mix page's planning tracks take it (a removal's rows leave the
//     page first, as its result is taken: that time too);
//   - the application itself (alone with --editor), started as its own process on an X display,
//     driven by the display's keyboard and pointer and timed by what the screen shows (see
//     ApplicationOnDisplay.h): from the launch to the first listing on screen (a new user's run,
//     the appearance chosen as soon as the window shows); each of the view list's views chosen
//     by the arrow keys, down the list and up again; a search typed, and cleared by its button; a
//     search typed 2 s after another program set a rating through its own connection; Remove
//     (the Delete key), Move to Group and Double BPM of one track, from the last gesture to the
//     row's change, with the largest resident memory sampled meanwhile; then a second launch
//     while another program sets a rating every 3 s from before it, until the Mix page shows its
//     library.
//
// The library is made as a user's would be: a few generated pieces in different keys are scanned by
// the product's scanner, so every row carries the key evidence, the level analysis and the
// key-profile rows the scanner stores, and those rows are then copied in SQL, each copy under its
// own path, name, identity and content hash, to the size asked for. Every copy's path is a link to
// its scanned file, so the file checks find it and the planner may use it, except one copy in ten,
// whose file is missing; a quarter of the copies are rated, one in five belongs to one of 200
// groups (some rated, some missing, some both), ten copies share a folder (10,000 folders at 100,000
// tracks), and the Mix leaves 100 tracks out. The library is kept (by default in the temporary
// folder, "solvaran-library-scale-<tracks>-f10") and used again by the next run with the same size
// and shape.
//
// Targets, printed beside the figures (the benchmark reports them, it does not judge them): on
// four or more cores the snapshot, request to last byte, in at most half the command-line
// listing's time (below it on two cores), under 5 s on eight quiet cores, more slices never
// slower than one; the window's refresh pass under 10 s on eight cores; the application's
// resident memory after it under 1 GiB, and the window's after five rescans and after five changes
// made elsewhere; a search or a chosen
// view in the window, or a search in the plug-in, within 1 s at 100,000 tracks, with the memory
// where it was. Peak memory is each measured program's own (see BenchChildProcess.h). In the
// application itself: the first listing on screen within 10 s of the launch, a view or a search
// (also one typed 2 s after another program's write) within 1 s at 100,000 tracks and within a
// few seconds at 400,000, the Mix page's library within one whole read's time (the first
// listing's) however often another program writes, and the application under 1 GiB through every
// edit.
//
// Usage: bench_library_scale [--searches <snapshot body file> | --window | --edits | --editor | --first-listing]
//                            [tracks] [database]
//        (default 100000 and the temporary folder; with --searches only the searches are timed,
//        with --window only the window's memory through rescans and edits and its sorts, searches
//        and views, with --edits only the edits of a few tracks (wall and CPU time of each),
//        with --editor only the application itself, on the display in DISPLAY or else on a
//        private Xvfb server; it needs xdotool and the built application; with --first-listing
//        only the application's launch to its first listing on screen)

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
#include "library/stores/SolvaranLibraryGroups.h"
#include "library/stores/SolvaranSavedGems.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "mix/documents/SolvaranMixPlanningRequest.h"
#include "mix/planner/SolvaranMixPlanner.h"
#include "mix/planner/SolvaranRouteSearch.h"
#include "model/mix/SolvaranMixDocument.h"
#include "model/records/SolvaranBackgroundRelease.h"
#include "support/TestSupport.h"
#include "ui/library/SolvaranLibraryPage.h"
#include "ui/window/SolvaranPluginEntry.h"

#include "agent/client/SolvaranLibraryAgentClient.h"
#include "support/AudioEngineTestSupport.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;
    using Figures = std::map<std::string, double>;

    constexpr int scannedPieceCount = 8;
    constexpr double pieceSeconds = 40.0;
    constexpr double pieceSampleRate = 44100.0;
    constexpr int tracksPerCrate = 10;   // as a user's collection lies: an album a folder
    constexpr int groupCount = 200;

    /** One copy in ten has no file: its link is never made (a drive not mounted, files moved). */
    bool isMissingCopy (int n) { return n % 10 == 3; }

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

    /** A library of the size and shape asked for, left by an earlier run, whose links are still
        there (and whose missing files are still missing). */
    bool isReusable (const Library& library, int trackCount)
    {
        if (countRows (library.database, "select count(*) from tracks") != trackCount
            || countRows (library.database, "select count(*) from track_ratings") <= 0
            || countRows (library.database, "select count(*) from track_group_membership") <= 0)
            return false;

        PluginSQLiteDatabase db;
        juce::String error;
        db.open (library.database, error);
        PluginSQLiteStatement last (db, "select path from tracks order by rowid desc limit 10", error);
        int present = 0, missing = 0;

        while (last.statement != nullptr && last.step() == SQLITE_ROW)
            ++(juce::File (last.columnText (0)).existsAsFile() ? present : missing);

        // A library of an earlier shape rated no missing copy.
        PluginSQLiteStatement rated (db, "select reference from track_ratings order by rowid limit 40", error);
        int ratedMissing = 0;

        while (rated.statement != nullptr && rated.step() == SQLITE_ROW)
            ratedMissing += juce::File (rated.columnText (0)).existsAsFile() ? 0 : 1;

        return present == 9 && missing == 1 && ratedMissing > 0;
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
            const auto crate = library.crates.getChildFile ("Crate " + juce::String (n / tracksPerCrate).paddedLeft ('0', 5));
            const auto artist = "Artist " + juce::String (n % 97);
            const auto title = "Title " + juce::String (n);
            const auto file = crate.getChildFile (artist + " - " + title + ".flac");

            if ((n % tracksPerCrate == 0 && ! crate.createDirectory())
                || (! isMissingCopy (n) && ::symlink (sources[(size_t) piece].toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0))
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

        juce::String groups;

        for (int g = 0; g < groupCount; ++g)
            groups << (g == 0 ? "" : ",") << "('group-" << g << "','Group " << g << "'," << g << ")";

        const auto copied = db.exec ("insert into tracks (" + trackColumns.joinIntoString (",") + ") select "
                                         + trackValues.joinIntoString (",") + " from plan p join tracks s on s.path=p.source order by p.n",
                                     error)
                         && db.exec ("insert into track_key_profiles (" + profileColumns.joinIntoString (",") + ") select "
                                         + profileValues.joinIntoString (",")
                                         + " from plan p join track_key_profiles k on k.path=p.source order by p.n",
                                     error)
                         // A user's shape: a quarter of the tracks rated 1 to 5 stars, one in five
                         // in one of the groups (a hundred each at 100,000 tracks), chosen apart from
                         // the missing copies and each other, so that some of each are the others:
                         // a rated track whose file is gone, a grouped one rated, both and missing.
                         && db.exec ("insert into track_ratings select path,path,1+(n/4)%5,0 from plan where (n/3)%4=0", error)
                         && db.exec ("insert into library_groups (id,name,sort_order) values " + groups, error)
                         && db.exec ("insert into track_group_membership select path,'group-'||((n/5)%" + juce::String (groupCount)
                                         + ") from plan where (n/7)%5=0", error)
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
        The agent's listing as its catalog source makes it, timed, with the request's supersession
        check the agent hands it (the agent's own, polled on every row of every slice and before
        every file check). With one slice the listing reads the same parts in the same read
        transaction on one connection only, and looks at the files on that one thread.
    */
    class TimedSource final : public SolvaranLibrarySnapshotSource
    {
    public:
        explicit TimedSource (int slices) : sliceCount (slices) {}

        Listing listLibrary (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile,
                             const std::function<bool()>& shouldCancel) override
        {
            const auto start = Clock::now();
            auto listing = sliceCount == 0 ? SolvaranCatalogSnapshotSource().listLibrary (databaseFile, keyModel, keyProfile, shouldCancel)
                                           : listInOneSlice (databaseFile, keyModel, keyProfile, shouldCancel);
            readSeconds = secondsSince (start);
            return listing;
        }

        std::atomic<double> readSeconds { 0.0 };

    private:
        Listing listInOneSlice (const juce::File& databaseFile, KeyModel keyModel, const KeyProfile& keyProfile,
                                const std::function<bool()>& shouldCancel)
        {
            SolvaranLibrary::Query query;
            query.databasePath = databaseFile.getFullPathName();
            query.keyModel = keyModel;
            query.keyProfile = keyProfile;
            query.sortKey = SolvaranLibrary::SortKey::name;
            query.shouldCancel = shouldCancel;

            Listing listing;
            juce::String error;
            SolvaranLibrary::readInOneState (databaseFile, sliceCount, error, [&] (PluginSQLiteDatabase& db, int slices)
            {
                listing = {};
                SolvaranLibrary::QueryResult catalog;

                // The library changed while the slices' connections began: read again.
                if (SolvaranLibrary::readCatalogWithin (db, query, slices, catalog))
                    return true;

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
                return false;
            });

            if (error.isNotEmpty())
                listing.libraryError = error;

            // The catalog source looks at every listed file once as it lists; here on this one thread.
            listing.availability.reserve (listing.tracks.size());

            for (auto& track : listing.tracks)
            {
                if (shouldCancel())
                    return {};

                listing.availability.push_back (SolvaranLibrary::checkTrackAvailability (track));
            }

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

    //==============================================================================
    // The snapshot through a socket: an agent serving one client, as a plug-in is served.

    /** A local port nothing listens on now (taken from the system and given back). */
    int freeLocalPort()
    {
        juce::StreamingSocket socket;
        const auto port = socket.createListener (0, "127.0.0.1") ? socket.getBoundPort() : 0;
        socket.close();
        return port;
    }

    /** The agent of the application in a process of its own, on the port, listing the database
        with its catalog source (slices 0: as many as the product takes) or in one slice; it serves
        until its one client has come and gone. */
    int serveAgent (const juce::File& database, int slices, int port)
    {
        auto source = std::make_shared<TimedSource> (slices);
        SolvaranLibraryAgent::Options options;
        options.databaseFile = database;
        options.source = source;
        options.port = port;
        SolvaranLibraryAgent agent (options);

        if (agent.getErrorText().isNotEmpty())
        {
            std::fprintf (stderr, "the agent does not serve: %s\n", agent.getErrorText().toRawUTF8());
            return 1;
        }

        const auto waitFor = [&] (bool connected)
        {
            const auto end = Clock::now() + std::chrono::minutes (10);

            while (agent.hasConnectedClient() != connected && Clock::now() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            return agent.hasConnectedClient() == connected;
        };

        const auto served = waitFor (true) && waitFor (false);
        writeFigure ("read", source->readSeconds);
        return served ? 0 : 1;
    }

    /** What a client on the socket saw of one snapshot request. */
    struct SocketSnapshot
    {
        double firstByte = -1.0;   // seconds from the request
        double lastByte = -1.0;
        double mebibytes = 0.0;
        int tracks = 0;
        juce::String error;        // empty when a snapshot of the library arrived whole
    };

    int connectWithin (int port, double seconds)
    {
        const auto start = Clock::now();

        while (secondsSince (start) < seconds)
        {
            const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((std::uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            if (handle >= 0 && ::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
                return handle;

            if (handle >= 0)
                ::close (handle);

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return -1;
    }

    bool receiveAll (int handle, void* destination, size_t count)
    {
        auto* bytes = static_cast<char*> (destination);

        while (count > 0)
        {
            const auto got = ::recv (handle, bytes, count, 0);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                return false;

            bytes += got;
            count -= (size_t) got;
        }

        return true;
    }

    bool sendFrame (int handle, const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream frame;
        frame.writeInt ((int) SolvaranLibraryAgentProtocol::magicNumber);
        frame.writeInt ((int) body.getSize());
        frame << body;
        return ::send (handle, frame.getData(), frame.getDataSize(), MSG_NOSIGNAL) == (ssize_t) frame.getDataSize();
    }

    /** The next frame's body, and when its first byte arrived. */
    bool receiveFrame (int handle, juce::MemoryBlock& body, Clock::time_point& firstByte)
    {
        std::uint8_t frame[8];

        if (! receiveAll (handle, frame, 1))
            return false;

        firstByte = Clock::now();

        if (! receiveAll (handle, frame + 1, sizeof (frame) - 1))
            return false;

        const auto length = (std::uint32_t) frame[4] | ((std::uint32_t) frame[5] << 8) | ((std::uint32_t) frame[6] << 16)
                          | ((std::uint32_t) frame[7] << 24);
        body.setSize (length);
        return receiveAll (handle, body.getData(), length);
    }

    SolvaranLibraryAgentProtocol::MessageType typeOf (const juce::MemoryBlock& body)
    {
        return body.getSize() >= 12 ? (SolvaranLibraryAgentProtocol::MessageType) juce::ByteOrder::littleEndianInt (static_cast<const char*> (body.getData()) + 8)
                                    : SolvaranLibraryAgentProtocol::MessageType::hello;
    }

    /** The snapshot's track count and its listing's error text, read from the fixed fields that
        lead its body (after the header: request id, key model, key profile, revision). */
    juce::String listingErrorOf (const juce::MemoryBlock& body, int& trackCount)
    {
        constexpr size_t countOffset = 12 + 8 + 4 + 4 + 8 + 8;
        const auto* bytes = static_cast<const char*> (body.getData());

        if (body.getSize() < countOffset + 8)
            return "the snapshot is too short";

        trackCount = (int) juce::ByteOrder::littleEndianInt (bytes + countOffset);
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + countOffset + 4);
        return body.getSize() < countOffset + 8 + length ? juce::String ("the snapshot is too short")
                                                         : juce::String::fromUTF8 (bytes + countOffset + 8, (int) length);
    }

    /** A client on the agent's port: says hello, asks for the library as the plug-in's window
        does, and times the snapshot's first and last byte from the request. The body is kept in
        `keepBody` when that is given. */
    SocketSnapshot requestOverSocket (int port, const juce::File& keepBody)
    {
        using namespace SolvaranLibraryAgentProtocol;
        SocketSnapshot seen;
        const auto handle = connectWithin (port, 60.0);

        if (handle < 0)
        {
            seen.error = "no agent answered on port " + juce::String (port);
            return seen;
        }

        juce::MemoryBlock body;
        auto firstByte = Clock::now();

        if (! sendFrame (handle, encodeHeaderOnly (MessageType::hello)) || ! receiveFrame (handle, body, firstByte)
            || typeOf (body) != MessageType::helloReply)
        {
            seen.error = "the agent did not answer hello";
            ::close (handle);
            return seen;
        }

        const auto request = Clock::now();
        sendFrame (handle, encodeSnapshotRequest (pluginQuery()));

        // Other messages (a change of the library the agent tells of) may come first.
        while (receiveFrame (handle, body, firstByte))
        {
            const auto type = typeOf (body);

            if (type != MessageType::snapshot && type != MessageType::error)
                continue;

            seen.lastByte = secondsSince (request);
            seen.firstByte = std::chrono::duration<double> (firstByte - request).count();
            seen.mebibytes = (double) body.getSize() / (1024.0 * 1024.0);

            if (type == MessageType::error)
            {
                Message message;
                juce::String error;
                decode (body, message, error);
                seen.error = "the agent answered: " + message.text;
            }
            else if (const auto listingError = listingErrorOf (body, seen.tracks); listingError.isNotEmpty())
            {
                seen.error = "the snapshot says: " + listingError;
            }
            else if (keepBody != juce::File() && ! keepBody.replaceWithData (body.getData(), body.getSize()))
            {
                seen.error = "cannot keep the snapshot in " + keepBody.getFullPathName();
            }

            ::close (handle);
            return seen;
        }

        seen.error = "the link ended before a snapshot arrived";
        ::close (handle);
        return seen;
    }

    /** The plug-in's own agent client (its connection loop, caps and decoding) asking the agent
        on the port for the library, from the request to the snapshot held. */
    int measurePlugInClient (int port)
    {
        SolvaranLibraryAgentClient::Options options;
        options.port = port;
        options.launchAllowed = false;
        SolvaranLibraryAgentClient client (options);

        const auto waitUntil = [] (const std::function<bool()>& condition)
        {
            const auto end = Clock::now() + std::chrono::minutes (10);

            while (! condition() && Clock::now() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            return condition();
        };

        if (! waitUntil ([&] { return client.getState().status == SolvaranLibraryAgentClient::Status::connected; }))
        {
            std::fprintf (stderr, "the plug-in's client did not connect: %s\n", client.getState().statusText.toRawUTF8());
            return 1;
        }

        const auto start = Clock::now();
        client.requestLibrary (newMixSettings().keyModel, newMixSettings().keyProfile, false);

        // A late snapshot still counts after the client's time-out; only a request that ended
        // without one (the agent refused it) ends the wait.
        std::optional<SolvaranLibraryAgentProtocol::Snapshot> snapshot;
        waitUntil ([&]
        {
            const auto state = client.getState();

            if (state.snapshotReady)
                snapshot = client.takeSnapshot();

            return snapshot.has_value() || (! state.loading && state.statusText != SolvaranLibraryAgentClient::snapshotTimeoutText);
        });

        writeFigure ("held", secondsSince (start));

        if (! snapshot.has_value())
        {
            std::fprintf (stderr, "the plug-in's client holds no snapshot: %s\n", client.getState().statusText.toRawUTF8());
            return 1;
        }

        writeFigure ("tracks", (double) snapshot->tracks.size());
        return 0;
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
                    writeFigure ("planning", result.planningTracks != nullptr ? (double) result.planningTracks->size() : 0.0);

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
        return held.back().planningError.isEmpty() ? 0 : 1;
    }

    /** The search text typed one key at a time, as the search box posts it: each key a request
        with a new generation, none waited for. */
    const char* const typedSearch = "title 9998";

    /** The views the Library page's view list offers beyond every track, by their ids there. */
    struct ViewChoice
    {
        const char* figure;
        const char* label;
        int id;
    };

    const ViewChoice viewChoices[] = {
        { "ready", "Ready to mix", 2 },
        { "excluded", "Excluded from mix", 3 },
        { "attention", "Needs attention", 4 },
        { "unavailable", "Unavailable files", 5 },
        { "favorites", "Favorites (4-5 stars)", 6 },
        { "all", "All tracks", 1 },
    };

    /** Then the group list's first group and "All Groups" again, by their ids there (window only). */
    const ViewChoice groupChoices[] = {
        { "group", "the first group", SolvaranLibraryPageLogic::firstGroupItemId },
        { "all-groups", "All Groups", SolvaranLibraryPageLogic::allGroupsItem },
    };

    /** The texts the search box holds after each key of `text` is typed, or the empty text when
        `text` is empty (the search cleared). */
    juce::StringArray keysTyped (const juce::String& text)
    {
        juce::StringArray texts;

        for (int length = 1; length <= text.length(); ++length)
            texts.add (text.substring (0, length));

        if (texts.isEmpty())
            texts.add ({});

        return texts;
    }

    /** Posts the requests of a burst of keys over the held snapshot, one new generation per key
        and none waited for, and times from the last key to its listing ("<figure>-listed") and to
        the last result of its refresh (the rows' availability, the last change the window shows). */
    void measureSnapshotSearch (SolvaranLibraryCoordinator& coordinator, const juce::String& text, const char* figure,
                                ViewFilter view = ViewFilter::allTracks)
    {
        Clock::time_point lastKey;

        for (const auto& typed : keysTyped (text))
        {
            auto request = windowRequest ({});
            request.fromAgentSnapshot = true;
            request.fullReload = false;
            request.query.searchText = typed;
            request.viewFilter = view;
            lastKey = Clock::now();
            coordinator.postRefreshRequest (request);
        }

        for (;;)
        {
            // Every request was posted before any result is taken: the results marked applicable
            // are the last key's.
            for (auto& result : coordinator.takeRefreshResults())
            {
                if (result.hasListing && result.applyListing)
                {
                    writeFigure ((std::string (figure) + "-listed").c_str(), secondsSince (lastKey));
                    writeFigure ((std::string (figure) + "-rows").c_str(), (double) result.tracks.size());
                }

                if (result.isFinal && result.applyListing)
                {
                    writeFigure (figure, secondsSince (lastKey));
                    return;
                }
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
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
        auto results = awaitRefresh (coordinator, refreshStart);
        writeFigure ("resident", statusMiB ("VmRSS:"));

        // Then the user searches the plug-in's Library (over the snapshot it holds), types a
        // "bpm:" term after it, and clears it.
        measureSnapshotSearch (coordinator, typedSearch, "search");
        measureSnapshotSearch (coordinator, juce::String (typedSearch) + " bpm:100-140", "search-tempo");
        measureSnapshotSearch (coordinator, {}, "search-cleared");

        for (const auto& [name, label, id] : viewChoices)
            measureSnapshotSearch (coordinator, {}, (std::string ("view-") + name).c_str(), (ViewFilter) id);

        writeFigure ("resident-searched", statusMiB ("VmRSS:"));
        return results.back().planningError.isEmpty() ? 0 : 1;
    }

    //==============================================================================
    // The window's own work on the listed library: a new order of its rows, a search and a Mix
    // generation.

    /** Paths of `count` listed tracks whose files are there, from the middle of the library: the
        Mix's exclusions and the tracks rescanned. */
    juce::StringArray presentPaths (const juce::File& database, int count)
    {
        PluginSQLiteDatabase db;
        juce::String error;
        juce::StringArray paths;

        if (! db.open (database, error))
            return paths;

        PluginSQLiteStatement statement (db, "select path from tracks order by rowid limit -1 offset "
                                                 + juce::String (countRows (database, "select count(*) from tracks") / 2), error);

        while (statement.statement != nullptr && paths.size() < count && statement.step() == SQLITE_ROW)
            if (juce::File (statement.columnText (0)).existsAsFile())
                paths.add (statement.columnText (0));

        return paths;
    }

    /**
        What the application window holds of the library, without the rest of the window: the
        Library page on the coordinator over the database (its listing counted, the Mix leaving out
        a few tracks), and the planning tracks that the Mix page keeps, replaced by each full
        reload or by the changed tracks taken into them, the old ones let go of on the release
        thread as the Mix page does.
    */
    struct WindowLibrary
    {
        explicit WindowLibrary (const juce::File& database)
            : coordinator (nullptr, countedReads()), host (coordinator)
        {
            registerWindowedSolvaranProduct();
            params.resetParams (true, true, true);
            manager.setColourScheme (params, false);

            for (const auto& path : presentPaths (database, 100))
                host.mix.excludedPaths.add (path);

            page = std::make_unique<SolvaranLibraryPage> (manager, settings, host, database.getFullPathName());
            page->setSize (1440, 900);
        }

        ~WindowLibrary()
        {
            page.reset();
            SolvaranBackgroundRelease::release (std::move (planning));
        }

        SolvaranLibraryCoordinator::Services countedReads()
        {
            SolvaranLibraryCoordinator::Services services;
            services.listCatalog = [this] (const SolvaranLibrary::Query& query)
            {
                ++libraryReads;
                return SolvaranLibrary::listWholeCatalog (query);
            };
            return services;
        }

        /** Hands the coordinator's results over as the window's timer does. */
        void takeResults()
        {
            for (auto& result : coordinator.takeRefreshResults())
            {
                finalSeen = finalSeen || (result.isFinal && result.applyListing);

                if (result.hasPlanning && result.applyPlanning)
                {
                    // Changed tracks taken into planning tracks the Mix page no longer holds would
                    // be taken in again there; here nothing else replaces them meanwhile.
                    if (! result.fullReload && (result.planningBase == nullptr || result.planningBase != planning))
                        planningFailed = true;

                    ++planningsHeld;
                    SolvaranBackgroundRelease::release (std::exchange (planning, std::move (result.planningTracks)));
                    SolvaranBackgroundRelease::release (std::move (result.planningIndex));
                    SolvaranBackgroundRelease::release (std::move (result.planningBase));
                }

                if (result.hasListing || result.hasAvailabilityUpdates || result.hasRecheck)

                    page->applyRefreshResult (std::move (result));
            }
        }

        /** Posts the full reload the window asks for (the first listing, or after a change of the
            library) and waits for its listing and its planning tracks. */
        bool reload (bool newGeneration)
        {
            const auto plannedBefore = planningsHeld;
            finalSeen = false;
            page->logic().refreshLibraryView (true, newGeneration);
            return solvaran::test::dispatchUntil ([&]
            {
                takeResults();
                return finalSeen && planningsHeld > plannedBefore && page->logic().isViewCurrent();
            }, 600000);
        }

        /** What the window does when the scan queue reports a change of these tracks: the
            coordinator reads them again alone, into the rows it holds and into the planning
            tracks held here, and the page lists anew; waits for the listing and the planning
            tracks. */
        bool relistChanged (const juce::StringArray& paths)
        {
            return relist ([&] { coordinator.noteTracksChanged (paths, planning); });
        }

        /** What the window does when another program changed the library: the coordinator finds
            the tracks it changed by comparing, and reads them alone; waits as relistChanged does. */
        bool relistChangesElsewhere()
        {
            return relist ([&] { coordinator.noteChangesElsewhere (planning); });
        }

        bool relist (const std::function<void()>& noteChange)
        {
            const auto plannedBefore = planningsHeld;
            finalSeen = false;
            noteChange();
            page->logic().refreshLibraryView (false, false);
            return solvaran::test::dispatchUntil ([&]
            {
                takeResults();
                return finalSeen && planningsHeld > plannedBefore && page->logic().isViewCurrent();
            }, 600000) && ! planningFailed;
        }

        PluginParams params;
        PluginLookAndFeelManager manager;
        SolvaranGlobals settings { false };
        std::atomic<int> libraryReads { 0 };
        SolvaranLibraryCoordinator coordinator;
        solvaran::bench::LibraryPageBenchHost host;
        std::unique_ptr<SolvaranLibraryPage> page;
        std::shared_ptr<const std::vector<SolvaranLibrary::Track>> planning;
        int planningsHeld = 0;
        bool planningFailed = false;
        bool finalSeen = false;
    };

    /** The resident memory once the release thread has freed everything handed to it so far
        (and given the memory back), as the window stands when the user looks again: two marks
        handed after it, the second run only once the first one's round has ended. */
    double settledResidentMiB()
    {
        auto secondRun = std::make_shared<std::atomic<bool>> (false);
        SolvaranBackgroundRelease::hand ([] {});
        SolvaranBackgroundRelease::hand ([secondRun] { secondRun->store (true); });
        solvaran::test::dispatchUntil ([&] { return secondRun->load(); }, 600000);
        return statusMiB ("VmRSS:");
    }

    /** The files analysed and stored again by the product's scanner, on a thread of its own as a
        scan worker does; false, said on standard error, when any of them was not. */
    bool rescan (const juce::File& database, const juce::StringArray& paths)
    {
        SolvaranScanner::Options options;
        options.databasePath = database.getFullPathName();
        options.inputPaths = paths;
        SolvaranScanner::Result scan;
        std::thread worker ([&] { scan = SolvaranScanner::scan (options); });
        worker.join();

        if (scan.error.isNotEmpty() || scan.scannedCount != paths.size())
        {
            std::fprintf (stderr, "the rescan failed: %s\n", scan.error.toRawUTF8());
            return false;
        }

        return true;
    }

    constexpr int rescans = 5;
    constexpr int changesElsewhere = 5;
    constexpr int elsewhereRescanned = 3;   // files of each command-line rescan made elsewhere

    /**
        The window's memory through rescans: the first listing, then a track rescanned five times
        over (analysed and stored by the product's scanner on a thread of its own, as a scan
        worker does), each followed by the listing the window asks for when the scan queue reports
        a change of that track; the resident memory after the first listing and after the
        rescans, and how often the library was read whole for the rescans.
    */
    int measureRescans (const juce::File& database)
    {
        WindowLibrary window (database);
        const auto start = Clock::now();

        if (! window.reload (true))
            return 1;

        writeFigure ("listed", secondsSince (start));
        writeFigure ("rows", window.page->logic().getNumRows());
        writeFigure ("resident-listed", settledResidentMiB());

        const auto rescanned = presentPaths (database, rescans);
        const auto readsListed = window.libraryReads.load();

        for (int round = 0; round < rescans; ++round)
        {
            if (! rescan (database, juce::StringArray (rescanned[round % rescanned.size()])))
                return 1;

            const auto reloadStart = Clock::now();

            if (! window.relistChanged (juce::StringArray (rescanned[round % rescanned.size()])))
                return 1;

            writeFigure (("rescan-" + std::to_string (round + 1)).c_str(), secondsSince (reloadStart));
            writeFigure (("resident-rescan-" + std::to_string (round + 1)).c_str(), statusMiB ("VmRSS:"));
        }

        writeFigure ("resident-rescanned", settledResidentMiB());
        writeFigure ("peak", statusMiB ("VmHWM:"));
        writeFigure ("rescan-reads", window.libraryReads.load() - readsListed);

        // Then changes made by other programs, told to the window as its watch of the library
        // tells them: a rating set on another connection, and a command-line rescan of a few
        // files, in turn.
        const auto others = presentPaths (database, rescans + elsewhereRescanned);
        const auto readsRescanned = window.libraryReads.load();

        for (int round = 0; round < changesElsewhere; ++round)
        {
            if (round % 2 == 0)
            {
                PluginSQLiteDatabase other;
                juce::String error;
                const auto& rated = others[(round / 2) % others.size()];

                if (! other.open (database, error))
                {
                    std::fprintf (stderr, "the other connection failed: %s\n", error.toRawUTF8());
                    return 1;
                }

                PluginSQLiteStatement rate (other, "insert or replace into track_ratings (reference_key,reference,rating,updated_time_ms) "
                                                   "select ?1,?1,coalesce((select rating from track_ratings where reference_key=?1),0)%5+1,?2",
                                            error);

                if (rate.statement == nullptr || ! rate.bindText (1, rated, error)
                    || ! rate.bindText (2, juce::String (juce::Time::currentTimeMillis()), error) || ! rate.execute (error))
                {
                    std::fprintf (stderr, "the rating on another connection failed: %s\n", error.toRawUTF8());
                    return 1;
                }
            }
            else
            {
                // One scan a file: files that are one stored file (links) would be one track of one scan.
                for (int i = 0; i < elsewhereRescanned; ++i)
                    if (! rescan (database, juce::StringArray (others[(rescans + i + round) % others.size()])))
                        return 1;
            }

            const auto relistStart = Clock::now();

            if (! window.relistChangesElsewhere())
                return 1;

            writeFigure (("elsewhere-" + std::to_string (round + 1)).c_str(), secondsSince (relistStart));
            writeFigure (("resident-elsewhere-" + std::to_string (round + 1)).c_str(), statusMiB ("VmRSS:"));
        }

        writeFigure ("resident-elsewhere", settledResidentMiB());
        writeFigure ("peak-elsewhere", statusMiB ("VmHWM:"));
        writeFigure ("elsewhere-reads", window.libraryReads.load() - readsRescanned);
        return 0;
    }

    constexpr int searchesBesideWrites = 5;

    /** The CPU time of every thread of this process so far, in seconds. */
    double processCpuSeconds()
    {
        timespec now {};
        ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec / 1.0e9;
    }

    /** Runs the statements on a connection of their own, as the operation thread stores an edit;
        false, said on standard error, when one fails. */
    bool storeEdit (const juce::File& database, const juce::StringArray& statements)
    {
        PluginSQLiteDatabase db;
        juce::String error;

        if (! db.open (database, error) || ! db.exec ("begin immediate", error))
        {
            std::fprintf (stderr, "the edit could not be stored: %s\n", error.toRawUTF8());
            return false;
        }

        for (const auto& sql : statements)
        {
            if (! db.exec (sql, error))
            {
                std::fprintf (stderr, "the edit could not be stored: %s\n", error.toRawUTF8());
                return false;
            }
        }

        return db.exec ("commit", error);
    }

    juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "''") + "'"; }

    juce::String pathList (const juce::StringArray& paths)
    {
        juce::StringArray items;

        for (const auto& path : paths)
            items.add (quoted (path));

        return items.joinIntoString (",");
    }

    /**
        Edits of a few tracks as the window makes them, each stored as the operation thread stores
        it and then listed as the window lists it when the scan queue names the tracks: Remove of
        one track, Move to Group, Rename, Double BPM and Remove of 50 tracks. For each, from the
        notice of the change: the wall time until the page's rows show it and until the Mix page's
        planning tracks take it, and the process's CPU time over each (every thread: the refresh
        thread's work with the page's), with how often the library was read whole.
    */
    int measureEdits (const juce::File& database)
    {
        WindowLibrary window (database);

        if (! window.reload (true))
            return 1;

        writeFigure ("rows", window.page->logic().getNumRows());
        writeFigure ("resident-listed", settledResidentMiB());
        const auto present = presentPaths (database, 120);
        const auto readsListed = window.libraryReads.load();

        if (present.size() < 120)
            return 1;

        juce::String groupId;
        {
            PluginSQLiteDatabase db;
            juce::String error;
            db.open (database, error);
            PluginSQLiteStatement group (db, "select id from library_groups order by rowid limit 1", error);

            if (group.statement != nullptr && group.step() == SQLITE_ROW)
                groupId = group.columnText (0);
        }

        struct Edit
        {
            const char* name;
            juce::StringArray paths;
            juce::StringArray statements;
        };

        const auto renamed = present[2].replace (".flac", " (edit).flac");
        juce::StringArray fifty;

        for (int i = 60; i < 110; ++i)
            fifty.add (present[i]);

        const Edit edits[] = {
            { "remove", juce::StringArray (present[0]), juce::StringArray ("delete from tracks where path=" + quoted (present[0])) },
            { "move-to-group", juce::StringArray (present[1]),
              juce::StringArray ("insert or replace into track_group_membership (path,group_id) values (" + quoted (present[1]) + ","
                                 + quoted (groupId) + ")") },
            { "rename", juce::StringArray (present[2], renamed),
              juce::StringArray (juce::String ("pragma defer_foreign_keys=on"),
                                 "update tracks set path=" + quoted (renamed) + ",file_name=" + quoted (juce::File (renamed).getFileName())
                                     + " where path=" + quoted (present[2]),
                                 "update track_group_membership set path=" + quoted (renamed) + " where path=" + quoted (present[2])) },
            { "double-bpm", juce::StringArray (present[3]),
              juce::StringArray ("insert or replace into track_bpm_overrides (content_hash,bpm,updated_time_ms) select content_hash,"
                                 "min(300,2*bpm),1 from tracks where path=" + quoted (present[3])) },
            { "remove-50", fifty, juce::StringArray ("delete from tracks where path in (" + pathList (fifty) + ")") },
        };

        for (const auto& edit : edits)
        {
            if (juce::String (edit.name) == "rename" && ::rename (present[2].toRawUTF8(), renamed.toRawUTF8()) != 0)
                return 1;

            if (! storeEdit (database, edit.statements))
                return 1;

            const auto plannedBefore = window.planningsHeld;
            const auto wallStart = Clock::now();
            const auto cpuStart = processCpuSeconds();
            double rowsWall = -1.0, rowsCpu = -1.0;
            window.finalSeen = false;
            const std::string name (edit.name);

            // A removal's rows leave the page as its result is taken, before the change is listed.
            if (name.rfind ("remove", 0) == 0)
            {
                const auto rowsBefore = window.page->logic().getNumRows();
                window.page->dropRemovedRows (edit.paths, window.coordinator.changesNoted() + 1);
                writeFigure (("gone-wall-" + name).c_str(), secondsSince (wallStart));
                writeFigure (("gone-cpu-" + name).c_str(), processCpuSeconds() - cpuStart);
                writeFigure (("gone-rows-" + name).c_str(), rowsBefore - window.page->logic().getNumRows());
            }

            window.coordinator.noteTracksChanged (edit.paths, window.planning);
            window.page->logic().refreshLibraryView (false, false);

            const auto done = solvaran::test::dispatchUntil ([&]
            {
                window.takeResults();

                if (rowsWall < 0.0 && window.finalSeen && window.page->logic().isViewCurrent())
                {
                    rowsWall = secondsSince (wallStart);
                    rowsCpu = processCpuSeconds() - cpuStart;
                }

                return rowsWall >= 0.0 && window.planningsHeld > plannedBefore;
            }, 600000);

            if (! done || window.planningFailed)
                return 1;

            writeFigure (("rows-wall-" + name).c_str(), rowsWall);
            writeFigure (("rows-cpu-" + name).c_str(), rowsCpu);
            writeFigure (("planned-wall-" + name).c_str(), secondsSince (wallStart));
            writeFigure (("planned-cpu-" + name).c_str(), processCpuSeconds() - cpuStart);
            writeFigure (("resident-" + name).c_str(), statusMiB ("VmRSS:"));
        }

        writeFigure ("edit-reads", window.libraryReads.load() - readsListed);

        // Then searches typed while another program writes: a file rescanned by the product's
        // scanner on a thread and a connection of its own (as the command line stores it), the
        // window told of the change as its watch tells it, and a search typed at once: from the
        // last key to the search's rows.
        auto& page = *window.page;

        // A search typed as the window is told of another program's change: from the first key
        // to its rows, with the process's CPU time meanwhile, then cleared.
        const auto searchAfterChange = [&] (const std::string& prefix, int round, const juce::String& text)
        {
            window.coordinator.noteChangesElsewhere (window.planning);
            window.page->logic().refreshLibraryView (false, false);
            const auto wallStart = Clock::now();
            const auto cpuStart = processCpuSeconds();
            window.finalSeen = false;

            for (const auto& typed : keysTyped (text))
            {
                page.searchField().setText (typed, juce::sendNotification);
                solvaran::test::dispatchUntil ([&] { window.takeResults(); return page.logic().getSearchText() == typed; }, 600000);
            }

            const auto listed = solvaran::test::dispatchUntil ([&]
            {
                window.takeResults();
                return page.logic().isViewCurrent() && window.finalSeen;
            }, 600000);

            const auto n = std::to_string (round + 1);
            writeFigure ((prefix + "wall-" + n).c_str(), listed ? secondsSince (wallStart) : -1.0);
            writeFigure ((prefix + "cpu-" + n).c_str(), processCpuSeconds() - cpuStart);
            writeFigure ((prefix + "rows-" + n).c_str(), page.logic().getNumRows());
            page.searchField().setText ({}, juce::sendNotification);
            solvaran::test::dispatchUntil ([&] { window.takeResults(); return page.logic().isViewCurrent() && page.logic().getSearchText().isEmpty(); }, 600000);
        };

        for (int round = 0; round < searchesBesideWrites; ++round)
        {
            std::atomic<bool> written { false };
            std::thread writer ([&]
            {
                rescan (database, juce::StringArray (present[112 + round]));
                written = true;
            });

            solvaran::test::dispatchUntil ([&] { window.takeResults(); return written.load(); }, 600000);
            writer.join();
            searchAfterChange ("search-", round, "title " + juce::String (9990 + round));
        }

        // Then another program sets a rating every 3 s on a connection of its own, and searches
        // are typed 0, 0.5, 1, 1.5 and 2 s after one of its writes, as the window is told of it.
        {
            std::atomic<int> writes { 0 };
            std::atomic<bool> stop { false };
            std::thread rater ([&]
            {
                PluginSQLiteDatabase other;
                juce::String error;

                if (! other.open (database, error))
                    return;

                for (int n = 0; ! stop.load(); ++n)
                {
                    PluginSQLiteStatement rate (other, "insert or replace into track_ratings (reference_key,reference,rating,updated_time_ms) "
                                                       "select ?1,?1,coalesce((select rating from track_ratings where reference_key=?1),0)%5+1,?2",
                                                error);

                    if (rate.statement != nullptr && rate.bindText (1, present[115 + n % 4], error)
                        && rate.bindText (2, juce::String (juce::Time::currentTimeMillis()), error) && rate.execute (error))
                        ++writes;

                    for (int tenth = 0; tenth < 30 && ! stop.load(); ++tenth)
                        std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
            });

            for (int round = 0; round < searchesBesideWrites; ++round)
            {
                const auto before = writes.load();
                solvaran::test::dispatchUntil ([&] { window.takeResults(); return writes.load() != before; }, 600000);
                const auto written = Clock::now();
                solvaran::test::dispatchUntil ([&] { window.takeResults(); return secondsSince (written) >= 0.5 * round; }, 600000);
                searchAfterChange ("rated-search-", round, "title " + juce::String (9980 + round));
            }

            stop = true;
            rater.join();
        }

        writeFigure ("peak", statusMiB ("VmHWM:"));
        return 0;
    }

    /**
        The application window's Library page over the library: its first listing (with the Mix
        page's planning tracks held beside it, as the window holds them), then the column titles
        the user clicks, BPM, Track, Track again and BPM, each timed from the header's new sort to
        the rows in their new order and no listing outstanding, with the resident memory after;
        then a search typed one key at a time, a "bpm:" term typed after it and the search
        cleared, each timed from its last key to its rows in the table; then each view chosen.
    */
    int measureLibraryPage (const juce::File& database)
    {
        WindowLibrary window (database);
        auto& page = *window.page;
        auto& host = window.host;
        auto& libraryReads = window.libraryReads;
        auto& finalSeen = window.finalSeen;
        const auto takeResults = [&] { window.takeResults(); };

        // The window lists the groups as it opens.
        page.setLibraryGroups (SolvaranLibrary::listGroups (database).groups);
        page.rebuildGroupFilter();
        const auto start = Clock::now();

        if (! window.reload (true))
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

        // Then the user types a search into the box, one key at a time and faster than it is
        // answered, and later clears it: timed from the last key to its rows in the table.
        const auto search = [&] (const juce::String& text, const char* name)
        {
            const auto readsBefore = libraryReads.load();
            Clock::time_point lastKey;
            const auto cpuStart = processCpuSeconds();
            finalSeen = false;

            for (const auto& typed : keysTyped (text))
            {
                lastKey = Clock::now();
                page.searchField().setText (typed, juce::sendNotification);   // what a key does
                // The field tells its change through the message loop, as it does for a key.
                solvaran::test::dispatchUntil ([&] { return page.logic().getSearchText() == typed; }, 600000);
            }

            // Until its last result: the rows with their files' availability.
            const auto listed = solvaran::test::dispatchUntil ([&]
            {
                takeResults();
                return page.logic().isViewCurrent() && finalSeen;
            }, 600000);

            writeFigure ((juce::String ("search-") + name).toRawUTF8(), listed ? secondsSince (lastKey) : -1.0);
            writeFigure ((juce::String ("search-cpu-") + name).toRawUTF8(), processCpuSeconds() - cpuStart);
            writeFigure ((juce::String ("search-rows-") + name).toRawUTF8(), page.logic().getNumRows());
            writeFigure ((juce::String ("search-reads-") + name).toRawUTF8(), libraryReads.load() - readsBefore);
            writeFigure ((juce::String ("resident-search-") + name).toRawUTF8(), statusMiB ("VmRSS:"));
            return listed;
        };

        if (! search (typedSearch, "typed") || ! search (juce::String (typedSearch) + " bpm:100-140", "tempo")
            || ! search ({}, "cleared"))
            return 1;

        // Then views chosen from the view list, each timed from the choice to its rows, and back
        // to every track.
        for (const auto& [name, label, id] : viewChoices)
        {
            const auto readsBefore = libraryReads.load();
            finalSeen = false;
            const auto chosen = Clock::now();
            page.viewFilterBox().setSelectedId (id, juce::sendNotificationSync);   // what choosing the item does

            const auto listed = solvaran::test::dispatchUntil ([&]
            {
                takeResults();
                return page.logic().getViewFilter() == id && page.logic().isViewCurrent() && finalSeen;
            }, 600000);

            writeFigure ((juce::String ("view-") + name).toRawUTF8(), listed ? secondsSince (chosen) : -1.0);
            writeFigure ((juce::String ("view-rows-") + name).toRawUTF8(), page.logic().getNumRows());
            writeFigure ((juce::String ("view-reads-") + name).toRawUTF8(), libraryReads.load() - readsBefore);

            if (! listed)
                return 1;
        }

        // Then a group chosen from the group list, and every group again.
        for (const auto& [name, label, id] : groupChoices)
        {
            finalSeen = false;
            const auto chosen = Clock::now();
            page.groupFilterBox().setSelectedId (id, juce::sendNotificationSync);   // what choosing the item does

            const auto listed = solvaran::test::dispatchUntil ([&]
            {
                takeResults();
                return page.logic().selectedGroupItemId() == id && page.logic().isViewCurrent() && finalSeen;
            }, 600000);

            writeFigure ((juce::String ("view-") + name).toRawUTF8(), listed ? secondsSince (chosen) : -1.0);
            writeFigure ((juce::String ("view-rows-") + name).toRawUTF8(), page.logic().getNumRows());

            if (! listed)
                return 1;
        }

        writeFigure ("listings", host.listings);
        writeFigure ("library-reads", libraryReads.load());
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
        const auto library = refresh.planningTracks;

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

        if (what == "agent")
        {
            const auto values = juce::StringArray::fromTokens (argument, ",", {});
            return serveAgent (database, values[0].getIntValue(), values[1].getIntValue());
        }

        if (what == "plugin-client")
            return measurePlugInClient (argument.getIntValue());

        // One plain client on the socket of an agent started by hand, for looking at one path alone.
        if (what == "socket-client")
        {
            const auto seen = requestOverSocket (argument.getIntValue(), {});
            std::printf ("first byte %.2f s, last byte %.2f s, %.0f MiB, %d tracks %s\n", seen.firstByte, seen.lastByte,
                         seen.mebibytes, seen.tracks, seen.error.toRawUTF8());
            return seen.error.isEmpty() ? 0 : 1;
        }

        if (what == "plugin")
            return measurePluginSide (argument);

        if (what == "window")
            return measureWindowRefresh (database);

        if (what == "library-page")
            return measureLibraryPage (database);

        if (what == "rescans")
            return measureRescans (database);

        if (what == "edits")
            return measureEdits (database);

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

    //==============================================================================
    // The snapshot served on a socket, seen from the client's side.

    struct ServedSnapshot
    {
        Measured server;          // the serving process: its time, its peak memory, its figures
        SocketSnapshot client;    // what the client on the socket saw (not with the plug-in's client)
        Measured plugInClient;    // the plug-in's own agent client, when it was the client
    };

    /** The application as a plug-in starts it, on a private port. Its data folder, under a
        configuration folder of its own, is a link to the library's folder (the application
        refuses a library file that is itself a link), so it lists the library as its own. */
    std::vector<std::string> applicationAgent (const Library& library, int port)
    {
        const auto configuration = library.database.getParentDirectory().getChildFile ("agent-configuration");
        const auto dataFolder = configuration.getChildFile ("ZOV Solvaran DJ");
        configuration.createDirectory();

        if (! dataFolder.isSymbolicLink())
            library.database.getParentDirectory().createSymbolicLink (dataFolder, true);

        ::setenv ("XDG_CONFIG_HOME", configuration.getFullPathName().toRawUTF8(), 1);
        ::setenv ("ZOV_SOLVARAN_DJ_AGENT_PORT", juce::String (port).toRawUTF8(), 1);
        return { solvaran::test::applicationBinary().getFullPathName().toStdString(), "--library-agent" };
    }

    std::vector<std::string> agentAlone (const Library& library, int slices, int port)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        return { self.toStdString(), "--measure", "agent", library.database.getFullPathName().toStdString(),
                 std::to_string (slices) + "," + std::to_string (port) };
    }

    /** Starts the server, asks it for one snapshot (on a plain socket, or with the plug-in's
        client) and waits for the server to end, which it does once its client has gone. */
    ServedSnapshot serveOneSnapshot (const std::vector<std::string>& server, int port, const juce::File& keepBody,
                                     bool plugInClient)
    {
        ServedSnapshot served;
        std::thread serving ([&]
        {
            served.server.run = solvaran::bench::runChild (server, juce::File ("/dev/null"));
            served.server.figures = parseFigures (served.server.run.figures);
        });

        if (plugInClient)
            served.plugInClient = measure ("plugin-client", {}, juce::String (port));
        else
            served.client = requestOverSocket (port, keepBody);

        serving.join();
        return served;
    }

    void printServed (const char* label, const ServedSnapshot& s)
    {
        const auto& c = s.client;
        auto detail = c.error.isEmpty() ? juce::String::formatted ("first byte at %.2f s, %.0f MiB, %d tracks", c.firstByte,
                                                                   c.mebibytes, c.tracks)
                                        : "  FAILED: " + c.error;

        if (s.server["read"] >= 0.0)
            detail += juce::String::formatted ("; listing with its file checks %.2f s", s.server["read"]);

        printRow (label, c.lastByte, s.server.run.peakMiB, detail + failure (s.server));
    }

    /** The snapshot as the plug-in gets it, every way: the application, the plug-in's client, the
        agent alone with every slice and with one. The application's raw body is kept for the
        plug-in's side. */
    struct SnapshotFigures
    {
        ServedSnapshot application, plugIn, automatic, oneSlice;
    };

    SnapshotFigures measureSnapshots (const Library& library, const juce::File& keepBody)
    {
        SnapshotFigures figures;
        keepBody.deleteFile();   // an earlier run's

        const auto configuration = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

        if (! solvaran::test::applicationBinary().existsAsFile())
        {
            std::printf ("  the application is not built, so its agent is left out: %s\n",
                         solvaran::test::applicationBinary().getFullPathName().toRawUTF8());
        }
        else if (library.database.getFileName() != "solvaran-dj.sqlite")
        {
            std::printf ("  the application's agent reads only \"solvaran-dj.sqlite\" in its data folder, so it is left out\n");
        }
        else
        {
            auto port = freeLocalPort();
            figures.application = serveOneSnapshot (applicationAgent (library, port), port, keepBody, false);
            printServed ("application agent: request to last byte", figures.application);

            port = freeLocalPort();
            figures.plugIn = serveOneSnapshot (applicationAgent (library, port), port, {}, true);
            const auto& p = figures.plugIn.plugInClient;
            printRow ("application agent: plug-in's client holds it", p["held"], p.run.peakMiB,
                      juce::String::formatted ("%.0f tracks; the application's peak %.0f MiB", p["tracks"],
                                               figures.plugIn.server.run.peakMiB)
                          + failure (p) + failure (figures.plugIn.server));
            ::setenv ("XDG_CONFIG_HOME", configuration.toRawUTF8(), 1);
        }

        // Without the application's snapshot, the plug-in's side decodes the agent's own.
        auto port = freeLocalPort();
        figures.automatic = serveOneSnapshot (agentAlone (library, 0, port), port,
                                              keepBody.existsAsFile() ? juce::File() : keepBody, false);
        printServed ("agent alone, automatic slices", figures.automatic);

        port = freeLocalPort();
        figures.oneSlice = serveOneSnapshot (agentAlone (library, 1, port), port, {}, false);
        printServed ("agent alone, one slice", figures.oneSlice);
        return figures;
    }

    void printSnapshotTargets (const SnapshotFigures& f, double listingSeconds)
    {
        const auto application = f.application.client.lastByte;
        const auto cores = std::thread::hardware_concurrency();
        double load[3] = {};
        ::getloadavg (load, 3);

        std::printf ("    the application's snapshot, request to last byte, at most half the command-line listing on 4+ cores\n"
                     "    (below it on 2): now %.2f s, %.2f times the listing (%u cores)\n"
                     "    the same under 5 s on 8 quiet cores: now %.2f s at load %.1f\n"
                     "    more slices never slower than one (the agent alone): %.2f s with every slice, %.2f s with one\n"
                     "    the plug-in's client holds the whole library: %.0f tracks after %.2f s\n",
                     application, application / listingSeconds, cores, application, load[0],
                     f.automatic.client.lastByte, f.oneSlice.client.lastByte,
                     f.plugIn.plugInClient["tracks"], f.plugIn.plugInClient["held"]);
    }

    /** What the window holds of the library through a first listing, five rescans and five
        changes made elsewhere, each figure beside its target. */
    void printWindowMemory (const juce::File& database, int trackCount)
    {
        const auto memory = measure ("rescans", database);
        const auto target = trackCount <= 100000 ? "under 1024 MiB at 100,000 tracks" : "for information (1024 MiB is the target at 100,000)";
        std::printf ("\n  the window's memory (the Library page and the Mix page's planning tracks over the library)%s\n",
                     failure (memory).toRawUTF8());
        std::printf ("    resident after the first listing (%.2f s, %.0f rows): %6.0f MiB   target: %s\n", memory["listed"],
                     memory["rows"], memory["resident-listed"], target);

        for (int round = 1; round <= rescans; ++round)
            std::printf ("    rescan %d: one track analysed and stored, then the window's listing of it %.2f s, resident %6.0f MiB\n", round,
                         memory[("rescan-" + std::to_string (round)).c_str()], memory[("resident-rescan-" + std::to_string (round)).c_str()]);

        std::printf ("    resident after %d rescans, once freed memory is let go: %6.0f MiB (peak %.0f MiB)   target: %s\n", rescans,
                     memory["resident-rescanned"], memory["peak"], target);
        std::printf ("    the library read whole for the rescans: %.0f time(s)   target: 0 (a change of a few tracks reads those tracks)\n",
                     memory["rescan-reads"]);

        for (int round = 1; round <= changesElsewhere; ++round)
            std::printf ("    change made elsewhere %d (%s), then the window's listing of it %.2f s, resident %6.0f MiB\n", round,
                         round % 2 == 1 ? "a rating set on another connection"
                                        : (std::to_string (elsewhereRescanned) + " files rescanned by the command line").c_str(),
                         memory[("elsewhere-" + std::to_string (round)).c_str()],
                         memory[("resident-elsewhere-" + std::to_string (round)).c_str()]);

        std::printf ("    resident after %d changes made elsewhere, once freed memory is let go: %6.0f MiB (peak %.0f MiB)   target: %s\n",
                     changesElsewhere, memory["resident-elsewhere"], memory["peak-elsewhere"], target);
        std::printf ("    the library read whole for the changes made elsewhere: %.0f time(s)   target: 0 (the tracks they touched are read)\n",
                     memory["elsewhere-reads"]);
    }

    /** Edits of a few tracks in the window, each one's wall time beside its CPU time. */
    void printWindowEdits (const juce::File& database)
    {
        double load[3] = {};
        ::getloadavg (load, 3);
        const auto edits = measure ("edits", database);
        std::printf ("\n  edits of a few tracks in the window (%.0f rows; load average %.1f)%s\n", edits["rows"], load[0],
                     failure (edits).toRawUTF8());
        std::printf ("    %-28s %14s %14s %16s %16s %10s\n", "", "rows: wall", "rows: CPU", "planning: wall", "planning: CPU", "resident");

        for (const auto& [name, label] : { std::pair<const char*, const char*> { "remove", "Remove of one track" },
                                           { "move-to-group", "Move to Group of one track" },
                                           { "rename", "Rename of one track" },
                                           { "double-bpm", "Double BPM of one track" },
                                           { "remove-50", "Remove of 50 tracks" } })
        {
            const std::string n (name);
            std::printf ("    %-28s %12.3f s %12.3f s %14.3f s %14.3f s %6.0f MiB\n", label, edits[("rows-wall-" + n).c_str()],
                         edits[("rows-cpu-" + n).c_str()], edits[("planned-wall-" + n).c_str()], edits[("planned-cpu-" + n).c_str()],
                         edits[("resident-" + n).c_str()]);
        }

        std::printf ("    the library read whole for the edits: %.0f time(s)   target: CPU in proportion to the tracks edited\n",
                     edits["edit-reads"]);

        for (const auto& [name, label] : { std::pair<const char*, const char*> { "remove", "Remove of one track" },
                                           { "remove-50", "Remove of 50 tracks" } })
        {
            const std::string n (name);
            std::printf ("    %s: its %.0f row(s) left the page at once, %.3f s (CPU %.3f s), before the listing of the change\n", label,
                         edits[("gone-rows-" + n).c_str()], edits[("gone-wall-" + n).c_str()], edits[("gone-cpu-" + n).c_str()]);
        }

        for (int round = 1; round <= searchesBesideWrites; ++round)
        {
            const auto n = std::to_string (round);
            std::printf ("    search typed as another program's rescan is told %d: %.3f s to its %.0f rows (CPU %.3f s)   target: within 1 s\n",
                         round, edits[("search-wall-" + n).c_str()], edits[("search-rows-" + n).c_str()], edits[("search-cpu-" + n).c_str()]);
        }

        for (int round = 1; round <= searchesBesideWrites; ++round)
        {
            const auto n = std::to_string (round);
            std::printf ("    search typed %.1f s after a rating another program writes every 3 s: %.3f s to its %.0f rows (CPU %.3f s)   target: within 1 s\n",
                         0.5 * (round - 1), edits[("rated-search-wall-" + n).c_str()], edits[("rated-search-rows-" + n).c_str()],
                         edits[("rated-search-cpu-" + n).c_str()]);
        }

        std::printf ("    peak %.0f MiB\n", edits["peak"]);
    }

    /** The window's own work: a column sort and a generation, each with its target beside it. */
    void printWindowWork (const juce::File& database, bool withGeneration)
    {
        std::printf ("\n  the window's own work on the listed library\n");
        const auto sort = measure ("library-page", database);
        std::printf ("    Library page listed in %.2f s (%.0f rows), resident %.0f MiB%s\n", sort["listed"], sort["rows"], sort["resident"],
                     failure (sort).toRawUTF8());

        for (const auto* name : { "bpm", "track", "track-again", "bpm-again" })
            std::printf ("    column sort, %-12s %6.3f s, resident after %5.0f MiB   target: within 1-2 s, memory where it was (under 1024 MiB)\n",
                         name, sort[("sort-" + std::string (name)).c_str()], sort[("resident-" + std::string (name)).c_str()]);

        std::printf ("    listings asked for by the page in all: %.0f; the library read %.0f time(s) in all (the first listing only)\n",
                     sort["listings"], sort["library-reads"]);

        const std::pair<const char*, std::string> searches[] = {
            { "typed", std::string ("\"") + typedSearch + "\", one key at a time" },
            { "tempo", std::string ("then \" bpm:100-140\" typed after it") },
            { "cleared", std::string ("then cleared") },
        };

        for (const auto& [name, label] : searches)
            std::printf ("    search, %-40s %6.3f s to its rows (%.0f; CPU %.3f s from the first key), library read %.0f time(s), resident after %5.0f MiB"
                         "   target: within 1 s at 100,000 tracks, memory where it was (under 1024 MiB)\n",
                         label.c_str(), sort[("search-" + std::string (name)).c_str()], sort[("search-rows-" + std::string (name)).c_str()],
                         sort[("search-cpu-" + std::string (name)).c_str()],
                         sort[("search-reads-" + std::string (name)).c_str()], sort[("resident-search-" + std::string (name)).c_str()]);

        for (const auto& [name, label, id] : viewChoices)
            std::printf ("    view, %-40s %6.3f s to its rows with their availability (%.0f), library read %.0f time(s)"
                         "   target: within 1 s at 100,000 tracks, 10 %% of files missing\n",
                         (std::string ("\"") + label + "\" chosen").c_str(), sort[(std::string ("view-") + name).c_str()],
                         sort[(std::string ("view-rows-") + name).c_str()], sort[(std::string ("view-reads-") + name).c_str()]);

        for (const auto& [name, label, id] : groupChoices)
            std::printf ("    group filter, %-32s %6.3f s to its rows with their availability (%.0f)   target: within 1 s at 100,000 tracks\n",
                         (std::string ("\"") + label + "\" chosen").c_str(), sort[(std::string ("view-") + name).c_str()],
                         sort[(std::string ("view-rows-") + name).c_str()]);

        if (! withGeneration)
        {
            std::printf ("    (peak memory: %.0f MiB)\n", sort.run.peakMiB);
            return;
        }

        const auto generation = measure ("generation", database);
        std::printf ("    candidate rows alone %.2f s (%.0f candidates)\n", generation["candidate-rows"], generation["candidates"]);
        std::printf ("    Generate Tracklist, 10 tracks: %6.2f s (%.0f tracks, %.0f search nodes, route %010.0f)   target under 10 s on 8 cores%s\n",
                     generation["generate"], generation["generate-slots"], generation["generate-nodes"], generation["generate-route"],
                     failure (generation).toRawUTF8());
        std::printf ("    Another Take, 10 tracks:       %6.2f s (%.0f tracks, route %010.0f)   target under 10 s on 8 cores\n",
                     generation["another-take"], generation["take-slots"], generation["take-route"]);
        std::printf ("    (peak memory: sort %.0f MiB, generation %.0f MiB)\n", sort.run.peakMiB, generation.run.peakMiB);
    }

    void printPluginSearch (const Measured& plugin)
    {
        printRow ("plug-in: then a search typed over it", plugin["search"], plugin.run.peakMiB,
                  juce::String::formatted ("\"%s\" one key at a time, last key to its %.0f rows (listed at %.2f s);"
                                           " \" bpm:100-140\" after it %.2f s (%.0f rows, listed at %.2f s);"
                                           " cleared %.2f s (%.0f rows, listed at %.2f s); resident after %.0f MiB"
                                           "; target within 1 s at 100,000 tracks",
                                           typedSearch, plugin["search-rows"], plugin["search-listed"], plugin["search-tempo"],
                                           plugin["search-tempo-rows"], plugin["search-tempo-listed"], plugin["search-cleared"],
                                           plugin["search-cleared-rows"], plugin["search-cleared-listed"], plugin["resident-searched"])
                      + failure (plugin));

        for (const auto& [name, label, id] : viewChoices)
            std::printf ("    plug-in: view %-40s %6.3f s to its rows (%.0f)   target: within 1 s at 100,000 tracks\n",
                         (std::string ("\"") + label + "\" chosen").c_str(), plugin[(std::string ("view-") + name).c_str()],
                         plugin[(std::string ("view-") + name + "-rows").c_str()]);
    }

    /**
        Only the searches, for looking at them alone: the plug-in's over a snapshot and the
        window's Library page's. The snapshot comes from the agent alone (no application needed)
        on the port of ZOV_SOLVARAN_DJ_AGENT_PORT when that is set, and is kept in `body`; a body
        kept by an earlier run is used again, so that `--measure plugin` can be run on it by hand
        (under a profiler, say).
    */
    int measureSearchesOnly (const Library& library, const juce::File& body)
    {
        if (! body.existsAsFile())
        {
            const auto asked = juce::SystemStats::getEnvironmentVariable ("ZOV_SOLVARAN_DJ_AGENT_PORT", {}).getIntValue();
            const auto port = asked > 0 ? asked : freeLocalPort();
            const auto served = serveOneSnapshot (agentAlone (library, 0, port), port, body, false);
            printServed ("agent alone: the snapshot for the plug-in", served);

            if (served.client.error.isNotEmpty())
                return 1;
        }

        const auto plugin = measure ("plugin", library.database, body.getFullPathName());
        printRow ("plug-in: its window's refresh pass", plugin["planned"], plugin.run.peakMiB,
                  juce::String::formatted ("rows at %.2f s; resident after %.0f MiB", plugin["listed"], plugin["resident"])
                      + failure (plugin));
        printPluginSearch (plugin);

        const auto page = measure ("library-page", library.database);
        std::printf ("  the window's Library page listed in %.2f s (%.0f rows)%s\n", page["listed"], page["rows"],
                     failure (page).toRawUTF8());

        for (const auto* name : { "typed", "tempo", "cleared" })
            std::printf ("    window search, %-8s %6.3f s to its rows (%.0f; CPU %.3f s from the first key), library read %.0f time(s), resident after %5.0f MiB\n", name,
                         page[("search-" + std::string (name)).c_str()], page[("search-rows-" + std::string (name)).c_str()],
                         page[("search-cpu-" + std::string (name)).c_str()],
                         page[("search-reads-" + std::string (name)).c_str()],
                         page[("resident-search-" + std::string (name)).c_str()]);

        double load[3] = {};
        ::getloadavg (load, 3);
        std::printf ("  (load average %.1f at the end, %u cores)\n", load[0], std::thread::hardware_concurrency());
        return plugin.run.exitCode == 0 && page.run.exitCode == 0 ? 0 : 1;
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

// Xlib's macros come after every header and all code they could clash with ("Status" among them).
#include "support/PrivateXServer.h"
#include "ApplicationOnDisplay.h"

namespace
{

    //==============================================================================
    // The real application on a display (see ApplicationOnDisplay.h).

    namespace onscreen = solvaran::bench::onscreen;
    using Area = onscreen::Area;

    constexpr const char* applicationTitle = "ZOV Solvaran DJ";

    /** Where the window's controls lie, in the editor's own pixels, asked of a twin of the
        application's editor at the size it opens with. */
    struct EditorLayout
    {
        juce::Point<int> size;
        Area searchToggle, views, libraryTab, mixTab, continueToLibrary;
        Area searchRow;   // where the open search box's text and caret lie
        Area status;      // the status line, whose messages fade out slowly
        juce::StringArray viewNames;
        juce::Point<int> firstRow;
    };

    EditorLayout editorLayout()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        auto processor = solvaran::test::makeProcessor();
        std::unique_ptr<SolvaranAudioProcessorEditor> editor (dynamic_cast<SolvaranAudioProcessorEditor*> (processor->createEditor()));
        auto& page = editor->getLibraryPage();
        const auto in = [&editor] (juce::Component& component) { return editor->getLocalArea (&component, component.getLocalBounds()); };

        // The first run's CONFIG page, as a new user's window opens, then the Library it leaves for.
        EditorLayout layout;
        layout.size = { editor->getWidth(), editor->getHeight() };
        editor->getConfigPage().setWelcomeMode (true);
        editor->setActiveTab (SolvaranAudioProcessorEditor::configPage);
        editor->resized();
        layout.continueToLibrary = in (editor->getConfigPage().continueButton);
        editor->setActiveTab (SolvaranAudioProcessorEditor::libraryPage);
        editor->resized();
        layout.searchToggle = in (page.searchToggle());
        layout.views = in (page.viewFilterBox());
        layout.searchRow = Area::leftTopRightBottom (layout.searchToggle.getRight(), layout.views.getY(), layout.views.getX(),
                                                     layout.views.getBottom());
        layout.status = in (editor->statusLabel);
        layout.libraryTab = in (editor->libraryButton);
        layout.mixTab = in (editor->mixButton);

        for (int i = 0; i < page.viewFilterBox().getNumItems(); ++i)
            layout.viewNames.add (page.viewFilterBox().getItemText (i));

        auto& table = page.table();
        const auto rows = in (table);
        const auto rowHeight = table.getRowHeight();
        layout.firstRow = { rows.getX() + rows.getWidth() / 3, rows.getY() + table.getHeaderHeight() + rowHeight / 2 };
        editor.reset();
        processor.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        return layout;
    }

    /** Another program's change: one track's rating set through a connection of its own, as
        sqlite3 sets it. */
    bool rateOneTrackElsewhere (const juce::File& database, int round)
    {
        sqlite3* db = nullptr;
        auto done = sqlite3_open_v2 (database.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
                    && sqlite3_busy_timeout (db, 30000) == SQLITE_OK;
        const auto sql = "update track_ratings set rating=rating%5+1,updated_time_ms=" + juce::String (juce::Time::currentTimeMillis())
                         + " where rowid=(select rowid from track_ratings limit 1 offset " + juce::String (round * 37 % 1000) + ")";
        done = done && sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close (db);
        return done;
    }

    /** The application's HOME with a copy of the library of its own (the run changes it). */
    juce::File applicationHome (const Library& library)
    {
        const auto home = library.database.getParentDirectory().getChildFile ("application-home");
        const auto data = home.getChildFile (".config/ZOV Solvaran DJ");

        for (const auto* suffix : { "", "-wal", "-shm" })
            data.getChildFile ("solvaran-dj.sqlite" + juce::String (suffix)).deleteFile();

        if (! data.createDirectory() || ! library.database.copyFileTo (data.getChildFile ("solvaran-dj.sqlite")))
            return {};

        return home;
    }

    juce::File applicationDatabase (const juce::File& home) { return home.getChildFile (".config/ZOV Solvaran DJ/solvaran-dj.sqlite"); }

    /** The application started and its window shown: the screen area of its editor, and the
        controls' places on screen. */
    struct ShownApplication
    {
        ShownApplication (const juce::File& home, const juce::String& display, EditorLayout twin)
            : eyes (display), hands (display), application (home, display, home.getSiblingFile ("application.log")),
              layout (std::move (twin))
        {
            while (application.running() && secondsSince (start) < 300.0 && (window = eyes.windowArea (applicationTitle)).isEmpty())
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

            if (window.isEmpty())
                return;

            shownAfter = secondsSince (start);
            // The editor fills the window below its title bar.
            editor = Area (layout.size.x, layout.size.y).withPosition (window.getCentreX() - layout.size.x / 2,
                                                                       window.getBottom() - layout.size.y);
            holes = { onScreen (layout.searchRow), onScreen (layout.status) };
        }

        bool shown() const { return ! window.isEmpty(); }
        Area onScreen (Area area) const { return area.translated (editor.getX(), editor.getY()); }
        juce::Point<int> onScreen (juce::Point<int> point) const { return point.translated (editor.getX(), editor.getY()); }

        std::uint64_t look() const { return eyes.look (editor, holes); }

        /** Waits for the screen to rest after what was done since `before` was seen at `from`. */
        onscreen::Change settle (std::uint64_t before, Clock::time_point from, double quiet = 2.0, double limit = 600.0) const
        {
            return onscreen::lastChange (eyes, editor, holes, before, from, application.pid, quiet, limit);
        }

        /** Does `prepare`, lets the screen rest, then times `act`: from just before it to the last
            change on screen. */
        onscreen::Change timed (const std::function<void()>& prepare, const std::function<void()>& act, double quiet = 2.0,
                                double limit = 600.0) const
        {
            if (prepare)
            {
                const auto before = look();
                const auto from = Clock::now();
                prepare();
                settle (before, from, 0.5, 10.0);
            }

            const auto before = look();
            const auto from = Clock::now();
            act();
            return settle (before, from, quiet, limit);
        }

        double peakMiB() const { return onscreen::processStatusMiB (application.pid, "VmHWM:"); }
        double residentMiB() const { return onscreen::processStatusMiB (application.pid, "VmRSS:"); }

        const Clock::time_point start = Clock::now();
        onscreen::Eyes eyes;
        onscreen::Hands hands;
        onscreen::Application application;
        EditorLayout layout;
        Area window, editor;
        double shownAfter = 0.0;
        std::vector<Area> holes;
    };

    /** The CPU time the process has used so far (every thread, user and system), in seconds. */
    double cpuSecondsOf (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        // The fields after the command's name, which is in parentheses and may hold spaces.
        std::istringstream fields (text.substr (text.rfind (')') + 2));
        std::string field;
        double utime = 0.0, stime = 0.0;

        for (int i = 3; fields >> field; ++i)
        {
            if (i == 14)
                utime = std::atof (field.c_str());
            else if (i == 15)
            {
                stime = std::atof (field.c_str());
                break;
            }
        }

        return (utime + stime) / (double) ::sysconf (_SC_CLK_TCK);
    }

    /** The application's CPU time over a timed step, beside its time to the screen. */
    template <typename Step>
    std::pair<onscreen::Change, double> withCpu (const ShownApplication& shown, Step&& step)
    {
        const auto before = cpuSecondsOf (shown.application.pid);
        auto change = step();
        return { change, cpuSecondsOf (shown.application.pid) - before };
    }

    void printOnScreen (const juce::String& label, const onscreen::Change& change, const juce::String& target, const juce::String& detail = {})
    {
        std::printf ("  %-52s %8.2f s  %6.0f MiB  target %s%s%s\n", label.toRawUTF8(), change.seconds, change.peakMiB, target.toRawUTF8(),
                     change.settled ? "" : "  (the screen never came to rest)", detail.isEmpty() ? "" : ("  " + detail).toRawUTF8());
        std::fflush (stdout);
    }

    /** Opens the search box by its button and types the text; times from its last key to the
        last change. */
    onscreen::Change timedSearch (const ShownApplication& shown, const juce::String& text)
    {
        return shown.timed ([&] { shown.hands.click (shown.onScreen (shown.layout.searchToggle.getCentre()));
                                  shown.hands.type (text.dropLastCharacters (1)); },
                            [&] { shown.hands.type (text.getLastCharacters (1)); });
    }

    /** The search box's button, which clears the search and closes the box. */
    onscreen::Change timedClearedSearch (const ShownApplication& shown)
    {
        return shown.timed ({}, [&] { shown.hands.click (shown.onScreen (shown.layout.searchToggle.getCentre())); });
    }

    /** The view list takes the keys once clicked (its open list closed with Escape): each arrow
        key chooses the next or the previous view. Times from the key. */
    onscreen::Change timedViewStep (const ShownApplication& shown, const char* key)
    {
        return shown.timed ([&] { shown.hands.click (shown.onScreen (shown.layout.views.getCentre()));
                                  shown.hands.keys ({ "Escape" }); },
                            [&] { shown.hands.keys ({ key }); });
    }

    /** The first row selected by a click, its menu opened by the right button and walked by the
        keys (none: the row alone), then `answer` once the screen rests (a dialog's choice, say);
        times `choose`, the last gesture, to the last change. */
    onscreen::Change timedRowEdit (const ShownApplication& shown, const juce::StringArray& menuKeys,
                                   const std::function<void()>& answer, const std::function<void()>& choose)
    {
        return shown.timed ([&]
        {
            // Home selects the first row and shows the list from its top.
            const auto row = shown.onScreen (shown.layout.firstRow);
            shown.hands.click (row);
            shown.hands.keys ({ "Home" });

            if (! menuKeys.isEmpty())
            {
                const auto before = shown.look();
                const auto from = Clock::now();
                shown.hands.click (row, 3);
                shown.hands.keys (menuKeys);
                shown.settle (before, from, 0.5, 10.0);
            }

            if (answer)
                answer();
        }, choose, 5.0, 900.0);
    }

    int measureEditor (const Library& library, int trackCount, bool firstListingOnly = false)
    {
        std::unique_ptr<solvaran::test::PrivateXServer> server;
        juce::String display (std::getenv ("DISPLAY"));

        if (display.isEmpty())
        {
            server = std::make_unique<solvaran::test::PrivateXServer>();
            display = server->name;
        }

        if (display.isEmpty() || ! juce::File ("/usr/bin/xdotool").existsAsFile() || ! solvaran::test::applicationBinary().existsAsFile())
        {
            std::printf ("the application's window needs an X display (Xvfb), xdotool and the built application: %s\n",
                         solvaran::test::applicationBinary().getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("\n  the application's window on %s, driven by the display's keyboard and pointer (%d tracks):\n"
                     "  %-52s %10s  %10s\n", display.toRawUTF8(), trackCount, "", "to screen", "resident");

        const auto layout = editorLayout();
        // The targets are set at 100,000 tracks; a larger library's view or search within a few seconds.
        const juce::String quick (trackCount > 100000 ? "a few s" : "1 s");
        const juce::String memory (trackCount > 100000 ? "for information (under 1024 MiB at 100,000)" : "under 1024 MiB");
        double firstListing = 0.0;
        {
            // A new user's first run: the appearance is chosen ("Continue to Library") as soon as
            // the window shows.
            const auto home = applicationHome (library);
            home.getChildFile (".config/ZOV Solvaran DJ.settings").deleteFile();
            ShownApplication shown (home, display, layout);

            if (! shown.shown())
            {
                std::printf ("the application's window never showed; its output is in %s\n",
                             home.getSiblingFile ("application.log").getFullPathName().toRawUTF8());
                return 1;
            }

            shown.hands.click (shown.onScreen (layout.continueToLibrary.getCentre()));

            const auto first = shown.settle (0, shown.start, 5.0, 1800.0);
            firstListing = first.seconds;
            printOnScreen ("launch to the first listing on screen", first, "10 s",
                           juce::String::formatted ("window shown at %.2f s", shown.shownAfter));

            if (firstListingOnly)
                return 0;

            // Down the list from All tracks and up again.
            const auto& views = shown.layout.viewNames;

            for (int i = 1; i < views.size(); ++i)
                printOnScreen ("view: " + views[i], timedViewStep (shown, "Down"), quick);

            for (int i = views.size() - 2; i >= 0; --i)
                printOnScreen ("view: " + views[i], timedViewStep (shown, "Up"), quick);

            printOnScreen ("search typed (\"Title 4242\"), from its last key", timedSearch (shown, "Title 4242"), quick);
            printOnScreen ("search cleared", timedClearedSearch (shown), quick);

            rateOneTrackElsewhere (applicationDatabase (home), 1);
            std::this_thread::sleep_for (std::chrono::seconds (2));
            printOnScreen ("search typed 2 s after another program's write", timedSearch (shown, "Title 777"), quick);
            printOnScreen ("search cleared", timedClearedSearch (shown), quick);

            // The row's menu: Add to Tracklist, Personal Rating >, BPM Correction > (Correct BPM...,
            // Halve BPM, Double BPM, ...), Move to Group..., and further down Remove from Library....
            // The group dialog opens over the middle of the window at its own size: its second row
            // (the first group) and its OK button lie at these offsets from the window's middle.
            const auto middle = shown.editor.getCentre();
            // Each edit's CPU time (the application's, every thread, until the screen has been
            // still for a while) beside its time to the screen.
            const auto cpuText = [] (double seconds) { return juce::String::formatted ("CPU %.2f s", seconds); };
            const auto removed = withCpu (shown, [&] { return timedRowEdit (shown, {}, {}, [&] { shown.hands.keys ({ "Delete" }); }); });
            printOnScreen ("Remove of one track (Delete key), row gone", removed.first, memory, cpuText (removed.second));
            const auto moved = withCpu (shown, [&]
            {
                return timedRowEdit (shown, { "Down", "Down", "Down", "Down", "Return" },
                                     [&] { shown.hands.click (middle.translated (-197, -101)); },
                                     [&] { shown.hands.click (middle.translated (114, 203)); });
            });
            printOnScreen ("Move to Group of one track, row changed", moved.first, memory, cpuText (moved.second));
            const auto doubled = withCpu (shown, [&]
            {
                return timedRowEdit (shown, { "Down", "Down", "Down", "Right", "Down", "Down" }, {}, [&] { shown.hands.keys ({ "Return" }); });
            });
            printOnScreen ("Double BPM of one track, row changed", doubled.first, memory, cpuText (doubled.second));
            std::printf ("  application's peak resident memory through the run: %.0f MiB (target %s)\n", shown.peakMiB(),
                         memory.toRawUTF8());
        }

        {
            // Another program writes every 3 s from before the launch.
            const auto home = applicationHome (library);
            std::atomic<bool> writing { true };
            std::atomic<int> writes { 0 };
            std::thread writer ([&]
            {
                for (int round = 0; writing; ++round)
                {
                    writes += rateOneTrackElsewhere (applicationDatabase (home), round) ? 1 : 0;

                    for (int i = 0; i < 30 && writing; ++i)
                        std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
            });

            ShownApplication shown (home, display, layout);

            if (shown.shown())
            {
                shown.hands.click (shown.onScreen (shown.layout.mixTab.getCentre()));
                // Ten whole reads' time is long enough to tell a page that never gets its library.
                printOnScreen ("launch to the Mix page's library, another program writing every 3 s",
                               shown.settle (0, shown.start, 5.0, std::max (600.0, 10.0 * firstListing)),
                               juce::String::formatted ("one whole read (the first listing took %.2f s)", firstListing));
            }

            writing = false;
            writer.join();
            std::printf ("  (%d writes by the other program)\n", writes.load());
        }

        double load[3] = {};
        ::getloadavg (load, 3);
        std::printf ("  (load average %.1f at the end, %u cores)\n", load[0], std::thread::hardware_concurrency());
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Started as the launcher of a measured program: only that.
    if (const auto launched = solvaran::bench::runAsLauncher (argc, argv); launched != -2)
        return launched;

    if (argc == 5 && juce::String (argv[1]) == "--measure")
        return runMeasurement (argv[2], juce::File (argv[3]), argv[4]);

    // "--searches <body file>" first: only the searches (see measureSearchesOnly); "--window"
    // first: only the window's memory and work (for a library too large to serve whole).
    juce::File searchesBody;
    bool windowOnly = false, editsOnly = false, editorOnly = false, firstListingOnly = false;

    if (argc > 2 && juce::String (argv[1]) == "--searches")
    {
        searchesBody = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        argc -= 2;
        argv += 2;
    }
    else if (argc > 1 && juce::String (argv[1]) == "--window")
    {
        windowOnly = true;
        --argc;
        ++argv;
    }
    else if (argc > 1 && juce::String (argv[1]) == "--edits")
    {
        editsOnly = true;
        --argc;
        ++argv;
    }
    else if (argc > 1 && (juce::String (argv[1]) == "--editor" || juce::String (argv[1]) == "--first-listing"))
    {
        editorOnly = true;
        firstListingOnly = juce::String (argv[1]) == "--first-listing";
        --argc;
        ++argv;
    }

    const int trackCount = argc > 1 ? std::max (scannedPieceCount + 1, std::atoi (argv[1])) : 100000;
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("solvaran-library-scale-" + juce::String (trackCount) + "-f" + juce::String (tracksPerCrate));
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

    if (searchesBody != juce::File())
        return measureSearchesOnly (library, searchesBody);

    if (editorOnly)
        return measureEditor (library, trackCount, firstListingOnly);

    if (editsOnly)
    {
        printWindowEdits (library.database);
        return 0;
    }

    if (windowOnly)
    {
        printWindowMemory (library.database, trackCount);
        printWindowEdits (library.database);
        printWindowWork (library.database, false);
        double load[3] = {};
        ::getloadavg (load, 3);
        std::printf ("  (load average %.1f at the end, %u cores)\n", load[0], std::thread::hardware_concurrency());
        return 0;
    }

    const auto body = library.database.getParentDirectory().getChildFile ("snapshot.body");

    std::printf ("\n  %-44s %11s %13s\n", "", "wall", "peak memory");
    const auto snapshots = measureSnapshots (library, body);

    const auto plugin = measure ("plugin", library.database, body.getFullPathName());
    printRow ("plug-in: decode the snapshot", plugin["decode"], plugin["peak-decode"], failure (plugin));
    printRow ("plug-in: then its window's refresh pass", plugin["planned"], plugin.run.peakMiB,
              juce::String::formatted ("rows at %.2f s, planning ready at %.2f s (%.0f tracks); resident after %.0f MiB",
                                       plugin["listed"], plugin["planned"], plugin["planning"], plugin["resident"])
                  + failure (plugin));
    printPluginSearch (plugin);
    body.deleteFile();

    const auto window = measure ("window", library.database);
    printRow ("application window: refresh pass", window["planned"], window.run.peakMiB,
              juce::String::formatted ("rows at %.2f s, planning ready at %.2f s (%.0f tracks); resident after %.0f MiB",
                                       window["listed"], window["planned"], window["planning"], window["resident"])
                  + failure (window));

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

    std::printf ("\n  targets (for information):\n");
    printSnapshotTargets (snapshots, listing["listing"]);
    std::printf ("    the plug-in lists the library (snapshot to last byte, decode, its refresh pass): now %.2f s\n"
                 "    application window's refresh pass under 10 s on 8 cores: now %.2f s\n"
                 "    application's resident memory after the refresh under 1024 MiB: now %.0f MiB\n",
                 snapshots.application.client.lastByte + plugin["decode"] + plugin["listed"], window["planned"], window["resident"]);
    printWindowMemory (library.database, trackCount);
    printWindowEdits (library.database);
    printWindowWork (library.database, true);
    return measureEditor (library, trackCount);
}
