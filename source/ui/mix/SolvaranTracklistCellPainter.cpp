/*
 * Paints the track table's cells, measures them for column auto-sizing and supplies the live
 * components that sit over some of them. The table asks paintCell for each cell and
 * refreshComponentForCell for the component on top; both read the Mix through the page logic on
 * every call, so nothing about a row is cached here apart from the row number a component was last
 * given. Tags, transition line, text colour and strip width come from shared helpers, and painting
 * and measuring must keep using the same ones or columns will size wrongly. Row numbers are slot
 * indexes, and the row just after the last slot holds the button for finding another track.
 */
#include "ui/mix/SolvaranMixComponent.h"

#include <zov_common/gui/PluginThemeContrast.h>

#include "model/text/SolvaranModelText.h"
#include "ui/explorer/SolvaranGemFinderPage.h"
#include "ui/keyguide/SolvaranKeyLinkComponent.h"
#include "ui/mix/SolvaranTracklistTooltips.h"
#include "ui/shared/SolvaranGemDiamond.h"
#include "ui/shared/SolvaranTextMeasure.h"

#include <cmath>

namespace
{
    // Starts at 1 because a JUCE table column id may not be 0. The order matters too: paintCell
    // uses `column >= bpmColumn` to mean the BPM, gain and time columns.
    enum Column { playColumn = 1, routeColumn, trackColumn, keyColumn, bpmColumn, gainColumn, timeColumn };

    // The gain column shows this level minus the track's measured one: a track at -10 dB gets -4
    // dB, one at -18 dB gets +4 dB.
    constexpr double trackReferenceLevelDb = -14.0;

    juce::String glyph (juce::juce_wchar character)
    {
        return juce::String::charToString (character);
    }

    /** The two lines of a painted cell inside its text rectangle. */
    juce::Rectangle<int> firstLine (juce::Rectangle<int> r)
    {
        return { r.getX(), r.getY() + 3, r.getWidth(), juce::jmax (0, r.getHeight() / 2 + 5) };
    }

    // Subtracting the halved height, rather than halving again, keeps the odd pixel: a height of
    // 51 gives 26 here.
    juce::Rectangle<int> secondLine (juce::Rectangle<int> r)
    {
        return { r.getX(), r.getY() + r.getHeight() / 2 - 3, r.getWidth(), juce::jmax (0, r.getHeight() - r.getHeight() / 2) };
    }

    // Keeps the text on one line, squeezing it to as little as 60% of its width before it is cut
    // with an ellipsis.
    void fitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
    {
        g.drawFittedText (text, area, juce::Justification::centredLeft, 1, 0.6f);
    }
}

/**
    The same-key strip: sits over the Track cell of an unlocked slot with several same-key
    choices, draws the cell itself and steps the slot through its choices with two arrows.
*/
class SolvaranMixComponent::TrackAlternativesComponent : public juce::Component
{
public:
    explicit TrackAlternativesComponent (SolvaranMixComponent& ownerToUse) : owner (ownerToUse)
    {
        // Clicks beside the arrows fall through to the table, so the row can still be selected
        // there; only the child buttons take the mouse.
        setInterceptsMouseClicks (false, true);
        previous.setTooltip ("Previous same-key track");
        next.setTooltip ("Next same-key track");
        // The handlers read `row` when clicked, not when created, so they follow the strip when
        // the table reuses it for another row.
        previous.onClick = [this] { owner.edits.chooseSameKeyTrack (row, -1); };
        next.onClick = [this] { owner.edits.chooseSameKeyTrack (row, +1); };
        position.setJustificationType (juce::Justification::centredRight);
        position.setFont (owner.smallFont.boldened());
        position.getProperties().set ("muted", true);
        position.setInterceptsMouseClicks (false, false);

        for (auto* child : std::initializer_list<juce::Component*> { &previous, &position, &next })
            addAndMakeVisible (child);
    }

