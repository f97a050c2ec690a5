/*
 * Keeps the theme colours in step with the parameters and shares them out through look-and-feel
 * objects made on demand, one per style index. Colours come in as four base colours and a dark
 * flag, become the theme colours in deriveThemeColours, and are then pushed into the
 * look-and-feels already made. Components remember their style and the last change counter in
 * their property sets, which lets setLookAndFeel tell a recoloured object from an unchanged one.
 * Beside this it holds textures under a lock, with one software image per slot and a further copy
 * per OpenGL context, caches fonts by height, and builds alert windows. A process-wide list of
 * managers lets the framework's default pass on when its owner is destroyed.
 */
#include "PluginLookAndFeelManager.h"

namespace
{
    // Reads three neighbouring slots as red, green and blue; the result is opaque, since no alpha
    // is stored. Values wrap rather than clamp: 255.9 gives 255, but 256 gives 0.
    juce::Colour colourFromParams (const PluginParams& params, int firstSlot)
    {
        // Each stored value is truncated; its low eight bits are the channel.
        const auto channel = [&params] (int slot) { return (juce::uint8) (((int) params.getFloat (slot)) & 0xff); };
        return juce::Colour (channel (firstSlot), channel (firstSlot + 1), channel (firstSlot + 2));
    }

    // Saturation and lightness of the four theme colours in a derived dark theme.
    constexpr float darkSaturation[4] = { 0.6872038f, 0.01748276f, 0.2129032f, 0.1081081f };
    // Both tables share the index of the theme colours. Entry 1 is the background, and its 0.105
    // lies below the 0.5 limit in deriveThemeColours, so a derived theme taken as the new base is
    // not derived a second time.
    constexpr float darkLightness[4] = { 0.54f, 0.105f, 0.64f, 0.68f };

    // Text already in a TextEditor keeps the colour it was inserted with, so a new look-and-feel
    // alone would leave it in the old one. The walk is recursive because the editors may sit at
    // any depth below the window.
    void recolourAlertText (juce::Component& component)
    {
        // The last argument is false so that the colour is not fixed on the editor itself; a fixed
        // colour would win over the look-and-feel in findColour at the next theme change.
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
            editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId, false), false);

        for (auto* child : component.getChildren())
            recolourAlertText (*child);
    }

    void recolourIfAlert (juce::Component& component)
    {
        // Other components are left alone, so editors with text in several colours outside alerts
        // keep them.
        if (dynamic_cast<juce::AlertWindow*> (&component) != nullptr)
            recolourAlertText (component);
    }

    /** Every manager alive in this process, oldest first: the framework's default look-and-feel
        passes between them. Several plug-in instances may be made on a host's threads. */
    struct LiveManagers
    {
        // Held while the list is changed or walked.
        std::mutex lock;
        std::vector<PluginLookAndFeelManager*> managers;
    };

    LiveManagers& liveManagers()
    {
        // Built on first use, which C++ makes thread-safe, so the list exists before the first
        // manager registers whatever the order of static initialisation.
        static LiveManagers live;
        return live;
    }
}

PluginLookAndFeelManager::PluginLookAndFeelManager()
{
    auto& live = liveManagers();
    const std::lock_guard<std::mutex> guard (live.lock);
    live.managers.push_back (this);
}

