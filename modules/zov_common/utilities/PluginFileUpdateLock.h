#pragma once

/**
    Serialises read-change-write updates of the files in one folder, between the processes and
    the objects of one process that share them (two plug-in instances, the plug-in and the
    application). A writer that holds the lock reads the file's current content, applies its own
    change and writes the file whole; without it the last writer would put back a stale copy and
    undo what another wrote in between.

    The lock is an exclusive flock() on the file's folder (created when missing), so no lock file
    is left beside the data. flock() locks an open file description: two holders in one process
    exclude each other as two processes do. The lock goes with the object, and with the process
    if it dies.

    Waiting is bounded: a holder that does not let go within the wait gives an error, never a
    window that hangs.

    Threads: one object per update, used by one thread; any thread may make one.
*/
class PluginFileUpdateLock
{
public:
    static constexpr int defaultWaitMilliseconds = 5000;

    /** Takes the lock for updates of `file`, waiting up to `waitMilliseconds`. */
    explicit PluginFileUpdateLock (const juce::File& file, int waitMilliseconds = defaultWaitMilliseconds);
    ~PluginFileUpdateLock();

    /** Ok while held; otherwise why the lock could not be taken. */
    const juce::Result& getResult() const noexcept { return result; }
    bool isHeld() const noexcept { return result.wasOk(); }

private:
    int descriptor = -1;
    juce::Result result { juce::Result::ok() };

    JUCE_DECLARE_NON_COPYABLE (PluginFileUpdateLock)
};
