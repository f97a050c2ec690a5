/*
 * Tests both directions of track drag and drop: which incoming files are accepted and held until
 * taken, and what a drag of selected Library rows carries. An outgoing drag takes one of two
 * routes, depending on the track store. Without a client, the description is a plain list of the
 * existing files' paths. With an agent's client, it is a tag followed by the original paths, which
 * stageTracksForDrag then turns into copies for the host. The store is filled by rebuild before a
 * description is requested, and on the agent route the snapshot has to arrive before that.
 */
#include "agent/support/AgentTestPeers.h"
#include "agent/server/SolvaranLibraryAgent.h"
#include "ui/library/SolvaranTrackDragAndDrop.h"

#include <gtest/gtest.h>

using namespace solvaran::test;
namespace Drag = SolvaranTrackDragAndDrop;

namespace
{
    // A void description is not an array and so gives an empty list.
    juce::StringArray textsOf (const juce::var& description)
    {
        juce::StringArray list;

        if (const auto* items = description.getArray())
            for (const auto& item : *items)
                list.add (item.toString());

        return list;
    }

    /** Rows as the Library shows them: local tracks in a folder, one shared-collection track and
        one row without a path; rows 0, 1 and 2 are selected. */
    struct Rows
    {
        explicit Rows (const juce::File& folder)
        {
            for (int i = 0; i < 3; ++i)
            {
                auto track = makeLibraryTrack (i, folder);
                writeWavTrack (juce::File (track.path), 2000 + i * 100);
                tracks.push_back (track);
            }

            // Inserting at index 1 moves the later local tracks down: rows 0, 2 and 3 are local,
            // row 1 is shared and row 4 is empty. A selection of the first three rows therefore
            // holds two draggable files and leaves the local row 3 out.
            tracks.insert (tracks.begin() + 1, makeSharedCollectionTrack (9));
            tracks.push_back ({});
        }

        std::function<bool (int)> firstThree() const { return [] (int row) { return row < 3; }; }

        std::vector<SolvaranLibrary::Track> tracks;
    };
}

