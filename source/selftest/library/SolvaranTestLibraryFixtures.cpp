/*
 * Supplies the library tests with media, temporary folders, checked fixture JSON and ready-made
 * track records. The media folder is chosen once per process: the working folder if it holds the
 * media list, otherwise a generated private folder, and openMediaList reads the list from there.
 * Temporary folders are nested, with one folder for the run and a separate one inside it for each
 * TemporaryFolder object. The run folders are removed by their destructors or, when the process
 * ends through quick_exit, by a registered handler.
 */
#include "selftest/SolvaranTest.h"

#include "selftest/SolvaranSelfTestMedia.h"
#include "selftest/library/SolvaranLibraryTestFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// In WAL mode SQLite keeps two side files next to the database, such as x.sqlite-wal and
// x.sqlite-shm for x.sqlite. They go together with it, since a leftover log belongs to the old
// database and not to a new one of the same name. Connections should be closed first.
void SolvaranTest::deleteTestDatabase (const juce::File& database)
{
    database.deleteFile();
    database.getSiblingFile (database.getFileName() + "-shm").deleteFile();
    database.getSiblingFile (database.getFileName() + "-wal").deleteFile();
}

namespace
{
    /** A new folder (owner-only access, a name no other process holds) from a mkdtemp pattern
        ending in XXXXXX; the empty file when none could be made. */
    juce::File makePrivateFolder (const juce::File& pattern)
    {
        // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
        // copy, which afterwards holds the final path.
        auto text = pattern.getFullPathName().toStdString();
        return mkdtemp (text.data()) != nullptr ? juce::File (juce::CharPointer_UTF8 (text.c_str())) : juce::File();
    }

    /** A private folder of the run in the temporary folder ($TMPDIR or /tmp), removed with the
        object, or when a quit cuts the run short and ends the process without destroying it. */
    template <int tag>
    struct RunFolder
    {
        // A failure does not throw here: the object exists with an empty folder and a filled error
        // text, which the user of the object has to check.
        explicit RunFolder (const char* prefix)
        {
            const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
            folder = makePrivateFolder (temporary.getChildFile (juce::String (prefix) + "-XXXXXX"));

            if (folder == juce::File())
            {
                error = "cannot create a private folder in " + temporary.getFullPathName() + ": " + juce::String (std::strerror (errno));
                return;
            }

            // Registered only once there is a folder to remove. quick_exit runs no destructors,
            // and its handlers are plain functions without captures, so the handler reaches the
            // object through the static pointer.
            removedAtQuickExit = this;
            std::at_quick_exit ([] { if (removedAtQuickExit != nullptr) removedAtQuickExit->folder.deleteRecursively (false); });
        }

        ~RunFolder()
        {
            // Cleared first, so that a later quick exit does not reach into a destroyed object.
            removedAtQuickExit = nullptr;

            // Without a folder there is nothing to delete, and the empty path must not reach the
            // recursive delete.
            if (folder != juce::File())
                folder.deleteRecursively (false);
        }

        // A copy would delete the folder in its destructor while the other object still uses it.
        RunFolder (const RunFolder&) = delete;
        RunFolder& operator= (const RunFolder&) = delete;

        juce::File folder;
        juce::String error;
        // There is one pointer per template tag, so the media folder (tag 0) and the test folder
        // (tag 1) do not overwrite each other's entry. This allows one live object per tag.
        static inline const RunFolder* removedAtQuickExit = nullptr;
    };

    /** The media of a run started in a folder without a media list, written into a private
        folder of their own. */
    struct GeneratedMediaFolder : RunFolder<0>
    {
        // Media is written only if the base class made its folder; either failure ends up in the
        // same error text.
        GeneratedMediaFolder() : RunFolder<0> ("solvaran-dj-self-test-media")
        {
            if (error.isNotEmpty())
                error = "cannot write the self-test media: " + error;
            else if (const auto written = solvaran::fixtures::writeSelfTestMedia (folder); written.failed())
                error = "cannot write the self-test media: " + written.getErrorMessage();
        }
    };
}

solvaran::selftest::TemporaryFolder::TemporaryFolder()
    : folder ([]
      {
          // Made with the first TemporaryFolder and kept until the process ends, so later ones
          // share it.
          static const RunFolder<1> run ("solvaran-dj-self-test-files");
          PluginTests::expect (run.error.isEmpty(), run.error);
          const auto made = makePrivateFolder (run.folder.getChildFile ("test-XXXXXX"));
          PluginTests::expect (made != juce::File(), "cannot create a temporary folder in " + run.folder.getFullPathName() + ": "
                                                         + juce::String (std::strerror (errno)));
          return made;
      }())
{
}

// Removes only this object's folder; the run folder around it stays for the other tests.
solvaran::selftest::TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively (false);
}

