/*
 * Draws a Mix's tracks as a route over a key wheel and lets the mouse or two arrow buttons pick
 * one of them. A snapshot comes in through setSnapshot(), which resets the selection; painting and
 * hit testing both derive their key lists and wheel from that snapshot and the plot rectangle, so
 * what is drawn and what can be clicked agree. Two indices decide what stands out: the selected
 * track, and a hovered one that takes precedence while it is not -1. resized() must have set the
 * plot rectangle before the wheel has any size. The page class at the end wraps the view with a
 * header and a way back to its owner.
 */
#include "ui/mix/SolvaranMixMap.h"

#include <zov_common/gui/PluginThemeContrast.h>

#include "model/keys/Kv7Key.h"
#include "ui/mix/SolvaranMixSidePages.h"

#include <cmath>

namespace
{
    namespace Geometry = SolvaranMixMapGeometry;
    using Key = Geometry::Key;

    // Builds a one-character string from a code point, so arrows and bullets can be given as
    // numbers instead of non-ASCII literals.
    juce::String glyph (juce::juce_wchar character)
    {
        return juce::String::charToString (character);
    }

    juce::Point<float> toPoint (Geometry::Point p)
    {
        return { p.x, p.y };
    }

    juce::Colour modeColour (int mode)
    {
        return juce::Colour (Geometry::modeColour (mode));
    }

    // The first point opens the sub-path and the rest extend it; an empty list gives an empty
    // path.
    juce::Path pathThrough (const std::vector<Geometry::Point>& points)
    {
        juce::Path path;

        for (size_t i = 0; i < points.size(); ++i)
        {
            if (i == 0)
                path.startNewSubPath (toPoint (points[i]));
            else
                path.lineTo (toPoint (points[i]));
        }

        return path;
    }

    // The pair holds the root first and the mode second, matching the member order of Key.
    Key keyOf (const int (&pair)[2])
    {
        return { pair[0], pair[1] };
    }

    void fillDisc (juce::Graphics& g, juce::Point<float> centre, float diameter)
    {
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    }

    void ringAround (juce::Graphics& g, juce::Point<float> centre, float diameter, float thickness)
    {
        g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre), thickness);
    }
}

//==============================================================================
SolvaranMixTrajectoryComponent::SolvaranMixTrajectoryComponent (SolvaranMixShare::Snapshot initial, PluginLookAndFeelManager& managerToUse)
    : manager (managerToUse)
{
    // setSize() calls resized() at once, so the children already have their bounds when they are
    // added below.
    setSize (720, 452);
    navigation.setFont (manager.getFont (13.0f).boldened());
    navigation.setJustificationType (juce::Justification::centredLeft);
    // The label overlaps the bottom of the plot, so it lets the mouse through and discs beneath it
    // can still be hit.
    navigation.setInterceptsMouseClicks (false, false);
    previous.setConnectedEdges (juce::Button::ConnectedOnRight);
    next.setConnectedEdges (juce::Button::ConnectedOnLeft);
    previous.setTooltip ("Previous track");
    next.setTooltip ("Next track");
    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (+1); };

    for (auto* child : std::initializer_list<juce::Component*> { &navigation, &previous, &next })
        addAndMakeVisible (child);

    setSnapshot (std::move (initial));
}

// Both indices are reset before updateNavigation(), which looks up the selected track: an index
// kept from a longer Mix could lie past the end of the new list.
void SolvaranMixTrajectoryComponent::setSnapshot (SolvaranMixShare::Snapshot newSnapshot)
{
    snapshot = std::move (newSnapshot);
    selected = 0;
    hover = -1;
    updateNavigation();
    repaint();
}

// Tracks without a known key stay in the list, so a position here is also the track's index in the
// snapshot. Hit testing and painting depend on that.
std::vector<Key> SolvaranMixTrajectoryComponent::incomingKeys() const
{
    std::vector<Key> keys;

    for (const auto& track : snapshot.tracks)
        keys.push_back (keyOf (track.startKey));

    return keys;
}

