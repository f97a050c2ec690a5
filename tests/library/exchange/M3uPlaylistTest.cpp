/*
 * Checks M3U export and import against real files in a temporary folder: tests write a playlist
 * with writeM3uPlaylist or lay down raw bytes, then compare the file's exact bytes or the error,
 * title, paths and problems that parsePlaylistFile returns. Two kinds of failure are kept apart:
 * an error concerns the whole playlist, while problems hold one message per skipped line. Line
 * resolution through parseFileUrl and the text from summary are also tested directly, without a
 * playlist on disk. Expected messages are compared in full, so rewording one in the library means
 * changing it here too.
 */
#include <gtest/gtest.h>

#include "library/exchange/SolvaranM3uExport.h"
#include "library/exchange/SolvaranPlaylistImport.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

using namespace solvaran::test;

namespace
{
    /** A folder with empty files standing in for audio: the playlist code looks only at names. */
    struct PlaylistFolder
    {
        TempFolder folder;

        // The relative path may name subfolders, as in "audio/second.wav", so the parent folder is
        // made first. The returned file carries the absolute path that the tests expect back from
        // the parser.
        juce::File touch (const juce::String& relativePath) const
        {
            const auto file = folder.file (relativePath);
            file.getParentDirectory().createDirectory();
            file.create();
            return file;
        }

        juce::File playlist (const juce::String& name, const juce::MemoryBlock& bytes) const
        {
            const auto file = folder.file (name);
            file.replaceWithData (bytes.getData(), bytes.getSize()); // deletes the file for no data
            // After empty data this puts back a file of zero bytes, so the "empty" case meets a
            // file that exists. After any other data the file is already there and create() leaves
            // its content alone.
            file.create();
            return file;
        }

        // Writes the text as UTF-8 without its terminating null, since getNumBytesAsUTF8 does not
        // count it. A null in the file would be refused by the parser.
        juce::File playlist (const juce::String& name, const juce::String& text) const
        {
            return playlist (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }
    };

    // Reads the raw bytes and decodes them as UTF-8 with carriage returns kept, so a comparison
    // can tell CR LF from a lone LF. A file that cannot be read gives an empty string.
    juce::String bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString();
    }
}

TEST (M3uPlaylist, WrittenPlaylistsAreCrLfLinesThatReadBack)
{
    PlaylistFolder music;
    const auto a = music.touch ("a.flac").getFullPathName();
    const auto b = music.touch ("b.WAV").getFullPathName();
    const auto target = music.folder.file ("Set.m3u8");

    ASSERT_EQ (SolvaranLibrary::writeM3uPlaylist (target, "Set", { a, b }), "");
    // The exact comparison fixes the order of the header lines and the CR LF after the last track.
    // The upper-case extension of "b.WAV" must pass both the export check and the import.
    EXPECT_EQ (bytesOf (target), "#EXTM3U\r\n#EXTENC:UTF-8\r\n#PLAYLIST:Set\r\n" + a + "\r\n" + b + "\r\n");

    const auto read = parsePlaylistFile (target);
    EXPECT_EQ (read.error, "");
    EXPECT_EQ (read.title, "Set");
    EXPECT_EQ (read.paths, juce::StringArray (a, b));
    EXPECT_TRUE (read.problems.isEmpty());

    ASSERT_EQ (SolvaranLibrary::writeM3uPlaylist (target, "Late\r\nNight\nSet", { a }), "");
    // CR and LF each become one space, so "Late\r\nNight" keeps two spaces and "Night\nSet" one.
    // The line ends on both sides of the expected text show that the title stayed on a single
    // line.
    EXPECT_TRUE (bytesOf (target).contains ("\r\n#PLAYLIST:Late  Night Set\r\n"));

    // Every other line or paragraph break and control character stays out of the title line too.
    for (const juce::juce_wchar separator : { 0x0b, 0x0c, 0x1f, 0x7f, 0x85, 0x2028, 0x2029 })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) separator).toStdString());
        ASSERT_EQ (SolvaranLibrary::writeM3uPlaylist (target, "Late" + juce::String::charToString (separator) + "Night", { a }), "");
        // Comparing the whole file also shows that each export replaces the longer or equal
        // content left in the same target by the one before.
        EXPECT_EQ (bytesOf (target), "#EXTM3U\r\n#EXTENC:UTF-8\r\n#PLAYLIST:Late Night\r\n" + a + "\r\n");
    }
}

