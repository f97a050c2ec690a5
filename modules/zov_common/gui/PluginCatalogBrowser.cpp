/*
 * Shows a panel in which a category list and a search text narrow a catalog of entries down to one
 * that the user picks or runs an action on. The entries stay in one vector, and the item list
 * works through `visible`, a vector of indices into it that rebuildFilter() renews whenever the
 * entries, the category or the query change. Selection and hover feed the details text and the
 * footer buttons through updateFooter(). setCatalog() installs the callbacks and opens the panel;
 * choosing an entry and running an action both close it before calling the owner, so callbacks are
 * copied out first.
 */
#include "PluginCatalogBrowser.h"
#include "PluginThemeContrast.h"

// Lets the user steer the item list while the keyboard focus stays in the search text: escape, up
// and down are taken here before the editor sees them, and other keys are passed to the base
// class.
class PluginCatalogBrowser::SearchEditor : public PluginPlainTextEditor
{
public:
    explicit SearchEditor (PluginCatalogBrowser& b) : browser (b) {}

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::escapeKey)
            browser.close();
        else if (key == juce::KeyPress::upKey)
            browser.moveSelection (-1);
        else if (key == juce::KeyPress::downKey)
            browser.moveSelection (1);
        else
            return PluginPlainTextEditor::keyPressed (key);

        return true;
    }

private:
    PluginCatalogBrowser& browser;
};

class PluginCatalogBrowser::CategoryListModel : public juce::ListBoxModel
{
public:
    explicit CategoryListModel (PluginCatalogBrowser& b) : browser (b) {}

    int getNumRows() override { return (int) browser.categories.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        browser.paintCategoryRow (g, row, width, height, selected);
    }

    void selectedRowsChanged (int row) override
    {
        // Row -1 means that the selection was cleared and leaves the filter as it is. The second
        // test stops a needless rebuild when rebuildCategories() selects the row it has already
        // stored in selectedCategory.
        if (row >= 0 && row != browser.selectedCategory)
        {
            browser.selectedCategory = row;
            browser.rebuildFilter();
        }
    }

private:
    PluginCatalogBrowser& browser;
};

class PluginCatalogBrowser::ItemListModel : public juce::ListBoxModel
{
public:
    explicit ItemListModel (PluginCatalogBrowser& b) : browser (b) {}

    int getNumRows() override { return (int) browser.visible.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        browser.paintItemRow (g, row, width, height, selected);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent&) override
    {
        // chooseSelected() reads the list's selection, not the clicked row, so the row has to be
        // selected first.
        if (row >= 0 && row < getNumRows())
            browser.itemList.selectRow (row);

        if (browser.options.chooseOnSingleClick)
            browser.chooseSelected();
    }

    void listBoxItemDoubleClicked (int, const juce::MouseEvent&) override { browser.chooseSelected(); }
    void returnKeyPressed (int) override                                { browser.chooseSelected(); }
    void selectedRowsChanged (int) override                             { browser.updateFooter(); }

private:
    PluginCatalogBrowser& browser;
};

// Follows the pointer over the item list. It is registered for the nested children as well, so
// events can arrive relative to a row component and are converted to the list's coordinates before
// use.
class PluginCatalogBrowser::ItemHoverTracker : public juce::MouseListener
{
public:
    explicit ItemHoverTracker (PluginCatalogBrowser& b) : browser (b) {}

    void mouseMove (const juce::MouseEvent& event) override
    {
        const auto position = event.getEventRelativeTo (&browser.itemList).getPosition();
        browser.setHoveredRow (browser.itemList.getRowContainingPosition (position.x, position.y));
    }

    void mouseExit (const juce::MouseEvent& event) override
    {
        const auto position = event.getEventRelativeTo (&browser.itemList).getPosition();

        // Passing from one row component to the next also sends an exit. As long as the pointer is
        // inside the list, the next move sets the new row, so clearing here would make the details
        // flicker.
        if (browser.itemList.getLocalBounds().contains (position))
            return;

        if (browser.hoveredRow != -1)
        {
            browser.hoveredRow = -1;
            browser.updateFooter();
            browser.itemList.repaint();
        }
    }

private:
    PluginCatalogBrowser& browser;
};

