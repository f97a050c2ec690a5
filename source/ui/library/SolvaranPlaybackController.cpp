/*
 * Runs the preview of one track at a time, from a play request to the state that the playback bar
 * shows. A request goes through playTrack() to the loader, timerTick() collects the result, and
 * applyLoadedTrack() hands it to the player. The timer has to keep running: finished loads, failed
 * streams, awaited files and the advance to the next track are all dealt with there. playSource
 * and playRow remember which list the track came from, and playThrough whether the next one may
 * follow. The track's gain and the Mix's gain are kept apart and reach the player as one sum.
 */
#include "ui/library/SolvaranPlaybackController.h"

#include "model/text/SolvaranLibraryPaths.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Without a slash, the whole path comes back.
    juce::String fileNameOf (const juce::String& path)
    {
        return path.fromLastOccurrenceOf ("/", false, false);
    }

    bool sameRate (double a, double b)
    {
        return juce::approximatelyEqual (a, b);
    }

    juce::String durationText (double seconds)
    {
        return SolvaranLibrary::formatDuration (seconds, "0:00");
    }
}

bool SolvaranPlaybackController::MixLevels::isComplete() const noexcept
{
    // An empty Mix is not complete, nor is one whose average or gain is not a finite number; its
    // gain then counts as 0 dB.
    return trackCount > 0 && trackCount == analysedCount && std::isfinite (averageLufs) && std::isfinite (gainDb);
}

SolvaranPlaybackController::SolvaranPlaybackController (Host& h, SolvaranTrackPlayer& p, SolvaranPlaybackLoader& l,
                                                        SolvaranAgentTrackStore& store, Clock c)
    : host (h), player (p), loader (l), agentTracks (store), clock (std::move (c))
{
    // A clock passed in must count in milliseconds too, since its readings are compared with
    // statusPriorityMs and gainCueFadeMs.
    if (clock == nullptr)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
}

juce::String SolvaranPlaybackController::formatSignedDb (double value)
{
    // Only positive values need a sign added: 2 gives "+2.0 dB", -1.5 gives "-1.5 dB" and 0 gives
    // "0.0 dB".
    return (value > 0.0 ? "+" : "") + juce::String (value, 1) + " dB";
}

double SolvaranPlaybackController::recommendedGainDb (const std::optional<SolvaranLibrary::Track>& track)
{
    if (! track.has_value())
        return 0.0;

    const auto& level = track->levelAnalysis;

    // A level measured with another contour is not comparable with referenceLevelDb, so such a
    // track plays unchanged, like one without a valid analysis.
    if (! isValidLevelAnalysis (level) || level.contour != LevelContourType::ecma418)
        return 0.0;

    return gainToTarget (level.distributionLevelDb, referenceLevelDb);
}

void SolvaranPlaybackController::applyPlayerGain()
{
    // Decibel gains add up: a track at +2 in a Mix at -5 plays at -3. This has to be called after
    // either of the two changes.
    player.rampTarget.store (trackGainDb + mixGainDb);
}

//==============================================================================
void SolvaranPlaybackController::playLibraryRow (int row)
{
    const auto& rows = host.getLibraryRows();

    if (row < 0 || row >= (int) rows.size())
        return;

    // A row that cannot play leaves the preview as it was: a failure it keeps still stands once
    // the refusal has faded (a paused track that never played is not "Paused").
    const auto& track = rows[(size_t) row];

    if (track.isSharedCollectionTrack())
    {
        showStatusMessage (noLocalAudioText);
        return;
    }

    // A file back since its row was listed (put back, or its drive attached after the window's
    // looks) plays at once, or in the plug-in once the application lists it again.
    const auto path = track.path;

    // From here on only the copied path is used: findFileAgain() may have the library listed
    // again, and `track` refers into the host's own rows.
    if (host.getAvailability (row) == SolvaranLibrary::Track::Availability::unavailable)
    {
        using FileLook = Host::FileLook;
        const auto look = host.findFileAgain (path);

        if (look == FileLook::missing)
        {
            host.updateLibraryContent();
            showStatusMessage (unavailableText);
            return;
        }

        if (look == FileLook::backOnceListed)
        {
            // playAwaitedFile() picks this up on a later tick. Another play, a pause or a move to
            // a neighbour drops it before then.
            awaitedPlay = path;
            showStatusMessage ("Loading " + fileNameOf (path) + "...");
            return;
        }
    }

    playTrack (path, Source::library, row, 1.0);
}

