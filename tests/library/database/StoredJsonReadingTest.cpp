/*
 * Checks the listing's own JSON reading by writing raw texts into a library file and reading them
 * back through readLocalTracks, both at once and deferred. The broad test takes JUCE's parser as
 * its reference and flattens both results into strings, so that one comparison covers identity,
 * key evidence and level analysis. Other tests state their expected texts themselves, or drive
 * StoredJsonDocument directly. Rows are stored under their case number, and that number in the
 * path or file name leads from a listed track back to its case. JSON records are compared only
 * after resolveDeferredTrackFields has run.
 */
#include <gtest/gtest.h>

#include <zov_common/utilities/PluginJsonText.h>

#include "analysis/key/KeyEvidence.h"
#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackRow.h"
#include "library/database/SolvaranTrackWriter.h"
#include "model/records/WeightedLevelAnalysis.h"
#include "support/LibraryFixtures.h"

#include <cstring>
#include <random>
#include <regex>
#include <sqlite3.h>
#include <string>

using namespace solvaran::test;

// A listing reads each row's stored identity, key evidence and level analysis without the
// framework's JSON parser. Whatever the stored bytes hold, the records must come out exactly as
// the framework's parser and the records' readers make them: the same numbers to the last bit, the
// same texts, and the same partial records for damaged texts.
namespace
{
    /** What the listing read before: the column's text, the framework's parser, the reader of
        the record on the parsed value; texts that do not parse leave the record alone. */
    SolvaranLibrary::Track readWithFramework (const std::string& identity, const std::string& evidence, const std::string& level)
    {
        SolvaranLibrary::Track track;
        juce::String ignored;
        // Gives a void var for empty text and for text that does not parse, so the callers below
        // skip the record's reader and the record keeps its defaults.
        const auto parsed = [] (const std::string& bytes)
        {
            juce::var value;
            const auto text = textFromUntrustedUtf8 (bytes.data(), bytes.size());
            return text.isNotEmpty() && parseOutsideJson (text, value).wasOk() ? value : juce::var();
        };

        // The reader's result is dropped on purpose of comparison: a reader that stops halfway
        // leaves the fields it has already set, and the listing must end with that same partial
        // record.
        if (const auto v = parsed (identity); ! v.isVoid())
            TrackIdentity::fromJson (track.identity, v, ignored);
        if (const auto v = parsed (evidence); ! v.isVoid())
            keyAnalysisFromJson (track.keyAnalysis, v, ignored);
        if (const auto v = parsed (level); ! v.isVoid())
            levelAnalysisFromJson (track.levelAnalysis, v, ignored);

        return track;
    }

