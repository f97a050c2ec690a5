/*
 * Checks the bus layouts for plug-in and application, and the built application's command line.
 * The layouts come from a static function and need no processor, while the help test runs the real
 * binary, so the Release standalone must be built first.
 */
#include "support/TestSupport.h"
#include "plugin/SolvaranAudioProcessor.h"

#include <gtest/gtest.h>

using namespace solvaran::test;

namespace
{
    juce::File applicationBinary()
    {
        return buildFolder().getChildFile ("SolvaranDJ_artefacts/Release/Standalone/ZOV Solvaran DJ");
    }
}

TEST (ProcessorBuses, ThePlugInHasStereoInAndOutTheApplicationOnlyStereoOut)
{
    const auto plugIn = SolvaranAudioProcessor::makeBusesProperties (false);
    // The sizes are asserted fatally because the lines below index the arrays.
    ASSERT_EQ (plugIn.inputLayouts.size(), 1);
    ASSERT_EQ (plugIn.outputLayouts.size(), 1);
    EXPECT_EQ (plugIn.inputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugIn.outputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());

    const auto application = SolvaranAudioProcessor::makeBusesProperties (true);
    EXPECT_EQ (application.inputLayouts.size(), 0);
    ASSERT_EQ (application.outputLayouts.size(), 1);
    EXPECT_EQ (application.outputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
}

TEST (ApplicationShell, HelpPrintsTheUsageAndExitsWithoutAWindow)
{
    ASSERT_TRUE (applicationBinary().existsAsFile()) << applicationBinary().getFullPathName();
    juce::String output;
    EXPECT_EQ (runCommand ({ applicationBinary().getFullPathName(), "--help" }, output), 0);
    // The version is spelled out, so this text has to change together with the application's.
    EXPECT_TRUE (output.contains ("ZOV Solvaran DJ 1.3.6")) << output;
}
