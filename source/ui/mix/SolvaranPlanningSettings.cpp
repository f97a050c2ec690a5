/*
 * Applies the user's planning choices to the current Mix and produces the captions, tooltips and
 * ready-track count that describe them. A setter typically rejects invalid or unchanged input,
 * stops a running generation, writes into the document's settings, and then records a revision and
 * refreshes the affected parts. Changes to the transition profile are recorded through
 * commitTransitionChange, other settings through commitRevision. The ready-track count works in
 * two steps: readyTrackInput gathers what is needed from the page logic, and countReadyTracks
 * works from that input alone.
 */
#include "ui/mix/SolvaranPlanningSettings.h"

#include "library/catalog/SolvaranStretches.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The ready tracks are counted side by side in stretches of at least this many.
    constexpr size_t tracksPerThread = 8192;

    using Part = SolvaranMixPageLogic::RefreshPart;

    // One bit per root, bits 0 to 11, so the full mask is 2^12 - 1 = 4095. The six modes use bits
    // 0 to 5 in the same way, giving 63. toggleRoot and toggleMode accept exactly these bit
    // numbers.
    constexpr std::uint16_t allRoots = 4095;
    constexpr std::uint8_t allModes = 63;
    constexpr double minimumMixBpm = 40.0;
    constexpr double maximumMixBpm = 300.0;
    constexpr const char* ungroupedKey = SolvaranLibrary::ungroupedGroupKey;

    // The order in which modes are listed to the user, by mode bit.
    constexpr int modeListOrder[] = { 0, 4, 5, 2, 3, 1 };

    // Looks at the lowest `bits` bits only, so stray higher bits in a mask are not counted. The
    // value 0b1011 with 12 bits gives 3.
    int countBits (unsigned value, int bits)
    {
        int count = 0;

        for (int i = 0; i < bits; ++i)
            count += (value >> i) & 1u;

        return count;
    }

    // Both suffixes must bring their own leading space: 1 with " root" and " roots" gives "1
    // root", while 0 gives "0 roots".
    juce::String countText (int count, const char* one, const char* many)
    {
        return juce::String (count) + (count == 1 ? one : many);
    }
}

SolvaranPlanningSettings::SolvaranPlanningSettings (SolvaranMixPageLogic& logicToUse)
    : logic (logicToUse)
{
}

//==============================================================================
void SolvaranPlanningSettings::storeChooser (int selectedId, int count, const std::function<void (int)>& store, bool profileChange,
                                             const juce::String& label, SolvaranMixPageLogic::Parts partsAfter)
{
    // An id outside the chooser's items (nothing selected) is no choice.
    if (selectedId < 1 || selectedId > count)
        return;

    // Item ids start at 1 because a combo box reports 0 for no selection, while the stored enum
    // values start at 0. Id 3 of 4 therefore stores value 2. The order of a chooser's items must
    // match the enum it is cast to. Generation is stopped before the setting changes under it.
    logic.stopGeneration();
    store (selectedId - 1);

    // partsAfter is not used on this path, which is why the callers that change the profile pass
    // an empty list.
    if (profileChange)
    {
        logic.commitTransitionChange (label);
        return;
    }

    logic.commitRevision (label);
    logic.refresh (partsAfter);
}

void SolvaranPlanningSettings::setSearchQuality (int selectedId)
{
    storeChooser (selectedId, 2, [this] (int value) { settings().searchMode = (SearchMode) value; }, false,
                  "Change Search Quality", { Part::settings });
}

void SolvaranPlanningSettings::setKeyChangePolicy (int selectedId)
{
    // Start and end keys are compared only when they are matched separately.
    if (strategy().keyMatchingScope != KeyMatchingScope::splitTrack)
        return;

    // Ids 1 to 5 are stored as 0 to 4, the same range for which relationshipDescription has texts.
    storeChooser (selectedId, 5, [this] (int value) { settings().keyChangePolicy = (KeyChangePolicy) value; }, false,
                  "Change Key Change Policy", { Part::mixSource, Part::settings });
}

void SolvaranPlanningSettings::setKeyMatching (int selectedId)
{
    storeChooser (selectedId, 2, [this] (int value) { strategy().keyMatchingScope = (KeyMatchingScope) value; }, true,
                  "Change Key Matching", {});
}

