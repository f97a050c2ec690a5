#pragma once

#include "model/mix/SolvaranMixPlannerTypes.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace SolvaranLibrary
{
    /**
        What the window looks up in one listing without going through its rows: where each track
        stands by its path key (the key of its own reference, and of each of its earlier paths),
        and the distinct key texts the rows show. A path key is worked out from the text of a
        path, and a whole library's keys take far longer than a message thread may be held, so
        the index is made once per listing on the thread that lists; afterwards it is only read.

        Positions are the listing's own; an owner that puts the rows in another order maps them.

        Threads: made on one thread, then immutable: any thread may read it.
    */
    class ListingIndex
    {
    public:
        /** What the index is for beside the path keys: the Library page's rows want the key
            texts they show; the planning tracks want each track's start and end key, which the
            Mix page and the key guide read for every track whenever the listing or the Mix's
            settings change. */
        enum class Use { libraryRows, planning };

        /** The index of the tracks, or none when `cancelled` (may be empty) answered true. */
        static std::shared_ptr<const ListingIndex> make (const std::vector<Track>& tracks,
                                                         const std::function<bool()>& cancelled = {},
                                                         Use use = Use::libraryRows);

        /** make, with the path keys of the tracks' references (pathKey of Track::referenceKey,
            one per track, in their order) given by a caller that keeps them already: a whole
            library's keys take long to work out, and the texts are then shared, not copied. */
        static std::shared_ptr<const ListingIndex> makeWithKeys (const std::vector<Track>& tracks, std::vector<juce::String> referenceKeys,
                                                                 const std::function<bool()>& cancelled = {},
                                                                 Use use = Use::libraryRows);

        /** In a remake's earlier places: a track the earlier index does not hold. */
        static constexpr std::uint32_t noPlace = 0xffffffffu;

        /** The index of the tracks, made with what `earlier` holds of each track whose earlier
            place (earlierPlaces, one per track) it gives, worked out anew only for the others:
            for tracks that are mostly an indexed listing's, a few changed, gone or joined. */
        static std::shared_ptr<const ListingIndex> remake (const ListingIndex& earlier, const std::vector<Track>& tracks,
                                                           const std::vector<std::uint32_t>& earlierPlaces, Use use);

        /** The positions whose own reference has the path key, first to last. */
        std::vector<size_t> positionsWithKey (const juce::String& key) const;

        /** The positions standing for the path key by their own reference or one of their earlier
            paths, first to last, each once. */
        std::vector<size_t> positionsStandingFor (const juce::String& key) const;

        /** The first position whose own reference has the path key, or none. */
        std::optional<size_t> firstPositionWithKey (const juce::String& key) const;

        /** Every own reference's path key with its first position. */
        const std::unordered_map<juce::String, std::uint32_t>& firstPositions() const noexcept { return firstWithKey; }

        /** The keys of earlier paths that no track's own reference has, each with the first
            position naming it: where the files of a moved track were found before. */
        std::map<juce::String, int> earlierPathsOfMovedTracks() const;

        size_t trackCount() const noexcept { return nextWithSameKey.size(); }

        /** Made for planning: the track's start and end keys (trackStartKey and trackEndKey of the
            track at the position), read once. */
        bool hasTrackKeys() const noexcept { return ! trackKeys.empty(); }
        Kv7Key startKeyAt (size_t position) const { return trackKeys[position].first; }
        Kv7Key endKeyAt (size_t position) const   { return trackKeys[position].second; }

        /** Track::keyText (with keycodes) of every track whose keys are known, each text once: the
            texts the Key column may have to show (a track whose keys are still to be worked out
            from its evidence shows one of the canonical texts). */
        const juce::StringArray& keyTexts() const noexcept { return texts; }

    private:
        static constexpr std::uint32_t none = 0xffffffffu;

        /** makeWithKeys, taking each track's start and end key from `knownKeys` where it answers. */
        static std::shared_ptr<const ListingIndex> build (const std::vector<Track>& tracks, std::vector<juce::String> referenceKeys,
                                                          const std::function<bool()>& cancelled, Use use,
                                                          const std::function<bool (size_t, std::pair<Kv7Key, Kv7Key>&)>& knownKeys);

        std::unordered_map<juce::String, std::uint32_t> firstWithKey;   // own reference's key -> first position
        std::vector<std::uint32_t> nextWithSameKey;                      // position -> next position with its key
        std::unordered_multimap<juce::String, std::uint32_t> aliases;    // an earlier path's key -> position
        juce::StringArray texts;
        std::vector<std::pair<Kv7Key, Kv7Key>> trackKeys;                  // position -> start and end key
    };

    /** A track the companion application serves: the id it serves the track under and the name
        of its file. */
    struct ServedTrack
    {
        juce::String trackId;
        juce::String fileName;
    };

    /** The served tracks by path key: a track's own path's key, and the keys of its earlier paths
        where no track's own path has them. */
    using ServedTrackIndex = std::unordered_map<juce::String, ServedTrack>;

    /** The index of a snapshot's local tracks that have a path and an id: where a path's key is
        met twice the later track has it, and an earlier path's key goes to the first track that
        names it. None when `cancelled` (may be empty) answered true. Made on the thread that
        receives the snapshot, not on the message thread, for the reason given above. */
    std::shared_ptr<const ServedTrackIndex> makeServedTrackIndex (const std::vector<Track>& tracks,
                                                                  const std::function<bool()>& cancelled = {});
}
