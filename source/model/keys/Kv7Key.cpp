/*
 * Converts key values to names, key texts and wheel codes, and parses such texts back into keys.
 * The constant tables at the top drive both directions, and their row order is the numeric value
 * used by keys, modes and models. Output texts are put together in a small fixed buffer before
 * becoming a juce::String. Input is read through non-owning views that are trimmed and compared
 * without case. No state is shared between calls, and bad input gives an empty text, -1, a no-key
 * value or false.
 */
#include "model/keys/Kv7Key.h"

#include <cstring>

namespace
{
// Both root tables are indexed by pitch class counted from A, without a bounds check, so callers
// test isNamedRoot() first.
constexpr const char* sharpRootNames[numPitchClasses] =
    { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };

constexpr const char* flatRootNames[numPitchClasses] =
    { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };

// Rows must stay in keyModeTable order, because the same mode index reads both tables. Capitals
// mark the major-type modes.
constexpr const char* modeDisplayNames[numKeyModes] =
    { "Ionian", "aeolian", "Lydian", "Mixolydian", "dorian", "phrygian", "locrian" };

struct KeyModelInfo
{
    const char* id;
    const char* displayName;
    const char* description;
};

// The row position is the KeyModel value: parseKeyModel() casts the matching index straight to the
// enum, so reordering rows would change what an id means.
constexpr KeyModelInfo keyModelTable[] =
{
    { "benchmark-guided-modal", "Benchmark-Guided Modal", "Contour shapes benchmark root/family and detailed mode." },
    { "benchmark-major-minor",  "Benchmark Major/minor",  "Contour shapes benchmark root and Major/minor." },
    { "zov-modal",              "Chroma-Driven Modal",    "Selected contour determines both root and mode." },
};

constexpr int numKeyModels = (int) (sizeof (keyModelTable) / sizeof (keyModelTable[0]));

struct PitchClassSpelling
{
    const char* name;
    int pitchClass;
};

// Names are lower case and enharmonic spellings share a number: "b#" and "c" are both 3, "cb" and
// "b" both 2.
constexpr PitchClassSpelling pitchClassSpellings[] =
{
    { "a", 0 },  { "a#", 1 }, { "bb", 1 }, { "b", 2 },  { "cb", 2 },  { "c", 3 },  { "b#", 3 },
    { "c#", 4 }, { "db", 4 }, { "d", 5 },  { "d#", 6 }, { "eb", 6 },  { "e", 7 },  { "fb", 7 },
    { "f", 8 },  { "e#", 8 }, { "f#", 9 }, { "gb", 9 }, { "g", 10 }, { "g#", 11 }, { "ab", 11 },
};

// Wheel numbers of a root (counted from A) on the major and the minor ring.
constexpr int majorWheelRing[numPitchClasses] = { 11, 6, 1, 8, 3, 10, 5, 12, 7, 2, 9, 4 };
// Each minor root carries the number of the major root three semitones above it: A minor (index 0)
// is 8, the same as C major (index 3) on the major ring.
constexpr int minorWheelRing[numPitchClasses] = { 8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1 };

bool isNamedRoot (int root) noexcept    { return root >= 0 && root < numPitchClasses; }

bool isAsciiBlank (char c) noexcept     { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes outside A..Z pass through unchanged, so the bytes of multi-byte UTF-8 characters are never
// altered.
char asciiLower (char c) noexcept       { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

/** A view of part of a UTF-8 text; the parsers compare views instead of building lower-cased
    copies, so reading a key allocates nothing. */
struct TextRange
{
    // The view owns nothing, so the text it points into must outlive it. The end pointer is one
    // past the last byte.
    const char* begin;
    const char* end;

    TextRange trimmed() const noexcept
    {
        // For an all-blank text the first loop runs b up to e and the second stops at once, which
        // leaves an empty range.
        auto b = begin, e = end;
        while (b < e && isAsciiBlank (*b))     ++b;
        while (e > b && isAsciiBlank (e[-1]))  --e;
        return { b, e };
    }

    /** Compares with an ASCII word, ignoring case. */
    bool equalsIgnoringCase (const char* word) const noexcept
    {
        auto p = begin;
        // The end test comes before the byte is read, so a token shorter than the word fails
        // without reading past the view.
        for (; *word != 0; ++word, ++p)
            if (p == end || asciiLower (*p) != asciiLower (*word))
                return false;
        // Rejects a token that merely starts with the word, such as "minority" against "minor".
        return p == end;
    }
};

TextRange rangeOf (juce::StringRef text) noexcept
{
    auto* s = text.text.getAddress();
    return { s, s + std::strlen (s) };
}

// Expects a token that is already trimmed; a blank left at either end makes the comparison fail
// and gives -1.
int pitchClassOf (TextRange token) noexcept
{
    for (auto& spelling : pitchClassSpellings)
        if (token.equalsIgnoringCase (spelling.name))
            return spelling.pitchClass;

    return -1;
}

int modeIndexOf (TextRange token) noexcept
{
    // "major" and "minor" are not table names, so they are mapped by hand to the ionian and
    // aeolian indices.
    if (token.equalsIgnoringCase ("major"))  return 0;
    if (token.equalsIgnoringCase ("minor"))  return 1;

    for (int mode = 0; mode < numKeyModes; ++mode)
        if (token.equalsIgnoringCase (keyModeTable[mode].name))
            return mode;

    return -1;
}

/** Appends to a fixed buffer; every text built here is far shorter than the buffer. */
struct TextBuilder
{
    char text[40] {};
    size_t length = 0;

    TextBuilder& operator<< (const char* s) noexcept
    {
        // Stops one byte short of the buffer, so at most 39 characters are kept and anything
        // beyond that is dropped.
        while (*s != 0 && length + 1 < sizeof (text))
            text[length++] = *s++;
        return *this;
    }

    juce::String toString() const    { return juce::String (text, length); }
};

const char* rootNameOf (int root, bool useFlats) noexcept
{
    return useFlats ? flatRootNames[root] : sharpRootNames[root];
}

juce::String keyText (Kv7Key key, bool useFlats, bool displayForm)
{
    // Both tests are needed: isNoKey() catches a negative root, while isNamedRoot() also catches
    // one above 11, which would index past the name tables.
    if (key.isNoKey() || ! isNamedRoot (key.root))
        return {};

    auto* info = keyModeInfo (key.mode);

    if (info == nullptr)
        return {};

    TextBuilder builder;
    // The "m" comes from the mode's type: {0, 1} gives "A" + "m " + "aeolian", while {3, 0} gives
    // "C" + " " + "ionian", or "C Ionian" in the display form.
    builder << rootNameOf (key.root, useFlats) << (info->minorType ? "m " : " ") << (displayForm ? modeDisplayNames[key.mode] : info->name);
    return builder.toString();
}

const KeyModelInfo& keyModelRow (KeyModel model) noexcept
{
    auto index = (int) model;
    // Out-of-range values fall back to row 0, so the returned reference is valid for every input.
    return keyModelTable[index == 1 || index == 2 ? index : 0];
}
} // namespace

//==============================================================================
juce::String keyRootName (Kv7Key key, bool useFlats)
{
    return isNamedRoot (key.root) ? juce::String (rootNameOf (key.root, useFlats)) : juce::String();
}

juce::String pitchClassName (int pitchClass)
{
    return isNamedRoot (pitchClass) ? juce::String (flatRootNames[pitchClass]) : juce::String();
}

juce::String keyModeName (Kv7Key key)
{
    auto* info = keyModeInfo (key.mode);
    return info != nullptr ? juce::String (info->name) : juce::String();
}

juce::String keyModeDisplayName (Kv7Key key)
{
    return keyModeInfo (key.mode) != nullptr ? juce::String (modeDisplayNames[key.mode]) : juce::String();
}

juce::String modalKeyText (Kv7Key key, bool useFlats)
{
    return keyText (key, useFlats, false);
}

juce::String displayKeyText (Kv7Key key, bool useFlats)
{
    return keyText (key, useFlats, true);
}

juce::String normalizeModeWordCase (const juce::String& text)
{
    // Each word after a blank is replaced, ignoring case, by its display form. The forms have the
    // same length as the words and no word is a prefix of another, so one pass over the bytes
    // gives the same result as replacing word by word, and a text without any mode word is
    // returned as it is.
    static constexpr const char* displayWords[] =
        { " Major", " minor", " Ionian", " aeolian", " Lydian", " Mixolydian", " dorian", " phrygian", " locrian" };

    auto* const start = text.toRawUTF8();
    const auto length = std::strlen (start);
    juce::HeapBlock<char> edited;

    for (size_t i = 0; i < length; ++i)
    {
        if (start[i] != ' ')
            continue;

        for (auto* word : displayWords)
        {
            const auto wordLength = std::strlen (word);

            // The length test must come first, so that the view never extends past the end of the
            // text.
            if (i + wordLength > length || ! TextRange { start + i, start + i + wordLength }.equalsIgnoringCase (word))
                continue;

            // The copy is made at the first match only. Matching keeps reading the original bytes,
            // which works because replacements keep every offset the same. The extra byte copies
            // the terminator.
            if (edited == nullptr)
            {
                edited.malloc (length + 1);
                std::memcpy (edited.get(), start, length + 1);
            }

            std::memcpy (edited.get() + i, word, wordLength);
            break;
        }
    }

    return edited != nullptr ? juce::String::fromUTF8 (edited.get(), (int) length) : text;
}

juce::String keyTextForModel (KeyModel model, int root, int mode, bool useFlats)
{
    // Stricter than displayKeyText(): locrian (6) is refused here although keyText() can write it.
    if (! isNamedRoot (root) || mode < 0 || mode > 5)
        return {};

    // Only modes 0 and 1 get the plain words, so {3, 0} reads "C Major" and {0, 1} reads "A
    // minor", without the "m" that keyText() puts after the root.
    if (model == KeyModel::benchmarkMajorMinor && (mode == 0 || mode == 1))
    {
        TextBuilder builder;
        builder << rootNameOf (root, useFlats) << (mode == 0 ? " Major" : " minor");
        return builder.toString();
    }

    return displayKeyText ({ root, mode }, useFlats);
}

//==============================================================================
juce::String keyModelId (KeyModel model)            { return keyModelRow (model).id; }
juce::String keyModelDisplayName (KeyModel model)   { return keyModelRow (model).displayName; }

juce::String keyModelDescription (KeyModel model)
{
    auto index = (int) model;
    // Unlike the id and display name, an unknown value gives an empty text here and does not fall
    // back to row 0.
    return index >= 0 && index < numKeyModels ? juce::String (keyModelTable[index].description) : juce::String();
}

bool parseKeyModel (const juce::String& text, KeyModel& model)
{
    auto token = rangeOf (text).trimmed();

    for (int index = 0; index < numKeyModels; ++index)
    {
        if (token.equalsIgnoringCase (keyModelTable[index].id))
        {
            model = (KeyModel) index;
            return true;
        }
    }

    return false;
}

//==============================================================================
int parsePitchClass (juce::StringRef text)
{
    return pitchClassOf (rangeOf (text).trimmed());
}

int parseModeName (juce::StringRef text)
{
    return modeIndexOf (rangeOf (text).trimmed());
}

// Splits the text at its first space and looks up each side by itself. "Bbm dorian" gives the
// tokens "Bbm" and "dorian"; dropping the "m" leaves "Bb", so the result is {1, 4}. Either field
// may be -1 on its own, so callers need isNoKey() to tell whether a full key was read.
Kv7Key parseKeyText (const juce::String& text)
{
    auto cleaned = rangeOf (text).trimmed();
    auto rootToken = cleaned;
    // Starts empty, so a text without a space ends up with mode -1.
    TextRange modeToken { cleaned.end, cleaned.end };

    if (auto* blank = static_cast<const char*> (std::memchr (cleaned.begin, ' ', (size_t) (cleaned.end - cleaned.begin))))
    {
        rootToken.end = blank;
        modeToken = TextRange { blank, cleaned.end }.trimmed();
    }

    // The length test protects the read of the last byte when the text is empty. Only one "m" is
    // dropped, in either case.
    if (rootToken.end > rootToken.begin && asciiLower (rootToken.end[-1]) == 'm')
        --rootToken.end;

    return { pitchClassOf (rootToken), modeIndexOf (modeToken) };
}

//==============================================================================
Kv7Key templateKey (bool majorType, juce::StringRef modeName, int rotation, bool modal)
{
    auto root = wrapPitchClass (rotation);

    // Without the modal flag the mode name is not looked at.
    if (! modal)
        return { root, majorType ? 0 : 1 };

    // This comparison is exact, unlike parseModeName(): "Ionian" or "major" finds no row and gives
    // a no-key value.
    for (int mode = 0; mode < numKeyModes; ++mode)
        if (std::strcmp (modeName.text.getAddress(), keyModeTable[mode].name) == 0)
            return { root, mode };

    return {};
}

//==============================================================================
juce::String wheelKeyCode (Kv7Key key, bool zeroPad)
{
    if (key.isNoKey() || ! isNamedRoot (key.root))
        return {};

    auto* info = keyModeInfo (key.mode);
    // The ring number of the root is shifted to that of the parent major key. D dorian reads 7
    // from the minor ring, plus 1 is 8; F lydian reads 7 from the major ring, plus 1 is 8. The sum
    // can leave 1..12, as with C# dorian (12 + 1 = 13), and is wrapped below to 1. A mode outside
    // the table, other than -1, is coded as a major key.
    auto number = info != nullptr ? (info->minorType ? minorWheelRing : majorWheelRing)[key.root] + info->wheelOffset
                                  : majorWheelRing[key.root];
    auto* letter = info != nullptr ? info->letter : "B";

    while (number <= 0)  number += 12;
    while (number > 12)  number -= 12;

    // Both digits are always filled in; skipping the first one drops the leading zero, so 8 gives
    // "08" or "8".
    char digits[3] = { (char) ('0' + number / 10), (char) ('0' + number % 10), 0 };

    TextBuilder builder;
    builder << (number >= 10 || zeroPad ? digits : digits + 1) << letter;
    return builder.toString();
}

juce::String keyWheelCode (Kv7Key key)
{
    return wheelKeyCode (key, true);
}
