/*
 * Walks a named Mix repository through creating, amending, publishing, duplicating, renaming,
 * exporting, importing, deleting and restarting, then takes a transition preset catalog in the
 * same folder through a similar cycle. The steps form one long chain: ids are picked up from the
 * active Mix after each creation, and the expected entry counts depend on what ran before. Calls
 * that open or select a Mix return the active document in a shared result variable, so documents
 * needed later are copied out before the next call. A new repository or catalog object on the same
 * path plays the part of a restart.
 */
#include "selftest/planner/PlannerTestSupport.h"
#include "mix/documents/SolvaranMixRepository.h"
#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "mix/sharing/SolvaranMixPublication.h"

namespace
{
    using Settings = SolvaranMixDocument::Settings;
    using Publication = SolvaranMixDocument::Publication;

    // Compares with a default-constructed value, so a single leftover field that takes part in the
    // equality makes the publication count as present.
    bool isEmptyPublication (const Publication& publication)
    {
        return publication == Publication {};
    }

    SolvaranMixPlanner::Slot lockedFirstTrack()
    {
        SolvaranMixPlanner::Slot slot;
        slot.path = "first-track.wav";
        slot.locked = true;
        return slot;
    }

    // Written into both customised Mixes, and compared after switching back to the first one to
    // show that its settings were saved with it.
    const KeyProfile customKeyProfile { KeyContourType::iso226_2023, 79.0 };
}

