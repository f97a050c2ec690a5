/*
 * Converts Mix settings to JSON and back, both for a whole Mix document and for a preset that
 * leaves out the group filter and the playlist source. Both readers share one path: the preset
 * reader fills in the two left-out keys on a copy and passes it to the document reader. That
 * reader checks key after key into a local Settings and stops at the first failure, so the
 * caller's settings change only when every check has passed. An equality for settings and a reader
 * for an optional root and mode pair complete the code.
 */
#include "model/mix/SolvaranMixDocument.h"
#include "model/text/SolvaranJsonFiles.h"

#include "model/mix/SolvaranTransitionPreset.h"

#include <cmath>

namespace
{
    using Settings = SolvaranMixDocument::Settings;

    // Allowances may be stored as decimals or above their caps; they load as bounded whole numbers.
    bool readBpmLimit (const juce::var& object, const char* key, int cap, std::int32_t& limit)
    {
        // A missing key is a success that leaves the limit as it was, which for a fresh Strategy
        // is 0.
        if (! hasJsonKey (object, key))
            return true;

        const auto& value = object[key];

        // Without this test juce::var would convert other types, so the text "12" would pass as a
        // number.
        if (! isJsonNumber (value))
            return false;

        const auto number = (double) value;

        // Has to precede the cast to int, which is undefined for NaN and for values an int cannot
        // hold.
        if (! std::isfinite (number) || number < 0.0 || number > 300.0)
            return false;

        // The cast drops the fraction before the cap applies: with a cap of 24, 7.9 loads as 7 and
        // 30.5 as 24.
        limit = juce::jmin (cap, (int) number);
        return true;
    }
}

juce::var SolvaranMixDocument::settingsToJson (const Settings& settings)
{
    const auto& strategy = settings.strategy;
    // The object is reference counted; the var returned at the end takes hold of it and frees it
    // with its last copy.
    auto* object = new juce::DynamicObject();

    object->setProperty ("keyModel", keyModelId (settings.keyModel));
    // The profile is normalized here and again on reading, so the stored id and the loaded profile
    // both describe the normalized form.
    object->setProperty ("keyProfile", keyProfileId (normalizeKeyProfile (settings.keyProfile)));
    object->setProperty ("transitionProfile", SolvaranTransitionProfile::toJson (strategy.transitionProfile));

    // Empty preset texts are left out. On reading, a missing key gives empty text again and then
    // goes through the preset recovery.
    if (settings.transitionPresetId.isNotEmpty())
        object->setProperty ("transitionPresetId", settings.transitionPresetId);

    if (settings.transitionPresetName.isNotEmpty())
        object->setProperty ("transitionPresetName", settings.transitionPresetName);

    object->setProperty ("bpmStrategy", juce::String (optionInfo (strategy.bpmStrategy).id));
    object->setProperty ("allowedRoots", (int) strategy.allowedRoots);
    object->setProperty ("allowedModes", (int) strategy.allowedModes);
    object->setProperty ("keyMatchingScope", juce::String (optionInfo (strategy.keyMatchingScope).id));
    object->setProperty ("pitchShiftMaximumSemitones", strategy.pitchShiftMaximumSemitones);
    object->setProperty ("pitchShiftToleranceCents", strategy.pitchShiftToleranceCents);
    object->setProperty ("maximumBpmAdjustment", strategy.maximumBpmAdjustment);
    object->setProperty ("maximumBpmDifference", strategy.maximumBpmDifference);
    object->setProperty ("includeHalfDoubleTime", strategy.includeHalfDoubleTime);
    object->setProperty ("useChromaDetailRanking", strategy.useChromaDetailRanking);
    object->setProperty ("groupIds", stringArrayToJson (settings.groupIds));
    object->setProperty ("useSourcePlaylist", settings.useSourcePlaylist);
    object->setProperty ("targetLufs", settings.targetLufs);

    // An absent key stands for "no target"; the reader then leaves the optional empty.
    if (settings.targetBpm.has_value())
        object->setProperty ("targetBpm", *settings.targetBpm);

    object->setProperty ("keyChangePolicy", juce::String (optionInfo (settings.keyChangePolicy).id));
    object->setProperty ("searchMode", juce::String (optionInfo (settings.searchMode).id));
    return juce::var (object);
}

juce::var SolvaranMixDocument::settingsToPresetJson (const Settings& settings)
{
    auto value = settingsToJson (settings);
    // getDynamicObject() cannot be null here, since settingsToJson() always returns an object.
    value.getDynamicObject()->removeProperty ("groupIds");
    value.getDynamicObject()->removeProperty ("useSourcePlaylist");
    return value;
}

