/*
 * Answers what listings, filters and status columns ask of a library track, and converts between
 * its key fields and a profile result. A track with both collection ids set is treated as shared,
 * which changes how groups, folders, eligibility, source label and status are worked out. Sorting
 * enters through sortsBefore, which takes the chosen order from compareOnSortKey and then settles
 * ties itself. The two key conversions at the end mirror each other, so a field copied in one
 * needs its counterpart in the other.
 */
#include "model/records/SolvaranLibraryTrack.h"
#include "model/records/SolvaranTrackSortOrder.h"

#include "model/keys/Kv7Key.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"

#include <cmath>
#include <utility>

namespace
{
    const juce::String sharedCollectionGroupPrefix ("sdj-shared-collection:");
    const juce::String sharedGroupPrefix ("sdj-shared-group:");

    constexpr const char* finderColourNames[] = { "", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange" };

    struct ModeRank
    {
        const char* name;
        int rank;
    };

    // Ranks follow the degree of each mode's tonic in its parent major scale.
    constexpr ModeRank modeRanks[] = {
        { "major", 0 }, { "minor", 1 }, { "ionian", 0 }, { "dorian", 1 }, { "phrygian", 2 },
        { "lydian", 3 }, { "mixolydian", 4 }, { "aeolian", 5 }, { "locrian", 6 },
    };

    // One past the highest rank in the table, so an unknown mode can never share a rank with a
    // known one. compareOnSortKey relies on that to tell the two apart.
    constexpr int unknownModeRank = 7;

    juce::File fileForPath (const juce::String& path)
    {
        return resolveUserPath (path);
    }

    /** One side of a key text: the code, a middle dot and the text, or whichever is there. */
    juce::String keyPart (const juce::String& keyText, const juce::String& keycode, bool withKeycode)
    {
        const auto text = normalizeModeWordCase (keyText);

        if (! withKeycode || keycode.isEmpty())
            return text;

        return text.isNotEmpty() ? keycode + " " + juce::String::charToString (0x00b7) + " " + text : keycode;
    }

    // Uses only the less-than operator, so values that cannot be ordered, such as a NaN tempo,
    // compare as equal.
    template <typename Value>
    int compareValues (Value a, Value b)
    {
        if (a < b)
            return -1;

        return b < a ? 1 : 0;
    }
}

namespace SolvaranLibrary
{
    DeferredText::DeferredText (std::shared_ptr<const char> o, const char* b, size_t n) noexcept
        : owner (std::move (o)), bytes (b), size (n)
    {
    }

    // The pointer and size are cleared by hand because a defaulted move would only copy them. The
    // source would then still report text while no longer owning the block that holds it.
    DeferredText::DeferredText (DeferredText&& other) noexcept
        : owner (std::move (other.owner)), bytes (std::exchange (other.bytes, nullptr)), size (std::exchange (other.size, 0))
    {
    }

    DeferredText& DeferredText::operator= (DeferredText&& other) noexcept
    {
        if (this != &other)
        {
            owner = std::move (other.owner);
            bytes = std::exchange (other.bytes, nullptr);
            size = std::exchange (other.size, 0);
        }

        return *this;
    }

    juce::String DeferredText::toString() const
    {
        // A default-constructed or moved-from text has a null pointer, so size is tested before
        // the bytes are touched.
        return size == 0 ? juce::String() : textFromUntrustedUtf8 (bytes, size);
    }

    juce::String FinderTag::colourName (int colour)
    {
        // The range test also guards the array index, since a tag can carry any number. Colour 0
        // gives the same empty text as a number out of range.
        return colour >= 1 && colour <= 7 ? juce::String (finderColourNames[colour]) : juce::String();
    }

    bool Track::matchesReference (const juce::String& reference) const
    {
        return pathKey (referenceKey()) == pathKey (reference);
    }

    bool Track::matchesGroupFilter (const juce::StringArray& groupKeys) const
    {
        if (groupKeys.isEmpty())
            return true;

        const auto ownGroup = groupId.isNotEmpty() ? groupId : juce::String (ungroupedGroupKey);

        if (! isSharedCollectionTrack())
            return groupKeys.contains (ownGroup);

        // A shared track never passes on its bare group id. With collection "c1" and no group it
        // passes on "sdj-shared-collection:c1" or "sdj-shared-group:c1:__ungrouped__".
        return groupKeys.contains (sharedCollectionGroupPrefix + collectionId)
            || groupKeys.contains (sharedGroupPrefix + collectionId + ":" + ownGroup);
    }

