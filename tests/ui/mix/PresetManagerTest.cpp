/*
 * Drives the transition preset and Mix settings preset commands of a MixPanelTestPage that stands
 * on a temporary folder. A command on page.presets may leave a prompt, question, file request or
 * browser in page.dialogs; the test answers it, and the outcome then shows in the platform's
 * messages, the document's settings, the revision history and the two catalog JSON files. The
 * steps therefore go command, answer, checks, and later steps in a test often build on what
 * earlier ones stored. Hashes of the catalog files tell whether a command wrote them, and further
 * catalog objects opened on the same files play the part of another window.
 */
#include "ui/support/MixPanelTestPage.h"

using namespace solvaran::test;

namespace
{
    // Joins the ids in the order the browser gives them, so one string comparison checks both
    // which actions are enabled and their order. A disabled action leaves no trace, and an empty
    // result means that none is enabled.
    juce::String enabledActions (const std::vector<SolvaranMixPanelDialogs::BrowserAction>& actions)
    {
        juce::StringArray ids;

        for (const auto& action : actions)
            if (action.enabled)
                ids.add (action.id);

        return ids.joinIntoString (",");
    }

    // The pointer leads into browser.items, so it must not be used after that browser has been
    // replaced or its items have changed. An id that is not listed gives nullptr, which lets a
    // test check for absence as well.
    const SolvaranMixPanelDialogs::BrowserItem* itemWithId (const SolvaranMixPanelDialogs::Browser& browser, const juce::String& id)
    {
        for (const auto& item : browser.items)
            if (item.id == id)
                return &item;

        return nullptr;
    }

    /** Answers the open preset prompt with a name and a description. */
    void enterDetails (MixPanelTestPage& page, const juce::String& name, const juce::String& description = {})
    {
        // The texts go by position and must match the prompt's fields: 0 is the name, 1 the
        // description. Leaving the description out sends an empty text, not the one the prompt
        // offered.
        page.dialogs.answerPrompt (juce::StringArray { name, description });
    }

    // Returns a reference into the live document, so a write through it changes the Mix at once
    // but records no revision; the caller has to commit one. To keep an earlier state, copy the
    // result.
    SolvaranTransitionProfile& profileOf (MixPanelTestPage& page)
    {
        return page.logic.document().settings.strategy.transitionProfile;
    }

    // A freshly loaded page's Mix refers to this preset, and a reset of the transition profile
    // leads back to it.
    const juce::String generalPurposeId = "factory/general-purpose";
}

TEST (TransitionPresets, BrowserListsFactoryThenUserPresetsWithTheActionsEachAllows)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    // An ASSERT ends the test here, because nothing below means anything on a page that did not
    // load.
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;

    presets.saveTransitionPreset();
    enterDetails (page, "Mine");
    // The identifier is made during the save, so the test learns it from the Mix, which refers to
    // the new preset once the save succeeds.
    const auto userId = page.logic.document().settings.transitionPresetId;
    ASSERT_TRUE (userId.startsWith ("user/"));

    presets.showTransitionPresetBrowser();
    ASSERT_TRUE (page.dialogs.browser.has_value());
    const auto& browser = *page.dialogs.browser;
    EXPECT_EQ (browser.title, "Transition Presets");
    EXPECT_EQ (browser.openButton, "Apply Preset");
    EXPECT_EQ (browser.selectedId, userId);
    // Thirteen factory presets at indices 0 to 12 plus the one saved above at index 13. Adding or
    // removing a factory preset shifts this count and the user preset's index.
    ASSERT_EQ (browser.items.size(), 14u);
    EXPECT_EQ (browser.items[0].id, generalPurposeId);
    EXPECT_EQ (browser.items[0].title, "General Purpose");
    EXPECT_EQ (browser.items[0].badge, "Built-in");
    EXPECT_EQ (browser.items[1].title, "Parallel Intervals");
    EXPECT_EQ (browser.items[13].id, userId);
    EXPECT_EQ (browser.items[13].badge, "Reusable profile snapshot");
    // The highlight follows the preset the Mix refers to, not the position in the list.
    EXPECT_TRUE (browser.items[13].highlighted);
    EXPECT_FALSE (browser.items[0].highlighted);

    // The browser asks for its actions per selected id. A factory preset can be copied or exported
    // but not changed; with no selection, or an id that names no preset, what remains are the two
    // actions that need none: save-as and import.
    EXPECT_EQ (enabledActions (browser.actions (generalPurposeId)), "save-as,import,export");
    EXPECT_EQ (enabledActions (browser.actions (userId)), "save-as,update,edit-details,delete,import,export");
    EXPECT_EQ (enabledActions (browser.actions ({})), "save-as,import");
    EXPECT_EQ (enabledActions (browser.actions ("user/not-an-identifier")), "save-as,import");

    // The refusals of the commands themselves, for ids the browser would not enable.
    const struct { std::function<void()> command; const char* message; } refusals[] = {
        { [&] { presets.confirmUpdateTransitionPreset (generalPurposeId); }, "Only user transition presets can be updated" },
        { [&] { presets.editTransitionPresetDetails (generalPurposeId); }, "Only user transition presets can be edited" },
        { [&] { presets.confirmDeleteTransitionPreset ({}); }, "Only user transition presets can be deleted" },
        { [&] { presets.chooseTransitionPresetExport ("user/0123"); }, "The selected transition preset no longer exists" },
    };

    // Export has a different kind of refusal because factory presets may be exported too: what
    // counts there is whether the id names an existing preset, not whether it is a user one.
    for (const auto& refusal : refusals)
    {
        refusal.command();
        EXPECT_EQ (page.platform.lastMessage(), refusal.message);
        // A refused command must stop before it asks anything. This check also relies on the
        // prompt answered earlier in the test having been cleared.
        EXPECT_FALSE (page.dialogs.question.has_value() || page.dialogs.prompt.has_value() || page.dialogs.file.has_value());
    }
}

