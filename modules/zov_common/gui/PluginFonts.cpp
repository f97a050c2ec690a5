/*
 * Supplies the interface's fonts from embedded font bytes and measures text for sizing widgets.
 * The registered data source yields a file's bytes, typefaceOf turns them into a typeface, the
 * registered wrapper may replace it, and the makers set its height. Source and wrapper sit in two
 * process-wide atomics, so both have to be registered before the first font is made: the faces
 * kept in function statics are built once and do not follow a later registration. The width
 * helpers share one glyph-layout measurement and add a fixed margin for the widget's own
 * decoration.
 */
#include "PluginFonts.h"
#include "PluginFontDataTypeface.h"

namespace
{
    std::atomic<PluginFontDataSource>& fontDataSource()
    {
        // A static inside the function is constructed on the first call, so a registration made
        // from another file's static initialiser still finds it ready.
        static std::atomic<PluginFontDataSource> source { nullptr };
        return source;
    }

    std::atomic<PluginTypefaceWrapper>& typefaceWrapper()
    {
        static std::atomic<PluginTypefaceWrapper> wrapper { nullptr };
        return wrapper;
    }

    /** A new typeface from the embedded file of that original name. */
    juce::Typeface::Ptr typefaceOf (const char* fileName)
    {
        int size = 0;
        const auto source = fontDataSource().load();
        const auto* data = source != nullptr ? source (fileName, size) : nullptr;

        // A null pointer and a size of zero or less both count as an absent file; the caller then
        // gets a null typeface.
        if (data == nullptr || size <= 0)
        {
            jassertfalse; // the product registers its embedded fonts at start-up
            return {};
        }

        return PluginFontDataTypeface::make (data, (size_t) size);
    }

    juce::Font fontWithPointHeight (juce::Typeface::Ptr typeface, float pointHeight)
    {
        // A point height leaves the pixel size to the typeface's own metrics.
        return juce::Font (typeface).withPointHeight (pointHeight);
    }
}

void registerPluginFontData (PluginFontDataSource source)
{
    fontDataSource() = source;
}

void registerPluginTypefaceWrapper (PluginTypefaceWrapper wrapper)
{
    typefaceWrapper() = wrapper;
}

juce::Typeface::Ptr wrapPluginTypeface (juce::Typeface::Ptr typeface)
{
    const auto wrapper = typefaceWrapper().load();
    return wrapper != nullptr && typeface != nullptr ? wrapper (typeface) : typeface;
}

juce::Typeface::Ptr findEmbeddedTypeface (const juce::String& typefaceName)
{
    // Tested before the statics below are reached: built without a source they would be null, and
    // would stay null for the rest of the process.
    if (fontDataSource().load() == nullptr)
        return {};

    // Built once: the framework's typeface cache asks again whenever it drops a font, and a face
    // made from the embedded bytes costs a whole font file's parsing.
    static const juce::Typeface::Ptr text = typefaceOf (fancyFontFile), display = typefaceOf (displayFontFile),
                                     symbolic = typefaceOf (symbolicFontFile);

    // The statics hold the faces unwrapped and the wrapper is applied on each request, so a
    // wrapper registered later still takes effect here.
    if (text != nullptr && (typefaceName == text->getName() || typefaceName == juce::Font::getDefaultSansSerifFontName()))
        return wrapPluginTypeface (text);

    if (display != nullptr && typefaceName == display->getName())
        return wrapPluginTypeface (display);

    if (symbolic != nullptr && typefaceName == symbolic->getName())
        return symbolic;

    return {};
}

juce::Font makeRegularFont (float height)
{
    return fontWithPointHeight (wrapPluginTypeface (typefaceOf (regularFontFile)), height - 2.0f);
}

juce::Font makeFancyFont (float height)
{
    return fontWithPointHeight (wrapPluginTypeface (typefaceOf (fancyFontFile)),
                                height - 2.0f);
}

juce::Font makeSymbolicFont (float height)
{
    return fontWithPointHeight (typefaceOf (symbolicFontFile),
                                height + 2.0f);
}

juce::Font PluginLookAndFeelManager::getDisplayFont (float height)
{
    // Parsed and wrapped once, on the first call; withHeight returns a resized copy, so the shared
    // font keeps its own height.
    static const juce::Font display (wrapPluginTypeface (typefaceOf (displayFontFile)));
    return display.withHeight (height);
}

int measureTextWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The count of -1 takes in the whole arrangement and the last argument includes white space; a
    // text 41.2 pixels wide gives 42, so it is not cut off.
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}

int getTextButtonWidth (juce::Button& button)
{
    return measureTextWidth (makeFancyFont (13.0f), button.getButtonText()) + 36;
}

int getLabelWidth (juce::Label& label)
{
    return measureTextWidth (makeFancyFont (13.0f), label.getText()) + 10;
}

int getComboBoxWidth (juce::ComboBox& box)
{
    const auto selected = box.getSelectedItemIndex();
    const auto text = selected >= 0 ? box.getItemText (selected) : box.getTextWhenNothingSelected();
    return measureTextWidth (makeFancyFont (13.0f), text) + 30;
}

int PluginLookAndFeel::drawCaptionIcon (juce::Button& button)
{
    // Measures the caption in the font it is drawn in, since an icon glyph has a different width
    // in the symbolic face; 24 pixels are added around it.
    const auto symbolic = (bool) button.getProperties()["symbolic"];
    const auto font = symbolic ? makeSymbolicFont (13.0f) : makeFancyFont (13.0f);
    return measureTextWidth (font, button.getButtonText()) + 24;
}
