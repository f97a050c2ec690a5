#include "ui/shared/SolvaranTableListBox.h"

#include <zov_common/gui/PluginThemeContrast.h>

namespace
{
    constexpr const char* layoutTag = "TABLELAYOUT";
    constexpr const char* sortColumnAttribute = "sortedCol";
    constexpr const char* sortForwardsAttribute = "sortForwards";
    constexpr int captureWideningPixels = 80;

    juce::String singleLine (const juce::XmlElement& element)
    {
        return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    // A layout comes from the settings file, where anything may stand: it is read within the
    // bounds of outside text, so a damaged one is refused instead of overflowing the stack.
    std::unique_ptr<juce::XmlElement> parseLayout (const juce::String& text, juce::String& error)
    {
        return text.isNotEmpty() ? parseOutsideXml (text, error) : nullptr;
    }

    std::unique_ptr<juce::XmlElement> parseLayout (const juce::String& text)
    {
        juce::String error;
        return parseLayout (text, error);
    }
}

SolvaranTableListBox::Header::Header (SolvaranTableListBox& owner) : table (&owner) {}

void SolvaranTableListBox::Header::mouseDrag (const juce::MouseEvent& e)
{
    juce::TableHeaderComponent::mouseDrag (e);

    if (! table->customised && table->saveLayoutState() != table->lastKnownLayoutState)
        table->customised = true;
}

void SolvaranTableListBox::Header::mouseUp (const juce::MouseEvent& e)
{
    juce::TableHeaderComponent::mouseUp (e);
    table->storeLayoutIfChanged (true);
}

void SolvaranTableListBox::Header::addMenuItems (juce::PopupMenu& menu, int columnIdClicked)
{
    const auto fixed = table->getFixedColumnId();
    menu.addItem (autoSizeThisColumnId, TRANS ("Auto-size this column"), columnIdClicked != 0 && columnIdClicked != fixed);
    menu.addItem (autoSizeAllColumnsId, TRANS ("Auto-size all columns"), true);
    menu.addItem (resetColumnsId, TRANS ("Reset columns"), true);
    menu.addSeparator();

    for (int i = 0; i < getNumColumns (false); ++i)
    {
        const auto id = getColumnIdOfIndex (i, false);

        if (id != fixed)
            menu.addItem (id, getColumnName (id), true, isColumnVisible (id));
    }
}

void SolvaranTableListBox::Header::reactToMenuItem (int menuReturnId, int columnIdClicked)
{
    if (menuReturnId == autoSizeAllColumnsId)
        table->autoSizeAllColumns();
    else if (menuReturnId == resetColumnsId)
    {
        table->resetLayout();
        return;
    }
    else if (menuReturnId == autoSizeThisColumnId)
        table->autoSizeColumn (columnIdClicked);
    else
        juce::TableHeaderComponent::reactToMenuItem (menuReturnId, columnIdClicked);

    table->storeLayoutIfChanged (true);
}

//==============================================================================
SolvaranTableListBox::SolvaranTableListBox (const juce::String& componentName, juce::TableListBoxModel* model,
                                            SolvaranGlobals& settingsToUse, const juce::String& name)
    : juce::TableListBox (componentName, model), settings (settingsToUse), layoutName (name)
{
    setHeader (std::make_unique<Header> (*this));
}

SolvaranTableListBox::~SolvaranTableListBox() = default;

void SolvaranTableListBox::setLayoutChangedCallback (std::function<void()> callback)
{
    layoutChanged = std::move (callback);
    fixedColumnId = getHeader().getNumColumns (false) > 0 ? getHeader().getColumnIdOfIndex (0, false) : 0;
    defaultLayoutState = saveLayoutState();
    lastKnownLayoutState = defaultLayoutState;
    defaultSortColumnId = getHeader().getSortColumnId();
    defaultSortForwards = getHeader().isSortedForwards();

    // A stored layout that cannot be read keeps the owner's default, and the log says why.
    if (juce::String error; storedLayout().isNotEmpty() && parseLayout (storedLayout(), error) == nullptr)
        juce::Logger::writeToLog ("Solvaran DJ stored column layout \"" + layoutName + "\" cannot be read (" + error
                                  + "); the default layout is used");

    customised = restoreLayoutState (storedLayout());
    restoreStoredSort();
}

void SolvaranTableListBox::restoreStoredSort()
{
    const auto xml = parseLayout (storedLayout());

    if (xml == nullptr || ! xml->hasAttribute (sortColumnAttribute))
        return;

    auto& header = getHeader();
    const auto columnId = xml->getIntAttribute (sortColumnAttribute);

    // A column this table no longer has, or its fixed first column, never takes the sort.
    if (columnId <= 0 || columnId == fixedColumnId || header.getIndexOfColumnId (columnId, false) < 0)
        return;

    header.setSortColumnId (columnId, xml->getBoolAttribute (sortForwardsAttribute, true));
}

juce::String SolvaranTableListBox::storedLayoutText (const juce::String& layoutText) const
{
    const auto xml = parseLayout (layoutText);

    if (xml == nullptr)
        return layoutText;

    const auto& header = getHeader();
    xml->setAttribute (sortColumnAttribute, header.getSortColumnId());
    xml->setAttribute (sortForwardsAttribute, header.isSortedForwards());
    return singleLine (*xml);
}

juce::String SolvaranTableListBox::storedEntry (const juce::String& layoutText) const
{
    if (customised)
        return storedLayoutText (layoutText);

    const auto& header = getHeader();

    if (header.getSortColumnId() == defaultSortColumnId && header.isSortedForwards() == defaultSortForwards)
        return {};

    // The owner's arrangement with the user's sort: a layout without columns, which restores no
    // arrangement (the owner keeps fitting the columns) but brings the sort back.
    juce::XmlElement sortOnly (layoutTag);
    sortOnly.setAttribute (sortColumnAttribute, header.getSortColumnId());
    sortOnly.setAttribute (sortForwardsAttribute, header.isSortedForwards());
    return singleLine (sortOnly);
}

juce::String SolvaranTableListBox::saveLayoutState() const
{
    const auto xml = parseLayout (getHeader().toString());

    if (xml == nullptr)
        return {};

    xml->removeAttribute (sortColumnAttribute);
    xml->removeAttribute (sortForwardsAttribute);
    return singleLine (*xml);
}

bool SolvaranTableListBox::restoreLayoutState (const juce::String& layoutText)
{
    const auto xml = parseLayout (layoutText);

    if (xml == nullptr || ! xml->hasTagName (layoutTag) || xml->getNumChildElements() == 0)
        return false;

    auto& header = getHeader();
    xml->setAttribute (sortColumnAttribute, header.getSortColumnId());
    xml->setAttribute (sortForwardsAttribute, header.isSortedForwards());
    header.restoreFromString (singleLine (*xml));

    // The framework takes stored widths as they are; run them through the setter so every width
    // lands inside its column's limits.
    for (int i = 0; i < header.getNumColumns (false); ++i)
    {
        const auto id = header.getColumnIdOfIndex (i, false);
        header.setColumnWidth (id, header.getColumnWidth (id));
    }

    if (fixedColumnId != 0)
    {
        header.setColumnVisible (fixedColumnId, true);
        header.moveColumn (fixedColumnId, 0);
    }

    return true;
}

void SolvaranTableListBox::storeLayoutIfChanged (bool write)
{
    const auto text = saveLayoutState();

    if (! customised && text != lastKnownLayoutState)
        customised = true;

    // The stored entry carries the sort, so the list comes back in the order the user left it,
    // also when the user only sorted it.
    if (const auto stored = storedEntry (text); write && storedLayout() != stored)
    {
        setStoredLayout (stored);
        settings.save ({ SolvaranGlobals::columnsKey (layoutName) });
    }
}

void SolvaranTableListBox::resetLayout()
{
    restoreLayoutState (defaultLayoutState);
    customised = false;

    if (layoutChanged)
        layoutChanged();

    lastKnownLayoutState = saveLayoutState();
    // The columns go back to the owner's; the sort the user chose stays, as it stays on screen.
    setStoredLayout (storedEntry (lastKnownLayoutState));
    // Stored also when this window already showed the owner's columns: another window may have
    // stored its own arrangement since.
    settings.save ({ SolvaranGlobals::columnsKey (layoutName) });
}

bool SolvaranTableListBox::applyCaptureAction (const juce::String& action)
{
    if (! isCaptureMode() || (action != "columns" && action != "columns.auto" && action != "columns.reset"))
        return false;

    resetLayout();
    auto& header = getHeader();

    if (action == "columns.auto")
    {
        autoSizeAllColumns();
        storeLayoutIfChanged (true);
    }
    else
    {
        const auto count = header.getNumColumns (false);

        if (count >= 2)
        {
            int widest = 0, widestWidth = -1;

            for (int i = 1; i < count; ++i)
            {
                const auto id = header.getColumnIdOfIndex (i, false);

                if (header.getColumnWidth (id) > widestWidth)
                {
                    widest = id;
                    widestWidth = header.getColumnWidth (id);
                }
            }

            header.setColumnWidth (widest, widestWidth + captureWideningPixels);
            header.moveColumn (header.getColumnIdOfIndex (count - 1, false), 1);

            // The widest column is the one that names the rows (the track, the Gem's pair): the
            // demonstration hides the last column instead of it, or the rows would show nothing
            // that tells them apart.
            auto toggled = header.getColumnIdOfIndex (count - 2, false);

            if (toggled == widest)
                toggled = header.getColumnIdOfIndex (count - 1, false);

            static_cast<Header&> (header).reactToMenuItem (toggled, toggled);

            // The widening stops where the rows end: a layout wider than the table would bring a
            // horizontal scroll bar over the last row.
            const auto rowWidth = getWidth() - 2 * getOutlineThickness() - getLookAndFeel().getDefaultScrollbarWidth();

            if (const auto excess = header.getTotalWidth() - rowWidth; excess > 0)
            {
                header.setColumnWidth (widest, juce::jmax (widestWidth, header.getColumnWidth (widest) - excess));
                storeLayoutIfChanged (true);
            }
        }

        restoreLayoutState (defaultLayoutState);
        restoreLayoutState (storedLayout());

        if (layoutChanged)
            layoutChanged();

        if (action == "columns.reset")
            resetLayout();
    }

    resized();
    updateContent();
    return true;
}

juce::String SolvaranTableListBox::storedLayout() const
{
    return settings.columnLayouts.getValue (layoutName, {});
}

void SolvaranTableListBox::setStoredLayout (const juce::String& text)
{
    settings.columnLayouts.set (layoutName, text);
}

void SolvaranTableListBox::paintRowBackground (juce::Graphics& g, const PluginLookAndFeelManager& manager, int row, bool selected)
{
    const auto panel = manager.getThemeColour (ThemeColour::panel);

    if (selected)
        g.fillAll (PluginThemeContrast::selectedRowColour (manager));
    else if (row % 2 == 1)
        g.fillAll (panel.brighter (0.035f));
}
