/*
 * Puts a Mix into known states and reports whether the settings page, the tempo fit and the preset
 * browser respond as required. The tempo checks write settings straight into the current document,
 * sync and refresh, then compare the document with the widgets, the fit or a tooltip, depending on
 * the view. The preset views other than the plain browser first save two user presets and carry
 * the second one's id through the default-button or apply check. Those checks write their result
 * file after every comparison has held. The planted tempo settings are left in the Mix when a
 * check ends.
 */
#include "ui/capture/SolvaranCaptureChecks.h"

#include "library/database/SolvaranDataFolder.h"
#include "model/mix/SolvaranMixTrackKeys.h"
#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "ui/mix/SolvaranMixComponent.h"
#include "ui/mix/SolvaranTracklistTooltips.h"

#include <algorithm>

namespace
{
    using Part = SolvaranMixComponent::RefreshPart;

    // Upper limit on the slots runApplyCheck keeps. A longer Mix is cut to its first five, a
    // shorter one stays as it is.
    constexpr int presetCheckSlots = 5;

    /** The Mix's settings as they are now, stored in its current revision without an undo step. */
    SolvaranMixPlanner::Strategy& strategyOf (SolvaranMixComponent& mix)
    {
        // This is a reference into the live document, so assigning through it changes the Mix at
        // once. The checks call it again after working a control, because the control may have
        // moved the Mix on to another revision.
        return mix.getLogic().document().settings.strategy;
    }

    // The checks write directly into the document, so they start only when one is loaded and the
    // logic has no work running.
    bool pageReady (SolvaranMixComponent& mix)
    {
        auto& logic = mix.getLogic();
        return logic.isMixDocumentLoaded() && ! logic.isBusy();
    }

    bool settingsPanelVisible (SolvaranMixComponent& mix)
    {
        // The page pointer may be null, so it is tested first. isVisible reads the page's own flag
        // and does not ask whether its parents are showing.
        return mix.settingsPage != nullptr && mix.settingsPage->isVisible();
    }

    /** Both allowance sliders run over their ranges: 0..24 with 12 at half the length, 0..12 with
        4 at a third. */
    bool allowanceRangesHold (SolvaranMixSettingsPage& page)
    {
        // The tolerance absorbs rounding, for instance of 1.0 / 3.0. Testing a point inside each
        // range as well as its ends pins the slider's scale: half of 24 is 12 and a third of 12 is
        // 4, so a skewed slider with the same ends would fail.
        const auto near = [] (double a, double b) { return std::abs (a - b) < 1.0e-6; };
        auto& adjustment = page.adjustmentSlider;
        auto& difference = page.differenceSlider;

        return near (adjustment.getMinimum(), 0.0) && near (adjustment.getMaximum(), 24.0)
            && near (adjustment.proportionOfLengthToValue (0.5), 12.0)
            && near (difference.getMinimum(), 0.0) && near (difference.getMaximum(), 12.0)
            && near (difference.proportionOfLengthToValue (1.0 / 3.0), 4.0);
    }

    /** Picks a BPM matching entry (0 = the first) through the chooser's own change handler. */
    void chooseBpmMatching (SolvaranMixSettingsPage& page, int index)
    {
        // The synchronous notification runs the handler before this returns, so a caller can read
        // the changed strategy on its next line.
        page.bpmMatching.setSelectedItemIndex (index, juce::sendNotificationSync);
    }

    // Calling onClick directly neither flips the button's toggle state nor looks at whether it is
    // enabled. The toggle states read afterwards therefore have to come from the handler, and
    // callers that care about enablement test it themselves.
    void clickThroughHandler (juce::Button& button)
    {
        if (button.onClick != nullptr)
            button.onClick();
    }

    // Depth-first search below `parent`, which is not tested itself. The first match wins, and
    // null means that no descendant has the id.
    juce::Component* findChildById (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;

            if (auto* found = findChildById (*child, id))
                return found;
        }

