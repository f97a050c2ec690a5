/*
 * Tests the client side of publishing a Mix: choosing the service address, keeping the credential
 * on disk, sending requests and turning replies into a state or one error message. Requests go to
 * a small HTTP server inside the test, which supplies a canned reply and records what it received,
 * so both directions can be checked. Storage tests run against a separate configuration folder and
 * read the file modes directly, since who can read the credential matters as much as its value.
 * Several tests change settings of the whole process or folder and have to restore them before
 * going on.
 */
#include "PublicationFixtures.h"
#include "ShareFixtures.h"

#include "mix/sharing/SolvaranMixPublication.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace publicationFixtures;
using SolvaranMixPublication::Result;
using SolvaranMixPublication::State;

namespace
{
    // Keeps the permission bits and drops the file type: a regular file with mode 0100600 gives
    // 0600. A failed stat gives -1, which no real mode equals, so a missing file cannot pass a
    // comparison.
    int modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    /** Caps the size of files this process writes (even as root), so a longer write fails. */
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &previous);
            // The signal is ignored before the limit is set, because its default action ends the
            // process. When it is ignored, a write past the limit fails with an error that the
            // code under test can handle.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit capped = previous;
            // Lowers only the soft limit. The hard limit stays as it was, so the destructor can
            // raise the soft one again without special rights.
            capped.rlim_cur = bytes;
            // Tells the test whether the limit really applies; without it a write would succeed
            // for a reason unrelated to the code under test.
            active = ::setrlimit (RLIMIT_FSIZE, &capped) == 0;
        }

        // Undoes the steps in reverse: the limit goes first and the signal handler after it, so
        // the default action is never back in force while the cap still applies.
        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
        bool active = false;
    };
}

TEST (MixPublication, ServiceAddressComesFromTheOptionWithEquals)
{
    struct Case { juce::StringArray commandLine; const char* expected; };
    // Blanks around the value and slashes at its end are dropped. Only the form with an equals
    // sign counts, so an address given as a separate argument is ignored. A value of "///" has
    // nothing left after trimming and gives the default, just like an empty one.
    const Case cases[] = {
        { {}, SolvaranMixPublication::defaultServiceUrl },
        { { "--solvaran-share-service-url=http://127.0.0.1:5000//" }, "http://127.0.0.1:5000" },
        { { "--solvaran-share-service-url=  https://staging.example/ " }, "https://staging.example" },
        { { "--solvaran-share-service-url", "http://127.0.0.1:5000" }, SolvaranMixPublication::defaultServiceUrl },
        { { "--solvaran-share-service-url=" }, SolvaranMixPublication::defaultServiceUrl },
        { { "--solvaran-share-service-url=///" }, SolvaranMixPublication::defaultServiceUrl },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaranMixPublication::shareServiceUrlFor (c.commandLine), c.expected) << c.commandLine.joinIntoString (" ");
}

