#include "ApplicationProcessSupport.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "library/exchange/SolvaranM3uExport.h"
#include "library/exchange/SolvaranPlaylistImport.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/stores/SolvaranLibraryGroups.h"
#include "model/mix/SolvaranMixDocument.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

// Characters beyond U+FFFF (emoji above all) are common in a DJ's file names and tags. The
// framework's JSON writer stores them as escaped surrogate pairs; every reader must give back the
// one character, or the listing is not UTF-8 and the plug-in refuses the whole library.
namespace
{
    const juce::String emoji = juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80");        // U+1F600
    const juce::String headphones = juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa7");   // U+1F3A7
    const juce::String title = "Emoji " + emoji + " Title";
    const juce::String artist = "DJ " + headphones;

    bool holdsBytes (const juce::MemoryBlock& block, const juce::String& text)
    {
        const std::string_view bytes (static_cast<const char*> (block.getData()), block.getSize());
        return bytes.find (text.toRawUTF8()) != std::string_view::npos;
    }

    std::vector<SolvaranLibrary::Track> listedTracks (const juce::File& database)
    {
        SolvaranLibrary::Query query;
        query.databasePath = database.getFullPathName();
        auto listed = SolvaranLibrary::readLocalTracks (query, StoredJsonReading::read, 1);
        EXPECT_TRUE (listed.error.isEmpty()) << listed.error;
        return listed.tracks;
    }
}

