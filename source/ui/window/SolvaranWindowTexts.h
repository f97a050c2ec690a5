#pragma once

#include "library/coordinator/SolvaranLibraryCoordinator.h"

#include <functional>
#include <optional>

/**
    The texts of the window's status line and track count, and the status line's timing: a message
    shows for 5000 ms, fades out over the next 2000 ms, and then the playback status returns.
    Plain values and functions; the window uses them on the message thread.
*/
namespace SolvaranWindowTexts
{
    constexpr const char* readyText = "Ready";
    constexpr const char* loadingLibraryText = "Loading library...";
    constexpr const char* connectingText = "Connecting to ZOV Solvaran DJ...";
    constexpr const char* connectedLoadingText = "Connected to ZOV Solvaran DJ; loading Library...";
    constexpr const char* loadingFromAppText = "Loading Library from ZOV Solvaran DJ...";
    constexpr const char* refreshingLibraryText = "Refreshing library...";
    constexpr const char* checkingAvailabilityText = "Checking file availability...";

    /** The texts that only say the library is on its way ("Ready" among them): a listing may
        replace them at once, while any other message keeps its time on the status line. */
    bool isListingProgressText (const juce::String& text);

    /** The message a finished library operation leaves on the status line. Kind 6 with paths and
        kind 7's own follow-up are the window's; this gives their plain texts. */
    juce::String operationResultMessage (const SolvaranLibraryCoordinator::OperationResult& result);

    /** The Mix page's history step a key asks for in the application: undo (false) for Ctrl+Z,
        redo (true) for Ctrl+Shift+Z and Ctrl+Y, letters in either case; nothing for other keys. */
    std::optional<bool> historyStepForKey (int keyCode, bool ctrl, bool shift);

    /** The text with every absolute path in it cut to its file name. A path starts with "/" at
        the text's start or after a blank, "(" or a quote, and runs to the next " (", ": ", "; ",
        quote or line break, or to the end. */
    juce::String withFileNamesForPaths (const juce::String& text);

    /** The message as a line of limited width shows it: whole when it fits, else with its paths
        cut to their file names (withFileNamesForPaths), so that the reason a failure gives after
        a long path ("Could not write <path> (No space left on device)") is read whole; when that
        is still too long, its first and last parts alone (firstAndLastParts), so that a dead
        end's advice is not cut off. */
    juce::String fittedStatusText (const juce::String& text, const std::function<bool (const juce::String&)>& fits);

    /** What the status line says for an agent state that is not a usable snapshot: the client's
        own text, else a text for its connection state. */
    juce::String agentStatusText (bool connected, const juce::String& clientText);
}

/** The status line's message and its fade. Times are milliseconds of any steady clock. The
    message last shown wins, whoever shows it (the window, the Mix and Gems pages, the preview);
    after its fade the playback status follows, or, when nothing is loaded, the idle text: "Ready",
    or while the library is missing, why.

    Running work (a library operation, the analysis queue) sends its progress text on every tick
    of the window's timer. Such a text never covers a message that is still showing or fading: a
    result or a refusal keeps its whole time on the line, and the progress returns after it. Only
    the text that answers the user's own start or stop of the work is shown at once. */
class SolvaranStatusLine
{
public:
    static constexpr double showMilliseconds = 5000.0;
    static constexpr double fadeMilliseconds = 2000.0;

    void show (const juce::String& text, double now);
    /** Shows the text of running work, unless a message other than progress (the listings'
        loading texts count as progress) is still showing or fading. With `userStarted` (the
        work was just started or stopped by the user) it is shown at once. Either way the next
        progress text may replace it. */
    void showProgress (const juce::String& text, double now, bool userStarted = false);
    /** Shows a message that neither expires nor fades. */
    void keep (const juce::String& text);
    /** A problem that stands until it is solved: the line says it whenever no message shows or
        fades, before the playback status and the idle text, and in place of a "Ready" message.
        Empty takes it back. */
    void setStandingText (const juce::String& text) { standingText = text; }
    /** What the line says when no message shows and nothing is loaded; empty means "Ready". */
    void setIdleText (const juce::String& text);

    /** The message while it shows or fades (a message never timed stays), else the standing
        text, else the playback status, else the idle text. */
    juce::String textAt (double now, const juce::String& playbackStatus) const;
    /** A timed message is still showing or fading. */
    bool isShowing (double now) const;
    /** 1 while the message shows, falling to 0 while it fades, 1 again for the playback status.
        A message the line goes on saying once it has timed out (a playback failure that stands,
        with `playbackStatus` as for textAt) does not fade. */
    float alphaAt (double now, const juce::String& playbackStatus = {}) const;
    /** The message last shown, also after it has faded. */
    const juce::String& getMessage() const noexcept { return message; }
    /** How many messages have been shown or kept so far: a message is newer than another when the
        count has grown since that one was shown. */
    std::uint64_t getShownCount() const noexcept    { return shownCount; }

private:
    bool readyUnderStandingText() const;

    juce::String message { SolvaranWindowTexts::readyText };
    juce::String idleText { SolvaranWindowTexts::readyText };
    juce::String standingText;
    double shownAt = 0.0;
    std::uint64_t shownCount = 0;
    bool timed = false;
    bool progress = false;
};
