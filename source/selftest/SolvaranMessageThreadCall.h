#pragma once

#include <functional>

/**
    Runs fn on the framework's message thread and returns once it has run; called on the message
    thread itself it runs fn at once. The message manager is created when there is none yet.

    The caller must hold no lock the message thread may need while it waits. An exception thrown
    by fn is thrown again here once the call has finished; an empty fn throws
    std::bad_function_call. After the application has asked its message loop to quit nothing more
    is posted, and this returns at once without running fn.
*/
void callOnMessageThreadAndWait (std::function<void()> fn);
