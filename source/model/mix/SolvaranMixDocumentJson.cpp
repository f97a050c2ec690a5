/*
 * Converts a Mix document to JSON and back and keeps its tracklist consistent. Writing descends
 * from the document to sharing, slots and provenance and leaves out several optional parts when
 * they are empty. Reading descends the same way; the first reader that fails returns false, and
 * its callers pass that up with the error text. Loading a file goes from bytes through strict
 * UTF-8 decoding and the format and version check to fromJson(), which ends with normaliseSlots()
 * because that step compares neighbouring positions. Display overrides are stored, found and
 * pruned by path key.
 */
#include "model/mix/SolvaranMixDocument.h"

#include "model/text/SolvaranJsonFiles.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranModelText.h"

#include <cmath>
#include <set>
#include <unordered_set>

namespace
{
    using Document = SolvaranMixDocument;
    using Slot = SolvaranMixPlanner::Slot;

    // Equals the initial value of the document's name member, so a file without a name reads like
    // a default document.
    constexpr const char* untitledName = "Untitled Mix";

    /** A member's value as text; an object or array (a damaged file) reads as no text, never as
        the framework's printout of its address, which would be shown as a name. */
    juce::String textOf (const juce::var& value)
    {
        return value.isObject() || value.isArray() ? juce::String() : value.toString();
    }

    // An empty text passes too, so callers that need content test the length as well:
    // isContentHash() asks for 64 characters, the publication id check for 20 to 64.
    bool containsOnly (const juce::String& text, const char* allowed)
    {
        return text.containsOnly (allowed);
    }

    bool isContentHash (const juce::String& text)
    {
        return text.length() == 64 && containsOnly (text, "0123456789abcdefABCDEF");
    }

    // One filled field or the pending flag is enough for the "publication" object to be written.
    bool hasSharingContent (const Document::Publication& publication)
    {
        return publication.id.isNotEmpty() || publication.url.isNotEmpty() || publication.serviceUrl.isNotEmpty()
            || publication.contentHash.isNotEmpty() || publication.pendingContentHash.isNotEmpty() || publication.pending;
    }

    // Applies the same test as the loop in sharingToJson(), so the array is written only when it
    // gets at least one entry. setTrackDisplayOverride() stores no blank entries, but the map is
    // public and can be filled without it.
    bool hasWrittenOverride (const Document::Sharing& sharing)
    {
        for (const auto& entry : sharing.trackDisplayOverrides)
            if (entry.second.artist.isNotEmpty() || entry.second.title.isNotEmpty())
                return true;

        return false;
    }

    // The three fields are cleared together because approval and provenance describe the step from
    // the stored predecessor and mean nothing without it.
    void resetIncomingTransition (Slot& slot)
    {
        slot.approvedIncomingPath = {};
        slot.approval = TransitionApproval::none;
        slot.transitionProvenance.reset();
    }
}

// Writes repeats as they are; stringArrayFromJson() drops them, so a, a, b comes back as a, b.
juce::var Document::stringArrayToJson (const juce::StringArray& list)
{
    juce::Array<juce::var> array;
    for (const auto& text : list)
        array.add (text);

    return array;
}

juce::StringArray Document::stringArrayFromJson (const juce::var& value)
{
    juce::StringArray list;
    std::unordered_set<juce::String> seen;   // exact comparison, in time linear in the list

    // insert().second is true only the first time a text is seen, so the first occurrence keeps
    // its place: "a", 3, "b", "a" gives "a", "b". Texts that differ in case are both kept.
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            if (element.isString() && seen.insert (element.toString()).second)
                list.add (element.toString());

    return list;
}

juce::var Document::overrideToJson (const juce::String& reference, const TrackDisplayOverride& displayOverride)
{
    // The new object has no owner until juce::var (object) takes a counted reference in the last
    // line. The other object writers here work the same way, so an early return added in between
    // would leak the object.
    auto* object = new juce::DynamicObject();
    object->setProperty ("reference", reference);

    if (displayOverride.artist.isNotEmpty())
        object->setProperty ("artist", displayOverride.artist);

    if (displayOverride.title.isNotEmpty())
        object->setProperty ("title", displayOverride.title);

    return juce::var (object);
}