    // Must run on every table refresh, since the same component may be handed a different row or
    // the choices may have changed.
    void showSlot (int newRow)
    {
        row = newRow;
        const auto* choices = owner.edits.sameKeyChoicesFor (row);
        const auto index = owner.edits.sameKeyChoiceIndex (row);
        const auto size = choices != nullptr ? choices->size() : 0;
        // The index counts from zero and is negative when there is no current choice: index 1 of 3
        // reads "2/3", and -1 reads "-/--".
        const auto text = index < 0 ? juce::String ("-/--") : juce::String (index + 1) + "/" + juce::String (size);
        const auto tooltip = "Same-key track choice " + text + ". Use the arrows to switch this Mix slot without regenerating.";
        position.setText (text, juce::dontSendNotification);
        position.setTitle ("Same-key track " + text);
        position.setTooltip (tooltip);
        previous.setTooltip ("Previous " + tooltip.toLowerCase());
        next.setTooltip ("Next " + tooltip.toLowerCase());

        const auto& slots = owner.logic.document().slots;
        // The order of the tests matters: the row is checked against the slot list before the list
        // is indexed for the lock.
        const auto enabled = size >= 2 && ! owner.logic.isGenerating() && row >= 0 && row < (int) slots.size()
                          && ! slots[(size_t) row].locked;
        previous.setEnabled (enabled);
        next.setEnabled (enabled);
        // Called by hand because the strip's width depends on the number of choices, while JUCE
        // calls resized only when the component's own size changes.
        resized();
        repaint();
    }

    // Lays the strip out from the right edge: next arrow 22, gap 2, previous arrow 22, gap 4, and
    // the label takes the rest. A strip 100 wide has 94 inside its margins, which leaves 44 for
    // the label.
    void resized() override
    {
        const auto strip = juce::jmin (sameKeyStripWidth (position.getFont(), choiceCount()), getWidth());
        auto inner = juce::Rectangle<int> (getWidth() - strip, (getHeight() - 28) / 2, strip, 28).reduced (3, 0);
        inner.setWidth (juce::jmax (0, strip - 6));
        inner.setX (getWidth() - strip + 3);
        next.setBounds (inner.removeFromRight (juce::jmin (22, inner.getWidth())));
        inner.removeFromRight (juce::jmin (2, inner.getWidth()));
        previous.setBounds (inner.removeFromRight (juce::jmin (22, inner.getWidth())));
        inner.removeFromRight (juce::jmin (4, inner.getWidth()));
        position.setBounds (inner);
    }

    void paint (juce::Graphics& g) override
    {
        const auto strip = sameKeyStripWidth (position.getFont(), choiceCount());
        // Matches the text rectangle paintCell works out for this cell, 8 pixels of margin on each
        // side and the strip taken off: a cell 300 wide with a strip of 100 leaves 184. When that
        // does not fit, the text gets no width at all.
        const auto width = strip < getWidth() && getWidth() - strip - 16 >= 0 ? getWidth() - strip - 16 : 0;
        owner.paintTrackCell (g, row, { 8, 0, width, getHeight() });
        g.setColour (owner.theme (ThemeColour::text).withAlpha (0.12f));
        g.fillRect (getWidth() - 1, 0, 1, getHeight());
    }

    int getRow() const noexcept { return row; }

private:
    int choiceCount() const
    {
        const auto* choices = owner.edits.sameKeyChoicesFor (row);
        return choices != nullptr ? choices->size() : 0;
    }

    SolvaranMixComponent& owner;
    // -1 until the first showSlot; paintTrackCell draws nothing for such a row.
    int row = -1;
    SolvaranTextButton previous { glyph (0x2039) };
    juce::Label position;
    SolvaranTextButton next { glyph (0x203a) };
};

/** The Find Next Gem row's Track cell: its button, at the height of the page's other buttons. */
class SolvaranMixComponent::FindNextGemCell : public juce::Component
{
public:
    explicit FindNextGemCell (std::function<void()> onFind)
    {
        setInterceptsMouseClicks (false, true);
        button.setTooltip ("Choose the next track by parent key, mode, and an auditioned chord");
        button.onClick = std::move (onFind);
        addAndMakeVisible (button);
    }

    void resized() override
    {
        // The button is centred vertically and stays between 0 and 240 wide: a cell of 300 by 50
        // puts it at 8, 10 with a size of 240 by 30.
        const auto height = juce::jmin (30, getHeight());
        button.setBounds (8, (getHeight() - height) / 2, juce::jlimit (0, 240, getWidth() - 16), height);
    }

