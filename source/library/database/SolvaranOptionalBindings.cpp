/*
 * Turns the in-memory marks for a missing value into SQL NULL at binding time, so writers need no
 * branch of their own.
 */
#include "library/database/SolvaranOptionalBindings.h"

namespace SolvaranLibrary
{
    bool bindOptionalText (PluginSQLiteStatement& statement, int index, const juce::String& text, juce::String& error)
    {
        return text.isEmpty() ? statement.bindNull (index, error) : statement.bindText (index, text, error);
    }

    // Zero is a real value here: -1 binds NULL, 0 binds 0.
    bool bindOptionalInt (PluginSQLiteStatement& statement, int index, int value, juce::String& error)
    {
        return value < 0 ? statement.bindNull (index, error) : statement.bindInt (index, value, error);
    }

    // Unlike the integer bind, 0.0 counts as missing.
    bool bindOptionalDouble (PluginSQLiteStatement& statement, int index, double value, juce::String& error)
    {
        return value <= 0.0 ? statement.bindNull (index, error) : statement.bindDouble (index, value, error);
    }
}
