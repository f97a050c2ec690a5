/*
 * Tests how a drag of tracks turns into local files that another program can take. A staging
 * object looks up each reference of the drag description, fetches the audio through the client
 * into a session folder of its own, and returns the paths or an error text. A fixture runs a real
 * agent and a connected client in this process, so the staged bytes can be compared with the
 * source files. The staging root is one fixed path per user, shared by the tests, so they plant
 * folders, locks and links there before they create a staging object and clear them away
 * afterwards.
 */
#include "agent/support/AgentTestPeers.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "agent/stream/SolvaranAgentDragStaging.h"

#include <sys/file.h>
#include <sys/stat.h>

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;
using Staging = SolvaranAgentDragStaging;

namespace
{
    /** An agent serving generated tracks, a connected client holding their snapshot, and the
        window's agent track index (reference -> entry). */
    struct ServedLibrary
    {
        // The audio files and the listing must exist before the agent starts, and the client needs
        // the agent's bound port, so the order of these steps matters.
        ServedLibrary()
        {
            for (int i = 0; i < 3; ++i)
            {
                auto track = makeLibraryTrack (i, music.path());
                // The lengths differ, 3000, 3100 and 3200, so a track staged in another's place
                // fails the content comparison.
                writeWavTrack (juce::File (track.path), 3000 + i * 100);
                tracks.push_back (track);
            }

            source->setListing (listingOf (tracks));
            SolvaranLibraryAgent::Options options;
            // Port 0 lets the system pick a free port, which is read back below through
            // getBoundPort().
            options.port = 0;
            options.source = source;
            agent = std::make_unique<SolvaranLibraryAgent> (options);
            client = std::make_unique<SolvaranLibraryAgentClient> (quickClientOptions (agent->getBoundPort()));
            client->requestLibrary (KeyModel::zovModal, {}, false);
            // A constructor cannot use ASSERT_ macros, since they return from the function, so a
            // missing snapshot is recorded and the test runs on.
            EXPECT_TRUE (client->waitForSnapshot (1).has_value());
        }

        // The returned function keeps a pointer to this fixture, so the fixture must outlive the
        // staging object that holds it. References match only on the exact path.
        Staging::TrackLookup lookup()
        {
            return [this] (const juce::String& reference) -> std::optional<SolvaranAgentTrackEntry>
            {
                ++lookups;
                for (const auto& track : tracks)
                    if (track.path == reference)
                        return SolvaranAgentTrackEntry { track.portableId, track.fileName };
                return std::nullopt;
            };
        }

        // Builds a well-formed agent drag: the tag first, then the references, so drag ({ "/a.wav"
        // }) gives [tag, "/a.wav"].
        juce::var drag (std::initializer_list<juce::String> references)
        {
            juce::Array<juce::var> elements;
            elements.add (Staging::dragDescriptionTag);
            for (const auto& r : references)
                elements.add (r);
            return elements;
        }

        // Members are destroyed in reverse order: the client goes before the agent it is connected
        // to, and the folder of audio files goes after both.
        TempFolder music;
        std::vector<SolvaranLibrary::Track> tracks;
        std::shared_ptr<GeneratedSource> source = std::make_shared<GeneratedSource>();
        std::unique_ptr<SolvaranLibraryAgent> agent;
        std::unique_ptr<SolvaranLibraryAgentClient> client;
        int lookups = 0;
    };

