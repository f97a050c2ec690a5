#include "ui/capture/SolvaranCapture.h"
#include "library/database/SolvaranDataFolder.h"
#include "ui/capture/SolvaranCaptureChecks.h"
#include "plugin/processor/SolvaranAudioProcessor.h"
#include "model/text/SolvaranApplicationData.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "ui/mix/SolvaranExclusionsPage.h"
#include "ui/mix/SolvaranMixMap.h"
#include "ui/explorer/SolvaranGemFinderPage.h"
#include "ui/shared/SolvaranFallbackTypeface.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"

#include <zov_common/utilities/PluginStopSignals.h>

#include <cstdio>

namespace juce
{
    // The framework's one-message dispatcher on Linux; its dispatch loops are compiled out without
    // modal loops, and the capture renders from inside the application's start-up.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr int readyRounds = 200;
    constexpr int roundMilliseconds = 50;

    void writeErrorLine (const juce::String& text)
    {
        writeConsole (text + "\n", true);
    }

    bool stopRequested()
    {
        return PluginStopSignals::signalReceived() != 0;
    }

    /** Lets the editor's timers and asynchronous updates run for one slice of the wait; a stop
        signal cuts it short. */
    void runMessageLoopFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end && ! stopRequested())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }

}

namespace
{
    /** Runs what the view's changes have posted (a table's column update after a resize, for one)
        before the frame is taken; a wait whose condition already holds would pump nothing. */
    void runPendingCaptureMessages()
    {
        constexpr int mostMessages = 10000;

        for (int handled = 0; handled < mostMessages && juce::dispatchNextMessageOnSystemQueue (true); ++handled)
        {
        }
    }
}

bool waitForCaptureCondition (const std::function<bool()>& condition)
{
    for (int round = 0; round < readyRounds && ! stopRequested(); ++round)
    {
        if (condition())
            return true;

        runMessageLoopFor (roundMilliseconds);
    }

    return condition();
}

namespace
{
    bool mixPageSettled (SolvaranMixPageLogic& mix)
    {
        return mix.isLibraryListingReady() && ! mix.isGenerating() && ! mix.isDocumentOperationPending();
    }

    /** Text in scripts the embedded faces lack takes its glyphs from system faces read in the
        background: the window is painted once, so that its text asks for them, and the frames wait
        until they have arrived and are drawn with them. */
    void waitForFallbackFaces (juce::Component& window)
    {
        window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        waitForCaptureCondition ([] { return ! SolvaranFallbackTypeface::isSearching(); });
        SolvaranFallbackTypeface::showArrivedFaces();
    }

    /** Waits (about ten seconds at most) until the library is listed, the Mix is loaded and the
        Mix page has its library data and nothing running, and the faces its text needs have
        arrived; false when the page never settled. */
    bool waitForEditorReady (juce::Component* editor)
    {
        auto* window = dynamic_cast<SolvaranAudioProcessorEditor*> (editor);

        if (window == nullptr)
            return false;

        auto& mix = window->getMixPage().getLogic();

        for (int round = 0; round < readyRounds && ! stopRequested(); ++round)
        {
            if (window->isLibraryShown() && mix.isMixDocumentLoaded() && mixPageSettled (mix))
            {
                waitForFallbackFaces (*window);
                return true;
            }

            runMessageLoopFor (roundMilliseconds);
        }

        return window->isLibraryShown() && mix.isMixDocumentLoaded();
    }

    bool isLoadingView (const juce::String& name)
    {
        auto view = name.trim().toLowerCase();

        if (view.endsWith (".wide"))
            view = view.dropLastCharacters (5);

        return view == "library.loading" || view == "mix.loading";
    }
}

namespace
{
    /** The key guide's demonstration states: a target key (none when empty), the view and the
        order of the tonics (-1 keeps it). */
    struct KeyGuideView
    {
        const char* name;
        const char* root;
        const char* mode;
        bool advanced;
        int tonicOrder;
    };

