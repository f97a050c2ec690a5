/*
 * Paints the interface's widgets and lays out some of them, for one numbered style of the manager.
 * applyThemeColours derives a palette from the manager's theme and stores it in members and
 * framework colour ids; the drawing callbacks read it, so it has to run before painting and after
 * a theme change. Many callbacks split into a light branch of flat fills and a dark branch of
 * gradients, rims and textures. Component properties such as "highlight", "subpage" or "noshadow"
 * select variants. Fonts come from the manager's caches, and textures from its shared images, read
 * under its lock.
 */
#include "PluginLookAndFeel.h"

namespace
{
    const juce::Colour white = juce::Colours::white;
    const juce::Colour black = juce::Colours::black;

    // A proportion of 0 gives `a`, 1 gives `b`.
    juce::Colour mix (juce::Colour a, juce::Colour b, float proportion)
    {
        return a.interpolatedWith (b, proportion);
    }

    // A property that was never set reads as a void value, which converts to false, so flags are
    // off until a widget sets them.
    bool property (const juce::Component& component, const char* key)
    {
        return (bool) component.getProperties()[key];
    }

    /** The box of a component: (0, 0, W - 1, H - 1), never negative. */
    juce::Rectangle<float> boxOf (int width, int height)
    {
        // One pixel short of the component, so a line centred on the far edge stays visible: at
        // width 40 the edge lies at 39 and a 1-pixel stroke covers 38.5 to 39.5.
        return { 0.0f, 0.0f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
    }

    juce::Rectangle<float> boxOf (const juce::Component& component)
    {
        return boxOf (component.getWidth(), component.getHeight());
    }

    /** Shrinks by d on every side; width and height never drop below 0. */
    juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float d)
    {
        return { r.getX() + d, r.getY() + d, juce::jmax (r.getWidth() - 2.0f * d, 0.0f),
                 juce::jmax (r.getHeight() - 2.0f * d, 0.0f) };
    }

    // Takes just the size of `r`: the result starts at (0.5, 0.5) whatever the position of `r`, so
    // a caller whose box lies elsewhere moves it afterwards, as drawTabButton does. The half pixel
    // lets a 1-pixel line fill whole pixels.
    juce::Rectangle<float> outlineBox (juce::Rectangle<float> r)
    {
        return { 0.5f, 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f) };
    }

    juce::Path roundedPath (juce::Rectangle<float> r, float corner)
    {
        juce::Path path;
        path.addRoundedRectangle (r, corner);
        return path;
    }

    void fillRR (juce::Graphics& g, juce::Rectangle<float> r, float corner)
    {
        g.fillRoundedRectangle (r, corner);
    }

    void drawRR (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
    {
        g.drawRoundedRectangle (r, corner, thickness);
    }

    void stroke (juce::Graphics& g, const juce::Path& path, float thickness)
    {
        g.strokePath (path, juce::PathStrokeType (thickness));
    }

    void strokeRounded (juce::Graphics& g, const juce::Path& path, float thickness)
    {
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Colour runs from the first point to the second and stays constant beyond both.
    juce::ColourGradient linear (juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
    {
        return juce::ColourGradient (c1, x1, y1, c2, x2, y2, false);
    }

    // The first point is the centre and the distance to the second is the radius, so with opposite
    // corners given the second colour is reached at the far corner.
    juce::ColourGradient radial (juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
    {
        return juce::ColourGradient (c1, x1, y1, c2, x2, y2, true);
    }

    // Takes the gradient by value, adds one colour between its ends (0 is the start, 1 the end)
    // and returns it, so calls can be nested in one expression.
    juce::ColourGradient withStop (juce::ColourGradient gradient, double proportion, juce::Colour colour)
    {
        gradient.addColour (proportion, colour);
        return gradient;
    }

    // Children count as well: the pointer or the focus on a label inside a combo box makes the box
    // itself hot.
    bool mouseOver (const juce::Component& c) { return c.isMouseOver (true); }
    bool focused (const juce::Component& c)   { return c.hasKeyboardFocus (true); }

    /** A gloss: a vertical white fade over the rectangle, clipped to its rounded shape. */
    void fillGloss (juce::Graphics& g, juce::Rectangle<float> area, float corner, float alpha)
    {
        // Restores the caller's clip on return; without it, later drawing would stay confined to
        // the gloss.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (roundedPath (area, corner));
        g.setGradientFill (linear (white.withAlpha (alpha), area.getX(), area.getY(), white.withAlpha (0.0f), area.getX(),
                                   area.getBottom()));
        fillRR (g, area, corner);
    }

    /** A rounded rectangle whose corners on a connected side stay square. */
    juce::Path connectedPath (juce::Rectangle<float> r, float corner, int edges)
    {
        const auto left = (edges & juce::Button::ConnectedOnLeft) != 0, right = (edges & juce::Button::ConnectedOnRight) != 0,
                   top = (edges & juce::Button::ConnectedOnTop) != 0, bottom = (edges & juce::Button::ConnectedOnBottom) != 0;
        juce::Path path;
        // A corner is rounded if neither of its two sides is connected. With just ConnectedOnLeft
        // set, both left corners are square and both right ones round, so neighbours meet in a
        // straight seam.
        path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, ! (left || top),
                                  ! (right || top), ! (left || bottom), ! (right || bottom));
        return path;
    }

    /** The three rims of a sunken or raised dark body: an outer and an inner dark line (corners 6
        and 5) and a faint light lip one pixel lower. */
    void drawBevelRims (juce::Graphics& g, juce::Rectangle<float> r, float outerAlpha, float innerAlpha)
    {
        // The order matters, as the lines overlap: the light lip comes last and falls one pixel
        // below the inner dark line, which makes the edge look cut in.
        const juce::Rectangle<float> inner { r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f),
                                             juce::jmax (r.getHeight() - 2.0f, 0.0f) };
        g.setColour (black.withAlpha (outerAlpha));
        drawRR (g, r, 6.0f, 1.0f);
        g.setColour (black.withAlpha (innerAlpha));
        drawRR (g, inner, 5.0f, 1.0f);
        g.setColour (white.withAlpha (0.06f));
        drawRR (g, inner.translated (0.0f, 1.0f), 5.0f, 1.0f);
    }

    /** A pixel length rounded as the framework does (halves to the even neighbour). */
    float px (float value) { return (float) juce::roundToInt (value); }
}

//==============================================================================
PluginLookAndFeel::PluginLookAndFeel (PluginLookAndFeelManager& owner, int style)
    : manager (&owner), styleIndex (style)
{
}

// Asks the manager on each call, whereas the member styleColour is a snapshot taken by
// applyThemeColours.
juce::Colour PluginLookAndFeel::getStyleThemeColour() const { return manager->getStyleColour (styleIndex); }
juce::Colour PluginLookAndFeel::getStyleBaseColour() const  { return manager->getBaseColour (styleIndex); }

juce::Typeface::Ptr PluginLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Names of embedded faces are settled here and come back already wrapped where they should be;
    // the symbolic face stays unwrapped, so the result must not be passed through the wrapper
    // again.
    if (auto embedded = findEmbeddedTypeface (font.getTypefaceName()))
        return embedded;

    // A name that is not embedded gets the framework's face, wrapped so that characters it lacks
    // can still be drawn.
    return wrapPluginTypeface (juce::LookAndFeel_V4::getTypefaceForFont (font));
}

// Builds the palette in three stages: the member colours, then the framework's colour scheme, then
// single colour ids. Later stages use the results of earlier ones, so the order has to stay.
void PluginLookAndFeel::applyThemeColours()
{
    const auto& theme = manager->themeColours;
    styleColour = manager->getStyleColour (styleIndex);
    accentColour = theme[0];
    // A dark page colour is kept, a light one is lifted halfway to white: a channel of 200 becomes
    // 227. Brightening cannot lower the brightness, so the scheme chosen on the next line agrees
    // with the theme's own colour.
    backgroundColour = theme[1].getBrightness() < 0.5f ? theme[1] : theme[1].brighter (1.0f);
    lightScheme = backgroundColour.getBrightness() >= 0.5f;

    const auto& background = backgroundColour;
    const auto& accent = accentColour;

    if (lightScheme)
    {
        // Light text is pulled slightly toward black and made a little more saturated; the mixes
        // further down start from this adjusted colour, not from the theme's.
        textColour = theme[3].interpolatedWith (black, 0.045f).withMultipliedSaturation (1.04f).withAlpha (0.98f);
        raisedColour = mix (mix (background, white, 0.55f), accent, 0.01f);
        headerColour = mix (raisedColour, white, 0.42f);
        fieldColour = mix (mix (background, white, 0.82f), accent, 0.004f);
        trackColour = mix (mix (background, textColour, 0.1f), accent, 0.008f);
        // Set before selectedFieldColour, which mixes it in.
        focusColour = accent.darker (0.08f);
        selectedFieldColour = mix (fieldColour, focusColour, 0.16f);
        outlineColour = textColour.withAlpha (0.22f);
        dividerColour = textColour.withAlpha (0.18f);
        accentTintColour = accent.withAlpha (0.13f);
        strongOutlineColour = textColour.withAlpha (0.3f);
    }
    else
    {
        textColour = theme[3];
        raisedColour = background.withAlpha (0.91f);
        headerColour = background.brighter (0.08f);
        // In the dark scheme field, track and outline equal the page background; depth comes from
        // the gradients, rims and shadows of the drawing methods instead.
        fieldColour = background;
        trackColour = background;
        focusColour = styleColour;
        // A selected dark field is filled with the text colour, which is why text on it is drawn
        // in the background colour.
        selectedFieldColour = textColour;
        outlineColour = background;
        dividerColour = textColour.withAlpha (0.2f);
        accentTintColour = accent.withAlpha (0.18f);
        strongOutlineColour = textColour;
    }

    headerTextColour = textColour.withAlpha (0.84f);

    const auto& text = textColour;
    // Chosen together with the fill below so the two contrast: white on a darkened focus colour in
    // the light scheme, the page background on the text colour in the dark one.
    const auto highlightedText = lightScheme ? white : background;
    const auto highlightedFill = lightScheme ? focusColour.darker (0.12f) : selectedFieldColour;
    const auto light = lightScheme;

    // Starts from the current scheme and replaces its entries, so an entry not set here keeps its
    // former value.
    auto scheme = getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme;
    scheme.setUIColour (UI::windowBackground, background);
    scheme.setUIColour (UI::widgetBackground, background.withAlpha (0.0f));
    scheme.setUIColour (UI::menuBackground, light ? fieldColour : raisedColour);
    scheme.setUIColour (UI::outline, text.withAlpha (light ? 0.22f : 0.1f));
    scheme.setUIColour (UI::defaultText, text);
    scheme.setUIColour (UI::defaultFill, light ? fieldColour : text);
    scheme.setUIColour (UI::highlightedText, highlightedText);
    scheme.setUIColour (UI::highlightedFill, highlightedFill);
    scheme.setUIColour (UI::menuText, text);
    // Setting a scheme makes the framework reset its widgets' colour ids from it, so this has to
    // come before the table below; the other way round the table's colours would be lost.
    setColourScheme (scheme);

    // Colours for widgets the framework draws itself, and for the callbacks here that look a
    // colour up by id. A component that sets its own colour for an id still overrides the entry.
    const std::pair<int, juce::Colour> ids[] = {
        { juce::BooleanPropertyComponent::backgroundColourId, background },
        { juce::ResizableWindow::backgroundColourId, background },
        { juce::TabbedButtonBar::tabOutlineColourId, mix (background, text, light ? 0.14f : 0.2f) },
        { juce::TooltipWindow::backgroundColourId, fieldColour },
        { juce::ProgressBar::backgroundColourId, trackColour },
        { juce::AlertWindow::backgroundColourId, background },
        { juce::TextEditor::backgroundColourId, fieldColour },
        { juce::ComboBox::backgroundColourId, fieldColour },
        { juce::ComboBox::outlineColourId, outlineColour },
        { juce::ListBox::backgroundColourId, fieldColour },
        { juce::ListBox::outlineColourId, dividerColour },
        { juce::TableHeaderComponent::backgroundColourId, headerColour },
        { juce::TableHeaderComponent::outlineColourId, dividerColour },
        { juce::TableHeaderComponent::highlightColourId, accentTintColour },
        { juce::Slider::backgroundColourId, fieldColour },
        { juce::Slider::textBoxBackgroundColourId, fieldColour },
        { juce::Slider::textBoxOutlineColourId, outlineColour },
        { juce::Slider::textBoxHighlightColourId, highlightedFill },
        { juce::TextButton::buttonColourId, fieldColour },
        { juce::TextButton::buttonOnColourId, selectedFieldColour },
        { juce::TabbedButtonBar::tabTextColourId, text },
        { juce::TabbedButtonBar::frontOutlineColourId, text.withAlpha (0.6f) },
        { juce::TabbedButtonBar::frontTextColourId, text },
        { juce::ScrollBar::thumbColourId, light ? text.withAlpha (0.46f) : text },
        { juce::TooltipWindow::textColourId, text },
        { juce::TooltipWindow::outlineColourId, strongOutlineColour },
        { juce::ToggleButton::textColourId, text },
        { juce::ProgressBar::foregroundColourId, light ? accent.darker (0.08f) : text },
        { juce::AlertWindow::textColourId, text },
        { juce::AlertWindow::outlineColourId, strongOutlineColour },
        { juce::CaretComponent::caretColourId, text },
        { juce::TextEditor::outlineColourId, text.withAlpha (light ? 0.22f : 0.6f) },
        { juce::TextEditor::focusedOutlineColourId, light ? accent.darker (0.08f).withAlpha (0.55f) : text.withAlpha (0.6f) },
        { juce::TextEditor::highlightColourId, highlightedFill },
        { juce::TextEditor::highlightedTextColourId, highlightedText },
        { juce::ComboBox::arrowColourId, text },
        { juce::ComboBox::textColourId, text },
        { juce::Label::textColourId, text },
        { juce::ListBox::textColourId, text },
        { juce::TableHeaderComponent::textColourId, headerTextColour },
        { juce::TextEditor::textColourId, text },
        { juce::TextButton::textColourOffId, text },
        { juce::TextButton::textColourOnId, light ? text : background },
        { juce::HyperlinkButton::textColourId, text },
        { juce::Slider::thumbColourId, styleColour },
    };

    for (const auto& [id, colour] : ids)
        setColour (id, colour);

    // Counts palette rebuilds. The text boxes made for combo boxes and sliders are handed to the
    // manager with this number, so it is raised after the palette is complete.
    ++changeCounter;
}

//==============================================================================
juce::Colour PluginLookAndFeel::towardBackground (juce::Colour c, float amount) const
{
    // "Background" means lighter in the light scheme and darker in the dark one. With an amount of
    // 1 the dark branch divides the channels by 1.7, so 100 becomes 58.
    return lightScheme ? c.brighter (0.74f * amount) : c.darker (0.70f * amount);
}

juce::Colour PluginLookAndFeel::towardContrast (juce::Colour c, float amount) const
{
    // The opposite direction of towardBackground, with smaller factors: in the dark scheme an
    // amount of 1 lifts a channel of 100 to about 155.
    return lightScheme ? c.darker (0.48f * amount) : c.brighter (0.55f * amount);
}

// Imitates a blur with seven stacked rounded rectangles, from the widest to the area itself. Their
// overlap makes the shadow densest in the middle and lets it fade outward.
void PluginLookAndFeel::drawSoftShadow (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> area,
                                        juce::Point<float> offset, float spread)
{
    // An empty area has no shadow, and without a spread there would be seven copies of the same
    // rectangle.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || spread <= 0.0f)
        return;

    const auto c = colour.withMultipliedAlpha (0.8f);
    const auto alpha = c.getFloatAlpha();
    const auto base = c.withAlpha (1.0f);

    for (int n = 6; n >= 0; --n)
    {
        // Growth falls linearly and opacity rises quadratically as n drops. With a spread of 8 and
        // a colour alpha of 0.15 (0.12 after the line above the loop), n = 3 grows the area by 4
        // pixels at alpha 0.03; n = 6 is fully transparent and n = 0 has the full alpha.
        const auto t = (float) n / 6.0f;
        const auto e = spread * t;
        g.setColour (base.withAlpha (alpha * (1.0f - t) * (1.0f - t)));
        fillRR (g, { area.getX() - e + offset.x, area.getY() - e + offset.y, juce::jmax (area.getWidth() + 2.0f * e, 0.0f),
                     juce::jmax (area.getHeight() + 2.0f * e, 0.0f) },
                e + 5.0f);
    }
}

// To be called before the body is painted, since the shadow also covers the area itself and the
// body has to hide that part.
void PluginLookAndFeel::drawComponentShadow (juce::Graphics& g, juce::Component& component,
                                             juce::Rectangle<float> area) const
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto enabled = component.isEnabled();

    if (! lightScheme)
    {
        // The dark scheme has one shadow, shifted right and down, in a darkened page colour and
        // not in pure black, so it stays visible as a tone of the page.
        const auto c = mix (backgroundColour, black, 0.42f).withAlpha (enabled ? 0.42f : 0.25f);
        drawSoftShadow (g, c, { area.getX() - 1.0f, area.getY() - 1.0f, juce::jmax (area.getWidth() + 2.0f, 0.0f),
                                juce::jmax (area.getHeight() + 2.0f, 0.0f) },
                        { 1.5f, 1.75f }, 6.0f);
        return;
    }

    const auto c = black.withAlpha (enabled ? 0.15f : 0.09f);
    // The light scheme stacks two shadows on a box grown by half a pixel: a wide halo of half the
    // strength without offset, then a tighter one 1.5 pixels lower that suggests light from above.
    const juce::Rectangle<float> grown { area.getX() - 0.5f, area.getY() - 0.5f, juce::jmax (area.getWidth() + 1.0f, 0.0f),
                                         juce::jmax (area.getHeight() + 1.0f, 0.0f) };
    drawSoftShadow (g, c.withAlpha (c.getFloatAlpha() * 0.5f), grown, { 0.0f, 0.0f }, 10.0f);
    drawSoftShadow (g, c, grown, { 0.0f, 1.5f }, 8.0f);
}

// Returns the style's texture as a plain image, or the copy belonging to the OpenGL context that
// is current on this thread. A null image means there is none to use.
juce::Image PluginLookAndFeel::getTextureImage (PluginLookAndFeelManager& owner, int slot, bool forCurrentContext)
{
    // The lock covers the look-up and the copy of the image handle. An image is a counted
    // reference to its pixels, so the returned one stays valid after the lock is released.
    const std::lock_guard<std::mutex> lock (owner.textureLock);
    // A slot outside the range is clamped to the nearest texture instead of reading past the
    // array.
    const auto& texture = owner.textures[(size_t) juce::jlimit (0, PluginLookAndFeelManager::styleCount - 1, slot)];

    if (! forCurrentContext)
        return texture.image;

    // Context copies are keyed by context, so outside OpenGL rendering there is no key to look up
    // and the result is null.
    auto* context = juce::OpenGLContext::getCurrentContext();

    if (context == nullptr)
        return {};

    const auto found = texture.contextImages.find (context);

    // A copy made from an earlier texture carries an older generation number and is refused; the
    // caller then falls back to the plain image.
    if (found == texture.contextImages.end() || found->second.generation != texture.generation)
        return {};

    return found->second.image;
}

