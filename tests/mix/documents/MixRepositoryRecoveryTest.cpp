/*
 * Builds Mix stores in temporary folders, damages their files on disk, and checks which errors,
 * warnings and contents the repository returns on the next load or start. A stored Mix here is a
 * document file plus a history folder with history.json and one .sdjmix file per revision, and
 * mixes.json lists the Mixes. Most tests start from StoredMix, which writes a Mix through the
 * repository itself, so the damage hits files in the real format. loadMix covers one known id;
 * openAtStart covers the catalog, files it does not list, and the choice or creation of the active
 * Mix. Expected ids, texts and documents must be copied before the call under test, because saves
 * replace the repository's history in memory and recovery moves or rewrites the files.
 */
#include <gtest/gtest.h>

#include "mix/documents/SolvaranMixRepository.h"
#include "support/TestSupport.h"
#include "mix/documents/MixDocumentFixtures.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

namespace
{
    /** A repository in a temporary folder with one stored Mix "Stored" of three revisions. */
    struct StoredMix
    {
        // Must stay above the repository: members are built in declaration order, so the store's
        // path exists for the next initialiser, and they are destroyed in reverse, so the
        // repository goes before its folder does.
        solvaran::test::TempFolder temp;
        SolvaranMixRepository repository { temp.file ("store") };
        // Taken from the result of createMix in the constructor; the path helpers below build on
        // it, so they mean nothing if that call failed.
        juce::String id;

        // Creating the Mix gives it one revision and the two pushes add one each, which makes the
        // three that the tests index as 0, 1 and 2, with 2 as the current one.
        StoredMix()
        {
            SolvaranMixDocument document;
            document.name = "Stored";
            const auto opened = repository.createMix (document);
            // Fatal gtest assertions return from the enclosing function and do not compile in a
            // constructor, so a failed set-up is recorded here and the test goes on.
            EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
            id = opened.activeMixId;

            // A copy: the pushes do not touch the repository's own history, which changes when
            // saveMix below is given the result.
            auto history = repository.history;
            // Both passes write the same name, so the revisions differ in targetTrackCount alone:
            // with a starting count of n they hold n, n + 5 and n + 10. That difference is what
            // lets a test tell which revision a recovered Mix came from.
            for (const auto* name : { "Stored", "Stored" })
            {
                auto edited = history.currentDocument();
                edited.targetTrackCount += 5;
                edited.name = name;
                history.push ("Change count", edited);
            }

            const auto saved = repository.saveMix (id, history, {});
            EXPECT_TRUE (saved.error.isEmpty()) << saved.error;
        }

        SolvaranMixRepository::MixFiles files() const { return repository.filesFor (id); }
        juce::File manifest() const { return files().historyFolder.getChildFile ("history.json"); }
        // The name comes from the history in memory, not from the manifest on disk, so it still
        // works once a test has deleted history.json. The index must lie within that history, and
        // after a call that replaces repository.history the same index can mean another file.
        juce::File revisionFile (int index) const
        {
            return files().historyFolder.getChildFile (repository.history.revisions[(size_t) index].id + ".sdjmix");
        }

        juce::StringArray folderNames() const
        {
            juce::StringArray names;
            for (const auto& f : temp.file ("store/mix-history").findChildFiles (juce::File::findDirectories, false))
                names.add (f.getFileName());
            // Tests rely on this order: a folder kept aside is named with the Mix's id plus a
            // suffix, and a string sorts before a longer one that begins with it, so the Mix's own
            // folder is names[0] and the kept one names[1].
            names.sort (false);
            return names;
        }

        /** Revision files carry the order of their edits in their times (a save can write two
            within one millisecond): revision i is stamped i seconds after the first. */
        void stampRevisionsInOrder() const
        {
            // Starting ten minutes back keeps the stamps in the past. Three revisions get base,
            // base + 1 s and base + 2 s, so any file written afterwards in the test is newer than
            // all of them.
            const auto base = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
            for (int i = 0; i < (int) repository.history.revisions.size(); ++i)
                ASSERT_TRUE (revisionFile (i).setLastModificationTime (base + juce::RelativeTime::seconds (i)));
        }

        /** Every file below the store, by its path relative to the store, with its text. */
        std::map<juce::String, juce::String> snapshot() const
        {
            std::map<juce::String, juce::String> files;
            const auto root = temp.file ("store");
            // Comparing two of these maps with == reveals an added, removed or changed file in one
            // step. Folders without files and changes of a file's time do not show up.
            for (const auto& f : root.findChildFiles (juce::File::findFiles, true))
                files[f.getRelativePathFrom (root)] = f.loadFileAsString();
            return files;
        }
    };

    /** Where a revision file went after a load: its text in the Mix's history folder or in a
        folder kept aside next to it; empty when it is nowhere. */
    juce::StringArray copiesOfRevision (const StoredMix& stored, const juce::String& fileName)
    {
        // One text for each folder that holds the file, so a revision present both in the history
        // and in a folder kept aside gives two. Callers ask whether the expected text is among
        // them.
        juce::StringArray texts;
        for (const auto& folder : stored.temp.file ("store/mix-history").findChildFiles (juce::File::findDirectories, false))
            if (folder.getChildFile (fileName).existsAsFile())
                texts.add (folder.getChildFile (fileName).loadFileAsString());
        return texts;
    }

    /** The start opened a Mix of its own beside the refused one: active, listed and stored. */
    void expectANewMixBeside (const StoredMix& stored, const SolvaranMixRepository::OpenedMix& opened)
    {
        EXPECT_TRUE (opened.activeMixId.isNotEmpty());
        EXPECT_NE (opened.activeMixId, stored.id);
        EXPECT_TRUE (std::any_of (opened.entries.begin(), opened.entries.end(),
                                  [&opened] (const auto& entry) { return entry.id == opened.activeMixId; }));
        // The checks above read what the call returned; this one looks at the disk, so a Mix that
        // was announced but not stored fails here.
        EXPECT_TRUE (stored.repository.filesFor (opened.activeMixId).documentFile.existsAsFile());
    }

    // Replaces each occurrence of the text, so the pattern has to be specific enough for the file.
    // The fatal checks leave this helper but not the calling test, which carries on with the file
    // as it is.
    void replaceInFile (const juce::File& file, const juce::String& from, const juce::String& to)
    {
        const auto text = file.loadFileAsString();
        // Without this check a change in the written format, such as the space after a colon,
        // would leave the file undamaged and the test would exercise an intact Mix.
        ASSERT_TRUE (text.contains (from)) << from;
        ASSERT_TRUE (file.replaceWithText (text.replace (from, to)));
    }

    // One row of the table below: how to break a stored Mix and what the load has to answer.
    // Filling errorStart marks the row as a refusal, which selects a different set of checks in
    // the loop.
    struct DamageCase
    {
        const char* name;
        // Runs on a fresh StoredMix, after its current document has been copied and before the
        // snapshot is taken.
        std::function<void (StoredMix&)> damage;
        const char* errorStart;     // empty: the load succeeds
        const char* warningStart;   // the warning's first line must start with it; empty: no warning
        // Rows that expect an error put 0 here; the loop moves on before it would compare the
        // number.
        int revisionsAfter;         // revisions of the loaded history on success
    };
}

