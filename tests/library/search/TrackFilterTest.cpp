#include <gtest/gtest.h>

#include "library/search/SolvaranBpmTermText.h"
#include "library/search/SolvaranCanonicalText.h"
#include "library/search/SolvaranTrackFilter.h"

#include <cmath>
#include <functional>

using SolvaranLibrary::parseBpmFilter;

namespace
{
    SolvaranLibrary::Track trackAt (double bpm)
    {
        SolvaranLibrary::Track track;
        track.path = "/music/a.wav";
        track.fileName = "a.wav";
        track.bpm = bpm;
        return track;
    }
}

TEST (BpmFilter, TermsSelectHalfAUnitOfTheLastDecimalOnEachSide)
{
    struct Case { const char* text; double minBpm; double maxBpm; };
    const double open = std::numeric_limits<double>::infinity();

    const std::vector<Case> cases = {
        { "bpm:128", 127.5, 128.5 },
        { "bpm:128.0", 127.95, 128.05 },
        { "bpm:128.4", 128.35, 128.45 },
        { "bpm:120.25", 120.245, 120.255 },
        { " BPM : 128.0 ", 127.95, 128.05 },
        { "bpm: > 128", 128.5, open },
        { "bpm:>128", 128.5, open },
        { "bpm:>=128", 127.5, open },
        { "bpm:>=128.5", 128.45, open },
        { "bpm:<128", 0.0, 127.5 },
        { "bpm:<128.5", 0.0, 128.45 },
        { "bpm:<=128", 0.0, 128.5 },
        { "bpm:=130", 129.5, 130.5 },
        { "bpm:128-130", 127.5, 130.5 },
        { "bpm: 128 - 130", 127.5, 130.5 },
        { "bpm:>=128 bpm:<130", 127.5, 129.5 },
        { "bpm:>128 bpm:<=128", 128.5, 128.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto filter = parseBpmFilter (c.text);
        EXPECT_TRUE (filter.valid);
        EXPECT_TRUE (filter.hasBpmRange);
        EXPECT_NEAR (filter.minBpm, c.minBpm, 1e-9);

        if (std::isinf (c.maxBpm))
            EXPECT_TRUE (std::isinf (filter.maxBpm));
        else
            EXPECT_NEAR (filter.maxBpm, c.maxBpm, 1e-9);

        EXPECT_EQ (filter.text, "");
    }
}

TEST (BpmFilter, UnreadableTermsMatchNothing)
{
    auto named = trackAt (128.0);
    named.fileName = "bpm:0 bpm:fast bpm:128junk.wav";

    // Each names the term it could not read, as written, for the window to show.
    const std::pair<const char*, const char*> cases[] = {
        { "bpm:0", "bpm:0" }, { "deep bpm:fast house", "bpm:fast" }, { "bpm:128junk", "bpm:128junk" },
        { "bpm:128.5.1", "bpm:128.5.1" }, { "bpm:-128", "bpm:-128" }, { "bpm:130-120", "bpm:130-120" },
        { "bpm:128 -", "bpm:128 -" }, { "bpm:>120-130", "bpm:>120-130" }, { "bpm:128 bpm:", "bpm:" }, { "bpm:", "bpm:" },
        { "bpm:128 - x", "bpm:128 -" },
    };

    for (const auto& [text, term] : cases)
    {
        const auto filter = parseBpmFilter (text);
        EXPECT_FALSE (filter.valid) << text;
        EXPECT_FALSE (filter.matches (named)) << text;
        EXPECT_EQ (SolvaranLibrary::unreadableBpmTerm (text), term) << text;
    }

    EXPECT_EQ (SolvaranLibrary::unreadableBpmTerm ("bpm:120-128 deep"), "") << "a readable search names no term";
}

TEST (BpmFilter, HugeTermsAreReadInOnePassWithoutRecursion)
{
    // Each of these once overflowed the stack of a backtracking pattern matcher.
    const auto digits = juce::String::repeatedString ("9", 10000);
    const auto blanks = juce::String::repeatedString (" ", 40000);

    struct Case
    {
        juce::String text;
        bool valid;
    };

    const Case cases[] = {
        { "bpm:" + digits, false },                 // too large to be a tempo
        { "bpm:1." + digits, true },
        { "bpm:" + blanks + "128", true },
        { "bpm:>" + blanks + "128" + blanks + "-" + blanks + "130", false },
        { "bpm:128" + blanks + "-" + blanks + "130", true },
        { juce::String::repeatedString ("bpm:120 ", 5000), true },
        { "bpm:1e309", false },
        { "bpm:nan", false },
        { "bpm:-", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        EXPECT_EQ (parseBpmFilter (c.text).valid, c.valid);
    }

    EXPECT_NEAR (parseBpmFilter ("bpm:128" + blanks + "-" + blanks + "130").maxBpm, 130.5, 1e-9);
}

TEST (BpmFilter, WordsAroundTermsStayAsOneText)
{
    for (const auto* text : { "Selected Artist bpm:128", "bpm:128 Selected Artist", "Selected bpm:128 Artist" })
        EXPECT_EQ (parseBpmFilter (text).text, "Selected Artist") << text;

    const auto notATerm = parseBpmFilter ("xbpm:120");
    EXPECT_EQ (notATerm.text, "xbpm:120");
    EXPECT_FALSE (notATerm.hasBpmRange);
    EXPECT_EQ (parseBpmFilter ("  deep   house ").text, "deep   house");
}

TEST (BpmFilter, MatchingUsesTheEffectiveTempoAndTheTrackTexts)
{
    const auto at128 = parseBpmFilter ("bpm:128");
    EXPECT_TRUE (at128.matches (trackAt (127.5)));
    EXPECT_FALSE (at128.matches (trackAt (128.5)));
    EXPECT_FALSE (parseBpmFilter ("bpm:<100").matches (trackAt (0.0)));

    auto corrected = trackAt (90.0);
    corrected.bpmOverride = 128.0;
    EXPECT_TRUE (at128.matches (corrected));
    EXPECT_FALSE (parseBpmFilter ("bpm:90").matches (corrected));

    SolvaranLibrary::Track shared;
    shared.collectionId = "c";
    shared.collectionTrackId = "t";
    shared.bpm = 128.2;
    shared.path = "/music/shared.wav"; // a collection track is never found by path
    shared.finderTags = { { "Peak time", 6 } };
    EXPECT_TRUE (at128.matches (shared));
    EXPECT_FALSE (parseBpmFilter ("music").matches (shared));
    EXPECT_FALSE (parseBpmFilter ("peak").matches (shared));

    auto windows = trackAt (120.0);
    windows.path = "M:/Tracks/Album/first.wav";
    EXPECT_TRUE (parseBpmFilter ("M:\\Tracks").matches (windows));
    windows.path = "M:\\Tracks\\Album\\first.wav";
    EXPECT_TRUE (parseBpmFilter ("M:/Tracks").matches (windows));

    auto tagged = trackAt (120.0);
    tagged.finderTags = { { "Peak time", 6 }, { "Warm up", 4 } };
    EXPECT_TRUE (parseBpmFilter ("peak TIME").matches (tagged));
    EXPECT_TRUE (parseBpmFilter ("blue").matches (tagged));

    auto identified = trackAt (120.0);
    identified.identity.artist = "Deep House Band";
    identified.identity.setProviderId ("beatport", "12345");
    EXPECT_TRUE (parseBpmFilter ("deep house bpm:120").matches (identified));
    EXPECT_FALSE (parseBpmFilter ("house deep").matches (identified));
    EXPECT_TRUE (parseBpmFilter ("BEATPORT").matches (identified));
    EXPECT_TRUE (parseBpmFilter ("2345").matches (identified));
}

// Canonically equivalent texts are one text to the search, whichever way each side was written:
// letters composed or decomposed, combining marks in either canonical order, Hangul syllables or
// their jamo. Letter case is folded after. Different letters stay different.
TEST (BpmFilter, CanonicallyEquivalentTextsMatchEachOther)
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };

    struct Case
    {
        const char* stored;
        const char* typed;
        bool found;
    };

    const Case cases[] = {
        { "Cafe\xcc\x81 Nuit", "Caf\xc3\xa9", true },                   // decomposed name, composed search
        { "Caf\xc3\xa9 Nuit", "cafe\xcc\x81", true },                   // and the other way
        { "CAFE\xcc\x81", "caf\xc3\xa9", true },                        // with the case folded
        { "Caf\xc3\xa9 Nuit", "Caf\xc3\xa9", true },
        { "Caf\xc3\xa9 Nuit", "cafe n", false },                        // an accent is no plain letter
        { "Cafe\xcc\x81 Nuit", "cafe n", false },                       // however it is written
        { "e\xcc\xa3\xcc\x81", "\xe1\xba\xb9\xcc\x81", true },          // dot below and acute, in either order
        { "e\xcc\x81\xcc\xa3", "e\xcc\xa3\xcc\x81", true },
        { "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", "\xed\x95\x9c", true },  // Hangul jamo, and the syllable
        { "\xce\x91\xcc\x81\xce\xb8\xce\xae\xce\xbd\xce\xb1", "\xce\xac\xce\xb8", true },  // Greek, decomposed capital
        { "\xd0\x98\xcc\x86", "\xd0\xb9", true },                       // Cyrillic short i
        { "ros\xc3\xa9", "rose\xcc\x80", false },                       // another accent is another letter
        { "Deep\xef\xbb\xbfHouse", "deephouse", true },                  // a byte-order mark inside draws as nothing
        { "Deep\xe2\x80\x8dHouse", "deep house", false },                // a joiner is no blank
        { "Night\xe2\x80\xa8" "Drive", "night drive", true },            // a line separator shows as a blank
        { "Night\tDrive", "night drive", true },
    };

    for (const auto& c : cases)
    {
        auto track = trackAt (120.0);
        track.identity.title = utf8 (c.stored);
        EXPECT_EQ (parseBpmFilter (utf8 (c.typed)).matches (track), c.found) << c.stored << " / " << c.typed;
    }

    // Bytes that are not text fold to themselves, around letters that compose.
    EXPECT_EQ (SolvaranLibrary::foldCaseUtf8 ("A\xff" "E\xcc\x81"), std::string ("a\xff\xc3\xa9"));
}

