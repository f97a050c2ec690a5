// The snapshot records of the agent link: one routine per record, serving both directions.

#include "agent/protocol/SolvaranLibraryAgentProtocol.h"
#include "library/catalog/SolvaranStretches.h"

#include <zov_common/utilities/PluginJsonText.h>

#include <cmath>
#include <cstring>
#include <map>

namespace SolvaranLibraryAgentProtocol
{
    namespace
    {
        constexpr double minimumManualBpm = 40.0;
        constexpr double maximumManualBpm = 300.0;
        constexpr std::int32_t maximumRating = 5;
        constexpr std::uint32_t maximumTagColour = 7;
        constexpr std::uint32_t maximumLevelContour = 4;
        constexpr std::uint32_t maximumAvailability = 2;
        constexpr std::uint32_t tracksSampledForSize = 64;
        constexpr size_t bytesAfterTracksAllowance = 64 * 1024;   // the group entries and Gems
        constexpr std::uint32_t tracksEncodedInPiecesFrom = 8192;
        constexpr size_t tracksRepairedPerThread = 4096;
        constexpr std::uint64_t recordBytesPerReceivedByte = 2;

        bool isValidManualBpm (double value) noexcept
        {
            return value >= minimumManualBpm && value <= maximumManualBpm;   // false for NaN
        }

        juce::String lastPathComponent (const juce::String& path)
        {
            return path.fromLastOccurrenceOf ("/", false, false);
        }

        /** Replaces a text that is not UTF-8 by its repair; true when it did. */
        bool repairText (juce::String& text)
        {
            if (isValidUtf8Text (text))
                return false;

            text = repairedUtf8Text (text);
            return true;
        }

        /** Repairs every text of the track that is not UTF-8; true when any was. */
        bool repairTrackTexts (SolvaranLibrary::Track& t)
        {
            bool repaired = false;
            const auto repair = [&repaired] (juce::String& text) { repaired = repairText (text) || repaired; };
            auto& identity = t.identity;

            for (auto* text : { &t.portableId, &t.path, &t.fileName, &t.parentPath, &t.extension, &t.groupId, &t.group,
                                &t.collectionId, &t.collectionName, &t.collectionTrackId, &t.contentHash, &t.status, &t.error,
                                &identity.artist, &identity.title, &identity.trackVersion, &identity.isrc,
                                &identity.musicBrainzRecordingId, &identity.musicBrainzReleaseId, &t.key, &t.keycode,
                                &t.keyRoot, &t.keyMode, &t.startKey, &t.startKeycode, &t.endKey, &t.endKeycode,
                                &t.keyAnalysis.algorithm, &t.keyAnalysis.featureExtractor, &t.keyAnalysis.scopeModel })
                repair (*text);

            for (auto& alias : t.pathAliases)
                repair (alias);

            for (auto& tag : t.finderTags)
                repair (tag.name);

            for (auto& result : t.keyProfiles)
                for (auto* keys : { &result.keyResult, &result.keyStartResult, &result.keyEndResult })
                    for (auto* text : { &keys->key, &keys->keycode, &keys->root, &keys->mode })
                        repair (*text);

            // Provider names are the map's keys: the map is rebuilt only when one needs repair.
            bool providersRepaired = false;
            std::map<juce::String, juce::String> providers;

            for (const auto& [name, id] : identity.providerIds)
            {
                auto repairedName = name, repairedId = id;
                providersRepaired = repairText (repairedName) || providersRepaired;
                providersRepaired = repairText (repairedId) || providersRepaired;
                providers[repairedName] = repairedId;
            }

            if (providersRepaired)
                identity.providerIds = std::move (providers);

            return repaired || providersRepaired;
        }

        /** Reads or writes a list whose elements each go through `element`; a reader appends to
            an emptied vector one element at a time, so memory follows the bytes actually read. */
        template <typename Element, typename ElementRoutine>
        void serializeList (Codec& codec, std::vector<Element>& values, size_t minimumElementSize, ElementRoutine&& element)
        {
            if (! codec.isReading() && (std::uint64_t) values.size() > maxEncodedLength)
                return codec.fail();

            auto count = (std::uint32_t) values.size();
            codec.serializeCount (count, minimumElementSize);

            if (! codec.ok())
                return;

            if (codec.isReading())
            {
                values.clear();

                for (std::uint32_t i = 0; i < count && codec.ok(); ++i)
                    element (values.emplace_back());
            }
            else
            {
                for (auto& value : values)
                    element (value);
            }
        }
    }

