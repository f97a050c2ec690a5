/*
 * Checks the loader and lookup of the 84 key descriptions, twelve roots by seven modes, against
 * the resource embedded in the program. Failure cases start from that real resource, parse it,
 * apply one small edit and load the resulting text, so a rejection can be traced to the edit. Two
 * numberings meet here: the resource lists roots from C with modes in scale order, while Kv7Key
 * counts roots from A and has its own mode order. After a failed load the tests expect a specific
 * message and a catalog with nothing left in it.
 */
#include <gtest/gtest.h>
#include "model/keys/KeyCharacterCatalog.h"
#include <BinaryData.h>

#include <functional>
#include <set>

namespace
{
using Edit = std::function<void (juce::DynamicObject& reference, juce::Array<juce::var>& entries)>;

/** The real resource with one edit applied, as JSON text. */
juce::String editedReference (const Edit& edit)
{
    // The edit works on the parsed tree in place, through references into it. An edit that
    // replaces the "entries" property releases the array behind its second argument, so it must
    // not use that argument afterwards.
    juce::var reference;
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (SolvaranBinaryData::affectiveKeys_json,
                                                                   SolvaranBinaryData::affectiveKeys_jsonSize),
                                           reference);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE (parsed.wasOk());
    edit (*reference.getDynamicObject(), *reference["entries"].getArray());
    return juce::JSON::toString (reference);
}

bool load (KeyCharacterCatalog& catalog, const juce::String& json)
{
    // The loader takes a length in bytes, not characters, so text outside ASCII needs the UTF-8
    // count.
    return loadKeyCharacterReference (catalog, json.toRawUTF8(), json.getNumBytesAsUTF8());
}

// Entries are listed root by root from C, modes in scale order within a root.
constexpr int entryIndex (int rootFromC, int scaleMode)    { return rootFromC * 7 + scaleMode; }

// The index must be in range and the entry must still be a JSON object. The object is shared by
// reference, so a property set through the result shows up in the serialised text.
juce::DynamicObject& entryAt (juce::Array<juce::var>& entries, int index)
{
    return *entries.getReference (index).getDynamicObject();
}

// Leaves catalog.error unchecked, since a failed load is expected to fill it; callers compare the
// message themselves.
void expectEmpty (const KeyCharacterCatalog& catalog)
{
    EXPECT_FALSE (catalog.loaded);
    EXPECT_TRUE (catalog.name.isEmpty() && catalog.note.isEmpty() && catalog.provenance.isEmpty());

    for (auto& entry : catalog.entries)
    {
        EXPECT_TRUE (entry.key == (Kv7Key { -1, -1 }));
        EXPECT_TRUE (entry.id.isEmpty() && entry.description.isEmpty());
    }

    // { 3, 0 } is C ionian, a valid key, so a null result here comes from the empty catalog and
    // not from the range check.
    EXPECT_EQ (keyCharacterEntry (catalog, { 3, 0 }), nullptr);
}
} // namespace

TEST (KeyCharacterCatalog, EmbeddedReferenceFillsAllEightyFourSlots)
{
    const auto& catalog = keyCharacterReference();
    ASSERT_TRUE (catalog.loaded) << catalog.error;
    EXPECT_TRUE (catalog.error.isEmpty());
    EXPECT_TRUE (catalog.name.isNotEmpty());
    EXPECT_TRUE (catalog.note.isNotEmpty());
    EXPECT_TRUE (catalog.provenance.isNotEmpty());

    std::set<juce::String> descriptions;

    for (int root = 0; root < 12; ++root)
    {
        for (int mode = 0; mode < 7; ++mode)
        {
            const Kv7Key key { root, mode };
            auto* entry = keyCharacterEntry (catalog, key);
            ASSERT_NE (entry, nullptr);
            SCOPED_TRACE (entry->id);

            // Ids spell roots with sharps and in words: key { 4, 0 } gives "C#", then "c#", then
            // "c-sharp", and finally "c-sharp-ionian".
            const auto expectedId = keyRootName (key, false).toLowerCase().replace ("#", "-sharp") + "-" + keyModeName (key);
            EXPECT_EQ (entry->key, key);
            EXPECT_EQ (entry->id, expectedId);
            EXPECT_EQ (entry->displayRoot, pitchClassName (root));
            EXPECT_EQ (entry->modeName, keyModeDisplayName (key));
            EXPECT_GE (entry->description.length(), 20);
            EXPECT_LE (entry->description.length(), 300);
            descriptions.insert (entry->description);
        }
    }

    // The set drops repeated texts, so two keys sharing one description would leave fewer than 12
    // * 7 = 84.
    EXPECT_EQ (descriptions.size(), 84u) << "every key has its own description";
    EXPECT_EQ (keyCharacterEntry (catalog, { 3, 0 })->id, "c-ionian");
    EXPECT_EQ (keyCharacterEntry (catalog, { 0, 1 })->id, "a-aeolian");
    // Root 12 and mode 7 are the first values past each range. The lookup rejects them rather than
    // wrapping round to another key.
    EXPECT_EQ (keyCharacterEntry (catalog, { 12, 0 }), nullptr);
    EXPECT_EQ (keyCharacterEntry (catalog, { 3, 7 }), nullptr);
    EXPECT_EQ (keyCharacterEntry (catalog, { -1, 0 }), nullptr);
    EXPECT_EQ (&keyCharacterReference(), &catalog) << "loaded once per process";
}

