/*
 * Moves JSON between files and memory for the exchange formats, with cancellation checked between
 * the slow steps. A read goes from bytes through strict UTF-8 decoding to the parser, and a write
 * makes the whole text before the destination is touched. The functions return false with the
 * error left alone when canceled, so callers must pass in an empty error to tell that from a
 * failure.
 */
#include "library/exchange/SolvaranExchangeJson.h"

#include "model/text/SolvaranUtf8.h"
#include "model/text/SolvaranVersionedJson.h"

namespace SolvaranLibrary
{
    bool loadExchangeJsonFile (const juce::File& file, const juce::String& what, juce::var& value,
                               juce::String& error, const Operation& operation)
    {
        const auto label = "Solvaran DJ " + what;

        // A pipe or device with the file's name would block the read or never end.
        if (! isRegularFile (file))
        {
            error = label + " file does not exist: " + file.getFullPathName();
            return false;
        }

        juce::MemoryBlock bytes;
        const auto readWhole = file.loadFileAsData (bytes);

        // Asked before readWhole is looked at, so canceling wins over a read error.
        if (operation.cancelled())
            return false;

        // JSON is UTF-8; anything else is refused before it becomes a string (see SolvaranUtf8.h).
        juce::String text;
        // Stops at the first failing stage, so the parser only sees text that was read whole and
        // decoded.
        const auto parsed = ! readWhole ? juce::Result::fail ("the file could not be read")
                          : ! decodeStrictUtf8 (bytes.getData(), bytes.getSize(), text) ? juce::Result::fail ("the file is not UTF-8 text without NUL characters")
                          : parseJsonText (text, value);

        if (parsed.failed())
        {
            error = "Invalid " + label + " JSON: " + parsed.getErrorMessage();
            return false;
        }

        return true;
    }

    bool writeExchangeJsonFile (const juce::File& file, const juce::String& what, const juce::var& value,
                                juce::String& error, const Operation& operation)
    {
        const auto text = jsonFileText (value);

        // The last chance to cancel; once the export begins it runs to its end.
        if (operation.cancelled())
            return false;

        if (const auto written = exportFileWithText (file, text); written.failed())
        {
            error = "Failed to write Solvaran DJ " + what + " to " + file.getFullPathName() + " (" + written.getErrorMessage() + ")";
            return false;
        }

        return true;
    }

    bool buildExchangeEntries (int count, const std::function<juce::var (int index)>& makeEntry,
                               juce::Array<juce::var>& entries, const Operation& operation)
    {
        entries.clearQuick();
        entries.ensureStorageAllocated (count);
        operation.report (0, count);

        for (int i = 0; i < count; ++i)
        {
            if (operation.cancelled())
                return false;

            entries.add (makeEntry (i));
            operation.report (i + 1, count);
        }

        // A cancellation during the last entry still counts, though the array is then full.
        return ! operation.cancelled();
    }
}
