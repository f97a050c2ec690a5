/*
 * Checks how a look-and-feel manager turns four base colours and a dark flag into theme colours,
 * and what its look-and-feels then paint. The theme tests change the manager's colours and read
 * them back from the manager, its look-and-feels, a parameter record or a small component tree.
 * The painting tests draw into offscreen images and compare single pixels with colours or alphas
 * worked out by hand. A manager updates its look-and-feels in place, so a pointer fetched once
 * shows the new colours after a theme change, and tests must read expected colours after that
 * change. Components get their look-and-feel removed again because they do not own it.
 */
#include "support/TestSupport.h"
#include "ThemeRig.h"

#include <gtest/gtest.h>

namespace
{
    using Theme = ThemeRig;

    /** Counts the look-and-feel and colour notifications a component receives. */
    struct Probe : juce::Component
    {
        // Both counters start at zero and go up by one per callback, so a test takes a baseline
        // after its setup and compares against that instead of an absolute number.
        void lookAndFeelChanged() override { ++lookAndFeelChanges; }
        void colourChanged() override      { ++colourChanges; }
        int lookAndFeelChanges = 0, colourChanges = 0;
    };

    // Paints a component without a window. The look-and-feel is attached just for the painting and
    // removed afterwards, so the component keeps no pointer to it and the same component can be
    // painted again with another one.
    juce::Image paint (juce::Component& component, juce::LookAndFeel& lookAndFeel,
                       juce::Colour background = juce::Colours::transparentBlack)
    {
        component.setLookAndFeel (&lookAndFeel);
        // The image is cleared on creation and held in plain memory by the software type, so pixel
        // values do not depend on a platform's graphics backend.
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (background);
        // The true argument ignores the component's own alpha level, leaving the colours as the
        // drawing code produced them.
        component.paintEntireComponent (g, true);
        component.setLookAndFeel (nullptr);
        return image;
    }

    ::testing::AssertionResult sameColour (juce::Colour actual, juce::Colour expected, int tolerance = 1)
    {
        // Compares one channel at a time: with the default tolerance of 1, an expected 241 accepts
        // 240 to 242. Alpha blending in eight bits can round by that much.
        const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
            && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
    }
}