TEST (M3uPlaylist, ExportNeedsAvailableLocalAudioForEveryTrack)
{
    PlaylistFolder music;
    const auto good = music.touch ("good.flac").getFullPathName();
    const auto notes = music.touch ("notes.txt").getFullPathName();
    const auto target = music.folder.file ("out.m3u");
    // Refusals are tried on a target that does not exist and on one that already holds a playlist:
    // the first must not appear, the second must keep its old bytes.
    const auto existing = music.playlist ("kept.m3u", "#EXTM3U\r\nold\r\n");
    const juce::String unavailable = "Playlist not exported. Every track must have an available local audio file. Unavailable track: ";

    // One entry for each way to be refused: an id that is not a file path, a relative path, an
    // absolute path with no file, a file whose extension is not audio, and a folder.
    const juce::String refused[] = {
        "sdjcollection:1:3:abcTrack",
        "music/good.flac",
        music.folder.file ("missing.flac").getFullPathName(),
        notes,
        music.folder.path().getFullPathName(),
    };

    for (const auto& path : refused)
    {
        // The usable track comes first, so a check of the first path alone would not pass here.
        // The message must name the refused track, not the good one.
        EXPECT_EQ (SolvaranLibrary::writeM3uPlaylist (target, "x", { good, path }), unavailable + path);
        EXPECT_FALSE (target.exists()) << path;
        EXPECT_EQ (SolvaranLibrary::writeM3uPlaylist (existing, "x", { path }), unavailable + path);
        EXPECT_EQ (bytesOf (existing), "#EXTM3U\r\nold\r\n");
    }

    // A path with a line break cannot be one line of a playlist, present file or not: the
    // refusal says so, on one line.
    const auto twoLines = music.touch ("two\nlines.flac").getFullPathName();
    const juce::String lineBreak = "Playlist not exported. An M3U playlist cannot hold a file path with a line break: ";

    // The first path belongs to a file that exists; the second would add a further entry to the
    // playlist if it were written as it stands.
    for (const auto& path : { twoLines, good + "\r\n/etc/passwd" })
    {
        // Each CR and LF turns into its own space in the message, so the second path shows two
        // spaces before "/etc/passwd".
        EXPECT_EQ (SolvaranLibrary::writeM3uPlaylist (target, "x", { good, path }), lineBreak + path.replace ("\r", " ").replace ("\n", " "));
        EXPECT_FALSE (target.exists()) << path;
    }

    EXPECT_EQ (SolvaranLibrary::writeM3uPlaylist (target, "x", {}), "There are no tracks to export.");
    EXPECT_FALSE (target.exists());

    // A folder that does not exist yet (the documents folder a save dialog proposes) is made;
    // one that cannot be made fails with the reason.
    const auto noFolder = music.folder.file ("gone/deeper/out.m3u");
    // Two folder levels, "gone" and "deeper", are absent here, so creating just the direct parent
    // would not be enough.
    EXPECT_EQ (SolvaranLibrary::writeM3uPlaylist (noFolder, "x", { good }), "");
    EXPECT_TRUE (bytesOf (noFolder).startsWith ("#EXTM3U\r\n"));

    const auto blocker = music.folder.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto underFile = blocker.getChildFile ("out.m3u");
    // The reason names the parent that is in the way, not the playlist, because a regular file
    // sits where a folder is needed.
    EXPECT_EQ (SolvaranLibrary::writeM3uPlaylist (underFile, "x", { good }),
               "Could not write the playlist: " + underFile.getFullPathName() + " (" + blocker.getFullPathName()
                   + " is a file, not a folder)");
}

