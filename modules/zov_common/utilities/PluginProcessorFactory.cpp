const char* const pluginProductId = "ZOVSolvaranDJ";

juce::AudioProcessor* createPluginProcessor (PluginProcessorCreator create)
{
    if (create == nullptr)
        return nullptr;

    return create (pluginProductId);
}
