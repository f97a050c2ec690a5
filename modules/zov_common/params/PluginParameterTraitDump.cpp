/*
 * Builds a JSON document describing a plugin's float, choice and bool parameters and writes it to
 * a file. makeParameterTraitsDocument runs one builder per kind; each walks all slots of its kind,
 * takes the live parameter from the processor and the cached value and latency flags from the
 * record, and counts the slots that have a parameter. dumpParameterTraits then settles the path,
 * creates the folder if needed, renders the document and passes the text to PluginFileReplacement,
 * logging the outcome and returning whether it succeeded.
 */
#include "PluginParameterTraitDump.h"
#include "../utilities/PluginJsonText.h"

#include <cmath>

namespace
{
    // Written as the "version" property at the top of the document, so a reader can tell which
    // layout it has.
    constexpr int traitDocumentVersion = 1;

    juce::String localTimeWithOffset (const juce::Time& now)
    {
        // Milliseconds are folded in so that one %06.03f field prints both: 5 seconds and 250 ms
        // give "05.250", with the width of six supplying the leading zero.
        const auto seconds = now.getSeconds() + now.getMilliseconds() / 1000.0;
        // JUCE counts months from 0, hence the + 1.
        auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f", now.getYear(), now.getMonth() + 1,
                                             now.getDayOfMonth(), now.getHours(), now.getMinutes(), seconds);
        const auto offset = now.getUTCOffsetSeconds();

        if (offset == 0)
            return text + "Z";

        // The sign is written separately so that an offset below one hour keeps it.
        const auto magnitude = std::abs (offset);
        // An offset of -12600 seconds has the magnitude 12600, giving 12600 / 3600 = 3 hours and
        // 1800 / 60 = 30 minutes, so the text ends in "-03:30".
        return text + juce::String::formatted ("%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
    }

    // Sets the five properties that an entry has with or without a parameter, so a reader can test
    // "supported" before looking for the others.
    juce::DynamicObject::Ptr commonEntry (int slot, bool supported, bool latency, bool latencyDeferred,
                                          const juce::var& cachedValue)
    {
        juce::DynamicObject::Ptr entry = new juce::DynamicObject();
        entry->setProperty ("index", slot);
        entry->setProperty ("supported", supported);
        entry->setProperty ("latency", latency);
        entry->setProperty ("latencyDeferred", latencyDeferred);
        entry->setProperty ("cachedValue", cachedValue);
        return entry;
    }

    // Decodes explicitly as UTF-8, because constructing a juce::String from a plain char pointer
    // expects ASCII.
    juce::String text (const char* utf8)  { return juce::String::fromUTF8 (utf8); }

    // Returns one entry per float slot in slot order, so the position in the array equals "index".
    // The count is added to and not reset, so the caller has to start it at 0.
    juce::var floatEntries (const PluginAudioProcessor& processor, const PluginParams& record, int& supportedCount)
    {
        juce::Array<juce::var> entries;

        for (int slot = 0; slot < PluginParams::floatCount; ++slot)
        {
            // A null pointer marks a slot without a parameter; its entry keeps just the common
            // properties.
            auto* parameter = processor.getFloatParameter (slot);
            auto entry = commonEntry (slot, parameter != nullptr, record.isFloatLatency (slot),
                                      record.isFloatLatencyDeferred (slot), toJsonNumber (record.getFloat (slot)));

            if (parameter != nullptr)
            {
                const auto& range = parameter->range;
                const auto category = (int) parameter->getCategory();
                entry->setProperty ("id", text (PluginParams::getParamId (slot)));
                entry->setProperty ("name", text (PluginParams::getParamName (slot)));
                entry->setProperty ("label", text (PluginParams::getParamLabel (slot)));
                entry->setProperty ("description", text (PluginParams::getParamDescription (slot)));
                // The default is held in normalised form, 0 to 1, and is converted to the
                // parameter's own range so that it compares directly with the minimum, maximum and
                // current value.
                entry->setProperty ("defaultValue", toJsonNumber (parameter->convertFrom0to1 (PluginAudioParameterState::normalisedDefaultOf (*parameter))));
                // Comes from the live parameter, while "cachedValue" comes from the record, so a
                // difference between the two shows in the document.
                entry->setProperty ("currentValue", toJsonNumber (parameter->get()));
                entry->setProperty ("parameterMin", toJsonNumber (range.start));
                entry->setProperty ("parameterMax", toJsonNumber (range.end));
                entry->setProperty ("parameterInterval", toJsonNumber (range.interval));
                entry->setProperty ("parameterSkew", toJsonNumber (range.skew));
                entry->setProperty ("parameterSymmetricSkew", range.symmetricSkew);
                entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
                entry->setProperty ("parameterMeta", parameter->isMetaParameter());
                entry->setProperty ("parameterCategory", category);
                entry->setProperty ("parameterCategoryName", parameterCategoryName (category));
                entry->setProperty ("parameterMeterCategory", isMeterCategory (category));
                ++supportedCount;
            }

            // The var takes its own reference to the object, which therefore outlives the local
            // pointer.
            entries.add (entry.get());
        }

        return entries;
    }

