/*
 * Passes a function to the message thread by pointer, blocks until it has run there, and carries
 * any exception back to the calling thread in a small record on the caller's stack.
 */
#include "selftest/SolvaranMessageThreadCall.h"

#include <zov_common/zov_common.h>

#include <exception>

void callOnMessageThreadAndWait (std::function<void()> fn)
{
    if (! fn)
        throw std::bad_function_call();

    auto* messageManager = juce::MessageManager::getInstance();

    if (messageManager->isThisTheMessageThread())
    {
        fn();
        return;
    }

    struct Call
    {
        std::function<void()>* function;
        std::exception_ptr failure;
    };

    // The lambda reaches fn and this record only through pointers into this stack frame, which
    // stay valid because the call below blocks.
    Call call { &fn, nullptr };

    // An exception must not unwind through the message loop: it is kept and thrown again here.
    messageManager->callFunctionOnMessageThread ([] (void* data) -> void*
    {
        auto& pending = *static_cast<Call*> (data);

        try
        {
            (*pending.function)();
        }
        catch (...)
        {
            pending.failure = std::current_exception();
        }

        return nullptr;
    }, &call);

    if (call.failure != nullptr)
        std::rethrow_exception (call.failure);
}
