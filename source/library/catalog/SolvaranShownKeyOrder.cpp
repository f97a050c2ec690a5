/*
 * Orders track indices by the key a row shows. A first pass, split into stretches that may run on
 * several threads, works out a root and a mode rank per track into an array parallel to the
 * tracks. A stable sort of the indices then compares through that array, so key text is parsed
 * once per track and not at every comparison. The tracks themselves stay where they are.
 */
#include "library/catalog/SolvaranShownKeyOrder.h"

#include "library/catalog/SolvaranStretches.h"

#include <numeric>

namespace
{
    constexpr size_t minimumPerThread = 8192;

    /** Where the key a row shows sorts: its root (counted from A, -1 for none) and the rank of its
        mode (modeSortIndex; 7 for a mode it does not know). */
    struct ShownKey
    {
        int root = -1;
        int modeRank = 0;
    };

    constexpr int unknownModeRank = 7;

    ShownKey shownKeyOf (const SolvaranLibrary::Track& track)
    {
        const ShownKey whole { track.keyRootValue, SolvaranLibrary::modeSortIndex (track.keyMode) };
        const auto text = track.startKey.trim();

        if (text.isEmpty())
            return whole;

        const auto key = parseKeyText (text);

        if (key.root < 0)
            return whole;

        const auto rootWord = text.upToFirstOccurrenceOf (" ", false, false);
        const auto modeWord = text.fromFirstOccurrenceOf (" ", false, false).trim();
        // Text without a second word takes its mode from the end of the first: "Am" gives minor
        // and "A" gives major, while "A dorian" passes on "dorian".
        const auto modeName = modeWord.isNotEmpty() ? modeWord : rootWord.endsWithIgnoreCase ("m") ? juce::String ("minor") : juce::String ("major");
        return { key.root, SolvaranLibrary::modeSortIndex (modeName) };
    }

    bool showsKeyBefore (const SolvaranLibrary::Track& a, const ShownKey& keyA, const SolvaranLibrary::Track& b, const ShownKey& keyB,
                         bool descending)
    {
        const auto hasA = keyA.root >= 0, hasB = keyB.root >= 0;

        if (hasA != hasB)
            return hasA;

        if (hasA)
        {
            if (keyA.root != keyB.root)
                return descending ? keyA.root > keyB.root : keyA.root < keyB.root;

            const auto unknownA = keyA.modeRank >= unknownModeRank, unknownB = keyB.modeRank >= unknownModeRank;

            // Decided before the direction is looked at: were rank 7 compared like the others, a
            // descending sort would put it ahead of the known modes.
            if (unknownA != unknownB)
                return unknownB;

            if (keyA.modeRank != keyB.modeRank)
                return descending ? keyA.modeRank > keyB.modeRank : keyA.modeRank < keyB.modeRank;
        }

        if (const auto byName = a.fileName.compareIgnoreCase (b.fileName); byName != 0)
            return byName < 0;

        return a.referenceKey().compareIgnoreCase (b.referenceKey()) < 0;
    }
}

namespace SolvaranLibrary
{
    std::vector<size_t> shownKeyOrder (const std::vector<Track>& tracks, bool descending)
    {
        std::vector<ShownKey> keys (tracks.size());
        visitInStretches (tracks.size(), minimumPerThread, [&] (size_t i)
        {
            // The vector has its full size already and a visit writes just its own element, so the
            // stretches need no lock.
            keys[i] = shownKeyOf (tracks[i]);
            return true;
        });

        std::vector<size_t> order (tracks.size());
        std::iota (order.begin(), order.end(), size_t { 0 });
        stableSortInStretches (order, minimumPerThread, [&] (size_t a, size_t b)
        {
            return showsKeyBefore (tracks[a], keys[a], tracks[b], keys[b], descending);
        });

        return order;
    }
}
