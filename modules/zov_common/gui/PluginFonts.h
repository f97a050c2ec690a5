#pragma once

/**
    The typefaces the interface draws in, all embedded in the product (never system fonts), which
    hands their bytes over at start-up through registerPluginFontData:
    "zov.ttf" (the regular face), "zov-fancy.ttf" (the same bytes, the face of nearly every
    widget), "zov-symbolic.ttf" (icon glyphs) and "Audiowide-Regular.ttf" (titles).

    Every maker builds a new typeface from the embedded bytes, which is expensive: painting code
    asks PluginLookAndFeelManager's per-height caches instead. The regular and fancy faces take the
    point height of the requested height - 2, the symbolic face height + 2.

    The framework resolves some fonts by name through the look-and-feel: a boldened or italicised
    font, and fonts named by the framework's default sans-serif name (alert windows, the
    framework's own widgets). Those that name an embedded face, or the default name, resolve to the
    embedded face (findEmbeddedTypeface): the faces have no bold or italic variants, and the system
    has no faces of their names, so these would otherwise be drawn in a system face.

    The text faces cover Latin scripts only, while file names and tags may be written in any
    script. The product can register a typeface wrapper that draws the characters a face lacks from
    another face; the regular, fancy and display faces pass through it, as do the faces the
    look-and-feel resolves by name. The symbolic face never does: its characters are icons.
*/
constexpr const char* regularFontFile = "zov.ttf";
constexpr const char* fancyFontFile = "zov-fancy.ttf";
constexpr const char* symbolicFontFile = "zov-symbolic.ttf";
constexpr const char* displayFontFile = "Audiowide-Regular.ttf";

/** Finds the bytes of an embedded file by its original file name; nullptr (size 0) when absent. */
using PluginFontDataSource = const char* (*) (const char* fileName, int& size);

/** Makes `source` the place the font makers take their bytes from. Message thread, at start-up. */
void registerPluginFontData (PluginFontDataSource source);

/** Takes a typeface the interface draws text in and returns the one to draw with (the same one, or
    a wrapper around it). Called on the thread that builds or resolves the font. */
using PluginTypefaceWrapper = juce::Typeface::Ptr (*) (juce::Typeface::Ptr);

/** Makes `wrapper` the one text faces pass through (nullptr: none). Message thread, at start-up,
    before the first font is made. */
void registerPluginTypefaceWrapper (PluginTypefaceWrapper wrapper);

/** The registered wrapper applied to `typeface`; `typeface` itself when none is registered or it
    is null. */
juce::Typeface::Ptr wrapPluginTypeface (juce::Typeface::Ptr typeface);

/** The embedded face that fonts of this typeface name are drawn in, passed through the registered
    wrapper (the symbolic face unwrapped): the fancy face for its own name and for the framework's
    default sans-serif name, the display and the symbolic face for theirs; nullptr for any other
    name, and before the embedded bytes are registered. Each face is built once per process. Any
    thread. */
juce::Typeface::Ptr findEmbeddedTypeface (const juce::String& typefaceName);

juce::Font makeRegularFont (float height);
juce::Font makeFancyFont (float height);
juce::Font makeSymbolicFont (float height);

/** Text widths for sizing widgets, measured in uncached 13-pixel fonts: the text plus a margin of
    36 (button), 10 (label: its text, not the editor's) and 30 (combo box: the selected item's text,
    or the text shown when nothing is selected). */
int getTextButtonWidth (juce::Button&);
int getLabelWidth (juce::Label&);
int getComboBoxWidth (juce::ComboBox&);

/** Width of a text laid out on one line, trailing blanks included, rounded up. */
int measureTextWidth (const juce::Font&, const juce::String&);
