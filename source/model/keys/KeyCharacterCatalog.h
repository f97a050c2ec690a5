#pragma once

#include "model/keys/Kv7Key.h"

#include <array>

/**
    The key-character reference: a short, subjective characterisation of the mood of each of the
    84 roots and modes, shown on the key guide's cards. The texts come from the embedded resource
    "affectiveKeys.json", which the loader checks strictly; any fault leaves an empty catalog with
    an error text rather than a partly filled one.

    keyCharacterReference() loads the process-wide catalog once, on first use, under the
    language's thread-safe static initialisation; afterwards it is read-only and may be read from
    any thread. A catalog of one's own (tests) belongs to its owner's thread.
*/

/** One slot of the catalog; key {-1, -1} while empty. */
struct KeyCharacterEntry
{
    Kv7Key key;
    juce::String id;            // "c-sharp-dorian"
    juce::String displayRoot;   // flat-preferring root name, as pitchClassName()
    juce::String modeName;      // display form, as keyModeDisplayName()
    juce::String description;
};

struct KeyCharacterCatalog
{
    static constexpr int numEntries = numPitchClasses * numKeyModes;

    /** Indexed by Kv7Key root x 7 + mode. */
    std::array<KeyCharacterEntry, numEntries> entries;
    juce::String name;
    juce::String note;
    juce::String provenance;
    juce::String error;
    bool loaded = false;
};

/** The process-wide catalog, loaded from the embedded resource on first call and never reloaded. */
const KeyCharacterCatalog& keyCharacterReference();

/** Loads the embedded "affectiveKeys.json" into the catalog; returns the loaded flag. */
bool loadKeyCharacterReference (KeyCharacterCatalog& catalog);

/** Loads reference JSON from memory (size in bytes); returns the loaded flag. On failure the
    catalog is empty and holds the reason in its error text. */
bool loadKeyCharacterReference (KeyCharacterCatalog& catalog, const void* data, size_t size);

/** Empties every slot and the editorial texts, clears the loaded flag and keeps the message. */
void failKeyCharacterReference (KeyCharacterCatalog& catalog, const juce::String& message);

/** The key's entry of a loaded catalog; nullptr when not loaded or the key is outside the 84. */
const KeyCharacterEntry* keyCharacterEntry (const KeyCharacterCatalog& catalog, Kv7Key key);