void SolvaranPlanningSettings::setBpmMatching (int selectedId)
{
    storeChooser (selectedId, 4, [this] (int value) { strategy().bpmStrategy = (BpmStrategy) value; }, true,
                  "Change BPM Matching", {});
}

void SolvaranPlanningSettings::setDetailRanking (bool on)
{
    logic.stopGeneration();
    strategy().useChromaDetailRanking = on;
    logic.commitTransitionChange ("Change Solvaran Detail Ranking");
}

void SolvaranPlanningSettings::setHalfDoubleTimeMatching (bool on)
{
    // Half/double-time has no meaning while BPM is ignored, so the request is dropped then. An
    // unchanged value is dropped too and leaves no revision behind.
    if (strategy().bpmStrategy == BpmStrategy::none || strategy().includeHalfDoubleTime == on)
        return;

    logic.stopGeneration();
    strategy().includeHalfDoubleTime = on;
    logic.commitTransitionChange ("Change Half/Double-Time Matching");
}

void SolvaranPlanningSettings::setPitchRange (int semitones)
{
    // The range belongs to the pitch-shift rule alone and can only be one or two semitones. Other
    // values are ignored rather than clamped.
    if (strategy().bpmStrategy != BpmStrategy::pitchShift || (semitones != 1 && semitones != 2)
        || strategy().pitchShiftMaximumSemitones == semitones)
        return;

    logic.stopGeneration();
    strategy().pitchShiftMaximumSemitones = semitones;
    logic.commitTransitionChange ("Change Pitch Range");
}

void SolvaranPlanningSettings::setBpmLimits (bool fromMixBpm, double value, bool dragging)
{
    // The reference picks the allowance to change, and the limit follows the same choice: 24 for
    // the distance to the Mix BPM, 12 for the distance between neighbours. A slider value of 3.6
    // becomes 4, and 30 from the Mix BPM slider becomes 24. Because the rounded value is compared,
    // slider movements within one whole BPM do nothing.
    auto& field = fromMixBpm ? strategy().maximumBpmAdjustment : strategy().maximumBpmDifference;
    const auto rounded = juce::jlimit (0, fromMixBpm ? 24 : 12, (int) std::lround (value));

    if (rounded == field)
        return;

    logic.stopGeneration();
    field = rounded;

    // While dragging, the new value is already in the profile but no revision is recorded,
    // otherwise one drag would fill the history with steps. The caller must end the drag with
    // finishBpmLimitDrag, which records them as one.
    if (dragging)
    {
        logic.refresh ({ Part::transitions });
        return;
    }

    logic.commitTransitionChange ("Change BPM Limits");
}

void SolvaranPlanningSettings::finishBpmLimitDrag()
{
    // The values were already written by setBpmLimits during the drag, so only the commit is left
    // to do.
    logic.commitTransitionChange ("Change BPM Limits");
}

void SolvaranPlanningSettings::setKeyModel (int selectedId)
{
    // Ids 1 to 3 stand for models 0 to 2. Choosing the present model returns early, which matters
    // here because a change also takes away the listing's ready state.
    if (selectedId < 1 || selectedId > 3 || (int) settings().keyModel == selectedId - 1)
        return;

    logic.stopGeneration();
    settings().keyModel = (KeyModel) (selectedId - 1);
    // The ready state is dropped before the commit and the refresh, so neither runs with the
    // listing still marked ready for the previous model. The active-Mix notification comes last,
    // once the new model is recorded.
    logic.clearLibraryListingReady();
    logic.commitRevision ("Change Key Model");
    logic.refresh ({ Part::generation, Part::settings });
    logic.notifyActiveMixChanged();
}

bool SolvaranPlanningSettings::setKeyProfile (const KeyProfile& profile)
{
    // Both the comparison and the stored value use the normalised profile, so two spellings of the
    // same profile do not count as a change. The result is true only when the profile was replaced
    // and recorded; an equal profile and a refused edit both give false.
    const auto normalised = normalizeKeyProfile (profile);

    if (keyProfilesEqual (normalised, settings().keyProfile))
        return false;

    // Until a Mix is in (none opened yet, one opening, or none to open at all) nothing could
    // record the change: the page says why rather than showing a profile it does not use.
    if (const auto refusal = logic.editRefusal(); refusal.isNotEmpty())
    {
        logic.showStatusMessage (refusal);
        return false;
    }

    logic.stopGeneration();
    settings().keyProfile = normalised;
    logic.clearLibraryListingReady();
    logic.commitRevision ("Change Key Profile");
    logic.refresh ({ Part::generation });
    logic.notifyActiveMixChanged();
    logic.showStatusMessage ("Using " + keyProfileDisplayName (normalised));
    return true;
}

