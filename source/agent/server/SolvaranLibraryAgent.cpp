#include "agent/server/SolvaranLibraryAgent.h"

#include "library/catalog/SolvaranLibrarySnapshot.h"
#include "library/catalog/SolvaranStretches.h"
#include "library/database/SolvaranDataFolder.h"
#include "model/text/SolvaranApplicationData.h"

#include <zov_common/utilities/PluginJsonText.h>

using namespace SolvaranLibraryAgentProtocol;

const char* const SolvaranLibraryAgent::listenFailedText = "Could not listen for Solvaran DJ plug-in clients on the local machine";
const char* const SolvaranLibraryAgent::portUnknownText = "Could not determine the Solvaran DJ library agent port";
const char* const SolvaranLibraryAgent::noSourceText = "The Solvaran DJ Library is not available";

juce::String SolvaranLibraryAgent::snapshotTooLargeText (size_t trackCount)
{
    return "The Solvaran DJ Library is too large for the link to the plug-in: it holds "
         + juce::String ((juce::uint64) trackCount) + (trackCount == 1 ? " track" : " tracks");
}

namespace
{
    constexpr const char* logPrefix = "Solvaran DJ library agent: ";
    constexpr size_t servedEntriesPerThread = 4096;

    juce::File resolveDatabaseFile (const juce::File& given)
    {
        return given != juce::File() ? given : getApplicationDataFolder().getChildFile (libraryDatabaseFileName);
    }
}

SolvaranLibraryAgent::SolvaranLibraryAgent (Options options)
    : databaseFile (resolveDatabaseFile (options.databaseFile)),
      source (std::move (options.source)),
      showLibraryHandler (std::move (options.showLibraryHandler)),
      clientsChangedHandler (std::move (options.clientsChangedHandler)),
      lookedElsewhereHandler (std::move (options.lookedElsewhereHandler)),
      maxSnapshotBytes (juce::jmin (options.maxSnapshotBytes, SolvaranAgentSocketConnection::maxLargeMessageBytes))
{
    if (! options.serverEnabled)
        return;

    server = std::make_unique<SolvaranLibraryAgentServer> (static_cast<SolvaranLibraryAgentConnection::Host&> (*this),
                                                           options.limits);

    if (! server->beginWaitingForSocket (options.port, listenAddress))
    {
        errorText = listenFailedText;
        server.reset();
        return;
    }

    const auto port = server->getBoundPort();

    if (port <= 0)
    {
        errorText = portUnknownText;
        server.reset();
        return;
    }

    boundPort = port;
    worker = std::thread ([this] { workerLoop(); });
}

SolvaranLibraryAgent::~SolvaranLibraryAgent()
{
    if (server != nullptr)
        server->stop();

    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        queue.clear();
        latestRequestIds.clear();
        flagBuildIfSuperseded();
        wakeWorker.notify_all();
    }

    if (worker.joinable())
        worker.join();

    server.reset();
}

//==============================================================================
void SolvaranLibraryAgent::clientConnectionChanged()
{
    if (clientsChangedHandler)
        clientsChangedHandler();
}

void SolvaranLibraryAgent::showLibraryRequested()
{
    if (showLibraryHandler)
        showLibraryHandler();
}

void SolvaranLibraryAgent::snapshotRequested (Endpoint endpoint, const Query& query)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (stopping)
        return;

    latestRequestIds[endpoint] = query.requestId;

    // Each client keeps at most one queued request, always its newest, in its first place.
    const auto queued = std::find_if (queue.begin(), queue.end(), [&] (const Request& r) { return r.endpoint == endpoint; });

    if (queued != queue.end())
        queued->query = query;
    else
        queue.push_back ({ endpoint, query });

    flagBuildIfSuperseded();
    wakeWorker.notify_all();
}

void SolvaranLibraryAgent::endpointClosed (Endpoint endpoint)
{
    std::lock_guard<std::mutex> lock (mutex);
    latestRequestIds.erase (endpoint);
    queue.erase (std::remove_if (queue.begin(), queue.end(), [&] (const Request& r) { return r.endpoint == endpoint; }),
                 queue.end());
    flagBuildIfSuperseded();
}

bool SolvaranLibraryAgent::isSuperseded (const Request& request)
{
    std::lock_guard<std::mutex> lock (mutex);
    return isSupersededLocked (request);
}