PluginLookAndFeelManager::~PluginLookAndFeelManager()
{
    // Becomes the first look-and-feel found in the oldest remaining manager that has one. It stays
    // null if there is none, and setting a null default returns the framework to its own.
    PluginLookAndFeel* successor = nullptr;

    {
        auto& live = liveManagers();
        const std::lock_guard<std::mutex> guard (live.lock);
        // Has to come before the search, or this manager could pick one of its own objects, which
        // are about to be destroyed.
        live.managers.erase (std::remove (live.managers.begin(), live.managers.end(), this), live.managers.end());

        for (auto* other : live.managers)
            for (auto& lookAndFeel : other->lookAndFeels)
                if (successor == nullptr && lookAndFeel != nullptr)
                    successor = lookAndFeel.get();
    }

    // A manager that never made a look-and-feel (a command-line run) leaves the framework's default
    // alone: asking for it would open the display now, and a display failing at that moment ends
    // the process with 1.
    const bool anyMade = std::any_of (lookAndFeels.begin(), lookAndFeels.end(), [] (const auto& made) { return made != nullptr; });

    if (anyMade)
    {
        auto& current = juce::LookAndFeel::getDefaultLookAndFeel();

        // Compared by address, so a default that belongs to another manager is left in place. This
        // must run before the slots are cleared below, or the framework would be left with a
        // pointer to a deleted object.
        for (auto& lookAndFeel : lookAndFeels)
            if (lookAndFeel.get() == &current)
                juce::LookAndFeel::setDefaultLookAndFeel (successor);
    }

    for (auto& lookAndFeel : lookAndFeels)
        lookAndFeel = nullptr;
}

//==============================================================================
int PluginLookAndFeelManager::colourIndexFor (int styleIndex) noexcept
{
    // Unknown indices fall back to the background entry, 1. This differs from the clamp in
    // getLookAndFeel: index 7 takes colour 1 here but slot 3 there.
    return (styleIndex == 0 || styleIndex == 2 || styleIndex == 3) ? styleIndex : 1;
}

// The manager keeps ownership; callers get a plain pointer that is valid until the manager is
// destroyed.
PluginLookAndFeel* PluginLookAndFeelManager::getLookAndFeel (int styleIndex)
{
    jassert (styleIndex >= 0 && styleIndex < styleCount);
    auto& slot = lookAndFeels[(size_t) juce::jlimit (0, styleCount - 1, styleIndex)];

    if (slot == nullptr)
    {
        slot = std::make_unique<PluginLookAndFeel> (*this, styleIndex);
        // updateThemeColours reaches only objects that exist, so one made later has to take the
        // current colours here.
        slot->applyThemeColours();
    }

    return slot.get();
}

// Recolours in place, so pointers held by components stay valid. A first call for a style applies
// the colours twice, once on creation and once here, which raises changeCounter twice; only a
// difference in the counter matters to setLookAndFeel.
PluginLookAndFeel* PluginLookAndFeelManager::rebuildLookAndFeel (int styleIndex)
{
    auto* lookAndFeel = getLookAndFeel (styleIndex);
    lookAndFeel->applyThemeColours();
    return lookAndFeel;
}

