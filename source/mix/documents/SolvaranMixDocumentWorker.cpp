#include "mix/documents/SolvaranMixDocumentWorker.h"

SolvaranMixDocumentWorker::SolvaranMixDocumentWorker (const juce::File& folder)
    : repository (folder)
{
}

SolvaranMixDocumentWorker::~SolvaranMixDocumentWorker()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopRequested = true;
    }

    wakeUp.notify_all();

    if (thread.joinable())
        thread.join();
}
