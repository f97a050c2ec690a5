// What the repair of text stored half by half costs when the application opens its library (its
// scan queue does it before anything else): once on an intact library, which is what every start
// pays, and once on the same library after an earlier version's import stored one folder in ten
// with an emoji as two separately encoded halves (every text of those tracks and their key rows).
//
// Usage: bench_library_text_repair [tracks]   (default 100000).

#include "LibraryBenchFixtures.h"
#include "library/database/SolvaranStoredTextRepair.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    bool repairTimed (const juce::File& database, const char* label)
    {
        const auto start = Clock::now();
        const auto result = SolvaranLibrary::repairSplitSurrogateTexts (SolvaranLibrary::WriteTarget::file (database));
        const auto elapsed = millisecondsSince (start);

        if (! result.succeeded())
        {
            std::printf ("repair failed: %s\n", result.error.toRawUTF8());
            return false;
        }

        std::printf ("  %-40s %9.1f ms  %7d rows rewritten\n", label, elapsed, result.count);
        return true;
    }
}

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;
    solvaran::test::TempFolder folder;
    const auto database = folder.file ("solvaran-dj.sqlite");
    std::printf ("library text repair: %d tracks\n", trackCount);

    if (! solvaran::bench::writeBenchmarkTracks (database, trackCount))
        return 1;

    std::printf ("  database %.1f MB\n", (double) database.getSize() / 1.0e6);

    if (! repairTimed (database, "intact library (every start)"))
        return 1;

    // Folders "crate<n>" with n ending in 0 gain a headphone emoji (U+1F3A7) stored half by half.
    PluginSQLiteDatabase db;
    juce::String error;
    const juce::String halve ("=cast(replace(cast(path as blob),'/music/crate',x'2f6d757369632feda0bcedbea7206372617465') as text)"
                              " where path glob '/music/crate*0/*'");

    if (! db.open (database, error) || ! db.exec ("begin", error)
        || ! db.exec ("update track_key_profiles set path" + halve, error)
        || ! db.exec ("update tracks set path" + halve, error)
        || ! db.exec ("update tracks set parent_path=cast(replace(cast(parent_path as blob),'/music/crate',"
                      "x'2f6d757369632feda0bcedbea7206372617465') as text) where parent_path glob '/music/crate*0'", error)
        || ! db.exec ("commit", error))
    {
        std::printf ("damaging failed: %s\n", error.toRawUTF8());
        return 1;
    }

    db.exec ("pragma wal_checkpoint(truncate)", error);
    return repairTimed (database, "one folder in ten stored half by half") ? 0 : 1;
}
