#pragma once

#include "mix/documents/SolvaranMixRepository.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/**
    The thread that owns the named-Mix store and runs queued document requests.

    Threads: `mutex` guards `requests`, `responses`, the counters and `stopRequested`; `wakeUp`
    wakes the worker thread when a request is queued or stop is set. Only the worker thread touches
    `repository` once the thread runs. Construction starts no thread.
*/
class SolvaranMixDocumentWorker
{
public:
    /** A queued request; its kinds and payload belong to the worker's operations. */
    struct Request
    {
        int kind = 0;
        juce::String mixId;
        juce::String text;
    };

    /** A finished request's answer. */
    struct Response
    {
        int kind = 0;
        juce::String mixId;
        juce::String error;
    };

    explicit SolvaranMixDocumentWorker (const juce::File& folder = {});

    /** Sets the stop flag, wakes the thread and joins it when one runs. */
    ~SolvaranMixDocumentWorker();

    SolvaranMixDocumentWorker (const SolvaranMixDocumentWorker&) = delete;
    SolvaranMixDocumentWorker& operator= (const SolvaranMixDocumentWorker&) = delete;

    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::deque<Request> requests;
    std::vector<Response> responses;
    juce::int64 requestsQueued = 0;
    juce::int64 requestsFinished = 0;
    bool stopRequested = false;
    SolvaranMixRepository repository;
    std::thread thread;
};