TEST (M3uPlaylist, ABackslashInAFileNameSurvivesItsOwnPlaylist)
{
    // On this system "a\\b.mp3" is one file name, beside a folder "a" holding "b.mp3"; a playlist
    // made elsewhere that separates folders with backslashes still finds its files.
    PlaylistFolder music;
    const auto named = music.touch ("a\\b.mp3").getFullPathName();
    const auto nested = music.touch ("a/b.mp3").getFullPathName();
    const auto onlyNamed = music.touch ("c\\d.flac").getFullPathName();
    const auto onlyNested = music.touch ("e/f.wav").getFullPathName();
    // If both names led to one file, the path comparisons below could not tell a literal backslash
    // from a folder separator.
    ASSERT_NE (named, nested);

    const auto target = music.folder.file ("own.m3u");
    ASSERT_EQ (SolvaranLibrary::writeM3uPlaylist (target, "Own", { named, nested, onlyNamed }), "");
    const auto own = parsePlaylistFile (target);
    EXPECT_EQ (own.error, "");
    // The export writes absolute paths, and in those a backslash belongs to the name. Reading it
    // as a separator would turn the first entry into the second and lose one as a duplicate.
    EXPECT_EQ (own.paths, juce::StringArray (named, nested, onlyNamed)) << own.problems.joinIntoString ("|");

    // These lines are relative and hold no forward slash, so both readings are open: "e\f.wav" is
    // found as f.wav in folder e, "c\d.flac" as a file with that literal name. When neither
    // exists, the problem quotes the line as written.
    const auto windows = music.playlist ("windows.m3u8", "e\\f.wav\r\nc\\d.flac\r\nmissing\\g.wav\r\n");
    const auto read = parsePlaylistFile (windows);
    EXPECT_EQ (read.paths, juce::StringArray (onlyNested, onlyNamed));
    EXPECT_EQ (read.problems, juce::StringArray ("Line 3: file not found - missing\\g.wav"));
}

TEST (M3uPlaylist, APathOfThisSystemNeverTakesAnotherFileThroughItsBackslashes)
{
    // Only "a/b.wav" and "c\\d.flac" exist: a line naming "a\\b.wav" in this system's own way is
    // that missing file, never the other one a Windows reading of its backslash would find.
    PlaylistFolder music;
    const auto nested = music.touch ("a/b.wav").getFullPathName();
    const auto named = music.touch ("c\\d.flac").getFullPathName();
    // A decoy for the line "x/a\b.wav": a parser that took the backslash there as a separator
    // would find this file instead of reporting the line.
    music.touch ("x/a/b.wav");
    const auto dir = music.folder.path().getFullPathName();

    // An empty path means the line must be reported as not found; otherwise it is the one file the
    // line must resolve to.
    struct Case { juce::String line; juce::String path; };
    // An absolute path, a file URL or any forward slash in the line makes its backslashes literal,
    // also when quoted or written as %5C. Lines with backslashes alone may be read with them as
    // separators, as the last two cases show, the final one by going up and back into the same
    // folder.
    const Case cases[] = {
        { dir + "/a\\b.wav",                        "" },
        { "\"" + dir + "/a\\b.wav\"",               "" },
        { "file://" + dir + "/a%5Cb.wav",            "" },
        { "x/a\\b.wav",                             "" },
        { dir + "/c\\d.flac",                       named },
        { "a\\b.wav",                               nested },
        { "..\\" + music.folder.path().getFileName() + "\\a\\b.wav", nested },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line.toStdString());
        const auto read = parsePlaylistFile (music.playlist ("one.m3u", "#EXTM3U\n" + c.line + "\n"));

        if (c.path.isNotEmpty())
        {
            EXPECT_EQ (read.paths, juce::StringArray (c.path));
            EXPECT_TRUE (read.problems.isEmpty()) << read.problems.joinIntoString ("|");
        }
        else
        {
            EXPECT_TRUE (read.paths.isEmpty()) << read.paths.joinIntoString ("|");
            EXPECT_EQ (read.problems, juce::StringArray ("Line 2: file not found - " + c.line));
        }
    }
}

