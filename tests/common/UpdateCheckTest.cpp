/*
 * Checks how a list of product releases is fetched over HTTP and parsed. The parser is first tried
 * on literal replies; the fetch then runs against a small local server whose handler decides what
 * each request gets back. Each outcome is either a set of releases or one message: bad data, no
 * product list, no connection, or cancelled. The server's record of requests shows which path was
 * asked for and that no second request was made.
 */
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using solvaran::test::LocalHttpServer;

namespace
{
    // Four entries, of which two are usable: the second has a number as its name and the third has
    // no download.
    constexpr const char* validReply =
        R"({"projects":[{"name":"Solvaran DJ","version":"1.2.3","download":"https://example.invalid/sdj"},)"
        R"({"name":42,"version":"9","download":"x"},{"name":"Other","version":"0.1"},)"
        R"({"name":"Second","version":"2.0-beta","download":"https://example.invalid/two"}],"generated":"today"})";
}

TEST (UpdateCheck, RepliesParseToReleasesOrOneMessage)
{
    struct Case { const char* name; const char* reply; size_t releases; const char* error; };
    const Case cases[] = {
        { "valid entries among malformed ones", validReply, 2, "" },
        { "empty product list", R"({"projects":[]})", 0, "" },
        { "not JSON", "not json", 0, PluginUpdateCheck::invalidData },
        { "HTML error page", "<html><body>502 Bad Gateway</body></html>", 0, PluginUpdateCheck::invalidData },
        { "array root", R"([{"name":"a","version":"1","download":"d"}])", 0, PluginUpdateCheck::invalidData },
        { "number root", "42", 0, PluginUpdateCheck::invalidData },
        { "empty body", "", 0, PluginUpdateCheck::invalidData },
        { "no projects", "{}", 0, PluginUpdateCheck::noProductList },
        { "projects not an array", R"({"projects":{"name":"a"}})", 0, PluginUpdateCheck::noProductList },
    };

    // The messages are compared as well as the counts, because an empty list is a success and must
    // differ from a reply that could not be used.
    for (const auto& c : cases)
    {
        const auto result = PluginUpdateCheck::parseLatestReleases (c.reply);
        EXPECT_EQ (result.releases.size(), c.releases) << c.name;
        EXPECT_EQ (result.error, c.error) << c.name;
    }

    const auto result = PluginUpdateCheck::parseLatestReleases (validReply);
    ASSERT_EQ (result.releases.size(), 2u);
    EXPECT_EQ (result.releases[0].name, "Solvaran DJ");
    EXPECT_EQ (result.releases[0].version, "1.2.3");
    EXPECT_EQ (result.releases[0].download, "https://example.invalid/sdj");
    // Versions are kept as text, so a suffix such as "-beta" survives. The second usable entry
    // moves up to index 1, as the malformed ones leave no gap.
    EXPECT_EQ (result.releases[1].version, "2.0-beta");
}

TEST (UpdateCheck, FetchesTheListFromTheServiceAddress)
{
    LocalHttpServer server ([] (const juce::String&) { return LocalHttpServer::reply ("200 OK", validReply); });

    // A trailing slash on the address does not double the one of the path.
    const auto result = PluginUpdateCheck (server.address() + "/").fetchLatestReleases();
    EXPECT_EQ (result.error, "");
    ASSERT_EQ (result.releases.size(), 2u);
    EXPECT_EQ (result.releases[0].version, "1.2.3");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].startsWith ("GET /update/latest.json HTTP/1.1\r\n")) << requests[0];
}

