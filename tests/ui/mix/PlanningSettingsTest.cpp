/*
 * Applies planning settings and transition rule commands to working Mix page logic and checks what
 * is stored, recorded, announced and redrawn. In most tests a Page joins a recording platform, a
 * session and the logic: a command changes the logic's document, its revision lands in the
 * session's history, and messages and element updates land in the platform, where the test reads
 * them. Tests also write to the document directly to set a scene, which adds no revision. Listings
 * have to be applied before anything that looks up tracks, and generations run in the background
 * until a polling helper sees them end.
 */
#include "library/exchange/ExchangeFixtures.h"
#include "support/TestSupport.h"
#include "ui/mix/MixPageTestFixtures.h"
#include "ui/support/MixPanelTestPage.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/mix/SolvaranPlanningSettings.h"
#include "ui/mix/SolvaranTransitionRuleCommands.h"
#include "model/mix/SolvaranMixTrackKeys.h"

#include <gtest/gtest.h>

#include <limits>

using Logic = SolvaranMixPageLogic;

namespace
{
    // Takes the place of the page's user interface. It keeps messages, updated elements and two
    // call counts for the tests to read, and answers tempo and track count questions from plain
    // fields that a test sets beforehand. The other calls do nothing.
    struct QuietPlatform : Logic::Platform
    {
        void showStatusMessage (const juce::String& text) override   { messages.add (text); }
        void tellRefusedMixes (const juce::StringArray&) override     {}
        // Bits add up over several calls, so a test that wants the effect of one command has to
        // reset them first.
        void updateElements (const Logic::Elements& e) override       { elements |= e; }
        void resetAfterHistoryStep() override                        {}
        void resetForOpenedMix() override                            {}
        void stopChordPreview() override                             { ++chordStops; }
        void activeMixChanged() override                             { ++mixChanges; }
        std::optional<double> getHostBpm() override                  { return hostBpm; }
        bool followsHostTempo() override                             { return followHost; }
        void setPageEnabled (bool) override                          {}
        std::vector<int> selectedRows() override                     { return {}; }
        void selectRows (const std::vector<int>&) override            {}
        juce::String targetTrackCountText() override                 { return tracksField; }
        // Writes to the field that targetTrackCountText reads, so a count written by the logic is
        // also the count it reads back.
        void writeTargetTrackCount (int count) override              { tracksField = juce::String (count); }
        void showGenerationProgress (double, const juce::String&) override {}

        juce::StringArray messages;
        Logic::Elements elements;
        juce::String tracksField;
        std::optional<double> hostBpm;
        bool followHost = false;
        int mixChanges = 0;
        int chordStops = 0;
    };

    /** A plug-in Mix page's logic over its own session, with the settings and rule commands. */
    struct Page
    {
        Page() { logic.initialise ({}); }

        SolvaranMixDocument& document() { return logic.document(); }
        SolvaranMixPlanner::Strategy& strategy() { return document().settings.strategy; }
        int revisions() { return (int) session.history().revisions.size(); }
        juce::String lastRevision() { return session.history().revisions.back().action; }
        // No message gives an empty string, so a test can compare for silence without checking the
        // list first.
        juce::String lastMessage() { return platform.messages.isEmpty() ? juce::String() : platform.messages.strings.getLast(); }

        // Members are built in this order: the logic needs the platform and the session, and the
        // settings and rules need the logic. Moving one above what it uses would hand over an
        // object that is not built yet.
        QuietPlatform platform;
        SolvaranMixSession session { SolvaranMixSession::hostProjectMode };
        Logic logic { platform, session, true };
        SolvaranPlanningSettings settings { logic };
        SolvaranTransitionRuleCommands rules { logic };
    };

    // Without an end key the track ends in the key it starts in, so it counts as stable under a
    // key change policy. Passing "C ionian" and "D dorian" makes a changing track.
    SolvaranLibrary::Track track (const juce::String& path, double bpm, const juce::String& key, const juce::String& endKey = {})
    {
        SolvaranLibrary::Track t;
        t.path = path;
        t.fileName = juce::File (path).getFileName();
        t.bpm = bpm;
        t.key = key;
        t.startKey = key;
        t.endKey = endKey.isEmpty() ? key : endKey;
        t.status = "ok";
        return t;
    }

    SolvaranMixPlanner::Slot slot (const juce::String& path, bool locked = false, bool intro = false)
    {
        SolvaranMixPlanner::Slot s;
        s.path = path;
        s.locked = locked;
        s.intro = intro;
        return s;
    }

    // Waits until neither the page nor its generator reports a run, and gives up with false after
    // 60 seconds. The ticks let the page take over the generator's result.
    bool waitForGeneration (Logic& logic)
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;

        while (logic.isGenerating() || logic.getGenerator().getStatus().running)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            logic.timerTick();
            juce::Thread::sleep (10);
        }

        // One more tick after the run has ended gives the page a chance to do what it held back
        // meanwhile, such as applying a listing that arrived during the run.
        logic.timerTick();
        return true;
    }
}