// The search reads plain ASCII texts byte by byte and folds the others whole; either way a track is
// found exactly when one of its texts, folded, holds the folded words. Each text below is put in
// each field the search reads in turn and searched for with each of the words.
TEST (BpmFilter, EveryFieldIsFoundExactlyWhenItsFoldedTextHoldsTheFoldedWords)
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    using SolvaranLibrary::Track;

    const char* const texts[] = {
        "Title 9998", "TITLE 99980", "Deep\tHouse", "Night\tDrive", "back\\slash\\name", "a/b/c",
        "Caf\xc3\xa9 Nuit", "CAFE\xcc\x81", "\xe6\x9d\xb1\xe4\xba\xac\xe3\x83\x8a\xe3\x82\xa4\xe3\x83\x88",   // CJK
        "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1", "\xe2\x84\xaa" "elvin", "Stra\xc3\x9f" "e",
        "Deep\xef\xbb\xbfHouse", "A\xff" "B", "", "9A", "Am \xc2\xb7 8A", "Caf\xc3\xa9\\Nuit",
    };
    const char* const words[] = {
        "title", "9998", "ITLE 999", "title 9998 ", "deep house", "night drive", "\\slash", "/slash", "b/c", "b\\c",
        "caf\xc3\xa9", "cafe\xcc\x81 n", "\xe4\xba\xac\xe3\x83\x8a", "\xce\xb1\xce\xb8", "kelvin", "\xe2\x84\xaa" "ELVIN", "STRASSE",
        "stra\xc3\x9f", "deephouse", "a\xff", "\xff" "b", "8a", "m \xc2\xb7 8", "zzz", "\xef\xbb\xbf", "\xc3\xa9/nuit",
    };

    // Where each text goes; the path's folder is taken from it, and a path is searched with its
    // backslashes and the words' read as slashes.
    const std::vector<std::pair<const char*, std::function<void (Track&, const juce::String&)>>> fields = {
        { "path", [] (Track& t, const juce::String& v) { t.path = "/x/" + v; t.parentPath = "/x"; } },
        { "folder", [] (Track& t, const juce::String& v) { t.parentPath = v; } },
        { "file name", [] (Track& t, const juce::String& v) { t.fileName = v; } },
        { "key", [] (Track& t, const juce::String& v) { t.key = v; } },
        { "keycode", [] (Track& t, const juce::String& v) { t.endKeycode = v; } },
        { "group", [] (Track& t, const juce::String& v) { t.group = v; } },
        { "artist", [] (Track& t, const juce::String& v) { t.identity.artist = v; } },
        { "title", [] (Track& t, const juce::String& v) { t.identity.title = v; } },
        { "isrc", [] (Track& t, const juce::String& v) { t.identity.isrc = v; } },
        { "provider id", [] (Track& t, const juce::String& v) { t.identity.setProviderId ("store", v); } },
        { "finder tag", [] (Track& t, const juce::String& v) { t.finderTags = { { v, 0 } }; } },
    };

    int found = 0, checked = 0;

    for (const auto* textBytes : texts)
    {
        for (const auto& [field, put] : fields)
        {
            Track track;
            track.path = "/q.wav";   // a local track; every other text stays empty
            track.parentPath = "/";
            put (track, utf8 (textBytes));
            const auto slashedField = juce::String (field) == "path" || juce::String (field) == "folder";
            // The text as the track keeps it (an id is kept without its blanks).
            const auto stored = juce::String (field) == "path"          ? track.path
                                : juce::String (field) == "provider id" ? (track.identity.providerIds.empty() ? juce::String()
                                                                                   : track.identity.providerIds.begin()->second)
                                                                        : utf8 (textBytes);

            for (const auto* typed : words)
            {
                const auto folded = SolvaranLibrary::foldCase (utf8 (typed).trim());
                const auto expected = slashedField
                                          ? SolvaranLibrary::foldCase (stored.replaceCharacter ('\\', '/')).contains (folded.replaceCharacter ('\\', '/'))
                                          : SolvaranLibrary::foldCase (stored).contains (folded)
                                                || SolvaranLibrary::foldCase (track.path).contains (folded);
                const auto filter = parseBpmFilter (utf8 (typed));
                SolvaranLibrary::TrackFilter setByHand;
                setByHand.text = utf8 (typed).trim();

                EXPECT_EQ (filter.matches (track), expected) << field << ": " << textBytes << " / " << typed;
                EXPECT_EQ (setByHand.matches (track), expected) << field << ": " << textBytes << " / " << typed;
                found += expected ? 1 : 0;
                ++checked;
            }
        }
    }

    // The table finds and misses alike.
    EXPECT_GT (found, checked / 20);
    EXPECT_LT (found, checked - checked / 20);

    // A few outcomes spelt out, so that the rule above is seen to hold what it should.
    const auto titled = [&] (const char* title) { Track t; t.path = "/q.wav"; t.identity.title = utf8 (title); return t; };
    EXPECT_TRUE (parseBpmFilter ("itle 99").matches (titled ("Title 9998")));
    EXPECT_TRUE (parseBpmFilter ("night drive").matches (titled ("Night\tDrive")));
    EXPECT_TRUE (parseBpmFilter ("kelvin").matches (titled ("\xe2\x84\xaa" "elvin")));
    EXPECT_TRUE (parseBpmFilter (utf8 ("\xe4\xba\xac")).matches (titled ("\xe6\x9d\xb1\xe4\xba\xac")));
    EXPECT_FALSE (parseBpmFilter ("title 9999").matches (titled ("Title 9998")));
    EXPECT_FALSE (parseBpmFilter ("cafe").matches (titled ("Caf\xc3\xa9")));
}

