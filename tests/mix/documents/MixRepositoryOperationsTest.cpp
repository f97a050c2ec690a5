/*
 * The tests run a Mix repository against a real folder: creating, saving, renaming, switching,
 * deleting, importing, exporting and keeping Mixes aside. Each Mix has a document file and a
 * history folder, and a catalog file lists the Mixes and remembers the open one. Operations return
 * an outcome whose error is empty on success and whose warning can be set either way. Many tests
 * then open a second repository on the same folder, because only that shows what was stored and
 * not just what the first one holds in memory. Several put a plain file or a folder in the way to
 * make a write or a deletion fail.
 */
#include <gtest/gtest.h>

#include "mix/documents/SolvaranMixRepository.h"
#include "model/text/SolvaranModelText.h"
#include "support/TestSupport.h"
#include "mix/documents/MixDocumentFixtures.h"

namespace
{
    // Gives each test a store of its own. The temporary folder must stay declared before the
    // repository, which takes its path from it; members are built in that order and destroyed in
    // reverse.
    struct Store
    {
        solvaran::test::TempFolder temp;
        SolvaranMixRepository repository { temp.file ("store") };

        // The new Mix becomes the open one, so the returned active id is its id. The name it gets
        // may differ from the one asked for, as createMix trims it and makes it unique.
        juce::String create (const juce::String& name)
        {
            SolvaranMixDocument document;
            document.name = name;
            const auto opened = repository.createMix (document);
            EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
            return opened.activeMixId;
        }

        // The catalog in memory, in its sorted order. Compare it with storedNames to see that
        // memory and file agree.
        juce::StringArray names() const
        {
            juce::StringArray list;
            for (const auto& entry : repository.catalog)
                list.add (entry.name);
            return list;
        }

        /** The catalog as the file holds it, read by a second repository. */
        juce::StringArray storedNames() const
        {
            SolvaranMixRepository reader (temp.file ("store"));
            // Receives the id of the remembered Mix, which is not needed here. The returned string
            // is the error, empty when the catalog could be read.
            juce::String active;
            EXPECT_TRUE (reader.loadCatalog (active).isEmpty());
            juce::StringArray list;
            for (const auto& entry : reader.catalog)
                list.add (entry.name);
            return list;
        }
    };

    // Works on a copy of the open Mix's history, so the repository changes only when the result is
    // passed to a save or a rename. A name equal to the current one adds no revision, since push
    // turns down an equal document.
    SolvaranMixHistory historyNamed (const SolvaranMixRepository& repository, const juce::String& name)
    {
        auto history = repository.history;
        auto document = history.currentDocument();
        document.name = name;
        history.push ("Rename Mix", document);
        return history;
    }
}

TEST (MixRepositoryOperations, CatalogOrderIsNaturalWithoutCaseThenById)
{
    Store store;
    store.create ("mix 10");
    store.create ("Mix 2");
    store.create ("alpha");

    // Names equal but for case are only possible through stored files; the order falls back to ids.
    store.repository.catalog.push_back ({ "ffffffffffffffffffffffffffffffff", "ALPHA" });
    store.repository.catalog.push_back ({ "00000000000000000000000000000000", "Alpha" });
    store.repository.sortCatalog();

    // The two ids made by hand sort before and after the created one, so the created "alpha" sits
    // between them at index 1.
    EXPECT_EQ (store.repository.catalog[0].id, "00000000000000000000000000000000");
    EXPECT_EQ (store.repository.catalog[2].id, "ffffffffffffffffffffffffffffffff");
    // Numbers within names compare by value, so 2 comes before 10. A plain character comparison
    // would put "10" first.
    EXPECT_EQ (store.names()[3], "Mix 2");
    EXPECT_EQ (store.names()[4], "mix 10");
}

TEST (MixRepositoryOperations, CreatedNamesAreUniqueAndTrimmed)
{
    Store store;
    store.create ("  Friday  ");
    store.create ("Friday");
    store.create ("friday");
    store.create ("");
    store.create ("Untitled Mix");

    // Names are compared without case, and the first free number from 2 up is added. "friday"
    // clashes with "Friday", finds "Friday 2" taken as well and becomes "friday 3" in its own
    // case. An empty name becomes "Untitled Mix", so the last one created gets the number 2.
    EXPECT_EQ (store.names(), juce::StringArray ({ "Friday", "Friday 2", "friday 3", "Untitled Mix", "Untitled Mix 2" }));
    EXPECT_EQ (store.storedNames(), store.names());
}