// Places a style's texture over `area`, either at its own size from the top-left corner or scaled
// to cover, and fills the chosen shape with it. The graphics context keeps the image fill
// afterwards, so callers set a new colour before they draw on.
void PluginLookAndFeel::fillTexture (PluginLookAndFeelManager& owner, juce::Graphics& g, juce::Rectangle<float> area,
                                     bool rotate180, int slot, int shape, float opacity, bool cover)
{
    const auto gl = juce::OpenGLContext::getCurrentContext() != nullptr;
    auto image = getTextureImage (owner, slot, gl);

    // While OpenGL renders, the context's own copy is preferred; if it is missing or outdated, the
    // plain image stands in and the texture does not vanish for that frame.
    if (image.isNull() && gl)
        image = getTextureImage (owner, slot, false);

    // Textures show only in dark themes.
    if (image.isNull() || owner.themeColours[1].getBrightness() >= 0.5f)
        return;

    // Read after the null check, since a null image has zero size and the cover scale divides by
    // both sides.
    const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
    juce::AffineTransform transform;

    if (cover)
    {
        // The larger of the two ratios fills the area in both directions and the excess is
        // centred: a 200 x 100 image over a 50 x 50 area gets a scale of 0.5, becomes 100 x 50 and
        // starts 25 pixels left of the area.
        const auto s = juce::jmax (area.getHeight() / ih, area.getWidth() / iw);
        const auto ox = area.getX() + (area.getWidth() - iw * s) / 2.0f;
        const auto oy = area.getY() + (area.getHeight() - ih * s) / 2.0f;

        // Mirroring both axes about the image's centre is a half turn. It is done in image
        // coordinates, before scaling and moving, so the image keeps its place.
        if (rotate180)
            transform = juce::AffineTransform::scale (-1.0f, -1.0f, iw / 2.0f, ih / 2.0f);

        transform = transform.scaled (s).translated (ox, oy);
    }
    else
    {
        if (rotate180)
            transform = juce::AffineTransform::rotation (juce::MathConstants<float>::pi, iw / 2.0f, ih / 2.0f);

        // Unscaled, the image starts at the area's corner and the fill repeats it, so an area
        // larger than the image is covered as well.
        transform = transform.translated (area.getX(), area.getY());
    }

    g.setFillType (juce::FillType (image, transform));
    // Must follow setFillType, which replaces the whole fill together with its opacity.
    g.setOpacity (opacity);

    // A shape value other than the rectangle and the ellipse gives a rounded rectangle with
    // corners of 5.
    if (shape == textureRectangle)
        g.fillRect (area);
    else if (shape == textureEllipse)
        g.fillEllipse (area);
    else
        fillRR (g, area, 5.0f);
}

void PluginLookAndFeel::drawTexture (juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area,
                                     float opacity, int slot) const
{
    // Keeps the clip local to the texture. The path may have square or larger corners than the
    // filled rectangle, and the intersection of both is what shows.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);
    fillTexture (*manager, g, area, false, slot, textureRoundedRectangle, opacity, false);
}

// Paints a pair of triangles, one pointing up and one down, on either side of the middle of the
// given box; `fade` sets how far the last layer has moved from `a` to `b`.
void PluginLookAndFeel::drawUpDownArrows (juce::Graphics& g, juce::Colour a, juce::Colour b,
                                          juce::Point<float> position, juce::Point<float> size, float fade) const
{
    auto m = mix (a, b, 0.4f);
    // Half the box height less one pixel is the triangles' height and also their base: a box 11
    // high gives triangles 4.5 high and 4.5 wide, with bases 1 pixel above and below the centre.
    const auto cx = position.x + size.x / 2.0f, cy = position.y + size.y / 2.0f;
    const auto s = size.y / 2.0f - 1.0f, hw = s / 2.0f;

    juce::Path up, down;
    up.addTriangle (cx - hw, cy - 1.0f, cx, cy - 1.0f - s, cx + hw, cy - 1.0f);
    down.addTriangle (cx - hw, cy + 1.0f, cx, cy + 1.0f + s, cx + hw, cy + 1.0f);

    // Three passes cover the same shapes, so the last one decides the colour and the earlier ones
    // show through at the soft edges. With fade 0 it ends 60 percent of the way to `b`; with 0.8
    // it is almost `b`.
    for (int i = 0; i < 3; ++i)
    {
        if (fade > 0.0f)
            m = mix (m, b, fade);

        g.setColour (i == 1 ? a : mix (m, b, 1.0f - (float) i / 3.0f));
        g.fillPath (up);
        g.fillPath (down);
    }
}

void PluginLookAndFeel::drawComboArrows (juce::Graphics& g, float x, float y, float w, float h) const
{
    // The first pair is larger and nearly in the background colour, so it leaves a dark margin
    // around the second, which is inset by one more pixel and stays readable. A 14-pixel box gives
    // heights of 4.5 and 3.5.
    drawUpDownArrows (g, textColour, backgroundColour, { x + 1.5f, y + 1.5f },
                      { juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f) }, 0.8f);
    drawUpDownArrows (g, textColour, backgroundColour, { x + 2.5f, y + 2.5f },
                      { juce::jmax (w - 5.0f, 0.0f), juce::jmax (h - 5.0f, 0.0f) }, 0.0f);
}

// The body shared by combo boxes and by buttons with the property "comboBoxLike", so the two look
// alike. `hot` and `down` are judged by the caller; the method draws no text.
void PluginLookAndFeel::drawComboBoxLikeBackground (juce::Graphics& g, juce::Colour colour, bool enabled, bool hot,
                                                    bool down, juce::Rectangle<float> area, bool highlight,
                                                    bool drawArrows) const
{
    // Snapped to whole pixels and one pixel smaller than the area, so the outline falls inside it:
    // a width of 100 gives 99. Very small areas end at 0, not below.
    const juce::Rectangle<float> r { px (area.getX()), px (area.getY()), (float) juce::jmax (juce::roundToInt (area.getWidth()) - 1, 0),
                                     (float) juce::jmax (juce::roundToInt (area.getHeight()) - 1, 0) };
    const auto path = roundedPath (r, 6.0f);

    if (lightScheme)
    {
        const auto alpha = enabled ? 1.0f : 0.42f;
        // Style 1 uses the focus colour because its own colour is the page background, as
        // segmentTint explains, and would not show here.
        const auto acc = highlight ? accentColour.darker (0.08f) : (styleIndex == 1 ? focusColour : styleColour);
        auto fill = mix (colour, fieldColour, 0.82f);

        // Pressed outranks hovered, since a pressed box is hot too.
        if (down)
            fill = mix (fill, acc, 0.08f);
        else if (hot)
            fill = mix (fill, acc, 0.035f);

        g.setColour (fill.withMultipliedAlpha (alpha));
        g.fillPath (path);

        // Hover outranks the highlight for the outline; the disabled alpha is multiplied in
        // afterwards, so both states survive it.
        const auto outline = hot ? acc.withAlpha (0.36f) : highlight ? acc.withAlpha (0.26f) : textColour.withAlpha (0.17f);
        g.setColour (outline.withMultipliedAlpha (alpha));
        stroke (g, path, hot ? 1.5f : 1.0f);

        if (drawArrows)
        {
            g.setColour (textColour.withAlpha (alpha * 0.08f));
            // A hairline 20 pixels from the right edge that parts the text from the arrows; the
            // arrows below start at the same x.
            g.fillRect (juce::Rectangle<float> (px (r.getX() + r.getWidth() - 20.0f), r.getY(), 1.0f, r.getHeight()));
        }
    }
    else
    {
        // The dark body starts 22 percent darker than the given colour, so it looks sunken into a
        // page of that colour.
        auto c = mix (colour, black, 0.22f);

        if (! enabled)
            c = c.withMultipliedAlpha (0.55f);

        if (down)
            c = c.darker (0.1f);
        else if (hot)
            c = c.brighter (0.02f);

        // The gradient runs from the upper left third to the lower right third, lightest at the
        // top, with a trace of the style colour just past the middle.
        g.setGradientFill (withStop (linear (towardContrast (c, 0.07f), r.getX() + 0.34f * r.getWidth(), r.getY(),
                                             towardBackground (c, 0.32f), r.getX() + 0.66f * r.getWidth(), r.getBottom()),
                                     0.55, mix (c, styleColour, highlight ? 0.06f : 0.03f).darker (0.08f)));
        g.fillPath (path);
        drawTexture (g, path, r, hot ? 0.0552f : 0.048f);

        // Rims come after the texture and before the gloss, so the texture does not cover the
        // lines.
        drawBevelRims (g, r, 0.32f, 0.2f);

        fillGloss (g, { r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 4.0f, 0.0f),
                        juce::jmax ((r.getHeight() - 4.0f) * 0.42f, 0.0f) },
                   4.0f, 0.05f);

        // The ring consists of a wide faint stroke under a narrow stronger one, which looks like a
        // soft glow around the edge. Hover raises both alphas.
        if (enabled && (hot || highlight))
        {
            const auto ring = highlight ? mix (accentColour, textColour, 0.5f) : styleColour;
            g.setColour (ring.withAlpha (hot ? 0.14f : 0.1f));
            stroke (g, path, 2.5f);
            g.setColour (ring.withAlpha (hot ? 0.3f : 0.24f));
            stroke (g, path, highlight ? 1.5f : 1.0f);
        }
    }

    // The arrow box is 14 pixels square and centred vertically: for an area 24 high, the body is
    // 23 high and the arrows start at 4.5.
    if (drawArrows)
        drawComboArrows (g, px (r.getX() + r.getWidth() - 20.0f), r.getY() + (r.getHeight() - 14.0f) / 2.0f, 14.0f, 14.0f);
}

// The raised frame around a slider's groove. `k` dims the two rim lines for a disabled slider; the
// fill gets its dimming through the colour `c`.
void PluginLookAndFeel::drawSliderHousing (juce::Graphics& g, juce::Slider& slider, juce::Rectangle<float> area,
                                           juce::Colour c, float k) const
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    drawComponentShadow (g, slider, area);

    g.setGradientFill (withStop (radial (towardContrast (c, 0.15f), x + 0.18f * w, y + 0.1f * h, towardBackground (c, 1.1f),
                                         x + w, y + h),
                                 0.55, towardBackground (c, 0.55f)));
    fillRR (g, area, 6.0f);

    // The frame's thickness is 12 percent of the shorter side. A side of 16 gives 1.92, so the
    // inner edge is inset by 2.42 with corners of 4.08; a side of 8 gives less than 1 and takes
    // the fixed 1.5 and 5.
    const auto q = juce::jmin (w, h) * 0.12f;
    const auto inset = q > 1.0f ? q + 0.5f : 1.5f;
    const auto innerCorner = q > 1.0f ? juce::jmax (6.0f - q, 1.0f) : 5.0f;
    const juce::Rectangle<float> r1 { x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) };
    const juce::Rectangle<float> r2 { x + inset, y + inset, juce::jmax (w - 2.0f * inset, 0.0f), juce::jmax (h - 2.0f * inset, 0.0f) };

    juce::Path ring;
    ring.addRoundedRectangle (r1, 6.0f);
    ring.addRoundedRectangle (r2, innerCorner);
    // Even-odd filling leaves the inner rectangle open, so the gradient below paints just the band
    // between the two outlines.
    ring.setUsingNonZeroWinding (false);
    g.setGradientFill (linear (towardContrast (c, 0.55f).withAlpha (0.95f), r1.getX() + 0.2f * r1.getWidth(),
                               r1.getY() + 0.1f * r1.getHeight(), towardBackground (c, 1.25f).withAlpha (0.95f), r1.getRight(),
                               r1.getBottom()));
    g.fillPath (ring);

    g.setColour (towardContrast (c, 0.6f).withAlpha (0.45f * k));
    drawRR (g, r1, 6.0f, 1.0f);
    g.setColour (towardBackground (c, 1.05f).withAlpha (0.75f * k));
    drawRR (g, r2, innerCorner, 1.0f);
}

//==============================================================================
// Buttons
namespace
{
    // One of these three properties is enough to make a button an indicator, drawn as a small
    // display with a lit caption.
    bool isIndicator (const juce::Component& button)
    {
        return property (button, "levelerLimiterMode") || property (button, "levelerContourMode")
            || property (button, "levelerCompensationAction");
    }

    /** The on-state of a button; indicators also read their text and their override properties. */
    bool isOn (juce::Button& button)
    {
        // An ordinary button is on by its toggle state, and a button that cannot be toggled counts
        // as off.
        if (! isIndicator (button))
            return button.isToggleable() && button.getToggleState();

        bool base;

        if (button.isToggleable())
        {
            base = button.getToggleState();
        }
        else
        {
            // An indicator that does not toggle is read from its caption: " Bypass " is trimmed
            // and lowered to "bypass" and means off, while an empty caption is off and other words
            // mean on.
            const auto text = button.getButtonText().trim().toLowerCase();
            base = text.isNotEmpty() && ! juce::StringArray { "off", "byp", "bypass", "out", "disabled", "none" }.contains (text);
        }

        const auto& properties = button.getProperties();

        // An "Active" property set by the owner overrides the derived state; without it the
        // derived state is the default. Limiter mode is tested first and so decides if a button
        // carries both properties.
        if (property (button, "levelerLimiterMode"))
            return (bool) properties.getWithDefault ("levelerLimiterActive", base);

        if (property (button, "levelerCompensationAction"))
            return (bool) properties.getWithDefault ("levelerCompensationActionActive", base);

        return base;
    }

    // The framework's flags are combined with the live pointer and focus, children included. A
    // disabled button is not hot, whatever the pointer does.
    bool isHot (juce::Button& button, bool over, bool down)
    {
        return button.isEnabled() && (mouseOver (button) || focused (button) || over || down);
    }

    /** The display well of an indicator, before its pressed offset, with its corner size. */
    struct IndicatorWell
    {
        juce::Rectangle<float> area;
        float corner = 0.0f;
    };

    IndicatorWell indicatorWell (juce::Rectangle<float> r, float radius)
    {
        // The margin is 12 percent of the shorter side, held between 2 and 5. For a 60 x 23 box it
        // is 2.76, which puts the well at y = 2.35 with a height of 18.31. drawIndicatorText
        // repeats this arithmetic, so both have to change together.
        const auto d = juce::jlimit (2.0f, 5.0f, juce::jmin (r.getWidth(), r.getHeight()) * 0.12f);
        juce::Rectangle<float> i { r.getX() + d, r.getY() + 0.85f * d, juce::jmax (r.getWidth() - 2.0f * d, 0.0f),
                                   r.getHeight() - 1.7f * d };
        float corner;

        // The margin is at least 2, so a box lower than about 3.4 pixels gives a negative height,
        // which is set to zero here.
        if (i.getHeight() <= 0.0f)
        {
            i.setHeight (0.0f);
            corner = 0.0f;
        }
        else if (i.getHeight() <= 6.0f)
        {
            corner = 0.45f * i.getHeight();
        }
        else
        {
            // Higher wells lose half a pixel at top and bottom to leave room for their outline;
            // the 18.31 of the example becomes 17.31.
            i = { i.getX(), i.getY() + 0.5f, i.getWidth(), i.getHeight() - 1.0f };
            corner = 0.45f * i.getHeight();
        }

        // The well's corner stays 2 below the button's own, though at least 1, so the two curves
        // look parallel: 0.45 of 17.31 is 7.79, and a button radius of 6 cuts it to 4.
        return { i, juce::jmin (corner, juce::jmax (1.0f, radius - 2.0f)) };
    }
}

// Sorts a button to its drawing method by scheme and properties. drawButtonText makes its own,
// similar choice, so a new kind of button needs a place in both.
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                              bool over, bool down)
{
    // An unthemed button goes to the framework in the dark scheme; in the light scheme it is drawn
    // here like the themed ones.
    if (! property (button, themedProperty) && ! lightScheme)
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, background, over, down);
        return;
    }

    // Decided before the scheme, because the combo box body has a branch for both.
    if (property (button, "comboBoxLike"))
    {
        drawComboBoxLikeBackground (g, findColour (juce::ComboBox::backgroundColourId), button.isEnabled(),
                                    isHot (button, over, down), down,
                                    { 0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight() },
                                    property (button, "highlight"), true);
        return;
    }

    if (lightScheme)
    {
        drawLightButtonBackground (g, button, over, down);
        return;
    }

    const auto connected = button.getConnectedEdgeFlags() != 0;

    // Indicators come first: one that is also a connected toggle would otherwise be drawn as a
    // segment. Joined edges alone do not make a segment, the button has to be toggleable or carry
    // the property.
    if (isIndicator (button))
        drawDarkIndicator (g, button, over, down);
    else if (property (button, "segmented") || (connected && button.isToggleable()))
        drawDarkSegment (g, button, over, down);
    else
        drawDarkRegularButton (g, button, over, down);
}