    // Works like floatEntries, but the values are whole option indices, so they are written as
    // integers and need no toJsonNumber.
    juce::var choiceEntries (const PluginAudioProcessor& processor, const PluginParams& record, int& supportedCount)
    {
        juce::Array<juce::var> entries;

        for (int slot = 0; slot < PluginParams::choiceCount; ++slot)
        {
            auto* parameter = processor.getChoiceParameter (slot);
            auto entry = commonEntry (slot, parameter != nullptr, record.isChoiceLatency (slot),
                                      record.isChoiceLatencyDeferred (slot), record.getChoice (slot));

            if (parameter != nullptr)
            {
                const auto range = parameter->getNormalisableRange();
                const auto start = (int) range.start;
                entry->setProperty ("id", text (PluginParams::getChoiceParamId (slot)));
                entry->setProperty ("name", text (PluginParams::getChoiceParamName (slot)));
                entry->setProperty ("description", text (PluginParams::getChoiceParamDescription (slot)));
                // Converting back from the normalised form can land just beside a whole number; a
                // bare cast would turn 2.9999998 into 2, where rounding gives 3.
                entry->setProperty ("defaultValue", (int) std::round (parameter->convertFrom0to1 (PluginAudioParameterState::normalisedDefaultOf (*parameter))));
                entry->setProperty ("currentValue", (int) std::nearbyint (parameter->convertFrom0to1 (PluginAudioParameterState::normalisedValueOf (*parameter))));
                entry->setProperty ("parameterMin", start);
                // Keeps the maximum from falling below the minimum when the range ends before it
                // starts.
                entry->setProperty ("parameterMax", juce::jmax ((int) range.end, start));
                entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
                entry->setProperty ("parameterMeta", parameter->isMetaParameter());
                ++supportedCount;
            }

            entries.add (entry.get());
        }

        return entries;
    }

    juce::var boolEntries (const PluginAudioProcessor& processor, const PluginParams& record, int& supportedCount)
    {
        juce::Array<juce::var> entries;

        for (int slot = 0; slot < PluginParams::boolCount; ++slot)
        {
            auto* parameter = processor.getBoolParameter (slot);
            auto entry = commonEntry (slot, parameter != nullptr, record.isBoolLatency (slot),
                                      record.isBoolLatencyDeferred (slot), record.getBool (slot));

            if (parameter != nullptr)
            {
                entry->setProperty ("id", text (PluginParams::getBoolParamId (slot)));
                entry->setProperty ("name", text (PluginParams::getBoolParamName (slot)));
                entry->setProperty ("label", text (PluginParams::getBoolParamLabel (slot)));
                entry->setProperty ("description", text (PluginParams::getBoolParamDescription (slot)));
                entry->setProperty ("defaultValue", PluginAudioParameterState::normalisedDefaultOf (*parameter) > 0.5f);
                // A current value of exactly 0.5 counts as on, while a default has to exceed 0.5.
                entry->setProperty ("currentValue", PluginAudioParameterState::normalisedValueOf (*parameter) >= 0.5f);
                entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
                entry->setProperty ("parameterMeta", parameter->isMetaParameter());
                ++supportedCount;
            }

            entries.add (entry.get());
        }

        return entries;
    }
}

