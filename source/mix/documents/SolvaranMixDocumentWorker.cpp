/*
 * Runs the Mix repository's work on one background thread, so that callers do not wait for the
 * disk. The post methods build a Request and queue it through post; run opens the repository's
 * start state, then takes requests in order, has process carry each one out and queues a Response
 * for takeResponses. One mutex guards both queues, the stop flag, the sequence and the known
 * publications, and it is not held during repository work. Requests that replace the open Mix save
 * it first and go no further if that save fails.
 */
#include "mix/documents/SolvaranMixDocumentWorker.h"

namespace
{
    using Type = SolvaranMixDocumentWorker::RequestType;

    // Joins warnings line by line, because one request can gather them from both the save before
    // it and the change itself.
    void appendWarning (juce::String& warning, const juce::String& more)
    {
        if (more.isEmpty())
            return;

        warning = warning.isEmpty() ? more : warning + "\n" + more;
    }

    // These requests bring along the open Mix's history, which post must bring up to date with the
    // latest publication before it is written.
    bool carriesOpenHistory (Type type)
    {
        return type == Type::save || type == Type::switchMix || type == Type::create || type == Type::duplicate
            || type == Type::rename || type == Type::import || type == Type::takeBackKept;
    }
}

SolvaranMixDocumentWorker::SolvaranMixDocumentWorker (const juce::File& folder)
    : repository (folder)
{
}

SolvaranMixDocumentWorker::~SolvaranMixDocumentWorker()
{
    stop();
}

void SolvaranMixDocumentWorker::start (const SolvaranMixDocument::Settings& settings)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // A second start does nothing, and neither does a start after stop: the stop flag is not
    // cleared again.
    if (thread.joinable() || stopRequested)
        return;

    thread = std::thread ([this, settings] { run (settings); });
}

void SolvaranMixDocumentWorker::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Set under the mutex, so the change cannot fall between the worker's test of its wait
        // condition and its going to sleep, where the notification would be lost.
        stopRequested = true;
    }

    wakeUp.notify_all();

    // A thread cannot join itself, so a stop called on the worker's own thread only sets the flag.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

juce::int64 SolvaranMixDocumentWorker::post (Request request)
{
    const std::lock_guard<std::mutex> lock (mutex);

    // Returns 0 for a request that was not queued; such a request gets no response.
    if (! thread.joinable() || stopRequested)
        return 0;

    // A caller's history may have been taken before a publication was reported. The last known
    // publication is remembered here as soon as its update is posted and put into later histories
    // of that Mix, so that a save does not write the older state over it.
    auto known = std::find_if (knownPublications.begin(), knownPublications.end(),
                               [&request] (const KnownPublication& k) { return k.mixId == request.mixId; });

    if (request.type == Type::publicationUpdate && request.publication.has_value())
    {
        if (known != knownPublications.end())
            known->publication = *request.publication;
        else
            knownPublications.push_back ({ request.mixId, *request.publication });
    }
    else if (request.type == Type::deleteMix)
    {
        if (known != knownPublications.end())
            knownPublications.erase (known);
    }
    else if (carriesOpenHistory (request.type) && known != knownPublications.end())
    {
        request.history.applyPublication (known->publication);
    }

    request.sequence = ++lastSequence;
    // Read before the request is moved into the queue.
    const auto sequence = request.sequence;

    // A waiting save is replaced by a newer one of the same Mix, but only at the end of the queue,
    // so no save jumps over another kind of request. If saves 5 and 6 wait together, only 6 runs
    // and only 6 is answered. A save already taken by the worker is no longer in the queue and is
    // not affected.
    if (request.type == Type::save && ! requests.empty() && requests.back().type == Type::save
        && requests.back().mixId == request.mixId)
        requests.back() = std::move (request);
    else
        requests.push_back (std::move (request));

    wakeUp.notify_one();
    return sequence;
}

SolvaranMixDocumentWorker::Request SolvaranMixDocumentWorker::makeRequest (RequestType type, const juce::String& mixId,
                                                                           SolvaranMixHistory history)
{
    Request request;
    request.type = type;
    request.mixId = mixId;
    request.history = std::move (history);

    // Requests without a history of their own pass an empty one; the reset keeps a history without
    // revisions from travelling on.
    if (request.history.revisions.empty())
        SolvaranMixHistory::reset (request.history);

    return request;
}

juce::int64 SolvaranMixDocumentWorker::postSave (const juce::String& mixId, SolvaranMixHistory history)
{
    return post (makeRequest (Type::save, mixId, std::move (history)));
}

