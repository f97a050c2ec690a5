/*
 * Tests the reuse of stored analysis for unchanged audio files and the reading and writing of M3U
 * playlists. Each test works in its own fresh folder and deletes it at the end. The first stores
 * one analysed track with a group, asks which paths can skip analysis, then changes the file and
 * asks again. The second parses a playlist of mixed entries, exports the result and reads it back,
 * then goes through refused exports and faulty input. It rewrites the same few playlist files step
 * after step, so a check refers to the latest content written.
 */
#include "selftest/SolvaranTest.h"
#include "selftest/library/SolvaranLibraryTestFiles.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/database/SolvaranTrackWriter.h"
#include "library/exchange/SolvaranM3uExport.h"
#include "library/exchange/SolvaranPlaylistImport.h"
#include "library/scan/SolvaranScanJobRows.h"
#include "library/stores/SolvaranLibraryGroups.h"

using namespace solvaran::selftest;

namespace
{
    /** A folder of the working folder with a fresh identifier in its name, so runs never share one. */
    juce::File freshFolder (const juce::String& prefix)
    {
        return workingFile (prefix + juce::Uuid().toString());
    }
}

void SolvaranTest::runReuseLibraryAnalysisTest()
{
    const auto folder = freshFolder ("unit-tests-solvaran-playlist-reuse-");
    const auto database = folder.getChildFile ("library.sqlite");
    const auto existing = folder.getChildFile ("existing.wav");
    const auto added = folder.getChildFile ("new.wav");

    // Both files exist on disk, but only existing.wav is stored in the database below. The second
    // one stands for audio that has never been analysed.
    PluginTests::expect (folder.createDirectory().wasOk() && writePlaceholder (existing, "existing") && writePlaceholder (added, "new"),
                         "expected audio reuse fixtures");

    auto track = makeSyntheticTrack (existing, 128.0);
    // Size and modification time are copied from the real file so that the stored row agrees with
    // the disk. Without this the file would already count as changed and nothing could be reused.
    track.fileSize = existing.getSize();
    track.modifiedTimeMs = existing.getLastModificationTime().toMilliseconds();
    track.personalRating = 5;

    const auto stored = SolvaranLibrary::upsertTracks (database, { track });
    PluginTests::expect (stored.succeeded(), "expected stored audio analysis");

    const auto groups = SolvaranLibrary::replaceGroups (database, { { "playlist-existing", "Existing group", 0, 0, {}, {} } });
    PluginTests::expect (groups.error.isEmpty(), "expected existing Library group");
    const auto membership = SolvaranLibrary::setGroupMembership (database, { track.path }, "playlist-existing");
    PluginTests::expect (membership.succeeded(), "expected existing group membership");

    // Two paths go in and one comes back: new.wav has no stored row, so it still needs analysis.
    const auto reusable = SolvaranLibrary::unchangedAnalysedPaths (database, { existing.getFullPathName(), added.getFullPathName() });
    PluginTests::expect (reusable.error.isEmpty() && reusable.paths == juce::StringArray { existing.getFullPathName() },
                         "expected playlist import to reuse only unchanged successful analysis");

    // The row is read again to show that asking for reusable paths leaves its group and BPM as
    // they were.
    const auto listing = SolvaranLibrary::queryTracks (queryOf (database));
    PluginTests::expect (succeeded (listing) && listing.tracks.size() == 1 && listing.tracks[0].groupId == "playlist-existing"
                             && listing.tracks[0].bpm == track.bpm,
                         "expected analysis reuse to preserve Library metadata and groups");

    // The append adds eight bytes, so the size differs from the stored one even if the file
    // system's clock is too coarse to show a new modification time.
    PluginTests::expect (existing.appendText (" changed", false, false, "\r\n"), "expected a changed audio fixture");
    const auto changed = SolvaranLibrary::unchangedAnalysedPaths (database, { existing.getFullPathName() });
    PluginTests::expect (changed.paths.isEmpty(), "expected changed audio to require analysis");

    PluginTests::expect (folder.deleteRecursively (false), "expected audio reuse fixture cleanup");
}

