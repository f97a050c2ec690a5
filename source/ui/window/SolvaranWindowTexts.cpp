/*
 * Turns finished library operations, key presses and connection states into the words and answers
 * the window needs, and keeps the status line's one current message with its age. The text
 * functions hold no state; fitting a message cuts its paths first and falls back to its first and
 * last parts. On the status line, showing and keeping write the message and its flags, while the
 * text and alpha queries only read them against a time the caller passes in, so no timer runs
 * here.
 */
#include "ui/window/SolvaranWindowTexts.h"

#include "model/text/SolvaranModelText.h"

namespace
{
    using Kind = LibraryOperationType;

    juce::String tracks (int count)
    {
        return juce::String (count) + (count == 1 ? " track" : " tracks");
    }

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    // A relative path or bare name comes back unchanged, because juce::File expects an absolute
    // path.
    juce::String fileNameOf (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path).getFileName() : path;
    }
}

juce::String SolvaranWindowTexts::operationResultMessage (const SolvaranLibraryCoordinator::OperationResult& result)
{
    const juce::String name = operationLabel (result.type);
    const auto count = result.count;

    // Cancellation is tested before the error, so a result that carries both reads as canceled.
    // Only a track removal that got through at least one track reports its count.
    if (result.canceled)
    {
        if (result.type == Kind::removeTracks && count > 0)
            return "Removal stopped after " + tracks (count);

        return name + " canceled";
    }

    if (result.error.isNotEmpty())
        return name + " failed: " + result.error;

    switch (result.type)
    {
        case Kind::importPublishedCollection:
            return "Imported collection " + quoted (result.collection.name) + " from Mix link with " + tracks (count);
        case Kind::importCollection:
            return "Imported shared collection " + quoted (result.collection.name) + " with " + tracks (count);
        case Kind::exportCollection:
            return "Exported collection " + quoted (result.collection.name) + " with " + tracks (count);
        case Kind::removeSharedCollection:
            return "Removed shared collection " + quoted (result.collection.name);
        case Kind::importMetadata:
            return "Imported " + juce::String (count) + (count == 1 ? " metadata record" : " metadata records");
        case Kind::exportMetadata:
            return "Exported " + juce::String (count) + (count == 1 ? " metadata record" : " metadata records");
        case Kind::checkAvailability:
            return "No unavailable files in the library";
        case Kind::removeTracks:
        {
            auto text = "Removed " + tracks (count) + " from the library";
            // With a count of 3 and 1 kept, the text reads "Removed 3 tracks from the library;
            // kept 1 track whose file is available again".
            const auto kept = result.keptCount;

            if (kept > 0)
                text << "; kept " << kept << (kept == 1 ? " track whose file is available again" : " tracks whose files are available again");

            return text;
        }
        case Kind::renameFile:
            return "Renamed " + fileNameOf (result.paths[0]) + " to " + fileNameOf (result.paths[1]);
        case Kind::moveToGroup:
            return "Moved " + tracks (count) + " to the selected group";
        case Kind::setRatings:
            if (result.rating > 0)
                return "Rated " + juce::String (count) + (count == 1 ? " track " : " tracks ") + formatRatingText (result.rating);

            return "Cleared the personal rating from " + tracks (count);
        case Kind::setBpmOverrides:
            // For a single track, a uniform BPM of exactly 0.0 stands for a removed override.
            // Other values are shown with one decimal, so 127.96 reads "128.0 BPM".
            if (count == 1 && result.hasUniformBpm && result.uniformBpm == 0.0)
                return "Restored the detected BPM for " + result.subjectText + result.detailText;

            if (count == 1 && result.hasUniformBpm)
                return "Corrected " + result.subjectText + " to " + juce::String (result.uniformBpm, 1) + " BPM" + result.detailText;

            return "Updated BPMs for " + result.subjectText + result.detailText;
        case Kind::saveGem:
            return "Saved gem: " + result.gem.sourceFileName + " " + juce::String::charToString ((juce::juce_wchar) 0x2192)
                 + " " + result.gem.destinationFileName;
        case Kind::setGemRank:
            return result.gem.rank > 0 ? "Set gem rank to " + juce::String (result.gem.rank) : juce::String ("Marked gem as unranked");
        case Kind::deleteGem:
            return "Removed saved gem";
        case Kind::clearGems:
            return "Cleared " + juce::String (count) + (count == 1 ? " saved Gem" : " saved Gems");
    }

    // Reached only by a type that no case above returns for; its label alone is the message.
    return name;
}

std::optional<bool> SolvaranWindowTexts::historyStepForKey (int keyCode, bool ctrl, bool shift)
{
    if (! ctrl)
        return std::nullopt;

    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) keyCode);

    // The shift state is itself the answer. Undo is an optional that holds false, so a caller must
    // test whether it has a value before reading it.
    if (letter == 'Z')
        return shift;

    if (letter == 'Y')
        return true;

    return std::nullopt;
}

