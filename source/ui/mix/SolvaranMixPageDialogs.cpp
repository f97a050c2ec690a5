/*
 * Shows the browser, menu, prompts, alerts and file choosers of a page and hands their answers to
 * callbacks. These calls return before the user has answered, so the callbacks for menus, prompts,
 * questions and files hold a copy of a shared flag that the destructor clears, and a late answer
 * is dropped. Windows built here for text prompts and three-way questions are also remembered in
 * openPrompt, so that the destructor can close them.
 */
#include "ui/mix/SolvaranMixPageDialogs.h"

namespace
{
    constexpr int alertStyle = 1;

    juce::MessageBoxIconType iconType (SolvaranMixPanelDialogs::Icon icon)
    {
        switch (icon)
        {
            case SolvaranMixPanelDialogs::Icon::question: return juce::MessageBoxIconType::QuestionIcon;
            case SolvaranMixPanelDialogs::Icon::warning:  return juce::MessageBoxIconType::WarningIcon;
            case SolvaranMixPanelDialogs::Icon::none:
            default:                                      return juce::MessageBoxIconType::NoIcon;
        }
    }
}

SolvaranMixPageDialogs::SolvaranMixPageDialogs (juce::Component& pageToUse, juce::Component& anchor, PluginLookAndFeelManager& managerToUse)
    : page (pageToUse),
      menuAnchor (anchor),
      manager (managerToUse)
{
    // The browser is added hidden. The page must outlive this object, whose destructor takes the
    // browser out of it again.
    page.addChildComponent (browser);
}

// The flag is cleared before the prompt is closed: closing it triggers its callback, which must
// find the flag false and neither touch this object nor report a result.
SolvaranMixPageDialogs::~SolvaranMixPageDialogs()
{
    *alive = false;

    if (auto* prompt = openPrompt.getComponent())
        prompt->exitModalState (0);

    page.removeChildComponent (&browser);
}

// Translates the page's description into the catalogue browser's own types and opens it over the
// whole page. The actions and act functions must be set, since the wrappers below call them
// without a check.
void SolvaranMixPageDialogs::showBrowser (Browser shown)
{
    PluginCatalogBrowser::Options options;
    options.title = shown.title;
    options.searchPlaceholder = shown.searchHint;
    options.chooseButtonText = shown.openButton;
    options.emptyText = shown.emptyText;
    options.categoryRowHeight = 24;
    options.itemRowHeight = 36;
    options.categoryListWidth = 154;
    options.detailsHeight = shown.detailsHeight;
    options.dimBackground = true;
    options.footerActionId = shown.footerActionId;

    std::vector<PluginCatalogBrowser::Entry> entries;

    for (const auto& item : shown.items)
    {
        PluginCatalogBrowser::Entry entry;
        entry.id = item.id;
        entry.title = item.title;
        entry.category = item.category;
        entry.tag = item.badge;
        entry.description = item.description;
        entry.isCurrent = item.highlighted;
        entries.push_back (std::move (entry));
    }

    // Moved into locals so the lambdas can keep their own copies; the parameter is gone once this
    // method returns.
    auto actionsFor = std::move (shown.actions);
    auto act = std::move (shown.act);

    browser.setBounds (page.getLocalBounds());
    // Brings the browser above its siblings without taking the keyboard focus.
    browser.toFront (false);
    browser.setCatalog (options, std::move (entries), shown.selectedId, std::move (shown.choose),
                        [actionsFor] (const juce::String& selected)
                        {
                            std::vector<PluginCatalogBrowser::Action> actions;

                            // Actions are asked for again with the selection the browser passes
                            // in, so their enabled state can depend on it. The values are listed
                            // in the member order of Action.
                            for (const auto& a : actionsFor (selected))
                                actions.push_back ({ a.id, a.label, a.enabled, a.needsSelection, a.separatorBefore, a.tooltip });

                            return actions;
                        },
                        [act] (const PluginCatalogBrowser::Action& action, const juce::String& selected) { act (action.id, selected); },
                        nullptr);
}

void SolvaranMixPageDialogs::showMenu (std::vector<MenuItem> items, std::function<void (int)> chosen)
{
    juce::PopupMenu menu;
    // The menu takes the anchor's look and feel, as it would not otherwise inherit one from the
    // page.
    menu.setLookAndFeel (&menuAnchor.getLookAndFeel());

    for (const auto& item : items)
    {
        if (item.separatorBefore)
            menu.addSeparator();

        menu.addItem (item.id, item.text, item.enabled, false);
    }

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuAnchor),
                        [alive = alive, chosen = std::move (chosen)] (int id)
                        {
                            // JUCE reports 0 when a menu is dismissed, so no item may use 0 as its
                            // id; a dismissal does not call chosen.
                            if (*alive && id != 0)
                                chosen (id);
                        });
}