void SolvaranPlaybackController::startLibraryRow (int row)
{
    const auto& rows = host.getLibraryRows();

    // playLibraryRow() would pause a track that is already playing, so here the preview only takes
    // over the row number and the sound goes on.
    if (row >= 0 && row < (int) rows.size() && playSource == Source::library && isTrackPlayingAtRate (rows[(size_t) row].path, 1.0))
    {
        playRow = row;
        return;
    }

    playLibraryRow (row);
}

void SolvaranPlaybackController::playTrack (const juce::String& path, Source source, int row, double rate)
{
    if (! std::isfinite (rate) || rate <= 0.0)
        return;

    failure.clear();
    reopening.reset();
    reopenTried = false;
    awaitedPlay.reset();
    // Worked out before playSource and playRow are overwritten. Library rows can move when the
    // list changes, so there the row is not compared; in the other lists, the same track on
    // another row counts as a new play.
    const bool sameList = source == playSource && (source == Source::library || row == playRow);
    playSource = source;
    playRow = row;

    trackGainDb = (float) recommendedGainDb (host.findTrack (path));
    applyPlayerGain();

    const auto pending = loader.currentPath();

    // The same track is already on its way, so a repeated click lets that load finish instead of
    // starting it over.
    if (pending.loading && pending.path == path && sameRate (pending.playbackRate, rate))
        return;

    // A second click on the same entry, or a play without a row, pauses or resumes the loaded
    // track. The same track from another Mix row fails this test and is loaded anew.
    if ((row < 0 || sameList) && player.isLoaded() && player.getCurrentPath() == path
        && sameRate (player.getPlaybackRate(), rate))
    {
        // A load of some other track would otherwise arrive on a later tick and replace the one
        // resumed here.
        cancelPendingTrackLoad();
        togglePlayPause();
        return;
    }

    loadTrackForPlayback (path, rate);
}

void SolvaranPlaybackController::loadTrackForPlayback (const juce::String& path, double rate)
{
    playThrough = false;
    player.stop();
    failure.clear();

    SolvaranPlaybackLoader::Request request;
    request.path = path;
    request.playbackRate = rate;
    request.player = &player;

    // With a client connected, the track is asked for by its id, so a path that has no id in the
    // store ends here as a failure.
    if (auto* client = agentTracks.getClient())
    {
        const auto entry = agentTracks.findTrackId (path);

        if (! entry.has_value())
        {
            showFailure (notServedText);
            updatePlaybackBar();
            return;
        }

        request.trackReference = entry->trackId;
        request.agentClient = client;
    }

    loader.requestLoad (std::move (request));
    showStatusMessage ("Loading " + fileNameOf (path) + "...");
    updatePlaybackBar();
}

void SolvaranPlaybackController::applyLoadedTrack (SolvaranPlaybackLoader::Result result)
{
    // Copied first, because load() takes the track by move and the path is still needed for the
    // messages and the comparison below.
    const auto path = result.track.path;
    auto error = result.track.error;

    if (error.isEmpty())
        error = player.load (std::move (result.track), result.playbackRate);

    if (error.isNotEmpty())
    {
        reopening.reset();
        showFailure (error);

        // Only a missing file makes the row unavailable; after any other error the row can still
        // be tried again.
        if (error == missingFileError)
            host.markFileUnavailable (path);
    }
    else if (reopening.has_value() && reopening->path == path)
    {
        // A served track opened anew goes on where it stood, as it was.
        const auto before = *reopening;
        reopening.reset();
        // The position is restored before playback resumes, so a track that failed at 95 seconds
        // does not begin again at 0.
        player.setPositionSeconds (before.seconds);

        if (before.playing)
            resumePlayback();
        else
            showStatusMessage ("Paused " + fileNameOf (path));
    }
    else
    {
        resumePlayback();
    }

    updatePlaybackBar();
}

