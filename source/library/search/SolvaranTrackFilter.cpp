#include "library/search/SolvaranTrackFilter.h"

#include <cmath>
#include <regex>

namespace
{
    const std::regex& termStart()
    {
        static const std::regex pattern (R"((^|\s)bpm\s*:\s*)", std::regex::ECMAScript | std::regex::icase);
        return pattern;
    }

    const std::regex& termValue()
    {
        static const std::regex pattern (R"((<=|>=|<|>|=)?\s*([0-9]+(?:\.[0-9]+)?)(?:\s*-\s*([0-9]+(?:\.[0-9]+)?))?(?=\s|$))",
                                         std::regex::ECMAScript);
        return pattern;
    }

    /** Half a unit of the number's last written decimal: 0.5 for "120", 0.05 for "120.5". */
    double halfUnitOf (const std::string& number)
    {
        const auto dot = number.find ('.');
        const auto decimals = dot == std::string::npos ? 0 : (int) (number.size() - dot - 1);
        return 0.5 * std::pow (10.0, -decimals);
    }

    juce::String utf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    std::string trimLeft (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r\n\f\v");
        return first == std::string::npos ? std::string() : text.substr (first);
    }

    bool containsText (const juce::String& field, const juce::String& text)
    {
        return field.containsIgnoreCase (text);
    }
}

namespace SolvaranLibrary
{
    TrackFilter parseBpmFilter (const juce::String& searchText)
    {
        TrackFilter filter;
        juce::String words;
        std::string rest = searchText.trim().toStdString();

        const auto stop = [&filter, &words]
        {
            filter.valid = false;
            filter.text = words.trim();
            return filter;
        };

        for (;;)
        {
            std::smatch term;

            if (! std::regex_search (rest, term, termStart()))
            {
                filter.text = (words + utf8 (rest).trim()).trim();
                return filter;
            }

            filter.hasBpmRange = true;
            const auto prefix = utf8 (term.prefix().str()).trim();

            if (prefix.isNotEmpty())
                words << prefix << " ";

            const auto afterTerm = term.suffix().str();
            std::smatch value;

            if (! std::regex_search (afterTerm, value, termValue(), std::regex_constants::match_continuous))
                return stop();

            const auto op = value[1].str();
            const auto first = value[2].str();
            const auto second = value[3].matched ? value[3].str() : first;
            const auto a = std::strtod (first.c_str(), nullptr);
            const auto b = std::strtod (second.c_str(), nullptr);

            if (! std::isfinite (a) || ! std::isfinite (b) || a <= 0.0 || b < a)
                return stop();

            if (value[3].matched && ! op.empty())
                return stop();

            if (op == ">")
                filter.minBpm = std::max (filter.minBpm, a + halfUnitOf (first));
            else if (op == ">=")
                filter.minBpm = std::max (filter.minBpm, a - halfUnitOf (first));
            else if (op == "<")
                filter.maxBpm = std::min (filter.maxBpm, a - halfUnitOf (first));
            else if (op == "<=")
                filter.maxBpm = std::min (filter.maxBpm, a + halfUnitOf (first));
            else
            {
                filter.minBpm = std::max (filter.minBpm, a - halfUnitOf (first));
                filter.maxBpm = std::min (filter.maxBpm, b + halfUnitOf (second));
            }

            rest = value.suffix().str();

            // "bpm:120 -130" is a range written wrongly, not a term followed by a word.
            if (trimLeft (rest).rfind ("-", 0) == 0)
                return stop();
        }
    }

    bool TrackFilter::matches (const Track& track) const
    {
        if (! valid)
            return false;

        if (hasBpmRange)
        {
            const auto bpm = track.effectiveBpm();

            if (! std::isfinite (bpm) || bpm <= 0.0 || bpm < minBpm || bpm >= maxBpm)
                return false;
        }

        if (text.isEmpty())
            return true;

        if (! track.isSharedCollectionTrack() && track.path.isNotEmpty())
        {
            const auto slashed = text.replaceCharacter ('\\', '/');

            if (containsText (track.path.replaceCharacter ('\\', '/'), slashed)
                || containsText (track.parentPath.replaceCharacter ('\\', '/'), slashed))
                return true;

            if (containsText (formatFinderTags (track.finderTags), text))
                return true;
        }

        const auto& identity = track.identity;

        for (const auto* field : { &track.fileName, &track.extension, &track.key, &track.keycode, &track.startKey,
                                   &track.startKeycode, &track.endKey, &track.endKeycode, &track.group,
                                   &track.collectionName, &identity.artist, &identity.title,
                                   &identity.trackVersion, &identity.isrc, &identity.musicBrainzRecordingId,
                                   &identity.musicBrainzReleaseId })
            if (containsText (*field, text))
                return true;

        for (const auto& [provider, id] : identity.providerIds)
            if (containsText (provider, text) || containsText (id, text))
                return true;

        return false;
    }

    bool failsListingFilters (const Track& track, const juce::StringArray& folders,
                              const juce::StringArray& groupFilter, const TrackFilter& filter)
    {
        return ! (track.isInAnyFolder (folders) && track.matchesGroupFilter (groupFilter) && filter.matches (track));
    }
}

juce::String formatFinderTags (const std::vector<SolvaranLibrary::FinderTag>& tags)
{
    juce::StringArray items;

    for (const auto& tag : tags)
    {
        const auto colour = SolvaranLibrary::FinderTag::colourName (tag.colour);

        if (colour.isEmpty() || tag.name.equalsIgnoreCase (colour))
            items.add (tag.name);
        else
            items.add (tag.name + " (" + colour + ")");
    }

    return items.joinIntoString (", ");
}

std::vector<SolvaranLibrary::FinderTag> parseFinderTags (const juce::StringArray& entries, int legacyLabel)
{
    std::vector<SolvaranLibrary::FinderTag> tags;

    for (const auto& entry : entries)
    {
        SolvaranLibrary::FinderTag tag { entry, 0 };
        const auto length = entry.length();

        if (length >= 2 && entry[length - 2] == '\n' && entry[length - 1] >= '0' && entry[length - 1] <= '7')
            tag = { entry.substring (0, length - 2), (int) (entry[length - 1] - '0') };

        if (tag.name.isEmpty())
            continue;

        const bool repeated = std::any_of (tags.begin(), tags.end(), [&tag] (const auto& taken)
                                           { return taken.name == tag.name && taken.colour == tag.colour; });

        if (! repeated)
            tags.push_back (tag);
    }

    const bool legacyColour = legacyLabel >= 1 && legacyLabel <= 7;

    if (legacyColour && tags.size() == 1 && tags.front().colour == 0)
        tags.front().colour = legacyLabel;
    else if (legacyColour && tags.empty())
        tags.push_back ({ SolvaranLibrary::FinderTag::colourName (legacyLabel), legacyLabel });

    return tags;
}

std::vector<SolvaranLibrary::FinderTag> readFinderTags (const juce::File&)
{
    return parseFinderTags ({}, 0);
}
