#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/**
    The options a command-line mode knows, in one table that the mode's reader and its check both
    name, and the check that refuses a command line the mode would misread.

    A mode's options share its family prefix ("--solvaran-scan" for "--solvaran-scan-db" and the
    rest). A misspelt option of the family ("--solvaran-scan-database=test.sqlite") was once
    ignored, and the scan went into the user's own library: so every argument whose name (the text
    up to the first "=") starts with the family prefix must be in the table, and its value must be
    one the mode can take. Arguments outside the family (the framework's, a desktop's, another
    mode's) are not the mode's to judge and are left alone.

    Pure functions of their arguments; any thread.
*/
struct PluginCommandLineOption
{
    enum class Value
    {
        none,       ///< presence alone: "--name"; "--name=<anything>" is refused
        any,        ///< "--name=<value>", an empty value included
        required    ///< "--name=<value>" with a value that is not empty
    };

    juce::String name;
    Value value = Value::none;

    /** For a value: what it must be and how it is written, as the refusal says it, e.g.
        { "a report file", "<report.json>", "the report goes to standard output" }: the refusal
        reads "--name needs a report file (--name=<report.json>); without the option the report
        goes to standard output." `withoutIt` may be empty. */
    juce::String what, form, withoutIt;

    /** Whether a value that is not empty can be taken; null takes any. */
    std::function<bool (const juce::String&)> accepts;
};

using PluginCommandLineOptions = std::vector<PluginCommandLineOption>;

/** A presence option of the table. */
PluginCommandLineOption commandLineFlag (const juce::String& name);

/** Fails with one line naming the first argument of the family (`prefix`) that the table does not
    know ("Unknown option <argument>; the options of <mode> are <the table's options>.", `mode`
    being the prefix when it is empty), that carries a value
    where the option takes none ("<name> takes no value: <argument>"), or whose value the option
    cannot take ("<name> needs <what> (<name>=<form>)", the empty value of a required option
    followed by "; without the option <withoutIt>"). An option written without "=" has an empty
    value. */
juce::Result checkCommandLineOptions (const juce::StringArray& arguments, const juce::String& prefix,
                                      const PluginCommandLineOptions& known, const juce::String& mode = {});

/** The same over a parsed argument list. */
juce::Result checkCommandLineOptions (const juce::ArgumentList& arguments, const juce::String& prefix,
                                      const PluginCommandLineOptions& known, const juce::String& mode = {});

/** True for a whole number written in decimal digits alone (blanks around allowed) from `lowest`
    to `highest`. */
bool isWholeNumberBetween (const juce::String& text, juce::int64 lowest, juce::int64 highest);
