#pragma once

#include <mutex>

/**
    One value the product hands the common module at start-up (its identity, its processor
    factory), replaced by a later registration and read as a copy from any thread.
*/
template <typename Value>
class PluginRegisteredValue
{
public:
    void set (Value newValue)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        value = std::move (newValue);
    }

    Value get() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return value;
    }

private:
    mutable std::mutex mutex;
    Value value {};
};