TEST (MixPublication, ServicesAreComparedByTheirNormalisedAddress)
{
    struct Case { const char* a; const char* b; bool same; };
    // The public host and the API host are two names for one service, and the public one is
    // recognised in any case. Other hosts are compared as written, so "Local" and "local" differ.
    // An address that is empty after normalising matches nothing, not even another empty one.
    const Case cases[] = {
        { "https://mix.zovsoftware.com", "https://mix-api.zovsoftware.com", true },
        { "HTTPS://MIX.zovsoftware.com/", "https://mix-api.zovsoftware.com", true },
        { "https://mix-staging.zovsoftware.com", "https://mix-api.zovsoftware.com", false },
        { "http://127.0.0.1:5000/", "http://127.0.0.1:5000", true },
        { "http://127.0.0.1:5001", "http://127.0.0.1:5000", false },
        { "http://Local.example", "http://local.example", false },
        { "", "", false },
        { " / ", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaranMixPublication::isSameService (c.a, c.b), c.same) << c.a << " vs " << c.b;

    EXPECT_EQ (SolvaranMixPublication::normaliseServiceUrl ("https://mix.zovsoftware.com//"), "https://mix-api.zovsoftware.com");
}

TEST (MixPublication, CredentialIsStoredOwnerOnlyAndFoundUnderEveryAliasOfItsService)
{
    // Nothing exists in this folder yet, so the first store has to create the folder as well as
    // the file, and the modes of both can be checked.
    ConfigurationFolder config;
    ASSERT_FALSE (config.folder.exists());

    // Even with a permissive mask the file never exists with a wider mode, and the folder made
    // for it is the owner's alone.
    const auto previousMask = ::umask (0);
    juce::String error;
    // The result is kept and checked only after the mask is restored. A failing ASSERT leaves the
    // test at once and would otherwise leave a mask of 0 for the tests that follow.
    const auto stored = SolvaranMixPublication::storeCredential ("https://mix.zovsoftware.com", credential, error);
    ::umask (previousMask);

    ASSERT_TRUE (stored) << error;
    const auto file = SolvaranMixPublication::credentialsFile();
    EXPECT_EQ (file, config.folder.getChildFile ("ZOV Solvaran DJ.mix-publishing.settings"));
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (modeOf (config.folder), 0700);
    // Exactly one entry means that no temporary file was left beside the credentials, where it
    // could hold a second copy of the secret.
    EXPECT_EQ (config.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1);

    // Stored under one name of the service and found under the other, with a slash at the end. The
    // staging host is a different service and must not receive this credential.
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("https://mix-api.zovsoftware.com/"), credential);
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("https://mix-staging.zovsoftware.com"), "");

    // The framework's properties layout, one value per service key.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    ASSERT_NE (xml->getChildByName ("VALUE"), nullptr);
    EXPECT_EQ (xml->getChildByName ("VALUE")->getStringAttribute ("name"),
               SolvaranMixPublication::credentialKey ("https://mix-api.zovsoftware.com"));
    EXPECT_TRUE (SolvaranMixPublication::credentialKey ("x").startsWith ("credential-"));
    // hash = 0 * 101 + 'x' (120) = 0x78.
    EXPECT_EQ (SolvaranMixPublication::credentialKey ("x"), "credential-78");

    // Adds a second service so that the next step can show that storing an empty credential clears
    // one service's entry and leaves the other's alone.
    SolvaranMixPublication::storeCredential ("http://127.0.0.1:5000", "Other_0123456789abcdefX.Other_0123456789abcdefY");
    SolvaranMixPublication::storeCredential ("https://mix.zovsoftware.com", {});
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("https://mix.zovsoftware.com"), "");
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("http://127.0.0.1:5000/"), "Other_0123456789abcdefX.Other_0123456789abcdefY");
    EXPECT_EQ (modeOf (file), 0600);

    // A folder every user may write to is not trusted with the secret; the file stays as it was.
    const auto before = file.loadFileAsString();
    ASSERT_EQ (::chmod (config.folder.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_FALSE (SolvaranMixPublication::storeCredential ("http://127.0.0.1:5000", credential, error));
    EXPECT_TRUE (error.contains ("writable by every user")) << error;
    EXPECT_EQ (file.loadFileAsString(), before);
    ::chmod (config.folder.getFullPathName().toRawUTF8(), 0700);

    // A damaged file reads as no credential and is replaced by the next store.
    file.replaceWithText ("<not xml");
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("http://127.0.0.1:5000"), "");
    EXPECT_TRUE (SolvaranMixPublication::storeCredential ("http://127.0.0.1:5000", credential, error));
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("http://127.0.0.1:5000"), credential);
}

// The file is owner-only whatever it was before, and a write that fails midway leaves the old
// file readable and nothing beside it.
TEST (MixPublication, StoringTightensTheFileAndAFailedWriteKeepsTheOldOne)
{
    ConfigurationFolder config;
    const auto file = SolvaranMixPublication::credentialsFile();
    juce::String error;
    ASSERT_TRUE (SolvaranMixPublication::storeCredential ("http://127.0.0.1:5000", credential, error)) << error;
    // Widens the mode by hand to stand for a file that others can read. The next store must bring
    // it back to 0600 instead of keeping the mode it finds.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);

    ASSERT_TRUE (SolvaranMixPublication::storeCredential ("https://mix.zovsoftware.com", credential, error)) << error;
    EXPECT_EQ (modeOf (file), 0600);

    const auto before = file.loadFileAsString();
    {
        // The cap equals the present file length. Adding a credential for a third service makes
        // the content longer than that, so the write starts and then fails partway.
        FileSizeLimit limit ((rlim_t) before.getNumBytesAsUTF8());
        ASSERT_TRUE (limit.active);
        EXPECT_FALSE (SolvaranMixPublication::storeCredential ("https://mix-staging.zovsoftware.com", credential, error));
    }

    // Checked after the inner scope has ended, when the cap is lifted, so that output from the
    // test itself is not cut off by it.
    EXPECT_EQ (error, "Could not write " + file.getFullPathName());
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (modeOf (file), 0600);
    // The failed store must neither lose the credentials that were there nor leave the new one
    // half stored.
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("http://127.0.0.1:5000"), credential);
    EXPECT_EQ (SolvaranMixPublication::loadCredential ("https://mix-staging.zovsoftware.com"), "");
    EXPECT_EQ (config.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1);
}