TEST (LookAndFeelTheme, ThemeColoursFollowTheBaseColoursAndTheDarkFlag)
{
    Theme theme;
    auto& manager = theme.manager;
    // A copy, so the later comparison is against the colours from construction even after the
    // manager has changed its own.
    const auto defaults = manager.baseColours;
    EXPECT_EQ (defaults[0], juce::Colour (61, 104, 130));
    EXPECT_EQ (defaults[1], juce::Colour (241, 241, 241));

    // Dark over a light background: every colour takes the accent's hue with fixed saturation and lightness.
    manager.updateThemeColours (true);
    // Blue is the largest channel and red the smallest, so the hue is (4 + (130 - 104) / 69 - 1) /
    // 6, which is about 0.5628.
    const auto hue = juce::Colour (61, 104, 130).getHue();
    EXPECT_NEAR (hue, 0.5628f, 0.001f);
    EXPECT_EQ (manager.themeColours[1], juce::Colour::fromHSL (hue, 0.01748276f, 0.105f, 1.0f));
    EXPECT_EQ (manager.themeColours[3], juce::Colour::fromHSL (hue, 0.1081081f, 0.68f, 1.0f));
    EXPECT_EQ (manager.getDarkThemeColour (2), manager.themeColours[2]);
    EXPECT_FALSE (manager.getLookAndFeel (1)->lightScheme);

    // Light: the base colours themselves; the background is brightened and the scheme is light.
    manager.updateThemeColours (false);
    // The dark pass before this derived its colours without touching the base colours, otherwise
    // switching back could not give the defaults again.
    EXPECT_EQ (manager.themeColours, defaults);
    auto* lookAndFeel = manager.getLookAndFeel (1);
    // Brightening by 1.0 halves the distance to white: 241 becomes 255 - 14 / 2 = 248 in each
    // channel.
    EXPECT_EQ (lookAndFeel->backgroundColour, juce::Colour (241, 241, 241).brighter (1.0f));
    EXPECT_TRUE (lookAndFeel->lightScheme);
    EXPECT_EQ (lookAndFeel->findColour (juce::TextEditor::highlightedTextColourId), juce::Colours::white);
    EXPECT_EQ (manager.getBackgroundColour(), lookAndFeel->backgroundColour);

    // A background that is already dark keeps the configured colours with or without the flag, and
    // the look-and-feels draw dark either way.
    const std::array<juce::Colour, 4> darkBase { juce::Colour (200, 40, 40), juce::Colour (20, 22, 24),
                                                 juce::Colour (90, 90, 90), juce::Colour (220, 220, 220) };

    for (const auto flag : { true, false })
    {
        // The look-and-feel pointer from the light check above is still used in this loop, so the
        // new colours must arrive in the same object.
        manager.setBaseColours (darkBase, flag);
        EXPECT_EQ (manager.themeColours, darkBase) << flag;
        EXPECT_FALSE (lookAndFeel->lightScheme) << flag;
        EXPECT_EQ (lookAndFeel->textColour, darkBase[3]) << flag;
    }

    // Each style reads its own colour; the accent is theme colour 0 everywhere.
    const int styleColours[] = { 0, 1, 2, 3 };

    for (const auto style : styleColours)
    {
        // The style number doubles as the index of the theme colour: style 2 gets (90, 90, 90),
        // while its accent stays (200, 40, 40).
        EXPECT_EQ (manager.getLookAndFeel (style)->styleColour, darkBase[(size_t) style]) << style;
        EXPECT_EQ (manager.getLookAndFeel (style)->accentColour, darkBase[0]) << style;
    }
}

TEST (LookAndFeelTheme, ColoursStoredBackIntoTheParametersAreTheThemeColours)
{
    Theme theme;
    // The dark flag over the light defaults makes the theme colours differ from the base colours,
    // so the test can tell which of the two sets was stored.
    theme.manager.updateThemeColours (true);
    const auto derived = theme.manager.themeColours;
    theme.manager.storeColoursToParams (theme.params);

    PluginLookAndFeelManager reread;
    // A second manager reads the record, so the colours must have travelled through the
    // parameters. The flag is false here, and the base colours are still the dark ones that were
    // stored.
    reread.setColourScheme (theme.params, false);
    EXPECT_EQ (reread.baseColours, derived);
    // Storing also replaces the manager's own base colours, so the original light ones are gone
    // from it afterwards.
    EXPECT_EQ (theme.manager.baseColours, derived);
}

