// What finding the stored path of found files costs a scan (the command line's and the queue's
// discovery, before any file is analysed), in a library of 100,000 tracks and 1,000 real files:
// files stored under their own path (the usual rescan), files the library holds under a path
// through a linked folder (a library written before links were followed), and new files.
// Target: under a second for the 1,000 files in each case, the library read once per scan.
//
// Usage: bench_stored_file_lookup [tracks]   (default 100000).

#include "LibraryBenchFixtures.h"
#include "library/scan/SolvaranStoredFileLookup.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;
    constexpr int fileCount = 1000;

    std::vector<juce::File> makeFiles (const juce::File& folder, const char* prefix)
    {
        std::vector<juce::File> files;
        folder.createDirectory();

        for (int i = 0; i < fileCount; ++i)
        {
            files.push_back (folder.getChildFile (juce::String (prefix) + juce::String (i) + ".wav"));
            files.back().replaceWithText (juce::String::repeatedString ("x", 100 + i));
        }

        return files;
    }

    SolvaranLibrary::Track storedTrack (const juce::File& file, juce::int64 size)
    {
        SolvaranLibrary::Track track;
        track.path = file.getFullPathName();
        track.fileName = file.getFileName();
        track.parentPath = file.getParentDirectory().getFullPathName();
        track.extension = ".wav";
        track.fileSize = size;
        track.status = "ok";
        return track;
    }

    bool lookUp (const juce::File& database, const std::vector<juce::File>& files, const juce::String& expectedPrefix,
                 const char* label)
    {
        const auto start = Clock::now();
        const auto stored = SolvaranStoredFileLookup (database).storedFiles (files);
        const auto elapsed = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        const auto mapped = std::count_if (stored.begin(), stored.end(), [&] (const juce::File& f)
        {
            return f.getFullPathName().startsWith (expectedPrefix);
        });

        std::printf ("  %-44s %8.1f ms  (%d of %d files under the expected path)\n", label, elapsed, (int) mapped, fileCount);
        return mapped == fileCount;
    }
}

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;
    solvaran::test::TempFolder folder;
    const auto database = folder.file ("solvaran-dj.sqlite");
    std::printf ("stored-file lookup: %d tracks, %d files per case (target: under 1000 ms each)\n", trackCount, fileCount);

    if (! solvaran::bench::writeBenchmarkTracks (database, trackCount))
        return 1;

    const auto own = makeFiles (folder.file ("own"), "own ");
    const auto linked = makeFiles (folder.file ("disk"), "linked ");
    const auto fresh = makeFiles (folder.file ("new"), "new ");
    const auto link = folder.file ("Music");

    if (::symlink (folder.file ("disk").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
        return 1;

    std::vector<SolvaranLibrary::Track> tracks;

    for (const auto& file : own)
        tracks.push_back (storedTrack (file, file.getSize()));

    for (const auto& file : linked)
        tracks.push_back (storedTrack (link.getChildFile (file.getFileName()), file.getSize()));

    if (! SolvaranLibrary::upsertTracks (database, tracks).succeeded())
        return 1;

    const auto ok = lookUp (database, own, folder.file ("own").getFullPathName(), "stored under their own path")
                  & lookUp (database, linked, link.getFullPathName(), "stored through a linked folder")
                  & lookUp (database, fresh, folder.file ("new").getFullPathName(), "new to the library");
    return ok ? 0 : 1;
}