TEST (MixPublication, RepliesGiveStatesOrOneMessage)
{
    struct Case
    {
        const char* name;
        // A std::string holds the reply as raw bytes, which the Latin-1 case needs because its
        // body is not valid UTF-8.
        std::string reply;
        State state;
        int status;
        juce::String error;
    };

    // The error text comes from the "error" member; a body without one gives a message with the
    // HTTP status. Long texts are cut to 200 characters in total, so 1000 become 197 plus three
    // dots, while exactly 200 stay whole. The padding case inserts 1,048,576 characters after the
    // first one of an otherwise good reply, so its size alone is the reason for refusal. A refused
    // body still reports the status 200 it came with.
    const Case cases[] = {
        { "pending", ok (publicationReply ("pending")), State::pending, 200, "" },
        { "published with a credential", ok (publicationReply ("published", std::string (", \"credential\": \"") + credential + "\"")),
          State::published, 200, "" },
        { "unpublished", LocalHttpServer::reply ("202 Accepted", publicationReply ("unpublished")), State::unpublished, 202, "" },
        { "401 with a message", LocalHttpServer::reply ("401 Unauthorized", R"({"error":"Credential revoked"})"), State::none, 401,
          "Credential revoked" },
        { "404 with a message", LocalHttpServer::reply ("404 Not Found", R"({"error":"No such publication"})"), State::none, 404,
          "No such publication" },
        // The service's own words reach the status line as one line of bounded length.
        { "message over several lines", LocalHttpServer::reply ("400 Bad Request", "{\"error\":\"  Title refused:\\n\\ntoo long\\r\\n\\tsee docs \"}"),
          State::none, 400, "Title refused: too long see docs" },
        { "message of 1000 characters", LocalHttpServer::reply ("400 Bad Request", "{\"error\":\"" + std::string (1000, 'w') + "\"}"),
          State::none, 400, std::string (197, 'w') + "..." },
        { "message of exactly the limit", LocalHttpServer::reply ("400 Bad Request", "{\"error\":\"" + std::string (200, 'w') + "\"}"),
          State::none, 400, std::string (200, 'w') },
        { "410 without a message", LocalHttpServer::reply ("410 Gone", R"({"detail":"gone"})"), State::none, 410,
          "The Mix publication service returned HTTP 410" },
        { "502 with an HTML body", LocalHttpServer::reply ("502 Bad Gateway", "<html><body>Bad gateway</body></html>"), State::none, 502,
          "The Mix publication service returned HTTP 502" },
        { "invalid JSON", ok ("{\"status\": "), State::none, 200, "The Mix publication service returned an invalid response" },
        { "JSON array", ok ("[1, 2]"), State::none, 200, "The Mix publication service returned an invalid response" },
        { "unknown status", ok (publicationReply ("queued")), State::none, 200, "The Mix publication service returned an unsupported state" },
        { "hash of 63 characters", ok (R"({"status":"published","publicationId":"Pub_0123456789abcdefXYZ","canonicalUrl":"https://m.example/mix?id=x","contentHash":")"
                                       + std::string (63, 'a') + "\"}"),
          State::none, 200, "The Mix publication service returned invalid publication details" },
        { "credential of the wrong form", ok (publicationReply ("published", ", \"credential\": \"one.two\"")), State::none, 200,
          "The Mix publication service returned invalid publication details" },
        { "short publication id", ok (publicationReply ("published", {}, "short")), State::none, 200,
          "The Mix publication service returned invalid publication details" },
        // Replies were read whole without a bound; one past 1 MiB is refused without being held.
        { "reply over 1 MiB", ok (publicationReply ("pending").insert (1, "\"pad\": \"" + std::string (1 << 20, 'x') + "\", ")),
          State::none, 200, SolvaranMixPublication::replyTooLarge },
        // Bytes that are not UTF-8, and numbers the framework's reader would overflow on.
        { "Latin-1 reply", ok ("{\"status\": \"pub\xe9\"}"), State::none, 200, "The Mix publication service returned an invalid response" },
        { "long number", ok ("{\"status\": \"pending\", \"n\": 123456789012345678901234}"), State::none, 200,
          "The Mix publication service returned an invalid response" },
        { "deep nesting", ok ("{\"status\": " + std::string (100000, '[')), State::none, 200,
          "The Mix publication service returned an invalid response" },
    };

    for (const auto& c : cases)
    {
        // A server is made for each case. The handler refers to the case instead of copying it,
        // which works because the server is destroyed at the end of the loop body, before the loop
        // moves on.
        LocalHttpServer server ([&c] (const juce::String&) { return c.reply; });
        const auto result = SolvaranMixPublication::pollRequest (publicationId, credential, server.address());

        EXPECT_EQ (result.state, c.state) << c.name;
        EXPECT_EQ (result.httpStatus, c.status) << c.name;
        EXPECT_EQ (result.error, c.error) << c.name;

        // The publication details are checked only for replies that give a state; for the others
        // the error and the status are what count.
        if (c.state != State::none)
        {
            EXPECT_EQ (result.publicationId, publicationId) << c.name;
            EXPECT_EQ (result.contentHash, serviceHash) << c.name;
            EXPECT_EQ (result.canonicalUrl, juce::String ("https://mix.example/mix?id=") + publicationId) << c.name;
        }
    }
}