TEST (PlanningSettings, ChoosersAndTogglesRecordOneNamedRevisionOrRefuse)
{
    Page page;
    auto& s = page.settings;
    auto& strategy = page.strategy();

    // The rows share one page and run in order, so each starts from what the earlier ones left.
    // Pitch range 2 is refused at first, with 1 still stored, and accepted once the BPM matching
    // row has chosen pitch shift. Half/double-time can be switched on under that rule but not off
    // again after BPM is ignored. Moving a row can change whether it is refused.
    const struct
    {
        const char* what;
        std::function<void()> run;
        const char* revision;   // nullptr: refused, nothing recorded
        // Runs after refused rows as well, where it shows that the old value still stands. Rows
        // that repeat a value just return true, because for them only the revision count matters.
        std::function<bool()> stored;
    } cases[] = {
        { "search quality", [&] { s.setSearchQuality (2); }, "Change Search Quality",
          [&] { return page.document().settings.searchMode == SearchMode::optimal; } },
        { "same search quality again", [&] { s.setSearchQuality (2); }, nullptr, [] { return true; } },
        { "key change policy", [&] { s.setKeyChangePolicy (5); }, "Change Key Change Policy",
          [&] { return page.document().settings.keyChangePolicy == KeyChangePolicy::requireChanging; } },
        { "key matching", [&] { s.setKeyMatching (2); }, "Change Key Matching",
          [&] { return strategy.keyMatchingScope == KeyMatchingScope::wholeTrack; } },
        { "key change policy under whole-track matching", [&] { s.setKeyChangePolicy (1); }, nullptr,
          [&] { return page.document().settings.keyChangePolicy == KeyChangePolicy::requireChanging; } },
        { "pitch range outside pitch shifts", [&] { s.setPitchRange (2); }, nullptr,
          [&] { return strategy.pitchShiftMaximumSemitones == 1; } },
        { "BPM matching", [&] { s.setBpmMatching (3); }, "Change BPM Matching",
          [&] { return strategy.bpmStrategy == BpmStrategy::pitchShift; } },
        { "pitch range", [&] { s.setPitchRange (2); }, "Change Pitch Range",
          [&] { return strategy.pitchShiftMaximumSemitones == 2; } },
        { "the same pitch range", [&] { s.setPitchRange (2); }, nullptr, [] { return true; } },
        { "half/double-time", [&] { s.setHalfDoubleTimeMatching (true); }, "Change Half/Double-Time Matching",
          [&] { return strategy.includeHalfDoubleTime; } },
        { "detail ranking", [&] { s.setDetailRanking (false); }, "Change Solvaran Detail Ranking",
          [&] { return ! strategy.useChromaDetailRanking; } },
        { "ignore BPM", [&] { s.setBpmMatching (1); }, "Change BPM Matching",
          [&] { return strategy.bpmStrategy == BpmStrategy::none; } },
        { "half/double-time without a BPM rule", [&] { s.setHalfDoubleTimeMatching (false); }, nullptr,
          [&] { return strategy.includeHalfDoubleTime; } },
        { "chooser without a selection", [&] { s.setBpmMatching (0); }, nullptr,
          [&] { return strategy.bpmStrategy == BpmStrategy::none; } },
        { "key model", [&] { s.setKeyModel (3); }, "Change Key Model",
          [&] { return page.document().settings.keyModel == KeyModel::zovModal; } },
        { "the same key model", [&] { s.setKeyModel (3); }, nullptr, [] { return true; } },
        { "loudness target", [&] { s.setLoudnessTarget (true, -90.0); }, "Change Loudness Target",
          [&] { return page.document().settings.targetLufs == -70.0; } },
    };

    for (const auto& c : cases)
    {
        // Taken anew for each row, since the history grows while the table runs.
        const auto before = page.revisions();
        c.run();

        if (c.revision == nullptr)
        {
            EXPECT_EQ (page.revisions(), before) << c.what;
        }
        else
        {
            EXPECT_EQ (page.revisions(), before + 1) << c.what;
            EXPECT_EQ (page.lastRevision(), c.revision) << c.what;
        }

        EXPECT_TRUE (c.stored()) << c.what;
    }

    // A profile change rebuilds the pair table before it is recorded.
    EXPECT_EQ (page.session.history().revisions.back().document.settings.strategy.transitionProfile.pairTable,
               strategy.transitionProfile.pairTable);

    // Each step undoes exactly one setting.
    page.logic.undoOrRedo (false);
    // The last row asked for -90 and stored -70. One undo brings the target back to -14 and leaves
    // the key model from the row before it.
    EXPECT_EQ (page.document().settings.targetLufs, -14.0);
    EXPECT_EQ (page.document().settings.keyModel, KeyModel::zovModal);
}

TEST (PlanningSettings, KeyContextChangesAskForANewListing)
{
    Page page;
    page.logic.applyLibraryListing ({ track ("/m/a.wav", 128.0, "C ionian") });
    ASSERT_TRUE (page.logic.isLibraryListingReady());

    // The listed tracks carry keys that belong to the old key model, so the listing stops being
    // ready until a new one is applied.
    page.settings.setKeyModel (2);
    EXPECT_FALSE (page.logic.isLibraryListingReady());
    EXPECT_EQ (page.platform.mixChanges, 1);

    page.logic.applyLibraryListing ({ track ("/m/a.wav", 128.0, "C ionian") });
    // This is a copy, so the contour can be changed below without touching the document. Handed
    // back as it is, it is refused and the listing stays ready.
    auto profile = page.document().settings.keyProfile;
    EXPECT_FALSE (page.settings.setKeyProfile (profile));
    EXPECT_TRUE (page.logic.isLibraryListingReady());

    // Picks whichever of the two contours is not in use, so the change is real whatever the
    // default profile holds.
    profile.contour = profile.contour == KeyContourType::iso226_2003 ? KeyContourType::ecma418 : KeyContourType::iso226_2003;
    ASSERT_TRUE (page.settings.setKeyProfile (profile));
    EXPECT_EQ (page.lastRevision(), "Change Key Profile");
    EXPECT_FALSE (page.logic.isLibraryListingReady());
    // The count goes from 1 to 2: the key model and the changed profile each reported a change,
    // the equal profile in between did not.
    EXPECT_EQ (page.platform.mixChanges, 2);
    EXPECT_EQ (page.lastMessage(), "Using " + keyProfileDisplayName (page.document().settings.keyProfile));
}