TEST (UnicodeTextEndToEnd, AnEmojiInTagsAndFileNameStaysWholeFromTheScanToListingSnapshotAndExports)
{
    TempFolder folder;
    const ApplicationProcess::Environment environment { folder.path(), freeLocalPort(), {} };
    ASSERT_NE (environment.agentPort, 0);
    const auto library = folder.file (".config/ZOV Solvaran DJ/solvaran-dj.sqlite");

    // A real FLAC file, named and tagged as a user has it.
    const auto music = folder.file ("music " + headphones);
    const auto track = music.getChildFile (title + ".flac");
    ASSERT_TRUE (music.createDirectory());
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (track, FixtureFormat::flac, makeMusic (44100.0, 3.0), 44100.0, error)) << error;
    ASSERT_TRUE (writeAudioTags (track, { { "TITLE", title }, { "ARTIST", artist } }, error)) << error;

    // The batch scanner, as the user runs it; its report is the framework's JSON.
    juce::String output, errors;
    ASSERT_EQ (runCommand (ApplicationProcess::command (environment, { "--solvaran-scan", "--solvaran-scan-db=" + library.getFullPathName(),
                                                                       "--solvaran-scan-path=" + music.getFullPathName(),
                                                                       "--solvaran-scan-output=scan.json" }),
                           output, errors),
               0)
        << output << errors;

    juce::var report;
    ASSERT_TRUE (readOutsideJsonFile (folder.file ("scan.json"), report).wasOk());
    EXPECT_EQ (report["tracks"][0]["path"].toString(), track.getFullPathName());
    EXPECT_EQ (report["tracks"][0]["identity"]["title"].toString(), title);
    EXPECT_EQ (report["tracks"][0]["identity"]["artist"].toString(), artist);

    // The listing, whole and searched by the emoji: UTF-8 throughout, the characters whole.
    for (const auto& search : juce::StringArray { "", emoji, headphones })
    {
        SCOPED_TRACE (search);
        juce::StringArray arguments { "--solvaran-library", "--solvaran-library-db=" + library.getFullPathName(),
                                      "--solvaran-library-output=listing.json" };

        if (search.isNotEmpty())
            arguments.add ("--solvaran-library-search=" + search);

        ASSERT_EQ (runCommand (ApplicationProcess::command (environment, arguments), output, errors), 0) << output << errors;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.file ("listing.json").loadFileAsData (bytes));
        EXPECT_EQ (validUtf8Prefix (bytes.getData(), bytes.getSize()), bytes.getSize());
        EXPECT_TRUE (holdsBytes (bytes, "\"title\": \"" + title + "\""));
        EXPECT_TRUE (holdsBytes (bytes, "\"artist\": \"" + artist + "\""));

        juce::var listing;
        ASSERT_TRUE (readOutsideJsonFile (folder.file ("listing.json"), listing).wasOk());
        ASSERT_EQ ((int) listing["trackCount"], 1);
        EXPECT_EQ (listing["tracks"][0]["fileName"].toString(), title + ".flac");
        EXPECT_EQ (listing["tracks"][0]["identity"]["title"].toString(), title);
    }

    // The library agent serves the library to a plug-in, which decodes every track.
    {
        ApplicationProcess application (environment, { "--library-agent" });
        ASSERT_TRUE (application.started());
        AgentPeer plugIn;
        ASSERT_TRUE (waitUntil ([&] { return plugIn.connectAndGreet (environment.agentPort); }, 20000)) << application.output();
        plugIn.sendMessage (SolvaranLibraryAgentProtocol::encodeSnapshotRequest ({ 5, KeyModel::zovModal, {} }));
        ASSERT_TRUE (waitUntil ([&] { return plugIn.snapshotRequestId == 5; }, 20000)) << application.output();

        const auto tracks = plugIn.lastSnapshotTracks();
        ASSERT_EQ (tracks.size(), 1u);
        EXPECT_EQ (tracks[0].path, track.getFullPathName());
        EXPECT_EQ (tracks[0].identity.title, title);
        EXPECT_EQ (tracks[0].identity.artist, artist);
    }

    // Exports read back: the metadata backup into a fresh library, and an M3U playlist.
    const auto backup = folder.file ("Solvaran DJ Library.json");
    ASSERT_TRUE (SolvaranLibrary::exportMetadata (library, backup, {}).error.isEmpty());
    const auto restored = folder.file ("restored.sqlite");
    const auto imported = SolvaranLibrary::importMetadata (restored, backup, {});
    ASSERT_TRUE (imported.error.isEmpty()) << imported.error;
    const auto restoredTracks = listedTracks (restored);
    ASSERT_EQ (restoredTracks.size(), 1u);
    EXPECT_EQ (restoredTracks[0].path, track.getFullPathName());
    EXPECT_EQ (restoredTracks[0].identity.title, title);
    EXPECT_EQ (restoredTracks[0].identity.artist, artist);

    const auto playlist = folder.file ("Set " + emoji + ".m3u8");
    ASSERT_EQ (SolvaranLibrary::writeM3uPlaylist (playlist, "Set " + emoji, { track.getFullPathName() }), juce::String());
    EXPECT_TRUE (playlist.loadFileAsString().contains ("#PLAYLIST:Set " + emoji));
    const auto parsed = parsePlaylistFile (playlist);
    EXPECT_TRUE (parsed.error.isEmpty()) << parsed.error;
    EXPECT_EQ (parsed.paths, juce::StringArray { track.getFullPathName() });

    // A playlist of another program names the file by its address, every byte escaped.
    juce::String address ("file://");

    for (auto* byte = track.getFullPathName().toRawUTF8(); *byte != 0; ++byte)
    {
        const auto c = (juce::uint8) *byte;
        const auto plain = (c < 0x80 && juce::CharacterFunctions::isLetterOrDigit ((char) c)) || c == '/';
        address << (plain ? juce::String::charToString ((juce::juce_wchar) c)
                          : "%" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2));
    }

    const auto foreign = folder.file ("foreign.m3u");
    ASSERT_TRUE (foreign.replaceWithText ("#EXTM3U\n" + address + "\n"));
    EXPECT_EQ (parsePlaylistFile (foreign).paths, juce::StringArray { track.getFullPathName() }) << address;

    // A Mix named after the track is saved with the name escaped and loads with it whole.
    SolvaranMixDocument mix;
    mix.name = "Set " + emoji;
    const auto mixFile = folder.file ("mixes/set.sdjmix");
    ASSERT_EQ (SolvaranMixDocument::saveFile (mixFile, mix), juce::String());
    const auto loaded = SolvaranMixDocument::loadFile (mixFile);
    ASSERT_TRUE (loaded.error.isEmpty()) << loaded.error;
    EXPECT_EQ (loaded.document.name, mix.name);
}

