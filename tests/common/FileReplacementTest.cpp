/*
 * Checks how new text reaches a path on disk, using real files, links, a pipe and a device in a
 * temporary folder. writeTextFile takes its target from a command-line option and reports refusals
 * on stderr. PluginFileReplacement works in two steps: open creates a temporary file beside the
 * target, and commit puts the new text in the target's place; an object destroyed before commit
 * leaves the target as it was. The tests use POSIX calls to set and read permission bits, so they
 * need a POSIX system.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

using solvaran::test::TempFolder;

namespace
{
    juce::ArgumentList argsOf (const juce::StringArray& items)
    {
        return juce::ArgumentList ("app", items);
    }

    // Lists one folder level, hidden entries included, so a forgotten temporary file whose name
    // starts with a dot shows up. Sorting is needed because directory order is unspecified.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    // The mask drops the file type bits: 0100600 becomes 0600. Links are followed, and a failed
    // stat gives 0 because the struct starts zeroed.
    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }
}

// What is at the target decides whether a write may replace it: only a regular file, or a link to
// one (written through, the link kept), or nothing at all.
TEST (FileReplacement, FoldersAndDanglingLinksAreRefusedWhileDevicesAndPipesAreWrittenThrough)
{
    TempFolder folder;
    folder.file ("real.json").replaceWithText ("old");
    // createSymbolicLink is called on the file to point at and takes the link's own path as its
    // argument. gone.json is never created, which is what leaves dangling.json without a target.
    folder.file ("real.json").createSymbolicLink (folder.file ("link.json"), true);
    folder.file ("gone.json").createSymbolicLink (folder.file ("dangling.json"), true);
    juce::File ("/dev/null").createSymbolicLink (folder.file ("device.json"), true);
    folder.file ("folder.json").createDirectory();
    ASSERT_EQ (::mkfifo (folder.file ("pipe.json").getFullPathName().toRawUTF8(), 0600), 0);

    // The pipe has a reader (this test) from the start, so writing to it never waits.
    const auto pipeReader = ::open (folder.file ("pipe.json").getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK matters for the read at the end: if nothing had been written, it fails at once
    // instead of waiting forever.
    ASSERT_GE (pipeReader, 0);

    // A device or a pipe is written through as it stands; what cannot be written is refused.
    // A refusal names what is there.
    const struct { const char* name; bool written; const char* landsIn; const char* cause; } cases[] = {
        { "new.json", true, "new.json", nullptr },
        { "real.json", true, "real.json", nullptr },
        { "link.json", true, "real.json", nullptr },
        { "dangling.json", false, nullptr, "it is a link that leads nowhere" },
        { "device.json", true, nullptr, nullptr },
        { "folder.json", false, nullptr, "it is a folder" },
        { "pipe.json", true, nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Earlier rounds write to real.json, directly or through the link, so it is reset each
        // time; otherwise the check for "old" after a refusal would prove nothing.
        folder.file ("real.json").replaceWithText ("old");
        const auto target = folder.file (c.name);
        const auto args = argsOf ({ "--out=" + target.getFullPathName() });

        testing::internal::CaptureStderr();
        EXPECT_EQ (writeTextFile (args, "--out", "test report", "new\n"), c.written);
        const auto messages = testing::internal::GetCapturedStderr();

        // The device and the pipe take neither branch, since they are written but have no file to
        // read back. The pipe's bytes are checked after the loop.
        if (c.landsIn != nullptr)
        {
            // The line end is written as a carriage return and line feed, so the four bytes of the
            // input become five.
            EXPECT_EQ (folder.file (c.landsIn).loadFileAsString(), "new\r\n");
        }
        else if (! c.written)
        {
            EXPECT_EQ (messages, ("Failed to write test report: " + target.getFullPathName() + " (" + c.cause + ")\n").toStdString());
            EXPECT_EQ (folder.file ("real.json").loadFileAsString(), "old");
        }
    }

    // The zeroed array ends the five received bytes as a string. Just five also shows that only
    // the pipe's own round wrote to it.
    char received[16] = {};
    EXPECT_EQ (::read (pipeReader, received, sizeof (received)), 5);
    EXPECT_STREQ (received, "new\r\n");
    ::close (pipeReader);

    // A write that swapped the link for a regular file would pass the content checks above, so the
    // links themselves are checked here.
    EXPECT_TRUE (folder.file ("link.json").isSymbolicLink());
    EXPECT_TRUE (folder.file ("dangling.json").isSymbolicLink());
    EXPECT_TRUE (folder.file ("device.json").isSymbolicLink());
    EXPECT_TRUE (folder.file ("folder.json").isDirectory());
    // The full list proves that no temporary file stays behind and that gone.json was not created
    // through the dangling link.
    EXPECT_EQ (namesIn (folder.path()),
               juce::StringArray ({ "dangling.json", "device.json", "folder.json", "link.json", "new.json", "pipe.json", "real.json" }));
}

TEST (FileReplacement, OpeningCreatesTheTemporaryFileAndAnUncommittedOneLeavesNothing)
{
    TempFolder folder;
    const auto target = folder.file ("report.json");
    target.replaceWithText ("old");

    {
        // The inner block ends without a commit, so the destructor has to remove the temporary
        // file before the folder is listed.
        PluginFileReplacement replacement;
        ASSERT_TRUE (replacement.open (target, false));
        EXPECT_TRUE (replacement.getTemporaryFile().existsAsFile());
        EXPECT_EQ (replacement.getTemporaryFile().getParentDirectory(), folder.path());
    }

    EXPECT_EQ (namesIn (folder.path()), juce::StringArray ("report.json"));
    EXPECT_EQ (target.loadFileAsString(), "old");

    // A folder that cannot hold a file fails at open, before any work.
    folder.file ("blocker").replaceWithText ("x");
    // blocker is a regular file, so no folder can exist at that path to hold the report.
    PluginFileReplacement blocked;
    EXPECT_FALSE (blocked.open (folder.file ("blocker/report.json"), true));
}

TEST (FileReplacement, TemporaryFilesOfDeadRunsForTheSameTargetAreRemoved)
{
    TempFolder folder;
    const auto target = folder.file ("report.json");
    const auto self = juce::String ((int) ::getpid());

    // A process id above any the kernel hands out stands for a run killed during its write.
    const char* const kept[] = { ".other.json.part-2147483000-0000abcd", "report.json.part-2147483000-0000abcd",
                                 ".report.json.part-x-0000abcd" };
    // Each of these misses the pattern in one way: the first belongs to another target, the second
    // lacks the leading dot, and the third has no number as its process id.
    for (const auto* name : kept)
        folder.file (name).replaceWithText ("keep");

    folder.file (".report.json.part-2147483000-deadbeef").replaceWithText ("half a rep");
    // This name carries the id of a living process, here the test itself, so it may be a write in
    // progress and must stay.
    folder.file (".report.json.part-" + self + "-00000001").replaceWithText ("this run's own");

    PluginFileReplacement replacement;
    ASSERT_TRUE (replacement.open (target, false));
    ASSERT_TRUE (replacement.commit (juce::String ("whole")));

    EXPECT_FALSE (folder.file (".report.json.part-2147483000-deadbeef").exists());
    EXPECT_TRUE (folder.file (".report.json.part-" + self + "-00000001").exists());
    for (const auto* name : kept)
        EXPECT_TRUE (folder.file (name).exists()) << name;
    EXPECT_EQ (target.loadFileAsString(), "whole");
}

TEST (FileReplacement, AReplacedFileKeepsItsPermissions)
{
    TempFolder folder;
    const auto target = folder.file ("private.json");
    target.replaceWithText ("old");
    // 0600 differs from the usual default for new files, so the final check fails if the
    // replacement does not take over the old bits.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);

    PluginFileReplacement replacement;
    ASSERT_TRUE (replacement.open (target, false));
    ASSERT_TRUE (replacement.commit (juce::String ("new")));
    EXPECT_EQ (modeOf (target), (mode_t) 0600);
    EXPECT_EQ (target.loadFileAsString(), "new");
}

// Fixed bits win over both the replaced file's bits and the umask; without them a new file gets
// the umask's default and a replaced one keeps its own.
TEST (FileReplacement, FixedPermissionsApplyToNewAndReplacedFiles)
{
    const struct { const char* what; int before; int permissions; mode_t after; } cases[] = {
        { "new, owner-only", -1, PluginFileReplacement::ownerOnly, 0600 },
        { "readable by all, owner-only", 0644, PluginFileReplacement::ownerOnly, 0600 },
        { "writable by all, owner-only", 0666, PluginFileReplacement::ownerOnly, 0600 },
        { "owner-only, fixed wider", 0600, 0640, 0640 },
        { "new, kept", -1, PluginFileReplacement::keepPermissions, 0644 },
        { "readable by all, kept", 0644, PluginFileReplacement::keepPermissions, 0644 },
    };

    TempFolder folder;
    // The umask belongs to the whole process, so it is saved here and put back after the loop.
    // With 0022, a new file gets 0666 & ~0022 = 0644, which the "new, kept" row expects.
    const auto previousMask = ::umask (0022);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a file of its own, named after its description: "new, owner-only" becomes
        // new-owner-only.json. The rows with -1 rely on no such file being there yet.
        const auto target = folder.file (juce::String (c.what).replace (" ", "-").replace (",", "") + ".json");

        if (c.before >= 0)
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
            // chmod ignores the umask, so 0666 really is set, where creating the file would give
            // only 0644.
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), (mode_t) c.before), 0);
        }

        PluginFileReplacement replacement;
        ASSERT_TRUE (replacement.open (target, false, c.permissions));
        // This looks between open and commit, because bits narrowed only at commit would leave the
        // text readable by others while it is written.
        if (c.permissions == PluginFileReplacement::ownerOnly)
            EXPECT_EQ (modeOf (replacement.getTemporaryFile()), (mode_t) 0600);   // never wider while written

        ASSERT_TRUE (replacement.commit (juce::String ("new")));
        EXPECT_EQ (modeOf (target), c.after);
        EXPECT_EQ (target.loadFileAsString(), "new");
    }

    ::umask (previousMask);
}
