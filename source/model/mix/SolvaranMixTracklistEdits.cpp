/*
 * Edits the slot list of a mix document in place, together with the exclusion lists and display
 * overrides that refer to the same tracks. The position-based edits check their range first,
 * change the slots, then finish with normaliseSlots. Approval of a transition is stored in the
 * slot being entered, as the path of the track before it, so putting a new track into a slot means
 * renewing that data too. Slots are matched to tracks through isSamePathKey, and relinkMovedTracks
 * rewrites the stored references when tracks have moved.
 */
#include "model/mix/SolvaranMixDocument.h"

#include "model/records/SolvaranLibraryTrack.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <set>

using Document = SolvaranMixDocument;
using Slot = SolvaranMixPlanner::Slot;

namespace
{
    // Caps the target count in makeNew, not the number of slots: 1200 playlist paths give a target
    // of 999 and 1200 slots.
    constexpr int maximumTargetTrackCount = 999;

    // Blank paths match nothing, so two empty slots are not taken for the same track.
    bool sameTrack (const juce::String& a, const juce::String& b)
    {
        return a.isNotEmpty() && b.isNotEmpty() && isSamePathKey (a, b);
    }

    // These three fields describe the move into the slot, so they go stale together once its track
    // changes.
    void resetIncoming (Slot& slot)
    {
        slot.approvedIncomingPath = {};
        slot.approval = TransitionApproval::none;
        slot.transitionProvenance.reset();
    }

    // Scans by index so that one slot can be ignored; a skippedPosition of -1 ignores none.
    bool holdsTrack (const std::vector<Slot>& slots, const juce::String& reference, int skippedPosition)
    {
        for (size_t i = 0; i < slots.size(); ++i)
            if ((int) i != skippedPosition && sameTrack (slots[i].path, reference))
                return true;

        return false;
    }
}

void Document::clearTracklist (SolvaranMixDocument& document)
{
    document.slots.clear();
    document.excludedPaths.clear();
    document.sharing.trackDisplayOverrides.clear();
}

// Comparing first lets false tell the caller that nothing changed.
bool Document::resetSettings (SolvaranMixDocument& document)
{
    const Settings defaults;

    if (document.settings == defaults)
        return false;

    document.settings = defaults;
    return true;
}

// Puts both tracks side by side as fresh locked slots at a gap, where gap 0 lies before the first
// slot. Without replace, existing slots of either track are dropped first, with whatever else they
// held, and counted in removedCount. With slots A B C D, source B, destination D and gap 3, only B
// lies before the gap, so the kept list is A C, the gap becomes 2 and the result is A C B D. Empty
// or identical tracks return a default placement and change nothing.
Document::GemPlacement Document::placeGemPair (SolvaranMixDocument& document, const juce::String& source,
                                               const juce::String& destination, int gap, bool replace)
{
    if (source.isEmpty() || destination.isEmpty() || isSamePathKey (source, destination))
        return {};

    GemPlacement placement;

    if (replace)
    {
        clearTracklist (document);
        gap = 0;
    }
    else
    {
        // The gap is clamped against the old list before it is compared with old indexes, and
        // again below against the shorter list.
        gap = juce::jlimit (0, (int) document.slots.size(), gap);
        int before = 0;
        std::vector<Slot> kept;
        kept.reserve (document.slots.size());

        for (size_t i = 0; i < document.slots.size(); ++i)
        {
            auto& slot = document.slots[i];

            if (sameTrack (slot.path, source) || sameTrack (slot.path, destination))
            {
                ++placement.removedCount;
                // Only slots removed ahead of the gap shift it to the left.
                before += (int) i < gap ? 1 : 0;
            }
            else
            {
                kept.push_back (std::move (slot));
            }
        }

        document.slots = std::move (kept);
        gap = juce::jlimit (0, (int) document.slots.size(), gap - before);
    }

    // A track placed on purpose must not stay on the document's exclusion list. The lists held by
    // single slots are left as they are.
    removeTrackReference (document.excludedPaths, source);
    removeTrackReference (document.excludedPaths, destination);

    Slot first;
    first.path = source;
    first.locked = true;

    Slot second;
    second.path = destination;
    second.locked = true;
    // The approval belongs to the pair, so the second slot names the source as the track it may be
    // entered from.
    second.approvedIncomingPath = source;
    second.approval = TransitionApproval::savedGem;

    document.slots.insert (document.slots.begin() + gap, { std::move (first), std::move (second) });
    normaliseSlots (document);
    placement.sourceIndex = gap;
    placement.destinationIndex = gap + 1;
    return placement;
}