juce::var Document::publicationToJson (const Publication& publication)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", publication.id);
    object->setProperty ("url", publication.url);
    object->setProperty ("serviceUrl", publication.serviceUrl);
    object->setProperty ("contentHash", publication.contentHash);

    // publicationFromJson() refuses a pending hash without the pending flag. Writing the hash only
    // inside this branch drops a leftover one instead of producing a file that cannot be read
    // again.
    if (publication.pending)
    {
        object->setProperty ("pending", true);

        if (publication.pendingContentHash.isNotEmpty())
            object->setProperty ("pendingContentHash", publication.pendingContentHash);
    }

    return juce::var (object);
}

juce::var Document::sharingToJson (const Sharing& sharing)
{
    auto* object = new juce::DynamicObject();

    if (sharing.title.isNotEmpty())
        object->setProperty ("title", sharing.title);

    if (sharing.byline.isNotEmpty())
        object->setProperty ("byline", sharing.byline);

    if (sharing.recordingUrl.isNotEmpty())
        object->setProperty ("recordingUrl", sharing.recordingUrl);

    if (hasWrittenOverride (sharing))
    {
        juce::Array<juce::var> overrides;
        for (const auto& [reference, displayOverride] : sharing.trackDisplayOverrides)
            if (displayOverride.artist.isNotEmpty() || displayOverride.title.isNotEmpty())
                overrides.add (overrideToJson (reference, displayOverride));

        object->setProperty ("trackDisplayOverrides", overrides);
    }

    if (hasSharingContent (sharing.publication))
        object->setProperty ("publication", publicationToJson (sharing.publication));

    return juce::var (object);
}

juce::var Document::provenanceToJson (const Slot& slot)
{
    // A slot without provenance would give an object of default values; slotToJson() calls this
    // only when there is one.
    const auto provenance = slot.transitionProvenance.value_or (TransitionProvenance {});
    auto* object = new juce::DynamicObject();

    // The provenance has no source path of its own. It is kept in the slot, and
    // provenanceFromJson() puts it back there.
    object->setProperty ("sourcePath", slot.approvedIncomingPath);
    object->setProperty ("origin", transitionOriginId (provenance.origin));
    object->setProperty ("summary", provenance.summary);
    object->setProperty ("relationRuleId", provenance.relationRuleId);
    object->setProperty ("relationRuleName", provenance.relationRuleName);
    object->setProperty ("transitionProfileName", provenance.transitionProfileName);
    object->setProperty ("destinationPath", provenance.destinationPath);
    object->setProperty ("keyModel", keyModelId (provenance.keyModel));
    object->setProperty ("keyProfile", keyProfileId (provenance.keyProfile));
    object->setProperty ("keyMatchingScope", juce::String (optionInfo (provenance.keyMatchingScope).id));
    object->setProperty ("bpmStrategy", juce::String (optionInfo (provenance.bpmStrategy).id));
    object->setProperty ("targetBpm", provenance.targetBpm);

    // An absent tempo is expressed by leaving out the key. Writing 0 in its place would make
    // readEffectiveBpm() reject the file.
    if (provenance.sourceEffectiveBpm.has_value())
        object->setProperty ("sourceEffectiveBpm", *provenance.sourceEffectiveBpm);

    if (provenance.destinationEffectiveBpm.has_value())
        object->setProperty ("destinationEffectiveBpm", *provenance.destinationEffectiveBpm);

    object->setProperty ("sourceBpmComparisonMultiplier", provenance.sourceBpmComparisonMultiplier);
    object->setProperty ("destinationBpmComparisonMultiplier", provenance.destinationBpmComparisonMultiplier);
    object->setProperty ("sourcePitchShiftSemitones", provenance.sourcePitchShiftSemitones);
    object->setProperty ("destinationPitchShiftSemitones", provenance.destinationPitchShiftSemitones);

    // Root and mode are written both or not at all, since readOptionalKeyPair() fails when only
    // one is present. A root of 7 with mode -1 therefore writes neither, and the key comes back as
    // -1, -1.
    if (provenance.outgoingKey.root >= 0 && provenance.outgoingKey.mode != -1)
    {
        object->setProperty ("outgoingRoot", provenance.outgoingKey.root);
        object->setProperty ("outgoingMode", provenance.outgoingKey.mode);
    }

    if (provenance.incomingKey.root >= 0 && provenance.incomingKey.mode != -1)
    {
        object->setProperty ("incomingRoot", provenance.incomingKey.root);
        object->setProperty ("incomingMode", provenance.incomingKey.mode);
    }

    // Rank 0 needs no key, as a missing one reads back as 0.
    if (provenance.gemRank > 0)
        object->setProperty ("gemRank", provenance.gemRank);

    return juce::var (object);
}

