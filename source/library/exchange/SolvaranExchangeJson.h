#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/database/SolvaranLibrarySchema.h"

/**
    Reading and writing the library's exchange files (the metadata backup and portable
    collections). They add a cancellation point to the stored-document helpers of
    model/text/SolvaranVersionedJson.h and speak of "Solvaran DJ <what>" in their messages; the
    callers check "format" and "version" themselves, with messages of their own.

    A false result with an empty error text means the operation was canceled. Both run on the
    caller's thread and keep no state.
*/
namespace SolvaranLibrary
{
    /** Reads and parses the file. Messages: "Solvaran DJ <what> file does not exist: <path>" (also
        for a folder) and "Invalid Solvaran DJ <what> JSON: <parser message>". An empty file parses
        to an empty value (neither object nor array). */
    bool loadExchangeJsonFile (const juce::File& file, const juce::String& what, juce::var& value,
                               juce::String& error, const Operation& operation);

    /** Writes the value on one line ending in CR LF, creating the destination's folder chain,
        through a hidden temporary file renamed over the destination. On failure "Failed to write
        Solvaran DJ <what> to <path> (<reason>)"; canceled or failed, the destination is left as
        it was. */
    bool writeExchangeJsonFile (const juce::File& file, const juce::String& what, const juce::var& value,
                                juce::String& error, const Operation& operation);

    /** The "tracks" array of an exchange file: one entry per item, made by `makeEntry` (index from
        0), with progress (0, n) first and (i + 1, n) after each. False when canceled before an
        entry or after the last. */
    /** The result record of an exchange operation with its resolved database and its file noted;
        `canceled` when the operation is canceled before it starts. */
    template <typename Result>
    Result beginExchange (const juce::File& databaseFile, const juce::File& file, const Operation& operation)
    {
        Result result;
        result.databaseFile = resolveDatabaseFile (databaseFile);
        result.file = file;
        result.canceled = operation.cancelled();
        return result;
    }

    bool buildExchangeEntries (int count, const std::function<juce::var (int index)>& makeEntry,
                               juce::Array<juce::var>& entries, const Operation& operation);
}
