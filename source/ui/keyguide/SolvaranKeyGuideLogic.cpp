/*
 * Turns Library tracks into key guide list rows, words their labels, and holds the selection state
 * behind the page's cards, mode list and voicing. Tracks become rows in keyTracksFromLibrary, and
 * matchingTrackIndices then picks those whose start or end is the selected key. Selection's entry
 * points settle the view, remembered mode and pending scroll, and pass key changes through select,
 * which also moves a sounding voicing. The cards and the scroll position are computed from that
 * state on request, sharing one tonic order so that they agree. The last functions locate key
 * names inside a text so that they can be linked.
 */
#include "ui/keyguide/SolvaranKeyGuideLogic.h"

#include "library/catalog/SolvaranStretches.h"
#include "model/mix/SolvaranMixTrackKeys.h"

#include <algorithm>

namespace SolvaranKeyGuide
{
    namespace
    {
        // The tracks are made side by side in stretches of at least this many.
        constexpr size_t tracksPerThread = 8192;

        // findKeyLinks ends a link at these same two characters, written there as literal code
        // points. Change both places together, or links in text built from these separators will
        // run into the neighbouring part.
        const juce::String dotSeparator = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";
        const juce::String arrow = juce::String::charToString (0x2192);

        /** A key the list can match: root 0..11 and mode 0..5 (never locrian). */
        State listableKey (State key)
        {
            return normalizedKey (key);
        }

        // The catalog's spelling of the root wins over the plain pitch class name. A negative root
        // without an entry gives an empty string, which keyLabel takes as "no key"; the modulo
        // keeps larger roots inside the name table.
        juce::String rootText (const KeyCharacterCatalog& reference, State key)
        {
            if (const auto* entry = keyCharacterEntry (reference, key))
                return entry->displayRoot;

            return key.root >= 0 ? pitchClassName (key.root % numPitchClasses) : juce::String();
        }

        // Takes the first name available: file name, then tagged title, then the reference for
        // shared or pathless tracks, then the last part of the path. A path without a slash is
        // returned whole.
        juce::String trackTitle (const SolvaranLibrary::Track& track)
        {
            if (track.fileName.isNotEmpty())
                return track.fileName;

            if (track.identity.title.isNotEmpty())
                return track.identity.title;

            if (track.isSharedCollectionTrack() || track.path.isEmpty())
                return track.referenceKey();

            return track.path.fromLastOccurrenceOf ("/", false, false);
        }

        juce::String trackSource (const SolvaranLibrary::Track& track)
        {
            if (track.isSharedCollectionTrack())
                return track.collectionName.isNotEmpty() ? "Shared collection  /  " + track.collectionName : juce::String ("Shared collection");

            return track.group.isNotEmpty() ? track.group : juce::String ("Ungrouped");
        }
    }

    juce::String modeFamilyText (int mode)
    {
        if (mode == -1)
            return {};

        return isMinorFamily (mode) ? "minor" : "Major";
    }

    // A mode without info counts as not minor, so callers that choose between two families treat
    // it as Major.
    bool isMinorFamily (int mode)
    {
        const auto* info = keyModeInfo (mode);
        return info != nullptr && info->minorType;
    }

    juce::String modeListText (int mode)
    {
        return modeFamilyText (mode) + ": " + keyModeDisplayName ({ 0, mode });
    }

    // Ids start at 1 because a juce::ComboBox reserves 0 for "nothing selected", so id 1 is
    // modeListModes[0]. An id outside the list gives mode 4.
    int modeForListId (int id)
    {
        return id >= 1 && id <= numKeyModes ? modeListModes[(size_t) id - 1] : 4;
    }

    int listIdForMode (int mode)
    {
        for (size_t i = 0; i < modeListModes.size(); ++i)
            if (modeListModes[i] == mode)
                return (int) i + 1;

        return 2;
    }

    bool isValidRoot (int root)
    {
        return root >= 0 && root < numPitchClasses;
    }

    bool isValidKey (State key)
    {
        return key.root >= 0 && key.mode != -1;
    }

    // The plain words Major and minor replace the mode names only for modes 0 and 1 in the
    // Major/minor view. Another mode keeps its own name even there.
    juce::String keyLabel (const KeyCharacterCatalog& reference, State key, bool advancedModes)
    {
        const auto root = rootText (reference, key);

        if (root.isEmpty())
            return {};

        if (! advancedModes && key.mode == 0)
            return root + " Major";

        if (! advancedModes && key.mode == 1)
            return root + " minor";

        return root + " " + keyModeDisplayName (key);
    }