bool SolvaranMixDocument::settingsFromJson (const juce::var& value, Settings& settings, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, "Mix document is missing its planning settings");

    // Everything is read into this local, which starts from the defaults, so optional keys that
    // are absent keep their default and a failure midway leaves the caller's settings alone.
    Settings read;
    auto& strategy = read.strategy;

    if (! readBpmLimit (value, "maximumBpmAdjustment", 24, strategy.maximumBpmAdjustment)
        || ! readBpmLimit (value, "maximumBpmDifference", 12, strategy.maximumBpmDifference))
        return assignError (error, "Mix document contains an invalid BPM limit");

    if (hasJsonKey (value, "includeHalfDoubleTime"))
    {
        // Only a real boolean is accepted: 1 or "true" is refused instead of being converted.
        if (! value["includeHalfDoubleTime"].isBool())
            return assignError (error, "Mix document contains an invalid half/double-time BPM option");

        strategy.includeHalfDoubleTime = (bool) value["includeHalfDoubleTime"];
    }

    if (hasJsonKey (value, "useSourcePlaylist"))
    {
        if (! value["useSourcePlaylist"].isBool())
            return assignError (error, "Mix document contains an invalid playlist source selection");

        read.useSourcePlaylist = (bool) value["useSourcePlaylist"];
    }

    // Required keys are tested for presence first, because a missing one would read as a void var
    // and turn into empty text or 0, giving a less fitting message.
    if (! hasJsonKey (value, "keyModel"))
        return assignError (error, "Mix document is missing its key model");

    if (! parseKeyModel (value["keyModel"].toString(), read.keyModel))
        return assignError (error, "Mix document contains an unknown key model");

    if (! hasJsonKey (value, "keyProfile"))
        return assignError (error, "Mix document is missing its key profile");

    if (! parseKeyProfileId (value["keyProfile"].toString(), read.keyProfile))
        return assignError (error, "Mix document contains an unknown key profile");

    read.keyProfile = normalizeKeyProfile (read.keyProfile);

    // The profile reader receives the error text itself, so no message is added here. The profile
    // must be loaded before the preset recovery below, which compares it with the factory ones.
    if (! SolvaranTransitionProfile::read (value["transitionProfile"], strategy.transitionProfile, error))
        return false;

    // When the id parses as a factory or user preset, id and name are kept just as stored.
    read.transitionPresetId = value["transitionPresetId"].toString();
    read.transitionPresetName = value["transitionPresetName"].toString();

    // A reference that names no preset is recovered from the profile when it equals a factory one.
    if (! SolvaranTransitionPreset::parseFactoryId (read.transitionPresetId).has_value()
        && SolvaranTransitionPreset::parseUserId (read.transitionPresetId).isEmpty())
    {
        if (const auto preset = strategy.transitionProfile.matchingFactoryPreset())
        {
            read.transitionPresetId = "factory/" + SolvaranTransitionPreset::factoryId ((int) *preset);
            read.transitionPresetName = SolvaranTransitionPreset::factoryName ((int) *preset);
        }
        else
        {
            // With no matching factory preset both texts are cleared together, so a name never
            // remains without its id.
            read.transitionPresetId = {};
            read.transitionPresetName = {};
        }
    }

    if (! hasJsonKey (value, "bpmStrategy"))
        return assignError (error, "Mix document is missing its BPM strategy");

    const auto bpmStrategy = parseBpmStrategy (value["bpmStrategy"].toString());

    if (! bpmStrategy.has_value())
        return assignError (error, "Mix document contains an unknown BPM strategy");

    strategy.bpmStrategy = *bpmStrategy;

    if (! hasJsonKey (value, "allowedRoots"))
        return assignError (error, "Mix document is missing its allowed-root filter");

    const auto roots = (int) value["allowedRoots"];

    // The twelve root bits make 4095 the largest mask, and 0 is refused because it would allow no
    // key at all. Bits count from A, so 5 (bits 0 and 2) allows A and B. The check must precede
    // the narrowing below: 65537 cut to 16 bits would become 1.
    if (roots < 1 || roots > 4095)
        return assignError (error, "Mix document contains an invalid allowed-root filter");

    strategy.allowedRoots = (std::uint16_t) roots;

    if (! hasJsonKey (value, "allowedModes"))
        return assignError (error, "Mix document is missing its allowed-mode filter");

    const auto modes = (int) value["allowedModes"];

    // Six mode bits give 63. As with the roots, the range is tested on the int, since 257 cut to 8
    // bits would become 1.
    if (modes < 1 || modes > 63)
        return assignError (error, "Mix document contains an invalid allowed-mode filter");

    strategy.allowedModes = (std::uint8_t) modes;

    const auto scope = parseKeyMatchingScope (value["keyMatchingScope"].toString());

    // The presence test makes a missing key fail whatever the parser makes of empty text. The
    // key-change policy and search mode below follow the same pattern.
    if (! hasJsonKey (value, "keyMatchingScope") || ! scope.has_value())
        return assignError (error, "Mix document contains an unknown key-matching scope");

    strategy.keyMatchingScope = *scope;

    if (! hasJsonKey (value, "pitchShiftMaximumSemitones"))
        return assignError (error, "Mix document is missing its pitch-shift range");

    const auto range = (int) value["pitchShiftMaximumSemitones"];

    // The range is required and checked under every BPM strategy, although fitTrackBpm() uses it
    // only for pitchShift.
    if (range < 1 || range > 2)
        return assignError (error, "Mix document pitch-shift range is outside the supported range");

    strategy.pitchShiftMaximumSemitones = range;

    if (! hasJsonKey (value, "pitchShiftToleranceCents"))
        return assignError (error, "Mix document is missing its pitch-shift tolerance");

    const auto tolerance = (double) value["pitchShiftToleranceCents"];

    // The finite test is needed on its own: NaN is neither below 1.0 nor above 5.0 and would pass
    // both comparisons. The same holds for the loudness and BPM targets.
    if (! std::isfinite (tolerance) || tolerance < 1.0 || tolerance > 5.0)
        return assignError (error, "Mix document pitch-shift tolerance is outside the supported range");

    strategy.pitchShiftToleranceCents = tolerance;

    if (! hasJsonKey (value, "useChromaDetailRanking"))
        return assignError (error, "Mix document is missing its chroma-detail preference");

    strategy.useChromaDetailRanking = (bool) value["useChromaDetailRanking"];

    const auto* groups = value["groupIds"].getArray();

    // A missing key and a value that is not an array both end here. An empty array is valid and
    // gives an empty group list.
    if (groups == nullptr)
        return assignError (error, "Mix document is missing its group filter");

    // Entries that are not text are skipped without failing the document.
    for (const auto& group : *groups)
        if (group.isString())
            read.groupIds.add (group.toString());

    if (! hasJsonKey (value, "targetLufs"))
        return assignError (error, "Mix document is missing its loudness target");

    const auto lufs = (double) value["targetLufs"];

    if (! std::isfinite (lufs) || lufs < -70.0 || lufs > 0.0)
        return assignError (error, "Mix document loudness target is outside the supported range");

    read.targetLufs = lufs;

    if (hasJsonKey (value, "targetBpm"))
    {
        const auto bpm = (double) value["targetBpm"];

        // A target that is present has to lie in 40..300, both ends included, so 0 cannot be
        // stored to mean "no target"; the key has to be left out.
        if (! std::isfinite (bpm) || bpm < 40.0 || bpm > 300.0)
            return assignError (error, "Mix document BPM target is outside the supported range");

        read.targetBpm = bpm;
    }

    const auto policy = parseKeyChangePolicy (value["keyChangePolicy"].toString());

    if (! hasJsonKey (value, "keyChangePolicy") || ! policy.has_value())
        return assignError (error, "Mix document contains an unknown key-change policy");

    read.keyChangePolicy = *policy;

    const auto searchMode = parseSearchMode (value["searchMode"].toString());

    if (! hasJsonKey (value, "searchMode") || ! searchMode.has_value())
        return assignError (error, "Mix document contains an unknown search mode");

    read.searchMode = *searchMode;

    // The only write to the caller's settings, reached after the last check.
    settings = std::move (read);
    return true;
}

