#pragma once

#include "model/keys/KeyResult.h"

/**
    The key fields of a key-profile row as the library writes them into its metadata files, and
    the key-profile entries of a metadata track. Pure functions, safe on every thread.
*/
namespace SolvaranLibrary
{
    /** Adds "key", "keycode", "keyRoot", "keyMode", "keyRootValue", "keyAccuracyPercent",
        "startKey", "startKeycode", "endKey" and "endKeycode" from the row, in this order. */
    void keyFieldsToJson (juce::DynamicObject& object, const KeyProfileResult& row);

    /** Reads the same members back into the row's whole-track, start and end results. A missing
        text reads as empty, a missing number as -1. */
    void keyFieldsFromJson (const juce::var& object, KeyProfileResult& row);
}

/** The member's value as text; empty when the value is not an object or has no such member. */
juce::String readKeyPropertyFromJson (const juce::var& object, const juce::String& member);

/** {"profile": <profile id>, then the row's key fields}. */
juce::var keyProfileToJson (const KeyProfileResult& row);

/** Reads one key-profile entry of a library metadata track: an object whose "profile" is a valid
    profile id, then its key fields. Otherwise fills `error` with "Solvaran DJ metadata track <n>
    contains an invalid key profile." (n counted from 1) and returns false, `row` untouched. */
bool readKeyProfileProperty (const juce::var& value, int trackIndex, KeyProfileResult& row, juce::String& error);