// Every damaged state is built on disk from a real stored Mix; the load must report it with its
// fixed text and, where it can, recover the Mix. A refused load leaves every file as it was, and
// a recovering one keeps every revision file, unchanged, in the history or in a folder kept aside.
TEST (MixRepositoryRecovery, DamagedStorageIsReportedAndRepaired)
{
    // The expected messages are beginnings, since what follows can hold ids, paths and parser
    // details that differ from run to run. The revision counts follow one pattern: 3 where the
    // stored history itself could be read, 1 where a new history had to be started from the
    // document or from a single revision.
    const DamageCase cases[] = {
        { "intact", [] (StoredMix&) {}, "", "", 3 },
        { "manifest missing", [] (StoredMix& s) { s.manifest().deleteFile(); },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: the history manifest is missing", 1 },
        { "manifest and revisions missing, another file a write would prune",
          [] (StoredMix& s)
          {
              // Leaves an empty history folder with one .sdjmix file whose name is not a revision
              // id. The loop further down then demands the text "kept by hand" back from the
              // history folder or a folder beside it, so a recovery that cleaned out unlisted
              // files would fail this row.
              s.files().historyFolder.deleteRecursively();
              ASSERT_TRUE (s.files().historyFolder.createDirectory());
              ASSERT_TRUE (s.files().historyFolder.getChildFile ("copy of a revision.sdjmix").replaceWithText ("kept by hand"));
          },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: the history manifest is missing", 1 },
        { "manifest and document missing",
          [] (StoredMix& s) { s.stampRevisionsInOrder(); s.manifest().deleteFile(); s.files().documentFile.deleteFile(); },
          "", "The Mix document is missing and its undo history could not be read; rebuilt the Mix from its newest readable revision ", 1 },
        { "manifest unreadable and document missing",
          [] (StoredMix& s) { s.stampRevisionsInOrder(); s.manifest().replaceWithText ("nope"); s.files().documentFile.deleteFile(); },
          "", "The Mix document is missing and its undo history could not be read; rebuilt the Mix from its newest readable revision ", 1 },
        { "document of a newer version",
          [] (StoredMix& s) { replaceInFile (s.files().documentFile, "\"version\": 1", "\"version\": 2"); },
          "This Mix was saved by a newer version of Solvaran DJ: ", "", 0 },
        { "document of a newer version, manifest missing",
          [] (StoredMix& s) { s.manifest().deleteFile(); replaceInFile (s.files().documentFile, "\"version\": 1", "\"version\": 3"); },
          "This Mix was saved by a newer version of Solvaran DJ: ", "", 0 },
        { "manifest missing, history folder blocked by a file",
          [] (StoredMix& s) { s.files().historyFolder.deleteRecursively(); s.files().historyFolder.replaceWithText ("x"); },
          "", "Could not initialize persistent Mix undo history: Could not create the Mix undo history folder", 1 },
        { "one revision unreadable", [] (StoredMix& s) { s.revisionFile (1).replaceWithText ("{ broken"); },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: revision ", 1 },
        { "one revision file missing", [] (StoredMix& s) { s.revisionFile (0).deleteFile(); },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: revision ", 1 },
        { "manifest of another file type",
          [] (StoredMix& s) { replaceInFile (s.manifest(), "zov-solvaran-dj-mix-history", "zov-solvaran-dj-mix-catalog"); },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: Mix history manifest has an unsupported format", 1 },
        { "manifest of a newer version",
          [] (StoredMix& s) { replaceInFile (s.manifest(), "\"version\": 1", "\"version\": 2"); },
          "This Mix was saved by a newer version of Solvaran DJ: ", "", 0 },
        { "manifest of a newer version, document missing",
          [] (StoredMix& s) { replaceInFile (s.manifest(), "\"version\": 1", "\"version\": 2"); s.files().documentFile.deleteFile(); },
          "This Mix was saved by a newer version of Solvaran DJ: ", "", 0 },
        { "revision of a newer version",
          [] (StoredMix& s) { replaceInFile (s.revisionFile (0), "\"version\": 1", "\"version\": 2"); },
          "This Mix was saved by a newer version of Solvaran DJ: ", "", 0 },
        { "manifest without revisions",
          [] (StoredMix& s) { s.manifest().replaceWithText ("{\"format\": \"zov-solvaran-dj-mix-history\", \"version\": 1, \"currentRevisionId\": \""
                                                             + s.repository.history.revisions[0].id + "\", \"revisions\": []}"); },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: the history manifest is incomplete", 1 },
        { "duplicate revision",
          [] (StoredMix& s) { replaceInFile (s.manifest(), s.repository.history.revisions[1].id, s.repository.history.revisions[0].id); },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: the history contains an invalid or duplicate revision", 1 },
        { "current revision not listed",
          [] (StoredMix& s) { replaceInFile (s.manifest(), "\"currentRevisionId\": \"" + s.repository.history.revisions[2].id,
                                             "\"currentRevisionId\": \"0123456789abcdef0123456789abcdef"); },
          "", "The Mix undo history could not be read; started a new history from the saved Mix: the current history revision is missing", 1 },
        { "manifest and document unreadable",
          [] (StoredMix& s) { s.manifest().replaceWithText ("nope"); s.files().documentFile.replaceWithText ("nope"); },
          "The Mix undo history could not be read and no current Mix document is available: Mix history manifest could not be parsed: ", "", 0 },
        { "no manifest and document unreadable",
          [] (StoredMix& s) { s.manifest().deleteFile(); s.files().documentFile.replaceWithText ("nope"); },
          "The Mix document and its undo history are both unavailable\n", "", 0 },
        { "document missing", [] (StoredMix& s) { s.files().documentFile.deleteFile(); }, "", "", 3 },
        { "document unreadable",
          [] (StoredMix& s) { s.files().documentFile.replaceWithText ("{ half"); },
          "", "Recovered the current Mix document from its undo history after it could not be read: ", 3 },
        { "document stale", [] (StoredMix& s)
          {
              // The document file is given the content of the first revision while the history's
              // current one is the third. The load must return the third and rewrite the document
              // file with it, which the last check of the loop reads back from disk.
              auto old = s.repository.history.revisions[0].document;
              SolvaranMixDocument::saveFile (s.files().documentFile, old);
              // Saving has just given the document a fresh time, which would make it look newer
              // than the history. Five seconds before the manifest makes it the older of the two.
              s.files().documentFile.setLastModificationTime (s.manifest().getLastModificationTime() - juce::RelativeTime::seconds (5));
          }, "", "", 3 },
        { "document place blocked by a folder",
          [] (StoredMix& s) { s.files().documentFile.deleteFile(); s.files().documentFile.createDirectory(); },
          "", "Could not repair the current Mix document from its undo history: Could not write ", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new store for each row, because the damage changes the files and a successful load
        // repairs them.
        StoredMix stored;
        // The content of revision 2, copied while the history is still whole; the successful rows
        // are measured against it.
        const auto current = stored.repository.history.currentDocument();
        c.damage (stored);
        // Taken after the damage: what a refused load has to preserve is the damaged state it
        // found, not the intact store from before.
        const auto before = stored.snapshot();

        const auto loaded = stored.repository.loadMix (stored.id);

        if (juce::String (c.errorStart).isNotEmpty())
        {
            EXPECT_TRUE (loaded.error.startsWith (c.errorStart)) << loaded.error;
            // An error does not leave the returned history empty: it holds one revision, so a
            // caller that reads its current document still finds one.
            EXPECT_EQ (loaded.history.revisions.size(), 1u) << "a failed load hands back a fresh history";
            EXPECT_TRUE (stored.snapshot() == before) << "a refused Mix keeps every file as it was";
            // The checks below compare recovered content and a repaired document file, neither of
            // which a refused load has.
            continue;
        }

        // The texts come from the damaged store, so a torn revision counts as well: in the row
        // "one revision unreadable" the file with "{ broken" must still be found with exactly that
        // text.
        for (const auto& [path, text] : before)
            if (path.startsWith ("mix-history") && path.endsWith (".sdjmix"))
                EXPECT_TRUE (copiesOfRevision (stored, path.fromLastOccurrenceOf ("/", false, false)).contains (text)) << path << " was lost";

        EXPECT_TRUE (loaded.error.isEmpty()) << loaded.error;
        // A recovery can add further lines, such as the place where the old history was kept. The
        // table fixes the first line; a warning without a line break is taken whole.
        const auto firstLine = loaded.warning.upToFirstOccurrenceOf ("\n", false, false);

        if (juce::String (c.warningStart).isEmpty())
            EXPECT_TRUE (loaded.warning.isEmpty()) << loaded.warning;
        else
            EXPECT_TRUE (firstLine.startsWith (c.warningStart)) << loaded.warning;

        EXPECT_EQ ((int) loaded.history.revisions.size(), c.revisionsAfter);
        // This holds for the rows that rebuild from revision files too, because their damage first
        // stamps the files in order: revision 2 is then both the newest by time and the current
        // one. Without the stamps, files written within the same moment could leave another
        // revision as the newest.
        EXPECT_EQ (loaded.history.currentDocument(), current) << "the Mix's content survives";

        // In the row where a folder occupies the document's place the repair cannot succeed, so
        // there is no file to read back.
        if (! stored.files().documentFile.isDirectory())
        {
            // Read from disk independently of the returned history, which shows that the repair
            // was written and not just reported.
            const auto onDisk = SolvaranMixDocument::loadFile (stored.files().documentFile);
            EXPECT_TRUE (onDisk.error.isEmpty()) << onDisk.error;
            EXPECT_EQ (onDisk.document, current) << "the document file holds the current revision";
        }
    }

    // A refused Mix whose document cannot be read either: the document's reason, which starts
    // with its file's path, stands as a sentence of its own.
    StoredMix stored;
    stored.manifest().replaceWithText ("nope");
    stored.files().documentFile.replaceWithText ("nope");
    const auto refused = stored.repository.loadMix (stored.id).error;
    // The leading line break in the expected text is part of the check: the history's reason comes
    // first and the document's reason has to start on a new line after it.
    EXPECT_TRUE (refused.contains ("\nThe Mix document could not be read: " + stored.files().documentFile.getFullPathName() + " could not be parsed: "))
        << refused;
}

// Breaks the middle one of three revisions, loads the Mix, and then follows both folders on disk
// through a later start. One bad revision is enough for the whole old folder to be set aside and a
// new history to begin from the saved document.
TEST (MixRepositoryRecovery, UnreadableHistoryIsMovedAsideNeverPruned)
{
    StoredMix stored;
    const auto current = stored.repository.history.currentDocument();
    stored.revisionFile (1).replaceWithText ("{ broken");
    // Copies of the whole revisions, although just their ids are used; they have to be taken
    // before the calls below can replace the repository's history.
    const auto keptIds = stored.repository.history.revisions;

    const auto loaded = stored.repository.loadMix (stored.id);
    ASSERT_TRUE (loaded.error.isEmpty()) << loaded.error;
    EXPECT_TRUE (loaded.warning.contains ("The unreadable Mix undo history was kept in ")) << loaded.warning;

    const auto names = stored.folderNames();
    ASSERT_EQ (names.size(), 2) << names.joinIntoString (", ");
    EXPECT_EQ (names[0], stored.id);
    EXPECT_TRUE (names[1].startsWith (stored.id + "-unreadable-")) << names[1];

    // The old revisions are all still there, beside the new one-revision history.
    const auto aside = stored.temp.file ("store/mix-history").getChildFile (names[1]);
    // The manifest moves along with the revision files, so the folder kept aside is the old
    // history in full and not a loose set of revisions.
    EXPECT_TRUE (aside.getChildFile ("history.json").existsAsFile());
    for (const auto& revision : keptIds)
        EXPECT_TRUE (aside.getChildFile (revision.id + ".sdjmix").existsAsFile()) << revision.id;

    // Reads the new folder with the repository's own reader, so the check covers what was written
    // and not what loadMix handed back. The reader reports failure by returning false and filling
    // the error text.
    SolvaranMixHistory reread;
    juce::String error;
    ASSERT_TRUE (SolvaranMixRepository::readHistory (stored.files().historyFolder, reread, error)) << error;
    EXPECT_EQ (reread.revisions.size(), 1u);
    EXPECT_EQ (reread.currentDocument(), current);

    // A later start neither adopts the dated folder as a Mix nor touches it.
    const auto opened = stored.repository.openAtStart ({});
    EXPECT_TRUE (opened.error.isEmpty()) << opened.error;
    // Two folders lie in mix-history at this point, yet one Mix is listed: the suffixed name must
    // not be taken for a Mix id.
    EXPECT_EQ (opened.entries.size(), 1u);
    // An empty warning shows that the first load finished its repair and left nothing for the next
    // start to report.
    EXPECT_TRUE (opened.warning.isEmpty()) << opened.warning;
    // Index 1 is the revision that was broken above, the file with the least claim to being kept.
    EXPECT_TRUE (aside.getChildFile (keptIds[1].id + ".sdjmix").existsAsFile());
}

// Revision files that no manifest lists are kept aside whole, never pruned. When the document is
// gone as well, the Mix comes back at the next start under its own name from its newest revision
// that still reads (not from the current one, which the document would have held).
TEST (MixRepositoryRecovery, RevisionsWithoutAManifestAreKeptAndRebuildAMissingDocument)
{
    // One row of the test: which files are lost on top of the manifest, and which revision the Mix
    // must then hold.
    struct Case
    {
        const char* name;
        bool documentMissing;
        bool newestDamaged;
        int rebuiltFrom;        // the revision whose document the Mix holds afterwards
        const char* warningStart;
    };

    // The undo below moves the current revision from 2 to 1. With the document present the Mix
    // keeps 1; with the document gone it takes the newest file, which is 2; with that file torn as
    // well it falls back to the next older one that can be read, which is 1.
    const Case cases[] = {
        { "document present", false, false, 1,
          "The Mix undo history could not be read; started a new history from the saved Mix: the history manifest is missing" },
        { "document missing", true, false, 2,
          "The Mix document is missing and its undo history could not be read; rebuilt the Mix from its newest readable revision " },
        { "document missing, newest revision torn", true, true, 1,
          "The Mix document is missing and its undo history could not be read; rebuilt the Mix from its newest readable revision " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoredMix stored;

        // One step undone: the current revision (the document) is not the newest edit.
        auto history = stored.repository.history;
        SolvaranMixDocument live;
        ASSERT_TRUE (history.stepBack (live).has_value());
        // Saving the undone state keeps all three revision files, so the undone edit is still on
        // disk although the manifest names revision 1 as current.
        ASSERT_TRUE (stored.repository.saveMix (stored.id, history, {}).error.isEmpty());
        ASSERT_EQ (stored.repository.history.currentIndex, 1);
        const auto revisions = stored.repository.history.revisions;
        // The stamps have to come after the save, which may write revision files itself. Tearing
        // revision 2 further down gives that file the present time, so it remains the newest and
        // the search has to meet it first and pass over it.
        stored.stampRevisionsInOrder();

        stored.manifest().deleteFile();
        if (c.documentMissing)
            stored.files().documentFile.deleteFile();
        if (c.newestDamaged)
            stored.revisionFile (2).replaceWithText ("{ torn");

        // Taken after the damage, so the torn text is what the folder kept aside must hold for
        // revision 2. It also has to come before the start, while revisionFile still resolves to
        // the old ids.
        std::map<juce::String, juce::String> revisionTexts;
        for (int i = 0; i < 3; ++i)
            revisionTexts[stored.revisionFile (i).getFileName()] = stored.revisionFile (i).loadFileAsString();

        // Goes through a full start instead of loadMix, since the Mix must also come back in the
        // list, under its id and name, and as the active one.
        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        const auto lines = juce::StringArray::fromLines (opened.warning);
        // Fatal, because the two lines are examined one by one: the reason comes first and the
        // place where the old history was kept second.
        ASSERT_GE (lines.size(), 2) << opened.warning;
        EXPECT_TRUE (lines[0].startsWith (c.warningStart)) << lines[0];
        EXPECT_TRUE (lines[1].startsWith ("The unreadable Mix undo history was kept in ")) << lines[1];

        ASSERT_EQ (opened.entries.size(), 1u);
        EXPECT_EQ (opened.activeMixId, stored.id);
        EXPECT_EQ (opened.entries[0].name, "Stored");
        EXPECT_EQ (opened.document, revisions[(size_t) c.rebuiltFrom].document);
        // The document file must agree with the returned document, including in the rows where it
        // had to be created again.
        EXPECT_EQ (SolvaranMixDocument::loadFile (stored.files().documentFile).document, opened.document);

        // On disk: every old revision file, unchanged, in the folder kept aside; the new history
        // holds its one revision.
        const auto names = stored.folderNames();
        ASSERT_EQ (names.size(), 2) << names.joinIntoString (", ");
        const auto aside = stored.temp.file ("store/mix-history").getChildFile (names[1]);
        for (const auto& [name, text] : revisionTexts)
            EXPECT_EQ (aside.getChildFile (name).loadFileAsString(), text) << name;

        // One revision file, named after the one revision returned, ties the new history on disk
        // to the one in memory. A leftover old revision or a second new one would change the
        // count.
        const auto current = stored.files().historyFolder.findChildFiles (juce::File::findFiles, false, "*.sdjmix");
        ASSERT_EQ (current.size(), 1);
        EXPECT_EQ (current[0].getFileNameWithoutExtension(), opened.history.revisions[0].id);
        EXPECT_TRUE (stored.manifest().existsAsFile());
    }
}

// Two edits within one second: the framework's file times on Linux keep whole seconds, so the
// rebuild must read the file system's own times. The revision files are stamped a few
// milliseconds apart in the reverse order of their names, so that an order by name within equal
// seconds would pick an older revision.
TEST (MixRepositoryRecovery, RebuiltMixTakesTheRevisionWrittenLastWithinOneSecond)
{
    StoredMix stored;
    std::vector<juce::File> byName;
    for (int i = 0; i < 3; ++i)
        byName.push_back (stored.revisionFile (i));
    // Sorted from the highest name to the lowest, so the file with the lowest name sits at the end
    // and gets the latest time in the loop below.
    std::sort (byName.begin(), byName.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() > b.getFileName(); });

    namespace fs = std::filesystem;
    const auto pathOf = [] (const juce::File& f) { return fs::path (f.getFullPathName().toStdString()); };
    // Rounded down to a whole second so that the small offsets added below cannot cross into the
    // next one. The files then have times that look equal to anything that drops fractions of a
    // second.
    const auto second = std::chrono::floor<std::chrono::seconds> (fs::last_write_time (pathOf (byName[0])) - std::chrono::minutes (10));

    for (size_t i = 0; i < byName.size(); ++i)
    {
        std::error_code error;
        // The three files get 100, 106 and 112 ms after the same second. The overload with an
        // error code is used so that a refused change fails the test with its message instead of
        // throwing.
        fs::last_write_time (pathOf (byName[i]), second + std::chrono::milliseconds (100 + 6 * (int) i), error);
        ASSERT_FALSE (error) << error.message();
    }

    // Read before the load, since recovery moves the revision files out of the history folder and
    // this path would then no longer lead to the file.
    const auto written = SolvaranMixDocument::loadFile (byName.back());
    ASSERT_TRUE (written.error.isEmpty()) << written.error;
    stored.manifest().deleteFile();
    stored.files().documentFile.deleteFile();

    const auto loaded = stored.repository.loadMix (stored.id);
    ASSERT_TRUE (loaded.error.isEmpty()) << loaded.error;
    // The warning has to name the chosen revision by its id, so the test sees which file was
    // picked and not just that the content matches.
    EXPECT_TRUE (loaded.warning.contains ("rebuilt the Mix from its newest readable revision "
                                          + byName.back().getFileNameWithoutExtension() + ": "))
        << loaded.warning;
    EXPECT_EQ (loaded.history.currentDocument(), written.document);
}

// A Mix refused at start stays in the catalog file as its entry was written, through every later
// catalog write, so the release that wrote it finds it listed again (not adopted as uncatalogued).
TEST (MixRepositoryRecovery, ARefusedMixKeepsItsCatalogEntryAsWritten)
{
    // Each row names the file whose version is raised. Either one alone is enough for the Mix to
    // be refused at start.
    const struct
    {
        const char* name;
        std::function<juce::File (const StoredMix&)> newerFile;
    } cases[] = {
        { "a newer document", [] (const StoredMix& stored) { return stored.files().documentFile; } },
        { "a newer history manifest", [] (const StoredMix& stored) { return stored.manifest(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoredMix stored;
        const auto catalog = stored.temp.file ("store/mixes.json");
        const auto written = catalog.loadFileAsString();
        // Finds the entry by the exact text the catalog writer produces, with the id first and one
        // space after each colon; indexOf gives -1 when that form is absent, which the next check
        // catches.
        const auto start = written.indexOf ("{\"id\": \"" + stored.id + "\"");
        ASSERT_GE (start, 0) << written;
        // The entry is cut at the first closing brace after its start, with the + 1 to include the
        // brace itself. This holds as long as an entry contains no nested object.
        const auto entry = written.substring (start, written.indexOfChar (start, '}') + 1);
        replaceInFile (c.newerFile (stored), "\"version\": 1", "\"version\": 2");

        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        // The Mix is missing from the list in memory while its entry stays in the file, so the two
        // may differ on purpose for a refused Mix.
        EXPECT_EQ (stored.repository.find (stored.id), nullptr);
        EXPECT_TRUE (catalog.loadFileAsString().contains (entry)) << catalog.loadFileAsString();

        SolvaranMixDocument other;
        other.name = "Other";
        // Adding a Mix makes the repository write the catalog once more. The refused entry is not
        // in the list being written, so it has to be carried over separately for the next check to
        // pass.
        ASSERT_TRUE (stored.repository.createMix (other).error.isEmpty());
        EXPECT_TRUE (catalog.loadFileAsString().contains (entry)) << catalog.loadFileAsString();

        // The release that reads the file again lists the Mix from the catalog.
        replaceInFile (c.newerFile (stored), "\"version\": 2", "\"version\": 1");
        // A second repository on the same folder has no memory of the refusal, so whatever it
        // knows about the Mix comes from the files.
        SolvaranMixRepository later { stored.temp.file ("store") };
        const auto reopened = later.openAtStart ({});
        ASSERT_TRUE (reopened.error.isEmpty()) << reopened.error;
        ASSERT_NE (later.find (stored.id), nullptr);
        EXPECT_EQ (later.find (stored.id)->name, "Stored");
        // Had the entry been dropped, the Mix could still come back by its files, but the warning
        // would then call it uncatalogued. Its absence is what proves that the catalog entry was
        // used.
        EXPECT_FALSE (reopened.warning.contains ("uncatalogued")) << reopened.warning;
    }
}

// A file of a newer release is never overwritten: its Mix is refused (and left out of the list)
// with every file as it was; a newer catalog is left as it is for the whole session while the
// Mixes are recovered from their files, and each change that would have rewritten it says so.
TEST (MixRepositoryRecovery, NewerFilesAreLeftUnchanged)
{
    {
        SCOPED_TRACE ("a Mix document of a newer version with an intact history");
        StoredMix stored;
        replaceInFile (stored.files().documentFile, "\"version\": 1", "\"version\": 2");
        const auto before = stored.snapshot();

        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        ASSERT_EQ (opened.refused.size(), 1) << opened.refused.joinIntoString ("\n");
        // Compared in full, so the message must name the Mix as the user knows it, the reason, the
        // file and the version number found there.
        EXPECT_EQ (opened.refused[0], "Could not open the Mix \"Stored\"; its files were kept unchanged"
                                      ": This Mix was saved by a newer version of Solvaran DJ: "
                                      + stored.files().documentFile.getFullPathName() + " version 2 is not supported");
        EXPECT_FALSE (opened.warning.contains ("Could not open")) << "told once: " << opened.warning;
        EXPECT_EQ (stored.repository.find (stored.id), nullptr);
        expectANewMixBeside (stored, opened);

        // The refusal must also hold for a change that goes straight to the stored Mix by its id.
        // It runs before the files are compared, so a write made by this call would be noticed
        // below.
        const auto publication = stored.repository.updatePublication (stored.id, solvaran::test::samplePublication());
        EXPECT_TRUE (publication.error.startsWith ("This Mix was saved by a newer version of Solvaran DJ")) << publication.error;

        for (const auto& [path, text] : before)
            if (path != "mixes.json")
                EXPECT_EQ (stored.temp.file ("store").getChildFile (path).loadFileAsString(), text) << path;
    }

    {
        SCOPED_TRACE ("a history manifest of a newer version");
        StoredMix stored;
        replaceInFile (stored.manifest(), "\"version\": 1", "\"version\": 2");
        const auto before = stored.snapshot();
        // The same reason is expected twice: after a prefix with the Mix's name from the start,
        // and on its own from a direct load.
        const auto refusal = "This Mix was saved by a newer version of Solvaran DJ: "
                           + stored.manifest().getFullPathName() + " version 2 is not supported";

        // Left out of the list as a newer document is, so the start opens a new Mix instead.
        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        EXPECT_EQ (opened.refused, juce::StringArray ("Could not open the Mix \"Stored\"; its files were kept unchanged: " + refusal));
        EXPECT_EQ (stored.repository.find (stored.id), nullptr);
        expectANewMixBeside (stored, opened);
        EXPECT_EQ (stored.repository.loadMix (stored.id).error, refusal);

        // The new Mix may have a history folder of its own, so the number of folders says nothing
        // here. A folder kept aside is recognised by the id followed by a dash.
        for (const auto& name : stored.folderNames())
            EXPECT_FALSE (name.startsWith (stored.id + "-")) << "nothing is kept aside: " << name;
        for (const auto& [path, text] : before)
            if (path != "mixes.json")
                EXPECT_EQ (stored.temp.file ("store").getChildFile (path).loadFileAsString(), text) << path;
    }

    {
        SCOPED_TRACE ("an undo revision of a newer version: the catalog lists the Mix and only its load refuses it");
        StoredMix stored;
        replaceInFile (stored.revisionFile (0), "\"version\": 1", "\"version\": 2");
        const auto before = stored.snapshot();

        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        ASSERT_EQ (opened.refused.size(), 1);
        EXPECT_TRUE (opened.refused[0].startsWith ("Could not open the Mix \"Stored\"; its files were kept unchanged: "
                                                   "This Mix was saved by a newer version of Solvaran DJ: "))
            << opened.refused[0];
        // Nothing else is stored, so after the refusal the start has no Mix to open and must say
        // that it began a new one.
        EXPECT_TRUE (opened.warning.startsWith ("No saved mix could be opened; started ")) << opened.warning;
        expectANewMixBeside (stored, opened);
        EXPECT_EQ (opened.history.revisions.size(), 1u);

        for (const auto& [path, text] : before)
        {
            if (path != "mixes.json")
                EXPECT_EQ (stored.temp.file ("store").getChildFile (path).loadFileAsString(), text) << path;
        }
    }

    {
        SCOPED_TRACE ("a catalog of a newer version");
        StoredMix stored;
        const auto catalog = stored.temp.file ("store/mixes.json");
        // Just the catalog's version is raised; the Mix's own files stay readable, which is why
        // the Mix can still be found and opened with its three revisions.
        replaceInFile (catalog, "\"version\": 1", "\"version\": 2");
        const auto catalogText = catalog.loadFileAsString();
        const auto refusal = "The mix catalog " + catalog.getFullPathName()
                           + " was saved by a newer version of Solvaran DJ; it is left unchanged and the mix list is not saved";

        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        // The whole text is compared: the reason for leaving the catalog alone comes first, the
        // Mix recovered from its files second, and nothing else may be reported.
        EXPECT_EQ (opened.warning, refusal + "\nRecovered mix \"Stored\" from uncatalogued storage");
        EXPECT_EQ (opened.activeMixId, stored.id);
        EXPECT_EQ (opened.history.revisions.size(), 3u);

        SolvaranMixDocument other;
        other.name = "Other";
        // Creating a Mix succeeds even though the list cannot be saved, since its own files are
        // written; the unsaved list is a warning and not an error.
        const auto created = stored.repository.createMix (other);
        EXPECT_TRUE (created.error.isEmpty()) << created.error;
        EXPECT_EQ (created.warning, refusal);
        const auto switched = stored.repository.switchTo (stored.id);
        EXPECT_EQ (switched.warning, refusal);
        // Checked after the start, a new Mix and a switch, three steps that would otherwise have
        // changed the catalog file.
        EXPECT_EQ (catalog.loadFileAsString(), catalogText);

        // A catalog that is merely damaged is rebuilt, as before, at the next start.
        catalog.replaceWithText ("not json");
        const auto restarted = stored.repository.openAtStart ({});
        EXPECT_TRUE (restarted.error.isEmpty()) << restarted.error;
        // The same repository object was holding back its catalog writes until this start. Finding
        // a damaged catalog instead of a newer one must allow them again: writeCatalog returns an
        // error text, empty when the write succeeded, and the file then begins with version 1.
        EXPECT_TRUE (stored.repository.writeCatalog().isEmpty());
        EXPECT_TRUE (catalog.loadFileAsString().startsWith ("{\"format\": \"zov-solvaran-dj-mix-catalog\", \"version\": 1"));
    }
}

// When the document file is newer than the manifest, the load takes its publication and puts it
// into each of the three revisions, not just the current one, so an undo does not lose it. When
// the document is older, the history's value stays.
TEST (MixRepositoryRecovery, NewerDocumentCarriesItsPublicationIntoTheHistory)
{
    StoredMix stored;
    const auto oldIds = stored.repository.history.revisions;
    auto document = stored.repository.history.currentDocument();
    document.sharing.publication = solvaran::test::samplePublication();
    ASSERT_TRUE (SolvaranMixDocument::saveFile (stored.files().documentFile, document).isEmpty());
    // Two seconds rather than a fraction, so the document is still the newer one where file times
    // keep whole seconds.
    stored.files().documentFile.setLastModificationTime (stored.manifest().getLastModificationTime() + juce::RelativeTime::seconds (2));

    const auto loaded = stored.repository.loadMix (stored.id);
    ASSERT_TRUE (loaded.error.isEmpty()) << loaded.error;
    EXPECT_TRUE (loaded.warning.isEmpty()) << loaded.warning;
    // Fatal, since the loop below indexes three revisions.
    ASSERT_EQ (loaded.history.revisions.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (loaded.history.revisions[i].document.sharing.publication, document.sharing.publication);
        // The changed revisions are stored under new ids instead of overwriting the old files,
        // which are removed once nothing lists them.
        EXPECT_NE (loaded.history.revisions[i].id, oldIds[i].id);
        EXPECT_FALSE (stored.files().historyFolder.getChildFile (oldIds[i].id + ".sdjmix").exists()) << "pruned";
    }

    // An older document with another association loses to the history.
    StoredMix older;
    // Reuses the document with the publication from the first store. Its time is then set five
    // seconds before the manifest, so this one difference decides the other way.
    ASSERT_TRUE (SolvaranMixDocument::saveFile (older.files().documentFile, document).isEmpty());
    older.files().documentFile.setLastModificationTime (older.manifest().getLastModificationTime() - juce::RelativeTime::seconds (5));
    const auto kept = older.repository.loadMix (older.id);
    // The default value, because the revisions of this store were saved without a publication and
    // the one in the older document must not be taken over.
    EXPECT_EQ (kept.history.currentDocument().sharing.publication, SolvaranMixDocument::Publication());
}

// A save killed between any two steps of the write order leaves a history that loads as either
// the previous or the new one, and the next save cleans up.
TEST (MixRepositoryRecovery, ASaveInterruptedBetweenStepsLoadsWhole)
{
    // Each pass starts from a fresh store and carries out the first stepsDone steps of a save by
    // hand: 0 writes nothing, 4 completes it. The order is revision files, manifest, document,
    // pruning.
    for (int stepsDone = 0; stepsDone <= 4; ++stepsDone)
    {
        SCOPED_TRACE (stepsDone);
        StoredMix stored;
        const auto files = stored.files();
        const auto before = stored.repository.history;

        // The new history drops the oldest revision (as a trim would) and adds one.
        auto next = before;
        auto edited = next.currentDocument();
        edited.targetTrackCount = 77;
        next.push ("Edit", edited);
        // The push makes four revisions out of three and the erase brings them back to three.
        // Erasing at the front shifts the rest down by one, so the current index is set again,
        // here to 2, the new edit.
        next.revisions.erase (next.revisions.begin());
        next.currentIndex = (int) next.revisions.size() - 1;

        // With the new files written but not yet listed, the old manifest still finds all of its
        // own, because the dropped revision's file is not deleted until the last step.
        if (stepsDone >= 1)
            for (const auto& revision : next.revisions)
                ASSERT_TRUE (SolvaranMixRepository::writeRevisionFile (files.historyFolder, revision).isEmpty());
        // The manifest is the turning point: before it is written the load must give the old
        // history, afterwards the new one. Writing it before the revision files would list files
        // that do not exist yet.
        if (stepsDone >= 2)
            ASSERT_TRUE (SolvaranMixRepository::writeHistoryManifest (files.historyFolder, next).isEmpty());
        // A stop just before this step leaves the old document beside the new manifest. The load
        // has to bring the document file up to the new current revision, which is checked below.
        if (stepsDone >= 3)
            ASSERT_TRUE (SolvaranMixDocument::saveFile (files.documentFile, next.currentDocument()).isEmpty());
        // Pruning comes last, when nothing on disk refers to the dropped revision any more. Done
        // before the manifest, it would take a file that the old manifest still lists.
        if (stepsDone >= 4)
            ASSERT_TRUE (SolvaranMixRepository::pruneRevisionFiles (files.historyFolder, next).isEmpty());

        const auto loaded = stored.repository.loadMix (stored.id);
        ASSERT_TRUE (loaded.error.isEmpty()) << loaded.error;
        // An interrupted save counts as an ordinary state: it loads without a warning at each of
        // the five stopping points.
        EXPECT_TRUE (loaded.warning.isEmpty()) << loaded.warning;
        const auto& expected = stepsDone >= 2 ? next : before;
        ASSERT_EQ (loaded.history.revisions.size(), expected.revisions.size());
        EXPECT_EQ (loaded.history.revisions.back().id, expected.revisions.back().id);
        EXPECT_EQ (SolvaranMixDocument::loadFile (files.documentFile).document, expected.currentDocument());

        // The next write lists exactly its revisions' files.
        auto saved = loaded.history;
        // After steps 1 to 3 the folder holds four revision files, the three old ones and the new
        // one, while either history lists three. The next save must remove the extra file,
        // whichever side it belongs to.
        stored.repository.saveMix (stored.id, saved, {});
        const auto sdjmix = files.historyFolder.findChildFiles (juce::File::findFiles, false, "*.sdjmix");
        EXPECT_EQ ((size_t) sdjmix.size(), saved.revisions.size());
    }
}

// Pruning deletes files with the .sdjmix extension that the given history does not list. The four
// items below test that rule from different sides: another extension, an unlisted revision, a
// folder with the extension, and the manifest.
TEST (MixRepositoryRecovery, PruningKeepsTheManifestAndForeignFiles)
{
    StoredMix stored;
    const auto folder = stored.files().historyFolder;
    folder.getChildFile ("notes.txt").replaceWithText ("keep");
    // Has the form of a revision id, 32 hexadecimal digits, but is not in the history, so it is
    // the one item that must go.
    folder.getChildFile ("0123456789abcdef0123456789abcdef.sdjmix").replaceWithText ("{}");
    folder.getChildFile ("sub.sdjmix").createDirectory();

    EXPECT_TRUE (SolvaranMixRepository::pruneRevisionFiles (folder, stored.repository.history).isEmpty());
    EXPECT_TRUE (folder.getChildFile ("notes.txt").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("history.json").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("sub.sdjmix").isDirectory());
    EXPECT_FALSE (folder.getChildFile ("0123456789abcdef0123456789abcdef.sdjmix").exists());
    // The three listed revisions remain. The search looks for files, so the folder sub.sdjmix does
    // not add to the count.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.sdjmix").size(), 3);
}

// The history is what a save must get onto disk, and the document file is a copy of its current
// revision. If the copy alone cannot be written, the save still counts and the caller gets a
// warning.
TEST (MixRepositoryRecovery, ProjectionFailureIsAWarningOfASavedHistory)
{
    StoredMix stored;
    stored.files().documentFile.deleteFile();
    // A folder in the document's place makes the write fail without depending on permissions or on
    // the user running the test.
    stored.files().documentFile.createDirectory();
    auto history = stored.repository.history;
    auto edited = history.currentDocument();
    edited.targetTrackCount = 3;
    history.push ("Edit", edited);

    const auto outcome = SolvaranMixRepository::writeHistory (stored.files(), history);
    EXPECT_TRUE (outcome.error.isEmpty()) << outcome.error;
    EXPECT_TRUE (outcome.warning.startsWith ("The Mix undo history was saved, but its current document projection could not be updated: Could not write "))
        << outcome.warning;

    SolvaranMixHistory reread;
    juce::String error;
    // Reading the history back shows that the new edit with count 3 reached the disk in spite of
    // the failed document.
    ASSERT_TRUE (SolvaranMixRepository::readHistory (stored.files().historyFolder, reread, error)) << error;
    EXPECT_EQ (reread.currentDocument().targetTrackCount, 3);
}

//==============================================================================
namespace
{
    // Puts the pieces together without escaping: entries must already be JSON, normally an array,
    // and the active id is placed between quotes as it is.
    juce::String catalogText (const juce::String& entries, const juce::String& activeId = {})
    {
        return "{\"format\": \"zov-solvaran-dj-mix-catalog\", \"version\": 1, \"activeMixId\": \"" + activeId
             + "\", \"entries\": " + entries + "}";
    }
}

// Covers how entries are filtered when the catalog is read: ids of a valid form are taken, the
// first of two equal ids wins, anything else is skipped without an error, and the shown name comes
// from the document.
TEST (MixRepositoryRecovery, CatalogReaderTakesValidFirstIdsUnderTheDocumentsNames)
{
    solvaran::test::TempFolder temp;
    SolvaranMixRepository repository (temp.file ("store"));
    juce::String active;
    // An absent catalog is the normal state of a new store, so it gives an empty list and no error
    // text.
    EXPECT_TRUE (repository.loadCatalog (active).isEmpty()) << "no catalog yet";
    EXPECT_TRUE (repository.catalog.empty());

    const juce::String plain ("0123456789abcdef0123456789abcdef");
    // The form with dashes is accepted as well. It ends in e where the plain id ends in f, so the
    // two stay different ids even with the dashes removed.
    const juce::String dashed ("01234567-89ab-cdef-0123-456789abcdee");
    SolvaranMixDocument document;
    document.name = "From File";
    SolvaranMixDocument::saveFile (repository.documentFileFor (plain), document);

    // Five entries, of which two remain: the plain id and the dashed one. The third id has 31
    // digits instead of 32, the fourth repeats the first, and the last is a number and not an
    // object.
    temp.file ("store/mixes.json").replaceWithText (catalogText ("[{\"id\": \"" + plain + "\", \"name\": \"Old Name\"}, "
                                                                 "{\"id\": \"" + dashed + "\", \"name\": \"Gone\"}, "
                                                                 "{\"id\": \"0123456789abcdef0123456789abcde\"}, "
                                                                 "{\"id\": \"" + plain + "\"}, 7]", dashed));
    EXPECT_TRUE (repository.loadCatalog (active).isEmpty());
    // The active id is handed back through the argument even though that Mix has no document file.
    EXPECT_EQ (active, dashed);
    ASSERT_EQ (repository.catalog.size(), 2u);
    EXPECT_EQ (repository.catalog[0].name, "From File") << "the document's name wins over the catalog's";
    EXPECT_EQ (repository.catalog[1].name, "Untitled Mix") << "a missing document is a blank Mix";
}

TEST (MixRepositoryRecovery, CatalogFailuresAndUncataloguedMixes)
{
    struct Case { const char* catalog; const char* warning; };
    // Three ways for a catalog to be useless: text that does not parse, a valid file of another
    // format, and the right format with an object where the list of entries should be. The last
    // one has a message of its own.
    const Case cases[] = {
        { "not json", "The mix catalog could not be read; recovered valid mix files from disk" },
        { "{\"format\": \"zov-solvaran-dj-mix-history\", \"version\": 1}", "The mix catalog could not be read; recovered valid mix files from disk" },
        { "{\"format\": \"zov-solvaran-dj-mix-catalog\", \"version\": 1, \"entries\": {}}",
          "The mix catalog has no valid entry list; recovered valid mix files from disk" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.catalog);
        StoredMix stored;
        stored.temp.file ("store/mixes.json").replaceWithText (c.catalog);

        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        // A broken catalog costs the list but not the Mixes: the start reports the catalog first
        // and then the Mix it found by its files, and the history comes back in full.
        EXPECT_EQ (opened.warning, juce::String (c.warning) + "\nRecovered mix \"Stored\" from uncatalogued storage");
        ASSERT_EQ (opened.entries.size(), 1u);
        EXPECT_EQ (opened.activeMixId, stored.id);
        EXPECT_EQ (opened.history.revisions.size(), 3u);
    }
}

TEST (MixRepositoryRecovery, StrayHistoryFolderIsAdoptedWithItsDocumentWritten)
{
    StoredMix stored;
    // With the document and the catalog both gone, the history folder is all that is left, so the
    // Mix's id and name have to come from there.
    stored.files().documentFile.deleteFile();
    stored.temp.file ("store/mixes.json").deleteFile();

    const auto opened = stored.repository.openAtStart ({});
    ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
    // The exact text: adoption is reported, while the missing document, which the history can
    // supply, is not mentioned.
    EXPECT_EQ (opened.warning, "Recovered mix \"Stored\" from uncatalogued storage");
    EXPECT_EQ (opened.history.revisions.size(), 3u);
    EXPECT_TRUE (stored.files().documentFile.existsAsFile());
}

// A Mix that cannot be opened at all is reported once, by the name the user knows, whether the
// catalog lists it or only its files are found, and it is left as it was.
TEST (MixRepositoryRecovery, AnUnrecoverableMixIsReportedOnceByItsName)
{
    // The same broken Mix is met along two paths, through its catalog entry or through its files,
    // and each must lead to a single refusal.
    const struct
    {
        const char* name;
        bool catalogued;
        const char* shownAs;   // empty: by its id, as no file names it
    } cases[] = {
        { "listed in the catalog", true, "\"Stored\"" },
        { "found only as its files", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoredMix stored;
        // Both sources of content are made unreadable: with either one intact the Mix would be
        // recovered and not refused.
        stored.manifest().replaceWithText ("nope");
        stored.files().documentFile.replaceWithText ("nope");

        if (! c.catalogued)
            stored.temp.file ("store/mixes.json").deleteFile();

        const auto opened = stored.repository.openAtStart ({});
        ASSERT_TRUE (opened.error.isEmpty()) << opened.error;
        // One refusal, with its whole reason, and not again among the warnings.
        ASSERT_EQ (opened.refused.size(), 1) << opened.refused.joinIntoString ("\n");
        EXPECT_FALSE (opened.warning.contains ("Could not open")) << opened.warning;
        // The quotes belong to the name in the first row; an id is shown without them.
        const auto shownAs = juce::String (c.shownAs).isNotEmpty() ? juce::String (c.shownAs) : stored.id;
        EXPECT_TRUE (opened.refused[0].startsWith ("Could not open the Mix " + shownAs + "; its files were kept unchanged: "
                                                   "The Mix undo history could not be read"))
            << opened.refused[0];

        // The broken Mix is not listed; a new first Mix was stored, and the broken files are untouched.
        ASSERT_EQ (opened.entries.size(), 1u);
        expectANewMixBeside (stored, opened);
        // Both broken files must still hold the text written above, so the start neither repaired
        // nor replaced them while it stored the new Mix.
        EXPECT_EQ (stored.manifest().loadFileAsString(), "nope");
        EXPECT_EQ (stored.files().documentFile.loadFileAsString(), "nope");
    }
}

//==============================================================================
using solvaran::test::ScopedImmutable;

// The messages of writes the file system refuses, each from a real refusal on disk.
TEST (MixRepositoryRecovery, RefusedWritesAreReported)
{
    {
        SCOPED_TRACE ("an obsolete revision file that cannot be deleted");
        StoredMix stored;
        const auto stray = stored.files().historyFolder.getChildFile ("0123456789abcdef0123456789abcdef.sdjmix");
        stray.replaceWithText ("{}");
        // Comes after the file has been written, as a locked file could not be filled. Being
        // declared after the store it is also destroyed first, before the temporary folder is.
        const ScopedImmutable locked (stray);
        // GTEST_SKIP returns from the whole test, so the blocks below are skipped too. They can
        // therefore insist on the lock with a fatal check, since this block has shown that locking
        // works here.
        if (! locked.isSet())
            GTEST_SKIP() << "the file system or the user cannot make a file immutable";

        EXPECT_EQ (SolvaranMixRepository::pruneRevisionFiles (stored.files().historyFolder, stored.repository.history),
                   "Could not remove obsolete Mix undo revision " + stray.getFullPathName());
    }

    {
        SCOPED_TRACE ("an unreadable history that cannot be moved aside");
        StoredMix stored;
        stored.revisionFile (0).replaceWithText ("{ broken");
        const auto oldFiles = stored.files().historyFolder.findChildFiles (juce::File::findFiles, false);
        // The lock is on the folder above the Mix's history folder, so the history cannot be
        // renamed and no folder can be made beside it, neither as a new name nor as a copy.
        const ScopedImmutable locked (stored.temp.file ("store/mix-history"));
        ASSERT_TRUE (locked.isSet());

        const auto documentText = stored.files().documentFile.loadFileAsString();
        const auto loaded = stored.repository.loadMix (stored.id);
        // Two lines in the error: why the history could not be read, and why it could not be set
        // aside. The document is intact here, yet the load refuses, because going on would mean
        // replacing a history that was not kept.
        const auto lines = juce::StringArray::fromLines (loaded.error);
        ASSERT_EQ (lines.size(), 2) << loaded.error;
        EXPECT_TRUE (lines[0].startsWith ("The Mix undo history could not be read and was left as it is: revision ")) << lines[0];
        EXPECT_TRUE (lines[1].startsWith ("Could not replace the invalid Mix undo history: Could not keep the unreadable Mix undo history in "))
            << lines[1];

        // Refused, and every file left as it was: the old history is never replaced unkept.
        EXPECT_EQ (stored.files().historyFolder.findChildFiles (juce::File::findFiles, false).size(), oldFiles.size());
        EXPECT_EQ (stored.files().documentFile.loadFileAsString(), documentText);
        // Still just the Mix's own folder, so the failed attempt left no partial copy behind.
        EXPECT_EQ (stored.folderNames().size(), 1);
    }

    {
        SCOPED_TRACE ("an unreadable history folder that cannot be renamed or written is copied aside");
        StoredMix stored;
        stored.revisionFile (0).replaceWithText ("{ broken");
        const auto oldFiles = stored.files().historyFolder.findChildFiles (juce::File::findFiles, false);
        // This time the history folder itself is locked and the one above it is not: the folder
        // can be neither renamed nor written to, but a new one can be made beside it. Copying is
        // then the way to keep the old history.
        const ScopedImmutable locked (stored.files().historyFolder);
        ASSERT_TRUE (locked.isSet());

        const auto loaded = stored.repository.loadMix (stored.id);
        EXPECT_TRUE (loaded.error.isEmpty()) << loaded.error;
        const auto lines = juce::StringArray::fromLines (loaded.warning);
        // The lines come in the order of the steps: why a new history was needed, where the old
        // one was kept, and that the new one could not be written in its place.
        ASSERT_EQ (lines.size(), 3) << loaded.warning;
        EXPECT_TRUE (lines[0].startsWith ("The Mix undo history could not be read; started a new history from the saved Mix: revision "));
        EXPECT_TRUE (lines[1].startsWith ("The unreadable Mix undo history was kept in "));
        EXPECT_TRUE (lines[2].startsWith ("Could not replace the invalid Mix undo history: Could not write ")) << lines[2];
        // The load succeeds all the same, since the saved document gives the content; what failed
        // is storing the new history.
        EXPECT_EQ (loaded.history.currentDocument(), stored.repository.history.currentDocument());

        const auto names = stored.folderNames();
        ASSERT_EQ (names.size(), 2);
        const auto copy = stored.temp.file ("store/mix-history").getChildFile (names[1]);
        // The copy must have as many files as the original folder, the broken revision and the
        // manifest included.
        EXPECT_EQ (copy.findChildFiles (juce::File::findFiles, false).size(), oldFiles.size());
    }

    {
        SCOPED_TRACE ("a newer publication that cannot be written into the history");
        StoredMix stored;
        auto document = stored.repository.history.currentDocument();
        document.sharing.publication = solvaran::test::samplePublication();
        ASSERT_TRUE (SolvaranMixDocument::saveFile (stored.files().documentFile, document).isEmpty());
        // Makes the document the newer of the two, so the load tries to carry its publication into
        // the history. The times have to be set before the folder is locked.
        stored.files().documentFile.setLastModificationTime (stored.manifest().getLastModificationTime() + juce::RelativeTime::seconds (2));
        const ScopedImmutable locked (stored.files().historyFolder);
        ASSERT_TRUE (locked.isSet());

        const auto loaded = stored.repository.loadMix (stored.id);
        // The history can still be read, so the Mix opens. That the publication could not be
        // written into it is reported as a warning, and the load is not refused.
        EXPECT_TRUE (loaded.error.isEmpty()) << loaded.error;
        EXPECT_TRUE (loaded.warning.startsWith ("Could not recover the Mix publication association from its current document: Could not write "))
            << loaded.warning;
    }
}