TEST (M3uPlaylist, FileReferencesResolveToLocalFilesOnly)
{
    const juce::File playlist ("/lists/set.m3u");
    const auto home = juce::File ("~").getFullPathName();

    struct Case { const char* line; juce::String path; const char* problem; };
    // In file URLs a plus sign stays a plus, and percent codes are decoded to bytes that must form
    // UTF-8: %c3%a9 is accepted, a lone %E9 is not. %00 spoils the URL itself, whereas %0A decodes
    // but leaves a line break in the path, hence the different message. The scheme and "localhost"
    // match in any letter case; another host, a drive letter or a network share asks for
    // relocation.
    const Case cases[] = {
        { "/m/a.flac",                          "/m/a.flac",          "" },
        { "\"/m/with space.flac\"",             "/m/with space.flac", "" },
        { "audio/second.wav",                   "/lists/audio/second.wav", "" },
        { "..\\up\\third.wav",                  "/up/third.wav",      "" },
        { "~/x.wav",                            home + "/x.wav",      "" },
        { "file:///m/a%20b.flac",               "/m/a b.flac",        "" },
        { "FILE://LocalHost/m/a%20b.flac",      "/m/a b.flac",        "" },
        { "file:///m/a+b%2B%c3%a9.flac",        juce::String::fromUTF8 ("/m/a+b+\xc3\xa9.flac"), "" },
        { "file:///m/a%00.flac",                "", "invalid file URL" },
        { "file:///m/%E9.flac",                 "", "invalid file URL" },
        { "https://example.com/a.mp3",          "", "only local audio file references are supported" },
        { "smb://server/a.mp3",                 "", "only local audio file references are supported" },
        { "File:a.flac",                        "", "only local audio file references are supported" },
        { "C:\\Music\\a.wav",                   "", "path requires relocation on this computer" },
        { "\\\\server\\share\\a.wav",           "", "path requires relocation on this computer" },
        { "file://server/share/a.wav",          "", "path requires relocation on this computer" },
        { "\"\"",                               "", "invalid file path" },
        { "\"",                                 "", "invalid file path" },
        { "file:///m/a%0Ab.flac",               "", "invalid file path" },
    };

    for (const auto& c : cases)
    {
        // Declared inside the loop so that a message from one case cannot carry over into the
        // next. A refused line must also return an empty File, whose full path name is the empty
        // string.
        juce::String problem;
        const auto file = SolvaranPlaylistImport::parseFileUrl (c.line, playlist, problem);
        EXPECT_EQ (problem, juce::String (c.problem)) << c.line;
        EXPECT_EQ (file.getFullPathName(), c.path) << c.line;
    }
}

TEST (M3uPlaylist, EveryUnusableLineIsReportedWithItsNumber)
{
    PlaylistFolder music;
    const auto first = music.touch ("first.flac");
    const auto second = music.touch ("audio/second.wav");
    music.touch ("cover.jpg");

    const auto text = juce::String::fromUTF8 ("\xef\xbb\xbf#EXTM3U\n#EXTINF:123,Someone - First\n")
                      + first.getFullPathName() + "\n"
                      + "\n"
                      + "   audio/second.wav  \n"
                      + "cover.jpg\n"
                      + "missing.flac\n"
                      + "./audio/../first.flac\n"
                      + "http://example.com/x.mp3\n";
    const auto read = parsePlaylistFile (music.playlist ("Road Trip.m3u", text));

    EXPECT_EQ (read.error, "");
    // Without a title line the title falls back to the file name without its extension.
    EXPECT_EQ (read.title, "Road Trip");
    EXPECT_EQ (read.paths, juce::StringArray (first.getFullPathName(), second.getFullPathName()));
    EXPECT_EQ (read.problems, juce::StringArray ({
        "Line 6: unsupported audio format - cover.jpg",
        "Line 7: file not found - missing.flac",
        "Line 8: duplicate file - ./audio/../first.flac",
        "Line 9: only local audio file references are supported - http://example.com/x.mp3" }));

    // Carriage returns alone and CR LF also end lines; a final line end adds one empty line.
    const auto crOnly = parsePlaylistFile (music.playlist ("cr.m3u", "#EXTM3U\rnope.flac\r\nnope.wav\r"));
    EXPECT_EQ (crOnly.problems, juce::StringArray ({ "Line 2: file not found - nope.flac", "Line 3: file not found - nope.wav" }));
    // When no line gives a usable path the result carries an error as well, and the problems stay
    // available beside it.
    EXPECT_EQ (crOnly.error, "No supported local audio files were found in this playlist.");
}