TEST (MixPublication, CallsSendTheirMethodPathHeadersAndBody)
{
    // Every call gets the same pending reply, even the one to unpublish, so this test is about
    // what was sent and not about how the state follows from the method.
    LocalHttpServer server ([] (const juce::String&) { return ok (publicationReply ("pending")); });
    const auto snapshot = shareFixtures::Library (shareFixtures::threeTracks()).build().snapshot;

    // Passes an e-mail address and a credential together, to show that the address wins and the
    // credential is not sent.
    const auto withEmail = SolvaranMixPublication::publishRequest (snapshot, "0123456789abcdef0123456789abcdef", {},
                                                                   "dj@example.org", credential, server.address());
    EXPECT_EQ (withEmail.error, "");
    // Passes no e-mail address but an existing publication id, so this request has to carry the
    // credential in its header and the id in its body.
    const auto withCredential = SolvaranMixPublication::publishRequest (snapshot, "0123456789abcdef0123456789abcdef", publicationId,
                                                                        {}, credential, server.address());
    EXPECT_EQ (SolvaranMixPublication::pollRequest (publicationId, credential, server.address()).state, State::pending);
    EXPECT_EQ (SolvaranMixPublication::unpublishRequest (publicationId, credential, server.address()).state, State::pending);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 4);

    // With an e-mail address the credential stays at home; the body lists its members in order.
    EXPECT_TRUE (requests[0].startsWith ("POST /mix-api/v1/publications HTTP/1.1\r\n")) << requests[0];
    EXPECT_TRUE (requests[0].containsIgnoreCase ("\r\nAccept: application/json\r\n"));
    EXPECT_TRUE (requests[0].containsIgnoreCase ("\r\nContent-Type: application/json\r\n"));
    EXPECT_FALSE (requests[0].containsIgnoreCase ("Authorization"));
    const auto body = bodyOf (requests[0]);
    // Parsing the body and writing it again with line breaks and at most 15 decimal places must
    // give the same text, which fixes the layout as well as the values.
    EXPECT_EQ (body, juce::JSON::toString (juce::JSON::parse (body), false, 15));
    const auto sent = juce::JSON::parse (body);
    const auto& members = sent.getDynamicObject()->getProperties();
    // Three members and not four: the publication id passed was empty, so it is left out instead
    // of being sent as an empty value.
    ASSERT_EQ (members.size(), 3);
    EXPECT_EQ (members.getName (0).toString(), "requestId");
    EXPECT_EQ (members.getName (1).toString(), "snapshot");
    EXPECT_EQ (members.getName (2).toString(), "email");
    EXPECT_EQ (sent["email"].toString(), "dj@example.org");
    EXPECT_EQ (juce::JSON::toString (sent["snapshot"]), juce::JSON::toString (SolvaranMixShare::toJson (snapshot)));

    EXPECT_TRUE (requests[1].contains ("\r\nAuthorization: Bearer " + juce::String (credential) + "\r\n"));
    EXPECT_EQ (juce::JSON::parse (bodyOf (requests[1]))["publicationId"].toString(), publicationId);
    EXPECT_FALSE (juce::JSON::parse (bodyOf (requests[1])).hasProperty ("email"));

    EXPECT_TRUE (requests[2].startsWith (juce::String ("GET /mix-api/v1/publications/") + publicationId + " HTTP/1.1\r\n")) << requests[2];
    EXPECT_TRUE (requests[3].startsWith (juce::String ("DELETE /mix-api/v1/publications/") + publicationId + " HTTP/1.1\r\n")) << requests[3];
    EXPECT_TRUE (requests[3].contains ("Authorization: Bearer "));
    // A poll has no body, so it must not announce a content type.
    EXPECT_FALSE (requests[2].containsIgnoreCase ("Content-Type"));
}