TEST (MixRepositoryOperations, SaveNormalisesTheNameAndRefusesAnotherMixsName)
{
    Store store;
    const auto first = store.create ("First");
    const auto second = store.create ("Second");

    auto history = historyNamed (store.repository, "  Spaced  ");
    auto outcome = store.repository.saveMix (second, history, {});
    EXPECT_TRUE (outcome.error.isEmpty()) << outcome.error;
    // The trimmed name goes back into the open history too, not only into the file and the
    // catalog. Otherwise the open document would differ from what was stored.
    EXPECT_EQ (store.repository.history.currentDocument().name, "Spaced");
    EXPECT_EQ (store.storedNames(), juce::StringArray ({ "First", "Spaced" }));

    // A save replaces a blank name with the default one, whereas a rename request with a blank
    // name is refused, as a later test shows.
    history = historyNamed (store.repository, "   ");
    store.repository.saveMix (second, history, {});
    EXPECT_EQ (store.repository.find (second)->name, "Untitled Mix");

    // The file's text from before the refused save, compared afterwards to show that the name is
    // checked before the document is written.
    const auto before = store.temp.file ("store/mixes").getChildFile (second + ".sdjmix").loadFileAsString();
    history = historyNamed (store.repository, "FIRST");
    outcome = store.repository.saveMix (second, history, "prefix");
    EXPECT_EQ (outcome.error, "Another mix is already named \"FIRST\"");
    // The warning text passed in comes back in the outcome even when the save fails, so a caller
    // does not lose what it already had to report.
    EXPECT_EQ (outcome.warning, "prefix");
    EXPECT_EQ (store.temp.file ("store/mixes").getChildFile (second + ".sdjmix").loadFileAsString(), before);

    // The id is well formed but not in the catalog, so this refusal comes from the lookup and not
    // from the form of the id.
    outcome = store.repository.saveMix ("0123456789abcdef0123456789abcdef", history, {});
    EXPECT_EQ (outcome.error, "The selected mix no longer exists");

    // Saving the inactive Mix changes its files and entry, not the open Mix.
    const auto openHistory = store.repository.history;
    // Loading a Mix this way only reads it. The second Mix stays open, which the checks on the
    // active id and the last revision id rely on.
    auto loaded = store.repository.loadMix (first).history;
    auto document = loaded.currentDocument();
    document.targetTrackCount = 33;
    loaded.push ("Edit", document);
    EXPECT_TRUE (store.repository.saveMix (first, loaded, {}).error.isEmpty());
    EXPECT_EQ (store.repository.activeMixId, second);
    EXPECT_EQ (store.repository.history.revisions.back().id, openHistory.revisions.back().id);
    EXPECT_EQ (store.repository.loadMix (first).history.currentDocument().targetTrackCount, 33);
}

TEST (MixRepositoryOperations, NewMixesCarryNoPublication)
{
    Store store;
    SolvaranMixDocument document;
    document.name = "Shared";
    document.sharing.title = "Public title";
    document.sharing.publication.id = "x";
    document.sharing.publication.pending = true;

    const auto opened = store.repository.createMix (document);
    // The publication belongs to the Mix that was published, so a new Mix starts without one. The
    // title in the same sharing block is kept.
    EXPECT_EQ (opened.document.sharing.publication, SolvaranMixDocument::Publication());
    EXPECT_EQ (opened.document.sharing.title, "Public title");

    const auto exported = store.temp.file ("out/shared.sdjmix");
    // The export is given the local document with its pending publication, not the stored Mix, so
    // the export has to remove the publication itself.
    EXPECT_TRUE (store.repository.exportMix (document, exported).error.isEmpty());
    const auto back = SolvaranMixDocument::loadFile (exported);
    ASSERT_TRUE (back.error.isEmpty()) << back.error;
    EXPECT_EQ (back.document.sharing.publication, SolvaranMixDocument::Publication());

    const auto imported = store.repository.importMixFile (exported);
    EXPECT_TRUE (imported.error.isEmpty()) << imported.error;
    // The import is a new Mix, not a replacement. "Shared" is taken by the Mix created above, so
    // it becomes "Shared 2".
    EXPECT_EQ (imported.document.name, "Shared 2");
    EXPECT_EQ (imported.activeMixId, store.repository.activeMixId);

    const auto missing = store.repository.importMixFile (store.temp.file ("broken.sdjmix"));
    EXPECT_TRUE (missing.error.isEmpty()) << "a file that does not exist imports as a blank Mix";
    store.temp.file ("broken.sdjmix").replaceWithText ("{");
    const auto broken = store.repository.importMixFile (store.temp.file ("broken.sdjmix"));
    EXPECT_TRUE (broken.error.contains ("could not be parsed")) << broken.error;
    // The blank Mix from the missing file is still the open one: an import that fails to parse
    // neither adds a Mix nor changes which one is open.
    EXPECT_EQ (broken.activeMixId, missing.activeMixId);
}