    // Comparing with == would accept 0.0 for -0.0 and reject a NaN against itself. The bits settle
    // both: 0.0 gives "0" and -0.0 gives "8000000000000000".
    std::string bitsOf (double value)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        return juce::String::toHexString ((juce::int64) bits).toStdString();
    }

    std::string bitsOf (const std::vector<double>& values)
    {
        std::string all;

        // The hex text has no fixed width, so the comma is needed to keep neighbouring values
        // apart. An empty list gives an empty string.
        for (const auto v : values)
            all += bitsOf (v) + ",";

        return all;
    }

    /** Every field of the three records, numbers by their bits. */
    std::string describeStoredRecords (const SolvaranLibrary::Track& track)
    {
        const auto& i = track.identity;
        std::string text = (i.artist + "|" + i.title + "|" + i.trackVersion + "|" + i.isrc + "|" + i.musicBrainzRecordingId + "|"
                            + i.musicBrainzReleaseId + "|").toStdString();

        for (const auto& [name, id] : i.providerIds)
            text += (name + "=" + id + ";").toStdString();

        const auto& k = track.keyAnalysis;
        // Labels such as "key", "bins" and "first" start new lines, so a failed comparison shows
        // which part of the record differs.
        text += "\nkey " + (k.algorithm + "|" + juce::String (k.algorithmVersion) + "|" + juce::String (k.version) + "|"
                            + k.featureExtractor + "|" + k.scopeModel + "|" + juce::String (k.octaveCount)).toStdString();
        text += "\nbins " + bitsOf (k.binFrequencies);
        text += "\nfirst " + bitsOf (k.firstHalf.analyzedSeconds) + " " + bitsOf (k.firstHalf.octaveNoteValues);
        text += "\nsecond " + bitsOf (k.secondHalf.analyzedSeconds) + " " + bitsOf (k.secondHalf.octaveNoteValues);

        for (const auto& s : k.temporalSegments)
            text += "\nsegment " + bitsOf (s.analyzedSeconds) + " " + bitsOf (s.octaveNoteValues);

        const auto& l = track.levelAnalysis;
        text += "\nlevel " + std::to_string ((int) l.contour) + " " + std::to_string (l.momentaryMeasurementCount);

        // These are doubles and go in by their bits, while the contour and the measurement count
        // above are whole numbers and can be written plainly.
        for (const auto v : { l.windowSeconds, l.hopSeconds, l.lowerPercentile, l.upperPercentile, l.absoluteGateDb,
                              l.distributionLevelDb, l.lowerPercentileLevelDb, l.upperPercentileLevelDb, l.integratedLufs })
            text += " " + bitsOf (v);

        // The framework prints an object read as text with its address, which differs per read.
        return std::regex_replace (text, std::regex ("Object ?0x[0-9a-fA-F]+"), "Object");
    }

    std::string jsonText (const juce::var& value)
    {
        // The second argument asks JUCE for a single line. The compact helper removes only blanks,
        // so line breaks would survive it and the searched member texts could fail to match.
        return juce::JSON::toString (value, true).toStdString();
    }

    /** Evidence as the scanner stores it, with values spread over many decades so that the
        framework's writer prints them with up to twenty decimals. */
    std::string writtenEvidence (unsigned seed)
    {
        // A fixed seed repeats the same numbers on each run of a build, so a failing case can be
        // reproduced. Different seeds give the table different values of the same shape.
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        SolvaranDetector::KeyAnalysis record;
        record.algorithm = "kv7-calibrated-quadrature";
        record.algorithmVersion = 1;
        record.version = 1;
        record.featureExtractor = "cqt";
        record.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        record.octaveCount = 1;

        // Each call draws twelve new numbers, one octave to match octaveCount 1, and moves the
        // generator on. Braced initialisers run left to right, so the values below are drawn
        // before the seconds beside them.
        const auto values = [&]
        {
            std::vector<double> v;

            // The exponent runs from 0 to -8 and then starts again: i = 8 scales by 1e-8, while i
            // = 9 is back at 1.
            for (int i = 0; i < 12; ++i)
                v.push_back (unit (random) * std::pow (10.0, -(double) (i % 9)));

            return v;
        };

        record.binFrequencies = values();
        record.firstHalf = { values(), 180.0 + unit (random) };
        // Keeps the length below a millionth of a second but not negative, so a very small number
        // is tested outside the value lists too.
        record.secondHalf = { values(), 1.0e-6 * unit (random) };
        record.temporalSegments.push_back ({ values(), 30.0 });
        return jsonText (keyAnalysisToJson (record));
    }

    /** Replaces the first occurrence of `from` in `text`, which must hold it. */
    std::string replaced (std::string text, const std::string& from, const std::string& to)
    {
        const auto at = text.find (from);

        // Without this check a case whose search text has gone missing would quietly test the
        // unedited record. The failure is recorded and the text returned, so the rest of the table
        // is still built.
        if (at == std::string::npos)
        {
            ADD_FAILURE() << "no " << from << " in " << text;
            return text;
        }

        text.replace (at, from.size(), to);
        return text;
    }

    /** The framework's text without the blanks it writes after colons and commas. */
    std::string compact (std::string text)
    {
        // Turns {"a": 1, "b": 2} into {"a":1,"b":2}. The search does not know about strings, so a
        // colon or comma followed by a blank inside a value would lose its blank too; texts passed
        // here must not contain one.
        for (const std::string blank : { ": ", ", " })
            for (auto at = text.find (blank); at != std::string::npos; at = text.find (blank, at + 1))
                text.erase (at + 1, 1);

        return text;
    }

    // Ends with a comma, so whatever is appended must begin with another member and close the
    // object.
    const std::string evidenceHead = R"({"format":"zov-solvaran-key-analysis","version":1,"algorithm":"a","algorithmVersion":1,)"
                                     R"("featureExtractor":"f","scopeModel":"kv7-first-second-half","octaveCount":1,)";

    /** Whole evidence of one octave whose first value is `number` as written. */
    std::string evidenceWith (const std::string& number)
    {
        // The number fills the first of twelve places in each of the three lists and also serves
        // as the first half's analyzedSeconds. One odd spelling is thus read both inside an array
        // and as a plain member.
        const std::string values = "[" + number + ",1,2,3,4,5,6,7,8,9,10,11]";
        return evidenceHead + R"("binFrequencies":)" + values + R"(,"firstHalf":{"analyzedSeconds":)" + number
             + R"(,"octaveNoteValues":)" + values + R"(},"secondHalf":{"analyzedSeconds":1,"octaveNoteValues":)" + values + "}}";
    }

    // Returns a complete level record with one member's value swapped for raw JSON text. The value
    // is inserted as given, so texts need their own quotes, and malformed ones such as "- 70" are
    // allowed.
    std::string levelWith (const std::string& member, const std::string& value)
    {
        std::string text = R"({"algorithm":"zov-weighted-level-analysis","version":1,"contour":"ecma-418","windowSeconds":0.4,)"
                           R"("hopSeconds":0.1,"lowerPercentile":0.1,"upperPercentile":0.95,"absoluteGateDb":-70,)"
                           R"("distributionLevelDb":-12.345678901234567,"lowerPercentileLevelDb":-20.1,"upperPercentileLevelDb":-8,)"
                           R"("integratedLufs":-9.5,"momentaryMeasurementCount":3500})";
        // The quotes and colon belong to the search text. Without them "lowerPercentile" could
        // also match "lowerPercentileLevelDb".
        const auto key = "\"" + member + "\":";
        const auto at = text.find (key);

        if (at == std::string::npos)
            return replaced (text, "{", "{" + key + value + ",");

        // The old value ends at the next comma or closing brace. That works because no value in
        // the fixed text above contains either; the brace serves the last member,
        // momentaryMeasurementCount.
        const auto end = text.find_first_of (",}", at + key.size());
        return text.substr (0, at + key.size()) + value + text.substr (end);
    }

    // The members are placed straight after the last fixed one, so they must be empty or begin
    // with a comma. The artist has outer and doubled blanks and the isrc is in lower case, so any
    // tidying must come out the same on both sides.
    std::string identityWith (const std::string& members)
    {
        return R"({"version":1,"artist":" Sigur  Rós ","title":"Hoppípolla","trackVersion":"","isrc":"is-abc1234",)"
               R"("musicBrainzRecordingId":"","musicBrainzReleaseId":"")" + members + "}";
    }

    // One row of the table. The name is only pointed to, so it must be a string literal or
    // something else that outlives the function building the table.
    struct StoredTexts
    {
        const char* name;
        std::string identity, evidence, level;
    };

    // Builds the table whose positions become file names in storeTexts. The first entry must stay
    // a complete, valid one, because the comparison test checks it before trusting the rest.
    std::vector<StoredTexts> storedTextCases()
    {
        const auto level = levelWith ("contour", "\"ecma-418\"");
        const auto identity = identityWith (R"(,"providerIds":{"beatport":"123"})");
        const auto written = writtenEvidence (1);
        // The edits below search for texts such as "algorithmVersion":1 without a blank, so they
        // work on this compact form and not on the framework's own spacing.
        const auto evidence = compact (written);

        // No outcome is written down here, since the comparison takes it from JUCE. Strings with a
        // NUL are given a length, such as 6 for "cqt" with its quotes and the NUL, because they
        // would otherwise end at it. 4294967297 is 2^32 + 1, which becomes 1 if cut to 32 bits and
        // could then pass as a valid version.
        std::vector<StoredTexts> cases = {
            { "written by the framework", identity, written, level },
            { "written by the framework, without blanks", identity, evidence, level },
            { "written by the framework, other values", identity, writtenEvidence (2), level },
            { "written by the framework, more values", identity, writtenEvidence (3), level },
            { "empty texts", "", "", "" },
            { "white space only", " \n", "\t", " " },
            { "a bare number", "42", "1.5", "\"text\"" },
            { "arrays at the root", "[]", "[1,2]", "[{}]" },
            { "truncated", identity.substr (0, 40), evidence.substr (0, evidence.size() / 2), level.substr (0, 30) },
            { "trailing text after the record", identity + " trailing", evidence + "}", level + ",{" },
            { "a trailing comma", replaced (identity, "}}", "},}"), replaced (evidence, "]}", ",]}"), replaced (level, "}", ",}") },
            { "single quotes", replaced (identity, "\"title\"", "'title'"), replaced (evidence, "\"algorithm\"", "'algorithm'"), level },
            { "leading zeros and a spaced minus", identity, evidenceWith ("007"), levelWith ("absoluteGateDb", "- 70") },
            { "an empty member name", identity + "", replaced (evidence, "{", "{\"\":1,"), replaced (level, "{", "{\"\":null,") },
            { "escaped NUL", identityWith (R"(,"providerIds":{"a\u0000b":"1"})"), replaced (evidence, "\"cqt\"", "\"cqt\\u0000\""), level },
            { "invalid UTF-8 and NUL bytes", replaced (identity, "Sigur", "Si\xff\xfegur"), replaced (evidence, "\"cqt\"", std::string ("\"cqt\0\"", 6)),
              replaced (level, "-70", std::string ("-70\0", 4)) },
            { "unicode escapes",
              identityWith (R"(,"title2":"x","providerIds":{"b\u00e9atport":"\u6771\u4eac"})"),
              replaced (evidence, "\"cqt\"", R"("c\u0071t\n\t\"\/\\")"), level },
            { "raw characters of four bytes", identityWith (",\"providerIds\":{\"emoji\":\"\xf0\x9f\x98\x80\"}"), evidence, level },
            { "repeated member names",
              identityWith (R"(,"providerIds":{"Beatport":"1","beatport":"2","Beatport":"3","Discogs":"","discogs":"9"},"artist":"Later")"),
              replaced (evidence, "{", R"({"format":"other",)"), replaced (level, "{", R"({"version":2,)") },
            { "numbers, texts and null where others are expected",
              identityWith (R"(,"providerIds":{"a":123,"b":1.5,"c":true,"d":null,"e":-2147483648,"f":4294967296})"),
              replaced (replaced (evidence, "\"algorithmVersion\":1", "\"algorithmVersion\":\"1\""), "\"version\":1", "\"version\":1.0"),
              levelWith ("version", "\"1\"") },
            { "objects where texts are expected", identityWith (R"(,"providerIds":{"a":{"b":1}})"),
              replaced (evidence, "\"featureExtractor\":\"cqt\"", "\"featureExtractor\":{\"x\":[1]}"), levelWith ("contour", "[\"ecma-418\"]") },
            { "identity versions", replaced (identity, "\"version\":1", "\"version\":1.0"), evidence,
              levelWith ("version", "4294967297") },
            { "identity version as text", replaced (identity, "\"version\":1", "\"version\":\"1\""), evidence,
              levelWith ("momentaryMeasurementCount", "4294967297") },
            { "provider ids missing", identityWith (""), replaced (evidence, "\"temporalSegments\"", "\"other\""),
              levelWith ("integratedLufs", "null") },
            { "temporal segments of the wrong kind", identity, replaced (evidence, "\"temporalSegments\":[", "\"temporalSegments\":null,\"x\":["),
              levelWith ("windowSeconds", "\"0.4\"") },
            { "a segment that fails after complete halves", identity, replaced (evidence, "\"temporalSegments\":[{", "\"temporalSegments\":[{\"analyzedSeconds\":-1,"),
              levelWith ("lowerPercentile", "true") },
            { "a level record missing a member", identity, evidence,
              replaced (level, "\"hopSeconds\":0.1,", "") },
            { "deep nesting", std::string (300, '[') + std::string (300, ']'), std::string (250, '[') + std::string (250, ']'), level },
            { "an integer longer than 64 bits", identity, evidenceWith ("12345678901234567890"), levelWith ("absoluteGateDb", "-123456789012345678") },
        };

        // Numbers at the edges of what the framework's number reader does.
        const char* const numbers[] = {
            "0", "-0", "0.0", "-0.0", "1E5", "1e+5", "2.5e-3", "1.0e-5", "0.00001234567890123456", "0.0001234567890123456789",
            "0.000000000000000000012345", "123456789012345678.5", "123456789012345678", "1234567890.12345678901234",
            "2147483647", "2147483648", "-2147483648", "-2147483649", "9007199254740993", "999999999999999999",
            "1e-307", "1e-308", "1e-309", "5e-324", "1e-320", "0.1e-307", "1e308", "1.7976931348623157e308", "1e309", "1e400",
            "1e-400", "1e0009", "4.9406564584124654e-324", "2.2250738585072011e-308", "0.30000000000000004", "1.00000000000000011102230246251565404236316680908203125",
        };

        // Evidence gets the number as written, the level record gets it behind a minus, so "-0"
        // becomes the malformed "--0". 9007199254740993 is 2^53 + 1, which no double holds
        // exactly, and 1e309 exceeds the largest double, so rounding and overflow have to agree as
        // well.
        for (const auto* number : numbers)
            cases.push_back ({ number, identity, evidenceWith (number), levelWith ("distributionLevelDb", std::string ("-") + number) });

        return cases;
    }

    /** A library whose rows hold the given stored texts, byte for byte. */
    void storeTexts (const juce::File& file, const std::vector<StoredTexts>& cases)
    {
        std::vector<SolvaranLibrary::Track> tracks;

        for (size_t i = 0; i < cases.size(); ++i)
            tracks.push_back (makeLibraryTrack ("/music/stored/" + juce::String ((int) i) + ".wav"));

        // ASSERT macros return from this helper only, not from the test that called it. After a
        // failure here the test goes on until its own checks on the listing stop it.
        ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, tracks).succeeded());

        // The rows come from the library's writer, but the three texts go in through SQLite
        // directly, so that damaged JSON, invalid UTF-8 and NUL bytes reach the columns without
        // passing through a record or a juce::String.
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &db), SQLITE_OK);
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ (sqlite3_prepare_v2 (db, "update tracks set identity_json=?,key_analysis=?,level_analysis=? where path=?", -1, &update, nullptr),
                   SQLITE_OK);

        for (size_t i = 0; i < cases.size(); ++i)
        {
            const auto bind = [update] (int index, const std::string& text)
            {
                // The explicit length keeps bytes after a NUL, where -1 would stop at it.
                // SQLITE_TRANSIENT makes SQLite take its own copy, and an empty string is stored
                // as empty text, not as NULL.
                sqlite3_bind_text (update, index, text.data(), (int) text.size(), SQLITE_TRANSIENT);
            };

            bind (1, cases[i].identity);
            bind (2, cases[i].evidence);
            bind (3, cases[i].level);
            // Must spell the path exactly as the upsert loop above does. An UPDATE that matches no
            // row still ends in SQLITE_DONE, so the check below would not notice a difference.
            const std::string path = "/music/stored/" + std::to_string (i) + ".wav";
            sqlite3_bind_text (update, 4, path.data(), (int) path.size(), SQLITE_TRANSIENT);
            EXPECT_EQ (sqlite3_step (update), SQLITE_DONE) << cases[i].name << ": " << sqlite3_errmsg (db);
            // A stepped statement has to be reset before new values can be bound to it for the
            // next row.
            sqlite3_reset (update);
        }

        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one open.
        sqlite3_finalize (update);
        sqlite3_close (db);
    }

    // Turns "17.wav" into 17. It depends on the stored file name still being the numbered one, so
    // it does not suit a test that overwrites file_name.
    int caseIndexOf (const SolvaranLibrary::Track& track)
    {
        return track.fileName.upToFirstOccurrenceOf (".", false, false).getIntValue();
    }
}

