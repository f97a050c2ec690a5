#pragma once

#include "model/keys/KeyProfile.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <string>

/** Values in the forms the publication service uses, and its replies. */
namespace publicationFixtures
{
    using solvaran::test::LocalHttpServer;

    constexpr const char* publicationId = "Pub_0123456789abcdefXYZ";
    constexpr const char* otherPublicationId = "Other_0123456789abcdefX";
    constexpr const char* credential = "Cred_0123456789abcdefgh.Secret_0123456789abcde";
    constexpr const char* serviceHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    inline std::string mixLink (const juce::String& host, const char* id = publicationId)
    {
        return (host + "/mix?id=" + id).toStdString();
    }

    /** A service reply object with the given status and the publication's details. */
    inline std::string publicationReply (const char* status, const std::string& extra = {}, const char* id = publicationId)
    {
        return std::string ("{\"status\": \"") + status + "\", \"publicationId\": \"" + id
             + "\", \"canonicalUrl\": \"https://mix.example/mix?id=" + id + "\", \"contentHash\": \"" + serviceHash + "\""
             + extra + "}";
    }

    /** The service's reply for the published Mix "Sunday Set" of two tracks, planned under the
        ISO 226:2023 contour at 79 dB SPL. */
    inline std::string publishedSundaySet()
    {
        const auto profile = keyProfileDisplayName (normalizeKeyProfile (KeyContourType::iso226_2023, 79.0));
        return (R"({"status": "published", "canonicalUrl": "https://mix.example/mix?id=Pub_0123456789abcdefXYZ",
            "snapshot": {"format": "zov-solvaran-dj-share", "version": 1, "title": "Sunday Set", "strategy": {"keyProfile": ")"
            + profile + R"("}, "tracks": [{"position": 1, "artist": "Ayla", "title": "First Light", "key": "Am aeolian", "bpm": 124.0},
                                         {"position": 2, "artist": "Bo", "title": "Second", "key": "C ionian", "bpm": 126.0}]}})").toStdString();
    }

    inline std::string ok (const std::string& body)
    {
        return LocalHttpServer::reply ("200 OK", body);
    }

    /** The body of a recorded request (after the head's blank line). */
    inline juce::String bodyOf (const juce::String& request)
    {
        return request.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
    }

    /** Points an environment variable elsewhere for a scope. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* variableName, const juce::String& value) : name (variableName)
        {
            if (const auto* old = std::getenv (name))
            {
                previous = old;
                hadPrevious = true;
            }

            setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironment()
        {
            if (hadPrevious)
                setenv (name, previous.c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        const char* name;
        std::string previous;
        bool hadPrevious = false;
    };

    /** A configuration folder of its own (not yet created), where credentials are stored. */
    struct ConfigurationFolder
    {
        solvaran::test::TempFolder temp;
        juce::File folder = temp.file ("config");
        ScopedEnvironment environment { "XDG_CONFIG_HOME", folder.getFullPathName() };
    };
}