        return nullptr;
    }

    /** Writes one line with CR LF into the data folder, all or nothing. */
    bool writeCheckFile (const char* fileName, const char* passedText)
    {
        const auto file = getApplicationDataFolder().getChildFile (fileName);
        // The trailing line feed becomes the CR LF given as the line ending. The two false
        // arguments select UTF-8 without a byte order mark.
        return file.replaceWithText (juce::String (passedText) + "\n", false, false, "\r\n");
    }

    // Index of the current revision. Comparing it before and after an action shows whether the
    // action added an undo step: an equal index means none.
    int undoPosition (SolvaranMixComponent& mix)
    {
        return mix.getLogic().history().currentIndex;
    }

    // Name of the action that made the current revision. An index outside the history gives an
    // empty string, so a comparison with an expected label fails instead of reading past the end.
    juce::String currentActionLabel (SolvaranMixComponent& mix)
    {
        const auto& history = mix.getLogic().history();
        return history.currentIndex >= 0 && history.currentIndex < (int) history.revisions.size()
                 ? history.revisions[(size_t) history.currentIndex].action
                 : juce::String();
    }
}

//==============================================================================
bool runBpmControlsCheck (SolvaranMixComponent& mix, const juce::String& view)
{
    // One row per view: the settings to plant, which are also the values expected back.
    // `chooseIgnore` picks the chooser's first entry after the page is shown and turns the slider
    // expectation round to hidden.
    struct Case
    {
        const char* view;
        BpmStrategy strategy;
        int adjustment, difference;
        bool halfDouble, chooseIgnore;
    };

    // The first two rows differ in their allowances, 4 and 2 against 0 and 0. The last two differ
    // in the half/double flag alone, so a failure in one of them points at that control.
    static const Case cases[] = {
        { "settings.bpm-limits",      BpmStrategy::pitchShift,   4, 2, false, false },
        { "settings.bpm-exact",       BpmStrategy::pitchShift,   0, 0, false, false },
        { "settings.bpm-ignore",      BpmStrategy::roundedMatch, 4, 2, false, true },
        { "settings.bpm-rounded",     BpmStrategy::roundedMatch, 4, 2, false, false },
        { "settings.bpm-half-double", BpmStrategy::roundedMatch, 4, 2, true,  false },
    };

    // Stays null for a view name not in the table, which makes the check fail below.
    const Case* chosen = nullptr;

    for (const auto& c : cases)
        if (view == c.view)
            chosen = &c;

    if (chosen == nullptr || ! pageReady (mix) || mix.settingsPage == nullptr)
        return false;

    mix.hideOverlayPanels();
    // These assignments go straight into the document. The refresh that follows is what carries
    // them to the controls, so it has to come after the last of them and before anything is
    // compared.
    auto& strategy = strategyOf (mix);
    strategy.bpmStrategy = chosen->strategy;
    strategy.maximumBpmAdjustment = chosen->adjustment;
    strategy.maximumBpmDifference = chosen->difference;
    strategy.includeHalfDoubleTime = chosen->halfDouble;
    mix.getLogic().syncActiveMixToSession();
    mix.refresh ({ Part::transitions, Part::settings });
    mix.showSettingsPage();

    auto& page = *mix.settingsPage;
    auto passed = true;

    // The planted allowances must survive this choice: the final comparison still expects 4 and 2
    // although both sliders should now be hidden.
    if (chosen->chooseIgnore)
        chooseBpmMatching (page, 0);

    const auto pitchShift = chosen->strategy == BpmStrategy::pitchShift;

    if (pitchShift)
    {
        // The two range buttons, each through its own handler.
        clickThroughHandler (page.pitchTwo);
        // The strategy is fetched again after the click. A click passes when the stored range has
        // changed and just the clicked button is lit; two is clicked before one, so the range ends
        // at one semitone.
        passed = passed && strategyOf (mix).pitchShiftMaximumSemitones == 2 && page.pitchTwo.getToggleState()
              && ! page.pitchOne.getToggleState();
        clickThroughHandler (page.pitchOne);
        passed = passed && strategyOf (mix).pitchShiftMaximumSemitones == 1 && page.pitchOne.getToggleState()
              && ! page.pitchTwo.getToggleState();
    }

    // Read afresh, since the chooser and the range buttons may have run since the settings were
    // planted.
    const auto& now = strategyOf (mix);
    const auto slidersExpected = ! chosen->chooseIgnore;
    // When the sliders are expected, they must be both visible and enabled. When they are not,
    // being hidden is enough and enablement is not examined.
    const auto sliderShown = [slidersExpected] (juce::Slider& slider)
    {
        return slidersExpected ? slider.isVisible() && slider.isEnabled() : ! slider.isVisible();
    };

    // For "settings.bpm-half-double" this asks for 4 and 2 in the document, both sliders shown,
    // the half/double toggle on and both range buttons hidden, because roundedMatch is not a
    // pitch-shift strategy.
    passed = passed && settingsPanelVisible (mix)
          && now.maximumBpmAdjustment == chosen->adjustment && now.maximumBpmDifference == chosen->difference
          && sliderShown (page.adjustmentSlider) && sliderShown (page.differenceSlider)
          && page.halfDoubleTime.getToggleState() == chosen->halfDouble
          && page.pitchOne.isVisible() == pitchShift && page.pitchTwo.isVisible() == pitchShift
          && allowanceRangesHold (page);

    return passed;
}