TEST (MixRepositoryOperations, ImportingALongNamedMixAgainKeepsEachNameWithinTheBound)
{
    Store store;
    SolvaranMixDocument document;
    // Seven characters repeated 30 times make 210, enough to go over the limit so that the name
    // has to be cut.
    document.name = juce::String::repeatedString ("Longer ", 30);
    const auto exported = store.temp.file ("out/long.sdjmix");
    ASSERT_TRUE (store.repository.exportMix (document, exported).error.isEmpty());

    juce::StringArray imported;
    for (int i = 0; i < 3; ++i)
    {
        const auto opened = store.repository.importMixFile (exported);
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        imported.add (opened.document.name);
    }

    const auto full = SolvaranMixDocument::oneLineName (document.name);
    ASSERT_EQ (full.length(), SolvaranMixDocument::maximumNameLength);
    // The number counts towards the limit, so the name gives up two characters for " 2" or " 3".
    // Exporting put no Mix in the catalog, so the first import can keep the full name.
    const auto cut = full.substring (0, SolvaranMixDocument::maximumNameLength - 2);
    EXPECT_EQ (imported.joinIntoString ("\n"), juce::StringArray (full, cut + " 2", cut + " 3").joinIntoString ("\n"));

    for (const auto& name : store.storedNames())
        EXPECT_LE (name.length(), SolvaranMixDocument::maximumNameLength) << name;
}

// A document put together by hand (an incoming transition that names no predecessor) is stored
// as the edits would leave it, so the Mix opens again instead of losing its only revision.
TEST (MixRepositoryOperations, ACreatedMixIsStoredInAFormItCanBeOpenedFrom)
{
    Store store;
    SolvaranMixDocument document;
    document.name = "By hand";
    document.slots.resize (2);
    document.slots[0].path = "/music/a.wav";
    document.slots[1].path = "/music/b.wav";
    document.slots[1].transitionProvenance = TransitionProvenance {};
    document.slots[1].transitionProvenance->destinationPath = "/music/b.wav";

    const auto created = store.repository.createMix (document);
    ASSERT_TRUE (created.error.isEmpty()) << created.error;
    // Only the incomplete transition is dropped. The position and its path stay, as the count of
    // two positions after reopening shows.
    EXPECT_FALSE (created.document.slots[1].transitionProvenance.has_value());

    SolvaranMixRepository reader (store.temp.file ("store"));
    const auto reopened = reader.openAtStart ({});
    EXPECT_TRUE (reopened.error.isEmpty()) << reopened.error;
    EXPECT_TRUE (reopened.warning.isEmpty()) << reopened.warning;
    EXPECT_EQ (reopened.activeMixId, created.activeMixId);
    EXPECT_EQ (reopened.document.name, "By hand");
    EXPECT_EQ (reopened.document.slots.size(), 2u);
}

TEST (MixRepositoryOperations, DeleteOpensTheNeighbourOrAFreshUntitledMix)
{
    Store store;
    const auto a = store.create ("A");
    const auto b = store.create ("B");
    const auto c = store.create ("C");

    // The catalog order is A, B, C, so C follows the deleted B. Deleting C then leaves nothing
    // after it, and A opens instead.
    auto opened = store.repository.deleteMix (b, {});
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    EXPECT_EQ (opened.activeMixId, c) << "the one after it";
    EXPECT_FALSE (store.repository.historyFolderFor (b).exists());
    EXPECT_FALSE (store.repository.documentFileFor (b).exists());

    opened = store.repository.deleteMix (c, {});
    EXPECT_EQ (opened.activeMixId, a) << "the last one opens the one before it";

    SolvaranMixDocument::Settings settings;
    // The settings passed to a delete show up when the last Mix goes: the fresh "Untitled Mix"
    // that replaces it is built with them. The store never ends up without a Mix.
    settings.targetLufs = -9.0;
    opened = store.repository.deleteMix (a, settings);
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    ASSERT_EQ (opened.entries.size(), 1u);
    EXPECT_EQ (opened.entries[0].name, "Untitled Mix");
    EXPECT_EQ (opened.document.settings.targetLufs, -9.0);
    EXPECT_EQ (store.storedNames(), juce::StringArray ({ "Untitled Mix" }));

    EXPECT_EQ (store.repository.deleteMix (a, {}).error, "The selected mix no longer exists");
}

TEST (MixRepositoryOperations, AFailedDeleteKeepsTheMixWithItsHistory)
{
    Store store;
    const auto a = store.create ("A");
    // The Mix is already called "A", so this adds no revision and serves only as a copy of the
    // history. The track count edit below supplies the second one.
    auto history = historyNamed (store.repository, "A");
    auto document = history.currentDocument();
    document.targetTrackCount = 5;
    history.push ("Edit", document);
    store.repository.saveMix (a, history, {});
    // With B open, the failed delete of A can be seen to leave the open Mix alone.
    const auto b = store.create ("B");

    // A document that cannot be deleted: a non-empty folder in its place.
    const auto documentFile = store.repository.documentFileFor (a);
    // The file has to go first, because a folder must take its exact name. Creating "inside" also
    // creates that parent folder, and JUCE's deleteFile does not remove a folder that still has
    // something in it.
    documentFile.deleteFile();
    ASSERT_TRUE (documentFile.getChildFile ("inside").createDirectory());

    const auto opened = store.repository.deleteMix (a, {});
    EXPECT_EQ (opened.error, "Could not delete the saved mix file");
    EXPECT_EQ (opened.activeMixId, b);
    EXPECT_EQ (opened.entries.size(), 2u);

    SolvaranMixHistory kept;
    juce::String error;
    // The history surviving means that it must not be removed before the document is gone. In the
    // opposite order, a failed delete would leave a Mix that can no longer undo.
    ASSERT_TRUE (SolvaranMixRepository::readHistory (store.repository.historyFolderFor (a), kept, error)) << error;
    EXPECT_EQ (kept.revisions.size(), history.revisions.size()) << "the history is untouched";
}

