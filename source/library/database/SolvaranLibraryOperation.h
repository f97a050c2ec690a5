#pragma once

#include <zov_common/zov_common.h>

#include <functional>

namespace SolvaranLibrary
{
    /**
        The two optional hooks a long library operation is given. Both are called on the thread
        that runs the operation; an empty function is never called.

        `shouldCancel` returns true to stop: the operation then returns with its canceled flag set
        and no error, having written nothing it had not committed. `progress` receives (0, n)
        before the first of n items and (i, n) after item i.
    */
    struct Operation
    {
        std::function<bool()> shouldCancel;
        std::function<void (int done, int total)> progress;

        /** Whether the cancel check is set and answers true. */
        bool isCanceled() const { return shouldCancel != nullptr && shouldCancel(); }

        /** Calls the progress callback when it is set. */
        void reportProgress (int done, int total) const
        {
            if (progress != nullptr)
                progress (done, total);
        }
    };
}