juce::var Document::slotToJson (const Slot& slot)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("path", slot.path);
    object->setProperty ("locked", slot.locked);

    if (slot.intro)
        object->setProperty ("intro", true);

    if (slot.closer)
        object->setProperty ("closer", true);

    // Path and approval go together because slotFromJson() rejects a path without a known
    // approval. A slot that has provenance but no approval still keeps its predecessor, through
    // the "sourcePath" inside the provenance.
    if (slot.approvedIncomingPath.isNotEmpty() && slot.approval != TransitionApproval::none)
    {
        object->setProperty ("approvedIncomingPath", slot.approvedIncomingPath);
        object->setProperty ("approval", transitionApprovalId (slot.approval));
    }

    if (slot.transitionProvenance.has_value())
        object->setProperty ("transitionProvenance", provenanceToJson (slot));

    object->setProperty ("excludedPaths", stringArrayToJson (slot.excludedPaths));
    return juce::var (object);
}

juce::var Document::toJson (const SolvaranMixDocument& document)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", fileFormat);
    object->setProperty ("version", fileVersion);
    object->setProperty ("name", document.name);
    // Clamps to the range that fromJson() accepts, so a saved document passes that check on
    // loading: 0 is written as 1, 1500 as 999.
    object->setProperty ("targetTrackCount", juce::jlimit (1, 999, (int) document.targetTrackCount));
    object->setProperty ("settings", settingsToJson (document.settings));

    const auto& sharing = document.sharing;

    // Without any sharing details the key is left out, and fromJson() then reads a default
    // Sharing.
    if (sharing.title.isNotEmpty() || sharing.byline.isNotEmpty() || sharing.recordingUrl.isNotEmpty()
        || ! sharing.trackDisplayOverrides.empty() || hasSharingContent (sharing.publication))
        object->setProperty ("sharing", sharingToJson (sharing));

    object->setProperty ("excludedPaths", stringArrayToJson (document.excludedPaths));

    if (! document.sourcePlaylistPaths.isEmpty())
        object->setProperty ("sourcePlaylistPaths", stringArrayToJson (document.sourcePlaylistPaths));

    juce::Array<juce::var> slots;
    for (const auto& slot : document.slots)
        slots.add (slotToJson (slot));

    object->setProperty ("slots", slots);
    return juce::var (object);
}

// A missing key succeeds and leaves bpm as it was. A present value has to be a finite number above
// 0 and at most 500: 500 passes, 0 fails.
bool Document::readEffectiveBpm (const juce::var& object, const char* key, std::optional<double>& bpm)
{
    if (! hasJsonKey (object, key))
        return true;

    const auto& value = object[key];

    if (! isJsonNumber (value))
        return false;

    const auto number = (double) value;

    if (! std::isfinite (number) || number <= 0.0 || number > 500.0)
        return false;

    bpm = number;
    return true;
}

bool Document::readComparisonMultiplier (const juce::var& object, const char* key, double& multiplier)
{
    if (! hasJsonKey (object, key))
        return true;

    const auto& value = object[key];

    if (! isJsonNumber (value))
        return false;

    const auto number = (double) value;

    // Exact comparison works here because 0.5, 1 and 2 have exact binary forms. Other factors,
    // such as 0.75, are refused rather than rounded.
    if (number != 1.0 && number != 0.5 && number != 2.0)
        return false;

    multiplier = number;
    return true;
}