TEST (LookAndFeelTheme, AThemeChangeRecoloursInPlaceAndReachesEveryComponentOfATree)
{
    Theme theme;
    auto& manager = theme.manager;
    // Declared after the theme and therefore destroyed before it. The tree does not own its
    // children either, as all three live on the stack.
    Probe top, child, grandchild;
    top.addChildComponent (child);
    child.addChildComponent (grandchild);

    manager.applyLookAndFeel (&top);
    auto* lookAndFeel = manager.getLookAndFeel (1);
    // The grandchild has no look-and-feel of its own; the lookup climbs through its parents to the
    // one set on the top component.
    EXPECT_EQ (&grandchild.getLookAndFeel(), lookAndFeel);
    EXPECT_EQ ((int) top.getProperties()[PluginLookAndFeelManager::keyProperty], 1);
    EXPECT_EQ ((int) top.getProperties()[PluginLookAndFeelManager::counterProperty], lookAndFeel->changeCounter);

    // Plain copies of the state before the change. The look-and-feel object itself stays the same,
    // so reading the counter through the pointer later would give the new value.
    const auto counter = lookAndFeel->changeCounter;
    const auto lightText = grandchild.findColour (juce::Label::textColourId);
    const auto before = grandchild.lookAndFeelChanges;

    theme.params.setBool (PluginLookAndFeelManager::appearanceSlot, true, true);
    manager.refreshFromParams (theme.params);
    // The object must survive a theme change because components hold its address. The counter is
    // what tells them that its colours have moved, by exactly one step per refresh.
    EXPECT_EQ (manager.getLookAndFeel (1), lookAndFeel);
    EXPECT_EQ (lookAndFeel->changeCounter, counter + 1);

    // The framework ignores a call that sets the look-and-feel a component already has. The
    // manager has to compare the stored counter with the current one and send the change itself,
    // or the tree would keep its old colours.
    manager.applyLookAndFeel (&top);
    // Asks for more notifications but not for an exact number, since what matters is that the
    // change reaches the bottom of the tree.
    EXPECT_GT (grandchild.lookAndFeelChanges, before);
    EXPECT_NE (grandchild.findColour (juce::Label::textColourId), lightText);
    EXPECT_EQ (grandchild.findColour (juce::Label::textColourId), manager.themeColours[3]);
    EXPECT_EQ ((int) top.getProperties()[PluginLookAndFeelManager::counterProperty], counter + 1);

    top.setLookAndFeel (nullptr);
}

TEST (LookAndFeelTheme, SettingTheSameLookAndFeelNotifiesOnlyWhenItsCounterMoved)
{
    Theme theme;
    auto& manager = theme.manager;
    auto* lookAndFeel = manager.getLookAndFeel (2);
    Probe component;

    // The key and counter are stored as properties on the component. They are the memory against
    // which the next call decides whether anything has changed.
    manager.setLookAndFeel (&component, lookAndFeel, 2, lookAndFeel->changeCounter);
    EXPECT_EQ ((int) component.getProperties()[PluginLookAndFeelManager::keyProperty], 2);
    const auto colourChanges = component.colourChanges;

    // Pointer and counter both match what the component has, so no notification may go out;
    // repeated calls would otherwise repaint for nothing.
    manager.setLookAndFeel (&component, lookAndFeel, 2, lookAndFeel->changeCounter);
    EXPECT_EQ (component.colourChanges, colourChanges);

    // Moves the counter while the pointer stays the same, which is the case the framework's own
    // check would miss.
    manager.updateThemeColours (true);
    manager.setLookAndFeel (&component, lookAndFeel, 2, lookAndFeel->changeCounter);
    EXPECT_EQ (component.colourChanges, colourChanges + 1);
    EXPECT_EQ ((int) component.getProperties()[PluginLookAndFeelManager::counterProperty], lookAndFeel->changeCounter);

    // Null components and menus are ignored; a component without a key reads the default.
    manager.setLookAndFeel (nullptr, lookAndFeel, 2, 0);
    manager.applyLookAndFeel (nullptr);
    manager.setComponentLookAndFeel (nullptr, lookAndFeel);
    juce::Component plain;
    // The second argument is the fallback key: 7 comes back because the component has no such
    // property, and 5 below because there is no component at all.
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (&plain, 7), 7);
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (nullptr, 5), 5);
    component.setLookAndFeel (nullptr);
}

TEST (LookAndFeelTheme, ShadingRoutinesMoveTowardsTheSchemesBackgroundOrAwayFromIt)
{
    Theme theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);
    const juce::Colour c (120, 80, 40);

    for (const auto dark : { false, true })
    {
        theme.manager.updateThemeColours (dark);
        // Read after the update and from the look-and-feel, because the direction of the shading
        // depends on the scheme it ended up with and not on the flag alone.
        const auto light = lookAndFeel->lightScheme;
        // For (120, 80, 40) at full amount the light scheme gives (177, 154, 131) and the dark one
        // (70, 47, 23). A smaller brightness factor would leave the colour nearer to where it
        // started.
        EXPECT_EQ (lookAndFeel->towardBackground (c, 1.0f), light ? c.brighter (0.74f) : c.darker (0.7f)) << dark;
        // The opposite direction with its own factors: (81, 54, 27) in the light scheme and (167,
        // 142, 116) in the dark one.
        EXPECT_EQ (lookAndFeel->towardContrast (c, 1.0f), light ? c.darker (0.48f) : c.brighter (0.55f)) << dark;
    }
}