// Follows one preset through its whole life. Each stage starts from the catalog and the Mix that
// the stage before left, so the stages cannot be reordered or run alone.
TEST (TransitionPresets, ApplySaveUpdateRenameAndDeleteRecordTheirRevisions)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;
    // A reference into the live document, so the checks below see what each command did without
    // fetching the settings again.
    auto& settings = page.logic.document().settings;
    const auto catalogFile = folder.file ("transition-presets.json");
    juce::StringArray selectedRules;
    // Set before the first apply, because the command hands over the rule selection while it runs.
    presets.onRuleSelection = [&] (const juce::StringArray& ids) { selectedRules = ids; };

    // Apply a factory preset: its profile, its id and name, its first enabled rule selected.
    presets.applyTransitionPreset ("factory/steady-harmony");
    EXPECT_EQ (page.platform.lastMessage(), "Applied the Steady Harmony transition preset");
    EXPECT_EQ (settings.transitionPresetId, "factory/steady-harmony");
    EXPECT_EQ (settings.transitionPresetName, "Steady Harmony");
    EXPECT_TRUE (profilesEqual (profileOf (page).rules,
                                SolvaranTransitionProfile::forFactoryPreset (SolvaranFactoryTransitionPreset::steadyHarmony).rules));
    ASSERT_EQ (selectedRules.size(), 1);
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Apply Transition Preset (Ctrl/Cmd+Z)");

    // Save: the name offered follows the Mix's preset; the Mix then refers to the new preset.
    presets.saveTransitionPreset();
    ASSERT_TRUE (page.dialogs.prompt.has_value());
    EXPECT_EQ (page.dialogs.prompt->title, "Save Transition Preset");
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "Steady Harmony Variation");
    EXPECT_EQ (page.dialogs.prompt->fields.at (1).name, "description");
    // The spaces around both texts are deliberate: the checks below expect them trimmed, with "
    // calm  " stored as "calm".
    enterDetails (page, " Steady Harmony Variation ", "  calm  ");
    EXPECT_EQ (page.platform.lastMessage(), "Saved the Steady Harmony Variation transition preset");
    const auto userId = settings.transitionPresetId;
    // The result is more than a yes or no: it holds the matching catalog entry, or nothing, which
    // is why its description and profile can be read through it below.
    ASSERT_TRUE (presets.isUserPresetId (userId).has_value());
    EXPECT_EQ (presets.isUserPresetId (userId)->description, "calm");
    EXPECT_EQ (settings.transitionPresetName, "Steady Harmony Variation");
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Save Transition Preset (Ctrl/Cmd+Z)");
    EXPECT_TRUE (catalogFile.loadFileAsString().contains ("Steady Harmony Variation"));

    // Puts the old name back by hand so that the suggestion would again be "Steady Harmony
    // Variation". The catalog now has that name, so the prompt offers it with a 2 added.
    settings.transitionPresetName = "Steady Harmony";
    presets.saveTransitionPreset();
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "Steady Harmony Variation 2");
    // The same name in capitals still counts as taken, so names are compared without regard to
    // case and the catalog stays at one preset.
    enterDetails (page, "STEADY HARMONY VARIATION");
    EXPECT_EQ (presets.transitionPresets.presets.size(), 1u) << "a name another preset has is refused";
    EXPECT_FALSE (page.platform.lastMessage().startsWith ("Saved"));
    // With no preset name in the Mix there is nothing to derive a variation from, and a fixed name
    // is offered.
    settings.transitionPresetName.clear();
    presets.saveTransitionPreset();
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "New Transition Preset");
    // Blanks are trimmed away first, so this counts as no name at all.
    enterDetails (page, "  ");
    EXPECT_EQ (page.platform.lastMessage(), "A preset requires a name");
    // Points the Mix back at the factory preset, so that the update below has to move the
    // reference to the user preset for the later checks to pass.
    settings.transitionPresetId = "factory/steady-harmony";
    settings.transitionPresetName = "Steady Harmony";

    // Update: asked first, then the catalog file holds the Mix's profile and the Mix refers to it.
    profileOf (page).rules.front().enabled = ! profileOf (page).rules.front().enabled;
    // The toggle makes the Mix's profile differ from the stored one; without it the update could
    // write the same content and the hash would prove nothing. It was written straight into the
    // document, so its revision is committed by hand.
    page.logic.commitRevision ("Toggle Transition Rule");
    const auto beforeUpdate = sha256Of (catalogFile);
    presets.confirmUpdateTransitionPreset (userId);
    ASSERT_TRUE (page.dialogs.question.has_value());
    EXPECT_EQ (page.dialogs.question->title, "Update transition preset?");
    EXPECT_EQ (page.dialogs.question->ok, "Update Preset");
    // Declining must leave the catalog file byte for byte as it was.
    page.dialogs.answerQuestion (false);
    EXPECT_EQ (sha256Of (catalogFile), beforeUpdate);
    // The declined question is used up, so the command has to ask again before it can be
    // confirmed.
    presets.confirmUpdateTransitionPreset (userId);
    page.dialogs.answerQuestion (true);
    EXPECT_NE (sha256Of (catalogFile), beforeUpdate);
    EXPECT_EQ (page.platform.lastMessage(), "Updated the Steady Harmony Variation transition preset");
    // Looks the preset up again after the update, so the comparison is with the stored profile and
    // not with an earlier copy.
    EXPECT_TRUE (profilesEqual (presets.isUserPresetId (userId)->profile.rules, profileOf (page).rules));
    EXPECT_EQ (settings.transitionPresetId, userId);
    EXPECT_EQ (settings.transitionPresetName, "Steady Harmony Variation");
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Update Transition Preset (Ctrl/Cmd+Z)");

    // Edit details: the same name reports the details, a new name the rename, which the Mix follows.
    presets.editTransitionPresetDetails (userId);
    EXPECT_EQ (page.dialogs.prompt->fields.at (1).text, "calm");
    enterDetails (page, "Steady Harmony Variation", "calmer");
    EXPECT_EQ (page.platform.lastMessage(), "Updated the Steady Harmony Variation transition preset details");
    presets.editTransitionPresetDetails (userId);
    // This answer also empties the description, yet the message reports the rename: a changed name
    // decides which message and revision appear.
    enterDetails (page, "Deep");
    EXPECT_EQ (page.platform.lastMessage(), "Renamed the transition preset to \"Deep\"");
    EXPECT_EQ (settings.transitionPresetName, "Deep");
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Rename Transition Preset (Ctrl/Cmd+Z)");

    // Delete: the Mix keeps its profile and its reference; applying the deleted preset is refused.
    const auto kept = profileOf (page);
    presets.confirmDeleteTransitionPreset (userId);
    EXPECT_EQ (page.dialogs.question->message,
               "Delete the reusable transition preset \"Deep\"? Existing Mixes keep their own profile snapshots.");
    page.dialogs.answerQuestion (true);
    EXPECT_EQ (page.platform.lastMessage(), "Deleted the Deep transition preset; existing Mix snapshots were not changed");
    EXPECT_TRUE (presets.transitionPresets.presets.empty());
    EXPECT_FALSE (catalogFile.loadFileAsString().contains ("Deep"));
    EXPECT_EQ (settings.transitionPresetId, userId);
    // The Mix still holds the id of the deleted preset, but this lookup goes by the catalog and
    // gives an empty string once the entry is gone.
    EXPECT_EQ (presets.userPresetIdOfMix(), "");
    presets.applyTransitionPreset (userId);
    EXPECT_EQ (page.platform.lastMessage(), "The selected transition preset no longer exists");
    // kept is a copy, since auto drops the reference that profileOf returns. Comparing two
    // references to the live profile would pass whatever the commands did.
    EXPECT_TRUE (profilesEqual (profileOf (page).rules, kept.rules));
}

