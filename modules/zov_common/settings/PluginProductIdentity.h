#pragma once

/**
    Who the running product is, as the common module needs to know it: the id its processors carry
    (parameter trait files are named after it), the name its settings files, windows and reports
    use, its version, and its short name. The common module names no product itself: the product's shell registers
    its identity at start-up, before anything that reads it runs.

    Until an identity is registered every field is empty; code that would name a file after the
    product then refuses to open it rather than write a file nobody asked for.

    Threads: registered from the message thread at start-up; readable from any thread.
*/
struct PluginProductIdentity
{
    juce::String productId;
    juce::String name;
    juce::String version;
    juce::String shortName;   // without the maker, as self-test lists and screenshots name it

    bool isRegistered() const noexcept { return name.isNotEmpty(); }
};

/** Makes `identity` the process's product identity (a later registration replaces it). */
void registerPluginProductIdentity (const PluginProductIdentity& identity);

/** A copy of the registered identity; every field empty when none is registered. */
PluginProductIdentity pluginProductIdentity();
