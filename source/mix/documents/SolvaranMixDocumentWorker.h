#pragma once

#include "mix/documents/SolvaranMixRepository.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

/**
    The thread that owns the named-Mix store and runs queued document requests one at a time, so
    the message thread never waits for the disk.

    Kept copies: the start's answer lists the Mixes kept aside because the store refused them at
    an earlier close (SolvaranMixRepository::KeptMix); requests take one back or drop it.

    Lifecycle: construction starts no thread and every post is refused (the plug-in never starts
    one). start() runs the start sequence on a new thread and delivers its answer as the response
    with sequence 0; posts then queue requests, answered in queue order by responses that
    takeResponses() collects. stop() (also run by the destructor) refuses later posts, lets the
    thread finish every queued request (their responses are dropped) and joins it, so the owner's
    destruction waits for queued writes.

    A save posted while the request at the back of the queue is a save of the same Mix replaces
    that waiting save (which then never runs and is never answered). After a publication update is
    posted for a Mix, later saves and Mix changes posted for it carry that association in every
    revision, until a delete of the Mix is posted.

    Threads: post*, start, stop and takeResponses on the message thread (or a test's own thread).
    `mutex` guards `requests`, `responses`, `knownPublications`, `lastSequence` and
    `stopRequested`; it is never held while a request runs. Only the worker thread touches
    `repository` once the thread runs; requests and responses cross by copy.
*/
class SolvaranMixDocumentWorker
{
public:
    enum class RequestType : std::int32_t
    {
        none = 0,
        save = 1,
        publicationUpdate = 2,
        switchMix = 3,
        create = 4,
        duplicate = 5,
        rename = 6,
        deleteMix = 7,
        import = 8,
        exportMix = 9,
        takeBackKept = 10,
        dropKept = 11
    };

    struct Request
    {
        juce::int64 sequence = 0;
        RequestType type = RequestType::none;
        juce::String mixId;                 // the open Mix; the Mix to publish or delete; empty for export
        juce::String targetMixId;           // the Mix to switch to
        SolvaranMixHistory history;         // the open Mix's history for save, switch, create, duplicate, rename, import
        SolvaranMixDocument document;       // the export; for delete the settings of a replacement Mix
        std::optional<SolvaranMixDocument::Publication> publication;
        std::optional<SolvaranMixDocument> newDocument;
        juce::File file;                    // import, export; the kept copy to take back or drop
        /** A save that the store refuses keeps the Mix aside (the save as the page closes). */
        bool keepAsideIfRefused = false;
    };

    /** The part of SolvaranMixRepository::OpenedMix a response carries. */
    struct Opened
    {
        std::vector<SolvaranMixRepository::CatalogEntry> entries;
        juce::String activeMixId;
        SolvaranMixDocument document;
        SolvaranMixHistory history;
        juce::String historyNotRead;        // why the Mix's stored undo history was not read (OpenedMix)
    };

    struct Response
    {
        juce::int64 sequence = 0;           // 0 for the start response
        RequestType type = RequestType::none;
        juce::String mixId;
        juce::String error;
        juce::String warning;
        juce::StringArray refused;          // the start's: why each stored Mix could not be opened
        std::optional<SolvaranMixDocument::Publication> publication;
        std::optional<Opened> opened;       // after the start and Mix changes that ran
        juce::File file;
        /** The start's, and after a kept copy was taken back or dropped: the kept copies that can
            be read, oldest first (those that cannot are in `refused`). */
        std::vector<SolvaranMixRepository::KeptMix> kept;
    };

    struct KnownPublication
    {
        juce::String mixId;
        SolvaranMixDocument::Publication publication;
    };

    /** An empty folder argument stands for the application data folder. */
    explicit SolvaranMixDocumentWorker (const juce::File& folder = {});
    ~SolvaranMixDocumentWorker();

    SolvaranMixDocumentWorker (const SolvaranMixDocumentWorker&) = delete;
    SolvaranMixDocumentWorker& operator= (const SolvaranMixDocumentWorker&) = delete;

    /** Starts the thread once, with the settings of a first Mix; a second call does nothing. */
    void start (const SolvaranMixDocument::Settings& settings);
    /** Refuses later posts, runs the queued requests and joins the thread. */
    void stop();

    /** Queues the request and returns its sequence number (from 1); 0 when the worker was never
        started or is stopping. */
    juce::int64 post (Request request);

    juce::int64 postSave (const juce::String& mixId, SolvaranMixHistory history);
    /** The save as the page closes: when the store refuses it, the Mix is kept aside for the next
        start, and what became of it is written to standard error (no one reads the answer). */
    juce::int64 postFinalSave (const juce::String& mixId, SolvaranMixHistory history);
    /** Saves the open Mix, then takes the kept copy back as its Mix (it opens). */
    juce::int64 postTakeBackKept (const juce::String& mixId, SolvaranMixHistory history, const juce::File& keptFolder);
    juce::int64 postDropKept (const juce::File& keptFolder);
    juce::int64 postPublicationUpdate (const juce::String& mixId, const SolvaranMixDocument::Publication& publication);
    juce::int64 postSwitch (const juce::String& mixId, const juce::String& targetMixId, SolvaranMixHistory history);
    juce::int64 postCreate (const juce::String& mixId, SolvaranMixHistory history, SolvaranMixDocument newDocument);
    juce::int64 postDuplicate (const juce::String& mixId, SolvaranMixHistory history, SolvaranMixDocument copy);
    juce::int64 postRename (const juce::String& mixId, SolvaranMixHistory history);
    juce::int64 postDelete (const juce::String& mixId, const SolvaranMixDocument::Settings& settings);
    juce::int64 postImportFile (const juce::String& mixId, SolvaranMixHistory history, const juce::File& file);
    juce::int64 postImportDocument (const juce::String& mixId, SolvaranMixHistory history, SolvaranMixDocument document);
    juce::int64 postExport (SolvaranMixDocument document, const juce::File& file);

    /** Every response produced since the last call, oldest first. */
    std::vector<Response> takeResponses();

    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::deque<Request> requests;
    std::vector<Response> responses;
    std::vector<KnownPublication> knownPublications;
    juce::int64 lastSequence = 0;
    bool stopRequested = false;
    SolvaranMixRepository repository;
    std::thread thread;

private:
    /** A request of the type for the Mix, carrying the history (a fresh one when none is given). */
    static Request makeRequest (RequestType type, const juce::String& mixId, SolvaranMixHistory history);
    void run (SolvaranMixDocument::Settings settings);
    Response process (Request& request);
    bool saveCurrentBeforeChange (const Request& request, Response& response);
    static void fillResponse (Response& response, SolvaranMixRepository::OpenedMix opened);
    /** The kept copies into the response: readable ones in `kept`, the others as refusals. */
    void listKeptMixes (Response& response);
    void keepAsideAfterRefusal (const Request& request, const juce::String& refusal);
};
