/*
 * Checks SolvaranMixDocument in two parts: the JSON round trip with its validation, and the
 * operations that edit a tracklist. One customised document is saved and reloaded, and the loaded
 * copy and the parsed JSON root are passed on to the phases that repair, corrupt, clear or reset
 * it. The corruption phase edits that shared root in place and rewrites one file, so its cases
 * depend on their order. The tracklist checks build small documents from bare paths and touch no
 * file. A theme throughout is that an approval belongs to a directed pair of neighbouring tracks
 * and must go when that pair is broken.
 */
#include "selftest/SolvaranTest.h"

#include "mix/documents/SolvaranMixHistory.h"
#include "model/mix/SolvaranTransitionPreset.h"

namespace
{
    using Document = SolvaranMixDocument;
    using Slot = SolvaranMixPlanner::Slot;

    // Saved and compared as one opaque text; no check takes it apart.
    const juce::String fixtureSummary = "Saved gem 3 | D dorian -> A aeolian | pitch-shifted Mix BPM 128.0";
    const juce::String documentRecordingUrl = "https://soundcloud.com/zov-fixture/document-mix";

    // Each call builds the same path, so the first save and the later rewrites work on a single
    // file.
    juce::File documentFixtureFile()
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-solvaran-mix.json");
    }

    // Everything but the path keeps its Slot default, so a lock, role or approval seen later was
    // set by the test itself or by the operation under test.
    Slot pathSlot (const juce::String& path)
    {
        Slot slot;
        slot.path = path;
        return slot;
    }

    Document documentWithSlots (std::initializer_list<const char*> paths)
    {
        Document document;

        for (const auto* path : paths)
            document.slots.push_back (pathSlot (path));

        return document;
    }

    juce::StringArray pathsOf (const Document& document)
    {
        return SolvaranTest::slotPaths (document.slots);
    }

    // Compares order and count as well as content, with case taken into account, so a duplicated
    // or moved track fails the check.
    bool slotsAre (const Document& document, std::initializer_list<const char*> paths)
    {
        return pathsOf (document) == juce::StringArray (paths);
    }

    /** The fully customised document every phase starts from. */
    Document makeFixtureDocument()
    {
        Document document;
        document.name = "Test Mix";
        document.targetTrackCount = 8;

        auto& settings = document.settings;
        settings.keyModel = KeyModel::benchmarkGuidedModal;
        settings.keyProfile = KeyProfile { KeyContourType::iso226_2023, 79.0 };

        // Two built-in rules come first and the hand-made matrix is appended, which is why the
        // saved profile must have three rules with the matrix at index 2.
        auto profile = SolvaranTransitionProfile::fromRuleKinds ({ SolvaranRelationRuleKind::parallelProgression,
                                                                   SolvaranRelationRuleKind::steadyHarmony });
        SolvaranTransitionProfile::RelationRule matrix ("unit-test-matrix", "Dorian to Aeolian matrix", {});
        // Saved as a disabled rule on purpose of coverage: it must still be counted and written
        // along with the enabled ones.
        matrix.enabled = false;
        matrix.setCircleDiagonal (4, 1, 0, true);
        profile.rules.push_back (matrix);
        // The matrix was pushed straight into rules, so the pair table is rebuilt before the
        // profile is copied into the strategy. Leaving this out would copy a table made without
        // the third rule.
        profile.rebuildPairTable();

        // A reference into the document, so the assignments below change document.settings
        // directly.
        auto& strategy = settings.strategy;
        strategy.transitionProfile = profile;
        // These two filters, the pitch-shift limits and the target BPM reappear as literals in
        // checkSavedDocument or checkInvalidAndSupersededFiles. A value changed here has to be
        // changed there too, or a case meant to restore the fixture will write something else.
        strategy.allowedRoots = 2112;
        strategy.allowedModes = 17;
        strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
        strategy.bpmStrategy = BpmStrategy::pitchShift;
        strategy.pitchShiftMaximumSemitones = 2;
        strategy.pitchShiftToleranceCents = 5.0;
        strategy.includeHalfDoubleTime = true;
        strategy.useChromaDetailRanking = false;

        settings.transitionPresetId = SolvaranTransitionPreset::makeUserId ("12345678-1234-1234-1234-123456789abc");
        settings.transitionPresetName = "Test Profile";
        settings.groupIds = { "favorites", "house" };
        settings.targetLufs = -16.0;
        settings.targetBpm = 128.0;
        settings.keyChangePolicy = KeyChangePolicy::requireChanging;
        settings.searchMode = SearchMode::optimal;

        // This exclusion covers the whole Mix, while "alternate.wav" below belongs to one slot.
        // Using different names shows that collectExcludedPaths gathers both kinds.
        document.excludedPaths.add ("excluded.wav");

        auto source = pathSlot ("source.wav");
        source.locked = true;
        source.intro = true;

        auto destination = pathSlot ("locked.wav");
        destination.locked = true;
        destination.closer = true;
        // Must equal the path of the slot directly before this one. The approval and provenance
        // describe the edge from source.wav to locked.wav and are dropped by normaliseSlots when
        // either end changes.
        destination.approvedIncomingPath = "source.wav";
        destination.approval = SlotApproval::savedGem;
        destination.excludedPaths.add ("alternate.wav");

        // No source path is set here, yet the saved JSON is expected to give "source.wav" as
        // sourcePath, the same path that the slot names in approvedIncomingPath.
        TransitionProvenance provenance;
        provenance.summary = fixtureSummary;
        provenance.relationRuleId = "parallel-progression";
        provenance.relationRuleName = "Parallel Progression";
        provenance.transitionProfileName = "Test Profile";
        provenance.destinationPath = "locked.wav";
        // The key and BPM values are copied from the settings, so this block has to follow the
        // settings above. In particular, targetBpm is an optional that is dereferenced here and
        // must already hold a value.
        provenance.keyProfile = settings.keyProfile;
        provenance.keyModel = settings.keyModel;
        provenance.keyMatchingScope = strategy.keyMatchingScope;
        provenance.bpmStrategy = strategy.bpmStrategy;
        provenance.targetBpm = *settings.targetBpm;
        provenance.outgoingKey = Kv7Key { parsePitchClass ("D"), 4 };
        provenance.incomingKey = Kv7Key { parsePitchClass ("A"), 1 };
        provenance.origin = TransitionOrigin::savedGem;
        provenance.gemRank = 3;
        // The two sides get different values, 2.0 against 0.5 and -1 against 1, so code that
        // swapped source and destination would not pass the round trip.
        provenance.sourceBpmComparisonMultiplier = 2.0;
        provenance.destinationBpmComparisonMultiplier = 0.5;
        provenance.sourcePitchShiftSemitones = -1;
        provenance.destinationPitchShiftSemitones = 1;
        destination.transitionProvenance = provenance;

        // Both slots are copied into the document at this point; later changes to the local
        // variables would not reach it.
        document.slots = { source, destination };

        document.sharing.title = "Public Test Mix";
        document.sharing.byline = "Fixture DJ";
        document.sharing.recordingUrl = documentRecordingUrl;
        // The override is found by track path, so it too has to be renamed when the track moves,
        // which checkMovedTrackRepair tests.
        Document::setTrackDisplayOverride (document.sharing, "source.wav", { "Public Artist", "Public Title - Share Edit" });
        return document;
    }

    /** Objects and arrays are shared, so edits through the returned value reach the parsed root. */
    juce::var property (const juce::var& object, const char* name)
    {
        // A value that is not an object gives a void var. Nested lookups such as the rules inside
        // transitionProfile can therefore be chained, and a missing level ends in a failed
        // expectation instead of a null dereference.
        return object.getDynamicObject() != nullptr ? object.getDynamicObject()->getProperty (name) : juce::var();
    }

    bool hasProperty (const juce::var& object, const char* name)
    {
        // Tells an absent key from one that holds a void value; property() returns void for both.
        return object.getDynamicObject() != nullptr && object.getDynamicObject()->hasProperty (name);
    }

    void setProperty (const juce::var& object, const char* name, const juce::var& value)
    {
        // Does nothing when the value is not an object, so a wrong target shows up later, when the
        // rewritten file does not load or fail as expected.
        if (auto* o = object.getDynamicObject())
            o->setProperty (name, value);
    }

    void removeProperty (const juce::var& object, const char* name)
    {
        // Takes the key out altogether. Storing a void value instead would still write the key,
        // with null as its value, which is a different fixture.
        if (auto* o = object.getDynamicObject())
            o->removeProperty (name);
    }

    //==========================================================================
    /** Saves F, checks the written JSON and loads it back; returns the loaded document and leaves
        the parsed root in `root`. */
    Document checkSavedDocument (const Document& fixture, juce::var& root)
    {
        const auto file = documentFixtureFile();

        // The result holds pathKey values rather than the paths as entered, so the lookups convert
        // the names first.
        const auto excluded = Document::collectExcludedPaths (fixture);
        PluginTests::expect (excluded.contains (SolvaranLibrary::pathKey ("excluded.wav"))
                                 && excluded.contains (SolvaranLibrary::pathKey ("alternate.wav")),
                             "expected global and position exclusions to be available to library filtering");

        const auto saveError = Document::saveFile (file, fixture);
        PluginTests::expect (saveError.isEmpty(), "expected mix document save to succeed: " + saveError);

        root = juce::JSON::parse (file.loadFileAsString());
        // The type is tested before the cast because a var converts freely: the text "8" would
        // also cast to 8 and hide a number saved as a string.
        PluginTests::expect (root.isObject() && (int) property (root, "version") == 1
                                 && property (root, "targetTrackCount").isInt()
                                 && (int) property (root, "targetTrackCount") == fixture.targetTrackCount
                                 && ! hasProperty (root, "targetDurationSeconds"),
                             "expected mix document format version 1 to persist a track-count target without a duration target");

        const auto settings = property (root, "settings");
        const auto rules = property (property (settings, "transitionProfile"), "rules");
        const auto slots = property (root, "slots");
        // Stays void unless there are exactly two slots, so a wrong slot count fails the isObject
        // test below without indexing past the array.
        const juce::var provenance = slots.isArray() && slots.size() == 2 ? property (slots[1], "transitionProvenance") : juce::var();

        // Choices must be stored as text identifiers, for example wholeTrack as "whole-track",
        // which keeps files independent of enum order. The negated tests name keys that must not
        // be written at all.
        PluginTests::expect (settings.isObject() && ! hasProperty (settings, "keyPriority")
                                 && ! hasProperty (settings, "includeKeyChangingTracks") && ! hasProperty (settings, "bpmRiseMaximum")
                                 && hasProperty (settings, "targetLufs")
                                 && property (settings, "keyModel").toString() == "benchmark-guided-modal"
                                 && property (settings, "targetBpm").isDouble() && (double) property (settings, "targetBpm") == 128.0
                                 && property (settings, "keyMatchingScope").toString() == "whole-track"
                                 && property (settings, "keyChangePolicy").toString() == "require-changing"
                                 && (int) property (settings, "allowedRoots") == 2112 && (int) property (settings, "allowedModes") == 17
                                 && property (settings, "transitionPresetId").toString() == fixture.settings.transitionPresetId
                                 && property (settings, "transitionPresetName").toString() == "Test Profile"
                                 && property (settings, "searchMode").toString() == "optimal"
                                 && property (settings, "includeHalfDoubleTime").isBool() && (bool) property (settings, "includeHalfDoubleTime")
                                 && rules.isArray() && rules.size() == 3,
                             "expected the current format to persist independent key matching, key-change policy, search-quality, and transition-profile settings");

        PluginTests::expect (provenance.isObject() && property (provenance, "sourcePath").toString() == "source.wav"
                                 && property (provenance, "destinationPath").toString() == "locked.wav"
                                 && property (provenance, "origin").toString() == "saved-gem"
                                 && property (provenance, "summary").toString() == fixtureSummary
                                 && property (provenance, "transitionProfileName").toString() == "Test Profile"
                                 && (double) property (provenance, "sourceBpmComparisonMultiplier") == 2.0
                                 && (double) property (provenance, "destinationBpmComparisonMultiplier") == 0.5
                                 && (int) property (provenance, "gemRank") == 3,
                             "expected each destination slot to persist a directed authored-transition snapshot independently of current Mix settings");

        const auto sharing = property (root, "sharing");
        const auto overrides = property (sharing, "trackDisplayOverrides");
        PluginTests::expect (sharing.isObject() && property (sharing, "title").toString() == "Public Test Mix"
                                 && property (sharing, "byline").toString() == "Fixture DJ"
                                 && property (sharing, "recordingUrl").toString() == documentRecordingUrl
                                 && overrides.isArray() && overrides.size() == 1,
                             "expected Mix-owned public title, byline, recording URL, and track display corrections to persist separately from library identity");
        // Indexing is valid here because the expectation above has required exactly one override.
        PluginTests::expect (property (overrides[0], "title").toString() == "Public Title - Share Edit"
                                 && ! hasProperty (overrides[0], "trackVersion"),
                             "expected a correction to persist one complete public track title without a separate version field");

        // Index 2 is the matrix rule, which sets few cells. Its mask must still have the full
        // digit count, so unset cells are written out and not cut off.
        PluginTests::expect (property (rules[2], "definition").toString() == "mask"
                                 && property (rules[2], "mask").toString().length() == SolvaranTransitionProfile::maskDigitCount,
                             "expected a matrix-authored arbitrary predicate to persist as a normalized complete mask");

        auto loaded = Document::loadFile (file);
        PluginTests::expect (loaded.error.isEmpty(), "expected mix document load to succeed: " + loaded.error);

        // These references point into the load result, which is moved from at the end of the
        // function.
        const auto& l = loaded.document;
        const auto& ls = l.settings;
        const auto& fs = fixture.settings;
        PluginTests::expect (l.name == fixture.name, "expected mix name to round trip");
        PluginTests::expect (l.targetTrackCount == fixture.targetTrackCount, "expected target track count to round trip");
        PluginTests::expect (ls.keyModel == fs.keyModel, "expected the Mix key model to round trip");
        PluginTests::expect (keyProfilesEqual (ls.keyProfile, fs.keyProfile), "expected the Mix key profile to round trip");
        PluginTests::expect (ls.transitionPresetId == fs.transitionPresetId && ls.transitionPresetName == "Test Profile",
                             "expected the transition-preset origin hint to round trip without replacing the profile snapshot");
        // Tolerances cover decimals that went through text. The limits given as whole numbers and
        // the enums are compared exactly.
        PluginTests::expect (profilesEqual (ls.strategy.transitionProfile.rules, fs.strategy.transitionProfile.rules)
                                 && ls.strategy.bpmStrategy == fs.strategy.bpmStrategy
                                 && ls.strategy.pitchShiftMaximumSemitones == fs.strategy.pitchShiftMaximumSemitones
                                 && std::abs (ls.strategy.pitchShiftToleranceCents - 5.0) <= 0.001
                                 && ls.strategy.keyMatchingScope == KeyMatchingScope::wholeTrack
                                 && ls.strategy.allowedRoots == 2112 && ls.strategy.allowedModes == 17
                                 && ls.strategy.includeHalfDoubleTime,
                             "expected transition strategy settings to round trip");
        // The expected loudness is -16, so adding 16 leaves the difference from it.
        PluginTests::expect (! ls.strategy.useChromaDetailRanking && ls.groupIds == fs.groupIds
                                 && std::abs (ls.targetLufs + 16.0) <= 0.001 && ls.targetBpm == fs.targetBpm
                                 && ls.keyChangePolicy == KeyChangePolicy::requireChanging && ls.searchMode == SearchMode::optimal,
                             "expected Mix generation options to round trip");
        PluginTests::expect (l.sharing == fixture.sharing, "expected Mix sharing details and field-level track overrides to round trip");
        PluginTests::expect (l.excludedPaths.contains ("excluded.wav"), "expected global exclusions to round trip");
        PluginTests::expect (l.slots.size() == 2 && l.slots[0].locked && l.slots[0].intro && l.slots[1].locked && l.slots[1].closer,
                             "expected endpoint roles and locked slots to round trip");
        // Presence is compared first and the contents only when a value exists, so neither
        // optional is dereferenced while empty. If one side had provenance and the other did not,
        // the comparison of has_value would already fail.
        PluginTests::expect (l.slots.size() == 2 && l.slots[1].approvedIncomingPath == "source.wav"
                                 && l.slots[1].approval == SlotApproval::savedGem
                                 && l.slots[1].transitionProvenance.has_value() == fixture.slots[1].transitionProvenance.has_value()
                                 && (! l.slots[1].transitionProvenance.has_value()
                                     || *l.slots[1].transitionProvenance == *fixture.slots[1].transitionProvenance),
                             "expected exact incoming-edge approval and authored provenance to round trip together");

        // The explicit move is needed because a member of a local object is not moved
        // automatically on return.
        return std::move (loaded.document);
    }

    //==========================================================================
    void checkMovedTrackRepair (const Document& loaded)
    {
        // Both tracks now live at new paths and keep the path used in the saved Mix as an alias,
        // which is the link the repair has to follow.
        std::vector<SolvaranLibrary::Track> tracks (2);
        tracks[0].path = "relocated-source.wav";
        tracks[0].pathAliases.add ("source.wav");
        tracks[1].path = "relocated-destination.wav";
        tracks[1].pathAliases.add ("locked.wav");

        // Maps a path key to a position in tracks. Current references and aliases share the map,
        // so the key of "source.wav" leads to 0 and the key of "locked.wav" to 1.
        std::map<juce::String, int> relocations;

        for (int i = 0; i < (int) tracks.size(); ++i)
        {
            relocations[SolvaranLibrary::pathKey (tracks[(size_t) i].referenceKey())] = i;

            for (const auto& alias : tracks[(size_t) i].pathAliases)
                relocations[SolvaranLibrary::pathKey (alias)] = i;
        }

        auto moved = loaded;
        // Old paths are also put into the Mix-wide and the slot exclusions, so the repair must
        // reach those lists and not just the slots.
        moved.excludedPaths.add ("source.wav");
        moved.slots.back().excludedPaths.add ("locked.wav");

        // Old paths occur in two slots, the approval, the provenance destination, two exclusion
        // lists and one display override. The check asks for more than five changes, which fails
        // if just the slots are repaired but does not fix how references are counted.
        const int changes = Document::relinkMovedTracks (moved, tracks, relocations);
        // Looked up under the new path, so the result is null if the override was left under the
        // old one. It points into moved.sharing and is tested for null before use.
        const auto* displayOverride = Document::findTrackDisplayOverride (moved.sharing, "relocated-source.wav");

        PluginTests::expect (changes > 5 && moved.slots.front().path == "relocated-source.wav"
                                 && moved.slots.back().path == "relocated-destination.wav",
                             "expected saved Mix slots and every repeated old-path reference to follow relocated Library tracks");

        const auto& last = moved.slots.back();
        PluginTests::expect (last.approvedIncomingPath == "relocated-source.wav" && last.transitionProvenance.has_value()
                                 && last.transitionProvenance->destinationPath == "relocated-destination.wav"
                                 && last.approval == SlotApproval::savedGem,
                             "expected moved-track repair to preserve a directed transition and its authored provenance");
        PluginTests::expect (moved.excludedPaths.contains ("relocated-source.wav") && last.excludedPaths.contains ("relocated-destination.wav")
                                 && displayOverride != nullptr && displayOverride->title == "Public Title - Share Edit",
                             "expected moved-track repair to update exclusions and Mix-owned display overrides");

        // The three fields describe one edge, so a partly cleared slot does not count as dropped.
        const auto edgeDropped = [] (const Slot& slot)
        {
            return slot.approvedIncomingPath.isEmpty() && slot.approval == SlotApproval::none && ! slot.transitionProvenance.has_value();
        };

        // The approved path still matches the predecessor here. What no longer fits is the
        // provenance, which names "locked.wav" as its destination while the slot now holds
        // "replacement.wav".
        auto newDestination = loaded;
        newDestination.slots.back().path = "replacement.wav";
        Document::normaliseSlots (newDestination);
        PluginTests::expect (edgeDropped (newDestination.slots.back()),
                             "expected replacing a destination track to discard approval and provenance that belong to the former directed edge");

        // The reverse case: the first slot changes, and the fields to be cleared are in the last
        // one, whose approved path "source.wav" no longer names its predecessor.
        auto newSource = loaded;
        newSource.slots.front().path = "replacement-source.wav";
        Document::normaliseSlots (newSource);
        PluginTests::expect (edgeDropped (newSource.slots.back()),
                             "expected changing the predecessor to discard every approval and provenance field for the old edge");
    }

    //==========================================================================
    void checkInvalidAndSupersededFiles (const Document& fixture, const Document& loaded, const juce::var& root)
    {
        const auto file = documentFixtureFile();
        // These values share their objects with root, so an edit through settings or secondSlot
        // shows in the next rewrite. The slot index relies on checkSavedDocument having found two
        // slots.
        const auto settings = property (root, "settings");
        const auto secondSlot = property (root, "slots")[1];

        // Writes root as it stands, including anything an earlier case changed. Each case must
        // therefore put back the previous damage before adding its own.
        const auto rewrite = [&] (const char* message)
        {
            PluginTests::expect (file.replaceWithText (juce::JSON::toString (root, true, 15) + "\n", false, false, "\r\n"), message);
        };

        // The check is run only when loading reported no error.
        const auto expectLoads = [&] (const std::function<bool (const Document&)>& check, const char* message)
        {
            const auto result = Document::loadFile (file);
            PluginTests::expect (result.error.isEmpty() && check (result.document), message);
        };

        // The error must contain the given words, with case taken into account. A file refused
        // because of some other field, such as one not restored properly, then does not pass as
        // the intended refusal.
        const auto expectFails = [&] (const char* words, const char* message)
        {
            const auto result = Document::loadFile (file);
            PluginTests::expect (result.error.isNotEmpty() && result.error.contains (words), message);
        };

        // Provenance is optional and is not put back, so the cases that follow run without it. The
        // approval must stand on its own and not be cleared along with it.
        removeProperty (secondSlot, "transitionProvenance");
        rewrite ("expected the provenance-less incoming-transition fixture to be writable");
        expectLoads ([] (const Document& d)
                     {
                         return d.slots.size() == 2 && d.slots[1].approval == SlotApproval::savedGem
                                && ! d.slots[1].transitionProvenance.has_value();
                     },
                     "expected an approved edge without authored provenance to retain its approval and use a live fallback explanation");

        removeProperty (settings, "keyModel");
        rewrite ("expected the missing key-model fixture to be writable");
        expectFails ("key model", "expected the version-1 baseline to require an explicit key model");

        setProperty (settings, "keyModel", keyModelId (fixture.settings.keyModel));
        // The key model was restored on the line above, so the contour is the one remaining fault
        // in the file.
        setProperty (settings, "keyProfile", "a-weighting");
        rewrite ("expected the unsupported key contour fixture to be writable");
        expectFails ("unknown key profile", "expected a Mix using a contour outside KeyContourType to fail validation");

        setProperty (settings, "keyProfile", keyProfileId (fixture.settings.keyProfile));
        // Unlike the key model, a missing target BPM is valid and loads as an empty optional.
        removeProperty (settings, "targetBpm");
        rewrite ("expected the automatic Mix BPM fixture to be writable");
        expectLoads ([] (const Document& d) { return ! d.settings.targetBpm.has_value(); },
                     "expected a Mix without an explicit BPM target to follow its intro automatically");

        setProperty (settings, "targetBpm", 128.0);
        // Both filters are missing, but the expected message names just the roots.
        removeProperty (settings, "allowedRoots");
        removeProperty (settings, "allowedModes");
        rewrite ("expected the missing allowed-key fixture to be writable");
        expectFails ("allowed-root", "expected the version-1 baseline to require explicit allowed-key filters");

        // Zero is present and has the right type but allows no root. The modes are valid again, so
        // the refusal must come from the root filter and not from a missing field.
        setProperty (settings, "allowedRoots", 0);
        setProperty (settings, "allowedModes", 17);
        rewrite ("expected the invalid allowed-root fixture to be writable");
        expectFails ("allowed-root", "expected an empty persisted allowed-root filter to be rejected");

        setProperty (settings, "allowedRoots", 2112);
        removeProperty (settings, "searchMode");
        rewrite ("expected the missing search-mode fixture to be writable");
        expectFails ("search mode", "expected the version-1 baseline to require an explicit search mode");

        setProperty (settings, "searchMode", "optimal");
        // Both limits are out of range together, against 2 and 5.0 in the fixture. The case shows
        // that the pair is refused, not which of the two triggered it.
        setProperty (settings, "pitchShiftMaximumSemitones", 8);
        setProperty (settings, "pitchShiftToleranceCents", 12.0);
        rewrite ("expected the invalid pitch-shift-limit fixture to be writable");
        expectFails ("pitch-shift", "expected the version-1 baseline to reject out-of-range pitch-shift settings");

        setProperty (settings, "pitchShiftMaximumSemitones", 2);
        setProperty (settings, "pitchShiftToleranceCents", 5.0);
        setProperty (settings, "bpmStrategy", "invalid-strategy");
        rewrite ("expected the unknown BPM-strategy fixture to be writable");
        expectFails ("BPM strategy", "expected an unknown BPM strategy identifier to be rejected");

        // The valid identifier is taken from the same option table the code uses, so a renamed
        // identifier does not need a change here.
        setProperty (settings, "bpmStrategy", juce::String (optionInfo (fixture.settings.strategy.bpmStrategy).id));
        // A proper number, so the refusal has to come from the range check and not from the type.
        setProperty (settings, "targetBpm", 999.0);
        rewrite ("expected the invalid Mix BPM fixture to be writable");
        expectFails ("BPM target", "expected an out-of-range Mix BPM override to be rejected");

        setProperty (settings, "targetBpm", 128.0);
        // This check and the next look at the document loaded before any corruption, not at the
        // file on disk. The restored BPM above reaches the file with the next rewrite.
        PluginTests::expect (loaded.slots.size() == 2 && loaded.slots[1].approvedIncomingPath == "source.wav",
                             "expected an exact approved incoming path to round trip");
        PluginTests::expect (loaded.slots.size() == 2 && loaded.slots[1].approval == SlotApproval::savedGem,
                             "expected the approval source to round trip without turning a saved Gem into guided harmony");

        removeProperty (settings, "keyMatchingScope");
        removeProperty (settings, "keyChangePolicy");
        // An older yes-or-no field stands in for the two removed ones. It must not be accepted as
        // a substitute for the key-matching scope.
        setProperty (settings, "includeKeyChangingTracks", false);
        rewrite ("expected the superseded pre-release schema fixture to be writable");
        expectFails ("key-matching scope", "expected the superseded version-1 schema to be rejected for omitting the current key behavior");

        setProperty (settings, "keyMatchingScope", "whole-track");
        setProperty (settings, "keyChangePolicy", "require-changing");
        removeProperty (settings, "includeKeyChangingTracks");
        // The last case, so the field is not put back. Root is left incomplete and must not be
        // used for a valid file after this function.
        removeProperty (root, "targetTrackCount");
        rewrite ("expected the invalid track-count fixture to be writable");
        expectFails ("target track count", "expected a pre-release Mix without the current track-count field to be rejected");
    }

    //==========================================================================
    void checkClearResetAndUndo (const Document& loaded)
    {
        auto cleared = loaded;
        // What refers to particular tracks goes: slots, exclusions and display overrides. The
        // name, settings and public Mix details describe the Mix as a whole and stay.
        Document::clearTracklist (cleared);
        PluginTests::expect (cleared.slots.empty() && cleared.excludedPaths.isEmpty() && cleared.sharing.trackDisplayOverrides.empty(),
                             "expected clearing the tracklist to remove its positions, exclusions, and track-specific display overrides");
        PluginTests::expect (cleared.name == loaded.name && cleared.targetTrackCount == loaded.targetTrackCount
                                 && keyProfilesEqual (cleared.settings.keyProfile, loaded.settings.keyProfile)
                                 && profilesEqual (cleared.settings.strategy.transitionProfile.rules,
                                                   loaded.settings.strategy.transitionProfile.rules),
                             "expected clearing the tracklist to preserve its document settings");
        PluginTests::expect (cleared.sharing.title == loaded.sharing.title && cleared.sharing.byline == loaded.sharing.byline
                                 && cleared.sharing.recordingUrl == loaded.sharing.recordingUrl,
                             "expected clearing a tracklist to preserve its public Mix title, byline, and recording URL");

        auto reset = loaded;
        auto undone = loaded;
        // After the reset, the current revision's document is replaced with the customised one.
        // That makes it the state to which undoing the next pushed revision returns.
        SolvaranMixHistory history;
        SolvaranMixHistory::reset (history);
        history.revisions[(size_t) history.currentIndex].document = std::move (undone);
        // A default-constructed Settings serves as the factory state, so the expected values
        // follow changes to the defaults.
        const Document::Settings factory;

        PluginTests::expect (Document::resetSettings (reset), "expected a customized Mix to restore factory settings");
        PluginTests::expect (reset.settings == factory && reset.name == loaded.name && reset.targetTrackCount == loaded.targetTrackCount
                                 && reset.sharing == loaded.sharing && reset.excludedPaths == loaded.excludedPaths
                                 && mixSlotsEqual (reset.slots, loaded.slots),
                             "expected resetting Mix settings to preserve its identity, target track count, sharing details, exclusions, and tracklist");
        // Returning false when nothing changed lets a caller tell a real reset from an idle one.
        PluginTests::expect (! Document::resetSettings (reset), "expected resetting factory Mix settings to be a no-op");
        PluginTests::expect (history.push ("Reset Mix Settings", reset), "expected a Mix-settings reset to create one undoable history revision");

        // Starts as an empty document, so matching the customised Mix below can come only from
        // stepBack. The returned label is that of the step being undone.
        Document live;
        const auto label = history.stepBack (live);
        PluginTests::expect (label == std::optional<juce::String> ("Reset Mix Settings") && live == loaded,
                             "expected undo to restore every customized Mix setting after a reset");
    }

    //==========================================================================
    void checkIntroAndCloser()
    {
        // Starts as alpha, middle, omega, tail with alpha and omega locked, so both operations
        // have to work across locked slots.
        auto document = documentWithSlots ({ "alpha.wav", "middle.wav", "omega.wav", "tail.wav" });
        document.slots[0].locked = true;
        document.slots[2].locked = true;

        // Returns the new index of the track. Middle moves from 1 to 0 and pushes alpha to 1,
        // where the next call picks it up.
        PluginTests::expect (Document::setIntro (document, 1, true) == 0 && document.slots[0].path == "middle.wav"
                                 && document.slots[0].intro && document.slots[0].locked,
                             "expected setting an intro to move and lock that exact track at the start");
        // Alpha stays at 1 and the two tracks behind it go, even though omega is locked.
        PluginTests::expect (Document::setCloser (document, 1, true) == 1 && document.slots.size() == 2
                                 && document.slots[0].path == "middle.wav" && document.slots[0].intro
                                 && document.slots[1].path == "alpha.wav" && document.slots[1].closer && document.slots[1].locked,
                             "expected setting a segment track as closer to keep it in place and remove every following track across segment boundaries");
        PluginTests::expect (Document::setCloser (document, 1, false) == 1 && ! document.slots[1].closer,
                             "expected the closer role to be independently clearable without moving its track");
    }

    void checkGemPairs()
    {
        auto appended = documentWithSlots ({ "alpha.wav", "source.wav", "middle.wav", "destination.wav" });
        // This approval holds while source.wav sits directly before middle.wav. Moving the pair
        // away makes alpha the predecessor, so the approval has to be cleared.
        appended.slots[2].approvedIncomingPath = "source.wav";
        appended.excludedPaths = { "source.wav", "destination.wav", "unrelated.wav" };

        // Gap 4 is the end of the four-track list. Taking out both pair tracks leaves alpha and
        // middle and turns the gap into 2, so the pair lands at 2 and 3, with two removals
        // reported.
        auto placed = Document::placeGemPair (appended, "source.wav", "destination.wav", 4, false);
        PluginTests::expect (placed.sourceIndex == 2 && placed.destinationIndex == 3 && placed.removedCount == 2,
                             "expected append to move existing pair tracks to the end without duplicates");
        PluginTests::expect (slotsAre (appended, { "alpha.wav", "middle.wav", "source.wav", "destination.wav" }),
                             "expected append to preserve unrelated track order and saved direction");
        PluginTests::expect (appended.slots[2].locked && appended.slots[3].locked && appended.slots[3].approvedIncomingPath == "source.wav",
                             "expected an appended gem to become an adjacent locked pair with exact edge approval");
        PluginTests::expect (appended.slots[1].approvedIncomingPath.isEmpty(),
                             "expected moving a pair to clear an approval that no longer has its exact predecessor");
        PluginTests::expect (! appended.excludedPaths.contains ("source.wav", true) && ! appended.excludedPaths.contains ("destination.wav", true)
                                 && appended.excludedPaths.contains ("unrelated.wav"),
                             "expected placed gem tracks to be allowed without disturbing unrelated global exclusions");

        auto inserted = documentWithSlots ({ "alpha.wav", "source.wav", "middle.wav", "destination.wav" });
        // Gap 1 lies before both old positions, 1 and 3, so removing the pair does not shift it
        // and the source goes in at 1.
        placed = Document::placeGemPair (inserted, "source.wav", "destination.wav", 1, false);
        PluginTests::expect (placed.sourceIndex == 1 && placed.destinationIndex == 2,
                             "expected insertion to honor the selected Mix gap after removing existing pair occurrences");
        PluginTests::expect (slotsAre (inserted, { "alpha.wav", "source.wav", "destination.wav", "middle.wav" }),
                             "expected insertion to retain unrelated order around the directed pair");

        auto adjacent = documentWithSlots ({ "alpha.wav", "source.wav", "destination.wav", "middle.wav" });
        // Gap 3 follows both old positions, 1 and 2, so it becomes 3 - 2 = 1 and the order is
        // unchanged. Without that correction the pair would land behind middle.wav.
        placed = Document::placeGemPair (adjacent, "source.wav", "destination.wav", 3, false);
        PluginTests::expect (placed.sourceIndex == 1 && placed.destinationIndex == 2,
                             "expected removing both pair tracks before an insertion gap to preserve that gap's logical position");
        PluginTests::expect (slotsAre (adjacent, { "alpha.wav", "source.wav", "destination.wav", "middle.wav" }),
                             "expected moving an existing adjacent pair after its destination not to drift past the next unrelated track");

        appended.excludedPaths.add ("alpha.wav");
        // The last argument asks for replacement, so the gap of 999 has no effect and the pair
        // starts at 0. The exclusions go as well, including "unrelated.wav", which the earlier
        // append had kept.
        placed = Document::placeGemPair (appended, "destination.wav", "alpha.wav", 999, true);
        PluginTests::expect (placed.sourceIndex == 0 && placed.destinationIndex == 1,
                             "expected replacement to start the tracklist with the requested direction");
        PluginTests::expect (slotsAre (appended, { "destination.wav", "alpha.wav" }) && appended.excludedPaths.isEmpty(),
                             "expected replacement to clear the old tracklist state and keep only the directed pair");

        // A track cannot follow itself. The returned indices then do not describe a neighbouring
        // pair, which is how a caller can recognise the refusal, and the two existing slots
        // remain.
        placed = Document::placeGemPair (appended, "alpha.wav", "alpha.wav", 0, false);
        PluginTests::expect ((placed.sourceIndex < 0 || placed.destinationIndex != placed.sourceIndex + 1) && appended.slots.size() == 2,
                             "expected an invalid self-pair not to mutate the tracklist");
    }

    /** Returns the replaced document for the removal checks. */
    Document checkGuidedCandidates()
    {
        auto replaced = documentWithSlots ({ "source.wav", "old-next.wav", "tail.wav" });
        replaced.excludedPaths.add ("guided.wav");
        replaced.slots[1].excludedPaths.add ("guided.wav");
        // Copied after the exclusions are added, so the insert and the replace variants both start
        // with guided.wav banned for the Mix and for the slot at index 1.
        auto inserted = replaced;

        // Expects source.wav at index 0 and the candidate at index 1, with both ends locked and
        // the edge approved as guided harmony.
        const auto authorised = [] (const Document& d)
        {
            return d.slots[0].locked && d.slots[1].locked && d.slots[1].approvedIncomingPath == "source.wav"
                   && d.slots[1].approval == SlotApproval::guidedHarmony;
        };

        // Index 0 names the track to follow, and false asks for insertion, so the candidate takes
        // index 1 and old-next.wav moves to 2.
        PluginTests::expect (Document::insertGuidedTrack (inserted, 0, "guided.wav", false) == 1
                                 && slotsAre (inserted, { "source.wav", "guided.wav", "old-next.wav", "tail.wav" }),
                             "expected Add After from Rev Azodev to insert the candidate without replacing the existing next track");
        PluginTests::expect (authorised (inserted), "expected inserted Rev Azodev candidates to preserve their locally authorized incoming edge");
        PluginTests::expect (! inserted.excludedPaths.contains ("guided.wav", true),
                             "expected inserting a Rev Azodev candidate to override its Mix-wide exclusion");
        // A negative result means refused; tail.wav is already in the list at index 3.
        PluginTests::expect (Document::insertGuidedTrack (inserted, 0, "tail.wav", false) < 0,
                             "expected guided insertion to reject a track already used elsewhere in the Mix");

        // With true, the candidate takes over the slot after the source. Old-next.wav drops out,
        // the list stays at three tracks and tail.wav keeps index 2.
        PluginTests::expect (Document::insertGuidedTrack (replaced, 0, "guided.wav", true) == 1 && replaced.slots.size() == 3
                                 && replaced.slots[1].path == "guided.wav" && replaced.slots[2].path == "tail.wav",
                             "expected guided placement to replace the next Mix position without disturbing the remaining route");
        PluginTests::expect (authorised (replaced), "expected guided placement to create one locked, locally authorized edge");
        PluginTests::expect (! replaced.excludedPaths.contains ("guided.wav", true) && ! replaced.slots[1].excludedPaths.contains ("guided.wav", true),
                             "expected the chosen guided track to be removed from both relevant exclusion scopes");
        PluginTests::expect (Document::insertGuidedTrack (replaced, 0, "tail.wav", true) < 0,
                             "expected guided placement to reject a track already used elsewhere in the Mix");
        return replaced;
    }

    // Takes its document by value and expects source.wav, guided.wav and tail.wav in that order,
    // as checkGuidedCandidates leaves them.
    void checkRemoval (Document document)
    {
        // Gives tail.wav an approval from guided.wav, so that removing guided.wav breaks the edge
        // and the clearing can be seen.
        document.slots[2].approvedIncomingPath = "guided.wav";
        document.slots[2].approval = SlotApproval::savedGem;

        // With three slots, -1 and 99 are out of range and the repeated 1 counts once, so one
        // track is removed.
        PluginTests::expect (Document::removePositions (document, { 1, 1, -1, 99 }) == 1 && slotsAre (document, { "source.wav", "tail.wav" }),
                             "expected track removal to ignore invalid and duplicate positions while preserving the remaining route order");
        PluginTests::expect (document.slots[1].approvedIncomingPath.isEmpty() && document.slots[1].approval == SlotApproval::none,
                             "expected removing a track to clear authorization that no longer names the adjacent predecessor");
        PluginTests::expect (! document.excludedPaths.contains ("guided.wav", true),
                             "expected removing a track from Mix not to exclude it from future searches");
    }

    void checkExclusion()
    {
        auto document = documentWithSlots ({ "alpha.wav", "excluded.wav", "middle.wav", "excluded.wav", "omega.wav" });
        // Placed on alpha.wav, which survives the exclusion below, so a slot-scoped entry is still
        // there when clearExclusions runs.
        document.slots[0].excludedPaths.add ("position-only.wav");

        // The track sits at indices 1 and 3, so both copies go and the result is 2.
        PluginTests::expect (Document::excludeTrack (document, "excluded.wav") == 2 && slotsAre (document, { "alpha.wav", "middle.wav", "omega.wav" }),
                             "expected a Mix exclusion to remove every current occurrence while preserving the remaining route order");
        PluginTests::expect (document.excludedPaths.contains ("excluded.wav", true) && Document::hasExclusions (document),
                             "expected a Mix exclusion to remain active for subsequent generation");
        // The count of 2 is made up of the Mix-wide "excluded.wav" and the slot entry
        // "position-only.wav".
        PluginTests::expect (Document::clearExclusions (document) == 2 && document.excludedPaths.isEmpty()
                                 && ! Document::hasPositionExclusions (document),
                             "expected clearing exclusions to remove global and position-scoped entries without changing the tracklist");
        PluginTests::expect (document.slots.size() == 3, "expected clearing exclusions to preserve the current route");
    }
}

void SolvaranTest::runDocumentRoundTripTest()
{
    const auto file = documentFixtureFile();
    // Removes a file left by an earlier run, so the first load cannot read old content.
    file.deleteFile();

    const auto fixture = makeFixtureDocument();
    juce::var root;
    // Fills root as well as returning the loaded document, so it has to run before the phases that
    // take either.
    const auto loaded = checkSavedDocument (fixture, root);

    checkMovedTrackRepair (loaded);
    // Changes the contents of root although it is passed as const, because a var shares its
    // object. The loaded document is separate and stays as it was for the next check.
    checkInvalidAndSupersededFiles (fixture, loaded, root);
    checkClearResetAndUndo (loaded);

    checkIntroAndCloser();
    checkGemPairs();
    // The argument is evaluated first, so the guided checks run before the removal checks that use
    // their result.
    checkRemoval (checkGuidedCandidates());
    checkExclusion();

    file.deleteFile();
}
