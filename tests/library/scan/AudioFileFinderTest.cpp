/*
 * Runs findAudioFiles() on real files, folders and links in temporary folders. The options carry
 * the input paths and optional callbacks: onFileFound hears of files while the walk goes on,
 * onPathSkipped gets a path and the reason it was not taken, and cancelRequested can end the walk.
 * The list comes back in path order with a true result, or with false and the files found so far
 * after a cancel. Some trees need POSIX calls, because juce::File cannot make hard links or names
 * that are not UTF-8.
 */
#include "ScanTestSupport.h"
#include "library/scan/SolvaranAudioFileFinder.h"

#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace solvaran::test;

namespace
{
    juce::StringArray pathsOf (const std::vector<juce::File>& files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        return paths;
    }
}

TEST (AudioFileFinder, ALinkCycleEndsAndEveryFileIsListedOnceInPathOrder)
{
    TempFolder folder;
    const auto expected = makeLinkedTree (folder.path());

    SolvaranScanner::Options options;
    // The three inputs overlap: the whole tree, a folder inside it and one file in it. A file
    // reached by more than one of them must still be found once.
    options.inputPaths = { folder.path().getFullPathName(), folder.file ("a/b").getFullPathName(),
                           folder.file ("t0.wav").getFullPathName() };
    std::map<juce::String, int> found;
    options.onFileFound = [&found] (const juce::File& f) { ++found[f.getFullPathName()]; };

    juce::StringArray walkOrder;
    options.onFileFound = [&] (const juce::File& f)
    {
        ++found[f.getFullPathName()];
        walkOrder.add (f.getFullPathName());
    };

    std::vector<juce::File> files;
    ASSERT_TRUE (findAudioFiles (options, files));
    EXPECT_EQ (lines (pathsOf (files)), lines (expected));
    EXPECT_EQ (found.size(), 512u);

    // A file met twice would leave the map at 512 entries and only raise its count, so the counts
    // are checked as well.
    for (const auto& [path, count] : found)
        EXPECT_EQ (count, 1) << path;

    // The walk meets a folder's files together, and a folder's files before those of the folders
    // inside it.
    juce::StringArray folderOrder;
    // A parent is added when it differs from the last one. The sequence a, a, b, a adds a and b,
    // and the return to a is reported as a second visit.
    for (const auto& path : walkOrder)
    {
        const auto parent = juce::File (path).getParentDirectory().getFullPathName();
        if (folderOrder.isEmpty() || folderOrder[folderOrder.size() - 1] != parent)
        {
            EXPECT_FALSE (folderOrder.contains (parent)) << parent << " was met twice";
            folderOrder.add (parent);
        }
    }

    for (int i = 0; i < folderOrder.size(); ++i)
        for (int j = i + 1; j < folderOrder.size(); ++j)
            EXPECT_FALSE (juce::File (folderOrder[i]).isAChildOf (juce::File (folderOrder[j])))
                << folderOrder[i] << " came before its parent";
}

TEST (AudioFileFinder, WhatCountsAsAudioAndWhereTheWalkGoes)
{
    TempFolder folder;
    // The extension counts regardless of letter case and is the part after the last dot, so
    // x.mp3.part is out, and so is mp3, which has no dot. A folder whose name starts with a dot is
    // walked like the others.
    const char* const names[] = { "song.MP3", "song.Flac", "a.bwf", "b.aif", "c.aiff", "d.opus", "e.ogg",
                                  "x.txt", "x.mp3.part", "mp3", "sub/inner.wav", ".hidden/h.wav" };
    for (auto* name : names)
        touchFile (folder.file (name));

    struct Case { const char* what; bool recursive; juce::StringArray expected; };
    const Case cases[] = {
        { "recursive", true, { ".hidden/h.wav", "a.bwf", "b.aif", "c.aiff", "d.opus", "e.ogg", "song.Flac", "song.MP3", "sub/inner.wav" } },
        { "top folder only", false, { "a.bwf", "b.aif", "c.aiff", "d.opus", "e.ogg", "song.Flac", "song.MP3" } },
    };

    for (const auto& c : cases)
    {
        SolvaranScanner::Options options;
        options.inputPaths = { folder.path().getFullPathName() };
        options.recursive = c.recursive;
        std::vector<juce::File> files;
        ASSERT_TRUE (findAudioFiles (options, files));

        juce::StringArray relative;
        for (const auto& f : files)
            relative.add (f.getRelativePathFrom (folder.path()));
        EXPECT_EQ (lines (relative), lines (c.expected)) << c.what;
    }
}

