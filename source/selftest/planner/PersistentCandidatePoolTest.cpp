/*
 * Checks that an imported playlist keeps limiting where a Mix may take its tracks from, through
 * removal of rows, undo, generation, same-key alternatives, loading and relinking. The document
 * keeps the playlist paths and a flag that says whether they apply, so switching to the Library
 * does not lose them. In a planner request an empty path list means the whole Library, which is
 * why a playlist that cannot be matched must fail and not be treated as empty.
 */
#include "selftest/planner/PlannerTestSupport.h"
#include "mix/documents/SolvaranMixHistory.h"

using namespace plannerSelfTest;
using SolvaranMixPlanner::Result;

namespace
{
    // Turns the flag and the stored paths into what generation would use. An empty result means no
    // restriction, even when the document still holds paths.
    juce::StringArray effectivePool (const SolvaranMixDocument& document)
    {
        return document.settings.useSourcePlaylist ? document.sourcePlaylistPaths : juce::StringArray();
    }
}

void SolvaranTest::runPersistentCandidatePoolTest()
{
    // The three tracks share one key, so the key rules cannot be the reason one is left out and
    // the source pool alone decides.
    const std::vector<SolvaranLibrary::Track> library { makeTestTrackVariant ("playlist-a.wav", "C ionian", "C ionian"),
                                                        makeTestTrackVariant ("playlist-b.wav", "C ionian", "C ionian"),
                                                        makeTestTrackVariant ("outside-playlist.wav", "C ionian", "C ionian") };
    const auto& a = library[0].path;
    const auto& b = library[1].path;
    const auto& outside = library[2].path;
    // Deliberately the reverse of the library order, so keeping the playlist order can be told
    // apart from falling back to library order.
    const juce::StringArray imported { b, a };

    PlaylistParseResult playlist;
    playlist.title = "Imported source";
    playlist.paths = imported;
    auto d = SolvaranMixDocument::makeNew (playlist, SolvaranMixDocument::Settings {});
    PluginTests::expect (d.slots.size() == 2 && d.slots[0].path == b && d.slots[1].path == a, "expected playlist Mix creation to retain source order");
    PluginTests::expect (! d.slots[0].locked && ! d.slots[1].locked, "expected imported tracks to remain refinable by generation");

    // Removes the row holding b. The pool must still list both paths, since it records the source
    // and not the current rows.
    SolvaranMixDocument::removePositions (d, { 0 });
    const auto reopened = roundTripMixDocument (d);
    PluginTests::expect (reopened.error.isEmpty() && reopened.document == d && effectivePool (reopened.document) == imported,
                         "expected removing a row and reopening a Mix to preserve its full source pool");

    SolvaranMixHistory history;
    SolvaranMixHistory::reset (history);
    // Reset leaves one baseline revision. Its document is replaced directly so that undo has a
    // state with the playlist selected to return to.
    history.revisions[(size_t) history.currentIndex].document = d;
    d.settings.useSourcePlaylist = false;
    history.push ("Use Library", d);
    PluginTests::expect (effectivePool (d).isEmpty() && d.sourcePlaylistPaths == imported,
                         "expected Library selection to retain the imported source for later reuse");
    PluginTests::expect (roundTripMixDocument (d).document == d, "expected the selected source to survive a round trip");
    // Undo also writes the restored document back into d.
    history.stepBack (d);
    PluginTests::expect (effectivePool (history.currentDocument()) == imported, "expected undo to restore source selection");

    SolvaranMixPlanner::Request r (libraryOf (library));
    r.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    r.targetTrackCount = 2;
    r.sourcePlaylistPaths = imported;
    {
        const auto result = SolvaranMixPlanner::generate (r);
        PluginTests::expect (Result::succeeded (result) && result.slots.size() == 2, "expected generation from the imported source: " + result.message);
        PluginTests::expect (std::none_of (result.slots.begin(), result.slots.end(), [&] (const auto& slot) { return slot.path == outside; }),
                             "expected generation never to pull an unselected Library track into the Mix");
    }

    // The target is still 2 and the outside track is locked in the first place, so the one open
    // place can only be filled from the pool, by a.
    r.sourcePlaylistPaths = { a };
    r.slots = { makeLockedSlot (outside) };
    {
        const auto result = SolvaranMixPlanner::generate (r);
        PluginTests::expect (Result::succeeded (result) && result.slots.size() == 2 && result.slots[0].path == outside && result.slots[1].path == a,
                             "expected explicitly locked tracks outside the pool to be retained");
    }

    r.slots.clear();
    // Matches no library track. Dropping unknown paths would leave an empty list, which means the
    // whole Library, so the planner has to report failure here.
    r.sourcePlaylistPaths = { "unavailable-playlist-track.wav" };
    PluginTests::expect (! Result::succeeded (SolvaranMixPlanner::generate (r)), "expected an unavailable source pool never to fall back to the whole Library");

    r.sourcePlaylistPaths.clear();
    // Three is the size of the library and one more than the imported playlist.
    r.targetTrackCount = 3;
    PluginTests::expect (SolvaranMixPlanner::generate (r).slots.size() == 3, "expected choosing the Library to broaden generation");

    SolvaranMixPlanner::Slot current;
    current.path = a;
    r.slots = { current };
    r.sourcePlaylistPaths = { a, b };
    // The results are indexes into the library: 1 is b, which is in the pool, and 2 is the outside
    // track, which has the same key but must be filtered out.
    const auto alternatives = SolvaranMixPlanner::sameKeyAlternatives (r, 0);
    PluginTests::expect (std::find (alternatives.begin(), alternatives.end(), 1) != alternatives.end()
                             && std::find (alternatives.begin(), alternatives.end(), 2) == alternatives.end(),
                         "expected same-key alternatives to honor the source pool");

    auto older = SolvaranMixDocument::toJson (SolvaranMixDocument {});
    // JUCE vars share their objects by reference, so removing the property through the temporary
    // changes older itself.
    older["settings"].getDynamicObject()->removeProperty ("useSourcePlaylist");
    const auto olderLoaded = SolvaranMixDocument::load (juce::JSON::toString (older, true, 15), "Mix project state");
    PluginTests::expect (olderLoaded.error.isEmpty() && effectivePool (olderLoaded.document).isEmpty(),
                         "expected older Mix documents to retain unrestricted Library sourcing");

    // Text in place of the array must be an error; reading it as an empty list would silently open
    // up the whole Library.
    older.getDynamicObject()->setProperty ("sourcePlaylistPaths", "not an array");
    PluginTests::expect (SolvaranMixDocument::load (juce::JSON::toString (older, true, 15), "Mix project state").error.isNotEmpty(),
                         "expected a malformed source pool to fail instead of broadening generation");

    // Returns to the document whose b row was removed, so b now appears only in the source pool
    // and relinking must update that list as well as the rows.
    d = reopened.document;
    auto moved = library;
    moved[1].path = juce::File::getCurrentWorkingDirectory().getChildFile ("moved-playlist-b.wav").getFullPathName();
    moved[1].pathAliases.add (b);
    // The map leads from the key of the old path to the track's index in the moved library, here
    // 1.
    SolvaranMixDocument::relinkMovedTracks (d, moved, { { SolvaranLibrary::pathKey (b), 1 } });
    PluginTests::expect (d.sourcePlaylistPaths.contains (moved[1].path) && ! d.sourcePlaylistPaths.contains (b),
                         "expected removed playlist candidates to follow moved-track relinking");
}
