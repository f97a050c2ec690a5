#include "library/database/SolvaranTrackRow.h"

#include "analysis/key/KeyEvidence.h"
#include "library/database/SolvaranTrackColumns.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "model/records/WeightedLevelAnalysis.h"

namespace
{
    using SolvaranLibrary::listingColumn;

    // The columns of the listing row, by name: template arguments, so an unknown name does not compile.
    template <int column> juce::String text (const PluginSQLiteStatement& row)  { return row.columnText (column); }
    template <int column> juce::int64 int64 (const PluginSQLiteStatement& row)  { return row.columnInt64 (column); }
    template <int column> int integer (const PluginSQLiteStatement& row)        { return row.columnInt (column); }
    template <int column> double real (const PluginSQLiteStatement& row)        { return row.columnDouble (column); }

    constexpr double minimumTempoCorrection = 40.0;
    constexpr double maximumTempoCorrection = 300.0;

    /** The parsed JSON of a stored text; a void value for empty text or text that does not parse. */
    juce::var parseStoredJson (const juce::String& text)
    {
        juce::var value;

        if (text.isEmpty() || parseOutsideJson (text, value).failed())
            return {};

        return value;
    }

    /** Parses the identity, key evidence and level analysis texts into the track (empty texts
        leave their records alone). Reader errors are dropped: consumers test the records'
        completeness themselves. */
    void readStoredJson (SolvaranLibrary::Track& track, const juce::String& identityText, const juce::String& evidenceText,
                         const juce::String& levelText)
    {
        juce::String ignored;

        if (const auto identity = parseStoredJson (identityText); ! identity.isVoid())
            TrackIdentity::fromJson (track.identity, identity, ignored);

        if (const auto evidence = parseStoredJson (evidenceText); ! evidence.isVoid())
            keyAnalysisFromJson (track.keyAnalysis, evidence, ignored);

        if (const auto level = parseStoredJson (levelText); ! level.isVoid())
            levelAnalysisFromJson (track.levelAnalysis, level, ignored);
    }
}

namespace SolvaranLibrary
{
    void readKeyProfileRow (KeyProfileResult& result, const PluginSQLiteStatement& statement, int firstColumn)
    {
        constexpr int key = keyResultColumn ("key"), keycode = keyResultColumn ("keycode"),
                      root = keyResultColumn ("key_root"), mode = keyResultColumn ("key_mode"),
                      rootValueColumn = keyResultColumn ("key_root_value"), accuracyColumn = keyResultColumn ("key_accuracy_percent"),
                      startKey = keyResultColumn ("key_start"), startKeycode = keyResultColumn ("keycode_start"),
                      endKey = keyResultColumn ("key_end"), endKeycode = keyResultColumn ("keycode_end");
        static_assert (keyResultColumnCount == 10, "every key-result column is read here");

        result = KeyProfileResult {};
        auto& whole = result.keyResult;

        whole.key = statement.columnText (firstColumn + key);
        whole.keycode = statement.columnText (firstColumn + keycode);
        whole.root = statement.columnText (firstColumn + root);
        whole.mode = statement.columnText (firstColumn + mode);
        const auto rootValue = statement.columnInt (firstColumn + rootValueColumn);
        const auto accuracy = statement.columnInt (firstColumn + accuracyColumn);
        result.keyStartResult.key = statement.columnText (firstColumn + startKey);
        result.keyStartResult.keycode = statement.columnText (firstColumn + startKeycode);
        result.keyEndResult.key = statement.columnText (firstColumn + endKey);
        result.keyEndResult.keycode = statement.columnText (firstColumn + endKeycode);

        if (whole.key.isNotEmpty() || whole.keycode.isNotEmpty())
        {
            whole.rootValue = rootValue;
            whole.accuracyPercent = accuracy;
        }
    }
}

void readTrackRow (SolvaranLibrary::Track& track, const PluginSQLiteStatement& statement, const KeyProfile& listingProfile,
                   StoredJsonReading reading)
{
    static_assert (SolvaranLibrary::listingColumnCount == 34, "every listing column is read here");

    track.path = text<listingColumn ("path")> (statement);
    track.portableId = text<listingColumn ("portable_id")> (statement);
    track.fileName = text<listingColumn ("file_name")> (statement);
    track.parentPath = text<listingColumn ("parent_path")> (statement);
    track.extension = text<listingColumn ("extension")> (statement);
    track.fileSize = int64<listingColumn ("file_size")> (statement);
    track.modifiedTimeMs = int64<listingColumn ("modified_time_ms")> (statement);
    track.contentHash = text<listingColumn ("content_hash")> (statement);
    track.scannedTimeMs = int64<listingColumn ("scanned_time_ms")> (statement);
    track.status = text<listingColumn ("status")> (statement);
    track.error = text<listingColumn ("error")> (statement);
    track.sampleRate = real<listingColumn ("sample_rate")> (statement);
    track.numChannels = integer<listingColumn ("num_channels")> (statement);
    track.lengthInSamples = int64<listingColumn ("length_in_samples")> (statement);
    track.durationSeconds = real<listingColumn ("duration_seconds")> (statement);

    const auto withEvidence = reading == StoredJsonReading::read || reading == StoredJsonReading::deferred;
    const auto identityText = text<listingColumn ("identity_json")> (statement);
    const auto levelText = text<listingColumn ("level_analysis")> (statement);
    const auto evidenceText = withEvidence ? text<listingColumn ("key_analysis")> (statement) : juce::String();

    if (reading == StoredJsonReading::deferred || reading == StoredJsonReading::deferredWithoutEvidence)
    {
        track.deferredIdentityJson = identityText;
        track.deferredLevelJson = levelText;
        track.deferredKeyEvidenceJson = evidenceText;
    }
    else
    {
        readStoredJson (track, identityText, evidenceText, levelText);
    }

    track.bpm = real<listingColumn ("bpm")> (statement);
    track.bpmAccuracyPercent = integer<listingColumn ("bpm_accuracy_percent")> (statement);

    KeyProfileResult keys;
    SolvaranLibrary::readKeyProfileRow (keys, statement, listingColumn ("key"));
    keys.profile = listingProfile;
    setTrackKeyProfileResult (track, keys);

    track.groupId = text<listingColumn ("group_id")> (statement);
    track.group = text<listingColumn ("group_name")> (statement);
    track.personalRating = juce::jlimit (0, 5, integer<listingColumn ("rating")> (statement));

    const auto correction = real<listingColumn ("tempo_correction")> (statement);

    if (correction >= minimumTempoCorrection && correction <= maximumTempoCorrection)
        track.bpmOverride = correction;
    else
        track.bpmOverride.reset();
}

void resolveDeferredTrackFields (SolvaranLibrary::Track& track)
{
    if (! track.hasDeferredFields())
        return;

    const auto hadEvidence = track.deferredKeyEvidenceJson.isNotEmpty();
    readStoredJson (track, track.deferredIdentityJson, track.deferredKeyEvidenceJson, track.deferredLevelJson);
    track.deferredIdentityJson = {};
    track.deferredKeyEvidenceJson = {};
    track.deferredLevelJson = {};

    if (hadEvidence)
        refreshTrackKeyFields (track, track.keyModel);
}