bool runKeylockControlsCheck (SolvaranMixComponent& mix, bool zeroAllowances)
{
    if (! pageReady (mix) || mix.settingsPage == nullptr)
        return false;

    // The same pair is planted now and compared at the end, so the trip through pitch shifts must
    // leave either 0 and 0 or 4 and 2 untouched.
    const auto adjustment = zeroAllowances ? 0 : 4;
    const auto difference = zeroAllowances ? 0 : 2;

    // The range starts at one semitone: only the page's own controls can make it two, so the
    // check below holds only when they did and the way back to keylock kept it.
    mix.hideOverlayPanels();
    auto& strategy = strategyOf (mix);
    strategy.bpmStrategy = BpmStrategy::keylock;
    strategy.maximumBpmAdjustment = adjustment;
    strategy.maximumBpmDifference = difference;
    strategy.pitchShiftMaximumSemitones = 1;
    mix.getLogic().syncActiveMixToSession();
    mix.refresh ({ Part::transitions, Part::settings });
    mix.showSettingsPage();

    // Through pitch shifts, where the two-semitone button sets the range, and back to keylock:
    // the allowances and the range stay as they were set.
    auto& page = *mix.settingsPage;
    chooseBpmMatching (page, 3);
    chooseBpmMatching (page, 2);
    clickThroughHandler (page.pitchTwo);
    // Taken while pitch shifts are still chosen, because the return to keylock hides both range
    // buttons.
    const auto rangeSet = strategyOf (mix).pitchShiftMaximumSemitones == 2 && page.pitchTwo.getToggleState();
    chooseBpmMatching (page, 3);

    const auto& now = strategyOf (mix);
    // Looks at the text the slider shows for its present value, so the wording is tested along
    // with the number. It has to hold for zero allowances too.
    const auto beforeKeylock = [] (juce::Slider& slider)
    {
        return slider.getTextFromValue (slider.getValue()).contains ("before keylock");
    };

    // The range must still be 2 although neither range button is visible any more: leaving pitch
    // shifts hides the setting without resetting it.
    return rangeSet && settingsPanelVisible (mix) && now.bpmStrategy == BpmStrategy::keylock
        && now.maximumBpmAdjustment == adjustment && now.maximumBpmDifference == difference
        && now.pitchShiftMaximumSemitones == 2 && ! page.pitchOne.isVisible() && ! page.pitchTwo.isVisible()
        && beforeKeylock (page.adjustmentSlider) && beforeKeylock (page.differenceSlider);
}