std::vector<Key> SolvaranMixTrajectoryComponent::outgoingKeys() const
{
    std::vector<Key> keys;

    for (const auto& track : snapshot.tracks)
        keys.push_back (keyOf (track.endKey));

    return keys;
}

// Computed afresh from plotArea on each call rather than cached, so it cannot lag behind a resize.
Geometry::Wheel SolvaranMixTrajectoryComponent::wheel() const
{
    return Geometry::wheelFor ((float) plotArea.getX(), (float) plotArea.getY(), (float) plotArea.getWidth(), (float) plotArea.getHeight());
}

// Stops at the ends instead of wrapping: with 5 tracks and index 4 selected, +1 is limited back to
// 4 and nothing changes. The empty case has to leave first, since the upper limit would be -1,
// below the lower one.
void SolvaranMixTrajectoryComponent::step (int direction)
{
    if (snapshot.tracks.empty())
        return;

    const auto index = juce::jlimit (0, (int) snapshot.tracks.size() - 1, selected + direction);

    if (index == selected)
        return;

    selected = index;
    updateNavigation();
    repaint();
}

void SolvaranMixTrajectoryComponent::updateNavigation()
{
    if (snapshot.tracks.empty())
    {
        navigation.setText ("No Mix tracks", juce::dontSendNotification);
        navigation.setTooltip ({});
        previous.setEnabled (false);
        next.setEnabled (false);
        return;
    }

    const auto& track = snapshot.tracks[(size_t) selected];
    const auto text = track.title + "  " + glyph (0x2022) + "  " + track.key;
    navigation.setText (text, juce::dontSendNotification);
    navigation.setTooltip (text);
    // The buttons go grey exactly where step() would have no effect.
    previous.setEnabled (selected > 0);
    next.setEnabled (selected + 1 < (int) snapshot.tracks.size());
}

void SolvaranMixTrajectoryComponent::resized()
{
    // At 720 by 452 the legend is 700 by 26 at (10, 10), and the plot starts 3 pixels below it at
    // y = 39 with a height of 403. The jmax and jmin calls keep widths and heights from going
    // negative when the component is tiny.
    const auto bounds = getLocalBounds();
    legendArea = { bounds.getX() + 10, bounds.getY() + 10, juce::jmax (0, bounds.getWidth() - 20),
                   juce::jmin (juce::jmax (0, bounds.getHeight() - 20), 26) };
    const auto below = bounds.getBottom() - 10 - legendArea.getBottom();
    const auto top = legendArea.getBottom() + juce::jmin (3, juce::jmax (0, below));
    plotArea = { legendArea.getX(), top, legendArea.getWidth(), juce::jmax (0, bounds.getBottom() - 10 - top) };

    auto row = juce::Rectangle<int> (bounds.getX() + 28, bounds.getBottom() - 28, juce::jmax (0, bounds.getWidth() - 56), 24);
    // Buttons are cut from the right end of the row, so next goes first to end up outermost; the
    // label takes what remains after an 8 pixel gap.
    next.setBounds (row.removeFromRight (juce::jmin (29, row.getWidth())));
    previous.setBounds (row.removeFromRight (juce::jmin (29, row.getWidth())));
    row.removeFromRight (juce::jmin (8, row.getWidth()));
    navigation.setBounds (row);
}

//==============================================================================
void SolvaranMixTrajectoryComponent::setHover (int index)
{
    // Mouse moves arrive constantly, so nothing is repainted while the pointer stays on the same
    // track.
    if (index == hover)
        return;

    hover = index;
    setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // The hovered index affects the wheel but not the legend, so the repaint is limited to the
    // plot and a 20 pixel margin.
    repaint (plotArea.expanded (20));
}

