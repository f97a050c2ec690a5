#pragma once

#include "model/text/SolvaranStoredJson.h"

#include <zov_common/zov_common.h>

#include <initializer_list>
#include <map>

namespace TagLib
{
    class PropertyMap;
}

/**
    Which recording an audio file holds: artist, title, version (mix or edit name), ISRC,
    MusicBrainz recording and release ids, and ids at other providers ("beatport", "acoustid").

    A plain value type. Every text is kept in its normalised form: artist, title and version are
    whitespace-normalised; the ISRC is upper case and the MusicBrainz ids lower case, both without
    braces and blanks; provider names are lower case letters, digits and "-".

    Thread rules: none; every function here is pure or reads only the file it is given, so any
    thread may call them at the same time.
*/
struct TrackIdentity
{
    juce::String artist;
    juce::String title;
    juce::String trackVersion;
    juce::String isrc;
    juce::String musicBrainzRecordingId;
    juce::String musicBrainzReleaseId;
    std::map<juce::String, juce::String> providerIds; // provider name -> id, ordered by name

    /** Normalises both texts and stores (inserting or replacing) the id only when both are non-empty. */
    void setProviderId (const juce::String& name, const juce::String& id);

    /** The stored id of the provider (name trimmed and lower-cased), or an empty text. */
    juce::String providerId (const juce::String& name) const;

    /** The identity's JSON object: "version" 1, the six texts and "providerIds", in this order. */
    juce::var toJson() const;

    /** Reads an identity written by toJson. Clears `identity` first; on a refused record returns
        false with `error` filled (fields read before the failure stay). */
    static bool fromJson (TrackIdentity& identity, const juce::var& json, juce::String& error);

    /** The same reader over a stored row's parsed text (the same identity and error for the same text). */
    static bool fromJson (TrackIdentity& identity, const StoredJsonView& json, juce::String& error);
};

/** Trims, then collapses every run of blanks, tabs, carriage returns and line feeds into one blank. */
juce::String normalizeWhitespace (const juce::String& text);

/** The first non-empty value among the keys: each key's value list joined with ", " and trimmed. */
juce::String readTagValues (const TagLib::PropertyMap& properties, std::initializer_list<const char*> keys);

/** The identity of an audio file: its tags (read with TagLib, audio properties not read), then the
    still-empty fields completed from the file name. A file TagLib cannot open gives the file-name
    identity only. */
TrackIdentity readTrackIdentityTags (const juce::String& filePath);

/** Fills the still-empty fields of `identity` from the file name (Beatport id prefix, version in
    brackets or as a known suffix, track number, "artist - title"). */
void identityFromFileName (TrackIdentity& identity, const juce::String& filePath);

/** A copy of the identity completed from the file name. */
TrackIdentity identityWithFileNameFallback (const TrackIdentity& identity, const juce::String& filePath);

/** The title with the version merged in: the title when there is no version, the version when
    there is no title, the title alone when it already is or ends with the version (" (version)" or
    " - version", case ignored), else "title (version)". Texts are trimmed. */
juce::String displayArtistTitle (const TrackIdentity& identity);

/** Artist, title and version joined by blanks; the cleaned file name when all three are empty. */
juce::String identitySearchText (const TrackIdentity& identity, const juce::String& filePath);

/** The MusicBrainz recording page when the identity holds a well-formed recording id, otherwise
    the MusicBrainz search for the identity's search text. */
juce::String musicBrainzSearchUrl (const TrackIdentity& identity, const juce::String& filePath);