TEST (M3uPlaylist, TitleLinesNameThePlaylist)
{
    PlaylistFolder music;
    const auto track = music.touch ("t.flac").getFullPathName();

    struct Case { const char* lines; const char* title; };
    // The tag matches in any letter case and its text is trimmed. A later title replaces an
    // earlier one unless it is blank, and the last case falls back to "list" from the file name.
    const Case cases[] = {
        { "#playlist:  Warm Up \n", "Warm Up" },
        { "#PLAYLIST:First\n#PLAYLIST:   \n", "First" },
        { "#PLAYLIST:First\n#PlayList:Second\n", "Second" },
        { "#EXTM3U\n", "list" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parsePlaylistFile (music.playlist ("list.M3U", c.lines + track + "\n")).title, c.title) << c.lines;
}

TEST (M3uPlaylist, WholeFileRefusals)
{
    PlaylistFolder music;
    const auto track = music.touch ("t.flac").getFullPathName() + "\n";
    const auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        // Copies the first byte in memory of each int, which is the value itself for 0 to 255 on a
        // little-endian machine.
        for (auto v : values)
            block.append (&v, 1);
        return block;
    };
    // Puts raw bytes between text and a usable track line. The bytes stay in a MemoryBlock because
    // malformed UTF-8 cannot be carried through a juce::String, and the good track at the end
    // shows that a refusal covers the whole file, not just the bad line.
    const auto withBytes = [&] (const juce::String& before, const juce::MemoryBlock& middle)
    {
        juce::MemoryBlock block (before.toRawUTF8(), before.getNumBytesAsUTF8());
        block.append (middle.getData(), middle.getSize());
        block.append (track.toRawUTF8(), track.getNumBytesAsUTF8());
        return block;
    };

    const juce::String notUtf8 = "The playlist is not UTF-8 text. Export it as a UTF-8 M3U or M3U8 playlist.";
    const juce::String nulls = "The playlist contains invalid null characters.";

    struct Case { const char* name; juce::File file; juce::String error; };
    // The files are made while this array is initialised, before any is parsed. The text file is
    // refused for its extension, although its content would do. The pipe has no writer, so opening
    // it for a normal read would block: it has to be turned away by its file type. A null is valid
    // UTF-8 and needs its own check, whose message wins when bad bytes follow it.
    const Case cases[] = {
        { "text file", music.playlist ("list.txt", track), "Could not open an M3U or M3U8 playlist: list.txt" },
        { "missing", music.folder.file ("gone.m3u"), "Could not open an M3U or M3U8 playlist: gone.m3u" },
        { "folder", [&] { auto f = music.folder.file ("dir.m3u"); f.createDirectory(); return f; }(),
          "Could not open an M3U or M3U8 playlist: dir.m3u" },
        { "pipe", [&] { auto f = music.folder.file ("pipe.m3u"); ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); return f; }(),
          "Could not open an M3U or M3U8 playlist: pipe.m3u" },
        { "empty", music.playlist ("empty.m3u", juce::String()), "The playlist is empty or could not be read completely." },
        { "latin-1", music.playlist ("latin.m3u", withBytes ("#Caf", bytes ({ 0xe9, '\n' }))), notUtf8 },
        { "overlong", music.playlist ("overlong.m3u", withBytes ("#", bytes ({ 0xc0, 0xaf, '\n' }))), notUtf8 },
        { "surrogate", music.playlist ("surrogate.m3u", withBytes ("#", bytes ({ 0xed, 0xa0, 0x80, '\n' }))), notUtf8 },
        { "above U+10FFFF", music.playlist ("high.m3u", withBytes ("#", bytes ({ 0xf4, 0x90, 0x80, 0x80, '\n' }))), notUtf8 },
        { "cut sequence", music.playlist ("cut.m3u", withBytes ("#", bytes ({ 0xe2, 0x82, '\n' }))), notUtf8 },
        { "nul", music.playlist ("nul.m3u", withBytes ("#EXTM3U", bytes ({ 0, '\n' }))), nulls },
        { "nul before bad bytes", music.playlist ("nulfirst.m3u", withBytes ("#", bytes ({ 0, 0xe9, '\n' }))), nulls },
    };

    for (const auto& c : cases)
    {
        const auto read = parsePlaylistFile (c.file);
        EXPECT_EQ (read.error, c.error) << c.name;
        // A refused playlist returns neither paths nor line problems, even where a valid track
        // line was present.
        EXPECT_TRUE (read.paths.isEmpty() && read.problems.isEmpty()) << c.name;
    }

    // A well-formed four-byte sequence has to pass, so the refusals above cannot come from
    // rejecting all long sequences.
    const auto fourByte = parsePlaylistFile (music.playlist ("emoji.m3u", withBytes ("#", bytes ({ 0xf0, 0x9f, 0x8e, 0xb5, '\n' }))));
    EXPECT_EQ (fourByte.error, "");
}