bool runTargetTempoCheck (SolvaranMixComponent& mix, const juce::String& view)
{
    if ((view != "bpm-keylock" && view != "bpm-limits" && view != "bpm-effective") || ! pageReady (mix))
        return false;

    auto& logic = mix.getLogic();
    const auto keylock = view == "bpm-keylock";
    // Read before a target is written below, so it is the tempo the page had. A Mix with no
    // effective BPM uses 124 for the keylock view and 128 for the others.
    const auto mixBpm = logic.getEffectiveMixBpm().value_or (keylock ? 124.0 : 128.0);
    // One equal-tempered semitone multiplies the tempo by the twelfth root of two, about 1.0595.
    // From 128 that is about 135.6 before wholeBpm is applied.
    const auto oneSemitoneUp = wholeBpm (mixBpm * std::pow (2.0, 1.0 / 12.0));

    mix.hideOverlayPanels();
    auto& settings = logic.document().settings;
    auto& strategy = settings.strategy;

    if (keylock)
    {
        strategy.bpmStrategy = BpmStrategy::keylock;
        strategy.maximumBpmAdjustment = 4;
        strategy.maximumBpmDifference = 3;
        // The target lies exactly one full adjustment allowance above the Mix: 124 gives 128 with
        // an allowance of 4.
        settings.targetBpm = mixBpm + 4.0;
    }
    else
    {
        // The limits view asks for 10 BPM more while allowing an adjustment of 4. The effective
        // view sets both allowances to zero and puts the target one semitone up, which leaves the
        // pitch shift to reach it.
        strategy.bpmStrategy = view == "bpm-limits" ? BpmStrategy::roundedMatch : BpmStrategy::pitchShift;
        strategy.maximumBpmAdjustment = view == "bpm-limits" ? 4 : 0;
        strategy.maximumBpmDifference = 0;
        settings.targetBpm = view == "bpm-limits" ? mixBpm + 10.0 : oneSemitoneUp;
    }

    // Both branches have assigned the optional, so it can be dereferenced here.
    const auto target = *settings.targetBpm;
    logic.syncActiveMixToSession();
    mix.refresh ({ Part::mixBpm, Part::transitions, Part::tracklist, Part::settings });

    // This view prepares the tracklist and has no fit to compare, so it succeeds once the page is
    // refreshed.
    if (view == "bpm-limits")
        return true;

    // The first row serves as the sample. Without a track there, nothing can be fitted and the
    // check fails.
    const auto* track = logic.trackForRow (0);

    if (track == nullptr)
        return false;

    if (! keylock)
    {
        // Passes when the first track lands on the target with a shift of exactly one semitone.
        const auto fit = fitTrackBpm (strategyOf (mix), track->effectiveBpm(), target);
        return fit.fitted && juce::approximatelyEqual (fit.effectiveBpm, target) && fit.pitchShiftSemitones == 1;
    }

    // Described against the Mix BPM the page had: the track keeps its own tempo and key.
    constexpr int bpmColumnId = 5;
    // The fit uses the earlier Mix BPM while the tooltip must name the new target. From 124 the
    // track is fitted to 124, yet the text has to give a planned BPM of 128.
    const auto fit = fitTrackBpm (strategyOf (mix), track->effectiveBpm(), mixBpm);
    const auto tooltip = tracklistCellTooltip (logic, mix.getEdits(), 0, bpmColumnId);

    // A ratio of 1 with no semitones means unchanged playback. The expected tempo is rounded, so a
    // Mix BPM of 124.4 asks for 124.
    return fit.fitted && juce::approximatelyEqual (fit.effectiveBpm, std::round (mixBpm))
        && juce::approximatelyEqual (fit.playbackRatio, 1.0) && fit.pitchShiftSemitones == 0
        && tooltip.contains ("Original tempo and key")
        && tooltip.contains ("Planned BPM: " + wholeBpmText (target));
}

//==============================================================================
SolvaranMixSettingsPreset makeCaptureSettingsPreset (const SolvaranMixSettingsPreset& preset,
                                                     const SolvaranMixDocument::Settings& settings)
{
    // The copy keeps the rest of the preset's record. Its settings are replaced by what
    // settingsFor makes of the preset and the Mix's own settings together.
    auto record = preset;
    record.settings = SolvaranMixSettingsPreset::settingsFor (preset, settings);
    return record;
}

bool checkPresetDefaultButton (SolvaranMixComponent& mix, const juce::String& presetId, const juce::String& expectedId)
{
    auto& presets = mix.getPresetManager();
    presets.showMixSettingsPresetBrowser (presetId);
    auto& browser = mix.getPageDialogs().getBrowser();
    // The cast yields null both when no component has the id and when the one found is not a
    // button, so one test covers both cases.
    auto* button = dynamic_cast<juce::Button*> (findChildById (browser, "footer-action"));

    // Enablement is tested before the click because clickThroughHandler would run the handler of a
    // disabled button as well.
    if (button == nullptr || ! button->isVisible() || ! button->isEnabled() || button->getButtonText() != "Set as Default"
        || ! button->getTooltip().contains ("new Mixes"))
        return false;

    clickThroughHandler (*button);

    // The browser is shown again after the change; its button is the same component.
    button = dynamic_cast<juce::Button*> (findChildById (browser, "footer-action"));

    // The button must stay visible but become disabled, since the preset on show is now the
    // default already.
    if (button == nullptr || ! button->isVisible() || button->isEnabled() || presets.defaultMixSettingsPresetId() != expectedId)
        return false;

    // What a restart reads.
    SolvaranMixSettingsPresetCatalog reread (presets.mixSettingsPresets.file.getFullPathName());

    // `reread` is a separate catalog built on the same file path, so what follows compares the
    // saved file and not the manager's memory.
    if (reread.load().error.isNotEmpty())
        return false;

    // An empty default id in the file stands for the factory preset. It is translated before the
    // comparison, which would otherwise fail whenever the factory entry is expected.
    const auto rereadId = reread.defaultPresetId.isEmpty() ? juce::String (SolvaranMixSettingsPresetCatalog::factoryPresetId)
                                                          : reread.defaultPresetId;

    if (rereadId != expectedId)
        return false;

    // The factory settings come from the built-in preset. For a user preset the expected values
    // are those the running manager would give a new Mix.
    const auto expectedSettings = expectedId == SolvaranMixSettingsPresetCatalog::factoryPresetId
                                    ? SolvaranMixSettingsPresetCatalog::factoryPreset().settings
                                    : presets.settingsForNewMixes();
    return reread.defaultSettings() == expectedSettings;
}