    //==============================================================================
    std::vector<KeyTrack> keyTracksFromLibrary (const std::vector<SolvaranLibrary::Track>& library,
                                                const SolvaranLibrary::ListingIndex* index, const std::atomic<bool>* stop)
    {
        // The index is read by track position, so it is used only when it has keys and is as long
        // as the library. Otherwise the keys are read from each track.
        const auto indexed = index != nullptr && index->hasTrackKeys() && index->trackCount() == library.size();

        // Made side by side, then the keyless ones left out: one thread took a large library long
        // enough to hold the host's thread at every listing.
        std::vector<KeyTrack> made (library.size());
        // Chars rather than bools: std::vector<bool> packs its elements into shared words, so
        // threads marking neighbouring tracks would race. With chars, each call writes only its
        // own slot here and in made, and no lock is needed.
        std::vector<char> keyed (library.size(), 0);
        const auto whole = SolvaranLibrary::visitInStretches (library.size(), tracksPerThread, [&] (size_t i)
        {
            // Relaxed order is enough because the flag is only a request to quit; no other data is
            // read on the strength of it.
            if (stop != nullptr && stop->load (std::memory_order_relaxed))
                return false;

            const auto& track = library[i];
            const auto start = listableKey (indexed ? index->startKeyAt (i) : trackStartKey (track));
            const auto end = listableKey (indexed ? index->endKeyAt (i) : trackEndKey (track));

            // One known end is enough to list a track. A track with neither is left unmarked, and
            // true lets the visit go on.
            if (start.isNoKey() && end.isNoKey())
                return true;

            auto& entry = made[i];
            entry.reference = track.referenceKey();
            entry.path = track.path;
            entry.title = trackTitle (track);
            entry.source = trackSource (track);
            entry.startKey = start;
            entry.endKey = end;
            entry.bpm = track.effectiveBpm();
            entry.duration = track.durationSeconds;
            entry.metadataOnly = track.isSharedCollectionTrack();
            keyed[i] = 1;
            return true;
        });

        std::vector<KeyTrack> tracks;

        // A stopped pass returns nothing rather than part of the library. The result alone cannot
        // be told from a library without keys, so a caller that passes stop has to check its own
        // flag.
        if (! whole)
            return tracks;

        tracks.reserve ((size_t) std::count (keyed.begin(), keyed.end(), (char) 1));

        // Gathering by index keeps the library's order, whichever thread finished first.
        for (size_t i = 0; i < made.size(); ++i)
            if (keyed[i] != 0)
                tracks.push_back (std::move (made[i]));

        return tracks;
    }

