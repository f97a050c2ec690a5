/*
 * Checks the fonts from several sides: which families the font makers return, whether a typeface
 * built from raw font bytes matches JUCE's own, how the manager caches fonts, and how text widths
 * and icon names are worked out. The comparison runs over the embedded fonts and, where fontconfig
 * finds them, one installed TrueType and one installed CFF font, so its coverage depends on the
 * machine. The width tests measure text with the same fonts the widgets use and add the expected
 * margin.
 */
#include "support/TestSupport.h"

#include <zov_common/gui/PluginFontDataTypeface.h>

#include <BinaryData.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace
{
    /** Whether the font's typeface has a real glyph (not the missing-glyph box) for the character. */
    bool hasGlyph (const juce::Font& font, const juce::String& character)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getTypefacePtr()->getGlyphPositions (character, glyphs, offsets);
        // Index 0 is the missing-glyph box in TrueType and OpenType fonts, so a single index above
        // 0 means that the face covers the character.
        return glyphs.size() == 1 && glyphs[0] > 0;
    }

    /** The bytes of the first installed font fontconfig lists in that format ("TrueType", or "CFF"
        for cubic outlines), as the fallback text faces are read; empty when none is installed. */
    juce::MemoryBlock installedFontBytes (const char* format)
    {
        juce::MemoryBlock bytes;
        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*> (format));
        // Leaves out bitmap fonts, which have no outlines to compare.
        FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
        auto* objects = FcObjectSetBuild (FC_FILE, FC_INDEX, nullptr);
        auto* fonts = FcFontList (nullptr, pattern, objects);

        // Goes on to the next font while nothing has been read, so a file that cannot be loaded
        // does not end the search.
        for (int i = 0; fonts != nullptr && i < fonts->nfont && bytes.isEmpty(); ++i)
        {
            FcChar8* file = nullptr;
            int index = -1;

            // A font collection holds several faces in one file; just the first, index 0, is
            // accepted. The file name belongs to the font set, so it is used here, before the set
            // is destroyed below.
            if (FcPatternGetString (fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch
                && FcPatternGetInteger (fonts->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index == 0)
                juce::File (juce::String::fromUTF8 (reinterpret_cast<const char*> (file))).loadFileAsData (bytes);
        }

        // The list can be null when fontconfig fails, and then there is nothing to destroy.
        if (fonts != nullptr)
            FcFontSetDestroy (fonts);

        FcObjectSetDestroy (objects);
        FcPatternDestroy (pattern);
        return bytes;
    }
}