// A library that an earlier version stored half by half, which no window has opened (and so
// repaired) yet: the command line's search finds, and its listing shows, what the window shows
// after its repair (a group name and tags with the character whole), and the listing writes
// nothing to the library.
TEST (UnicodeTextEndToEnd, TheCommandLineReadsALibraryNotYetRepairedAsTheWindowShowsIt)
{
    TempFolder folder;
    const auto database = folder.file ("lib.sqlite");
    auto first = makeLibraryTrack ("/music/set/first.wav");
    first.identity.title = "x " + headphones + " y";
    const auto second = makeLibraryTrack ("/music/set/second.wav");
    const auto other = makeLibraryTrack ("/music/other.wav");
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { first, second, other }).succeeded());
    std::vector<SolvaranLibrary::Group> groups;
    juce::String error;
    ASSERT_TRUE (SolvaranLibrary::ensureNamedGroups (database, { headphones + " Crate" }, groups, error)) << error;
    ASSERT_TRUE (SolvaranLibrary::setGroupMembership (database, { first.path, second.path }, groups.at (0).id).succeeded());
    storeHeadphonesHalfByHalf (database);
    // Tags are stored as JSON, whose writer escapes the character; an earlier version stored its
    // halves as they were.
    for (const auto* escaped : { "\\ud83c\\udfa7", "\\uD83C\\uDFA7" })
        execSql (database, "update tracks set identity_json=cast(replace(cast(identity_json as blob),cast('" + juce::String (escaped)
                               + "' as blob),x'" + headphonesHalvesBytes + "') as text)");

    const auto halved = [&database] (const juce::String& table, const juce::String& column)
    {
        return queryValue (database, "select count(*) from " + table + " where instr(cast(" + column + " as blob),x'"
                                         + headphonesHalvesBytes + "')>0");
    };
    ASSERT_EQ (halved ("tracks", "identity_json"), "1");
    ASSERT_EQ (halved ("library_groups", "name"), "1");
    juce::MemoryBlock stored;
    ASSERT_TRUE (database.loadFileAsData (stored));

    const auto listed = [&] (const juce::String& search)
    {
        juce::StringArray arguments { "--solvaran-library", "--solvaran-library-db=lib.sqlite" };

        if (search.isNotEmpty())
            arguments.add ("--solvaran-library-search=" + search);

        juce::String output, errors;
        EXPECT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << errors;
        return juce::JSON::parse (output);
    };

    const struct { juce::String search; const char* found; } searches[] = {
        { headphones, "first.wav second.wav" },              // the group's name
        { headphones + " crate", "first.wav second.wav" },
        { "x " + headphones + " y", "first.wav" },           // the title
    };

    for (const auto& [search, found] : searches)
    {
        SCOPED_TRACE (search);
        const auto report = listed (search);
        juce::StringArray names;

        for (int i = 0; i < report["tracks"].size(); ++i)
            names.add (report["tracks"][i]["fileName"].toString());

        EXPECT_EQ (names.joinIntoString (" "), found);
    }

    const auto all = listed ({});
    ASSERT_EQ (all["tracks"].size(), 3);
    EXPECT_EQ (all["tracks"][0]["fileName"].toString(), "first.wav");
    EXPECT_EQ (all["tracks"][0]["identity"]["title"].toString(), first.identity.title);
    juce::MemoryBlock after;
    ASSERT_TRUE (database.loadFileAsData (after));
    EXPECT_TRUE (after == stored) << "the listing wrote to the library";
    EXPECT_FALSE (database.getSiblingFile ("lib.sqlite-wal").exists());
}