juce::int64 SolvaranMixDocumentWorker::postFinalSave (const juce::String& mixId, SolvaranMixHistory history)
{
    // Marks the save so that a refusal makes process keep the changes aside.
    auto request = makeRequest (Type::save, mixId, std::move (history));
    request.keepAsideIfRefused = true;
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postTakeBackKept (const juce::String& mixId, SolvaranMixHistory history,
                                                         const juce::File& keptFolder)
{
    auto request = makeRequest (Type::takeBackKept, mixId, std::move (history));
    request.file = keptFolder;
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postDropKept (const juce::File& keptFolder)
{
    auto request = makeRequest (Type::dropKept, {}, {});
    request.file = keptFolder;
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postPublicationUpdate (const juce::String& mixId,
                                                              const SolvaranMixDocument::Publication& publication)
{
    auto request = makeRequest (Type::publicationUpdate, mixId, {});
    request.publication = publication;
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postSwitch (const juce::String& mixId, const juce::String& targetMixId,
                                                   SolvaranMixHistory history)
{
    auto request = makeRequest (Type::switchMix, mixId, std::move (history));
    request.targetMixId = targetMixId;
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postCreate (const juce::String& mixId, SolvaranMixHistory history,
                                                   SolvaranMixDocument newDocument)
{
    auto request = makeRequest (Type::create, mixId, std::move (history));
    request.newDocument = std::move (newDocument);
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postDuplicate (const juce::String& mixId, SolvaranMixHistory history,
                                                      SolvaranMixDocument copy)
{
    auto request = makeRequest (Type::duplicate, mixId, std::move (history));
    request.newDocument = std::move (copy);
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postRename (const juce::String& mixId, SolvaranMixHistory history)
{
    return post (makeRequest (Type::rename, mixId, std::move (history)));
}

juce::int64 SolvaranMixDocumentWorker::postDelete (const juce::String& mixId, const SolvaranMixDocument::Settings& settings)
{
    auto request = makeRequest (Type::deleteMix, mixId, {});
    // The settings travel in the otherwise unused document field, from which process hands them to
    // deleteMix.
    request.document.settings = settings;
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postImportFile (const juce::String& mixId, SolvaranMixHistory history,
                                                       const juce::File& file)
{
    auto request = makeRequest (Type::import, mixId, std::move (history));
    request.file = file;
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postImportDocument (const juce::String& mixId, SolvaranMixHistory history,
                                                           SolvaranMixDocument document)
{
    auto request = makeRequest (Type::import, mixId, std::move (history));
    // A filled newDocument is what tells this import from one of a file: process then creates the
    // Mix from it and does not look at the file.
    request.newDocument = std::move (document);
    return post (std::move (request));
}

juce::int64 SolvaranMixDocumentWorker::postExport (SolvaranMixDocument document, const juce::File& file)
{
    // Carries its own document and no Mix id: an export writes the given state and does not save
    // the open Mix.
    auto request = makeRequest (Type::exportMix, {}, {});
    request.document = std::move (document);
    request.file = file;
    return post (std::move (request));
}

std::vector<SolvaranMixDocumentWorker::Response> SolvaranMixDocumentWorker::takeResponses()
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<Response> taken;
    // The swap keeps the lock short and leaves an empty list for the worker to fill.
    taken.swap (responses);
    return taken;
}

void SolvaranMixDocumentWorker::run (SolvaranMixDocument::Settings settings)
{
    // The opening happens before the first request is taken, so the response to it comes ahead of
    // all others. Requests posted meanwhile wait in the queue.
    auto opened = repository.openAtStart (settings);

    {
        Response response;
        fillResponse (response, std::move (opened));
        // Must follow fillResponse, which assigns the refused list, while this call adds to it.
        listKeptMixes (response);

        const std::lock_guard<std::mutex> lock (mutex);

        if (stopRequested)
            return;

        responses.push_back (std::move (response));
    }

    for (;;)
    {
        Request request;

        {
            std::unique_lock<std::mutex> lock (mutex);
            wakeUp.wait (lock, [this] { return ! requests.empty() || stopRequested; });

            // The wait ends for a request or a stop, so an empty queue here means stop. Requests
            // still queued when a stop arrives in this loop are carried out first, which lets a
            // final save reach the disk.
            if (requests.empty())
                return;

            request = std::move (requests.front());
            requests.pop_front();
        }

        auto response = process (request);

        const std::lock_guard<std::mutex> lock (mutex);

        // After a stop the work is still done, but its response is dropped.
        if (! stopRequested)
            responses.push_back (std::move (response));
    }
}

SolvaranMixDocumentWorker::Response SolvaranMixDocumentWorker::process (Request& request)
{
    Response response;
    // Copied first, so that the caller can match the response to its request whatever the outcome.
    response.sequence = request.sequence;
    response.type = request.type;
    response.mixId = request.mixId;
    response.file = request.file;
    response.publication = request.publication;

    // For operations that report an outcome but open no Mix; the others go through fillResponse.
    auto finish = [&response] (const SolvaranMixRepository::Outcome& outcome)
    {
        response.error = outcome.error;
        appendWarning (response.warning, outcome.warning);
    };

    switch (request.type)
    {
        case Type::save:
            finish (repository.saveMix (request.mixId, request.history, {}));

            if (request.keepAsideIfRefused && response.error.isNotEmpty())
                keepAsideAfterRefusal (request, response.error);

            break;

        case Type::takeBackKept:
            if (saveCurrentBeforeChange (request, response))
                fillResponse (response, repository.takeBackKept (request.file));

            // Listed even when the save before it failed, so the response shows what is kept at
            // this moment.
            listKeptMixes (response);
            break;

        case Type::dropKept:
            response.error = repository.dropKept (request.file);
            listKeptMixes (response);
            break;

        case Type::publicationUpdate:
            if (request.publication.has_value())
                finish (repository.updatePublication (request.mixId, *request.publication));
            break;

        case Type::switchMix:
            if (saveCurrentBeforeChange (request, response))
                fillResponse (response, repository.switchTo (request.targetMixId));
            break;

        case Type::create:
        case Type::duplicate:
        case Type::import:
            if (saveCurrentBeforeChange (request, response))
                fillResponse (response, request.newDocument.has_value() ? repository.createMix (*request.newDocument)
                                                                        : repository.importMixFile (request.file));
            break;

        case Type::rename:
            // The rename gets the whole history and needs no separate save before it.
            fillResponse (response, repository.renameRequest (request.mixId, request.history));
            break;

        case Type::deleteMix:
            fillResponse (response, repository.deleteMix (request.mixId, request.document.settings));
            break;

        case Type::exportMix:
            finish (repository.exportMix (request.document, request.file));
            break;

        case Type::none:
        default:
            break;
    }

    return response;
}

bool SolvaranMixDocumentWorker::saveCurrentBeforeChange (const Request& request, Response& response)
{
    // Without an active Mix there is nothing to keep before the change.
    if (request.mixId.isEmpty())
        return true;

    // The request is const here; the copy leaves its history as posted, whatever the save does
    // with its argument.
    auto copy = request.history;
    const auto saved = repository.saveMix (request.mixId, copy, {});
    response.error = saved.error;
    appendWarning (response.warning, saved.warning);
    // False stops the caller's change and leaves the save's error in the response. A warning alone
    // does not stop it.
    return saved.error.isEmpty();
}

void SolvaranMixDocumentWorker::listKeptMixes (Response& response)
{
    response.kept.clear();

    for (auto& kept : repository.findKeptMixes())
    {
        // A kept copy that cannot be read is reported as a refusal and left out of the list on
        // offer.
        if (kept.error.isNotEmpty())
            response.refused.add (SolvaranMixRepository::keptCopyRefusal (kept));
        else
            response.kept.push_back (std::move (kept));
    }
}

void SolvaranMixDocumentWorker::keepAsideAfterRefusal (const Request& request, const juce::String& refusal)
{
    // The window has gone: standard error is the only place left to say what became of the Mix.
    const auto name = request.history.currentDocument().name.quoted();
    juce::String keepError;
    const auto keptAt = repository.keepAside (request.mixId, request.history, keepError);
    // A default File means that keeping aside failed as well; keepError then says why.
    const auto line = keptAt != juce::File()
        ? "The Mix " + name + " could not be saved (" + refusal + "); its changes were kept in "
              + keptAt.getFullPathName() + " and the next start offers them back."
        : "The Mix " + name + " could not be saved (" + refusal + ") and its changes are lost: " + keepError;
    writeConsole (line + "\n", true);
}

void SolvaranMixDocumentWorker::fillResponse (Response& response, SolvaranMixRepository::OpenedMix opened)
{
    // Only these members are moved out; the error, refusals and warning read below are still
    // intact. The error and refusals replace what the response held, while the warning is added to
    // one from the save before.
    response.opened = Opened { std::move (opened.entries), std::move (opened.activeMixId),
                               std::move (opened.document), std::move (opened.history), std::move (opened.historyNotRead) };
    response.error = opened.error;
    response.refused = opened.refused;
    appendWarning (response.warning, opened.warning);
}
