#pragma once

/**
    Replaces one output file all at once: the new content goes to a temporary file beside the
    target, is flushed to the disk and then renamed over the target, so a reader, a crash or a
    kill at any moment sees either the old file or the whole new one.

    - A target that exists and is not a regular file (a folder, a device, a pipe, a dangling link)
      is refused; a symbolic link to a regular file is written through to the linked file, and
      the link stays.
    - open() creates the temporary file at once, so an unwritable location is found before the
      caller does its work. A replacement that is never committed removes its temporary file.
    - The temporary file is named ".<target name>.part-<process id>-<random>". A run killed
      before its rename leaves one behind; the next open() for the same target removes those of
      processes that no longer run.
    - A replaced file keeps the permission bits of the file it replaces, and a new one gets
      0666 less the umask; unless open() is given fixed bits (e.g. `ownerOnly` for a secret),
      which the file carries whatever was there before and whatever the umask.

    Threads: one object per write, used by one thread.
*/
class PluginFileReplacement
{
public:
    /** The permission bits given to open(): those of the replaced file (or the default for a new one). */
    static constexpr int keepPermissions = -1;
    /** Read and write for the owner alone (0600). */
    static constexpr int ownerOnly = 0600;

    PluginFileReplacement() = default;
    ~PluginFileReplacement();

    /** Prepares to replace `target`. With `createFolder` the missing parent folders are created.
        `permissions` fixes the written file's mode bits (the temporary file is owner-only from
        its creation). False when the target is refused or the temporary file cannot be created. */
    bool open (const juce::File& target, bool createFolder, int permissions = keepPermissions);

    /** Writes the whole content and replaces the target. False (the target untouched) when not
        open or any step fails. Closes the replacement either way. */
    bool commit (const void* data, size_t size);
    bool commit (const juce::String& text);

    /** Why the last open() or commit() failed, as the system says it ("Permission denied", "No
        space left on device"); empty after a success. */
    const juce::String& getFailureReason() const noexcept { return failureReason; }

    /** The file the content will land in (a link's target); set by open(). */
    const juce::File& getDestination() const noexcept { return destination; }

    /** The temporary file while open; empty otherwise. */
    const juce::File& getTemporaryFile() const noexcept { return temporary; }

    /** True when something is at `target` and it is not a regular file (after following links). */
    static bool isRefusedTarget (const juce::File& target);

private:
    void discard();

    bool fail (const juce::String& reason);

    juce::File destination, temporary;
    juce::String failureReason;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (PluginFileReplacement)
};
