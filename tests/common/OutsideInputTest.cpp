#include "support/TestSupport.h"

#include <zov_common/utilities/PluginJsonText.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using solvaran::test::ScopedWorkingFolder;
using solvaran::test::TempFolder;

// Texts and paths from outside the program: deep nesting, pipes and devices are refused before the
// framework's recursive parsers or blocking reads see them.

namespace
{
    juce::String repeated (const char* piece, int times)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < times; ++i)
            out << piece;
        return out.toUTF8();
    }

    juce::String nestedJson (int depth)   { return repeated ("[", depth) + repeated ("]", depth); }
    juce::String nestedXml (int depth)    { return repeated ("<a>", depth) + repeated ("</a>", depth); }

    juce::File makeFifo (const juce::File& file)
    {
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        return file;
    }

    juce::ArgumentList argsOf (const juce::StringArray& items)
    {
        return juce::ArgumentList ("app", items);
    }
}

TEST (OutsideText, JsonNestingBeyondTheLimitIsRefusedBeforeParsing)
{
    const struct { juce::String text; bool accepted; } cases[] = {
        { nestedJson (maxOutsideTextNesting), true },
        { nestedJson (maxOutsideTextNesting + 1), false },
        { nestedJson (100000), false },                     // overflowed the parser's stack
        { repeated ("{\"a\":", 100000), false },            // unterminated objects count as they open
        { "[\"" + repeated ("[", 1000) + "\"]", true },     // brackets inside a string are text
        { "[\"\\\"[[[\", " + nestedJson (3) + "]", true },  // an escaped quote does not end the string
        { "[1, 2", false },                                 // not JSON at all
    };

    for (const auto& c : cases)
    {
        juce::var parsed;
        const auto result = parseOutsideJson (c.text, parsed);
        EXPECT_EQ (result.wasOk(), c.accepted) << c.text.substring (0, 40);

        if (! c.accepted && c.text.startsWith ("[["))
        {
            EXPECT_EQ (result.getErrorMessage(), "JSON text nests deeper than 256 levels");
        }
    }
}

// Long integer and exponent digit runs overflowed the framework's number reader (a fraction's
// digits are read as a double and may run on: stored evidence has them); many members made its object reader
// quadratic; a double quote inside a single-quoted string hid the brackets after it.
TEST (OutsideText, JsonNumbersMembersAndQuotesAreBoundedBeforeParsing)
{
    const auto members = [] (int count)
    {
        juce::MemoryOutputStream out;
        out << "{";
        for (int i = 0; i < count; ++i)
            out << (i > 0 ? "," : "") << "\"k" << i << "\":1";
        out << "}";
        return out.toUTF8();
    };

    const juce::String digits ("a number has more digits than a 64-bit integer or a double exponent can hold");
    const struct { juce::String text; const char* refusal; } cases[] = {
        { "[123456789012345678, -123456789012345678, 0.123456789012345678]", nullptr },
        { "[1234567890123456789012]", digits.toRawUTF8() },
        { "[-1234567890123456789]", digits.toRawUTF8() },
        { "[1.5e9999, 2E-1234, 3e+0001]", nullptr },
        { "[1e999999999]", digits.toRawUTF8() },
        { "[1.0E+12345]", digits.toRawUTF8() },
        { "[0.0000000000000000000001, 0.00009052854655650392, -1.12345678901234567890123456789]", nullptr },
        { "[1234567890123456789012.5]", digits.toRawUTF8() },
        { "[\"1234567890123456789012\", '99999999999999999999']", nullptr },  // digits in strings are text
        { members (maxOutsideJsonMembers), nullptr },
        { members (maxOutsideJsonMembers + 1), "a JSON object has more than 10000 members" },
        { "[" + members (3) + "," + members (maxOutsideJsonMembers) + "]", nullptr },      // counted per object
        { "['\"', " + nestedJson (100000) + "]", "JSON text nests deeper than 256 levels" },
        { "['\"', 12345678901234567890123]", digits.toRawUTF8() },
    };

    for (const auto& c : cases)
    {
        juce::var parsed;
        const auto result = parseOutsideJson (c.text, parsed);
        EXPECT_EQ (result.wasOk(), c.refusal == nullptr) << c.text.substring (0, 60) << ": " << result.getErrorMessage();

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.getErrorMessage(), c.refusal) << c.text.substring (0, 60);
            EXPECT_TRUE (parsed.isVoid());
        }
    }
}