    juce::String Track::folderPath() const
    {
        if (isSharedCollectionTrack() || path.isEmpty())
            return {};

        // The stored parent is returned as it stands; only the fallback resolves the path.
        return parentPath.isNotEmpty() ? parentPath : fileForPath (path).getParentDirectory().getFullPathName();
    }

    bool Track::isInFolder (const juce::String& folder) const
    {
        // This comes before the shared-track test, so an empty folder lets shared tracks through
        // as well.
        if (folder.isEmpty())
            return true;

        if (isSharedCollectionTrack() || path.isEmpty())
            return false;

        return fileForPath (path).isAChildOf (fileForPath (folder));
    }

    bool Track::isInAnyFolder (const juce::StringArray& folders) const
    {
        if (folders.isEmpty())
            return true;

        for (const auto& folder : folders)
            if (isInFolder (folder))
                return true;

        return false;
    }

    bool Track::isEligible (Availability availability, bool requireBpm) const
    {
        // Only a definite "unavailable" rules a local track out; "unknown" still passes. hasKey
        // looks at key texts alone, so a track with nothing but a keycode is not eligible.
        return hasKey()
            && error.isEmpty()
            && (! requireBpm || effectiveBpm() > 0.0)
            && (availability != Availability::unavailable || isSharedCollectionTrack());
    }

    juce::String Track::keyText (bool withKeycode) const
    {
        // Text and code fall back to the whole-track key separately, so a start key without its
        // own code is shown with the whole-track code.
        const auto start = keyPart (startKey.isNotEmpty() ? startKey : key,
                                    startKeycode.isNotEmpty() ? startKeycode : keycode,
                                    withKeycode);

        if (start.isEmpty())
            return "-";

        const auto end = keyPart (endKey, endKeycode, withKeycode);

        // The finished parts are compared, code included when asked for. Halves with equal texts
        // but different codes therefore show an arrow with codes and none without.
        if (end.isEmpty() || end == start)
            return start;

        return start + " " + juce::String::charToString (0x2192) + " " + end;
    }

    juce::String Track::statusText (Availability availability) const
    {
        // The first matching problem wins: an unavailable file hides an analysis error, and an
        // error hides a missing key or tempo.
        if (availability == Availability::unavailable)
            return isSharedCollectionTrack() ? "Linked audio unavailable" : "File unavailable";

        if (error.isNotEmpty())
            return "Analysis failed: " + error;

        // Keycodes count here, unlike in hasKey, so a track with only a code is not reported as
        // lacking a key.
        const bool anyKey = key.isNotEmpty() || keycode.isNotEmpty() || startKey.isNotEmpty() || startKeycode.isNotEmpty();

        if (! anyKey)
            return effectiveBpm() > 0.0 ? "Key not detected" : "Key and BPM not detected";

        if (effectiveBpm() <= 0.0)
            return "BPM not detected";

        return {};
    }

    juce::String Track::sourceLabel() const
    {
        if (! isSharedCollectionTrack())
            return path;

        auto label = "Shared collection: " + collectionName;

        if (group.isNotEmpty())
            label << " / " << group;

        return label;
    }

    int compareOnSortKey (const Track& track, const Track& other, SortKey sortKey, bool descending)
    {
        // Flips a comparison for descending order. Results returned without passing through it, as
        // for missing keys or ratings, keep their place in both directions.
        const auto directed = [descending] (int comparison) { return descending ? -comparison : comparison; };

        switch (sortKey)
        {
            case SortKey::key:
            {
                const bool hasRoot = track.keyRootValue >= 0, otherHasRoot = other.keyRootValue >= 0;

                if (hasRoot != otherHasRoot)
                    return hasRoot ? -1 : 1;

                if (const auto byRoot = directed (compareValues (track.keyRootValue, other.keyRootValue)); byRoot != 0)
                    return byRoot;

                const auto mode = modeSortIndex (track.keyMode), otherMode = modeSortIndex (other.keyMode);

                // Within one root, unknown modes go last without being reversed. Descending,
                // lydian (3) comes before dorian (1), and an unknown mode (7) still follows both.
                if ((mode == unknownModeRank) != (otherMode == unknownModeRank))
                    return otherMode == unknownModeRank ? -1 : 1;

                return directed (compareValues (mode, otherMode));
            }

            case SortKey::rating:
            {
                // Numbers outside 1 to 5 count as unrated. Two unrated tracks are still compared
                // by their raw numbers below.
                const bool rated = track.personalRating >= 1 && track.personalRating <= 5;
                const bool otherRated = other.personalRating >= 1 && other.personalRating <= 5;

                if (rated != otherRated)
                    return rated ? -1 : 1;

                return directed (compareValues (track.personalRating, other.personalRating));
            }

            case SortKey::name:     return directed (track.fileName.compareIgnoreCase (other.fileName));
            case SortKey::location: return directed (track.sourceLabel().compareIgnoreCase (other.sourceLabel()));
            case SortKey::keycode:  return directed (track.keycode.compareIgnoreCase (other.keycode));
            case SortKey::bpm:      return directed (compareValues (track.effectiveBpm(), other.effectiveBpm()));
            case SortKey::duration: return directed (compareValues (track.durationSeconds, other.durationSeconds));
            case SortKey::scanned:  return directed (compareValues (track.scannedTimeMs, other.scannedTimeMs));
            // A sort key outside the enum ties every pair, which leaves the order to the file name
            // and reference key in sortsBefore.
            default:                return 0;
        }
    }