    const KeyGuideView keyGuideViews[] =
    {
        { "key-guide",                        "",   "",        false, -1 },
        { "key-character",                    "",   "",        false, -1 },
        { "library.key-character",            "",   "",        false, -1 },
        { "key-guide.advanced",               "",   "dorian",  true,  -1 },
        { "key-character.advanced",           "",   "dorian",  true,  -1 },
        { "key-guide.target-major-minor",     "bb", "aeolian", false, -1 },
        { "key-guide.target-advanced",        "ab", "lydian",  true,  -1 },
        { "key-guide.tracks-major-minor",     "c",  "ionian",  false, -1 },
        { "key-guide.tracks-advanced",        "a",  "dorian",  true,  0 },
        { "key-guide.tracks-advanced-fifths", "a",  "dorian",  true,  1 },
    };

    const KeyGuideView* findKeyGuideView (const juce::String& view)
    {
        for (const auto& entry : keyGuideViews)
            if (view == entry.name)
                return &entry;

        return nullptr;
    }
}

namespace
{
    /** The Mix page's views that may also be named without "mix." before them. */
    bool isMixViewName (const juce::String& view)
    {
        static const char* const names[] = {
            "mix-map", "share", "exclusions", "settings", "settings.whole-track", "settings.allowed-keys",
            "settings.bpm-limits", "settings.bpm-exact", "settings.bpm-ignore", "settings.bpm-rounded",
            "settings.bpm-half-double", "mix-browser", "transition-presets", "transition-rule-builder", "gem-finder"
        };

        for (const auto* name : names)
            if (view == name)
                return true;

        return view.startsWith ("transition-presets.") || view.startsWith ("transition-rule-builder.")
            || view.startsWith ("settings-presets");
    }

    /** The listed views that name a preset or rule after "." and appear in the list by one
        example; any other id after "." stands for that example. */
    constexpr const char* viewsNamedAfterAnId[] = { "transition-presets", "transition-rule-builder" };

    bool isListed (const juce::String& view)
    {
        for (const auto* listed : solvaranCaptureViews)
            if (view == listed)
                return true;

        return false;
    }

    /** The demonstration Finder tags, each as its name and colour digit. */
    const std::pair<const char*, int> demonstrationTags[] = {
        { "Review", 0 }, { "Warm", 4 }, { "New", 5 }, { "Favorite", 2 },
        { "Driving", 7 }, { "Deep", 3 }, { "Peak Time", 6 }, { "Archive", 1 },
    };

    constexpr int finderTagRows = 6;
    constexpr double demonstrationLevelChangeDb = 5.7;

    /** Row r gets the r-th tag; every second row a second one from the far end of the list. */
    juce::StringArray finderTagEntriesForRow (int row)
    {
        const auto count = (int) std::size (demonstrationTags);
        const auto entry = [] (const std::pair<const char*, int>& tag) { return juce::String (tag.first) + "\n" + juce::String (tag.second); };
        juce::StringArray entries { entry (demonstrationTags[row % count]) };

        if (row % 2 == 1)
            entries.add (entry (demonstrationTags[(count - 1 - row / 2) % count]));

        return entries;
    }

    /** The active Mix's level summary as the playback bar uses it. */
    SolvaranPlaybackController::MixLevels mixLevelsOf (SolvaranMixPageLogic& logic)
    {
        const auto gain = logic.computeMixBusGain();
        SolvaranPlaybackController::MixLevels levels;
        levels.name = logic.document().name;
        levels.targetLufs = logic.document().settings.targetLufs;
        levels.trackCount = gain.trackCount;
        levels.analysedCount = gain.contributingTracks;
        levels.averageLufs = gain.meanLevelDb;
        levels.gainDb = gain.gainDb;
        levels.libraryReady = logic.isLibraryListingReady() && ! logic.isGenerating();
        return levels;
    }
}