// One method for the light scheme's regular, segmented, sub-page and indicator buttons; they
// differ in fill, outline and the small accent bars at the end.
void PluginLookAndFeel::drawLightButtonBackground (juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const auto enabled = button.isEnabled();
    const auto alpha = enabled ? 1.0f : 0.42f;
    const auto edges = button.getConnectedEdgeFlags();
    const auto highlight = property (button, "highlight"), sub = property (button, "subpage"),
               back = property (button, "subpageBack");
    // The same rule as in the dark scheme; a segment starts from the raised colour and a regular
    // button from the field colour.
    const auto segment = property (button, "segmented") || (edges != 0 && button.isToggleable());
    const auto on = isOn (button);
    const auto hot = isHot (button, over, down);
    const auto acc = highlight ? accentColour.darker (0.08f) : (styleIndex == 1 ? focusColour : styleColour);
    const auto r = boxOf (button);
    const auto path = connectedPath (r, 6.0f, edges);

    const auto start = segment ? raisedColour : fieldColour;
    juce::Colour fill;

    // A sub-page button that is off rests on the raised colour; an on button takes the selected
    // field colour whether hovered or not; the others tint on hover, or more faintly when
    // highlighted.
    if (sub && ! on)
        fill = hot ? mix (start, acc, 0.055f) : (highlight ? mix (raisedColour, acc, 0.03f) : raisedColour);
    else if (on)
        fill = mix (selectedFieldColour, acc, 0.035f);
    else
        fill = hot ? mix (start, acc, 0.055f) : (highlight ? mix (start, acc, 0.03f) : start);

    // Added on top of the fill chosen above, so pressing darkens it in whichever state it is.
    if (down)
        fill = mix (fill, textColour, 0.055f);

    g.setColour (fill.withMultipliedAlpha (alpha));
    g.fillPath (path);

    // The first match wins: on, then highlighted (stronger on hover), then hot, then the neutral
    // text-coloured line.
    const auto outline = on ? acc.withAlpha (0.42f)
                            : highlight ? acc.withAlpha (hot ? 0.3f : 0.22f) : hot ? acc.withAlpha (0.3f) : textColour.withAlpha (0.15f);
    g.setColour (outline.withMultipliedAlpha (alpha));
    stroke (g, path, focused (button) ? 1.5f : 1.0f);

    g.setColour (textColour.withAlpha (alpha * 0.1f));

    // The seam line is drawn by the button that has its neighbour on the left or above, so two
    // joined buttons show one line and not two.
    if ((edges & juce::Button::ConnectedOnLeft) != 0)
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getY(), 1.0f, r.getHeight()));
    else if ((edges & juce::Button::ConnectedOnTop) != 0)
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getY(), r.getWidth(), 1.0f));

    if (segment && enabled && on)
    {
        // True when the buttons are stacked with no neighbour at the sides; the mark of the chosen
        // one then runs along its right edge instead of the bottom edge.
        const auto verticalJoin = (edges & (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom)) != 0
                               && (edges & (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight)) == 0;
        const auto bar = verticalJoin ? juce::Rectangle<float> (r.getRight() - 2.0f, r.getY() + 6.0f, 2.0f, juce::jmax (r.getHeight() - 12.0f, 0.0f))
                                      : juce::Rectangle<float> (r.getX() + 6.0f, r.getBottom() - 2.0f, juce::jmax (r.getWidth() - 12.0f, 0.0f), 2.0f);
        g.setColour (acc.withAlpha (0.88f));
        fillRR (g, bar, 1.0f);
    }

    if (sub)
    {
        // The sub-page bar keeps a distance of 18 percent of the height, between 4 and 7 pixels,
        // from top and bottom: at height 23 it is 4.14, leaving a bar of 14.72. It stands opposite
        // the chevron, on the right for a back button.
        const auto s = juce::jlimit (4.0f, 7.0f, r.getHeight() * 0.18f);
        g.setColour (acc.withAlpha (enabled ? (hot ? 0.9f : 0.62f) : 0.22f));
        fillRR (g, { back ? r.getRight() - 3.0f : r.getX() + 1.0f, r.getY() + s, 2.0f, r.getHeight() - 2.0f * s }, 1.0f);
    }
}

void PluginLookAndFeel::drawDarkRegularButton (juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const auto enabled = button.isEnabled();
    // The toggle state is read directly here, as indicators with their text and override
    // properties are drawn elsewhere.
    const auto on = button.isToggleable() && button.getToggleState();
    const auto highlight = property (button, "highlight"), sub = property (button, "subpage"),
               back = property (button, "subpageBack");
    const auto r = boxOf (button);
    const auto path = connectedPath (r, 6.0f, button.getConnectedEdgeFlags());

    // An on button is filled with the text colour; drawButtonText matches this by writing its
    // caption in the background colour.
    auto base = on ? textColour : (sub ? mix (backgroundColour, accentColour, 0.045f) : backgroundColour);

    // Dimmed before the press and hover changes, so the gradient colours derived from the base
    // inherit the lower alpha.
    if (! enabled)
        base = base.withMultipliedAlpha (0.55f);

    if (down)
        base = towardBackground (base, 0.15f);
    else if (over)
        base = towardContrast (base, 0.02f);

    // The light comes from the top-left corner: the radius reaches to the opposite corner, where
    // the fill is darkest.
    g.setGradientFill (withStop (radial (towardContrast (base, 0.05f), r.getX(), r.getY(), towardBackground (base, 0.25f),
                                         r.getRight(), r.getBottom()),
                                 0.55, towardBackground (base, 0.1f)));
    g.fillPath (path);
    drawTexture (g, path, r, over ? 0.24f : 0.192f);

    {
        const juce::Graphics::ScopedSaveState state (g);
        const auto c = highlight ? mix (accentColour, textColour, 0.5f) : base;
        const auto o1 = towardContrast (c, 0.4f).withAlpha (0.3f);
        const auto o2 = highlight ? towardContrast (c, 0.1f).withAlpha (0.4f) : towardBackground (c, 0.6f).withAlpha (0.4f);
        const auto width = highlight ? 2.0f : 1.0f;
        g.setColour (o1);
        // Stroked twice on the same line: an even light pass, then a gradient that leaves the top
        // left light and turns the bottom right dark, which makes the edge look raised.
        stroke (g, path, width);
        g.setGradientFill (radial (o1, r.getX(), r.getY(), o2, r.getRight(), r.getBottom()));
        stroke (g, path, width);
    }

    if (on && enabled)
    {
        // The mark of an on button: a faint bar 4 pixels high under a stronger one of 2, both
        // inset by 6 pixels to clear the rounded corners.
        const auto bar = highlight ? accentColour : styleColour;
        const auto width = juce::jmax (r.getWidth() - 12.0f, 0.0f);
        g.setColour (bar.withAlpha (0.3f));
        fillRR (g, { r.getX() + 6.0f, r.getBottom() - 3.0f, width, 4.0f }, 1.0f);
        g.setColour (bar.withAlpha (0.65f));
        fillRR (g, { r.getX() + 6.0f, r.getBottom() - 2.0f, width, 2.0f }, 1.0f);
    }

    if (sub)
    {
        const auto lit = enabled && (down || over || focused (button));
        const auto s = juce::jlimit (4.0f, 7.0f, r.getHeight() * 0.18f);
        // The 4 to 7 pixels taken off both ends keep the bar out of the rounded corners; the glow
        // is 1.5 pixels longer at each end.
        const auto length = r.getHeight() - 2.0f * s;
        const auto x = back ? r.getRight() - 3.5f : r.getX() + 1.0f, y = r.getY() + s;
        const auto glowAlpha = ! enabled ? 0.0432f : lit ? 0.1656f : 0.1152f;
        const auto barAlpha = ! enabled ? 0.24f : lit ? 0.92f : 0.64f;
        g.setColour (accentColour.withAlpha (glowAlpha));
        fillRR (g, { x - 1.0f, y - 1.5f, 4.5f, juce::jmax (length + 3.0f, 0.0f) }, 2.0f);
        g.setColour (accentColour.withAlpha (barAlpha));
        fillRR (g, { x, y, 2.5f, length }, 1.25f);
    }

    // The hover and focus line is the last layer, so the accent bars do not hide it.
    if (enabled && (over || focused (button)))
    {
        g.setColour (textColour.withAlpha (0.12f));
        stroke (g, path, highlight ? 1.5f : 1.0f);
    }
}

// Shared by drawDarkSegment and drawButtonText, so a segment's underline and its caption lean to
// the same colour.
juce::Colour PluginLookAndFeel::segmentTint (bool highlight) const
{
    // The window's style takes the page background as its colour: a chosen segment's name mixed
    // toward it fades, and its underline vanishes into the page, so that style leans to the accent.
    return highlight || styleIndex == 1 ? accentColour : styleColour;
}

// One part of a joined group. An idle part looks pressed in, the chosen one raised and lit, and a
// hovered one lies between the two.
void PluginLookAndFeel::drawDarkSegment (juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const auto enabled = button.isEnabled();
    const auto on = button.isToggleable() && button.getToggleState();
    const auto hot = isHot (button, over, down);
    const auto highlight = property (button, "highlight");
    const auto tint = segmentTint (highlight);
    const auto edges = button.getConnectedEdgeFlags();
    const auto r = boxOf (button);
    const auto path = connectedPath (r, 6.0f, edges);

    const auto dim = backgroundColour.darker (0.2f);
    // The state on is tested before hover, so pointing at the chosen segment does not change its
    // base colour, just its texture.
    auto c = on ? mix (dim.brighter (0.08f), tint, highlight ? 0.1f : 0.07f) : hot ? dim.brighter (0.03f) : dim;

    if (! enabled)
        c = c.withMultipliedAlpha (0.55f);

    if (down)
        c = c.darker (0.1f);

    if (! on && ! hot)
    {
        // Dark at the top and lighter at the bottom, the reverse of a raised body, which makes the
        // idle segment look recessed.
        g.setGradientFill (withStop (linear (towardBackground (c, 0.55f), r.getX(), r.getY(), towardContrast (c, 0.06f),
                                             r.getX(), r.getBottom()),
                                     0.45, towardBackground (c, 0.35f)));
        g.fillPath (path);
        g.setColour (black.withAlpha (0.26f));
        stroke (g, path, 1.0f);
    }
    else
    {
        // `k` scales the relief of a hovered segment to 55 percent of the chosen one's. The
        // texture follows it: 0.048 for a chosen segment, 0.0264 for idle-but-hovered before the
        // factor of 1.1 for hover.
        const auto k = on ? 1.0f : 0.55f, v = on ? 0.2f : 0.146f;
        g.setGradientFill (withStop (radial (towardContrast (c, v), r.getX() + 0.2f * r.getWidth(), r.getY() + 0.1f * r.getHeight(),
                                             towardBackground (c, 0.28f + 0.3f * k), r.getRight(), r.getBottom()),
                                     0.55, towardBackground (c, 0.18f + 0.14f * k)));
        g.fillPath (path);
        drawTexture (g, path, r, k * 0.048f * (hot ? 1.1f : 1.0f));
        g.setColour (white.withAlpha (0.08f * k));
        stroke (g, path, 1.0f);
        g.setColour (black.withAlpha (0.3f * k));
        stroke (g, roundedPath (shrunk (r, 1.0f), 5.0f), 1.0f);

        if (on && enabled)
        {
            fillGloss (g, { r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 4.0f, 0.0f),
                            juce::jmax ((r.getHeight() - 4.0f) * 0.55f, 0.0f) },
                       4.0f, 0.08f);
            g.setColour (tint.withAlpha (0.12f));
            stroke (g, path, 2.5f);
            g.setColour (tint.withAlpha (0.3f));
            stroke (g, path, 1.5f);
        }
    }

    // The seam is a dark line with a faint light one beside it, which looks like a groove. As in
    // the light scheme, the button right of or below the seam draws it.
    if ((edges & juce::Button::ConnectedOnLeft) != 0)
    {
        g.setColour (black.withAlpha (0.32f));
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getY(), 1.0f, r.getHeight()));
        g.setColour (white.withAlpha (0.05f));
        g.fillRect (juce::Rectangle<float> (r.getX() + 1.0f, r.getY(), 1.0f, r.getHeight()));
    }
    else if ((edges & juce::Button::ConnectedOnTop) != 0)
    {
        g.setColour (black.withAlpha (0.32f));
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getY(), r.getWidth(), 1.0f));
        g.setColour (white.withAlpha (0.05f));
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getY() + 1.0f, r.getWidth(), 1.0f));
    }

    if (on && enabled)
    {
        // Same meaning as in drawLightButtonBackground: the mark moves to the right edge when the
        // group is stacked.
        const auto verticalJoin = (edges & (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom)) != 0
                               && (edges & (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight)) == 0;
        const auto bar = verticalJoin ? juce::Rectangle<float> (r.getRight() - 3.0f, r.getY() + 6.0f, 3.0f, r.getHeight() - 12.0f)
                                      : juce::Rectangle<float> (r.getX() + 6.0f, r.getBottom() - 3.0f, juce::jmax (r.getWidth() - 12.0f, 0.0f), 3.0f);

        // The bar loses 12 pixels to its margins, so a small button leaves no length, or a
        // negative one; such a bar is left out.
        if ((verticalJoin ? bar.getHeight() : bar.getWidth()) > 1.0f)
        {
            g.setColour (tint.withAlpha (0.28f));
            fillRR (g, { bar.getX(), bar.getY() - 2.0f, bar.getWidth(), bar.getHeight() + 4.0f }, 1.0f);
            g.setColour (tint.withAlpha (0.9f));
            fillRR (g, bar, 1.0f);
        }
    }

    if (enabled && (highlight || focused (button)))
    {
        // Focus shows more strongly than a mere highlight; the highlight makes the line wider.
        g.setColour (tint.withAlpha (focused (button) ? 0.22f : 0.16f));
        stroke (g, path, highlight ? 1.5f : 1.0f);
    }
}

// Draws the indicator from the outside in: shadow, translucent case, case rims, sunken well, well
// rims, gloss, then an accent ring. The caption follows in drawIndicatorText.
void PluginLookAndFeel::drawDarkIndicator (juce::Graphics& g, juce::Button& button, bool over, bool down)
{
    const auto enabled = button.isEnabled();
    const auto on = isOn (button);
    const auto hot = isHot (button, over, down);
    const auto af = enabled ? 1.0f : 0.55f;
    // The case lets the page shine through: alpha 0.68 when on, 0.6 when hot, 0.52 at rest, times
    // 0.55 when disabled, so a disabled idle one has 0.286.
    const auto a = (on ? 0.68f : hot ? 0.6f : 0.52f) * af;
    const auto edges = button.getConnectedEdgeFlags();
    const auto r = boxOf (button);

    auto fill = on ? mix (backgroundColour, accentColour, 0.07f) : backgroundColour;

    if (hot)
        fill = fill.brighter (0.02f);

    if (down)
        fill = fill.darker (0.08f);

    // The radius is 35 percent of the shorter side up to 6: a side of 14 gives 4.9, a side of 18
    // already reaches the limit.
    const auto radius = juce::jmin (0.35f * juce::jmin (r.getWidth(), r.getHeight()), 6.0f);
    const auto path = connectedPath (r, radius, edges);

    // A joined indicator has no shadow, which would otherwise darken its seam.
    if (edges == 0)
        drawComponentShadow (g, button, r);

    const auto t = on ? 0.1f : hot ? 0.05f : 0.02f;
    const auto mid = mix (fill, accentColour, t).darker (0.1f);
    g.setGradientFill (withStop (radial (towardContrast (fill, 0.04f).withAlpha (a), r.getX() + 0.2f * r.getWidth(), r.getY(),
                                         towardBackground (fill, 0.12f).withAlpha (a), r.getRight(), r.getBottom()),
                                 0.55, mid.withAlpha (a * 0.92f)));
    g.fillPath (path);
    drawTexture (g, path, r, hot ? 0.01848f : 0.0168f);

    g.setColour (black.withAlpha (0.24f * af));
    stroke (g, path, 1.0f);
    auto inner = connectedPath (shrunk (r, 1.0f), juce::jmax (radius - 1.0f, 1.0f), edges);
    g.setColour (black.withAlpha (0.15f * af));
    stroke (g, inner, 1.0f);
    // The dark inner line is reused one pixel lower as a faint light lip, the same relief as in
    // drawBevelRims but with joined sides kept square.
    inner.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (white.withAlpha (0.05f * af));
    stroke (g, inner, 1.0f);

    auto well = indicatorWell (r, radius);

    // Pressing moves the well and not the case. drawIndicatorText moves the caption by the same
    // pixel, so the two stay together.
    if (down)
        well.area.translate (0.0f, 1.0f);

    const auto& i = well.area;
    const auto wellPath = roundedPath (i, well.corner);
    // The well is more than half black, then tinted with the accent when on or with a little text
    // colour when off, so it looks like a display in both states.
    auto wb = mix (backgroundColour, black, 0.55f);
    wb = on ? mix (wb, accentColour, 0.1f) : mix (wb, textColour, 0.04f);

    if (hot)
        wb = wb.brighter (0.01f);

    if (! enabled)
        wb = wb.withMultipliedAlpha (0.6f);

    g.setGradientFill (withStop (linear (towardContrast (wb, 0.1f), i.getX(), i.getY(), towardBackground (wb, 0.55f), i.getX(),
                                         i.getBottom()),
                                 0.55, mix (wb, black, 0.18f)));
    // Painted over the case; the rims that follow cover its soft edge.
    g.fillPath (wellPath);

    g.setColour (black.withAlpha (0.85f * af));
    stroke (g, wellPath, 1.0f);
    const auto wr2 = juce::jmax (1.0f, well.corner - 1.0f);
    auto innerWell = roundedPath (shrunk (i, 1.0f), wr2);
    g.setColour (black.withAlpha (0.55f * af));
    stroke (g, innerWell, 1.0f);
    innerWell.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (white.withAlpha (0.04f * af));
    stroke (g, innerWell, 1.0f);

    fillGloss (g, { i.getX() + 1.0f, i.getY() + 1.0f, i.getWidth() - 2.0f, (i.getHeight() - 2.0f) * 0.55f }, wr2, 0.05f * af);

    if (enabled && (on || hot))
    {
        const auto isFocused = focused (button);
        // The ring's alphas depend on state and focus: a lit one gets 0.08 and 0.15, rising to
        // 0.12 and 0.22 with the focus, and one that is just hovered gets about two thirds of
        // that.
        const auto a1 = on ? (isFocused ? 0.12f : 0.08f) : (isFocused ? 0.078f : 0.052f);
        const auto a2 = on ? (isFocused ? 0.22f : 0.15f) : (isFocused ? 0.143f : 0.0975f);
        g.setColour (accentColour.withAlpha (a1 * af));
        stroke (g, path, 1.5f);
        g.setColour (accentColour.withAlpha (a2 * af));
        stroke (g, path, 1.0f);
    }
}

juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The caption size follows the height less 2, between 3 and 13: a height of 12 gives 10, and
    // 15 or more gives 13. A button that has no height yet is treated as full size.
    const auto size = buttonHeight <= 0 ? 13.0f : (float) juce::jlimit (3, 13, buttonHeight - 2);
    return property (button, "symbolic") ? manager->getSymbolicFont (size) : manager->getFancyFont (size);
}