//==============================================================================
PluginCatalogBrowser::PluginCatalogBrowser()
    : searchField (std::make_unique<SearchEditor> (*this)),
      categoryModel (std::make_unique<CategoryListModel> (*this)),
      itemModel (std::make_unique<ItemListModel> (*this)),
      hoverTracker (std::make_unique<ItemHoverTracker> (*this))
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    setVisible (false);

    searchField->setMultiLine (false);
    searchField->setReturnKeyStartsNewLine (false);
    searchField->setSelectAllWhenFocused (true);
    searchField->onTextChange = [this] { rebuildFilter(); };
    searchField->onReturnKey = [this] { chooseSelected(); };
    searchField->onEscapeKey = [this] { close(); };

    categoryList.setModel (categoryModel.get());
    itemList.setModel (itemModel.get());
    categoryList.setRowHeight (24);
    itemList.setRowHeight (36);

    for (auto* list : { &categoryList, &itemList })
    {
        list->setMultipleSelectionEnabled (false);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    }

    footerButton.setComponentID ("footer-action");
    closeButton.setButtonText (iconGlyph ("<close>"));
    closeButton.getProperties().set ("themed", true);
    closeButton.getProperties().set ("symbolic", true);
    closeButton.setTooltip ("Close browser");

    chooseButton.onClick = [this] { chooseSelected(); };
    footerButton.onClick = [this] { runFooterAction(); };
    manageButton.onClick = [this] { showManageMenu(); };
    closeButton.onClick = [this] { close(); };

    // The casts give the braced list a single element type, which the loop needs because the
    // children are of different classes.
    for (juce::Component* child : { (juce::Component*) searchField.get(), (juce::Component*) &categoryList,
                                    (juce::Component*) &itemList, (juce::Component*) &chooseButton,
                                    (juce::Component*) &manageButton, (juce::Component*) &closeButton })
        addAndMakeVisible (child);

    // The footer button starts hidden, since updateFooter() shows it only once an action matches
    // the configured id.
    addChildComponent (footerButton);
    itemList.addMouseListener (hoverTracker.get(), true);
}

PluginCatalogBrowser::~PluginCatalogBrowser()
{
    // The lists hold plain pointers to the models and the listener, which this object owns.
    // Detaching them first means that the order in which the members are destroyed does not
    // matter.
    itemList.removeMouseListener (hoverTracker.get());
    categoryList.setModel (nullptr);
    itemList.setModel (nullptr);
}

void PluginCatalogBrowser::lookAndFeelChanged()
{
    updateSearchPlaceholder();
}

void PluginCatalogBrowser::updateSearchPlaceholder()
{
    // The placeholder colour is worked out from the text and background colours of the moment, so
    // it is set again on a change of look-and-feel as well as with new options.
    if (searchField != nullptr)
        searchField->setTextToShowWhenEmpty (options.searchPlaceholder,
                                             PluginThemeContrast::placeholderOn (findColour (juce::TextEditor::textColourId),
                                                                                 searchField->findColour (juce::TextEditor::backgroundColourId)));
}

juce::TextEditor& PluginCatalogBrowser::getSearchField() noexcept
{
    return *searchField;
}

// The category wins over the group, and the choice is made before trimming: a category of blanks
// counts as given and ends as "Uncategorized" without trying the group. Filtering and the category
// list both use this name, so they agree on where an entry belongs.
juce::String PluginCatalogBrowser::categoryNameOf (const Entry& entry)
{
    const auto name = (entry.category.isNotEmpty() ? entry.category : entry.group).trim();
    return name.isEmpty() ? juce::String ("Uncategorized") : name;
}