TEST (LookAndFeelTheme, TexturesRenderOnceForAPathAndShowOnlyInDarkThemes)
{
    Theme theme;
    auto& manager = theme.manager;
    // A solid source makes the check independent of scaling: however the 4 by 4 image is brought
    // to 8 by 8, the sampled pixel stays red.
    juce::Image red (juce::Image::RGB, 4, 4, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);

    // The result tells whether the texture was rendered. The identical second call returns false
    // because the rendered one is still valid.
    EXPECT_TRUE (manager.setTexture (0, {}, 8, 8, png.getData(), png.getDataSize()));
    EXPECT_FALSE (manager.setTexture (0, {}, 8, 8, png.getData(), png.getDataSize()));
    EXPECT_FALSE (manager.hasContextTextures());

    const auto fillAt = [&manager] (bool dark)
    {
        // The scheme is switched before the fill, with no texture set again in between, so the one
        // rendered texture serves both schemes and is merely left out in the light one.
        manager.updateThemeColours (dark);
        juce::Image canvas (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (canvas);
        PluginLookAndFeel::fillTexture (manager, g, { 0.0f, 0.0f, 8.0f, 8.0f }, false, 0,
                                        PluginLookAndFeel::textureRectangle, 1.0f, false);
        return canvas.getPixelAt (1, 1);
    };

    EXPECT_TRUE (fillAt (false).isTransparent());
    EXPECT_TRUE (sameColour (fillAt (true), juce::Colours::red));

    // Invalidation forces the next set to render again.
    manager.invalidateTextures();
    // The same arguments as the call that returned false above, so the true result can come from
    // the invalidation alone.
    EXPECT_TRUE (manager.setTexture (0, {}, 8, 8, png.getData(), png.getDataSize()));
}

TEST (LookAndFeelTheme, DestroyingTheManagerClearsItsDefaultLookAndFeel)
{
    // Held by pointer so that the manager can be destroyed in the middle of the test.
    auto manager = std::make_unique<PluginLookAndFeelManager>();
    // The framework's default is global and does not own the object. Unless the manager withdraws
    // it on destruction, later components would use freed memory.
    juce::LookAndFeel::setDefaultLookAndFeel (manager->getLookAndFeel (3));
    manager = nullptr;
    EXPECT_EQ (dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

//==============================================================================
// Painted pixels where the drawing's colours and geometry are exact.

TEST (LookAndFeelPainting, PanelFrameHasItsBackgroundBandAndAccentStripe)
{
    // The defaults are light, so the background below is (248, 248, 248) and the accent (61, 104,
    // 130).
    Theme theme;
    auto& manager = theme.manager;
    juce::Image image (juce::Image::ARGB, 200, 120, true);
    {
        // The graphics context ends with this block, before any pixel is read, so all drawing has
        // reached the image.
        juce::Graphics g (image);
        manager.drawPanelFrame (g, image.getBounds());
    }

    const auto background = manager.getBackgroundColour();
    const auto accent = manager.themeColours[0];
    // Row 100 lies below the 66-pixel band and column 100 is right of the stripe, which leaves the
    // bare background.
    EXPECT_TRUE (sameColour (image.getPixelAt (100, 100), background));
    // The stripe is the accent at 0.72 over the background; for red that is 248 x 0.28 + 61 x
    // 0.72, about 113.
    EXPECT_TRUE (sameColour (image.getPixelAt (1, 100), background.overlaidWith (accent.withAlpha (0.72f))));
    // The band fades from alpha 0.085 at the top to 0.012 at 66 pixels. Row 65 is sampled at its
    // centre, 65.5, giving about 0.0126.
    const auto band = background.overlaidWith (accent.withAlpha (0.085f + (0.012f - 0.085f) * 65.5f / 66.0f));
    // A line at alpha 0.22 lies over the band in this row. Two blends in sequence each round,
    // hence the wider tolerance of 2.
    EXPECT_TRUE (sameColour (image.getPixelAt (100, 65), band.overlaidWith (accent.withAlpha (0.22f)), 2));
}

TEST (LookAndFeelPainting, SnappedRectanglesHaveWholeNumbersEverywhere)
{
    struct Case { juce::Rectangle<float> in, out; };
    // Position and size are rounded separately, not the edges. In the second case the bottom edge
    // is at 7.11 and would round to 7, but the height 7.51 becomes 8.
    const Case cases[] = {
        { { 1.4f, 2.6f, 3.5f, 0.49f }, { 1.0f, 3.0f, 4.0f, 0.0f } },
        { { -1.6f, -0.4f, 10.0f, 7.51f }, { -2.0f, 0.0f, 10.0f, 8.0f } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginLookAndFeelManager::snapToWholePixels (c.in), c.out) << c.in.toString();
}

namespace
{
    // Starts from a transparent image, so a pixel's alpha afterwards is the combined alpha of the
    // drawing itself.
    juce::Image paintedWith (const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, 80, 80, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    ::testing::AssertionResult alphaNear (const juce::Image& image, int x, int y, float expected)
    {
        const auto actual = image.getPixelAt (x, y).getAlpha();

        // Alpha is compared on the 0 to 255 scale with a margin of 2: an expected 0.8 is 204 and
        // accepts 202 to 206.
        if (std::abs (actual - juce::roundToInt (expected * 255.0f)) <= 2)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "alpha at (" << x << ", " << y << ") is " << actual << ", expected "
                                             << expected * 255.0f;
    }
}

TEST (LookAndFeelPainting, LayeredShadowFadesOutwardsFromTheMovedRectangle)
{
    using Manager = PluginLookAndFeelManager;
    // Covers 20 to 50 both ways. With the offset below, the shadow's core covers 24 to 54 across
    // and 22 to 52 down, which decides the sample points.
    const juce::Rectangle<float> rect (20.0f, 20.0f, 30.0f, 30.0f);
    const juce::Point<float> offset (4.0f, 2.0f);

    // One layer: the moved rectangle alone, at 0.8 of the colour's alpha.
    const auto single = paintedWith ([&] (auto& g) { Manager::drawLayeredShadow (g, juce::Colours::black, 1, rect, 0.0f, offset, 6.0f); });
    EXPECT_TRUE (alphaNear (single, 40, 40, 0.8f));
    EXPECT_TRUE (alphaNear (single, 22, 40, 0.0f));   // left of the moved rectangle
    EXPECT_TRUE (alphaNear (single, 52, 40, 0.8f));   // inside only because of the offset

    // Three layers over a spread of 8: grown by 8 (alpha 0), by 4 (0.8 x 0.25) and the rectangle (0.8).
    const auto layered = paintedWith ([&] (auto& g) { Manager::drawLayeredShadow (g, juce::Colours::black, 3, rect, 0.0f, offset, 8.0f); });
    // The layers cover each other: 0.2 under 0.8 leaves 0.8 x 0.2 = 0.16 uncovered, so the alpha
    // is 0.84.
    EXPECT_TRUE (alphaNear (layered, 40, 40, 1.0f - (1.0f - 0.2f) * (1.0f - 0.8f)));
    // The middle layer reaches up to 22 - 4 = 18 and the core begins at 22, so row 19 shows the
    // middle layer by itself. Row 15 below lies above 18 but inside the outermost layer, which
    // begins at 14.
    EXPECT_TRUE (alphaNear (layered, 40, 19, 0.2f));   // within the middle layer above the rectangle
    EXPECT_TRUE (alphaNear (layered, 40, 15, 0.0f));   // only the outermost, invisible layer

    // Inputs that must draw nothing. Zero spread is refused for several layers, and the negative
    // height is tried with one layer to show that the area check holds there too.
    struct Nothing { const char* what; int layers; juce::Rectangle<float> area; float spread; };
    const Nothing nothing[] = {
        { "no layers", 0, rect, 8.0f },
        { "no spread", 3, rect, 0.0f },
        { "no width", 3, rect.withWidth (0.0f), 8.0f },
        { "negative height", 1, rect.withHeight (-5.0f), 8.0f },
    };

    for (const auto& c : nothing)
        EXPECT_TRUE (isBlank (paintedWith ([&] (auto& g)
                                           { Manager::drawLayeredShadow (g, juce::Colours::black, c.layers, c.area, 2.0f, offset, c.spread); })))
            << c.what;
}

TEST (LookAndFeelPainting, InnerPathShadowStaysInsideThePathAndFollowsTheOffset)
{
    using Manager = PluginLookAndFeelManager;
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 50.0f, 50.0f);
    // A half-transparent colour shows that the layer's strength multiplies the colour's alpha and
    // does not replace it.
    const auto half = juce::Colours::black.withAlpha (0.5f);

    // One layer: a 10-px stroke (5 x width) at 0.22 of the colour's alpha, clipped to the path.
    const auto one = paintedWith ([&] (auto& g) { Manager::drawInnerPathShadow (g, square, half, 1, 2.0f, {}); });
    // The stroke is centred on the edge at x = 10 and covers 5 to 15. Clipping removes the outer
    // half, so x = 12 is shaded while x = 7 is not.
    EXPECT_TRUE (alphaNear (one, 12, 35, 0.22f * 0.5f));
    EXPECT_TRUE (alphaNear (one, 35, 35, 0.0f));   // beyond the stroke
    EXPECT_TRUE (alphaNear (one, 7, 35, 0.0f));    // outside the path

    // Two layers: the wide faint stroke (0.06) and a 1-px one (0.28) on the edge itself.
    const auto two = paintedWith ([&] (auto& g) { Manager::drawInnerPathShadow (g, square, juce::Colours::black, 2, 2.0f, {}); });
    // At x = 13 the narrow stroke around x = 10 has already ended, so the wide one is measured
    // alone.
    EXPECT_TRUE (alphaNear (two, 13, 35, 0.06f));

    // Moved 10 px right: the left edge's stroke now lies around x = 20.
    const auto moved = paintedWith ([&] (auto& g) { Manager::drawInnerPathShadow (g, square, juce::Colours::black, 1, 2.0f, { 10.0f, 0.0f }); });
    // The moved stroke covers 15 to 25, so the strip just inside the path's own left edge stays
    // clear.
    EXPECT_TRUE (alphaNear (moved, 12, 35, 0.0f));
    EXPECT_TRUE (alphaNear (moved, 22, 35, 0.22f));

    EXPECT_TRUE (isBlank (paintedWith ([&] (auto& g) { Manager::drawInnerPathShadow (g, square, juce::Colours::black, 0, 2.0f, {}); })));
    EXPECT_TRUE (isBlank (paintedWith ([&] (auto& g) { Manager::drawInnerPathShadow (g, square, juce::Colours::black, 3, 0.0f, {}); })));
}

TEST (LookAndFeelPainting, ButtonBodiesFollowTheSchemeAndTheThemedProperty)
{
    Theme theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);
    juce::TextButton button;
    button.setSize (100, 24);
    // Paints anew on each call, so the sample reflects the button's state and the scheme at that
    // moment.
    const auto centre = [&] { return paint (button, *lookAndFeel).getPixelAt (50, 2); };

    struct Case
    {
        const char* what;
        bool dark, themed, on;
        // A function and not a colour, because the look-and-feel's colours are not final until the
        // case has set its scheme.
        std::function<juce::Colour()> expected;
    };

    const Case cases[] = {
        // The light body is the field colour, with or without "themed".
        { "light plain", false, false, false, [&] { return lookAndFeel->fieldColour; } },
        { "light themed", false, true, false, [&] { return lookAndFeel->fieldColour; } },
        { "light themed on", false, true, true,
          [&] { return lookAndFeel->selectedFieldColour.interpolatedWith (lookAndFeel->focusColour, 0.035f); } },
    };

    for (const auto& c : cases)
    {
        theme.manager.updateThemeColours (c.dark);
        button.getProperties().set (PluginLookAndFeel::themedProperty, c.themed);
        button.setClickingTogglesState (c.on);
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_TRUE (sameColour (centre(), c.expected())) << c.what;
    }

    // In the dark scheme a button without "themed" is the framework's own.
    theme.manager.updateThemeColours (true);
    // Undoes the toggled state that the last case left on the button.
    button.setClickingTogglesState (false);
    button.setToggleState (false, juce::dontSendNotification);
    button.getProperties().set (PluginLookAndFeel::themedProperty, false);
    // Built from the same colour scheme and button colour, so a difference in the pixels could
    // come only from the drawing code. It is destroyed before the button, which is fine because
    // painting removes it from the button again.
    juce::LookAndFeel_V4 framework (lookAndFeel->getCurrentColourScheme());
    framework.setColour (juce::TextButton::buttonColourId, lookAndFeel->findColour (juce::TextButton::buttonColourId));
    const auto ours = paint (button, *lookAndFeel), theirs = paint (button, framework);
    EXPECT_TRUE (sameColour (ours.getPixelAt (50, 3), theirs.getPixelAt (50, 3)));
}

TEST (LookAndFeelPainting, TickBoxSitsAtItsFixedPlaceAndFillsWithTheAccentWhenTicked)
{
    Theme theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);
    juce::ToggleButton toggle ("Tick");
    toggle.setSize (120, 24);

    // A 24-pixel toggle has its 15-pixel box at (6, 4); no body in the light scheme while idle.
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto ticked = paint (toggle, *lookAndFeel);
    // The box covers 6 to 20 across and 4 to 18 down. The sample sits near its lower right corner,
    // away from the tick's stroke, and so shows the fill.
    EXPECT_TRUE (sameColour (ticked.getPixelAt (18, 16), lookAndFeel->accentColour.darker (0.08f)));
    EXPECT_TRUE (ticked.getPixelAt (3, 12).isTransparent());
    EXPECT_TRUE (ticked.getPixelAt (24, 12).isTransparent());

    toggle.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (sameColour (paint (toggle, *lookAndFeel).getPixelAt (18, 16), lookAndFeel->fieldColour));
}

TEST (LookAndFeelPainting, CaptionlessGroupsAreDividerLinesByTheirShape)
{
    Theme theme;
    auto* lookAndFeel = theme.manager.getLookAndFeel (1);
    // An opaque background lets the faint line be compared as a finished colour, and leaves
    // untouched pixels exactly white.
    const auto paper = juce::Colours::white;
    const auto line = paper.overlaidWith (lookAndFeel->textColour.withAlpha (0.1f));

    struct Case
    {
        int width, height;
        juce::Point<int> onLine, offLine;
    };

    const Case cases[] = {
        { 30, 200, { 15, 100 }, { 10, 100 } },   // tall and narrow: vertical line in the middle
        { 200, 30, { 100, 15 }, { 100, 10 } },   // low: horizontal line in the middle
    };

    for (const auto& c : cases)
    {
        juce::GroupComponent group;
        group.setSize (c.width, c.height);
        const auto image = paint (group, *lookAndFeel, paper);
        EXPECT_TRUE (sameColour (image.getPixelAt (c.onLine.x, c.onLine.y), line)) << c.width;
        EXPECT_EQ (image.getPixelAt (c.offLine.x, c.offLine.y), paper) << c.width;
    }

    // Neither narrow nor low, so there is no direction for a divider and the group must draw
    // nothing at all.
    juce::GroupComponent square;
    square.setSize (200, 200);
    const auto image = paint (square, *lookAndFeel, paper);

    // ASSERT ends the test at the first wrong pixel; EXPECT could report up to 40,000 failures.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), paper) << x << "," << y;
}

TEST (LookAndFeelPainting, EveryWidgetPaintsInEveryStyleAndScheme)
{
    // Every drawer runs over its widgets in both schemes and all four styles, in every state the
    // widgets can show without a window; painting must leave marks and never fail.
    Theme theme;
    juce::TextButton plain ("Plain"), sub ("Sub"), segment ("Seg"), indicator ("bypass"), combo ("Combo");
    // These properties select drawing variants of otherwise ordinary buttons and labels, so they
    // must be set before painting.
    sub.getProperties().set ("subpage", true);
    segment.getProperties().set ("segmented", true);
    segment.setClickingTogglesState (true);
    segment.setToggleState (true, juce::dontSendNotification);
    indicator.getProperties().set ("levelerContourMode", true);
    combo.getProperties().set ("comboBoxLike", true);
    juce::ToggleButton toggle ("Toggle");
    juce::TextEditor editor;
    editor.setText ("text");
    juce::Label label ("l", "Label"), multi ("m", "one\ntwo");
    multi.getProperties().set ("multiline", true);
    juce::ComboBox box;
    box.addItem ("First", 1);
    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight), rotary (juce::Slider::Rotary, juce::Slider::TextBoxBelow),
        twoValue (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    rotary.setRange (-12.0, 12.0);
    juce::GroupComponent group ("g", "Mix");
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtTop);
    // The last argument hands the new component over to the tabs, which delete it.
    tabs.addTab ("One", juce::Colours::transparentBlack, new juce::Component(), true);
    tabs.addTab ("Two", juce::Colours::transparentBlack, new juce::Component(), true);

    std::vector<juce::Component*> widgets { &plain, &sub, &segment, &indicator, &combo, &toggle, &editor, &label, &multi,
                                            &box, &linear, &rotary, &twoValue, &group, &tabs };

    for (auto* widget : widgets)
    {
        // Without this property a button in the dark scheme would be drawn by the framework, and
        // the test would pass without running the themed drawer.
        widget->getProperties().set (PluginLookAndFeel::themedProperty, true);
        widget->setSize (160, 60);
    }

    for (const auto dark : { false, true })
    {
        theme.manager.updateThemeColours (dark);

        for (int style = 0; style < PluginLookAndFeelManager::styleCount; ++style)
        {
            for (auto* widget : widgets)
            {
                auto* lookAndFeel = theme.manager.getLookAndFeel (style);
                widget->setLookAndFeel (lookAndFeel);
                // Lays out the widget's inner parts again under the look-and-feel just set, since
                // the size itself does not change between passes.
                widget->resized();
                const auto image = paint (*widget, *lookAndFeel);
                auto marked = false;

                // Both loop conditions watch the flag, so the search ends at the first visible
                // pixel. The image starts out transparent, so that pixel must come from the
                // widget.
                for (int y = 0; y < image.getHeight() && ! marked; ++y)
                    for (int x = 0; x < image.getWidth() && ! marked; ++x)
                        marked = ! image.getPixelAt (x, y).isTransparent();

                EXPECT_TRUE (marked) << widget->getName() << " style " << style << " dark " << dark;
            }
        }
    }

    for (auto* widget : widgets)
        widget->setLookAndFeel (nullptr);
}
