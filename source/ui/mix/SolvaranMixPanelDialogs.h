#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/**
    The dialogs the Mix page's document and preset commands open: the catalog browser, a popup
    menu, name prompts, questions, messages and file choosers. Every dialog answers through its
    callback (modal loops are off), possibly after the caller has returned.

    The commands see only this interface, so they are tested without a display; the page gives
    them its own implementation (SolvaranMixPageDialogs). Message thread only.
*/
class SolvaranMixPanelDialogs
{
public:
    virtual ~SolvaranMixPanelDialogs() = default;

    struct BrowserItem
    {
        juce::String id, title, category, badge, description;
        bool highlighted = false;
    };

    struct BrowserAction
    {
        juce::String id, label;
        bool enabled = true, needsSelection = false, separatorBefore = false;
        juce::String tooltip;
    };

    /** One showing of the catalog browser. The browser closes before it runs a choice or action. */
    struct Browser
    {
        juce::String title, searchHint, openButton, emptyText;
        int detailsHeight = 56;
        juce::String footerActionId;
        std::vector<BrowserItem> items;
        juce::String selectedId;
        std::function<void (const juce::String& itemId)> choose;
        std::function<std::vector<BrowserAction> (const juce::String& itemId)> actions;
        std::function<void (const juce::String& actionId, const juce::String& itemId)> act;
    };

    struct MenuItem
    {
        int id = 0;
        juce::String text;
        bool enabled = true, separatorBefore = false;
    };

    struct TextField
    {
        juce::String name, label, text;
    };

    enum class Icon { none, question, warning };
    enum class FileSlot { mixes, presets };

    /** promptForTexts with every text trimmed; a blank first text is refused with `blankMessage`
        through `report` instead of reaching `named`. Cancel reaches neither. */
    void promptForName (const juce::String& title, const juce::String& message, std::vector<TextField> fields,
                        const juce::String& confirmText, const juce::String& blankMessage,
                        std::function<void (const juce::String&)> report, std::function<void (const juce::StringArray&)> named)
    {
        promptForTexts (title, message, std::move (fields), confirmText,
                        [blankMessage, report, named] (std::optional<juce::StringArray> texts)
        {
            if (! texts.has_value())
                return;

            texts->trim();

            if ((*texts)[0].isEmpty())
                report (blankMessage);
            else
                named (*texts);
        });
    }

    virtual void showBrowser (Browser browser) = 0;
    /** A popup under the Mix Actions button; `chosen` gets the item id, 0 when dismissed. */
    virtual void showMenu (std::vector<MenuItem> items, std::function<void (int id)> chosen) = 0;
    /** A prompt without icon; the first field's whole text is selected and focused. `done` gets
        the untrimmed field texts when confirmed, nothing when cancelled. */
    virtual void promptForTexts (const juce::String& title, const juce::String& message, std::vector<TextField> fields,
                                 const juce::String& confirmText,
                                 std::function<void (std::optional<juce::StringArray>)> done) = 0;
    /** `done` gets true for the first button (Return), false for Cancel (Escape). */
    virtual void askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                              const juce::String& okText, const juce::String& cancelText,
                              std::function<void (bool)> done) = 0;
    virtual void tell (Icon icon, const juce::String& title, const juce::String& message, const juce::String& button) = 0;
    /** Tells every item whole, however many there are: they wrap in a box of a size the screen
        holds, which scrolls when they do not all fit in it. */
    virtual void tellEach (Icon icon, const juce::String& title, const juce::StringArray& items, const juce::String& button) = 0;
    /** An open or save dialog in the slot (a new one replaces the slot's earlier dialog); `chosen`
        runs only when a file was picked. Save dialogs warn before overwriting. */
    virtual void chooseFile (FileSlot slot, bool save, const juce::String& title, const juce::File& initialFile,
                             const juce::String& patterns, std::function<void (const juce::File&)> chosen) = 0;
};
