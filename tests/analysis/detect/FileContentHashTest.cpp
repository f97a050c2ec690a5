/*
 * Checks the file hash against well-known SHA-256 digests and against the system's sha256sum.
 * Paths that are not regular files must give an empty string. Each test works in its own temporary
 * folder.
 */
#include <gtest/gtest.h>

#include "analysis/detect/FileContentHash.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

using namespace solvaran::test;

TEST (FileContentHash, KnownContentsGiveTheirSha256InLowerCaseHex)
{
    TempFolder folder;

    // The 56-byte message needs a second 64-byte block, because its padding takes at least 9 more
    // bytes.
    const struct
    {
        const char* content;
        const char* hash;
    } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };

    for (const auto& c : cases)
    {
        // The cases share one file name, so the old file must go first or appendData would add to
        // it.
        const auto file = folder.file ("content.bin");
        // replaceWithData would delete the file for empty content; an empty file must exist.
        ASSERT_TRUE (file.deleteFile() && file.create().wasOk() && file.appendData (c.content, strlen (c.content)));
        EXPECT_EQ (fileContentHash (file), c.hash) << '"' << c.content << '"';
    }
}

TEST (FileContentHash, LargeFileMatchesTheSystemTool)
{
    TempFolder folder;
    const auto file = folder.file ("large.bin");

    // Not a multiple of the 64-byte hash block nor of the read buffer.
    juce::MemoryBlock data (3 * 65536 + 1000);
    // The fixed seed repeats the same bytes on each run; 197608 bytes leave 40 after the last full
    // hash block.
    juce::Random random (7);

    for (size_t i = 0; i < data.getSize(); ++i)
        static_cast<char*> (data.getData())[i] = (char) random.nextInt (256);

    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    juce::String output;
    ASSERT_EQ (runCommand ({ "sha256sum", file.getFullPathName() }, output), 0) << output;
    // sha256sum prints the digest, a space and then the name, so only the part before the space
    // counts.
    EXPECT_EQ (fileContentHash (file), output.upToFirstOccurrenceOf (" ", false, false).trim());
}

TEST (FileContentHash, MissingFilesAndFoldersGiveNoHash)
{
    TempFolder folder;
    EXPECT_TRUE (fileContentHash (folder.file ("missing.wav")).isEmpty());
    EXPECT_TRUE (fileContentHash (folder.path()).isEmpty());

    // A pipe once blocked the scan for ever; a device would never end.
    ASSERT_EQ (::mkfifo (folder.file ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    // A plain blocking open would wait here for a writer that never comes, so a regression hangs
    // instead of failing.
    EXPECT_TRUE (fileContentHash (folder.file ("pipe.wav")).isEmpty());
    EXPECT_TRUE (fileContentHash (juce::File ("/dev/zero")).isEmpty());
}
