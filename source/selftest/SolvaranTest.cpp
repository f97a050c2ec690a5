#include "selftest/SolvaranTest.h"

const std::vector<SolvaranTest::Entry>& SolvaranTest::productTests()
{
    // The product's test areas add their rows here, in the order the run queues them.
    static const std::vector<Entry> entries {};
    return entries;
}

void SolvaranTest::queueAllTests (PluginTests* runner)
{
    PluginTest::queueAllTests (runner);

    for (const auto& entry : productTests())
        runner->queueTest (entry.suite, entry.name, [run = entry.run]
        {
            SolvaranTest test;
            (test.*run)();
        }, false);
}
