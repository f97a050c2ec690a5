/*
 * Plays a web service for tests: a background thread accepts a client, collects the request head,
 * records it and sends back what the responder makes of it. The same thread accepts and answers,
 * so a second client waits until the first is closed. The recorded heads are shared with the
 * test's thread under the mutex. The responder runs on the server's thread and must itself guard
 * what it shares with the test.
 */
#pragma once

#include <zov_common/zov_common.h>

#include <functional>
#include <mutex>
#include <string>

namespace solvaran::test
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
            // Port 0 lets the system choose a free port, which address() reads back.
            if (listener.createListener (0, "127.0.0.1"))
                startThread();
        }

        ~LocalHttpServer() override
        {
            // The flag is set before the listener closes, so that run(), once woken from its wait
            // for a connection, sees it and returns.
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
            // Each extra header must bring its own "\r\n", as the text is spliced in before the
            // next header. The length counts bytes: the body "{}" gives 2.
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
                    // Recorded before the responder runs, so a client that has its answer finds
                    // its request listed. The lock ends with this block, which lets a responder
                    // call requests().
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

            // A client that sends nothing for 2 seconds ends the loop, and the head so far is
            // returned, perhaps empty.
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

            // The 100 ms wait lets the loop notice a shutdown. Bytes that still arrive are
            // discarded; a read of 0 or less means the client has gone.
            while (! threadShouldExit())
                if (client.waitUntilReady (true, 100) == 1 && client.read (buffer, (int) sizeof (buffer), false) <= 0)
                    return;
        }

        Responder responder;
        juce::StreamingSocket listener;
        mutable std::mutex mutex;
        juce::StringArray heads;
    };
}
