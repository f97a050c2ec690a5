/*
 * Builds a recording's identity from three sources: audio tags, the file name and a stored JSON
 * record. Tags are read first and the file name then fills only fields that are still empty, so
 * that order decides which source wins. Both JSON overloads run one template reader, which passes
 * values through the same clean-up helpers as the tag reader, so a record and a tag end in the
 * same form. The remaining functions turn a finished identity into display text, search text or a
 * MusicBrainz address and change nothing.
 */
#include "model/keys/TrackIdentity.h"
#include "model/text/SolvaranModelText.h"

#include <string>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstringlist.h>

namespace
{
    // Ids may arrive wrapped in braces or broken by blanks; these characters are removed wherever
    // they stand, not only at the ends.
    constexpr const char* idJunkCharacters = "{} \t\r\n";
    constexpr const char* providerNameCharacters = "abcdefghijklmnopqrstuvwxyz0123456789-";
    constexpr const char* musicBrainzBaseUrl = "https://musicbrainz.org";
    // Written by toJson and demanded by readIdentity, so raising it makes records that are already
    // stored unreadable unless the reader learns to accept both.
    constexpr int identityJsonVersion = 1;

    // Shortest all-digit prefix (before the first "_") read as a Beatport track id; shorter runs
    // of digits are usually catalogue or track numbers that belong to the name.
    constexpr int minimumBeatportPrefixLength = 5;
    // A leading "NN - " is a track number only when it has fewer digits than this.
    constexpr int trackNumberDigitLimit = 4;

    // The leading blank makes a suffix match only as separate words after other text: a file named
    // just "Original Mix" keeps that as its title.
    constexpr const char* knownVersionSuffixes[] = { " Original Mix", " Extended Mix", " Radio Edit",
                                                     " Club Mix", " Dub Mix", " Instrumental" };
    // The blanks on both sides are part of each separator, so a hyphen inside a word, as in
    // "Lo-Fi", does not split the name.
    constexpr const char* artistTitleSeparators[] = { " - ", " \xe2\x80\x93 ", " \xe2\x80\x94 " }; // hyphen, en dash, em dash

    // "{AB 12}" becomes "AB12". Letter case is left to the caller, because the ISRC goes to upper
    // case and the MusicBrainz ids to lower case.
    juce::String cleanedId (const juce::String& text)
    {
        return text.trim().removeCharacters (idJunkCharacters);
    }

    // Lower-casing has to come before the filter, which knows only lower case letters and would
    // otherwise drop the capitals.
    juce::String normalizedProviderName (const juce::String& name)
    {
        return name.trim().toLowerCase().retainCharacters (providerNameCharacters);
    }

