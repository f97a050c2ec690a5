/*
 * Reads numbers from command-line values, either leniently with clamping or strictly with -1 as
 * the refusal, and gathers the arguments that a mode must answer for before the common option
 * check judges them.
 */
#include "model/text/SolvaranCommandLineNumbers.h"

#include <limits>

int commandLineInteger (const juce::String& value)
{
    const auto number = value.getLargeIntValue();
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), number);
}

int commandLineWholeNumber (const juce::String& value)
{
    const auto digits = value.trim();

    // Ten digits always fit 64 bits, so the comparison below is exact. Leading zeros count towards
    // the length: "00000000001" is refused.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 10)
        return -1;

    const auto number = digits.getLargeIntValue();
    return number <= std::numeric_limits<int>::max() ? (int) number : -1;
}

juce::Result checkSolvaranModeOptions (const juce::ArgumentList& args, const PluginCommandLineOptions& known,
                                       const juce::String& mode)
{
    const juce::StringArray selectors { "--solvaran-detect", "--solvaran-scan", "--solvaran-library" };
    juce::StringArray judged;

    for (const auto& argument : args.arguments)
        if (argument.text == mode || ! selectors.contains (argument.text))
            judged.add (argument.text);

    return checkCommandLineOptions (judged, solvaranOptionPrefix, known, mode);
}