TEST (MixPublication, RefusedLocallyWithoutSendingAnything)
{
    // Counts the requests that reach the local server. A malformed credential is paired with this
    // working address, so if the check let it through the count would rise.
    int requests = 0;
    LocalHttpServer server ([&requests] (const juce::String&) { ++requests; return ok (publicationReply ("pending")); });
    const auto local = server.address();

    struct Case { const char* name; juce::String credential; juce::String service; int status; const char* error; };
    // A malformed credential gives status 401 although nothing was sent, and a bad address gives
    // 0. Text before an "@" is user information, so the real host in that case is publish.invalid.
    // The look-alike merely begins with the loopback address and is a name under publish.invalid,
    // so comparing the start of the host would not be enough.
    const Case cases[] = {
        { "two dots", "Cred_0123456789abcdefgh.Secret_0123456789.abcde", local, 401, "The saved Mix publishing credential is invalid" },
        { "a part of 19", "Cred_0123456789abcd.Secret_0123456789abcde", local, 401, "The saved Mix publishing credential is invalid" },
        { "no dot", "Cred_0123456789abcdefghSecret_0123456789", local, 401, "The saved Mix publishing credential is invalid" },
        { "no scheme", credential, "127.0.0.1:5000", 0, "The Mix publication service URL is invalid" },
        { "blank inside", credential, "http://127.0.0.1 :5000", 0, "The Mix publication service URL is invalid" },
        { "too long", credential, "https://x.invalid/" + juce::String::repeatedString ("a", 2040), 0, "The Mix publication service URL is invalid" },
        // The credential never goes over plain http to another machine.
        { "plain http elsewhere", credential, "http://publish.invalid", 0, "The Mix publication service URL is invalid" },
        { "plain http with user information", credential, "http://127.0.0.1@publish.invalid", 0, "The Mix publication service URL is invalid" },
        { "plain http to a look-alike", credential, "http://127.0.0.1.publish.invalid", 0, "The Mix publication service URL is invalid" },
    };

    for (const auto& c : cases)
    {
        // The remote cases cannot raise the local count. There the message is the evidence: an
        // attempt to connect would give the connection error and not the one about the URL.
        const auto result = SolvaranMixPublication::pollRequest (publicationId, c.credential, c.service);
        EXPECT_EQ (result.httpStatus, c.status) << c.name;
        EXPECT_EQ (result.error, c.error) << c.name;
        EXPECT_EQ (result.state, State::none) << c.name;
    }

    // Nor does an e-mail address.
    const auto snapshot = shareFixtures::Library (shareFixtures::threeTracks()).build().snapshot;
    // There is no credential in this call, so the refusal comes from the address alone. Plain HTTP
    // is refused for the e-mail address just as it is for the credential.
    EXPECT_EQ (SolvaranMixPublication::publishRequest (snapshot, "r", {}, "dj@example.org", {}, "http://publish.invalid").error,
               "The Mix publication service URL is invalid");
    EXPECT_EQ (requests, 0);

    // The loopback host by name is a local development service.
    EXPECT_EQ (SolvaranMixPublication::pollRequest (publicationId, credential, local.replace ("127.0.0.1", "localhost")).error, "");
    // The count rises from 0 to 1, which shows that the server does count and that the zero above
    // was not an accident.
    EXPECT_EQ (requests, 1);
}