// On a key shared by several tracks hitTest() answers with the one after the selected track, so
// hovering previews what a click would select.
void SolvaranMixTrajectoryComponent::mouseMove (const juce::MouseEvent& event)
{
    setHover (Geometry::hitTest (incomingKeys(), selected, { event.position.x, event.position.y }, wheel()));
}

void SolvaranMixTrajectoryComponent::mouseExit (const juce::MouseEvent&)
{
    setHover (-1);
}

void SolvaranMixTrajectoryComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto index = Geometry::hitTest (incomingKeys(), selected, { event.position.x, event.position.y }, wheel());

    if (index < 0)
        return;

    // activeIndex() prefers hover to selected, so both must move together. Clicking a shared key
    // twice without moving the mouse picks a different track the second time, and a stale hover
    // would keep the earlier one emphasised.
    hover = index;
    const auto chosen = juce::jmin (index, (int) snapshot.tracks.size() - 1);

    if (chosen != selected)
    {
        selected = chosen;
        updateNavigation();
        repaint();
    }
}

//==============================================================================
void SolvaranMixTrajectoryComponent::paint (juce::Graphics& g)
{
    const auto text = findColour (juce::Label::textColourId);
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (text.withAlpha (0.13f));
    g.drawHorizontalLine (legendArea.getBottom(), 18.0f, (float) getWidth() - 18.0f);
    drawLegend (g);
    drawWheel (g);
}

// Lists the modes from the innermost ring to the outermost in six equal slots. With a legend 700
// pixels wide a slot is 116, so the second entry starts at x = 126.
void SolvaranMixTrajectoryComponent::drawLegend (juce::Graphics& g)
{
    const auto text = findColour (juce::Label::textColourId);
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    const auto& modes = Geometry::ringModes();
    const auto slot = legendArea.getWidth() / 6;
    const auto centreY = (float) legendArea.getCentreY();

    for (int i = 0; i < 6; ++i)
    {
        const auto x0 = legendArea.getX() + i * slot;
        const auto mode = modes[(size_t) i];
        g.setColour (modeColour (mode));
        g.fillEllipse ((float) x0 + 7.0f, centreY - 4.0f, 8.0f, 8.0f);
        g.setColour (PluginThemeContrast::mutedTextOn (text, background, 0.82f));
        g.setFont (manager.getFont (11.0f));
        // The name lookup takes a whole key, so the mode is paired with root 3, which is C. The
        // text gives up 40 pixels of its slot: 20 for the dot on the left and 20 on the right,
        // where the arrow sits.
        g.drawFittedText (keyModeDisplayName ({ 3, mode }), { x0 + 20, legendArea.getY(), juce::jmax (0, slot - 40), legendArea.getHeight() },
                          juce::Justification::centredLeft, 1);

        // Arrows stand between neighbouring entries, so the last slot has none.
        if (i < 5)
        {
            const auto w = juce::jmin (slot, 14);
            g.setColour (PluginThemeContrast::mutedTextOn (text, background, 0.28f));
            g.drawText (glyph (0x2192), juce::Rectangle<int> (x0 + slot - w, legendArea.getY(), w, legendArea.getHeight()),
                        juce::Justification::centred);
        }
    }

    g.setColour (PluginThemeContrast::mutedTextOn (text, background, 0.45f));
    g.drawText (glyph (0x21bb), juce::Rectangle<int> (legendArea.getRight() - 7, legendArea.getY(), 12, legendArea.getHeight()),
                juce::Justification::centred);
}

