/*
 * Saves and loads preset files of the standalone application through real processors, and checks
 * the returned messages together with what stays on disk and in the processor. Each test makes its
 * own temporary folder and processors, so no state passes from one test to the next. The first
 * parameter's value stands for a processor's whole state: it is set before a save, and read after
 * a load to tell a restored state from an untouched one. Error messages are compared whole, with
 * path and line end, so a change of wording in the application must be made here too.
 */
#include "support/TestSupport.h"
#include "plugin/processor/SolvaranAudioProcessor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace solvaran::test;

namespace
{
    std::unique_ptr<juce::AudioProcessor> makeProcessor()
    {
        return std::unique_ptr<juce::AudioProcessor> (createSolvaranProcessor ("ZOVSolvaranDJ"));
    }

    // Picks the parameter by position, so the chord gain must stay the first one the processor
    // registers; another put before it would be probed instead, with no compile error. The
    // processor owns the returned pointer.
    juce::AudioProcessorParameter* chordGain (juce::AudioProcessor& processor)
    {
        return processor.getParameters()[0];
    }

}

TEST (StandaloneStateFiles, ASavedPresetRestoresTheStateInAnotherProcessor)
{
    TempFolder folder;
    ScopedWorkingFolder cwd (folder.path());
    auto first = makeProcessor();
    // Values are normalised to 0..1 here: 0.25 is a quarter of the way through the range, not a
    // level in decibels.
    chordGain (*first)->setValueNotifyingHost (0.25f);

    // A relative path lands below the working folder.
    ASSERT_TRUE (saveStandalonePresetFile (first.get(), "state.preset").wasOk());
    ASSERT_TRUE (folder.file ("state.preset").existsAsFile());

    auto second = makeProcessor();
    // If 0.25 were the value a new processor starts with, the check after the load would pass even
    // when the load did nothing.
    EXPECT_NE (chordGain (*second)->getValue(), 0.25f);
    const auto loaded = loadStandalonePresetFile (second.get(), folder.file ("state.preset").getFullPathName());
    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    EXPECT_NEAR (chordGain (*second)->getValue(), 0.25f, 1.0e-6f);
}

TEST (StandaloneStateFiles, BadFilesAreRefusedWithTheirMessageAndChangeNothing)
{
    TempFolder folder;
    auto processor = makeProcessor();
    const auto before = chordGain (*processor)->getValue();

    // A well-formed state block whose root element names another plug-in, so only that name can be
    // the ground for refusing it.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherPlugin"), foreign);
    folder.file ("foreign.state").replaceWithData (foreign.getData(), foreign.getSize());

    // Loaded after the loop below, because a load that succeeds may change the gain the loop
    // compares with `before`.
    juce::MemoryBlock otherCase;
    juce::XmlElement lower ("zovsolvarandj");
    lower.setAttribute ("chordGain", -30.0);
    juce::AudioProcessor::copyXmlToBinary (lower, otherCase);
    folder.file ("lower.state").replaceWithData (otherCase.getData(), otherCase.getSize());

    // Just the four bytes that open a JUCE XML state block, with no length or text behind them.
    folder.file ("short.state").replaceWithData ("VC2!", 4);
    folder.file ("empty.state").create();
    ASSERT_EQ (::mkfifo (folder.file ("pipe.state").getFullPathName().toRawUTF8(), 0600), 0);

    // 200000 elements, each inside the one before and none closed: a parser that recurses for each
    // level could run out of stack instead of returning an error.
    juce::MemoryOutputStream deep;
    deep << "<ZOVSolvaranDJ chordGain=\"-30\">";
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";
    const auto deepBlock = wrappedStateBlock (deep.toUTF8());
    folder.file ("deep.state").replaceWithData (deepBlock.getData(), deepBlock.getSize());

    // Each message is only the beginning; the loop adds the full path and a line end. In a folder
    // /tmp/x, "missing.state" must give "State file does not exist: /tmp/x/missing.state" and a
    // line end.
    const std::pair<juce::String, juce::String> cases[] = {
        { "foreign.state", "Preset file is not compatible with this standalone app: " },
        { "short.state", "Preset file is not a valid standalone state file: " },
        { "empty.state", "State file is empty: " },
        { "pipe.state", "Failed to read state file: " },   // would block for ever
        { "deep.state", "Preset file is not a valid standalone state file: " },
        { "missing.state", "State file does not exist: " },
        { "", "State file does not exist: " }, // the folder itself
    };

    for (const auto& [name, message] : cases)
    {
        const auto file = name.isEmpty() ? folder.path() : folder.file (name);
        const auto result = loadStandalonePresetFile (processor.get(), file.getFullPathName());
        EXPECT_EQ (result.getErrorMessage(), message + file.getFullPathName() + "\n") << name;
        // One processor goes through all the cases, so this compares with the value from before
        // the first of them.
        EXPECT_EQ (chordGain (*processor)->getValue(), before) << name;
    }

    // The plug-in id in other letter case is the same plug-in.
    EXPECT_TRUE (loadStandalonePresetFile (processor.get(), folder.file ("lower.state").getFullPathName()).wasOk());

    EXPECT_EQ (loadStandalonePresetFile (nullptr, "x").getErrorMessage(), "Failed to access the standalone processor.\n");
    // An empty path is answered as an option without its value, not as a file that does not exist.
    EXPECT_EQ (loadStandalonePresetFile (processor.get(), "").getErrorMessage(), "Missing value for --loadPreset.\n");
}

