#include "ShellTestSupport.h"
#include "support/StrictJson.h"
#include <zov_common/utilities/PluginJsonText.h>
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranCollectionImport.h"
#include "library/exchange/SolvaranLibraryTransfer.h"
#include "mix/sharing/SolvaranMixShare.h"
#include "model/mix/SolvaranMixDocument.h"
#include "support/LibraryFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace solvaran::test;

// A title may hold any character: tags written by other programs carry bells, tabs and line
// separators, and file names may too. Every JSON file and report the program writes must still be
// JSON that a strict reader (anything but the framework's own lenient one) takes, with the text whole.

namespace
{
    /** Every control character a text can hold (it ends at U+0000), DEL, a quote, a backslash, a
        line separator and a character beyond U+FFFF, in a title. */
    juce::String awkwardTitle()
    {
        juce::String text ("Title ");

        for (juce::juce_wchar c = 1; c < 0x20; ++c)
            text += juce::String::charToString (c);

        return text + juce::String::charToString (0x7f) + "\"\\" + juce::String::charToString (0x2028)
             + juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7") + " end";
    }

    /** What every writer keeps of the title: identities and names turn tab, line feed and carriage
        return into blanks, so the part after them. */
    juce::String keptPart (const juce::String& title)
    {
        return title.fromLastOccurrenceOf ("\r", false, false);
    }

    /** Whether a string anywhere in the value holds the text. */
    bool holdsText (const juce::var& value, const juce::String& text)
    {
        if (value.isString())
            return value.toString().contains (text);

        if (const auto* array = value.getArray())
            return std::any_of (array->begin(), array->end(), [&] (const juce::var& v) { return holdsText (v, text); });

        if (auto* object = value.getDynamicObject())
            for (const auto& member : object->getProperties())
                if (member.name.toString().contains (text) || holdsText (member.value, text))
                    return true;

        return false;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** A library of one track whose file name, title and artist hold the text, made by the
        program's own scan of a real FLAC file so that the tags go the way a user's do. */
    struct TaggedLibrary
    {
        explicit TaggedLibrary (const juce::String& text)
        {
            juce::String error;
            music.createDirectory();
            track = music.getChildFile (text.removeCharacters ("/\\") + ".flac");

            if (! writeAudioFixture (track, FixtureFormat::flac, makeMusic (44100.0, 2.0), 44100.0, error)
                || ! writeAudioTags (track, { { "TITLE", text }, { "ARTIST", text } }, error))
                problem = error;
        }

        TempFolder folder;
        juce::File music = folder.file ("music"), database = folder.file ("library.sqlite"), track;
        juce::String problem;
    };
}

TEST (JsonOutputEndToEnd, EveryWriterOfJsonWritesATitleWithControlCharactersAsStrictJson)
{
    const auto title = awkwardTitle();
    TaggedLibrary library (title);
    ASSERT_TRUE (library.problem.isEmpty()) << library.problem;
    const auto& folder = library.folder;

    // The scan that fills the library is the first writer: its report.
    const auto runMode = [&] (const juce::StringArray& arguments, const juce::String& outputName)
    {
        juce::String output, errors;
        const auto exitCode = runApplication (folder.path(), arguments, output, errors);
        EXPECT_EQ (exitCode, 0) << output << errors;
        return bytesOf (folder.file (outputName));
    };

    const auto scanReport = runMode ({ "--solvaran-scan", "--solvaran-scan-db=" + library.database.getFullPathName(),
                                       "--solvaran-scan-path=" + library.music.getFullPathName(), "--solvaran-scan-output=scan.json" },
                                     "scan.json");
    ASSERT_EQ (queryRows (library.database, "select count(*) from tracks where status='ok'"), texts ({ "1" }));

    const struct
    {
        const char* writer;
        std::function<juce::MemoryBlock()> write;
    } writers[] = {
        { "scan report", [&] { return scanReport; } },
        { "detection report", [&] {
              return runMode ({ "--solvaran-detect", "--solvaran-detect-path=" + library.track.getFullPathName(),
                                "--solvaran-detect-output=detect.json" }, "detect.json");
          } },
        { "library listing", [&] {
              return runMode ({ "--solvaran-library", "--solvaran-library-db=" + library.database.getFullPathName(),
                                "--solvaran-library-output=listing.json" }, "listing.json");
          } },
        { "stored identity of the track row", [&] {
              return bytesOf (queryRows (library.database, "select identity_json from tracks")[0]);
          } },
        { "metadata backup", [&] {
              const auto file = folder.file ("Solvaran DJ Library.json");
              EXPECT_EQ (SolvaranLibrary::exportMetadata (library.database, file, {}).error, "");
              return bytesOf (file);
          } },
        { "portable collection", [&] {
              const auto file = folder.file ("crate.sdjcollection");
              EXPECT_EQ (SolvaranLibrary::exportCollection (library.database, file, "Crate", {}, {}, {}).error, "");
              return bytesOf (file);
          } },
        { "stored track of an imported collection", [&] {
              const auto receiver = folder.file ("receiver.sqlite");
              EXPECT_EQ (SolvaranLibrary::importCollection (receiver, folder.file ("crate.sdjcollection"), {}).error, "");
              return bytesOf (queryRows (receiver, "select metadata_json from remote_collection_tracks")[0]);
          } },
        { "Mix document", [&] {
              SolvaranMixDocument mix;
              mix.name = title;
              const auto file = folder.file ("mixes/set.sdjmix");
              EXPECT_EQ (SolvaranMixDocument::saveFile (file, mix), "");
              return bytesOf (file);
          } },
        { "share file", [&] {
              SolvaranMixShare::Snapshot snapshot;
              snapshot.title = title;
              const auto file = folder.file ("set.sdjshare");
              EXPECT_EQ (SolvaranMixShare::exportFile (snapshot, file, false), "");
              return bytesOf (file);
          } },
    };

    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.writer);
        const auto bytes = w.write();
        ASSERT_GT (bytes.getSize(), 0u);
        EXPECT_EQ (strictJsonProblem (bytes), "") << bytes.toString();