juce::String SolvaranWindowTexts::withFileNamesForPaths (const juce::String& text)
{
    juce::String shown;
    int position = 0;

    for (;;)
    {
        auto start = text.indexOfChar (position, '/');

        // Skips slashes inside a word, as in "and/or". When no further slash exists the search
        // gives -1, which ends this loop and then the outer one.
        while (start > 0 && juce::String (" (\"'").indexOfChar (text[start - 1]) < 0)
            start = text.indexOfChar (start + 1, '/');

        if (start < 0)
            break;

        auto end = text.length();

        // The nearest stop wins. A blank alone is no stop, so "/music/My Song.wav" is taken whole;
        // "/music/Song (Mix).wav" stops at " (", and the copied rest still makes it "Song
        // (Mix).wav".
        for (const auto* stop : { " (", ": ", "; ", "\"", "'", "\n" })
            if (const auto at = text.indexOf (start, stop); at >= 0)
                end = juce::jmin (end, at);

        const auto path = text.substring (start, end);
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        // A path that ends in a slash has no name after it and is kept whole, so it does not
        // vanish from the message.
        shown << text.substring (position, start) << (name.isNotEmpty() ? name : path);
        position = end;
    }

    return shown + text.substring (position);
}

juce::String SolvaranWindowTexts::fittedStatusText (const juce::String& text, const std::function<bool (const juce::String&)>& fits)
{
    if (fits (text))
        return text;

    const auto shortened = withFileNamesForPaths (text);
    // The last fallback is returned without asking `fits` again.
    return fits (shortened) ? shortened : firstAndLastParts (shortened);
}

juce::String SolvaranWindowTexts::agentStatusText (bool connected, const juce::String& clientText)
{
    if (clientText.isNotEmpty())
        return clientText;

    return connected ? loadingFromAppText : connectingText;
}

bool SolvaranWindowTexts::isListingProgressText (const juce::String& text)
{
    // Only a whole, exact match counts. The two fallback texts of agentStatusText are not in this
    // list, so they hold their time against progress texts.
    for (const auto* progress : { readyText, loadingLibraryText, refreshingLibraryText, checkingAvailabilityText, connectedLoadingText })
        if (text == progress)
            return true;

    return false;
}

//==============================================================================
void SolvaranStatusLine::show (const juce::String& text, double now)
{
    message = text;
    shownAt = now;
    // Grows even when the same text is shown again, so a repeat still counts as a newer message.
    ++shownCount;
    timed = true;
    progress = false;
}

void SolvaranStatusLine::showProgress (const juce::String& text, double now, bool userStarted)
{
    // A result shown at 1000 ms turns progress away until 8000 ms; the refused text is not stored,
    // so a later call must bring it. A kept message is untimed and does not count as showing, so
    // progress replaces it at once.
    if (! userStarted && isShowing (now) && ! progress && ! SolvaranWindowTexts::isListingProgressText (message))
        return;

    show (text, now);
    // Must follow show(), which clears the flag.
    progress = true;
}

void SolvaranStatusLine::keep (const juce::String& text)
{
    message = text;
    ++shownCount;
    timed = false;
    progress = false;
}

juce::String SolvaranStatusLine::textAt (double now, const juce::String& playbackStatus) const
{
    // The initial "Ready" is untimed too, so until another message is shown it stays ahead of the
    // playback status and the idle text.
    if ((! timed || isShowing (now)) && ! readyUnderStandingText())
        return message;

    if (standingText.isNotEmpty())
        return standingText;

    return playbackStatus.isNotEmpty() ? playbackStatus : idleText;
}

void SolvaranStatusLine::setIdleText (const juce::String& text)
{
    idleText = text.isNotEmpty() ? text : juce::String (SolvaranWindowTexts::readyText);
}

// Used by both textAt and alphaAt, so a standing text that takes the place of a timed "Ready" does
// not fade with that message's age.
bool SolvaranStatusLine::readyUnderStandingText() const
{
    // "Ready" says that nothing stands in the way; while a problem stands, the line keeps it.
    return message == SolvaranWindowTexts::readyText && standingText.isNotEmpty();
}

bool SolvaranStatusLine::isShowing (double now) const
{
    // False for a kept message, which is why textAt tests `timed` separately.
    return timed && now - shownAt < showMilliseconds + fadeMilliseconds;
}

float SolvaranStatusLine::alphaAt (double now, const juce::String& playbackStatus) const
{
    const auto age = now - shownAt;

    if (readyUnderStandingText() || ! timed || age < showMilliseconds || age >= showMilliseconds + fadeMilliseconds)
        return 1.0f;

    // Faded out only to come back at once, the text would blink away just as the user reads it.
    if (message == textAt (shownAt + showMilliseconds + fadeMilliseconds, playbackStatus))
        return 1.0f;

    // At an age of 6000 ms this gives 1 - 1000 / 2000 = 0.5. It never reaches 0 here, because from
    // 7000 ms the line says its next text at full strength.
    return (float) (1.0 - (age - showMilliseconds) / fadeMilliseconds);
}
