#pragma once

/**
    The one writer of the settings files (the global settings, the application's own settings),
    and why a save of the global settings wrote nothing. Include after zov_common.h.

    The framework's own properties writer does not notice a short write: a full disk or a file-size
    limit leaves the file cut short, and every setting in it is lost at the next start. This writer
    goes through PluginFileReplacement, so the file is replaced whole or not at all.

    Threads: the settings object's thread (the message thread for the product's files).
*/

/** Writes the settings file whole, in the framework's XML properties format (what
    juce::PropertiesFile::save writes): a write cut short or refused leaves the old file as it was,
    and the result says why. Afterwards the file object no longer needs saving, whatever the
    outcome, so the framework never writes it itself. A file object without a file (settings kept
    in memory) writes nothing and succeeds. */
juce::Result writeSettingsFile (juce::PropertiesFile& settings);

/** Why the object's last save, reset or reopen wrote nothing, as the system says it ("File too
    large", "No space left on device"); empty after a success or when no file was open. */
juce::String lastSaveFailureReason (const PluginGlobals& globals);