TEST (MixRepositoryOperations, AHistoryThatCannotBeRemovedIsLeftForRecovery)
{
    Store store;
    const auto a = store.create ("A");
    const auto b = store.create ("B");
    const auto revisionFiles = store.repository.historyFolderFor (a).findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (revisionFiles.isEmpty());
    const solvaran::test::ScopedImmutable locked (revisionFiles[0]);
    // Without the immutable file the removal would succeed and there would be nothing to check, so
    // the test is skipped and not failed.
    if (! locked.isSet())
        GTEST_SKIP() << "the file system or the user cannot make a file immutable";

    const auto opened = store.repository.deleteMix (a, {});
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    // By now the document and the catalog entry are gone and the Mix counts as deleted, so a
    // history folder left behind is reported as a warning and not as an error.
    EXPECT_EQ (opened.warning, "Could not remove the deleted Mix's undo history");
    EXPECT_EQ (opened.activeMixId, b);
    EXPECT_EQ (opened.entries.size(), 1u);
    EXPECT_FALSE (store.repository.documentFileFor (a).exists());
    EXPECT_TRUE (revisionFiles[0].existsAsFile());
}

TEST (MixRepositoryOperations, SwitchRenameAndPublicationUpdate)
{
    Store store;
    const auto a = store.create ("A");
    const auto b = store.create ("B");

    auto opened = store.repository.switchTo (a);
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    EXPECT_EQ (opened.activeMixId, a);
    EXPECT_EQ (store.repository.switchTo ("0123456789abcdef0123456789abcdef").error, "The selected mix no longer exists");

    auto renamed = store.repository.history;
    auto document = renamed.currentDocument();
    // The name is judged after trimming, so two blanks count as no name.
    document.name = "  ";
    renamed.push ("Rename Mix", document);
    EXPECT_EQ (store.repository.renameRequest (a, renamed).error, "A mix requires a name");

    document.name = "b";
    // The clash is found without regard to case, and the message repeats the name as it was typed.
    EXPECT_EQ (store.repository.renameMix (a, document).error, "Another mix is already named \"b\"");
    document.name = "Zed";
    opened = store.repository.renameMix (a, document);
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    // renameMix is given only a document and records the "Rename Mix" revision itself.
    // renameRequest is given a whole history in which the caller has already pushed it.
    EXPECT_EQ (opened.history.revisions.back().action, "Rename Mix");
    EXPECT_EQ (store.storedNames(), juce::StringArray ({ "B", "Zed" }));

    const auto publication = solvaran::test::samplePublication();
    // Mix A is open at this point, so the publication goes to a Mix that is only in the store. It
    // is read back with loadMix, as the open history does not show it.
    EXPECT_TRUE (store.repository.updatePublication (b, publication).error.isEmpty());
    const auto published = store.repository.loadMix (b).history;
    EXPECT_EQ (published.currentDocument().sharing.publication, publication);
    const auto manifest = store.repository.historyFolderFor (b).getChildFile ("history.json");
    const auto stamp = manifest.loadFileAsString();

    // These ids are not well formed and name no file. They get the same answer as an unknown Mix,
    // and no path is built from them.
    for (const auto* bad : { "", "../escape", "0123456789abcdef0123456789abcdef/.." })
        EXPECT_EQ (store.repository.updatePublication (bad, publication).error, "The selected mix no longer exists") << bad;

    const auto again = store.repository.updatePublication (b, publication);
    EXPECT_TRUE (again.error.isEmpty() && again.warning.isEmpty());
    EXPECT_EQ (manifest.loadFileAsString(), stamp) << "nothing changed, nothing written";
}