TEST (CanonicalText, ComposingInPlaceKeepsEveryPosition)
{
    const std::pair<std::u32string, std::u32string> cases[] = {
        { U"Cafe\u0301s", U"Caf\u00e9-s" },                             // the accent's place is saved
        { U"\u1112\u1161\u11ab!", U"\ud55c--!" },                      // 한 spelt in jamo
        { U"\u304b\u3099", U"\u304c-" },                                // が
        { U"\u0301a", U"\u0301a" },                                      // a mark with nothing before it stays
        { U"q\u0344", U"q\u0344" },                                      // composing would make it longer
        { U"\u2126 Ohm", U"\u03a9 Ohm" },                                // a singleton takes its composed form
    };

    for (const auto& [text, expected] : cases)
    {
        auto composed = text;
        SolvaranLibrary::composeInPlace (composed, U'-');
        EXPECT_TRUE (composed == expected) << juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
    }
}

TEST (BpmFilter, ListingFiltersCombineFolderGroupAndText)
{
    const auto all = parseBpmFilter ("");
    auto track = trackAt (120.0);
    EXPECT_FALSE (SolvaranLibrary::failsListingFilters (track, {}, {}, all));
    EXPECT_TRUE (SolvaranLibrary::failsListingFilters (track, { "/other" }, {}, all));
    EXPECT_TRUE (SolvaranLibrary::failsListingFilters (track, {}, { "g" }, all));
    EXPECT_TRUE (SolvaranLibrary::failsListingFilters (track, { "/music" }, { "__ungrouped__" }, parseBpmFilter ("bpm:99")));
    EXPECT_FALSE (SolvaranLibrary::failsListingFilters (track, { "/music" }, { "__ungrouped__" }, parseBpmFilter ("a.wav")));
}