juce::String listedCaptureView (const juce::String& name)
{
    auto view = name.trim().toLowerCase();

    if (view.endsWith (".wide"))
        view = view.dropLastCharacters (5);

    if (isListed (view))
        return view;

    static constexpr std::pair<const char*, const char*> otherSpellings[] = {
        { "saved-gems", "gems" }, { "key-character", "key-guide" }, { "library.key-character", "key-guide" },
        { "key-character.advanced", "key-guide.advanced" }, { "appearance", "config" },
        { "appearance.setup", "config.setup" }, { "software-update", "update" }, { "mix.tracklist", "mix" },
        { "mix.share", "share" },
    };

    for (const auto& [spelling, listed] : otherSpellings)
        if (view == spelling)
            return listed;

    // The Mix page's views listed without "mix." may also be named with it. The Share page has no
    // parts of its own to name, so "mix.share.<anything>" stands for no view.
    if (view.startsWith ("mix.") && isMixViewName (view.substring (4)))
        view = view.substring (4);

    if (isListed (view))
        return view;

    for (const auto* family : viewsNamedAfterAnId)
    {
        const auto prefix = juce::String (family) + ".";

        if (view.startsWith (prefix) && view.length() > prefix.length())
            for (const auto* listed : solvaranCaptureViews)
                if (juce::String (listed).startsWith (prefix))
                    return listed;
    }

    return {};
}

bool openMixCaptureView (SolvaranMixComponent& mix, const juce::String& name)
{
    const auto view = name.trim().toLowerCase();

    if (view.startsWith ("columns"))
    {
        mix.hideOverlayPanels();
        return mix.table.applyCaptureAction (view);
    }

    if (view == "loading")
    {
        mix.getLogic().clearLibraryListingReady();
        mix.refresh ({ SolvaranMixComponent::RefreshPart::all });
        return true;
    }

    if (view == "playlist")
    {
        // The Mix's imported playlist becomes the tracks of its slots, and the Mix uses it.
        auto& document = mix.getLogic().document();

        for (const auto& slot : document.slots)
            if (slot.path.isNotEmpty())
                addUniqueTrackReference (document.sourcePlaylistPaths, slot.path);

        document.settings.useSourcePlaylist = true;
        mix.refresh ({ SolvaranMixComponent::RefreshPart::all });
        mix.hideOverlayPanels();
        return true;
    }

    if (view == "tracklist")
    {
        mix.hideOverlayPanels();
        return true;
    }

    if (view == "mix-map")
    {
        mix.showMixMap();
        return mix.getMixMapPage().isVisible();
    }

    if (view == "share" || view.startsWith ("share."))
    {
        mix.showSharePage();
        return mix.sharePage != nullptr && mix.sharePage->isVisible();
    }

    if (view == "exclusions")
    {
        mix.setExclusionsPageVisible (true);
        return mix.getExclusionsPage().isVisible();
    }

    if (view == "settings")
    {
        mix.showSettingsPage();
        return mix.settingsPage != nullptr && mix.settingsPage->isVisible();
    }

    if (view == "settings.whole-track")
    {
        mix.getLogic().document().settings.strategy.keyMatchingScope = KeyMatchingScope::wholeTrack;
        mix.hideOverlayPanels();
        mix.refresh ({ SolvaranMixComponent::RefreshPart::tracklist, SolvaranMixComponent::RefreshPart::transitions });
        mix.showSettingsPage();
        return mix.settingsPage != nullptr && mix.settingsPage->isVisible();
    }

    if (view == "settings.allowed-keys")
    {
        // The allowed keys page opens from the settings page's button, over it.
        mix.showSettingsPage();

        if (mix.settingsPage == nullptr || ! mix.settingsPage->isVisible() || mix.settingsPage->allowedKeys.onClick == nullptr)
            return false;

        mix.settingsPage->allowedKeys.onClick();
        return mix.allowedKeysPage != nullptr && mix.allowedKeysPage->isVisible();
    }

    if (view.startsWith ("settings.bpm-"))
        return runBpmControlsCheck (mix, view);

    if (view == "settings.keylock" || view == "settings.keylock-zero")
        return runKeylockControlsCheck (mix, view == "settings.keylock-zero");

    if (view == "bpm-keylock" || view == "bpm-limits" || view == "bpm-effective")
        return runTargetTempoCheck (mix, view);

    if (view.startsWith ("settings-presets"))
        return captureSettingsPresetViews (mix, view);

    if (view == "mix-browser")
    {
        mix.hideOverlayPanels();
        mix.getDocumentCommands().showMixBrowser();
        return mix.getPageDialogs().getBrowser().isVisible();
    }

    if (view.startsWith ("transition-presets."))
    {
        const auto id = "factory/" + view.fromFirstOccurrenceOf (".", false, false);

        if (! SolvaranTransitionPreset::parseFactoryId (id).has_value())
            return false;

        mix.getPresetManager().applyTransitionPreset (id);

        if (mix.getLogic().document().settings.transitionPresetId != id)
            return false;

        return openMixCaptureView (mix, "transition-presets");
    }

    if (view == "transition-presets")
    {
        mix.showSettingsPage();
        mix.getPresetManager().showTransitionPresetBrowser();
        return mix.getPageDialogs().getBrowser().isVisible();
    }

    if (view == "transition-rule-builder" || view.startsWith ("transition-rule-builder."))
    {
        // The named rule of the Mix's profile, or the built-in steady progression rule.
        const auto id = view.contains (".") ? view.fromFirstOccurrenceOf (".", false, false)
                                            : relationRuleId (SolvaranRelationRuleKind::steadyProgression);
        const auto& rules = mix.getLogic().document().settings.strategy.transitionProfile.rules;

        for (int i = 0; i < (int) rules.size(); ++i)
        {
            if (rules[(size_t) i].id.equalsIgnoreCase (id))
            {
                mix.getRuleCommands().selectRows ({ i });
                mix.openRuleEditor ({ rules[(size_t) i], i });
                return mix.ruleEditor != nullptr && mix.ruleEditor->isVisible()
                    && mix.ruleEditor->getTitle().equalsIgnoreCase ("rule-builder");
            }
        }

        return false;
    }

    if (view == "gem-finder")
    {
        mix.hideOverlayPanels();
        auto& logic = mix.getLogic();

        if (! logic.isLibraryListingReady() || logic.isGenerating() || logic.slotCount() == 0)
            return false;

        mix.table.selectRow (logic.slotCount() - 1);
        auto& finder = mix.getGemFinder();
        finder.openGemFinder();

        // The candidates come from the search thread through the page's timer.
        waitForCaptureCondition ([&finder] { return ! finder.isSearchPending(); });
        return finder.getPanel().isVisible() && ! finder.isSearchPending();
    }

    return false;
}