TEST (AudioFileFinder, InputsResolveAgainstTheWorkingFolderAndTheHomeFolder)
{
    TempFolder folder;
    touchFile (folder.file ("in/x.wav"));
    ScopedWorkingFolder working (folder.path());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case { juce::String input; juce::File expected; };
    // Resolving needs no file: /abs/y.wav is not created here and still gets its path.
    const Case cases[] = {
        { "in/x.wav", folder.file ("in/x.wav") },
        { "/abs/y.wav", juce::File ("/abs/y.wav") },
        { "~", home },
        { "~/music/z.flac", home.getChildFile ("music/z.flac") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolveInputPath (c.input).getFullPathName(), c.expected.getFullPathName()) << c.input;

    SolvaranScanner::Options options;
    // The folder and the file in it lead to one entry, and the two inputs that do not exist do not
    // make the call fail.
    options.inputPaths = { "in", "in/x.wav", "missing.wav", "nowhere" };
    std::vector<juce::File> files;
    ASSERT_TRUE (findAudioFiles (options, files));
    EXPECT_EQ (pathsOf (files), juce::StringArray { folder.file ("in/x.wav").getFullPathName() });
}

TEST (AudioFileFinder, CancelStopsTheListingAtTheNextCheck)
{
    TempFolder folder;
    for (int i = 0; i < 20; ++i)
        touchFile (folder.file ("f" + juce::String (i) + "/x.wav"));

    SolvaranScanner::Options options;
    options.inputPaths = { folder.path().getFullPathName() };
    int found = 0;
    options.onFileFound = [&found] (const juce::File&) { ++found; };
    // The count reaches 3 with the third file, so the next poll asks for a stop; the walk must
    // poll before it reports a fourth. The three files already found stay in the list.
    options.cancelRequested = [&found] { return found >= 3; };

    std::vector<juce::File> files;
    EXPECT_FALSE (findAudioFiles (options, files));
    EXPECT_EQ (found, 3);
    EXPECT_EQ (files.size(), 3u);
}

// One file is one track: reached as "//music/a.mp3", through a linked folder, or under another
// name of the same file (a hard link), it is listed once, under its canonical path.
TEST (AudioFileFinder, OneFileIsListedOnceUnderItsCanonicalPath)
{
    TempFolder folder;
    const auto real = folder.file ("real");
    touchFile (real.getChildFile ("a.mp3"));
    touchFile (real.getChildFile ("b.mp3"), "other content");
    ASSERT_TRUE (real.createSymbolicLink (folder.file ("linked"), true));
    folder.file ("other").createDirectory();
    ASSERT_EQ (::link (real.getChildFile ("a.mp3").getFullPathName().toRawUTF8(),
                       folder.file ("other/hard.mp3").getFullPathName().toRawUTF8()), 0);

    // For a temporary folder /tmp/x this gives ///tmp//x/./real/a.mp3, which the system resolves
    // to the same file.
    const auto doubled = "/" + folder.path().getFullPathName().replace ("/", "//") + "/./real/a.mp3";
    // In both lists a.mp3 is first reached by a spelling that resolves to real/a.mp3, before the
    // walk meets the hard link. The five paths to audio files in the tree then come down to two
    // files.
    const juce::StringArray orders[] = {
        { doubled, folder.path().getFullPathName() },
        { folder.file ("linked/a.mp3").getFullPathName(), folder.file ("other").getFullPathName(), folder.path().getFullPathName() },
    };

    for (const auto& inputs : orders)
    {
        SolvaranScanner::Options options;
        options.inputPaths = inputs;
        std::vector<juce::File> files;
        ASSERT_TRUE (findAudioFiles (options, files));
        EXPECT_EQ (files.size(), 2u) << lines (inputs);
        EXPECT_EQ (lines (pathsOf (files)), lines ({ real.getChildFile ("a.mp3").getFullPathName(), real.getChildFile ("b.mp3").getFullPathName() }))
            << lines (inputs);
    }
}

// Nothing the listing cannot take is dropped without a word: names that are not UTF-8 (made
// here from raw bytes, as an old Latin-1 collection has them), paths past the system's limit,
// inputs that are not there, links that lead nowhere.
TEST (AudioFileFinder, WhatCannotBeListedIsToldWithItsReason)
{
    TempFolder folder;
    const auto music = folder.file ("music");
    touchFile (music.getChildFile ("fine.wav"));
    const auto base = music.getFullPathName().toStdString();
    // The raw bytes are kept in a std::string. A hex escape takes in every hex digit that follows,
    // so the character after it must not be one; here j and a space end the two escapes.
    const auto latin1File = base + "/D\xe9j\xe0 vu.mp3";
    const auto latin1Folder = base + "/Caf\xe9";
    // A second good file with the same content: both are listed, as equal content does not make
    // them one file.
    ASSERT_TRUE (juce::File (juce::String::fromUTF8 (base.c_str()) + "/fine.wav").copyFileTo (music.getChildFile ("copy.wav")));
    // close() returns 0 only for a valid descriptor, so this also checks that open() made the
    // file.
    ASSERT_EQ (::close (::open (latin1File.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ (::mkdir (latin1Folder.c_str(), 0700), 0);
    ASSERT_EQ (::close (::open ((latin1Folder + "/inside.wav").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ (::close (::open ((base + "/notes \xff.txt").c_str(), O_CREAT | O_WRONLY, 0600)), 0);  // not audio: not ours
    ASSERT_TRUE (music.getChildFile ("gone.wav").createSymbolicLink (music.getChildFile ("dangling.wav"), true));

    // A chain of folders whose full path passes PATH_MAX, made one level at a time.
    const std::string longName (200, 'n');
    std::vector<int> levels { ::open (base.c_str(), O_DIRECTORY | O_RDONLY) };
    std::string deepPath = base;
    // mkdirat() and openat() take one name relative to the open parent, so neither is given the
    // long path. Each round adds 201 characters: with a PATH_MAX of 4096 and a base of 40, round
    // 21 reaches 4261 and round 22 ends the loop at 4462.
    while (deepPath.size() < PATH_MAX + 200)
    {
        ASSERT_EQ (::mkdirat (levels.back(), longName.c_str(), 0700), 0);
        levels.push_back (::openat (levels.back(), longName.c_str(), O_DIRECTORY | O_RDONLY));
        deepPath += "/" + longName;
    }

    SolvaranScanner::Options options;
    options.inputPaths = { music.getFullPathName(), folder.file ("missing.wav").getFullPathName(), folder.file ("notes.txt").getFullPathName() };
    folder.file ("notes.txt").replaceWithText ("x");
    std::map<juce::String, juce::String> skipped;
    options.onPathSkipped = [&skipped] (const juce::String& path, const juce::String& reason) { skipped[path] = reason; };
    std::vector<juce::File> files;
    ASSERT_TRUE (findAudioFiles (options, files));
    EXPECT_EQ (files.size(), 2u);

    const auto shown = [] (const std::string& raw) { return textFromUntrustedUtf8 (raw.data(), raw.size()); };
    // Reading a missing key with [] adds an empty entry, so a wrong path fails here and also
    // raises the size checked at the end.
    EXPECT_EQ (skipped[shown (latin1File)], notUtf8NameReason);
    EXPECT_EQ (skipped[shown (latin1Folder)], notUtf8NameReason);
    EXPECT_EQ (skipped[music.getChildFile ("dangling.wav").getFullPathName()], "it does not exist (or it is a link that leads nowhere)");
    EXPECT_EQ (skipped[folder.file ("missing.wav").getFullPathName()], "it does not exist (or it is a link that leads nowhere)");
    EXPECT_EQ (skipped[folder.file ("notes.txt").getFullPathName()], "it is not an audio file");

    int tooLong = 0;
    for (const auto& [path, reason] : skipped)
        tooLong += reason == "the path is longer than the system allows" ? 1 : 0;
    EXPECT_EQ (tooLong, 1) << "the first folder past the limit, once";
    // The six are the two Latin-1 names, the dangling link, the missing input, notes.txt and the
    // deep folder. The entry for the Latin-1 folder also covers inside.wav, and the text file with
    // the bad byte gets no entry because it is not audio.
    EXPECT_EQ (skipped.size(), 6u);

    // The deep chain goes again one level at a time (no path to it fits the system's limit).
    for (size_t i = levels.size() - 1; i > 0; --i)
    {
        ::close (levels[i]);
        ::unlinkat (levels[i - 1], longName.c_str(), AT_REMOVEDIR);
    }
    ::close (levels[0]);
}
