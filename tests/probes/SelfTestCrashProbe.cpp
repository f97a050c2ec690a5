// Run only by the crash handler's developer test: the self-test runner with one test that brings
// the process down, so that the test can look at what the crash handler left behind. It is built
// beside the tests and never into the product, so no user can make a self-test run crash.
//
//   selftest_crash_probe <kind> [runner options ...]
//     worker-segv   a posted test raises SIGSEGV on its worker
//     worker-abort  a posted test calls abort on its worker
//     main-abort    the queueing thread calls abort while a posted test waits
//     worker-segv-output-full
//                   as worker-segv, once the test has filled standard output (a pipe whose
//                   reader takes nothing) to the brim
//
// Exit code 3 when nothing crashed within a minute, 2 for an unknown kind.
#include <zov_common/zov_common.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// The framework's standalone window, in the window archive, asks every program for its plug-in's
// processor through this hook; the probe has no plug-in and never opens that window.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return nullptr;
}

namespace
{
    /** Fills standard output, a pipe, until it takes nothing more, through a description of its
        own that does not wait, so that standard output itself stays as it was. */
    void fillStandardOutput()
    {
        const int descriptor = ::open ("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const std::vector<char> page (4096, 'x');

        for (const auto size : { page.size(), size_t (1) })
            while (descriptor >= 0 && ::write (descriptor, page.data(), size) > 0) {}

        if (descriptor >= 0)
            ::close (descriptor);
    }

    class ProbeRunner final : public PluginTests
    {
    public:
        using PluginTests::PluginTests;
        int registerTest (juce::String, juce::String) override { return nextId++; }

    private:
        std::atomic<int> nextId { 0 };
    };
}

int main (int argc, char** argv)
{
    // The crash is the point; a core file of it would only litter the working folder.
    const rlimit noCore { 0, 0 };
    setrlimit (RLIMIT_CORE, &noCore);

    if (argc < 2)
        return 2;

    registerPluginProductIdentity ({ {}, PROBE_PRODUCT_NAME, PROBE_PRODUCT_VERSION, {} });

    const juce::String kind (argv[1]);
    juce::StringArray options;

    for (int i = 2; i < argc; ++i)
        options.add (argv[i]);

    ProbeRunner runner (juce::ArgumentList (argv[0], options));
    runner.queueTest ("Probe", "quiet test", [] {}, true);

    std::promise<void> never;
    auto neverFuture = never.get_future().share();
    auto waiting = std::make_shared<std::promise<void>>();
    auto waitingStarted = waiting->get_future();

    if (kind == "worker-segv")
        runner.queueTest ("Probe", "segmentation fault", [] { std::raise (SIGSEGV); }, false);
    else if (kind == "worker-segv-output-full")
        runner.queueTest ("Probe", "segmentation fault", [] { fillStandardOutput(); std::raise (SIGSEGV); }, false);
    else if (kind == "worker-abort")
        runner.queueTest ("Probe", "abort", [] { std::abort(); }, false);
    else if (kind == "main-abort")
        runner.queueTest ("Probe", "waiting test", [neverFuture, waiting]
        {
            waiting->set_value();
            neverFuture.wait_for (std::chrono::minutes (1));
        }, false);
    else
        return 2;

    runner.setTestsQueued();

    // Only once the posted test waits, its start line written: nothing may follow the crash line.
    if (kind == "main-abort")
    {
        waitingStarted.wait_for (std::chrono::seconds (30));
        std::abort();
    }

    std::this_thread::sleep_for (std::chrono::minutes (1));
    std::_Exit (3);
}
