#include "PluginTestOptions.h"

#include <limits>

namespace PluginTestOptions
{
    PluginCommandLineOptions table()
    {
        using Value = PluginCommandLineOption::Value;

        return {
            // Empty: every test runs, as "--test-substr queue" (the text not joined by "=") does.
            { substring, Value::any, "a part of a test name", "<text>", {}, nullptr },
            { threadCount, Value::required, "a whole number of threads from 1 to " + juce::String (maximumThreadCount), "<n>", {},
              [] (const juce::String& value) { return isWholeNumberBetween (value, 1, maximumThreadCount); } },
            // A value is ignored: the option's presence closes the window.
            { autoClose, Value::any, {}, {}, {}, nullptr },
            { junitPath, Value::required, "a report file", "<file>", "the report and the log go to standard output", nullptr },
            { mixLibrarySize, Value::required, "a whole number of tracks of 1 or more", "<n>", {},
              [] (const juce::String& value) { return isWholeNumberBetween (value, 1, std::numeric_limits<int>::max()); } },
        };
    }

    juce::Result check (const juce::ArgumentList& arguments)
    {
        return checkCommandLineOptions (arguments, family, table(), unitTests);
    }
}