// A preset dialog answered once the Mix has begun to open another one (New Mix was confirmed
// meanwhile): the preset file is written, but the Mix cannot record that it uses the preset, so
// the status line says so instead of reporting success and the Mix keeps its settings.
TEST (TransitionPresets, APresetDialogAnsweredWhileTheMixOpensSaysTheMixWasNotChanged)
{
    // One dialog to be answered late. ask opens it and hands back a function that answers it, so
    // the loop can start another operation between the question and the answer.
    struct Case
    {
        const char* command;
        std::function<std::function<void()> (MixPanelTestPage&, const juce::String& userId)> ask;   // returns the answer
        const char* message;
    };

    const Case cases[] = {
        { "save", [] (MixPanelTestPage& page, const juce::String&) -> std::function<void()>
          {
              page.presets.saveTransitionPreset();
              // The prompt is taken out of its slot because New Mix needs that slot for its own
              // prompt. The returned function holds its own copy, so the done callback outlives
              // both the slot and this lambda.
              auto prompt = std::move (*page.dialogs.prompt);
              page.dialogs.prompt.reset();
              return [prompt] { prompt.done (juce::StringArray { "Night", "" }); };
          },
          "Saved the Night transition preset, but the Mix was not changed: Wait until the Mix has opened" },
        { "update", [] (MixPanelTestPage& page, const juce::String& userId) -> std::function<void()>
          {
              page.presets.confirmUpdateTransitionPreset (userId);
              // Taken out of its slot in the same way, so that the confirmation can be given after
              // the other Mix has begun to open.
              auto question = std::move (*page.dialogs.question);
              page.dialogs.question.reset();
              return [question] { question.done (true); };
          },
          "Updated the Base transition preset, but the Mix was not changed: Wait until the Mix has opened" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        // Each case gets its own folder and page, so the "Base" preset of the first case cannot
        // clash with that of the second.
        TempFolder folder;
        MixPanelTestPage page (folder.path());
        ASSERT_TRUE (page.loaded);
        auto& presets = page.presets;
        presets.saveTransitionPreset();
        enterDetails (page, "Base");
        ASSERT_EQ (page.platform.lastMessage(), "Saved the Base transition preset");
        const auto userId = page.logic.document().settings.transitionPresetId;
        // Moves the Mix to another profile than the one stored in "Base". The update then has
        // something new to write, and a Mix changed by mistake would differ from the settings
        // noted below.
        presets.applyTransitionPreset ("factory/steady-harmony");
        // Copied, not referenced, so that it still holds the old values when it is compared after
        // the late answer.
        const auto settingsBefore = page.logic.document().settings;
        const auto revisionsBefore = page.logic.history().revisions.size();
        const auto catalogBefore = sha256Of (folder.file ("transition-presets.json"));

        // The order is the point of the test: open the preset dialog, start New Mix, answer its
        // prompt so that an operation is pending, then give the first answer. Answered any
        // earlier, the preset dialog would simply record its revision.
        const auto answer = c.ask (page, userId);
        page.documents.newMix();
        // This reaches New Mix's prompt, because the preset dialog was removed from the slot
        // before.
        page.dialogs.answerPrompt (juce::StringArray { "Second" });
        ASSERT_TRUE (page.logic.isDocumentOperationPending());
        answer();

        EXPECT_EQ (page.platform.lastMessage(), c.message);
        EXPECT_NE (sha256Of (folder.file ("transition-presets.json")), catalogBefore) << "the preset file was written";
        EXPECT_TRUE (page.logic.document().settings == settingsBefore);
        EXPECT_EQ (page.logic.history().revisions.size(), revisionsBefore);
        // Lets the pending Mix finish opening before the page and its folder are destroyed at the
        // end of the iteration.
        ASSERT_TRUE (page.settle());
    }
}

TEST (TransitionPresets, ResetReturnsToGeneralPurposeOnlyWhenItDiffers)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;
    const auto revisions = page.logic.history().revisions.size();

    // A new Mix already has the General Purpose profile, so this reset must leave neither a
    // message nor a revision. An empty revision would give the user an undo step that does
    // nothing.
    presets.resetTransitionProfile();
    EXPECT_TRUE (page.platform.messages.isEmpty());
    EXPECT_EQ (page.logic.history().revisions.size(), revisions);

    // Gives the Mix a different profile, so that the second reset has something to restore.
    presets.applyTransitionPreset ("factory/tritone-intervals");
    presets.resetTransitionProfile();
    EXPECT_EQ (page.platform.lastMessage(), "Restored the General Purpose transition preset");
    EXPECT_EQ (page.logic.document().settings.transitionPresetId, generalPurposeId);
    EXPECT_TRUE (profilesEqual (profileOf (page).rules, SolvaranTransitionProfile::makeGeneralPurpose().rules));
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Reset Transition Profile (Ctrl/Cmd+Z)");
}