//==============================================================================
void PluginCatalogBrowser::setCatalog (const Options& newOptions, std::vector<Entry> newEntries,
                                       const juce::String& newSelectedId, ChooseCallback choose,
                                       ActionsCallback actions, ActionCallback action, std::function<void()> closed)
{
    // Options and callbacks are stored before setEntries(), because filling the lists ends in
    // updateFooter(), which reads the options and asks getActions for the current actions.
    options = newOptions;
    onChoose = std::move (choose);
    getActions = std::move (actions);
    onAction = std::move (action);
    onClose = std::move (closed);

    setName (options.title.isNotEmpty() ? options.title : juce::String ("Catalog browser"));
    updateSearchPlaceholder();
    chooseButton.setButtonText (options.chooseButtonText);
    chooseButton.setVisible (onChoose != nullptr && ! options.chooseOnSingleClick);
    manageButton.setVisible (getActions != nullptr);
    categoryList.setRowHeight (options.categoryRowHeight);
    itemList.setRowHeight (options.itemRowHeight);

    // The old query and category are dropped before the entries arrive; otherwise setEntries()
    // would carry the previous category over and filter the new catalog by the old text.
    searchField->clear();
    selectedCategory = 0;
    hoveredRow = -1;
    setEntries (std::move (newEntries), newSelectedId);

    setVisible (true);
    toFront (false);
    // The new options can change strip heights and list widths without changing the footer, in
    // which case updateFooter() does no layout, so it is done here in any case.
    resized();

    // Only a component that is on screen can take the keyboard focus, and the browser's parent may
    // be hidden.
    if (searchField->isShowing())
        searchField->grabKeyboardFocus();

    searchField->selectAll();
    repaint();
}

void PluginCatalogBrowser::close()
{
    const auto wasVisible = isVisible();
    // The callback is moved out and the members are cleared before it runs, so it may open a new
    // catalog without having its callbacks wiped afterwards, and a nested close() finds nothing
    // left to call. Closing a browser that is already hidden clears the callbacks without calling
    // the owner.
    auto closed = std::move (onClose);
    onClose = nullptr;
    setVisible (false);
    onChoose = nullptr;
    getActions = nullptr;
    onAction = nullptr;

    if (wasVisible && closed)
        closed();
}

void PluginCatalogBrowser::chooseSelected()
{
    const auto id = getSelectedId();

    // An empty id stands for no selection, so an entry whose own id is empty cannot be chosen
    // either.
    if (id.isEmpty() || ! onChoose)
        return;

    // close() clears onChoose, hence the copy. Calling it after closing lets the owner show
    // another catalog from inside the callback.
    auto choose = onChoose;
    close();
    choose (id);
}

void PluginCatalogBrowser::setEntries (std::vector<Entry> newEntries, const juce::String& newSelectedId)
{
    // The category is remembered by name, since its row number may mean something else once the
    // list is rebuilt. The old indices in `visible` do not fit the new entries until
    // rebuildFilter() has run.
    const auto previous = getSelectedCategory();
    entries = std::move (newEntries);
    selectedId = newSelectedId;
    rebuildCategories (previous);
    rebuildFilter();
}

void PluginCatalogBrowser::rebuildCategories (const juce::String& previousName)
{
    // Row 0 stands for no category filter. The search and the sort below begin after it, so it
    // stays on top whatever orders the entries carry.
    categories = { { "All", std::numeric_limits<int>::min() } };

    for (const auto& entry : entries)
    {
        const auto name = categoryNameOf (entry);
        const auto found = std::find_if (categories.begin() + 1, categories.end(),
                                         [&name] (const Category& c) { return c.name == name; });

        // A category takes the smallest order among its entries: orders 5 and 2 under one name
        // place it at 2.
        if (found != categories.end())
            found->order = juce::jmin (found->order, entry.categoryOrder);
        else
            categories.push_back ({ name, entry.categoryOrder });
    }

    // Equal orders fall back to the name without regard to case. Names that differ in case alone
    // compare as equal, and the stable sort keeps them in the order they were first met.
    std::stable_sort (categories.begin() + 1, categories.end(), [] (const Category& a, const Category& b)
    {
        if (a.order != b.order)
            return a.order < b.order;

        return a.name.compareIgnoreCase (b.name) < 0;
    });

    // If the previous name is gone, the selection stays at row 0 and the whole catalog is shown.
    selectedCategory = 0;

    for (size_t i = 0; i < categories.size(); ++i)
    {
        if (categories[i].name == previousName)
        {
            selectedCategory = (int) i;
            break;
        }
    }

    categoryList.updateContent();
    // selectedCategory is already set, so the notification from this call finds the same row and
    // does not start another filter pass.
    categoryList.selectRow (selectedCategory);
}