TEST (MixRepositoryOperations, StartOpensTheRememberedOrFirstLoadableMix)
{
    Store store;
    SolvaranMixDocument::Settings settings;
    settings.targetLufs = -11.0;

    // The store is empty, so the start creates a first Mix with the settings it was given and
    // stores it at once. The second repository below finds it remembered in the catalog.
    auto opened = store.repository.openAtStart (settings);
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    EXPECT_TRUE (opened.warning.isEmpty()) << opened.warning;
    ASSERT_EQ (opened.entries.size(), 1u);
    EXPECT_EQ (opened.document.name, "Untitled Mix");
    EXPECT_EQ (opened.document.settings.targetLufs, -11.0);

    SolvaranMixRepository reader (store.temp.file ("store"));
    juce::String active;
    reader.loadCatalog (active);
    EXPECT_EQ (active, opened.activeMixId);

    const auto first = opened.activeMixId;
    const auto second = store.create ("Second");
    const auto third = store.create ("Third");
    opened = store.repository.openAtStart (settings);
    // Creating a Mix opens it, so the last one created is the one remembered for the next start.
    EXPECT_EQ (opened.activeMixId, third) << "the remembered Mix";

    // The remembered Mix cannot be recovered at all: it is left out and the first Mix in catalog
    // order opens.
    store.repository.historyFolderFor (third).getChildFile ("history.json").replaceWithText ("bad");
    // Both the undo manifest and the document are spoiled, so neither can supply the Mix.
    store.repository.documentFileFor (third).replaceWithText ("bad");
    opened = store.repository.openAtStart (settings);
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    // "Second" sorts before "Untitled Mix", so it opens although it was created later.
    EXPECT_EQ (opened.activeMixId, second);
    EXPECT_EQ (opened.entries.size(), 2u);
    // One Mix that cannot be read does not make the start fail. The error stays empty, and the
    // reason is listed separately with the name of the Mix.
    ASSERT_EQ (opened.refused.size(), 1);
    EXPECT_TRUE (opened.refused[0].startsWith ("Could not open the Mix \"Third\"; its files were kept unchanged: ")) << opened.refused[0];
    juce::ignoreUnused (first);
}


TEST (MixRepositoryOperations, AStartThatCannotStoreItsMixStoresItOnTheFirstSaveThatCan)
{
    Store store;
    const auto root = store.temp.file ("store");
    ASSERT_TRUE (root.createDirectory().wasOk());
    // A plain file with the name of the history folder makes creating that folder fail, whatever
    // rights the user has.
    const auto blocker = root.getChildFile ("mix-history");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const juce::String why = "The Mix store cannot be written: Could not create the Mix undo history folder: "
                           + blocker.getFullPathName() + " is a file, not a folder";

    const auto opened = store.repository.openAtStart ({});
    EXPECT_EQ (opened.error, why);
    const auto id = opened.activeMixId;
    // The failed start still hands out a Mix that can be edited, held in memory under a proper id.
    // That id lets a later save store it.
    ASSERT_TRUE (isValidIdentifier (id));
    EXPECT_TRUE (store.repository.catalog.empty());

    // Each save of the open Mix says why, and leaves nothing behind.
    auto history = historyNamed (store.repository, "Kept in memory");
    // Two attempts show that a failed save leaves nothing that changes the next one: the same
    // error comes back, and the Mix is still waiting to be stored.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const auto outcome = store.repository.saveMix (id, history, "prefix");
        EXPECT_EQ (outcome.error, why);
        EXPECT_EQ (outcome.warning, "prefix");
    }

    EXPECT_TRUE (store.repository.catalog.empty());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
    // The single entry is the blocking file itself, so the failed saves left no document, folder
    // or catalog file in the store.
    EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);

    // Another id than the open Mix's is still no Mix.
    EXPECT_EQ (store.repository.saveMix ("0123456789abcdef0123456789abcdef", history, {}).error, "The selected mix no longer exists");

    // Once the store can be written, the save stores the Mix with its history and catalogues it.
    ASSERT_TRUE (blocker.deleteFile());
    const auto saved = store.repository.saveMix (id, history, {});
    EXPECT_TRUE (saved.error.isEmpty()) << saved.error;
    EXPECT_EQ (store.names(), juce::StringArray ({ "Kept in memory" }));
    EXPECT_EQ (store.storedNames(), juce::StringArray ({ "Kept in memory" }));

    SolvaranMixRepository reader (root);
    const auto reopened = reader.openAtStart ({});
    EXPECT_TRUE (reopened.error.isEmpty()) << reopened.error;
    EXPECT_EQ (reopened.activeMixId, id);
    EXPECT_EQ (reopened.document.name, "Kept in memory");
    // The rename made while the store could not be written is there too, so the first successful
    // save writes the whole history and not only the current document.
    EXPECT_EQ (reopened.history.revisions.size(), history.revisions.size());

    // A file of another Mix that happens to carry the open id is never written over.
    Store other;
    const auto otherRoot = other.temp.file ("store");
    ASSERT_TRUE (otherRoot.createDirectory().wasOk());
    ASSERT_TRUE (otherRoot.getChildFile ("mix-history").replaceWithText ("not a folder"));
    // The order matters here. The start must fail first to give an open Mix that is not stored,
    // and then the blocker goes, so that only the foreign document stands in the way of the save.
    const auto unstored = other.repository.openAtStart ({}).activeMixId;
    ASSERT_TRUE (otherRoot.getChildFile ("mix-history").deleteFile());
    const auto foreign = otherRoot.getChildFile ("mixes").getChildFile (unstored + ".sdjmix");
    // JUCE's create also makes the missing "mixes" folder, so the text can then be written into
    // the file.
    ASSERT_TRUE (foreign.create().wasOk() && foreign.replaceWithText ("someone else's"));
    auto otherHistory = historyNamed (other.repository, "Mine");
    EXPECT_EQ (other.repository.saveMix (unstored, otherHistory, {}).error, "The selected mix no longer exists");
    EXPECT_EQ (foreign.loadFileAsString(), "someone else's");
}

