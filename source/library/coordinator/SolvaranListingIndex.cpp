/*
 * Builds and answers lookups from path key to position in a track list, and from path key to what
 * the companion application serves. The three ways of making a ListingIndex all end in build,
 * which works out keys and texts in stretches on several threads and then links the positions into
 * chains on the calling thread. A chain starts in firstWithKey and continues through
 * nextWithSameKey until none. Earlier paths are kept apart in aliases, so a lookup decides for
 * itself whether they count. When cancelled answers true, the makers return an empty pointer, not
 * a partly filled index.
 */
#include "library/coordinator/SolvaranListingIndex.h"

#include "library/catalog/SolvaranStretches.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <unordered_set>

namespace SolvaranLibrary
{
    namespace
    {
        // Has to go unchanged to both stretchThreadCount and visitInStretches, because build sizes
        // its text sets from the first and fills them inside the second.
        constexpr size_t tracksPerThread = 8192;
    }

    std::shared_ptr<const ListingIndex> ListingIndex::make (const std::vector<Track>& tracks, const std::function<bool()>& cancelled,
                                                            Use use)
    {
        return makeWithKeys (tracks, {}, cancelled, use);
    }

    // The given keys are used only when there is exactly one per track; with another count build
    // drops them and works all of them out.
    std::shared_ptr<const ListingIndex> ListingIndex::makeWithKeys (const std::vector<Track>& tracks, std::vector<juce::String> keys,
                                                                    const std::function<bool()>& cancelled, Use use)
    {
        return build (tracks, std::move (keys), cancelled, use, {});
    }

    // What the earlier index holds is taken over without comparing it with the track. A track
    // whose reference has changed, or for planning its start or end key, must therefore come with
    // noPlace. Key texts are collected anew in either case, and no cancellation is passed on.
    std::shared_ptr<const ListingIndex> ListingIndex::remake (const ListingIndex& earlier, const std::vector<Track>& tracks,
                                                              const std::vector<std::uint32_t>& earlierPlaces, Use use)
    {
        jassert (earlierPlaces.size() == tracks.size());

        // Each earlier place's key, from the chains of the earlier index (texts shared, not copied).
        std::vector<const juce::String*> earlierKeys (earlier.nextWithSameKey.size(), nullptr);

        for (const auto& [key, first] : earlier.firstWithKey)
            for (auto at = first; at != none; at = earlier.nextWithSameKey[at])
                earlierKeys[at] = &key;

        std::vector<juce::String> keys (tracks.size());

        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const auto place = earlierPlaces[i];

            // An earlier position found in no chain had an empty path key. Its key stays empty
            // here too, and build then leaves the track out of the chains.
            if (place == noPlace || place >= earlierKeys.size())
                keys[i] = pathKey (tracks[i].referenceKey());
            else if (earlierKeys[place] != nullptr)
                keys[i] = *earlierKeys[place];
        }

        // An earlier index made for libraryRows holds no track keys, so a planning remake from it
        // works out every start and end key.
        const auto keysKnown = use == Use::planning && earlier.hasTrackKeys();