void PluginCatalogBrowser::rebuildFilter()
{
    const auto filtered = selectedCategory > 0 && selectedCategory < (int) categories.size();
    const auto filter = filtered ? categories[(size_t) selectedCategory].name : juce::String();
    const auto query = searchField->getText().trim().toLowerCase();

    visible.clear();
    // Row numbers refer to other entries after filtering, so the hovered row is forgotten until
    // the pointer moves again.
    hoveredRow = -1;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];

        if (filtered && categoryNameOf (entry) != filter)
            continue;

        // The fields are joined by single spaces and the query is sought as one piece, not word by
        // word. A title "Warm" with the group "Pad" is found by "warm pad", but not by "pad warm".
        const auto text = (entry.title + " " + entry.group + " " + entry.category + " " + entry.tag + " " + entry.description)
                              .toLowerCase();

        if (query.isEmpty() || text.contains (query))
            visible.push_back ((int) i);
    }

    // The list must know its new row count before a row is selected. The entry tried first is the
    // one in selectedId, set by the owner, not the row the user last moved to; if it is filtered
    // out, the first visible row is taken.
    itemList.updateContent();
    selectEntryById (selectedId);

    if (itemList.getSelectedRow() < 0 && ! visible.empty())
        itemList.selectRow (0);

    // The same row number can now hold a different entry, which the list does not report as a
    // change of selection, so the footer is refreshed directly.
    updateFooter();
}

// The owner is asked afresh on each call, with an empty id when nothing is selected, so the
// actions can depend on the selected entry.
std::vector<PluginCatalogBrowser::Action> PluginCatalogBrowser::currentActions() const
{
    return getActions ? getActions (getSelectedId()) : std::vector<Action>();
}

bool PluginCatalogBrowser::isRunnable (const Action& action) const
{
    return action.enabled && (! action.requiresSelection || getSelectedEntry() != nullptr);
}

void PluginCatalogBrowser::updateFooter()
{
    const auto actions = currentActions();
    const Action* footerAction = nullptr;
    auto otherEnabled = false, hasOther = false;

    for (const auto& action : actions)
    {
        if (footerAction == nullptr && options.footerActionId.isNotEmpty() && action.id == options.footerActionId)
        {
            // The pointer refers to an element of the local `actions`, which is not changed while
            // the pointer is in use.
            footerAction = &action;
            continue;
        }

        hasOther = true;
        otherEnabled = otherEnabled || isRunnable (action);
    }

    const auto showFooter = footerAction != nullptr;
    const auto footerText = showFooter ? footerAction->label : juce::String();
    // Without a configured footer action the manage button shows whenever the owner supplies
    // actions, even if the list is empty at the moment; with one, it needs at least one further
    // action.
    const auto showManage = getActions != nullptr && (options.footerActionId.isEmpty() || hasOther);
    // This is compared before the buttons are changed, because afterwards the old state would be
    // lost. A new caption counts too, as the button's width is derived from it.
    const auto needsLayout = showFooter != footerButton.isVisible() || footerText != footerButton.getButtonText()
                          || showManage != manageButton.isVisible();

    chooseButton.setEnabled (getSelectedEntry() != nullptr && onChoose != nullptr);
    footerButton.setVisible (showFooter);
    footerButton.setButtonText (footerText);
    footerButton.setTooltip (showFooter ? footerAction->tooltip : juce::String());
    footerButton.setEnabled (showFooter && isRunnable (*footerAction) && onAction != nullptr);
    manageButton.setVisible (showManage);
    manageButton.setEnabled (otherEnabled);

    if (needsLayout)
        resized();

    // The details text follows the selected or hovered entry, so it is redrawn even when the
    // buttons stay as they are.
    repaint (detailsArea);
}

