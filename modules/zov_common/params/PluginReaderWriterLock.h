#pragma once

#include <pthread.h>
#include <cerrno>
#include <system_error>

/**
    A reader-writer lock whose shared side may be taken again by a thread that already holds it.

    std::shared_mutex leaves a recursive shared lock undefined, but the parameter record needs one:
    a listener may change the record again from inside a notification, which takes the shared side
    a second time on the same thread. A POSIX reader-writer lock allows a thread to hold several
    read locks; it is set to prefer readers so that a waiting writer can never block that nested
    read. Neither side allocates, so it may be taken on a host's automation thread.

    Taking either side retries while the system reports a transient shortage (EAGAIN) and throws
    std::system_error when it reports a deadlock or any other failure.
*/
class PluginReaderWriterLock
{
public:
    PluginReaderWriterLock()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init (&attributes);
       #if defined (__GLIBC__)
        pthread_rwlockattr_setkind_np (&attributes, PTHREAD_RWLOCK_PREFER_READER_NP);
       #endif
        pthread_rwlock_init (&lock, &attributes);
        pthread_rwlockattr_destroy (&attributes);
    }

    ~PluginReaderWriterLock()  { pthread_rwlock_destroy (&lock); }

    PluginReaderWriterLock (const PluginReaderWriterLock&) = delete;
    PluginReaderWriterLock& operator= (const PluginReaderWriterLock&) = delete;

    void lockShared()          { acquire (pthread_rwlock_rdlock); }
    void unlockShared()        { pthread_rwlock_unlock (&lock); }
    void lockExclusive()       { acquire (pthread_rwlock_wrlock); }
    void unlockExclusive()     { pthread_rwlock_unlock (&lock); }

    /** Holds the shared side for its scope. */
    class SharedScope
    {
    public:
        explicit SharedScope (PluginReaderWriterLock& l) : owner (l)  { owner.lockShared(); }
        ~SharedScope()                                                { owner.unlockShared(); }
        SharedScope (const SharedScope&) = delete;
        SharedScope& operator= (const SharedScope&) = delete;

    private:
        PluginReaderWriterLock& owner;
    };

    /** Holds the exclusive side for its scope. */
    class ExclusiveScope
    {
    public:
        explicit ExclusiveScope (PluginReaderWriterLock& l) : owner (l)  { owner.lockExclusive(); }
        ~ExclusiveScope()                                                { owner.unlockExclusive(); }
        ExclusiveScope (const ExclusiveScope&) = delete;
        ExclusiveScope& operator= (const ExclusiveScope&) = delete;

    private:
        PluginReaderWriterLock& owner;
    };

private:
    void acquire (int (*take) (pthread_rwlock_t*))
    {
        for (;;)
        {
            const auto result = take (&lock);

            if (result == 0)
                return;

            if (result != EAGAIN)
                throw std::system_error (result, std::generic_category(), "parameter listener lock");
        }
    }

    pthread_rwlock_t lock;
};