// Paints from back to front: spokes and key names, mode rings with their dots, the caption in the
// middle, then the route on top.
void SolvaranMixTrajectoryComponent::drawWheel (juce::Graphics& g)
{
    const auto text = findColour (juce::Label::textColourId);
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    const auto w = wheel();
    const juce::Point<float> centre (w.centreX, w.centreY);

    for (int k = 0; k < 12; ++k)
    {
        // Subtracting 90 degrees puts k = 0 straight up, because y points down; k = 3 points right
        // and belongs to A. This has to match Geometry::rootAngle(), or the names would no longer
        // line up with the discs.
        const auto angle = juce::degreesToRadians ((float) k * 30.0f - 90.0f);
        const juce::Point<float> direction (std::cos (angle), std::sin (angle));
        g.setColour (text.withAlpha (0.075f));
        g.drawLine ({ centre + direction * (w.innerRadius - 10.0f), centre + direction * (w.outerRadius + 4.0f) }, 1.0f);

        // The root whose fifths index is k: C is root 3 counted from A, each fifth 7 semitones up.
        const Kv7Key key { (3 + 7 * k) % 12, 0 };
        // Half the 36 by 18 text box is subtracted, so the name is centred 22 pixels outside the
        // outer ring.
        const auto corner = centre + direction * (w.outerRadius + 22.0f) - juce::Point<float> (18.0f, 9.0f);
        // The key names are what the wheel is read by: drawn in the full text colour, since their
        // thin strokes at this size never cover a whole pixel and a muted ink would not read.
        g.setColour (PluginThemeContrast::readableOn (text, background));
        g.setFont (manager.getFont (11.0f).boldened());
        g.drawFittedText (keyRootName (key, true), juce::Rectangle<float> (corner.x, corner.y, 36.0f, 18.0f).toNearestInt(),
                          juce::Justification::centred, 1);
    }

    for (auto mode : Geometry::ringModes())
    {
        const auto radius = w.ringRadius (Geometry::modeRing (mode));
        g.setColour (modeColour (mode).withAlpha (0.30f));
        ringAround (g, centre, 2.0f * radius, 1.0f);
        g.setColour (modeColour (mode).withAlpha (0.34f));

        // One dot for each root on this ring, at the same places keyPosition() returns for
        // drawable keys.
        for (int k = 0; k < 12; ++k)
        {
            const auto angle = juce::degreesToRadians ((float) k * 30.0f - 90.0f);
            fillDisc (g, centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * radius, 4.0f);
        }
    }

    g.setColour (PluginThemeContrast::mutedTextOn (text, background, 0.44f, PluginThemeContrast::smallTextContrast));
    g.setFont (manager.getFont (9.5f).boldened());
    g.drawText ("MODE", juce::Rectangle<float> (w.centreX - 34.0f, w.centreY - 13.0f, 68.0f, 12.0f), juce::Justification::centred);
    g.setFont (manager.getFont (8.5f));
    g.drawText ("IN  " + glyph (0x2192) + "  OUT", juce::Rectangle<float> (w.centreX - 38.0f, w.centreY + 1.0f, 76.0f, 12.0f),
                juce::Justification::centred);

    drawTrajectory (g, w);
}

// A change inside a track is dashed in the colour of the mode it arrives at; a transition between
// tracks is solid in the accent colour and gets an arrowhead when emphasised.
void SolvaranMixTrajectoryComponent::drawKeyPath (juce::Graphics& g, const Geometry::Wheel& w, Key from, Key to,
                                                  bool emphasised, bool insideTrack)
{
    const auto points = Geometry::keyPathPoints (from, to, w);

    // isKnown() accepts keys that have no place on the wheel, such as a mode above 5, and for
    // those the point list is empty. The arrowhead below also needs two points.
    if (points.size() < 2)
        return;

    const auto path = pathThrough (points);
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;

    if (insideTrack)
    {
        const juce::PathStrokeType stroke (emphasised ? 2.4f : 1.15f, joint, juce::PathStrokeType::rounded);
        const float dashes[] = { 5.0f, 4.0f };
        juce::Path dashed;
        // The dashed stroke comes out as an outline of the dashes, 5 on and 4 off, which is why it
        // is filled and not stroked again.
        stroke.createDashedStroke (dashed, path, dashes, 2);
        g.setColour (modeColour (to.mode).withAlpha (emphasised ? 0.94f : 0.3f));
        g.fillPath (dashed);
        return;
    }

    const auto colour = manager.getThemeColour (ThemeColour::accent).withAlpha (emphasised ? 0.94f : 0.42f);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (emphasised ? 3.4f : 1.7f, joint, juce::PathStrokeType::rounded));

    if (! emphasised)
        return;

    // The last segment gives the heading, and the two rear corners lie 9 pixels back, 0.55 radians
    // to either side. Heading right into (100, 50), they fall at about (92.3, 45.3) and (92.3,
    // 54.7).
    const auto end = toPoint (points.back());
    const auto before = toPoint (points[points.size() - 2]);
    const auto angle = std::atan2 (end.y - before.y, end.x - before.x);
    juce::Path head;
    head.addTriangle (end, end - juce::Point<float> (std::cos (angle + 0.55f), std::sin (angle + 0.55f)) * 9.0f,
                      end - juce::Point<float> (std::cos (angle - 0.55f), std::sin (angle - 0.55f)) * 9.0f);
    g.fillPath (head);
}