TEST (MixRepositoryOperations, NewMixFromAPlaylistHoldsItsTracks)
{
    PlaylistParseResult playlist;
    playlist.title = "Warehouse";

    for (int i = 0; i < 1200; ++i)
        playlist.paths.add ("/music/track" + juce::String (i) + ".flac");

    SolvaranMixDocument::Settings settings;
    settings.groupIds.add ("group");
    settings.useSourcePlaylist = false;
    settings.targetLufs = -10.0;

    const auto document = SolvaranMixDocument::makeNew (playlist, settings);
    EXPECT_EQ (document.name, "Warehouse");
    // The target stops at 999 although all 1200 tracks get a position. The limit applies to the
    // number asked of the planner, not to the length of the Mix.
    EXPECT_EQ (document.targetTrackCount, 999);
    ASSERT_EQ (document.slots.size(), 1200u);
    EXPECT_EQ (document.slots[1199].path, "/music/track1199.flac");
    EXPECT_FALSE (document.slots[0].locked);
    EXPECT_EQ (document.sourcePlaylistPaths, playlist.paths);
    // The playlist becomes the source of candidates, so the group filter is cleared and the
    // playlist switch turned on. Settings that do not choose candidates, such as the loudness
    // target, are carried over.
    EXPECT_TRUE (document.settings.groupIds.isEmpty());
    EXPECT_TRUE (document.settings.useSourcePlaylist);
    EXPECT_EQ (document.settings.targetLufs, -10.0);

    const auto empty = SolvaranMixDocument::makeNew ({}, settings);
    // An empty playlist still gives a target of 1, the lower end of the range.
    EXPECT_EQ (empty.targetTrackCount, 1);
    EXPECT_TRUE (empty.slots.empty());
}

#include "mix/rules/SolvaranMixSettingsPresetCatalog.h"

TEST (MixRepositoryOperations, PresetSettingsKeepTheMixsOwnCandidateFilters)
{
    SolvaranMixSettingsPreset preset;
    preset.settings.targetLufs = -8.0;
    preset.settings.searchMode = SearchMode::optimal;

    SolvaranMixDocument::Settings current;
    current.groupIds.add ("house");
    current.useSourcePlaylist = false;
    current.targetLufs = -14.0;

    const auto settings = SolvaranMixSettingsPreset::settingsFor (preset, current);
    EXPECT_EQ (settings.targetLufs, -8.0);
    EXPECT_EQ (settings.searchMode, SearchMode::optimal);
    // Groups and the playlist switch say which tracks this Mix may draw on, so they come from the
    // current settings. The loudness target and the search mode come from the preset.
    EXPECT_EQ (settings.groupIds, current.groupIds);
    EXPECT_FALSE (settings.useSourcePlaylist);
}

// A name brought in from a file is one line wherever it is shown or stored: every line and
// paragraph separator and every control character becomes a blank, as tab, CR and LF do.
TEST (MixRepositoryOperations, ANameFromAFileHasEveryLineBreakAndControlCharacterAsABlank)
{
    const struct
    {
        const char* name;
        juce::juce_wchar separator;
    } separators[] = {
        { "tab", 0x09 },           { "line feed", 0x0a },       { "line tabulation", 0x0b },
        { "form feed", 0x0c },     { "carriage return", 0x0d }, { "unit separator", 0x1f },
        { "delete", 0x7f },        { "next line", 0x85 },       { "C1 control", 0x9f },
        { "line separator", 0x2028 }, { "paragraph separator", 0x2029 },
    };

    for (const auto& c : separators)
    {
        SCOPED_TRACE (c.name);
        // A new store for each character keeps the catalog empty, so the import is called "Late
        // Night" and not "Late Night 2".
        Store store;
        SolvaranMixDocument document;
        document.name = juce::String ("Late") + juce::String::charToString (c.separator) + "Night";
        const auto file = store.temp.file ("in/shared.sdjmix");
        ASSERT_TRUE (store.repository.exportMix (document, file).error.isEmpty());
        // Takes the raw text between the quotes after the first "name" key, escape sequence
        // included. Stopping at the next quote works because the name itself contains none.
        const auto writtenName = file.loadFileAsString().fromFirstOccurrenceOf ("\"name\": \"", false, false)
                                                         .upToFirstOccurrenceOf ("\"", false, false);
        // Export must not flatten the name, or the import would have nothing to convert and the
        // test would prove nothing.
        ASSERT_TRUE (writtenName.startsWith ("Late\\")) << "the file holds the character as written: " << writtenName;

        const auto imported = store.repository.importMixFile (file);
        ASSERT_TRUE (imported.error.isEmpty()) << imported.error;
        EXPECT_EQ (imported.document.name, "Late Night");
        EXPECT_EQ (store.names(), juce::StringArray ("Late Night"));
        EXPECT_EQ (store.storedNames(), juce::StringArray ("Late Night"));

        // A stored document that holds the character (written before names were flattened) is
        // listed and opened under its one-line name.
        const auto id = imported.activeMixId;
        const auto stored = store.repository.documentFileFor (id);
        // Puts the escaped spelling back into the stored document, so that parsing it gives the
        // control character again. The text is already escaped and only needs its quotes.
        ASSERT_TRUE (stored.replaceWithText (stored.loadFileAsString().replace ("\"Late Night\"", writtenName.quoted())));
        // Makes sure that the replacement took place. Had it matched nothing, the checks below
        // would pass on the name that was already flat.
        ASSERT_FALSE (stored.loadFileAsString().contains ("Late Night"));
        SolvaranMixRepository reader (store.temp.file ("store"));
        const auto reopened = reader.openAtStart ({});
        ASSERT_TRUE (reopened.error.isEmpty()) << reopened.error;
        ASSERT_EQ (reopened.entries.size(), 1u);
        EXPECT_EQ (reopened.entries[0].name, "Late Night");
        EXPECT_EQ (reopened.document.name, "Late Night");
    }
}

