/*
 * Covers how a track's artist, title, version and outside ids are gathered from tags, file names
 * and JSON, and how they are turned into display text, search text and links. Tags come first and
 * the file name fills only the fields still empty, so many cases give the two sources different
 * values to show which one was used. Text is cleaned on the way in: blanks are collapsed, braces
 * dropped and letter case unified by kind of id. The tag tests write real audio files into a
 * temporary folder and read them back, including an untagged, an unreadable and a missing one.
 */
#include <gtest/gtest.h>

#include "model/keys/TrackIdentity.h"
#include "support/TestSupport.h"


using namespace solvaran::test;

namespace
{
    const juce::String enDash = juce::String::fromUTF8 ("\xe2\x80\x93");
    const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
}

TEST (TrackIdentity, FileNamesFillArtistTitleVersionAndBeatportId)
{
    struct Case
    {
        juce::String path, artist, title, version, beatport;
    };

    // A leading 8-digit number becomes the beatport id, "03 - " is dropped as long as an artist
    // and title follow, and "1234" or "1999" stays part of the artist. Underscores turn into
    // blanks, both slash styles end the folder part, and only the last extension is removed. A
    // version is taken from the end of the title, so a trailing "()" keeps "(Club Mix)" inside the
    // title. Without a dash between two parts the whole name is the title.
    const Case cases[] = {
        { "/music/12345678_Artist_Name_-_Track_(Extended_Mix).mp3", "Artist Name", "Track", "Extended Mix", "12345678" },
        { "/music/03 - Artist " + enDash + " Title Radio Edit.flac", "Artist", "Title", "Radio Edit", "" },
        { "/music/1234_Artist - Title.wav", "1234 Artist", "Title", "", "" },
        { "C:\\Music\\Artist " + emDash + " Title [Dub Mix].ogg", "Artist", "Title", "Dub Mix", "" },
        { "/music/Artist - Title (Club Mix) ().opus", "Artist", "Title (Club Mix) ()", "", "" },
        { "/music/Artist - Title original mix.aiff", "Artist", "Title", "Original Mix", "" },
        { "/music/1999 - Title.wav", "1999", "Title", "", "" },
        { "/music/(Intro).mp3", "", "(Intro)", "", "" },
        { "/music/Just_A__Title.mp3", "", "Just A Title", "", "" },
        { "/music/no-extension-name", "", "no-extension-name", "", "" },
        { "/music/a.b.c.wav", "", "a.b.c", "", "" },
    };

    for (const auto& c : cases)
    {
        TrackIdentity identity;
        identityFromFileName (identity, c.path);
        SCOPED_TRACE (c.path.toStdString());
        EXPECT_EQ (identity.artist, c.artist);
        EXPECT_EQ (identity.title, c.title);
        EXPECT_EQ (identity.trackVersion, c.version);
        EXPECT_EQ (identity.providerId ("beatport"), c.beatport);
    }
}

TEST (TrackIdentity, FileNameNeverReplacesFieldsAlreadyKnown)
{
    TrackIdentity identity;
    identity.title = "Tagged Title";
    identity.trackVersion = "Tagged Mix";
    identity.setProviderId ("beatport", "42");

    // The file name offers a value for all four fields, but only the artist was empty, so only the
    // artist is taken from it.
    const auto completed = identityWithFileNameFallback (identity, "/m/12345678_Other_-_Name_(Extended_Mix).wav");
    EXPECT_EQ (completed.artist, "Other");
    EXPECT_EQ (completed.title, "Tagged Title");
    EXPECT_EQ (completed.trackVersion, "Tagged Mix");
    EXPECT_EQ (completed.providerId ("beatport"), "42");
    EXPECT_TRUE (identity.artist.isEmpty()); // the source is untouched
}

TEST (TrackIdentity, ProviderIdsAreNormalisedAndEmptyIdsIgnored)
{
    TrackIdentity identity;
    // Provider names are reduced to lower-case letters before they are stored, and the lookup does
    // the same, so " Beat Port! " and "BEATPORT " meet at one entry. The id loses its braces and
    // blanks.
    identity.setProviderId (" Beat Port! ", "{123 }");
    identity.setProviderId ("acoustid", "  ");
    // This name has nothing left after cleaning, so the entry is ignored just like the blank id
    // above. That leaves one entry in the count below.
    identity.setProviderId ("!!!", "7");

    ASSERT_EQ (identity.providerIds.size(), 1u);
    EXPECT_EQ (identity.providerId ("BEATPORT "), "123");
    EXPECT_TRUE (identity.providerId ("acoustid").isEmpty());

    // Setting a known provider again replaces its id.
    identity.setProviderId ("beatport", "456");
    EXPECT_EQ (identity.providerId ("beatport"), "456");
}