// The application could open none of its saved Mixes (a newer release's) and could not make a new
// one (the disk was full): the page has no Mix to record into. A key profile chosen then is refused
// with the reason, and the page keeps showing the profile it holds; once a Mix is being made the
// choice waits for it, and then it is used and saved.
TEST (PlanningSettings, AKeyProfileIsUsedOnlyWhenAMixCanRecordIt)
{
    using namespace solvaran::test;
    TempFolder folder;
    {
        // This page leaves a saved Mix in the folder and is destroyed before the files are
        // altered, so it cannot write over them later.
        MixPanelTestPage first (folder.path());
        ASSERT_TRUE (first.loaded);
    }

    const auto revisions = folder.path().getChildFile ("mix-history").findChildFiles (juce::File::findFiles, true, "*.sdjmix");
    // With no files found, the loop below would alter nothing and the next page would simply open
    // its Mix.
    ASSERT_FALSE (revisions.isEmpty());

    for (const auto& revision : revisions)
        ASSERT_TRUE (revision.replaceWithText (revision.loadFileAsString().replace ("\"version\": 1", "\"version\": 2")));

    // Taken after the version change and before the next page opens, so the later comparison
    // covers both the failed opening and the refused choice: neither may touch the folder.
    const auto before = folderState (folder.path());
    // The size limit lasts only while the page is built, so that the page cannot write a new Mix
    // in place of the ones it could not open. It is lifted before the choice, which is then
    // refused for want of a Mix and not because a write failed.
    auto full = std::make_unique<ScopedFileSizeLimit> (1);
    MixPanelTestPage page (folder.path());
    full.reset();
    ASSERT_TRUE (page.loaded);
    ASSERT_EQ (page.logic.getActiveMixId(), "");
    ASSERT_EQ (page.mixNames().size(), 1);

    SolvaranPlanningSettings settings (page.logic);
    const auto shown = page.logic.document().settings.keyProfile;
    auto chosen = shown;
    chosen.contour = shown.contour == KeyContourType::iso226_2003 ? KeyContourType::ecma418 : KeyContourType::iso226_2003;

    EXPECT_FALSE (settings.setKeyProfile (chosen));
    EXPECT_EQ (page.platform.lastMessage(), "Create or import a Mix first");
    EXPECT_TRUE (keyProfilesEqual (page.logic.document().settings.keyProfile, shown)) << "the page shows a profile nothing recorded";
    EXPECT_EQ (folderState (folder.path()), before);

    page.documents.newMix();
    page.dialogs.answerPrompt (juce::StringArray { "Fresh" });
    ASSERT_TRUE (page.logic.isDocumentOperationPending());
    // The choice is refused here and not remembered. The same call succeeds after the Mix has
    // opened, which it could not do if the profile had been applied in the meantime, because an
    // equal profile returns false.
    EXPECT_FALSE (settings.setKeyProfile (chosen));
    EXPECT_EQ (page.platform.lastMessage(), "Wait until the Mix has opened");

    ASSERT_TRUE (page.settle());
    ASSERT_NE (page.logic.getActiveMixId(), "");
    ASSERT_TRUE (settings.setKeyProfile (chosen));
    EXPECT_EQ (page.platform.lastMessage(), "Using " + keyProfileDisplayName (normalizeKeyProfile (chosen)));
    const auto file = page.mixFile (page.logic.getActiveMixId());
    // The file is written some time after the call returns, so it is read again and again until it
    // matches. The comparison uses the normalised profile because that is the form that gets
    // stored.
    EXPECT_TRUE (solvaran::test::mixpage::pollUntil (page.logic, [&]
    {
        return keyProfilesEqual (SolvaranMixDocument::loadFile (file).document.settings.keyProfile, normalizeKeyProfile (chosen));
    }));
}

TEST (PlanningSettings, BpmAllowanceDragRecordsOneRevisionOnRelease)
{
    Page page;
    const auto start = page.revisions();

    // Steps of 0.5 are exact in binary, so the loop really reaches 8.0. The first argument selects
    // the difference limit (false) or the adjustment limit (true); the last one says that a drag
    // is still going on.
    for (double value = 3.0; value <= 8.0; value += 0.5)
        page.settings.setBpmLimits (false, value, true);

    // The document follows the drag at once, so the page can show the value, while the history
    // waits for the release.
    EXPECT_EQ (page.strategy().maximumBpmDifference, 8);
    EXPECT_EQ (page.revisions(), start);

    page.settings.finishBpmLimitDrag();
    EXPECT_EQ (page.revisions(), start + 1);
    EXPECT_EQ (page.lastRevision(), "Change BPM Limits");

    // A keyboard step records at once; the rounded value equal to the stored one records nothing.
    page.settings.setBpmLimits (true, 4.4, false);
    EXPECT_EQ (page.strategy().maximumBpmAdjustment, 4);
    EXPECT_EQ (page.revisions(), start + 2);
    // 4.4 was stored as 4, and 3.6 rounds to 4 too. The comparison works on the rounded value, so
    // this step is no change.
    page.settings.setBpmLimits (true, 3.6, false);
    EXPECT_EQ (page.revisions(), start + 2);

    // A single digit gets a leading space so that 5 and 12 take the same width. The value text
    // below rounds 4.4 to 4 and adds no space.
    EXPECT_EQ (SolvaranPlanningSettings::allowanceValueText (5), " 5 BPM");
    EXPECT_EQ (SolvaranPlanningSettings::allowanceValueText (12), "12 BPM");
    EXPECT_EQ (SolvaranPlanningSettings::bpmValueText (4.4), "4 BPM");
    EXPECT_TRUE (page.settings.differenceTooltip().contains ("rounded effective BPM after any pitch shift"));
    // Both settings shape the sentence: keylock brings in "before keylock", and half/double-time
    // matching brings in the target-relative normalised BPM.
    page.strategy().bpmStrategy = BpmStrategy::keylock;
    page.strategy().includeHalfDoubleTime = true;
    EXPECT_TRUE (page.settings.adjustmentTooltip().startsWith (
        "Maximum difference above or below the Mix BPM, using each track's target-relative normalized original rounded BPM before keylock."));
}