// Writes the caption, and the chevron of sub-page buttons. Unthemed, combo-like and dark indicator
// buttons each have their own branch and return early; the rest choose a colour to suit the fill
// drawn by drawButtonBackground.
void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool over, bool down)
{
    const auto enabled = button.isEnabled();
    const auto width = button.getWidth(), height = button.getHeight();
    const auto edges = button.getConnectedEdgeFlags();
    const auto text = button.getButtonText();

    if (! property (button, themedProperty))
    {
        // The framework's classic caption, in this product's font.
        const auto font = getTextButtonFont (button, height);
        g.setFont (font);
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (enabled ? 1.0f : 0.5f));
        // The vertical margin is 30 percent of the height, at most 4 pixels, so low buttons keep
        // room for the text.
        const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
        const auto corner = juce::jmin (width, height) / 2;
        const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        // The side margin grows with the corner and is smaller on a joined side: a button 80 x 24
        // has a corner of 12, giving 8 pixels on a free side and 5 on a joined one, unless 0.6 of
        // the font height is less.
        const auto left = juce::jmin (fontHeight, 2 + corner / ((edges & juce::Button::ConnectedOnLeft) != 0 ? 4 : 2));
        const auto right = juce::jmin (fontHeight, 2 + corner / ((edges & juce::Button::ConnectedOnRight) != 0 ? 4 : 2));

        if (width - left - right > 0)
            g.drawText (text, left, yIndent, width - left - right, height - 2 * yIndent, juce::Justification::centred, true);

        return;
    }

    if (property (button, "comboBoxLike"))
    {
        g.setFont (getTextButtonFont (button, height));
        g.setColour (findColour (juce::ComboBox::textColourId).withMultipliedAlpha (enabled ? 1.0f : 0.5f));
        // Lies where a combo box of the same size has its text: the label starts at x = 2 and has
        // a 5-pixel border, hence 7, and drawLabel lifts the text by one pixel, hence 1. The 20
        // pixels at the right belong to the arrows.
        g.drawText (text, 7, 1, juce::jmax (0, juce::jmax (1, width - 20) - 10), juce::jmax (0, juce::jmax (1, height - 2) - 2),
                    juce::Justification::centredLeft, true);
        return;
    }

    // The lit caption belongs to the dark display well; in the light scheme an indicator has an
    // ordinary body and takes the general path below.
    if (isIndicator (button) && ! lightScheme)
    {
        drawIndicatorText (g, button, over, down);
        return;
    }

    const auto sub = property (button, "subpage"), back = property (button, "subpageBack"),
               highlight = property (button, "highlight");
    const auto hot = isHot (button, over, down);
    const auto toggleable = button.isToggleable();
    const auto segment = toggleable && (property (button, "segmented") || edges != 0);
    const auto state = button.getToggleState();
    juce::Colour colour;

    if (! toggleable)
    {
        colour = textColour.withMultipliedAlpha (enabled ? 1.0f : 0.5f);
    }
    else if (! segment)
    {
        // In the dark scheme an on button is filled with the text colour, so its caption has to
        // change to the background colour to be readable.
        const auto base = (state && ! lightScheme) ? backgroundColour : textColour;
        colour = base.withMultipliedAlpha (enabled ? (state ? 1.0f : 0.85f) : 0.5f);
    }
    else
    {
        // Darkened for the light scheme so the tint does not wash out the caption on a light fill.
        auto accent = segmentTint (highlight);

        if (lightScheme)
            accent = accent.darker (0.2f);

        if (enabled && state)
        {
            // In the dark scheme the chosen half has the lighter fill: its name brightens with it,
            // so it stands out at least as plainly as the other half's name.
            colour = mix (textColour, accent, 0.28f);
            colour = (lightScheme ? colour.darker (0.05f) : towardContrast (colour, 0.6f)).withAlpha (1.0f);
        }
        else if (! lightScheme)
        {
            // The dark scheme's segments that are off, or disabled in either state, differ by
            // alpha alone: 0.45 disabled, 0.88 hot, 0.7 at rest.
            colour = textColour.withAlpha (! enabled ? 0.45f : hot ? 0.88f : 0.7f);
        }
        else if (state && ! enabled)
        {
            colour = textColour.darker (0.05f).withAlpha (0.45f);
        }
        else
        {
            colour = textColour.withAlpha (! enabled ? 0.45f : hot ? 0.92f : 0.78f);
        }
    }

    const auto lively = mouseOver (button) || focused (button) || down || over;
    // Shared by the chevron and the tint of the caption, so the two read as one unit.
    const auto chevronColour = lightScheme ? accentColour.darker (0.12f) : accentColour;

    if (sub && enabled)
        colour = mix (colour, chevronColour, lively ? 0.34f : 0.18f);

    const auto font = getTextButtonFont (button, height);
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    auto left = juce::jmin (fontHeight, (edges & juce::Button::ConnectedOnLeft) != 0 ? 3 : 5);
    auto right = juce::jmin (fontHeight, (edges & juce::Button::ConnectedOnRight) != 0 ? 3 : 5);
    // Room for the chevron by height: 13 pixels up to 25, half the height up to 37, then 18; a
    // button 30 high gives 15. The next line takes it from the side the chevron stands on, the
    // left for a back button.
    const auto chevronSpace = ! sub ? 0 : height <= 25 ? 13 : height <= 37 ? height / 2 : 18;
    (back ? left : right) += chevronSpace;

    // A button too narrow for its margins gets no caption, though its chevron is still drawn.
    if (width - left - right > 0)
    {
        g.setFont (font);
        g.setColour (colour);
        // The text is shifted one pixel left, and an icon glyph one pixel down to sit level with
        // ordinary captions.
        g.drawText (text, left - 1, yIndent + (property (button, "symbolic") ? 1 : 0), width - left - right,
                    height - 2 * yIndent, juce::Justification::centred, true);
    }

    if (sub)
    {
        // The chevron's centre is 65 percent of its room away from the edge: with 13 pixels that
        // is 8.45.
        const auto cx = back ? 0.65f * (float) chevronSpace : (float) width - 0.65f * (float) chevronSpace;
        const auto cy = (float) (height / 2) + (down ? 1.0f : 0.0f);
        const auto s = juce::jlimit (3.5f, 5.0f, 0.14f * (float) height);
        const auto hw = 0.55f * s;
        // Mirrors the three points, so one set of coordinates serves both directions. A height of
        // 24 gives s = 3.5, the lower limit, and a half width of 1.925.
        const auto dir = back ? -1.0f : 1.0f;
        juce::Path chevron;
        chevron.startNewSubPath (cx - dir * hw, cy - s);
        chevron.lineTo (cx + dir * hw, cy);
        chevron.lineTo (cx - dir * hw, cy + s);
        g.setColour (chevronColour.withAlpha (enabled ? (lively ? 0.95f : 0.72f) : 0.3f));
        strokeRounded (g, chevron, 1.6f);
    }
}

// Writes an indicator's caption as lit text inside the well that drawDarkIndicator has painted:
// relief or glow first, the caption itself last.
void PluginLookAndFeel::drawIndicatorText (juce::Graphics& g, juce::TextButton& button, bool over, bool down)
{
    const auto caption = button.getButtonText().trim();

    if (caption.isEmpty())
        return;

    const auto enabled = button.isEnabled();
    const auto on = isOn (button);
    const auto hot = isHot (button, over, down);
    const auto af = enabled ? 1.0f : 0.45f;
    const auto r = boxOf (button);

    // The same margins as in indicatorWell, kept in step with it so the text is centred in the
    // well.
    const auto d = juce::jlimit (2.0f, 5.0f, juce::jmin (r.getWidth(), r.getHeight()) * 0.12f);
    const juce::Rectangle<float> i { r.getX() + d, r.getY() + 0.85f * d, juce::jmax (r.getWidth() - 2.0f * d, 0.0f),
                                     r.getHeight() - 1.7f * d };
    auto innerHeight = i.getHeight(), top = i.getY();

    if (i.getHeight() > 6.0f)
    {
        innerHeight = i.getHeight() - 1.0f;
        top = i.getY() + 0.5f;
    }
    else if (i.getHeight() <= 0.0f)
    {
        innerHeight = 0.0f;
    }

    // Follows the pressed well, which moves down by the same pixel.
    if (down)
        top += 1.0f;

    // Inner margins of the text: with a well 54.48 wide and 17.31 high, the sides take the minimum
    // of 4 and top and bottom 16 percent, 2.77.
    const auto pad = juce::jmax (4.0f, 0.06f * i.getWidth());
    const auto inset = juce::jmax (2.0f, 0.16f * innerHeight);
    const juce::Rectangle<int> t { juce::roundToInt (i.getX() + pad), juce::roundToInt (top + inset),
                                   juce::roundToInt (juce::jmax (i.getWidth() - 2.0f * pad, 0.0f)),
                                   juce::roundToInt (juce::jmax (innerHeight - 2.0f * inset, 0.0f)) };

    // The height is 62 percent of the well, between 10 and 18; the well of the example gives 10.7.
    // The font is a copy, so the wider letter spacing set next does not reach the manager's cached
    // one.
    auto font = manager->getFancyFont (juce::jlimit (10.0f, 18.0f, 0.62f * innerHeight));
    font.setExtraKerningFactor (0.08f);
    g.setFont (font);

    auto colour = on ? accentColour : textColour.withMultipliedAlpha (0.7f);

    if (hot)
        colour = colour.brighter (0.07f);

    colour = colour.withMultipliedAlpha (af);

    const auto drawAt = [&] (juce::Rectangle<int> area, juce::Colour c)
    {
        g.setColour (c);
        g.drawText (caption, area, juce::Justification::centred, true);
    };

    // The glow is made of four copies of the text, moved one pixel up, down, left and right, with
    // a fifth in place; the overlap is strongest next to the letters.
    const auto glow = [&] (float strength, float base)
    {
        for (const auto& offset : { juce::Point<int> (0, -1), juce::Point<int> (0, 1), juce::Point<int> (-1, 0), juce::Point<int> (1, 0) })
            drawAt (t + offset, accentColour.withAlpha (base * strength));

        drawAt (t, accentColour.withAlpha ((hot ? 0.18f : 0.14f) * strength));
    };

    // An unlit caption looks engraved, with a dark copy below and a faint light one above;
    // hovering adds a weak glow at 0.3 of the strength. A disabled one gets neither.
    if (! on && enabled)
    {
        drawAt (t.translated (0, 1), black.withAlpha (0.55f * af));
        drawAt (t.translated (0, -1), white.withAlpha (0.04f * af));

        if (hot)
            glow (0.3f * af, 0.32f);
    }
    else if (on && enabled)
    {
        glow (af, hot ? 0.32f : 0.26f);
    }

    // Last, so the letters stay sharp above their glow.
    drawAt (t, colour);
}

// Draws the body, the tick box and the caption in that order. With "noshadow" set the body is left
// out, and just the box and the caption remain.
void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool over, bool down)
{
    const auto enabled = button.isEnabled();
    const auto alpha = enabled ? 1.0f : 0.5f;
    const auto on = button.getToggleState();
    const auto hot = isHot (button, over, down);
    const auto highlight = property (button, "highlight");
    const auto acc = lightScheme ? accentColour.darker (0.08f) : (highlight ? accentColour : styleColour);
    const auto width = button.getWidth(), height = button.getHeight();

    auto caption = button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (alpha);

    // The caption of a ticked button leans to the accent; after a disabled dimming this step is
    // skipped.
    if (enabled && on)
        caption = mix (caption, acc, hot ? 0.18f : 0.12f);

    if (! property (button, "noshadow"))
    {
        if (lightScheme)
        {
            // The light scheme has no body at rest; a faint tinted plate appears under the pointer
            // and gets stronger when pressed.
            if (hot)
            {
                g.setColour (acc.withAlpha (down ? 0.075f : 0.045f));
                fillRR (g, { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) }, 6.0f);
            }
        }
        else
        {
            const auto r = boxOf (button);
            const auto path = roundedPath (r, 6.0f);
            auto base = mix (backgroundColour, black, 0.18f);

            if (! enabled)
                base = base.withMultipliedAlpha (0.55f);

            // Pressed is tested before hovered, because isHot is true for both.
            base = down ? base.darker (0.1f) : hot ? base.brighter (0.02f) : base;

            // The middle of the gradient carries the state: 8 to 10 percent accent when on, 2 to 4
            // percent when off.
            const auto mid = mix (base, acc, on ? (hot ? 0.1f : 0.08f) : (hot ? 0.04f : 0.02f)).darker (0.1f);
            g.setGradientFill (withStop (linear (towardContrast (base, 0.1f), r.getX() + 0.18f * r.getWidth(), r.getY(),
                                                 towardBackground (base, 0.42f), r.getX() + 0.82f * r.getWidth(), r.getBottom()),
                                         0.55, mid));
            g.fillPath (path);
            drawTexture (g, path, r, hot ? 0.0552f : 0.048f);

            // The same rims as on combo boxes, so rows of mixed controls match.
            drawBevelRims (g, r, 0.32f, 0.2f);
            fillGloss (g, { r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 4.0f, 0.0f),
                            juce::jmax ((r.getHeight() - 4.0f) * 0.55f, 0.0f) },
                       4.0f, 0.07f);

            if (enabled && (hot || highlight))
            {
                const auto ring = highlight ? accentColour : styleColour;
                g.setColour (ring.withAlpha (hot ? 0.12f : 0.09f));
                stroke (g, path, 2.5f);
                g.setColour (ring.withAlpha (hot ? 0.26f : 0.2f));
                stroke (g, path, highlight ? 1.5f : 1.0f);
            }

            if (on && enabled)
            {
                // The underline of a ticked button keeps 10 pixels from both sides; a faint bar 7
                // pixels high surrounds the bright one of 3 with 2 pixels above and below.
                const auto bx = r.getX() + 10.0f, by = r.getBottom() - 3.0f, bw = juce::jmax (r.getWidth() - 20.0f, 0.0f);
                g.setColour (acc.withAlpha (0.26f));
                fillRR (g, { bx, by - 2.0f, bw, 7.0f }, 1.0f);
                g.setColour (acc.withAlpha (0.85f));
                fillRR (g, { bx, by, bw, 3.0f }, 1.0f);
            }
        }
    }

    // The box is centred vertically and starts on a whole pixel: a height of 24 gives 4.3, rounded
    // to 4.
    drawTickBox (g, button, 6.0f, px (((float) height - 15.4f) * 0.5f), 15.4f, 15.4f, on, enabled, over, down);

    g.setFont (manager->getFancyFont (13.0f));
    g.setColour (caption);
    // The text starts at 29, to the right of the box that ends near 21, and is raised by one
    // pixel. The last argument turns off the ellipsis, so a long caption is cut at the edge.
    g.drawText (button.getButtonText(), 29, -1, juce::jmax (0, juce::jmax (0, width - 29) - 2), height,
                juce::Justification::centredLeft, false);
}

// Draws the box for toggle buttons and for framework widgets that ask for one. The light scheme
// has a flat box with a tick; the dark one has a case holding a small plate that lights up.
void PluginLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                     bool ticked, bool isEnabled, bool over, bool down)
{
    const auto alpha = isEnabled ? 1.0f : 0.55f;
    const auto hot = isEnabled && (mouseOver (component) || focused (component) || over || down);
    const auto highlight = property (component, "highlight");
    // A ticked box takes the accent in the dark scheme too: the style colour alone is too close to
    // the unticked box's dark well to read as checked.
    const auto acc = lightScheme ? accentColour.darker (0.08f) : (highlight || ticked ? accentColour : styleColour);
    // Position and size are rounded so the edges stay sharp: the toggle button's 15.4 becomes 15.
    const juce::Rectangle<float> b { px (x), px (y), px (w), px (h) };
    const auto m = juce::jmin (b.getWidth(), b.getHeight());
    const auto r = juce::jmin (0.35f * m, 6.0f);

    if (lightScheme)
    {
        // Corners in the light scheme are tighter: for a side of 15 a quarter is 3.75, limited to
        // 3, against 5.25 for the dark case.
        const auto r2 = juce::jmin (0.25f * m, 3.0f);
        juce::Colour fill, outline;
        float thickness;

        if (ticked)
        {
            fill = down ? mix (acc, textColour, 0.1f) : acc;
            outline = acc.withAlpha (0.72f);
            thickness = hot ? 1.5f : 1.0f;
        }
        else
        {
            fill = down ? mix (fieldColour, textColour, 0.04f) : hot ? mix (fieldColour, acc, 0.055f) : fieldColour;
            outline = hot ? acc.withAlpha (0.42f) : textColour.withAlpha (0.24f);
            thickness = hot ? 1.5f : 1.0f;
        }

        g.setColour (fill.withMultipliedAlpha (alpha));
        fillRR (g, b, r2);
        g.setColour (outline.withMultipliedAlpha (alpha));
        drawRR (g, { b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f), juce::jmax (b.getHeight() - 1.0f, 0.0f) },
                r2, thickness);

        if (ticked)
        {
            // The tick's frame is inset by 23 percent: a side of 15 gives 3.45, leaving a square
            // of about 8 pixels for the stroke.
            const auto inset = 0.23f * m;
            const auto tx = px (b.getX() + inset), ty = px (b.getY() + inset);
            const auto tw = px (juce::jmax (b.getWidth() - 2.0f * inset, 0.0f)), th = px (juce::jmax (b.getHeight() - 2.0f * inset, 0.0f));
            juce::Path tick;
            // The three points are fractions of that frame: start at the left in mid height, down
            // to the lowest point at 40 percent of the width, then up to the top right.
            tick.startNewSubPath (tx + 0.08f * tw, ty + 0.5f * th);
            tick.lineTo (tx + 0.4f * tw, ty + th - 0.08f * th);
            tick.lineTo (tx + tw, ty + 0.06f * th);
            g.setColour (white.withAlpha (0.95f * alpha));
            strokeRounded (g, tick, 2.0f);
        }

        return;
    }

    const auto path = roundedPath (b, r);
    // The dark case lies a quarter of the way to black from the page, so an empty box is visible
    // as a recess.
    auto base = mix (backgroundColour, black, 0.24f);

    if (! isEnabled)
        base = base.withMultipliedAlpha (0.55f);

    base = down ? base.darker (0.1f) : hot ? base.brighter (0.02f) : base;
    g.setGradientFill (withStop (linear (towardContrast (base, 0.1f), b.getX() + 0.18f * b.getWidth(), b.getY(),
                                         towardBackground (base, 0.42f), b.getX() + 0.82f * b.getWidth(), b.getBottom()),
                                 0.55, towardBackground (base, 0.18f)));
    g.fillPath (path);
    drawTexture (g, path, b, hot ? 0.0552f : 0.048f);

    // Corners shrink along with the rectangles, but not below 1, so nested outlines stay parallel.
    const auto r1 = juce::jmax (r - 1.0f, 1.0f);
    g.setColour (black.withAlpha (0.3f));
    drawRR (g, b, r, 1.0f);
    g.setColour (black.withAlpha (0.18f));
    drawRR (g, shrunk (b, 1.0f), r1, 1.0f);
    g.setColour (white.withAlpha (0.06f));
    drawRR (g, { b.getX() + 1.0f, b.getY() + 2.0f, b.getWidth() - 2.0f, b.getHeight() - 2.0f }, r1, 1.0f);

    // The plate lies 2 pixels inside the case; a box of 15 leaves a plate of 11.
    auto i = juce::Rectangle<float> (px (b.getX() + 2.0f), px (b.getY() + 2.0f), px (juce::jmax (b.getWidth() - 4.0f, 0.0f)),
                                     px (juce::jmax (b.getHeight() - 4.0f, 0.0f)));

    // A pressed plate moves right and down while the case stays, as if it were pushed in.
    if (down)
        i.translate (1.0f, 1.0f);

    const auto ir = juce::jmax (r - 2.0f, 1.0f);
    // A ticked plate takes the brightened accent; an empty one is nearly black with a trace of
    // accent that doubles on hover.
    auto tf = ticked ? acc.brighter (0.06f) : mix (mix (backgroundColour.darker (0.18f), black, 0.22f), acc, hot ? 0.06f : 0.03f);

    if (ticked && hot)
        tf = tf.brighter (0.06f);

    {
        // From here to the end of the block, drawing is confined to the plate, the halo below
        // included, although it is 2 pixels larger.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (roundedPath (i, ir));

        if (ticked && isEnabled)
        {
            g.setColour (tf.withAlpha (0.22f * alpha));
            fillRR (g, { i.getX() - 2.0f, i.getY() - 2.0f, juce::jmax (i.getWidth() + 4.0f, 0.0f), juce::jmax (i.getHeight() + 4.0f, 0.0f) },
                    ir + 2.0f);
        }

        const auto c1 = ticked ? towardContrast (tf, 0.18f) : towardContrast (tf, 0.1f);
        const auto c2 = ticked ? towardBackground (tf, 0.55f) : towardBackground (tf, 0.4f);
        g.setGradientFill (linear (c1.withAlpha (0.95f * alpha), i.getX(), i.getY(), c2.withAlpha (0.95f * alpha), i.getRight(),
                                   i.getBottom()));
        fillRR (g, i, ir);
        // Laid over the colour and under the highlight, at about twice the strength on a ticked
        // plate.
        fillTexture (*manager, g, i, false, 3, textureRoundedRectangle, (ticked ? 0.168f : 0.0864f) * alpha, false);

        // A small soft ellipse in the upper left imitates a reflection. For a plate of 11 in a box
        // of 15 the margin is 3, which leaves an ellipse of 3 x 2 pixels.
        const auto gp = 0.2f * m;
        const juce::Rectangle<float> e { px (i.getX() + gp), px (i.getY() + gp - 0.05f * m),
                                         i.getWidth() - 2.0f * gp <= 0.0f ? 0.0f : px (0.55f * (i.getWidth() - 2.0f * gp)),
                                         i.getHeight() - 2.0f * gp <= 0.0f ? 0.0f : px (0.4f * (i.getHeight() - 2.0f * gp)) };
        g.setGradientFill (linear (white.withAlpha (ticked ? 0.28f : 0.1f), e.getX(), e.getY(), juce::Colours::transparentWhite,
                                   e.getRight(), e.getBottom()));
        g.fillEllipse (e);

        // Hover has the strongest rim, then ticked, then empty; the dark line after it closes the
        // plate's edge.
        g.setColour (towardContrast (tf, 0.4f).withAlpha ((hot ? 0.45f : ticked ? 0.32f : 0.16f) * alpha));
        drawRR (g, shrunk (i, 0.5f), ir, 1.0f);
        g.setColour (black.withAlpha (0.26f));
        drawRR (g, i, ir, 1.0f);

        if (ticked && isEnabled)
        {
            // A lit line along the plate's bottom edge, the small counterpart of the underline on
            // buttons.
            const auto bx = px (i.getX() + 2.0f), bw = px (juce::jmax (i.getWidth() - 4.0f, 0.0f)), by = i.getBottom() - 3.0f;
            g.setColour (acc.withAlpha (0.3f));
            fillRR (g, { bx, by - 1.0f, bw, 4.0f }, 1.0f);
            g.setColour (acc.withAlpha (0.8f));
            fillRR (g, { bx, by, bw, 2.0f }, 1.0f);
        }

        if (ticked)
        {
            // The tick is set 4 pixels into the plate, so on a plate of 11 its frame is just 3
            // pixels wide; the rounded 2-pixel stroke makes up much of its size.
            const auto tx = px (i.getX() + 4.0f), ty = px (i.getY() + 4.0f);
            const auto tw = px (juce::jmax (i.getWidth() - 8.0f, 0.0f)), th = px (juce::jmax (i.getHeight() - 8.0f, 0.0f));
            juce::Path tick;
            tick.startNewSubPath (tx + 0.18f * tw, ty + 0.5f * th);
            tick.lineTo (tx + 0.42f * tw, ty + th - 0.22f * th);
            tick.lineTo (tx + tw - 0.14f * tw, ty + 0.22f * th);
            g.setColour (white.withAlpha (0.9f * alpha));
            strokeRounded (g, tick, 2.0f);
        }
    }

    // Outside the clipped block, because this ring runs along the case and not the plate.
    if (isEnabled && hot)
    {
        g.setColour (acc.withAlpha (0.18f));
        drawRR (g, shrunk (b, 0.5f), r, 1.0f);
    }
}