TEST (StoredJsonReading, ListedRecordsEqualWhatTheFrameworksParserReadsFromTheSameBytes)
{
    TempFolder folder;
    const auto file = folder.file ("library.sqlite");
    const auto cases = storedTextCases();
    storeTexts (file, cases);

    // The framework-written texts must really give complete records, or the comparison proves little.
    ASSERT_TRUE (SolvaranDetector::KeyAnalysis::hasCompleteEvidence (readWithFramework ("", cases[0].evidence, "").keyAnalysis));
    // Only the first case is checked this way; for the others a partial or empty record may be the
    // right answer.
    ASSERT_TRUE (isValidLevelAnalysis (readWithFramework ("", "", cases[0].level).levelAnalysis));

    SolvaranLibrary::Query query;
    query.databasePath = file.getFullPathName();

    for (const auto reading : { StoredJsonReading::read, StoredJsonReading::deferred })
    {
        // The same rows are listed whole and in three slices, and neither the number of tracks nor
        // their records may depend on it.
        for (const int slices : { 1, 3 })
        {
            auto listed = SolvaranLibrary::readLocalTracks (query, reading, slices);
            ASSERT_TRUE (listed.error.isEmpty()) << listed.error;
            // The loop below visits only tracks that were listed, so a dropped row would go
            // unnoticed without this count.
            ASSERT_EQ (listed.tracks.size(), cases.size());

            for (auto& track : listed.tracks)
            {
                // Called in both modes: it completes a deferred track, and on one already read it
                // must leave the records equal to the reference.
                resolveDeferredTrackFields (track);
                // The case is found by file name and not by position, so the test does not depend
                // on the order of the listing.
                const auto& c = cases[(size_t) caseIndexOf (track)];
                SCOPED_TRACE (c.name);
                EXPECT_EQ (describeStoredRecords (track), describeStoredRecords (readWithFramework (c.identity, c.evidence, c.level)));
            }
        }
    }
}

