#include "library/database/SolvaranDatabaseOption.h"

#include "library/database/SolvaranDataFolder.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"

namespace SolvaranLibrary
{
    DatabaseOption readDatabaseOption (const juce::ArgumentList& args, const juce::String& option)
    {
        DatabaseOption result;

        if (! args.containsOption (option))
        {
            result.file = resolveLibraryDatabaseFile ({});
            return result;
        }

        const auto value = args.getValueForOption (option);

        if (value.isEmpty())
        {
            result.error = option + " needs a database file (" + option + "=<file>); without the option the "
                         + "library in the data folder is used.";
            return result;
        }

        result.file = resolveUserPath (value);
        return result;
    }
}