void PluginCatalogBrowser::showManageMenu()
{
    const auto actions = currentActions();
    juce::PopupMenu menu;

    for (size_t i = 0; i < actions.size(); ++i)
    {
        const auto& action = actions[i];

        if (options.footerActionId.isNotEmpty() && action.id == options.footerActionId)
            continue;

        if (action.separatorBefore)
            menu.addSeparator();

        // Item ids are the index plus one, since the menu reports 0 when it is dismissed. A
        // skipped footer action leaves a gap: if it is at index 0, the next two actions get ids 2
        // and 3, and a result of 3 leads back to index 2.
        menu.addItem ((int) i + 1, action.label, isRunnable (action), false);
    }

    // Modal loops are off: the choice arrives through the callback.
    juce::Component::SafePointer<PluginCatalogBrowser> safe (this);
    // The browser may be deleted while the menu is open, which turns the safe pointer null. The
    // captured copy of the actions keeps the result tied to the list that was shown, even if the
    // owner would now answer differently.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&manageButton), [safe, actions] (int result)
    {
        if (safe != nullptr && result >= 1 && result <= (int) actions.size())
            safe->runAction (actions[(size_t) result - 1]);
    });
}

void PluginCatalogBrowser::runFooterAction()
{
    for (const auto& action : currentActions())
    {
        if (action.id == options.footerActionId)
        {
            runAction (action);
            return;
        }
    }
}

void PluginCatalogBrowser::runAction (const Action& action)
{
    // The state is tested again here because the selection or the callback may have gone since the
    // menu was opened.
    if (! isRunnable (action) || ! onAction)
        return;

    // The id, the callback and the action are copied before close(), which clears onAction and
    // runs the owner's closing callback; that code may refill the browser and change the
    // selection.
    const auto id = getSelectedId();
    auto callback = onAction;
    const auto chosen = action;
    close();
    callback (chosen, id);
}

void PluginCatalogBrowser::moveSelection (int delta)
{
    const auto count = (int) visible.size();

    if (count == 0)
        return;

    // With nothing selected, -1 is treated as row 0, so a step down lands on row 1. For five rows,
    // wrapping turns -1 into ((-1 % 5) + 5) % 5 = 4 and 5 into 0; without it they stop at 0 and 4.
    // The inner addition is needed because % keeps the negative sign.
    const auto row = juce::jmax (0, itemList.getSelectedRow()) + delta;
    const auto target = options.wrapNavigation ? ((row % count) + count) % count : juce::jlimit (0, count - 1, row);
    itemList.selectRow (target);
    itemList.scrollToEnsureRowIsOnscreen (target);
}

//==============================================================================
void PluginCatalogBrowser::setPanelArea (juce::Rectangle<int> area)
{
    if (area == panelArea)
        return;

    // An area without width or height is accepted and makes resized() return to the centred
    // default panel.
    panelArea = area;
    resized();
    repaint();
}

int PluginCatalogBrowser::selectedRow() const
{
    return itemList.getSelectedRow();
}

// Maps a list row to its entry, with null for rows out of range, including the -1 of an empty
// selection. The pointer leads into `entries` and must not be kept across setEntries().
const PluginCatalogBrowser::Entry* PluginCatalogBrowser::getVisibleEntry (int row) const
{
    if (row < 0 || row >= (int) visible.size())
        return nullptr;

    return &entries[(size_t) visible[(size_t) row]];
}

const PluginCatalogBrowser::Entry* PluginCatalogBrowser::getSelectedEntry() const
{
    return getVisibleEntry (selectedRow());
}

const PluginCatalogBrowser::Entry* PluginCatalogBrowser::getDetailsEntry() const
{
    if (options.showHoveredDetails && hoveredRow >= 0)
        return getVisibleEntry (hoveredRow);

    return getSelectedEntry();
}

juce::String PluginCatalogBrowser::getSelectedId() const
{
    const auto* entry = getSelectedEntry();
    return entry != nullptr ? entry->id : juce::String();
}

juce::String PluginCatalogBrowser::getSelectedCategory() const
{
    return selectedCategory >= 0 && selectedCategory < (int) categories.size() ? categories[(size_t) selectedCategory].name
                                                                               : juce::String();
}

void PluginCatalogBrowser::selectEntryById (const juce::String& id)
{
    for (size_t row = 0; row < visible.size(); ++row)
    {
        if (entries[(size_t) visible[row]].id == id)
        {
            itemList.selectRow ((int) row);
            return;
        }
    }

    // Clearing the selection is how rebuildFilter() learns that the id is not among the visible
    // rows.
    itemList.deselectAllRows();
}