void PluginLookAndFeelManager::adoptAsFrameworkDefault (int styleIndex)
{
    // The first manager to get here wins. While a look-and-feel of this type from whichever
    // manager is the default, a later call changes nothing and styleIndex is not used.
    if (dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
        return;

    juce::LookAndFeel::setDefaultLookAndFeel (getLookAndFeel (styleIndex));
    // Faces the framework's own default resolved before keep their place in its cache otherwise.
    juce::Typeface::clearTypefaceCache();
}

// All four derived colours share the hue of base colour 0 and keep their own alpha; saturation and
// lightness come from the tables. With a white background (lightness 1.0) and the dark flag set,
// the background becomes lightness 0.105, while a background of lightness 0.2 returns the base
// colours untouched. A grey base colour 0 reports hue 0, so the derived set leans to red.
std::array<juce::Colour, 4> PluginLookAndFeelManager::deriveThemeColours (bool darkTheme) const
{
    // A dark flag over a background that is already dark keeps the configured colours.
    if (! darkTheme || baseColours[1].getLightness() < 0.5f)
        return baseColours;

    std::array<juce::Colour, 4> derived;
    const auto hue = baseColours[0].getHue();

    for (size_t i = 0; i < derived.size(); ++i)
        derived[i] = juce::Colour::fromHSL (hue, darkSaturation[i], darkLightness[i], baseColours[i].getFloatAlpha());

    return derived;
}

// The common end of the colour setters. The base colours are not touched, so clearing the dark
// flag later brings the configured theme back. themeChanges rises on each call, even if the
// colours come out the same.
void PluginLookAndFeelManager::updateThemeColours (bool darkTheme)
{
    dark = darkTheme;
    ++themeChanges;
    // Must be set before the loop, because applyThemeColours takes its colours from this manager.
    themeColours = deriveThemeColours (darkTheme);

    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->applyThemeColours();
}

void PluginLookAndFeelManager::setColourScheme (const PluginParams& params, bool darkTheme)
{
    // Each colour takes three slots, so colour 2 is read from firstColourSlot + 6, + 7 and + 8.
    for (int i = 0; i < 4; ++i)
        baseColours[(size_t) i] = colourFromParams (params, firstColourSlot + 3 * i);

    updateThemeColours (darkTheme);
}

// Does the work of setColourScheme for colours given directly; no parameter is written.
void PluginLookAndFeelManager::setBaseColours (const std::array<juce::Colour, 4>& colours, bool darkTheme)
{
    baseColours = colours;
    updateThemeColours (darkTheme);
}

// Makes the theme on show the new configured one. After a derived dark theme is stored, the base
// background is dark too, so switching the dark flag off no longer returns to the earlier light
// colours.
void PluginLookAndFeelManager::storeColoursToParams (PluginParams& params)
{
    baseColours = themeColours;

    // The theme colours stay as they are, but getBaseColour now answers differently, so the
    // look-and-feels take their colours again and their counters rise.
    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->applyThemeColours();

    // Alpha is not written, so colours read back through colourFromParams are opaque.
    for (int i = 0; i < 4; ++i)
    {
        const auto colour = themeColours[(size_t) i];
        params.setFloat (firstColourSlot + 3 * i, (float) colour.getRed(), false);
        params.setFloat (firstColourSlot + 3 * i + 1, (float) colour.getGreen(), false);
        params.setFloat (firstColourSlot + 3 * i + 2, (float) colour.getBlue(), false);
    }
}

void PluginLookAndFeelManager::refreshFromParams (const PluginParams& params)
{
    setColourScheme (params, params.getPreferDark());
}

// A change to one channel reloads all four colours, so setting red, green and blue one after
// another runs three full theme updates, the first two with a partly changed colour.
void PluginLookAndFeelManager::floatParameterChanged (const PluginParams& params, int index)
{
    if (index >= firstColourSlot && index <= lastColourSlot)
        setColourScheme (params, params.getPreferDark());
}

// Only the dark flag changes here; the base colours are derived again without reading the
// parameters.
void PluginLookAndFeelManager::choiceParameterChanged (int index, bool value)
{
    if (index == appearanceSlot)
        updateThemeColours (value);
}

juce::Colour PluginLookAndFeelManager::getThemeColour (ThemeColour colour) const
{
    return themeColours[(size_t) colour];
}

juce::Colour PluginLookAndFeelManager::getStyleColour (int styleIndex) const
{
    return themeColours[(size_t) colourIndexFor (styleIndex)];
}

// The configured colour, which differs from getStyleColour while a derived dark theme is on show.
juce::Colour PluginLookAndFeelManager::getBaseColour (int styleIndex) const
{
    return baseColours[(size_t) colourIndexFor (styleIndex)];
}

// Answers for the dark theme whatever the current mode is, without changing any state. If the base
// background is already dark, this is the base colour.
juce::Colour PluginLookAndFeelManager::getDarkThemeColour (int styleIndex) const
{
    return deriveThemeColours (true)[(size_t) colourIndexFor (styleIndex)];
}

// A light background is moved halfway to white: a channel of 230 becomes 242. A dark one is
// returned as it is.
juce::Colour PluginLookAndFeelManager::getBackgroundColour() const
{
    const auto normal = themeColours[1];
    return normal.getBrightness() < 0.5f ? normal : normal.brighter (1.0f);
}

//==============================================================================
void PluginLookAndFeelManager::applyLookAndFeel (juce::Component* component)
{
    if (component == nullptr)
        return;

    // The style stored on the component wins; one without a stored key gets style 1.
    const auto key = getLookAndFeelKey (component, 1);
    auto* lookAndFeel = getLookAndFeel (key);
    auto& properties = component->getProperties();
    properties.set (keyProperty, key);
    // Recording the counter keeps a later setLookAndFeel with the same object and counter from
    // announcing the change again.
    properties.set (counterProperty, lookAndFeel->changeCounter);

    // The same object may carry new colours: tell the component tree all the same.
    if (&component->getLookAndFeel() == lookAndFeel)
        component->sendLookAndFeelChange();
    else
        component->setLookAndFeel (lookAndFeel);

    // Runs after the look-and-feel is in place, since recolourAlertText looks the colour up
    // through it.
    recolourIfAlert (*component);
}

// Can be called repeatedly at little cost: with the same object and counter a component is not
// told again. A null lookAndFeel takes the else branch and puts the component back to inheriting
// from its parent.
void PluginLookAndFeelManager::setLookAndFeel (juce::Component* component, PluginLookAndFeel* lookAndFeel,
                                               int styleIndex, int changeCounter)
{
    if (component == nullptr)
        return;

    auto& properties = component->getProperties();

    // getLookAndFeel also finds an inherited object, so a child whose parent already uses this one
    // keeps inheriting it, and its style key is not written.
    if (&component->getLookAndFeel() == lookAndFeel)
    {
        // The object is recoloured in place, so its address says nothing about new colours; the
        // counter does. A component without a stored counter counts as 0.
        if ((int) properties.getWithDefault (counterProperty, 0) != changeCounter)
        {
            properties.set (counterProperty, changeCounter);
            component->colourChanged();
        }
    }
    else
    {
        // Stored before the switch because setLookAndFeel calls the component's change handlers
        // straight away, and these then see the new values.
        properties.set (keyProperty, styleIndex);
        properties.set (counterProperty, changeCounter);
        component->setLookAndFeel (lookAndFeel);
    }

    recolourIfAlert (*component);
}

void PluginLookAndFeelManager::setComponentLookAndFeel (juce::PopupMenu* menu, PluginLookAndFeel* lookAndFeel)
{
    // A PopupMenu is not a component and has no property set, so no key or counter is recorded for
    // it.
    if (menu != nullptr)
        menu->setLookAndFeel (lookAndFeel);
}

// The stored value is returned without a range check; getLookAndFeel clamps it when it picks a
// slot.
int PluginLookAndFeelManager::getLookAndFeelKey (juce::Component* component, int defaultKey)
{
    if (component == nullptr || ! component->getProperties().contains (keyProperty))
        return defaultKey;

    return (int) component->getProperties()[keyProperty];
}

void PluginLookAndFeelManager::drawPanelFrame (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto accent = themeColours[0];
    const auto x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(),
               h = (float) area.getHeight();

    g.setColour (getBackgroundColour());
    g.fillRect (area);

    // The tinted header is at most 66 high and shrinks with the panel: at a height of 40 the band
    // is 40, and the line below is drawn at y + 39, still inside the area.
    const auto band = juce::jmin (h, 66.0f);
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.085f), x, y, accent.withAlpha (0.012f), x, y + band,
                                             false));
    g.fillRect (juce::Rectangle<float> (x, y, w, band));

    // Starts 3 to the right so that it does not show through the translucent accent bar drawn down
    // the left edge.
    g.setColour (accent.withAlpha (0.22f));
    g.fillRect (juce::Rectangle<float> (x + 3.0f, y + band - 1.0f, w - 3.0f, 1.0f));
    g.setColour (accent.withAlpha (0.72f));
    g.fillRect (juce::Rectangle<float> (x, y, 3.0f, h));
}