// Loads, the play button and seeks all start the sound here, so the check for an output and the
// setting of playThrough hold for each of them.
void SolvaranPlaybackController::resumePlayback()
{
    if (! player.isLoaded())
        return;

    // Without an output the transport would stand at 0:00 while the line said "Playing". The
    // failure stays the preview's state after its message has faded: the track never played,
    // so "Paused" would be untrue.
    if (! player.hasOutput())
    {
        playThrough = false;
        showFailure (noOutputReason (host.isApplication()));
        return;
    }

    failure.clear();
    player.play();   // from the start when the stream had finished; the gain stage restarts
    // A track played without a row has no place in a list to go on from, so nothing follows it.
    playThrough = playRow >= 0;
    showStatusMessage ("Playing " + fileNameOf (player.getCurrentPath()));
}

void SolvaranPlaybackController::togglePlayPause()
{
    // A press of play or pause is a newer wish than the file still waited for, which must not cut
    // in later.
    awaitedPlay.reset();

    if (! player.isLoaded())
        return;

    failure.clear();
    reopenTried = false;

    if (player.isPlaying())
    {
        playThrough = false;
        player.pause();   // a second click resumes where it paused
        showStatusMessage ("Paused " + fileNameOf (player.getCurrentPath()));
    }
    else
    {
        resumePlayback();
    }

    updatePlaybackBar();
}

void SolvaranPlaybackController::cancelPendingTrackLoad()
{
    if (loader.currentPath().loading)
        loader.cancel();
}

// Lets go of the file in both places that can hold it, the player and a load under way. Where file
// names ignore case, "A.wav" and "a.wav" count as the same file. The view catches up at the next
// updatePlaybackBar().
void SolvaranPlaybackController::releaseTrackFile (const juce::String& path)
{
    const auto sameFile = [&path] (const juce::String& other)
    {
        return other.isNotEmpty()
            && (juce::File::areFileNamesCaseSensitive() ? other == path : other.equalsIgnoreCase (path));
    };

    if (player.isLoaded() && sameFile (player.getCurrentPath()))
        player.unload();

    if (const auto pending = loader.currentPath(); pending.loading && sameFile (pending.path))
        loader.cancel();
}

void SolvaranPlaybackController::positionMoved (double seconds)
{
    // While a load runs the slider is disabled, and a late movement must not seek in the track
    // that is being replaced.
    if (! view.positionEnabled || ! player.isLoaded())
        return;

    failure.clear();

    reopenTried = false;
    const auto length = player.getLengthSeconds();
    const auto position = juce::jlimit (0.0, juce::jmax (0.0, length), seconds);
    player.setPositionSeconds (position);

    // A seek also starts a paused track, except at the very end: in a track of 180 seconds, 200 is
    // clamped to 180 and playback is not started, since playing a finished stream begins it again.
    if (position < length)
    {
        resumePlayback();
        updatePlaybackBar();
    }
}

//==============================================================================
bool SolvaranPlaybackController::isPlayableRow (int row, const std::vector<int>& rowsOfPlayingTrack)
{
    // The caller must pass a row inside the list. rowsOfPlayingTrack has to be in ascending order
    // for the binary search, which passes over further entries of the playing track.
    const auto& track = host.getLibraryRows()[(size_t) row];

    return ! track.isSharedCollectionTrack()
        && track.path.isNotEmpty()
        && host.getAvailability (row) != SolvaranLibrary::Track::Availability::unavailable
        && ! std::binary_search (rowsOfPlayingTrack.begin(), rowsOfPlayingTrack.end(), row)
        && agentTracks.isTrackAvailable (track.path);
}

