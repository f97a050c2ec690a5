#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace solvaran::test;

namespace
{
    /** The source folder this build was configured from, as the build's cache records it. */
    juce::File sourceFolder()
    {
        juce::StringArray cache;
        cache.addLines (buildFolder().getChildFile ("CMakeCache.txt").loadFileAsString());

        for (const auto& line : cache)
            if (line.startsWith ("CMAKE_HOME_DIRECTORY:INTERNAL="))
                return juce::File (line.fromFirstOccurrenceOf ("=", false, false));

        return {};
    }

    void writeScript (const juce::File& file, const juce::String& body)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("#!/usr/bin/env bash\n" + body, false, false, "\n");
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    }
}

// The script's own installing and building must never reach standard output, where a mode's
// report goes: "./run.sh --solvaran-scan ... > report.json" has to be JSON. The script runs here
// beside stand-ins for the installer, the build and the application, which print as much as the
// real ones do.
TEST (RunScript, OnlyTheApplicationWritesToStandardOutput)
{
    const auto script = sourceFolder().getChildFile ("run.sh");
    ASSERT_TRUE (script.existsAsFile()) << script.getFullPathName();

    TempFolder folder;
    const auto copy = folder.file ("run.sh");
    ASSERT_TRUE (script.copyFileTo (copy));
    ::chmod (copy.getFullPathName().toRawUTF8(), 0755);

    writeScript (folder.file ("scripts/install-deps.sh"), "echo 'Installing: everything'\n");
    writeScript (folder.file ("scripts/build.sh"), "echo '[1/2] Building'; echo '[2/2] Linking'\n");
    writeScript (folder.file ("out/SolvaranDJ_artefacts/Release/Standalone/ZOV Solvaran DJ"),
                 "printf '{\"arguments\": \"%s\"}\\n' \"$*\"\n");

    juce::String output, errors;
    ASSERT_EQ (runCommand ({ "env", "BUILD_DIR=" + folder.file ("out").getFullPathName(), "BUILD_TYPE=Release",
                             copy.getFullPathName(), "--solvaran-scan", "--solvaran-scan-path=music" },
                           output, errors),
               0)
        << output << errors;

    EXPECT_EQ (output, "{\"arguments\": \"--solvaran-scan --solvaran-scan-path=music\"}\n");
    EXPECT_TRUE (errors.contains ("Installing: everything")) << errors;
    EXPECT_TRUE (errors.contains ("[2/2] Linking")) << errors;
}

// scripts/capture-views.sh, beside stand-ins for the application and the encoder: a view that fails
// is reported with what the application said on standard error, its reason first, not only the
// last line (a consequence of it); a view that says nothing is reported with its exit code.
TEST (CaptureViewsScript, AFailedViewIsReportedWithTheReasonTheApplicationGave)
{
    const auto script = sourceFolder().getChildFile ("scripts/capture-views.sh");
    ASSERT_TRUE (script.existsAsFile()) << script.getFullPathName();

    TempFolder folder;
    const auto programs = folder.file ("programs");
    writeScript (programs.getChildFile ("ffmpeg"), "touch \"${@: -1}\"\n");

    // Arguments: ... --captureView=<view>. Views named "bogus..." fail as the real application
    // does, with the reason and then its consequence; "silent..." fails without a word.
    const auto application = folder.file ("app/ZOV Solvaran DJ");
    writeScript (application,
                 "view=${@: -1}; view=${view#--captureView=}\n"
                 "case $view in\n"
                 "  bogus*) echo \"Unknown or unavailable Solvaran DJ capture view: $view\" >&2\n"
                 "          echo 'The capture rendered no frame' >&2; exit 1 ;;\n"
                 "  silent*) exit 3 ;;\n"
                 "esac\n"
                 "mkdir -p agents && touch agents/SolvaranDJ.png\n");

    const auto out = folder.file ("out");
    juce::String output, errors;
    const auto exitCode = runCommand ({ "env", "APP=" + application.getFullPathName(), "DISPLAY=:0",
                                        "PATH=" + programs.getFullPathName() + ":/usr/bin:/bin",
                                        "bash", script.getFullPathName(), out.getFullPathName(), "library", "bogus", "silent" },
                                      output, errors);
    EXPECT_EQ (exitCode, 1) << output << errors;
    EXPECT_TRUE (output.contains ("captured library\n") && output.contains ("captured library.wide\n")) << output;
    EXPECT_TRUE (out.getChildFile ("library.png").existsAsFile());

    for (const auto* view : { "bogus", "bogus.wide" })
    {
        const auto reason = "failed " + juce::String (view) + ":\n    Unknown or unavailable Solvaran DJ capture view: "
                          + view + "\n    The capture rendered no frame\n";
        EXPECT_TRUE (errors.contains (reason)) << errors;
    }

    EXPECT_TRUE (errors.contains ("failed silent: exit code 3, nothing on standard error\n")) << errors;
    EXPECT_FALSE (out.getChildFile ("bogus.png").exists());
}