    // Adds no tag, unlike drag(), which suits malformed agent drags and the plain path lists used
    // without a client.
    juce::var varList (std::initializer_list<juce::String> texts)
    {
        juce::Array<juce::var> elements;
        for (const auto& text : texts)
            elements.add (text);
        return elements;
    }

    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    // If stat fails, the zeroed struct gives 0, which fails a comparison with 0700.
    mode_t modeOf (const juce::File& folder)
    {
        struct stat info {};
        stat (folder.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }
}

TEST (AgentDragStaging, StagesEachTrackOnceIntoAPrivateFolderAndRemovesItAfterwards)
{
    ServedLibrary library;
    juce::File stagingFolder;

    {
        // The inner block ends the staging object's life before the fixture's, so the removal of
        // its folder can be checked afterwards.
        Staging staging (library.client.get(), library.lookup());
        const auto& a = library.tracks[0];
        const auto& b = library.tracks[1];

        juce::StringArray files;
        // Four references give two files: the repeated path is staged once, and the unknown one is
        // skipped without failing the drag. Order follows first mention.
        ASSERT_EQ (staging.stageAgentTracksForDrag (library.drag ({ a.path, b.path, a.path, "/not/in/the/index.wav" }), files), "");
        ASSERT_EQ (files.size(), 2);
        EXPECT_EQ (juce::File (files[0]).getFileName(), a.fileName);
        EXPECT_EQ (contentOf (juce::File (files[0])), contentOf (juce::File (a.path)));
        EXPECT_EQ (contentOf (juce::File (files[1])), contentOf (juce::File (b.path)));

        stagingFolder = staging.getStagingFolder();
        EXPECT_TRUE (stagingFolder.isAChildOf (Staging::userStagingRoot()));
        EXPECT_EQ (modeOf (Staging::userStagingRoot()), 0700u);
        EXPECT_EQ (Staging::userStagingRoot().getParentDirectory().getFileName(), "ZOV Solvaran DJ Track Drag");

        // Staged again without the agent: the file is reused, not fetched.
        library.client.reset();
        juce::StringArray again;
        ASSERT_EQ (staging.stageAgentTracksForDrag (library.drag ({ a.path }), again), "");
        EXPECT_EQ (again, juce::StringArray (files[0]));

        juce::File single;
        // The single-track call shares what the drag has staged: with the client gone, b can only
        // come back as the path already held for it.
        EXPECT_EQ (staging.stageTrackForDrag ({ b.portableId, b.fileName }, single), "");
        EXPECT_EQ (single.getFullPathName(), files[1]);
    }

    EXPECT_FALSE (stagingFolder.exists());
}

TEST (AgentDragStaging, RefusesInvalidDragsAndNamesFilesSafely)
{
    ServedLibrary library;
    Staging staging (library.client.get(), library.lookup());
    const auto& track = library.tracks[2];

    struct Case { const char* name; juce::var description; juce::String error; };
    // The first three are refused for their shape; the last is well formed, but none of its
    // references resolves.
    const Case refusals[] = {
        { "another tag", varList ({ "files", track.path }), Staging::invalidDragText },
        { "the tag alone", varList ({ Staging::dragDescriptionTag }), Staging::invalidDragText },
        { "not a list", juce::var (track.path), Staging::invalidDragText },
        { "nothing in the index", library.drag ({ "/a.wav", "/b.wav" }), Staging::noTracksText },
    };

    for (const auto& c : refusals)
    {
        // Filled beforehand to prove that a refusal clears the caller's list instead of leaving
        // old paths in it.
        juce::StringArray files { "stale" };
        EXPECT_EQ (staging.stageAgentTracksForDrag (c.description, files), c.error) << c.name;
        EXPECT_TRUE (files.isEmpty()) << c.name;
    }

    struct Name { juce::String given; juce::String staged; };
    // Separators and reserved characters are dropped while dots stay, so "../../escape.wav" keeps
    // its four dots and becomes one plain file name. Names that are empty or mean a folder get the
    // fallback name.
    const Name names[] = {
        { "", "Solvaran DJ Track" },
        { "..", "Solvaran DJ Track" },
        { ".", "Solvaran DJ Track" },
        { "../../escape.wav", "....escape.wav" },
        { "a:b?c.wav", "abc.wav" },
    };

    for (const auto& n : names)
    {
        juce::File file;
        // The suffixed id is not in the agent's listing, so the request fails whatever the name
        // is.
        SolvaranAgentTrackEntry entry { track.portableId + "-" + n.given, n.given };
        EXPECT_EQ (staging.stageTrackForDrag (entry, file), "The requested Solvaran DJ track is not available") << n.given;
        EXPECT_EQ (file, juce::File());
    }

    // The names are checked on a served track as well, one fresh entry id per name.
    for (const auto& n : names)
    {
        auto served = track;
        // Staging reuses a file by its entry id, so a repeated id would return the file staged
        // under an earlier name.
        served.portableId = "named-" + juce::String (juce::String (n.given).hashCode());
        served.fileName = n.given.isEmpty() ? juce::String ("x.wav") : n.given;
        // Only id and name change in the copy, so the agent still serves the audio at track.path,
        // which the content check below relies on.
        library.source->setListing (listingOf ({ served }));
        library.agent->notifyLibraryChanged();
        ASSERT_TRUE (library.client->waitForSnapshot (2).has_value());

        juce::File file;
        ASSERT_EQ (staging.stageTrackForDrag ({ served.portableId, n.given }, file), "") << n.given;
        EXPECT_EQ (file.getFileName(), n.staged);
        EXPECT_TRUE (file.isAChildOf (staging.getStagingFolder()));
        EXPECT_EQ (contentOf (file), contentOf (juce::File (track.path)));
    }

    // A failed open leaves no subfolder behind.
    EXPECT_EQ (staging.getStagingFolder().findChildFiles (juce::File::findDirectories, false).size(), (int) std::size (names));
}

TEST (AgentDragStaging, RemovesOnlyThisUsersStaleFoldersWhoseOwnerIsGone)
{
    const auto root = Staging::userStagingRoot();
    ASSERT_TRUE (root.createDirectory());

    const auto stale = root.getChildFile ("0123456789abcdef0123456789abcdef-dead");
    const auto busy = root.getChildFile ("fedcba9876543210fedcba9876543210-busy");
    stale.getChildFile ("x").createDirectory();
    busy.getChildFile ("y").createDirectory();
    stale.getChildFile ("x/track.wav").replaceWithText ("audio");

    // Another process's live session holds its lock.
    const auto busyLock = root.getChildFile (busy.getFileName() + ".lock");
    // A session's lock is a file beside its folder, named after it. flock belongs to the open file
    // description, so this handle conflicts with another open even within the same process and can
    // stand in for a foreign session.
    const auto lockHandle = open (busyLock.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ (flock (lockHandle, LOCK_EX | LOCK_NB), 0);

    // Another user's folder of the same kind is never looked at.
    const auto otherUser = root.getParentDirectory().getChildFile ("4242");
    otherUser.getChildFile ("0123456789abcdef0123456789abcdef-other").createDirectory();

    {
        Staging withoutClient (nullptr, {});
        EXPECT_TRUE (stale.exists());   // no client: nothing is staged, nothing is cleaned
    }

    ServedLibrary library;
    // Cleaning happens on construction, so the checks follow without a staging call. The stale
    // folder has no lock held and goes, contents included.
    Staging staging (library.client.get(), library.lookup());
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (busy.exists());
    EXPECT_TRUE (otherUser.getChildFile ("0123456789abcdef0123456789abcdef-other").exists());

    // This process's own session stays while its staging lives.
    juce::File file;
    ASSERT_EQ (staging.stageTrackForDrag ({ library.tracks[0].portableId, "own.wav" }, file), "");
    // Constructing a second object runs the cleaning again, now with the first session's folder
    // present.
    Staging second (library.client.get(), library.lookup());
    EXPECT_TRUE (file.existsAsFile());

    // Closing the descriptor releases the lock. The folders made by hand are then removed here,
    // since staging leaves them alone.
    close (lockHandle);
    otherUser.deleteRecursively();
    busy.deleteRecursively();
    busyLock.deleteFile();
}

TEST (AgentDragStaging, WithoutAClientDragsTheExistingLocalFiles)
{
    TempFolder folder;
    const auto present = writeWavTrack (folder.file ("present.wav"), 100);
    Staging staging (nullptr, {});

    juce::StringArray files;
    // Without a client the elements are plain paths and carry no tag. Missing and relative ones
    // are dropped as long as one existing file remains.
    EXPECT_EQ (staging.stageAgentTracksForDrag (varList ({ present.getFullPathName(), "/missing.wav", "relative.wav" }),
                                                files), "");
    EXPECT_EQ (files, juce::StringArray (present.getFullPathName()));

    // The list still holds the previous result, so this also shows that a failure empties it.
    EXPECT_EQ (staging.stageAgentTracksForDrag (varList ({ "/missing.wav" }), files), Staging::noFilesText);
    EXPECT_TRUE (files.isEmpty());
    EXPECT_EQ (staging.getStagingFolder(), juce::File());
}

// The shared folder above this user's staging folder lives in the temporary folder, where anyone
// can make it first: staging goes ahead only when nobody else can move this user's folder away
// or put another in its place, and never follows a link planted there.
TEST (AgentDragStaging, StagesOnlyBelowFoldersNobodyElseCanChange)
{
    const auto root = Staging::userStagingRoot();
    const auto shared = root.getParentDirectory();
    const auto elsewhere = shared.getSiblingFile ("elsewhere");
    ServedLibrary library;

    struct Case
    {
        const char* name;
        std::function<bool()> prepare;   // false: the case cannot be set up by this user
        bool stages;
    };

    // The second case is repaired to mode 01777 because this user owns the folder. The third is
    // refused despite that same mode, since a folder's owner can rename entries in it even with
    // the sticky bit set.
    const Case cases[] = {
        { "shared folder made by this process", [&] { return true; }, true },
        { "shared folder of this user, open to all without the sticky bit",
          [&] { return shared.createDirectory().wasOk() && chmod (shared.getFullPathName().toRawUTF8(), 0777) == 0; }, true },
        { "shared folder of another user",
          [&] { return geteuid() == 0 && shared.createDirectory().wasOk()
                       && chmod (shared.getFullPathName().toRawUTF8(), 01777) == 0
                       && chown (shared.getFullPathName().toRawUTF8(), otherUserId, otherUserId) == 0; }, false },
        { "this user's folder is a link to another folder",
          [&] { return shared.createDirectory().wasOk() && elsewhere.createDirectory().wasOk()
                       && symlink (elsewhere.getFullPathName().toRawUTF8(), root.getFullPathName().toRawUTF8()) == 0; }, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts with neither folder present; a leftover user folder would make the
        // symlink call fail.
        shared.deleteRecursively();
        elsewhere.deleteRecursively();

        if (! c.prepare())
        {
            std::cout << "[ skipped  ] " << c.name << " (needs root)\n";
            continue;
        }

        Staging staging (library.client.get(), library.lookup());
        juce::File file;
        const auto error = staging.stageTrackForDrag ({ library.tracks[0].portableId, "one.wav" }, file);

        if (c.stages)
        {
            EXPECT_EQ (error, "") << c.name;
            EXPECT_TRUE (file.existsAsFile()) << c.name;

            // The shared folder ends up sticky and open to all, this user's folder private.
            struct stat info {};
            // lstat does not follow links, so a link standing in for the folder would not pass
            // with its target's mode.
            ASSERT_EQ (lstat (shared.getFullPathName().toRawUTF8(), &info), 0) << c.name;
            EXPECT_EQ (info.st_mode & 07777, 01777u) << c.name;
            ASSERT_EQ (lstat (root.getFullPathName().toRawUTF8(), &info), 0) << c.name;
            EXPECT_EQ (info.st_mode & 07777, 0700u) << c.name;
        }
        else
        {
            EXPECT_EQ (error, Staging::sessionFailedText) << c.name;
            EXPECT_EQ (staging.getStagingFolder(), juce::File()) << c.name;
            // Nothing may have been written through the planted link into its target.
            EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << c.name;
        }
    }

    shared.deleteRecursively();
    elsewhere.deleteRecursively();
}