// The returned reference points into this one-entry cache and changes with the next call for
// another path.
const juce::String& SolvaranPlaybackController::pathKeyOf (const juce::String& path)
{
    // Asked twice a tick for the playing track: its key is worked out once.
    if (path != keyedPath || keyedPathKey.isEmpty())
    {
        keyedPath = path;
        keyedPathKey = SolvaranLibrary::pathKey (path);
    }

    return keyedPathKey;
}

// Searches from the selected row if that row holds the track, else from its first row going
// forward or its last going back. With the track at rows 3 and 8 and neither selected, Next looks
// from row 4 on and Previous from row 7 down.
int SolvaranPlaybackController::findNeighbourPlayableRow (const juce::String& path, int direction)
{
    if (direction == 0)
        return -1;

    const auto count = (int) host.getLibraryRows().size();
    // The rows of the track, from the listing's index: the window's timer asks this every tick,
    // and working out every row's key to find them held the host's thread at a large library.
    const auto rowsOfTrack = host.getLibraryRowsWithPathKey (pathKeyOf (path));
    auto start = host.getFirstSelectedLibraryRow();

    if (start < 0 || start >= count || ! std::binary_search (rowsOfTrack.begin(), rowsOfTrack.end(), start))
    {
        if (rowsOfTrack.empty())
            return -1;

        start = direction > 0 ? rowsOfTrack.front() : rowsOfTrack.back();
    }

    const auto step = direction > 0 ? 1 : -1;

    // The search stops at either end of the list and does not wrap round.
    for (auto row = start + step; row >= 0 && row < count; row += step)
        if (isPlayableRow (row, rowsOfTrack))
            return row;

    return -1;
}

void SolvaranPlaybackController::navigatePlayback (int direction, Source source)
{
    if (! player.isLoaded() || loader.currentPath().loading || direction == 0)
        return;

    awaitedPlay.reset();
    // playRow counts only within the list it came from; for another list, -1 tells the host that
    // there is no current row.
    const auto current = source == playSource ? playRow : -1;

    if (source != Source::library)
    {
        const auto row = host.findNeighbourPlayableRow (source, current, direction);

        if (row >= 0)
            host.playNeighbourRow (source, row);

        return;
    }

    const auto row = findNeighbourPlayableRow (player.getCurrentPath(), direction);

    if (row < 0)
        return;

    // The selection moves along because the next search starts from it, which matters when a track
    // is listed more than once.
    host.selectLibraryRow (row);
    playLibraryRow (row);
}

// Asks the same questions as navigatePlayback() without acting on them, so that Previous and Next
// are enabled only where a press would find a row. The two must be kept in step.
bool SolvaranPlaybackController::canNavigate (int direction)
{
    if (! player.isLoaded() || direction == 0)
        return false;

    const auto tab = host.getActiveTab();

    if (tab == (int) Source::library)
        return findNeighbourPlayableRow (player.getCurrentPath(), direction) >= 0;

    if (tab == (int) Source::mix || tab == (int) Source::gems)
    {
        const auto source = (Source) tab;
        return host.findNeighbourPlayableRow (source, source == playSource ? playRow : -1, direction) >= 0;
    }

    return false;
}

void SolvaranPlaybackController::autoAdvancePlayback()
{
    // hasFinished() tells a track that ran to its end from one that was paused.
    if (! playThrough || player.isPlaying() || ! player.isLoaded() || ! player.hasFinished())
        return;

    // playThrough stays set while the Mix, or below the Library view, is not ready, so each later
    // tick tries again.
    if (playSource == Source::mix && ! host.isMixReadyForAdvance())
        return;

    if (playSource == Source::library && ! host.isLibraryViewCurrent())
        return;

    // Cleared before the move, so that the end of the list is tried once and not on every tick;
    // resumePlayback() sets it again when the next track starts.
    playThrough = false;
    navigatePlayback (+1, playSource);
}

