/*
 * Loads the embedded key-character JSON into a fixed array of 84 slots and looks entries up by
 * key. A load clears the catalog, parses the text, passes each element through storeEntry, and
 * sets the loaded flag only after the last check. Any fault goes through
 * failKeyCharacterReference, which empties the catalog again and leaves just the message. Lookups
 * refuse a catalog whose flag is not set, so a partly filled one is never served.
 */
#include "model/keys/KeyCharacterCatalog.h"

#include <BinaryData.h>

namespace
{
// The reference numbers roots from C and lists modes in scale order; the catalog uses Kv7Key
// numbering (roots from A, modes in the model order).
constexpr int rootOffsetFromC = 3;
// Indexed by the reference's mode number: its mode 1, dorian, becomes model mode 4.
constexpr int modelModeOfScaleMode[numKeyModes] = { 0, 4, 5, 2, 3, 1, 6 };

constexpr const char* messageMissing      = "The embedded key-character reference is missing";
constexpr const char* messageUnparsable   = "The embedded key-character reference could not be parsed: ";
constexpr const char* messageNotObject    = "The embedded key-character reference must be a JSON object";
constexpr const char* messageWrongCount   = "The embedded key-character reference must contain all 84 root and mode combinations";
constexpr const char* messageBadEntry     = "The embedded key-character reference contains an invalid entry";
constexpr const char* messageBadIndices   = "The embedded key-character reference contains invalid root or mode indices";
constexpr const char* messageOutOfRange   = "The embedded key-character reference contains out-of-range root or mode indices";
constexpr const char* messageInconsistent = "The embedded key-character reference contains incomplete or inconsistent data";
constexpr const char* messageDuplicate    = "The embedded key-character reference contains duplicate root and mode indices";
constexpr const char* messageNoContext    = "The embedded key-character reference is missing its editorial context";

// Gives 0..83, one slot per key, provided root and mode are in range; callers check that first.
int slotIndex (Kv7Key key) noexcept     { return key.root * numKeyModes + key.mode; }

// Admits whole numbers only, so a fractional index is refused instead of being truncated by the
// later cast.
bool isJsonInteger (const juce::var& value) noexcept    { return value.isInt() || value.isInt64(); }

/** A member's text; anything that is not a JSON string reads as empty. */
juce::String textMember (const juce::DynamicObject& object, const char* name)
{
    const auto& value = object.getProperty (name);
    return value.isString() ? value.toString() : juce::String();
}

// Resets the error text too, so a failure message has to be set after this call. The reset slots
// hold no key, which is how storeEntry recognises a free slot.
void clearEntries (KeyCharacterCatalog& catalog)
{
    for (auto& entry : catalog.entries)
        entry = KeyCharacterEntry();

    catalog.name = {};
    catalog.note = {};
    catalog.provenance = {};
    catalog.error = {};
    catalog.loaded = false;
}

/** Checks one entry and stores it; returns an error message, or nullptr when it was stored. */
const char* storeEntry (KeyCharacterCatalog& catalog, const juce::var& element)
{
    auto* object = element.getDynamicObject();

    if (object == nullptr || element.isArray())
        return messageBadEntry;

    const auto& rootValue = object->getProperty ("root");
    const auto& modeValue = object->getProperty ("mode");

    if (! isJsonInteger (rootValue) || ! isJsonInteger (modeValue))
        return messageBadIndices;

    // Range-checked as 64-bit values before narrowing; a huge number cast to int first could wrap
    // into the valid range.
    const auto rootFromC = (juce::int64) rootValue;
    const auto scaleMode = (juce::int64) modeValue;

    if (rootFromC < 0 || rootFromC >= numPitchClasses || scaleMode < 0 || scaleMode >= numKeyModes)
        return messageOutOfRange;

    KeyCharacterEntry entry;
    // Reference root 2 (D) and mode 1 (dorian) become root 5 and mode 4, slot 39. Reference root 9
    // (A) gives 12, which wraps to 0.
    entry.key = { wrapPitchClass ((int) rootFromC + rootOffsetFromC), modelModeOfScaleMode[scaleMode] };
    entry.id = textMember (*object, "id");
    entry.displayRoot = textMember (*object, "displayRoot");
    entry.modeName = textMember (*object, "modeName");
    entry.description = textMember (*object, "description");

    const auto displayMode = keyModeDisplayName (entry.key);

    // The names repeat what the indices say, so comparing them catches an entry filed under the
    // wrong key. The root name must match exactly, the mode name in any letter case; the id only
    // has to be present.
    if (entry.id.isEmpty()
         || entry.displayRoot != pitchClassName (entry.key.root)
         || ! entry.modeName.equalsIgnoreCase (displayMode)
         || entry.description.isEmpty())
        return messageInconsistent;

    // Stores the model's own spelling, so letter case in the JSON does not reach the display.
    entry.modeName = displayMode;

    auto& slot = catalog.entries[(size_t) slotIndex (entry.key)];

    // A filled slot holds a key already checked to be in range. With exactly 84 elements and no
    // duplicate, every slot ends up filled, so no separate completeness check is needed.
    if (! slot.key.isNoKey())
        return messageDuplicate;

    slot = std::move (entry);
    return nullptr;
}

// Returns false in every case, so a loader can record the message and leave in one statement.
bool fail (KeyCharacterCatalog& catalog, const juce::String& message)
{
    failKeyCharacterReference (catalog, message);
    return false;
}
} // namespace

