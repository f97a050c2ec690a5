/*
 * Downloads the public copy of a shared Mix and turns it into a Library collection. The import
 * entry point calls the fetch, which checks the link and the service address, sends one GET and
 * passes the JSON to the reader; the reader checks the envelope first and then converts the track
 * elements in order. Progress and failure travel in one PublishedMix: the first failed check sets
 * its error text, empties its track list and ends the reading, so a Mix is stored whole or not at
 * all. Cancellation is kept in a flag of its own, apart from the error.
 */
#include "mix/sharing/SolvaranMixPublication.h"

#include "analysis/detect/SolvaranDetector.h"
#include "library/database/SolvaranLibrarySchema.h"
#include "model/text/SolvaranModelText.h"

#include <cmath>
#include <map>

// Reading the public copy of a published Mix. Everything in the reply comes from outside, so each
// member is checked for type, length and range before it reaches a track.
namespace SolvaranMixPublication
{
    namespace
    {
        // The string limits count characters after trimming, and a text of exactly the limit still
        // passes.
        constexpr int publishedTitleLimit = 120;
        constexpr int keyProfileLimit = 120;
        constexpr int maximumTracks = 999;
        constexpr int keyTextLimit = 120;
        constexpr double maximumBpm = 500.0;
        constexpr double maximumDurationSeconds = 172800.0;
        constexpr int maximumPitchShift = 24;

        // The spaces belong to the separator, so an arrow without them does not split a key text.
        const juce::String arrowSeparator = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x2192) + " ";

        juce::String invalidMember (const char* name)   { return juce::String ("The published Mix contains invalid ") + name; }

        // A missing member: an error when required, else fine with the empty default.
        bool absentMember (const char* name, bool required, juce::String& error)
        {
            // Callers return this result directly. They have already reset their output, so a
            // missing optional member counts as success with an empty or zero value.
            if (required)
                error = juce::String ("The published Mix is missing ") + name;

            return ! required;
        }

        // The name is matched without regard to case. An unknown name is no error: the tracks are
        // then filed under the fallback profile below.
        KeyProfile keyProfileNamed (const juce::String& text)
        {
            for (const auto& profile : allKeyProfiles())
                if (keyProfileDisplayName (profile).equalsIgnoreCase (text))
                    return profile;

            return normalizeKeyProfile (KeyContourType::ecma418, 83.0);
        }

        // Equal artist and title give an equal id, whatever their case or outer spaces. The line
        // break keeps "a b" + "c" apart from "a" + "b c", and it cannot occur inside either part
        // because readRequiredString refuses it.
        juce::String portableIdOf (const juce::String& artist, const juce::String& title)
        {
            const auto text = artist.trim().toLowerCase() + "\n" + title.trim().toLowerCase();
            const auto utf8 = text.toUTF8();
            // sizeInBytes() counts the terminating zero, which must stay out of the hash. 32 hex
            // digits keep 128 bits of it.
            return juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString().toLowerCase().substring (0, 32);
        }

        // The texts and the number all come from the one key, so they cannot disagree. The caller
        // has already refused a missing key and a root above 11.
        KeyResult keyResultOf (Kv7Key key)
        {
            KeyResult result;
            result.key = modalKeyText (key, true);
            result.keycode = keyWheelCode (key);
            result.root = pitchClassName (key.root);
            result.mode = keyModeName (key);
            result.rootValue = key.root;
            return result;
        }

        // Returns false so that a reader can report and leave in one statement. Tracks read before
        // the failure are dropped, so an error never comes with a partial list; the ids and
        // collection details already set stay.
        bool fail (PublishedMix& published, const juce::String& message)
        {
            published.error = message;
            published.tracks.clear();
            return false;
        }