void SolvaranPlaybackController::timerTick()
{
    // A finished load is taken in first, so the checks below already see the new track.
    if (auto result = loader.takeResult())
        applyLoadedTrack (std::move (*result));

    // A track whose stream has failed would play silence to its end: it is let go, so playing it
    // again opens it anew.
    if (const auto reason = player.getFailure(); reason.isNotEmpty() && ! reopenFailedStream())
    {
        playThrough = false;
        // Once the player is empty, the failure stands as the status in place of "Paused".
        player.unload();
        showFailure (reason);
    }

    playAwaitedFile();
    autoAdvancePlayback();
    updatePlaybackBar();
    updateGainCue();
}

void SolvaranPlaybackController::playAwaitedFile()
{
    if (! awaitedPlay.has_value())
        return;

    const auto listed = host.fileListedBack (*awaitedPlay);

    // No answer yet: the file stays awaited and is asked about again on the next tick.
    if (! listed.has_value())
        return;

    // Taken out as its own copy, since playTrack() resets awaitedPlay while it still needs the
    // path.
    const auto path = *std::exchange (awaitedPlay, std::nullopt);

    if (! *listed)
    {
        host.updateLibraryContent();
        showStatusMessage (unavailableText);
        return;
    }

    // The listing that brought it may have moved its row.
    const auto rows = host.getLibraryRowsWithPathKey (pathKeyOf (path));
    // If the file is no longer in the rows shown, it plays with row -1, and no track follows it.
    playTrack (path, Source::library, rows.empty() ? -1 : rows.front(), 1.0);
}

bool SolvaranPlaybackController::reopenFailedStream()
{
    // The application ends every track session when it restarts; the track is still served, so
    // it is opened in a new session rather than given up. Once until the user acts again, so a
    // stream that keeps failing ends with its reason.
    if (reopenTried || agentTracks.getClient() == nullptr || ! player.isLoaded()
        || ! agentTracks.findTrackId (player.getCurrentPath()).has_value())
        return false;

    // Set before the attempt, so a second failure without a user action in between goes to
    // timerTick() as final.
    reopenTried = true;
    // Position and playing state are read before unload(), while the player still has the track.
    const Reopening before { player.getCurrentPath(), player.getPositionSeconds(), player.isPlaying() };
    const auto rate = player.getPlaybackRate();
    const auto through = playThrough;
    player.unload();
    loadTrackForPlayback (before.path, rate);
    // loadTrackForPlayback() has cleared this, so the earlier value is put back after it.
    playThrough = through;
    // Tells applyLoadedTrack() to restore this position and state when the load for the same path
    // arrives.
    reopening = before;
    return true;
}

