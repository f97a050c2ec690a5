#pragma once

/**
    An overlay for choosing one entry of a catalog: it lies over its parent's whole area, dims it
    (unless told not to) and shows a rounded panel with a search field, a category list, an item
    list, a details area and a row of footer buttons.

    A caller hands it one catalog at a time with setCatalog (entries, options and callbacks); the
    browser shows itself, lets the user search, pick a category, choose an entry or run an entry
    action, then hides itself and forgets the callbacks. Each showing starts with the search field
    empty and focused, the category "All" and the row of the given id (or the first row) selected.
    onClose runs once per showing, after the browser is hidden; a chosen entry or action reaches
    its callback after that.

    Keys: Escape closes, Return chooses, Up and Down in the search field move the selection.

    Threads: message thread only.
*/
class PluginCatalogBrowser : public juce::Component
{
public:
    struct Entry
    {
        juce::String id, title, group, category, tag, description;
        int categoryOrder = 0;
        bool isCurrent = false;
    };

    struct Action
    {
        juce::String id, label;
        bool enabled = true;
        bool requiresSelection = false;
        bool separatorBefore = false;
        juce::String tooltip;
    };

    struct Options
    {
        juce::String title;
        juce::String searchPlaceholder { "Search" };
        juce::String chooseButtonText { "Open" };
        juce::String emptyText { "No matching items" };
        bool chooseOnSingleClick = false;
        bool wrapNavigation = false;
        bool dimBackground = true;
        bool showHoveredDetails = false;
        int categoryRowHeight = 24;
        int itemRowHeight = 36;
        int categoryListWidth = 154;
        int detailsHeight = 56;
        int headerAccessoryWidth = 0;
        int footerAccessoryHeight = 0;
        juce::String footerActionId;
    };

    using ChooseCallback = std::function<void (const juce::String& id)>;
    using ActionsCallback = std::function<std::vector<Action> (const juce::String& selectedId)>;
    using ActionCallback = std::function<void (const Action&, const juce::String& selectedId)>;

    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    void setCatalog (const Options&, std::vector<Entry> entries, const juce::String& selectedId, ChooseCallback onChoose,
                     ActionsCallback getActions, ActionCallback onAction, std::function<void()> onClose);
    void close();
    void chooseSelected();
    void setEntries (std::vector<Entry> entries, const juce::String& selectedId);
    void rebuildCategories (const juce::String& previousName);
    void rebuildFilter();
    void updateFooter();
    void showManageMenu();
    void runFooterAction();
    void runAction (const Action&);
    void moveSelection (int delta);

    static juce::String categoryNameOf (const Entry&);

    void setPanelArea (juce::Rectangle<int>);
    const Entry* getVisibleEntry (int row) const;
    const Entry* getSelectedEntry() const;
    const Entry* getDetailsEntry() const;
    juce::String getSelectedId() const;
    juce::String getSelectedCategory() const;
    void selectEntryById (const juce::String& id);
    void setCurrentEntryId (const juce::String& id);
    void setHoveredRow (int row);

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Gives the search placeholder the text colour of a new theme. */
    void lookAndFeelChanged() override;

    /** The pieces, for the window and its tests. */
    juce::TextEditor& getSearchField() noexcept;
    juce::ListBox& getCategoryList() noexcept     { return categoryList; }
    juce::ListBox& getItemList() noexcept         { return itemList; }
    juce::TextButton& getChooseButton() noexcept  { return chooseButton; }
    juce::TextButton& getFooterButton() noexcept  { return footerButton; }
    juce::TextButton& getManageButton() noexcept  { return manageButton; }
    juce::TextButton& getCloseButton() noexcept   { return closeButton; }
    juce::Rectangle<int> getPanel() const noexcept       { return panel; }
    juce::Rectangle<int> getDetailsArea() const noexcept { return detailsArea; }

private:
    class SearchEditor;
    class CategoryListModel;
    class ItemListModel;
    class ItemHoverTracker;

    /** The options' search placeholder in the look-and-feel's text colour. */
    void updateSearchPlaceholder();

    struct Category
    {
        juce::String name;
        int order = 0;
    };

    void paintCategoryRow (juce::Graphics&, int row, int width, int height, bool selected);
    void paintItemRow (juce::Graphics&, int row, int width, int height, bool selected);
    juce::Colour rowTextColour() const;
    int selectedRow() const;
    bool isRunnable (const Action&) const;
    std::vector<Action> currentActions() const;

    Options options;
    std::vector<Entry> entries;
    juce::String selectedId;
    std::vector<Category> categories;
    std::vector<int> visible;
    int selectedCategory = 0;
    int hoveredRow = -1;
    juce::Rectangle<int> panel, detailsArea, panelArea;

    ChooseCallback onChoose;
    ActionsCallback getActions;
    ActionCallback onAction;
    std::function<void()> onClose;

    std::unique_ptr<SearchEditor> searchField;
    std::unique_ptr<CategoryListModel> categoryModel;
    std::unique_ptr<ItemListModel> itemModel;
    std::unique_ptr<ItemHoverTracker> hoverTracker;
    juce::ListBox categoryList { "Catalog categories" }, itemList { "Catalog items" };
    juce::TextButton chooseButton { "Open" }, footerButton, manageButton { "Manage..." }, closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogBrowser)
};
