#pragma once

#include <zov_common/zov_common.h>
#include <zov_common/utilities/PluginCommandLineOptions.h>

/**
    The database option of the command-line modes ("--solvaran-scan-db", "--solvaran-library-db").
    Pure functions of the argument list; any thread.
*/
namespace SolvaranLibrary
{
    /** The file an option names, or why it names none. */
    struct DatabaseOption
    {
        juce::File file;      // the data folder's library when the option is absent
        juce::String error;   // empty unless the option was refused
    };

    /** Absent: the data folder's "solvaran-dj.sqlite". A value starting with "/" or "~" is used as
        written, any other is taken in the working folder. Present without a value, or with an
        empty one, it is refused: a shell variable left unset must never send a run into the
        user's own library. */
    DatabaseOption readDatabaseOption (const juce::ArgumentList& args, const juce::String& option);

    /** The database option's entry in a mode's option table: a file is required, so that an empty
        value is refused with the message readDatabaseOption gives. */
    PluginCommandLineOption databaseCommandLineOption (const juce::String& option);
}
