#pragma once

#include <zov_common/zov_common.h>

/**
    Binds for columns whose missing values are stored as NULL. Each binds on the statement's own
    thread and returns the statement's answer, with its message in `error` on failure.
*/
namespace SolvaranLibrary
{
    /** Binds NULL for an empty text, else the text. */
    bool bindOptionalText (PluginSQLiteStatement& statement, int index, const juce::String& text, juce::String& error);

    /** Binds NULL for a negative value, else the value. */
    bool bindOptionalInt (PluginSQLiteStatement& statement, int index, int value, juce::String& error);

    /** Binds NULL for a value of 0 or less, else the value. */
    bool bindOptionalDouble (PluginSQLiteStatement& statement, int index, double value, juce::String& error);
}