TEST (TrackIdentity, NormalizeWhitespaceCollapsesRunsAndTrims)
{
    EXPECT_EQ (normalizeWhitespace ("  Deep   House  "), "Deep House");
    // A mixed run of tab, carriage return and line feed becomes a single blank, so a tag with line
    // breaks still fits on one line.
    EXPECT_EQ (normalizeWhitespace ("a\t\r\nb"), "a b");
    EXPECT_EQ (normalizeWhitespace (" \t "), "");
    EXPECT_EQ (normalizeWhitespace (juce::String::fromUTF8 ("Caf\xc3\xa9   N\xc3\xba")), juce::String::fromUTF8 ("Caf\xc3\xa9 N\xc3\xba"));
}

TEST (TrackIdentity, JsonRoundTripKeepsEveryFieldInOrder)
{
    TrackIdentity identity;
    identity.artist = "Artist";
    identity.title = "Title";
    identity.trackVersion = "Extended Mix";
    identity.isrc = "US-ABC-12-34567";
    identity.musicBrainzRecordingId = "0f2a6b3c-1d4e-4f56-8a9b-0c1d2e3f4a5b";
    identity.musicBrainzReleaseId = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
    identity.setProviderId ("beatport", "123");
    identity.setProviderId ("acoustid", "abc");

    const auto text = juce::JSON::toString (identity.toJson(), true);
    // Comparing the whole text fixes the order of the members too. The provider ids come out
    // sorted by name, although beatport was set first.
    EXPECT_EQ (text, "{\"version\": 1, \"artist\": \"Artist\", \"title\": \"Title\", \"trackVersion\": \"Extended Mix\", "
                     "\"isrc\": \"US-ABC-12-34567\", \"musicBrainzRecordingId\": \"0f2a6b3c-1d4e-4f56-8a9b-0c1d2e3f4a5b\", "
                     "\"musicBrainzReleaseId\": \"a1b2c3d4e5f60718293a4b5c6d7e8f90\", "
                     "\"providerIds\": {\"acoustid\": \"abc\", \"beatport\": \"123\"}}");

    TrackIdentity back;
    juce::String error;
    ASSERT_TRUE (TrackIdentity::fromJson (back, juce::JSON::parse (text), error)) << error;
    // Comparing the rewritten text checks all fields at once, including any that the reader might
    // have dropped.
    EXPECT_EQ (juce::JSON::toString (back.toJson(), true), text);
}

TEST (TrackIdentity, JsonReaderNormalisesAndRefusesBadRecords)
{
    TrackIdentity identity;
    juce::String error;

    ASSERT_TRUE (TrackIdentity::fromJson (identity, juce::JSON::parse (
        R"({"version":1,"title":"  Deep   House ","isrc":" {us-abc-12-34567} ","musicBrainzRecordingId":"{ABCDEF}","providerIds":{"Beat Port":" 9 "}})"),
        error));
    // The reader cleans a record as it loads it: the ISRC goes to upper case, the MusicBrainz id
    // to lower case, and both lose their braces. "abcdef" is far too short for a real id and is
    // still kept, so the format has to be checked where the id is used.
    EXPECT_EQ (identity.title, "Deep House");
    EXPECT_EQ (identity.isrc, "US-ABC-12-34567");
    EXPECT_EQ (identity.musicBrainzRecordingId, "abcdef");
    EXPECT_EQ (identity.providerId ("beatport"), "9");

    const struct
    {
        const char* json;
        const char* message;
    } refused[] = {
        { R"({"version":1,"title":"T"})", "Track identity provider IDs must contain an object" },
        { R"({"version":1,"providerIds":[]})", "Track identity provider IDs must contain an object" },
        { R"({"version":2,"providerIds":{}})", "Track identity version is not supported" },
        { R"({"providerIds":{}})", "Track identity version is not supported" },
        { R"([1])", "Track identity version is not supported" },
    };

    for (const auto& c : refused)
    {
        error.clear();
        EXPECT_FALSE (TrackIdentity::fromJson (identity, juce::JSON::parse (c.json), error)) << c.json;
        EXPECT_EQ (error, c.message) << c.json;
    }

    // Fields read before the provider check stay, so a caller can still show them.
    TrackIdentity::fromJson (identity, juce::JSON::parse (R"({"version":1,"title":"Kept"})"), error);
    // The record lacks its providers, so the read is refused, yet the title was already written. A
    // false result therefore does not mean that the identity is unchanged.
    EXPECT_EQ (identity.title, "Kept");
}

