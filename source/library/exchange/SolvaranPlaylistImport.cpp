/*
 * Reads an M3U or M3U8 playlist into a title, a list of existing local audio files and a list of
 * skipped entries with reasons. The file as a whole is checked first for kind, size, complete
 * reading and text encoding, and a failure there ends the parse. After that a bad line costs just
 * that line: parseFileUrl turns it into a file or a problem, and the parser then tests format,
 * existence and duplicates. The summary function puts the result into words for display.
 */
#include "library/exchange/SolvaranPlaylistImport.h"

#include "model/text/SolvaranLibraryPaths.h"
#include "model/text/SolvaranUtf8.h"

namespace
{
    constexpr const char* invalidFileUrl = "invalid file URL";
    constexpr const char* onlyLocalFiles = "only local audio file references are supported";
    constexpr const char* needsRelocation = "path requires relocation on this computer";
    constexpr const char* invalidFilePath = "invalid file path";
    constexpr const char* unsupportedFormat = "unsupported audio format";
    constexpr const char* fileNotFound = "file not found";
    constexpr const char* duplicateFile = "duplicate file";

    // Returns -1 for a character that is not a hex digit, which the decoder uses to recognise a
    // malformed escape.
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    /** Decodes the percent escapes of an address; "+" is kept as it is. False when the decoded
        bytes are not UTF-8 or hold a NUL. */
    bool decodePercentEscapes (const juce::String& text, juce::String& decoded)
    {
        const std::string in (text.toRawUTF8());
        std::string out;
        out.reserve (in.size());

        for (size_t i = 0; i < in.size(); ++i)
        {
            // "%20" becomes (2 << 4) | 0 = 32, a space. A percent sign without two hex digits
            // after it, as in "100%" or "%zz", is copied unchanged, so names with a literal
            // percent sign survive.
            if (in[i] == '%' && i + 2 < in.size() && hexValue (in[i + 1]) >= 0 && hexValue (in[i + 2]) >= 0)
            {
                out.push_back ((char) ((hexValue (in[i + 1]) << 4) | hexValue (in[i + 2])));
                i += 2;
            }
            else
            {
                out.push_back (in[i]);
            }
        }

        // Decoding works on bytes, since one character may be spread over several escapes; the
        // text is checked as a whole at the end.
        return decodeStrictUtf8 (out.data(), out.size(), decoded);
    }

    bool hasSupportedAudioExtension (const juce::File& file)
    {
        const auto extension = file.getFileExtension();
        return extension.isNotEmpty() && getSupportedAudioFileWildcard().contains (extension, true);
    }

    /** A drive letter, a leading backslash (a drive's root or a network share), or a relative
        path that separates its parts with backslashes only. An absolute path of this system, or
        one holding a slash, is not. */
    bool isWindowsStylePath (const juce::String& text)
    {
        if (text.startsWithChar ('\\') || (text.length() >= 2 && text[1] == ':'))
            return true;

        // A bare name such as "One.wav" also counts as Windows style. That is harmless, as it has
        // no backslash to replace.
        return ! text.startsWithChar ('/') && ! text.startsWithChar ('~') && ! text.containsChar ('/');
    }

    bool hasPlaylistExtension (const juce::File& file)
    {
        return file.hasFileExtension (".m3u") || file.hasFileExtension (".m3u8");
    }
}