bool openEditorCaptureView (juce::Component& editor, const juce::String& name)
{
    // Only the listed views open, so a view the code below learns is captured only once it is listed.
    if (listedCaptureView (name).isEmpty())
        return false;

    auto view = name.trim().toLowerCase();

    if (view.endsWith (".wide"))
    {
        editor.setSize (SolvaranCapture::wideWidth, SolvaranCapture::wideHeight);
        view = view.dropLastCharacters (5);
    }

    auto* window = dynamic_cast<SolvaranAudioProcessorEditor*> (&editor);

    if (window == nullptr)
        return false;

    // The window's pages add their views here as they arrive; other names are unknown until then.
    if (view == "library.loading" || view == "mix.loading")
    {
        const auto onMix = view == "mix.loading";
        window->setActiveTab (onMix ? SolvaranAudioProcessorEditor::mixPage : SolvaranAudioProcessorEditor::libraryPage);
        window->freezeLoadingState();
        return ! onMix || openMixCaptureView (window->getMixPage(), "loading");
    }

    if (view.startsWith ("library.columns"))
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::libraryPage);
        return window->getLibraryPage().table().applyCaptureAction (view.fromFirstOccurrenceOf ("library.", false, false));
    }

    if (view.startsWith ("gems.columns"))
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::gemsPage);
        return window->getGemsPage().table.applyCaptureAction (view.fromFirstOccurrenceOf ("gems.", false, false));
    }

    if (view == "library.finder-tags")
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::libraryPage);

        for (int row = 0; row < finderTagRows; ++row)
            window->setRowFinderTags (row, finderTagEntriesForRow (row));

        return true;
    }

    if (view == "library.playback-gain-cue")
    {
        const auto levels = mixLevelsOf (window->getMixPage().getLogic());
        const auto change = levels.isComplete() ? levels.gainDb : demonstrationLevelChangeDb;
        window->setActiveTab (SolvaranAudioProcessorEditor::libraryPage);
        window->updatePlaybackLevelText (levels, change, true);
        return true;
    }

    if (view == "library")
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::libraryPage);
        return true;
    }

    if (view == "gems" || view == "saved-gems")
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::gemsPage);
        return true;
    }

    // The Mix page's views, named with or without "mix." before them.
    const auto mixView = view == "mix" ? juce::String ("tracklist") : view.fromFirstOccurrenceOf ("mix.", false, false);

    if (view == "mix" || view.startsWith ("mix.") || isMixViewName (view))
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::mixPage);
        return openMixCaptureView (window->getMixPage(), view.startsWith ("mix.") || view == "mix" ? mixView : view);
    }

    if (view == "library.search")
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::libraryPage);
        window->getLibraryPage().setSearchExpanded (true);
        return true;
    }

    if (const auto* guide = findKeyGuideView (view))
    {
        if (guide->tonicOrder >= 0)
            window->getKeyGuide().setTonicOrder (guide->tonicOrder);

        const auto root = juce::String (guide->root).isEmpty() ? -1 : parsePitchClass (guide->root);
        const auto mode = juce::String (guide->mode).isEmpty() ? -1 : parseModeName (guide->mode);
        window->showKeyGuide (root, mode, guide->advanced);
        return true;
    }

    if (view == "config" || view == "appearance" || view == "config.setup" || view == "appearance.setup")
    {
        const auto welcome = view.endsWith (".setup");
        window->getConfigPage().setWelcomeMode (welcome);
        window->setActiveTab (SolvaranAudioProcessorEditor::configPage);

        if (welcome)
            window->getConfigPage().setThemeSelection (SolvaranAppearance::Mode::system);

        return true;
    }

    if (view == "update" || view == "software-update")
    {
        window->getUpdatePage().addFallbackRow();
        window->setActiveTab (SolvaranAudioProcessorEditor::updatePage);
        return true;
    }

    if (view == "about")
    {
        window->setActiveTab (SolvaranAudioProcessorEditor::aboutPage);
        return true;
    }

    return false;
}