    bool Track::sortsBefore (const Track& other, SortKey sortKey, bool descending) const
    {
        auto comparison = compareOnSortKey (*this, other, sortKey, descending);

        if (comparison == 0)
            comparison = fileName.compareIgnoreCase (other.fileName);

        if (comparison == 0)
            comparison = referenceKey().compareIgnoreCase (other.referenceKey());

        // Strictly less, so a track never sorts before itself or a full tie, as sorting algorithms
        // require.
        return comparison < 0;
    }

    juce::String normaliseContentHash (const juce::String& text)
    {
        const auto hash = text.trim().toLowerCase();

        // The length needs its own test because containsOnly accepts text of any length, even
        // empty.
        if (hash.length() != 64 || ! hash.containsOnly ("0123456789abcdef"))
            return {};

        return hash;
    }

    juce::String fileBaseNameOf (const juce::String& path)
    {
        // The folder is cut off first so that a dot in a folder name is not taken for the
        // extension: "a.b/track" gives "track", and "mix.v2.wav" gives "mix.v2".
        const auto name = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
        const auto dot = name.lastIndexOfChar ('.');
        return dot < 0 ? name : name.substring (0, dot);
    }

    juce::String formatDuration (double seconds, const juce::String& fallback)
    {
        const auto rounded = std::round (seconds);

        // Tested after rounding, so 0.4 seconds gives the fallback. Written as a negated
        // comparison so that NaN does too.
        if (! (rounded > 0.0))
            return fallback;

        // The parts come from the rounded total, so a carry reaches every field: 3599.6 seconds
        // becomes 3600 and prints "1:00:00", never "59:60".
        const auto total = (juce::int64) rounded;
        const auto hours = total / 3600, minutes = (total / 60) % 60, secs = total % 60;

        if (hours > 0)
            return juce::String::formatted ("%d:%02d:%02d", (int) hours, (int) minutes, (int) secs);

        return juce::String::formatted ("%d:%02d", (int) (total / 60), (int) secs);
    }

    int modeSortIndex (const juce::String& modeName)
    {
        for (const auto& entry : modeRanks)
            if (modeName.equalsIgnoreCase (entry.name))
                return entry.rank;

        return unknownModeRank;
    }
}

// Every listed field is overwritten, even with empty text, so nothing of the previous profile's
// key remains. The track's keyModel and keyProfiles are left alone.
void setTrackKeyProfileResult (SolvaranLibrary::Track& track, const KeyProfileResult& result)
{
    track.activeKeyProfile = normalizeKeyProfile (result.profile);
    track.key = result.keyResult.key;
    track.keycode = result.keyResult.keycode;
    track.keyRoot = result.keyResult.root;
    track.keyMode = result.keyResult.mode;
    track.keyRootValue = result.keyResult.rootValue;
    track.keyAccuracyPercent = result.keyResult.accuracyPercent;
    track.startKey = result.keyStartResult.key;
    track.startKeycode = result.keyStartResult.keycode;
    track.endKey = result.keyEndResult.key;
    track.endKeycode = result.keyEndResult.keycode;
}

// Only what the track stores comes back. Root, mode and accuracy of the two halves were not kept
// by setTrackKeyProfileResult, so they stay at the defaults of a new result.
KeyProfileResult activeProfileKeyResult (const SolvaranLibrary::Track& track)
{
    KeyProfileResult result;
    result.profile = normalizeKeyProfile (track.activeKeyProfile);
    result.keyResult.key = track.key;
    result.keyResult.keycode = track.keycode;
    result.keyResult.root = track.keyRoot;
    result.keyResult.mode = track.keyMode;
    result.keyResult.rootValue = track.keyRootValue;
    result.keyResult.accuracyPercent = track.keyAccuracyPercent;
    result.keyStartResult.key = track.startKey;
    result.keyStartResult.keycode = track.startKeycode;
    result.keyEndResult.key = track.endKey;
    result.keyEndResult.keycode = track.endKeycode;
    return result;
}
