/*
 * Talks to the web service that publishes Mixes and keeps the credentials for it. publishRequest,
 * pollRequest and unpublishRequest choose method, path and body for performRequest, which checks
 * address and credential, sends through sendHttpRequest and lets readReply turn the answer into a
 * Result. The request functions neither load nor store a credential; that is left to the caller,
 * through loadCredential and storeCredential. Those keep one entry per service in an XML settings
 * file, keyed by a hash of the normalised address. parseMixLink takes the publication id out of a
 * pasted link.
 */
#include "mix/sharing/SolvaranMixPublication.h"
#include <zov_common/utilities/PluginJsonText.h>

#include "model/text/SolvaranModelText.h"
#include "model/text/SolvaranVersionedJson.h"

#include <cinttypes>
#include <cstdio>
#include <sys/stat.h>

namespace SolvaranMixPublication
{
    namespace
    {
        const juce::String invalidServiceUrl ("The Mix publication service URL is invalid");
        const juce::String httpStatusPrefix ("The Mix publication service returned HTTP ");
        constexpr const char* identifierAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
        constexpr const char* publicationsPath = "/mix-api/v1/publications";
        constexpr const char* credentialsFileName = "ZOV Solvaran DJ.mix-publishing.settings";

        // The production and staging services: the public address and the backend serving it.
        struct ServiceAlias { const char* publicAddress; const char* backendAddress; };
        // Both addresses of a pair are normalised to the backend one, which also feeds
        // credentialKey; after a change of a backend address, credentials saved under the old one
        // are no longer found.
        constexpr ServiceAlias serviceAliases[] = {
            { "https://mix.zovsoftware.com", "https://mix-api.zovsoftware.com" },
            { "https://mix-staging.zovsoftware.com", "https://mix-api-staging.zovsoftware.com" },
        };

        // The paths added later begin with a slash, so an address ending in one would give two in
        // a row.
        juce::String withoutTrailingSlashes (juce::String text)
        {
            text = text.trim();
            while (text.endsWithChar ('/'))
                text = text.dropLastCharacters (1);

            return text;
        }

        bool isIdentifierPart (const juce::String& text)
        {
            // The publication id and both halves of a credential share this form: 20 to 64
            // characters of the alphabet, so 19 are too few and a dot is refused.
            return text.length() >= 20 && text.length() <= 64 && text.containsOnly (identifierAlphabet);
        }

        bool hasWebPrefix (const juce::String& text)
        {
            return text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://");
        }

        bool isUsableServiceUrl (const juce::String& address)
        {
            return address.length() <= maximumUrlLength && ! address.containsAnyOf (" \t\r\n") && hasWebPrefix (address);
        }

        // The host of an http(s) address without port; empty when it carries user information.
        juce::String hostOf (const juce::String& address)
        {
            // The cut at the first slash, question mark or hash comes before the search for '@',
            // so an '@' further along the path does not count as user information.
            auto authority = address.fromFirstOccurrenceOf ("://", false, false);
            authority = authority.upToFirstOccurrenceOf ("/", false, false)
                                 .upToFirstOccurrenceOf ("?", false, false)
                                 .upToFirstOccurrenceOf ("#", false, false);

            if (authority.containsChar ('@'))
                return {};

            // An IPv6 host is full of colons, so it is taken up to and including its bracket:
            // "[::1]:8080" gives "[::1]", where the cut below would leave "[".
            if (authority.startsWithChar ('['))
                return authority.upToFirstOccurrenceOf ("]", true, false);

            return authority.upToFirstOccurrenceOf (":", false, false);
        }

        bool isLoopbackHost (const juce::String& host)
        {
            if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
                return true;

            juce::StringArray parts;
            parts.addTokens (host, ".", "");

            // Nothing is resolved or completed: the address must be written with four parts, so
            // the short form "127.1" is refused.
            if (parts.size() != 4 || parts[0] != "127")
                return false;

            // The digits are checked before the number is read, as getIntValue would take "12ab"
            // for 12. A last part of 256 passes the length check and fails on the range.
            for (const auto& part : parts)
                if (part.isEmpty() || ! part.containsOnly ("0123456789") || part.length() > 3 || part.getIntValue() > 255)
                    return false;

            return true;
        }

        // Secrets (the credential, an e-mail address) leave the machine over TLS only.
        bool mayCarrySecrets (const juce::String& address)
        {
            return address.startsWithIgnoreCase ("https://") || isLoopbackHost (hostOf (address));
        }