    bool isAllDigits (const juce::String& text)
    {
        // containsOnly is true for an empty text, so emptiness has to be ruled out separately.
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    // The file name without folders and extension; backslashes count as folder separators.
    juce::String fileStem (const juce::String& path)
    {
        const auto slashed = path.replaceCharacter ('\\', '/');
        const auto name = slashed.fromLastOccurrenceOf ("/", false, false);
        // Only the last dot ends the name: "a.b.mp3" gives "a.b". A name without an extension but
        // with a dot loses what follows that dot.
        const auto dot = name.lastIndexOfChar ('.');
        return dot >= 0 ? name.substring (0, dot) : name;
    }

    // A version written as a trailing "(...)" or "[...]". Returns true and shortens `text` when found.
    bool takeBracketedVersion (juce::String& text, juce::juce_wchar open, juce::juce_wchar close, juce::String& version)
    {
        if (! text.endsWithChar (close))
            return false;

        // Searching from the end takes the last group only: "Song (Live) (Edit)" gives the version
        // "Edit" and leaves "Song (Live)".
        const auto openIndex = text.lastIndexOfChar (open);

        // Covers both a missing opening bracket (-1) and one at position 0, where removing the
        // group would leave no title at all.
        if (openIndex < 1)
            return false;

        const auto inner = text.substring (openIndex + 1, text.length() - 1).trim();

        if (inner.isEmpty())
            return false;

        // Both outputs are written only after every check has passed, so the caller can try
        // another bracket pair on the same text after a false.
        version = inner;
        text = text.substring (0, openIndex).trim();
        return true;
    }

    // The earliest artist/title separator that occurs after the first character, or -1.
    int findArtistTitleSeparator (const juce::String& text, int& separatorLength)
    {
        int best = -1;

        for (const auto* separator : artistTitleSeparators)
        {
            const auto utf8 = juce::String::fromUTF8 (separator);
            // The search starts at index 1, so a match leaves at least one character for the
            // artist.
            const auto index = text.indexOf (1, utf8);

            if (index >= 1 && (best < 0 || index < best))
            {
                best = index;
                // Counted in characters, not bytes: the en dash separator is 5 bytes long but 3
                // characters, and the caller uses the length in substring. It is left unset when
                // nothing is found.
                separatorLength = utf8.length();
            }
        }

        return best;
    }

    juce::String toJuceString (const TagLib::String& text)
    {
        // Passing true asks TagLib for UTF-8, which is what fromUTF8 expects; without it,
        // characters beyond Latin-1 would be lost.
        return juce::String::fromUTF8 (text.toCString (true));
    }
}

//==============================================================================
void TrackIdentity::setProviderId (const juce::String& name, const juce::String& id)
{
    const auto cleanName = normalizedProviderName (name);
    const auto cleanValue = cleanedId (id);

    // An empty id is ignored rather than stored, so callers may pass a missing tag straight in,
    // and an id already held is not erased by it.
    if (cleanName.isNotEmpty() && cleanValue.isNotEmpty())
        providerIds[cleanName] = cleanValue;
}

juce::String TrackIdentity::providerId (const juce::String& name) const
{
    const auto found = providerIds.find (name.trim().toLowerCase());
    return found != providerIds.end() ? found->second : juce::String();
}

juce::var TrackIdentity::toJson() const
{
    // The raw pointer is owned by nobody until the var at the end takes a reference to it; an
    // early return added in between would leak it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", identityJsonVersion);
    object->setProperty ("artist", artist);
    object->setProperty ("title", title);
    object->setProperty ("trackVersion", trackVersion);
    object->setProperty ("isrc", isrc);
    object->setProperty ("musicBrainzRecordingId", musicBrainzRecordingId);
    object->setProperty ("musicBrainzReleaseId", musicBrainzReleaseId);

    auto* providers = new juce::DynamicObject();

    for (const auto& [name, id] : providerIds)
        providers->setProperty (juce::Identifier (name), id);

    // Written even when there are no ids, because readIdentity refuses a record in which this
    // member is not an object.
    object->setProperty ("providerIds", juce::var (providers));
    return juce::var (object);
}

namespace
{
    /** A member's value as text; an object or array (a damaged record) reads as no text, never as
        the framework's printout of its address, which differs from one reading to the next. */
    template <typename Json>
    juce::String textOf (const Json& value)
    {
        return value.isObject() || value.isArray() ? juce::String() : value.toString();
    }

    // A template, so that the juce::var and the stored-row overloads share one set of rules and
    // error texts. Json has to offer indexing by name, the type queries used here and
    // forEachMember.
    template <typename Json>
    bool readIdentity (TrackIdentity& identity, const Json& object, juce::String& error)
    {
        identity = {};

        const auto version = object["version"];
        // The number may come back from a parser as 1 or as 1.0; both count as version 1.
        const auto versionIsOne = (version.isWholeNumber() && version.toInt64() == identityJsonVersion)
                               || (version.isDouble() && version.toDouble() == identityJsonVersion);

        if (! object.isObject() || ! versionIsOne)
        {
            error = "Track identity version is not supported";
            return false;
        }

        identity.artist = normalizeWhitespace (textOf (object["artist"]));
        identity.title = normalizeWhitespace (textOf (object["title"]));
        identity.trackVersion = normalizeWhitespace (textOf (object["trackVersion"]));
        identity.isrc = cleanedId (textOf (object["isrc"])).toUpperCase();
        identity.musicBrainzRecordingId = cleanedId (textOf (object["musicBrainzRecordingId"])).toLowerCase();
        identity.musicBrainzReleaseId = cleanedId (textOf (object["musicBrainzReleaseId"])).toLowerCase();

        const auto providers = object["providerIds"];

        if (! providers.isObject())
        {
            error = "Track identity provider IDs must contain an object";
            return false;
        }

        // Going through setProviderId normalises names and drops empty ids again. Two names that
        // normalise alike, such as "Beatport" and "beatport", end in one entry holding the id
        // visited last.
        providers.forEachMember ([&identity] (const juce::String& name, const auto& value)
        {
            identity.setProviderId (name, textOf (value));
        });

        return true;
    }
}

bool TrackIdentity::fromJson (TrackIdentity& identity, const juce::var& json, juce::String& error)
{
    return readIdentity (identity, VarJsonView (json), error);
}

bool TrackIdentity::fromJson (TrackIdentity& identity, const StoredJsonView& json, juce::String& error)
{
    return readIdentity (identity, json, error);
}

//==============================================================================
juce::String normalizeWhitespace (const juce::String& text)
{
    // On the UTF-8 bytes in one pass: the four whitespace characters never occur inside a
    // multi-byte sequence, and appending to a juce::String character by character copies it
    // each time (a 30 MB tag once took for ever).
    const auto trimmed = text.trim();
    // Points into `trimmed`, which therefore has to outlive the loop.
    const auto* utf8 = trimmed.toRawUTF8();
    const auto size = trimmed.getNumBytesAsUTF8();
    std::string result;
    // The result is never longer than the input, so this one reservation is enough.
    result.reserve (size);
    bool inRun = false;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = utf8[i];

        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            inRun = true;
            continue;
        }

