// What the window's look for other programs' changes costs per timer tick on a 100,000-track
// library: the data version read on the watch's open connection, when nothing changed and when
// another program's connection committed a rating since the previous tick, and the first look
// (which opens the connection). The window's timer runs every 100 ms. Also what the watch adds to
// the process's own track writes, which look at it around their commit. A tick that finds a change
// also reads the library's groups again (another program may have renamed or deleted one): that
// read with 20 groups, without members and with every track a member of one of them.
//
// Target: a tick that finds nothing well under a millisecond, whatever the size of the library.
//
// Usage: bench_library_change_watch [tracks]   (default 100000).

#include "LibraryBenchFixtures.h"
#include "library/database/SolvaranLibraryChangeWatch.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranSharedCollections.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double microsecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
    }

    void printFigures (const char* label, std::vector<double> samples)
    {
        std::sort (samples.begin(), samples.end());
        const auto at = [&] (double fraction) { return samples[(size_t) std::min ((double) samples.size() - 1, fraction * (double) samples.size())]; };
        double sum = 0.0;

        for (auto sample : samples)
            sum += sample;

        std::printf ("  %-44s %6zu times  mean %8.1f us  median %8.1f us  p99 %8.1f us  max %8.1f us\n", label, samples.size(),
                     sum / (double) samples.size(), at (0.5), at (0.99), samples.back());
    }
}

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;
    solvaran::test::TempFolder folder;
    const auto database = folder.file ("solvaran-dj.sqlite");
    std::printf ("library change watch: %d tracks\n", trackCount);

    const auto buildStart = Clock::now();

    if (! solvaran::bench::writeBenchmarkTracks (database, trackCount))
        return 1;

    std::printf ("  library built in %.1f s (%.1f MiB)\n", std::chrono::duration<double> (Clock::now() - buildStart).count(),
                 (double) database.getSize() / (1024.0 * 1024.0));

    // The process's own one-track writes, without a watch and with one.
    const auto ownWrites = [&] (int first)
    {
        std::vector<double> samples;

        for (int i = 0; i < 200; ++i)
        {
            const auto track = solvaran::bench::makeTrack (first + i, solvaran::bench::benchmarkKeyEvidence(), {});
            const auto start = Clock::now();

            if (! SolvaranLibrary::upsertTracks (database, { track }, {}).succeeded())
                return std::vector<double>();

            samples.push_back (microsecondsSince (start));
        }

        return samples;
    };

    const auto unwatched = ownWrites (trackCount);

    SolvaranLibraryChangeWatch watch (database);

    auto start = Clock::now();
    watch.changedElsewhere();
    std::printf ("  %-44s %8.1f us\n", "first look (opens the connection)", microsecondsSince (start));

    std::vector<double> quiet, changed;
    int seen = 0;

    for (int i = 0; i < 2000; ++i)
    {
        start = Clock::now();
        seen += watch.changedElsewhere() ? 1 : 0;
        quiet.push_back (microsecondsSince (start));
    }

    // Another program: a connection of its own, outside the library code, as a database tool.
    PluginSQLiteDatabase other;
    juce::String error;

    if (! other.open (database, error))
    {
        std::printf ("could not open the library: %s\n", error.toRawUTF8());
        return 1;
    }

    for (int i = 0; i < 200; ++i)
    {
        const auto reference = "/bench/elsewhere-" + juce::String (i) + ".wav";

        if (! other.exec ("insert into track_ratings (reference_key,reference,rating,updated_time_ms) values ('" + reference + "','"
                              + reference + "',3,0)", error))
        {
            std::printf ("could not store a rating: %s\n", error.toRawUTF8());
            return 1;
        }

        start = Clock::now();
        seen += watch.changedElsewhere() ? 1 : 0;
        changed.push_back (microsecondsSince (start));
    }

    // The groups read of a tick that found a change: 20 groups without members, then with every
    // track a member of one of them.
    const auto readGroups = [&] (const juce::String& sql, std::vector<double>& samples)
    {
        if (! other.exec ("begin immediate transaction;" + sql + ";commit", error))
        {
            std::printf ("could not store the groups: %s\n", error.toRawUTF8());
            return false;
        }

        for (int i = 0; i < 200; ++i)
        {
            start = Clock::now();
            const auto listed = SolvaranLibrary::listSharedCollectionGroups (database).count;
            samples.push_back (microsecondsSince (start));

            if (listed != 20)
            {
                std::printf ("groups listed: %d (expected 20)\n", listed);
                return false;
            }
        }

        // The groups stored above are another program's change: the watch takes it now, before
        // the process's own writes are measured.
        seen += watch.changedElsewhere() ? 0 : 1000;
        return true;
    };

    juce::String groupsSql;

    for (int group = 0; group < 20; ++group)
        groupsSql << (group > 0 ? ";" : "") << "insert into library_groups (id,name,sort_order) values ('g" << group << "','Group " << group
                  << "'," << group << ")";

    std::vector<double> emptyGroupReads, fullGroupReads;

    if (! readGroups (groupsSql, emptyGroupReads)
        || ! readGroups ("insert into track_group_membership (path,group_id) select path,'g'||(rowid%20) from tracks", fullGroupReads))
        return 1;

    const auto watched = ownWrites (trackCount + 200);
    const auto ownSeen = watch.changedElsewhere() ? 1 : 0;

    if (unwatched.empty() || watched.empty())
    {
        std::printf ("could not store a track\n");
        return 1;
    }

    printFigures ("tick, nothing changed", quiet);
    printFigures ("tick after another program stored a rating", changed);
    printFigures ("groups read, 20 groups without members", emptyGroupReads);
    printFigures ("groups read, every track in one of 20 groups", fullGroupReads);
    printFigures ("own one-track write, no watch open", unwatched);
    printFigures ("own one-track write, a watch open", watched);
    std::printf ("  changes seen: %d of 200 (expected 200); own writes told: %d (expected 0)\n", seen, ownSeen);
    std::printf ("  target: a tick that finds nothing well under 1 ms at any library size (the timer ticks every 100 ms)\n");
    return seen == 200 && ownSeen == 0 ? 0 : 1;
}