    void Codec::serializeSnapshot (Snapshot& s)
    {
        serializeU64 (s.requestId);
        serializeKeyModel (s.keyModel);
        serializeKeyContext (s.keyProfile);
        serializeU64 (s.revision);
        serializeI32 (s.trackCount);
        serializeString (s.libraryError);
        serializeString (s.groupsError);
        serializeString (s.gemsError);

        // Tracks, each directly followed by its availability; a short availability list is
        // written as "unknown" for the missing values.
        if (! isReading() && (std::uint64_t) s.tracks.size() > maxEncodedLength)
            return fail();

        auto count = (std::uint32_t) s.tracks.size();
        serializeCount (count, 8);

        if (! good)
            return;

        if (reading)
        {
            s.tracks.clear();
            s.availability.clear();

            // Room for every track at once, instead of moving a whole library's records each
            // time the list grows, when the records take no more memory than the bytes already
            // received could describe: a short message claiming many tracks still gets memory
            // only as its tracks are read.
            if ((std::uint64_t) count * sizeof (SolvaranLibrary::Track) <= (std::uint64_t) bytesLeft() * recordBytesPerReceivedByte)
            {
                s.tracks.reserve (count);
                s.availability.reserve (count);
            }
        }

        if (! reading)
        {
            if (count >= tracksEncodedInPiecesFrom)
                writeTracksInPieces (s);
            else
                writeTracks (s, 0, count);
        }

        for (std::uint32_t i = 0; reading && i < count && good; ++i)
        {
            if (i % tracksReadBetweenStopChecks == 0)
            {
                if (readReport != nullptr)
                    (*readReport) (offset);

                if (stopCheck != nullptr && (*stopCheck)())
                {
                    stopped = true;
                    return fail();
                }
            }

            auto& track = s.tracks.emplace_back();
            serializeTrack (track);

            std::uint32_t value = 0;
            serializeU32 (value);

            if (good && value > maximumAvailability)
                return fail();

            s.availability.push_back ((Availability) value);
        }

        serializeList (*this, s.groups, 4, [this] (SharedGroup& g) { serializeSharedGroup (g); });
        serializeList (*this, s.gems, 4, [this] (SolvaranLibrary::SavedGem& g) { serializeSavedGem (g); });
    }

    void Codec::writeTracks (Snapshot& s, size_t first, size_t end)
    {
        const auto tracksStart = bytesWritten();

        for (auto i = first; i < end && good; ++i)
        {
            // A library travels in one block: once its first tracks are written, the rest are
            // expected to be of their size, and the block is sized for all of them at once.
            if (i - first == tracksSampledForSize && end > i)
            {
                const auto perTrack = (bytesWritten() - tracksStart) / (i - first);
                reserve (bytesWritten() + perTrack * (end - i) / 8 * 9 + bytesAfterTracksAllowance);
            }

            serializeTrack (s.tracks[i]);

            // A short availability list is written as "unknown" for the missing values.
            auto value = i < s.availability.size() ? (std::uint32_t) s.availability[i] : 0u;
            serializeU32 (value);

            if (good && value > maximumAvailability)
                return fail();
        }
    }

    void Codec::writeTracksInPieces (Snapshot& s)
    {
        // A whole library's tracks are written side by side in stretches, each into a block of
        // its own, and the blocks then put in place one after another: the bytes are those of
        // one writer going through the tracks in turn, made in a fraction of its time.
        const auto count = s.tracks.size();
        const auto pieceCount = SolvaranLibrary::stretchThreadCount (count, tracksEncodedInPiecesFrom / 2);
        const auto width = (count + pieceCount - 1) / pieceCount;
        std::vector<juce::MemoryBlock> pieces (pieceCount);
        std::vector<char> encoded (pieceCount, 0);

        SolvaranLibrary::visitInStretches (pieceCount, 1, [&] (size_t piece)
        {
            Codec writer (pieces[piece]);
            writer.writeTracks (s, piece * width, juce::jmin (count, (piece + 1) * width));
            encoded[piece] = writer.ok() ? 1 : 0;
            return true;
        });

        size_t total = 0;

        for (size_t piece = 0; piece < pieceCount; ++piece)
        {
            if (encoded[piece] == 0)
                return fail();

            total += pieces[piece].getSize();
        }

        // Handed over, the pieces go out as they are: the block starts again after them.
        if (handedOver != nullptr)
        {
            output->setSize (written, false);
            handedOver->push_back (std::move (*output));

            for (auto& piece : pieces)
                handedOver->push_back (std::move (piece));

            *output = {};
            written = 0;
            return;
        }

        reserve (bytesWritten() + total + bytesAfterTracksAllowance);
        auto* destination = static_cast<std::uint8_t*> (output->getData()) + bytesWritten();
        std::vector<size_t> offsets (pieceCount, 0);

        for (size_t piece = 1; piece < pieceCount; ++piece)
            offsets[piece] = offsets[piece - 1] + pieces[piece - 1].getSize();

        // The copies go side by side too: most of their cost is the block's pages met for the
        // first time.
        SolvaranLibrary::visitInStretches (pieceCount, 1, [&] (size_t piece)
        {
            if (pieces[piece].getSize() > 0)
                std::memcpy (destination + offsets[piece], pieces[piece].getData(), pieces[piece].getSize());

            pieces[piece] = {};
            return true;
        });

        written += total;
    }