    SolvaranTextButton button { "FIND NEXT GEM", SolvaranTextButton::SubpageRole::opens };
};

//==============================================================================
int SolvaranMixComponent::sameKeyStripWidth (const juce::Font& font, int count)
{
    // Measures the last position, such as "12/12", so the strip keeps its width while the user
    // steps through the choices. The 72 is 56 for the arrows, gaps and margins that resized takes
    // off, plus 16 of room for the label.
    return (int) std::ceil (font.getStringWidthFloat (juce::String (count) + "/" + juce::String (count))) + 72;
}

// Zero means the row has no strip. refreshComponentForCell uses that to decide whether to create
// one, and painting and auto-sizing reserve exactly this width, so all three agree.
int SolvaranMixComponent::stripWidthForRow (int row)
{
    const auto* choices = edits.sameKeyChoicesFor (row);

    if (row < 0 || row >= logic.slotCount() || logic.document().slots[(size_t) row].locked || choices == nullptr || choices->size() < 2)
        return 0;

    return sameKeyStripWidth (smallFont.boldened(), choices->size());
}

// A selected row counts, and when it is the only one selected, so does the rest of its segment.
// With segment rows 3 to 5 and only row 4 selected, all three count; with rows 4 and 8 selected,
// only those two do.
bool SolvaranMixComponent::isRowEmphasised (int row)
{
    if (table.isRowSelected (row))
        return true;

    const auto rows = selectedRows();

    if (rows.size() != 1)
        return false;

    const auto segment = logic.segmentOf (rows.front());
    return segment.has_value() && row >= segment->first && row < segment->end;
}

// The row's background without any selection colour: odd rows a little lighter, then a tint laid
// over that for the segment, stronger when the segment is locked. rowTextColour measures contrast
// against it, so it has to match what is behind the text.
juce::Colour SolvaranMixComponent::rowGround (int row)
{
    const auto panel = theme (ThemeColour::panel);
    const auto ground = row % 2 == 1 ? panel.brighter (0.035f) : panel;

    if (const auto segment = logic.segmentOf (row))
        return ground.overlaidWith (segment->locked ? theme (ThemeColour::accent).withAlpha (0.09f)
                                                    : theme (ThemeColour::secondAccent).withAlpha (0.045f));

    return ground;
}

juce::Colour SolvaranMixComponent::rowTextColour (int row)
{
    const auto text = theme (ThemeColour::text);

    if (isRowEmphasised (row))
        return text;

    // A row outside the selection's segment is never a selected one: its ground is all its texts
    // stand on (a locked segment's tint in the light theme needs the text a little darker).
    const auto ground = rowGround (row);
    // The 84% text is first flattened onto the ground, because contrast has to be judged on the
    // colour that is seen, not on a translucent one.
    return PluginThemeContrast::readableOn (ground.overlaidWith (text.withAlpha (0.84f)), ground, PluginThemeContrast::smallTextContrast);
}

// Tags come in drawing order from left to right: rating, then intro or closer, then locked. Both
// paintTrackCell and getColumnAutoSizeWidth rely on the widths stored here.
std::vector<SolvaranMixComponent::TrackTag> SolvaranMixComponent::trackTags (int row)
{
    std::vector<TrackTag> tags;

    if (row < 0 || row >= logic.slotCount())
        return tags;

    const auto tagFont = smallFont.boldened();
    const auto add = [&] (const juce::String& text, juce::Colour colour, bool outlined)
    {
        // The 16 gives 8 pixels on each side of the text: a text 30.4 wide makes a tag of 46.
        tags.push_back ({ text, colour, juce::roundToInt (tagFont.getStringWidthFloat (text)) + 16, outlined });
    };

    // A rating outside 1 to 5 gets no tag. Ratings of 4 and 5 are filled in the accent colour; 1
    // to 3 are outlined and dimmer.
    if (const auto* track = logic.trackForRow (row))
        if (track->personalRating >= 1 && track->personalRating <= 5)
            add (juce::String (track->personalRating) + glyph (0x2605), track->personalRating >= 4 ? theme (ThemeColour::accent) : theme (ThemeColour::text).withAlpha (0.78f),
                 track->personalRating < 4);

    const auto& slot = logic.document().slots[(size_t) row];

    // A slot flagged as both intro and closer shows only INTRO.
    if (slot.intro)
        add ("INTRO", theme (ThemeColour::accent), false);
    else if (slot.closer)
        add ("CLOSER", theme (ThemeColour::secondAccent), false);

    if (slot.locked)
        add ("LOCKED", theme (ThemeColour::accent), true);

    return tags;
}