        juce::String httpStatusError (int status)
        {
            return httpStatusPrefix + juce::String (status);
        }

        std::uint64_t serviceHash (const juce::String& text)
        {
            // Wraps modulo 2^64, which unsigned arithmetic allows. "ab" gives 97 * 101 + 98 =
            // 9895. The value names saved entries, so another multiplier or order would leave
            // existing credentials unfound.
            std::uint64_t hash = 0;

            for (auto p = text.getCharPointer(); ! p.isEmpty();)
                hash = hash * 101u + (std::uint64_t) p.getAndAdvance();

            return hash;
        }

        //==============================================================================
        // Credentials file: the framework's properties layout, written owner-only.

        std::unique_ptr<juce::XmlElement> readCredentials (const juce::File& file)
        {
            // Checked as every settings file is: a pipe, a device or a hostile text is refused
            // before the framework's reader sees it.
            const auto check = checkSettingsFile (file);

            // No file is the normal state before the first save, so it reads as an empty root;
            // null is kept for a file that is refused.
            if (check.verdict == SettingsFileCheck::Verdict::missing)
                return std::make_unique<juce::XmlElement> ("PROPERTIES");

            if (check.verdict != SettingsFileCheck::Verdict::usable)
                return nullptr;

            juce::String error;
            auto xml = parseOutsideXml (check.text, error);

            if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
                return nullptr;

            return xml;
        }

        bool isWorldWritable (const juce::File& folder)
        {
            struct stat info {};
            // A folder whose mode cannot be read counts as writable by everyone, so the save is
            // refused.
            return ::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || (info.st_mode & S_IWOTH) != 0;
        }

        bool ensurePrivateFolder (const juce::File& folder, juce::String& error)
        {
            // Creates one level only, so the parent must exist. The second isDirectory accepts a
            // folder that another process made between the check and mkdir.
            if (! folder.isDirectory() && ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && ! folder.isDirectory())
            {
                error = "Could not create " + folder.getFullPathName();
                return false;
            }

            if (isWorldWritable (folder))
            {
                error = "The folder " + folder.getFullPathName() + " is writable by every user; the Mix publishing credential was not saved";
                return false;
            }

            return true;
        }

        //==============================================================================
        // Reading a publication reply

        Result readReply (const juce::var& reply, Result result)
        {
            const auto status = reply.getProperty ("status", {}).toString();

            if (status == "pending")
                result.state = State::pending;
            else if (status == "published")
                result.state = State::published;
            else if (status == "unpublished")
                result.state = State::unpublished;
            else
            {
                result.error = "The Mix publication service returned an unsupported state";
                return result;
            }

            result.publicationId = reply.getProperty ("publicationId", {}).toString();
            result.canonicalUrl = reply.getProperty ("canonicalUrl", {}).toString();
            result.contentHash = reply.getProperty ("contentHash", {}).toString();
            result.credential = reply.getProperty ("credential", {}).toString();

            // An empty id or hash fails its length check, so both are required. The credential may
            // be missing, but one that is present must have the right form.
            if (! isPublicationId (result.publicationId) || ! isContentHash (result.contentHash)
                || ! isValidHttpUrl (result.canonicalUrl)
                || (result.credential.isNotEmpty() && ! isCredential (result.credential)))
            {
                // Undoes the state set above. The other fields stay filled with what the service
                // sent, so callers must look at the error or the state before using them.
                result.state = State::none;
                result.error = "The Mix publication service returned invalid publication details";
            }

            return result;
        }

        juce::String publicationPath (const juce::String& publicationId)
        {
            // Identifiers of the valid form pass unchanged; escaping keeps a slash in another text
            // from starting a new path segment.
            return juce::String (publicationsPath) + "/" + juce::URL::addEscapeChars (publicationId, true);
        }
    }

    //==============================================================================
    juce::String shareServiceUrlFor (const juce::StringArray& commandLine)
    {
        const auto prefix = juce::String (serviceUrlOption) + "=";
        juce::String address;

        // There is no break, so the last occurrence wins, and an empty last value falls back to
        // the default even if an earlier one was set.
        for (const auto& argument : commandLine)
            if (argument.startsWith (prefix))
                address = argument.substring (prefix.length());

        address = withoutTrailingSlashes (address);
        return address.isNotEmpty() ? address : juce::String (defaultServiceUrl);
    }

    juce::String shareServiceUrl()
    {
        return shareServiceUrlFor (juce::JUCEApplicationBase::getCommandLineParameterArray());
    }