// Collects everything in a local provenance and writes to the slot only after the last check, so a
// failure leaves the slot's path and provenance as they were.
bool Document::provenanceFromJson (const juce::var& value, Slot& slot, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, "Mix document contains invalid transition provenance");

    TransitionProvenance provenance;
    const auto sourcePath = value["sourcePath"].toString();
    const auto origin = parseTransitionOrigin (value["origin"].toString());
    const auto scope = parseKeyMatchingScope (value["keyMatchingScope"].toString());
    const auto bpmStrategy = parseBpmStrategy (value["bpmStrategy"].toString());

    if (sourcePath.isEmpty() || ! origin.has_value() || ! scope.has_value() || ! bpmStrategy.has_value())
        return assignError (error, "Mix document contains incomplete transition provenance");

    // Relies on slotFromJson() having read "approvedIncomingPath" first. If both paths are present
    // they must name the same track by path key; if the slot has none, sourcePath supplies it at
    // the end.
    if (slot.approvedIncomingPath.isNotEmpty() && ! isSamePathKey (slot.approvedIncomingPath, sourcePath))
        return assignError (error, "Mix document transition provenance does not match its stored predecessor");

    provenance.origin = *origin;
    provenance.keyMatchingScope = *scope;
    provenance.bpmStrategy = *bpmStrategy;

    if (! parseKeyModel (value["keyModel"].toString(), provenance.keyModel)
        || ! parseKeyProfileId (value["keyProfile"].toString(), provenance.keyProfile))
        return assignError (error, "Mix document transition provenance contains an unknown key configuration");

    provenance.summary = value["summary"].toString();
    provenance.relationRuleId = value["relationRuleId"].toString();
    provenance.relationRuleName = value["relationRuleName"].toString();
    provenance.transitionProfileName = value["transitionProfileName"].toString();
    provenance.destinationPath = value["destinationPath"].toString();
    provenance.keyProfile = normalizeKeyProfile (provenance.keyProfile);
    // Missing numbers read as 0, which lies inside each range checked below, so the target tempo,
    // the pitch shifts and the Gem rank may be absent.
    provenance.targetBpm = (double) value["targetBpm"];
    provenance.sourcePitchShiftSemitones = (int) value["sourcePitchShiftSemitones"];
    provenance.destinationPitchShiftSemitones = (int) value["destinationPitchShiftSemitones"];
    provenance.gemRank = (int) value["gemRank"];

    if (! readEffectiveBpm (value, "sourceEffectiveBpm", provenance.sourceEffectiveBpm)
        || ! readEffectiveBpm (value, "destinationEffectiveBpm", provenance.destinationEffectiveBpm))
        return assignError (error, "Mix document contains invalid effective BPM provenance");

    if (! readComparisonMultiplier (value, "sourceBpmComparisonMultiplier", provenance.sourceBpmComparisonMultiplier)
        || ! readComparisonMultiplier (value, "destinationBpmComparisonMultiplier", provenance.destinationBpmComparisonMultiplier))
        return assignError (error, "Mix document contains invalid BPM comparison provenance");

    // -1, -1 stands for no key and remains when the file has neither member. Zero could not serve
    // as the start value, being a valid root and a valid mode.
    int outgoing[2] = { -1, -1 };
    int incoming[2] = { -1, -1 };
    const auto shiftOk = [] (int shift) { return shift >= -12 && shift <= 12; };

    // The two calls at the end both check and fill the key pairs. They are skipped only when an
    // earlier test has already failed, and then the pairs are not used.
    if (provenance.summary.isEmpty() || provenance.transitionProfileName.isEmpty() || provenance.destinationPath.isEmpty()
        || ! std::isfinite (provenance.targetBpm) || provenance.targetBpm < 0.0 || provenance.targetBpm > 500.0
        || ! shiftOk (provenance.sourcePitchShiftSemitones) || ! shiftOk (provenance.destinationPitchShiftSemitones)
        || provenance.gemRank < 0 || provenance.gemRank > 5
        || ! readOptionalKeyPair (value, "outgoingRoot", "outgoingMode", outgoing)
        || ! readOptionalKeyPair (value, "incomingRoot", "incomingMode", incoming))
        return assignError (error, "Mix document contains invalid transition provenance values");

    provenance.outgoingKey = { outgoing[0], outgoing[1] };
    provenance.incomingKey = { incoming[0], incoming[1] };

    slot.approvedIncomingPath = sourcePath;
    slot.transitionProvenance = std::move (provenance);
    return true;
}

