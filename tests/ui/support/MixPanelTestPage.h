/*
 * Runs the Mix page's logic, presets and document commands without a window, replacing what
 * surrounds them with recording fakes. A command that needs the user leaves its texts and callback
 * in the scripted dialogs, and the test continues the command by answering. The logic reports to
 * the status platform, and imports end in the fake library. Document work finishes only as the
 * logic is ticked, so a test calls settle() after starting some and before reading its outcome.
 */
#pragma once

#include "support/TestSupport.h"
#include "ui/mix/SolvaranMixDocumentCommands.h"

#include <gtest/gtest.h>

namespace solvaran::test
{
    /** The dialogs, scripted: each dialog waits here until the test answers it. */
    struct ScriptedDialogs : SolvaranMixPanelDialogs
    {
        struct Prompt
        {
            juce::String title, message, confirm;
            std::vector<TextField> fields;
            std::function<void (std::optional<juce::StringArray>)> done;
        };

        struct Question
        {
            Icon icon = Icon::none;
            juce::String title, message, ok, cancel;
            std::function<void (bool)> done;
        };

        struct FileDialog
        {
            FileSlot slot = FileSlot::mixes;
            bool save = false;
            juce::String title, patterns;
            juce::File initial;
            std::function<void (const juce::File&)> chosen;
        };

        // The browser stays stored after use, so the count is what tells a newly shown browser
        // from an earlier one.
        void showBrowser (Browser shown) override { browser = std::move (shown); ++browsersShown; }
        void showMenu (std::vector<MenuItem> items, std::function<void (int)> chosen) override
        {
            menu = std::move (items);
            menuChosen = std::move (chosen);
        }
        void promptForTexts (const juce::String& title, const juce::String& message, std::vector<TextField> fields,
                             const juce::String& confirm, std::function<void (std::optional<juce::StringArray>)> done) override
        {
            // One prompt is held at a time: a second one shown before an answer replaces the
            // first, whose callback is then never called.
            prompt = Prompt { title, message, confirm, std::move (fields), std::move (done) };
        }
        void askOkCancel (Icon icon, const juce::String& title, const juce::String& message, const juce::String& ok,
                          const juce::String& cancel, std::function<void (bool)> done) override
        {
            question = Question { icon, title, message, ok, cancel, std::move (done) };
        }
        void tell (Icon, const juce::String& title, const juce::String& message, const juce::String&) override
        {
            told.add (title + ": " + message);
        }
        void tellEach (Icon, const juce::String& title, const juce::StringArray& items, const juce::String&) override
        {
            // One call adds one entry, however many items it has: title "T" with items "a" and "b"
            // gives "T: a", a blank line, then "b".
            told.add (title + ": " + items.joinIntoString ("\n\n"));
        }
        void chooseFile (FileSlot slot, bool save, const juce::String& title, const juce::File& initial,
                         const juce::String& patterns, std::function<void (const juce::File&)> chosen) override
        {
            // FileDialog is filled by position, in an order that differs from the parameters.
            // Title and patterns are both strings, so swapping them would still compile.
            file = FileDialog { slot, save, title, patterns, initial, std::move (chosen) };
        }

        /** Answers the open prompt with the texts (nothing = Cancel). */
        void answerPrompt (std::optional<juce::StringArray> texts)
        {
            // A failed ASSERT returns from this helper alone, before the empty optional is read;
            // the calling test runs on.
            ASSERT_TRUE (prompt.has_value());
            auto open = std::move (*prompt);
            // The slot is emptied before the callback runs, because the callback may open the next
            // prompt. Resetting afterwards would wipe that new prompt, and the test could not
            // answer it.
            prompt.reset();
            open.done (std::move (texts));
        }

        void answerQuestion (bool confirmed)
        {
            ASSERT_TRUE (question.has_value());
            auto open = std::move (*question);
            // Cleared first for the same reason as in answerPrompt: a confirmed question may lead
            // straight to another one.
            question.reset();
            open.done (confirmed);
        }

        void pickFile (const juce::File& picked)
        {
            ASSERT_TRUE (file.has_value());
            auto open = std::move (*file);
            file.reset();
            open.chosen (picked);
        }

        std::optional<Browser> browser;
        int browsersShown = 0;
        std::vector<MenuItem> menu;
        // No helper consumes this callback; a test calls it with the chosen number, and it stays
        // set until the next menu replaces it.
        std::function<void (int)> menuChosen;
        std::optional<Prompt> prompt;
        std::optional<Question> question;
        std::optional<FileDialog> file;
        juce::StringArray told;
    };

