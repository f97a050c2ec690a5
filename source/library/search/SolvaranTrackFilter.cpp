#include "library/search/SolvaranTrackFilter.h"

#include "library/search/SolvaranBpmTermText.h"
#include "library/search/SolvaranCanonicalText.h"
#include "model/text/SolvaranModelText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <string_view>

namespace
{
    bool isBlank (char c)
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isDigit (char c)
    {
        return c >= '0' && c <= '9';
    }

    size_t skipBlanks (std::string_view text, size_t at)
    {
        while (at < text.size() && isBlank (text[at]))
            ++at;

        return at;
    }

    /** The end of "[0-9]+(.[0-9]+)?" starting at `at`, or `at` when there is no number there. */
    size_t numberEnd (std::string_view text, size_t at)
    {
        auto end = at;

        while (end < text.size() && isDigit (text[end]))
            ++end;

        if (end == at)
            return at;

        if (end + 1 < text.size() && text[end] == '.' && isDigit (text[end + 1]))
        {
            end += 2;

            while (end < text.size() && isDigit (text[end]))
                ++end;
        }

        return end;
    }

    /** Where a term "bpm", blanks, ":" and blanks starts (at the text's start or after a blank)
        and where it ends; npos when the text holds none. Letter case is ignored. */
    std::pair<size_t, size_t> findTerm (std::string_view text, size_t from)
    {
        for (auto at = from; at + 3 <= text.size(); ++at)
        {
            if (at > 0 && ! isBlank (text[at - 1]))
                continue;

            const auto lower = [&] (size_t i) { return (char) (text[i] | 0x20); };

            if (lower (at) != 'b' || lower (at + 1) != 'p' || lower (at + 2) != 'm')
                continue;

            const auto colon = skipBlanks (text, at + 3);

            if (colon < text.size() && text[colon] == ':')
                return { at, skipBlanks (text, colon + 1) };
        }

        return { std::string_view::npos, std::string_view::npos };
    }

    /** One term's value: an optional operator, a number and an optional "-" and second number,
        ending at a blank or the text's end. Read left to right without backtracking, so no
        length of digits or blanks costs more than one pass. */
    struct TermValue
    {
        std::string_view op, first, second;
        size_t end = 0;
        bool found = false;
    };

    TermValue readTermValue (std::string_view text, size_t at)
    {
        TermValue value;

        for (const std::string_view op : { "<=", ">=", "<", ">", "=" })
        {
            if (text.substr (at, op.size()) == op)
            {
                value.op = op;
                at = skipBlanks (text, at + op.size());
                break;
            }
        }

        const auto firstEnd = numberEnd (text, at);

        if (firstEnd == at)
            return value;

        value.first = text.substr (at, firstEnd - at);
        const auto endsTerm = [&text] (size_t i) { return i == text.size() || isBlank (text[i]); };

        // "a - b": taken as a range when a second number follows the dash and ends the term.
        if (const auto dash = skipBlanks (text, firstEnd); dash < text.size() && text[dash] == '-')
        {
            const auto secondStart = skipBlanks (text, dash + 1);
            const auto secondEnd = numberEnd (text, secondStart);

            if (secondEnd > secondStart && endsTerm (secondEnd))
            {
                value.second = text.substr (secondStart, secondEnd - secondStart);
                value.end = secondEnd;
                value.found = true;
                return value;
            }
        }

        value.end = firstEnd;
        value.found = endsTerm (firstEnd);
        return value;
    }

    /** Half a unit of the number's last written decimal: 0.5 for "120", 0.05 for "120.5". */
    double halfUnitOf (std::string_view number)
    {
        const auto dot = number.find ('.');
        const auto decimals = dot == std::string_view::npos ? 0 : (int) (number.size() - dot - 1);
        return 0.5 * std::pow (10.0, -decimals);
    }

    double numberValue (std::string_view number)
    {
        return std::strtod (std::string (number).c_str(), nullptr);
    }