//==============================================================================
// Text editors and labels
namespace
{
    bool isActive (const juce::Component& c)
    {
        // Unlike mouseOver, the pointer counts just when it is on the component itself, not on a
        // child; the focus does include children.
        return c.isEnabled() && (c.hasKeyboardFocus (true) || c.isMouseOver (false));
    }
}

// Paints the field behind the text; the framework asks for drawTextEditorOutline separately, so
// the two keep to the same box and the same test for being active.
void PluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A "flat" editor is part of a larger surface and gets a plain fill in its own colour, without
    // corners or shadow.
    if (property (editor, "flat"))
    {
        g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
        return;
    }

    // The dark scheme moves the field 28 percent toward black, the light one barely, so dark
    // fields look sunken.
    auto bg = mix (editor.findColour (juce::TextEditor::backgroundColourId), black, lightScheme ? 0.012f : 0.28f);

    if (! editor.isEnabled())
        bg = bg.withMultipliedAlpha (0.55f);

    const auto box = boxOf (width, height);
    const auto active = isActive (editor);

    if (lightScheme)
    {
        // Most of the way to the field colour, so an editor with its own background keeps just a
        // hint of it in the light scheme.
        auto fill = mix (bg, fieldColour, 0.78f);

        if (active)
            fill = mix (fill, focusColour, 0.025f);

        g.setColour (fill);
        fillRR (g, box, 6.0f);
        return;
    }

    // Painted before the body, which then covers its middle.
    drawComponentShadow (g, editor, box);
    const auto path = roundedPath (box, 6.0f);
    g.setGradientFill (withStop (linear (bg.brighter (0.055f), box.getX() + 0.18f * box.getWidth(), box.getY(), bg.darker (0.294f),
                                         box.getX() + 0.82f * box.getWidth(), box.getBottom()),
                                 0.55, mix (bg, styleColour, 0.04f).darker (0.1f)));
    g.fillPath (path);
    drawTexture (g, path, box, active ? 0.0552f : 0.048f);
    // The gloss ends at 55 percent of the height, so the lower half of the field stays dark behind
    // the text.
    fillGloss (g, { box.getX() + 2.0f, box.getY() + 2.0f, juce::jmax (box.getWidth() - 4.0f, 0.0f),
                    juce::jmax (box.getHeight() - 4.0f, 0.0f) * 0.55f },
               4.0f, 0.07f);
}

void PluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (property (editor, "flat"))
    {
        // A disabled flat editor has no frame at all.
        if (editor.isEnabled())
        {
            g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
            g.drawRect (0, 0, width, height, 1);
        }

        return;
    }

    const auto w = (float) juce::jmax (width - 1, 0), h = (float) juce::jmax (height - 1, 0);
    // Half a pixel inside the box, so the 1-pixel line fills whole pixels and the wider active
    // lines spread evenly to both sides.
    const juce::Rectangle<float> half { 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) };
    const auto active = isActive (editor);

    if (lightScheme)
    {
        // The colour and the width both change with activity, and the disabled factor applies to
        // the result.
        auto colour = active ? focusColour.withAlpha (0.4f) : textColour.withAlpha (0.18f);

        if (! editor.isEnabled())
            colour = colour.withMultipliedAlpha (0.42f);

        g.setColour (colour);
        drawRR (g, half, 6.0f, active ? 1.5f : 1.0f);
        return;
    }

    // The same three rims as drawBevelRims, with slightly darker outer alpha, around the field
    // painted before.
    g.setColour (black.withAlpha (0.34f));
    drawRR (g, { 0.0f, 0.0f, w, h }, 6.0f, 1.0f);
    g.setColour (black.withAlpha (0.2f));
    drawRR (g, { 1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f) }, 5.0f, 1.0f);
    g.setColour (white.withAlpha (0.06f));
    drawRR (g, { 1.0f, 2.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f) }, 5.0f, 1.0f);

    // The wide faint stroke under the narrower one gives the active field a soft ring in a mix of
    // style and text colour.
    if (active)
    {
        const auto m = mix (styleColour, textColour, 0.35f);
        g.setColour (m.withAlpha (0.14f));
        drawRR (g, half, 6.0f, 2.5f);
        g.setColour (m.withAlpha (0.3f));
        drawRR (g, half, 6.0f, 1.5f);
    }
}

// Draws labels of several roles: plain framework labels, themed value boxes, the text boxes of
// sliders and of combo boxes. The properties choose the role; in the themed branches the body
// comes first and the text last.
void PluginLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto accent = property (label, "accent"), muted = property (label, "muted"), themed = property (label, themedProperty),
               noshadow = property (label, "noshadow"), highlight = property (label, "highlight");
    const auto enabled = label.isEnabled();
    const auto editing = label.isBeingEdited();

    auto text = label.findColour (juce::Label::textColourId);

    // The order gives "accent" the last word when a label carries both properties.
    if (highlight)
        text = mix (accentColour, textColour, 0.5f);

    if (accent)
        text = lightScheme ? accentColour.darker (0.08f) : accentColour;

    const auto m = muted ? 0.84f : 1.0f;

    if (! themed)
    {
        g.fillAll (label.findColour (juce::Label::backgroundColourId));

        // While the label is edited its text is left to the editor on top; here just the outline
        // colour is prepared for the frame drawn below.
        if (! editing)
        {
            const auto e = enabled ? 1.0f : 0.5f;
            g.setColour (text.withMultipliedAlpha (m * e));
            g.setFont (getLabelFont (label));
            drawLabelText (g, label, getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()));
            g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (e));
        }
        else if (enabled)
        {
            g.setColour (label.findColour (juce::Label::outlineColourId));
        }

        g.drawRect (label.getLocalBounds());
        return;
    }

    const auto r = boxOf (label);
    const auto half = outlineBox (r);
    auto inSlider = false;

    // The text box of a rotary slider, or one above or below its slider, is drawn without a body,
    // as it belongs to the control over it. The layout is asked for its area because a
    // "textboxOnly" slider has an empty one, and then the box keeps its body.
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
    {
        const auto position = slider->getTextBoxPosition();
        const auto stacked = slider->isRotary() || position == juce::Slider::TextBoxAbove || position == juce::Slider::TextBoxBelow;
        const auto area = getSliderLayout (*slider).sliderBounds;
        inSlider = stacked && area.getWidth() > 0 && area.getHeight() > 0;
    }

    const auto active = isActive (label);
    float e;

    if (lightScheme)
    {
        e = enabled ? 1.0f : 0.45f;

        // While editing, a frame is drawn and the method returns before the text, which the editor
        // shows itself.
        if (editing)
        {
            if (enabled)
            {
                g.setColour (focusColour.withAlpha (0.44f));
                drawRR (g, half, 6.0f, 1.5f);
            }

            return;
        }

        if (active)
        {
            // An active slider value gets a faint plate as a sign that it can be edited; at rest
            // it has none.
            if (inSlider)
            {
                g.setColour (textColour.withAlpha (0.07f));
                fillRR (g, r, 6.0f);
            }
            else if (! noshadow)
            {
                // An active box takes a little focus colour and a wider outline. With "noshadow"
                // there is no box, as for the label inside a combo box, whose body is already
                // painted.
                g.setColour (mix (highlight ? selectedFieldColour : fieldColour, focusColour, 0.035f).withMultipliedAlpha (e));
                fillRR (g, r, 6.0f);
                g.setColour (focusColour.withAlpha (0.34f).withMultipliedAlpha (e));
                drawRR (g, half, 6.0f, 1.5f);
            }
        }
        else if (! inSlider && ! noshadow)
        {
            g.setColour ((highlight ? selectedFieldColour : fieldColour).withMultipliedAlpha (e));
            fillRR (g, r, 6.0f);
            g.setColour ((highlight ? focusColour.withAlpha (0.25f) : textColour.withAlpha (0.16f)).withMultipliedAlpha (e));
            drawRR (g, half, 6.0f, 1.0f);
        }
    }
    else
    {
        e = enabled ? 1.0f : 0.5f;

        if (editing)
        {
            if (enabled)
            {
                g.setColour (label.findColour (juce::Label::outlineColourId));
                g.drawRect (label.getLocalBounds());
            }

            return;
        }

        // Three decisions for the dark box: whether it is drawn, whether it has a ring, and
        // whether the ring is the strong one. Inside a slider there is no box; outside, pointer or
        // focus gives a strong ring and a highlight a weak one.
        auto box = ! inSlider, ring = false, strong = false;

        if (active && inSlider)
        {
            g.setColour (textColour.withAlpha (0.07f));
            fillRR (g, r, 6.0f);
        }
        else if (active)
        {
            ring = strong = true;
        }
        else if (enabled)
        {
            ring = highlight;
        }

        if (box && ! noshadow)
        {
            const auto base = enabled ? backgroundColour : backgroundColour.withMultipliedAlpha (0.55f);
            const auto path = roundedPath (r, 6.0f);
            // Dark at the top and lighter below, the recessed look that idle segments have too.
            g.setGradientFill (withStop (linear (towardBackground (base, 0.65f), r.getX(), r.getY(), towardContrast (base, 0.06f),
                                                 r.getX(), r.getBottom()),
                                         0.45, towardBackground (base, 0.4f)));
            g.fillPath (path);
            // The texture is weaker on an active box, so the ring stands out.
            drawTexture (g, path, r, strong ? 0.0768f : 0.096f);
            drawBevelRims (g, r, 0.3f, 0.26f);

            if (enabled && ring)
            {
                if (highlight)
                {
                    g.setColour (mix (accentColour, textColour, 0.5f).withAlpha (strong ? 0.18f : 0.14f));
                    drawRR (g, half, 6.0f, 1.5f);
                }
                else
                {
                    g.setColour (textColour.withAlpha (0.18f));
                    drawRR (g, half, 6.0f, 1.0f);
                }
            }
        }
    }

    // Reached by labels that are not being edited, in both schemes, after their body is down.
    g.setFont (getLabelFont (label));
    g.setColour (text.withMultipliedAlpha (m * e));
    // Raised by one pixel against the label's box; drawComboBoxTextWhenNothingSelected makes the
    // same shift, so a placeholder and a selected text stand at one height.
    drawLabelText (g, label, getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).translated (0, -1));

    const auto outline = label.findColour (juce::Label::outlineColourId);

    // Drawn just when an outline colour with some opacity applies, so labels without one keep the
    // rims of their scheme.
    if (! inSlider && outline.getAlpha() != 0)
    {
        g.setColour (outline.withMultipliedAlpha (e));
        drawRR (g, half, 6.0f, 1.0f);
    }
}

// Sets the text in one of three ways by property and content; colour and font have to be set in
// `g` beforehand, as the line height is taken from the current font.
void PluginLookAndFeel::drawLabelText (juce::Graphics& g, juce::Label& label, juce::Rectangle<int> area)
{
    const auto text = label.getText();
    const auto justification = label.getJustificationType();

    if (property (label, "wordWrap"))
    {
        // As many lines as fit the height, but at least one: 40 pixels with a font 13 high gives
        // 3. The text may be squeezed down to the label's own minimum scale.
        const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / g.getCurrentFont().getHeight()));
        g.drawFittedText (text, area, justification, lines, label.getMinimumHorizontalScale());
        return;
    }

    if (! property (label, "multiline") && ! text.containsChar ('\n'))
    {
        // The usual case: one line, ended with an ellipsis when it is too long.
        g.drawText (text, area, justification, true);
        return;
    }

    juce::StringArray lines;
    lines.addLines (text);

    // An empty text splits into no lines at all; adding it back leaves one empty line to lay out.
    if (lines.isEmpty())
        lines.add (text);

    // The lines stand together, each as high as the font's line at most, and the label's
    // justification places them as one block: a tall label (an empty table's message) does not
    // spread its lines over its height.
    const auto count = juce::jmax (1, lines.size());
    const auto fontLine = juce::jmax (1, (int) std::ceil (g.getCurrentFont().getHeight()));
    // The smaller of an even share and the font's line: three lines in 60 pixels could have 20
    // each, but a font of 13 keeps them at 13, so the block is 39 high and a centred one starts 10
    // pixels down.
    const auto lineHeight = juce::jmax (1, juce::jmin (area.getHeight() / count, fontLine));
    const auto block = juce::jmin (area.getHeight(), lineHeight * count);
    auto y = justification.testFlags (juce::Justification::top)      ? area.getY()
           : justification.testFlags (juce::Justification::bottom)   ? area.getBottom() - block
                                                                      : area.getY() + (area.getHeight() - block) / 2;
    // The block has been placed vertically, so the single lines keep just the horizontal part of
    // the justification.
    const auto lineJustification = juce::Justification (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);

    for (const auto& line : lines)
    {
        // Lines are at least one pixel high, so a text with more lines than pixels would run past
        // the area; the rest is dropped.
        if (y >= area.getBottom())
            break;

        g.drawText (line, area.getX(), y, area.getWidth(), lineHeight, lineJustification, true);
        y += lineHeight;
    }
}

juce::Font PluginLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();

    // The default name means that no font was chosen for the label; it gets the fancy face in a
    // size that follows its height, 13 at most.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const auto height = label.getHeight();
        return manager->getFancyFont (height >= 1 ? (float) juce::jlimit (3, 13, height - 2) : 13.0f);
    }

    const auto border = label.getBorderSize();
    const auto available = (float) (label.getHeight() - border.getTopAndBottom());

    // A chosen font is kept and reduced just as far as the space between the borders requires: 20
    // pixels with borders of 1 and 1 leave 18. With no space left the size is not touched.
    if (available > 0.0f && available < font.getHeight())
        font.setHeight (available);

    return font;
}

void PluginLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                    juce::DirectoryContentsDisplayComponent* fileList,
                                                    juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                                    juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    // The framework places the parts first; the lines below correct the file name row it has laid
    // out.
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, fileList, preview, currentPathBox, filenameBox, goUpButton);

    if (filenameBox == nullptr)
        return;

    // The framework leaves the file name box's label ("file:") the 40 pixels left of the box,
    // fewer than the label's text needs in the embedded face; the box gives up the difference,
    // so the label reads whole and stays inside the browser's 20-pixel margin.
    constexpr int margin = 20;

    // The label is known by its attachment to the file name box, since the browser does not hand
    // it over.
    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getAttachedComponent() == filenameBox)
        {
            const auto needed = (int) std::ceil (getLabelFont (*label).getStringWidthFloat (label->getText()))
                              + getLabelBorderSize (*label).getLeftAndRight();
            // What the margin and the label need, less what lies left of the box: a label needing
            // 52 pixels beside a box at x = 60 is short by 20 + 52 - 60 = 12.
            const auto shortBy = margin + needed - filenameBox->getX();

            // Trimming the left side keeps the right edge in place, and the limit stops the width
            // at 0. The attached label follows the box when its bounds change.
            if (shortBy > 0)
                filenameBox->setBounds (filenameBox->getBounds().withTrimmedLeft (juce::jmin (shortBy, filenameBox->getWidth())));
        }
}

