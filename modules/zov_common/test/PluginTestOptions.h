#pragma once

#include "../utilities/PluginCommandLineOptions.h"

/**
    The options of a self-test run ("--unit-tests"), as PluginTests::readOptions reads them, and
    the check the application makes before the run opens its window or writes anything: an
    option of the "--test-" family that the run does not know, or a value it cannot take, ends the
    run with the reason on standard error instead of running tests the command line did not ask
    for. Pure functions; any thread.
*/
namespace PluginTestOptions
{
    constexpr const char* family = "--test-";
    constexpr const char* unitTests = "--unit-tests";
    constexpr const char* substring = "--test-substr";
    constexpr const char* threadCount = "--test-thread-count";
    constexpr const char* autoClose = "--test-auto-close";
    constexpr const char* junitPath = "--test-junit-path";
    constexpr const char* mixLibrarySize = "--test-mix-library-size";

    /** The most worker threads "--test-thread-count" asks for. */
    constexpr int maximumThreadCount = 256;

    /** The options of the family with the values each takes. */
    PluginCommandLineOptions table();

    /** Fails with the refusal of checkCommandLineOptions for the first option of the family that
        cannot be taken. */
    juce::Result check (const juce::ArgumentList& arguments);
}