juce::var makeParameterTraitsDocument (const PluginAudioProcessor& processor, const PluginParams& record)
{
    // The builders fill these counters, so they have to run before the counts are written.
    // Building the arrays ahead of the root also lets each supported count stand before its array,
    // as properties keep the order in which they are set.
    int floatSupported = 0, choiceSupported = 0, boolSupported = 0;
    const auto floats = floatEntries (processor, record, floatSupported);
    const auto choices = choiceEntries (processor, record, choiceSupported);
    const auto bools = boolEntries (processor, record, boolSupported);

    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty ("version", traitDocumentVersion);
    const auto identity = pluginProductIdentity();
    root->setProperty ("pluginName", identity.name);
    root->setProperty ("pluginShortName", identity.productId);
    // The value is local time with its UTC offset, so a reader has to apply the offset to get UTC;
    // it ends in Z only when the offset is zero.
    root->setProperty ("generatedAtUtc", localTimeWithOffset (juce::Time::getCurrentTime()));
    // The number of slots, with or without a parameter, and so the length of "floatParams"; the
    // supported count is at most this.
    root->setProperty ("floatEnumCount", PluginParams::floatCount);
    root->setProperty ("floatSupportedCount", floatSupported);
    root->setProperty ("floatParams", floats);
    root->setProperty ("intEnumCount", PluginParams::choiceCount);
    root->setProperty ("intSupportedCount", choiceSupported);
    root->setProperty ("intParams", choices);
    root->setProperty ("boolEnumCount", PluginParams::boolCount);
    root->setProperty ("boolSupportedCount", boolSupported);
    root->setProperty ("boolParams", bools);
    // The returned var holds its own reference before root lets go of the object.
    return root.get();
}

juce::File resolveParameterTraitsFile (const juce::String& path)
{
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    if (path.isEmpty())
        return workingFolder.getChildFile (pluginProductIdentity().productId + "-param-traits.json");

    // These paths go straight to juce::File, whose constructor expects a full path. Something like
    // "out/traits.json" is resolved against the working folder below.
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);

    return workingFolder.getChildFile (path);
}

bool dumpParameterTraits (const PluginAudioProcessor& processor, const PluginParams& record, const juce::String& path)
{
    const auto file = resolveParameterTraitsFile (path);
    const auto folder = file.getParentDirectory();

    // The folder has to be there before the file is opened. createDirectory also makes missing
    // parents, and a failure ends the dump before the document is built.
    if (folder.getFullPathName().isNotEmpty() && ! folder.exists())
    {
        const auto created = folder.createDirectory();

        if (created.failed())
        {
            juce::Logger::writeToLog ("Failed to create parameter trait output directory: " + folder.getFullPathName());
            juce::Logger::writeToLog (created.getErrorMessage());
            return false;
        }
    }

    // The whole text is ready before the file is opened, so no parameter is read while the
    // replacement is under way.
    const auto document = writeJsonText (makeParameterTraitsDocument (processor, record));
    PluginFileReplacement replacement;
    // commit runs only after a successful open, and the result is true only if both succeed. The
    // last newline is added before the conversion so that it becomes CRLF like the others. The
    // text must arrive with bare \n line ends, since an existing \r\n would gain a second \r.
    const bool written = replacement.open (file, false)
                      && replacement.commit ((document + "\n").replace ("\n", "\r\n"));

    juce::Logger::writeToLog ((written ? "Wrote parameter traits to file: " : "Failed to write parameter traits to file: ")
                              + file.getFullPathName());
    return written;
}

bool dumpParameterTraits (const PluginAudioProcessor& processor, const juce::String& path)
{
    // Takes the record from the same processor, so the cached values and latency flags belong to
    // the instance whose parameters are listed.
    return dumpParameterTraits (processor, processor.getParams(), path);
}