TEST (StandaloneStateFiles, SavingNeverCreatesFoldersOrWritesEmptyFiles)
{
    TempFolder folder;
    auto processor = makeProcessor();
    const auto target = folder.file ("missing/sub/state.preset");

    // The message names the direct parent, missing/sub, though the folder above it does not exist
    // either.
    EXPECT_EQ (saveStandalonePresetFile (processor.get(), target.getFullPathName()).getErrorMessage(),
               "State file directory does not exist: " + target.getParentDirectory().getFullPathName() + "\n");
    // Looks at the upper of the two folders, so a half-made path would show as well.
    EXPECT_FALSE (folder.file ("missing").exists());

    folder.file ("keep.preset").replaceWithText ("earlier");
    // Called directly to hand over empty data; its message ends without the line end that the
    // preset functions' messages have.
    EXPECT_EQ (writeStandaloneStateFile (folder.file ("keep.preset"), {}).getErrorMessage(),
               "Refusing to write an empty state file: " + folder.file ("keep.preset").getFullPathName());
    // The refusal has to come before the file is opened for truncation, or the earlier content
    // would be lost.
    EXPECT_EQ (folder.file ("keep.preset").loadFileAsString(), "earlier");
}

TEST (StandaloneStateFiles, SavingRefusesTargetsThatAreNotRegularFilesAndWritesThroughLinks)
{
    TempFolder folder;
    auto processor = makeProcessor();
    folder.file ("folder.preset").createDirectory();
    ASSERT_EQ (::mkfifo (folder.file ("pipe.preset").getFullPathName().toRawUTF8(), 0600), 0);
    juce::File ("/dev/null").createSymbolicLink (folder.file ("device.preset"), true);

    // The pipe has no reader, so a plain blocking open for writing would hang the test here
    // instead of failing.
    for (const auto* name : { "folder.preset", "pipe.preset", "device.preset" })
    {
        const auto target = folder.file (name);
        EXPECT_EQ (saveStandalonePresetFile (processor.get(), target.getFullPathName()).getErrorMessage(),
                   "Failed to write state file: " + target.getFullPathName() + "\n") << name;
    }

    EXPECT_TRUE (folder.file ("folder.preset").isDirectory());
    // A save that renames a finished file over the target's name would replace the link by a
    // regular file.
    EXPECT_TRUE (folder.file ("device.preset").isSymbolicLink());

    folder.file ("real.preset").replaceWithText ("earlier");
    folder.file ("real.preset").createSymbolicLink (folder.file ("link.preset"), true);
    ASSERT_TRUE (saveStandalonePresetFile (processor.get(), folder.file ("link.preset").getFullPathName()).wasOk());
    EXPECT_TRUE (folder.file ("link.preset").isSymbolicLink());
    // Reads the link's target by its own name: "earlier" is no state block, so a successful load
    // shows that the save replaced the content there.
    EXPECT_TRUE (loadStandalonePresetFile (processor.get(), folder.file ("real.preset").getFullPathName()).wasOk());
}
