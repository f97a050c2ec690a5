#pragma once

#include "model/records/SolvaranLibraryTrack.h"

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/**
    The library's search: free words plus "bpm:" tempo terms (bpm:120, bpm:>=124, bpm:120-128),
    and the text form of Finder-style file tags. Every function is pure and may run on any thread.

    Letter case, and the difference between canonically equivalent texts, are ignored the same way
    everywhere the library searches: both sides go through foldCase, here and (as an SQL function)
    in the catalog statement. Stored texts are never changed by it.
*/
namespace SolvaranLibrary
{
    /** A parsed search text. The BPM window is [minBpm, maxBpm) of the effective BPM. An invalid
        filter (a "bpm:" term that could not be read) matches no track. */
    struct TrackFilter
    {
        juce::String text;       // the words without their "bpm:" terms, trimmed
        double minBpm = 0.0;
        double maxBpm = std::numeric_limits<double>::infinity();
        bool hasBpmRange = false;
        bool valid = true;

        /** The tempo window first, then the words as one case-insensitive substring of the track's
            texts (for local tracks also its path, folder and Finder tags). */
        bool matches (const Track& track) const;

        /** The words folded for matching: parseBpmFilter folds them once for every track the
            filter looks at; a filter whose text is set otherwise folds it at each match. */
        struct FoldedText;
        std::shared_ptr<const FoldedText> folded;
    };

    /** The text in its canonical composed form (so "é" as one letter and "e" with a combining
        accent are one text) with every letter in one case (Unicode simple case mapping, upper then
        lower, so "Émile", "ÉMILE" and "émile" fold alike); the same in every locale. It reads as
        the text is shown: characters drawn as nothing (isInvisibleFormatCharacter) are left out
        and line breaks and control characters become blanks. */
    juce::String foldCase (const juce::String& text);

    /** foldCase on UTF-8 bytes; bytes that are not well-formed UTF-8 are kept unchanged. */
    std::string foldCaseUtf8 (std::string_view text);

    /** Reads the "bpm:" terms out of a search text. Each term narrows the window by half a unit of
        its last written decimal on each side; several terms intersect. */
    TrackFilter parseBpmFilter (const juce::String& searchText);

    /** True when the track is to be left out of a listing: outside every listed folder, outside
        the group filter, or not matched by the filter. */
    bool failsListingFilters (const Track& track, const juce::StringArray& folders,
                              const juce::StringArray& groupFilter, const TrackFilter& filter);
}

/** "Peak time (Red), Warm up (Blue), Uncoloured": each name followed by its colour in parentheses
    unless uncoloured or named after its own colour. */
juce::String formatFinderTags (const std::vector<SolvaranLibrary::FinderTag>& tags);

/** Tags from a file's tag entries ("name\n<digit 0..7>" or a bare name) and its legacy colour
    label: empty names and repeats are skipped; the label colours a lone uncoloured tag, or becomes
    a tag named after its colour when there are none. */
std::vector<SolvaranLibrary::FinderTag> parseFinderTags (const juce::StringArray& entries, int legacyLabel);

/** The Finder tags of a file. Linux file systems keep none, so this is always empty here. */
std::vector<SolvaranLibrary::FinderTag> readFinderTags (const juce::File& file);