//==============================================================================
void SolvaranPlanningSettings::setMixBpm (const juce::String& typed)
{
    // Every early return rewrites the field with what the Mix holds.
    const auto rewrite = [this] { logic.refresh ({ Part::mixBpm }); };

    // While the host's tempo is followed, typed text is discarded and the field is written again.
    if (logic.followsHostTempo())
        return rewrite();

    const auto text = typed.trim();
    std::optional<double> target;

    // An empty field means Auto: target stays without a value and clears the stored BPM further
    // down. If the Mix is on Auto already, there is nothing to record.
    if (text.isEmpty())
    {
        if (! settings().targetBpm.has_value())
            return rewrite();
    }
    else
    {
        const auto value = text.getDoubleValue();

        // getDoubleValue reads the number at the start of the text and gives 0 when there is none,
        // so plain words fail the lower limit of 40. Text with two dots is refused separately,
        // since "128.0.5" would otherwise be read as 128. When there is no dot, both searches give
        // -1 and the check passes.
        if (text == "." || text.indexOfChar ('.') != text.lastIndexOfChar ('.') || ! std::isfinite (value)
            || value < minimumMixBpm || value > maximumMixBpm)
        {
            logic.showStatusMessage ("Mix BPM must be between " + juce::String ((int) minimumMixBpm) + " and "
                                     + juce::String ((int) maximumMixBpm));
            return rewrite();
        }

        if (settings().targetBpm.has_value() && *settings().targetBpm == value)
            return rewrite();

        target = value;
    }

    logic.stopGeneration();
    logic.stopChordPreview();
    // The target keeps its decimals here. Rounding belongs to formatMixBpmText, so a stored 127.5
    // is announced as 128 under any rule except the one that ignores BPM.
    settings().targetBpm = target;
    logic.commitRevision ("Change Mix BPM");
    logic.refresh ({ Part::mixBpm });

    const auto bpmRule = strategy().bpmStrategy;

    // The message names the typed target first, then the tempo Auto resolves to, and falls back to
    // the last text when there is no effective tempo yet.
    if (target.has_value())
        logic.showStatusMessage ("Mix BPM set to " + formatMixBpmText (*target, bpmRule));
    else if (const auto effective = logic.getEffectiveMixBpm())
        logic.showStatusMessage ("Mix BPM set to Auto at " + formatMixBpmText (*effective, bpmRule));
    else
        logic.showStatusMessage ("Mix BPM will follow the first track");
}

void SolvaranPlanningSettings::setFollowHostTempo (bool on)
{
    // The flag only selects the status text here. setMixBpm and the field texts ask
    // logic.followsHostTempo() instead. No revision is recorded by this method.
    logic.stopGeneration();
    logic.stopChordPreview();
    // The host tempo is read once and used for both the note and the message, so the two cannot
    // disagree if the tempo moves in between.
    const auto hostBpm = logic.readHostBpm();
    logic.noteHostBpm (hostBpm);
    logic.refresh ({ Part::mixBpm });

    const auto bpmRule = strategy().bpmStrategy;

    if (on && ! hostBpm.has_value())
        logic.showStatusMessage ("Host BPM is unavailable; using the Mix BPM fallback");
    else if (on)
        logic.showStatusMessage ("Mix BPM follows the host at " + formatMixBpmText (*hostBpm, bpmRule));
    else if (const auto own = logic.getEffectiveMixBpm())
        logic.showStatusMessage ("Mix BPM uses its saved setting at " + formatMixBpmText (*own, bpmRule));
    else
        logic.showStatusMessage ("Mix BPM will follow the first track");
}

void SolvaranPlanningSettings::setLoudnessTarget (bool record, double value)
{
    if (! logic.isMixDocumentLoaded() || logic.isDocumentOperationPending())
        return;

    // A value that is not finite keeps the present target; others are held between -70 and 0, so 5
    // becomes 0. The finite check has to come first, as clamping does not remove a NaN.
    const auto clamped = std::isfinite (value) ? juce::jlimit (-70.0, 0.0, value) : settings().targetLufs;

    if (clamped != settings().targetLufs)
    {
        settings().targetLufs = clamped;
        logic.updateResetMixSettingsButton();
    }

    // The commit stands outside the comparison on purpose: earlier calls without `record` may
    // already have written the final value, so the recording call can find nothing left to change
    // and must still make the revision.
    if (record)
        logic.commitRevision ("Change Loudness Target");
}

