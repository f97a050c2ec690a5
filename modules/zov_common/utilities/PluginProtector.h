#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

/**
    A value kept together with the one mutex that guards it and a condition variable on which a
    holder of the lock can wait.

    Every access goes through a Lock: while it lives the holder has the value to itself. A holder
    may wait on the protector's condition variable through its Lock (the wait releases the mutex
    and takes it again before returning) and wakes the waiters with notifyAll, with or without the
    lock. Never take a second Lock of the same protector on one thread.
*/
template <typename Value>
class PluginProtector
{
public:
    class Lock
    {
    public:
        Value& operator*() noexcept             { return owner.value; }
        Value* operator->() noexcept            { return &owner.value; }

        /** Waits until the predicate holds or the deadline passes; true when the predicate holds. */
        template <typename Clock, typename Duration, typename Predicate>
        bool waitUntil (const std::chrono::time_point<Clock, Duration>& deadline, Predicate predicate)
        {
            return owner.condition.wait_until (lock, deadline, predicate);
        }

    private:
        friend class PluginProtector;
        explicit Lock (PluginProtector& p) : owner (p), lock (p.mutex) {}

        PluginProtector& owner;
        std::unique_lock<std::mutex> lock;
    };

    PluginProtector() = default;
    PluginProtector (const PluginProtector&) = delete;
    PluginProtector& operator= (const PluginProtector&) = delete;

    Lock lock()                                  { return Lock (*this); }
    void notifyAll() noexcept                    { condition.notify_all(); }

private:
    std::mutex mutex;
    std::condition_variable condition;
    Value value {};
};
