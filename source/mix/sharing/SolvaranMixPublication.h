#pragma once

#include "mix/sharing/SolvaranMixShare.h"
#include "library/exchange/SolvaranCollectionImport.h"

#include <functional>

/**
    The client of the Mix publication service: publish, poll and unpublish calls with the saved
    publishing credential, the public fetch of a published Mix, and the Mix link parser.

    The client keeps no state between calls. Calls are blocking HTTP exchanges (15 s connection
    timeout, no redirects) meant for worker threads; they never throw and share nothing. The
    credentials file is opened for each load or store; the share page touches it on the message
    thread only.

    The credential is a secret: it travels only in the Authorization header and is stored only in
    the owner-only credentials file. It and the e-mail address never go over plain http, except to
    the loopback host (a local development service).
*/
namespace SolvaranMixPublication
{
    /** The service used when the command line names none (the production service's public address). */
    constexpr const char* defaultServiceUrl = "https://mix.zovsoftware.com";

    constexpr const char* serviceUrlOption = "--solvaran-share-service-url";
    constexpr int connectionTimeoutMs = 15000;
    constexpr int maximumUrlLength = 2048;
    /** The largest reply body read; a larger one fails the call with replyTooLarge. */
    constexpr size_t maximumReplyBytes = 1 << 20;
    constexpr const char* replyTooLarge = "The Mix publication service returned a reply larger than 1 MiB";
    /** The longest message of the service's own that a result carries (the status line shows it). */
    constexpr int maximumServiceMessageLength = 200;

    /** A message of the service as one line of at most maximumServiceMessageLength characters:
        line breaks and other control characters become blanks, runs of blanks one blank, and a
        longer message is cut and ends with "...". */
    juce::String serviceMessageLine (const juce::String& message);

    enum class State : std::int32_t { none = 0, pending = 1, published = 2, unpublished = 3 };

    /** The outcome of one call. */
    struct Result
    {
        State state = State::none;
        std::int32_t httpStatus = 0;        // 0 without a connection; 401 also for a malformed saved credential
        juce::String publicationId;
        juce::String canonicalUrl;
        juce::String contentHash;
        juce::String credential;            // a new credential issued by the service, or empty
        juce::String error;                 // empty when the call succeeded
    };

    /** A published Mix read back through its link, laid out as a shared collection. */
    struct PublishedMix
    {
        juce::String publicationId;
        juce::String canonicalUrl;
        juce::String error;
        SolvaranLibrary::RemoteCollection collection;   // "published-mix-<id>", title, no groups, version 1
        std::vector<SolvaranLibrary::Track> tracks;     // empty on failure
        std::int32_t httpStatus = 0;
        bool cancelled = false;
    };

    using CancelCheck = std::function<bool()>;

    //==============================================================================
    // Service address and value forms

    /** The address given as "--solvaran-share-service-url=<address>", else the default; trimmed
        and without trailing "/". */
    juce::String shareServiceUrlFor (const juce::StringArray& commandLine);
    /** shareServiceUrlFor() of this process's command line (read at every call). */
    juce::String shareServiceUrl();

    /** Trimmed, trailing "/" removed, the alias addresses mapped to their backend address. */
    juce::String normaliseServiceUrl (const juce::String& address);
    /** The first normalises to a non-empty text equal to the second's normalised text. */
    bool isSameService (const juce::String& a, const juce::String& b);

    bool isPublicationId (const juce::String& text);
    bool isCredential (const juce::String& text);
    bool isContentHash (const juce::String& text);
    /** Not empty, no blank or line break, an http:// or https:// prefix; no length limit. */
    bool isHttpOrHttpsUrl (const juce::String& text);

    /** A JSON object and not an array (the framework counts arrays as objects). */
    bool isJsonObject (const juce::var& value);

    /** 32 lower-case hexadecimal digits of a new random UUID. */
    juce::String newRequestId();

    //==============================================================================
    // Calls

    /** One exchange: "Accept: application/json" and the extra header lines, the body when not
        empty. True only for a 2xx reply whose body is a JSON object; otherwise `error` holds the
        message (empty when the cancel check stopped it, which sets `cancelled`). */
    bool sendHttpRequest (const juce::String& address, const juce::String& method, const juce::String& extraHeaders,
                          const juce::String& body, const juce::String& nonObjectError, const CancelCheck& cancel,
                          bool* cancelled, juce::var& reply, int& httpStatus, juce::String& error);

    /** One call of the service: checks the address and the credential, sends, reads the state and
        the publication details. */
    Result performRequest (const juce::String& method, const juce::String& path, const juce::String& credential,
                           const juce::var& body, const juce::String& serviceUrl);

    Result publishRequest (const SolvaranMixShare::Snapshot& snapshot, const juce::String& requestId,
                           const juce::String& publicationId, const juce::String& email,
                           const juce::String& credential, const juce::String& serviceUrl);
    Result pollRequest (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl);
    Result unpublishRequest (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl);

    //==============================================================================
    // Saved credential

    /** "ZOV Solvaran DJ.mix-publishing.settings" in the user's configuration folder. */
    juce::File credentialsFile();
    /** "credential-" and the hexadecimal service key of the normalised address. */
    juce::String credentialKey (const juce::String& serviceUrl);

    /** The saved credential of the service, or empty (also for a missing or unreadable file). */
    juce::String loadCredential (const juce::String& serviceUrl);
    /** Saves the credential (removes it when empty). The file is owner-only from its first byte
        and is replaced whole; its folder is created owner-only when missing. Fails, leaving the
        file untouched, when the folder is writable by others or the write fails. */
    bool storeCredential (const juce::String& serviceUrl, const juce::String& credential, juce::String& error);
    void storeCredential (const juce::String& serviceUrl, const juce::String& credential);

    //==============================================================================
    // Mix links and published Mixes

    /** True with the publication id for a link "http(s)://<host>/mix?id=<id>". */
    bool parseMixLink (const juce::String& text, juce::String& publicationId, juce::String& error);

    /** Reads the public copy of the linked publication and turns it into a collection. Polls the
        cancel check before the request and after the reply. */
    PublishedMix fetchPublished (const juce::String& link, const juce::String& serviceUrl, const CancelCheck& cancel);

    /** Fetches the linked Mix and stores it as the shared collection "published-mix-<id>" in the
        library database, replacing an earlier import of the same Mix in one transaction. A failed
        or cancelled fetch stores nothing. For the library coordinator's operation thread. */
    SolvaranLibrary::CollectionResult importPublishedMix (const juce::File& databaseFile, const juce::String& link,
                                                          const juce::String& serviceUrl, const SolvaranLibrary::Operation& operation);

    /** The checked reading of a public reply. */
    void readPublished (const juce::String& link, const juce::var& reply, PublishedMix& published);

    /** Gives the track its published key ("-" or empty: none), the pitch shift undone. */
    bool importPublishedKey (SolvaranLibrary::Track& track, const juce::String& keyText, int pitchShiftSemitones,
                             const KeyProfile& keyProfile, juce::String& error);

    bool readRequiredString (const juce::var& object, const char* name, int maximumLength, bool required,
                             juce::String& value, juce::String& error);
    bool readOptionalNumber (const juce::var& object, const char* name, double minimum, double maximum,
                             double& value, juce::String& error);
    bool readInteger (const juce::var& object, const char* name, int minimum, int maximum, bool required,
                      int& value, juce::String& error);
}