// Starts from the plain text and lets each later case override the one before, so the order of the
// tests sets their priority.
SolvaranMixComponent::TransitionLine SolvaranMixComponent::transitionLine (int row)
{
    TransitionLine line { logic.transitionText (row), rowTextColour (row), smallFont };
    const auto& rows = logic.getTransitionRows();

    // Entry r - 1 describes the transition into row r, so the first row has none. Testing `row <
    // 1` first keeps the subtraction from wrapping round to a huge unsigned index.
    if (row < 1 || (size_t) row - 1 >= rows.size() || ! rows[(size_t) row - 1].has_value())
        return line;

    const auto& description = *rows[(size_t) row - 1];

    // A transition taken from provenance is not marked as unavailable, whatever its current
    // compatibility says; paintTransitionMarker applies the same rule.
    if (! description.fromProvenance && ! description.current.compatible)
        line.colour = PluginThemeContrast::warningColour (host.getLookAndFeelManager(), WarningColour::unavailable);

    // A locked pair's transition stands out by its weight; its colour stays readable.
    if (description.incoming.kind == SolvaranMixPlanner::TransitionKind::lockedPair)
        line.font = smallFont.boldened();

    // Comes last so that a saved Gem wins over both the warning colour and the bold locked pair.
    if (logic.savedGemForRow (row) != nullptr)
    {
        line.colour = theme (ThemeColour::accent);
        line.font = smallFont;
    }

    return line;
}

// Draws for two callers, paintCell and the same-key strip, so it works only inside `area` and
// leaves margins and strip width to them.
void SolvaranMixComponent::paintTrackCell (juce::Graphics& g, int row, juce::Rectangle<int> area)
{
    if (row < 0 || row >= logic.slotCount())
        return;

    const auto tags = trackTags (row);
    int tagsWidth = 0;

    for (const auto& tag : tags)
        tagsWidth += tag.width;

    // One gap of 5 between neighbouring tags: widths of 40, 60 and 70 make 180. The file name then
    // gives up that and 8 more; the second line keeps the full width.
    if (! tags.empty())
        tagsWidth += 5 * ((int) tags.size() - 1);

    const auto firstWidth = tags.empty() ? area.getWidth() : area.getWidth() - juce::jmin (tagsWidth + 8, area.getWidth());
    const auto first = firstLine (area).withWidth (juce::jmax (0, firstWidth));
    const auto second = secondLine (area);
    const auto rowText = rowTextColour (row);

    if (const auto* track = logic.trackForRow (row))
    {
        g.setColour (theme (ThemeColour::text));
        g.setFont (labelFont.boldened());
        g.drawText (track->fileName, first, juce::Justification::centredLeft, true);
        const auto line = transitionLine (row);
        auto lineArea = second;
        g.setColour (line.colour);
        // drawLeading hands back the text still to be drawn. It works on lineArea, a copy of the
        // second line's box.
        const auto rest = SolvaranGemDiamond::drawLeading (g, line.text, lineArea);
        g.setFont (line.font);
        g.drawText (rest, lineArea, juce::Justification::centredLeft, true);
    }
    else
    {
        // Until the listing is ready a missing track only means it is still loading, so the
        // warning colour waits for that. The name comes from the slot's path, as there is no track
        // to ask.
        const auto ready = logic.isLibraryListingReady();
        g.setColour (ready ? PluginThemeContrast::warningColour (host.getLookAndFeelManager(), WarningColour::attention) : theme (ThemeColour::text));
        g.setFont (labelFont);
        fitted (g, juce::File (logic.document().slots[(size_t) row].path).getFileName(), first);
        g.setColour (rowText);
        g.setFont (smallFont);
        fitted (g, ready ? "Unavailable in the ready library" : "Loading library", second);
    }

    // Tags are flush right: with the area ending at 300 and 180 of tags, the first starts at 120.
    auto x = area.getRight() - tagsWidth;
    const auto y = area.getY() + 7;

    for (const auto& tag : tags)
    {
        const juce::Rectangle<float> box ((float) x, (float) y, (float) tag.width, 20.0f);

        if (tag.outlined)
        {
            g.setColour (tag.colour.withAlpha (0.12f));
            g.fillRoundedRectangle (box, 5.0f);
            g.setColour (tag.colour.withAlpha (0.82f));
            // Moved in by half a pixel and made one pixel smaller, so the one-pixel outline stays
            // inside the 20-pixel-high box.
            g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, juce::jmax (0.0f, (float) tag.width - 1.0f), 19.0f, 5.0f, 1.0f);

            // The name keeps the tag's hue, readable on every row and on the tint over a selected
            // one, the row nearest to it.
            const auto& manager = host.getLookAndFeelManager();
            const auto ink = PluginThemeContrast::readableOnRows (manager, tag.colour);
            g.setColour (PluginThemeContrast::readableOn (ink, PluginThemeContrast::selectedRowColour (manager).overlaidWith (tag.colour.withAlpha (0.12f))));
        }
        else
        {
            // The shadow is the same box one pixel lower, drawn first so that only its bottom edge
            // shows.
            g.setColour (juce::Colours::black.withAlpha (0.24f));
            g.fillRoundedRectangle (box.translated (0.0f, 1.0f), 5.0f);
            g.setColour (tag.colour);
            g.fillRoundedRectangle (box, 5.0f);
            g.setColour (tag.colour.contrasting().withAlpha (0.96f));
        }

        g.setFont (smallFont.boldened());
        g.drawText (tag.text, box.toNearestInt(), juce::Justification::centred, true);
        x += tag.width + 5;
    }
}