// Position and size are rounded separately, so the right edge can differ from its own rounded
// value: x 0.4 with width 10.4 gives 0 and 10, though the edge at 10.8 would round to 11. Equal
// sizes therefore stay equal wherever they are placed.
juce::Rectangle<float> PluginLookAndFeelManager::snapToWholePixels (juce::Rectangle<float> rect)
{
    return { std::round (rect.getX()), std::round (rect.getY()), std::round (rect.getWidth()),
             std::round (rect.getHeight()) };
}

// Imitates a blur with stacked rounded rectangles that grow by up to spread while their alpha
// falls with the square of the distance. With 4 layers the alpha factors from inside to outside
// are 1, 0.44, 0.11 and 0. An empty rectangle, no layers or no spread draws nothing.
void PluginLookAndFeelManager::drawLayeredShadow (juce::Graphics& g, juce::Colour colour, int layers,
                                                  juce::Rectangle<float> rect, float cornerSize,
                                                  juce::Point<float> offset, float spread)
{
    if (rect.getWidth() <= 0.0f || rect.getHeight() <= 0.0f || layers < 1 || spread <= 0.0f)
        return;

    const auto shadow = colour.withMultipliedAlpha (0.8f);
    const auto alpha = shadow.getFloatAlpha();

    // Handled apart because last would be 0 and the division for t would fail; the single layer is
    // not grown.
    if (layers == 1)
    {
        g.setColour (shadow);
        g.fillRoundedRectangle (rect + offset, cornerSize);
        return;
    }

    // Outermost (faintest) first, so the denser inner layers cover it.
    const auto last = layers - 1;

    for (int i = last; i >= 0; --i)
    {
        const auto t = (float) i / (float) last;
        const auto grow = spread * t;
        const auto layer = juce::Rectangle<float> (rect.getX() - grow, rect.getY() - grow,
                                                   juce::jmax (0.0f, rect.getWidth() + 2.0f * grow),
                                                   juce::jmax (0.0f, rect.getHeight() + 2.0f * grow));
        g.setColour (shadow.withAlpha (alpha * (1.0f - t) * (1.0f - t)));
        // The corner radius grows with the rectangle, which keeps the outlines of the layers
        // parallel.
        g.fillRoundedRectangle (layer + offset, cornerSize + grow);
    }
}

