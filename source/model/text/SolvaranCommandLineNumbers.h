#pragma once

#include <zov_common/zov_common.h>
#include <zov_common/utilities/PluginCommandLineOptions.h>

/** What every command-line option of the product begins with ("--solvaran-scan-db" and the
    rest): a command-line mode refuses an argument beginning so that it does not take. */
constexpr const char* solvaranOptionPrefix = "--solvaran-";

/** checkCommandLineOptions() of a command-line mode (`mode`, its own selector, "--solvaran-scan")
    over every argument beginning with solvaranOptionPrefix, save another mode's bare selector
    ("--solvaran-detect", "--solvaran-scan" or "--solvaran-library", written without "="): given
    together, the first of those in that order runs and the others' selectors are not its to
    refuse. Anything else of another mode (its options, a selector with a value) is refused as
    unknown, as a misspelt option is. */
juce::Result checkSolvaranModeOptions (const juce::ArgumentList& args, const PluginCommandLineOptions& known,
                                       const juce::String& mode);

/** The leading decimal integer of a command-line value (blanks and a sign allowed before it),
    clamped to the int range; 0 when the value does not start with a number: "12abc" reads 12,
    "four" and "" read 0, "-4" reads -4. */
int commandLineInteger (const juce::String& value);

/** A value of 0 or more written in decimal digits alone (blanks around allowed) that fits an int;
    -1 for anything else ("", "12abc", "-4", "99999999999"). */
int commandLineWholeNumber (const juce::String& value);