// Draws the mark for the transition into this row at the top of the route cell, centred on x = 11
// like the route line. A saved Gem's diamond comes first, then a triangle for a transition that
// holds, else a cross.
void SolvaranMixComponent::paintTransitionMarker (juce::Graphics& g, int row, juce::Colour segmentColour)
{
    const auto& rows = logic.getTransitionRows();
    const auto* description = (size_t) row - 1 < rows.size() && rows[(size_t) row - 1].has_value() ? &*rows[(size_t) row - 1] : nullptr;
    // A transition without a description counts as holding, so the cross appears only where
    // incompatibility is known.
    const auto holds = description == nullptr || description->fromProvenance || description->current.compatible;

    if (logic.savedGemForRow (row) != nullptr)
    {
        // A disc in the panel colour hides the route line behind the diamond.
        g.setColour (theme (ThemeColour::panel));
        g.fillEllipse (5.0f, 1.0f, 12.0f, 12.0f);
        g.setColour (theme (ThemeColour::accent));
        SolvaranGemDiamond::draw (g, 6.5f, 7.0f, 4.5f);
    }
    else if (holds)
    {
        juce::Path triangle;
        triangle.addTriangle (7.5f, 5.0f, 14.5f, 5.0f, 11.0f, 10.0f);
        g.setColour (segmentColour);
        g.fillPath (triangle);
    }
    else
    {
        g.setColour (PluginThemeContrast::warningColour (host.getLookAndFeelManager(), WarningColour::unavailable));
        g.drawLine (8.0f, 4.0f, 14.0f, 10.0f, 1.5f);
        g.drawLine (14.0f, 4.0f, 8.0f, 10.0f, 1.5f);
    }
}

