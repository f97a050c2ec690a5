#include "library/database/SolvaranTrackRow.h"

#include "analysis/key/KeyEvidence.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "model/records/WeightedLevelAnalysis.h"

namespace
{
    constexpr int identityColumn = 15;
    constexpr int evidenceColumn = 16;
    constexpr int levelColumn = 17;
    constexpr int firstKeyColumn = 20;
    constexpr int groupIdColumn = 30;
    constexpr int groupNameColumn = 31;
    constexpr int ratingColumn = 32;
    constexpr int tempoCorrectionColumn = 33;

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
    void readKeyProfileRow (KeyProfileResult& result, const PluginSQLiteStatement& statement, int& column)
    {
        result = KeyProfileResult {};
        auto& whole = result.keyResult;

        whole.key = statement.columnText (column++);
        whole.keycode = statement.columnText (column++);
        whole.root = statement.columnText (column++);
        whole.mode = statement.columnText (column++);
        const auto rootValue = statement.columnInt (column++);
        const auto accuracy = statement.columnInt (column++);
        result.keyStartResult.key = statement.columnText (column++);
        result.keyStartResult.keycode = statement.columnText (column++);
        result.keyEndResult.key = statement.columnText (column++);
        result.keyEndResult.keycode = statement.columnText (column++);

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
    track.path = statement.columnText (0);
    track.portableId = statement.columnText (1);
    track.fileName = statement.columnText (2);
    track.parentPath = statement.columnText (3);
    track.extension = statement.columnText (4);
    track.fileSize = statement.columnInt64 (5);
    track.modifiedTimeMs = statement.columnInt64 (6);
    track.contentHash = statement.columnText (7);
    track.scannedTimeMs = statement.columnInt64 (8);
    track.status = statement.columnText (9);
    track.error = statement.columnText (10);
    track.sampleRate = statement.columnDouble (11);
    track.numChannels = statement.columnInt (12);
    track.lengthInSamples = statement.columnInt64 (13);
    track.durationSeconds = statement.columnDouble (14);

    const auto withEvidence = reading == StoredJsonReading::read || reading == StoredJsonReading::deferred;

    if (reading == StoredJsonReading::deferred || reading == StoredJsonReading::deferredWithoutEvidence)
    {
        track.deferredIdentityJson = statement.columnText (identityColumn);
        track.deferredLevelJson = statement.columnText (levelColumn);

        if (withEvidence)
            track.deferredKeyEvidenceJson = statement.columnText (evidenceColumn);
    }
    else
    {
        readStoredJson (track, statement.columnText (identityColumn), withEvidence ? statement.columnText (evidenceColumn) : juce::String(),
                        statement.columnText (levelColumn));
    }

    track.bpm = statement.columnDouble (18);
    track.bpmAccuracyPercent = statement.columnInt (19);

    KeyProfileResult keys;
    int column = firstKeyColumn;
    SolvaranLibrary::readKeyProfileRow (keys, statement, column);
    keys.profile = listingProfile;
    setTrackKeyProfileResult (track, keys);

    track.groupId = statement.columnText (groupIdColumn);
    track.group = statement.columnText (groupNameColumn);
    track.personalRating = juce::jlimit (0, 5, statement.columnInt (ratingColumn));

    const auto correction = statement.columnDouble (tempoCorrectionColumn);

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