TEST (StoredJsonReading, TheFastReaderDeclinesWhatItCannotAnswerForExactly)
{
    // Each of these is read, but by the framework: the fast parse does not claim it.
    const std::string unsure[] = {
        "{'a':1}", "{\"a\":1,}", std::string ("{\"a\":\"\xff\"}"), std::string ("{\"a\":1}\0", 8), "{\"a\":007}",
    };

    // One document serves all the parses below, so each parse must stand on its own and not be
    // swayed by what an earlier text left behind.
    StoredJsonDocument document;

    for (const auto& text : unsure)
        EXPECT_EQ (document.parse (text.data(), text.size()), StoredJsonDocument::Parse::unsure) << text;

    // These the framework refuses as well: nothing is read from them.
    const std::string refused[] = { "42", "\"text\"", "{\"\":1}", "{\"a\":\"\\u0000\"}", std::string (300, '[') + std::string (300, ']') };

    for (const auto& text : refused)
        EXPECT_EQ (document.parse (text.data(), text.size()), StoredJsonDocument::Parse::refused) << text;

    // An object asked for as text is printed by the framework with its address: handed back.
    const std::string object = "{\"a\":{\"b\":1},\"c\":[1]}";
    ASSERT_EQ (document.parse (object.data(), object.size()), StoredJsonDocument::Parse::parsed);
    EXPECT_FALSE (document.needsFramework());
    // An array read as a number is simply 0.0 and needs no help, which the unchanged flag on the
    // next line confirms.
    EXPECT_EQ (document.root()["c"].toDouble(), 0.0);
    EXPECT_FALSE (document.needsFramework());
    // Called for its effect alone: asking for an object's text is what raises the flag, so the
    // flag can only be judged after the values have been read.
    document.root()["a"].toString();
    EXPECT_TRUE (document.needsFramework());

    // Escaped surrogates are decoded before parsing, by the rule every JSON reader follows.
    const std::string pair = "{\"a\":\"\\ud83d\\ude00 \\ud83d\"}";
    // The halves d83d and de00 combine to 0x10000 + (0x3d << 10) + 0x200 = U+1F600. The second
    // d83d has no partner and becomes the replacement character U+FFFD.
    ASSERT_EQ (document.parse (pair.data(), pair.size()), StoredJsonDocument::Parse::parsed);
    EXPECT_EQ (document.root()["a"].toString(), juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80 \xef\xbf\xbd")));
}

// Beyond what the framework's parser made of them: escaped surrogates read as the character they
// encode (the framework split each pair into two halves that are not UTF-8), and an object or
// array where text belongs reads as no text (the framework printed its memory address).
TEST (StoredJsonReading, ListedTextsHoldTheCharactersTheStoredTextEncodes)
{
    // The bytes are wrapped in CharPointer_UTF8 because a juce::String made from a plain char
    // pointer expects ASCII.
    const juce::String emoji = juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80");
    const juce::String headphones = juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa7");
    const juce::String replacement = juce::CharPointer_UTF8 ("\xef\xbf\xbd");

    TrackIdentity written;
    written.title = "Emoji " + emoji + " Title";
    written.artist = "DJ " + headphones;
    written.providerIds = { { "emoji", emoji } };

    // The title is raw JSON, quotes included, so a case can also put an object or an array in its
    // place.
    const auto withTitle = [] (const std::string& title)
    {
        return R"({"version":1,"artist":"A","title":)" + title + R"(,"providerIds":{}})";
    };

    const struct { const char* name; std::string identity; juce::String title, artist, provider; } cases[] = {
        { "written by the framework's JSON writer", jsonText (written.toJson()), written.title, written.artist, emoji },
        { "written without blanks", compact (jsonText (written.toJson())), written.title, written.artist, emoji },
        { "the character itself", withTitle ("\"Emoji \xf0\x9f\x98\x80 Title\""), written.title, "A", {} },
        { "a high half alone", withTitle (R"("x\ud83d y")"), "x" + replacement + " y", "A", {} },
        { "a low half alone", withTitle (R"("\ude00")"), replacement, "A", {} },
        { "upper-case digits, then another escape", withTitle (R"("\uD83D\uDE00\u00e9")"), emoji + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), "A", {} },
        { "an object as the title", withTitle (R"({"b":1})"), {}, "A", {} },
        { "an array as the title", withTitle (R"([1,"x"])"), {}, "A", {} },
        // Not strict JSON: the framework's parser reads it, with the same decoding.
        { "a trailing comma, escaped pair", R"({"version":1,"title":"\ud83d\ude00","artist":{"x":[]},"providerIds":{},})", emoji, {}, {} },
    };

    std::vector<StoredTexts> stored;

    // Only the identity matters here, so evidence and level stay empty and leave their records
    // alone.
    for (const auto& c : cases)
        stored.push_back ({ c.name, c.identity, "", "" });

    TempFolder folder;
    const auto file = folder.file ("library.sqlite");
    storeTexts (file, stored);

    SolvaranLibrary::Query query;
    query.databasePath = file.getFullPathName();

    for (const auto reading : { StoredJsonReading::read, StoredJsonReading::deferred })
    {
        auto listed = SolvaranLibrary::readLocalTracks (query, reading, 1);
        ASSERT_TRUE (listed.error.isEmpty()) << listed.error;
        ASSERT_EQ (listed.tracks.size(), std::size (cases));

        for (auto& track : listed.tracks)
        {
            resolveDeferredTrackFields (track);
            const auto& c = cases[(size_t) caseIndexOf (track)];
            SCOPED_TRACE (c.name);
            EXPECT_EQ (track.identity.title, c.title);
            EXPECT_EQ (track.identity.artist, c.artist);
            EXPECT_EQ (track.identity.providerId ("emoji"), c.provider);
            // Comparing texts alone might let through a wrongly encoded title that equals an
            // equally wrong expectation, so the encoding is checked by itself.
            EXPECT_TRUE (isValidUtf8Text (track.identity.title));
        }
    }
}

