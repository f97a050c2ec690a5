/*
 * Checks command-line arguments against a mode's option table and words the refusal of the first
 * one that does not fit. The public check picks the arguments whose name carries the prefix,
 * refusalOf() judges each against the table, and an empty string from it means the argument is
 * accepted. Nothing is stored between calls.
 */
#include "PluginCommandLineOptions.h"

namespace
{
    /** How the option is written in the list of a refusal: "--name" or "--name=<form>". */
    juce::String usageOf (const PluginCommandLineOption& option)
    {
        return option.form.isEmpty() ? option.name : option.name + "=" + option.form;
    }

    juce::String needsText (const PluginCommandLineOption& option)
    {
        return option.name + " needs " + option.what + " (" + option.name + "=" + option.form + ")";
    }

    /** Why the argument, of the family, cannot be taken; empty when it can. */
    juce::String refusalOf (const juce::String& argument, const juce::String& mode, const PluginCommandLineOptions& known)
    {
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        // Tells "--name=" from "--name", which both give an empty value, so a presence option is
        // refused even with a bare "=".
        const auto hasValue = argument.containsChar ('=');
        const auto value = argument.fromFirstOccurrenceOf ("=", false, false);

        for (const auto& option : known)
        {
            if (option.name != name)
                continue;

            switch (option.value)
            {
                case PluginCommandLineOption::Value::none:
                    return hasValue ? option.name + " takes no value: " + argument : juce::String();

                // Leaves only the switch: a value that is not empty still has to pass `accepts`
                // below.
                case PluginCommandLineOption::Value::any:
                    break;

                case PluginCommandLineOption::Value::required:
                    if (value.isEmpty())
                        return needsText (option) + (option.withoutIt.isEmpty() ? juce::String() : "; without the option " + option.withoutIt);
                    break;
            }

            if (value.isNotEmpty() && option.accepts != nullptr && ! option.accepts (value))
                return needsText (option) + ", not " + value.quoted();

            // The first entry with the name decides, so a second entry of the same name would have
            // no effect.
            return {};
        }

        juce::StringArray usages;

        // The mode's own option is left out because the message already names it.
        for (const auto& option : known)
            if (option.name != mode)
                usages.add (usageOf (option));

        return "Unknown option " + argument + "; the options of " + mode + " are " + usages.joinIntoString (", ");
    }
}

PluginCommandLineOption commandLineFlag (const juce::String& name)
{
    return { name, PluginCommandLineOption::Value::none, {}, {}, {}, nullptr };
}

juce::Result checkCommandLineOptions (const juce::StringArray& arguments, const juce::String& prefix,
                                      const PluginCommandLineOptions& known, const juce::String& mode)
{
    // The prefix is compared with the name alone, so with prefix "--mode" the argument
    // "--file=--mode-x" is passed over.
    for (const auto& argument : arguments)
        if (argument.upToFirstOccurrenceOf ("=", false, false).startsWith (prefix))
            if (const auto refusal = refusalOf (argument, mode.isEmpty() ? prefix : mode, known); refusal.isNotEmpty())
                return juce::Result::fail (refusal + ".");

    return juce::Result::ok();
}

juce::Result checkCommandLineOptions (const juce::ArgumentList& arguments, const juce::String& prefix,
                                      const PluginCommandLineOptions& known, const juce::String& mode)
{
    juce::StringArray texts;

    for (const auto& argument : arguments.arguments)
        texts.add (argument.text);

    return checkCommandLineOptions (texts, prefix, known, mode);
}

bool isWholeNumberBetween (const juce::String& text, juce::int64 lowest, juce::int64 highest)
{
    // Only digits pass, so a sign is refused even when `lowest` is negative. Leading zeros count
    // towards the 18 characters; 18 nines still fit in 64 bits. With bounds 1 to 10, " 7 " is
    // trimmed and taken, while "11" and "+7" are not.
    const auto digits = text.trim();

    // More digits than any bound here has would overflow the reading.
    if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
        return false;

    const auto number = digits.getLargeIntValue();
    return number >= lowest && number <= highest;
}