TEST (TransitionPresets, ExportAndImportPresetFiles)
{
    TempFolder folder, outside;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;

    presets.chooseTransitionPresetExport ("factory/parallel-brightening");
    ASSERT_TRUE (page.dialogs.file.has_value());
    EXPECT_EQ (page.dialogs.file->slot, SolvaranMixPanelDialogs::FileSlot::presets);
    // The same kind of file request serves export and import; this flag marks it as one that picks
    // a file to write.
    EXPECT_TRUE (page.dialogs.file->save);
    EXPECT_EQ (page.dialogs.file->title, "Export a Solvaran DJ transition preset");
    EXPECT_EQ (page.dialogs.file->initial.getFileName(), "Parallel Brightening.sdjprofile");
    // Picked without an extension on purpose: the export adds .sdjprofile, so "bright" is written
    // as bright.sdjprofile.
    page.dialogs.pickFile (outside.file ("bright"));
    const auto exported = outside.file ("bright.sdjprofile");
    ASSERT_TRUE (exported.existsAsFile());
    EXPECT_EQ (page.platform.lastMessage(), "Exported the Parallel Brightening transition preset to bright.sdjprofile");

    // Imports the same file twice. The second import finds its name taken and is stored as
    // "Parallel Brightening 2", so an import adds a preset and does not replace one.
    for (const auto* expectedName : { "Parallel Brightening", "Parallel Brightening 2" })
    {
        presets.chooseTransitionPresetImport();
        EXPECT_EQ (page.dialogs.file->patterns, "*.sdjprofile;*.json");
        page.dialogs.pickFile (exported);
        EXPECT_EQ (page.platform.lastMessage(), "Imported the transition preset");
        EXPECT_TRUE (folder.file ("transition-presets.json").loadFileAsString().contains (expectedName));
    }

    // A user preset is exported under its own identifier's entry.
    const auto userId = SolvaranTransitionPreset::makeUserId (presets.transitionPresets.presets.front().id);
    // The catalog keeps bare identifiers, and makeUserId turns one into the form the commands
    // take. The front entry is the one without a number, as the name in the message below shows.
    presets.chooseTransitionPresetExport (userId);
    page.dialogs.pickFile (outside.file ("mine.sdjprofile"));
    EXPECT_EQ (page.platform.lastMessage(), "Exported the Parallel Brightening transition preset to mine.sdjprofile");
    EXPECT_TRUE (outside.file ("mine.sdjprofile").existsAsFile());

    // A file that is no preset is refused with the catalog's message.
    const auto foreign = outside.file ("foreign.sdjprofile");
    // Valid JSON with a different format value, so it is the content that gets refused and not a
    // parse error.
    ASSERT_TRUE (foreign.replaceWithText ("{\"format\": \"something-else\", \"version\": 1}"));
    presets.chooseTransitionPresetImport();
    page.dialogs.pickFile (foreign);
    EXPECT_NE (page.platform.lastMessage(), "Imported the transition preset");
    // The two presets from the import loop; the refused file added nothing.
    EXPECT_EQ (presets.transitionPresets.presets.size(), 2u);
}

