#pragma once

/**
    Asks the maker's update service which product versions are current and where to download
    them: an HTTP GET of "/update/latest.json" on the service's address. It neither downloads nor
    installs anything.

    Reply: a JSON object whose "projects" array lists objects with the strings "name", "version"
    and "download"; other keys are ignored and an entry without all three strings is skipped.

    Threads: fetchLatestReleases() blocks for up to the connection time-out; run it off the message
    thread and post the result back. Called on a juce::Thread, it gives up as soon as that thread
    is asked to exit (threadShouldExit), with the error `cancelled`. No shared state.
*/
class PluginUpdateCheck
{
public:
    struct Release
    {
        juce::String name, version, download;
    };

    struct Result
    {
        std::vector<Release> releases;
        juce::String error; ///< empty on success; meant for display as it is
    };

    static constexpr const char* defaultServiceAddress = "https://www.zovsoftware.com";
    static constexpr const char* requestPath = "/update/latest.json";
    static constexpr int connectionTimeoutMs = 3000;
    /** A reply longer than this is not a release list; it is refused as invalid data. */
    static constexpr int maximumReplyBytes = 1 << 20;

    static constexpr const char* couldNotConnect = "Could not connect to the ZOV Software update service.";
    static constexpr const char* invalidData = "The update service returned invalid data.";
    static constexpr const char* noProductList = "The update service did not return a product list.";
    static constexpr const char* cancelled = "The update check was cancelled.";

    /** The service's scheme, host and optional port, without the request path. */
    explicit PluginUpdateCheck (juce::String serviceAddress = defaultServiceAddress);

    /** Requests the list (no redirects followed, no extra headers, the HTTP status ignored) and
        parses whatever body arrives; no stream gives couldNotConnect and no releases, a calling
        thread asked to exit gives cancelled. */
    Result fetchLatestReleases() const;

    /** Parses a reply text; see the class comment for the format. */
    static Result parseLatestReleases (const juce::String& replyText);

    const juce::String& getServiceAddress() const noexcept { return serviceAddress; }

private:
    juce::String serviceAddress;
};