//==============================================================================
bool SolvaranPlanningSettings::toggleRoot (int root, bool on)
{
    // The range test comes first and protects the shift in toggleKeyBit. False means the mask was
    // left as it was, either because the root is out of range or because it is the last one
    // enabled.
    return root >= 0 && root < 12 && toggleKeyBit (strategy().allowedRoots, root, on, "At least one root must remain enabled");
}

bool SolvaranPlanningSettings::toggleMode (int mode, bool on)
{
    return mode >= 0 && mode < 6 && toggleKeyBit (strategy().allowedModes, mode, on, "At least one mode must remain enabled");
}

template <typename Mask>
bool SolvaranPlanningSettings::toggleKeyBit (Mask& mask, int bit, bool on, const char* lastOneMessage)
{
    // Integer promotion widens the operands to int, so the results are cast back to the mask's own
    // width. Turning bit 0 off in a mask of 0b0001 would give 0 and is refused, because no key
    // could then be allowed; turning it off in 0b0101 leaves 0b0100.
    const auto flag = (Mask) (1u << bit);
    const auto changed = (Mask) (on ? (mask | flag) : (mask & ~flag));

    if (changed == 0)
    {
        logic.showStatusMessage (lastOneMessage);
        return false;
    }

    mask = changed;
    setAllowedKeys();
    return true;
}

void SolvaranPlanningSettings::enableAllRoots()
{
    // With the full mask already set, returning here avoids stopping a generation and recording a
    // revision for nothing.
    if (strategy().allowedRoots == allRoots)
        return;

    strategy().allowedRoots = allRoots;
    setAllowedKeys();
}

void SolvaranPlanningSettings::enableAllModes()
{
    if (strategy().allowedModes == allModes)
        return;

    strategy().allowedModes = allModes;
    setAllowedKeys();
}

void SolvaranPlanningSettings::setAllowedKeys()
{
    // Unlike the rule commands, a change of the allowed keys is taken while a generation runs.
    logic.stopGeneration();
    // The callers have already written the new mask when they get here; the refresh, the revision
    // and the message all work from the stored masks.
    logic.refresh ({ Part::mixSource, Part::settings });
    logic.commitRevision ("Change Allowed Keys");
    logic.showStatusMessage ("Allowed keys updated: " + describeAllowedKeys (strategy().allowedRoots, strategy().allowedModes));
}

//==============================================================================
bool SolvaranPlanningSettings::usesImportedPlaylist()
{
    // Both conditions are needed: with the flag set but no paths stored, the Mix still draws on
    // the Library groups.
    return settings().useSourcePlaylist && ! logic.document().sourcePlaylistPaths.isEmpty();
}

void SolvaranPlanningSettings::useImportedPlaylist()
{
    // A change of source is turned away while a generation runs, where the setters above stop the
    // generation instead.
    if (logic.isGenerating())
        return;

    settings().useSourcePlaylist = true;
    logic.commitRevision ("Use Imported Playlist");
    logic.refresh ({ Part::mixSource });
    logic.showStatusMessage ("Mix generation will use the imported playlist and any explicitly locked tracks");
}

void SolvaranPlanningSettings::applyChosenGroups (const juce::StringArray& chosen)
{
    // Choosing the same groups still counts as a change when the imported playlist is in use,
    // since it switches the source back to the Library. The comparison depends on order, so the
    // same ids in another order are recorded as a change.
    if (logic.isGenerating() || (chosen == settings().groupIds && ! usesImportedPlaylist()))
        return;

    settings().useSourcePlaylist = false;
    settings().groupIds = chosen;
    logic.commitRevision ("Change Mix Groups");
    logic.refresh ({ Part::mixSource });
    logic.showStatusMessage (chosen.isEmpty() ? "Mix generation will use all library groups"
                                              : "Updated the library groups used for Mix generation");
}

juce::String SolvaranPlanningSettings::groupName (const juce::String& key) const
{
    // The ungrouped key is no real group and needs a fixed name. A key without a matching group
    // gives an empty string, which effectiveGroupNames leaves out.
    if (key == ungroupedKey)
        return "Ungrouped";

    for (const auto& group : logic.getLibraryGroups())
        if (group.id == key)
            return group.name;

    return {};
}

