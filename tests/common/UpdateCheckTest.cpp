#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
    /**
        A one-connection-at-a-time HTTP server on 127.0.0.1 with a free port. Each request gets the
        text its responder returns for the request head; an empty text holds the connection open
        without a word until the client gives up (a service that hangs).
    */
    class LocalHttpServer : private juce::Thread
    {
    public:
        using Responder = std::function<std::string (const juce::String& requestHead)>;

        explicit LocalHttpServer (Responder r) : juce::Thread ("local http server"), responder (std::move (r))
        {
            if (listener.createListener (0, "127.0.0.1"))
                startThread();
        }

        ~LocalHttpServer() override
        {
            signalThreadShouldExit();
            listener.close();
            stopThread (10000);
        }

        juce::String address() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }

        juce::StringArray requests() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return heads;
        }

        static std::string reply (const char* status, const std::string& body, const std::string& extraHeaders = {})
        {
            return std::string ("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                 + std::to_string (body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
        }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

                if (client == nullptr || threadShouldExit())
                    return;

                const auto head = readHead (*client);
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    heads.add (head);
                }

                const auto response = responder (head);

                if (response.empty())
                    holdSilently (*client);
                else
                    writeAll (*client, response);

                client->close();
            }
        }

        juce::String readHead (juce::StreamingSocket& client)
        {
            juce::String head;
            char buffer[1024];

            while (! head.contains ("\r\n\r\n") && client.waitUntilReady (true, 2000) == 1)
            {
                const auto n = client.read (buffer, (int) sizeof (buffer), false);
                if (n <= 0)
                    break;
                head += juce::String (buffer, (size_t) n);
            }

            return head;
        }

        // A socket write may take only part of a long reply; the rest follows as the client reads.
        void writeAll (juce::StreamingSocket& client, const std::string& response)
        {
            size_t sent = 0;

            while (sent < response.size() && ! threadShouldExit() && client.waitUntilReady (false, 2000) == 1)
            {
                const auto n = client.write (response.data() + sent, (int) (response.size() - sent));
                if (n <= 0)
                    return;
                sent += (size_t) n;
            }
        }

        void holdSilently (juce::StreamingSocket& client)
        {
            char buffer[256];

            while (! threadShouldExit())
                if (client.waitUntilReady (true, 100) == 1 && client.read (buffer, (int) sizeof (buffer), false) <= 0)
                    return;
        }

        Responder responder;
        juce::StreamingSocket listener;
        mutable std::mutex mutex;
        juce::StringArray heads;
    };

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
    const Case cases[] = {
        { "error page", "500 Internal Server Error", "<html>Server error</html>", {}, PluginUpdateCheck::invalidData },
        { "list under an error status", "404 Not Found", R"({"projects":[]})", {}, "" },
        { "redirect", "302 Found", "<html>Moved</html>", "Location: /elsewhere.json\r\n", PluginUpdateCheck::invalidData },
        { "oversized reply", "200 OK", std::string ((size_t) PluginUpdateCheck::maximumReplyBytes + 10, ' ') + "{}", {},
          PluginUpdateCheck::invalidData },
    };

    for (const auto& c : cases)
    {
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
