#include "PluginSettingsFiles.h"
#include "PluginSettingsWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Verdict = SettingsFileCheck::Verdict;

    SettingsFileCheck verdictOf (Verdict verdict, const juce::String& reason)
    {
        SettingsFileCheck check;
        check.verdict = verdict;
        check.reason = reason;
        return check;
    }

    struct Descriptor
    {
        explicit Descriptor (int d) : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int fd;
    };

    // Why the framework's recursive XML parser may not be given the text, measured in one pass
    // that recurses nowhere; empty when it may. `shape` receives what was measured.
    juce::String xmlBeyondBounds (const juce::String& text, XmlShape& shape)
    {
        const auto* utf8 = text.toRawUTF8();
        shape = measureXmlShape (utf8, std::strlen (utf8), maxOutsideTextNesting, maxOutsideXmlAttributes);

        if (shape.depth > maxOutsideTextNesting)
            return "nests deeper than " + juce::String (maxOutsideTextNesting) + " levels";

        if (shape.attributes > maxOutsideXmlAttributes)
            return "has an element with more than " + juce::String (maxOutsideXmlAttributes) + " attributes";

        return {};
    }

    // A value the file's own check sees as text may be XML that a reader parses later (a table's
    // column layout, the framework's audio setup): one the parser cannot take within bounds would
    // overflow the stack at every start. It goes, so its reader falls back to its default; the
    // file loses it at its next save. The framework reads the file a second time as the values
    // common to all users (on Linux the same file), which every missing value falls back to: the
    // value goes there too. The lines to log, one per value dropped.
    juce::StringArray dropValuesBeyondBounds (juce::PropertiesFile& settings)
    {
        juce::StringArray dropped;

        for (auto* set : { static_cast<juce::PropertySet*> (&settings), settings.getFallbackPropertySet() })
        {
            if (set == nullptr)
                continue;

            const juce::ScopedLock lock (set->getLock());
            auto& values = set->getAllProperties();

            for (int i = values.size(); --i >= 0;)
            {
                const auto key = values.getAllKeys()[i];
                XmlShape shape;

                if (const auto reason = xmlBeyondBounds (values.getAllValues()[i], shape); reason.isNotEmpty())
                {
                    dropped.addIfNotAlreadyThere ("the value of \"" + key + "\" cannot be read (its XML " + reason
                                                  + "); it is dropped and its default is used");
                    values.remove (juce::StringRef (key));
                }
            }
        }

        return dropped;
    }

    // The framework's binary properties formats, which it tries before XML; ours are never binary
    // (and the compressed one would be inflated without a bound).
    bool startsWithBinaryMagic (const juce::MemoryBlock& bytes)
    {
        return bytes.getSize() >= 4 && (std::memcmp (bytes.getData(), "PROP", 4) == 0 || std::memcmp (bytes.getData(), "CPRP", 4) == 0);
    }
}

SettingsFileCheck checkSettingsFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return {};

    // Non-blocking, so a pipe answers at once; fstat then tells what was opened.
    const Descriptor descriptor (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    if (descriptor.fd < 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};

        return verdictOf (Verdict::leftAlone, "cannot be opened: " + juce::String (std::strerror (errno)));
    }

    struct stat info {};

    if (::fstat (descriptor.fd, &info) != 0)
        return verdictOf (Verdict::leftAlone, "cannot be examined: " + juce::String (std::strerror (errno)));

    if (! S_ISREG (info.st_mode))
        return verdictOf (Verdict::leftAlone, "is not a regular file");

    if ((juce::int64) info.st_size > maxSettingsFileBytes)
        return verdictOf (Verdict::damaged, "is larger than 4 MB");

    // Read one byte past the bound, in case the file grew since fstat.
    juce::MemoryBlock bytes ((size_t) maxSettingsFileBytes + 1);
    size_t filled = 0;

    while (filled < bytes.getSize())
    {
        const auto got = ::read (descriptor.fd, static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return verdictOf (Verdict::leftAlone, "cannot be read: " + juce::String (std::strerror (errno)));

        if (got == 0)
            break;

        filled += (size_t) got;
    }

    bytes.setSize (filled);

    if ((juce::int64) filled > maxSettingsFileBytes)
        return verdictOf (Verdict::damaged, "is larger than 4 MB");

    if (startsWithBinaryMagic (bytes))
        return verdictOf (Verdict::damaged, "is not a settings text");

    SettingsFileCheck check;

    if (! decodeStrictUtf8 (bytes.getData(), bytes.getSize(), check.text))
        return verdictOf (Verdict::damaged, "is not UTF-8 text");

    XmlShape shape;

    if (const auto reason = xmlBeyondBounds (check.text, shape); reason.isNotEmpty())
        return verdictOf (Verdict::damaged, reason);

    if (shape.elements > maxSettingsXmlElements)
        return verdictOf (Verdict::damaged, "holds more than " + juce::String (maxSettingsXmlElements) + " elements");

    check.verdict = Verdict::usable;
    check.bytes = std::move (bytes);
    return check;
}

juce::File damagedSettingsCopy (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".damaged");
}