bool SolvaranLibraryAgent::isSupersededLocked (const Request& request) const
{
    const auto latest = latestRequestIds.find (request.endpoint);
    return stopping || latest == latestRequestIds.end() || latest->second != request.query.requestId;
}

void SolvaranLibraryAgent::flagBuildIfSuperseded()
{
    if (building.has_value() && isSupersededLocked (*building))
        buildSuperseded.store (true, std::memory_order_relaxed);
}

void SolvaranLibraryAgent::workerLoop()
{
    auto nextLook = std::chrono::steady_clock::now();
    std::uint64_t watchStartsSeen = 0;

    for (;;)
    {
        Request request;
        std::uint64_t requestRevision = 0;
        auto haveRequest = false;
        auto look = false;
        auto startAnew = false;

        {
            std::unique_lock<std::mutex> lock (mutex);
            const auto hasRequest = [this] { return stopping || ! queue.empty(); };

            if (watchingElsewhere)
                wakeWorker.wait_until (lock, nextLook, [&] { return hasRequest() || ! watchingElsewhere; });
            else
                wakeWorker.wait (lock, [&] { return hasRequest() || watchingElsewhere; });

            if (stopping)
                return;

            // A look that is due goes before the next snapshot, so a stream of requests cannot
            // put it off for long.
            look = watchingElsewhere && std::chrono::steady_clock::now() >= nextLook;

            if (look)
            {
                startAnew = watchStarts != watchStartsSeen;
                watchStartsSeen = watchStarts;
            }

            if (! look && ! queue.empty())
            {
                request = queue.front();
                queue.pop_front();
                requestRevision = revision;
                haveRequest = true;
            }
        }

        if (look)
        {
            lookForChangesElsewhere (startAnew);
            nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds (changeWatchIntervalMs);
            continue;
        }

        if (! haveRequest || isSuperseded (request))
            continue;

        auto snapshot = createSnapshot (request.endpoint, request.query, requestRevision);

        if (isSuperseded (request))
            continue;

        if (server != nullptr)
            if (auto connection = server->findConnection (request.endpoint))
                sendSnapshot (*connection, std::move (snapshot));
    }
}

void SolvaranLibraryAgent::lookForChangesElsewhere (bool startAnew)
{
    // A watch started anew only takes the current version: what changed while nobody here
    // watched was told by whoever watched then.
    if (startAnew || changeWatch == nullptr)
        changeWatch = std::make_unique<SolvaranLibraryChangeWatch> (databaseFile);

    if (changeWatch->changedElsewhere())
        notifyLibraryChanged();

    if (lookedElsewhereHandler != nullptr)
        lookedElsewhereHandler();
}

void SolvaranLibraryAgent::watchChangesElsewhere (bool shouldWatch)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (shouldWatch && ! watchingElsewhere)
        ++watchStarts;

    watchingElsewhere = shouldWatch;
    wakeWorker.notify_all();
}

Snapshot SolvaranLibraryAgent::createSnapshot (Endpoint endpoint, const Query& query, std::uint64_t snapshotRevision)
{
    Snapshot snapshot;
    snapshot.requestId = query.requestId;
    snapshot.keyModel = query.keyModel;
    snapshot.keyProfile = query.keyProfile;
    snapshot.revision = snapshotRevision;

    if (source == nullptr)
    {
        snapshot.libraryError = noSourceText;
        return snapshot;
    }

    // The listing asks on every row of each of its threads: it reads the flag the request's
    // supersessions raise, where taking the agent mutex each time would make its threads queue
    // on the lock.
    {
        std::lock_guard<std::mutex> lock (mutex);
        building = Request { endpoint, query };
        buildSuperseded.store (isSupersededLocked (*building), std::memory_order_relaxed);
    }

    const auto superseded = [this] { return buildSuperseded.load (std::memory_order_relaxed); };
    auto listing = source->listLibrary (databaseFile, query.keyModel, query.keyProfile, superseded);

    snapshot.libraryError = listing.libraryError;
    snapshot.trackCount = listing.trackCount;

    if (listing.libraryError.isEmpty())
    {
        snapshot.tracks = std::move (listing.tracks);
        snapshot.availability = std::move (listing.availability);
        snapshot.availability.resize (juce::jmin (snapshot.availability.size(), snapshot.tracks.size()));

        // A source that lists without looking at the files leaves the looks to the agent, one per
        // track, by the same rule.
        for (auto i = snapshot.availability.size(); i < snapshot.tracks.size() && ! superseded(); ++i)
            snapshot.availability.push_back (SolvaranLibrary::checkTrackAvailability (snapshot.tracks[i]));
    }

    {
        std::lock_guard<std::mutex> lock (mutex);
        building.reset();
    }

    snapshot.groupsError = listing.groupsError;
    if (listing.groupsError.isEmpty())
        snapshot.groups = std::move (listing.groups);

    snapshot.gemsError = listing.gemsError;
    if (listing.gemsError.isEmpty())
        snapshot.gems = std::move (listing.gems);

    return snapshot;
}