TEST (PresetCatalogs, ADamagedCatalogIsReportedAndNeverWritten)
{
    TempFolder folder;
    const auto transitionFile = folder.file ("transition-presets.json");
    const auto settingsFile = folder.file ("mix-settings-presets.json");
    // Two kinds of damage: this catalog has the right header but breaks off inside its first
    // preset, while the settings file below is not JSON at all. Both are written before the page
    // is made, because the page reads them as it loads.
    ASSERT_TRUE (transitionFile.replaceWithText ("{\"format\": \"zov-solvaran-dj-transition-preset-catalog\", \"version\": 1, \"presets\": [{"));
    ASSERT_TRUE (settingsFile.replaceWithText ("not json at all"));
    const auto transitionHash = sha256Of (transitionFile), settingsHash = sha256Of (settingsFile);

    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;

    // Both load errors reach the status line, as the catalogs word them.
    SolvaranTransitionPresetCatalog transitionProbe (transitionFile.getFullPathName());
    // The probes load the same files on their own to obtain the expected errors, so the test does
    // not depend on their wording.
    SolvaranMixSettingsPresetCatalog settingsProbe (settingsFile.getFullPathName());
    EXPECT_TRUE (page.platform.messages.contains (transitionProbe.load().error));
    EXPECT_TRUE (page.platform.messages.contains (settingsProbe.load().error));

    // Every change is refused with the catalog's message; the files stay as they were.
    presets.saveTransitionPreset();
    enterDetails (page, "New");
    EXPECT_TRUE (page.platform.lastMessage().contains ("unavailable"));
    presets.chooseTransitionPresetImport();
    page.dialogs.pickFile (transitionFile);
    EXPECT_TRUE (page.platform.lastMessage().contains ("unavailable"));
    presets.saveMixSettingsPreset();
    enterDetails (page, "New");
    EXPECT_TRUE (page.platform.lastMessage().contains ("unavailable"));
    // A successful save of a settings preset opens the browser on the new entry, so an absent
    // browser is a further sign that the save was refused.
    EXPECT_FALSE (page.dialogs.browser.has_value());
    presets.setDefaultMixSettingsPreset (SolvaranMixSettingsPresetCatalog::factoryPresetId);
    EXPECT_TRUE (page.platform.lastMessage().contains ("unavailable"));

    // Compared after all the refused commands, so one stray write by any of them would show here.
    EXPECT_EQ (sha256Of (transitionFile), transitionHash);
    EXPECT_EQ (sha256Of (settingsFile), settingsHash);
    EXPECT_EQ (page.logic.document().settings.transitionPresetId, generalPurposeId);
}

