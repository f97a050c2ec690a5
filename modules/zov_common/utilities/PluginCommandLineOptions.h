#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/**
    The options a command-line mode knows, in one table that the mode's reader and its check both
    name, and the check that refuses a command line the mode would misread.

    A mode's options share a prefix: its family's ("--mode" for "--mode-db" and the rest), and
    the product's own option prefix that every mode of the product begins with. A misspelt option
    ("--mode-database=test.sqlite", or "--product-db=test.sqlite" outside the family) would
    otherwise be ignored, and the mode would go into the user's own data: so every argument whose
    name (the text up to the first "=") starts with the prefix the caller gives (the product's,
    passed in by the product's code, or the family's) must be in the table, and its value must be
    one the mode can take. Arguments outside that prefix (the framework's, a desktop's) are not the
    mode's to judge and are left alone.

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

/** Fails with one line naming the first argument beginning with `prefix` that the table does not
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