    /** The page's side of the logic: the status line and the enabled state are all it records. */
    struct StatusPlatform : SolvaranMixPageLogic::Platform
    {
        void showStatusMessage (const juce::String& text) override { messages.add (text); }
        void showStandingMessage (const juce::String& text) override { standing = text; }
        // Reasons pile up over several calls, whereas the standing message above keeps just the
        // latest text.
        void tellRefusedMixes (const juce::StringArray& reasons) override { refused.addArray (reasons); }
        void updateElements (const SolvaranMixPageLogic::Elements&) override {}
        // History steps and opened mixes share one counter, so a test that must tell them apart
        // has to compare the count before and after each action.
        void resetAfterHistoryStep() override                        { ++viewResets; }
        void resetForOpenedMix() override                            { ++viewResets; }
        void stopChordPreview() override                             {}
        void activeMixChanged() override                             { ++mixChanges; }
        std::optional<double> getHostBpm() override                  { return {}; }
        bool followsHostTempo() override                             { return false; }
        void setPageEnabled (bool enabled) override                  { pageEnabled = enabled; }
        // The selection is empty whatever selectRows was given, so logic that works on selected
        // rows finds none here.
        std::vector<int> selectedRows() override                     { return {}; }
        void selectRows (const std::vector<int>&) override            {}
        juce::String targetTrackCountText() override                 { return tracksField; }
        // Acts as the page's text field: after a count of 12 is written, targetTrackCountText()
        // returns "12". Before any write it returns an empty text.
        void writeTargetTrackCount (int count) override              { tracksField = juce::String (count); }
        void showGenerationProgress (double, const juce::String&) override {}

        juce::String lastMessage() const { return messages.isEmpty() ? juce::String() : messages[messages.size() - 1]; }

        juce::StringArray messages, refused;
        juce::String tracksField, standing;
        bool pageEnabled = true;
        int viewResets = 0, mixChanges = 0;
    };

    struct FakeLibrary : SolvaranMixDocumentCommands::Library
    {
        bool canAddAudioToLibrary() override { return canAdd; }
        void importPlaylistToLibrary (const juce::File&, const juce::StringArray& files,
                                      std::function<void (bool imported)> onImported) override
        {
            // Recorded before the outcome is decided, so refused files are listed here too.
            imported.addArray (files);

            // The refusal hook runs before onImported (false), so whatever the window reports is
            // already out when the command learns of the failure. Both calls happen before this
            // method returns.
            if (! accept && onRefused != nullptr)
                onRefused();

            onImported (accept);
        }

        bool canAdd = true, accept = true;
        juce::StringArray imported;
        std::function<void()> onRefused;    // the window reports its own refusal
    };

    /** An application Mix page without widgets over its own data folder: the real document worker,
        both preset catalogs and the commands, with scripted dialogs. */
    struct MixPanelTestPage
    {
        explicit MixPanelTestPage (const juce::File& dataFolder) : folder (dataFolder)
        {
            // Both catalogs are read before the presets are asked for the settings of new mixes,
            // which initialise() needs. Settling comes last, and a test should check loaded before
            // relying on the page, as a constructor cannot return the timeout.
            presets.reloadTransitionPresets();
            presets.reloadMixSettingsPresets();
            logic.initialise (presets.settingsForNewMixes());
            loaded = settle();
        }

        /** Runs the page's poll until no document request is outstanding; false after 30 s. */
        bool settle()
        {
            const auto end = juce::Time::getMillisecondCounter() + 30000;

            // Both conditions are needed: at the start no mix may be loaded yet, and later a
            // loaded mix may still have a request under way.
            while (! logic.isMixDocumentLoaded() || logic.isDocumentOperationPending())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                // Ticking by hand replaces a running timer. The short sleep gives the document
                // worker time without spinning; it dispatches no JUCE messages.
                logic.timerTick();
                juce::Thread::sleep (5);
            }

            // Gives at least one tick even when nothing was outstanding and the loop body never
            // ran.
            logic.timerTick();
            return true;
        }

        juce::StringArray mixNames() const
        {
            juce::StringArray names;

            for (const auto& entry : logic.getCatalogEntries())
                names.add (entry.name);

            return names;
        }

        // Builds the path without checking that the file exists: id "abc" gives mixes/abc.sdjmix
        // below the data folder.
        juce::File mixFile (const juce::String& id) const { return folder.getChildFile ("mixes").getChildFile (id + ".sdjmix"); }

        // Members are built in this order and destroyed in reverse. The folder must precede logic
        // and presets, which read it while being built, and the objects passed to a constructor
        // stand above the member that takes them.
        juce::File folder;
        StatusPlatform platform;
        SolvaranMixSession session { 0 };
        SolvaranMixPageLogic logic { platform, session, false, folder };
        ScriptedDialogs dialogs;
        SolvaranPresetManager presets { logic, dialogs, folder };
        FakeLibrary library;
        SolvaranMixDocumentCommands documents { logic, dialogs, presets, library };
        bool loaded = false;
    };

    inline juce::String sha256Of (const juce::File& file)
    {
        return juce::SHA256 (file).toHexString();
    }

    /** Every file below the folder with its hash, to show that nothing on disk changed. */
    inline juce::StringArray folderState (const juce::File& folder)
    {
        // Relative paths let the states of two different folders be compared. A changed, added,
        // removed or renamed file alters the list, but an empty subfolder does not appear in it.
        juce::StringArray state;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            state.add (file.getRelativePathFrom (folder) + " " + sha256Of (file));

        // The order in which a directory lists its files is not fixed, so unsorted lists could
        // differ although the files are the same.
        state.sort (false);
        return state;
    }
}