//==============================================================================
void SolvaranPlaybackController::updatePlaybackBar()
{
    const auto loaded = player.isLoaded();
    const auto playing = player.isPlaying();
    const auto path = loaded ? player.getCurrentPath() : juce::String();
    const auto loaderIdle = ! loader.currentPath().loading;

    if (loaded)
    {
        // Looked up on each update, so a new analysis of the track changes the gain while it
        // plays.
        const auto gain = (float) recommendedGainDb (host.findTrack (path));

        if (gain != trackGainDb)
        {
            trackGainDb = gain;
            applyPlayerGain();
        }
    }

    // This runs on every tick, so the lists are repainted only when the track or its playing state
    // has changed.
    if (path != lastRepaintPath || playing != lastRepaintPlaying)
    {
        lastRepaintPath = path;
        lastRepaintPlaying = playing;
        host.repaintPlayingState();
    }

    view.playing = playing;

    if (loaded)
    {
        const auto length = player.getLengthSeconds();
        view.positionTooltip = path
                             + "\nRecommended track gain: " + formatSignedDb (trackGainDb)
                             + "\nMix pre-limiter gain: " + formatSignedDb (mixGainDb)
                             + "\nApplied total gain: " + formatSignedDb (trackGainDb + mixGainDb);
        view.position = player.getPositionSeconds();
        view.timeText = durationText (view.position) + " / " + durationText (length);
        // At least 1, so that a track of no length still gives the slider a range.
        view.positionMaximum = juce::jmax (length, 1.0);
    }
    else
    {
        view.positionTooltip.clear();
        view.timeText = "0:00 / 0:00";
        view.position = 0.0;
        view.positionMaximum = 1.0;
    }

    // Each direction on its own: Next on the last playable row would otherwise stay enabled
    // and do nothing.
    view.positionEnabled = view.playEnabled = loaded && loaderIdle;
    // The neighbour search is skipped while nothing can be played, as playEnabled is tested first.
    view.previousEnabled = view.playEnabled && canNavigate (-1);
    view.nextEnabled = view.playEnabled && canNavigate (+1);

    updatePlaybackStatus();
}

juce::String SolvaranPlaybackController::noOutputReason (bool application)
{
    return juce::String (noOutputError)
         + (application ? "; choose one under Options > Audio/MIDI Settings..." : "; choose one in the host's audio settings");
}

// The text lives on in two ways: as a message that loses its priority after statusPriorityMs, and
// in `failure`, which stays until the user plays or seeks again.
void SolvaranPlaybackController::showFailure (const juce::String& reason)
{
    failure = "Playback failed: " + reason;
    failureSuperseded = false;
    showStatusMessage (failure);
}

// The failure is hidden rather than cleared: with `failure` still set, the status does not fall
// back to "Paused" for the loaded track.
void SolvaranPlaybackController::newerMessageShown()
{
    if (failure.isEmpty() || failureSuperseded)
        return;

    failureSuperseded = true;
    updatePlaybackStatus();
}

void SolvaranPlaybackController::showStatusMessage (const juce::String& text)
{
    statusMessage = text;
    statusExpiry = clock() + statusPriorityMs;
    view.message = text;
    // The count lets a reader notice a message even if its text equals the one before.
    ++view.messageCount;
    updatePlaybackStatus();
}

void SolvaranPlaybackController::updatePlaybackStatus()
{
    juce::String playbackText;
    const auto pending = loader.currentPath();

    // A load comes before a failure, and a failure before the state of the player, which may still
    // hold an earlier track.
    if (pending.loading)
        playbackText = "Loading " + fileNameOf (pending.path) + "...";
    else if (failure.isNotEmpty() && ! player.isPlaying())
        playbackText = failureSuperseded ? juce::String() : failure;
    else if (player.isLoaded())
        playbackText = (player.isPlaying() ? "Playing " : "Paused ") + fileNameOf (player.getCurrentPath());

    // A message goes first until it expires. If there is no playback text it also stays
    // afterwards, so the line keeps its last message.
    const auto messageFirst = playbackText.isEmpty() || (statusMessage.isNotEmpty() && clock() < statusExpiry);
    view.statusText = messageFirst ? statusMessage : playbackText;
    view.playbackText = playbackText;
}