TEST (PlanningSettings, ALoudnessTargetChangeUpdatesOnlyTheResetButton)
{
    // The playback bar's slider changes the target many times during a drag; each change must
    // bring the settings page's reset button along without a refresh, which would also drop a
    // dead-end notice the user is still reading.
    Page page;
    using Element = Logic::Element;
    // Builds a set with just one bit. Comparing the whole set with it fails when any further
    // element was updated, which a test of the single bit would miss.
    const auto only = [] (Element element) { Logic::Elements e; e.set ((size_t) element); return e; };

    // Drops what building the page has already marked, so the comparison sees this one change.
    page.platform.elements.reset();
    page.settings.setLoudnessTarget (false, -10.0);
    EXPECT_EQ (page.platform.elements, only (Element::resetMixSettingsButton));
    EXPECT_EQ (page.document().settings.targetLufs, -10.0);

    // The same value changes nothing; a clamped value that is already stored neither.
    page.platform.elements.reset();
    page.settings.setLoudnessTarget (false, -10.0);
    // NaN equals nothing, not even itself, so a check for an equal value would not catch it. It
    // still must not reach the document or mark an element.
    page.settings.setLoudnessTarget (false, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (page.platform.elements.none());

    // No refresh part names the button: only this path updates it.
    for (int part = 0; part <= (int) Logic::RefreshPart::exclusions; ++part)
        EXPECT_FALSE (Logic::elementsFor ({ (Logic::RefreshPart) part }, true)[(size_t) Element::resetMixSettingsButton]) << part;
}

TEST (PlanningSettings, MixBpmFieldAcceptsFortyToThreeHundred)
{
    // The range is tested on the typed value before any rounding: 39.9 and 300.1 are refused
    // although they would round to 40 and 300, which are both accepted. Rounding affects only the
    // message, so 127.5 under the rounded match is announced as 128 and stored as 127.5. Spaces
    // around the number are ignored, and text that is not a number gets the same message as one
    // out of range.
    const struct
    {
        const char* typed;
        BpmStrategy rule;
        const char* message;    // nullptr: nothing said
        // An empty value means Auto, which is also what a fresh page holds, so refused input has
        // to leave it empty.
        std::optional<double> stored;
    } cases[] = {
        { "127.5", BpmStrategy::none, "Mix BPM set to 127.5", 127.5 },
        { "127.5", BpmStrategy::roundedMatch, "Mix BPM set to 128", 127.5 },
        { " 95.125 ", BpmStrategy::none, "Mix BPM set to 95.125", 95.125 },
        { "300", BpmStrategy::roundedMatch, "Mix BPM set to 300", 300.0 },
        { "40", BpmStrategy::roundedMatch, "Mix BPM set to 40", 40.0 },
        { "39.9", BpmStrategy::roundedMatch, "Mix BPM must be between 40 and 300", std::nullopt },
        { "300.1", BpmStrategy::roundedMatch, "Mix BPM must be between 40 and 300", std::nullopt },
        { "12.5.1", BpmStrategy::roundedMatch, "Mix BPM must be between 40 and 300", std::nullopt },
        { ".", BpmStrategy::roundedMatch, "Mix BPM must be between 40 and 300", std::nullopt },
        { "", BpmStrategy::roundedMatch, nullptr, std::nullopt },   // already Auto
    };

    for (const auto& c : cases)
    {
        // A fresh page for each row, because a tempo left by an earlier one would show up as
        // stored after a refused entry.
        Page page;
        page.strategy().bpmStrategy = c.rule;
        const auto before = page.revisions();
        page.settings.setMixBpm (c.typed);

        EXPECT_EQ (page.document().settings.targetBpm, c.stored) << c.typed;
        // An accepted tempo adds exactly one revision; a refused one, or clearing a field that is
        // already Auto, adds none.
        EXPECT_EQ (page.revisions(), before + (c.stored.has_value() ? 1 : 0)) << c.typed;
        EXPECT_EQ (page.lastMessage(), c.message == nullptr ? juce::String() : juce::String (c.message)) << c.typed;
        // A new Mix BPM makes the Rev Azodev's guide stale: its chord stops with it.
        EXPECT_EQ (page.platform.chordStops, c.stored.has_value() ? 1 : 0) << c.typed;
    }

    // Clearing a custom BPM: the first track decides, or nothing does.
    Page page;
    page.settings.setMixBpm ("126");
    page.settings.setMixBpm ("");
    EXPECT_EQ (page.lastRevision(), "Change Mix BPM");
    EXPECT_EQ (page.lastMessage(), "Mix BPM will follow the first track");
    EXPECT_EQ (page.settings.mixBpmPlaceholder(), "Auto");

    page.logic.applyLibraryListing ({ track ("/m/a.wav", 131.0, "C ionian"), track ("/m/intro.wav", 124.4, "C ionian") });
    // The intro slot stands second, yet it decides the automatic tempo: 124.4 gives 124, not the
    // 131 of the first row.
    page.document().slots = { slot ("/m/a.wav"), slot ("/m/intro.wav", true, true) };
    page.settings.setMixBpm ("126");
    EXPECT_EQ (page.settings.mixBpmFieldText(), "126");
    page.settings.setMixBpm ("");
    EXPECT_EQ (page.lastMessage(), "Mix BPM set to Auto at 124");
    // With Auto the field stays empty and the tempo in use moves to the placeholder, so it cannot
    // be mistaken for a typed value.
    EXPECT_EQ (page.settings.mixBpmFieldText(), "");
    EXPECT_EQ (page.settings.mixBpmPlaceholder(), "Auto 124");
    EXPECT_TRUE (page.settings.mixBpmTooltip().startsWith ("Mix BPM uses the rounded BPM of the intro track"));
}

TEST (PlanningSettings, HostTempoMakesTheFieldReadOnlyAndReportsItself)
{
    Page page;
    // The platform's answer and the call below belong together: the field says whether the host is
    // followed, and the call makes the page act on it and announce the result. With no host tempo
    // set, the fallback is announced.
    page.platform.followHost = true;
    page.settings.setFollowHostTempo (true);
    EXPECT_EQ (page.lastMessage(), "Host BPM is unavailable; using the Mix BPM fallback");
    EXPECT_EQ (page.platform.chordStops, 1) << "the toggle stops the Rev Azodev's chord";
    EXPECT_TRUE (page.settings.mixBpmTooltip().startsWith ("The DAW is not currently reporting a tempo"));

    page.platform.hostBpm = 122.4;
    // Repeating the call with the same value still announces the tempo, now 122 from the host's
    // 122.4.
    page.settings.setFollowHostTempo (true);
    EXPECT_EQ (page.lastMessage(), "Mix BPM follows the host at 122");
    EXPECT_EQ (page.settings.mixBpmFieldText(), "122");

    // While following, typing changes nothing.
    const auto before = page.revisions();
    // The entry is ignored without a revision, and it does not stop the chord either, which the
    // count at the end relies on.
    page.settings.setMixBpm ("140");
    EXPECT_EQ (page.revisions(), before);
    EXPECT_FALSE (page.document().settings.targetBpm.has_value());

    page.platform.followHost = false;
    page.settings.setFollowHostTempo (false);
    EXPECT_EQ (page.lastMessage(), "Mix BPM will follow the first track");
    page.settings.setMixBpm ("140");
    page.settings.setFollowHostTempo (false);
    EXPECT_EQ (page.lastMessage(), "Mix BPM uses its saved setting at 140");
    // Four calls of the toggle and the accepted 140 make five. The 140 typed while following the
    // host adds nothing.
    EXPECT_EQ (page.platform.chordStops, 5) << "every toggle and the one accepted Mix BPM";
}

TEST (PlanningSettings, AllowedKeysKeepOneRootAndOneMode)
{
    Page page;
    auto& s = page.settings;
    // Each root and each mode is one bit: 4095 has all twelve root bits set and 63 all six mode
    // bits.
    EXPECT_EQ (SolvaranPlanningSettings::describeAllowedKeys (4095, 63), "12 roots / 6 modes");
    EXPECT_EQ (SolvaranPlanningSettings::allowedKeysSummary (4095, 63),
               "Allowed roots: A, Bb, B, C, Db, D, Eb, E, F, Gb, G, Ab\nAllowed modes: Ionian, dorian, phrygian, Lydian, Mixolydian, aeolian"
               "\nApplied independently to both the start and end key of every Mix track.");

    const auto start = page.revisions();
    // Root 0 is A. Switching it off leaves 11 of the 12 roots.
    EXPECT_TRUE (s.toggleRoot (0, false));
    EXPECT_EQ (page.lastRevision(), "Change Allowed Keys");
    EXPECT_EQ (page.lastMessage(), "Allowed keys updated: 11 roots / 6 modes");

    // Root 0 is already off, so the loop changes only ten more roots. Together with the first
    // click that makes 11 root revisions, and the mode loop adds 5.
    for (int root = 0; root < 12; ++root)
        if (root != 6)
            s.toggleRoot (root, false);

    for (int mode = 0; mode < 6; ++mode)
        if (mode != 4)
            s.toggleMode (mode, false);

    EXPECT_EQ (page.revisions(), start + 11 + 5);   // one revision per click that changed something
    EXPECT_EQ (page.strategy().allowedRoots, 1 << 6);
    EXPECT_EQ (page.strategy().allowedModes, 1 << 4);
    EXPECT_EQ (SolvaranPlanningSettings::describeAllowedKeys (page.strategy().allowedRoots, page.strategy().allowedModes), "1 root / 1 mode");
    // Root bits follow the order of the names, counted from A at 0, so bit 6 is Eb. Mode bits do
    // not follow the listed order: bit 4 is dorian, although dorian stands second in the full
    // list.
    EXPECT_EQ (SolvaranPlanningSettings::allowedKeysSummary (page.strategy().allowedRoots, page.strategy().allowedModes),
               "Allowed roots: Eb\nAllowed modes: dorian\nApplied independently to both the start and end key of every Mix track.");

    // The last root and the last mode stay.
    const auto before = page.revisions();
    // The refused click returns false and leaves the mask alone, so a set of allowed keys can
    // never become empty by clicking.
    EXPECT_FALSE (s.toggleRoot (6, false));
    EXPECT_EQ (page.lastMessage(), "At least one root must remain enabled");
    EXPECT_FALSE (s.toggleMode (4, false));
    EXPECT_EQ (page.lastMessage(), "At least one mode must remain enabled");
    EXPECT_EQ (page.revisions(), before);

    // The two refusals recorded nothing, so the newest revision is the click that switched off
    // mode 5, and undo brings that bit back beside bit 4.
    page.logic.undoOrRedo (false);
    EXPECT_EQ (page.strategy().allowedModes, (1 << 4) | (1 << 5));

    s.enableAllModes();
    s.enableAllRoots();
    EXPECT_EQ (page.strategy().allowedRoots, 4095);
    EXPECT_EQ (page.strategy().allowedModes, 63);
    // All roots and modes are on by now, so enabling them again finds nothing to change and must
    // not add an empty undo step.
    const auto all = page.revisions();
    s.enableAllRoots();
    s.enableAllModes();
    EXPECT_EQ (page.revisions(), all);
}

TEST (PlanningSettings, SourceCaptionPruningAndChoice)
{
    Page page;
    auto& s = page.settings;
    // A reference into the page's document, so later checks see what the commands store without
    // fetching it again.
    auto& settings = page.document().settings;

    SolvaranLibrary::Group house, techno;
    house.id = "g-house";
    house.name = "House";
    techno.id = "g-techno";
    techno.name = "Techno";

    settings.groupIds = { "__ungrouped__" };
    EXPECT_EQ (s.sourceCaption(), "Ungrouped");

    // Unknown keys are skipped in the caption until the groups arrive and prune them.
    settings.groupIds = { "g-house", "gone", "__ungrouped__", "g-techno" };
    const auto before = page.revisions();
    s.setLibraryGroups ({ house, techno });
    // Only "gone" is dropped. "__ungrouped__" stays although no library group has that id, and the
    // remaining entries keep their order.
    EXPECT_EQ (settings.groupIds, juce::StringArray ({ "g-house", "__ungrouped__", "g-techno" }));
    EXPECT_EQ (page.revisions(), before);   // amended, no undo step
    EXPECT_EQ (page.session.history().revisions.back().document.settings.groupIds, settings.groupIds);
    EXPECT_EQ (s.sourceCaption(), "3 Groups");
    EXPECT_TRUE (s.sourceTooltip().startsWith ("Source groups: House, Ungrouped, Techno.\nClick to choose Library groups."));

    // The same keys again record nothing and say nothing.
    page.platform.messages.clear();
    // The source flag is cleared first, because confirming the same groups while a playlist is the
    // source does count as a change, as the end of this test shows.
    settings.useSourcePlaylist = false;
    s.applyChosenGroups (settings.groupIds);
    EXPECT_TRUE (page.platform.messages.isEmpty());

    // An empty choice stands for all groups, not for none.
    s.applyChosenGroups ({});
    EXPECT_EQ (page.lastRevision(), "Change Mix Groups");
    EXPECT_EQ (page.lastMessage(), "Mix generation will use all library groups");
    EXPECT_EQ (s.sourceCaption(), "All Groups");

    // A Mix made from a playlist: confirming unchanged groups still switches the source.
    for (int i = 0; i < 40; ++i)
        page.document().sourcePlaylistPaths.add ("/p/" + juce::String (i) + ".wav");

    s.useImportedPlaylist();
    EXPECT_EQ (page.lastRevision(), "Use Imported Playlist");
    EXPECT_EQ (s.sourceCaption(), "Imported Playlist");
    EXPECT_TRUE (s.sourceTooltip().startsWith ("Source: 40 imported playlist tracks."));

    const auto count = page.revisions();
    // The groups are empty before and after, so the switch away from the playlist is the one thing
    // this revision records.
    s.applyChosenGroups ({});
    EXPECT_EQ (page.revisions(), count + 1);
    EXPECT_FALSE (settings.useSourcePlaylist);
    EXPECT_EQ (s.sourceCaption(), "All Groups");
}

TEST (PlanningSettings, ReadyTracksPassTempoKeysSourceAndPolicy)
{
    Page page;
    auto& settings = page.document().settings;
    settings.targetBpm = 128.0;
    auto inGroup = track ("/m/in.wav", 128.0, "C ionian");
    inGroup.groupId = "g1";
    // Starts in C and ends in D and has no group, so only its lock can bring it in: locked tracks
    // pass the group choice and the key change policy.
    auto lockedOutside = track ("/m/locked.wav", 128.0, "C ionian", "D dorian");
    // Locked as well, but 90 BPM is too far from 128. A lock does not lift the tempo rule.
    auto lockedSlow = track ("/m/slow.wav", 90.0, "C ionian");
    auto changing = track ("/m/changing.wav", 128.0, "C ionian", "D dorian");
    changing.groupId = "g1";

    page.logic.applyLibraryListing ({ inGroup, lockedOutside, lockedSlow, changing, track ("/m/other.wav", 128.0, "C ionian") });
    page.document().slots = { slot ("/m/locked.wav", true), slot ("/m/slow.wav", true) };
    settings.groupIds = { "g1" };
    settings.useSourcePlaylist = false;
    settings.keyChangePolicy = KeyChangePolicy::requireStable;

    // in (stable, in group) and the locked track outside the group; not the slow locked one, not the
    // changing one, not the one outside the group.
    EXPECT_EQ (page.settings.readyTrackCount(), 2);

    // The locked track starts in C, so it falls out along with the others: allowed keys bind
    // locked tracks too, and they look at both the start and the end key.
    settings.strategy.allowedRoots = 1 << 5;   // D only
    EXPECT_EQ (page.settings.readyTrackCount(), 0);

    settings.strategy.allowedRoots = 4095;
    settings.keyChangePolicy = KeyChangePolicy::allowEqually;
    // With the policy relaxed the changing track of the group joins the stable one and the locked
    // one, which makes three.
    EXPECT_EQ (page.settings.readyTrackCount(), 3);
    EXPECT_TRUE (page.settings.sourceTooltip().endsWith ("\n3 ready tracks currently available"));

    // An imported playlist is the source, whatever the groups: its tracks (a path written
    // differently, too) and the locked ones.
    settings.useSourcePlaylist = true;
    // The other track and the changing one count, the latter through a path that needs tidying
    // before it matches, and the locked one joins them. The missing file is in no listing, and the
    // group's stable track is not in the playlist.
    page.document().sourcePlaylistPaths = { "/m/other.wav", "/m/./changing.wav", "/m/missing.wav" };
    EXPECT_EQ (page.settings.readyTrackCount(), 3);
}

TEST (PlanningSettings, TheNextGenerationObeysTheChangedSettings)
{
    Page page;
    auto& logic = page.logic;
    page.document().settings.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    page.document().targetTrackCount = 4;
    // The count goes into the field as well as the document, so that the two agree on four when a
    // generation starts.
    page.platform.tracksField = "4";
    logic.applyLibraryListing (*solvaran::test::plannerTestLibrary (40));

    // Clears the slots first so that tracks from the run before neither stay in the plan nor count
    // in the result. Returns how many were placed, which is below four when no full route exists.
    const auto generate = [&]
    {
        page.document().slots.clear();
        logic.startGeneration (false, false);
        EXPECT_TRUE (waitForGeneration (logic));
        return (int) page.document().slots.size();
    };

    // An unknown path fails the check. With no slots at all it returns true, so it says nothing
    // about how many tracks were placed.
    const auto everyTrack = [&] (const std::function<bool (const SolvaranLibrary::Track&)>& check)
    {
        for (const auto& s : page.document().slots)
            if (const auto* t = logic.findTrack (s.path); t == nullptr || ! check (*t))
                return false;

        return true;
    };

    // The listing's own routes are in C ionian at 128 BPM.
    ASSERT_EQ (generate(), 4);

    // Allowed keys: without C no route of four is left, and what is placed avoids C.
    page.settings.toggleRoot (3, false);
    EXPECT_LT (generate(), 4);
    EXPECT_TRUE (everyTrack ([] (const SolvaranLibrary::Track& t) { return trackStartKey (t).root != 3 && trackEndKey (t).root != 3; }));
    page.settings.enableAllRoots();
    // Starts at 1 so that mode 0, the Ionian mode of the routes, stays enabled.
    for (int mode = 1; mode < 6; ++mode)
        page.settings.toggleMode (mode, false);
    ASSERT_EQ (generate(), 4);
    EXPECT_TRUE (everyTrack ([] (const SolvaranLibrary::Track& t) { return trackStartKey (t).mode == 0 && trackEndKey (t).mode == 0; }));

    // Mix BPM: 100 is out of reach with an exact match, reachable when BPM is ignored, and the
    // allowance from the Mix BPM decides in between.
    page.settings.setMixBpm ("100");
    EXPECT_LT (generate(), 4);
    page.settings.setBpmMatching (1);
    EXPECT_EQ (generate(), 4);
    page.settings.setBpmMatching (2);
    page.settings.setMixBpm ("125");
    // The routes run at 128, which is 3 away from 125: an allowance of 2 is too small and one of 3
    // is just enough, so the limit itself is included.
    page.settings.setBpmLimits (true, 2.0, false);
    EXPECT_LT (generate(), 4);
    page.settings.setBpmLimits (true, 3.0, false);
    EXPECT_EQ (generate(), 4);

    // The rules: a second rule that cannot chain C ionian tracks changes nothing until it is the
    // only enabled one.
    auto editor = page.rules.newRule();
    ASSERT_TRUE (editor.has_value());
    auto rule = SolvaranTransitionProfile::RelationRule::makeBuiltIn (SolvaranRelationRuleKind::parallelProgression);
    // The built-in rule takes over the id of the draft, so that it is applied as the rule the
    // editor was opened for.
    rule.id = editor->rule.id;
    ASSERT_TRUE (page.rules.applyEditedRule (rule, editor->index));
    EXPECT_EQ (page.lastRevision(), "Add Transition Rule");
    EXPECT_EQ (generate(), 4);
    // Row 0 is the steady harmony rule the profile began with. Disabling it leaves the parallel
    // progression as the only enabled rule, and that one cannot fill four places from these
    // tracks.
    page.rules.selectRows ({ 0 });
    page.rules.setRulesEnabled();
    EXPECT_EQ (page.lastRevision(), "Disable Transition Rules");
    EXPECT_LT (generate(), 4);
}

TEST (PlanningSettings, MixBusGainUsesTheAnalysedTracksOfTheListing)
{
    Page page;
    // Analysed at -10 LUFS distribution level and -9 LUFS integrated.
    const auto analysed = [] (const juce::String& path, LevelContourType contour)
    {
        auto t = track (path, 128.0, "C ionian");
        t.levelAnalysis = solvaran::test::makeLevelAnalysis (-10.0);
        // The two analysed tracks differ only in contour, so the contour alone decides which of
        // them is used.
        t.levelAnalysis.contour = contour;
        return t;
    };

    page.logic.applyLibraryListing ({ analysed ("/m/a.wav", LevelContourType::ecma418),
                                      analysed ("/m/k.wav", LevelContourType::kWeighting),
                                      track ("/m/none.wav", 128.0, "C ionian") });
    page.document().slots = { slot ("/m/a.wav"), slot ("/m/k.wav"), slot ("/m/none.wav"), slot ("/m/missing.wav") };

    // One usable track: brought to -14 by its own gain (-4 dB), it plays at -13; the Mix target is -14.
    const auto gain = page.logic.computeMixBusGain();
    EXPECT_EQ (gain.contributingTracks, 1);
    EXPECT_EQ (gain.trackCount, 4);
    EXPECT_NEAR (gain.meanLevelDb, -13.0, 1e-9);
    EXPECT_NEAR (gain.gainDb, -1.0, 1e-9);

    page.document().slots = { slot ("/m/none.wav") };
    // With no usable track there is no mean to correct, and the gain is infinite. Code that
    // applies it has to test for that first.
    EXPECT_TRUE (std::isinf (page.logic.computeMixBusGain().gainDb));
}

TEST (PlanningSettings, ListingsRelinkMovedTracksInTheCurrentRevision)
{
    Page page;
    auto& doc = page.document();
    // The old path is placed in a slot, in the exclusions of the Mix and in those of another slot,
    // because relinking has to reach all three.
    doc.slots = { slot ("/old/a.wav"), slot ("/m/b.wav") };
    doc.excludedPaths = { "/old/a.wav" };
    doc.slots[1].excludedPaths = { "/old/a.wav" };
    // Direct writes add no revision, so this commit puts the old paths into the history. Without
    // it, the later check could not show that the recorded revision was updated as well.
    page.logic.commitRevision ("Set Up");
    const auto revisions = page.revisions();

    // The listing knows each track by its current path and a moved track also by its old one.
    auto moved = track ("/new/a.wav", 128.0, "C ionian");
    moved.pathAliases = { "/old/a.wav" };
    const std::vector<SolvaranLibrary::Track> tracks { moved, track ("/m/b.wav", 128.0, "C ionian") };
    // The index is built from the same tracks and is what leads from the old path to the new one
    // through the alias.
    const auto known = SolvaranLibrary::ListingIndex::make (tracks);

    page.logic.applyLibraryListing (tracks, known);
    EXPECT_EQ (doc.slots[0].path, "/new/a.wav");
    EXPECT_EQ (doc.excludedPaths, juce::StringArray { "/new/a.wav" });
    EXPECT_EQ (doc.slots[1].excludedPaths, juce::StringArray { "/new/a.wav" });
    EXPECT_NE (page.logic.trackForRow (0), nullptr);
    EXPECT_TRUE (page.logic.isLibraryListingReady());
    EXPECT_EQ (page.lastMessage(), "Updated moved-track references in this Mix");

    // The current revision holds the new paths: no undo step, and Undo cannot bring the old path back.
    EXPECT_EQ (page.revisions(), revisions);
    EXPECT_EQ (page.session.history().revisions.back().document.slots[0].path, "/new/a.wav");

    // Nothing left to follow: nothing changes and nothing is said.
    const auto messages = page.platform.messages.size();
    // The same listing again finds no old path in the document, so the message must not be
    // repeated at each refresh.
    page.logic.applyLibraryListing (tracks, known);
    EXPECT_EQ (page.platform.messages.size(), messages);

    // A listing error is reported; the listing still counts as ready.
    page.logic.applyLibraryListing ({}, {}, "disk is gone");
    EXPECT_EQ (page.lastMessage(), "Mix library error: disk is gone");
    // Ready means that a listing has arrived, not that it holds tracks. This one is empty, so row
    // 0 no longer finds its track.
    EXPECT_TRUE (page.logic.isLibraryListingReady());
    EXPECT_EQ (page.logic.trackForRow (0), nullptr);
}

TEST (PlanningSettings, AListingThatWaitsForAGenerationKeepsItsMovedTracks)
{
    Page page;
    auto& logic = page.logic;
    auto& doc = page.document();
    doc.settings.strategy.transitionProfile = SolvaranTransitionProfile::fromRuleKind (SolvaranRelationRuleKind::steadyHarmony);
    doc.settings.searchMode = SearchMode::optimal;
    doc.targetTrackCount = 12;
    doc.excludedPaths = { "/old/a.wav" };
    page.platform.tracksField = "12";
    // The optimal search for twelve tracks in a library of 10000 keeps the run going while the
    // next listing is built and handed over. A run that ended sooner would leave nothing to hold
    // back.
    logic.applyLibraryListing (*solvaran::test::plannerTestLibrary (10000));

    logic.startGeneration (false, false);
    ASSERT_TRUE (logic.isGenerating());

    auto later = *solvaran::test::plannerTestLibrary (30);
    auto moved = track ("/new/a.wav", 128.0, "C ionian");
    moved.pathAliases = { "/old/a.wav" };
    later.push_back (moved);
    // The index has to be made after the moved track is added, or it would not know the alias.
    const auto index = SolvaranLibrary::ListingIndex::make (later);
    logic.applyLibraryListing (later, index);
    EXPECT_EQ (doc.excludedPaths, juce::StringArray { "/old/a.wav" }) << "held back while the plan runs";

    logic.startGeneration (false, false);   // cancels
    // The held listing is applied once the run is over, and it must still have its index by then:
    // without the alias the old path would stay in the exclusions.
    ASSERT_TRUE (waitForGeneration (logic));
    EXPECT_EQ (doc.excludedPaths, juce::StringArray { "/new/a.wav" });
    EXPECT_TRUE (page.platform.messages.contains ("Updated moved-track references in this Mix"));
}