TEST (KeyCharacterCatalog, ModeNamesAreMatchedIgnoringCaseAndStoredInDisplayForm)
{
    KeyCharacterCatalog catalog;
    const auto json = editedReference ([] (auto&, auto& entries)
    {
        // Position 2 * 7 + 1 = 15 in the resource is read back below as { 5, 4 }: D is 2 steps
        // from C but 5 from A, and dorian is 1 in scale order but 4 in Kv7Key.
        entryAt (entries, entryIndex (2, 1)).setProperty ("modeName", "DORIAN");   // D dorian
        entryAt (entries, entryIndex (0, 3)).setProperty ("modeName", "lydian");   // C lydian
    });

    ASSERT_TRUE (load (catalog, json)) << catalog.error;
    // The display forms differ in case, "dorian" but "Lydian", so both edits use a spelling that
    // has to be changed on loading.
    EXPECT_EQ (keyCharacterEntry (catalog, { 5, 4 })->modeName, "dorian");
    EXPECT_EQ (keyCharacterEntry (catalog, { 3, 2 })->modeName, "Lydian");
}

TEST (KeyCharacterCatalog, MalformedReferencesFailWithTheirMessageAndLeaveAnEmptyCatalog)
{
    const juce::String prefix = "The embedded key-character reference ";

    // Each row pairs a faulty text with the end of its message, roughly in the order the faults
    // are met: text, entry count, entry type, index type, index range, entry content, duplicates,
    // editorial context. Copying entry 0 over entry 1 keeps the count at 84, so the load gets past
    // the count check and reports the duplicate. Entry 9 is 1 * 7 + 2, C sharp phrygian, which is
    // why the valid name "Aeolian" is inconsistent there.
    const std::pair<juce::String, juce::String> cases[] = {
        { "", "is missing" },
        { "[1, 2, 3]", "must be a JSON object" },
        { editedReference ([] (auto&, auto& entries) { entries.remove (83); }),
          "must contain all 84 root and mode combinations" },
        { editedReference ([] (auto&, auto& entries) { entries.add (entries[0]); }),
          "must contain all 84 root and mode combinations" },
        { editedReference ([] (auto& reference, auto&) { reference.setProperty ("entries", "none"); }),
          "must contain all 84 root and mode combinations" },
        { editedReference ([] (auto&, auto& entries) { entries.set (5, "c-lydian"); }),
          "contains an invalid entry" },
        { editedReference ([] (auto&, auto& entries) { entries.set (5, juce::Array<juce::var> { 1, 2 }); }),
          "contains an invalid entry" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 0).setProperty ("root", 0.5); }),
          "contains invalid root or mode indices" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 0).setProperty ("root", "0"); }),
          "contains invalid root or mode indices" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 0).removeProperty ("mode"); }),
          "contains invalid root or mode indices" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 0).setProperty ("mode", 7); }),
          "contains out-of-range root or mode indices" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 0).setProperty ("root", -1); }),
          "contains out-of-range root or mode indices" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, entryIndex (1, 0)).setProperty ("displayRoot", "C#"); }),
          "contains incomplete or inconsistent data" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 9).setProperty ("modeName", "Aeolian"); }),
          "contains incomplete or inconsistent data" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 9).setProperty ("description", ""); }),
          "contains incomplete or inconsistent data" },
        { editedReference ([] (auto&, auto& entries) { entryAt (entries, 9).setProperty ("id", 12); }),
          "contains incomplete or inconsistent data" },
        { editedReference ([] (auto&, auto& entries) { entries.set (1, entries[0]); }),
          "contains duplicate root and mode indices" },
        { editedReference ([] (auto& reference, auto&) { reference.setProperty ("note", ""); }),
          "is missing its editorial context" },
        { editedReference ([] (auto& reference, auto&) { reference.removeProperty ("provenance"); }),
          "is missing its editorial context" },
        // Entry faults are found before the editorial context is checked.
        { editedReference ([] (auto& reference, auto& entries)
          {
              reference.setProperty ("name", "");
              entries.set (1, entries[0]);
          }),
          "contains duplicate root and mode indices" },
    };

    for (auto& [json, message] : cases)
    {
        SCOPED_TRACE (message);
        // A new catalog for each row, so no message or entry can carry over from the row before.
        KeyCharacterCatalog catalog;
        EXPECT_FALSE (load (catalog, json));
        EXPECT_EQ (catalog.error, prefix + message);
        expectEmpty (catalog);
    }
}

TEST (KeyCharacterCatalog, UnparsableTextReportsTheParserMessage)
{
    KeyCharacterCatalog catalog;
    // The length 10 covers the whole literal, which stops after the colon where a value is due.
    EXPECT_FALSE (loadKeyCharacterReference (catalog, "{ \"name\": ", 10));
    EXPECT_TRUE (catalog.error.startsWith ("The embedded key-character reference could not be parsed: "));
    // Being longer than the fixed prefix shows that the parser's own message was appended.
    EXPECT_GT (catalog.error.length(), juce::String ("The embedded key-character reference could not be parsed: ").length());
    expectEmpty (catalog);

    // Reuses the failed catalog, so the new message has to replace the earlier one.
    EXPECT_FALSE (loadKeyCharacterReference (catalog, nullptr, 0));
    EXPECT_EQ (catalog.error, "The embedded key-character reference is missing");
}

TEST (KeyCharacterCatalog, AFailedLoadEmptiesAPreviouslyLoadedCatalog)
{
    KeyCharacterCatalog catalog;
    // Loads into a local catalog, because emptying the one shared through keyCharacterReference
    // would affect other tests in the process.
    ASSERT_TRUE (loadKeyCharacterReference (catalog));
    ASSERT_NE (keyCharacterEntry (catalog, { 3, 0 }), nullptr);

    // The message is stored as given; the usual prefix is not added at this level.
    failKeyCharacterReference (catalog, "gone");
    EXPECT_EQ (catalog.error, "gone");
    expectEmpty (catalog);
}