namespace SolvaranPlaylistImport
{
    // The problem text is the success signal: if it is left empty, the returned file is usable.
    // The file need not exist; parsePlaylistFile tests that.
    juce::File parseFileUrl (const juce::String& line, const juce::File& playlistFile, juce::String& problem)
    {
        auto text = line;

        // A line holding a single quote mark both starts and ends with it. The length test turns
        // it into empty text, which is refused further down as an invalid path.
        if (text.startsWithChar ('"') && text.endsWithChar ('"'))
            text = text.length() >= 2 ? text.substring (1, text.length() - 1) : juce::String();

        if (text.startsWithIgnoreCase ("file://"))
        {
            if (text.contains ("%00"))
            {
                problem = invalidFileUrl;
                return {};
            }

            auto rest = text.substring (7);

            // Nine of the ten characters are cut so that the slash stays: "localhost/a.wav"
            // becomes "/a.wav".
            if (rest.startsWithIgnoreCase ("localhost/"))
                rest = rest.substring (9);

            // What is left without a leading slash names another host. "server/a.wav" becomes
            // "//server/a.wav", which the network share test below reports as needing relocation.
            if (! rest.startsWithChar ('/'))
                rest = "//" + rest;

            if (! decodePercentEscapes (rest, text))
            {
                problem = invalidFileUrl;
                return {};
            }
        }
        else if (text.contains ("://") || text.startsWithIgnoreCase ("file:"))
        {
            problem = onlyLocalFiles;
            return {};
        }

        // Playlists made on Windows separate folders with backslashes; on this system a backslash
        // is part of a name. A path written this system's way keeps its backslashes, so a file
        // that is gone is told as missing rather than taken for another file; a Windows path
        // that names an existing file as written keeps that file.
        const auto written = text;

        // "Set\One.wav" becomes "Set/One.wav". Drive and share paths are converted too, so a share
        // written with backslashes starts with "//" and meets the next test.
        if (isWindowsStylePath (text))
            text = text.replaceCharacter ('\\', '/');

        if ((text.length() >= 2 && text[1] == ':') || text.startsWith ("//"))
        {
            problem = needsRelocation;
            return {};
        }

        // A line break can still turn up here although the lines are already split, because an
        // address may carry it as an escape such as %0A.
        if (text.isEmpty() || text.containsAnyOf ("\r\n"))
        {
            problem = invalidFilePath;
            return {};
        }

        // Relative entries start from the playlist's own folder, not the working directory:
        // "../b.wav" in /Music/lists/a.m3u is /Music/b.wav.
        const auto resolve = [&playlistFile] (const juce::String& path)
        {
            return path.startsWithChar ('/') || path.startsWithChar ('~') ? juce::File (path)
                                                                          : playlistFile.getParentDirectory().getChildFile (path);
        };

        if (written != text)
            if (const auto asWritten = resolve (written); asWritten.existsAsFile())
                return asWritten;

        return resolve (text);
    }

    juce::String summary (const PlaylistParseResult& result)
    {
        const auto found = result.paths.size();
        juce::StringArray lines;
        lines.add (juce::String (found) + (found == 1 ? " local audio file" : " local audio files") + " ready to import.");

        if (! result.problems.isEmpty())
        {
            lines.add ({});
            lines.add (juce::String (result.problems.size()) + " skipped entries (the first occurrence of each file is kept):");

            // The listing is capped to keep the message short; the heading above gives the full
            // number and the line after the loop says how many were left out.
            for (int i = 0; i < juce::jmin (summaryListedProblems, result.problems.size()); ++i)
                lines.add (result.problems[i]);

            if (result.problems.size() > summaryListedProblems)
                lines.add ("... and " + juce::String (result.problems.size() - summaryListedProblems) + " more.");
        }

        return lines.joinIntoString ("\n");
    }
}

