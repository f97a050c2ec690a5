/*
 * Converts the key fields of a KeyProfileResult to JSON members and back. Writing runs from
 * keyProfileToJson, which adds the profile id, into keyFieldsToJson; reading runs from
 * readKeyProfileProperty, which checks that id first, into keyFieldsFromJson. Writer and reader
 * each spell out the member names, so a name changed in only one of them no longer reads back what
 * was stored.
 */
#include "library/database/SolvaranLibraryKeyFields.h"

#include "model/text/SolvaranVersionedJson.h"

namespace
{
    int readKeyNumber (const juce::var& object, const char* member)
    {
        // The fallback is -1 rather than 0, so a stored 0 can be told from a missing member.
        return readIntPropertyFromJson (object, member, -1);
    }
}

juce::String readKeyPropertyFromJson (const juce::var& object, const juce::String& member)
{
    if (! object.isObject())
        return {};

    // An object or array (a damaged or hand-edited file) reads as no text, never as the
    // framework's printout of its address, which would become a group or file name.
    const auto value = object.getProperty (juce::Identifier (member), juce::var());
    // Numbers still pass and are converted: a keycode stored as the number 8 reads as "8".
    return value.isVoid() || value.isUndefined() || value.isObject() || value.isArray()
               || value.isMethod() || value.isBinaryData()
         ? juce::String() : value.toString();
}

void SolvaranLibrary::keyFieldsToJson (juce::DynamicObject& object, const KeyProfileResult& row)
{
    object.setProperty ("key", row.keyResult.key);
    object.setProperty ("keycode", row.keyResult.keycode);
    object.setProperty ("keyRoot", row.keyResult.root);
    object.setProperty ("keyMode", row.keyResult.mode);
    object.setProperty ("keyRootValue", row.keyResult.rootValue);
    object.setProperty ("keyAccuracyPercent", row.keyResult.accuracyPercent);
    // Only key and keycode are stored for the start and end results, so reading restores nothing
    // else of them.
    object.setProperty ("startKey", row.keyStartResult.key);
    object.setProperty ("startKeycode", row.keyStartResult.keycode);
    object.setProperty ("endKey", row.keyEndResult.key);
    object.setProperty ("endKeycode", row.keyEndResult.keycode);
}

// Assigns all ten fields, so a missing member replaces what the row held; row.profile is left to
// the caller.
void SolvaranLibrary::keyFieldsFromJson (const juce::var& object, KeyProfileResult& row)
{
    row.keyResult.key = readKeyPropertyFromJson (object, "key");
    row.keyResult.keycode = readKeyPropertyFromJson (object, "keycode");
    row.keyResult.root = readKeyPropertyFromJson (object, "keyRoot");
    row.keyResult.mode = readKeyPropertyFromJson (object, "keyMode");
    row.keyResult.rootValue = readKeyNumber (object, "keyRootValue");
    row.keyResult.accuracyPercent = readKeyNumber (object, "keyAccuracyPercent");
    row.keyStartResult.key = readKeyPropertyFromJson (object, "startKey");
    row.keyStartResult.keycode = readKeyPropertyFromJson (object, "startKeycode");
    row.keyEndResult.key = readKeyPropertyFromJson (object, "endKey");
    row.keyEndResult.keycode = readKeyPropertyFromJson (object, "endKeycode");
}

juce::var keyProfileToJson (const KeyProfileResult& row)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("profile", keyProfileId (row.profile));
    SolvaranLibrary::keyFieldsToJson (*object, row);
    // The var takes its own counted reference, so the unique_ptr must give up the object or it
    // would be deleted twice.
    return juce::var (object.release());
}

bool readKeyProfileProperty (const juce::var& value, int trackIndex, KeyProfileResult& row, juce::String& error)
{
    KeyProfile profile;

    if (! value.isObject() || ! parseKeyProfileId (readKeyPropertyFromJson (value, "profile"), profile))
    {
        // trackIndex counts from 0: index 4 is reported as track 5.
        error = "Solvaran DJ metadata track " + juce::String (trackIndex + 1) + " contains an invalid key profile.";
        return false;
    }

    // Filled apart and then assigned whole, so no field of the caller's old row survives a
    // successful read.
    KeyProfileResult read;
    read.profile = profile;
    SolvaranLibrary::keyFieldsFromJson (value, read);
    row = read;
    return true;
}