TEST (TrackDragAndDrop, OnlyFoldersAndSupportedAudioFilesAreWorthDropping)
{
    TempFolder folder;
    folder.file ("a.FLAC").replaceWithText ("x");
    folder.file ("notes.txt").replaceWithText ("x");
    folder.file ("sub").createDirectory();

    // One acceptable entry is enough, so the folder carries notes.txt along. The extension is
    // matched without regard to case and the content is not examined, as a.FLAC holds only an x. A
    // supported extension does not help a missing or relative path.
    const struct
    {
        juce::StringArray paths;
        bool accepted;
    } cases[] = {
        { { folder.file ("sub").getFullPathName(), folder.file ("notes.txt").getFullPathName() }, true },
        { { folder.file ("notes.txt").getFullPathName() }, false },
        { { folder.file ("a.FLAC").getFullPathName() }, true },
        { { folder.file ("missing.wav").getFullPathName() }, false },
        { { "relative.wav", "" }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Drag::isSupportedAudioFileDrag (c.paths), c.accepted) << c.paths.joinIntoString (", ");
}

TEST (TrackDragAndDrop, DroppedFilesWaitForTheWindowsUpdateOnlyInTheApplication)
{
    TempFolder folder;
    folder.file ("a.wav").replaceWithText ("x");
    const juce::StringArray files { folder.file ("a.wav").getFullPathName(), folder.path().getFullPathName() };

    Drag::DropTarget application (true);
    EXPECT_TRUE (application.isInterestedInFileDrag (files));
    EXPECT_TRUE (application.fileDragEnter());
    EXPECT_TRUE (application.isFileDragOver());
    EXPECT_TRUE (application.filesDropped (files));
    // A second drop before the first is taken adds to the waiting list; the repeated file leaves
    // it at two entries in their first order.
    EXPECT_TRUE (application.filesDropped ({ files[0] }));
    EXPECT_FALSE (application.isFileDragOver());
    // Taking the files also empties the list, so one drop cannot be handled twice.
    EXPECT_EQ (application.takePendingFiles(), files) << "exact duplicates are dropped";
    EXPECT_TRUE (application.getPendingFiles().isEmpty());

    Drag::DropTarget plugIn (false);
    EXPECT_FALSE (plugIn.isInterestedInFileDrag (files));
    EXPECT_FALSE (plugIn.fileDragEnter());
    EXPECT_FALSE (plugIn.isFileDragOver()) << "no drop hint in the plug-in";
    EXPECT_FALSE (plugIn.filesDropped (files));
    EXPECT_TRUE (plugIn.getPendingFiles().isEmpty());
}

TEST (TrackDragAndDrop, TheApplicationDragsTheSelectedRowsFiles)
{
    TempFolder folder;
    Rows rows (folder.path());
    // With no client, rebuild indexes nothing and the drag works from the paths on disk.
    SolvaranAgentTrackStore store (nullptr);
    store.rebuild (rows.tracks);
    EXPECT_EQ (store.size(), 0u) << "the application needs no agent index";

    const auto description = Drag::getDragSourceDescription (rows.tracks, rows.firstThree(), store);
    EXPECT_EQ (textsOf (description), juce::StringArray (rows.tracks[0].path, rows.tracks[2].path))
        << "the shared track has no file to drag";

    // Deleting the file after the rebuild shows that the disk is consulted at the time of the
    // call: of three paths, the deleted one and the repeat go, leaving one.
    juce::File (rows.tracks[0].path).deleteFile();
    EXPECT_EQ (textsOf (Drag::collectDragFilePaths ({ rows.tracks[0].path, rows.tracks[2].path, rows.tracks[2].path })),
               juce::StringArray (rows.tracks[2].path));
    // The result is void and not an empty array, which JUCE's list models take as no drag.
    EXPECT_TRUE (Drag::collectDragFilePaths ({ rows.tracks[0].path }).isVoid());

    EXPECT_TRUE (store.isTrackAvailable (rows.tracks[2].path));
    EXPECT_FALSE (store.isTrackAvailable (rows.tracks[0].path));
}

TEST (TrackDragAndDrop, FileUrisEscapeEverythingButUnreservedCharactersAndSlashes)
{
    // Each UTF-8 byte is escaped on its own in upper-case hex, so ü, the bytes C3 BC, becomes
    // %C3%BC. A percent sign already in a name is escaped too: %2F turns into %252F and cannot be
    // read back as a slash.
    const struct
    {
        juce::String path;
        const char* uri;
    } cases[] = {
        { "/music/plain-name_v1.0~x.wav",                    "file:///music/plain-name_v1.0~x.wav" },
        { "/music/Track #1 100% Pure.wav",                   "file:///music/Track%20%231%20100%25%20Pure.wav" },
        { "/music/a?b&c=d;e+f,g'h!(F#m)@:*$[x].wav",         "file:///music/a%3Fb%26c%3Dd%3Be%2Bf%2Cg%27h%21%28F%23m%29%40%3A%2A%24%5Bx%5D.wav" },
        { juce::String::fromUTF8 ("/m\xc3\xbcsik/\xe6\x9d\xb1\xe4\xba\xac \xd0\x96.wav"),
                                                              "file:///m%C3%BCsik/%E6%9D%B1%E4%BA%AC%20%D0%96.wav" },
        { "/music/tab\tand\\back%2F.wav",                    "file:///music/tab%09and%5Cback%252F.wav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Drag::fileUri (c.path), juce::String (c.uri)) << c.path;
}

TEST (TrackDragAndDrop, ThePlugInOffersStagedCopiesOfTheAgentsTracks)
{
    TempFolder music;
    Rows rows (music.path());
    std::vector<SolvaranLibrary::Track> served;

    for (const auto& track : rows.tracks)
        if (track.path.isNotEmpty())
            served.push_back (track);

    auto source = std::make_shared<GeneratedSource>();
    source->setListing (listingOf (served));
    SolvaranLibraryAgent::Options options;
    // Port 0 lets the system pick a free port; the client learns the real one from getBoundPort.
    options.port = 0;
    options.source = source;
    SolvaranLibraryAgent agent (options);
    SolvaranLibraryAgentClient client (quickClientOptions (agent.getBoundPort()));
    client.requestLibrary (KeyModel::zovModal, {}, false);
    // The request is answered asynchronously, and the store can match rows to track ids only once
    // a snapshot has arrived.
    ASSERT_TRUE (client.waitForSnapshot (1).has_value());

    // The store keeps a pointer to the client, so the client is declared first and destroyed after
    // it.
    SolvaranAgentTrackStore store (&client);
    store.rebuild (rows.tracks);
    EXPECT_EQ (store.findTrackId (rows.tracks[0].pathAliases[0])->trackId, rows.tracks[0].portableId) << "aliases lead to the track";
    EXPECT_FALSE (store.findTrackId (rows.tracks[1].referenceKey()).has_value()) << "shared tracks are not served";

    const auto description = Drag::getDragSourceDescription (rows.tracks, rows.firstThree(), store);
    EXPECT_EQ (textsOf (description), juce::StringArray (SolvaranAgentDragStaging::dragDescriptionTag,
                                                         rows.tracks[0].path, rows.tracks[2].path));

    juce::StringArray files;
    // An empty return text means success; the staged files come back in the order of the
    // description.
    ASSERT_EQ (store.stageTracksForDrag (description, files), "");
    ASSERT_EQ (files.size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        const juce::File staged (files[i]);
        // Item 0 of the description is the tag, so staged file 0 belongs to item 1.
        const juce::File original (description[i + 1].toString());
        EXPECT_NE (staged, original) << "the host gets a copy, not the application's file";
        EXPECT_EQ (staged.getFileName(), original.getFileName());
        EXPECT_EQ (contentOf (staged), contentOf (original));
    }

    // Unknown references are left out; with nothing known there is nothing to drag.
    EXPECT_TRUE (Drag::getTrackDragDescription ({ "/elsewhere/x.wav" }, store).isVoid());
}

TEST (TrackDragAndDrop, ADisconnectedPlugInStartsNoDrag)
{
    TempFolder music;
    Rows rows (music.path());
    // Nothing listens on this port, so no snapshot arrives and the store knows no tracks.
    SolvaranLibraryAgentClient client (quickClientOptions (unusedPort()));
    SolvaranAgentTrackStore store (&client);
    store.rebuild (rows.tracks);

    EXPECT_TRUE (Drag::getDragSourceDescription (rows.tracks, rows.firstThree(), store).isVoid());
    // Row 0's file does exist on disk: with a client, availability follows what the agent serves,
    // unlike in the application.
    EXPECT_FALSE (store.isTrackAvailable (rows.tracks[0].path));
}