        return build (tracks, std::move (keys), {}, use, [&] (size_t i, std::pair<Kv7Key, Kv7Key>& known)
        {
            const auto place = earlierPlaces[i];

            if (! keysKnown || place == noPlace || place >= earlier.trackKeys.size())
                return false;

            known = earlier.trackKeys[place];
            return true;
        });
    }

    std::shared_ptr<const ListingIndex> ListingIndex::build (const std::vector<Track>& tracks, std::vector<juce::String> keys,
                                                             const std::function<bool()>& cancelled, Use use,
                                                             const std::function<bool (size_t, std::pair<Kv7Key, Kv7Key>&)>& knownKeys)
    {
        auto index = std::make_shared<ListingIndex>();
        const auto count = tracks.size();
        // Without the keys given, they are worked out here.
        const auto keysGiven = keys.size() == count;

        if (! keysGiven)
            keys.assign (count, {});

        // The keys and key texts side by side; each stretch keeps the texts it met.
        const auto stretches = stretchThreadCount (count, tracksPerThread);
        // Rounded up, so that the last stretch is the short one: 20000 tracks in 3 stretches give
        // a width of 6667, and position 19999 falls in set 2. The division has to match the one
        // visitInStretches makes, since the sets are filled without a lock.
        const auto width = (count + stretches - 1) / juce::jmax ((size_t) 1, stretches);
        std::vector<std::unordered_set<juce::String>> textsByStretch (stretches);

        // Sized before the threads start, so that each writes only its own elements and nothing is
        // reallocated under them.
        if (use == Use::planning)
            index->trackKeys.resize (count);

        const auto made = visitInStretches (count, tracksPerThread, [&] (size_t i)
        {
            if (i % 1024 == 0 && cancelled != nullptr && cancelled())
                return false;

            const auto& track = tracks[i];

            if (! keysGiven)
                keys[i] = pathKey (track.referenceKey());

            if (use == Use::planning)
            {
                // A track's keys the earlier index held are not worked out again.
                if (knownKeys == nullptr || ! knownKeys (i, index->trackKeys[i]))
                {
                    const auto start = trackStartKey (track);
                    // A track without an end key is taken to end in its start key.
                    index->trackKeys[i] = { start, track.endKey.isNotEmpty() ? trackEndKey (track) : start };
                }
            }
            else if (track.deferredKeyEvidenceJson.isEmpty())
            {
                textsByStretch[juce::jmin (stretches - 1, i / juce::jmax ((size_t) 1, width))].insert (track.keyText (true));
            }

            return true;
        });

        if (! made)
            return {};

        index->nextWithSameKey.assign (count, none);
        index->firstWithKey.reserve (count);

        // From the last position to the first, so that each key's chain runs in listing order.
        for (auto i = count; i-- > 0;)
        {
            if (i % 4096 == 0 && cancelled != nullptr && cancelled())
                return {};

            if (keys[i].isEmpty())
                continue;

            // With one key at positions 2 and 5, position 5 is entered first; position 2 then
            // finds it, points its next at 5 and becomes the first, giving the chain 2, 5.
            const auto [at, added] = index->firstWithKey.try_emplace (std::move (keys[i]), (std::uint32_t) i);

            if (! added)
            {
                index->nextWithSameKey[i] = at->second;
                at->second = (std::uint32_t) i;
            }
        }

        for (size_t i = 0; i < count; ++i)
            for (const auto& alias : tracks[i].pathAliases)
                if (alias.isNotEmpty())
                    index->aliases.emplace (pathKey (alias), (std::uint32_t) i);

        // Two stretches may have met the same text, so the sets are merged through one more. The
        // resulting order of the texts is not defined.
        std::unordered_set<juce::String> seen;

        for (auto& stretch : textsByStretch)
            for (const auto& text : stretch)
                if (seen.insert (text).second)
                    index->texts.add (text);

        return index;
    }

    std::vector<size_t> ListingIndex::positionsWithKey (const juce::String& key) const
    {
        std::vector<size_t> positions;
        const auto found = firstWithKey.find (key);

        if (found != firstWithKey.end())
            for (auto at = found->second; at != none; at = nextWithSameKey[at])
                positions.push_back (at);

        return positions;
    }

    std::optional<size_t> ListingIndex::firstPositionWithKey (const juce::String& key) const
    {
        const auto found = firstWithKey.find (key);
        return found != firstWithKey.end() ? std::optional<size_t> (found->second) : std::nullopt;
    }

    std::map<juce::String, int> ListingIndex::earlierPathsOfMovedTracks() const
    {
        std::map<juce::String, int> moved;

        for (const auto& [key, position] : aliases)
        {
            // A key that some track's own reference has now is no sign of a move, so it is left
            // out.
            if (firstWithKey.count (key) != 0)
                continue;

            // The multimap keeps no order among a key's positions: the first one wins.
            const auto [at, added] = moved.try_emplace (key, (int) position);

            if (! added)
                at->second = juce::jmin (at->second, (int) position);
        }

        return moved;
    }

    std::vector<size_t> ListingIndex::positionsStandingFor (const juce::String& key) const
    {
        auto positions = positionsWithKey (key);
        const auto [first, last] = aliases.equal_range (key);

        for (auto it = first; it != last; ++it)
            positions.push_back (it->second);

        // Aliases come in no order and may name a position the chain already gave: 4 from the
        // chain and 1 and 4 from the aliases become 1, 4.
        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
        return positions;
    }

    std::shared_ptr<const ServedTrackIndex> makeServedTrackIndex (const std::vector<Track>& tracks, const std::function<bool()>& cancelled)
    {
        const auto count = tracks.size();
        // Tracks that fail this test keep an empty key and no alias keys, which is how the filling
        // loops below pass over them.
        const auto served = [&] (size_t i)
        {
            const auto& track = tracks[i];
            return ! track.isSharedCollectionTrack() && track.path.isNotEmpty() && track.portableId.isNotEmpty();
        };

        std::vector<juce::String> keys (count);
        std::vector<juce::StringArray> aliasKeys (count);

        // Only the costly path keys are worked out in stretches, each position writing its own
        // slots; the map is filled afterwards on one thread, because the order of entry decides
        // who gets a key.
        const auto made = visitInStretches (count, tracksPerThread, [&] (size_t i)
        {
            if (i % 1024 == 0 && cancelled != nullptr && cancelled())
                return false;

            if (served (i))
            {
                keys[i] = pathKey (tracks[i].path);

                for (const auto& alias : tracks[i].pathAliases)
                    if (alias.isNotEmpty())
                        aliasKeys[i].add (pathKey (alias));
            }

            return true;
        });

        if (! made)
            return {};

        auto index = std::make_shared<ServedTrackIndex>();
        index->reserve (count);

        // Every own path first, a later track replacing an earlier one; then the earlier paths,
        // which only fill keys no own path has, the first one met keeping its key.
        for (size_t i = 0; i < count; ++i)
            if (keys[i].isNotEmpty())
                (*index)[std::move (keys[i])] = { tracks[i].portableId, tracks[i].fileName };

        // Relies on emplace leaving an existing entry alone. If tracks 0 and 3 share own path A,
        // track 3 holds A, and track 5 naming A as an earlier path changes nothing; if tracks 5
        // and 8 both name an otherwise unused B, track 5 gets it.
        for (size_t i = 0; i < count; ++i)
            for (auto& alias : aliasKeys[i])
                index->emplace (std::move (alias), ServedTrack { tracks[i].portableId, tracks[i].fileName });

        return index;
    }
}