//==============================================================================
const KeyCharacterCatalog& keyCharacterReference()
{
    // A failed load is kept as well: later callers get the same empty catalog and its error text.
    static const KeyCharacterCatalog catalog = []
    {
        KeyCharacterCatalog loading;
        loadKeyCharacterReference (loading);
        return loading;
    }();

    return catalog;
}

bool loadKeyCharacterReference (KeyCharacterCatalog& catalog)
{
    return loadKeyCharacterReference (catalog, SolvaranBinaryData::affectiveKeys_json,
                                      (size_t) SolvaranBinaryData::affectiveKeys_jsonSize);
}

bool loadKeyCharacterReference (KeyCharacterCatalog& catalog, const void* data, size_t size)
{
    // Entries left from an earlier load would otherwise be reported as duplicates.
    clearEntries (catalog);

    if (data == nullptr || size == 0)
        return fail (catalog, messageMissing);

    juce::var root;
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (data), (int) size), root);

    if (parsed.failed())
        return fail (catalog, messageUnparsable + parsed.getErrorMessage());

    auto* object = root.getDynamicObject();

    if (object == nullptr || root.isArray())
        return fail (catalog, messageNotObject);

    const auto* elements = object->getProperty ("entries").getArray();

    // A missing "entries" member, one that is not an array and a wrong length all end here. The
    // array belongs to `root`, which has to stay alive through the loop below.
    if (elements == nullptr || elements->size() != KeyCharacterCatalog::numEntries)
        return fail (catalog, messageWrongCount);

    catalog.name = textMember (*object, "name");
    catalog.note = textMember (*object, "note");
    catalog.provenance = textMember (*object, "provenance");

    // Stops at the first bad element; fail() then discards the entries stored before it.
    for (const auto& element : *elements)
        if (auto* message = storeEntry (catalog, element))
            return fail (catalog, message);

    // Tested after the entries, so a faulty entry is reported ahead of missing context. A member
    // that is not a string counts as missing.
    if (catalog.name.isEmpty() || catalog.note.isEmpty() || catalog.provenance.isEmpty())
        return fail (catalog, messageNoContext);

    catalog.loaded = true;
    return true;
}

void failKeyCharacterReference (KeyCharacterCatalog& catalog, const juce::String& message)
{
    clearEntries (catalog);
    catalog.error = message;
}

// The range check has to precede the index: root 0 with mode 7 would otherwise land on slot 7,
// which belongs to root 1, mode 0. The pointer refers into the catalog, so reloading the catalog
// changes what it shows.
const KeyCharacterEntry* keyCharacterEntry (const KeyCharacterCatalog& catalog, Kv7Key key)
{
    if (! catalog.loaded || key.root < 0 || key.root >= numPitchClasses || key.mode < 0 || key.mode >= numKeyModes)
        return nullptr;

    return &catalog.entries[(size_t) slotIndex (key)];
}