// Paints from back to front: route line, transition marker, selection halo, then the dot. The
// caller must pass a valid slot row, because the slot list is indexed without a check.
void SolvaranMixComponent::paintRouteCell (juce::Graphics& g, int row, int width, int height)
{
    const auto segment = logic.segmentOf (row);
    const auto colour = segment.has_value() && segment->locked ? theme (ThemeColour::accent) : theme (ThemeColour::secondAccent);
    const auto cy = (float) height / 2.0f;
    g.setColour (colour.withAlpha (0.58f));

    // The line is drawn in two halves that meet at the dot, so the route begins at the first row's
    // dot and ends at the last one's.
    if (row > 0)
        g.fillRect (10.0f, 0.0f, 2.0f, cy);

    if (row + 1 < logic.slotCount())
        g.fillRect (10.0f, cy, 2.0f, (float) height - cy);

    if (row > 0)
        paintTransitionMarker (g, row, colour);

    if (table.isRowSelected (row))
    {
        g.setColour (theme (ThemeColour::text).withAlpha (0.26f));
        g.fillEllipse (4.0f, cy - 7.0f, 14.0f, 14.0f);
    }

    // Clears a disc slightly larger than the dot, so the line and halo do not show through an open
    // ring.
    g.setColour (theme (ThemeColour::panel));
    g.fillEllipse (6.5f, cy - 4.5f, 9.0f, 9.0f);
    g.setColour (colour);

    // The dot follows this slot's own lock, while the line and the row number take their colour
    // from the whole segment's lock.
    if (logic.document().slots[(size_t) row].locked)
        g.fillEllipse (7.0f, cy - 4.0f, 8.0f, 8.0f);
    else
        g.drawEllipse (7.0f, cy - 4.0f, 8.0f, 8.0f, 1.5f);

    g.setColour (segment.has_value() && segment->locked ? theme (ThemeColour::accent) : theme (ThemeColour::text).withAlpha (isRowEmphasised (row) ? 1.0f : 0.84f));
    g.setFont (labelFont.boldened());
    // The first 22 pixels belong to the route line and dot; the number is centred in what remains,
    // less 2 at the right.
    g.drawText (juce::String (row + 1), juce::Rectangle<int> (22, 0, juce::jmax (0, width - 24), height), juce::Justification::centred);
}

// The row after the last slot paints nothing here; its button is a component. The selected flag is
// ignored because the helpers ask the table about selection themselves.
void SolvaranMixComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (row < 0 || row >= logic.slotCount())
        return;

    const auto* track = logic.trackForRow (row);
    const auto rowText = rowTextColour (row);
    const auto strip = column == trackColumn ? stripWidthForRow (row) : 0;
    const juce::Rectangle<int> text (8, 0, juce::jmax (0, width - strip - 16), height);

    // These two come before the missing-track test because they have something to show without a
    // track: the route, and the file name with its status.
    if (column == routeColumn)
        paintRouteCell (g, row, width, height);
    else if (column == trackColumn)
        paintTrackCell (g, row, text);

    if (track == nullptr)
    {
        g.setColour (rowText);
        g.setFont (labelFont);

        // The key cell's link component shows "Unavailable" or "Loading..." over the badge.
        if (column >= bpmColumn)
        {
            g.drawText ("-", text, juce::Justification::centredLeft, true);
        }

        return;
    }

    switch (column)
    {
        case keyColumn:
            break;   // the cell's key link draws the key and the badge
        case bpmColumn:
        {
            const auto [bpm, note] = logic.bpmCellTexts (row);
            g.setColour (theme (ThemeColour::text));
            g.setFont (labelFont);
            fitted (g, bpm, firstLine (text));
            g.setColour (rowText);
            g.setFont (smallFont);
            fitted (g, note, secondLine (text));
            break;
        }
        case gainColumn:
        {
            const auto& level = track->levelAnalysis;
            g.setFont (labelFont);

            // A track without a valid, finite level gets a dash instead of a number.
            if (isValidLevelAnalysis (level) && std::isfinite (level.distributionLevelDb))
            {
                g.setColour (theme (ThemeColour::accent));
                fitted (g, formatSignedDecibels (trackReferenceLevelDb - level.distributionLevelDb, 1), text);
            }
            else
            {
                g.setColour (rowText);
                g.drawText (glyph (0x2014), text, juce::Justification::centredLeft, true);
            }
            break;
        }
        case timeColumn:
            g.setColour (theme (ThemeColour::text));
            g.setFont (labelFont);
            g.drawText (SolvaranLibrary::formatDuration (track->durationSeconds, "-"), text, juce::Justification::centredLeft, true);
            break;
        default:
            break;
    }

    // The column divider. The same-key strip draws its own at the same place when it covers the
    // Track cell.
    g.setColour (theme (ThemeColour::text).withAlpha (0.12f));
    g.fillRect (width - 1, 0, 1, height);
}

