/*
 * Suggests library tracks for one slot of a planned mix, in two ways: tracks that can follow the
 * slot's track while fitting a guide chord, and tracks that could take the slot's place because
 * they start and end in the same sounding keys. Both searches settle the mix tempo first,
 * pitch-shift keys to that tempo, filter the library and return what is left sorted by score, ties
 * in library order. The replacement search works from path keys and hashes prepared once by
 * trackPathKeys, which a caller can reuse over many slots as long as the request's track list
 * stays the same. Path keys decide whether two references mean the same track, so copies with one
 * key give at most one result.
 */
#include "mix/planner/SolvaranRevAzodev.h"

#include "analysis/key/KeyScoring.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "analysis/key/SolvaranTrackKeys.h"

#include "library/catalog/SolvaranStretches.h"

#include <cmath>
#include <unordered_set>

namespace SolvaranMixPlanner
{
    namespace
    {
        // Accepts roots 0 to 11 and modes 0 to 5. Both searches test keys with this after
        // transposing them, so a key with root -1, for example, ends the search or drops the
        // track.
        bool isPlanningKey (Kv7Key key) { return key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5; }

        // Turns NaN, infinity, zero and negative tempos into 0, so the std::round calls that pick
        // a mix tempo get a finite number.
        double usableOrZero (double bpm) { return std::isfinite (bpm) && bpm > 0.0 ? bpm : 0.0; }

        /** The first track whose path key is the reference's. */
        const SolvaranLibrary::Track* findTrackByKey (const Request& request, const TrackPathKeys& trackKeys,
                                                      const juce::String& reference)
        {
            // The stored index is used on the request's tracks unchecked, so trackKeys must have
            // been built from this same track list. A reference with an empty path key finds
            // nothing, even if a track with an empty key was recorded.
            const auto found = trackKeys.firstTrack.find (SolvaranLibrary::pathKey (reference));
            return found != trackKeys.firstTrack.end() && found->first.isNotEmpty() ? &request.tracks()[found->second] : nullptr;
        }

        /** The path keys of the non-empty references, asked about with each key's hash made
            beforehand: most library tracks are told apart by the hash alone. */
        struct KeyLookup
        {
            // Equal references collapse into one entry. A list of only empty strings leaves both
            // sets empty, and holds() then answers false for whatever it is asked.
            explicit KeyLookup (const juce::StringArray& references)
            {
                for (const auto& reference : references)
                    if (reference.isNotEmpty())
                    {
                        const auto key = SolvaranLibrary::pathKey (reference);
                        hashes.insert (std::hash<juce::String>() (key));
                        keys.insert (key);
                    }
            }

            bool holds (const juce::String& key, size_t hash) const
            {
                // The hash must be std::hash of this very key, as trackPathKeys makes it. Two keys
                // can share a hash, so a hash hit is confirmed by comparing the key itself; a miss
                // settles the answer without touching the string.
                return ! hashes.empty() && hashes.count (hash) != 0 && key.isNotEmpty() && keys.count (key) != 0;
            }

            std::unordered_set<size_t> hashes;
            std::unordered_set<juce::String> keys;
        };

        // Walks the library and makes a path key per track until one matches, so it suits a single
        // lookup; findTrackByKey is the choice where prepared keys exist. The pointer refers into
        // the request's own track list and is null when the reference is empty or unknown.
        const SolvaranLibrary::Track* findTrack (const Request& request, const juce::String& reference, juce::int64* index = nullptr)
        {
            const auto key = SolvaranLibrary::pathKey (reference);

            if (key.isEmpty())
                return nullptr;

            const auto& tracks = request.tracks();
            for (size_t i = 0; i < tracks.size(); ++i)
                if (SolvaranLibrary::pathKey (tracks[i].referenceKey()) == key)
                {
                    if (index != nullptr)
                        *index = (juce::int64) i;

                    return &tracks[i];
                }

            return nullptr;
        }

        bool passesRequirePolicy (const Request& request, const SolvaranLibrary::Track& track)
        {
            // Key change policies only refuse tracks under split-track matching. The two prefer
            // policies pass here as well; findGuidedCandidates turns them into a small score bonus
            // instead.
            if (request.strategy.keyMatchingScope != KeyMatchingScope::splitTrack)
                return true;

            if (request.keyChangePolicy == KeyChangePolicy::requireStable)
                return trackHasStableKey (track);

            if (request.keyChangePolicy == KeyChangePolicy::requireChanging)
                return trackHasChangingKey (track);

            return true;
        }