void SolvaranMixTrajectoryComponent::drawTrajectory (juce::Graphics& g, const Geometry::Wheel& w)
{
    if (snapshot.tracks.empty())
        return;

    const auto incoming = incomingKeys();
    const auto outgoing = outgoingKeys();
    const auto active = activeIndex();
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);

    // A track owns the arc leading into it and the one inside it, so the active track emphasises
    // those two and not the transition that leaves it.
    for (size_t i = 0; i < incoming.size(); ++i)
    {
        const auto emphasised = (int) i == active;

        if (Geometry::isKnown (incoming[i]) && Geometry::isKnown (outgoing[i]) && incoming[i] != outgoing[i])
            drawKeyPath (g, w, incoming[i], outgoing[i], emphasised, true);

        if (i > 0 && Geometry::isKnown (outgoing[i - 1]) && Geometry::isKnown (incoming[i]))
            drawKeyPath (g, w, outgoing[i - 1], incoming[i], emphasised, false);
    }

    // Tracks with undrawable keys are missing from this list, so snapshot data must be looked up
    // by point.index, never by position in the list.
    const auto points = Geometry::trackPoints (incoming, w);
    std::vector<juce::Point<float>> anchors;

    for (const auto& point : points)
    {
        const auto key = toPoint (point.key), drawn = toPoint (point.drawn);

        // A track alone on its key is drawn right on it and needs no line back to it.
        if (key.getDistanceFrom (drawn) < 0.5f)
            continue;

        const auto isActive = point.index == active;
        g.setColour (modeColour (incoming[(size_t) point.index].mode).withAlpha (isActive ? 0.64f : 0.28f));
        g.drawLine ({ key, drawn }, isActive ? 1.5f : 1.0f);
    }

    // Tracks sharing a key get one common ring on the key itself: with three of them the first
    // adds the anchor and the other two are skipped. This ring is also what hitTest() checks for
    // stepping through them.
    for (const auto& point : points)
    {
        const auto key = toPoint (point.key);

        if (key.getDistanceFrom (toPoint (point.drawn)) < 0.5f
            || std::any_of (anchors.begin(), anchors.end(), [key] (auto p) { return p.getDistanceFrom (key) < 0.5f; }))
            continue;

        anchors.push_back (key);
        g.setColour (background.withAlpha (0.94f));
        fillDisc (g, key, 10.0f);
        g.setColour (modeColour (incoming[(size_t) point.index].mode).withAlpha (0.82f));
        ringAround (g, key, 8.0f, 1.4f);
    }

    const auto base = 0.48f * w.ringStep;

    const auto drawDisc = [&] (const Geometry::TrackPoint& point, bool isActive)
    {
        // The radius follows the ring spacing within limits, and the active disc is 2.5 pixels
        // larger throughout: a base of 7.5 gives 7.5 and 10, a base of 10 gives 8.5 and 11.
        const auto radius = isActive ? (base < 6.5f ? 9.0f : base > 8.5f ? 11.0f : base + 2.5f) : juce::jlimit (6.5f, 8.5f, base);
        const auto centre = toPoint (point.drawn);
        const auto in = incoming[(size_t) point.index], out = outgoing[(size_t) point.index];
        // A background disc reaching 2 pixels further out separates the marker from arcs and
        // neighbours underneath.
        g.setColour (background.withAlpha (0.92f));
        fillDisc (g, centre, 2.0f * radius + 4.0f);
        g.setColour (modeColour (in.mode));
        fillDisc (g, centre, 2.0f * radius);
        g.setColour (juce::Colours::white.withAlpha (0.96f));
        g.setFont (manager.getFont (isActive ? 10.0f : 8.5f).boldened());
        g.drawText (juce::String (snapshot.tracks[(size_t) point.index].position),
                    juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre), juce::Justification::centred);

        // A small ring marks the key the track ends in, placed on the key itself and not spread
        // out like the discs.
        if (Geometry::isKnown (out) && out != in)
        {
            g.setColour (modeColour (out.mode).withAlpha (isActive ? 0.95f : 0.64f));
            ringAround (g, toPoint (Geometry::keyPosition (out, w)), 7.0f, isActive ? 2.0f : 1.3f);
        }
    };

    // The active disc waits for a second pass so that overlapping neighbours cannot cover it.
    for (const auto& point : points)
        if (point.index != active)
            drawDisc (point, false);

    for (const auto& point : points)
        if (point.index == active)
            drawDisc (point, true);
}