// Strokes the outline several times while clipped to the path, so only the part of each stroke
// that falls inside is seen. The strokes get narrower and stronger, and their overlap is darkest
// at the edge.
void PluginLookAndFeelManager::drawInnerPathShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                                                    int layers, float width, juce::Point<float> offset)
{
    if (width <= 0.0f || layers <= 0)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (path);

    // Only the strokes are shifted; the clip keeps the original outline, so the shadow becomes
    // deeper on one side and thinner on the other.
    auto shifted = path;

    if (! offset.isOrigin())
        shifted.applyTransform (juce::AffineTransform::translation (offset));

    const auto alpha = colour.getFloatAlpha();
    const auto baseWidth = juce::jmax (5.0f * width, 1.0f);
    const auto stroke = [&] (float strokeWidth, float strokeAlpha)
    {
        g.setColour (colour.withAlpha (strokeAlpha));
        g.strokePath (shifted, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    };

    // One layer would make the divisor layers - 1 zero.
    if (layers == 1)
    {
        stroke (baseWidth, 0.22f * alpha);
        return;
    }

    for (int i = 0; i < layers; ++i)
    {
        // With width 2 and 3 layers, the stroke widths are 10, 5.5 and 1, and the alpha factors
        // 0.06, 0.17 and 0.28.
        const auto u = (float) i / (float) (layers - 1);
        stroke (baseWidth + (1.0f - baseWidth) * u, (0.06f + 0.22f * u) * alpha);
    }
}

//==============================================================================
namespace
{
    // The file has priority, then the embedded data. If neither can be read, the target keeps its
    // cleared content: black for an RGB image, transparent for an ARGB one.
    void renderTexture (juce::Image& target, const juce::String& path, const void* data, size_t size)
    {
        juce::Graphics g (target);
        const auto fromFile = path.isNotEmpty() ? juce::ImageFileFormat::loadFrom (juce::File (path)) : juce::Image();

        if (fromFile.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // Keeps the picture's proportions and fills the whole target, cutting off what sticks
            // out.
            g.drawImage (fromFile, target.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        }
        else if (data != nullptr && size > 0)
        {
            const auto embedded = juce::ImageFileFormat::loadFrom (data, size);

            // Embedded pictures are not scaled: they are drawn at their own size from the top left
            // corner, and the rest is cropped or left cleared.
            if (embedded.isValid())
                g.drawImageAt (embedded, 0, 0);
        }
    }
}

// Brings the software image up to date and, if an OpenGL context is current on this thread, that
// context's copy as well. Returns true if either was drawn again. The lock is held during
// decoding, so readers of the slots wait for it.
bool PluginLookAndFeelManager::setTexture (int styleIndex, const juce::String& path, int width, int height,
                                           const void* data, size_t size)
{
    const std::lock_guard<std::mutex> lock (textureLock);
    auto& slot = textures[(size_t) juce::jlimit (0, styleCount - 1, styleIndex)];
    auto rendered = false;

    // Only the path is compared. A new size or new data under the same path has no effect until
    // invalidateTextures has replaced the key.
    if (path != slot.key || slot.image.isNull())
    {
        slot.image = juce::Image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), true,
                                  juce::SoftwareImageType());
        renderTexture (slot.image, path, data, size);
        slot.key = path;
        // Makes the copies of all contexts stale at once; each is redrawn when this method next
        // runs with its context current.
        ++slot.generation;
        rendered = true;
    }

    if (auto* context = juce::OpenGLContext::getCurrentContext())
    {
        auto& entry = slot.contextImages[context];

        if (entry.image.isNull() || entry.generation != slot.generation)
        {
            // Takes its size from the software image rather than the arguments, so both match even
            // when width and height have changed under the same path.
            entry.image = juce::Image (juce::Image::ARGB, slot.image.getWidth(), slot.image.getHeight(), true,
                                       juce::OpenGLImageType());
            renderTexture (entry.image, path, data, size);
            entry.generation = slot.generation;
            rendered = true;
        }
    }

    return rendered;
}

