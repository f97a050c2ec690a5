// Keeps, for each channel, a sum over the last W values and a sum and count over the whole run, at
// the cost of one addition and at most one subtraction per sum and value. Both push forms go
// through pushImpl(), while setWindowLength() and limitWindows() correct the sums and the warm-up
// count so that pushing can go on from the retained values.
void PluginRunningStatistics::prepare (std::uint64_t newWindowLength, int numChannels)
{
    channels.clear();
    windowLength = newWindowLength;

    std::vector<Channel> fresh ((size_t) juce::jmax (0, numChannels));

    for (auto& c : fresh)
    {
        c.values.set_capacity ((size_t) newWindowLength);
        c.warmUp = (int) newWindowLength;
    }

    channels = std::move (fresh);
}

void PluginRunningStatistics::reset()
{
    for (auto& c : channels)
    {
        c.values.clear();
        c.windowSum = c.total = c.count = 0.0;
        c.warmUp = (int) windowLength;
    }
}

void PluginRunningStatistics::pushImpl (Channel& c, double x, bool skipInfinite)
{
    // While warmUp is positive, a value about to be overwritten is not part of windowSum, so
    // nothing is subtracted. With W = 4 after prepare(), the fifth push is the first to subtract.
    if (c.warmUp > 0)
    {
        --c.warmUp;
    }
    else if (! c.values.empty() && c.values.full())
    {
        const auto oldest = c.values.front();

        if (! (skipInfinite && std::isinf (oldest)))
            c.windowSum -= oldest;
    }

    if (! (skipInfinite && std::isinf (x)))
    {
        c.windowSum += x;
        c.total += x;
    }

    c.count += 1.0;
    c.values.push_back (x);
}

void PluginRunningStatistics::push (int channel, double x)
{
    pushImpl (channels[(size_t) channel], x, false);
}

void PluginRunningStatistics::pushFinite (int channel, double x)
{
    pushImpl (channels[(size_t) channel], x, true);
}

void PluginRunningStatistics::setWindowLength (std::uint64_t newWindowLength)
{
    windowLength = newWindowLength;

    for (auto& c : channels)
    {
        if (c.values.capacity() == newWindowLength)
            continue;

        while (c.values.size() > newWindowLength)
        {
            const auto oldest = c.values.front();

            if (! std::isinf (oldest))
                c.windowSum -= oldest;

            c.values.pop_front();
        }

        c.values.set_capacity ((size_t) newWindowLength);
        c.warmUp = (int) (newWindowLength - c.values.size());
    }
}

void PluginRunningStatistics::limitWindows (std::uint64_t n)
{
    for (auto& c : channels)
    {
        const auto k = juce::jmin ((std::uint64_t) c.values.size(), n);
        // The ring still holds the older values that the new sum leaves out, so the warm-up lets
        // them be overwritten unsubtracted. With W = 4, a full ring and n = 1, three pushes
        // replace them and the fourth subtracts the kept value.
        c.warmUp = (int) juce::jmax ((std::int64_t) 0, (std::int64_t) windowLength - (std::int64_t) k);

        double sum = 0.0;

        for (auto it = c.values.end() - (std::ptrdiff_t) k; it != c.values.end(); ++it)
            if (! std::isinf (*it))
                sum += *it;

        c.windowSum = sum;
        c.total = sum;
        c.count = (double) n;
    }
}