bool tryRunCaptureViewListMode (const juce::ArgumentList& args, int& exitCode)
{
    if (! args.containsOption ("--listCaptureViews"))
        return false;

    juce::String text;

    for (const auto* view : solvaranCaptureViews)
        text << view << "\n";

    exitCode = writeReportToStandardOutput (text, "the list of capture views") ? 0 : 1;
    return true;
}

bool SolvaranCapture::runCaptureViewCommand (PluginCaptureAutomation::Range& range, float)
{
    if (range.kind != PluginCaptureAutomation::specialKind || range.index != PluginCaptureAutomation::captureView)
        return true;

    range.kind = PluginCaptureAutomation::handledKind;

    if (editor == nullptr || ! openEditorCaptureView (*editor, range.text))
    {
        // A view whose wait a stop signal cut short is not unknown: the run says it was stopped.
        if (! stopRequested())
            writeErrorLine (unknownViewText + range.text);

        return false;
    }

    if (isLoadingView (range.text))
        return true;

    // The view has settled when the Mix page has its library data and nothing running.
    waitForEditorReady (editor);
    runPendingCaptureMessages();
    auto* window = dynamic_cast<SolvaranAudioProcessorEditor*> (editor);
    return window != nullptr && mixPageSettled (window->getMixPage().getLogic());
}

bool SolvaranCapture::reportViewsNeverOpened() const
{
    auto any = false;

    // An opened view's range is marked handled; the ones still waiting never came due.
    for (const auto& range : automation.ranges)
    {
        if (range.kind == PluginCaptureAutomation::specialKind && range.index == PluginCaptureAutomation::captureView)
        {
            writeErrorLine (viewNeverOpenedText + range.text);
            any = true;
        }
    }

    return any;
}