// Works in two ways. With a context current, only that context's copies are released, which has to
// happen while the context is active. Otherwise all slots are marked stale, and the old images
// stay usable until setTexture replaces them.
void PluginLookAndFeelManager::invalidateTextures()
{
    const std::lock_guard<std::mutex> lock (textureLock);

    if (auto* context = juce::OpenGLContext::getCurrentContext())
    {
        for (auto& slot : textures)
            slot.contextImages.erase (context);

        return;
    }

    for (auto& slot : textures)
    {
        // Not a real path, so the comparison in setTexture fails and the image is drawn again.
        slot.key = "<force>";
        ++slot.generation;
    }
}

// True only if all slots have an up-to-date copy for the current context; a single slot not yet
// set there gives false.
bool PluginLookAndFeelManager::hasContextTextures()
{
    auto* context = juce::OpenGLContext::getCurrentContext();

    if (context == nullptr)
        return false;

    const std::lock_guard<std::mutex> lock (textureLock);

    for (auto& slot : textures)
    {
        // Uses find because operator[] would add an empty entry for the context just by asking.
        const auto found = slot.contextImages.find (context);

        if (found == slot.contextImages.end() || ! found->second.image.isValid()
            || found->second.generation != slot.generation)
            return false;
    }

    return true;
}

//==============================================================================
juce::Font PluginLookAndFeelManager::cachedFont (std::map<int, std::unique_ptr<juce::Font>>& cache, float height,
                                                 juce::Font (*make) (float))
{
    // Heights that agree to a hundredth of a pixel share the font made for the first of them.
    auto& entry = cache[(int) (100.0f * height)];

    if (entry == nullptr)
        entry = std::make_unique<juce::Font> (make (height));

    // Returned by value, so a caller can change its font without altering the cached one.
    return *entry;
}