// Places a track straight after the anchor, either over the next slot or between the two, and
// returns its position. A return of -1 means that the request was refused before anything was
// changed.
int Document::insertGuidedTrack (SolvaranMixDocument& document, int anchor, const juce::String& reference, bool replaceNext)
{
    auto& slots = document.slots;
    const auto count = (int) slots.size();

    if (anchor < 0 || anchor >= count || reference.isEmpty() || slots[(size_t) anchor].path.isEmpty()
        || isSamePathKey (reference, slots[(size_t) anchor].path))
        return -1;

    const auto target = anchor + 1;

    // The slot about to be overwritten is skipped, so replacing a track with itself is not refused
    // as a duplicate.
    if (holdsTrack (slots, reference, replaceNext ? target : -1))
        return -1;

    removeTrackReference (document.excludedPaths, reference);

    Slot inserted;
    // Copying the old slot keeps what is not overwritten below, such as its own exclusions. If the
    // anchor is the last slot there is nothing to copy, and the new slot is appended.
    if (replaceNext && target < count)
        inserted = slots[(size_t) target];

    inserted.path = reference;
    inserted.locked = true;
    // Must run before the next two lines, which fill in the new approval; it also drops the
    // provenance copied from the old slot.
    resetIncoming (inserted);
    inserted.approvedIncomingPath = slots[(size_t) anchor].path;
    inserted.approval = TransitionApproval::guidedHarmony;
    slots[(size_t) anchor].locked = true;

    if (replaceNext)
    {
        // The copied exclusions may name the very track now being put in this slot.
        removeTrackReference (inserted.excludedPaths, reference);

        if (target < count)
            slots[(size_t) target] = std::move (inserted);
        else
            slots.push_back (std::move (inserted));
    }
    else
    {
        slots.insert (slots.begin() + target, std::move (inserted));
    }

    normaliseSlots (document);
    return target;
}

// Turning the intro on moves the slot to the front and returns its new position, 0. Turning it off
// clears the flag alone; the slot is neither moved back nor unlocked here.
int Document::setIntro (SolvaranMixDocument& document, int position, bool on)
{
    auto& slots = document.slots;

    if (position < 0 || position >= (int) slots.size())
        return -1;

    if (! on)
    {
        slots[(size_t) position].intro = false;
        normaliseSlots (document);
        return position;
    }

    for (auto& slot : slots)
        slot.intro = false;

    // The slot is taken out before the erase, which shifts the later ones down. Position 2 of A B
    // C gives C A B.
    auto moved = std::move (slots[(size_t) position]);
    slots.erase (slots.begin() + position);
    moved.locked = true;
    moved.intro = true;
    slots.insert (slots.begin(), std::move (moved));
    normaliseSlots (document);
    return 0;
}

// Turning the closer on cuts off each slot after it: position 6 in a list of ten leaves seven.
// Turning it off clears the flag but does not bring the cut slots back.
int Document::setCloser (SolvaranMixDocument& document, int position, bool on)
{
    auto& slots = document.slots;

    if (position < 0 || position >= (int) slots.size())
        return -1;

    if (on)
    {
        for (auto& slot : slots)
            slot.closer = false;

        slots.erase (slots.begin() + position + 1, slots.end());
        auto& closer = slots[(size_t) position];
        closer.locked = true;
        closer.closer = true;
        // A slot cannot hold both roles, so the closer wins, for instance when position 0 was the
        // intro.
        closer.intro = false;
    }
    else
    {
        slots[(size_t) position].closer = false;
    }

    normaliseSlots (document);
    return position;
}

int Document::removePositions (SolvaranMixDocument& document, const std::vector<int>& positions)
{
    // The set drops repeated positions and sorts the rest, so the returned size is the number of
    // slots really removed.
    std::set<int> valid;
    for (const auto position : positions)
        if (position >= 0 && position < (int) document.slots.size())
            valid.insert (position);

    // Erasing from the highest index keeps the lower ones valid. Positions 1 and 3 of A B C D E
    // remove D, then B; in rising order the second erase would hit E.
    for (auto it = valid.rbegin(); it != valid.rend(); ++it)
        document.slots.erase (document.slots.begin() + *it);

    normaliseSlots (document);
    return (int) valid.size();
}

// Returns the number of slots removed, so 0 does not mean that the exclusion list stayed the same.
int Document::excludeTrack (SolvaranMixDocument& document, const juce::String& reference)
{
    if (reference.isEmpty())
        return 0;

    addUniqueTrackReference (document.excludedPaths, reference);

    std::vector<int> occurrences;
    for (size_t i = 0; i < document.slots.size(); ++i)
        if (sameTrack (document.slots[i].path, reference))
            occurrences.push_back ((int) i);

    return removePositions (document, occurrences);
}

// Merges the document's list and the slots' lists into path keys, with the document's entries
// first.
juce::StringArray Document::collectExcludedPaths (const SolvaranMixDocument& document)
{
    juce::StringArray keys;
    SolvaranLibrary::PathKeySet seen;

    // Both calls share the same seen set through the reference capture, so a track excluded in
    // several lists is returned once.
    auto collect = [&] (const juce::StringArray& list)
    {
        for (const auto& entry : list)
        {
            if (entry.isEmpty() || seen.contains (entry))
                continue;

            seen.add (entry);
            keys.add (SolvaranLibrary::pathKey (entry));
        }
    };

    collect (document.excludedPaths);

    for (const auto& slot : document.slots)
        collect (slot.excludedPaths);

    return keys;
}

bool Document::hasPositionExclusions (const SolvaranMixDocument& document)
{
    return std::any_of (document.slots.begin(), document.slots.end(),
                        [] (const Slot& slot) { return ! slot.excludedPaths.isEmpty(); });
}

