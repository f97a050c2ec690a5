#pragma once

/**
    Output and argument helpers of the command-line modes. They write to the process's standard
    streams without a lock; the modes call them from one thread.
*/

/** With `optionName` on the command line, writes `text` as UTF-8 to the option's value (relative
    paths resolve against the current working folder, the parent folder is created, every line feed
    becomes CR LF; see PluginCommandLineOutput for how a file is replaced, which targets are written
    directly and which are refused). On failure prints "Failed to write <label>: <full path>
    (<why>)" to standard error and returns false. Without the option the text goes unchanged to
    standard output, and a standard output that does not take it whole fails the same way, with
    "standard output" for the path. A mode that must know before its work that the output can be
    written uses the two steps in PluginCommandLineOutput.h (openTextFile, commitTextFile). */
bool writeTextFile (const juce::ArgumentList& args, const juce::String& optionName,
                    const juce::String& label, const juce::String& text);

/** How a write to an output ended. */
enum class PluginWriteEnd { whole, failed, stopped };

/** Writes the bytes to standard error or standard output (after what the stream's buffer holds):
    `failed` when the stream did not take all of them (a full disk, a file-size limit, a pipe whose
    reader has gone), `stopped` when `shouldStop` said to give up while a pipe, a socket or a device
    had no room for them (whatever part it took). A pipe whose reader takes nothing never holds the
    write beyond a stop. Without a check of the caller's, a stop signal that comes while the write
    waits ends it; after one that came before it began, a reader that takes nothing holds it only
    stalledReaderLimitSeconds (PluginCommandLineOutput.h); a second signal ends the process. */
PluginWriteEnd writeToStandardStream (const void* data, size_t size, bool toStandardError,
                                      const std::function<bool()>& shouldStop = {});

/** writeToStandardStream() for a text as UTF-8: true when the stream took all of it. */
bool writeConsole (const juce::String& text, bool toStandardError);

/** A mode's report on standard output: false, with "Failed to write <label>: standard output
    (<why>)" on standard error, when standard output did not take all of it
    (reportStandardOutputStopped()'s words when a stop signal ended its wait for room). */
bool writeReportToStandardOutput (const juce::String& text, const juce::String& label);

/** Says on standard error that a report did not reach standard output whole:
    "Failed to write <label>: standard output". */
void reportStandardOutputFailure (const juce::String& label);

/** Says on standard error that a stop signal ended a report's wait for room in standard output:
    "Writing <label> into standard output stopped by <signal>; the report did not arrive whole." */
void reportStandardOutputStopped (const juce::String& label);

/** Input paths of an analysis mode: every non-empty "<valueOption>=<path>" in order, then the
    strings of the JSON array (or the keys of the JSON object) in the file named by listOption,
    read with readOutsideJsonFile (a list that is missing, not a regular file or refused adds
    nothing). Duplicates are dropped (case-sensitive). */
juce::StringArray collectOptionValues (const juce::ArgumentList& args, const juce::String& valueOption,
                                       const juce::String& listOption);

/** Checks the process's arguments as UTF-8 before the framework reads them (it trusts their bytes
    and overran its buffers on others, such as a Latin-1 file name): the framework is handed a
    copy in which each byte that is not UTF-8 is replaced by U+FFFD, and the numbers (from 1) of
    the arguments that held such bytes are returned. Call it before anything asks the framework for
    the command line (the first step of the application's start-up); the arguments are checked on
    the first call that finds any, and later calls return the same numbers. */
juce::Array<int> replaceMalformedProcessArguments();

/** The message for arguments replaceMalformedProcessArguments() found: "Command-line argument
    <n> is not UTF-8 text; rename the file or give its name in UTF-8." (numbers joined by ", "). */
juce::String malformedArgumentsMessage (const juce::Array<int>& arguments);

/** "h:m:s" as seconds; any other text is read as a plain number. */
float parseTimeText (const juce::String& text);