        juce::var read;
        ASSERT_TRUE (parseOutsideJson (bytes.toString(), read).wasOk());
        EXPECT_TRUE (holdsText (read, keptPart (title))) << bytes.toString();
    }
}

// What the framework's writer stored before ("\a" for U+0007) reads as what is written now does.
TEST (JsonOutputEndToEnd, FilesAndRowsWrittenBeforeWithTheFrameworksEscapesStillRead)
{
    const auto title = awkwardTitle();
    TempFolder folder;
    const auto frameworkText = [] (const juce::var& value, bool oneLine) { return juce::JSON::toString (value, oneLine, 15); };
    ASSERT_TRUE (frameworkText (juce::var (title), true).contains ("\\a"));

    // A Mix document, saved now and as before.
    SolvaranMixDocument mix;
    mix.name = title;
    const auto mixFile = folder.file ("new.sdjmix"), oldMixFile = folder.file ("old.sdjmix");
    ASSERT_EQ (SolvaranMixDocument::saveFile (mixFile, mix), "");
    ASSERT_TRUE (oldMixFile.replaceWithText (frameworkText (SolvaranMixDocument::toJson (mix), true) + "\r\n"));
    const auto loaded = SolvaranMixDocument::loadFile (mixFile), oldLoaded = SolvaranMixDocument::loadFile (oldMixFile);
    EXPECT_EQ (oldLoaded.error, "");
    EXPECT_EQ (oldLoaded.document.name, loaded.document.name);
    EXPECT_TRUE (oldLoaded.document.name.endsWith (juce::String::fromUTF8 ("\"\\ \xf0\x9f\x8e\xa7 end")))   // a name is one line
        << oldLoaded.document.name;

    // A track row's stored identity, rewritten as before.
    const auto database = folder.file ("old.sqlite");
    ASSERT_TRUE (SolvaranLibrary::upsertTracks (database, { makeLibraryTrack ("/music/a.flac", hashOf ('a')) }).succeeded());
    TrackIdentity identity;
    identity.title = title;
    const auto storeIdentity = [&] (const juce::String& json)
    {
        execSql (database, "update tracks set identity_json='" + json.replace ("'", "''") + "'");
        SolvaranLibrary::Query query;
        query.databasePath = database.getFullPathName();
        const auto listed = SolvaranLibrary::queryTracks (query);
        EXPECT_EQ (listed.tracks.size(), 1u) << listed.error;
        return listed.tracks.empty() ? juce::String() : listed.tracks[0].identity.title;
    };
    const auto titleNow = storeIdentity (writeJsonText (identity.toJson(), { false }));
    EXPECT_TRUE (titleNow.contains (keptPart (title)));
    EXPECT_EQ (storeIdentity (frameworkText (identity.toJson(), false)), titleNow);

    // A metadata backup of that library, rewritten as before, imports the same title.
    const auto backup = folder.file ("old backup.json");
    ASSERT_EQ (SolvaranLibrary::exportMetadata (database, backup, {}).error, "");
    juce::var document;
    ASSERT_TRUE (readOutsideJsonFile (backup, document).wasOk());
    ASSERT_TRUE (backup.replaceWithText (frameworkText (document, true) + "\r\n"));
    const auto restored = folder.file ("restored.sqlite");
    ASSERT_EQ (SolvaranLibrary::importMetadata (restored, backup, {}).error, "");
    SolvaranLibrary::Query query;
    query.databasePath = restored.getFullPathName();
    const auto restoredTracks = SolvaranLibrary::queryTracks (query);
    ASSERT_EQ (restoredTracks.tracks.size(), 1u) << restoredTracks.error;
    EXPECT_EQ (restoredTracks.tracks[0].identity.title, titleNow);
}