bool SolvaranMixDocument::settingsFromPresetJson (const juce::var& value, Settings& settings, juce::String& error)
{
    // A plain copy of a var shares the same object, so setting properties on it would change the
    // caller's JSON. clone() makes a separate one.
    auto copy = value.clone();

    // A value that is not an object passes through unchanged and is refused by settingsFromJson()
    // with its own message.
    if (auto* object = copy.getDynamicObject())
    {
        // The document reader requires this array. Both properties replace whatever the preset may
        // hold, so a loaded preset always has no groups and uses the source playlist.
        object->setProperty ("groupIds", juce::Array<juce::var>());
        object->setProperty ("useSourcePlaylist", true);
    }

    return settingsFromJson (copy, settings, error);
}

bool readOptionalKeyPair (const juce::var& object, const char* rootKey, const char* modeKey, int (&result)[2])
{
    // A value that is not an object counts as having neither key and so as a valid absent pair.
    const auto* dynamic = object.getDynamicObject();
    const auto hasRoot = dynamic != nullptr && dynamic->hasProperty (rootKey);
    const auto hasMode = dynamic != nullptr && dynamic->hasProperty (modeKey);

    // Success with result untouched, so the caller's initial values have to stand for "no key".
    if (! hasRoot && ! hasMode)
        return true;

    // Half a pair is an error: a root without a mode, or the reverse, names no key.
    if (hasRoot != hasMode)
        return false;

    result[0] = (int) object[rootKey];
    result[1] = (int) object[modeKey];
    // Both numbers are already stored when the range is tested, so result may hold bad values
    // after false. Root 11 with mode 5 passes, root 12 fails.
    return result[0] >= 0 && result[0] <= 11 && result[1] >= 0 && result[1] <= 5;
}

bool operator== (const SolvaranMixDocument::Settings& a, const SolvaranMixDocument::Settings& b)
{
    // Key profiles compare through keyProfilesEqual() and the strategy through its own operator,
    // while loudness and BPM targets must match exactly. The order of the group ids counts.
    return a.keyModel == b.keyModel && keyProfilesEqual (a.keyProfile, b.keyProfile) && a.strategy == b.strategy
        && a.transitionPresetId == b.transitionPresetId && a.transitionPresetName == b.transitionPresetName
        && a.groupIds == b.groupIds && a.useSourcePlaylist == b.useSourcePlaylist && a.targetLufs == b.targetLufs
        && a.targetBpm == b.targetBpm && a.keyChangePolicy == b.keyChangePolicy && a.searchMode == b.searchMode;
}