//==============================================================================
// Menus and combo boxes
void PluginLookAndFeel::drawMenuPanel (juce::Graphics& g, int width, int height, bool embedded)
{
    // A menu in its own window keeps 2 pixels free on each side, 4 in total, for its soft edge;
    // one embedded in a panel uses its full size.
    const auto inset = embedded ? 0.0f : 2.0f;
    const auto margin = embedded ? 0 : 4;
    const auto w = (float) juce::jmax (0, width - margin), h = (float) juce::jmax (0, height - margin);
    const juce::Rectangle<float> panel { inset, inset, w, h };
    // Corners are 18 percent of the height up to 7, so a menu 30 high has 5.4; an empty one has
    // none.
    const auto corner = h == 0.0f ? 0.0f : juce::jmin (0.18f * h, 7.0f);

    // An embedded menu, or a system without translucent windows, needs the pixels outside the
    // rounded corners filled, as there is no see-through window behind them.
    if (embedded || ! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (lightScheme ? backgroundColour.brighter (0.2f) : backgroundColour.brighter (0.04f));

    const auto base = mix (lightScheme ? backgroundColour.brighter (0.24f) : backgroundColour.brighter (0.05f), styleColour, 0.02f);
    const auto path = roundedPath (panel, corner);
    // The light falls from the upper left in both schemes; the light scheme uses about half the
    // darkening.
    g.setGradientFill (withStop (radial (lightScheme ? base.brighter (0.03f) : base.brighter (0.055f), inset + 0.2f * w,
                                         inset + 0.1f * h, lightScheme ? base.darker (0.14f) : base.darker (0.245f), inset + w,
                                         inset + h),
                                 0.55, lightScheme ? base.darker (0.06f) : base.darker (0.126f)));
    g.fillPath (path);
    drawTexture (g, path, panel, lightScheme ? 0.0384f : 0.0576f);

    g.setColour (black.withAlpha (lightScheme ? 0.12f : 0.42f));
    drawRR (g, panel, corner, 1.0f);

    const juce::Rectangle<float> inner { inset + 1.0f, inset + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f) };
    const auto innerCorner = juce::jmax (corner - 1.0f, 1.0f);
    g.setColour (black.withAlpha (lightScheme ? 0.1f : 0.28f));
    // The inner line follows one pixel inside the outer, and the pale one a pixel below it, as in
    // the other bodies with rims.
    drawRR (g, inner, innerCorner, 1.0f);
    g.setColour (white.withAlpha (lightScheme ? 0.12f : 0.06f));
    drawRR (g, inner.translated (0.0f, 1.0f), innerCorner, 1.0f);
}

// This call brings no options, so the menu is taken to have a window of its own.
void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    drawMenuPanel (g, width, height, false);
}

void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options& options)
{
    // A parent component in the options means the menu opens inside that component, without a
    // window of its own.
    drawMenuPanel (g, width, height, options.getParentComponent() != nullptr);
}

// Lays out one row from both ends: the icon or tick column at the left, the sub-menu arrow at the
// right, then the shortcut, and the name in what remains.
void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        // The separator keeps 8 pixels from both sides and runs through the middle of the row; the
        // dark scheme adds a light line below it, which makes a groove.
        const auto length = (float) juce::jmax (0, w - 16);
        const auto lineY = (float) y + (float) h * 0.5f;
        const auto startX = (float) (x + 8);
        g.setColour (black.withAlpha (lightScheme ? 0.1f : 0.35f));
        g.fillRect (juce::Rectangle<float> (startX, lineY, length, 1.0f));

        if (! lightScheme)
        {
            g.setColour (white.withAlpha (0.05f));
            g.fillRect (juce::Rectangle<float> (startX, lineY + 1.0f, length, 1.0f));
        }

        return;
    }

    // The highlight keeps 3 pixels from the sides and 1 from top and bottom, so the plates of
    // neighbouring rows do not touch.
    const auto bw = (float) juce::jmax (0, w - 6), bh = (float) juce::jmax (0, h - 2);
    const juce::Rectangle<float> b { (float) (x + 3), (float) (y + 1), bw, bh };
    const auto k = juce::jmin (0.45f * bh, 6.0f);

    if (isHighlighted && lightScheme)
    {
        const auto ad = accentColour.darker (0.08f);
        const auto xc = mix (backgroundColour, white, 0.58f);

        // An inactive row still shows where the pointer is, with a paler plate, but has no accent
        // bar, so it does not look selectable.
        if (isActive)
        {
            g.setColour (mix (xc, ad, 0.13f));
            fillRR (g, b, k);
            g.setColour (ad.withAlpha (0.32f));
            drawRR (g, b, k, 1.0f);
            g.setColour (ad.withAlpha (0.82f));
            fillRR (g, { b.getX(), b.getY() + 4.0f, 2.0f, juce::jmax (bh - 8.0f, 0.0f) }, 1.0f);
        }
        else
        {
            g.setColour (mix (backgroundColour, mix (xc, ad, 0.05f), 0.48f));
            fillRR (g, b, k);
            g.setColour (ad.withAlpha (0.14f));
            drawRR (g, b, k, 1.0f);
        }
    }
    else if (isHighlighted)
    {
        // The dark plate is the page colour lifted slightly with a tenth of style colour, and
        // loses alpha for an inactive row.
        auto base = mix (backgroundColour.brighter (0.06f), styleColour, 0.1f);

        if (! isActive)
            base = base.withMultipliedAlpha (0.6f);

        const auto path = roundedPath (b, k);
        g.setGradientFill (withStop (radial (base.brighter (0.055f), b.getX() + 0.2f * bw, b.getY() + 0.1f * bh, base.darker (0.238f),
                                             b.getX() + bw, b.getY() + bh),
                                     0.55, base.darker (0.126f)));
        g.fillPath (path);
        drawTexture (g, path, b, 0.0528f);
        g.setColour (black.withAlpha (0.28f));
        stroke (g, path, 1.0f);

        if (isActive)
        {
            // A faint bar 5 pixels wide under a bright one of 3 marks the active row at its left
            // edge.
            g.setColour (styleColour.withAlpha (0.35f));
            fillRR (g, { b.getX() - 1.0f, b.getY() + 4.0f, 5.0f, juce::jmax (bh - 8.0f, 0.0f) }, 1.0f);
            g.setColour (styleColour.withAlpha (0.8f));
            fillRR (g, { b.getX(), b.getY() + 4.0f, 3.0f, juce::jmax (bh - 8.0f, 0.0f) }, 1.0f);
        }
    }

    auto font = getPopupMenuFont();
    const auto ih = juce::jmax (h - 2, 0);
    // The font may take the inner row height divided by 1.3: a row 26 high allows 18.5, one 12
    // high allows 7.7 and so reduces the font.
    const auto maxFontHeight = juce::jmax ((float) ih / 1.3f, 1.0f);

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    // The side margin shrinks in narrow menus: none below 20 pixels, a twentieth below 100 (60
    // gives 3), then 5.
    const auto side = w < 20 ? 0 : w < 100 ? w / 20 : 5;
    const auto left = x + 1 + side;
    const auto available = juce::jmax (juce::jmax (w - 2, 0) - 2 * side, 0);
    // The icon column is as wide as the largest font height. In a row 150 x 26 there are 138
    // pixels between the margins, 18 go to the column and 120 remain for the text.
    const auto iw = juce::jmin (juce::jmax (1, juce::roundToInt (maxFontHeight)), available);
    auto rest = available - iw;
    const auto textX = left + iw;
    juce::Rectangle<int> arrowArea, shortcutArea;

    if (hasSubMenu)
    {
        const auto aw = juce::jmax (1, (int) std::ceil (font.getAscent() * 0.6f));

        // If less than the arrow's width is left, the arrow takes all of it and the name gets
        // none; otherwise the arrow stands at the far right with a gap of 3 pixels.
        if (rest < aw)
        {
            arrowArea = { textX, y + 1, rest, ih };
            rest = 0;
        }
        else
        {
            arrowArea = { left + available - aw, y + 1, aw, ih };
            rest -= aw;
            rest = rest <= 2 ? 0 : rest - 3;
        }
    }

    if (shortcutKeyText.isNotEmpty())
    {
        // Placed after the arrow has taken its share, so the shortcut ends before it; its width is
        // limited to what is left.
        const auto sw = juce::jmin (measureTextWidth (font, shortcutKeyText), rest);
        shortcutArea = { textX + rest - sw, y + 1, sw, ih };
        rest -= sw;
        // Three spaces keep the name away from the shortcut, or less when there is not that much
        // room.
        rest -= juce::jmin (measureTextWidth (font, "   "), rest);
    }

    const juce::Rectangle<int> textArea { textX, y + 1, rest, ih };

    auto tc = textColourToUse != nullptr ? *textColourToUse : textColour;
    // An active row replaces the colour's alpha, so a colour handed in does not keep its own; an
    // inactive one scales it instead.
    tc = isActive ? tc.withAlpha (isHighlighted ? 1.0f : 0.86f) : tc.withMultipliedAlpha (0.45f);

    // An icon takes the column before a tick does: a ticked row with an icon shows the icon.
    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<float> ((float) (left + 2), (float) (y + 3), (float) juce::jmax (iw - 4, 0),
                                                     (float) juce::jmax (ih - 4, 0)),
                          juce::RectanglePlacement::centred, isActive ? 1.0f : 0.45f);
    }
    else if (isTicked)
    {
        // The tick's margins are 18 percent of the column and a quarter of the height, at least
        // one pixel; a column of 18 loses 3.24 at each side.
        const auto dx = juce::jmax (1.0f, 0.18f * (float) iw), dy = juce::jmax (1.0f, 0.25f * (float) ih);
        const juce::Rectangle<float> t { px ((float) left + dx), px ((float) (y + 1) + dy), (float) juce::jmax (juce::roundToInt ((float) iw - 2.0f * dx), 0),
                                         (float) juce::jmax (juce::roundToInt ((float) ih - 2.0f * dy), 0) };
        juce::Path tick;
        tick.startNewSubPath (t.getX() + 0.18f * t.getWidth(), t.getY() + 0.5f * t.getHeight());
        tick.lineTo (t.getX() + 0.42f * t.getWidth(), t.getY() + 0.78f * t.getHeight());
        tick.lineTo (t.getX() + 0.86f * t.getWidth(), t.getY() + 0.22f * t.getHeight());
        g.setColour (isActive ? mix (textColour, styleColour, 0.25f).withAlpha (0.95f) : textColour.withMultipliedAlpha (0.45f));
        strokeRounded (g, tick, 2.0f);
    }

    g.setFont (font);
    g.setColour (tc);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut is paler than the name in the same state, so the eye goes to the name
        // first.
        g.setColour (tc.withAlpha (isActive ? (isHighlighted ? 0.85f : 0.65f) : 0.35f));
        g.drawText (shortcutKeyText, shortcutArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        // The arrow keeps its size of 5 x 6 pixels and is centred in its area, however narrow that
        // became.
        const auto centre = arrowArea.toFloat().getCentre();
        juce::Path arrow;
        arrow.addTriangle (centre.x - 2.5f, centre.y - 3.0f, centre.x + 2.5f, centre.y, centre.x - 2.5f, centre.y + 3.0f);
        g.setColour (tc.withAlpha (isActive ? (isHighlighted ? 0.9f : 0.7f) : 0.35f));
        g.fillPath (arrow);
    }
}

juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    return manager->getFancyFont (14.0f);
}

int PluginLookAndFeel::getMenuWindowFlags()
{
    // Zero asks for no special window styles, so no native drop shadow either; the panel paints
    // its own edge.
    return 0;
}

void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // The window must not count as opaque, or the margin and the corners drawMenuPanel leaves
    // unpainted would show as leftovers. The test matches the one by which that method skips its
    // full fill.
    if (window.isOnDesktop() && juce::Desktop::canUseSemiTransparentWindows())
        window.setOpaque (false);
}

void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                      juce::ComboBox& box)
{
    // The button rectangle the framework passes is ignored: the shared body places the arrows
    // itself.
    const auto hot = box.isEnabled() && (box.isMouseOver (true) || box.hasKeyboardFocus (true) || isButtonDown);
    drawComboBoxLikeBackground (g, box.findColour (juce::ComboBox::backgroundColourId), box.isEnabled(), hot, isButtonDown,
                                box.getLocalBounds().toFloat(), property (box, "highlight"), true);
}

juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const auto height = box.getHeight();
    // The same size rule as for labels and buttons, so neighbouring controls of one height share a
    // text size.
    return manager->getFancyFont (height > 0 ? (float) juce::jlimit (3, 13, height - 2) : 13.0f);
}

// Makes the label that shows the chosen item and prepares it for drawLabel: themed, yet without a
// body, as the box has one already.
juce::Label* PluginLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = juce::LookAndFeel_V4::createComboBoxTextBox (box);
    label->setJustificationType (juce::Justification::centredLeft);
    label->setFont (manager->getFancyFont (13.0f));
    // The label gets this look-and-feel with its style and the palette's count, so it draws in the
    // same style as its box.
    manager->setLookAndFeel (label, this, styleIndex, changeCounter);
    label->getProperties().set (themedProperty, true);
    label->getProperties().set ("noshadow", true);

    // Copied when the label is made; a highlight set on the box later does not reach it through
    // this method.
    if (property (box, "highlight"))
        label->getProperties().set ("highlight", true);

    return label;
}

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setJustificationType (box.getJustificationType());
    label.setFont (getComboBoxFont (box));
    // Leaves 20 pixels at the right for the arrows. The sizes stay at 1 or more, so the label does
    // not end up with an empty area.
    label.setBounds (2, 1, juce::jmax (1, box.getWidth() - 20), juce::jmax (1, box.getHeight() - 2));
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
    label.setFont (manager->getFancyFont (13.0f));
    label.getProperties().set (themedProperty, true);

    // A box inside a tall panel opens its menu in that panel instead of a window of its own.
    if (auto* parent = box.getParentComponent(); parent != nullptr && parent->getHeight() > 103)
        options = options.withParentComponent (parent);

    // Rows are 26 pixels high. Id 0 belongs to no item, which replaces the selected one that the
    // framework's options would keep in view.
    return options.withStandardItemHeight (26).withItemThatMustBeVisible (0);
}

void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (findColour (juce::ComboBox::textColourId));
    g.setFont (label.getLookAndFeel().getLabelFont (label));
    // Uses the label's bounds within the box, less its border and one pixel higher, exactly where
    // drawLabel would put an item's text.
    const auto area = label.getBorderSize().subtractedFrom (label.getBounds()).translated (0, -1);
    g.drawText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), true);
}

//==============================================================================
// Sliders
namespace
{
    bool isSliderActive (const juce::Slider& slider)
    {
        return slider.isMouseOverOrDragging() || slider.hasKeyboardFocus (true);
    }

    bool isThreeValue (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    }

    bool isTwoValue (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    }

    // With "minRelative" the filled part starts where the slider's minimum lies; otherwise it
    // starts at the position the framework passed in.
    float startPosition (juce::Slider& slider, float minSliderPos)
    {
        return property (slider, "minRelative") ? (float) slider.getPositionOfValue (slider.getMinimum()) : minSliderPos;
    }
}

void PluginLookAndFeel::drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    const auto a0 = colour.getFloatAlpha();
    const auto opaque = colour.withAlpha (1.0f);
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (path);
    auto moved = path;
    // Moving the outline one pixel up and left brings its lower and right edges further into the
    // clip, so the shadow is heavier on those sides.
    moved.applyTransform (juce::AffineTransform::translation (-1.0f, -1.0f));

    // Three strokes from wide and faint to narrow and dark. They are centred on the outline, so
    // the clip removes their outer half and what remains darkens toward the edge.
    for (const auto& [width, alpha] : { std::pair<float, float> { 10.0f, 0.06f }, { 5.5f, 0.17f }, { 1.0f, 0.28f } })
    {
        g.setColour (opaque.withAlpha (alpha * a0));
        strokeRounded (g, moved, width);
    }
}

