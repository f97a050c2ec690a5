/*
 * Turns a command-line option into a database file or an error, using the data folder's library
 * only when the option is absent.
 */
#include "library/database/SolvaranDatabaseOption.h"

#include "library/database/SolvaranDataFolder.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"

namespace SolvaranLibrary
{
    DatabaseOption readDatabaseOption (const juce::ArgumentList& args, const juce::String& option)
    {
        DatabaseOption result;

        // Tested first because getValueForOption gives an empty string for an absent option too.
        if (! args.containsOption (option))
        {
            result.file = resolveLibraryDatabaseFile ({});
            return result;
        }

        const auto value = args.getValueForOption (option);

        if (value.isEmpty())
        {
            // The bare option goes through the shared checker for its message; the file stays
            // unset.
            result.error = checkCommandLineOptions (juce::StringArray (option), option, { databaseCommandLineOption (option) })
                               .getErrorMessage();
            return result;
        }

        result.file = resolveUserPath (value);
        return result;
    }

    PluginCommandLineOption databaseCommandLineOption (const juce::String& option)
    {
        return { option, PluginCommandLineOption::Value::required, "a database file", "<file>",
                 "the library in the data folder is used", nullptr };
    }
}