juce::StringArray SolvaranPlanningSettings::effectiveGroupNames()
{
    juce::StringArray names;

    if (usesImportedPlaylist())
        return names;

    for (const auto& key : settings().groupIds)
        if (const auto name = groupName (key); name.isNotEmpty())
            names.add (name);

    return names;
}

juce::String SolvaranPlanningSettings::sourceCaption()
{
    if (usesImportedPlaylist())
        return "Imported Playlist";

    const auto names = effectiveGroupNames();

    if (names.isEmpty())
        return "All Groups";

    // The number is that of the names found, not of the stored ids: three ids of which one has no
    // group show "2 Groups".
    return names.size() == 1 ? names[0] : juce::String (names.size()) + " Groups";
}

juce::String SolvaranPlanningSettings::sourceTooltip()
{
    // Counts on the calling thread. The overload below takes a count that has already been made,
    // so a caller can obtain it elsewhere and only build the text here.
    return sourceTooltip (readyTrackCount());
}

juce::String SolvaranPlanningSettings::sourceTooltip (int readyTracks)
{
    juce::String text;

    if (usesImportedPlaylist())
        text = "Source: " + juce::String (logic.document().sourcePlaylistPaths.size())
             + " imported playlist tracks.\nRemoved tracks remain candidates. Click to switch to Library groups.";
    else if (const auto names = effectiveGroupNames(); ! names.isEmpty())
        text = "Source groups: " + names.joinIntoString (", ") + ".\nClick to choose Library groups.";
    else
        text = "Source: all grouped and ungrouped Library tracks.\nClick to choose which Library groups can supply tracks.";

    return text + "\nGeneration and alternative-track choices use this source, plus explicitly locked tracks."
                + "\nThe source is saved with this Mix. Library browsing filters do not change it.\n"
                + countText (readyTracks, " ready track", " ready tracks") + " currently available";
}

int SolvaranPlanningSettings::readyTrackCount()
{
    return countReadyTracks (readyTrackInput());
}

SolvaranPlanningSettings::ReadyTrackInput SolvaranPlanningSettings::readyTrackInput()
{
    // Gathers the values the count depends on, so that countReadyTracks need not ask the page
    // logic for anything. Without a listing the input is returned early, and its null listing
    // makes the count 0.
    ReadyTrackInput input;
    input.listing = logic.getListing();

    if (input.listing == nullptr)
        return input;

    const auto& doc = logic.document();
    input.index = logic.getListingIndex();
    input.plan = strategy();
    input.playlist = usesImportedPlaylist();

    // Only the list belonging to the current source is filled; the other stays empty.
    if (! input.playlist)
        input.groupKeys = settings().groupIds;
    else
        input.playlistPaths.assign (doc.sourcePlaylistPaths.begin(), doc.sourcePlaylistPaths.end());

    for (const auto& slot : doc.slots)
        if (slot.locked)
            input.lockedPaths.push_back (slot.path);

    input.mixBpm = logic.getEffectiveMixBpm();
    // The start/end relationship matters only when the two keys are matched separately. Otherwise
    // the neutral policy is passed, so a stored requireStable or requireChanging cannot exclude
    // tracks.
    input.splitPolicy = input.plan.keyMatchingScope == KeyMatchingScope::splitTrack ? settings().keyChangePolicy
                                                                                     : KeyChangePolicy::allowEqually;
    return input;
}

