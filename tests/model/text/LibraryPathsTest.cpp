/*
 * Checks how library paths become comparable keys and how paths typed by a user are resolved. File
 * paths are made absolute, while collection references pass through unchanged. Path pairs and key
 * sets build on the same comparison.
 */
#include <gtest/gtest.h>

#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUserPath.h"
#include "support/TestSupport.h"

TEST (LibraryPaths, CollectionReferencesAreComparedUnchanged)
{
    const juce::String reference = "sdjcollection:1:3:abcTrack";
    EXPECT_EQ (SolvaranLibrary::pathKey (reference), reference);
    // The two references differ only in the case of one letter and must remain different tracks.
    EXPECT_FALSE (isSamePathKey (reference, "sdjcollection:1:3:abctrack"));
}

TEST (LibraryPaths, RelativePathsAreMadeAbsolute)
{
    const auto key = SolvaranLibrary::pathKey ("music/a.wav");
    EXPECT_TRUE (juce::File::isAbsolutePath (key)) << key;
}

TEST (LibraryPaths, PairsCompareDestinationsOnlyAfterMatchingSources)
{
    const std::pair<juce::String, juce::String> pair { "/m/a.wav", "/m/b.wav" };
    EXPECT_TRUE (isSamePathPair (pair, "/m/a.wav", "/m/b.wav"));
    EXPECT_FALSE (isSamePathPair (pair, "/m/a.wav", "/m/c.wav"));
    // The destinations are equal here, so a comparison that skipped the source would wrongly
    // match.
    EXPECT_FALSE (isSamePathPair (pair, "/m/c.wav", "/m/b.wav"));
}

TEST (LibraryPaths, PathKeySetNeverContainsTheEmptyPath)
{
    SolvaranLibrary::PathKeySet set;
    // The empty key is put straight into the set, bypassing add, so the refusal has to come from
    // contains itself.
    set.keys.insert ("");
    set.add ("/m/a.wav");

    EXPECT_FALSE (set.contains (""));
    EXPECT_TRUE (set.contains ("/m/a.wav"));
    EXPECT_FALSE (set.contains ("/m/b.wav"));
}

// A path as the user wrote it: absolute and home paths as they are, anything else in the working
// folder, nothing for an empty path.
TEST (LibraryPaths, UserPathsAreTakenFromTheWorkingFolder)
{
    // The expected paths are built from the current working and home folders, so the test does not
    // depend on where it runs. For "../up.wav" the parent step must be resolved, not kept in the
    // path.
    const auto working = juce::File::getCurrentWorkingDirectory();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const struct { const char* written; juce::File expected; } cases[] = {
        { "", juce::File() },
        { "/abs/track.wav", juce::File ("/abs/track.wav") },
        { "~/Music/a.wav", home.getChildFile ("Music/a.wav") },
        { "Music/a.wav", working.getChildFile ("Music/a.wav") },
        { "../up.wav", working.getParentDirectory().getChildFile ("up.wav") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolveUserPath (c.written), c.expected) << c.written;
}