        /** The candidate's pitch-class energy: the first half under split-track, both halves joined
            under whole-track; empty without complete evidence. */
        std::optional<Chroma> pitchClassProfile (const SolvaranLibrary::Track& track, KeyMatchingScope scope)
        {
            if (! SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis))
                return std::nullopt;

            return scope == KeyMatchingScope::wholeTrack ? wholeTrackEvidence (track.keyAnalysis, track.activeKeyProfile)
                                                          : weightedEvidenceChroma (track.keyAnalysis, track.keyAnalysis.firstHalf, track.activeKeyProfile);
        }

        /** The pair from `from` into `to` at the position, without chroma and texts. */
        bool sameKeyAlternativeAccepted (const Request& request, int position, const SolvaranLibrary::Track& from,
                                         const SolvaranLibrary::Track& to, double mixBpm)
        {
            // The position is that of the slot being entered, so the pair into slot 3 is looked up
            // with 3. A record marked special has the pair judged under its own kind; otherwise it
            // is judged as a normal transition.
            const auto record = request.savedGemCount (position, from.referenceKey(), to.referenceKey());
            const auto scope = (int) request.strategy.keyMatchingScope;
            return evaluateKeyTransition (scopeEndKey (from, scope), scopeStartKey (to, scope), {}, {}, request.strategy,
                                          from.effectiveBpm(), to.effectiveBpm(), mixBpm,
                                          record.special ? record.kind : TransitionKind::normal, record, false).compatible;
        }
    }

    // Ranks the tracks that could follow the one in slotIndex and whose shifted start key fits the
    // guide chord. The result is empty when the guide or index is invalid, or when the slot's own
    // track can't be found, fitted to the tempo or used in its shifted key. A limit below 1 means
    // no limit.
    std::vector<GuidedCandidate> findGuidedCandidates (const Request& request, int slotIndex, const KeyChord& guide, int limit)
    {
        std::vector<GuidedCandidate> candidates;

        if (! KeyChord::isValid (guide) || slotIndex < 0 || slotIndex >= (int) request.slots.size())
            return candidates;

        const auto& slot = request.slots[(size_t) slotIndex];
        const auto* outgoing = findTrack (request, slot.path);

        if (outgoing == nullptr)
            return candidates;

        const auto& strategy = request.strategy;
        const auto scope = (int) strategy.keyMatchingScope;
        // Without a mix tempo in the request, the outgoing track's own tempo is used, rounded to a
        // whole number: 127.6 gives 128, and an unusable tempo gives 0.
        const auto mixBpm = request.hasMixBpm ? request.mixBpm : std::round (usableOrZero (outgoing->effectiveBpm()));
        const auto fitOut = admitTrackBpm (strategy, outgoing->effectiveBpm(), mixBpm);
        // The outgoing track counts with the key it ends in, moved by the shift its tempo fit
        // causes, since that is the key heard at the transition.
        const auto outKey = transposeKey (scopeEndKey (*outgoing, scope), fitOut.pitchShiftSemitones);

        if (! isPlanningKey (outKey) || ! fitOut.fitted || ! trackKeysAllowed (*outgoing, fitOut.pitchShiftSemitones, strategy))
            return candidates;

        const auto slotKey = SolvaranLibrary::pathKey (slot.path);
        const auto otherSlots = otherSlotPathKeys (request, slotIndex, slotIndex + 2);
        const auto playlist = SolvaranLibrary::makePathKeySet (request.sourcePlaylistPaths);
        const auto enabled = countEnabledRules (strategy.transitionProfile);
        const auto tempoPolicy = strategy.bpmStrategy != BpmStrategy::none;
        std::unordered_set<std::string> seen;
        const auto& tracks = request.tracks();

        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const auto& track = tracks[i];
            const auto reference = track.referenceKey();
            const auto key = SolvaranLibrary::pathKey (reference);

            if (reference.isEmpty() || key == slotKey || otherSlots.contains (reference))
                continue;

            // An empty playlist means no restriction; a playlist with entries limits the search to
            // its tracks.
            if (! request.sourcePlaylistPaths.isEmpty() && ! playlist.contains (reference))
                continue;

            const auto fit = admitTrackBpm (strategy, track.effectiveBpm(), mixBpm);

            if (! fit.fitted || ! trackKeysAllowed (track, fit.pitchShiftSemitones, strategy) || ! passesRequirePolicy (request, track))
                continue;

            // Normalised before use, because this key is compared directly with the guide's key
            // further down and is also stored in the candidate.
            const auto startKey = normalizedKey (transposeKey (scopeStartKey (track, scope), fit.pitchShiftSemitones));

            if (! isPlanningKey (startKey) || ! KeyChord::fitsKey (guide, startKey))
                continue;

            // A key is marked as seen only after the tests above, so a later copy can still be
            // considered when the first one failed them. Once marked, later copies are dropped
            // even if the transition below is refused.
            if (! seen.insert (key.toStdString()).second)
                continue;

            const auto evaluation = evaluateTransition (*outgoing, track, strategy, TransitionKind::guidedHarmony,
                                                        { TransitionKind::guidedHarmony, 0, true }, mixBpm);

            if (! evaluation.compatible)
                continue;

            GuidedCandidate candidate;
            candidate.trackIndex = (juce::int64) i;
            candidate.key = startKey;
            candidate.evaluation = evaluation;

            // Finds the rule that the profile assigns to this pair of keys. A negative pair index
            // has no table entry, so the rule becomes -1 instead of reading outside the table.
            const auto pair = SolvaranTransitionProfile::pairIndex (outKey.root, outKey.mode, startKey.root, startKey.mode);
            const auto rule = pair >= 0 ? (int) strategy.transitionProfile.pairTable[(size_t) pair] : -1;
            candidate.relationRank = strategy.transitionProfile.enabledRank (rule);

            // A track without complete key evidence stays in the running with its default
            // guideMatch; it is not refused for that.
            if (const auto profile = pitchClassProfile (track, strategy.keyMatchingScope))
            {
                double total = 0.0, on = 0.0;

                for (int k = 0; k < 12; ++k)
                {
                    // Negative energy is cut to 0, which keeps the share of energy on guide tones
                    // between 0 and 1.
                    const auto value = std::max (0.0, (*profile)[(size_t) k]);
                    total += value;

                    // The profile describes the unshifted track, so class k sounds at k plus the
                    // shift. Adding 12 keeps the index from going negative: a shift of -1 with k =
                    // 0 gives 11, and a shift of 2 with k = 11 gives 1.
                    if (guide.tones[(size_t) ((fit.pitchShiftSemitones % 12 + 12 + k) % 12)])
                        on += value;
                }

                candidate.guideMatch = total > 0.0 ? on / total : 0.0;
            }

            // The guide match adds up to 60: energy 6 of 8 on guide tones is 0.75, or 45 points.
            // Starting exactly in the guide's key adds 1000, far more than the match can. An
            // enabled rule adds 20 per place from the bottom, so with 5 rules enabled rank 0 earns
            // 100 and rank 4 earns 20.
            candidate.score = candidate.guideMatch * 60.0 + trackBaseScore (track, tempoPolicy)
                            + (startKey == guide.key ? 1000.0 : 0.0)
                            + (candidate.relationRank >= 0 ? 20.0 * (enabled - candidate.relationRank) : 0.0);

            if (strategy.keyMatchingScope == KeyMatchingScope::splitTrack
                && ((request.keyChangePolicy == KeyChangePolicy::preferStable && trackHasStableKey (track))
                    || (request.keyChangePolicy == KeyChangePolicy::preferChanging && trackHasChangingKey (track))))
                candidate.score += 4.0;

            candidates.push_back (std::move (candidate));
        }

        std::stable_sort (candidates.begin(), candidates.end(), [] (const GuidedCandidate& a, const GuidedCandidate& b) { return a.score > b.score; });

        // Cut only after sorting, so the limit keeps the highest scores and not the first tracks
        // of the library.
        if (limit >= 1 && (int) candidates.size() > limit)
            candidates.resize ((size_t) limit);

        return candidates;
    }

    // Makes the path key and hash of each track once, in library order, plus a map from key to the
    // first track that has it. The result is tied to this track list by index and must be made
    // again when the list changes.
    TrackPathKeys trackPathKeys (const Request& request)
    {
        const auto& tracks = request.tracks();
        TrackPathKeys made;
        made.keys.resize (tracks.size());

        made.hashes.resize (tracks.size());

        // Both vectors already have their full size and a call writes only to its own index, so
        // the visits don't depend on one another's order.
        SolvaranLibrary::visitInStretches (tracks.size(), 8192, [&] (size_t i)
        {
            made.keys[i] = SolvaranLibrary::pathKey (tracks[i].referenceKey());
            made.hashes[i] = std::hash<juce::String>() (made.keys[i]);
            return true;
        });

        made.firstTrack.reserve (tracks.size());

        // Runs in library order after the keys are complete. emplace leaves an existing entry
        // alone, so the lowest index wins when tracks share a key.
        for (size_t i = 0; i < tracks.size(); ++i)
            made.firstTrack.emplace (made.keys[i], i);

        return made;
    }

    // Builds the path keys for this one call. The index is tested first so that a bad one doesn't
    // cost a pass over the library; callers asking about many slots should build the keys once and
    // use the other overload.
    std::vector<juce::int64> sameKeyAlternatives (const Request& request, int slotIndex)
    {
        if (slotIndex < 0 || slotIndex >= (int) request.slots.size())
            return {};

        return sameKeyAlternatives (request, slotIndex, trackPathKeys (request));
    }

    // Returns the library indices of tracks that can stand in this slot, the slot's own track
    // among them, best base score first. The own track gets no special place in the order. An
    // empty result means the slot could not be judged, for instance because its track or a
    // neighbour's is not in the library.
    std::vector<juce::int64> sameKeyAlternatives (const Request& request, int slotIndex, const TrackPathKeys& trackKeys)
    {
        std::vector<juce::int64> alternatives;

        if (slotIndex < 0 || slotIndex >= (int) request.slots.size())
            return alternatives;

        // Keys whose sizes don't match the library are dropped and made afresh; the other overload
        // then calls back with matching sizes, so this happens once. Only sizes are compared, so
        // outdated keys of the same length go unnoticed.
        if (trackKeys.keys.size() != request.tracks().size() || trackKeys.hashes.size() != trackKeys.keys.size())
            return sameKeyAlternatives (request, slotIndex);

        const auto findTrack = [&] (const juce::String& reference) { return findTrackByKey (request, trackKeys, reference); };
        const auto& slots = request.slots;
        const auto& slot = slots[(size_t) slotIndex];
        const auto* own = findTrack (slot.path);

        if (own == nullptr)
            return alternatives;

        const auto& strategy = request.strategy;
        const auto scope = (int) strategy.keyMatchingScope;

        // The mix tempo comes from the request, else from the intro slot's track, else from the
        // first slot's. If that track can't be found, the slot's own track supplies it. The slot
        // index was checked above, so there is a front slot.
        const auto introAt = std::find_if (slots.begin(), slots.end(), [] (const Slot& s) { return s.intro; });
        const auto& referenceSlot = introAt != slots.end() ? *introAt : slots.front();
        const auto* referenceTrack = findTrack (referenceSlot.path);
        const auto referenceBpm = (referenceTrack != nullptr ? referenceTrack : own)->effectiveBpm();
        const auto mixBpm = request.hasMixBpm ? request.mixBpm : std::round (usableOrZero (referenceBpm));

        const auto fitOwn = fitTrackBpm (strategy, own->effectiveBpm(), mixBpm);
        // These are the keys heard after the tempo fit, not the stored ones. Both ends must match,
        // so that the transitions on either side keep their keys.
        const auto wantedStart = transposeKey (scopeStartKey (*own, scope), fitOwn.pitchShiftSemitones);
        const auto wantedEnd = transposeKey (scopeEndKey (*own, scope), fitOwn.pitchShiftSemitones);

        if (own->error.isNotEmpty() || ! isPlanningKey (wantedStart) || ! isPlanningKey (wantedEnd) || ! fitOwn.fitted
            || ! trackKeysAllowed (*own, fitOwn.pitchShiftSemitones, strategy))
            return alternatives;

        // Null means there is no neighbour on that side, and that side then sets no condition. A
        // neighbour that exists but isn't found in the library ends the search, since its
        // transition can't be judged.
        const SolvaranLibrary::Track* previous = nullptr;
        const SolvaranLibrary::Track* next = nullptr;

        if (slotIndex > 0 && (previous = findTrack (slots[(size_t) slotIndex - 1].path)) == nullptr)
            return alternatives;

        if (slotIndex + 1 < (int) slots.size() && (next = findTrack (slots[(size_t) slotIndex + 1].path)) == nullptr)
            return alternatives;

        // Every test of a track's reference against a set is a lookup of its key, made once for
        // the whole library: the Mix page asks for each slot in turn on the message thread.
        const KeyLookup global (request.excludedPaths);
        const KeyLookup local (slot.excludedPaths);
        const KeyLookup playlist (request.sourcePlaylistPaths);
        juce::StringArray otherSlotPaths;

        for (int i = 0; i < (int) slots.size(); ++i)
            if (i != slotIndex)
                otherSlotPaths.add (slots[(size_t) i].path);

        const KeyLookup otherSlots (otherSlotPaths);
        // The slot's own track is its key's first track: a later track with that key is never
        // taken, whether or not it passes the tests below, since its key has been seen.
        const auto ownIndex = (size_t) (own - request.tracks().data());
        const auto& tracks = request.tracks();

        const auto taken = [&] (size_t i)
        {
            // The own track passes without the tests below. Its own reference could otherwise shut
            // it out, for example through a playlist that doesn't hold it.
            if (i == ownIndex)
                return true;

            const auto& track = tracks[i];
            const auto& key = trackKeys.keys[i];
            const auto hash = trackKeys.hashes[i];

            // A locked slot refuses all other tracks, leaving its own track as the single result.
            // The cheap lookups come first, so the tempo, key and transition work is done only for
            // tracks that get past them.
            if (slot.locked || track.error.isNotEmpty() || otherSlots.holds (key, hash) || global.holds (key, hash)
                || local.holds (key, hash) || (! request.sourcePlaylistPaths.isEmpty() && ! playlist.holds (key, hash)))
                return false;

            if (! matchesGroups (track, request.groupIds))
                return false;

            const auto fit = admitTrackBpm (strategy, track.effectiveBpm(), mixBpm);

            if (! fit.fitted || ! trackKeysAllowed (track, fit.pitchShiftSemitones, strategy) || ! passesRequirePolicy (request, track))
                return false;

            // Each track is shifted by its own tempo fit before the comparison, so a track stored
            // in a different key can match and one stored in the same key can fail.
            if (transposeKey (scopeStartKey (track, scope), fit.pitchShiftSemitones) != wantedStart
                || transposeKey (scopeEndKey (track, scope), fit.pitchShiftSemitones) != wantedEnd)
                return false;

            // The transition into this slot belongs to position slotIndex, and the one out of it,
            // tested below, to slotIndex + 1. Swapping the two would look up the saved records of
            // the wrong pair.
            if (previous != nullptr && ! sameKeyAlternativeAccepted (request, slotIndex, *previous, track, mixBpm))
                return false;

            return next == nullptr || sameKeyAlternativeAccepted (request, slotIndex + 1, track, *next, mixBpm);
        };

        // Each track is judged on its own, side by side over the library; the taken tracks are
        // then collected in library order, each key once.
        std::vector<char> isTaken (tracks.size(), 0);
        // Each visit writes one char of its own. A vector of bool packs neighbours into shared
        // bytes, which would not allow separate visits to write side by side.
        SolvaranLibrary::visitInStretches (tracks.size(), 8192, [&] (size_t i)
        {
            isTaken[i] = taken (i) ? 1 : 0;
            return true;
        });

        std::unordered_set<juce::String> seen;

        // Only taken tracks enter the set, so a second copy of a key can be used when the first
        // copy was refused.
        for (size_t i = 0; i < tracks.size(); ++i)
            if (isTaken[i] != 0 && seen.insert (trackKeys.keys[i]).second)
                alternatives.push_back ((juce::int64) i);

        // Each track's score is made once, not at every comparison of a sort over thousands.
        const auto tempoPolicy = strategy.bpmStrategy != BpmStrategy::none;
        std::vector<std::pair<double, juce::int64>> scored;
        scored.reserve (alternatives.size());

        for (auto index : alternatives)
            scored.emplace_back (trackBaseScore (tracks[(size_t) index], tempoPolicy), index);

        std::stable_sort (scored.begin(), scored.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

        // Both lists have the same length, so the sorted indices simply overwrite the ones
        // collected in library order.
        for (size_t i = 0; i < scored.size(); ++i)
            alternatives[i] = scored[i].second;

        return alternatives;
    }
}