int SolvaranPlanningSettings::countReadyTracks (const ReadyTrackInput& input, const std::atomic<bool>* stop)
{
    const auto& listing = input.listing;

    if (listing == nullptr)
        return 0;

    const auto& plan = input.plan;
    const auto playlist = input.playlist;
    const auto& groupKeys = input.groupKeys;
    const auto mixBpm = input.mixBpm;
    const auto splitPolicy = input.splitPolicy;
    // The listing's index holds every track's keys and the tracks by path, made where the listing
    // was made: reading every track's key texts and path keys here doubled the count's time.
    const auto& index = input.index;
    // Positions in the index are only usable when it describes this very listing, so it must hold
    // the keys and have the same number of tracks. If not, keys are worked out from each track and
    // paths are compared one by one.
    const auto indexed = index != nullptr && index->hasTrackKeys() && index->trackCount() == listing->size();
    const auto startKeyOf = [&] (size_t i) { return indexed ? index->startKeyAt (i) : trackStartKey ((*listing)[i]); };
    const auto endKeyOf = [&] (size_t i) { return indexed ? index->endKeyAt (i) : trackEndKey ((*listing)[i]); };

    // The local tracks at these paths; a shared track has no path of its own in the index and is
    // compared as it always was (a library holds few of them).
    std::vector<std::pair<size_t, juce::String>> sharedKeys;

    // The keys of shared tracks are made once here and reused for each path looked up below.
    if (indexed)
        for (size_t i = 0; i < listing->size(); ++i)
            if ((*listing)[i].isSharedCollectionTrack())
                sharedKeys.emplace_back (i, SolvaranLibrary::pathKey ((*listing)[i].path));

    const auto markedAt = [&] (const std::vector<juce::String>& paths)
    {
        // One flag per listing position. Marks are only added, so a path given twice changes
        // nothing, and a path found nowhere leaves no mark.
        std::vector<bool> marked (listing->size(), false);

        for (const auto& path : paths)
        {
            if (! indexed)
            {
                for (size_t i = 0; i < listing->size(); ++i)
                    marked[i] = marked[i] || isSamePathKey (path, (*listing)[i].path);

                continue;
            }

            const auto key = SolvaranLibrary::pathKey (path);

            // Shared tracks found through the index are skipped at this point; the next loop
            // decides about them by their own path key.
            for (const auto position : index->positionsWithKey (key))
                marked[position] = marked[position] || ! (*listing)[position].isSharedCollectionTrack();

            for (const auto& [position, sharedKey] : sharedKeys)
                marked[position] = marked[position] || sharedKey == key;
        }

        return marked;
    };

    const auto locked = markedAt (input.lockedPaths);
    const auto inPlaylist = playlist ? markedAt (input.playlistPaths) : std::vector<bool>();
    const auto isReady = [&] (size_t i)
    {
        const auto& track = (*listing)[i];
        const auto bpm = track.effectiveBpm();
        // Without a Mix BPM each track is measured against its own rounded tempo: 127.6 is
        // compared with 128. An unknown or invalid tempo gives 0 as the reference.
        const auto ownBpm = std::isfinite (bpm) && bpm > 0.0 ? std::round (bpm) : 0.0;
        const auto fit = admitTrackBpm (plan, bpm, mixBpm.value_or (ownBpm));

        if (! fit.fitted)
            return false;

        // The keys are tested after the tempo because the test needs the pitch shift that the
        // tempo fit has chosen.
        const auto start = startKeyOf (i), end = endKeyOf (i);

        if (! keysAllowed (start, end, fit.pitchShiftSemitones, plan))
            return false;

        // The order of the tests matters. A locked track must still fit the tempo and the allowed
        // keys, but from here on it passes regardless of groups, playlist and start/end
        // relationship.
        if (locked[i])
            return true;

        if (! track.matchesGroupFilter (groupKeys) || (playlist && ! inPlaylist[i]))
            return false;

        if (splitPolicy == KeyChangePolicy::requireStable && ! keysAreStable (start, end))
            return false;

        // The two "require" policies are the only ones that exclude tracks; under the others a
        // track that got this far is ready.
        return splitPolicy != KeyChangePolicy::requireChanging || keysAreChanging (start, end);
    };

    // Every track is looked at for this count at each change of the page: side by side, as one
    // thread took a large library's tracks long enough to hold the host's thread.
    std::vector<char> ready (listing->size(), 0);
    const auto whole = SolvaranLibrary::visitInStretches (listing->size(), tracksPerThread, [&] (size_t i)
    {
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
            return false;

        // Each thread writes only the elements of its own tracks. The vector holds char because
        // std::vector<bool> packs several flags into one word, and neighbouring writes from two
        // threads would then be a data race.
        ready[i] = isReady (i) ? 1 : 0;
        return true;
    });

    // A count that was stopped gives 0, just like one that found nothing, so a caller passing a
    // stop flag has to check the flag before using the number.
    return whole ? (int) std::count (ready.begin(), ready.end(), (char) 1) : 0;
}