// Asks for one or more texts and returns them in the order of the fields. The texts are read back
// by field name, so names must differ or two fields would yield the same text.
void SolvaranMixPageDialogs::promptForTexts (const juce::String& title, const juce::String& message, std::vector<TextField> fields,
                                             const juce::String& confirmText,
                                             std::function<void (std::optional<juce::StringArray>)> done)
{
    auto window = manager.createAlertWindow (alertStyle, juce::MessageBoxIconType::NoIcon, title, message, confirmText,
                                             "Cancel", &page);
    juce::StringArray names;

    for (const auto& field : fields)
    {
        window->addTextEditor (field.name, field.text, field.label);
        names.add (field.name);
    }

    // Ownership passes to JUCE here: the final true argument of enterModalState() deletes the
    // window once it is dismissed, after the callback has run, so reading the editors through
    // shown is still valid there.
    auto* shown = window.release();
    openPrompt = shown;
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([this, alive = alive, shown, names, done = std::move (done)] (int result)
    {
        if (! *alive)
            return;

        // Cleared before done runs, because done may open another prompt, whose pointer would
        // otherwise be wiped.
        openPrompt = nullptr;

        // Cancelling yields no value at all, which the caller can tell apart from confirmed but
        // empty texts.
        if (result == 0)
        {
            done (std::nullopt);
            return;
        }

        juce::StringArray texts;

        for (const auto& name : names)
            texts.add (shown->getTextEditorContents (name));

        done (texts);
    }), true);

    // This follows enterModalState(), which takes the focus for the window itself. Selecting the
    // whole text lets typing replace the suggested value.
    if (! names.isEmpty())
    {
        if (auto* first = shown->getTextEditor (names[0]))
        {
            first->selectAll();
            PluginClickFocusKeeper::giveKeysTo (*first);
        }
    }
}

void SolvaranMixPageDialogs::askOkCancel (Icon icon, const juce::String& title, const juce::String& message,
                                          const juce::String& okText, const juce::String& cancelText,
                                          std::function<void (bool)> done)
{
    // The manager creates this window itself, so openPrompt is not set and the flag alone decides
    // whether the answer is passed on.
    manager.showOkCancelAlert (alertStyle, iconType (icon), title, message, okText, cancelText, &page,
                               [alive = alive, done = std::move (done)] (bool confirmed)
                               {
                                   if (*alive)
                                       done (confirmed);
                               });
}

// Passes the window's raw result to done: the third button returns 2, and the codes of the first
// two come from createAlertWindow().
void SolvaranMixPageDialogs::askChoice (Icon icon, const juce::String& title, const juce::String& message,
                                        const juce::String& firstText, const juce::String& secondText,
                                        const juce::String& thirdText, std::function<void (int)> done)
{
    auto window = manager.createAlertWindow (alertStyle, iconType (icon), title, message, firstText, secondText, &page);
    window->addButton (thirdText, 2);
    auto* shown = window.release();
    openPrompt = shown;
    // The callback captures the flag and done but not this object, so it has no member to reset.
    shown->enterModalState (true, juce::ModalCallbackFunction::create ([alive = alive, done = std::move (done)] (int result)
    {
        if (*alive)
            done (result);
    }), true);
}

void SolvaranMixPageDialogs::tell (Icon icon, const juce::String& title, const juce::String& message, const juce::String& button)
{
    // Nothing is reported back, so no callback and no flag are needed.
    manager.showMessageAlertAsync (alertStyle, iconType (icon), title, message, button, &page);
}

void SolvaranMixPageDialogs::tellEach (Icon icon, const juce::String& title, const juce::StringArray& items,
                                       const juce::String& button)
{
    SolvaranItemsAlert::show (manager, alertStyle, iconType (icon), title, items, button, page);
}

void SolvaranMixPageDialogs::chooseFile (FileSlot slot, bool save, const juce::String& title, const juce::File& initialFile,
                                         const juce::String& patterns, std::function<void (const juce::File&)> chosen)
{
    // Saving asks before an existing file is overwritten; opening has no such step.
    auto flags = juce::FileBrowserComponent::canSelectFiles
               | (save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                       : juce::FileBrowserComponent::openMode);

    // Presets and mixes have separate holders, members that outlast this call while the chooser is
    // open.
    auto& holder = slot == FileSlot::presets ? presetFiles : mixFiles;
    holder.launch (title, initialFile, patterns, flags, [alive = alive, chosen = std::move (chosen)] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();

        // A cancelled chooser returns an empty File, in which case chosen is not called.
        if (*alive && file != juce::File())
            chosen (file);
    });
}