//==============================================================================
SolvaranMixComponent::MixMapPage::MixMapPage (SolvaranMixComponent& ownerToUse)
    : owner (ownerToUse),
      view ({}, ownerToUse.host.getLookAndFeelManager())
{
    // An opaque component promises JUCE to cover its whole area, so paint() must leave no pixel
    // untouched.
    setOpaque (true);
    auto& manager = owner.host.getLookAndFeelManager();
    title.setText ("MIX  /  MAP", juce::dontSendNotification);
    title.setFont (manager.getFancyFont (20.0f).boldened());
    title.setJustificationType (juce::Justification::centredRight);
    summary.getProperties().set ("muted", true);
    summary.setJustificationType (juce::Justification::centredRight);
    back.setTooltip ("Return to the Mix tracklist");
    // The page is hidden, not destroyed, so its snapshot and selection survive. Hiding comes
    // first, so the owner lays itself out with the page already invisible.
    back.onClick = [this]
    {
        setVisible (false);
        owner.resized();
    };

    for (auto* child : std::initializer_list<juce::Component*> { &title, &summary, &back, &view })
        addAndMakeVisible (child);
}

// The header text is built before the snapshot is moved into the view, since its strings may be
// gone afterwards. The dot appears only when there is a summary to separate from the title.
void SolvaranMixComponent::MixMapPage::setSnapshot (SolvaranMixShare::Snapshot snapshot)
{
    auto text = snapshot.title;

    if (snapshot.summary.isNotEmpty())
        text << "  " << glyph (0x00b7) << "  " << snapshot.summary;

    summary.setText (text, juce::dontSendNotification);
    summary.setTooltip (text);
    view.setSnapshot (std::move (snapshot));
}

void SolvaranMixComponent::MixMapPage::paint (juce::Graphics& g)
{
    owner.host.getLookAndFeelManager().drawPanelFrame (g, getLocalBounds());
}

void SolvaranMixComponent::MixMapPage::resized()
{
    // The bottom edge is not trimmed, so the view runs down to the end of the page and relies on
    // its own inner margins.
    auto area = getLocalBounds().withTrimmedLeft (14).withTrimmedTop (14).withTrimmedRight (14);
    layoutSidePageHeader (area, back, title, summary);
    area.removeFromTop (juce::jmin (10, area.getHeight()));
    view.setBounds (area);
}
