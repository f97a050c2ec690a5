// Run only by the crash handler's developer test: the self-test runner with one test that brings
// the process down, so that the test can look at what the crash handler left behind. It is built
// beside the tests and never into the product, so no user can make a self-test run crash.
//
//   selftest_crash_probe <kind> [runner options ...]
//     worker-segv   a posted test raises SIGSEGV on its worker
//     worker-abort  a posted test calls abort on its worker
//     main-abort    the queueing thread calls abort while a posted test waits
//
// Exit code 3 when nothing crashed within a minute, 2 for an unknown kind.
#include <zov_common/zov_common.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <sys/resource.h>

// The framework's standalone window, in the window archive, asks every program for its plug-in's
// processor through this hook; the probe has no plug-in and never opens that window.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return nullptr;
}

namespace
{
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