TEST (MixPublication, NoServiceGivesTheConnectionMessage)
{
    // A server is started just to obtain an address and is destroyed at the end of the scope,
    // which leaves a well-formed local address with nothing listening on it.
    juce::String closed;
    {
        LocalHttpServer gone ([] (const juce::String&) { return std::string(); });
        closed = gone.address();
    }

    const auto result = SolvaranMixPublication::pollRequest (publicationId, credential, closed);
    // Status 0 means that no HTTP reply arrived, which sets this failure apart from an error the
    // service itself returned.
    EXPECT_EQ (result.httpStatus, 0);
    EXPECT_EQ (result.error, "Could not connect to the Mix publication service");
}

TEST (MixPublication, MixLinksAreParsedStrictly)
{
    struct Case { juce::String link; const char* id; const char* error; };
    // The checks run from the outside in: a complete link first, then its path and query, then the
    // identifier. Blanks around the link or encoded around the id are dropped, repeated slashes
    // and a fragment are accepted, and the host may be any name but not empty. An extra parameter
    // is refused even when the id is good. The last two ids fail for different reasons: one has 19
    // characters, the other has 23 but ends in characters that are not allowed.
    const Case cases[] = {
        { "https://mix.example/mix?id=Pub_0123456789abcdefXYZ", publicationId, "" },
        { "  http://mix.example:8080/mix/?id=Pub_0123456789abcdefXYZ  ", publicationId, "" },
        { "https://mix.example/mix?id=%20Pub_0123456789abcdefXYZ%20", publicationId, "" },
        { "HTTPS://any.host.example//mix//?id=Pub_0123456789abcdefXYZ#top", publicationId, "" },
        { "mix.example/mix?id=Pub_0123456789abcdefXYZ", "", "Paste a complete Solvaran DJ Mix link" },
        { "https://mix.example/mix?id=Pub 0123456789abcdefXYZ", "", "Paste a complete Solvaran DJ Mix link" },
        { "https://mix.example/" + juce::String::repeatedString ("m", 2040), "", "Paste a complete Solvaran DJ Mix link" },
        { "", "", "Paste a complete Solvaran DJ Mix link" },
        { "https://mix.example/mix?id=Pub_0123456789abcdefXYZ&utm=1", "", "This is not a canonical Solvaran DJ Mix link" },
        { "https://mix.example/mixes?id=Pub_0123456789abcdefXYZ", "", "This is not a canonical Solvaran DJ Mix link" },
        { "https://mix.example/mix?publication=Pub_0123456789abcdefXYZ", "", "This is not a canonical Solvaran DJ Mix link" },
        { "https://mix.example/mix", "", "This is not a canonical Solvaran DJ Mix link" },
        { "https:///mix?id=Pub_0123456789abcdefXYZ", "", "This is not a canonical Solvaran DJ Mix link" },
        { "https://mix.example/mix?id=Pub_0123456789abcde", "", "The Solvaran DJ Mix link contains an invalid publication identifier" },
        { "https://mix.example/mix?id=Pub_0123456789abcdef!!!", "", "The Solvaran DJ Mix link contains an invalid publication identifier" },
    };

    for (const auto& c : cases)
    {
        // The id starts with a leftover value, so a refused link must clear it; otherwise a caller
        // could go on with the id of an earlier link.
        juce::String id = "stale", error;
        // The return value has to agree with the message: true exactly when the expected error is
        // empty.
        EXPECT_EQ (SolvaranMixPublication::parseMixLink (c.link, id, error), juce::String (c.error).isEmpty()) << c.link;
        EXPECT_EQ (id, c.id) << c.link;
        EXPECT_EQ (error, c.error) << c.link;
    }
}