PlaylistParseResult parsePlaylistFile (const juce::File& playlistFile)
{
    PlaylistParseResult result;
    // The file name serves as the title until a #PLAYLIST line with text replaces it.
    result.title = playlistFile.getFileNameWithoutExtension();

    auto refuse = [&result] (const juce::String& error)
    {
        result.error = error;
        return result;
    };

    // Tested before opening: a pipe with a playlist's name would block the read for ever.
    if (! hasPlaylistExtension (playlistFile) || ! isRegularFile (playlistFile))
        return refuse ("Could not open an M3U or M3U8 playlist: " + playlistFile.getFileName());

    juce::FileInputStream stream (playlistFile);

    if (! stream.openedOk())
        return refuse ("Could not open an M3U or M3U8 playlist: " + playlistFile.getFileName());

    const auto size = stream.getTotalLength();

    // The size is tested before reading, so an oversized file is not loaded into memory.
    if (size > SolvaranPlaylistImport::maximumPlaylistBytes)
        return refuse ("This playlist exceeds the 8 MB import limit. Export a smaller playlist.");

    juce::MemoryBlock data;
    const auto bytesRead = size > 0 ? stream.readIntoMemoryBlock (data, (ssize_t) size) : 0;

    // A short read is refused outright; otherwise a cut-off playlist would be imported as if it
    // were complete.
    if (size <= 0 || (juce::int64) bytesRead < size)
        return refuse ("The playlist is empty or could not be read completely.");

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto byteCount = (size_t) bytesRead;
    const auto* firstNul = static_cast<const juce::uint8*> (std::memchr (bytes, 0, byteCount));
    // Text is validated up to the first NUL, which decides the message: bad bytes before it are
    // reported as a wrong encoding, while valid text followed by a NUL is reported as containing
    // null characters.
    const auto checkedBytes = firstNul != nullptr ? (size_t) (firstNul - bytes) : byteCount;

    if (validUtf8Prefix (bytes, checkedBytes) != checkedBytes)
        return refuse ("The playlist is not UTF-8 text. Export it as a UTF-8 M3U or M3U8 playlist.");

    if (firstNul != nullptr)
        return refuse ("The playlist contains invalid null characters.");

    // Valid UTF-8 never holds a CR or LF byte inside a character, so lines are split on the bytes.
    size_t position = 0;

    // Skips the UTF-8 byte-order mark, which would otherwise become part of the first line and
    // hide its leading "#" or "/".
    if (byteCount >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        position = 3;

    SolvaranLibrary::PathKeySet accepted;
    int lineNumber = 0;

    // The end test sits at the bottom so that a last line without a line break is still handled.
    // After a closing line break one empty line follows and is ignored.
    for (;;)
    {
        auto end = position;
        while (end < byteCount && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;

        // Blank and comment lines are counted too, so the numbers in the problem list match those
        // in a text editor.
        ++lineNumber;
        const auto line = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + position), (int) (end - position)).trim();

        if (line.startsWithIgnoreCase ("#PLAYLIST:"))
        {
            const auto title = line.substring (10).trim();
            // A later title line replaces an earlier one, and an empty one changes nothing.
            if (title.isNotEmpty())
                result.title = title;
        }

        if (line.isNotEmpty() && ! line.startsWithChar ('#'))
        {
            juce::String problem;
            const auto file = SolvaranPlaylistImport::parseFileUrl (line, playlistFile, problem);

            if (problem.isEmpty())
            {
                // One reason is given per line, from the cheapest test on. Duplicates are compared
                // by full path, so "a.wav" and "/Music/a.wav" in a playlist stored in /Music are
                // the same file.
                if (! hasSupportedAudioExtension (file))
                    problem = unsupportedFormat;
                else if (! file.existsAsFile())
                    problem = fileNotFound;
                else if (accepted.contains (file.getFullPathName()))
                    problem = duplicateFile;
            }

            if (problem.isEmpty())
            {
                // The set answers the duplicate test, while the list keeps the files in playlist
                // order.
                accepted.add (file.getFullPathName());
                result.paths.add (file.getFullPathName());
            }
            else
            {
                result.problems.add ("Line " + juce::String (lineNumber) + ": " + problem + " - " + line);
            }
        }

        if (end >= byteCount)
            break;

        // CR LF counts as one line end: in "a\r\nb" the line ends at 1 and the next starts at 3.
        // Stepping by one there would add an empty line and throw the line numbers off.
        position = end + (bytes[end] == '\r' && end + 1 < byteCount && bytes[end + 1] == '\n' ? 2 : 1);
    }

    // The skipped entries stay in the result next to this error, so the caller can still show why
    // nothing was accepted.
    if (result.paths.isEmpty())
        result.error = "No supported local audio files were found in this playlist.";

    return result;
}
