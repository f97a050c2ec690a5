#include "PluginUpdateCheck.h"

PluginUpdateCheck::PluginUpdateCheck (juce::String address)
    : serviceAddress (address.trim().trimCharactersAtEnd ("/"))
{
}

PluginUpdateCheck::Result PluginUpdateCheck::fetchLatestReleases() const
{
    const juce::URL url (serviceAddress + requestPath);
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withNumRedirectsToFollow (0);

    const auto stream = url.createInputStream (options);

    if (stream == nullptr)
        return { {}, couldNotConnect };

    juce::MemoryBlock bytes;
    juce::String body;

    if (! readLimitedBytes (*stream, (size_t) maximumReplyBytes, bytes) || ! decodeStrictUtf8 (bytes.getData(), bytes.getSize(), body))
        return { {}, invalidData };

    return parseLatestReleases (body);
}

PluginUpdateCheck::Result PluginUpdateCheck::parseLatestReleases (const juce::String& replyText)
{
    juce::var root;

    if (parseOutsideJson (replyText, root).failed() || root.getDynamicObject() == nullptr)
        return { {}, invalidData };

    const auto* projects = root.getProperty ("projects", {}).getArray();

    if (projects == nullptr)
        return { {}, noProductList };

    Result result;

    for (const auto& entry : *projects)
    {
        const auto name = entry.getProperty ("name", {});
        const auto version = entry.getProperty ("version", {});
        const auto download = entry.getProperty ("download", {});

        if (name.isString() && version.isString() && download.isString())
            result.releases.push_back ({ name.toString(), version.toString(), download.toString() });
    }

    return result;
}
