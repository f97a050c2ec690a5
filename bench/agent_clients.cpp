// Many plug-ins starting at once against the application's library agent: 200 clients connect
// together, each with the product's 250 ms connect time-out, and say hello. Prints the time until
// every hello was answered (target: under 1 s), how many clients got in, and the agent's memory
// (resident set) and threads before the clients came and with all 200 connected and idle.
//
// The agent runs in a child process of its own, so its figures are not mixed with the clients'.

#include "agent/link/SolvaranAgentSocketConnection.h"
#include "agent/protocol/SolvaranLibraryAgentProtocol.h"
#include "agent/server/SolvaranLibraryAgent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using namespace SolvaranLibraryAgentProtocol;
    using Clock = std::chrono::steady_clock;

    constexpr int clients = 200;
    constexpr int connectTimeoutMs = 250;   // the plug-in's

    /** A plug-in's end: connects, says hello and notes when the answer came. */
    class Client final : public SolvaranAgentSocketConnection
    {
    public:
        ~Client() override { disconnect (false); }

        bool greet (int port)
        {
            if (connectToSocket (listenAddress, port, connectTimeoutMs) != ConnectResult::connected
                || ! sendMessage (encodeHeaderOnly (MessageType::hello)))
                return false;

            std::unique_lock<std::mutex> lock (mutex);
            return answered.wait_for (lock, std::chrono::seconds (10), [this] { return greeted; });
        }

    private:
        void connectionMade() override {}
        void connectionLost() override {}

        void messageReceived (const juce::MemoryBlock& body) override
        {
            Message message;
            juce::String error;

            if (decode (body, message, error) && message.type == MessageType::helloReply)
            {
                std::lock_guard<std::mutex> lock (mutex);
                greeted = true;
                answered.notify_all();
            }
        }

        std::mutex mutex;
        std::condition_variable answered;
        bool greeted = false;
    };

    /** A value of /proc/<pid>/status ("VmRSS", "Threads"), as its number. */
    long statusValue (pid_t pid, const std::string& key)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (key + ":", 0) == 0)
                return std::stol (line.substr (key.size() + 1));

        return -1;
    }

    /** The agent's process: listens on a free port, says which, and runs until its pipe closes. */
    [[noreturn]] void runAgent (int portPipe, int lifePipe)
    {
        const auto folder = juce::File::createTempFile ("bench-agent");
        folder.createDirectory();

        {
            SolvaranLibraryAgent::Options options;
            options.databaseFile = folder.getChildFile ("library.sqlite");
            options.port = 0;
            SolvaranLibraryAgent agent (std::move (options));

            const int port = agent.getBoundPort();
            (void) ! write (portPipe, &port, sizeof (port));

            char byte;
            while (read (lifePipe, &byte, 1) > 0) {}
        }

        folder.deleteRecursively();
        _exit (0);
    }
}

int main()
{
    // The child is made before this process starts any thread.
    int portPipe[2], lifePipe[2];

    if (pipe (portPipe) != 0 || pipe (lifePipe) != 0)
        return 1;

    const auto agentProcess = fork();

    if (agentProcess == 0)
    {
        close (portPipe[0]);
        close (lifePipe[1]);
        runAgent (portPipe[1], lifePipe[0]);
    }

    close (portPipe[1]);
    close (lifePipe[0]);

    int port = 0;

    if (read (portPipe[0], &port, sizeof (port)) != (ssize_t) sizeof (port) || port <= 0)
    {
        std::cerr << "the agent did not start\n";
        return 1;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (200));   // let the agent settle
    const auto idleRss = statusValue (agentProcess, "VmRSS");
    const auto idleThreads = statusValue (agentProcess, "Threads");

    std::vector<std::unique_ptr<Client>> peers;
    for (int i = 0; i < clients; ++i)
        peers.push_back (std::make_unique<Client>());

    std::vector<double> latencies ((size_t) clients, -1.0);
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    Clock::time_point start;

    for (int i = 0; i < clients; ++i)
        threads.emplace_back ([&, i]
        {
            ++ready;
            while (! go)
                std::this_thread::yield();

            if (peers[(size_t) i]->greet (port))
                latencies[(size_t) i] = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        });

    while (ready < clients)
        std::this_thread::yield();

    start = Clock::now();
    go = true;

    for (auto& thread : threads)
        thread.join();

    const auto greeted = (int) std::count_if (latencies.begin(), latencies.end(), [] (double l) { return l >= 0.0; });
    std::vector<double> sorted;
    std::copy_if (latencies.begin(), latencies.end(), std::back_inserter (sorted), [] (double l) { return l >= 0.0; });
    std::sort (sorted.begin(), sorted.end());

    std::this_thread::sleep_for (std::chrono::milliseconds (500));   // all idle now
    const auto busyRss = statusValue (agentProcess, "VmRSS");
    const auto busyThreads = statusValue (agentProcess, "Threads");

    std::printf ("clients: %d connecting at once (connect time-out %d ms)\n", clients, connectTimeoutMs);
    std::printf ("greeted: %d of %d\n", greeted, clients);

    if (! sorted.empty())
        std::printf ("all hellos answered after: %.1f ms (target < 1000 ms); median client %.1f ms\n",
                     sorted.back(), sorted[sorted.size() / 2]);

    std::printf ("agent resident memory: %ld KiB without clients, %ld KiB with %d idle clients (%.1f KiB per client)\n",
                 idleRss, busyRss, greeted, greeted > 0 ? (double) (busyRss - idleRss) / greeted : 0.0);
    std::printf ("agent threads: %ld without clients, %ld with the clients\n", idleThreads, busyThreads);

    peers.clear();
    close (lifePipe[1]);
    waitpid (agentProcess, nullptr, 0);
    return greeted == clients ? 0 : 1;
}