    void Codec::serializeTrack (SolvaranLibrary::Track& t)
    {
        // The texts of one track alone, and those that tracks share (their folder, group, ...).
        for (auto* text : { &t.portableId, &t.path, &t.fileName })
            serializeString (*text);

        for (auto* text : { &t.parentPath, &t.extension, &t.groupId, &t.group, &t.collectionId, &t.collectionName })
            serializeSharedString (*text);

        for (auto* text : { &t.collectionTrackId, &t.contentHash })
            serializeString (*text);

        serializeStringArray (t.pathAliases);

        serializeList (*this, t.finderTags, 8, [this] (SolvaranLibrary::FinderTag& tag)
        {
            serializeSharedString (tag.name);
            auto colour = (std::uint32_t) tag.colour;
            serializeU32 (colour);

            if (good && (tag.name.isEmpty() || colour > maximumTagColour))
                return fail();

            if (reading)
                tag.colour = (std::int32_t) colour;
        });

        serializeI32 (t.personalRating);
        serializeI64 (t.fileSize);
        serializeI64 (t.modifiedTimeMs);
        serializeI64 (t.scannedTimeMs);
        serializeSharedString (t.status);
        serializeSharedString (t.error);
        serializeDouble (t.sampleRate);
        serializeI32 (t.numChannels);
        serializeI64 (t.lengthInSamples);
        serializeDouble (t.durationSeconds);
        serializeIdentity (t.identity);

        for (auto* text : { &t.key, &t.keycode, &t.keyRoot, &t.keyMode })
            serializeSharedString (*text);

        serializeI32 (t.keyRootValue);
        serializeI32 (t.keyAccuracyPercent);

        for (auto* text : { &t.startKey, &t.startKeycode, &t.endKey, &t.endKeycode })
            serializeSharedString (*text);

        serializeKeyModel (t.keyModel);
        serializeKeyContext (t.activeKeyProfile);
        serializeList (*this, t.keyProfiles, 4, [this] (KeyProfileResult& r) { serializeKeyProfileResult (r); });
        serializeKeyAnalysis (t.keyAnalysis);
        serializeLevelAnalysis (t.levelAnalysis);
        serializeDouble (t.bpm);
        serializeI32 (t.bpmAccuracyPercent);

        auto manualBpm = t.bpmOverride.value_or (0.0);
        serializeDouble (manualBpm);

        if (! good)
            return;

        // Checks of the whole record, the same in both directions.
        if (manualBpm != 0.0 && ! isValidManualBpm (manualBpm))
            return fail();

        if (t.fileName.isEmpty() && t.path.isEmpty())
            return fail();

        if (! t.isSharedCollectionTrack() && t.path.isEmpty())
            return fail();

        if (t.personalRating < 0 || t.personalRating > maximumRating)
            return fail();

        if (reading)
        {
            t.bpmOverride = manualBpm > 0.0 ? std::optional<double> (manualBpm) : std::nullopt;

            if (t.fileName.isEmpty())
                t.fileName = lastPathComponent (t.path);

            // The identity stays as the application read it: completed from the file name here, a
            // title the library holds empty showed in the plug-in alone, as the file's name.
        }
    }

    void Codec::serializeSharedGroup (SharedGroup& g)
    {
        serializeString (g.id);
        serializeString (g.label);
        serializeI32 (g.order);
        serializeI32 (g.trackCount);
        serializeString (g.collectionId);
        serializeString (g.groupId);

        if (good && (g.id.isEmpty() || g.label.isEmpty() || g.trackCount < 0))
            fail();
    }