// Each kind of font has its own cache because the key holds only the height.
juce::Font PluginLookAndFeelManager::getFont (float height)
{
    return cachedFont (regularFonts, height, &makeRegularFont);
}

juce::Font PluginLookAndFeelManager::getFancyFont (float height)
{
    return cachedFont (fancyFonts, height, &makeFancyFont);
}

juce::Font PluginLookAndFeelManager::getSymbolicFont (float height)
{
    return cachedFont (symbolicFonts, height, &makeSymbolicFont);
}

//==============================================================================
std::unique_ptr<juce::AlertWindow> PluginLookAndFeelManager::createAlertWindow (
    int styleIndex, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
    const juce::String& firstButton, const juce::String& secondButton, juce::Component* associated)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, icon, associated);
    auto* lookAndFeel = getLookAndFeel (styleIndex);
    // Set before the buttons are added, because AlertWindow asks its look-and-feel for button
    // sizes while adding them.
    setLookAndFeel (window.get(), lookAndFeel, styleIndex, lookAndFeel->changeCounter);

    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    // With two buttons, Return gives 1 and Escape gives 0. A single button answers both keys and
    // gives 0, so the result cannot tell how a one-button window was closed.
    if (secondButton.isNotEmpty())
    {
        window->addButton (firstButton, 1, returnKey);
        window->addButton (secondButton, 0, escapeKey);
    }
    else
    {
        window->addButton (firstButton, 0, escapeKey, returnKey);
    }

    return window;
}

namespace
{
    /** Runs a callback with the modal result, then lets the window go (it deletes itself). */
    juce::ModalComponentManager::Callback* resultCallback (std::function<void (int)> onResult)
    {
        return juce::ModalCallbackFunction::create ([onResult = std::move (onResult)] (int result)
        {
            // Calling an empty std::function would throw, so a missing callback is skipped.
            if (onResult)
                onResult (result);
        });
    }
}

// Returns at once; onResult is called later, with true only for the first button. If secondButton
// is empty, the sole button gives 0 and onResult receives false.
void PluginLookAndFeelManager::showOkCancelAlert (int styleIndex, juce::MessageBoxIconType icon,
                                                  const juce::String& title, const juce::String& message,
                                                  const juce::String& firstButton, const juce::String& secondButton,
                                                  juce::Component* associated, std::function<void (bool)> onResult)
{
    auto window = createAlertWindow (styleIndex, icon, title, message, firstButton, secondButton, associated);
    // The last argument tells the framework to delete the window when it is dismissed, so the
    // unique_ptr has to give up ownership first.
    window.release()->enterModalState (true, resultCallback ([onResult = std::move (onResult)] (int result)
    {
        if (onResult)
            onResult (result != 0);
    }), true);
}

void PluginLookAndFeelManager::showMessageAlert (int styleIndex, juce::MessageBoxIconType icon,
                                                 const juce::String& title, const juce::String& message,
                                                 const juce::String& button, juce::Component* associated,
                                                 std::function<void()> onDismissed)
{
    auto window = createAlertWindow (styleIndex, icon, title, message, button, {}, associated);
    window.release()->enterModalState (true, resultCallback ([onDismissed = std::move (onDismissed)] (int)
    {
        // Called however the window was closed, as the result is ignored.
        if (onDismissed)
            onDismissed();
    }), true);
}

void PluginLookAndFeelManager::showMessageAlertAsync (int styleIndex, juce::MessageBoxIconType icon,
                                                      const juce::String& title, const juce::String& message,
                                                      const juce::String& button, juce::Component* associated)
{
    auto window = createAlertWindow (styleIndex, icon, title, message, button, {}, associated);
    window.release()->enterModalState (true, nullptr, true);
}