namespace
{
    /** The two user presets of the preset views; the id of the second, empty when a save failed. */
    juce::String saveDemonstrationPresets (SolvaranMixComponent& mix)
    {
        auto& catalog = mix.getPresetManager().mixSettingsPresets;

        juce::String warmupName ("Warmup");
        // Default-constructed settings, saved as they are. If this save fails, the second is not
        // attempted.
        SolvaranMixDocument::Settings warmup;

        if (catalog.saveAs (warmupName, "Gentle planning settings for an opening set.", warmup).error.isNotEmpty())
            return {};

        // Starts as a copy of the Mix's settings, so whatever is not overwritten below stays as
        // the Mix has it.
        auto club = mix.getLogic().document().settings;
        club.keyModel = KeyModel::benchmarkGuidedModal;
        club.keyProfile = { KeyContourType::iso226_2023, 79.0 };
        club.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
        club.strategy.bpmStrategy = BpmStrategy::pitchShift;
        club.strategy.pitchShiftMaximumSemitones = 2;
        club.strategy.maximumBpmAdjustment = 4;
        club.strategy.maximumBpmDifference = 2;
        club.strategy.includeHalfDoubleTime = true;
        club.targetLufs = -16.0;
        club.targetBpm = 126.0;
        club.searchMode = SearchMode::optimal;

        juce::String clubName ("Late Night Club Set - Dorian and Aeolian - Gentle Pitch Shifts and a Stable Solvaran Arc");
        const auto saved = catalog.saveAs (clubName, "Fixed 126 BPM, wider tempo allowances, and whole-track key matching.", club);
        return saved.error.isEmpty() ? saved.presetId : juce::String();
    }

    bool runDefaultButtonCheck (SolvaranMixComponent& mix, const juce::String& presetId, bool backToPreset)
    {
        auto& presets = mix.getPresetManager();
        // Choosing a default concerns new Mixes. These two values let the end of the check prove
        // that the open Mix and its undo history did not move.
        const auto settingsBefore = mix.getLogic().document().settings;
        const auto positionBefore = undoPosition (mix);

        if (presets.mixSettingsPresets.load().error.isNotEmpty())
            return false;

        const auto factoryId = juce::String (SolvaranMixSettingsPresetCatalog::factoryPresetId);
        // The user preset becomes the default, then the factory entry takes it back.
        auto passed = checkPresetDefaultButton (mix, presetId, presetId);
        // After a failure the short-circuit skips the remaining browser steps, so the browser
        // stays where the failure happened.
        passed = passed && checkPresetDefaultButton (mix, factoryId, factoryId);

        // Decides what the view ends on: the user preset as the default, or the factory entry.
        if (backToPreset)
            passed = passed && checkPresetDefaultButton (mix, presetId, presetId);

        passed = passed && mix.getLogic().document().settings == settingsBefore && undoPosition (mix) == positionBefore
              && mix.getPageDialogs().getBrowser().isVisible();

        // The file is written after everything has passed, and a failed write fails the check too.
        return passed && writeCheckFile (SolvaranCaptureChecks::defaultCheckFileName, SolvaranCaptureChecks::defaultPassedText);
    }