// Bytes become text only as UTF-8: the framework overran its buffers on malformed sequences.
TEST (OutsideText, Utf8IsCheckedBeforeBytesBecomeText)
{
    const struct { std::string bytes; size_t validPrefix; bool strict; const char* replaced; } cases[] = {
        { "plain", 5, true, "plain" },
        { "D\xc3\xa9j\xc3\xa0", 6, true, "D\xc3\xa9j\xc3\xa0" },
        { "D\xe9j\xe0 vu", 1, false, "D\xef\xbf\xbdj\xef\xbf\xbd vu" },                       // Latin-1
        { "\xc0\xaf", 0, false, "\xef\xbf\xbd\xef\xbf\xbd" },                                   // overlong "/"
        { "a\xed\xa0\x80", 1, false, "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },                 // a surrogate
        { "\xf4\x90\x80\x80", 0, false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // above U+10FFFF
        { "ab\xe2\x82", 2, false, "ab\xef\xbf\xbd\xef\xbf\xbd" },                               // cut short
        { std::string ("a\0b", 3), 3, false, "a" },                                              // NUL ends the text
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (validUtf8Prefix (c.bytes.data(), c.bytes.size()), c.validPrefix) << c.bytes;

        juce::String strict ("untouched");
        EXPECT_EQ (decodeStrictUtf8 (c.bytes.data(), c.bytes.size(), strict), c.strict) << c.bytes;

        const auto replaced = textFromUntrustedUtf8 (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (replaced, juce::String::fromUTF8 (c.replaced)) << c.bytes;
        EXPECT_EQ (juce::String (replaced), replaced) << "the text copies safely";
    }

    // An outside JSON file is read only when its bytes are UTF-8.
    TempFolder folder;
    const auto file = folder.file ("latin1.json");
    const std::string latin1 ("[\"D\xe9j\xe0 vu.mp3\"]");
    ASSERT_TRUE (file.replaceWithData (latin1.data(), latin1.size()));
    juce::var parsed;
    EXPECT_EQ (readOutsideJsonFile (file, parsed).getErrorMessage(), file.getFullPathName() + " is not UTF-8 text");
}

// The framework's JSON writer escapes a character beyond U+FFFF as a surrogate pair; its parser
// would keep each half as a character of its own, which is not UTF-8.
TEST (OutsideText, EscapedSurrogatePairsReadAsTheirCharacterAndLoneHalvesAsReplacement)
{
    const juce::String emoji = juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80");
    const juce::String replacement = juce::CharPointer_UTF8 ("\xef\xbf\xbd");

    const struct { const char* json; juce::String text; } cases[] = {
        { R"(["Emoji \ud83d\ude00 Title"])", "Emoji " + emoji + " Title" },
        { R"(["\uD83D\uDE00"])", emoji },                                             // upper-case digits
        { R"(["\ud83c\udfa7\ud83d\ude00"])", juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa7\xf0\x9f\x98\x80") },
        { R"(['\ud83d\ude00'])", emoji },                                             // the parser takes single quotes too
        { R"(["a\ud83db"])", "a" + replacement + "b" },                                // a high half alone
        { R"(["\ude00\ud83d"])", replacement + replacement },                         // the halves the wrong way round
        { R"(["\ud83d\u0041"])", replacement + "A" },                                 // a high half before another escape
        { R"(["\ud83d"])", replacement },                                              // at the end of the text
        { R"(["\\ud83d\ude00"])", "\\ud83d" + replacement },                        // an escaped backslash, then a low half alone
        { R"(["\"\ud83d\ude00\""])", "\"" + emoji + "\"" },
        { R"(["caf\u00e9 \u266a"])", juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x99\xaa") },   // other escapes as before
        { "[\"\xf0\x9f\x98\x80\"]", emoji },                                            // the character itself
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        juce::var parsed;
        ASSERT_TRUE (parseOutsideJson (juce::CharPointer_UTF8 (c.json), parsed).wasOk());
        const auto text = parsed[0].toString();
        EXPECT_EQ (text, c.text);
        EXPECT_TRUE (isValidUtf8Text (text));
    }

    // A text made of UTF-16 halves holds each as three bytes that are not UTF-8: repaired, a pair
    // becomes its character and a half alone U+FFFD.
    const auto bytes = [] (const char* raw) { return juce::String::fromUTF8 (raw, (int) std::strlen (raw)); };
    const struct { juce::String text; juce::String repaired; } texts[] = {
        { bytes ("a\xed\xa0\xbd\xed\xb8\x80" "b"), "a" + emoji + "b" },
        { bytes ("\xed\xa0\xbd"), replacement },
        { bytes ("\xed\xb8\x80\xed\xa0\xbd!"), replacement + replacement + "!" },
        { bytes ("D\xe9j\xe0"), "D" + replacement + "j" + replacement },
        { "Emoji " + emoji, "Emoji " + emoji },
    };

    for (const auto& t : texts)
    {
        EXPECT_EQ (isValidUtf8Text (t.text), t.text == t.repaired);
        EXPECT_EQ (repairedUtf8Text (t.text), t.repaired);
    }

    // Member names decode as well, and what the framework writes reads back as it was.
    juce::var parsed;
    ASSERT_TRUE (parseOutsideJson (R"({"\ud83c\udfa7":1})", parsed).wasOk());
    EXPECT_TRUE (parsed.hasProperty (juce::Identifier (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa7")))));

    auto* object = new juce::DynamicObject();
    object->setProperty ("title", "DJ " + emoji);
    const auto written = juce::JSON::toString (juce::var (object), true);
    EXPECT_TRUE (written.containsIgnoreCase ("\\ud83d\\ude00")) << written;   // the stored form stays as it is
    ASSERT_TRUE (parseOutsideJson (written, parsed).wasOk());
    EXPECT_EQ (parsed["title"].toString(), "DJ " + emoji);
}

TEST (OutsideText, XmlNestingBeyondTheLimitIsRefusedBeforeParsing)
{
    const struct { juce::String text; bool accepted; } cases[] = {
        { nestedXml (maxOutsideTextNesting), true },
        { nestedXml (maxOutsideTextNesting + 1), false },
        { nestedXml (200000), false },                                        // overflowed the parser's stack
        { "<?xml version=\"1.0\"?><r>" + repeated ("<e/>", 100000) + "</r>", true }, // wide, not deep
        { "<r a=\"<b><c>\"><!-- <d><d><d> --><![CDATA[<x><x>]]></r>", true },
        { "<r>" + repeated ("<!-- <a> -->", 500) + "</r>", true },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto element = parseOutsideXml (c.text, error);
        EXPECT_EQ (element != nullptr, c.accepted) << c.text.substring (0, 40) << " " << error;

        if (! c.accepted)
        {
            EXPECT_EQ (error, "XML text nests deeper than 256 levels");
        }
    }

    // A flood of attribute names, each kept in the framework's global pool, is refused too.
    const auto attributes = [] (int count)
    {
        juce::MemoryOutputStream out;
        out << "<r";
        for (int i = 0; i < count; ++i)
            out << " a" << i << "=\"1\"";
        out << "/>";
        return out.toUTF8();
    };

    for (const auto& [count, accepted] : { std::pair<int, bool> { maxOutsideXmlAttributes, true },
                                           { maxOutsideXmlAttributes + 1, false }, { 200000, false } })
    {
        juce::String error;
        EXPECT_EQ (parseOutsideXml (attributes (count), error) != nullptr, accepted) << count;

        if (! accepted)
        {
            EXPECT_EQ (error, "XML element has more than 4096 attributes");
        }
    }

    const auto shape = measureXmlShape ("<a><b/><c x='>' y=\"=\"><d></d></c></a>", 37, 10, 10);
    EXPECT_EQ (shape.depth, 3);
    EXPECT_EQ (shape.attributes, 2);
}

TEST (OutsideText, OnlyRegularFilesAreReadFollowingLinks)
{
    TempFolder folder;
    folder.file ("list.json").replaceWithText (R"(["a.wav"])");
    folder.file ("list.json").createSymbolicLink (folder.file ("link.json"), true);
    folder.file ("gone.json").createSymbolicLink (folder.file ("dangling.json"), true);
    makeFifo (folder.file ("pipe.json"));
    folder.file ("folder.json").createDirectory();

    const std::pair<const char*, bool> cases[] = {
        { "list.json", true }, { "link.json", true }, { "dangling.json", false },
        { "pipe.json", false }, { "folder.json", false }, { "missing.json", false },
    };

    for (const auto& [name, regular] : cases)
    {
        const auto file = folder.file (name);
        EXPECT_EQ (isRegularFile (file), regular) << name;

        juce::var parsed;
        const auto read = readOutsideJsonFile (file, parsed);
        EXPECT_EQ (read.wasOk(), regular) << name;

        if (! regular)
        {
            EXPECT_EQ (read.getErrorMessage(), "File not found: " + file.getFullPathName()) << name;
        }
    }

    EXPECT_FALSE (isRegularFile (juce::File ("/dev/null")));
}

TEST (OutsideText, HostileInputListsAddNothingAndNeverBlock)
{
    TempFolder folder;
    ScopedWorkingFolder cwd (folder.path());
    makeFifo (folder.file ("pipe.json"));
    folder.file ("deep.json").replaceWithText (nestedJson (100000));
    folder.file ("digits.json").replaceWithText ("[\"b.wav\", 1234567890123456789012]");
    folder.file ("exponent.json").replaceWithText ("{\"b.wav\": 1e999999999}");

    for (const auto* list : { "pipe.json", "deep.json", "digits.json", "exponent.json" })
    {
        const auto values = collectOptionValues (argsOf ({ "--path=a.wav", juce::String ("--inputs=") + list }), "--path", "--inputs");
        EXPECT_EQ (values, juce::StringArray ("a.wav")) << list;
    }
}

// Attribute values come back as they were written, whatever runs of text and entities they hold:
// the reader gathers a value in one go instead of appending piece by piece.
TEST (OutsideText, AttributeValuesReadBackAsWrittenWithEveryEntity)
{
    const juce::String values[] {
        "",
        "plain",
        "\"quoted\"",
        "&",
        "a & b < c > d ' e \" f",
        "{\"excludedPaths\":[\"/m/Guns N' Roses/Paradise & City.flac\",\"/m/<odd>.wav\"]}",
        "line one\nline two\ttabbed\r",
        juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xce\xb4 \xe6\x97\xa5 \xf0\x9f\x8e\xa7 \"&\"")),
        "&&&&\"\"\"\"''''<<<<>>>>",
    };

    for (const auto& value : values)
    {
        juce::XmlElement written ("State");
        written.setAttribute ("value", value);
        written.setAttribute ("after", "kept");

        juce::String error;
        const auto read = parseOutsideXml (written.toString(), error);
        ASSERT_NE (read, nullptr) << error;
        EXPECT_EQ (read->getStringAttribute ("value"), value);
        EXPECT_EQ (read->getStringAttribute ("after"), "kept");
    }

    // Character references, and a value the text ends inside.
    juce::String error;
    const auto read = parseOutsideXml ("<State v=\"&#65;&#x42;&amp;c&lt;&gt;&apos;&quot;\"/>", error);
    ASSERT_NE (read, nullptr) << error;
    EXPECT_EQ (read->getStringAttribute ("v"), "AB&c<>'\"");
    EXPECT_EQ (parseOutsideXml ("<State v=\"&quot;unended", error), nullptr);

    // A character reference the text ends inside (a damaged project cut short): refused, and
    // nothing past the text's end is read.
    for (const auto* cut : { "<State v=\"&#x41", "<State v=\"&#x", "<State v=\"&#65", "<State v=\"&#" })
        EXPECT_EQ (parseOutsideXml (cut, error), nullptr) << cut;

    // A reference to no character (0, past U+10FFFF, a UTF-16 surrogate, however many digits) or
    // not made of digits up to its ";", in a value or between elements: refused, never read as text
    // that is not UTF-8, nor dropped or read as another character.
    for (const auto* reference : { "&#x110000;", "&#xD800;", "&#xdfff;", "&#55296;", "&#1114112;", "&#x123456789;",
                                   "&#12345678901234567890;", "&#x4G;", "&#1!;", "&#1a;", "&#-1;", "&#+65;", "&# 65;",
                                   "&#65 ;", "&#0;", "&#x0;", "&#00000000;", "&#x;", "&#;", "&#X;", "&#x-41;",
                                   "&#4294967361;", "&#x100000041;", "&#x0000000000110000;" })
    {
        const auto inValue = "<State v=\"a" + juce::String (reference) + "b\" after='kept'/>";
        EXPECT_EQ (parseOutsideXml (inValue, error), nullptr) << inValue;
        EXPECT_EQ (error, "illegal character reference") << inValue;

        const auto inText = "<State>a" + juce::String (reference) + "b</State>";
        EXPECT_EQ (parseOutsideXml (inText, error), nullptr) << inText;
        EXPECT_TRUE (error.isNotEmpty()) << inText;
    }

    // Entities in every spelling the reader takes: the named ones in any case, characters by
    // decimal or hexadecimal number, beyond the first plane too and with more digits than a
    // character needs, between runs of text or one after another.
    struct Spelled { const char* text; const char* value; };
    const Spelled spellings[] {
        { "&LT;&Gt;&AMP;&QuOt;&APOS;", "<>&\"'" },
        { "&#x1F3B5;&#X41;&#97;&#1;", "\xf0\x9f\x8e\xb5" "Aa\x01" },
        { "&#00000065;&#x0000042;", "AB" },
        { "&#x0000000041;&#00000000000000000065;&#x00000000000000000000000000000010FFFF;", "AA\xf4\x8f\xbf\xbf" },
        { "&#xD7FF;&#xE000;&#xFFFF;&#65533;", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xef\xbf\xbd" },
        { "x&#x10FFFF;y", "x\xf4\x8f\xbf\xbf" "y" },
        { "a&quot;b&quot;&quot;c", "a\"b\"\"c" },
    };

    for (const auto& spelled : spellings)
    {
        const auto spelledRead = parseOutsideXml ("<State v=\"" + juce::String (spelled.text) + "\" after='kept'/>", error);
        ASSERT_NE (spelledRead, nullptr) << spelled.text << ": " << error;
        EXPECT_EQ (spelledRead->getStringAttribute ("v"), juce::String (juce::CharPointer_UTF8 (spelled.value))) << spelled.text;
        EXPECT_EQ (spelledRead->getStringAttribute ("after"), "kept") << spelled.text;
    }
}

// What the framework writes it reads again, in a value and as text: a text holding a UTF-16
// surrogate alone (as a file name of bytes that are not UTF-8 gives) or a value past U+10FFFF is
// written with U+FFFD in its place, so a settings file or state holding one is not refused whole;
// every character of Unicode is written as it is.
TEST (OutsideText, TextHoldingNoCharacterIsWrittenAsReplacementAndReadAgain)
{
    const auto character = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
    const juce::String replacement = character (0xfffd);
    const struct { juce::String text; juce::String read; } written[] = {
        { "a" + character (0xd800) + "b", "a" + replacement + "b" },
        { character (0xdfff) + character (0xdc00), replacement + replacement },
        { "x" + character (0x110000), "x" + replacement },
        { character (0xffff) + character (0x10ffff) + character (0xfffe), character (0xffff) + character (0x10ffff) + character (0xfffe) },
        { character (0xd7ff) + character (0xe000) + character (0x1f3b5) + character (1) + character (0x7f),
          character (0xd7ff) + character (0xe000) + character (0x1f3b5) + character (1) + character (0x7f) },
    };

    for (const auto& w : written)
    {
        juce::XmlElement state ("State");
        state.setAttribute ("v", w.text);
        state.setAttribute ("after", "kept");
        state.addTextElement (w.text);

        const auto text = state.toString();
        juce::String error;
        const auto writtenRead = parseOutsideXml (text, error);
        ASSERT_NE (writtenRead, nullptr) << text << ": " << error;
        EXPECT_EQ (writtenRead->getStringAttribute ("v"), w.read) << text;
        EXPECT_EQ (writtenRead->getStringAttribute ("after"), "kept") << text;
        EXPECT_EQ (writtenRead->getAllSubText(), w.read) << text;
        EXPECT_TRUE (isValidUtf8Text (writtenRead->getStringAttribute ("v"))) << text;
    }
}

TEST (OutsideText, StateBlocksAreUnwrappedAndCheckedLikeAnyXml)
{
    juce::String error;
    const auto good = solvaran::test::wrappedStateBlock ("<State a=\"1\"/>");
    const auto element = parseOutsideStateBlock (good.getData(), good.getSize(), error);
    ASSERT_NE (element, nullptr) << error;
    EXPECT_EQ (element->getIntAttribute ("a"), 1);

    const auto deep = solvaran::test::wrappedStateBlock (nestedXml (200000));
    EXPECT_EQ (parseOutsideStateBlock (deep.getData(), deep.getSize(), error), nullptr);
    EXPECT_EQ (error, "XML text nests deeper than 256 levels");

    EXPECT_EQ (parseOutsideStateBlock ("VC2!", 4, error), nullptr);
    EXPECT_EQ (parseOutsideStateBlock (nullptr, 0, error), nullptr);

    // A block cut short anywhere in its root's start tag is damaged, not a root without children.
    for (const auto* cut : { "<State", "<State ", "<State a=\"1\"", "<State a=\"1\" ", "<State a=" })
    {
        const auto block = solvaran::test::wrappedStateBlock (cut);
        EXPECT_EQ (parseOutsideStateBlock (block.getData(), block.getSize(), error), nullptr) << cut;
        EXPECT_EQ (error, "unexpected end of input in State") << cut;
    }
}
