#include "ui/window/SolvaranWindowTexts.h"

#include <gtest/gtest.h>

using Result = SolvaranLibraryCoordinator::OperationResult;
using Kind = LibraryOperationType;

TEST (WindowTexts, FinishedOperationsLeaveTheirMessage)
{
    const auto result = [] (Kind kind, int count, bool canceled = false, const char* error = "")
    {
        Result r;
        r.type = kind;
        r.count = count;
        r.canceled = canceled;
        r.error = error;
        return r;
    };

    auto rated = result (Kind::setRatings, 2);
    rated.rating = 0;
    auto starred = result (Kind::setRatings, 1);
    starred.rating = 4;
    auto kept = result (Kind::removeTracks, 3);
    kept.keptCount = 1;
    auto bpm = result (Kind::setBpmOverrides, 1);
    bpm.hasUniformBpm = true;
    bpm.uniformBpm = 124.0;
    bpm.subjectText = "a.wav";
    auto gem = result (Kind::setGemRank, 0);
    gem.gem.rank = 0;

    const struct { const char* what; Result result; const char* message; } cases[] = {
        { "removal stopped", result (Kind::removeTracks, 3, true), "Removal stopped after 3 tracks" },
        { "removal canceled at once", result (Kind::removeTracks, 0, true), "Removing tracks canceled" },
        { "failure", result (Kind::exportMetadata, 0, false, "disk full"), "Exporting metadata failed: disk full" },
        { "cleared ratings", rated, "Cleared the personal rating from 2 tracks" },
        { "rating", starred, "Rated 1 track 4 stars" },
        { "removal keeps returned files", kept, "Removed 3 tracks from the library; kept 1 track whose file is available again" },
        { "one corrected BPM", bpm, "Corrected a.wav to 124.0 BPM" },
        { "unranked gem", gem, "Marked gem as unranked" },
        { "cleared gems", result (Kind::clearGems, 1), "Cleared 1 saved Gem" },
        { "nothing unavailable", result (Kind::checkAvailability, 0), "No unavailable files in the library" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaranWindowTexts::operationResultMessage (c.result), c.message) << c.what;
}

TEST (WindowTexts, UndoAndRedoKeys)
{
    const struct { int key; bool ctrl, shift; std::optional<bool> step; } cases[] = {
        { 'z', true, false, false }, { 'Z', true, false, false }, { 'Z', true, true, true }, { 'y', true, false, true },
        { 'Y', true, true, true }, { 'z', false, false, std::nullopt }, { 'x', true, false, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SolvaranWindowTexts::historyStepForKey (c.key, c.ctrl, c.shift), c.step) << (char) c.key << c.ctrl << c.shift;
}

TEST (WindowTexts, StatusLineShowsFadesAndGivesWayToPlayback)
{
    SolvaranStatusLine line;
    EXPECT_EQ (line.textAt (0.0, "Playing"), "Ready");

    line.show ("Saved gem", 1000.0);
    EXPECT_EQ (line.textAt (5999.0, "Playing"), "Saved gem");
    EXPECT_FLOAT_EQ (line.alphaAt (5999.0), 1.0f);
    EXPECT_FLOAT_EQ (line.alphaAt (7000.0), 0.5f);
    EXPECT_EQ (line.textAt (7999.0, "Playing"), "Saved gem");
    EXPECT_EQ (line.textAt (8000.0, "Playing"), "Playing");
    EXPECT_EQ (line.textAt (8000.0, {}), "Ready") << "with nothing loaded the line is not left blank";
    EXPECT_FLOAT_EQ (line.alphaAt (8000.0), 1.0f);
    EXPECT_EQ (line.getMessage(), "Saved gem");
    EXPECT_TRUE (line.isShowing (7999.0));
    EXPECT_FALSE (line.isShowing (8000.0));

    line.keep ("Loading library...");
    EXPECT_FALSE (line.isShowing (0.0)) << "a kept text is no timed message";
    EXPECT_EQ (line.textAt (1.0e9, {}), "Loading library...");
}

// While the library is missing, the line says why instead of "Ready" once its message has gone;
// a loaded track's state still comes first.
TEST (WindowTexts, StatusLineSaysWhyTheLibraryIsMissingWhenIdle)
{
    SolvaranStatusLine line;
    line.setIdleText ("ZOV Solvaran DJ is not running");
    line.show ("Saved gem", 1000.0);
    EXPECT_EQ (line.textAt (5000.0, {}), "Saved gem");
    EXPECT_EQ (line.textAt (1.0e9, {}), "ZOV Solvaran DJ is not running");
    EXPECT_EQ (line.textAt (1.0e9, "Paused a.wav"), "Paused a.wav");

    line.setIdleText ({});
    EXPECT_EQ (line.textAt (1.0e9, {}), "Ready");
}

// A standing problem (edits the store lacks) comes back after every message, and a "Ready" shown
// meanwhile, before or after the problem arose, never says otherwise.
TEST (WindowTexts, AStandingProblemIsNeverCoveredByReady)
{
    SolvaranStatusLine line;
    line.show ("Ready", 1000.0);
    line.setStandingText ("Changes to this Mix are not saved: disk full");
    EXPECT_EQ (line.textAt (1001.0, {}), "Changes to this Mix are not saved: disk full");
    EXPECT_FLOAT_EQ (line.alphaAt (7000.0), 1.0f);

    line.show ("Saved gem", 2000.0);
    EXPECT_EQ (line.textAt (2001.0, {}), "Saved gem");
    EXPECT_EQ (line.textAt (1.0e9, "Playing"), "Changes to this Mix are not saved: disk full");

    line.show ("Ready", 3000.0);
    EXPECT_EQ (line.textAt (3001.0, "Playing"), "Changes to this Mix are not saved: disk full");

    line.setStandingText ({});
    EXPECT_EQ (line.textAt (3001.0, "Playing"), "Ready");
    EXPECT_EQ (line.textAt (1.0e9, {}), "Ready");
}

TEST (WindowTexts, OnlyTheListingsOwnProgressTextsGiveWayToALaterListing)
{
    for (const auto* text : { "Ready", "Loading library...", "Refreshing library...", "Checking file availability...",
                              "Connected to ZOV Solvaran DJ; loading Library..." })
        EXPECT_TRUE (SolvaranWindowTexts::isListingProgressText (text)) << text;

    for (const auto* text : { "Renamed a.wav to b.wav", "Rated 1 track 3 stars", "Selected a.wav in the library", "Playing a.wav", "" })
        EXPECT_FALSE (SolvaranWindowTexts::isListingProgressText (text)) << text;
}

// Running work sends its progress on every tick; it takes the line only from other progress, from
// the listings' loading texts and from messages whose time is over, or at once when the user has
// just started or stopped the work.
TEST (WindowTexts, ProgressWaitsForAMessageStillOnTheLine)
{
    const struct
    {
        const char* before;
        bool beforeIsProgress;
        double at;              // ms after the earlier text was shown
        bool userStarted;
        const char* shown;
    } cases[] = {
        { "Rated 1 track 5 stars",    false, 100.0,  false, "Rated 1 track 5 stars" },
        { "Rated 1 track 5 stars",    false, 6999.0, false, "Rated 1 track 5 stars" },   // still fading
        { "Rated 1 track 5 stars",    false, 7000.0, false, "Analyzing 2..." },
        { "Rated 1 track 5 stars",    false, 100.0,  true,  "Analyzing 2..." },
        { "Analyzing 1...",           true,  100.0,  false, "Analyzing 2..." },
        { "Checking file availability...", false, 100.0, false, "Analyzing 2..." },
        { "Ready",                    false, 100.0,  false, "Analyzing 2..." },
    };

    for (const auto& c : cases)
    {
        SolvaranStatusLine line;

        if (c.beforeIsProgress)
            line.showProgress (c.before, 1000.0);
        else
            line.show (c.before, 1000.0);

        line.showProgress ("Analyzing 2...", 1000.0 + c.at, c.userStarted);
        EXPECT_EQ (line.textAt (1000.0 + c.at, {}), juce::String (c.shown)) << c.before << " at " << c.at;
    }

    // Progress never covers a later message; the message covers it at once.
    SolvaranStatusLine line;
    line.showProgress ("Analyzing 1...", 0.0);
    line.show ("Renaming file failed: A file named b.wav already exists in this folder", 50.0);
    line.showProgress ("Analyzing 1...", 150.0);
    EXPECT_EQ (line.getMessage(), "Renaming file failed: A file named b.wav already exists in this folder");
}

// A dead end too long for the status line keeps its reason and its advice, dropping what was kept
// in between (the tooltip holds the whole); a message of two parts is left to the label.
TEST (WindowTexts, ALongDeadEndKeepsItsReasonAndItsAdvice)
{
    const juce::String deadEnd ("Dead end: No compatible route from track 3 | Mix remains 3 of 10 tracks | unlock a boundary "
                                "track or use Generate Tracklist to let locked sequences move");
    const auto fitsShort = [] (const juce::String& text) { return text.length() <= 140; };

    EXPECT_EQ (SolvaranWindowTexts::fittedStatusText (deadEnd, fitsShort),
               "Dead end: No compatible route from track 3 | unlock a boundary track or use Generate Tracklist to let locked sequences move");
    EXPECT_EQ (SolvaranWindowTexts::fittedStatusText (deadEnd, [] (const juce::String&) { return true; }), deadEnd);
    EXPECT_EQ (SolvaranWindowTexts::fittedStatusText ("Exported a | b", [] (const juce::String&) { return false; }), "Exported a | b");
}

// A message too long for the status line keeps its reason in view: its paths give way to their
// file names, while a message that fits is shown as it is.
TEST (WindowTexts, ALongMessageShowsItsReasonWithFileNamesForItsPaths)
{
    const struct
    {
        const char* message;
        const char* shortened;
    } cases[] = {
        { "Could not write /home/dj/.local/share/ZOV Solvaran DJ/mix-history/9d87/a1b2.sdjmix (No space left on device)",
          "Could not write a1b2.sdjmix (No space left on device)" },
        { "Could not write the playlist: /media/usb stick/Sets/late night.m3u (Permission denied)",
          "Could not write the playlist: late night.m3u (Permission denied)" },
        { "Could not update \"/home/dj/Music/a.flac\"; kept \"/home/dj/Music/b.flac\"",
          "Could not update \"a.flac\"; kept \"b.flac\"" },
        { "/tmp/x.json: damaged\nsee /tmp/y.json", "x.json: damaged\nsee y.json" },
        { "Tempo 1/2 and AC/DC (no paths)", "Tempo 1/2 and AC/DC (no paths)" },
        { "Saved to /", "Saved to /" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        EXPECT_EQ (SolvaranWindowTexts::withFileNamesForPaths (c.message), c.shortened);
        EXPECT_EQ (SolvaranWindowTexts::fittedStatusText (c.message, [] (const juce::String& text) { return text.length() <= 60; }),
                   juce::String (c.message).length() <= 60 ? juce::String (c.message) : juce::String (c.shortened));
    }
}
