#pragma once

/**
    The queue functions of one self-test run, in the order they were added, and the start of the
    run: each function queues its tests into the runner (PluginTests::queueTest).

    With no function the run holds one placeholder test that passes (its suite is the registered
    product's short name), so a run always reports something. Threads: the message thread, once per run.
*/
class PluginUnitTestRegistry
{
public:
    using QueueFunction = void (*) (PluginTests* runner);

    static constexpr const char* placeholderName = "No unit test suites registered";

    /** Appends the function; a null one or one already added is ignored. */
    void addQueueFunction (QueueFunction queueFunction);

    /** Calls every queue function in order with the runner (or queues the placeholder test),
        then marks queueing complete. */
    void startAllTests (PluginTests& runner) const;

    const std::vector<QueueFunction>& getQueueFunctions() const noexcept { return queueFunctions; }

private:
    std::vector<QueueFunction> queueFunctions;
};