void SolvaranLibraryAgent::sendSnapshot (SolvaranLibraryAgentConnection& connection, Snapshot snapshot)
{
    // Exactly the local files the snapshot lists as available are served: their availability is
    // the one look at the file the listing took, so the files are not looked at again here. The
    // files are named by the paths as listed, before the repair below: a repaired path names no
    // file. Each is served under the identifier the plug-in receives, repaired as it is sent.
    SolvaranLibraryAgentConnection::ServedTracks served;

    if (snapshot.libraryError.isEmpty())
    {
        // Each track's entry is made on its own (its repaired identifier and its file), side by
        // side for a large library, then taken in listing order, so a later track of the same
        // identifier wins as before.
        const auto count = juce::jmin (snapshot.tracks.size(), snapshot.availability.size());
        std::vector<std::pair<juce::String, juce::File>> entries (count);

        SolvaranLibrary::visitInStretches (count, servedEntriesPerThread, [&] (size_t i)
        {
            const auto& track = snapshot.tracks[i];

            if (snapshot.availability[i] == Availability::available && track.portableId.isNotEmpty()
                 && ! track.isSharedCollectionTrack() && juce::File::isAbsolutePath (track.path))
                entries[i] = { repairedUtf8Text (track.portableId), juce::File (track.path) };

            return true;
        });

        served.reserve (count);

        for (auto& [id, file] : entries)
            if (id.isNotEmpty())
                served[std::move (id)] = std::move (file);
    }

    // One record the codec cannot write would otherwise empty the whole message and leave the
    // plug-in waiting for its library for ever.
    for (const auto& note : repairSnapshotForEncoding (snapshot))
        juce::Logger::writeToLog (logPrefix + note);

    connection.setServedTracks (std::move (served));

    if (! connection.isConnected())
        return;

    const auto pieces = encodeSnapshotPieces (snapshot);
    size_t size = 0;

    for (const auto& piece : pieces)
        size += piece.getSize();

    // A snapshot that cannot go out is answered all the same, or the plug-in would wait for its
    // library for ever: the error names the request, and the plug-in shows the text.
    if (pieces.empty() || size > maxSnapshotBytes)
    {
        juce::Logger::writeToLog (logPrefix + (pieces.empty() ? juce::String ("a snapshot could not be encoded and was not sent")
                                                              : "a snapshot of " + juce::String ((juce::int64) size)
                                                                    + " bytes is over the limit of " + juce::String ((juce::int64) maxSnapshotBytes)
                                                                    + " bytes and was not sent"));
        connection.sendMessage (encodeError (snapshot.requestId, snapshotTooLargeText (snapshot.tracks.size())));
        return;
    }

    connection.sendMessage (pieces);
}

void SolvaranLibraryAgent::notifyLibraryChanged()
{
    if (server == nullptr)
        return;

    std::uint64_t newRevision = 0;

    {
        std::lock_guard<std::mutex> lock (mutex);
        newRevision = ++revision;
    }

    server->broadcastLibraryChanged (newRevision);
}

bool SolvaranLibraryAgent::hasConnectedClient() const
{
    return server != nullptr && server->hasConnectedClient();
}

int SolvaranLibraryAgent::getConnectionCount() const
{
    return server != nullptr ? server->getConnectionCount() : 0;
}

int SolvaranLibraryAgent::getOpenSessionCount() const
{
    return server != nullptr ? server->getOpenSessionCount() : 0;
}