// Returns the widest of the header and the contents of every slot row, so its cost grows with the
// length of the Mix. The paddings mirror the margins used in painting and have to change with
// them.
int SolvaranMixComponent::getColumnAutoSizeWidth (int column)
{
    if (column == playColumn)
        return 36;

    const auto headerFont = host.getLookAndFeelManager().getFancyFont (13.0f).boldened();
    auto widest = measureTextBounds (headerFont, table.getHeader().getColumnName (column)).getWidth() + 8.0f;
    const auto grow = [&widest] (const juce::Font& font, const juce::String& text, float padding)
    {
        widest = juce::jmax (widest, measureTextBounds (font, text).getWidth() + padding);
    };
    const auto ready = logic.isLibraryListingReady();

    // Stops at the last slot, so the button row after it does not affect the width.
    for (int row = 0; row < logic.slotCount(); ++row)
    {
        const auto* track = logic.trackForRow (row);

        switch (column)
        {
            case routeColumn:
                grow (labelFont, juce::String (row + 1), 40.0f);
                break;

            case trackColumn:
            {
                // 8 pixels of margin on each side plus the strip, the same amount that paintCell
                // takes off the Track cell.
                const auto base = 16.0f + (float) stripWidthForRow (row);
                auto tagsWidth = 0.0f;

                // Counts a gap after every tag, the last included. With the 3 added below this
                // equals what painting reserves: tags of 40, 60 and 70 give 185 + 3 = 188, and
                // paintTrackCell takes 180 + 8.
                for (const auto& tag : trackTags (row))
                    tagsWidth += (float) tag.width + 5.0f;

                if (track != nullptr)
                {
                    grow (labelFont.boldened(), track->fileName, base + 3.0f + tagsWidth);
                    const auto line = transitionLine (row);
                    widest = juce::jmax (widest, base + SolvaranGemDiamond::measureLine (line.font, line.text));
                }
                else
                {
                    grow (labelFont, juce::File (logic.document().slots[(size_t) row].path).getFileName(), base + 3.0f + tagsWidth);
                    grow (smallFont, ready ? "Unavailable in the ready library" : "Loading library", base);
                }
                break;
            }

            case keyColumn:
                grow (labelFont, track != nullptr ? logic.rowKeyText (*track) : juce::String (ready ? "Unavailable" : "Loading..."), 20.0f);
                grow (smallFont, logic.slotBadgeText (row), 20.0f);
                break;

            case bpmColumn:
                if (track != nullptr)
                {
                    const auto [bpm, note] = logic.bpmCellTexts (row);
                    grow (labelFont, bpm, 16.0f);
                    grow (smallFont, note, 16.0f);
                }
                break;

            case gainColumn:
                if (track != nullptr && isValidLevelAnalysis (track->levelAnalysis) && std::isfinite (track->levelAnalysis.distributionLevelDb))
                    grow (labelFont, logic.trackGainText (row), 16.0f);
                break;

            case timeColumn:
                if (track != nullptr)
                    grow (labelFont, logic.timeText (row), 16.0f);
                break;

            default:
                break;
        }
    }

    // Rounded up, since losing a fraction of a pixel could be enough to shorten the widest text.
    return (int) std::ceil (widest);
}

juce::String SolvaranMixComponent::getCellTooltip (int row, int column)
{
    return tracklistCellTooltip (logic, edits, row, column);
}