// Writes straight into the slot, so after a failure it is partly filled; fromJson() passes a local
// one and discards it in that case.
bool Document::slotFromJson (const juce::var& value, Slot& slot, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, "Mix document contains an invalid tracklist position");

    slot.path = value["path"].toString();
    slot.locked = (bool) value["locked"];
    slot.intro = (bool) value["intro"];
    slot.closer = (bool) value["closer"];

    // An Intro or Closer is locked whatever the file says. normaliseSlots() may later clear a
    // misplaced role, but it leaves the lock set.
    if (slot.intro || slot.closer)
        slot.locked = true;

    slot.approvedIncomingPath = value["approvedIncomingPath"].toString();

    // The approval is looked at only when there is a predecessor path; without one it keeps the
    // slot's initial value.
    if (slot.approvedIncomingPath.isNotEmpty())
    {
        const auto approval = value["approval"].toString();

        if (approval == "guided-harmony")
            slot.approval = TransitionApproval::guidedHarmony;
        else if (approval == "saved-gem")
            slot.approval = TransitionApproval::savedGem;
        else
            return assignError (error, "Mix document contains an unknown transition approval");
    }

    // Has to follow the reading of the predecessor path, against which the provenance is checked.
    if (hasJsonKey (value, "transitionProvenance") && ! provenanceFromJson (value["transitionProvenance"], slot, error))
        return false;

    slot.excludedPaths = stringArrayFromJson (value["excludedPaths"]);
    return true;
}