// The catalog file keeps the entries of Mixes it cannot open (a newer release's): a new or renamed
// Mix never takes one of their names, or the file would list two Mixes of one name.
TEST (MixRepositoryOperations, NamesStayUniqueAgainstMixesThatCouldNotBeOpened)
{
    Store store;
    const auto refusedId = store.create ("Untitled Mix");
    const auto document = store.repository.documentFileFor (refusedId);
    // The changed version number is what makes the document refused. Its catalog entry, with the
    // name "Untitled Mix", stays in the file.
    ASSERT_TRUE (document.replaceWithText (document.loadFileAsString().replace ("\"version\": 1", "\"version\": 2")));

    // The only Mix is refused, so the start stores a new first Mix under the default name.
    const auto opened = store.repository.openAtStart ({});
    ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
    ASSERT_NE (opened.activeMixId, refusedId);
    EXPECT_EQ (opened.document.name, "Untitled Mix 2");

    SolvaranMixDocument another;
    another.name = "Untitled Mix";
    const auto created = store.repository.createMix (another);
    ASSERT_TRUE (created.error.isEmpty()) << created.error;
    // The name held by the refused Mix and the "Untitled Mix 2" from the start are both taken, so
    // 3 is the first free number.
    EXPECT_EQ (created.document.name, "Untitled Mix 3");

    // The created Mix is the open one, so the history copied here is its own. The name it asks for
    // belongs to the refused Mix, which the repository did not open.
    const auto renamed = store.repository.renameRequest (created.activeMixId, historyNamed (store.repository, "untitled mix"));
    EXPECT_EQ (renamed.error, "Another mix is already named \"untitled mix\"");

    juce::var catalog;
    // The file is parsed directly, as the point is what it lists, entries of refused Mixes
    // included.
    ASSERT_TRUE (juce::JSON::parse (store.temp.file ("store/mixes.json").loadFileAsString(), catalog).wasOk());
    juce::StringArray names;
    for (const auto& entry : *catalog["entries"].getArray())
        names.add (entry["name"].toString());
    // Sorting first makes the comparison independent of the order in which the file lists its
    // entries.
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ("Untitled Mix", "Untitled Mix 2", "Untitled Mix 3"));
}