bool SolvaranCapture::capture (SolvaranAudioProcessor& processor)
{
    // Stopped before it renders, the run has written nothing but its state folder.
    const auto stoppedBeforeRendering = [this]
    {
        stopSignal = PluginStopSignals::signalReceived();
        return stopSignal != 0;
    };

    if (const auto problem = captureStateProblem(); problem.isNotEmpty())
    {
        writeErrorLine (prepareFailedText + problem);
        return false;
    }

    if (stoppedBeforeRendering())
        return false;

    processor.getParams().resetParams (true, true, true);

    if (const auto read = addAutomationParameters (processor, nullptr); read.failed())
    {
        writeErrorLine (read.getErrorMessage());
        return false;
    }

    if (! processAutomation (processor, 0.0f, false, nullptr))
        return false;

    const auto ran = runWithComponent ([&processor]() -> juce::Component* { return processor.createEditor(); },
                                       [this] (juce::Component* shown) { editor = shown; },
                                       [this, &processor, &stoppedBeforeRendering]
                                       {
                                           const auto prepare = [&processor] (const PluginCaptureAudioFile::InputInfo&)
                                           {
                                               PluginCaptureAudioFile::ProcessingInfo info;
                                               info.latencySamples = juce::jmax (0, processor.getLatencySamples());
                                               info.blockSize = juce::jmax (32, processor.getParams().getBlockSizeSamples());
                                               return std::optional<PluginCaptureAudioFile::ProcessingInfo> (info);
                                           };

                                           // A view that fails stops the rendering; frames made before it do not
                                           // turn the run into a success. So does "terminate", which fails no view.
                                           auto viewFailed = false, stopped = false;

                                           const auto block = [this, &processor, &viewFailed, &stopped] (const PluginCaptureAudioFile::BlockInfo& info)
                                           {
                                               const auto goOn = processAutomation (processor, info.time, true,
                                                                                    [this, &viewFailed] (PluginCaptureAutomation::Range& range, float time)
                                                                                    {
                                                                                        const auto opened = runCaptureViewCommand (range, time);
                                                                                        viewFailed = viewFailed || ! opened;
                                                                                        return opened;
                                                                                    });
                                               stopped = stopped || ! goOn;
                                               return goOn;
                                           };

                                           const auto ready = waitForEditorReady (editor);

                                           if (stoppedBeforeRendering())
                                               return false;

                                           if (! ready)
                                           {
                                               writeErrorLine ("Solvaran DJ capture failed: the window did not finish loading its library and Mix");
                                               return false;
                                           }

                                           // A view set later than the input's last block was never opened; the
                                           // run must not pass for one that showed it. Judged before any output
                                           // is put in place, so that a failed run keeps the earlier ones.
                                           const auto accept = [this, &viewFailed, &stopped]
                                           {
                                               if (! stopped && reportViewsNeverOpened())
                                                   viewFailed = true;

                                               return ! viewFailed;
                                           };

                                           return processEditorFile (processor, *editor, prepare, block, nullptr, nullptr, accept);
                                       });
    editor = nullptr;

    if (! ran && getFailure().isNotEmpty())
        writeErrorLine ("Solvaran DJ capture failed: " + getFailure());

    return ran;
}

int runSolvaranCapture()
{
    // Every option is read before the state folder is judged and filled: a refused run leaves
    // the folder empty for the corrected one.
    if (const auto refused = captureOptionsProblem(); refused.isNotEmpty())
    {
        writeErrorLine (refused);
        return 1;
    }

    if (const auto problem = captureStateFolderProblem (getApplicationDataFolder(),
                                                        getUserConfigurationFolder().getChildFile (solvaranDataFolderName));
        problem.isNotEmpty())
    {
        writeErrorLine (juce::String (SolvaranCapture::isolatedStateText) + ": " + problem);
        return 1;
    }

    // Built as the framework builds it for the application's own window.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* solvaran = dynamic_cast<SolvaranAudioProcessor*> (processor.get());

    if (solvaran == nullptr)
    {
        writeErrorLine ("Solvaran DJ capture failed: no processor");
        return 1;
    }

    auto window = std::make_unique<SolvaranCapture>();

    const auto ok = window->capture (*solvaran);

    // Bytes a pipe took cannot be taken back: the reader has the start of the audio.
    if (const auto stoppedBy = window->getStopSignal(); stoppedBy != 0)
        writeErrorLine (PluginStopSignals::stoppedText ("Capture", stoppedBy)
                        + (window->audio.wasPartlyWritten() ? "; the audio did not arrive whole." : "; no output was written."));
    else if (! ok && captureStateProblem().isEmpty() && ! processor->hasEditor())
        writeErrorLine ("Solvaran DJ capture failed: the processor has no editor to capture");

    window->closeWindow();
    window.reset();
    processor.reset();
    return ok ? 0 : 1;
}
