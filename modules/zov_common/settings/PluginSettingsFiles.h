#pragma once

/**
    Settings files from the user's configuration folder (the global settings, the application's
    own settings, the publishing credentials) are read only after a bounded check, because the
    framework's properties reader trusts them: it blocks for ever on a pipe, reads a device such
    as /dev/zero until memory runs out, recurses once per XML level, and costs time quadratic in
    the number of values and attribute names.

    Every function is safe to call from any thread; PluginCheckedProperties is not shared.
*/

/** The largest settings file read. */
constexpr juce::int64 maxSettingsFileBytes = 4 * 1024 * 1024;

/** The most elements (values and the XML inside them) a settings file may hold. */
constexpr int maxSettingsXmlElements = 4096;

/** What checkSettingsFile found. */
struct SettingsFileCheck
{
    enum class Verdict
    {
        missing,     ///< nothing there (or a dangling link): the defaults, nothing to keep
        usable,      ///< a regular file the framework's reader may be given; `text` holds it
        leftAlone,   ///< a folder, pipe, device or socket, or a file that cannot be opened:
                     ///< never read further, copied or written
        damaged      ///< a regular file refused before parsing; `reason` says why
    };

    Verdict verdict = Verdict::missing;
    juce::String reason;   ///< for leftAlone and damaged: "is larger than 4 MB" and the like
    juce::String text;     ///< the file's text when usable
    juce::MemoryBlock bytes; ///< the file's bytes as read when usable
};

/** Opens the file without blocking and without following it into a device, and checks it: a
    regular file of at most maxSettingsFileBytes, UTF-8 text, not the framework's binary
    properties format, XML no deeper than maxOutsideTextNesting levels, with at most
    maxOutsideXmlAttributes attributes on an element and maxSettingsXmlElements elements. */
SettingsFileCheck checkSettingsFile (const juce::File& file);

/** The sibling that keeps a damaged settings file: its name with ".damaged" appended. */
juce::File damagedSettingsCopy (const juce::File& file);

/**
    The framework's application-properties holder behind the settings check: the per-user file is
    checked before the framework reads it, on every (re)open.

    - missing or usable: the framework's file as usual;
    - not a regular file: left alone (never read, copied or written); the settings live in memory
      for this run, with a log line;
    - damaged before parsing (too large, not UTF-8, too deep, too many values): moved aside whole
      to damagedSettingsCopy(), with a log line, and the framework opens a fresh file with the
      defaults; when it cannot be moved it is left alone and the settings live in memory;
    - usable but unreadable by the framework (not its properties XML): the defaults; a copy of its
      bytes is kept in damagedSettingsCopy() before anything can write over it, with a log line;
      when no copy can be made the settings live in memory for this run.

    Every write goes through writeSettingsFile. The framework's own delayed save (which writes with
    its unchecked writer) is turned off; the options' millisecondsBeforeSaving is kept here instead:
    that long after a change the file is written whole or not at all. A write that fails keeps the
    old file, is logged, and the values stay in memory for the next save.

    Threads: the owner's thread only (the message thread for the product's files).
*/
class PluginCheckedProperties : private juce::ChangeListener,
                                private juce::Timer
{
public:
    /** `logName` starts every log line, for example "<product name> settings". */
    explicit PluginCheckedProperties (juce::String logName);

    /** Writes pending changes (see closeFiles) before the framework's holder goes. */
    ~PluginCheckedProperties() override;

    /** As the framework's: the files opened before are written (when they need it) and closed. */
    void setStorageParameters (const juce::PropertiesFile::Options& options);

    /** The per-user settings, opened and checked on the first call after construction,
        setStorageParameters() or closeFiles(); null before storage parameters were set. */
    juce::PropertiesFile* getUserSettings();

    /** Writes pending changes of the framework's file and closes it; the next request checks and
        opens the file again. */
    void closeFiles();

    /** Writes pending changes, and the values of a write that failed before; settings held in
        memory are never written. False when the write failed (it is logged). */
    bool saveIfNeeded();

    /** True while the settings live in memory only (the file was left alone). */
    bool isDetached() const noexcept { return detached != nullptr; }

private:
    juce::PropertiesFile* openChecked();
    juce::PropertiesFile* watched (juce::PropertiesFile* settings);
    void log (const juce::String& text) const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::String logName;
    juce::PropertiesFile::Options options;
    bool hasOptions = false;
    bool opened = false;
    int saveDelayMs = -1;            // the options' delay, applied with our writer
    bool unwritten = false;          // the last write failed; its values are still to be stored
    juce::PropertiesFile* listenedTo = nullptr;
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::PropertiesFile> detached;
};
