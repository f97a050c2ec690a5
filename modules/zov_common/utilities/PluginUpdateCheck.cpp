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

    // Read one byte past the limit, so an oversized reply is seen without holding all of it.
    juce::MemoryOutputStream body;
    body.writeFromInputStream (*stream, (juce::int64) maximumReplyBytes + 1);

    if (body.getDataSize() > (size_t) maximumReplyBytes)
        return { {}, invalidData };

    return parseLatestReleases (body.toUTF8());
}

PluginUpdateCheck::Result PluginUpdateCheck::parseLatestReleases (const juce::String& replyText)
{
    juce::var root;

    if (juce::JSON::parse (replyText, root).failed() || root.getDynamicObject() == nullptr)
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