juce::Result writeSettingsFile (juce::PropertiesFile& settings)
{
    const auto file = settings.getFile();

    if (file == juce::File())
        return juce::Result::ok();

    // The framework's properties format, element for element: a value that reads as XML is kept
    // as an element, any other as an attribute. A value is read as XML only within the bounds
    // checkSettingsFile applies to the whole file, two levels below the value's own (PROPERTIES,
    // VALUE) and its elements counted with the file's, so the file written is read again at the
    // next start; a value beyond them is kept as an attribute, which holds any text as it is.
    juce::XmlElement document ("PROPERTIES");
    {
        const juce::ScopedLock lock (settings.getLock());
        const auto& values = settings.getAllProperties();
        auto elements = 1 + values.size();

        for (int i = 0; i < values.size(); ++i)
        {
            auto* element = document.createNewChildElement ("VALUE");
            element->setAttribute ("name", values.getAllKeys()[i]);

            const auto& value = values.getAllValues()[i];
            XmlShape shape;
            const auto withinBounds = xmlBeyondBounds (value, shape).isEmpty() && shape.depth + 2 <= maxOutsideTextNesting
                                      && elements + shape.elements <= maxSettingsXmlElements;

            if (auto inner = withinBounds ? juce::parseXML (value) : nullptr)
            {
                elements += shape.elements;
                element->addChildElement (inner.release());
            }
            else
            {
                element->setAttribute ("val", value);
            }
        }
    }

    // What could not be written is not written later by the framework either, whose writer does
    // not notice a short write; the caller keeps the values and says so.
    settings.setNeedsToBeSaved (false);

    PluginFileReplacement replacement;

    if (! replacement.open (file, true) || ! replacement.commit (document.toString()))
        return juce::Result::fail (replacement.getFailureReason());

    return juce::Result::ok();
}

//==============================================================================
PluginCheckedProperties::PluginCheckedProperties (juce::String name) : logName (std::move (name)) {}

PluginCheckedProperties::~PluginCheckedProperties()
{
    closeFiles();
}

void PluginCheckedProperties::setStorageParameters (const juce::PropertiesFile::Options& newOptions)
{
    closeFiles();
    options = newOptions;
    hasOptions = true;

    // The framework's delayed save would write with its own writer, which does not notice a
    // short write: the delay is kept here and the framework never saves on a timer.
    saveDelayMs = options.millisecondsBeforeSaving;
    options.millisecondsBeforeSaving = -1;
    properties.setStorageParameters (options);
}

void PluginCheckedProperties::closeFiles()
{
    // The framework writes pending changes as it closes, with its writer: they go through ours first.
    stopTimer();
    saveIfNeeded();

    if (listenedTo != nullptr)
        listenedTo->removeChangeListener (this);

    listenedTo = nullptr;
    properties.closeFiles();
    detached = nullptr;
    opened = false;
    unwritten = false;
}

bool PluginCheckedProperties::saveIfNeeded()
{
    if (detached != nullptr || ! opened)
        return true;

    auto* settings = properties.getUserSettings();

    if (settings == nullptr || ! (settings->needsToBeSaved() || unwritten))
        return true;

    stopTimer();

    if (const auto written = writeSettingsFile (*settings); written.failed())
    {
        unwritten = true;
        log (settings->getFile().getFullPathName() + " could not be written: " + written.getErrorMessage());
        return false;
    }

    unwritten = false;
    return true;
}

juce::PropertiesFile* PluginCheckedProperties::watched (juce::PropertiesFile* settings)
{
    // A file held in memory is never written, so only the framework's file is watched.
    if (settings != nullptr && settings != detached.get() && settings != listenedTo)
    {
        if (listenedTo != nullptr)
            listenedTo->removeChangeListener (this);

        listenedTo = settings;
        listenedTo->addChangeListener (this);
    }

    return settings;
}

void PluginCheckedProperties::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (saveDelayMs > 0)
        startTimer (saveDelayMs);
    else if (saveDelayMs == 0)
        saveIfNeeded();
}

void PluginCheckedProperties::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}

juce::PropertiesFile* PluginCheckedProperties::getUserSettings()
{
    if (! hasOptions)
        return nullptr;

    if (detached != nullptr)
        return detached.get();

    if (opened)
        return properties.getUserSettings();

    opened = true;
    return watched (openChecked());
}

void PluginCheckedProperties::log (const juce::String& text) const
{
    // The framework's logger writes to standard error when none is set.
    juce::Logger::writeToLog (logName + ": " + text);
}

juce::PropertiesFile* PluginCheckedProperties::openChecked()
{
    const auto file = options.getDefaultFile();
    const auto path = file.getFullPathName();
    const auto aside = damagedSettingsCopy (file);
    const auto check = checkSettingsFile (file);

    // Settings for this run only: a PropertiesFile without a file never reads or writes one.
    const auto inMemory = [this]
    {
        detached = std::make_unique<juce::PropertiesFile> (juce::File(), options);
        return detached.get();
    };

    switch (check.verdict)
    {
        case Verdict::missing:
            return properties.getUserSettings();

        case Verdict::leftAlone:
            log (path + " " + check.reason + "; it is left alone and the defaults are used for this run");
            return inMemory();

        case Verdict::damaged:
            // Moved whole, so nothing of the user's is lost and the framework never parses it.
            if (std::rename (path.toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
            {
                log (path + " " + check.reason + " and could not be moved aside; it is left alone and the defaults are used for this run");
                return inMemory();
            }

            log (path + " " + check.reason + "; it was moved to " + aside.getFullPathName() + " and the defaults are used");
            return properties.getUserSettings();

        case Verdict::usable:
            break;
    }

    auto* settings = properties.getUserSettings();

    if (settings != nullptr)
        for (const auto& line : dropValuesBeyondBounds (*settings))
            log (path + ": " + line);

    if (settings == nullptr || settings->isValidFile())
        return settings;

    // The framework could not read it and would write over it: keep the bytes it had first.
    PluginFileReplacement copy;

    if (! (copy.open (aside, false) && copy.commit (check.bytes.getData(), check.bytes.getSize())))
    {
        log (path + " cannot be read as settings and no copy of it could be kept; it is left alone and the defaults are used for this run");
        properties.closeFiles();
        return inMemory();
    }

    log (path + " cannot be read as settings; a copy is kept as " + aside.getFullPathName() + " and the defaults are used");
    return settings;
}