void SolvaranTest::runNamedMixRepositoryTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-solvaran-mix-repository");
    // Clears what an interrupted run may have left behind. Old Mixes would break the check for
    // exactly one entry, and the return value is ignored because the folder normally does not
    // exist yet.
    folder.deleteRecursively();
    PluginTests::expect (folder.createDirectory().wasOk(), "expected a temporary named-mix repository folder");

    SolvaranMixRepository r1 (folder);
    auto result = r1.openAtStart (Settings {});
    PluginTests::expect (result.error.isEmpty(), "expected the named-mix repository to load: " + result.error);
    PluginTests::expect (result.entries.size() == 1 && result.document.name == "Untitled Mix" && result.document.slots.empty(),
                         "expected a fresh repository to create one blank Mix");
    PluginTests::expect (folder.getChildFile ("mixes.json").existsAsFile(), "expected a fresh repository to create the named-mix catalog");
    // Kept because result is reassigned by the calls below, while the first Mix is still addressed
    // by this id.
    const auto id1 = result.activeMixId;

    // Works on a copy: the edits reach the repository only through amendStoredMix.
    auto first = result.document;
    first.name = "First Mix";
    first.targetTrackCount = 12;
    first.settings.keyProfile = customKeyProfile;
    first.settings.targetLufs = -16.0;
    first.slots.push_back (lockedFirstTrack());
    auto outcome = r1.amendStoredMix (id1, first);
    PluginTests::expect (outcome.error.isEmpty(), "expected the first Mix to save: " + outcome.error);

    SolvaranMixDocument second;
    second.name = "Second Mix";
    // Creating a Mix also makes it the active one, which is why id2 can be read from activeMixId.
    // Comparing with the untouched second document shows that the first Mix's 12 tracks, loudness
    // and locked slot did not leak into it.
    result = r1.createMix (second);
    PluginTests::expect (result.error.isEmpty(), "expected a second mix to be created: " + result.error);
    PluginTests::expect (result.entries.size() == 2 && result.document == second,
                         "expected New Mix creation to use a complete factory-default document instead of inheriting the active Mix");
    const auto id2 = result.activeMixId;

    // The second Mix is active now, so this save addresses the first one purely by id. The count
    // goes from 12 to 15 so that the later switch can tell this save from the earlier one.
    auto edited = first;
    edited.targetTrackCount = 15;
    outcome = r1.amendStoredMix (id1, edited);
    PluginTests::expect (outcome.error.isEmpty(), "expected an inactive mix to save by stable identifier: " + outcome.error);

    // Publication fixture. The id is random, but the content hash is a fixed 64-character string
    // that is not computed from the Mix.
    Publication publication;
    publication.id = juce::Uuid().toString();
    publication.url = "https://www.zovsoftware.com/mix/?id=" + publication.id;
    publication.serviceUrl = SolvaranMixPublication::normaliseServiceUrl (SolvaranMixPublication::defaultServiceUrl);
    publication.contentHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // Stored under id1 while id2 is active, as happens when the user changes Mix before a
    // publication finishes. Reading id2 first shows that nothing landed on the active Mix; reading
    // id1 afterwards shows that it reached the right one.
    outcome = r1.updatePublication (id1, publication);
    PluginTests::expect (outcome.error.isEmpty(), "expected an in-flight publication to save by its originating Mix identifier: " + outcome.error);
    result = r1.switchTo (id2);
    PluginTests::expect (result.error.isEmpty() && isEmptyPublication (result.document.sharing.publication),
                         "expected saving an inactive Mix publication not to change the active Mix association");

    // One switch confirms both saves made while this Mix was inactive: the amended count of 15 and
    // the publication. It also shows that storing the publication did not undo the amended
    // settings.
    result = r1.switchTo (id1);
    PluginTests::expect (result.error.isEmpty() && result.activeMixId == id1 && result.document.targetTrackCount == 15
                             && keyProfilesEqual (result.document.settings.keyProfile, customKeyProfile)
                             && result.document.settings.targetLufs == -16.0 && result.document.sharing.publication == publication,
                         "expected switching to load the explicitly saved mix and its settings without affecting the other mix");

    // The copy still carries the first Mix's publication, so createMix itself has to drop it while
    // keeping the locked slot. Otherwise two Mixes would claim the same published page.
    auto copy = result.document;
    copy.name = "First Mix Copy";
    result = r1.createMix (copy);
    PluginTests::expect (result.error.isEmpty() && result.entries.size() == 3 && result.document.slots.size() == 1
                             && isEmptyPublication (result.document.sharing.publication),
                         "expected duplication to retain the complete source Mix without inheriting its publication association");
    const auto id3 = result.activeMixId;

    // The new name travels inside the document, and the id says which Mix it applies to.
    auto renamed = result.document;
    renamed.name = "Renamed Mix";
    result = r1.renameMix (id3, renamed);
    PluginTests::expect (result.error.isEmpty() && result.document.name == "Renamed Mix",
                         "expected rename to preserve stable document identity while changing its display name");
    // Taken before the refused rename so that the export below uses the last accepted document.
    auto toExport = result.document;

    // "Second Mix" already belongs to id2. A refused rename must return the error together with
    // the unchanged active document, so the caller can go on showing valid state.
    auto clash = toExport;
    clash.name = "Second Mix";
    result = r1.renameMix (id3, clash);
    PluginTests::expect (result.error.isNotEmpty() && result.activeMixId == id3 && result.document.name == "Renamed Mix",
                         "expected case-insensitive duplicate names to be rejected without mutating the active mix");

    const auto exported = folder.getChildFile ("exported.sdjmix");
    // The duplicate has no publication, so one is put in on purpose; without it the export check
    // would pass even if nothing were removed.
    toExport.sharing.publication = publication;
    outcome = r1.exportMix (toExport, exported);
    PluginTests::expect (outcome.error.isEmpty() && exported.existsAsFile(), "expected the active mix to export: " + outcome.error);
    // Checked twice: the parsed document must have an empty publication, and the raw text must not
    // contain the link in some field that the loader ignores.
    const auto exportedDocument = SolvaranMixDocument::loadFile (exported);
    PluginTests::expect (exportedDocument.error.isEmpty() && isEmptyPublication (exportedDocument.document.sharing.publication)
                             && ! exported.loadFileAsString().contains (publication.url),
                         "expected export to remove the source Mix publication link and URL");

    // "Renamed Mix" is still taken by id3, so the import gets the suffix and becomes "Renamed Mix
    // 2". Like creation, importing selects the new Mix.
    result = r1.importMixFile (exported);
    PluginTests::expect (result.error.isEmpty() && result.entries.size() == 4 && result.document.name == "Renamed Mix 2"
                             && isEmptyPublication (result.document.sharing.publication),
                         "expected import to create and select an independent mix with a collision-safe name and no publication link");
    const auto id4 = result.activeMixId;

    // The deleted Mix is the active one, so the repository must choose another. The test does not
    // fix which one; it records the choice and expects the same selection after the restart.
    result = r1.deleteMix (id4, Settings {});
    PluginTests::expect (result.error.isEmpty() && result.entries.size() == 3 && result.activeMixId != id4,
                         "expected deleting an active mix to open a neighboring saved mix");
    const auto selection = result.activeMixId;

    // Opened on the same folder with no shared state, so the count and selection must come from
    // disk. The warning is added to the failure text because a load can recover with a warning and
    // still return no error.
    SolvaranMixRepository r2 (folder);
    result = r2.openAtStart (Settings {});
    PluginTests::expect (result.error.isEmpty(), "expected the named-mix repository to reload: " + result.error);
    PluginTests::expect (result.entries.size() == 3, "expected three named mixes after restart; got " + juce::String ((int) result.entries.size())
                                                         + "; warning=" + result.warning);
    PluginTests::expect (result.activeMixId == selection, "expected active selection " + selection + " after restart; got " + result.activeMixId
                                                              + "; warning=" + result.warning);

    result = r2.switchTo (id2);
    PluginTests::expect (result.error.isEmpty() && result.document.name == "Second Mix" && result.document.slots.empty()
                             && keyProfilesEqual (result.document.settings.keyProfile, second.settings.keyProfile)
                             && result.document.settings.targetLufs == second.settings.targetLufs,
                         "expected each named mix to retain independent content and planning settings across restarts");

    {
        // Uses its own subfolder so that this repository starts with a single Mix, whatever the
        // outer one holds. The final cleanup of the parent folder removes it as well.
        SolvaranMixRepository r3 (folder.getChildFile ("single"));
        auto single = r3.openAtStart (Settings {});
        PluginTests::expect (single.error.isEmpty() && single.entries.size() == 1, "expected a fresh repository to create one usable mix");
        const auto onlyId = single.entries.front().id;
        // Changes the name, length, key profile, loudness, sharing title and slots, so that a
        // value surviving the deletion would show up in the comparison with a default document.
        auto only = single.document;
        only.name = "Customized Only Mix";
        only.targetTrackCount = 22;
        only.settings.keyProfile = customKeyProfile;
        only.settings.targetLufs = -11.0;
        only.sharing.title = "Customized Public Title";
        only.slots.push_back (lockedFirstTrack());
        PluginTests::expect (r3.amendStoredMix (onlyId, only).error.isEmpty(), "expected to customize the only Mix before deleting it");
        // A repository must not end up without a Mix. Deleting the last one leaves the count at 1
        // but under a new id, which shows that it was replaced and not merely reset in place.
        single = r3.deleteMix (onlyId, Settings {});
        PluginTests::expect (single.error.isEmpty() && single.entries.size() == 1 && single.activeMixId != onlyId
                                 && single.document == SolvaranMixDocument {},
                             "expected deleting the final Mix to atomically replace it with a complete factory-default Mix");
    }

    // User transition presets beside the Mixes.
    const auto catalogPath = folder.getChildFile ("transition-presets.json").getFullPathName();
    // The file does not exist yet. That counts as an empty catalog and not as a load error, so a
    // first start needs no setup.
    SolvaranTransitionPresetCatalog catalog (catalogPath);
    auto loaded = catalog.load();
    PluginTests::expect (loaded.error.isEmpty() && catalog.presets.empty(),
                         "expected a missing user transition-preset catalog to load as an empty catalog: " + loaded.error);

    auto profile = SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::modalRatchet);
    // Alters one rule name so that the saved profile is no longer identical to the factory one it
    // started from.
    profile.rules.front().name += " User";
    juce::String name = "My Profile";
    const auto saved = catalog.saveAs (name, "Reusable unit-test profile", profile);
    const auto p = saved.presetId;
    PluginTests::expect (saved.error.isEmpty() && catalog.presets.size() == 1 && catalog.find (p).has_value(),
                         "expected a reusable transition preset to save atomically: " + saved.error);
    // References carry a prefixed form of the id. Making and parsing must be exact inverses, or a
    // stored reference would no longer find its preset.
    PluginTests::expect (SolvaranTransitionPreset::parseUserId (SolvaranTransitionPreset::makeUserId (p)) == p,
                         "expected a user transition-preset reference to preserve its stable repository ID");
    // Differs from "My Profile" only in case, which is enough for the save to be refused.
    juce::String sameName = "my profile";
    PluginTests::expect (catalog.saveAs (sameName, {}, profile).error.isNotEmpty(),
                         "expected user transition-preset names to remain unique without regard to case");

    const auto parallelIntervals = SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::parallelIntervals);
    juce::String newName = "Parallel User";
    // Update replaces the rules and rename replaces the name and description, both under the same
    // id. The lookup follows both calls, so it also shows that neither undid the work of the
    // other.
    const auto updateError = catalog.update (p, parallelIntervals).error;
    const auto renameError = catalog.rename (p, newName, "Updated description").error;
    const auto updated = catalog.find (p);
    PluginTests::expect (updateError.isEmpty() && renameError.isEmpty() && updated.has_value() && updated->name == "Parallel User"
                             && updated->description == "Updated description" && profilesEqual (updated->profile.rules, parallelIntervals.rules),
                         "expected a user transition preset to update its profile and metadata without changing identity");

    const auto presetFile = folder.getChildFile ("exported.sdjprofile");
    const auto exportError = catalog.exportById (p, presetFile).error;
    PluginTests::expect (exportError.isEmpty() && presetFile.existsAsFile(), "expected a transition preset to export: " + exportError);
    // The exported preset is still in the catalog under "Parallel User", so the import must get a
    // new id and the name "Parallel User 2" instead of overwriting it.
    const auto imported = catalog.import (presetFile);
    const auto importedPreset = catalog.find (imported.presetId);
    PluginTests::expect (imported.error.isEmpty() && catalog.presets.size() == 2 && importedPreset.has_value() && importedPreset->name == "Parallel User 2",
                         "expected importing a transition preset to create an independent collision-safe user preset: " + imported.error);

    // From here on only this second catalog is used. The first keeps its own list in memory and
    // does not see the removal below.
    SolvaranTransitionPresetCatalog reloaded (catalogPath);
    loaded = reloaded.load();
    PluginTests::expect (loaded.error.isEmpty() && reloaded.presets.size() == 2, "expected saved transition presets to survive a catalog reload: " + loaded.error);
    PluginTests::expect (reloaded.remove (p).error.isEmpty() && reloaded.presets.size() == 1,
                         "expected deleting a user transition preset to leave other preset snapshots intact");
    // Factory references use the "factory/" prefix and a text id looked up by number; here number
    // 1 must lead back to modalRatchet.
    PluginTests::expect (SolvaranTransitionPreset::parseFactoryId ("factory/" + SolvaranTransitionPreset::factoryId (1))
                             == std::optional<SolvaranFactoryTransitionPreset> (SolvaranFactoryTransitionPreset::modalRatchet),
                         "expected immutable factory preset references to round trip separately from user IDs");

    // The loop number is used both for the name, id and description lookups and, through a cast,
    // as the enum value, so the two numberings must stay in step. Reordering the enum would pair a
    // name with the wrong rules.
    for (int preset = 9; preset <= 12; ++preset)
    {
        const auto factoryName = SolvaranTransitionPreset::factoryName (preset);
        const auto factoryProfile = SolvaranTransitionProfile::forFactoryPreset ((SolvaranFactoryTransitionPreset) preset);
        const auto file = folder.getChildFile (SolvaranTransitionPreset::factoryId (preset) + ".sdjprofile");
        const auto exportResult = reloaded.exportProfile (factoryName, SolvaranTransitionPreset::factoryDescription (preset), factoryProfile, file);
        const auto importResult = reloaded.import (file);
        // Reloading before the lookup means the rules compared are those read from disk. The name
        // must match exactly, so the import must not have found a clash and added a suffix.
        const auto reloadResult = reloaded.load();
        const auto found = reloaded.find (importResult.presetId);
        PluginTests::expect (exportResult.error.isEmpty() && importResult.error.isEmpty() && reloadResult.error.isEmpty() && found.has_value()
                                 && found->name == factoryName && profilesEqual (found->profile.rules, factoryProfile.rules),
                             "expected Tritone preset export, import, and catalog reload to retain the exact profile: " + factoryName);
    }

    // Also removes the exported files and the nested repository. The call reports failure if
    // something could not be deleted, for instance a file still held open on Windows.
    PluginTests::expect (folder.deleteRecursively(), "expected named-mix repository test files to be cleaned up");
}