//==============================================================================
juce::String SolvaranPlanningSettings::formatMixBpmText (double bpm, BpmStrategy strategy)
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return "0";

    if (strategy != BpmStrategy::none)
        return juce::String ((juce::int64) std::llround (bpm));

    // Slower tempos get three decimals and others two, then trailing zeros go: 92.5 becomes
    // "92.500" and then "92.5", and 128 becomes "128.00" and then "128". The test for a dot keeps
    // the zeros of a whole number such as 120.
    auto text = juce::String (bpm, bpm < 100.0 ? 3 : 2);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

juce::String SolvaranPlanningSettings::mixBpmFieldText()
{
    const auto bpmRule = strategy().bpmStrategy;

    // When the host is followed but reports no tempo, the field falls through to the Mix's own
    // target. An empty result leaves the field blank for Auto.
    if (logic.followsHostTempo())
        if (const auto host = logic.readHostBpm())
            return formatMixBpmText (*host, bpmRule);

    return settings().targetBpm.has_value() ? formatMixBpmText (*settings().targetBpm, bpmRule) : juce::String();
}

juce::String SolvaranPlanningSettings::mixBpmPlaceholder()
{
    if (const auto effective = logic.getEffectiveMixBpm())
        return "Auto " + formatMixBpmText (*effective, strategy().bpmStrategy);

    return "Auto";
}

juce::String SolvaranPlanningSettings::mixBpmTooltip()
{
    juce::StringArray pieces;
    const auto following = logic.followsHostTempo();
    // The host is asked only while it is followed. This separates three cases: following with a
    // tempo, following without one, where the fallback is explained first, and not following.
    const auto host = following ? logic.readHostBpm() : std::nullopt;

    if (host.has_value())
    {
        pieces.add ("Using the DAW's current tempo as the Mix BPM. This selects planning and audition playback rates; "
                    "preview starts are not aligned to the host beat grid.");
    }
    else
    {
        if (following)
            pieces.add ("The DAW is not currently reporting a tempo, so Solvaran DJ is using its Mix BPM fallback.");

        pieces.add (settings().targetBpm.has_value()
                        ? "Custom Mix BPM. Clear this field to follow the rounded intro or first-track BPM automatically."
                        : "Mix BPM uses the rounded BPM of the intro track, or the first track when no intro is marked. "
                          "Clear this field to return to Auto.");
    }

    switch (strategy().bpmStrategy)
    {
        case BpmStrategy::none:
            pieces.add ("Ignore BPM matches keys without considering this target or the BPM limits. Tracks play at their original tempo.");
            break;
        case BpmStrategy::roundedMatch:
            pieces.add ("Detected BPMs are rounded for planning and display. Matching tracks keep native playback and keys.");
            break;
        case BpmStrategy::pitchShift:
            pieces.add ("Tracks use the allowed semitone speed change closest to this target. BPM allowances compare the resulting "
                        "rounded tempos, and matching uses the shifted keys.");
            break;
        case BpmStrategy::keylock:
            pieces.add ("Both BPM allowances compare original rounded tempos before keylock, just like Same Mix BPM. Eligible tracks "
                        "are planned at this target with their original keys. SDJ previews at the original tempo and key.");
            break;
    }

    // The half/double-time flag can stay on after BPM matching is set to be ignored, so the rule
    // is tested as well before the sentence is added.
    if (strategy().includeHalfDoubleTime && strategy().bpmStrategy != BpmStrategy::none)
        pieces.add ("Half/double-time matching also compares tracks at 2x or 1/2x their authoritative BPM. That relationship "
                    "does not itself change playback speed.");

    return pieces.joinIntoString ("\n");
}

juce::String SolvaranPlanningSettings::rootName (int root)
{
    return keyRootName ({ root, 0 }, true);
}

juce::String SolvaranPlanningSettings::modeName (int mode)
{
    // A mode outside 0 to 5 gives an empty name instead of reaching the key functions.
    return mode >= 0 && mode <= 5 ? keyModeDisplayName ({ 0, mode }) : juce::String();
}

juce::String SolvaranPlanningSettings::describeAllowedKeys (std::uint16_t roots, std::uint8_t modes)
{
    // With both masks full, this reads "12 roots / 6 modes".
    return countText (countBits (roots, 12), " root", " roots") + " / " + countText (countBits (modes, 6), " mode", " modes");
}