// Another window (the plug-in's Mix page, or a second application window) shares the preset
// files: what it stored since this page read them is what this page's browsers show and what its
// commands use, without a restart; a file it left damaged is reported and never written.
TEST (PresetCatalogs, WhatAnotherWindowStoredIsShownAndUsed)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;
    const auto settingsFile = folder.file ("mix-settings-presets.json");
    // Makes this page list the presets before the other window stores anything. The second listing
    // can then show the new preset only if the file is read again.
    presets.showMixSettingsPresetBrowser ({});
    ASSERT_EQ (page.dialogs.browser->items.size(), 1u);

    // The other window saves louder settings and makes them the default for new Mixes.
    SolvaranMixSettingsPresetCatalog otherSettings (settingsFile.getFullPathName());
    // The catalogs report failure through this text; an empty one means success.
    ASSERT_EQ (otherSettings.load().error, "");
    SolvaranMixDocument::Settings loud;
    loud.targetLufs = -9.0;
    juce::String loudName = "Loud";
    const auto saved = otherSettings.saveAs (loudName, {}, loud);
    ASSERT_EQ (saved.error, "");
    ASSERT_EQ (otherSettings.setDefault (saved.presetId).error, "");

    presets.showMixSettingsPresetBrowser ({});
    ASSERT_EQ (page.dialogs.browser->items.size(), 2u);
    // The current Mix still has the factory values, so the factory preset keeps its match badge,
    // but the default part has moved to "Loud". When both parts apply they are joined with " | ".
    EXPECT_EQ (page.dialogs.browser->items[0].badge, "Matches current Mix");
    ASSERT_NE (itemWithId (*page.dialogs.browser, saved.presetId), nullptr);
    EXPECT_EQ (itemWithId (*page.dialogs.browser, saved.presetId)->badge, "Default for New Mixes | Complete planning settings");

    page.documents.newMix();
    ASSERT_TRUE (page.dialogs.prompt.has_value());
    EXPECT_EQ (page.dialogs.prompt->message, "Start a blank tracklist with the Loud preset.");
    page.dialogs.answerPrompt (juce::StringArray { "Second" });
    ASSERT_TRUE (page.settle());
    EXPECT_EQ (page.logic.document().name, "Second");
    // The value comes from the other window's file; the factory settings have -14.0, so a page
    // that used its old default would fail here.
    EXPECT_EQ (page.logic.document().settings.targetLufs, -9.0);

    // A transition preset the other window saved is listed and applies here at once.
    SolvaranTransitionPresetCatalog otherTransitions (folder.file ("transition-presets.json").getFullPathName());
    ASSERT_EQ (otherTransitions.load().error, "");
    juce::String steadyName = "Steady";
    const auto stored = otherTransitions.saveAs (steadyName, {}, SolvaranTransitionProfile::makeGeneralPurpose());
    ASSERT_EQ (stored.error, "");
    // Transition commands take the prefixed form of the identifier, while settings presets are
    // passed around by the bare id, as with saved.presetId above.
    const auto steadyId = SolvaranTransitionPreset::makeUserId (stored.presetId);

    presets.showTransitionPresetBrowser();
    ASSERT_TRUE (page.dialogs.browser.has_value());
    EXPECT_NE (itemWithId (*page.dialogs.browser, steadyId), nullptr);
    presets.applyTransitionPreset (steadyId);
    EXPECT_EQ (page.platform.lastMessage(), "Applied the Steady transition preset");
    EXPECT_EQ (page.logic.document().settings.transitionPresetId, steadyId);

    // The other window leaves the settings file damaged: reported when next used, not written.
    ASSERT_TRUE (settingsFile.replaceWithText ("not json at all"));
    const auto damaged = sha256Of (settingsFile);
    SolvaranMixSettingsPresetCatalog probe (settingsFile.getFullPathName());
    const auto expected = probe.load().error;
    ASSERT_NE (expected, "");
    // Even asking for the name checks the file again: the damage is reported and the factory name
    // stands in, so New Mix still has a preset to name.
    EXPECT_EQ (presets.defaultPresetName(), "Factory Settings");
    EXPECT_EQ (page.platform.lastMessage(), expected);
    presets.saveMixSettingsPreset();
    enterDetails (page, "New");
    // The message is printed on failure, because the contains check alone would not tell what was
    // reported instead.
    EXPECT_TRUE (page.platform.lastMessage().contains ("unavailable")) << page.platform.lastMessage();
    EXPECT_EQ (sha256Of (settingsFile), damaged);
}