    juce::String normaliseServiceUrl (const juce::String& address)
    {
        const auto trimmed = withoutTrailingSlashes (address);

        // Case is ignored only against the listed addresses; another address keeps its spelling,
        // so isSameService compares it exactly.
        for (const auto& alias : serviceAliases)
            if (trimmed.equalsIgnoreCase (alias.publicAddress) || trimmed.equalsIgnoreCase (alias.backendAddress))
                return alias.backendAddress;

        return trimmed;
    }

    bool isSameService (const juce::String& a, const juce::String& b)
    {
        const auto first = normaliseServiceUrl (a);
        return first.isNotEmpty() && first == normaliseServiceUrl (b);
    }

    bool isPublicationId (const juce::String& text)
    {
        return isIdentifierPart (text);
    }

    bool isCredential (const juce::String& text)
    {
        // The first dot splits the text, and since the alphabet has no dot, a second one makes the
        // right half fail. Valid lengths thus run from 41 to 129 characters.
        const auto dot = text.indexOfChar ('.');
        return dot >= 0 && isIdentifierPart (text.substring (0, dot)) && isIdentifierPart (text.substring (dot + 1));
    }

    bool isContentHash (const juce::String& text)
    {
        return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
    }

    bool isHttpOrHttpsUrl (const juce::String& text)
    {
        return text.isNotEmpty() && ! text.containsAnyOf (" \t\r\n") && hasWebPrefix (text);
    }

    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr && ! value.isArray();
    }

    juce::String newRequestId()
    {
        return juce::Uuid().toString().toLowerCase();
    }

    juce::String serviceMessageLine (const juce::String& message)
    {
        juce::String line;
        auto blank = true;   // no blank at the start, none twice
        int length = 0;

        // A reply may hold a message of up to 1 MiB: reading stops once the cut is certain.
        for (auto p = message.getCharPointer(); ! p.isEmpty() && length <= maximumServiceMessageLength; ++p)
        {
            const auto c = *p;
            const auto isBreak = isLineBreakOrControl (c) || c == ' ';

            // Line breaks, control characters and spaces in a row fold into one blank: " a\r\n  b
            // " becomes "a b" once the end is trimmed.
            if (isBreak)
            {
                if (! blank)
                {
                    line << ' ';
                    ++length;
                }

                blank = true;
                continue;
            }

            line << juce::String::charToString (c);
            ++length;
            blank = false;
        }

        line = line.trimEnd();

        // Three characters are set aside for the dots, so the cut line stays within the limit:
        // with a limit of 10, a line of 11 characters keeps at most 7 plus "...".
        if (line.length() > maximumServiceMessageLength)
            line = line.substring (0, maximumServiceMessageLength - 3).trimEnd() + "...";

        return line;
    }

    //==============================================================================
    bool sendHttpRequest (const juce::String& address, const juce::String& method, const juce::String& extraHeaders,
                          const juce::String& body, const juce::String& nonObjectError, const CancelCheck& cancel,
                          bool* cancelled, juce::var& reply, int& httpStatus, juce::String& error)
    {
        // Cleared first, so that a reply or error from an earlier call is not taken for this
        // one's. The cancelled flag is only ever set to true here, so the caller must start it as
        // false.
        reply = juce::var();
        error = {};
        httpStatus = 0;

        auto url = juce::URL (address);
        if (body.isNotEmpty())
            url = url.withPOSTData (body);

        int status = 0;
        // Redirects are not followed, so the headers, which may hold the credential, are not sent
        // on to another address; a 3xx answer ends as an error below.
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withExtraHeaders ("Accept: application/json\r\n" + extraHeaders)
                                 .withHttpRequestCmd (method)
                                 .withConnectionTimeoutMs (connectionTimeoutMs)
                                 .withNumRedirectsToFollow (0)
                                 .withStatusCode (&status);
        const auto stream = url.createInputStream (options);
        // Set before the first return, so callers see the status of failed requests too; 0 stands
        // for no HTTP status at all.
        httpStatus = juce::jmax (0, status);

        if (stream == nullptr)
        {
            error = status < 1 ? juce::String ("Could not connect to the Mix publication service") : httpStatusError (status);
            return false;
        }

        // A reply is small; one past the cap is refused without being held whole.
        juce::MemoryBlock bytes;
        const auto withinCap = readLimitedBytes (*stream, maximumReplyBytes, bytes);
        juce::String text;

        // Checked ahead of the size and the content: a cancelled request returns false with an
        // empty error, and only the flag tells it from a failure.
        if (cancel != nullptr && cancel())
        {
            if (cancelled != nullptr)
                *cancelled = true;

            return false;
        }

        if (! withinCap)
        {
            error = replyTooLarge;
            return false;
        }

        const auto success = status >= 200 && status <= 299;
        juce::var parsed;

        // An empty body, broken UTF-8 and text that is not JSON end in the same way: they skip
        // this block and give nonObjectError for a 2xx status, the bare status otherwise.
        if (decodeStrictUtf8 (bytes.getData(), bytes.getSize(), text) && parseJsonText (text, parsed).wasOk()
            && text.trim().isNotEmpty())
        {
            const auto isObject = isJsonObject (parsed);

            if (success)
            {
                if (isObject)
                {
                    reply = parsed;
                    return true;
                }

                error = nonObjectError;
                return false;
            }

            // The service's words reach the status line: one line, of a length the line can show.
            error = isObject ? serviceMessageLine (parsed.getProperty ("error", {}).toString()) : juce::String();
            // An error reply without usable words, such as an array or an object with no error
            // field, still names its status.
            if (error.isEmpty())
                error = httpStatusError (status);

            return false;
        }

        error = success ? nonObjectError : httpStatusError (status);
        return false;
    }

    Result performRequest (const juce::String& method, const juce::String& path, const juce::String& credential,
                           const juce::var& body, const juce::String& serviceUrl)
    {
        Result result;
        const auto sendsEmail = isJsonObject (body) && body.hasProperty ("email");

        // An e-mail address counts like a credential here: either one needs TLS or a loopback
        // host, and the request is refused before a connection is opened.
        if (! isUsableServiceUrl (serviceUrl)
            || ((credential.isNotEmpty() || sendsEmail) && ! mayCarrySecrets (serviceUrl)))
        {
            result.error = invalidServiceUrl;
            return result;
        }

        if (credential.isNotEmpty() && ! isCredential (credential))
        {
            // No request is sent; the 401 lets callers treat a malformed saved credential like one
            // that the service turned down.
            result.httpStatus = 401;
            result.error = "The saved Mix publishing credential is invalid";
            return result;
        }

        juce::String headers, text;

        if (! body.isVoid())
        {
            text = writeJsonText (body, { false });
            headers << "Content-Type: application/json\r\n";
        }

        if (credential.isNotEmpty())
            headers << "Authorization: Bearer " << credential << "\r\n";

        juce::var reply;
        int status = 0;

        if (! sendHttpRequest (serviceUrl + path, method, headers, text, "The Mix publication service returned an invalid response",
                               nullptr, nullptr, reply, status, result.error))
        {
            result.httpStatus = status;
            return result;
        }

        result.httpStatus = status;
        return readReply (reply, result);
    }

    Result publishRequest (const SolvaranMixShare::Snapshot& snapshot, const juce::String& requestId,
                           const juce::String& publicationId, const juce::String& email,
                           const juce::String& credential, const juce::String& serviceUrl)
    {
        juce::DynamicObject::Ptr body = new juce::DynamicObject();
        body->setProperty ("requestId", requestId);
        body->setProperty ("snapshot", SolvaranMixShare::toJson (snapshot));

        if (publicationId.isNotEmpty())
            body->setProperty ("publicationId", publicationId);

        // Left out when empty: performRequest goes by the presence of the field, so an empty one
        // would also demand TLS or a loopback host.
        if (email.isNotEmpty())
            body->setProperty ("email", email);

        // With an e-mail address given the credential is withheld, so a request carries one or the
        // other, not both.
        return performRequest ("POST", publicationsPath, email.isNotEmpty() ? juce::String() : credential,
                               juce::var (body.get()), serviceUrl);
    }

    Result pollRequest (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl)
    {
        return performRequest ("GET", publicationPath (publicationId), credential, {}, serviceUrl);
    }

    Result unpublishRequest (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl)
    {
        return performRequest ("DELETE", publicationPath (publicationId), credential, {}, serviceUrl);
    }

    //==============================================================================
    juce::File credentialsFile()
    {
        return getUserConfigurationFolder().getChildFile (credentialsFileName);
    }

    juce::String credentialKey (const juce::String& serviceUrl)
    {
        // Sixteen hex digits hold 64 bits, plus the terminator. The number is not padded: a hash
        // of 9895 gives "credential-26a7".
        char digits[17] {};
        std::snprintf (digits, sizeof (digits), "%" PRIx64, serviceHash (normaliseServiceUrl (serviceUrl)));
        return "credential-" + juce::String (digits);
    }

    juce::String loadCredential (const juce::String& serviceUrl)
    {
        // A missing file, a refused one and one without a matching entry are alike to the caller:
        // the answer is empty.
        const auto xml = readCredentials (credentialsFile());

        if (xml == nullptr)
            return {};

        const auto key = credentialKey (serviceUrl);

        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");

        return {};
    }

    bool storeCredential (const juce::String& serviceUrl, const juce::String& credential, juce::String& error)
    {
        const auto file = credentialsFile();

        if (! ensurePrivateFolder (file.getParentDirectory(), error))
            return false;

        auto xml = readCredentials (file);
        if (xml == nullptr)
            xml = std::make_unique<juce::XmlElement> ("PROPERTIES");

        const auto key = credentialKey (serviceUrl);

        // Searched anew after each removal, since the removed element is deleted. This also clears
        // duplicates, of which loadCredential would read the first.
        for (auto* value = xml->getChildByAttribute ("name", key); value != nullptr; value = xml->getChildByAttribute ("name", key))
            xml->removeChildElement (value, true);

        // An empty credential only removes the entry, which is how one is forgotten; entries of
        // other services stay in the tree and are written back.
        if (credential.isNotEmpty())
        {
            auto* value = xml->createNewChildElement ("VALUE");
            value->setAttribute ("name", key);
            value->setAttribute ("val", credential);
        }

        // Owner-only from the temporary file's creation on, so no reader ever sees the credential
        // under a wider mode, and replaced whole.
        PluginFileReplacement replacement;

        if (! replacement.open (file, false, PluginFileReplacement::ownerOnly) || ! replacement.commit (xml->toString()))
        {
            error = "Could not write " + file.getFullPathName();
            return false;
        }

        return true;
    }

    void storeCredential (const juce::String& serviceUrl, const juce::String& credential)
    {
        juce::String ignored;
        // For callers that go on whether or not the credential was saved; the third argument picks
        // the overload above.
        storeCredential (serviceUrl, credential, ignored);
    }

    //==============================================================================
    bool parseMixLink (const juce::String& text, juce::String& publicationId, juce::String& error)
    {
        // Cleared first, so a refused link leaves no earlier id behind.
        publicationId = {};
        const auto link = text.trim();

        if (link.length() > maximumUrlLength || link.containsAnyOf (" \t\r\n") || ! hasWebPrefix (link))
        {
            error = "Paste a complete Solvaran DJ Mix link";
            return false;
        }

        // The fragment goes first, as it may itself hold slashes or question marks. What is left,
        // such as "host:443/mix/?id=X", splits at the first slash or question mark into "host:443"
        // and "/mix/?id=X".
        const auto afterScheme = link.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("#", false, false);
        const auto authorityEnd = afterScheme.indexOfAnyOf ("/?");
        const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);
        const auto rest = authorityEnd < 0 ? juce::String() : afterScheme.substring (authorityEnd);
        auto path = rest.upToFirstOccurrenceOf ("?", false, false);
        const auto query = rest.fromFirstOccurrenceOf ("?", false, false);

        while (path.startsWithChar ('/'))
            path = path.substring (1);
        while (path.endsWithChar ('/'))
            path = path.dropLastCharacters (1);

        const auto host = authority.fromLastOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false);
        juce::StringArray parameters;
        parameters.addTokens (query, "&", "");

        // Exactly one parameter is allowed, so "id=X&t=1" is refused, as is a link without a
        // query. The name is unescaped before it is compared, and both it and the path must match
        // in case.
        if (path != "mix" || host.isEmpty() || parameters.size() != 1
            || juce::URL::removeEscapeChars (parameters[0].upToFirstOccurrenceOf ("=", false, false)) != "id")
        {
            error = "This is not a canonical Solvaran DJ Mix link";
            return false;
        }

        // Unescaped before the check, so that isPublicationId judges the same characters that the
        // caller receives.
        const auto id = juce::URL::removeEscapeChars (parameters[0].fromFirstOccurrenceOf ("=", false, false)).trim();

        if (! isPublicationId (id))
        {
            error = "The Solvaran DJ Mix link contains an invalid publication identifier";
            return false;
        }

        publicationId = id;
        error = {};
        return true;
    }
}