// Follows the JUCE table contract: `existing` must be either returned or deleted here, and the
// table owns what is returned. Each branch reuses a component of the right type and replaces one
// of another type; the cast also gives null when there was none, and deleting null does nothing.
juce::Component* SolvaranMixComponent::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    const auto isSlot = row >= 0 && row < logic.slotCount();

    if (column == playColumn && isSlot)
    {
        auto* button = dynamic_cast<SolvaranPlaybackButton*> (existing);

        if (button == nullptr)
        {
            delete existing;
            button = new SolvaranPlaybackButton (host.getLookAndFeelManager(), [this] (int r) { auditionRow (r); },
                                                 [this] (int r)
                                                 {
                                                     // The row comes in as an argument rather than being
                                                     // captured, so a reused button asks about the row it
                                                     // now stands in.
                                                     const auto* track = logic.trackForRow (r);
                                                     return track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty()
                                                         && host.isTrackPlayingAtRate (track->path, rowPlaybackRate (r));
                                                 },
                                                 SolvaranPlaybackButton::compactScale);
            button->setTooltip ("Play from this track through the rest of the Mix. Click again to pause.");
        }

        const auto* track = logic.trackForRow (row);
        button->row = row;
        // The track is tested for null before its path is used, and the host is asked about
        // availability only for a track of one's own with a path.
        button->setEnabled (track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty()
                            && host.isTrackAvailable (track->path));
        return button;
    }

    // The extra row after the last slot. An empty Mix gets no button, which also keeps `row - 1`
    // below a valid slot.
    if (column == trackColumn && row == logic.slotCount() && row > 0)
    {
        auto* cell = dynamic_cast<FindNextGemCell*> (existing);

        if (cell == nullptr)
        {
            delete existing;
            cell = new FindNextGemCell ([this] { gemFinder->findNextGemForLastTrack(); });
        }

        // The search starts from the last slot's track, so that track must be found in a ready
        // library and no generation may be running.
        cell->button.setEnabled (! logic.isGenerating() && logic.isLibraryListingReady() && logic.trackForRow (row - 1) != nullptr);
        return cell;
    }

    if (column == keyColumn && isSlot)
        return refreshKeyLinkCell (row, existing);

    if (column == trackColumn && isSlot && stripWidthForRow (row) > 0)
    {
        auto* strip = dynamic_cast<TrackAlternativesComponent*> (existing);

        if (strip == nullptr)
        {
            delete existing;
            strip = new TrackAlternativesComponent (*this);
        }

        strip->showSlot (row);
        return strip;
    }

    // Every other cell is painted only. A component left over from an earlier use of the cell has
    // to be deleted before null is returned, or it would leak.
    delete existing;
    return nullptr;
}

// The callbacks capture the row number by value, so they are handed over again on each refresh;
// otherwise a reused link would act on its former row.
juce::Component* SolvaranMixComponent::refreshKeyLinkCell (int row, juce::Component* existing)
{
    auto* link = dynamic_cast<SolvaranKeyLinkComponent*> (existing);

    if (link == nullptr)
    {
        delete existing;
        link = new SolvaranKeyLinkComponent (host.getLookAndFeelManager());
    }

    // A press anywhere selects the row alone; a right press opens its menu; a key opens the guide.
    const auto pressed = [this, row] (const juce::MouseEvent&) { table.selectRow (row, false, true); };
    const auto menu = [this, row] { showTracklistContextMenu (row, nullptr); };
    const auto open = [this] (Kv7Key key, SolvaranKeyGuideView view)
    {
        host.showKeyGuide (key.root, key.mode, view == SolvaranKeyGuideView::advancedModes);
    };

    const auto emphasised = isRowEmphasised (row);
    const auto view = logic.document().settings.keyModel == KeyModel::benchmarkMajorMinor ? SolvaranKeyGuideView::majorMinor
                                                                                          : SolvaranKeyGuideView::advancedModes;

    // Without a track the link gets an empty key list and a status word in place of the key, while
    // the slot's badge is still shown. getColumnAutoSizeWidth measures the same words.
    if (const auto* track = logic.trackForRow (row))
        link->setKeys (logic.rowKeyText (*track), logic.slotBadgeText (row), std::nullopt, logic.rowKeys (*track), pressed, menu, open,
                       view, emphasised);
    else
        link->setKeys (logic.isLibraryListingReady() ? "Unavailable" : "Loading...", logic.slotBadgeText (row),
                       rowTextColour (row), {}, pressed, menu, open, view, emphasised);

    link->setDetailColour (rowTextColour (row));

    return link;
}