        // A run is written as one blank only when another character follows it: "a \t b" becomes
        // "a b". Leading runs would also leave a blank here, which is why the text is trimmed
        // first.
        if (inRun)
            result += ' ';

        inRun = false;
        result += c;
    }

    return juce::String::fromUTF8 (result.data(), (int) result.size());
}

juce::String readTagValues (const TagLib::PropertyMap& properties, std::initializer_list<const char*> keys)
{
    // The order of the keys is their priority. A key that is present but holds only blanks does
    // not end the search.
    for (const auto* key : keys)
    {
        const auto found = properties.find (key);

        if (found == properties.end() || found->second.isEmpty())
            continue;

        const auto value = toJuceString (found->second.toString (", ")).trim();

        if (value.isNotEmpty())
            return value;
    }

    return {};
}

TrackIdentity readTrackIdentityTags (const juce::String& filePath)
{
    TrackIdentity identity;

    // Our own files are named in UTF-8; TagLib takes the bytes as they are on Linux.
    const TagLib::FileRef file (filePath.toRawUTF8(), false);

    if (! file.isNull() && file.file() != nullptr)
    {
        const auto properties = file.file()->properties();

        // The album artist is used only when the track has no artist value of its own.
        identity.artist = normalizeWhitespace (readTagValues (properties, { "ARTIST", "ALBUMARTIST" }));
        identity.title = normalizeWhitespace (readTagValues (properties, { "TITLE" }));
        identity.trackVersion = normalizeWhitespace (readTagValues (properties, { "SUBTITLE", "MIXVERSION", "VERSION" }));
        identity.isrc = cleanedId (readTagValues (properties, { "ISRC" })).toUpperCase();
        // The first of these keys that has a value becomes the recording id, although its name
        // speaks of a track.
        identity.musicBrainzRecordingId = cleanedId (readTagValues (properties, { "MUSICBRAINZ_TRACKID", "MUSICBRAINZ_RECORDINGID" })).toLowerCase();
        identity.musicBrainzReleaseId = cleanedId (readTagValues (properties, { "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ_RELEASEID" })).toLowerCase();
        identity.setProviderId ("beatport", readTagValues (properties, { "BEATPORT_TRACK_ID", "BEATPORT TRACK ID",
                                                                           "BEATPORT_TRACKID", "BEATPORT" }));
        identity.setProviderId ("acoustid", readTagValues (properties, { "ACOUSTID_ID" }));
    }

    // Has to run after the tags, since it fills only what is empty, and outside the block above,
    // so that an unreadable file still gets an identity.
    identityFromFileName (identity, filePath);
    return identity;
}