    juce::String utf8 (std::string_view text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // The wide-character case tables of the C library follow the process's locale, which stays
    // "C" (ASCII only) in this program; a UTF-8 locale object of its own gives every letter its
    // case without touching the process's locale. "C.UTF-8" ships with the C library itself.
    locale_t unicodeCaseLocale()
    {
        static const locale_t locale = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
        return locale;
    }

    wint_t foldCharacter (wint_t c)
    {
        if (const auto locale = unicodeCaseLocale(); locale != (locale_t) 0)
            return towlower_l (towupper_l (c, locale), locale);

        return (wint_t) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c);
    }

    void appendUtf8 (std::string& out, std::uint32_t c)
    {
        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
            out += { (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) };
        else if (c < 0x10000)
            out += { (char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
        else
            out += { (char) (0xf0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3f)), (char) (0x80 | ((c >> 6) & 0x3f)),
                     (char) (0x80 | (c & 0x3f)) };
    }

    /** The code point of the well-formed UTF-8 sequence at `at` and its length; length 0 when the
        bytes there are not one (a stray byte, a cut sequence, an overlong form, a surrogate). */
    std::pair<std::uint32_t, size_t> decodeUtf8 (std::string_view text, size_t at)
    {
        const auto lead = (unsigned char) text[at];
        const size_t length = lead >= 0xf0 ? (lead <= 0xf4 ? 4 : 0) : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;

        if (length == 0 || at + length > text.size())
            return { 0, 0 };

        std::uint32_t c = lead & (0x7f >> length);

        for (size_t i = 1; i < length; ++i)
        {
            const auto next = (unsigned char) text[at + i];

            if ((next & 0xc0) != 0x80)
                return { 0, 0 };

            c = (c << 6) | (next & 0x3f);
        }

        constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        const bool wellFormed = c >= smallest[length] && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
        return wellFormed ? std::make_pair (c, length) : std::make_pair (std::uint32_t { 0 }, size_t { 0 });
    }

    // A byte that is not well-formed UTF-8 is carried through the canonical composition as this
    // value plus the byte: beyond every code point, so it composes with nothing.
    constexpr char32_t notTextMark = 0x110000;

    /** Every byte is part of a well-formed UTF-8 sequence (shortest form, no surrogate): each text
        has one spelling in such bytes, so one such text holds another exactly when its bytes do. */
    bool isWellFormedUtf8 (std::string_view text)
    {
        for (size_t at = 0; at < text.size();)
        {
            if ((unsigned char) text[at] < 0x80)
            {
                ++at;
                continue;
            }

            const auto length = decodeUtf8 (text, at).second;

            if (length == 0)
                return false;

            at += length;
        }

        return true;
    }

    /** The search words folded once for every track a filter looks at: as a text for fields
        that need the whole folding, and as bytes for the plain ASCII fields that most names are. */
    struct FoldedWords
    {
        juce::String text;
        std::string_view bytes;
        bool wellFormed = true;

        FoldedWords (const FoldedWords&) = delete;
        FoldedWords& operator= (const FoldedWords&) = delete;

        explicit FoldedWords (juce::String folded)
            : text (std::move (folded)),
              bytes (text.toRawUTF8(), text.getNumBytesAsUTF8()),
              wellFormed (isWellFormedUtf8 (bytes))
        {
        }
    };

    /** What foldCaseUtf8 makes of each ASCII byte ([0]), and the same with a backslash read as a
        slash ([1], for paths). */
    const std::array<std::array<char, 128>, 2>& foldedAscii()
    {
        static const auto table = []
        {
            std::array<std::array<char, 128>, 2> made {};

            for (int byte = 0; byte < 128; ++byte)
            {
                const auto folded = isLineBreakOrControl ((juce::juce_wchar) byte) ? ' '
                                    : byte >= 'A' && byte <= 'Z'                 ? (char) (byte + ('a' - 'A'))
                                                                                  : (char) byte;
                made[0][(size_t) byte] = folded;
                made[1][(size_t) byte] = byte == '\\' ? '/' : folded;
            }

            return made;
        }();

        return table;
    }

    /** foldCase (field).contains (words), with a backslash in the field read as a slash when
        `slashed`. A field of ASCII bytes alone (the usual name, path and key) is compared byte by
        byte as folding would leave it, with nothing made; any other field is folded whole. */
    bool containsText (const juce::String& field, const FoldedWords& words, bool slashed = false)
    {
        const auto* raw = field.toRawUTF8();
        const std::string_view bytes (raw);
        const auto& needle = words.bytes;
        const auto ascii = std::all_of (bytes.begin(), bytes.end(), [] (char byte) { return (unsigned char) byte < 0x80; });

        if (ascii)
        {
            if (needle.size() > bytes.size())
                return false;

            const auto& fold = foldedAscii()[slashed ? 1 : 0];

            for (size_t at = 0; at + needle.size() <= bytes.size(); ++at)
            {
                size_t i = 0;

                while (i < needle.size() && fold[(size_t) (unsigned char) bytes[at + i]] == needle[i])
                    ++i;

                if (i == needle.size())
                    return true;
            }

            return false;
        }

        const auto read = slashed ? field.replaceCharacter ('\\', '/') : field;
        const auto folded = SolvaranLibrary::foldCaseUtf8 ({ read.toRawUTF8(), read.getNumBytesAsUTF8() });

        if (words.wellFormed && isWellFormedUtf8 (folded))
            return std::string_view (folded).find (needle) != std::string_view::npos;

        // Bytes that are not text compare as the framework's text of them, as foldCase gives it.
        return juce::String::fromUTF8 (folded.data(), (int) folded.size()).contains (words.text);
    }
}

namespace SolvaranLibrary
{
    std::string foldCaseUtf8 (std::string_view text)
    {
        std::string folded;
        folded.reserve (text.size());

        // A line break or control character shows as a blank, so it is searched for as one.
        const auto asciiFolded = [] (char byte)
        {
            if (isLineBreakOrControl ((juce::juce_wchar) (unsigned char) byte))
                return ' ';

            return (char) (byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
        };

        if (std::all_of (text.begin(), text.end(), [] (char byte) { return (unsigned char) byte < 0x80; }))
        {
            for (const auto byte : text)
                folded += asciiFolded (byte);

            return folded;
        }

        // Canonically equivalent texts become one text before their case is folded: a name written
        // with "e" and a combining accent is found by "é" typed as one letter, and the other way.
        // A byte that is not text stays a mark of its own, so it can only match itself.
        std::u32string codePoints;
        codePoints.reserve (text.size());

        for (size_t at = 0; at < text.size();)
        {
            if ((unsigned char) text[at] < 0x80)
            {
                codePoints += (char32_t) (unsigned char) text[at];
                ++at;
                continue;
            }

            const auto [c, length] = decodeUtf8 (text, at);

            if (length == 0)
            {
                codePoints += notTextMark + (unsigned char) text[at];
                ++at;
                continue;
            }

            at += length;

            // What is not shown is not searched for: a byte-order mark or a joiner inside a name
            // (drawn as nothing) never stands between a search and the name as it reads, and a
            // line or paragraph separator reads as a blank.
            if (isInvisibleFormatCharacter ((juce::juce_wchar) c))
                continue;

            codePoints += isLineBreakOrControl ((juce::juce_wchar) c) ? U' ' : (char32_t) c;
        }

        SolvaranLibrary::composeCanonically (codePoints);

        for (const auto c : codePoints)
        {
            if (c >= notTextMark)
            {
                folded += (char) (c - notTextMark);
                continue;
            }

            if (c < 0x80)
            {
                folded += asciiFolded ((char) c);
                continue;
            }

            const auto mapped = (std::uint32_t) foldCharacter ((wint_t) c);
            appendUtf8 (folded, mapped <= 0x10ffff && (mapped < 0xd800 || mapped > 0xdfff) ? mapped : (std::uint32_t) c);
        }

        return folded;
    }

    juce::String foldCase (const juce::String& text)
    {
        const auto folded = foldCaseUtf8 ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
        return juce::String::fromUTF8 (folded.data(), (int) folded.size());
    }

    /** The filter, and in `unreadable` the term that stopped it when one could not be read. */
    static TrackFilter readBpmTerms (const juce::String& searchText, juce::String& unreadable)
    {
        TrackFilter filter;
        juce::String words;
        const auto whole = searchText.trim().toStdString();
        const std::string_view text (whole);
        size_t rest = 0;

        // Refuses the term that starts at `start`: it runs to the next blank after its value.
        const auto stop = [&filter, &words, &text, &unreadable] (size_t start, size_t valueStart)
        {
            auto end = valueStart;

            while (end < text.size() && ! isBlank (text[end]))
                ++end;

            filter.valid = false;
            filter.text = words.trim();
            unreadable = utf8 (text.substr (start, end - start));
            return filter;
        };

        for (;;)
        {
            const auto [termStart, termEnd] = findTerm (text, rest);

            if (termStart == std::string_view::npos)
            {
                filter.text = (words + utf8 (text.substr (rest)).trim()).trim();
                return filter;
            }

            filter.hasBpmRange = true;
            const auto prefix = utf8 (text.substr (rest, termStart - rest)).trim();

            if (prefix.isNotEmpty())
                words << prefix << " ";

            const auto value = readTermValue (text, termEnd);

            if (! value.found)
                return stop (termStart, termEnd);

            const auto first = value.first;
            const auto second = value.second.empty() ? first : value.second;
            const auto a = numberValue (first);
            const auto b = numberValue (second);

            if (! std::isfinite (a) || ! std::isfinite (b) || a <= 0.0 || b < a)
                return stop (termStart, termEnd);

            if (! value.second.empty() && ! value.op.empty())
                return stop (termStart, termEnd);

            if (value.op == ">")
                filter.minBpm = std::max (filter.minBpm, a + halfUnitOf (first));
            else if (value.op == ">=")
                filter.minBpm = std::max (filter.minBpm, a - halfUnitOf (first));
            else if (value.op == "<")
                filter.maxBpm = std::min (filter.maxBpm, a - halfUnitOf (first));
            else if (value.op == "<=")
                filter.maxBpm = std::min (filter.maxBpm, a + halfUnitOf (first));
            else
            {
                filter.minBpm = std::max (filter.minBpm, a - halfUnitOf (first));
                filter.maxBpm = std::min (filter.maxBpm, b + halfUnitOf (second));
            }

            rest = value.end;

            // "bpm:120 -" is a range written wrongly, not a term followed by a word.
            if (const auto next = skipBlanks (text, rest); next < text.size() && text[next] == '-')
                return stop (termStart, next);
        }
    }

    struct TrackFilter::FoldedText
    {
        explicit FoldedText (const juce::String& text)
            : source (text), words (foldCase (text)), slashed (words.text.replaceCharacter ('\\', '/'))
        {
        }

        juce::String source;
        FoldedWords words;     // for the track's texts
        FoldedWords slashed;   // for its path and folder, a backslash read as a slash on both sides
    };

    TrackFilter parseBpmFilter (const juce::String& searchText)
    {
        juce::String unreadable;
        auto filter = readBpmTerms (searchText, unreadable);

        if (filter.valid && filter.text.isNotEmpty())
            filter.folded = std::make_shared<const TrackFilter::FoldedText> (filter.text);

        return filter;
    }

    juce::String unreadableBpmTerm (const juce::String& searchText)
    {
        juce::String unreadable;
        readBpmTerms (searchText, unreadable);
        return unreadable;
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

        std::optional<FoldedText> foldedHere;
        const auto* words = this->folded.get();

        if (words == nullptr || words->source != text)
            words = &foldedHere.emplace (text);

        const auto& folded = words->words;

        if (! track.isSharedCollectionTrack() && track.path.isNotEmpty())
        {
            const auto& slashed = words->slashed;

            if (containsText (track.path, slashed, true) || containsText (track.parentPath, slashed, true))
                return true;

            // No tags show as no text, which only empty words (found in the path already) are in.
            if (! track.finderTags.empty() && containsText (formatFinderTags (track.finderTags), folded))
                return true;
        }

        const auto& identity = track.identity;

        for (const auto* field : { &track.fileName, &track.extension, &track.key, &track.keycode, &track.startKey,
                                   &track.startKeycode, &track.endKey, &track.endKeycode, &track.group,
                                   &track.collectionName, &identity.artist, &identity.title,
                                   &identity.trackVersion, &identity.isrc, &identity.musicBrainzRecordingId,
                                   &identity.musicBrainzReleaseId })
            if (containsText (*field, folded))
                return true;

        for (const auto& [provider, id] : identity.providerIds)
            if (containsText (provider, folded) || containsText (id, folded))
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