// Moves the current mark without filtering again. If the entry is hidden by the filter, the
// selection is left empty, whereas rebuildFilter() would go to the first row.
void PluginCatalogBrowser::setCurrentEntryId (const juce::String& id)
{
    selectedId = id;

    for (auto& entry : entries)
        entry.isCurrent = entry.id == id;

    selectEntryById (id);
    updateFooter();
    itemList.repaint();
}

void PluginCatalogBrowser::setHoveredRow (int row)
{
    // With hovered details switched off the row stays at -1, which also suppresses the hover fill
    // in paintItemRow().
    const auto hovered = options.showHoveredDetails && row >= 0 && row < (int) visible.size() ? row : -1;

    // Mouse moves within one row come in quick succession, and going on would ask the owner for
    // its actions each time.
    if (hovered == hoveredRow)
        return;

    hoveredRow = hovered;
    updateFooter();
    itemList.repaint();
}

//==============================================================================
void PluginCatalogBrowser::mouseDown (const juce::MouseEvent& event)
{
    // The component can cover more than the panel, and a press on the part around it dismisses the
    // browser.
    if (! panel.contains (event.getPosition()))
        close();
}

bool PluginCatalogBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        chooseSelected();
        return true;
    }

    return false;
}

namespace
{
    juce::String secondLineOf (const PluginCatalogBrowser::Entry& entry)
    {
        // Gives the separator only when both parts exist: "Bass" and "Mono" become "Bass  |
        // Mono", while either alone is returned bare.
        if (entry.tag.isEmpty())
            return entry.group;

        return entry.group.isEmpty() ? entry.tag : entry.group + "  |  " + entry.tag;
    }

    /** The browser's text face: the embedded fancy face of its look-and-feel's manager (the
        semibold face also serves where a bold title is wanted), never a system font. */
    juce::Font fontFor (juce::Component& component, float height)
    {
        if (auto* lookAndFeel = dynamic_cast<PluginLookAndFeel*> (&component.getLookAndFeel()))
            return lookAndFeel->manager->getFancyFont (height);

        return makeFancyFont (height);
    }

    /** The fill of the browser's panel, which its rows are drawn on. */
    juce::Colour panelFillOf (const juce::Component& browser)
    {
        const auto background = browser.findColour (juce::ComboBox::backgroundColourId);
        return background.isTransparent() ? juce::Colours::black.withAlpha (0.94f) : background;
    }

    juce::Rectangle<int> shrunkArea (juce::Rectangle<int> r, int by)
    {
        // The size stops at zero: a rectangle 10 wide shrunk by 8 gets width 0 instead of -6.
        return { r.getX() + by, r.getY() + by, juce::jmax (r.getWidth() - 2 * by, 0), juce::jmax (r.getHeight() - 2 * by, 0) };
    }
}

void PluginCatalogBrowser::paint (juce::Graphics& g)
{
    if (options.dimBackground)
        g.fillAll (juce::Colours::black.withAlpha (0.58f));

    const auto background = panelFillOf (*this);
    auto outline = findColour (juce::ComboBox::outlineColourId);
    const auto text = findColour (juce::ComboBox::textColourId);

    if (outline.isTransparent())
        outline = text.withAlpha (0.7f);

    const auto area = panel.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.32f));
    g.fillRoundedRectangle (area.translated (0.0f, 2.0f), 6.0f);
    g.setColour (background.withAlpha (0.98f));
    g.fillRoundedRectangle (area, 6.0f);

    const auto shrunkBy = [&area] (float d)
    {
        return juce::Rectangle<float> (area.getX() + d, area.getY() + d, juce::jmax (area.getWidth() - 2.0f * d, 0.0f),
                                       juce::jmax (area.getHeight() - 2.0f * d, 0.0f));
    };

    g.setColour (outline.withAlpha (0.96f));
    // A stroke is centred on its path, so 1.5 wide at an inset of 0.75 covers 0 to 1.5 from the
    // panel's edge. The inner line, 1 wide at an inset of 2, then covers 1.5 to 2.5 and joins it
    // without overlap.
    g.drawRoundedRectangle (shrunkBy (0.75f), 6.0f, 1.5f);
    g.setColour (text.withAlpha (0.24f));
    g.drawRoundedRectangle (shrunkBy (2.0f), 4.0f, 1.0f);

    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (detailsArea);
    g.setColour (text.withAlpha (0.9f));
    g.setFont (fontFor (*this, 13.0f));
    const juce::Rectangle<int> textArea { detailsArea.getX() + 8, detailsArea.getY() + 3, juce::jmax (detailsArea.getWidth() - 16, 0),
                                          juce::jmax (detailsArea.getHeight() - 6, 0) };

    if (const auto* entry = getDetailsEntry())
    {
        const auto firstHeight = juce::jmin (textArea.getHeight(), 14);
        g.drawFittedText (secondLineOf (*entry), textArea.withHeight (firstHeight), juce::Justification::topLeft, 1);
        g.drawFittedText (entry->description.isNotEmpty() ? entry->description : entry->title,
                          textArea.withTrimmedTop (firstHeight), juce::Justification::topLeft, 3);
    }
    else
    {
        g.drawFittedText (options.emptyText, textArea, juce::Justification::centredLeft, 1);
    }
}

