#pragma once

#include "audio/SolvaranPlaybackLoader.h"
#include "ui/library/SolvaranAgentTrackStore.h"

#include <vector>

/**
    Track preview from the window's pages: what plays, from which list and row, at which gain, the
    status line that alternates between timed messages and the playing state, the load through
    the playback loader, navigation to the neighbouring playable row and the automatic advance
    when a track ends. Draws nothing: the playback bar shows `controls()` and forwards its
    buttons and sliders here; the window's 10 Hz timer calls timerTick().

    Gain: every track gets the gain that brings its ECMA-418 distribution level to the fixed
    reference of -14 (gainToTarget), so recommendations never move; the active Mix adds one common
    pre-limiter gain. The player applies their sum.

    Lists: 0 the Library (rows held by the Host), 1 the Mix page, 2 the Gems page; the Mix and Gems
    pages answer their own neighbour questions through the Host.

    Threads: the message thread. The loader's state is read under its own lock; the player's
    gain target is an atomic the audio thread reads. The loader must be shut down (by its owner)
    before the player, the agent store and this object go.
*/
class SolvaranPlaybackController
{
public:
    enum class Source : std::int32_t { library = 0, mix = 1, gems = 2 };

    static constexpr double statusPriorityMs = 5000.0;
    static constexpr double gainCueFadeMs = 2000.0;
    static constexpr double referenceLevelDb = -14.0;
    static constexpr double levelMessageThresholdDb = 0.5;

    static constexpr const char* noLocalAudioText = "This shared track has metadata for planning, but no local audio file";
    static constexpr const char* unavailableText = "Audio file is unavailable";
    static constexpr const char* notServedText = "Track audio is not available through ZOV Solvaran DJ";
    static constexpr const char* missingFileError = "Audio file does not exist";
    static constexpr const char* noOutputError = "No audio output device is available";

    /** Why nothing can play without an output, and where the user chooses one: the application's
        Options menu, or the host that runs the plug-in. */
    static juce::String noOutputReason (bool application);

    /** The active Mix's loudness summary (the Mix page's level summary). */
    struct MixLevels
    {
        juce::String name;
        double targetLufs = -14.0;
        int trackCount = 0;
        int analysedCount = 0;              // tracks with an ECMA-418 level and a K-weighted loudness
        double averageLufs = 0.0;           // gain-adjusted track average
        double gainDb = 0.0;                // pre-limiter gain
        bool libraryReady = true;           // the Mix page has its library and is not generating

        bool isComplete() const noexcept;
    };

    /** The window, as the preview uses it. */
    struct Host
    {
        virtual ~Host() = default;

        // The Library page's rows and selection.
        virtual const std::vector<SolvaranLibrary::Track>& getLibraryRows() = 0;
        /** The Library rows whose track's path has the path key, first to last, looked up in an
            index of the listing rather than found by working out every row's key. */
        virtual std::vector<int> getLibraryRowsWithPathKey (const juce::String& key) = 0;
        virtual SolvaranLibrary::Track::Availability getAvailability (int row) = 0;
        virtual int getFirstSelectedLibraryRow() = 0;
        /** Selects only this row and scrolls to it. */
        virtual void selectLibraryRow (int row) = 0;
        /** The listing on screen is the newest one asked for. */
        virtual bool isLibraryViewCurrent() = 0;
        /** Marks the rows of a missing file unavailable and asks for a new listing. */
        virtual void markFileUnavailable (const juce::String& path) = 0;
        /** What one more look at the file of a row shown unavailable found. */
        enum class FileLook
        {
            missing,          ///< still not there; nothing changed
            back,             ///< there: it plays now
            backOnceListed    ///< there, but it plays once a library listing it is in (fileListedBack)
        };

        /** Looks once more for the file of a row shown unavailable (one look at one file, never
            a reading of the whole library): when it is there, its rows show it available and the
            library takes that one track back. In the plug-in the application serves only what
            its library lists available, so it is asked for its library again: backOnceListed. */
        virtual FileLook findFileAgain (const juce::String& path) = 0;
        /** For a file found backOnceListed: none while the library asked for has not been listed;
            then whether it lists the file available (false too when the link went down). */
        virtual std::optional<bool> fileListedBack (const juce::String& path) { juce::ignoreUnused (path); return true; }
        /** The content changed (availability of a row). */
        virtual void updateLibraryContent() = 0;

        /** The track of a path as the Mix page's library knows it, for its gain; none: 0 dB. */
        virtual std::optional<SolvaranLibrary::Track> findTrack (const juce::String& path) = 0;

        /** Repaints the lists whose play buttons show the playing state. */
        virtual void repaintPlayingState() = 0;

        /** The tab the user looks at (0 Library, 1 Mix, 2 Gems, others). */
        virtual int getActiveTab() = 0;

        // The Mix and Gems pages (source 1 and 2): their neighbour row and its audition.
        virtual int findNeighbourPlayableRow (Source source, int row, int direction) { return -1; }
        virtual void playNeighbourRow (Source source, int row) {}
        virtual bool isMixReadyForAdvance() { return true; }

        /** The window runs in the application, which chooses its own audio device; the plug-in
            plays through its host's. */
        virtual bool isApplication() { return false; }
    };

    /** What the playback bar shows. */
    struct Controls
    {
        juce::String statusText;
        /** The playback's own state alone: "Loading ...", "Playing ..." or "Paused ...", the
            failure of the last playback action while nothing plays, or empty. */
        juce::String playbackText;
        /** The last timed message and how many have been shown, so that the window's status line,
            which other pages write too, can take each one as it comes. */
        juce::String message;
        std::uint64_t messageCount = 0;
        juce::String timeText { "0:00 / 0:00" };
        juce::String positionTooltip;
        double positionMaximum = 1.0;
        double position = 0.0;
        bool positionEnabled = false;
        bool playEnabled = false;
        bool playing = false;
        bool previousEnabled = false;
        bool nextEnabled = false;