    bool runApplyCheck (SolvaranMixComponent& mix, const juce::String& presetId, bool endOnPreset)
    {
        auto& logic = mix.getLogic();
        auto& presets = mix.getPresetManager();

        // The Mix's candidates: its first slots, as its own playlist, which it does not use.
        {
            auto& document = logic.document();

            if ((int) document.slots.size() > presetCheckSlots)
                document.slots.resize ((size_t) presetCheckSlots);

            // The playlist is filled but switched off, so the comparison of `useSourcePlaylist`
            // below has a definite value to find unchanged. Slots without a path add nothing to
            // it.
            document.settings.useSourcePlaylist = false;
            document.sourcePlaylistPaths.clear();

            for (const auto& slot : document.slots)
                if (slot.path.isNotEmpty())
                    addUniqueTrackReference (document.sourcePlaylistPaths, slot.path);
        }

        logic.syncActiveMixToSession();
        mix.refresh ({ Part::all });

        // Snapshot taken after the set-up above. The undo below must bring back exactly these
        // settings, at exactly this history index.
        const auto remembered = logic.document().settings;
        const auto start = undoPosition (mix);
        const auto catalogPreset = presets.mixSettingsPresets.presetById (presetId);

        if (! catalogPreset.has_value())
            return false;

        const auto preset = makeCaptureSettingsPreset (*catalogPreset, remembered);
        // Reads the current document on each call and returns a copy, so the comparisons follow
        // the Mix through undo and redo.
        const auto settings = [&logic] { return logic.document().settings; };

        presets.applyMixSettingsPreset (presetId);
        // The settings must be the preset's, yet the groups and the source playlist choice must be
        // the Mix's own. All of it has to arrive as one undo step.
        auto passed = settings() == preset.settings && settings().groupIds == remembered.groupIds
                   && settings().useSourcePlaylist == remembered.useSourcePlaylist
                   && undoPosition (mix) == start + 1 && currentActionLabel (mix) == "Apply Mix Settings Preset";

        presets.applyMixSettingsPreset (presetId);
        // Applying the same preset again changes nothing, so the index must stay at start + 1.
        passed = passed && settings() == preset.settings && undoPosition (mix) == start + 1;

        logic.undoOrRedo (false);
        // Back at `start` with the remembered settings; the redo that follows must return to start
        // + 1.
        passed = passed && settings() == remembered && undoPosition (mix) == start;

        logic.undoOrRedo (true);
        passed = passed && settings() == preset.settings && undoPosition (mix) == start + 1;

        presets.applyMixSettingsPreset (SolvaranMixSettingsPresetCatalog::factoryPresetId);
        const auto factory = SolvaranMixSettingsPreset::settingsFor (SolvaranMixSettingsPresetCatalog::factoryPreset(), remembered);
        // The factory preset differs from the applied one, so it adds a second step and the index
        // reaches start + 2.
        passed = passed && settings() == factory && undoPosition (mix) == start + 2;

        if (endOnPreset)
        {
            // One undo goes from start + 2 to start + 1, where the user preset applies. Without it
            // the view ends on the factory settings.
            logic.undoOrRedo (false);
            passed = passed && settings() == preset.settings;
        }

        mix.refresh ({ Part::tracklist });
        mix.showSettingsPage();

        return passed && settingsPanelVisible (mix)
            && writeCheckFile (SolvaranCaptureChecks::applyCheckFileName, SolvaranCaptureChecks::applyPassedText);
    }
}

bool captureSettingsPresetViews (SolvaranMixComponent& mix, const juce::String& view)
{
    static const char* const names[] = { "settings-presets", "settings-presets.user", "settings-presets.applied",
                                         "settings-presets.factory", "settings-presets.default",
                                         "settings-presets.default.factory" };

    // Comparing a juce::String with a C string compares their text, so an unknown view is turned
    // away before anything is touched.
    if (std::find_if (std::begin (names), std::end (names), [&view] (const char* n) { return view == n; }) == std::end (names))
        return false;

    // The views below can save presets and alter the Mix, so nothing happens outside a capture
    // run.
    if (! isCaptureMode() || ! pageReady (mix))
        return false;

    mix.hideOverlayPanels();
    auto& presets = mix.getPresetManager();

    // Returns before the demonstration presets are saved, so this view adds none to the catalog.
    if (view == "settings-presets")
    {
        presets.showMixSettingsPresetBrowser ({});
        return mix.getPageDialogs().getBrowser().isVisible();
    }

    const auto second = saveDemonstrationPresets (mix);

    if (second.isEmpty())
        return false;

    // Both default views run the same check and differ in the preset that is the default when it
    // ends.
    if (view == "settings-presets.default" || view == "settings-presets.default.factory")
        return runDefaultButtonCheck (mix, second, view == "settings-presets.default");

    if (view == "settings-presets.user")
    {
        // Hands the manager a result made here around the second preset's id; the view passes if
        // the browser is then visible.
        presets.handleCatalogResult ({ second, {} }, "Ready", second);
        return mix.getPageDialogs().getBrowser().isVisible();
    }

    // Two names are left, applied and factory. They share the whole check and differ in the
    // settings the Mix ends with.
    return runApplyCheck (mix, second, view == "settings-presets.applied");
}