// The steps depend on their order, each shortening the text for the next.
// "1234567_Some_Artist_-_Title_(Club_Mix).mp3" gives the Beatport id 1234567, then "Some Artist -
// Title (Club Mix)", then the version "Club Mix", and at last the artist "Some Artist" and the
// title "Title".
void identityFromFileName (TrackIdentity& identity, const juce::String& filePath)
{
    auto text = fileStem (filePath);

    // Must be looked for before underscores turn into blanks below, as the first one marks the end
    // of the id.
    const auto underscore = text.indexOfChar ('_');

    if (underscore >= 1)
    {
        const auto prefix = text.substring (0, underscore);

        if (isAllDigits (prefix) && prefix.length() >= minimumBeatportPrefixLength)
        {
            if (identity.providerId ("beatport").isEmpty())
                identity.setProviderId ("beatport", prefix);

            // The prefix is cut even when the tags already gave an id, or its digits would end up
            // in the artist or title.
            text = text.substring (underscore + 1);
        }
    }

    text = normalizeWhitespace (text.replaceCharacter ('_', ' '));

    juce::String version;

    // Square brackets are tried only when no round group was taken, so at most one group leaves
    // the text.
    if (! takeBracketedVersion (text, '(', ')', version))
        takeBracketedVersion (text, '[', ']', version);

    if (version.isEmpty())
    {
        for (const auto* suffix : knownVersionSuffixes)
        {
            const juce::String suffixText (suffix);

            if (text.endsWithIgnoreCase (suffixText))
            {
                // The version takes the spelling of the table, not of the file: "song radio edit"
                // gives "Radio Edit".
                version = suffixText.trim();
                text = text.dropLastCharacters (suffixText.length()).trim();
                break;
            }
        }
    }

    // Runs before the artist split, which would otherwise take the "07" of "07 - Artist - Title"
    // for the artist.
    const auto numberSeparator = text.indexOf (" - ");

    if (numberSeparator >= 1)
    {
        const auto number = text.substring (0, numberSeparator).trim();

        // "07" is dropped, while "1999 - Title" keeps its four digits, which then become the
        // artist. The 3 is the length of " - ".
        if (isAllDigits (number) && number.length() < trackNumberDigitLimit)
            text = text.substring (numberSeparator + 3).trim();
    }

    int separatorLength = 0;
    const auto separator = findArtistTitleSeparator (text, separatorLength);

    // The split is at the first separator, so "A - B - C" gives the artist "A" and the title "B -
    // C". Each half is filled on its own, so a tagged artist can be joined by a title from the
    // file name.
    if (separator >= 1)
    {
        const auto artist = text.substring (0, separator).trim();
        const auto title = text.substring (separator + separatorLength).trim();

        if (identity.artist.isEmpty() && artist.isNotEmpty())
            identity.artist = artist;

        if (identity.title.isEmpty() && title.isNotEmpty())
            identity.title = title;
    }
    else if (identity.title.isEmpty())
    {
        identity.title = text;
    }

    if (identity.trackVersion.isEmpty())
        identity.trackVersion = version;
}

TrackIdentity identityWithFileNameFallback (const TrackIdentity& identity, const juce::String& filePath)
{
    auto completed = identity;
    identityFromFileName (completed, filePath);
    return completed;
}

juce::String identitySearchText (const TrackIdentity& identity, const juce::String& filePath)
{
    juce::StringArray parts;

    for (const auto* field : { &identity.artist, &identity.title, &identity.trackVersion })
        if (field->isNotEmpty())
            parts.add (*field);

    if (! parts.isEmpty())
        return parts.joinIntoString (" ");

    // Only underscores and blanks are tidied here; id prefixes and track numbers stay in the
    // search text, so "01_Foo.mp3" gives "01 Foo".
    return normalizeWhitespace (fileStem (filePath).replaceCharacter ('_', ' '));
}

juce::String musicBrainzSearchUrl (const TrackIdentity& identity, const juce::String& filePath)
{
    // An id from a file's tags goes into the address only in its well-formed shape; anything else
    // could change the address it is pasted into.
    if (isValidIdentifier (identity.musicBrainzRecordingId))
        return juce::String (musicBrainzBaseUrl) + "/recording/" + identity.musicBrainzRecordingId;

    // juce::URL escapes the parameter values, so an "&" in a title stays inside the query. The
    // true passed to toString keeps the parameters in the text.
    return juce::URL (juce::String (musicBrainzBaseUrl) + "/search")
        .withParameter ("query", identitySearchText (identity, filePath))
        .withParameter ("type", "recording")
        .withParameter ("method", "indexed")
        .toString (true);
}

juce::String displayArtistTitle (const TrackIdentity& identity)
{
    const auto title = identity.title.trim();
    const auto version = identity.trackVersion.trim();

    if (version.isEmpty())
        return title;

    if (title.isEmpty())
        return version;

    // Prevents "Song (Club Mix) (Club Mix)" when the tagged title already carries the version.
    if (title.equalsIgnoreCase (version) || title.endsWithIgnoreCase (" (" + version + ")")
        || title.endsWithIgnoreCase (" - " + version))
        return title;

    return title + " (" + version + ")";
}
