#pragma once

#include <zov_common/zov_common.h>

/**
    The product's self-test class and its test registry. Every product test is a member function
    with no arguments that fails by throwing through PluginTests::expect; it runs on a pool worker
    on a fresh SolvaranTest of its own, destroyed when the function returns or throws.

    The object is also a play head: a test that drives an audio processor can hand the object to
    it and set `position`.
*/
class SolvaranTest : public PluginTest,
                     public juce::AudioPlayHead
{
public:
    using Member = void (SolvaranTest::*)();

    /** One product test: its suite, its name and its body. */
    struct Entry
    {
        const char* suite;
        const char* name;
        Member run;
    };

    ~SolvaranTest() override = default;

    juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override { return position; }

    /** The queue function of the self-test window: the common groups first, then the product's
        tests in the order of productTests(), each posted (so the run's name filter applies). */
    static void queueAllTests (PluginTests* runner);

    /** The product's tests in queueing order. */
    static const std::vector<Entry>& productTests();

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
};