// A Mix kept aside at a close the store refused is taken back onto what the store holds by then:
// its whole history when the stored Mix is as it was, one more revision when the stored Mix was
// edited since, a new Mix when it was deleted. The kept copy goes once taken back.
TEST (MixRepositoryOperations, AKeptMixIsTakenBackWithoutLosingWhatTheStoreHolds)
{
    // What happened to the stored Mix between keeping the copy and taking it back. This decides
    // which of the three results is expected.
    enum class Since { nothing, edited, deleted };

    const struct
    {
        const char* name;
        Since since;
        size_t revisions;       // of the Mix taken back
        juce::String lastAction;
    } cases[] = {
        { "stored Mix as it was", Since::nothing, 2, "Change Target Track Count" },
        { "stored Mix edited since", Since::edited, 3, SolvaranMixRepository::takeBackAction },
        { "stored Mix deleted since", Since::deleted, 1, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Store store;
        const auto id = store.create ("Set");
        store.create ("Other");
        // Creating "Other" made it the open Mix, so the test switches back to have the
        // repository's history be the one of "Set".
        ASSERT_TRUE (store.repository.switchTo (id).error.isEmpty());

        auto edited = store.repository.history;
        auto document = edited.currentDocument();
        document.targetTrackCount = 5;
        ASSERT_TRUE (edited.push ("Change Target Track Count", document));
        juce::String error;
        // The edited history goes into the kept copy only. The stored Mix still has its one
        // revision, and so has the repository's open history, from which the later edit below
        // starts.
        const auto kept = store.repository.keepAside (id, edited, error);
        ASSERT_TRUE (kept.isDirectory()) << error;
        EXPECT_EQ (kept.getParentDirectory(), store.temp.file ("store").getChildFile (SolvaranMixRepository::keptFolderName));
        EXPECT_TRUE (kept.getFileName().startsWith (id + SolvaranMixRepository::keptNameMarker)) << kept.getFileName();

        if (c.since == Since::edited)
        {
            auto later = store.repository.history;
            auto other = later.currentDocument();
            // A value other than the kept 5, so the final check can tell which of the two edits is
            // current.
            other.targetTrackCount = 20;
            ASSERT_TRUE (later.push ("Change Target Track Count", other));
            ASSERT_TRUE (store.repository.saveMix (id, later, {}).error.isEmpty());
        }
        else if (c.since == Since::deleted)
        {
            ASSERT_TRUE (store.repository.deleteMix (id, {}).error.isEmpty());
        }

        const auto found = store.repository.findKeptMixes();
        ASSERT_EQ (found.size(), 1u);
        EXPECT_EQ (found[0].mixId, id);
        EXPECT_TRUE (found[0].error.isEmpty()) << found[0].error;

        const auto opened = store.repository.takeBackKept (kept);
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        EXPECT_TRUE (opened.warning.isEmpty()) << opened.warning;
        // A deleted Mix comes back under a new id, while in the other two cases the old id is
        // used. Both sides are truth values, so one line covers all three cases.
        EXPECT_EQ (opened.activeMixId == id, c.since != Since::deleted);
        EXPECT_EQ (opened.document.targetTrackCount, 5);
        // The stored Mix began with one revision. Unchanged, it takes the kept history of 2.
        // Edited since, it has 2 of its own and the kept document is added as the third. Deleted,
        // it starts again with 1 and no label.
        EXPECT_EQ (opened.history.revisions.size(), c.revisions);
        EXPECT_EQ (opened.history.revisions.back().action, c.lastAction);
        EXPECT_FALSE (kept.exists());
        EXPECT_TRUE (store.repository.findKeptMixes().empty());

        // What was taken back is what the store holds.
        SolvaranMixRepository reader (store.temp.file ("store"));
        const auto reopened = reader.openAtStart ({});
        // The Mix taken back is also the one remembered for the next start, even when it was
        // stored under a new id.
        EXPECT_EQ (reopened.activeMixId, opened.activeMixId);
        EXPECT_EQ (reopened.history.revisions.size(), c.revisions);
        EXPECT_EQ (reopened.document.targetTrackCount, 5);
    }
}

// Keeping a Mix aside is all or nothing, and only kept copies can be taken back or dropped.
TEST (MixRepositoryOperations, KeepingAsideLeavesNothingHalfWrittenAndDropsOnlyKeptCopies)
{
    Store store;
    const auto id = store.create ("Set");
    const auto root = store.temp.file ("store");
    const auto blocker = root.getChildFile (SolvaranMixRepository::keptFolderName);
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // Counted with the blocking file in place, so the same number after the failed attempt means
    // that no part of a copy was left.
    const auto before = root.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    juce::String error;
    // An empty File signals failure, and the reason is in the error argument.
    EXPECT_EQ (store.repository.keepAside (id, store.repository.history, error), juce::File());
    // The message names the folder the copy would have had. Only its start and end are compared,
    // since the part after the marker is chosen by keepAside.
    EXPECT_TRUE (error.startsWith ("Could not keep the unsaved Mix in " + blocker.getFullPathName() + "/" + id + "-kept-")) << error;
    EXPECT_TRUE (error.endsWith (blocker.getFullPathName() + " is a file, not a folder")) << error;
    EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
    ASSERT_TRUE (blocker.deleteFile());

    // A Mix's own history folder, or any folder not kept aside, is neither dropped nor taken back.
    const auto history = store.repository.historyFolderFor (id);
    // The history folder does exist, so the refusal rests on where the folder is and what it is
    // called. Without that check, a wrong path would delete the undo history of a live Mix.
    EXPECT_EQ (store.repository.dropKept (history), "The kept copy of the Mix is no longer in " + history.getFullPathName());
    EXPECT_EQ (store.repository.takeBackKept (history).error, "The kept copy of the Mix is no longer in " + history.getFullPathName());
    EXPECT_TRUE (history.isDirectory());

    // The same string held the message of the failed attempt, so it is cleared to let the next
    // check print only its own reason.
    error.clear();
    const auto kept = store.repository.keepAside (id, store.repository.history, error);
    ASSERT_TRUE (kept.isDirectory()) << error;
    EXPECT_TRUE (store.repository.dropKept (kept).isEmpty());
    EXPECT_FALSE (kept.exists());
    // Looks through all levels below the kept folder, so neither the copy nor a stray file from
    // writing it may remain.
    EXPECT_TRUE (blocker.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
}
