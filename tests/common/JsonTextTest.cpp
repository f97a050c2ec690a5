#include "support/StrictJson.h"
#include "support/TestSupport.h"
#include <zov_common/utilities/PluginJsonText.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

using solvaran::test::strictJsonProblem;

// The JSON text the program writes must be taken by any reader, whatever a user's text holds: a
// tag with a bell character, a name pasted with a line separator, an emoji, or bytes an older
// import stored half by half.

namespace
{
    const juce::String emoji = juce::String::fromUTF8 ("\xf0\x9f\x98\x80");   // U+1F600

    juce::String character (juce::juce_wchar c) { return juce::String::charToString (c); }

    juce::String bytes (const char* raw) { return juce::String::fromUTF8 (raw, (int) std::strlen (raw)); }

    /** Every text the tests write: each control character the framework can hold (a juce::String
        ends at U+0000), DEL, the two characters JSON escapes by name, the line and paragraph
        separators and a character beyond U+FFFF, each on its own between letters. */
    juce::StringArray awkwardTexts()
    {
        juce::StringArray texts;

        for (juce::juce_wchar c = 1; c < 0x20; ++c)
            texts.add ("a" + character (c) + "b");

        for (const juce::juce_wchar c : { (juce::juce_wchar) 0x7f, (juce::juce_wchar) '"', (juce::juce_wchar) '\\',
                                          (juce::juce_wchar) '/', (juce::juce_wchar) 0x2028, (juce::juce_wchar) 0x2029,
                                          (juce::juce_wchar) 0xe9 })
            texts.add ("a" + character (c) + "b");

        texts.add ("a" + emoji + "b");
        return texts;
    }

    /** Whether every escaped surrogate in the text has its partner next to it. */
    bool surrogateEscapesArePaired (const juce::String& json)
    {
        static const std::regex pair (R"(\\ud[89ab][0-9a-f]{2}\\ud[c-f][0-9a-f]{2})", std::regex::icase);
        static const std::regex half (R"(\\ud[89a-f][0-9a-f]{2})", std::regex::icase);
        const auto withoutPairs = std::regex_replace (json.toStdString(), pair, "");
        return ! std::regex_search (withoutPairs, half);
    }

    /** The text as a member name, a member value and an array element. */
    juce::var documentHolding (const juce::String& text)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty (juce::Identifier (text), text);
        object->setProperty ("list", juce::Array<juce::var> { text, 1 });
        return object;
    }

    const struct
    {
        const char* name;
        JsonTextLayout layout;
    } layouts[] = {
        { "stored files (one line, ASCII)", {} },
        { "stored rows (indented, ASCII)", { false } },
        { "listing (one line, UTF-8, 15 places)", { true, false, 15 } },
    };
}

TEST (JsonText, EveryCharacterOfATextIsWrittenSoThatAStrictReaderTakesItBackWhole)
{
    for (const auto& layout : layouts)
    {
        for (const auto& text : awkwardTexts())
        {
            SCOPED_TRACE (std::string (layout.name) + ", " + juce::String::toHexString ((int) text[1]).toStdString());
            const auto json = writeJsonText (documentHolding (text), layout.layout);
            EXPECT_EQ (strictJsonProblem (json), "") << json;

            // The program's own reader gives back the same text, as name and as value.
            juce::var read;
            ASSERT_TRUE (parseOutsideJson (json, read).wasOk()) << json;
            ASSERT_NE (read.getDynamicObject(), nullptr);
            EXPECT_EQ (read.getDynamicObject()->getProperties().getName (0).toString(), text);
            EXPECT_EQ (read[juce::Identifier (text)].toString(), text);
            EXPECT_EQ (read["list"][0].toString(), text);
        }
    }
}

TEST (JsonText, ATextThatIsNotUtf8IsWrittenRepairedWithoutALoneSurrogate)
{
    const auto replacement = character (0xfffd);
    const struct { juce::String text; juce::String repaired; } texts[] = {
        { bytes ("a\xed\xa0\xbd\xed\xb8\x80" "b"), "a" + emoji + "b" },   // a pair stored half by half
        { bytes ("a\xed\xa0\xbd" "b"), "a" + replacement + "b" },         // a high half alone
        { bytes ("a\xed\xb8\x80" "b"), "a" + replacement + "b" },         // a low half alone
        { bytes ("a\xff" "b"), "a" + replacement + "b" },                 // a byte that starts nothing
        { bytes ("a\xf0\x9f"), "a" + replacement + replacement },         // a cut-off character
    };

    for (const auto& layout : layouts)
    {
        for (const auto& t : texts)
        {
            SCOPED_TRACE (std::string (layout.name) + ", " + t.repaired.toStdString());
            const auto json = writeJsonText (juce::var (t.text), layout.layout);
            EXPECT_EQ (strictJsonProblem (json), "") << json;
            EXPECT_TRUE (surrogateEscapesArePaired (json)) << json;

            juce::var read;
            ASSERT_TRUE (parseOutsideJson ("[" + json + "]", read).wasOk()) << json;
            EXPECT_EQ (read[0].toString(), t.repaired);
        }
    }
}

TEST (JsonText, AValueWithoutAJsonFormIsWrittenAsNull)
{
    juce::var document (new juce::DynamicObject());
    document.getDynamicObject()->setProperty ("undefined", juce::var::undefined());
    document.getDynamicObject()->setProperty ("nan", std::nan (""));
    document.getDynamicObject()->setProperty ("infinity", std::numeric_limits<double>::infinity());
    document.getDynamicObject()->setProperty ("bytes", juce::var (juce::MemoryBlock ("ab", 2)));

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        const auto json = writeJsonText (document, layout.layout);
        EXPECT_EQ (strictJsonProblem (json), "") << json;
        EXPECT_EQ (json.removeCharacters (" \r\n"), R"({"undefined":null,"nan":null,"infinity":null,"bytes":null})");
    }
}

// Files, rows and reports written before keep their exact bytes wherever the framework's writer
// wrote JSON: only what it got wrong changes.
TEST (JsonText, TextsTheFrameworkWroteAsJsonKeepTheirBytes)
{
    juce::var document (new juce::DynamicObject());
    auto* object = document.getDynamicObject();
    object->setProperty ("format", "zov-solvaran-dj-mix");
    object->setProperty ("version", 1);
    object->setProperty ("name", "Caf" + character (0xe9) + " \"" + emoji + "\" \\ / \t\n");
    object->setProperty ("bpm", 123.456);
    object->setProperty ("whole", 2.0);
    object->setProperty ("big", (juce::int64) 1 << 40);
    object->setProperty ("on", true);
    object->setProperty ("none", juce::var());
    object->setProperty ("empty", juce::var (new juce::DynamicObject()));
    object->setProperty ("nothing", juce::Array<juce::var>());
    object->setProperty ("slots", juce::Array<juce::var> { 1, juce::var (new juce::DynamicObject()), "x", 0.1 });

    EXPECT_EQ (writeJsonText (document), juce::JSON::toString (document, true, 15));
    EXPECT_EQ (writeJsonText (document, { false }), juce::JSON::toString (document, false, 15));
}