    void Codec::serializeSavedGem (SolvaranLibrary::SavedGem& g)
    {
        for (auto* text : { &g.sourcePath, &g.destinationPath, &g.sourceFileName, &g.destinationFileName,
                            &g.keyProfileId, &g.transitionSummary, &g.contextJson })
            serializeString (*text);

        serializeI32 (g.rank);
        serializeI64 (g.createdTimeMs);
        serializeI64 (g.updatedTimeMs);

        if (good && (g.sourcePath.isEmpty() || g.destinationPath.isEmpty() || g.rank < 0))
            fail();
    }

    void Codec::serializeIdentity (TrackIdentity& identity)
    {
        serializeSharedString (identity.artist);
        serializeString (identity.title);
        serializeSharedString (identity.trackVersion);

        for (auto* text : { &identity.isrc, &identity.musicBrainzRecordingId, &identity.musicBrainzReleaseId })
            serializeString (*text);

        if (! reading && (std::uint64_t) identity.providerIds.size() > maxEncodedLength)
            return fail();

        auto count = (std::uint32_t) identity.providerIds.size();
        serializeCount (count, 8);

        if (! good)
            return;

        if (reading)
        {
            identity.providerIds.clear();

            for (std::uint32_t i = 0; i < count && good; ++i)
            {
                juce::String name, id;
                serializeSharedString (name);
                serializeString (id);

                if (good)
                    identity.providerIds[name] = id;   // a repeated name keeps the later id
            }
        }
        else
        {
            for (const auto& [name, id] : identity.providerIds)
            {
                auto nameCopy = name;
                auto idCopy = id;
                serializeSharedString (nameCopy);
                serializeString (idCopy);
            }
        }
    }

    void Codec::serializeKeyResult (KeyResult& r)
    {
        for (auto* text : { &r.key, &r.keycode, &r.root, &r.mode })
            serializeSharedString (*text);

        serializeI32 (r.rootValue);
        serializeI32 (r.accuracyPercent);
    }

    void Codec::serializeKeyProfileResult (KeyProfileResult& r)
    {
        serializeKeyContext (r.profile);
        serializeKeyResult (r.keyResult);
        serializeKeyResult (r.keyStartResult);
        serializeKeyResult (r.keyEndResult);
        serializeI32 (r.conditionalModePercent);
        serializeI32 (r.startConditionalModePercent);
        serializeI32 (r.endConditionalModePercent);
    }

    void Codec::serializeScope (SolvaranKeyAnalysis::Scope& scope)
    {
        serializeDoubles (scope.octaveNoteValues);
        serializeDouble (scope.analyzedSeconds);
    }

    void Codec::serializeKeyAnalysis (SolvaranKeyAnalysis& a)
    {
        serializeSharedString (a.algorithm);
        serializeI32 (a.algorithmVersion);
        serializeI32 (a.version);
        serializeSharedString (a.featureExtractor);
        serializeSharedString (a.scopeModel);
        serializeI32 (a.octaveCount);
        serializeDoubles (a.binFrequencies);
        serializeScope (a.firstHalf);
        serializeScope (a.secondHalf);
        serializeList (*this, a.temporalSegments, 4, [this] (SolvaranKeyAnalysis::Scope& s) { serializeScope (s); });
    }

    void Codec::serializeLevelAnalysis (WeightedLevelAnalysis& a)
    {
        auto contour = (std::uint32_t) a.contour;
        serializeU32 (contour);

        if (good && contour > maximumLevelContour)
            return fail();

        if (reading)
            a.contour = (LevelContourType) contour;

        for (auto* value : { &a.windowSeconds, &a.hopSeconds, &a.lowerPercentile, &a.upperPercentile,
                             &a.absoluteGateDb, &a.distributionLevelDb, &a.lowerPercentileLevelDb,
                             &a.upperPercentileLevelDb, &a.integratedLufs })
            serializeDouble (*value);

        serializeI32 (a.momentaryMeasurementCount);
    }