TEST (TrackIdentity, SearchTextUsesTagsOrTheCleanedFileName)
{
    TrackIdentity identity;
    // With no tag fields set, the cleaned file name is the search text.
    EXPECT_EQ (identitySearchText (identity, "/music/My_Track.mp3"), "My Track");

    identity.artist = "Artist";
    identity.trackVersion = "Dub";
    // As soon as some tag field is set the file name is left out, even though the title is still
    // empty.
    EXPECT_EQ (identitySearchText (identity, "/music/My_Track.mp3"), "Artist Dub");
}

TEST (TrackIdentity, MusicBrainzLinkUsesOnlyWellFormedRecordingIds)
{
    TrackIdentity identity;
    identity.artist = "Art & Co";
    identity.title = "Title";

    // Artist and title are joined and escaped. A bare "&" would end the query value early, so it
    // has to appear as %26.
    const juce::String search = "https://musicbrainz.org/search?query=Art%20%26%20Co%20Title&type=recording&method=indexed";
    EXPECT_EQ (musicBrainzSearchUrl (identity, "/m/x.wav"), search);

    const struct
    {
        const char* id;
        bool recordingPage;
    } cases[] = {
        { "0f2a6b3c-1d4e-4f56-8a9b-0c1d2e3f4a5b", true },
        { "0F2A6B3C1D4E4F568A9B0C1D2E3F4A5B", true },
        { "0f2a6b3c1d4e4f568a9b0c1d2e3f4a5", false },        // 31 digits
        { "0f2a6b3c-1d4e-4f56-8a9b0-c1d2e3f4a5b", false },   // dash missing at 23
        { "0f2a6b3c-1d4e-4f56-8a9b-0c1d2e3f4a5g", false },   // not hex
        { "../../admin?x=0f2a6b3c-1d4e-4f56-8a9b", false },  // would change the address
    };

    for (const auto& c : cases)
    {
        // The field is set directly here, without the cleaning done by the JSON or tag readers, so
        // the link builder has to judge the raw text. The accepted id goes into the link with its
        // case unchanged.
        identity.musicBrainzRecordingId = c.id;
        const auto url = musicBrainzSearchUrl (identity, "/m/x.wav");
        EXPECT_EQ (url, c.recordingPage ? "https://musicbrainz.org/recording/" + juce::String (c.id) : search) << c.id;
    }
}

TEST (TrackIdentity, TagsAreReadFromEverySupportedFormat)
{
    TempFolder folder;
    const auto sine = makeSine (440.0, 44100.0, 0.5);

    for (const auto format : allFixtureFormats())
    {
        // The file name is itself a complete artist, title and version. A tag that failed to
        // survive in one format would show up as a "Name ..." value instead of an empty field.
        const auto file = folder.file ("01 - Name Artist - Name Title (Name Mix)" + extensionOf (format));
        SCOPED_TRACE (file.getFileName().toStdString());

        juce::String error;
        ASSERT_TRUE (writeAudioFixture (file, format, sine, 44100.0, error)) << error;

        // The values are untidy on purpose of the checks below: blanks, a tab, braces and mixed
        // case must be cleaned the same way for every container format.
        ASSERT_TRUE (writeAudioTags (file, { { "TITLE", "  Deep   House  " },
                                             { "ARTIST", "Tag\tArtist" },
                                             { "SUBTITLE", "Tag Mix" },
                                             { "ISRC", "{us-abc-12-34567}" },
                                             { "MUSICBRAINZ_TRACKID", "0F2A6B3C-1D4E-4F56-8A9B-0C1D2E3F4A5B" },
                                             { "MUSICBRAINZ_ALBUMID", "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}" },
                                             { "BEATPORT_TRACK_ID", " 777 " },
                                             { "ACOUSTID_ID", "ac-1" } },
                                     error)) << error;

        const auto identity = readTrackIdentityTags (file.getFullPathName());
        EXPECT_EQ (identity.title, "Deep House");
        EXPECT_EQ (identity.artist, "Tag Artist");
        EXPECT_EQ (identity.trackVersion, "Tag Mix");
        EXPECT_EQ (identity.isrc, "US-ABC-12-34567");
        EXPECT_EQ (identity.musicBrainzRecordingId, "0f2a6b3c-1d4e-4f56-8a9b-0c1d2e3f4a5b");
        // Braces go and letters become small, but the dashes stay as they were written.
        EXPECT_EQ (identity.musicBrainzReleaseId, "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90");
        EXPECT_EQ (identity.providerId ("beatport"), "777");
        EXPECT_EQ (identity.providerId ("acoustid"), "ac-1");
    }
}