bool Document::publicationFromJson (const juce::var& value, Publication& publication, juce::String& error)
{
    constexpr const char* invalid = "Mix document contains invalid publication details";

    if (! isJsonObject (value))
        return assignError (error, invalid);

    // Filled apart from the target, which is replaced only once all checks have passed.
    Publication read;
    read.id = value["id"].toString().trim();
    read.url = value["url"].toString().trim();
    read.serviceUrl = value["serviceUrl"].toString().trim();
    read.contentHash = value["contentHash"].toString().trim();
    read.pendingContentHash = value["pendingContentHash"].toString().trim();
    read.pending = (bool) value["pending"];

    if (read.id.isEmpty() || read.url.isEmpty() || read.serviceUrl.isEmpty() || read.contentHash.isEmpty())
        return assignError (error, "Mix document publication details are incomplete");

    const auto idOk = read.id.length() >= 20 && read.id.length() <= 64
                   && containsOnly (read.id, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");
    // A pending hash needs the pending flag, while the flag may stand without a hash. Both forms
    // are what publicationToJson() can write.
    const auto pendingOk = read.pendingContentHash.isEmpty() || (isContentHash (read.pendingContentHash) && read.pending);

    if (! idOk || ! isContentHash (read.contentHash) || ! pendingOk
        || ! isValidHttpUrl (read.url) || ! isValidHttpUrl (read.serviceUrl))
        return assignError (error, invalid);

    publication = std::move (read);
    return true;
}

bool Document::sharingFromJson (const juce::var& value, Sharing& sharing, juce::String& error)
{
    if (! isJsonObject (value))
        return assignError (error, "Mix document contains invalid sharing details");

    Sharing read;
    read.title = textOf (value["title"]).trim();
    read.byline = textOf (value["byline"]).trim();
    read.recordingUrl = value["recordingUrl"].toString().trim();

    if (hasJsonKey (value, "publication") && ! publicationFromJson (value["publication"], read.publication, error))
        return false;

    if (hasJsonKey (value, "trackDisplayOverrides"))
    {
        const auto* overrides = value["trackDisplayOverrides"].getArray();

        if (overrides == nullptr)
            return assignError (error, "Mix document sharing overrides must contain an array");

        for (const auto& element : *overrides)
        {
            if (! isJsonObject (element))
                return assignError (error, "Mix document contains an invalid sharing override");

            const auto reference = textOf (element["reference"]);

            if (reference.isEmpty())
                return assignError (error, "Mix document sharing override is missing its track reference");

            // Going through the setter trims the texts and keys the entry by path key. When two
            // elements give the same key the later one wins, and a later blank one removes the
            // entry.
            setTrackDisplayOverride (read, reference, { textOf (element["artist"]), textOf (element["title"]) });
        }
    }

    sharing = std::move (read);
    return true;
}

bool Document::fromJson (const juce::var& value, SolvaranMixDocument& document, juce::String& error)
{
    // A name from any file is shown on one line like a typed one (not trimmed, as it was stored):
    // a line or paragraph separator would otherwise reach every list, title and playlist line.
    document.name = withBlanksForLineBreaks (textOf (value["name"]));

    if (document.name.isEmpty())
        document.name = untitledName;

    if (! hasJsonKey (value, "targetTrackCount"))
        return assignError (error, "Mix document does not contain a target track count");

    const auto count = (int) value["targetTrackCount"];

    if (count < 1 || count > 999)
        return assignError (error, "Mix document target track count is outside the supported range");

    document.targetTrackCount = count;

    if (! settingsFromJson (value["settings"], document.settings, error))
        return false;

    // The caller's document may already hold sharing details, which would survive a file without a
    // "sharing" key if they were not reset here.
    document.sharing = {};

    if (hasJsonKey (value, "sharing") && ! sharingFromJson (value["sharing"], document.sharing, error))
        return false;

    document.excludedPaths = stringArrayFromJson (value["excludedPaths"]);

    // Checked before the list is read, because stringArrayFromJson() would silently skip an
    // element that is not a string. Here one such element, or a blank path, rejects the whole
    // document. A missing key is allowed and gives an empty pool.
    if (hasJsonKey (value, "sourcePlaylistPaths"))
    {
        const auto* paths = value["sourcePlaylistPaths"].getArray();
        auto valid = paths != nullptr;

        if (valid)
            for (const auto& element : *paths)
                valid = valid && element.isString() && element.toString().trim().isNotEmpty();

        if (! valid)
            return assignError (error, "Mix document contains an invalid playlist source pool");
    }

    document.sourcePlaylistPaths = stringArrayFromJson (value["sourcePlaylistPaths"]);
    document.slots.clear();

    const auto* slots = value["slots"].getArray();

    if (slots == nullptr)
        return assignError (error, "Mix document is missing its tracklist");

    for (const auto& element : *slots)
    {
        // A fresh slot per element, so no value carries over from the position before.
        Slot slot;

        if (! slotFromJson (element, slot, error))
            return false;

        document.slots.push_back (std::move (slot));
    }

    // Runs once all positions are in, since the Closer test needs the final count and a transition
    // needs its predecessor. Misplaced roles and stale transitions in a file are thus repaired,
    // not reported as errors.
    normaliseSlots (document);
    return true;
}

SolvaranMixDocument::LoadResult Document::load (const juce::String& text, const juce::String& description)
{
    LoadResult result;
    juce::var value;
    result.error = readVersionedJsonText (text, description, fileFormat, fileVersion, value);

    // The outcome travels in result.error, not in the ignored return value, so callers have to
    // look at the error before they use the document.
    if (result.error.isEmpty())
        fromJson (value, result.document, result.error);

    return result;
}

juce::String Document::saveFile (const juce::File& file, const SolvaranMixDocument& document)
{
    return writeJsonFile (file, toJson (document)).getErrorMessage();
}

SolvaranMixDocument::LoadResult Document::loadFile (const juce::File& source)
{
    LoadResult result;

    if (source.existsAsFile())
    {
        // The bytes become text only when they are UTF-8 (the framework trusts them otherwise).
        juce::MemoryBlock bytes;
        juce::String text;
        source.loadFileAsData (bytes);

        if (decodeStrictUtf8 (bytes.getData(), bytes.getSize(), text))
            result = load (text, source.getFullPathName());
        else
            result.error = source.getFullPathName() + " is not UTF-8 text";
    }

    // Set after load(), whose result replaces the whole struct and has an empty file member.
    result.file = source;
    return result;
}

void Document::setTrackDisplayOverride (Sharing& sharing, const juce::String& reference, TrackDisplayOverride displayOverride)
{
    const auto key = SolvaranLibrary::pathKey (reference);

    if (key.isEmpty())
        return;

    // Trimming comes before the test, so an override made of blanks counts as empty: artist "  "
    // with an empty title erases the entry.
    displayOverride.artist = displayOverride.artist.trim();
    displayOverride.title = displayOverride.title.trim();

    if (displayOverride.artist.isNotEmpty() || displayOverride.title.isNotEmpty())
        sharing.trackDisplayOverrides[key] = displayOverride;
    else
        sharing.trackDisplayOverrides.erase (key);
}

// The pointer leads into the map and is valid until that entry is erased or the map is replaced,
// so it should not be kept across tracklist edits, which prune overrides.
const Document::TrackDisplayOverride* Document::findTrackDisplayOverride (const Sharing& sharing, const juce::String& reference)
{
    const auto found = sharing.trackDisplayOverrides.find (SolvaranLibrary::pathKey (reference));
    return found != sharing.trackDisplayOverrides.end() ? &found->second : nullptr;
}

// Gathers the path keys of the filled positions and drops each override whose key is not among
// them. With an empty tracklist nothing matches, so all overrides go.
void Document::pruneDisplayOverrides (Sharing& sharing, const std::vector<Slot>& slots)
{
    std::set<juce::String> keys;
    for (const auto& slot : slots)
        if (slot.path.isNotEmpty())
            keys.insert (SolvaranLibrary::pathKey (slot.path));

    for (auto it = sharing.trackDisplayOverrides.begin(); it != sharing.trackDisplayOverrides.end();)
    {
        if (it->first.isEmpty() || keys.count (it->first) == 0)
            it = sharing.trackDisplayOverrides.erase (it);
        else
            ++it;
    }
}

// One pass from front to back, in which a position depends only on its own data and the path
// before it, and paths are never changed. A second run right after the first changes nothing, so
// edits may call it freely.
void Document::normaliseSlots (SolvaranMixDocument& document)
{
    auto& slots = document.slots;

    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        // In a tracklist of one, the same position is both first and last and may keep both roles.
        slot.intro = slot.intro && i == 0;
        slot.closer = slot.closer && i + 1 == slots.size();

        // i > 0 has to come first, as it protects slots[i - 1]. Take A, B, C with C approved from
        // B: once B is removed, C follows A, the path keys differ and the transition is reset.
        // Provenance must in addition name this very track as its destination.
        const auto holds = i > 0 && slot.approvedIncomingPath.isNotEmpty()
                        && isSamePathKey (slot.approvedIncomingPath, slots[i - 1].path)
                        && (! slot.transitionProvenance.has_value()
                            || isSamePathKey (slot.transitionProvenance->destinationPath, slot.path));

        if (! holds)
            resetIncomingTransition (slot);
        else if (slot.approval == TransitionApproval::none && ! slot.transitionProvenance.has_value())
            slot.approvedIncomingPath = {};
    }

    pruneDisplayOverrides (document.sharing, slots);
}

// A member added to the document has to be added here too, or two documents that differ only in it
// count as equal. The path lists are compared in order, so the same paths arranged differently
// make the documents unequal.
bool operator== (const SolvaranMixDocument& a, const SolvaranMixDocument& b)
{
    return a.name == b.name && a.targetTrackCount == b.targetTrackCount && a.settings == b.settings
        && a.sharing == b.sharing && a.excludedPaths == b.excludedPaths
        && a.sourcePlaylistPaths == b.sourcePlaylistPaths && mixSlotsEqual (a.slots, b.slots);
}
