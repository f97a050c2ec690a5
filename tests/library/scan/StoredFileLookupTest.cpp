#include "ScanTestSupport.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/scan/SolvaranStoredFileLookup.h"

#include <unistd.h>

using namespace solvaran::test;

// Which stored row a found file is written under: a path that reaches the very same file, never a
// copy that merely looks alike, and the file's own row first.
TEST (StoredFileLookup, AFileGoesToTheStoredPathThatReachesItAndNeverToALookAlike)
{
    TempFolder folder;
    const auto tone = folder.file ("disk/tone.wav");
    const auto copy = folder.file ("copy/tone.wav");
    touchFile (tone, "the same bytes");
    touchFile (copy, "the same bytes");
    ASSERT_EQ (symlink (tone.getParentDirectory().getFullPathName().toRawUTF8(), folder.file ("Music").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (tone.getFullPathName().toRawUTF8(), folder.file ("alias.wav").getFullPathName().toRawUTF8()), 0);
    const auto database = folder.file ("lib.sqlite");
    const auto path = [&folder] (const char* name) { return folder.file (name).getFullPathName(); };

    struct Case
    {
        std::vector<const char*> stored;
        const char* expected;
    };

    const Case cases[] = {
        { {}, "disk/tone.wav" },                                           // nothing stored
        { { "copy/tone.wav" }, "disk/tone.wav" },                          // same name and size, another file
        { { "Music/tone.wav" }, "Music/tone.wav" },                        // through a linked folder
        { { "alias.wav" }, "alias.wav" },                                  // a link under another name
        { { "alias.wav", "Music/tone.wav" }, "Music/tone.wav" },           // the first in code-point order
        { { "Music/tone.wav", "disk/tone.wav" }, "disk/tone.wav" },        // its own row
        { { "Music/gone.wav" }, "disk/tone.wav" },                         // a stored file that is not there
    };

    for (const auto& entry : cases)
    {
        juce::StringArray stored (entry.stored.data(), (int) entry.stored.size());
        SCOPED_TRACE (stored.joinIntoString (", "));
        database.deleteFile();
        database.getSiblingFile ("lib.sqlite-wal").deleteFile();
        database.getSiblingFile ("lib.sqlite-shm").deleteFile();

        std::vector<SolvaranLibrary::Track> tracks;

        for (const auto* name : entry.stored)
        {
            auto track = makeLibraryTrack (path (name));
            track.fileSize = tone.getSize();
            tracks.push_back (track);
        }

        if (! tracks.empty())
            ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, tracks).succeeded());

        // The copy is found too: it stays a track of its own whatever the original maps to.
        const auto found = SolvaranStoredFileLookup (database).storedFiles ({ tone, copy });
        ASSERT_EQ (found.size(), 2u);
        EXPECT_EQ (found[0].getFullPathName(), path (entry.expected));
        EXPECT_EQ (found[1], copy);
    }
}
