#include "PluginUpdateCheck.h"

PluginUpdateCheck::PluginUpdateCheck (juce::String address)
    : serviceAddress (address.trim().trimCharactersAtEnd ("/"))
{
}

namespace
{
    /** While it lives, a request to the calling thread to exit cancels the stream, so a fetch that
        waits for a service gives up at once instead of at its time-out. */
    class StreamCancelOnThreadExit : private juce::Thread::Listener
    {
    public:
        explicit StreamCancelOnThreadExit (juce::WebInputStream& streamToCancel)
            : stream (streamToCancel), thread (juce::Thread::getCurrentThread())
        {
            if (thread == nullptr)
                return;

            thread->addListener (this);

            // Asked before the listener was there.
            if (thread->threadShouldExit())
                stream.cancel();
        }

        ~StreamCancelOnThreadExit() override
        {
            // The thread's listener list is locked while it calls out, so after this no call can
            // reach the stream.
            if (thread != nullptr)
                thread->removeListener (this);
        }

        bool wasAsked() const { return thread != nullptr && thread->threadShouldExit(); }

    private:
        void exitSignalSent() override { stream.cancel(); }

        juce::WebInputStream& stream;
        juce::Thread* const thread;
    };
}

PluginUpdateCheck::Result PluginUpdateCheck::fetchLatestReleases() const
{
    // What URL::createInputStream would set up, on a stream that the thread's exit request can cancel.
    juce::WebInputStream stream (juce::URL (serviceAddress + requestPath), false);
    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (0);

    const StreamCancelOnThreadExit cancelOnExit (stream);
    const auto connected = stream.connect (nullptr) && ! stream.isError();

    juce::MemoryBlock bytes;
    const auto complete = connected && readLimitedBytes (stream, (size_t) maximumReplyBytes, bytes);

    if (cancelOnExit.wasAsked())
        return { {}, cancelled };

    if (! connected)
        return { {}, couldNotConnect };

    juce::String body;

    if (! complete || ! decodeStrictUtf8 (bytes.getData(), bytes.getSize(), body))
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
