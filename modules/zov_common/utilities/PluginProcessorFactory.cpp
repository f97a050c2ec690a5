const char* const pluginProductId = "ZOVSolvaranDJ";

juce::AudioProcessor* createPluginProcessor (PluginProcessorCreator create)
{
    if (create == nullptr)
        return nullptr;

    return create (pluginProductId);
}

// The product supplies the framework's factory hook. This weak fallback lets programs that link the
// framework library without the product (the common module's own tests, benchmarks) link at all; a
// product program names its own hook so that its definition is always the one linked.
__attribute__ ((weak)) juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return nullptr;
}
