#pragma once

#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

/** What the end-to-end tests of the application's command-line modes share. */
namespace solvaran::test
{
    /** Runs the built application in `folder` without a display; returns the exit code, with
        standard output and error together in `output`. */
    inline int runApplication (const juce::File& folder, const juce::StringArray& arguments, juce::String& output)
    {
        juce::StringArray command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", folder.getFullPathName(),
                                    applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output);
    }

    /** The same with standard output in `output` and standard error apart in `errors`, so a report
        on standard output stays parseable whatever reaches standard error. */
    inline int runApplication (const juce::File& folder, const juce::StringArray& arguments, juce::String& output,
                               juce::String& errors)
    {
        juce::StringArray command { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", folder.getFullPathName(),
                                    applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output, errors);
    }

    /** runApplication for a test of what an ordinary user may not do: as root (who may do
        anything) the application runs as the unprivileged "nobody", with the test's temporary
        folders opened for it to pass through; arguments must then name absolute paths. */
    inline int runApplicationUnprivileged (const juce::File& folder, const juce::StringArray& arguments, juce::String& output,
                                           juce::String& errors)
    {
        if (::geteuid() != 0)
            return runApplication (folder, arguments, output, errors);

        for (auto f = folder; f.isAChildOf (juce::File ("/tmp")); f = f.getParentDirectory())
            ::chmod (f.getFullPathName().toRawUTF8(), 0711);

        juce::StringArray command { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    applicationBinary().getFullPathName() };
        command.addArray (arguments);
        return runCommand (command, output, errors);
    }

    /** An A minor chord over a 120 BPM pulse: something to find a key, a level and a tempo in. */
    inline juce::AudioBuffer<float> makeMusic (double sampleRate, double seconds = 6.0)
    {
        auto music = makePartials ({ { 220.0, 0.2f }, { 261.63, 0.15f }, { 329.63, 0.15f }, { 440.0, 0.1f } },
                                   sampleRate, seconds);
        const auto pulse = makeClickTrack (120.0, sampleRate, seconds);

        for (int ch = 0; ch < music.getNumChannels(); ++ch)
            music.addFrom (ch, 0, pulse, ch, 0, music.getNumSamples(), 0.5f);

        return music;
    }
}
