/*
 * Converts transition presets between their factory table rows, prefixed reference strings and
 * JSON. The prefix decides which parser accepts a reference, so a user preset may share its
 * identifier with a factory one. Reading goes from file to JSON value to preset, and failures
 * travel back as error text.
 */
#include "model/mix/SolvaranTransitionPreset.h"

#include "model/text/SolvaranJsonFiles.h"
#include "model/text/SolvaranModelText.h"

namespace
{
    constexpr const char* factoryPrefix = "factory/";
    constexpr const char* userPrefix = "user/";

    // The number is cast without a range check; a null row marks an unknown preset, which the
    // three getters below turn into empty text.
    const SolvaranFactoryPresetRow* rowOf (int preset)
    {
        return factoryPresetRow (static_cast<SolvaranFactoryTransitionPreset> (preset));
    }
}

juce::String SolvaranTransitionPreset::factoryId (int preset)
{
    const auto* row = rowOf (preset);
    return row != nullptr ? juce::String (row->id) : juce::String();
}

juce::String SolvaranTransitionPreset::factoryName (int preset)
{
    const auto* row = rowOf (preset);
    return row != nullptr ? juce::String (row->name) : juce::String();
}

juce::String SolvaranTransitionPreset::factoryDescription (int preset)
{
    const auto* row = rowOf (preset);
    return row != nullptr ? juce::String (row->description) : juce::String();
}

juce::String SolvaranTransitionPreset::generalPurposeId()
{
    // Tied to the row of preset value 0, so renumbering the presets would change this reference.
    return factoryPrefix + factoryId (0);
}

juce::String SolvaranTransitionPreset::makeUserId (const juce::String& identifier)
{
    return isValidIdentifier (identifier) ? userPrefix + identifier : juce::String();
}

juce::String SolvaranTransitionPreset::parseUserId (const juce::String& reference)
{
    if (! reference.startsWith (userPrefix))
        return {};

    const auto identifier = reference.substring ((int) strlen (userPrefix));
    // Checked here as well as in makeUserId, so a malformed stored reference gives empty text.
    return isValidIdentifier (identifier) ? identifier : juce::String();
}

std::optional<SolvaranFactoryTransitionPreset> SolvaranTransitionPreset::parseFactoryId (const juce::String& reference)
{
    if (! reference.startsWith (factoryPrefix))
        return std::nullopt;

    const auto id = reference.substring ((int) strlen (factoryPrefix));

    // The whole remainder must equal a row's id, including case; a partial match finds nothing.
    for (auto preset : factoryPresetOrder())
        if (id == factoryPresetRow (preset)->id)
            return preset;

    return std::nullopt;
}

juce::var SolvaranTransitionPreset::toJson (const SolvaranTransitionPreset& preset)
{
    // The object is reference-counted and is owned by the var returned at the end.
    auto* object = new juce::DynamicObject();

    if (preset.id.isNotEmpty())
        object->setProperty ("id", preset.id);

    object->setProperty ("name", preset.name);

    if (preset.description.isNotEmpty())
        object->setProperty ("description", preset.description);

    object->setProperty ("profile", SolvaranTransitionProfile::toJson (preset.profile));
    return juce::var (object);
}

bool SolvaranTransitionPreset::read (const juce::var& value, SolvaranTransitionPreset& preset, juce::String& error, bool checkId)
{
    if (! isJsonObject (value))
        return assignError (error, "Transition preset contains invalid data");

    // Fields are gathered in a local preset, so a failure in the profile, which is read last,
    // leaves the caller's preset untouched.
    SolvaranTransitionPreset read;
    read.id = value["id"].toString();
    read.name = value["name"].toString().trim();
    read.description = value["description"].toString().trim();

    if (checkId && ! isValidIdentifier (read.id))
        return assignError (error, "Transition preset catalog contains an invalid preset ID");

    // The name was trimmed above, so one made of spaces counts as missing.
    if (read.name.isEmpty())
        return assignError (error, "Transition preset is missing its name");

    if (! SolvaranTransitionProfile::read (value["profile"], read.profile, error))
        return false;

    preset = std::move (read);
    return true;
}

juce::String SolvaranTransitionPreset::readFile (const juce::File& file, SolvaranTransitionPreset& preset)
{
    juce::var value;
    auto error = readVersionedJsonFromFile (file, "Transition preset file", fileFormat, 1, value);

    // The content is parsed only if the file itself was read without error; after that, read fills
    // in the same error text.
    if (error.isEmpty())
        read (value, preset, error, false);

    return error;
}