juce::String SolvaranPlanningSettings::allowedKeysSummary (std::uint16_t roots, std::uint8_t modes)
{
    juce::StringArray rootNames, modeNames;

    for (int root = 0; root < 12; ++root)
        if ((roots >> root) & 1u)
            rootNames.add (rootName (root));

    // Roots are listed in bit order, but modes follow modeListOrder: with bits 0, 1 and 4 set, the
    // names appear in the order 0, 4, 1.
    for (auto mode : modeListOrder)
        if ((modes >> mode) & 1u)
            modeNames.add (modeName (mode));

    return "Allowed roots: " + rootNames.joinIntoString (", ") + "\nAllowed modes: " + modeNames.joinIntoString (", ")
         + "\nApplied independently to both the start and end key of every Mix track.";
}

juce::String SolvaranPlanningSettings::bpmValueText (double value)
{
    return juce::String ((juce::int64) std::llround (value)) + " BPM";
}

juce::String SolvaranPlanningSettings::allowanceValueText (int value)
{
    // Padding to two characters keeps the text equally long over the whole range: " 4 BPM" and "12
    // BPM".
    return juce::String (value).paddedLeft (' ', 2) + " BPM";
}

juce::String SolvaranPlanningSettings::basisText()
{
    // Shared by both allowance tooltips, so they name the same tempo basis. Keylock compares the
    // tempo before any change, the other rules the one after a pitch shift.
    juce::String basis = strategy().bpmStrategy == BpmStrategy::keylock ? "original rounded BPM before keylock"
                                                                        : "rounded effective BPM after any pitch shift";
    return strategy().includeHalfDoubleTime ? "target-relative normalized " + basis : basis;
}

juce::String SolvaranPlanningSettings::adjustmentTooltip()
{
    return "Maximum difference above or below the Mix BPM, using each track's " + basisText()
         + ". At Mix BPM 128, an allowance of 4 admits 124-132 BPM. 0 requires an exact match.";
}

juce::String SolvaranPlanningSettings::differenceTooltip()
{
    return "Maximum difference between consecutive tracks, using each track's " + basisText()
         + ". An allowance of 3 admits 128 to 131 BPM, but not 128 to 132. 0 requires an exact match.";
}

juce::String SolvaranPlanningSettings::bpmDescription (int bpmRule)
{
    // The numbers are the values setBpmMatching stores, which is the chooser id minus one. A new
    // rule needs a case here, or its description stays empty.
    switch (bpmRule)
    {
        case 0: return "Match keys without considering BPM. Tracks play at their original tempo.";
        case 1: return "Match rounded BPM within the allowances below. Playback and keys stay unchanged.";
        case 2: return "Also allow semitone speed changes. Allowances use the resulting BPM; keys shift with playback.";
        case 3: return "Allowances compare original BPMs. Plan keylock at Mix BPM; preview at original tempo.";
        default: return {};
    }
}

juce::String SolvaranPlanningSettings::keyModelDescription (int model)
{
    switch (model)
    {
        case 0: return "Contour shapes benchmark root/family and detailed mode.";
        case 1: return "Contour shapes benchmark root and Major/minor.";
        case 2: return "Selected contour determines both root and mode.";
        default: return {};
    }
}

juce::String SolvaranPlanningSettings::keyMatchingDescription (int scope)
{
    switch (scope)
    {
        case 0: return "Uses outgoing second-half and incoming first-half keys.";
        case 1: return "Detects one key from duration-weighted full-track evidence.";
        default: return {};
    }
}

juce::String SolvaranPlanningSettings::relationshipDescription (int scope, int policy)
{
    // Scope 1 is answered before the policy is looked at, in line with setKeyChangePolicy, which
    // ignores choices unless start and end keys are matched separately.
    if (scope == 1)
        return "Not used: whole-track matching detects one key per track.";

    switch (policy)
    {
        case 0: return "Uses only tracks with matching start/end keys; locked Mix tracks remain valid.";
        case 1: return "Breaks exact route ties in favor of matching start/end keys.";
        case 2: return "Gives matching and different start/end keys equal priority.";
        case 3: return "Breaks exact route ties in favor of different start/end keys.";
        case 4: return "Uses only tracks with different start/end keys; locked Mix tracks remain valid.";
        default: return {};
    }
}

juce::String SolvaranPlanningSettings::searchQualityDescription (int mode)
{
    // Modes 0 and 1 are what setSearchQuality stores for ids 1 and 2.
    switch (mode)
    {
        case 0: return "Proves when practical; otherwise uses a timed anytime search.";
        case 1: return "Searches until the best possible mix is proven or you cancel.";
        default: return {};
    }
}