void PluginCatalogBrowser::resized()
{
    const auto bounds = getLocalBounds();

    if (panelArea.getWidth() >= 1 && panelArea.getHeight() >= 1)
    {
        panel = panelArea;
    }
    else
    {
        // The default panel is centred and keeps a margin of 24 on each side. A width of 1000
        // gives a = 952 and x = 24 + 476 - 310 = 190, with 190 left on the right. The limits 668
        // and 438 are the full sizes 620 and 390 plus both margins, so the size does not jump
        // there.
        const auto w = bounds.getWidth(), h = bounds.getHeight();
        const auto width = w >= 668 ? 620 : juce::jmax (w - 48, 0);
        const auto height = h >= 438 ? 390 : juce::jmax (h - 48, 0);
        const auto a = juce::jmax (w - 48, 0), b = juce::jmax (h - 48, 0);
        panel = { bounds.getX() + 24 + a / 2 - width / 2, bounds.getY() + 24 + b / 2 - height / 2, width, height };
    }

    // The strips are cut from `inner` one after another, each limited to what is left, so a very
    // small panel gives empty areas rather than negative ones. The lists come last and take the
    // remainder.
    auto inner = shrunkArea (panel, 8);
    const auto innerWidth = inner.getWidth();
    const auto gap = [] (int wanted, int left) { return juce::jmin (wanted, left); };

    // Header: search field, accessory space, close button.
    auto header = inner.removeFromTop (juce::jmin (inner.getHeight(), 26));
    closeButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 28)));
    header.removeFromRight (gap (6, header.getWidth()));

    if (options.headerAccessoryWidth > 0)
    {
        // This space is only kept free; no child of the browser is placed in it.
        header.removeFromRight (juce::jmin (options.headerAccessoryWidth, header.getWidth()));
        header.removeFromRight (gap (6, header.getWidth()));
    }

    searchField->setBounds (header);
    inner.removeFromTop (gap (8, inner.getHeight()));

    if (options.footerAccessoryHeight > 0)
    {
        inner.removeFromBottom (juce::jmin (options.footerAccessoryHeight, inner.getHeight()));
        inner.removeFromBottom (gap (6, inner.getHeight()));
    }

    // The buttons are placed from the right in this order, so the choose button is outermost.
    juce::TextButton* rowButtons[] = { &chooseButton, &footerButton, &manageButton };
    const auto anyVisible = std::any_of (std::begin (rowButtons), std::end (rowButtons),
                                         [] (juce::TextButton* b) { return b->isVisible(); });

    if (anyVisible)
    {
        juce::Rectangle<int> row;

        if (inner.getHeight() >= 26)
        {
            row = inner.removeFromBottom (26);
            inner.removeFromBottom (gap (6, inner.getHeight()));
        }
        else
        {
            // When less than a full button row remains, the buttons take all of it, and the
            // details and lists get no height.
            row = inner;
            inner = inner.withHeight (0);
        }

        for (auto* button : rowButtons)
        {
            if (! button->isVisible())
            {
                button->setBounds ({});
                continue;
            }

            // The value returned by drawCaptionIcon() serves as the button's width, cut to the
            // space left in the row.
            button->setBounds (row.removeFromRight (juce::jmin (PluginLookAndFeel::drawCaptionIcon (*button), row.getWidth())));
            row.removeFromRight (gap (8, row.getWidth()));
        }
    }
    else
    {
        for (auto* button : rowButtons)
            button->setBounds ({});
    }

    detailsArea = inner.removeFromBottom (juce::jmin (options.detailsHeight, inner.getHeight()));
    inner.removeFromBottom (gap (6, inner.getHeight()));

    // A width of 0 or less in the options asks for an automatic one: 120 for narrow panels, then a
    // quarter of the inner width up to 170. The default panel of 620 has 604 inside and gives 151.
    auto listWidth = options.categoryListWidth > 0 ? options.categoryListWidth
                   : innerWidth <= 483             ? 120
                                                   : juce::jmin (innerWidth / 4, 170);
    listWidth = juce::jmin (listWidth, innerWidth);
    categoryList.setBounds (inner.removeFromLeft (listWidth));
    inner.removeFromLeft (gap (8, inner.getWidth()));
    itemList.setBounds (inner);
}