TEST (M3uPlaylist, EightMebibytesAreTheLimit)
{
    PlaylistFolder music;
    const auto track = music.touch ("t.flac").getFullPathName() + "\n";
    // Builds a playlist of exactly the given size: one long comment line of filler, then the track
    // line. For size 100 and a 20-character track, the copy starts at 79 and its 21 bytes end at
    // the last byte. The track length is counted in characters, so the folder path must be ASCII
    // for this to fit.
    const auto filled = [&] (juce::int64 size)
    {
        juce::MemoryBlock block ((size_t) size, false);
        block.fillWith ('x');
        auto* data = static_cast<char*> (block.getData());
        data[0] = '#';
        std::memcpy (data + size - (juce::int64) track.length() - 1, ("\n" + track).toRawUTF8(), (size_t) track.length() + 1);
        return block;
    };

    // The limit itself is still accepted, and the track at the very end must be found, so the file
    // was read through to its last byte. One byte more is refused.
    const auto atLimit = parsePlaylistFile (music.playlist ("limit.m3u", filled (SolvaranPlaylistImport::maximumPlaylistBytes)));
    EXPECT_EQ (atLimit.error, "");
    EXPECT_EQ (atLimit.paths.size(), 1);

    const auto over = parsePlaylistFile (music.playlist ("over.m3u", filled (SolvaranPlaylistImport::maximumPlaylistBytes + 1)));
    EXPECT_EQ (over.error, "This playlist exceeds the 8 MB import limit. Export a smaller playlist.");
}

TEST (M3uPlaylist, ImportSummaryCountsFilesAndListsTwelveSkippedEntries)
{
    PlaylistParseResult one;
    one.paths.add ("/m/a.flac");
    EXPECT_EQ (SolvaranPlaylistImport::summary (one), "1 local audio file ready to import.");

    PlaylistParseResult many;
    many.paths = juce::StringArray { "/m/a.flac", "/m/b.flac" };
    for (int i = 1; i <= 15; ++i)
        many.problems.add ("Line " + juce::String (i) + ": invalid file path - x");

    const auto lines = juce::StringArray::fromTokens (SolvaranPlaylistImport::summary (many), "\n", "");
    // Sixteen lines are the count, a blank line, the heading, twelve problems and the remainder
    // line, with 15 - 12 = 3 left over. A line break at the end would give a seventeenth, empty
    // token.
    ASSERT_EQ (lines.size(), 16);
    EXPECT_EQ (lines[0], "2 local audio files ready to import.");
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], "15 skipped entries (the first occurrence of each file is kept):");
    EXPECT_EQ (lines[14], "Line 12: invalid file path - x");
    EXPECT_EQ (lines[15], "... and 3 more.");

    // With exactly twelve problems left, the text must end at the twelfth and leave out the "more"
    // line.
    many.problems.removeRange (12, 3);
    EXPECT_TRUE (SolvaranPlaylistImport::summary (many).endsWith ("Line 12: invalid file path - x"));
}