TEST (TrackIdentity, UntaggedAndUnreadableFilesFallBackToTheFileName)
{
    TempFolder folder;

    juce::String error;
    const auto untagged = folder.file ("Plain Artist - Plain Title.flac");
    ASSERT_TRUE (writeAudioFixture (untagged, FixtureFormat::flac, makeSine (220.0, 44100.0, 0.3), 44100.0, error)) << error;

    // This is a valid audio file without tags, so every field comes from its name.
    auto identity = readTrackIdentityTags (untagged.getFullPathName());
    EXPECT_EQ (identity.artist, "Plain Artist");
    EXPECT_EQ (identity.title, "Plain Title");

    const auto garbage = folder.file ("12345678_Junk_-_Noise.mp3");
    // The extension promises MP3 but the content is plain text. Failing to open it must still give
    // the id, artist and title found in the name.
    ASSERT_TRUE (garbage.replaceWithText ("this is not audio"));
    identity = readTrackIdentityTags (garbage.getFullPathName());
    EXPECT_EQ (identity.providerId ("beatport"), "12345678");
    EXPECT_EQ (identity.artist, "Junk");
    EXPECT_EQ (identity.title, "Noise");

    // This file was not created at all; its path alone is enough for a title.
    identity = readTrackIdentityTags (folder.file ("Missing - File.wav").getFullPathName());
    EXPECT_EQ (identity.title, "File");
}

// A WAV whose INFO title is megabytes long once took minutes: tag text is handled in one pass.
TEST (TrackIdentity, AHugeTitleTagIsReadWhole)
{
    TempFolder folder;
    juce::String error;
    const auto file = folder.file ("huge.wav");
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav, makeSine (220.0, 44100.0, 0.3), 44100.0, error)) << error;

    // Each piece is 7 characters, "word" plus blank, tab, blank, so the raw title has 7,000,000
    // characters. The stream collects them in one buffer.
    juce::MemoryOutputStream title;
    for (int i = 0; i < 1000000; ++i)
        title << "word \t ";
    ASSERT_TRUE (writeAudioTags (file, { { "TITLE", title.toUTF8() } }, error)) << error;

    const auto identity = readTrackIdentityTags (file.getFullPathName());
    // Each piece shrinks to "word " with 5 characters, and the last blank is trimmed, which leaves
    // 4,999,999.
    EXPECT_EQ (identity.title.length(), 5 * 1000000 - 1);
    EXPECT_TRUE (identity.title.startsWith ("word word "));
    // Runs the same text through the cleaner alone, so if only the length above is wrong, the
    // cause lies in writing or reading the tag.
    EXPECT_EQ (normalizeWhitespace (title.toUTF8()).length(), 5 * 1000000 - 1);
}

TEST (TrackIdentity, ArtistFallsBackToAlbumArtistTag)
{
    TempFolder folder;
    juce::String error;
    const auto file = folder.file ("x.ogg");
    ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::ogg, makeSine (220.0, 44100.0, 0.3), 44100.0, error)) << error;
    // There is no ARTIST tag, and the name "x" could supply only a title, so the artist can come
    // only from ALBUMARTIST. MIXVERSION fills the version in the same way SUBTITLE does in the
    // format test.
    ASSERT_TRUE (writeAudioTags (file, { { "ALBUMARTIST", "Album Artist" }, { "TITLE", "T" }, { "MIXVERSION", "Mixed" } }, error))
        << error;

    const auto identity = readTrackIdentityTags (file.getFullPathName());
    EXPECT_EQ (identity.artist, "Album Artist");
    EXPECT_EQ (identity.trackVersion, "Mixed");
}

TEST (TrackIdentity, DisplayTitleMergesTheVersionOnce)
{
    struct Case { const char* title; const char* version; const char* shown; };

    // The version is added in brackets only when the title does not already contain it, ignoring
    // case: "Song - EXTENDED MIX" stays as it is. An empty title shows the version alone, without
    // brackets, and a blank version adds nothing.
    for (const auto& c : { Case { " Song ", " ", "Song" }, Case { "", "Extended Mix", "Extended Mix" },
                           Case { "Song", "Extended Mix", "Song (Extended Mix)" },
                           Case { "Song (extended mix)", "Extended Mix", "Song (extended mix)" },
                           Case { "Song - EXTENDED MIX", "Extended Mix", "Song - EXTENDED MIX" },
                           Case { "extended mix", "Extended Mix", "extended mix" } })
    {
        TrackIdentity identity;
        identity.title = c.title;
        identity.trackVersion = c.version;
        // No artist is set, so the result has no artist part and no leading separator.
        EXPECT_EQ (displayArtistTitle (identity), c.shown) << c.title << " / " << c.version;
    }
}