    // The result holds positions in tracks, so it has to be made again whenever that vector
    // changes. A track that starts and ends in the key appears once. The validity check matters
    // because an empty key would otherwise equal the missing end of a track with one known key.
    std::vector<int> matchingTrackIndices (const std::vector<KeyTrack>& tracks, State key)
    {
        std::vector<int> rows;

        if (! isValidKey (key))
            return rows;

        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].startKey == key || tracks[i].endKey == key)
                rows.push_back ((int) i);

        return rows;
    }

    juce::String relationLabel (const KeyCharacterCatalog& reference, const KeyTrack& track, bool advancedModes)
    {
        auto text = keyLabel (reference, track.startKey, advancedModes);

        if (isValidKey (track.endKey) && track.endKey != track.startKey)
            text << " " << arrow << " " << keyLabel (reference, track.endKey, advancedModes);

        return text;
    }

    juce::String trackDetailText (const KeyCharacterCatalog& reference, const KeyTrack& track, bool advancedModes)
    {
        auto text = relationLabel (reference, track, advancedModes);

        if (track.bpm > 0.0)
            text << dotSeparator << juce::String (track.bpm, 1) << " BPM";

        if (track.duration > 0.0)
            text << dotSeparator << SolvaranLibrary::formatDuration (track.duration, {});

        return text;
    }

    juce::String trackTooltip (const KeyCharacterCatalog& reference, const KeyTrack& track, bool advancedModes)
    {
        juce::StringArray lines;
        lines.add (track.title);

        // trackTitle can fall back to the reference itself, and this keeps the tooltip from
        // showing it twice.
        if (track.reference.isNotEmpty() && track.reference != track.title)
            lines.add (track.reference);

        lines.add ("Key: " + relationLabel (reference, track, advancedModes));

        if (track.source.isNotEmpty())
            lines.add (track.source);

        lines.add (track.metadataOnly ? "Metadata-only shared track; local preview is unavailable" : "Double-click to preview");
        lines.add ("Right-click for Mix placement options");
        return lines.joinIntoString ("\n");
    }

    juce::String tracksCaption (const juce::String& keyText)
    {
        return keyText.isEmpty() ? juce::String ("LIBRARY TRACKS") : "TRACKS IN " + keyText;
    }

    juce::String trackCountText (int count)
    {
        return juce::String (count) + (count == 1 ? " TRACK" : " TRACKS");
    }

    juce::String emptyListMessage (const juce::String& keyText)
    {
        return keyText.isEmpty() ? juce::String ("Select a key to find matching Library tracks.")
                                 : "No ready Library tracks include " + keyText + ".";
    }

    //==============================================================================
    const std::array<int, numPitchClasses>& tonicOrderRoots (bool advancedModes, int tonicOrder)
    {
        // The Major/minor view ignores the order and stays chromatic. In the advanced view, 0 is
        // chromatic and any other value means fifths.
        return advancedModes && tonicOrder != 0 ? fifthsRoots : chromaticRoots;
    }

    Selection::Selection (const KeyCharacterCatalog& referenceToUse)
        : reference (referenceToUse)
    {
    }

    // While a voicing sounds, choosing another valid key moves the sound there. The callback gets
    // only an "on" for the new key and no "off" for the old one, so it has to treat "on" as a
    // replacement. Selecting an invalid key leaves the sound alone.
    void Selection::select (State key)
    {
        selected = key;

        if (isValidKey (sounding) && isValidKey (key) && key != sounding)
        {
            sounding = key;

            if (voicing != nullptr)
                voicing (key, true);
        }
    }

    State Selection::keepRoot (int newMode) const
    {
        return { isValidRoot (selected.root) ? selected.root : 3, newMode };
    }

    // Reduces a modal key to its family, so a minor-type mode on root 9 becomes root 9, mode 1.
    // The remembered advanced mode is left as it was, for showAdvancedModes to return to. A scroll
    // is requested only when the caller's root was usable, not for the fallback root 3.
    void Selection::selectKey (State key)
    {
        const auto validRoot = isValidRoot (key.root);
        pendingScroll = validRoot;
        select ({ validRoot ? key.root : 3, isMinorFamily (key.mode) ? 1 : 0 });
        advanced = false;
    }

    void Selection::selectModalKey (State key)
    {
        mode = keyModeInfo (key.mode) != nullptr ? key.mode : 4;
        const auto validRoot = isValidRoot (key.root);
        pendingScroll = validRoot;
        select ({ validRoot ? key.root : 3, mode });
        advanced = true;
    }

    void Selection::showMajorMinor()
    {
        pendingScroll = false;
        select (keepRoot (isMinorFamily (selected.mode) ? 1 : 0));
        advanced = false;
    }

    void Selection::showAdvancedModes()
    {
        pendingScroll = false;
        select (keepRoot (mode));
        advanced = true;
    }

    // Changes the remembered mode and the selected key but not the view; callers that need the
    // advanced view set it themselves.
    void Selection::setListMode (int newMode)
    {
        mode = keyModeInfo (newMode) != nullptr ? newMode : 4;
        pendingScroll = false;
        select (keepRoot (mode));
    }

    // The order is stored in either view, but true comes back only when the advanced view is
    // showing and its cards therefore move.
    bool Selection::setTonicOrder (int newOrder)
    {
        const auto changed = newOrder != order;
        order = newOrder;

        if (! changed || ! advanced)
            return false;

        pendingScroll = isValidKey (selected);
        return true;
    }

    void Selection::selectCard (State key)
    {
        if (! isValidRoot (key.root) || key.mode == -1)
            return;

        pendingScroll = false;
        select (key);
    }

    void Selection::selectModeFromKeyboard (int newMode)
    {
        if (keyModeInfo (newMode) == nullptr)
            return;

        if (advanced)
        {
            setListMode (newMode);
            return;
        }

        const auto key = keepRoot (newMode);
        pendingScroll = false;

        // In the Major/minor view these two modes have cards of their own, so the view and the
        // remembered mode stay. Any other mode switches to the advanced view: root 5 with mode 2
        // selects {5, 2} and remembers mode 2.
        if (newMode == 0 || newMode == 1)
        {
            select (key);
            return;
        }

        mode = newMode;
        select (key);
        advanced = true;
    }

    void Selection::setVoicingFunction (std::function<void (State, bool)> function)
    {
        // Stops through the old function before it is replaced; afterwards the "off" would go to
        // the new receiver, which never got the "on".
        stopVoicing();
        voicing = std::move (function);
    }

    // Playing a key does not select it. Without an installed function nothing is marked as
    // sounding, so the state never claims a sound that nobody was asked to make.
    void Selection::toggleVoicing (State key)
    {
        if (! isValidKey (key) || voicing == nullptr)
            return;

        if (key == sounding)
        {
            stopVoicing();
            return;
        }

        sounding = key;
        voicing (key, true);
    }

    void Selection::stopVoicing()
    {
        if (! isValidKey (sounding))
            return;

        if (voicing != nullptr)
            voicing (sounding, false);

        sounding = {};
    }

    // The advanced view fills the first slots, one per tonic, and the rest keep their default
    // content. The Major/minor view uses two per tonic, so the tonic at position 4 takes slots 8
    // and 9.
    std::array<CardContent, numCards> Selection::cards() const
    {
        std::array<CardContent, numCards> result {};
        const auto& roots = tonicOrderRoots (advanced, order);

        const auto fill = [this] (CardContent& card, State key, const juce::String& modeText)
        {
            card.key = key;
            card.entry = keyCharacterEntry (reference, key);
            card.title = keyWheelCode (key) + dotSeparator + rootText (reference, key) + " " + modeText;
            card.minorFamily = isMinorFamily (key.mode);
            card.selected = card.entry != nullptr && key == selected;
            card.visible = true;
        };

        for (size_t i = 0; i < roots.size(); ++i)
        {
            if (advanced)
            {
                fill (result[i], { roots[i], mode }, keyModeDisplayName ({ 0, mode }));
            }
            else
            {
                fill (result[2 * i], { roots[i], 0 }, "Major");
                fill (result[2 * i + 1], { roots[i], 1 }, "minor");
            }
        }

        return result;
    }

    int Selection::highlightedMode() const
    {
        if (advanced)
            return mode;

        return selected.mode == 1 ? 1 : 0;
    }

    int Selection::scrollTarget (int viewportHeight, int containerHeight) const
    {
        const auto& roots = tonicOrderRoots (advanced, order);
        const auto found = std::find (roots.begin(), roots.end(), selected.root);

        if (found == roots.end())
            return -1;

        const auto position = (int) std::distance (roots.begin(), found);
        // Tonics are 64 pixels apart in the advanced view, and 88 apart with a 12 pixel offset
        // otherwise. Taking off half the viewport and adding 32 brings the card near the middle:
        // advanced position 5 in a 300 pixel viewport gives 320 - 150 + 32 = 202. The clamp keeps
        // early tonics at 0, and the inner maximum covers content shorter than the viewport.
        const auto y = (advanced ? 64 : 88) * position + (advanced ? 0 : 12) - viewportHeight / 2 + 32;
        return juce::jlimit (0, juce::jmax (0, containerHeight - viewportHeight), y);
    }

    //==============================================================================
    std::vector<LinkRange> findKeyLinks (const juce::String& text, const std::vector<State>& keys, SolvaranKeyGuideView view)
    {
        // Keys must come in the order they appear in the text, since each search begins where the
        // last link ended. In the Major/minor view, "A minor → C Major" gives the ranges {0, 7}
        // and {10, 7}.
        std::vector<LinkRange> ranges;
        int position = 0;

        for (const auto& key : keys)
        {
            auto word = keyModeDisplayName (key);

            if (view == SolvaranKeyGuideView::majorMinor && key.mode == 0)
                word = "Major";
            else if (view == SolvaranKeyGuideView::majorMinor && key.mode == 1)
                word = "minor";

            const auto found = word.isEmpty() ? -1 : text.indexOfIgnoreCase (position, word);

            // A key whose word is absent is skipped without moving position, so later keys can
            // still be found.
            if (found < 0)
                continue;

            const auto end = found + word.length();
            auto start = found;

            // The search finds only the mode word; walking back to the nearest separator or the
            // start of the text takes in the root before it.
            while (start > 0)
            {
                const auto previous = text[start - 1];

                if (previous == 0x00b7 || previous == 0x2192)
                    break;

                --start;
            }

            while (start < found && juce::CharacterFunctions::isWhitespace (text[start]))
                ++start;

            ranges.push_back ({ start, end - start, key });
            position = end;
        }

        return ranges;
    }

    // Start comes before end, as findKeyLinks needs, and equal keys are given once, matching
    // relationLabel, which writes them once.
    std::vector<State> trackLinkKeys (const SolvaranLibrary::Track& track)
    {
        std::vector<State> keys;
        const auto start = trackStartKey (track);
        const auto end = trackEndKey (track);

        if (! start.isNoKey())
            keys.push_back (start);

        if (! end.isNoKey() && end != start)
            keys.push_back (end);

        return keys;
    }

    SolvaranKeyGuideView trackLinkView (const SolvaranLibrary::Track& track)
    {
        return track.keyModel == KeyModel::benchmarkMajorMinor ? SolvaranKeyGuideView::majorMinor : SolvaranKeyGuideView::advancedModes;
    }
}