// Imports of earlier versions stored a character beyond U+FFFF in plain columns as its two UTF-16
// halves, each encoded on its own. Listed, such a pair is the character again.
TEST (StoredJsonReading, PlainColumnsWithACharacterStoredHalfByHalfListItWhole)
{
    // The character is U+1F600. Its UTF-16 halves D83D and DE00, each encoded as three bytes, give
    // ED A0 BD and ED B8 80: six bytes where proper UTF-8 has four.
    const std::string emojiBytes = "\xf0\x9f\x98\x80";
    const std::string halvesBytes = "\xed\xa0\xbd\xed\xb8\x80";
    const juce::String emoji = juce::CharPointer_UTF8 (emojiBytes.c_str());
    const juce::String replacement = juce::CharPointer_UTF8 ("\xef\xbf\xbd");

    // Only a high half directly followed by a low one is joined; in the reverse order each becomes
    // a replacement character. The three bytes of a lone half yield one U+FFFD, not three.
    const struct { const char* name; std::string stored; juce::String listed; } cases[] = {
        { "a pair stored half by half", "Set " + halvesBytes + ".wav", "Set " + emoji + ".wav" },
        { "the character itself", "Set " + emojiBytes + ".wav", "Set " + emoji + ".wav" },
        { "a high half alone", "x\xed\xa0\xbd.wav", "x" + replacement + ".wav" },
        { "a low half before its high half", "\xed\xb8\x80\xed\xa0\xbd", replacement + replacement },
        { "a byte that starts nothing", "a\xff.wav", "a" + replacement + ".wav" },
    };

    TempFolder folder;
    const auto file = folder.file ("library.sqlite");
    std::vector<SolvaranLibrary::Track> tracks;

    for (size_t i = 0; i < std::size (cases); ++i)
        tracks.push_back (makeLibraryTrack ("/music/stored/" + juce::String ((int) i) + ".wav"));

    ASSERT_TRUE (SolvaranLibrary::upsertTracks (file, tracks).succeeded());

    {
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &db), SQLITE_OK);
        // A failed ASSERT leaves only this lambda, so later statements still run and report their
        // own failures.
        const auto run = [db] (const char* sql, const std::vector<std::string>& values)
        {
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ (sqlite3_prepare_v2 (db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg (db);

            // SQLite counts parameters from 1, hence the shift from the vector's index.
            for (size_t i = 0; i < values.size(); ++i)
                sqlite3_bind_text (statement, (int) i + 1, values[i].data(), (int) values[i].size(), SQLITE_TRANSIENT);

            EXPECT_EQ (sqlite3_step (statement), SQLITE_DONE) << sql << ": " << sqlite3_errmsg (db);
            sqlite3_finalize (statement);
        };

        // ?1 appears twice, so both plain columns receive the same bytes from one binding. The
        // path column is left alone, as it is what identifies the case later.
        for (size_t i = 0; i < std::size (cases); ++i)
            run ("update tracks set file_name=?1,parent_path=?1 where path=?2",
                 { cases[i].stored, "/music/stored/" + std::to_string (i) + ".wav" });

        // The group's name carries the split character too, so a name that reaches the track from
        // another table is checked as well.
        run ("insert into library_groups (id,name,sort_order) values ('g1',?,0)", { "Warm-up " + halvesBytes });
        run ("insert into track_group_membership (path,group_id) values ('/music/stored/0.wav','g1')", {});
        sqlite3_close (db);
    }

    SolvaranLibrary::Query query;
    query.databasePath = file.getFullPathName();

    // Nothing is resolved here before the checks, so plain columns have to be right as soon as the
    // listing returns, in deferred mode too.
    for (const auto reading : { StoredJsonReading::read, StoredJsonReading::deferred })
    {
        const auto listed = SolvaranLibrary::readLocalTracks (query, reading, 1);
        ASSERT_TRUE (listed.error.isEmpty()) << listed.error;
        ASSERT_EQ (listed.tracks.size(), std::size (cases));

        for (const auto& track : listed.tracks)
        {
            // The number is taken from the path, because file_name now holds the text under test.
            const auto index = juce::File (track.path).getFileNameWithoutExtension().getIntValue();
            const auto& c = cases[(size_t) index];
            SCOPED_TRACE (c.name);
            EXPECT_EQ (track.fileName, c.listed);
            EXPECT_EQ (track.parentPath, c.listed);
            // Only track 0 was put into the group, so the others must list an empty group name.
            EXPECT_EQ (track.group, index == 0 ? "Warm-up " + emoji : juce::String());
        }
    }
}