bool Document::hasExclusions (const SolvaranMixDocument& document)
{
    return ! document.excludedPaths.isEmpty() || hasPositionExclusions (document);
}

// Counts list entries, not distinct tracks: one track excluded in two slots adds 2.
int Document::clearExclusions (SolvaranMixDocument& document)
{
    int removed = document.excludedPaths.size();
    document.excludedPaths.clear();

    for (auto& slot : document.slots)
    {
        removed += slot.excludedPaths.size();
        slot.excludedPaths.clear();
    }

    return removed;
}

//==============================================================================
namespace
{
    /** Follows references through the moved-track lookup and counts each change. */
    struct Relinker
    {
        // Both members are references, so the lookup and the track list must outlive the relinker.
        const std::vector<SolvaranLibrary::Track>& tracks;
        // Maps the path key of an old reference to an index in tracks.
        const std::map<juce::String, int>& moved;
        int changes = 0;

        /** The track's current reference for a moved reference, else nothing. */
        std::optional<juce::String> currentReference (const juce::String& reference) const
        {
            const auto found = moved.find (SolvaranLibrary::pathKey (reference));

            // An index outside the track list is treated like a reference that has not moved.
            if (found == moved.end() || found->second < 0 || found->second >= (int) tracks.size())
                return std::nullopt;

            return tracks[(size_t) found->second].referenceKey();
        }

        // Takes one step through the lookup and keeps the old reference if the track has no
        // current one. The exact comparison means that a mere change in spelling is also stored
        // and counted.
        void follow (juce::String& reference)
        {
            if (reference.isEmpty())
                return;

            const auto current = currentReference (reference);

            if (! current.has_value() || current->isEmpty() || *current == reference)
                return;

            reference = *current;
            ++changes;
        }

        // Two entries can turn into the same track once followed, so the list is rebuilt without
        // duplicates and the first one stays. If an old path now leads to B and B is also listed,
        // one B remains and changes grows by 2: one for the move, one for the drop.
        void rebuild (juce::StringArray& list)
        {
            juce::StringArray rebuilt;
            SolvaranLibrary::PathKeySet keys;

            for (auto entry : list)
            {
                follow (entry);

                if (entry.isEmpty() || keys.contains (entry))
                {
                    ++changes;
                    continue;
                }

                keys.add (entry);
                rebuilt.add (entry);
            }

            list = std::move (rebuilt);
        }
    };
}

int Document::relinkMovedTracks (SolvaranMixDocument& document, const std::vector<SolvaranLibrary::Track>& tracks,
                                 const std::map<juce::String, int>& movedTracks)
{
    // One relinker serves the whole document, so its counter adds up the changes from the lists,
    // slots and overrides.
    Relinker relinker { tracks, movedTracks };
    relinker.rebuild (document.excludedPaths);
    relinker.rebuild (document.sourcePlaylistPaths);

    for (auto& slot : document.slots)
    {
        relinker.follow (slot.path);
        relinker.rebuild (slot.excludedPaths);
        relinker.follow (slot.approvedIncomingPath);

        if (slot.transitionProvenance.has_value())
            relinker.follow (slot.transitionProvenance->destinationPath);
    }

    // Keys may change, so the overrides go into a new map instead of being altered during the
    // loop.
    std::map<juce::String, TrackDisplayOverride> overrides;

    for (const auto& [key, displayOverride] : document.sharing.trackDisplayOverrides)
    {
        const auto current = relinker.currentReference (key);
        const auto newKey = current.has_value() ? SolvaranLibrary::pathKey (*current) : key;
        const auto movedEntry = newKey != key;
        // Entries that meet on one key can arrive in either order. If "a" has moved to "b", the
        // override of "a" is stored under "b" first, then replaced when "b" itself comes up.
        // Between two moved entries, the first stays.
        const auto held = overrides.find (newKey);

        if (held != overrides.end())
        {
            // A track's own correction wins over one carried over from an old path.
            if (! movedEntry)
                held->second = displayOverride;

            ++relinker.changes;
        }
        else
        {
            overrides.emplace (newKey, displayOverride);
            relinker.changes += movedEntry ? 1 : 0;
        }
    }

    document.sharing.trackDisplayOverrides = std::move (overrides);

    if (relinker.changes > 0)
        normaliseSlots (document);

    return relinker.changes;
}

//==============================================================================
SolvaranMixDocument Document::makeNew (const PlaylistParseResult& playlist, const Settings& settings)
{
    SolvaranMixDocument document;
    document.name = playlist.title;
    document.settings = settings;
    // The caller's settings are copied, but the group choice is dropped in favour of the source
    // playlist.
    document.settings.groupIds.clear();
    document.settings.useSourcePlaylist = true;
    document.sourcePlaylistPaths = playlist.paths;
    // An empty playlist still gets a target of 1, though it has no slots.
    document.targetTrackCount = juce::jlimit (1, maximumTargetTrackCount, playlist.paths.size());

    for (const auto& path : playlist.paths)
    {
        Slot slot;
        slot.path = path;
        document.slots.push_back (std::move (slot));
    }

    return document;
}