TEST (MixSettingsPresets, BrowserBadgesTheMatchingAndTheDefaultPreset)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;
    const auto factoryId = juce::String (SolvaranMixSettingsPresetCatalog::factoryPresetId);

    presets.showMixSettingsPresetBrowser ({});
    ASSERT_TRUE (page.dialogs.browser.has_value());
    EXPECT_EQ (page.dialogs.browser->title, "Mix Settings Presets");
    EXPECT_EQ (page.dialogs.browser->openButton, "Apply Settings");
    EXPECT_EQ (page.dialogs.browser->footerActionId, "set-default");
    EXPECT_EQ (page.dialogs.browser->detailsHeight, 92);
    EXPECT_EQ (page.dialogs.browser->selectedId, factoryId);
    ASSERT_EQ (page.dialogs.browser->items.size(), 1u);
    EXPECT_EQ (page.dialogs.browser->items[0].badge, "Default for New Mixes | Matches current Mix");
    EXPECT_TRUE (page.dialogs.browser->items[0].highlighted);
    // The factory preset is already the default, so set-default is off along with the actions that
    // would change or delete it.
    EXPECT_EQ (enabledActions (page.dialogs.browser->actions (factoryId)), "save-as");

    // Save: the name offered follows the Mix's name; the browser opens again on the new preset.
    presets.saveMixSettingsPreset();
    ASSERT_TRUE (page.dialogs.prompt.has_value());
    EXPECT_EQ (page.dialogs.prompt->title, "Save Mix Settings Preset");
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "Untitled Mix Settings");
    enterDetails (page, "Untitled Mix Settings", "warm");
    EXPECT_EQ (page.platform.lastMessage(), "Saved the Untitled Mix Settings Mix settings preset");
    ASSERT_EQ (presets.mixSettingsPresets.presets.size(), 1u);
    const auto userId = presets.mixSettingsPresets.presets.front().id;
    EXPECT_EQ (page.dialogs.browser->selectedId, userId);
    EXPECT_TRUE (folder.file ("mix-settings-presets.json").loadFileAsString().contains ("Untitled Mix Settings"));
    presets.saveMixSettingsPreset();
    EXPECT_EQ (page.dialogs.prompt->fields.at (0).text, "Untitled Mix Settings 2");
    // An empty optional stands for Cancel. The prompt was opened just to read the suggested name,
    // so no second preset may come of it.
    page.dialogs.answerPrompt (std::nullopt);

    // Both match the Mix now: the factory preset comes first.
    const auto* user = itemWithId (*page.dialogs.browser, userId);
    // The pointer is taken after the last save and used up before the next command, which opens
    // the browser again and would leave it pointing into the replaced one.
    ASSERT_NE (user, nullptr);
    // Saving does not change the Mix, so both presets fit it, but the match badge goes to the
    // first one in the list. This entry falls back to the general text.
    EXPECT_EQ (user->badge, "Complete planning settings");
    EXPECT_EQ (user->description, "Untitled Mix Settings\nwarm");
    EXPECT_EQ (enabledActions (page.dialogs.browser->actions (userId)), "save-as,update,edit-details,delete,set-default");

    // Set as Default: the browser reopens on it with the default badge; New Mix names it.
    presets.setDefaultMixSettingsPreset (userId);
    EXPECT_EQ (page.platform.lastMessage(), "New Mixes will start with the Untitled Mix Settings preset");
    EXPECT_EQ (page.dialogs.browser->selectedId, userId);
    EXPECT_EQ (itemWithId (*page.dialogs.browser, userId)->badge, "Default for New Mixes | Complete planning settings");
    // Compared with the list before, set-default has gone, as there is nothing left for it to do
    // on the default preset.
    EXPECT_EQ (enabledActions (page.dialogs.browser->actions (userId)), "save-as,update,edit-details,delete");
    page.documents.newMix();
    EXPECT_EQ (page.dialogs.prompt->message, "Start a blank tracklist with the Untitled Mix Settings preset.");
    // Cancelled, so the page keeps its current Mix for the delete step.
    page.dialogs.answerPrompt (std::nullopt);

    // Deleting the default preset gives the factory preset its place again.
    presets.confirmDeleteMixSettingsPreset (userId);
    EXPECT_EQ (page.dialogs.question->message, "Delete the reusable settings preset \"Untitled Mix Settings\"? Existing Mixes keep their own settings.");
    page.dialogs.answerQuestion (true);
    EXPECT_EQ (page.platform.lastMessage(), "Deleted the Untitled Mix Settings Mix settings preset");
    EXPECT_EQ (presets.defaultMixSettingsPresetId(), factoryId);
    EXPECT_EQ (presets.defaultPresetName(), "Factory Settings");
    // After the fallback, new Mixes get exactly the default-constructed settings, the same values
    // the factory preset stands for.
    EXPECT_TRUE (presets.settingsForNewMixes() == SolvaranMixDocument::Settings());
}