juce::Colour PluginCatalogBrowser::rowTextColour() const
{
    const auto colour = findColour (juce::ListBox::textColourId);
    return colour.isTransparent() ? findColour (juce::ComboBox::textColourId) : colour;
}

void PluginCatalogBrowser::paintCategoryRow (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) categories.size())
        return;

    const auto text = rowTextColour();

    if (selected)
    {
        g.setColour (text.withAlpha (0.18f));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f, 4.0f);
        g.setColour (text);
        g.setFont (fontFor (*this, 13.0f));
    }
    else
    {
        g.setColour (text.withAlpha (0.82f));
        g.setFont (fontFor (*this, 13.0f));
    }

    g.drawText (categories[(size_t) row].name, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::paintItemRow (juce::Graphics& g, int row, int width, int height, bool selected)
{
    const auto* entry = getVisibleEntry (row);

    if (entry == nullptr)
        return;

    const auto text = rowTextColour();
    const auto hovered = row == hoveredRow;
    // Selection outranks the other states. A current entry is faintly filled at 0.11 and rises to
    // 0.14 under the pointer, the same as any other hovered row; a plain row gets no fill.
    const auto alpha = selected ? 0.2f : entry->isCurrent ? (hovered ? 0.14f : 0.11f) : hovered ? 0.14f : 0.0f;

    if (alpha > 0.0f)
    {
        g.setColour (text.withAlpha (alpha));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f, 4.0f);
    }

    // A row 36 high leaves 30 for text: 17 for the title and 13 for the second line, which starts
    // at 20. In lower rows the second line shrinks first.
    const auto textWidth = juce::jmax (width - 16, 0), textHeight = juce::jmax (height - 6, 0);
    const auto titleHeight = juce::jmin (textHeight, 17);
    g.setFont (fontFor (*this, 13.5f));
    g.setColour (entry->isCurrent ? text : text.withAlpha (0.92f));
    g.drawText (entry->title, 8, 3, textWidth, titleHeight, juce::Justification::centredLeft, true);
    // The line under the title is quieter than the title, and brought up only as far as this row's
    // own fill (none, hovered, current or chosen) needs to read, whatever the panel lets through
    // from the page under it.
    const auto panelFill = panelFillOf (*this).withAlpha (0.98f);
    auto quiet = text.withAlpha (0.58f);

    // The panel is slightly see-through, so the row's real colour lies between its look over black
    // and over white. Both extremes are checked, and the second pass starts from the colour the
    // first one gave.
    for (const auto behind : { juce::Colours::black, juce::Colours::white })
    {
        const auto rowColour = behind.overlaidWith (panelFill).overlaidWith (text.withAlpha (alpha));
        quiet = PluginThemeContrast::readableOn (rowColour.overlaidWith (quiet), rowColour, PluginThemeContrast::smallTextContrast);
    }

    g.setFont (fontFor (*this, 11.0f));
    g.setColour (quiet);
    g.drawText (secondLineOf (*entry), 8, 3 + titleHeight, textWidth, textHeight - titleHeight, juce::Justification::centredLeft,
                true);
}
