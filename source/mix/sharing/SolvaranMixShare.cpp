/*
 * Turns a Mix document into a snapshot of display texts and numbers, and turns that snapshot into
 * JSON, a content hash, a plain tracklist or exported files. buildSnapshot resolves the slots to
 * library tracks, stops at the first one it cannot resolve or at a refused recording address, then
 * fills the rows, the strategy labels and the gains. The output functions read only the snapshot,
 * so they need neither the document nor the library. toJson is their common core: toFileJson adds
 * the product address and the tracklist to it, while contentHash hashes it without them. Nothing
 * is remembered between calls.
 */
#include "mix/sharing/SolvaranMixShare.h"
#include "mix/sharing/SolvaranMixSharePage.h"

#include "analysis/key/SolvaranTrackKeys.h"
#include "mix/planner/SolvaranTransitionEvaluation.h"
#include "mix/rules/SolvaranTransitionPresetCatalog.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranModelText.h"
#include "model/text/SolvaranVersionedJson.h"

#include <cmath>

namespace SolvaranMixShare
{
    namespace
    {
        const juce::String recordingUrlError ("The Mix recording must use a complete HTTPS URL");
        const juce::String recordingCredentialsError ("The Mix recording must use a complete HTTPS URL without embedded credentials");
        // Both separators are built from code points, so they do not depend on the encoding the
        // source is compiled with.
        const juce::String arrow = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x2192) + " ";
        const juce::String middleDot = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x00B7) + " ";

        bool hasLineBreakOrBlank (const juce::String& text)
        {
            return text.containsAnyOf (" \t\r\n");
        }

        // An empty text when the address may be published, else the message that refuses it.
        juce::String checkRecordingUrl (const juce::String& address)
        {
            // The empty text passes this test and is accepted just below. The caller trims first,
            // so a blank found here lies inside the address.
            if (address.length() > recordingUrlLimit || hasLineBreakOrBlank (address))
                return recordingUrlError;

            if (address.isEmpty())
                return {};

            if (! address.startsWithIgnoreCase ("https://"))
                return recordingUrlError;

            auto host = address.substring (8);
            host = host.upToFirstOccurrenceOf ("/", false, false);
            host = host.upToFirstOccurrenceOf ("?", false, false);
            host = host.upToFirstOccurrenceOf ("#", false, false);

            // An address that ends right after its scheme has an empty host and gets this message
            // too.
            if (host.isEmpty() || host.containsChar ('@'))
                return recordingCredentialsError;

            return {};
        }

        // Writes either both numbers or -1 into both, so a reader can test the root alone for "no
        // key", as keyTextOf does. Valid roots are 0 to 11 and valid modes 0 to 5.
        void storeKey (int (&target)[2], Kv7Key key)
        {
            const auto valid = key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5;
            target[0] = valid ? key.root : -1;
            target[1] = valid ? key.mode : -1;
        }

        // A missing start key gives "-", whatever the end key holds. An end key whose text is
        // empty or the same as the start's is left out, so a track with one key shows it once and
        // not as "start → end".
        juce::String keyTextOf (const TrackRow& row)
        {
            if (row.startKey[0] < 0)
                return "-";

            const auto start = displayKeyText ({ row.startKey[0], row.startKey[1] }, true);
            const auto end = displayKeyText ({ row.endKey[0], row.endKey[1] }, true);

            if (end.isNotEmpty() && end != start)
                return start + arrow + end;

            return start;
        }

        // The half/double-time suffix needs a non-empty label to hang on, and it is dropped for
        // the strategy "none" even when the setting is on.
        juce::String bpmLabel (const SolvaranMixPlanner::Strategy& strategy)
        {
            auto label = juce::String (optionInfo (strategy.bpmStrategy).label);

            if (label.isNotEmpty() && strategy.includeHalfDoubleTime && strategy.bpmStrategy != BpmStrategy::none)
                label << " + half/double-time";

            return label;
        }

        // A linear search, run once for each transition of the Mix. The order of the two paths
        // matters in the call: `from` is compared with a gem's source and `to` with its
        // destination by position.
        bool isSavedGemPair (const std::vector<SolvaranLibrary::SavedGem>& gems, const juce::String& from, const juce::String& to)
        {
            for (const auto& gem : gems)
                if (isSamePathPair ({ gem.sourcePath, gem.destinationPath }, from, to))
                    return true;

            return false;
        }

        // The Mix tempo and the bus gain are left out when their flags are off, so a reader can
        // tell a missing value from a real 0.
        juce::DynamicObject::Ptr strategyJson (const Snapshot& s)
        {
            juce::DynamicObject::Ptr strategy = new juce::DynamicObject();
            strategy->setProperty ("transitionProfile", s.transitionProfile);
            strategy->setProperty ("keyMatching", s.keyMatching);
            strategy->setProperty ("keyChange", s.keyChange);
            strategy->setProperty ("bpm", s.bpm);
            strategy->setProperty ("keyProfile", s.keyProfile);
            strategy->setProperty ("summary", s.summary);
            strategy->setProperty ("targetLufs", s.targetLufs);

            if (s.hasMixBpm)
                strategy->setProperty ("mixBpm", s.mixBpm);

            if (s.hasMixBusGain)
                strategy->setProperty ("mixBusGainDb", s.mixBusGainDb);

            return strategy;
        }

        // Optional values are left out when they are at rest: no tempo, no duration, a shift of 0,
        // a false flag. The key is written even when it is "-".
        juce::var trackJson (const TrackRow& row)
        {
            juce::DynamicObject::Ptr track = new juce::DynamicObject();
            track->setProperty ("position", row.position);
            track->setProperty ("artist", row.artist);
            track->setProperty ("title", row.title);
            track->setProperty ("key", row.key);

            // The comparison is also false for NaN, which therefore never reaches the JSON.
            if (row.bpm > 0.0)
                track->setProperty ("bpm", row.bpm);

            if (row.durationSeconds > 0.0)
                track->setProperty ("durationSeconds", row.durationSeconds);

            if (row.pitchShiftSemitones != 0)
                track->setProperty ("pitchShiftSemitones", row.pitchShiftSemitones);

            // Gain has its own flag because 0 dB is a meaningful value, unlike a tempo or duration
            // of 0.
            if (row.hasGain)
                track->setProperty ("gainDb", row.gainDb);

            if (row.incomingTransition.isNotEmpty())
                track->setProperty ("incomingTransition", row.incomingTransition);

            if (row.intro)
                track->setProperty ("intro", true);

            if (row.closer)
                track->setProperty ("closer", true);

            return juce::var (track.get());
        }

        // Counts by repeated division: 0 to 9 give 1, and 120 goes to 12 and then 1, which gives
        // 3.
        int decimalDigits (size_t value)
        {
            int digits = 1;

            for (; value >= 10; value /= 10)
                ++digits;

            return digits;
        }
    }

    juce::String toSingleLineText (const juce::String& text, int maximumLength)
    {
        // Trimming comes before the cut, so leading blanks do not use up the limit; the cut itself
        // can leave a blank at the end, as "  ab cd" with a limit of 3 gives "ab ". A zero or
        // negative limit gives an empty text.
        return withBlanksForLineBreaks (text.trim()).substring (0, juce::jmax (0, maximumLength));
    }

    // Returns 0 for "no Mix tempo", which buildSnapshot tests before it sets the tempo and its
    // flag.
    double snapshotMixBpm (const SolvaranMixDocument::Settings& settings, double firstTrackBpm)
    {
        // The settings' target, else the first track's tempo as a whole number.
        double tempo = 0.0;

        if (settings.targetBpm.has_value())
            tempo = *settings.targetBpm;
        else if (std::isfinite (firstTrackBpm) && firstTrackBpm > 0.0)
            tempo = wholeBpm (firstTrackBpm);

        // A target that is set but zero, negative or not finite ends here: it does not fall back
        // to the first track's tempo.
        if (! std::isfinite (tempo) || tempo <= 0.0)
            return 0.0;

        return juce::jmax (0.0, roundMixBpm (settings.strategy.bpmStrategy, tempo));
    }

    // Stores the keys as they sound after the row's pitch shift, so row.pitchShiftSemitones must
    // be set before the call. With whole-track matching both ends get the same key; with a scope
    // other than the two handled here both stay default-constructed.
    void setRowKeys (TrackRow& row, const SolvaranLibrary::Track& track, const SolvaranMixPlanner::Strategy& strategy)
    {
        Kv7Key start, end;

        if (strategy.keyMatchingScope == KeyMatchingScope::splitTrack)
        {
            start = trackStartKey (track);
            end = trackEndKey (track);
        }
        else if (strategy.keyMatchingScope == KeyMatchingScope::wholeTrack)
        {
            start = end = effectiveTrackKey (track);
        }

        storeKey (row.startKey, transposeKey (start, row.pitchShiftSemitones));
        storeKey (row.endKey, transposeKey (end, row.pitchShiftSemitones));
        row.key = keyTextOf (row);
    }

    // The absolute-path test stands first because juce::File expects an absolute path; the
    // short-circuit keeps a collection reference from reaching it. A file that is present also
    // gives notInLibrary, as reconnecting a drive would change nothing.
    MissingTrack missingTrackOf (const juce::String& slotPath, const LibraryHolds& libraryHolds)
    {
        // A shared-collection reference names no file: only a local path can be looked for. A
        // track the Library no longer holds is added again whatever became of its file: no drive
        // reconnected brings it back.
        if (! juce::File::isAbsolutePath (slotPath) || isRegularFile (juce::File (slotPath)))
            return MissingTrack::notInLibrary;

        // Without a callback the Library counts as not holding the track, so the advice becomes to
        // add it again.
        return libraryHolds != nullptr && libraryHolds (slotPath) ? MissingTrack::fileNotFound : MissingTrack::notInLibrary;
    }

    // A file that cannot be found leaves its track out of the listing while the Library still
    // holds it (rated, grouped, locked in the Mix): the advice is to reconnect it, not to remove a
    // good track. Adding again is for a track the Library no longer holds, which no refresh brings back.
    juce::String missingTrackText (int slot, MissingTrack missing, const juce::String& beforeWhat)
    {
        // Slots count from 0 and the message from 1. `beforeWhat` ends the sentence, as in "before
        // sharing this Mix".
        const auto track = "Track " + juce::String (slot + 1);

        if (missing == MissingTrack::fileNotFound)
            return track + "'s audio file cannot be found; reconnect its drive or folder " + beforeWhat;

        return track + " is unavailable; add its file to the Library again or remove the track from the Mix " + beforeWhat;
    }

    // Carries the same two pieces of advice as missingTrackText but without a track number; a
    // change of wording in one belongs in the other.
    juce::String missingTrackDetail (MissingTrack missing)
    {
        if (missing == MissingTrack::fileNotFound)
            return "File missing: reconnect its drive or folder before sharing this Mix";

        return "Not in the Library: add its file to the Library again or remove the track from the Mix before sharing this Mix";
    }

    // An empty result.error means success. After an error the snapshot may be partly filled and is
    // not to be used. The keys of `indexByPathKey` must come from SolvaranLibrary::pathKey, and
    // its values are positions in `tracks`.
    BuildResult buildSnapshot (const SolvaranMixDocument& document, const std::vector<SolvaranLibrary::Track>& tracks,
                               const std::map<juce::String, int>& indexByPathKey,
                               const std::vector<SolvaranLibrary::SavedGem>& savedGems, const LibraryHolds& libraryHolds)
    {
        BuildResult result;
        auto& snapshot = result.snapshot;

        if (document.slots.empty())
        {
            result.error = "Add at least one track before sharing this Mix";
            return result;
        }

        // The slots are all resolved before the first row is built, so the row loop can look back
        // at the previous track without checking. The pointers refer into `tracks`, which must
        // stay unchanged during the call.
        std::vector<const SolvaranLibrary::Track*> resolved;
        resolved.reserve (document.slots.size());

        for (size_t i = 0; i < document.slots.size(); ++i)
        {
            const auto found = indexByPathKey.find (SolvaranLibrary::pathKey (document.slots[i].path));

            // The map and the track list arrive separately and may disagree, so a position outside
            // the list counts as a missing track. The sign is tested before the cast, which would
            // turn a negative position into a huge one.
            if (found == indexByPathKey.end() || found->second < 0 || (size_t) found->second >= tracks.size())
            {
                result.missingTrack = missingTrackOf (document.slots[i].path, libraryHolds);
                result.error = missingTrackText ((int) i, result.missingTrack, "before sharing this Mix");
                // Zero-based, while the message beside it counts from 1.
                result.unavailableSlot = (int) i;
                return result;
            }

            resolved.push_back (&tracks[(size_t) found->second]);
        }

        const auto& sharing = document.sharing;
        const auto& settings = document.settings;
        const auto& strategy = settings.strategy;

        snapshot.title = toSingleLineText (sharing.title.isNotEmpty() ? sharing.title : document.name, titleLimit);
        if (snapshot.title.isEmpty())
            snapshot.title = "Untitled Mix";

        snapshot.byline = toSingleLineText (sharing.byline, bylineLimit);

        // Trimmed first, because checkRecordingUrl refuses any blank. An empty address passes, and
        // toJson then leaves the property out.
        const auto recording = sharing.recordingUrl.trim();
        result.error = checkRecordingUrl (recording);
        if (result.error.isNotEmpty())
            return result;

        snapshot.recordingUrl = recording;

        // front() is valid here: a Mix without slots has already returned, and each slot has added
        // one track.
        const auto mixBpm = snapshotMixBpm (settings, resolved.front()->effectiveBpm());

        if (mixBpm > 0.0)
        {
            snapshot.mixBpm = mixBpm;
            snapshot.hasMixBpm = true;
        }

        // A provisional value: the row loop hands this configured profile to
        // describeIncomingTransition, and it may be replaced after the loop.
        snapshot.transitionProfile = toSingleLineText (shortTransitionProfileLabel (settings), strategyLabelLimit);
        snapshot.keyMatching = optionInfo (strategy.keyMatchingScope).label;
        snapshot.keyChange = optionInfo (settings.keyChangePolicy).label;
        snapshot.bpm = bpmLabel (strategy);
        snapshot.keyProfile = keyProfileDisplayName (settings.keyProfile);
        snapshot.targetLufs = settings.targetLufs;

        snapshot.tracks.reserve (resolved.size());
        // Tells whether each transition kept the provenance stored with its slot. With two or more
        // tracks this first value is overwritten at the first transition.
        auto everyTransitionRetained = resolved.size() < 2;
        juce::StringArray provenanceProfiles;
        // Pairs of distribution level and integrated loudness, in the order mixBusGain expects;
        // swapped values would still compile.
        std::vector<std::pair<double, double>> levels;

        for (size_t i = 0; i < resolved.size(); ++i)
        {
            const auto& track = *resolved[i];
            const auto& slot = document.slots[i];
            TrackRow row;

            // Artist and title come through the share page's makeRow, given the slot's display
            // override, and not straight from the track.
            const auto identity = SolvaranMixSharePage::makeRow (track, SolvaranMixSharePage::findTrackDisplayOverride (sharing, slot));
            row.position = (std::int32_t) i + 1;
            row.artist = toSingleLineText (identity.artist, trackArtistLimit);
            row.title = toSingleLineText (identity.title, trackTitleLimit);
            if (row.title.isEmpty())
                row.title = "Track " + juce::String (row.position);

            row.bpm = track.effectiveBpm();
            row.durationSeconds = track.durationSeconds;
            row.intro = slot.intro;
            row.closer = slot.closer;
            // The row keeps the track's own tempo; fitting that tempo to the Mix tempo yields the
            // shift. setRowKeys reads the shift, so this line stays above it.
            row.pitchShiftSemitones = admitTrackBpm (strategy, track.effectiveBpm(), mixBpm).pitchShiftSemitones;
            setRowKeys (row, track, strategy);

            const auto& level = track.levelAnalysis;
            // The track's own gain needs only the distribution level, the bus gain also the
            // loudness. A track without a finite loudness keeps its gain but adds nothing to
            // `levels`, and that leaves the whole Mix without a bus gain.
            if (isValidLevelAnalysis (level) && std::isfinite (level.distributionLevelDb))
            {
                row.gainDb = gainToTarget (level.distributionLevelDb, trackGainReferenceLufs);
                row.hasGain = true;

                if (std::isfinite (level.integratedLufs))
                    levels.emplace_back (level.distributionLevelDb, level.integratedLufs);
            }

            if (i > 0)
            {
                const auto& previous = *resolved[i - 1];
                const auto gem = isSavedGemPair (savedGems, previous.referenceKey(), track.referenceKey());
                const auto explanation = describeIncomingTransition (previous, track, document.slots[i - 1], slot, settings,
                                                                     mixBpm, snapshot.transitionProfile, gem);
                row.incomingTransition = toSingleLineText (explanation.summary, incomingTransitionLimit);

                // The first transition sets the flag; after that a single transition without
                // provenance keeps it false.
                everyTransitionRetained = i == 1 ? explanation.fromProvenance
                                                 : everyTransitionRetained && explanation.fromProvenance;

                if (explanation.fromProvenance && slot.transitionProvenance.has_value())
                {
                    // Names are collected once each, in order of first appearance. They are
                    // shortened before the comparison, so two names that differ only beyond the
                    // limit count as one.
                    const auto name = toSingleLineText (slot.transitionProvenance->transitionProfileName, strategyLabelLimit);

                    if (name.isNotEmpty() && ! provenanceProfiles.contains (name))
                        provenanceProfiles.add (name);
                }
            }

            snapshot.tracks.push_back (std::move (row));
        }

        // When the transitions all kept their provenance, the profiles they were made with replace
        // the configured one. Names A, B, A give "Iterative: A, B", A alone gives "A", and without
        // any recorded name the configured profile stays.
        if (everyTransitionRetained && resolved.size() >= 2)
        {
            if (provenanceProfiles.size() == 1)
                snapshot.transitionProfile = provenanceProfiles[0];
            else if (provenanceProfiles.size() > 1)
                snapshot.transitionProfile = toSingleLineText ("Iterative: " + provenanceProfiles.joinIntoString (", "), strategyLabelLimit);
        }

        // Built after the replacement above, so that the summary names the final profile. The key
        // change policy is listed only for split-track matching.
        juce::StringArray summary { snapshot.transitionProfile, snapshot.keyMatching, snapshot.bpm };
        if (strategy.keyMatchingScope == KeyMatchingScope::splitTrack)
            summary.add (snapshot.keyChange);

        snapshot.summary = summary.joinIntoString (middleDot);

        // The bus gain is kept only when the tracks all contributed: with 9 of 10 measured the
        // snapshot has none, as a mean over part of the Mix could mislead.
        const auto bus = mixBusGain (levels, (int) resolved.size(), snapshot.targetLufs);
        if (bus.trackCount > 0 && bus.contributingTracks == bus.trackCount
            && std::isfinite (bus.meanLevelDb) && std::isfinite (bus.gainDb))
        {
            snapshot.mixBusGainDb = bus.gainDb;
            snapshot.hasMixBusGain = true;
        }

        // Reads the title, byline and rows, so it follows them. Passing the product address as the
        // link gives the text without a Mix link.
        snapshot.tracklistText = tracklistText (snapshot, snapshot.productUrl);
        return result;
    }

    // Averages the tracks' loudness as energy, after each has been brought to the reference level,
    // and returns the gain that moves this mean to the target.
    MixBusGain mixBusGain (const std::vector<std::pair<double, double>>& levelAndLoudness, int trackCount, double targetLufs)
    {
        MixBusGain gain;
        gain.trackCount = trackCount;
        double energy = 0.0;

        for (const auto& [level, loudness] : levelAndLoudness)
        {
            // A skipped pair lowers contributingTracks but not trackCount; the caller compares the
            // two to see whether the mean covers the whole Mix.
            if (! std::isfinite (level) || ! std::isfinite (loudness))
                continue;

            // With reference R, level -10 and loudness -12 give R - 2, and -8 with -8 gives R. The
            // mean energy lies at about R - 0.89, nearer the louder track than the plain average R
            // - 1, so a target of R yields a gain of about +0.89 dB.
            energy += std::pow (10.0, (loudness + trackGainReferenceLufs - level) / 10.0);
            ++gain.contributingTracks;
        }

        // Without a contributing track or a finite target, the mean and the gain keep their
        // initial values.
        if (std::isfinite (targetLufs) && gain.contributingTracks > 0 && energy > 0.0)
        {
            gain.meanLevelDb = 10.0 * std::log10 (energy / gain.contributingTracks);
            gain.gainDb = targetLufs - gain.meanLevelDb;
        }

        return gain;
    }

    // The order of the properties counts: juce::DynamicObject keeps the order of insertion, and
    // contentHash hashes the printed text. Adding, renaming or moving a property here or in the
    // two helpers changes the hash of an unchanged Mix.
    juce::var toJson (const Snapshot& snapshot)
    {
        juce::DynamicObject::Ptr object = new juce::DynamicObject();
        object->setProperty ("format", fileFormat);
        object->setProperty ("version", fileVersion);
        object->setProperty ("title", snapshot.title);

        if (snapshot.byline.isNotEmpty())
            object->setProperty ("byline", snapshot.byline);

        if (snapshot.recordingUrl.isNotEmpty())
            object->setProperty ("recordingUrl", snapshot.recordingUrl);

        object->setProperty ("strategy", juce::var (strategyJson (snapshot).get()));

        juce::Array<juce::var> rows;
        for (const auto& row : snapshot.tracks)
            rows.add (trackJson (row));

        object->setProperty ("tracks", rows);
        return juce::var (object.get());
    }

    juce::var toFileJson (const Snapshot& snapshot)
    {
        // toJson builds a new object at each call and returns nothing but an object, so the
        // pointer is valid and the additions stay out of the hashed form.
        auto json = toJson (snapshot);
        json.getDynamicObject()->setProperty ("productUrl", snapshot.productUrl);
        json.getDynamicObject()->setProperty ("tracklistText", snapshot.tracklistText);
        return json;
    }

    // The multi-line layout and the 15 decimal places are part of what is hashed, so changing
    // either argument changes the hashes.
    juce::String contentHash (const Snapshot& snapshot)
    {
        // Hashed, never written: the framework's text keeps the hashes of earlier shares as they were.
        const auto text = juce::JSON::toString (toJson (snapshot), false, 15);
        // Points into the storage of `text`, which must therefore be a named variable that lives
        // until the hash is done.
        const auto utf8 = text.toUTF8();
        // sizeInBytes counts the terminating zero, and the subtraction keeps it out of the hash:
        // "abc" reports 4 and 3 bytes are hashed.
        return juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString().toLowerCase();
    }

    // buildSnapshot gives its rows a title, so the artist-only and numbered forms are for rows
    // filled in some other way.
    juce::String trackLine (const TrackRow& row)
    {
        if (row.artist.isNotEmpty() && row.title.isNotEmpty())
            return row.artist + " - " + row.title;

        if (row.artist.isNotEmpty())
            return row.artist;

        if (row.title.isNotEmpty())
            return row.title;

        return "Track " + juce::String (row.position);
    }

    juce::String tracklistText (const Snapshot& snapshot, const juce::String& link)
    {
        const auto target = link.isNotEmpty() ? link : snapshot.productUrl;
        // At least two digits, more for long lists, so the numbers line up: 9 tracks start at
        // "01", 120 tracks at "001".
        const auto width = juce::jmax (2, decimalDigits (snapshot.tracks.size()));

        juce::String text;
        text << snapshot.title << "\n";

        if (snapshot.byline.isNotEmpty())
            text << "by " << snapshot.byline << "\n";

        text << "\nTracklist\n";

        for (const auto& row : snapshot.tracks)
            text << juce::String (row.position).paddedLeft ('0', width) << ". " << trackLine (row) << "\n";

        // The heading depends on the address itself and not on whether a link was passed: the
        // product address given as a link also reads "Solvaran DJ:".
        text << "\n" << (target != snapshot.productUrl ? "View this Mix:" : "Solvaran DJ:") << "\n" << target << "\n";
        return text;
    }

    // Returns an empty text on success, else the message. The share file is written first and
    // stays on disk when the tracklist then fails.
    juce::String exportFile (const Snapshot& snapshot, const juce::File& path, bool withTracklist)
    {
        // The extension is added only when there is none: "set" becomes "set.sdjshare", while
        // "set.json" is kept.
        const auto shareFile = path.getFileExtension().isEmpty() ? path.withFileExtension ("sdjshare") : path;
        const auto written = writeJsonFile (shareFile, toFileJson (snapshot));

        if (written.failed())
            return written.getErrorMessage();

        if (withTracklist)
        {
            // Replaces the share file's extension, so "set.sdjshare" gets "set.txt" beside it; a
            // text file already there is replaced.
            const auto textFile = shareFile.withFileExtension ("txt");

            if (! replaceFileWithText (textFile, snapshot.tracklistText))
                return "Could not write " + textFile.getFullPathName();
        }

        return {};
    }
}