TEST (MixSettingsPresets, ApplyUpdateRenameAndResetTheMixSettings)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    auto& presets = page.presets;
    auto& settings = page.logic.document().settings;
    const auto factoryId = juce::String (SolvaranMixSettingsPresetCatalog::factoryPresetId);

    // A preset of louder settings.
    settings.targetLufs = -9.0;
    // The settings were written directly, so the revision is committed by hand. The value -9.0
    // differs from the factory's -14.0, which makes the later apply visible.
    page.logic.commitRevision ("Change Loudness Target");
    presets.saveMixSettingsPreset();
    enterDetails (page, "Loud");
    const auto loudId = presets.mixSettingsPresets.presets.front().id;

    // Apply the factory preset: one revision, the Mix's own group filter kept.
    settings.groupIds = juce::StringArray { "__ungrouped__" };
    page.logic.commitRevision ("Change Mix Source");
    const auto changes = page.platform.mixChanges;
    presets.applyMixSettingsPreset (factoryId);
    EXPECT_EQ (page.platform.lastMessage(), "Applied the Factory Settings Mix settings preset");
    EXPECT_EQ (settings.targetLufs, -14.0);
    EXPECT_EQ (settings.groupIds, juce::StringArray { "__ungrouped__" });
    EXPECT_FALSE (page.logic.isLibraryListingReady());
    // Checks that the page was told of the change, without fixing how many notices one apply
    // sends.
    EXPECT_GT (page.platform.mixChanges, changes);
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Apply Mix Settings Preset (Ctrl/Cmd+Z)");

    // Settings that differ only in the group filter are already in use.
    presets.applyMixSettingsPreset (factoryId);
    // The Mix now has the factory values but filters by "__ungrouped__". The comparison leaves the
    // filter out, so a second apply reports this and changes nothing.
    EXPECT_EQ (page.platform.lastMessage(), "This Mix already uses the Factory Settings settings");
    presets.applyMixSettingsPreset ("0123456789abcdef0123456789abcdef");
    EXPECT_EQ (page.platform.lastMessage(), "The selected Mix settings preset no longer exists");

    // Update asks first and stores the Mix's current settings.
    presets.confirmUpdateMixSettingsPreset (loudId);
    ASSERT_TRUE (page.dialogs.question.has_value());
    EXPECT_EQ (page.dialogs.question->title, "Update Mix settings preset?");
    page.dialogs.answerQuestion (true);
    EXPECT_EQ (page.platform.lastMessage(), "Updated the Loud Mix settings preset");
    // The preset was saved with -9.0 and now holds -14.0, because applying the factory preset had
    // changed the Mix in between: an update stores what the Mix has at that moment.
    EXPECT_EQ (presets.mixSettingsPresets.find (loudId)->settings.targetLufs, -14.0);

    presets.editMixSettingsPresetDetails (loudId);
    enterDetails (page, "Quiet", "no longer loud");
    EXPECT_EQ (page.platform.lastMessage(), "Saved the Quiet Mix settings preset details");
    // Found under the same identifier, so renaming a preset does not break references to it.
    EXPECT_EQ (presets.mixSettingsPresets.find (loudId)->name, "Quiet");
    presets.editMixSettingsPresetDetails (factoryId);
    EXPECT_EQ (page.platform.lastMessage(), "Only user Mix settings presets can be edited");

    // Reset: only when the settings differ from the factory ones.
    settings.targetLufs = -8.0;
    page.logic.commitRevision ("Change Loudness Target");
    // Starts with a value no preset provides, so the check below passes only if the reset really
    // handed over a selection.
    juce::StringArray selectedRules { "something" };
    presets.onRuleSelection = [&] (const juce::StringArray& ids) { selectedRules = ids; };
    presets.resetMixSettings();
    EXPECT_EQ (page.platform.lastMessage(), "Restored factory Mix settings");
    EXPECT_TRUE (settings == SolvaranMixDocument::Settings());
    EXPECT_EQ (selectedRules, juce::StringArray { "parallel-progression" });
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Reset Mix Settings (Ctrl/Cmd+Z)");
    const auto revisions = page.logic.history().revisions.size();
    // The platform keeps earlier messages, so they are cleared before checking that the second
    // reset stays silent.
    page.platform.messages.clear();
    presets.resetMixSettings();
    EXPECT_TRUE (page.platform.messages.isEmpty());
    EXPECT_EQ (page.logic.history().revisions.size(), revisions);
}
