#pragma once

/**
    State files of the standalone application: a file holds exactly the bytes of the processor's
    state block (the framework's wrapped XML), as the Options menu's "Save current state..." and
    "Load a saved state..." write and read them. Message thread.
*/

/** Reads the whole file into `block`; fails for a missing file, a read error, a path that is not a
    regular file (read as unreadable) or an empty file. */
juce::Result readStandaloneStateFile (const juce::File& file, juce::MemoryBlock& block);

/** Writes the block through PluginFileReplacement, so an earlier file survives a failed write and
    a target that is not a regular file is refused ("Failed to write state file: <path>"); refuses
    an empty block and never creates folders. */
juce::Result writeStandaloneStateFile (const juce::File& file, const juce::MemoryBlock& block);

/** Reads the file and hands it to the processor's setStateInformation. */
juce::Result applyStandaloneStateFile (juce::AudioProcessor& processor, const juce::File& file);

/** A path as the start options take it: absolute ("/" or "~") as given, else below the current
    working folder. */
juce::File resolveStandaloneStatePath (const juce::String& path);

/** The start option "--loadPreset": checks the file is wrapped state whose root matches the
    processor's own (letter case aside), then applies it. Messages end with a line feed, as the
    shell prints them unchanged. */
juce::Result loadStandalonePresetFile (juce::AudioProcessor* processor, const juce::String& path);

/** The start option "--savePreset": writes the processor's current state. Messages end with a
    line feed. */
juce::Result saveStandalonePresetFile (juce::AudioProcessor* processor, const juce::String& path);