        // Appends one track, or fails the whole Mix. The track is added only after its last check,
        // the key import.
        bool readTrack (const juce::var& element, int index, const KeyProfile& keyProfile,
                        std::map<juce::String, int>& idUses, PublishedMix& published)
        {
            const auto invalidTrack = "Published Mix track " + juce::String (index + 1) + " is invalid";

            if (! isJsonObject (element))
                return fail (published, invalidTrack);

            juce::String error, artist, title, keyText;
            int position = 0, pitchShift = 0;
            double bpm = 0.0, duration = 0.0;

            if (! readInteger (element, "position", 1, maximumTracks, true, position, error))
                return fail (published, error);

            // The elements must be numbered 1, 2, 3 in array order: the third element needs
            // position 3, so gaps, duplicates and reordering are refused.
            if (position != index + 1)
                return fail (published, invalidTrack);

            // Only the title must be present and non-empty. The chain stops at the first bad
            // member, so the error names that one.
            if (! readRequiredString (element, "artist", SolvaranMixShare::trackArtistLimit, false, artist, error)
                || ! readRequiredString (element, "title", SolvaranMixShare::trackTitleLimit, true, title, error)
                || ! readRequiredString (element, "key", keyTextLimit, false, keyText, error)
                || ! readOptionalNumber (element, "bpm", 0.0, maximumBpm, bpm, error)
                || ! readOptionalNumber (element, "durationSeconds", 0.0, maximumDurationSeconds, duration, error)
                || ! readInteger (element, "pitchShiftSemitones", -maximumPitchShift, maximumPitchShift, false, pitchShift, error))
                return fail (published, error);

            // The count is kept under the plain id, before a suffix is added. A track listed three
            // times gets the id, then the id with "-2", then with "-3".
            auto id = portableIdOf (artist, title);
            const auto uses = ++idUses[id];
            if (uses > 1)
                id << "-" << uses;

            SolvaranLibrary::Track track;
            track.portableId = id;
            // Both kinds of slash become dashes, so the name cannot be taken for a path: artist
            // "A/B" with title "C" gives "A-B - C".
            track.fileName = (artist.isNotEmpty() ? artist + " - " + title : title).replaceCharacters ("/\\", "--");
            track.identity.artist = artist;
            track.identity.title = title;
            track.bpm = bpm;
            track.durationSeconds = duration;

            if (! importPublishedKey (track, keyText, pitchShift, keyProfile, error))
                return fail (published, error);

            published.tracks.push_back (std::move (track));
            return true;
        }
    }

    // With `required` false the member may be absent or empty, but if present it must still be a
    // string; a JSON null fails. Trimming comes first, so a line break at the end is accepted and
    // one inside the text is not, and a required text of spaces counts as empty.
    bool readRequiredString (const juce::var& object, const char* name, int maximumLength, bool required,
                             juce::String& value, juce::String& error)
    {
        value = {};

        if (! object.hasProperty (name))
            return absentMember (name, required, error);

        const auto property = object.getProperty (name, {});
        const auto text = property.isString() ? property.toString().trim() : juce::String();

        if (! property.isString() || (required && text.isEmpty()) || text.length() > maximumLength
            || text.containsAnyOf ("\r\n"))
        {
            error = invalidMember (name);
            return false;
        }

        value = text;
        return true;
    }

    // An absent member succeeds with 0, which the caller cannot tell from a stated 0.
    bool readOptionalNumber (const juce::var& object, const char* name, double minimum, double maximum,
                             double& value, juce::String& error)
    {
        value = 0.0;

        if (! object.hasProperty (name))
            return true;

        const auto property = object.getProperty (name, {});
        const auto number = (double) property;

        // The type test is needed because the conversion above would also turn the string "120"
        // into a number.
        if (! (property.isInt() || property.isInt64() || property.isDouble()) || ! std::isfinite (number)
            || number < minimum || number > maximum)
        {
            error = invalidMember (name);
            return false;
        }

        value = number;
        return true;
    }

    // Accepts whole-number values only; 3.0 arrives as a double and is refused.
    bool readInteger (const juce::var& object, const char* name, int minimum, int maximum, bool required,
                      int& value, juce::String& error)
    {
        value = 0;

        if (! object.hasProperty (name))
            return absentMember (name, required, error);

        const auto property = object.getProperty (name, {});
        // Read as 64 bits and narrowed only after the range test. Narrowed first, 4294967297 would
        // become 1 and pass.
        const auto number = (juce::int64) property;

        if (! (property.isInt() || property.isInt64()) || number < minimum || number > maximum)
        {
            error = invalidMember (name);
            return false;
        }

        value = (int) number;
        return true;
    }

    // The published key is the one heard after the pitch shift, so the shift is taken back out to
    // get the track's own key. An empty text or "-" means no key: the track is left as it is and
    // the call succeeds.
    bool importPublishedKey (SolvaranLibrary::Track& track, const juce::String& keyText, int pitchShiftSemitones,
                             const KeyProfile& keyProfile, juce::String& error)
    {
        if (keyText.isEmpty() || keyText == "-")
            return true;

        // A text without the arrow is used as both start and end key.
        const auto separator = keyText.indexOf (arrowSeparator);
        const auto startText = separator >= 0 ? keyText.substring (0, separator) : keyText;
        const auto endText = separator >= 0 ? keyText.substring (separator + arrowSeparator.length()) : keyText;
        // C++ keeps the sign in a remainder, hence the second step: -3 gives -3, then 9. Whole
        // octaves such as 24 or -24 give 0.
        const auto shift = ((pitchShiftSemitones % 12) + 12) % 12;

        // Adding 12 keeps the difference from going negative: root 1 with shift 2 gives 11. A
        // missing key passes through unchanged for the test below to catch.
        auto unshift = [shift] (Kv7Key key)
        {
            if (! key.isNoKey())
                key.root = (key.root + 12 - shift) % 12;

            return key;
        };

        const auto start = unshift (parseKeyText (startText));
        const auto end = unshift (parseKeyText (endText));

        if (start.isNoKey() || end.isNoKey() || start.root > 11 || end.root > 11)
        {
            error = "The published Mix contains a key that this version of Solvaran DJ cannot import";
            return false;
        }

        // The start key also stands as the track's single key; a differing end key is kept only in
        // keyEndResult.
        KeyProfileResult result;
        result.profile = normalizeKeyProfile (keyProfile);
        result.keyResult = keyResultOf (start);
        result.keyStartResult = keyResultOf (start);
        result.keyEndResult = keyResultOf (end);
        track.keyProfiles.push_back (result);
        setTrackKeyProfileResult (track, result);
        return true;
    }

    // Works from the link and the parsed reply alone, without network access. The error is cleared
    // only at the very end, once the last track has been accepted.
    void readPublished (const juce::String& link, const juce::var& reply, PublishedMix& published)
    {
        published.tracks.clear();
        juce::String error, linkId;

        if (! parseMixLink (link, linkId, error))
        {
            fail (published, error);
            return;
        }

        published.publicationId = linkId;

        if (! isJsonObject (reply) || reply.getProperty ("status", {}).toString() != "published")
        {
            fail (published, "The Mix publication service returned an unavailable Mix");
            return;
        }

        juce::String canonical;
        if (! readRequiredString (reply, "canonicalUrl", maximumUrlLength, true, canonical, error))
        {
            fail (published, error);
            return;
        }

        if (! isValidHttpUrl (canonical))
        {
            fail (published, "The Mix publication service returned an invalid Mix URL");
            return;
        }

        juce::String canonicalId;
        if (! parseMixLink (canonical, canonicalId, error))
        {
            fail (published, error);
            return;
        }

        // The ids are compared, not the addresses, so the canonical URL may be written differently
        // from the link as long as both lead to the same Mix.
        if (canonicalId != linkId)
        {
            fail (published, "The Mix publication service returned a different Mix URL");
            return;
        }

        published.canonicalUrl = canonical;

        const auto snapshot = reply.getProperty ("snapshot", {});
        const auto version = snapshot.getProperty ("version", {});
        // The version's type is tested before its value, since the conversion alone would accept a
        // string or a fraction.
        if (! isJsonObject (snapshot) || snapshot.getProperty ("format", {}).toString() != SolvaranMixShare::fileFormat
            || ! (version.isInt() || version.isInt64()) || (juce::int64) version != SolvaranMixShare::fileVersion)
        {
            fail (published, "The published Mix format is not supported");
            return;
        }

        juce::String title;
        if (! readRequiredString (snapshot, "title", publishedTitleLimit, true, title, error))
        {
            fail (published, error);
            return;
        }

        const auto strategy = snapshot.getProperty ("strategy", {});
        if (! isJsonObject (strategy))
        {
            fail (published, "The published Mix has no key-profile context");
            return;
        }

        juce::String keyProfileText;
        if (! readRequiredString (strategy, "keyProfile", keyProfileLimit, true, keyProfileText, error))
        {
            fail (published, error);
            return;
        }

        const auto keyProfile = keyProfileNamed (keyProfileText);
        // The pointer is null when the member is missing or no array. It leads into data held by
        // `snapshot`, which must therefore live until the loop below has ended.
        const auto* tracks = snapshot.getProperty ("tracks", {}).getArray();

        if (tracks == nullptr || tracks->isEmpty() || tracks->size() > maximumTracks)
        {
            fail (published, "The published Mix must contain between 1 and 999 tracks");
            return;
        }

        auto& collection = published.collection;
        // The id depends on the link alone, so importing the same Mix again yields the same
        // collection id.
        collection.id = "published-mix-" + linkId;
        collection.name = title;
        collection.groups.clear();
        collection.formatVersion = 1;
        collection.exportedTimeMs = juce::Time::currentTimeMillis();
        collection.trackCount = tracks->size();
        collection.ungroupedTrackCount = tracks->size();

        std::map<juce::String, int> idUses;

        // readTrack has already stored the error and emptied the list when it returns false.
        for (int i = 0; i < tracks->size(); ++i)
            if (! readTrack (tracks->getReference (i), i, keyProfile, idUses, published))
                return;

        published.error = {};
    }

    // The link, the service address and the cancel check are dealt with before anything is sent. A
    // cancelled fetch may carry no error text, so callers must test both.
    PublishedMix fetchPublished (const juce::String& link, const juce::String& serviceUrl, const CancelCheck& cancel)
    {
        PublishedMix published;
        juce::String error;

        if (! parseMixLink (link, published.publicationId, error))
        {
            published.error = error;
            return published;
        }

        if (serviceUrl.length() > maximumUrlLength || serviceUrl.containsAnyOf (" \t\r\n")
            || ! (serviceUrl.startsWithIgnoreCase ("https://") || serviceUrl.startsWithIgnoreCase ("http://")))
        {
            published.error = "The Mix publication service URL is invalid";
            return published;
        }

        if (cancel != nullptr && cancel())
        {
            published.cancelled = true;
            return published;
        }

        // Slashes at the end are dropped because the path added below begins with one.
        auto base = serviceUrl.trim();
        while (base.endsWithChar ('/'))
            base = base.dropLastCharacters (1);

        const auto requestAddress = base + "/mix-api/v1/publications/" + juce::URL::addEscapeChars (published.publicationId, true) + "/public";
        juce::var reply;
        int status = 0;

        const auto ok = sendHttpRequest (requestAddress, "GET", {}, {}, "The Mix publication service returned invalid JSON",
                                         cancel, &published.cancelled, reply, status, published.error);
        // Stored before the success test, so that a failed call reports its HTTP status too.
        published.httpStatus = status;

        if (! ok)
            return published;

        readPublished (link, reply, published);
        return published;
    }

    SolvaranLibrary::CollectionResult importPublishedMix (const juce::File& databaseFile, const juce::String& link,
                                                          const juce::String& serviceUrl, const SolvaranLibrary::Operation& operation)
    {
        auto published = fetchPublished (link, serviceUrl, [&operation] { return operation.cancelled(); });

        // Nothing is stored on this path. The collection id is filled in only if the reader got as
        // far as the collection details.
        if (published.cancelled || published.error.isNotEmpty())
        {
            SolvaranLibrary::CollectionResult result;
            result.databaseFile = SolvaranLibrary::resolveDatabaseFile (databaseFile);
            result.collectionId = published.collection.id;
            result.error = published.error;
            result.canceled = published.cancelled;
            return result;
        }

        std::vector<SolvaranLibrary::CollectionTrack> tracks;
        tracks.reserve (published.tracks.size());

        // Braced values are evaluated left to right, so the id is taken before the track is moved
        // away.
        for (auto& track : published.tracks)
            tracks.push_back ({ track.portableId, std::move (track) });

        return SolvaranLibrary::storeRemoteCollection (databaseFile, published.collection, tracks, operation);
    }
}