        juce::String targetTooltip;
        double targetLufs = -14.0;
        bool targetEnabled = false;
        juce::String preLimiterText;
        juce::String preLimiterTooltip;
        float gainCueAlpha = 0.0f;          // the pre-limiter label's flash, 0.3 fading to 0
    };

    /** The clock in milliseconds (juce::Time::getMillisecondCounterHiRes in the product). */
    using Clock = std::function<double()>;

    SolvaranPlaybackController (Host& host, SolvaranTrackPlayer& player, SolvaranPlaybackLoader& loader,
                                SolvaranAgentTrackStore& agentTracks, Clock clock = {});

    /** "+" for a positive value, one decimal, " dB". */
    static juce::String formatSignedDb (double value);

    /** The recommended gain of a track: to the reference from a valid ECMA-418 level, else 0. */
    static double recommendedGainDb (const std::optional<SolvaranLibrary::Track>& track);

    void playTrack (const juce::String& path, Source source, int row, double rate);
    /** A Library row's play button: plays the row, or pauses and resumes it when it is loaded. */
    void playLibraryRow (int row);
    /** A double click on a Library row: the row plays, also when it is the one already playing,
        which its play button would pause; a paused row plays on. */
    void startLibraryRow (int row);
    void loadTrackForPlayback (const juce::String& path, double rate);
    void applyLoadedTrack (SolvaranPlaybackLoader::Result result);
    void resumePlayback();
    void togglePlayPause();
    void navigatePlayback (int direction, Source source);
    void autoAdvancePlayback();
    void updatePlaybackBar();
    void showStatusMessage (const juce::String& text);
    void cancelPendingTrackLoad();
    /** Lets go of a file that is about to be renamed or removed. */
    void releaseTrackFile (const juce::String& path);
    /** The position slider moved by the user (seconds). */
    void positionMoved (double seconds);

    /** The Mix's name, target and level summary changed (or the timer polls them). */
    void updateActiveMix (const MixLevels& levels);
    /** "Playback level " and the signed change, then what the change follows from the summary. */
    static juce::String playbackLevelText (const MixLevels& levels, double changeDb);
    /** Flashes the pre-limiter label at once; it fades over gainCueFadeMs. */
    void startGainCue();

    /** The window showed a message of its own after the preview's last one. A failure the preview
        keeps as its state gives way to it, so that the line does not go back to the older failure
        once the newer message has faded; until then the failure stays readable there. */
    void newerMessageShown();

    /** The active Mix was replaced: a Mix preview no longer advances. */
    void activeMixChanged();

    /** One tick of the window's timer: takes a finished load, lets go of a loaded track that
        can no longer play (SolvaranTrackPlayer::getFailure) with "Playback failed: " and the
        reason, advances, updates the bar. A track served by the application whose stream failed
        (the application restarted and ended its sessions) is first opened anew, once until the
        user's next playback action, at its position and playing or paused as it was. */
    void timerTick();

    bool isTrackPlaying (const juce::String& path) const;
    bool isTrackPlayingAtRate (const juce::String& path, double rate) const;
    int findNeighbourPlayableRow (const juce::String& path, int direction);
    bool canNavigate (int direction);

    const Controls& controls() const noexcept { return view; }
    Source getPlaySource() const noexcept     { return playSource; }
    int getPlayRow() const noexcept           { return playRow; }
    bool isPlayingThrough() const noexcept    { return playThrough; }
    float getTrackGainDb() const noexcept     { return trackGainDb; }
    float getMixGainDb() const noexcept       { return mixGainDb; }

private:
    void applyPlayerGain();
    void showFailure (const juce::String& reason);
    void updatePlaybackStatus();
    void updateGainCue();
    void showLevelChange (const MixLevels& levels, double changeDb);
    /** A neighbour candidate: a local track with a path whose file is there, served (in the
        plug-in), and not one of the rows of the track playing. */
    bool isPlayableRow (int row, const std::vector<int>& rowsOfPlayingTrack);
    const juce::String& pathKeyOf (const juce::String& path);

    Host& host;
    SolvaranTrackPlayer& player;
    SolvaranPlaybackLoader& loader;
    SolvaranAgentTrackStore& agentTracks;
    Clock clock;

    Source playSource = Source::library;
    int playRow = -1;
    bool playThrough = false;
    float trackGainDb = 0.0f;
    float mixGainDb = 0.0f;
    double lastMixTarget = -14.0;
    double gainCueStart = -1.0e9;
    juce::String statusMessage;
    double statusExpiry = 0.0;
    /** "Playback failed: " and why the last preview stopped or could not start. It stays the
        preview's state while nothing plays or loads, so the reason is still there to read after
        its message has faded, until the next playback action. */
    juce::String failure;
    bool failureSuperseded = false;     // a newer message of the window was shown after it
    juce::String lastRepaintPath;
    bool lastRepaintPlaying = false;
    juce::String keyedPath, keyedPathKey;   // the last path whose key was asked for, and its key

    /** A served track opened anew after its stream failed: where it stood and whether it played. */
    struct Reopening
    {
        juce::String path;
        double seconds = 0.0;
        bool playing = false;
    };
    std::optional<Reopening> reopening;
    /** A Library row's file found back that plays once the library listing it is in
        (Host::FileLook::backOnceListed); any other playback action drops it. */
    std::optional<juce::String> awaitedPlay;
    void playAwaitedFile();
    bool reopenTried = false;   // since the user's last playback action
    bool reopenFailedStream();

    Controls view;
};