TEST (Fonts, TheFacesAreTheEmbeddedFontsNotSystemFonts)
{
    const struct
    {
        juce::Font font;
        const char* family;
    } faces[] = {
        { makeRegularFont (13.0f), "IBM Plex Mono" },
        { makeFancyFont (13.0f), "IBM Plex Mono" },
        { makeSymbolicFont (13.0f), "Material Icons" },
        { PluginLookAndFeelManager::getDisplayFont (13.0f), "Audiowide" },
    };

    for (const auto& face : faces)
    {
        // Compares the start of the name, so a name that carries more than the family still
        // matches.
        EXPECT_TRUE (face.font.getTypefacePtr()->getName().startsWith (face.family)) << face.family;
        // The symbolic face is let off the letter test, as it is there for icons.
        EXPECT_TRUE (hasGlyph (face.font, "A") || face.font.getTypefacePtr()->getName().startsWith ("Material")) << face.family;
    }

    // The regular face is built from the requested height - 2 points, the symbolic one + 2.
    EXPECT_NEAR (makeFancyFont (13.0f).getHeightInPoints(), 11.0f, 0.001f);
    // These heights are in points, unlike the display font's below, which are compared through
    // getHeight.
    EXPECT_NEAR (makeSymbolicFont (13.0f).getHeightInPoints(), 15.0f, 0.001f);
    // A display font is at least 0.1 high: 0.05 is raised to 0.1, while 20 is kept as given.
    EXPECT_FLOAT_EQ (PluginLookAndFeelManager::getDisplayFont (0.05f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (PluginLookAndFeelManager::getDisplayFont (20.0f).getHeight(), 20.0f);
}

TEST (Fonts, AFaceReadFromFontBytesDrawsEveryGlyphAsTheFrameworksOwnFace)
{
    // Letters, accents and signs of the text faces, a character they lack, the display face's
    // pairs that kern, and the symbolic face's icons (private use).
    juce::Array<juce::juce_wchar> characters;

    // Covers 0x20 to 0x24f without gaps, 560 characters.
    for (juce::juce_wchar c = 0x20; c < 0x250; ++c)
        characters.add (c);

    // Samples every seventh of the 6400 private-use code points, 915 in all, which keeps the
    // outline comparison short.
    for (juce::juce_wchar c = 0xe000; c < 0xf900; c += 7)
        characters.add (c);

    // The last value, 0x10ffff, is the highest Unicode code point; both typefaces must treat a
    // character without a glyph in the same way.
    characters.addArray ({ 0x2013, 0x2026, 0x20ac, 0x2605, 0x10ffff });
    const juce::String kerned ("AVATAR To Ya WAVE L'Y \"fi\" 7/4 r. P, F. Tj");

    using namespace SolvaranBinaryData;
    // The table below keeps raw pointers into these blocks, so they have to live as long as it
    // does.
    const juce::MemoryBlock trueType = installedFontBytes ("TrueType"), openType = installedFontBytes ("CFF");
    const struct
    {
        const char* what;
        const void* data;
        size_t size;
    } faces[] = {
        { "regular", zov_ttf, (size_t) zov_ttfSize },
        { "symbolic", zovsymbolic_ttf, (size_t) zovsymbolic_ttfSize },
        { "display", AudiowideRegular_ttf, (size_t) AudiowideRegular_ttfSize },
        { "an installed TrueType face", trueType.getData(), trueType.getSize() },
        { "an installed face of cubic outlines", openType.getData(), openType.getSize() },
    };

    for (const auto& face : faces)
    {
        SCOPED_TRACE (face.what);

        // An empty block means that no such font is installed. That is printed and skipped instead
        // of failing, so the test still passes on a machine with few fonts.
        if (face.size == 0)
        {
            std::printf ("No %s to compare\n", face.what);
            continue;
        }
        // Both typefaces are built from the same bytes, so any difference comes from how they are
        // read.
        const auto framework = juce::Typeface::createSystemTypefaceFor (face.data, face.size);
        const auto ours = PluginFontDataTypeface::make (face.data, face.size);
        // Stops the test here, because the lines below dereference the pointer.
        ASSERT_NE (ours, nullptr);

        EXPECT_EQ (ours->getName(), framework->getName());
        EXPECT_EQ (ours->getStyle(), framework->getStyle());
        // The metrics are compared exactly, without a tolerance, since a small difference would
        // already move text.
        EXPECT_EQ (ours->getAscent(), framework->getAscent());
        EXPECT_EQ (ours->getDescent(), framework->getDescent());
        EXPECT_EQ (ours->getHeightToPointsFactor(), framework->getHeightToPointsFactor());

        for (const auto c : characters)
        {
            const auto text = juce::String::charToString (c);
            juce::Array<int> ourGlyphs, frameworkGlyphs;
            juce::Array<float> ourOffsets, frameworkOffsets;
            ours->getGlyphPositions (text, ourGlyphs, ourOffsets);
            framework->getGlyphPositions (text, frameworkGlyphs, frameworkOffsets);
            // Leaves the whole test at the first difference. The outline loop below depends on it,
            // as it walks our glyphs and asks both typefaces for the same numbers.
            ASSERT_EQ (ourGlyphs, frameworkGlyphs) << "U+" << juce::String::toHexString ((int) c);
            ASSERT_EQ (ourOffsets, frameworkOffsets) << "U+" << juce::String::toHexString ((int) c);

            for (const auto glyph : ourGlyphs)
            {
                juce::Path ourOutline, frameworkOutline;
                // The return values must agree too, so a glyph one typeface reports as having no
                // outline has to be reported so by the other.
                EXPECT_EQ (ours->getOutlineForGlyph (glyph, ourOutline), framework->getOutlineForGlyph (glyph, frameworkOutline));
                // Paths are compared as text, which covers every point and segment and shows both
                // outlines when they differ.
                ASSERT_EQ (ourOutline.toString(), frameworkOutline.toString()) << "U+" << juce::String::toHexString ((int) c);
            }
        }

        // Kerning: every pair of the text is placed as the framework places it.
        juce::Array<int> ourGlyphs, frameworkGlyphs;
        juce::Array<float> ourOffsets, frameworkOffsets;
        // The offsets are running positions along the line, so one pair kerned differently also
        // shifts everything after it.
        ours->getGlyphPositions (kerned, ourGlyphs, ourOffsets);
        framework->getGlyphPositions (kerned, frameworkGlyphs, frameworkOffsets);
        EXPECT_EQ (ourOffsets, frameworkOffsets);
        EXPECT_EQ (ours->getStringWidth (kerned), framework->getStringWidth (kerned));
    }

    // Bytes that hold no face (a damaged font file the fallback would read) give a face without a
    // name, which the fallback passes over; the framework's own would crash on them.
    const juce::MemoryBlock notAFont ("not a font file at all", 22);
    // The 22 bytes are the text without its closing zero. The result is dereferenced at once: even
    // here make has to return an object, and the empty name is the sign of failure.
    EXPECT_TRUE (PluginFontDataTypeface::make (notAFont.getData(), notAFont.getSize())->getName().isEmpty());
}

TEST (Fonts, CachesKeyOnAHundredthOfAPixelPerFace)
{
    PluginLookAndFeelManager manager;

    const auto first = manager.getFancyFont (13.0f);
    const auto again = manager.getFancyFont (13.0f);
    // Compares the typeface objects themselves, so equal pointers mean that the second call got
    // the cached font.
    EXPECT_EQ (first.getTypefacePtr(), again.getTypefacePtr());
    EXPECT_EQ (first.getHeight(), again.getHeight());

    // 13.004 truncates to the key of 13.0 and gets that font; 13.01 is a key of its own.
    const auto regular = manager.getFont (13.0f);
    EXPECT_EQ (manager.getFont (13.004f).getTypefacePtr(), regular.getTypefacePtr());
    EXPECT_NE (manager.getFont (13.01f).getTypefacePtr(), regular.getTypefacePtr());

    // Same bytes, separate caches and typefaces.
    EXPECT_NE (manager.getFont (13.0f).getTypefacePtr(), manager.getFancyFont (13.0f).getTypefacePtr());
    // At 12 the symbolic font is 12 + 2 = 14 points and the fancy one 12 - 2 = 10, hence 4.
    EXPECT_NEAR (manager.getSymbolicFont (12.0f).getHeightInPoints() - manager.getFancyFont (12.0f).getHeightInPoints(), 4.0f, 0.001f);
}

TEST (Fonts, WidgetWidthsAreTheirTextPlusAFixedMargin)
{
    const auto fancy = makeFancyFont (13.0f);

    juce::TextButton button ("Analyse");
    // The width is that of the caption in the 13-pixel fancy font plus 36.
    EXPECT_EQ (getTextButtonWidth (button), measureTextWidth (fancy, "Analyse") + 36);

    juce::TextButton empty;
    empty.getProperties().set ("symbolic", true);
    // Despite its name the function returns a width. Without a caption just the margin of 24
    // remains.
    EXPECT_EQ (PluginLookAndFeel::drawCaptionIcon (empty), 24);
    empty.setButtonText (iconGlyph ("<close>"));
    EXPECT_EQ (PluginLookAndFeel::drawCaptionIcon (empty), measureTextWidth (makeSymbolicFont (13.0f), iconGlyph ("<close>")) + 24);

    juce::Label label;
    EXPECT_EQ (getLabelWidth (label), 10);
    label.setText ("Key", juce::dontSendNotification);
    EXPECT_EQ (getLabelWidth (label), measureTextWidth (fancy, "Key") + 10);

    juce::ComboBox box;
    box.setTextWhenNothingSelected ("choose a key");
    box.addItem ("A", 1);
    // While nothing is selected the placeholder sets the width, even though the box already has an
    // item. Once "A" is selected, its text is measured instead.
    EXPECT_EQ (getComboBoxWidth (box), measureTextWidth (fancy, "choose a key") + 30);
    box.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (getComboBoxWidth (box), measureTextWidth (fancy, "A") + 30);

    // Trailing blanks count.
    EXPECT_GT (measureTextWidth (fancy, "A  "), measureTextWidth (fancy, "A"));
}

TEST (IconGlyphs, NamesGiveOneSymbolicCharacterAndEverythingElsePassesThrough)
{
    EXPECT_EQ (iconGlyph ("<close>"), juce::String::charToString ((juce::juce_wchar) 0xe5cd));
    EXPECT_EQ (iconGlyph ("<reset>"), iconGlyph ("<restart>"));
    EXPECT_EQ (iconGlyph ("<next>"), iconGlyph ("<optimize>"));

    // A name has to match exactly: another letter case, missing brackets or a trailing blank make
    // it plain text, which is returned unchanged.
    for (const auto* text : { "<Close>", "close", "<close> ", "", "Open" })
        EXPECT_EQ (iconGlyph (text), juce::String (text)) << text;

    // Every icon of the vocabulary is drawn by the embedded symbolic face.
    const auto symbolic = makeSymbolicFont (13.0f);

    for (const auto* name : { "<edit>", "<settings>", "<reset>", "<open>", "<close>", "<play>", "<pause>", "<stop>", "<back>",
                              "<next>", "<export>", "<link>", "<link_off>", "<sync>", "<sync_disabled>", "<check_box>",
                              "<check_box_outline_blank>", "<timer>", "<last_page>", "<flash_on>", "<flash_off>", "<layers>",
                              "<layers_clear>", "<tune>", "<graphic_eq>", "<fullscreen>", "<fullscreen_exit>", "<expand_less>",
                              "<expand_more>", "<lock>", "<lock_open>", "<visibility>", "<search>" })
    {
        const auto glyph = iconGlyph (name);
        ASSERT_EQ (glyph.length(), 1) << name;
        EXPECT_TRUE (hasGlyph (symbolic, glyph)) << name;
    }
}