TEST (FinderTags, ParsingAndFormatting)
{
    const auto tags = parseFinderTags ({ "Peak time\n6", "Warm up\n4", "Uncoloured\n0", "Peak time\n6", "", "\n3" }, 0);
    ASSERT_EQ (tags.size(), 3u);
    EXPECT_EQ (tags[0].colour, 6);
    EXPECT_EQ (tags[2].name, "Uncoloured");
    EXPECT_EQ (formatFinderTags (tags), "Peak time (Red), Warm up (Blue), Uncoloured");
    EXPECT_EQ (formatFinderTags ({ { "red", 6 } }), "red");
    EXPECT_EQ (formatFinderTags ({}), "");

    struct Legacy { juce::StringArray entries; int label; juce::String formatted; };

    for (const auto& c : { Legacy { { "Important" }, 7, "Important (Orange)" }, Legacy { {}, 7, "Orange" },
                           Legacy { {}, 9, "" }, Legacy { { "A\n2", "B" }, 5, "A (Green), B" },
                           Legacy { { "Name\n8" }, 0, "Name\n8" } })
        EXPECT_EQ (formatFinderTags (parseFinderTags (c.entries, c.label)), c.formatted);

    EXPECT_TRUE (readFinderTags (juce::File ("/")).empty());
}