// Whatever the status, the body is what counts; a redirect is never followed.
TEST (UpdateCheck, StatusIsIgnoredAndRedirectsAreNotFollowed)
{
    struct Case { const char* name; const char* status; std::string body; std::string headers; const char* error; };
    // In the oversized reply the "{}" lies beyond the limit. Had it been read, the answer would be
    // noProductList, as for a bare "{}"; invalidData shows that it was not.
    const Case cases[] = {
        { "error page", "500 Internal Server Error", "<html>Server error</html>", {}, PluginUpdateCheck::invalidData },
        { "list under an error status", "404 Not Found", R"({"projects":[]})", {}, "" },
        { "redirect", "302 Found", "<html>Moved</html>", "Location: /elsewhere.json\r\n", PluginUpdateCheck::invalidData },
        { "oversized reply", "200 OK", std::string ((size_t) PluginUpdateCheck::maximumReplyBytes + 10, ' ') + "{}", {},
          PluginUpdateCheck::invalidData },
    };

    for (const auto& c : cases)
    {
        // The redirect target would serve a valid list, so following it would show up both as
        // releases and as a second request.
        LocalHttpServer server ([&c] (const juce::String& head)
        {
            if (head.startsWith ("GET /elsewhere.json"))
                return LocalHttpServer::reply ("200 OK", validReply);
            return LocalHttpServer::reply (c.status, c.body, c.headers);
        });

        const auto result = PluginUpdateCheck (server.address()).fetchLatestReleases();
        EXPECT_EQ (result.error, c.error) << c.name;
        EXPECT_TRUE (result.releases.empty()) << c.name;
        EXPECT_EQ (server.requests().size(), 1) << c.name;
    }
}

// No service: refused at once, or a service that never answers and is given up after the time-out.
TEST (UpdateCheck, NoServiceGivesTheConnectionMessage)
{
    // The address outlives its server: the inner block destroys the server before the fetch, so
    // nothing is listening there any more.
    juce::String closedAddress;
    {
        LocalHttpServer gone ([] (const juce::String&) { return std::string(); });
        closedAddress = gone.address();
    }

    EXPECT_EQ (PluginUpdateCheck (closedAddress).fetchLatestReleases().error, PluginUpdateCheck::couldNotConnect);

    LocalHttpServer silent ([] (const juce::String&) { return std::string(); });
    const auto result = PluginUpdateCheck (silent.address()).fetchLatestReleases();
    EXPECT_EQ (result.error, PluginUpdateCheck::couldNotConnect);
    EXPECT_TRUE (result.releases.empty());
}

// Run on a thread that is told to exit, while the service keeps it waiting or before it starts:
// the fetch gives up as cancelled instead of waiting for its time-out and reporting no connection.
TEST (UpdateCheck, AFetchWhoseThreadIsToldToExitGivesUpAsCancelled)
{
    // Runs one fetch on its own thread. The result is written by that thread, so it may be read
    // only once the thread has ended.
    struct Fetcher : juce::Thread
    {
        Fetcher (const juce::String& address, bool waitForTheExitRequest)
            : juce::Thread ("update fetch"), check (address), waitFirst (waitForTheExitRequest) {}

        void run() override
        {
            // Holds the fetch back until the exit request has arrived, which covers a fetch that
            // starts on a thread already told to stop.
            while (waitFirst && ! threadShouldExit())
                wait (10);

            result = check.fetchLatestReleases();
        }

        const PluginUpdateCheck check;
        const bool waitFirst;
        PluginUpdateCheck::Result result;
    };

    for (const bool toldBeforeTheFetch : { false, true })
    {
        SCOPED_TRACE (toldBeforeTheFetch ? "told before the fetch" : "told while the service keeps it waiting");
        LocalHttpServer silent ([] (const juce::String&) { return std::string(); });
        // Declared after the server, so it is destroyed first and the server is there for as long
        // as the thread object.
        Fetcher fetcher (silent.address(), toldBeforeTheFetch);
        fetcher.startThread();

        // Waiting until the server has seen the request makes sure that the exit request comes in
        // the middle of the fetch, not before it.
        if (! toldBeforeTheFetch)
            ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return silent.requests().size() == 1; }, 20000));

        fetcher.signalThreadShouldExit();
        // Fatal on purpose: if the thread were still running, reading its result below would race
        // with the fetch.
        ASSERT_TRUE (fetcher.waitForThreadToExit (20000));
        EXPECT_EQ (fetcher.result.error, PluginUpdateCheck::cancelled);
        EXPECT_TRUE (fetcher.result.releases.empty());
    }
}
