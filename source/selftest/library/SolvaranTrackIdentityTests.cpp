/*
 * Checks where a track's identity comes from: tags stored in the file, and the file name for what
 * is missing. The first part writes a short silent WAV, tags it through TagLib, reads the tags
 * back from disk and builds provider search URLs from them. Separate scopes close the audio writer
 * before TagLib opens the file, and TagLib before the tags are read. The second part runs a table
 * of file names through the parser without touching a file.
 */
#include "selftest/SolvaranTest.h"

#include "model/keys/TrackIdentity.h"
#include "model/text/SolvaranSearchPages.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstringlist.h>

namespace
{
    // The encoding is named because TagLib otherwise takes a char pointer as Latin-1. The order of
    // the values is kept, which matters for the joined artist text.
    TagLib::StringList utf8Values (std::initializer_list<const char*> values)
    {
        TagLib::StringList list;

        for (const auto* value : values)
            list.append (TagLib::String (value, TagLib::String::UTF8));

        return list;
    }

    // Looks for single words, so the checks do not depend on how a URL encodes the spaces between
    // them. The comparison is case-sensitive, and an empty word list gives true.
    bool containsAll (const juce::String& text, std::initializer_list<const char*> words)
    {
        for (const auto* word : words)
            if (! text.contains (word))
                return false;

        return true;
    }
}

void SolvaranTest::runTagLibIdentityMetadataTest()
{
    // The leading digits and underscore have the form that the second file name case below reads
    // as a Beatport ID. The tag written later holds 7654321, so the ID check fails if the file
    // name wins over the tag.
    const auto fixture = juce::File::getCurrentWorkingDirectory().getChildFile ("4674726_unit-tests-solvaran-taglib.wav");
    // JUCE's FileOutputStream appends to an existing file, so a leftover would end up in front of
    // the new audio.
    fixture.deleteFile();

    {
        // 4800 samples at 48000 Hz make a tenth of a second of mono silence.
        juce::AudioBuffer<float> silence (1, 4800);
        silence.clear();

        // The writer owns the stream once it is made; without a writer the stream is still ours.
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (fixture, 16384);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));

        if (writer != nullptr)
            stream.release();

        PluginTests::expect (writer != nullptr, "expected the TagLib identity fixture writer to open");
        // The writer is destroyed at the end of this block, which completes the WAV header and
        // closes the stream before TagLib opens the file.
        PluginTests::expect (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()),
                             "expected the TagLib identity fixture to be written");
    }

    {
        // The false skips reading the audio properties, as only tags are needed here.
        TagLib::FileRef file (fixture.getFullPathName().toRawUTF8(), false);
        PluginTests::expect (! file.isNull(), "expected TagLib to open the WAV identity fixture");

        TagLib::PropertyMap properties;
        // Two separate values, expected back as one text joined by a comma and a space.
        properties.replace ("ARTIST", utf8Values ({ "Fixture Artist", "Guest Artist" }));
        properties.replace ("TITLE", utf8Values ({ "Tagged Title" }));
        properties.replace ("SUBTITLE", utf8Values ({ "Club Mix" }));
        properties.replace ("ISRC", utf8Values ({ "US-AAA-26-00001" }));
        // The IDs are written with braces and expected back without them, which tests the
        // normalisation on reading.
        properties.replace ("MUSICBRAINZ_TRACKID", utf8Values ({ "{12345678-1234-1234-1234-123456789abc}" }));
        properties.replace ("MUSICBRAINZ_ALBUMID", utf8Values ({ "{abcdefab-1234-1234-1234-abcdefabcdef}" }));
        properties.replace ("BEATPORT_TRACK_ID", utf8Values ({ "7654321" }));
        // Changes the tags in memory only; the save below puts them into the file.
        file.file()->setProperties (properties);
        PluginTests::expect (file.save(), "expected TagLib to save the WAV identity fixture");
    }

    const auto path = fixture.getFullPathName();
    const auto identity = readTrackIdentityTags (path);
    const auto beatport = makeBeatportSearchUrl (identity, path);
    const auto soundCloud = makeSoundCloudSearchUrl (identity, path);
    const auto musicBrainz = musicBrainzSearchUrl (identity, path);

    PluginTests::expect (identity.artist == "Fixture Artist, Guest Artist",
                         "expected TagLib to preserve multiple artists for precise provider search, got [" + identity.artist + "]");
    PluginTests::expect (identity.title == "Tagged Title" && identity.trackVersion == "Club Mix",
                         "expected TagLib to read title and version metadata");
    PluginTests::expect (identity.isrc == "US-AAA-26-00001", "expected TagLib to read ISRC metadata");
    PluginTests::expect (identity.musicBrainzRecordingId == "12345678-1234-1234-1234-123456789abc",
                         "expected TagLib to read and normalize a MusicBrainz recording ID");
    PluginTests::expect (identity.musicBrainzReleaseId == "abcdefab-1234-1234-1234-abcdefabcdef",
                         "expected TagLib to read and normalize a MusicBrainz release ID");
    PluginTests::expect (identity.providerId ("beatport") == "7654321",
                         "expected embedded Beatport identity to take precedence over filename fallback");
    PluginTests::expect (containsAll (beatport, { "Fixture", "Tagged", "Club" }),
                         "expected Beatport search to use artist, title, and version tags");
    PluginTests::expect (containsAll (soundCloud, { "Fixture", "Tagged", "Club" }),
                         "expected SoundCloud search to use artist, title, and version tags");
    // The address must end with the bare recording ID, so a text search, or an ID still in braces,
    // would fail.
    PluginTests::expect (musicBrainz.endsWith (identity.musicBrainzRecordingId),
                         "expected MusicBrainz lookup to use the tagged recording ID");

    // knownTitle is the title set before parsing; artist, title, version and beatportId are the
    // values expected afterwards. An empty beatportId means that no ID may be found.
    struct FileNameCase
    {
        const char* fileName;
        const char* knownTitle;
        const char* artist;
        const char* title;
        const char* version;
        const char* beatportId;
        const char* message;
    };

    // In the first case the short number 07 is dropped and does not become an ID, while 7654321 in
    // the second does. There the underscores also turn into spaces, and Original Mix is recognised
    // as a version without brackets. In the third the preset title stays although the name holds
    // another.
    static constexpr FileNameCase fileNameCases[] {
        { "07 - Fallback Artist - Fallback Title (Extended Mix).wav", "", "Fallback Artist", "Fallback Title", "Extended Mix", "",
          "expected a conventional numbered filename to supply separate artist, title, and bracketed version fields" },
        { "7654321_Fallback_Artist - Fallback_Title_Original_Mix.wav", "", "Fallback Artist", "Fallback Title", "Original Mix", "7654321",
          "expected filename fallback to retain a leading Beatport ID while parsing artist, title, and a named version" },
        { "Filename Artist - Different Filename Title (Radio Edit).wav", "Tagged Title", "Filename Artist", "Tagged Title", "Radio Edit", "",
          "expected filename parsing to fill missing fields without replacing an available TagLib title" },
    };

    for (const auto& c : fileNameCases)
    {
        // A fresh identity per case, so that fields filled by one name cannot hide a gap in the
        // next.
        TrackIdentity parsed;
        parsed.title = c.knownTitle;
        identityFromFileName (parsed, c.fileName);
        PluginTests::expect (parsed.artist == c.artist && parsed.title == c.title && parsed.trackVersion == c.version
                                 && parsed.providerId ("beatport") == c.beatportId,
                             c.message);
    }

    fixture.deleteFile();
}