juce::File solvaran::selftest::mediaFolder()
{
    // Decided once, as the working folder was when the first test asked.
    static const auto working = juce::File::getCurrentWorkingDirectory();
    static const auto listInWorkingFolder = working.getChildFile (solvaran::fixtures::selfTestMediaListPath).existsAsFile();

    if (listInWorkingFolder)
        return working;

    // Initialised when control first gets here, so no media is generated if the working folder has
    // the list.
    static const GeneratedMediaFolder generated;
    PluginTests::expect (generated.error.isEmpty(), generated.error);
    return generated.folder;
}

// Hands over an absolute path, which openFixtureJson accepts because getChildFile returns an
// absolute path unchanged.
juce::var solvaran::selftest::openMediaList()
{
    return SolvaranTest::openFixtureJson (mediaFolder().getChildFile (solvaran::fixtures::selfTestMediaListPath).getFullPathName());
}

// Resolves relative paths against the current working folder and checks in turn that the file
// exists, parses and holds an object.
juce::var SolvaranTest::openFixtureJson (const juce::String& relativePath)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (relativePath);
    PluginTests::expect (file.existsAsFile(), relativePath + " does not exist");

    juce::var parsed;
    PluginTests::expect (juce::JSON::parse (file.loadFileAsString(), parsed).wasOk(), relativePath + " is not valid JSON");
    // The framework's var counts an array as an object too; only a JSON object has properties.
    PluginTests::expect (parsed.getDynamicObject() != nullptr, relativePath + " must contain a JSON object");
    return parsed;
}

// A missing property, an entry that is not an object and a value of another type all end in the
// same failed check, because the value is then no string. An empty string passes.
juce::String SolvaranTest::expectFixtureString (const juce::var& entry, const juce::Identifier& property,
                                                const juce::String& context)
{
    const auto value = entry.isObject() ? entry.getProperty (property, {}) : juce::var();
    PluginTests::expect (value.isString(), context + ": expected fixture string property " + property.toString());
    return value.toString();
}

int SolvaranTest::expectFixtureInteger (const juce::var& entry, const juce::Identifier& property,
                                        const juce::String& context)
{
    const auto value = entry.isObject() ? entry.getProperty (property, {}) : juce::var();
    // A JSON number may arrive as any of these three types. A double loses its fraction toward
    // zero, so 127.9 gives 127 and -1.5 gives -1.
    PluginTests::expect (value.isInt() || value.isInt64() || value.isDouble(),
            context + ": expected fixture integer property " + property.toString());

    if (value.isDouble())
        return (int) std::trunc ((double) value);

    return (int) (juce::int64) value;
}

void SolvaranTest::expectTextEquals (const juce::String& actual, const juce::String& expected, const juce::String& label,
                                     const juce::String& context)
{
    PluginTests::expect (actual == expected, context + ": expected " + label + " [" + expected + "], got [" + actual + "]");
}

void SolvaranTest::expectIntegerWithinOne (int actual, int expected, const juce::String& label, const juce::String& context)
{
    // Widened to 64 bits so that the difference of two extreme ints cannot overflow. An expected
    // 128 accepts 127 to 129.
    PluginTests::expect (std::abs ((juce::int64) actual - (juce::int64) expected) <= 1,
            context + ": expected " + label + " " + juce::String (expected) + ", got " + juce::String (actual));
}

// Takes its path fields from the file name alone, so the file need not exist. Key and keycode are
// fixed; callers vary only path and tempo.
SolvaranLibrary::Track SolvaranTest::makeSyntheticTrack (const juce::File& file, double bpm)
{
    SolvaranLibrary::Track track;
    track.path = file.getFullPathName();
    track.fileName = file.getFileName();
    track.parentPath = file.getParentDirectory().getFullPathName();
    track.extension = file.getFileExtension();
    track.status = "ok";
    track.key = "C ionian";
    track.keycode = "08B";
    track.bpm = bpm;
    return track;
}

// Sets no cancel callback, so the scan is left to run to its end; the call returns when the scan
// does.
SolvaranScanner::Result SolvaranTest::runScannerOnFixture (const juce::var& fixture, const juce::File& database,
                                                           int threadCount, std::function<void (int, int)> onProgress)
{
    SolvaranScanner::Options options;
    options.databasePath = database.getFullPathName();

    options.inputPaths = solvaran::selftest::mediaNames (fixture);
    options.detectorOptions = solvaran::selftest::analysisDefaults();
    options.threadCount = threadCount;
    options.recursive = true;
    options.onProgress = std::move (onProgress);
    return SolvaranScanner::scan (options);
}

SolvaranLibrary::Track SolvaranTest::makeAlbumTrack (const juce::String& fileName, const juce::String& key, int rootValue,
                                                     const juce::String& mode)
{
    // Makes folder order disagree with name order: a-ionian.wav sorts before unknown.wav by name,
    // but z-album/a-ionian.wav sorts after m-album/unknown.wav by path.
    const juce::String album = fileName == "a-ionian.wav" ? "z-album" : fileName == "unknown.wav" ? "m-album" : "a-album";

    SolvaranLibrary::Track track;
    track.path = album + "/" + fileName;
    track.fileName = fileName;
    track.parentPath = album;
    track.key = key;
    track.keyRootValue = rootValue;
    track.keyMode = mode;
    return track;
}