//==============================================================================
void SolvaranPlaybackController::updateActiveMix (const MixLevels& levels)
{
    view.targetTooltip = "Active Mix: " + (levels.name.isEmpty() ? juce::String ("Untitled Mix") : levels.name)
                       + "\nSet the K-weighted integrated loudness target saved with this Mix. Track gain "
                         "recommendations stay fixed; only the common pre-limiter gain changes.";
    view.targetEnabled = levels.libraryReady;
    view.targetLufs = levels.targetLufs;

    const auto complete = levels.isComplete();
    // Until every track is analysed, the Mix adds no gain of its own.
    const auto newGain = (float) (complete ? levels.gainDb : 0.0);

    if (newGain != mixGainDb)
    {
        const auto change = (double) newGain - (double) mixGainDb;
        mixGainDb = newGain;
        applyPlayerGain();

        // Compared before lastMixTarget is updated below, so a gain that moved because the target
        // itself moved is not announced. If a changed track list takes the gain from -2 to -3.5 at
        // an unchanged target, the change is -1.5.
        if (levels.targetLufs == lastMixTarget && std::abs (change) >= levelMessageThresholdDb && player.isPlaying())
            showLevelChange (levels, change);
    }

    lastMixTarget = levels.targetLufs;
    updateGainCue();

    view.preLimiterText = complete ? "Pre-limiter " + formatSignedDb (levels.gainDb)
                                   : juce::String ("Pre-limiter ") + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

    // The empty Mix is tested first, as it is incomplete too but has no tracks to rescan.
    if (levels.trackCount <= 0)
        view.preLimiterTooltip = "Add tracks to calculate the active Mix's pre-limiter gain.";
    else if (complete)
        view.preLimiterTooltip = "Current Mix pre-limiter gain: " + formatSignedDb (levels.gainDb)
                               + "\nTarget: " + juce::String (levels.targetLufs, 1) + " LUFS integrated"
                               + "\nGain-adjusted track average: " + juce::String (levels.averageLufs, 1) + " LUFS"
                               + "\nCalculated as an equal-track energy average after each fixed ECMA-relative gain.";
    else
    {
        const auto missing = levels.trackCount - levels.analysedCount;
        view.preLimiterTooltip = "Pre-limiter gain needs ECMA level and K-weighted integrated LUFS for every Mix track. Rescan "
                               + juce::String (missing) + (missing == 1 ? " track" : " tracks") + ".";
    }
}

// The change can also be the Mix's gain falling away: emptying a Mix that stood at -4 dB gives
// "+4.0 dB" with the first reason.
juce::String SolvaranPlaybackController::playbackLevelText (const MixLevels& levels, double changeDb)
{
    auto text = "Playback level " + formatSignedDb (changeDb);

    if (levels.trackCount <= 0)
        text << ": the Mix is empty, so its loudness target no longer applies";
    else if (levels.isComplete())
        text << " to match the Mix target of " << juce::String (levels.targetLufs, 1) << " LUFS";
    else
        text << ": the Mix target applies once every Mix track is analyzed";

    return text;
}

void SolvaranPlaybackController::showLevelChange (const MixLevels& levels, double changeDb)
{
    showStatusMessage (playbackLevelText (levels, changeDb));
    // Only the start is noted; updateActiveMix() works out the alpha right after this call.
    gainCueStart = clock();
}

void SolvaranPlaybackController::startGainCue()
{
    gainCueStart = clock();
    updateGainCue();
}

void SolvaranPlaybackController::updateGainCue()
{
    // The cue fades evenly from 0.3 to 0 and stands at 0.15 halfway through gainCueFadeMs. The
    // clamp keeps it at 0 from then on.
    const auto fade = 1.0 - (clock() - gainCueStart) / gainCueFadeMs;
    view.gainCueAlpha = (float) (0.3 * juce::jlimit (0.0, 1.0, fade));
}

// The track itself plays on, but its row number belonged to the Mix shown before, so it is
// forgotten and no track follows by itself.
void SolvaranPlaybackController::activeMixChanged()
{
    if (playSource == Source::mix)
    {
        playThrough = false;
        playRow = -1;
    }
}

bool SolvaranPlaybackController::isTrackPlaying (const juce::String& path) const
{
    return player.isPlaying() && player.isLoaded() && player.getCurrentPath() == path;
}

bool SolvaranPlaybackController::isTrackPlayingAtRate (const juce::String& path, double rate) const
{
    // The same file at another rate does not count, so startLibraryRow() loads it again at its own
    // speed.
    return isTrackPlaying (path) && sameRate (player.getPlaybackRate(), rate);
}