// Draws the dark linear slider in layers: housing, groove, filled part, then one or two thumbs.
// The light scheme has its own method, and the three-value styles go to the framework in the dark
// one.
void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    if (width <= 0 || height <= 0)
        return;

    if (lightScheme)
    {
        drawLightLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    if (isThreeValue (style))
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto enabled = slider.isEnabled();
    const auto a = enabled ? 1.0f : 0.55f;
    const auto active = isSliderActive (slider);
    // Three colours carry the slider: the body, a mix for the fill and the thumb's marks, and the
    // style's accent. Disabling lowers their alpha once, here.
    auto base = backgroundColour, mixC = mix (textColour, styleColour, 0.5f), acc = styleColour;

    if (! enabled)
    {
        base = base.withMultipliedAlpha (0.55f);
        mixC = mixC.withMultipliedAlpha (0.35f);
        acc = acc.withMultipliedAlpha (0.45f);
    }

    const auto horizontal = slider.isHorizontal();
    juce::Rectangle<float> housing, thumbSize;

    if (horizontal)
    {
        // The housing reaches 8 pixels past both ends; a slider this short has no useful track and
        // stays empty.
        if (width <= 20)
            return;

        // The slider's cross size is limited to 28 and centred in larger bounds. At a height of
        // 40, `top` is y + 4, the housing spans y + 11 to y + 27 and the thumb y + 7 to y + 31, so
        // the two share the centre y + 19.
        const auto hh = (float) juce::jmin (height, 28);
        const auto top = (float) y - 2.0f + (float) juce::jmax (height - 28, 0) / 2.0f;
        housing = { (float) x - 8.0f, top + 7.0f, (float) width + 16.0f, juce::jmax (juce::jmax (hh - 10.0f, 0.0f) - 2.0f, 0.0f) };
        thumbSize = { 0.0f, top + 3.0f, 12.0f, juce::jmax (hh - 4.0f, 0.0f) };
    }
    else
    {
        // The same with the axes exchanged: a width of 40 gives a housing from x + 13 to x + 27
        // and a thumb from x + 8 to x + 32, both centred on x + 20.
        const auto mm = (float) juce::jmin (width, 28);
        const auto left = (float) x - 1.0f + (float) juce::jmax (width - 28, 0) / 2.0f;
        housing = { left + 8.0f, (float) y - 8.0f, juce::jmax (juce::jmax (mm - 12.0f, 0.0f) - 2.0f, 0.0f), (float) height + 16.0f };
        thumbSize = { left + 3.0f, 0.0f, juce::jmax (mm - 4.0f, 0.0f), 12.0f };
    }

    const auto groove = shrunk (housing, 2.5f);
    // The play left at the ends of the filled part: 28 percent of the groove's thickness, between
    // 1 and 6. A groove 11 thick gives 3.08; an empty one falls back to 1.
    const auto gc = (groove.getWidth() <= 0.0f || groove.getHeight() <= 0.0f)
                        ? 1.0f
                        : juce::jlimit (1.0f, 6.0f, 0.28f * juce::jmin (groove.getWidth(), groove.getHeight()));

    drawSliderHousing (g, slider, housing, base, a);

    // Groove
    {
        const auto c = juce::jmin (0.5f * juce::jmin (groove.getWidth(), groove.getHeight()), 5.0f);
        const auto path = roundedPath (groove, c);
        // The groove is darkest far below its upper left corner, and an active slider darkens
        // less, so it looks lit from within.
        g.setGradientFill (withStop (radial (towardContrast (base, active ? 0.1f : 0.06f), groove.getX() + 0.15f * groove.getWidth(),
                                             groove.getY() + 0.1f * groove.getHeight(), towardBackground (base, active ? 1.18f : 1.43f),
                                             groove.getX() + 0.5f * groove.getWidth(), groove.getY() + 1.15f * groove.getHeight()),
                                     0.4, towardBackground (base, active ? 0.58f : 0.72f)));
        g.fillPath (path);
        g.setColour (towardBackground (base, 1.35f).withAlpha ((active ? 0.5f : 0.62f) * a));
        drawRR (g, { groove.getX() - 0.5f, groove.getY() - 0.5f, juce::jmax (groove.getWidth() + 1.0f, 0.0f), juce::jmax (groove.getHeight() + 1.0f, 0.0f) }, c, 1.0f);
        g.setColour (towardContrast (base, 0.3f).withAlpha ((active ? 0.2f : 0.12f) * a));
        drawRR (g, shrunk (groove, 0.5f), c, 1.0f);

        // Just an enabled slider gets the inner shadow; the saved state keeps the changed opacity
        // out of what follows.
        if (active && enabled)
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.setOpacity (0.55f * a);
            drawInnerShadow (g, path, mix (textColour, backgroundColour, 0.6f));
        }

        drawTexture (g, path, groove, active ? 0.4416f : 0.3936f, 3);
    }

    // Value fill
    juce::Rectangle<float> fill;
    // Builds a rectangle along the slider from a start and a length, across the groove's full
    // thickness, so the code below needs no case for the direction.
    const auto along = [&] (float from, float length)
    {
        return horizontal ? juce::Rectangle<float> (from, groove.getY(), length, groove.getHeight())
                          : juce::Rectangle<float> (groove.getX(), from, groove.getWidth(), length);
    };

    if (isTwoValue (style))
    {
        const auto from = juce::jmin (minSliderPos, maxSliderPos);
        // The range between the two thumbs, cut to the groove.
        auto span = along (from, juce::jmax (maxSliderPos - minSliderPos, 0.0f)).getIntersection (groove);
        const auto length = horizontal ? span.getWidth() : span.getHeight();

        // Both ends are drawn in, but just when something is left between them afterwards.
        if (length > 2.0f * gc)
            span = horizontal ? span.reduced (gc, 0.0f) : span.reduced (0.0f, gc);

        fill = span;
    }
    else
    {
        const auto start = startPosition (slider, minSliderPos);
        // The value may lie on either side of the start, so the ends are sorted first. The length
        // is then reduced by the play, if it is longer than that.
        const auto lo = juce::jmin (start, sliderPos), hi = juce::jmax (start, sliderPos);
        const auto range = hi - lo;
        fill = along (lo, range > gc ? range - gc : range);
    }

    // Slivers of a pixel or less are left out; they would show as a smear under the thumb.
    if (fill.getWidth() > 1.0f && fill.getHeight() > 1.0f)
    {
        const auto k = juce::jmin (0.5f * juce::jmin (groove.getWidth(), groove.getHeight()), 4.0f);
        const auto fc = mix (mixC, acc, active ? 0.28f : 0.18f);
        const juce::Graphics::ScopedSaveState state (g);
        // The fill has to follow the groove's round ends, which its own corners do not match at
        // all positions.
        g.reduceClipRegion (roundedPath (groove, k));

        // The glow reaches 2 pixels beyond the fill but no further than 2 beyond the groove.
        const auto glow = groove.expanded (2.0f).getIntersection (fill.expanded (2.0f));

        if (! glow.isEmpty())
        {
            g.setColour (fc.withAlpha ((active ? 0.2f : 0.14f) * a));
            fillRR (g, glow, k);
        }

        g.setGradientFill (withStop (radial (towardContrast (fc, 0.18f).withAlpha (0.95f * a), fill.getX(), fill.getY(),
                                             towardBackground (fc, 1.1f).withAlpha (0.95f * a), fill.getRight(), fill.getBottom()),
                                     0.55, mix (fc, towardContrast (base, 0.6f), 0.35f).withAlpha (0.95f * a)));
        fillRR (g, fill, k);
        g.setColour (towardContrast (fc, 0.45f).withAlpha ((active ? 0.2f : 0.14f) * a));
        drawRR (g, fill, k, 1.0f);
        const auto fillPath = roundedPath (fill, k);
        drawTexture (g, fillPath, fill, 0.36f, 3);
        drawInnerShadow (g, fillPath, mix (textColour, backgroundColour, 0.6f));
    }

    // Draws one thumb at a position along the slider, with its own shadow, so overlapping thumbs
    // stay distinguishable.
    const auto drawThumb = [&] (float position)
    {
        // A thumb is 12 pixels long, so half of it is taken off to centre it on the value.
        const auto t = horizontal ? thumbSize.withX (position - 6.0f) : thumbSize.withY (position - 6.0f);
        drawComponentShadow (g, slider, t);
        const auto s = juce::jmin (t.getWidth(), t.getHeight());
        const auto c = juce::jmin (0.5f * s, 5.0f);
        g.setGradientFill (radial (towardContrast (base, 0.1f), t.getX() + 0.25f * t.getWidth(), t.getY() + 0.1f * t.getHeight(),
                                   towardBackground (base, 1.15f), t.getX() + 0.5f * t.getWidth(), t.getBottom()));
        fillRR (g, t, c);
        g.setColour (towardContrast (base, 0.4f).withAlpha (0.16f * a));
        drawRR (g, t, c, 1.0f);
        g.setColour (white.withAlpha ((enabled ? 0.1f : 0.06f) * a));
        fillRR (g, { t.getX() + 0.1f * s, t.getY() + 0.08f * s, juce::jmax (t.getWidth() - 0.36f * s, 0.0f),
                     juce::jmax (t.getHeight() - 0.36f * s, 0.0f) },
                juce::jmin (0.35f * s, c));
        const auto ring = mix (mixC, acc, 0.35f).withAlpha ((active ? 0.55f : 0.4f) * a);
        g.setColour (ring);
        drawRR (g, shrunk (t, 2.0f), c, 1.0f);

        if (enabled)
        {
            const auto inset = 0.3f * s;
            if (t.getWidth() >= t.getHeight())
                g.fillRect (juce::Rectangle<float> (t.getX() + inset, t.getCentreY() - 0.5f, juce::jmax (t.getWidth() - 2.0f * inset, 0.0f), 1.0f));
            else
                g.fillRect (juce::Rectangle<float> (t.getCentreX() - 0.5f, t.getY() + inset, 1.0f, juce::jmax (t.getHeight() - 2.0f * inset, 0.0f)));
        }

        const auto path = roundedPath (t, c);
        drawTexture (g, path, t, 0.408f, 3);

        if (active)
            drawInnerShadow (g, path, mix (textColour, backgroundColour, 0.6f));
    };

    // The upper thumb is painted second and lies on top where the two meet.
    if (isTwoValue (style))
    {
        drawThumb (minSliderPos);
        drawThumb (maxSliderPos);
    }
    else
    {
        drawThumb (sliderPos);
    }
}

// The flat slider of the light scheme, for single, two-value and three-value styles: a thin track,
// the filled part, then the thumbs.
void PluginLookAndFeel::drawLightLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                               juce::Slider& slider)
{
    const auto enabled = slider.isEnabled();
    const auto a = enabled ? 1.0f : 0.42f;
    const auto active = enabled && isSliderActive (slider);
    const auto accent = (styleIndex == 1 ? focusColour : styleColour).withMultipliedAlpha (a);
    const auto horizontal = slider.isHorizontal();
    const auto cross = (float) (horizontal ? height : width);
    // The track's thickness is 18 percent of the cross size, between 4 and 6; a slider 28 high
    // gives 5.04, drawn as 5.
    const auto k = juce::jlimit (4.0f, 6.0f, 0.18f * cross);

    // Centred across the slider and 4 pixels longer at both ends, so a thumb at the limit still
    // stands on the track.
    const auto track = horizontal ? juce::Rectangle<float> (px ((float) x - 4.0f), px ((float) y + (float) height / 2.0f - k / 2.0f), px ((float) width + 8.0f), px (k))
                                  : juce::Rectangle<float> (px ((float) x + (float) width / 2.0f - k / 2.0f), px ((float) y - 4.0f), px (k), px ((float) height + 8.0f));
    g.setColour (trackColour.withMultipliedAlpha (a));
    fillRR (g, track, k / 2.0f);
    g.setColour (textColour.withAlpha (0.12f * a));
    drawRR (g, { track.getX() + 0.5f, track.getY() + 0.5f, juce::jmax (track.getWidth() - 1.0f, 0.0f), juce::jmax (track.getHeight() - 1.0f, 0.0f) },
            k / 2.0f, 1.0f);

    const auto single = ! isTwoValue (style) && ! isThreeValue (style);
    // With one value the fill runs from the start to the thumb, otherwise between the lower and
    // the upper thumb.
    const auto from = single ? startPosition (slider, minSliderPos) : minSliderPos;
    const auto to = single ? sliderPos : maxSliderPos;
    // Sorted because vertical positions grow downward, where a larger value has the smaller
    // coordinate.
    const auto lo = juce::jmin (from, to), hi = juce::jmax (from, to);
    auto fill = horizontal ? juce::Rectangle<float> (lo, track.getY(), hi - lo, track.getHeight())
                           : juce::Rectangle<float> (track.getX(), lo, track.getWidth(), hi - lo);
    fill = fill.getIntersection (track);

    if (fill.getWidth() > 0.0f && fill.getHeight() > 0.0f)
    {
        g.setColour (accent);
        fillRR (g, fill, k / 2.0f);
    }

    const auto drawThumb = [&] (float p, bool main)
    {
        // Thumb sizes follow the cross size: 28 gives 18 across and 10 along, and an offset of
        // 4.76, which centres the thumb on the value to within a pixel.
        const auto s1 = px (juce::jlimit (14.0f, 20.0f, 0.64f * cross)), s2 = px (juce::jlimit (8.0f, 11.0f, 0.34f * cross));
        const auto offset = juce::jlimit (4.0f, 5.5f, 0.17f * cross);
        const auto t = horizontal ? juce::Rectangle<float> (px (p - offset), px ((float) y + ((float) height - s1) / 2.0f), s2, s1)
                                  : juce::Rectangle<float> (px ((float) x + ((float) width - s1) / 2.0f), px (p - offset), s1, s2);
        const auto corner = juce::jmin (0.45f * juce::jmin (t.getWidth(), t.getHeight()), 4.0f);
        g.setColour (black.withAlpha (0.1f * a));
        fillRR (g, t.translated (0.0f, 1.5f), corner);
        // The middle thumb of a three-value slider has a colour of its own, which tells it from
        // the two limits.
        g.setColour ((main && isThreeValue (style) ? selectedFieldColour : headerColour).withMultipliedAlpha (a));
        fillRR (g, t, corner);
        const juce::Rectangle<float> outline { t.getX() + 0.5f, t.getY() + 0.5f, juce::jmax (t.getWidth() - 1.0f, 0.0f),
                                               juce::jmax (t.getHeight() - 1.0f, 0.0f) };

        if (active)
        {
            g.setColour (accent.withAlpha (0.52f * a));
            drawRR (g, outline, corner, 1.5f);
        }
        else
        {
            g.setColour (textColour.withAlpha (0.22f * a));
            drawRR (g, outline, corner, 1.0f);
        }
    };

    if (single)
    {
        drawThumb (sliderPos, true);
    }
    else
    {
        drawThumb (minSliderPos, false);
        drawThumb (maxSliderPos, false);

        // The current value is drawn last, so it stays visible when it meets a limit.
        if (isThreeValue (style))
            drawThumb (sliderPos, true);
    }
}

// Draws a knob inside an arc: the track, a tick at zero if the range spans it, the value arc, the
// knob and its pointer. Sizes derive from the largest circle that fits with a margin of 6 pixels.
void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const auto d = (float) (width - 12), e = (float) (height - 12);

    if (d <= 0.0f || e <= 0.0f)
        return;

    const auto enabled = slider.isEnabled();
    const auto a = enabled ? 1.0f : (lightScheme ? 0.42f : 0.55f);
    const auto active = enabled && isSliderActive (slider);
    // Style 1 cannot use its own colour, which is the page's; it takes the focus colour in the
    // light scheme and the accent in the dark one.
    const auto accent = (styleIndex == 1 ? (lightScheme ? focusColour : accentColour) : styleColour).withMultipliedAlpha (a);

    const auto o = juce::jmin (d, e), radius = o / 2.0f;
    // Centres the circle in the longer direction: in bounds 100 x 72 the free area is 88 x 60, so
    // it starts 6 + 14 pixels from the left.
    const auto bx = (float) x + 6.0f + (d - o) / 2.0f, by = (float) y + 6.0f + (e - o) / 2.0f;
    const auto cx = bx + radius, cy = by + radius;
    const auto theta = startAngle + proportion * (endAngle - startAngle);

    auto arcStart = startAngle;
    auto zeroTick = false;

    // A range with zero inside fills from zero outward: from -12 to 12 on a linear scale zero lies
    // at proportion 0.5, so the arc starts at the middle angle. "minRelative" keeps the start at
    // the minimum.
    if (! property (slider, "minRelative") && slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
    {
        arcStart = startAngle + (float) slider.valueToProportionOfLength (0.0) * (endAngle - startAngle);
        zeroTick = true;
    }

    // The arc's width is 11 percent of the radius, between 3 and 7. A radius of 30 gives 3.3, and
    // the centre line at 27.85 leaves half a pixel outside the stroke.
    const auto t = juce::jlimit (3.0f, 7.0f, 0.11f * radius);
    const auto r = radius - t / 2.0f - 0.5f;

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (textColour.withAlpha ((lightScheme ? 0.13f : 0.11f) * a));
    strokeRounded (g, track, t);

    // Angles run clockwise from the top, as in the framework's arcs, hence sine for x and a
    // negated cosine for y.
    const auto pointAt = [&] (float rho, float phi) { return juce::Point<float> (cx + rho * std::sin (phi), cy - rho * std::cos (phi)); };

    if (zeroTick)
    {
        g.setColour (textColour.withAlpha (0.45f * a));
        g.drawLine ({ pointAt (r - t / 2.0f, arcStart), pointAt (r + t / 2.0f, arcStart) }, 1.5f);
    }

    // A value at the start has no arc; with round ends even an empty one would leave a dot.
    if (std::abs (theta - arcStart) > 0.001f)
    {
        juce::Path value;
        // The smaller angle goes first, so values below zero fill back from the zero mark.
        value.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (arcStart, theta), juce::jmax (arcStart, theta), true);
        g.setColour (active ? mix (accent, textColour, 0.2f) : accent);
        strokeRounded (g, value, t);
    }

    // The gap from the outer edge to the knob: the arc's width, three quarters of it again (at
    // least 2) and half a pixel. A radius of 30 gives 6.275 and a knob 47.45 wide.
    const auto q = juce::jmax (0.75f * t, 2.0f) + t + 0.5f;
    const auto knobSize = juce::jmax (o - 2.0f * q, 0.0f);
    const juce::Rectangle<float> knob { bx + q, by + q, knobSize, knobSize };
    const auto v = knobSize / 2.0f;
    g.setColour ((lightScheme ? headerColour : mix (backgroundColour, textColour, 0.08f)).withMultipliedAlpha (a));
    g.fillEllipse (knob);

    // Here the texture is scaled to cover the knob, so its size does not show repeats.
    if (! lightScheme)
        fillTexture (*manager, g, knob, false, 3, textureEllipse, 0.24f * a, true);

    const juce::Rectangle<float> ring { knob.getX() + 0.5f, knob.getY() + 0.5f, juce::jmax (knobSize - 1.0f, 0.0f), juce::jmax (knobSize - 1.0f, 0.0f) };

    if (active)
    {
        g.setColour (accent.withAlpha (0.55f * a));
        g.drawEllipse (ring, 1.5f);
    }
    else
    {
        g.setColour (textColour.withAlpha ((lightScheme ? 0.16f : 0.1f) * a));
        g.drawEllipse (ring, 1.0f);
    }

    juce::Path pointer;
    pointer.startNewSubPath (pointAt (0.4f * v, theta));
    // The pointer reaches from 40 to 84 percent of the knob's radius: at 23.7 from 9.5 to 19.9
    // pixels from the centre.
    pointer.lineTo (pointAt (0.84f * v, theta));
    g.setColour (textColour.withAlpha (0.88f * a));
    strokeRounded (g, pointer, juce::jlimit (2.0f, 3.5f, 0.07f * radius));
}

// Makes the label for the slider's value. It is marked themed, so drawLabel draws it and finds out
// from its parent whether it needs a body.
juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setFont (manager->getFancyFont (13.0f));
    manager->setLookAndFeel (label, this, styleIndex, changeCounter);
    // Colours set on a label itself are passed on to the editor it opens, so the selection there
    // shows in this palette.
    label->setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    label->setColour (juce::TextEditor::highlightedTextColourId, findColour (juce::TextEditor::highlightedTextColourId));
    label->getProperties().set (themedProperty, true);
    return label;
}

juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // Starts from the older look-and-feel's layout and adjusts the result; the drawing methods
    // here are matched to these numbers.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);

    // The text box takes the whole component and the slider area is empty, which drawLabel reads
    // as a box that stands alone.
    if (property (slider, "textboxOnly"))
    {
        layout.sliderBounds = {};
        layout.textBoxBounds = slider.getLocalBounds();
        return layout;
    }

    if (slider.isRotary())
        return layout;

    const auto twoValue = slider.isTwoValue();
    auto& area = layout.sliderBounds;

    if (slider.isHorizontal())
    {
        // Too narrow for a track beside the text box, so just the box remains.
        if (slider.getWidth() <= 80)
            area.setSize (0, 0);

        // Changes the size and keeps the position the framework has found.
        layout.textBoxBounds.setSize (90, 22);

        if (property (slider, "condensed"))
        {
            // The box shrinks by 50 pixels, from 90 to 40, and the track grows by the same 50 to
            // the left.
            area = area.withX (area.getX() - 50).withWidth (area.getWidth() + 50);
            layout.textBoxBounds.setSize (40, 22);
        }

        if (twoValue)
            area.translate (-4, 0);
        else
            area = area.withX (area.getX() + 8).withWidth (juce::jmax (area.getWidth() - 16, 0));
    }
    else
    {
        // The vertical counterpart of the width test: too low for a track, so the area is emptied.
        if (slider.getHeight() <= 24)
            area.setSize (0, 0);

        layout.textBoxBounds.setSize (90, 22);

        if (! twoValue)
            area.translate (0, -2);
    }

    return layout;
}

//==============================================================================
// Tooltips, windows, groups, tabs and table headers
namespace
{
    juce::TextLayout layoutText (const juce::String& text, const juce::Font& font, juce::Colour colour,
                                 juce::Justification justification, float maxWidth)
    {
        // Wraps the text at `maxWidth`; the resulting layout knows its real size, which the
        // tooltip uses for its bounds and the tabs for their centring.
        juce::AttributedString attributed;
        attributed.setJustification (justification);
        attributed.append (text, font, colour);
        juce::TextLayout layout;
        layout.createLayout (attributed, maxWidth);
        return layout;
    }
}