void SolvaranTest::runFileInterchangeTest()
{
    const auto folder = freshFolder ("unit-tests-solvaran-playlists-");
    const auto audio = folder.getChildFile ("audio");
    // The name combines an accented letter, spaces, a plus sign and a percent sign. These are the
    // characters that go wrong when a file URL is decoded twice or a plus is taken for a space.
    const auto cafe = audio.getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9 + 100%.wav"));
    const auto second = audio.getChildFile ("second.wav");
    // The leading # would mark a comment if it stood first on a playlist line. The entries below
    // put a folder before it, so they must be read as paths.
    const auto third = audio.getChildFile ("#third.wav");
    // This is the order in which the playlist lists the files, not an alphabetical one, and the
    // import has to keep it.
    const juce::StringArray expectedEntries { second.getFullPathName(), cafe.getFullPathName(), third.getFullPathName() };

    PluginTests::expect (audio.createDirectory().wasOk(), "expected playlist fixture directory");
    PluginTests::expect (writePlaceholder (cafe, "first") && writePlaceholder (second, "second") && writePlaceholder (third, "third"),
                         "expected local audio placeholders");

    const auto incoming = folder.getChildFile ("incoming.m3u8");
    // Three entries are usable: second.wav, the file URL and the backslash path. Four are
    // reported: "audio/../audio/second.wav" is second.wav again once resolved, missing.wav has no
    // file, the stream is remote and notes.txt is not audio. The blank line and the # lines count
    // as neither.
    const juce::StringArray incomingLines { "#EXTM3U", "#PLAYLIST:Warm-up", "#EXTINF:120,Artist - Track", "audio/second.wav", "",
                                            juce::URL (cafe).toString (false), "audio\\#third.wav", "audio/../audio/second.wav",
                                            "missing.wav", "https://playlist.example.invalid/stream.mp3", "notes.txt" };
    // The byte order mark comes first, where the parser must skip it or the #EXTM3U header would
    // not be recognised as such. Passing nullptr for the line endings makes JUCE write the text as
    // it stands, so the CRLF endings stay.
    PluginTests::expect (incoming.replaceWithText (juce::String::charToString ((juce::juce_wchar) 0xfeff)
                                                       + incomingLines.joinIntoString ("\r\n") + "\r\n",
                                                   false, false, nullptr),
                         "expected UTF-8 BOM playlist fixture");

    const auto parsed = parsePlaylistFile (incoming);
    // Skipped entries are listed as problems and do not set the error, so a partly usable playlist
    // still imports.
    PluginTests::expect (parsed.error.isEmpty() && parsed.paths == expectedEntries,
                         "expected relative paths, local file URLs, Unicode, percent signs and source order: " + parsed.error);
    PluginTests::expect (parsed.title == "Warm-up", "expected the playlist title");
    PluginTests::expect (parsed.problems.size() == 4, "expected duplicate, missing, remote and unsupported entries to be reported");
    PluginTests::expect (SolvaranPlaylistImport::summary (parsed).contains ("4 skipped entries"), "expected an actionable partial import summary");

    const auto outgoing = folder.getChildFile ("outgoing.m3u");
    // The export returns an error text, and an empty one means success. Feeding it the parsed
    // title and paths makes the re-read a full round trip.
    const auto exported = SolvaranLibrary::writeM3uPlaylist (outgoing, parsed.title, parsed.paths);
    const auto reread = parsePlaylistFile (outgoing);
    PluginTests::expect (exported.isEmpty() && reread.error.isEmpty() && reread.paths == expectedEntries && reread.title == parsed.title,
                         "expected M3U export and reimport to preserve title and order");

    // Kept as the reference for the refused exports below, which must leave the file with exactly
    // this text.
    const auto previous = outgoing.loadFileAsString();
    PluginTests::expect (previous.contains (cafe.getFullPathName()), "expected export to reference original local files");

    // Refused exports leave the previous playlist as it was.
    auto incomplete = expectedEntries;
    incomplete.add (folder.getChildFile ("missing.wav").getFullPathName());
    PluginTests::expect (SolvaranLibrary::writeM3uPlaylist (outgoing, "Incomplete", incomplete).isNotEmpty() && outgoing.loadFileAsString() == previous,
                         "expected missing audio to block export without overwriting the previous playlist");
    PluginTests::expect (SolvaranLibrary::writeM3uPlaylist (outgoing, "Empty", {}).isNotEmpty() && outgoing.loadFileAsString() == previous,
                         "expected empty exports not to replace an existing playlist");
    // The entry is a collection id and not a file path, so there is no local audio a playlist
    // could point to.
    PluginTests::expect (SolvaranLibrary::writeM3uPlaylist (outgoing, "Shared", { "sdjcollection:unavailable" }).isNotEmpty(),
                         "expected shared metadata without local audio to block export");

    // Export and import treat repeats differently. The three entries are all written, and reading
    // them back gives two paths and one reported duplicate. This overwrites the playlist compared
    // with `previous`, so it has to follow those checks.
    PluginTests::expect (SolvaranLibrary::writeM3uPlaylist (outgoing, "Repeated",
                                                            { cafe.getFullPathName(), second.getFullPathName(), cafe.getFullPathName() }).isEmpty(),
                         "expected export to retain authored repetitions");
    const auto repeated = parsePlaylistFile (outgoing);
    PluginTests::expect (repeated.paths.size() == 2 && repeated.problems.size() == 1,
                         "expected repeated import entries to be reported and deduplicated for the candidate pool");

    const auto plain = folder.getChildFile ("plain.m3u");
    // With nullptr the bare line feeds are kept as written. There is no #PLAYLIST line, so the
    // title falls back to the file name without its extension.
    PluginTests::expect (plain.replaceWithText ("audio/second.wav\naudio/#third.wav\n", false, false, nullptr), "expected a plain LF playlist");
    const auto plainParsed = parsePlaylistFile (plain);
    PluginTests::expect (plainParsed.error.isEmpty() && plainParsed.title == "plain" && plainParsed.paths.size() == 2,
                         "expected plain M3U filenames and LF line endings");

    PluginTests::expect (plain.replaceWithText ("C:\\Music\\foreign.wav", false, false, nullptr), "expected foreign path fixture");
    const auto foreign = parsePlaylistFile (plain);
    // The only entry cannot be used, so besides the reported problem the error is set too, unlike
    // the partial import above.
    PluginTests::expect (foreign.error.isNotEmpty() && foreign.problems.size() == 1 && foreign.problems[0].contains ("relocation"),
                         "expected foreign absolute paths to be reported without rebasing to a local drive");

    PluginTests::expect (plain.replaceWithText ("#EXTM3U\n", false, false, "\r\n"), "expected empty playlist fixture");
    PluginTests::expect (parsePlaylistFile (plain).error.isNotEmpty(), "expected empty/comment-only playlists to fail explicitly");
    PluginTests::expect (parsePlaylistFile (folder.getChildFile ("absent.m3u")).error.isNotEmpty(), "expected missing playlist files to fail explicitly");

    // The byte 0xff cannot occur in valid UTF-8. The array has no terminating zero, so sizeof
    // gives exactly the three bytes to write.
    const char invalidUtf8[] { 'a', (char) 0xff, '\n' };
    PluginTests::expect (plain.replaceWithData (invalidUtf8, sizeof (invalidUtf8)), "expected invalid encoding fixture");
    PluginTests::expect (parsePlaylistFile (plain).error.contains ("UTF-8"), "expected unsupported encodings to be reported instead of corrupting paths");

    PluginTests::expect (folder.deleteRecursively (false), "expected playlist fixture cleanup");
}
