#include "ScanTestSupport.h"
#include "library/scan/SolvaranAudioFileFinder.h"

#include <map>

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

    for (const auto& [path, count] : found)
        EXPECT_EQ (count, 1) << path;

    // The walk meets a folder's files together, and a folder's files before those of the folders
    // inside it.
    juce::StringArray folderOrder;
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
    const Case cases[] = {
        { "in/x.wav", folder.file ("in/x.wav") },
        { "/abs/y.wav", juce::File ("/abs/y.wav") },
        { "~", home },
        { "~/music/z.flac", home.getChildFile ("music/z.flac") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolveInputPath (c.input).getFullPathName(), c.expected.getFullPathName()) << c.input;

    SolvaranScanner::Options options;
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
    options.cancelRequested = [&found] { return found >= 3; };

    std::vector<juce::File> files;
    EXPECT_FALSE (findAudioFiles (options, files));
    EXPECT_EQ (found, 3);
    EXPECT_EQ (files.size(), 3u);
}