    //==========================================================================
    juce::StringArray repairSnapshotForEncoding (Snapshot& s)
    {
        juce::StringArray notes;

        // `what` names the record for a note, made only when there is one.
        const auto repairProfile = [&] (KeyProfile& profile, const auto& what)
        {
            if (! KeyProfile::isNormalized (profile))
            {
                profile = normalizeKeyProfile (profile);
                notes.add (what() + ": key profile normalised to " + keyProfileId (profile));
            }
        };

        const auto repairModel = [&] (KeyModel& model, const auto& what)
        {
            if ((std::uint32_t) model > 2)
            {
                notes.add (what() + ": unknown key model " + juce::String ((int) model) + " replaced by zov-modal");
                model = KeyModel::zovModal;
            }
        };

        const auto snapshotName = [] { return juce::String ("snapshot"); };
        repairModel (s.keyModel, snapshotName);
        repairProfile (s.keyProfile, snapshotName);

        // The tracks stay in place; only those left out make the rest move up. A track's name is
        // made only for a note about it.
        s.availability.resize (s.tracks.size(), Availability::unknown);
        size_t kept = 0;
        std::int32_t removed = 0;

        // One text that is not UTF-8 (half of an emoji, say) would make the plug-in refuse the
        // whole library. Repaired first, so that the notes below name the track in UTF-8; each
        // track's texts are its own, so a large library's are looked at side by side.
        std::vector<char> textsRepaired (s.tracks.size(), 0);

        SolvaranLibrary::visitInStretches (s.tracks.size(), tracksRepairedPerThread, [&] (size_t i)
        {
            textsRepaired[i] = repairTrackTexts (s.tracks[i]) ? 1 : 0;
            return true;
        });

        for (size_t i = 0; i < s.tracks.size(); ++i)
        {
            auto& t = s.tracks[i];
            const auto name = [&t] { return "track \"" + (t.path.isNotEmpty() ? t.path : t.fileName) + "\""; };

            if (textsRepaired[i] != 0)
                notes.add (name() + ": texts that were not UTF-8 sent with U+FFFD in place of the damaged characters");

            if (t.path.isEmpty() && (t.fileName.isEmpty() || ! t.isSharedCollectionTrack()))
            {
                notes.add (name() + " left out: it has neither a path nor a shared-collection id with a file name");
                ++removed;
                continue;
            }

            if (t.personalRating < 0 || t.personalRating > maximumRating)
            {
                const auto clamped = juce::jlimit (0, maximumRating, t.personalRating);
                notes.add (name() + ": rating " + juce::String (t.personalRating) + " clamped to " + juce::String (clamped));
                t.personalRating = clamped;
            }

            if (t.bpmOverride.has_value() && *t.bpmOverride != 0.0 && ! isValidManualBpm (*t.bpmOverride))
            {
                notes.add (name() + ": manual tempo " + juce::String (*t.bpmOverride) + " outside 40 to 300 dropped");
                t.bpmOverride.reset();
            }

            for (auto tag = t.finderTags.begin(); tag != t.finderTags.end();)
            {
                if (tag->name.isEmpty())
                {
                    notes.add (name() + ": unnamed Finder tag dropped");
                    tag = t.finderTags.erase (tag);
                    continue;
                }

                if (tag->colour < 0 || tag->colour > (std::int32_t) maximumTagColour)
                {
                    notes.add (name() + ": Finder tag \"" + tag->name + "\" colour " + juce::String (tag->colour) + " cleared");
                    tag->colour = 0;
                }

                ++tag;
            }

            repairModel (t.keyModel, name);
            repairProfile (t.activeKeyProfile, name);

            for (auto& result : t.keyProfiles)
                repairProfile (result.profile, name);

            if ((std::uint32_t) t.levelAnalysis.contour > maximumLevelContour)
            {
                notes.add (name() + ": level analysis with unknown contour dropped");
                t.levelAnalysis = WeightedLevelAnalysis();
            }

            if (kept != i)
            {
                s.tracks[kept] = std::move (t);
                s.availability[kept] = s.availability[i];
            }

            ++kept;
        }

        s.tracks.erase (s.tracks.begin() + (std::ptrdiff_t) kept, s.tracks.end());
        s.availability.resize (kept);

        if (removed > 0 && s.libraryError.isEmpty())
            s.trackCount = juce::jmax (0, s.trackCount - removed);

        for (auto group = s.groups.begin(); group != s.groups.end();)
        {
            if (group->id.isEmpty() || group->label.isEmpty() || group->trackCount < 0)
            {
                notes.add ("group entry \"" + group->id + "\" left out: it lacks an id, a label or a valid track count");
                group = s.groups.erase (group);
            }
            else
            {
                ++group;
            }
        }

        for (auto gem = s.gems.begin(); gem != s.gems.end();)
        {
            if (gem->sourcePath.isEmpty() || gem->destinationPath.isEmpty())
            {
                notes.add ("saved Gem \"" + gem->sourcePath + "\" -> \"" + gem->destinationPath + "\" left out: a path is missing");
                gem = s.gems.erase (gem);
                continue;
            }

            if (gem->rank < 0)
            {
                notes.add ("saved Gem \"" + gem->sourcePath + "\" -> \"" + gem->destinationPath + "\": rank "
                           + juce::String (gem->rank) + " cleared");
                gem->rank = 0;
            }

            ++gem;
        }

        return notes;
    }
}