// Sizes a tooltip to its text and places it beside the pointer on the side with more room, within
// `area`.
juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> area)
{
    float maxWidth;

    if (area.getWidth() <= 0 || area.getHeight() <= 0)
    {
        // Without a usable area, a square of 400 around the pointer takes its place; 388 is its
        // width less the same 12 pixels of margin.
        area = { screenPos.x - 200, screenPos.y - 200, 400, 400 };
        maxWidth = 388.0f;
    }
    else
    {
        maxWidth = (float) juce::jlimit (120, 420, area.getWidth() - 12);
    }

    const auto layout = layoutText (tipText, manager->getFont (13.0f), textColour, juce::Justification::topLeft, maxWidth);
    // Room around the text: 14 pixels in width and 6 in height. drawTooltip gives back just 12 of
    // the 14, so even after rounding down the text has a pixel to spare and wraps as it did here.
    const auto tw = (int) std::floor (layout.getWidth() + 14.0f), th = (int) std::floor (layout.getHeight() + 6.0f);

    // A pointer past the middle has the tip on its left, otherwise on its right. In an area 0 to
    // 1000 wide, a pointer at 700 and a tip of 150 give x = 700 - 150 - 12 = 538.
    auto tx = area.getX() + area.getWidth() / 2 < screenPos.x ? screenPos.x - tw - 12 : screenPos.x + 24;
    auto ty = area.getY() + area.getHeight() / 2 < screenPos.y ? screenPos.y - th - 6 : screenPos.y + 6;

    // Moves the tip back inside the area; one larger than the area starts at its edge and is cut
    // to its size below.
    tx = tx < area.getX() ? area.getX() : juce::jmin (tx, area.getX() + juce::jmax (area.getWidth() - tw, 0));
    ty = ty < area.getY() ? area.getY() : juce::jmin (ty, area.getY() + juce::jmax (area.getHeight() - th, 0));

    return { tx, ty, juce::jmin (tw, area.getWidth()), juce::jmin (th, area.getHeight()) };
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    // The same font and the same margins as in getTooltipBounds, so both layouts break the lines
    // alike.
    const auto maxWidth = (float) juce::jmax (width - 12, 0);
    layoutText (text, manager->getFont (13.0f), findColour (juce::TooltipWindow::textColourId), juce::Justification::topLeft,
                maxWidth)
        .draw (g, { 6.0f, 2.0f, maxWidth, (float) juce::jmax (height - 8, 0) });
}

void PluginLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                   juce::ResizableWindow&)
{
    if (lightScheme)
    {
        // The light window has a flat colour with a trace of accent; the dark one takes a texture
        // over the page colour.
        g.fillAll (mix (backgroundColour, accentColour, 0.018f));
        return;
    }

    g.fillAll (backgroundColour);
    fillTexture (*manager, g, { 0.0f, 0.0f, (float) w, (float) h }, false, 1, textureRectangle, 0.12f, false);
}

// Paints the bar, then the icon and the title as one group that is centred or starts at the left
// of the space the framework leaves between the window's buttons.
void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    if (w * h == 0)
        return;

    if (lightScheme)
    {
        g.fillAll (mix (mix (backgroundColour, white, 0.24f), accentColour, 0.018f));
        g.setColour (textColour.withAlpha (0.16f));
        g.fillRect (0, h - 1, w, 1);
    }
    else
    {
        // Turned by half a turn, so the bar does not repeat the start of the window's own texture,
        // which uses the same slot.
        fillTexture (*manager, g, { 0.0f, 0.0f, (float) w, (float) h }, true, 1, textureRoundedRectangle, 0.12f, false);
    }

    // Leaves out the icon along with the title; the bar itself is painted already.
    if (property (window, "hideDocumentWindowTitle"))
        return;

    auto font = PluginLookAndFeelManager::getDisplayFont (13.0f);
    // Replaces the height of 13 with 65 percent of the bar's: a bar 26 high gives 16.9.
    font.setHeight (0.65f * (float) h);
    g.setFont (font);

    const auto title = window.getName();
    auto tw = measureTextWidth (font, title);
    auto ih = 0, iw = 0;

    if (icon != nullptr && icon->isValid())
    {
        ih = (int) font.getHeight();
        // The icon is as high as the font, keeps its proportions and has 4 pixels of gap included
        // in its width.
        iw = ih * icon->getWidth() / icon->getHeight() + 4;
        tw += iw;
    }

    tw = juce::jmin (tw, titleSpaceW);
    auto tx = titleSpaceX;

    // Centred on the whole window, not on the free space; the next step moves it left if it would
    // run into the space at the right.
    if (! drawTitleTextOnLeft)
        tx = juce::jmax (titleSpaceX, (w - tw) / 2);

    if (tx + tw > titleSpaceX + titleSpaceW)
        tx = titleSpaceX + titleSpaceW - tw;

    if (icon != nullptr && icon->isValid())
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, tx, (h - ih) / 2, iw, ih, juce::RectanglePlacement::centred, false);
        // The title starts after the icon and has just the remaining width, so a long one ends in
        // an ellipsis.
        tx += iw;
        tw -= iw;
    }

    // A text colour set on the window or in this look-and-feel wins; otherwise the scheme's
    // default text colour is used.
    const auto specified = window.isColourSpecified (juce::DocumentWindow::textColourId)
                        || isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (specified ? window.findColour (juce::DocumentWindow::textColourId)
                           : getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::defaultText));
    g.drawText (title, tx, 0, tw, h, juce::Justification::centredLeft, true);
}

// A group is drawn without a frame: with a caption it is a heading, without one it serves as a
// dividing line.
void PluginLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                   const juce::Justification& position, juce::GroupComponent& group)
{
    const auto enabled = group.isEnabled();
    const auto e = enabled ? 1.0f : 0.5f;
    const auto line = textColour.withAlpha (enabled ? (lightScheme ? 0.1f : 0.08f) : (lightScheme ? 0.05f : 0.04f));

    if (text.isNotEmpty())
    {
        if (property (group, "groupDivider"))
        {
            g.setColour (line);
            g.fillRect (0, 2, 1, h - 2);
        }

        auto font = manager->getFancyFont (12.0f);
        font.setExtraKerningFactor (0.12f);
        const auto caption = text.toUpperCase();
        // Two pixels wider than measured against a cut last letter, and limited to the width less
        // 7 pixels at each side.
        const auto cw = juce::jmin (measureTextWidth (font, caption) + 2, juce::jmax (w - 14, 0));
        const auto x = position.testFlags (juce::Justification::horizontallyCentred) ? (w - cw) / 2
                     : position.testFlags (juce::Justification::right)               ? w - 7 - cw
                                                                                      : 7;
        g.setFont (font);
        g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (0.62f * e));
        g.drawText (caption, x, -1, cw, 15, juce::Justification::centredLeft, true);
        return;
    }

    g.setColour (line);

    // The shape decides: up to 39 high it is a horizontal line at mid height, else up to 39 wide a
    // vertical one. A group larger in both directions shows no line.
    if (h <= 39)
        g.fillRect (2, h / 2, w - 4, 1);
    else if (w <= 39)
        g.fillRect (w / 2, 2, 1, h - 4);
}

int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // The text, the overlap with the neighbour on both sides and 20 pixels of padding, measured in
    // the font that createTabTextLayout uses.
    auto width = measureTextWidth (manager->getFancyFont (13.0f), button.getButtonText().trim()) + 2 * getTabButtonOverlap (tabDepth)
               + 20;

    if (auto* extra = button.getExtraComponent())
    {
        const auto orientation = button.getTabbedButtonBar().getOrientation();
        // Tabs at the sides are turned, so the extra component's height counts along the tab.
        width += (orientation == juce::TabbedButtonBar::TabsAtLeft || orientation == juce::TabbedButtonBar::TabsAtRight)
                     ? extra->getHeight()
                     : extra->getWidth();
    }

    return width;
}

juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&,
                                                                         juce::Rectangle<int>& textArea, juce::Component&)
{
    // The extra component takes up to 24 pixels from the left of the text area, and the area is
    // reduced through the reference: one at x = 10 and 100 wide leaves the text 76 pixels from x =
    // 33.
    const auto d = juce::jmin (24, textArea.getWidth());
    const juce::Rectangle<int> extra { textArea.getX(), textArea.getY() + 2, d, textArea.getHeight() };
    textArea = { textArea.getX() + d - 1, textArea.getY() + 1, textArea.getWidth() - d, textArea.getHeight() };
    return extra;
}

void PluginLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    g.setColour (textColour.withAlpha (lightScheme ? 0.1f : 0.08f));
    const auto w = bar.getWidth(), h = bar.getHeight();

    // The line lies on the side that faces the content: the bottom edge for tabs at the top, the
    // right edge for tabs at the left.
    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtTop:    g.fillRect (0, h - 1, w, 1); break;
        case juce::TabbedButtonBar::TabsAtBottom: g.fillRect (0, 0, w, 1); break;
        case juce::TabbedButtonBar::TabsAtLeft:   g.fillRect (w - 1, 0, 1, h); break;
        case juce::TabbedButtonBar::TabsAtRight:  g.fillRect (0, 0, 1, h); break;
    }
}

void PluginLookAndFeel::createTabTextLayout (const juce::TabBarButton& button, juce::Colour colour, juce::TextLayout& layout,
                                             float maxWidth)
{
    auto font = manager->getFancyFont (13.0f);
    // The underline marks the tab that has the keyboard focus; the font is a copy, so the cached
    // one stays plain.
    font.setUnderline (button.hasKeyboardFocus (false));
    layout = layoutText (button.getButtonText().trim(), font, colour, juce::Justification::centred, maxWidth);
}

// Draws one tab: hover plate, focus frame, indicator of the front tab, then the text, turned for
// tabs at the sides.
void PluginLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    auto& bar = button.getTabbedButtonBar();
    const auto orientation = bar.getOrientation();
    const auto front = button.getIndex() == bar.getCurrentTabIndex();
    const auto vertical = orientation == juce::TabbedButtonBar::TabsAtLeft || orientation == juce::TabbedButtonBar::TabsAtRight;
    const auto isFocused = button.hasKeyboardFocus (false);
    const auto enabled = button.isEnabled();
    const auto hot = enabled && (isMouseOver || isMouseDown || isFocused);
    const auto accent = lightScheme ? focusColour : accentColour;

    const auto active = button.getActiveArea().toFloat();
    const auto v = vertical ? 2.0f : 2.5f;
    // The tab's visible part is 2 pixels smaller at each side and 2.5 at top and bottom (2 for
    // tabs at the sides), so neighbours stay apart.
    const juce::Rectangle<float> box { px (active.getX() + 2.0f), px (active.getY() + v), (float) juce::jmax (juce::roundToInt (active.getWidth() - 4.0f), 0),
                                       (float) juce::jmax (juce::roundToInt (active.getHeight() - 2.0f * v), 0) };
    const auto k = juce::jmin (0.42f * juce::jmin (box.getWidth(), box.getHeight()), 6.0f);

    // The front tab has its indicator and needs no plate under the pointer.
    if (hot && ! front)
    {
        g.setColour (textColour.withAlpha (isMouseDown ? 0.08f : 0.05f));
        fillRR (g, box, k);
    }

    if (isFocused)
    {
        g.setColour (accent.withAlpha (0.42f));
        // outlineBox returns a box near the origin, so it is moved to the tab's own position.
        drawRR (g, outlineBox (box).withPosition (box.getX() + 0.5f, box.getY() + 0.5f), k, 1.0f);
    }

    juce::Colour colour;

    if (enabled && front)
    {
        juce::Rectangle<float> indicator;

        if (vertical)
        {
            // The indicator keeps 18 percent of the tab's length, at most 8 pixels, from both
            // ends, and lies on the side facing the content: right for tabs at the left, left for
            // tabs at the right.
            const auto i = juce::jmin (0.18f * box.getHeight(), 8.0f);
            const auto x = orientation == juce::TabbedButtonBar::TabsAtLeft ? box.getRight() - 2.0f : box.getX();
            indicator = { x, box.getY() + i, 2.0f, juce::jmax (box.getHeight() - 2.0f * i, 0.0f) };
        }
        else
        {
            const auto i = juce::jmin (0.18f * box.getWidth(), 8.0f);
            const auto y = orientation == juce::TabbedButtonBar::TabsAtTop ? box.getBottom() - 2.0f : box.getY();
            indicator = { box.getX() + i, y, juce::jmax (box.getWidth() - 2.0f * i, 0.0f), 2.0f };
        }

        g.setColour (accent.withAlpha (0.92f));
        fillRR (g, { px (indicator.getX()), px (indicator.getY()), px (indicator.getWidth()), px (indicator.getHeight()) }, 1.0f);
        colour = mix (textColour, accent, 0.18f).withAlpha (1.0f);
    }
    else
    {
        colour = textColour.withAlpha (! enabled ? 0.35f : hot ? 0.88f : 0.62f);
    }

    const auto area = button.getTextArea().toFloat();
    juce::TextLayout layout;
    // The text is laid out flat; for a turned tab the available width is therefore the height of
    // its area.
    createTabTextLayout (button, colour, layout, vertical ? area.getHeight() : area.getWidth());

    juce::AffineTransform transform;

    // At the left the text is turned a quarter back and starts at the lower left corner, reading
    // upward; at the right it is turned forward from the upper right corner and reads downward.
    if (orientation == juce::TabbedButtonBar::TabsAtLeft)
        transform = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom());
    else if (orientation == juce::TabbedButtonBar::TabsAtRight)
        transform = juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY());
    else
        transform = juce::AffineTransform::translation (area.getX(), area.getY());

    // Ends the transform with the method, so it does not affect what the framework draws next.
    const juce::Graphics::ScopedSaveState state (g);
    g.addTransform (transform);
    layout.draw (g, { 0.0f, 0.0f, layout.getWidth(), vertical ? area.getWidth() : area.getHeight() });
}

void PluginLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                               const juce::String& columnName, int, int width, int height,
                                               bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);

    // A pressed header has the full highlight, a hovered one 62.5 percent of it; pressed is tested
    // first.
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    auto tw = juce::jmax (width - 8, 0);
    const auto textColourOfHeader = header.findColour (juce::TableHeaderComponent::textColourId);
    g.setColour (textColourOfHeader);

    if ((columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0)
    {
        // The sort arrow takes half the height from the right of the text's room, or all of it
        // when there is less; a header 24 high gives up 12 pixels.
        const auto s = juce::jmin (tw, height / 2);
        juce::Path arrow;
        // A unit triangle whose tip points up for ascending and down for descending order; the
        // transform below scales it to its place and keeps its proportions.
        arrow.addTriangle (0.0f, 0.0f, 0.5f, (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0 ? -0.8f : 0.8f, 1.0f,
                           0.0f);
        g.fillPath (arrow, arrow.getTransformToScaleToFit (juce::Rectangle<float> ((float) (4 + tw - s + 2), 2.0f,
                                                                                   (float) juce::jmax (s - 4, 0),
                                                                                   (float) juce::jmax (height - 4, 0)),
                                                          true));
        tw -= s;
    }

    g.setFont (manager->getFancyFont (height >= 1 ? (float) juce::jlimit (3, 13, height - 2) : 13.0f));
    // The text has lost the arrow's share by now, so a long name ends before the arrow.
    g.drawText (columnName, 4, 0, tw, juce::jmax (height, 0), juce::Justification::centredLeft, true);
}

//==============================================================================
// Alert windows
namespace
{
    /** The margin the framework's alert window keeps left of its text when it shows an icon, and
        the top of its text. */
    constexpr int alertIconSpace = 80, alertTextTop = 30;
    /** The icon's largest side, and its least distance from the box's edges and the window's
        controls (buttons, text fields). */
    constexpr int alertIconSize = 48, alertIconGap = 8;
    /** The framework's icon tints: a warning's red, the question's and notice's teal. */
    const juce::Colour warningIconColour (0x66ff2a00), noticeIconColour (0x6600b0b9);
}

// Draws the alert's frame, background, icon and text; buttons and fields are child components and
// paint themselves. The icon takes its size from the space those leave.
void PluginLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    constexpr auto corner = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The outline is 2 pixels wide and drawn first; the background, one pixel inside, then covers
    // its inner half.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), corner, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), corner);

    const auto type = alert.getAlertType();
    const auto hasIcon = type != juce::MessageBoxIconType::NoIcon;

    if (hasIcon)
    {
        // The framework draws its icon as a large mark reaching out of the box's top-left corner
        // and under the text; here it stands whole in the text's left margin, level with the
        // title, and above the window's controls.
        auto bottom = bounds.getBottom() - alertIconGap;

        for (auto* child : alert.getChildren())
            if (child->isVisible() && dynamic_cast<juce::Label*> (child) == nullptr)   // the label is the text's, for screen readers
                bottom = juce::jmin (bottom, child->getY() - alertIconGap);

        // The smallest of the icon's full size, the margin less its gaps (80 - 16 = 64) and the
        // height available. With the first control at y = 70 the limit is 62, so the side is 62 -
        // 30 = 32.
        const auto side = juce::jmin (alertIconSize, alertIconSpace - 2 * alertIconGap, bottom - alertTextTop);

        if (side > 0)
        {
            // Centred in the text's left margin: a side of 48 starts 16 pixels from the box's
            // edge.
            const juce::Rectangle<float> r ((float) (bounds.getX() + (alertIconSpace - side) / 2), (float) alertTextTop,
                                            (float) side, (float) side);
            const auto warning = type == juce::MessageBoxIconType::WarningIcon;
            juce::Path icon;

            if (warning)
                icon.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
            else
                icon.addEllipse (r);

            // Rounded before the mark is added, so the mark's own corners stay as the font has
            // them.
            if (warning)
                icon = icon.createPathWithRoundedCorners (0.1f * r.getWidth());

            // The mark is cut out of the shape.
            const auto mark = warning ? '!' : type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            // A triangle has its room at the bottom, so the mark's area loses 30 percent at the
            // top and 6 at the base: a side of 48 leaves 30.7. A circle is reduced evenly.
            const auto markArea = warning ? r.withTrimmedTop (0.3f * r.getHeight()).withTrimmedBottom (0.06f * r.getHeight())
                                          : r.reduced (0.14f * r.getWidth());
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (manager->getFancyFont (markArea.getHeight()), juce::String::charToString (mark),
                                  markArea.getX(), markArea.getY(), markArea.getWidth(), markArea.getHeight(),
                                  juce::Justification::centred, 1);
            // Adds the outline of the mark to the same path; with the even-odd rule set next, the
            // part covered twice stays empty and shows the background.
            glyphs.createPath (icon);
            icon.setUsingNonZeroWinding (false);
            g.setColour (warning ? warningIconColour : noticeIconColour);
            g.fillPath (icon);
        }
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text moves right by the icon's margin whenever the alert has an icon type, even if there
    // was no room to draw it, as the framework has laid out the text for that width.
    const auto textLeft = bounds.getX() + (hasIcon ? alertIconSpace : 0);
    textLayout.draw (g, juce::Rectangle<int> (textLeft, alertTextTop, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}
