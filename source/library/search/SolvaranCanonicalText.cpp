#include "library/search/SolvaranCanonicalText.h"

#include "library/search/SolvaranCanonicalTables.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace
{
    // Hangul syllables: 19 leading consonants, 21 vowels and 28 trailing consonants (the first of
    // them "none") make 11172 syllables from U+AC00 on.
    constexpr char32_t hangulSyllableBase = 0xac00, leadBase = 0x1100, vowelBase = 0x1161, trailBase = 0x11a7;
    constexpr char32_t leadCount = 19, vowelCount = 21, trailCount = 28;
    constexpr char32_t syllablesPerLead = vowelCount * trailCount, syllableCount = leadCount * syllablesPerLead;

    bool isHangulSyllable (char32_t c) { return c >= hangulSyllableBase && c < hangulSyllableBase + syllableCount; }

    const canonical_tables::Decomposition* findDecomposition (char32_t c)
    {
        const auto& table = canonical_tables::decompositions;

        if (c < table[0].code)
            return nullptr;

        const auto found = std::lower_bound (std::begin (table), std::end (table), c,
                                             [] (const auto& entry, char32_t code) { return entry.code < code; });
        return found != std::end (table) && found->code == c ? found : nullptr;
    }

    int combiningClass (char32_t c)
    {
        if (c < SolvaranLibrary::firstCanonicallyActiveCodePoint)
            return 0;

        const auto& table = canonical_tables::combiningClasses;
        const auto found = std::upper_bound (std::begin (table), std::end (table), c,
                                             [] (char32_t code, const auto& entry) { return code < entry.first; });

        if (found == std::begin (table))
            return 0;

        const auto& run = *std::prev (found);
        return c <= run.last ? run.combiningClass : 0;
    }

    void appendDecomposed (std::u32string& out, char32_t c)
    {
        if (isHangulSyllable (c))
        {
            const auto index = c - hangulSyllableBase;
            out += leadBase + index / syllablesPerLead;
            out += vowelBase + (index % syllablesPerLead) / trailCount;

            if (const auto trail = index % trailCount; trail != 0)
                out += trailBase + trail;

            return;
        }

        if (const auto* entry = findDecomposition (c))
        {
            appendDecomposed (out, entry->first);

            if (entry->second != 0)
                appendDecomposed (out, entry->second);

            return;
        }

        out += c;
    }

    /** Whether a character of combining class 0 can still compose with the character before it:
        a Hangul vowel or trailing consonant, or the second part of another primary composite
        whose second part is no combining mark (some vowel signs of Indic scripts). */
    bool composesWithPrevious (char32_t c)
    {
        if ((c >= vowelBase && c < vowelBase + vowelCount) || (c > trailBase && c < trailBase + trailCount))
            return true;

        static const auto seconds = []
        {
            std::vector<char32_t> found;

            for (const auto& entry : canonical_tables::compositions)
                if (combiningClass (entry.second) == 0)
                    found.push_back (entry.second);

            std::sort (found.begin(), found.end());
            found.erase (std::unique (found.begin(), found.end()), found.end());
            return found;
        }();

        return std::binary_search (seconds.begin(), seconds.end(), c);
    }

    /** The primary composite of the two, or 0 when they do not compose. */
    char32_t composeTwo (char32_t first, char32_t second)
    {
        if (first >= leadBase && first < leadBase + leadCount && second >= vowelBase && second < vowelBase + vowelCount)
            return hangulSyllableBase + ((first - leadBase) * vowelCount + (second - vowelBase)) * trailCount;

        if (isHangulSyllable (first) && (first - hangulSyllableBase) % trailCount == 0 && second > trailBase
            && second < trailBase + trailCount)
            return first + (second - trailBase);

        const auto& table = canonical_tables::compositions;
        const auto pair = std::make_pair (first, second);
        const auto found = std::lower_bound (std::begin (table), std::end (table), pair, [] (const auto& entry, const auto& wanted)
                                             { return std::make_pair (entry.first, entry.second) < wanted; });
        return found != std::end (table) && found->first == first && found->second == second ? found->composite : 0;
    }
}

namespace SolvaranLibrary
{
    void composeCanonically (std::u32string& text)
    {
        if (std::all_of (text.begin(), text.end(), [] (char32_t c) { return c < firstCanonicallyActiveCodePoint; }))
            return;

        // Canonical decomposition, then each run of combining marks in the order of their classes
        // (a stable sort: marks of one class keep their order).
        std::u32string decomposed;
        decomposed.reserve (text.size() + 8);

        for (const auto c : text)
            appendDecomposed (decomposed, c);

        for (size_t start = 0; start < decomposed.size();)
        {
            if (combiningClass (decomposed[start]) == 0)
            {
                ++start;
                continue;
            }

            auto end = start;

            while (end < decomposed.size() && combiningClass (decomposed[end]) != 0)
                ++end;

            std::stable_sort (decomposed.begin() + (std::ptrdiff_t) start, decomposed.begin() + (std::ptrdiff_t) end,
                              [] (char32_t a, char32_t b) { return combiningClass (a) < combiningClass (b); });
            start = end;
        }

        // Canonical composition: each mark joins the last starter when nothing between them
        // blocks it (a mark of the same or a higher class, or another starter).
        text.clear();
        size_t starter = 0;
        int lastClass = -1;   // no starter yet

        for (const auto c : decomposed)
        {
            const auto cc = combiningClass (c);

            if (lastClass >= 0 && ! text.empty() && (lastClass < cc || (lastClass == 0 && text.size() - 1 == starter)))
            {
                if (const auto composite = composeTwo (text[starter], c); composite != 0)
                {
                    text[starter] = composite;
                    continue;
                }
            }

            if (cc == 0)
            {
                starter = text.size();
                lastClass = 0;
            }
            else if (lastClass >= 0)
            {
                lastClass = cc;
            }

            text += c;
        }
    }

    void composeInPlace (std::u32string& text, char32_t filler)
    {
        // A run starts at each character that composes with nothing before it; runs compose on
        // their own, as nothing composes across such a character.
        const auto startsRun = [] (char32_t c) { return c < firstCanonicallyActiveCodePoint
                                                     || (combiningClass (c) == 0 && ! composesWithPrevious (c)); };

        for (size_t start = 0; start < text.size();)
        {
            auto end = start + 1;

            while (end < text.size() && ! startsRun (text[end]))
                ++end;

            // A character alone changes only when it decomposes (a singleton such as the Ohm sign).
            if (end - start > 1 || findDecomposition (text[start]) != nullptr)
            {
                auto run = text.substr (start, end - start);
                composeCanonically (run);

                if (run.size() <= end - start)
                {
                    std::copy (run.begin(), run.end(), text.begin() + (std::ptrdiff_t) start);
                    std::fill (text.begin() + (std::ptrdiff_t) (start + run.size()), text.begin() + (std::ptrdiff_t) end, filler);
                }
            }

            start = end;
        }
    }
}
