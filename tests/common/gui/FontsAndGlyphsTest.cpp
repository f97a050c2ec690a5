#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    /** Whether the font's typeface has a real glyph (not the missing-glyph box) for the character. */
    bool hasGlyph (const juce::Font& font, const juce::String& character)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getTypefacePtr()->getGlyphPositions (character, glyphs, offsets);
        return glyphs.size() == 1 && glyphs[0] > 0;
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
        EXPECT_TRUE (face.font.getTypefacePtr()->getName().startsWith (face.family)) << face.family;
        EXPECT_TRUE (hasGlyph (face.font, "A") || face.font.getTypefacePtr()->getName().startsWith ("Material")) << face.family;
    }

    // The regular face is built from the requested height - 2 points, the symbolic one + 2.
    EXPECT_NEAR (makeFancyFont (13.0f).getHeightInPoints(), 11.0f, 0.001f);
    EXPECT_NEAR (makeSymbolicFont (13.0f).getHeightInPoints(), 15.0f, 0.001f);
    EXPECT_FLOAT_EQ (PluginLookAndFeelManager::getDisplayFont (0.05f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (PluginLookAndFeelManager::getDisplayFont (20.0f).getHeight(), 20.0f);
}

TEST (Fonts, CachesKeyOnAHundredthOfAPixelPerFace)
{
    PluginLookAndFeelManager manager;

    const auto first = manager.getFancyFont (13.0f);
    const auto again = manager.getFancyFont (13.0f);
    EXPECT_EQ (first.getTypefacePtr(), again.getTypefacePtr());
    EXPECT_EQ (first.getHeight(), again.getHeight());

    // 13.004 truncates to the key of 13.0 and gets that font; 13.01 is a key of its own.
    const auto regular = manager.getFont (13.0f);
    EXPECT_EQ (manager.getFont (13.004f).getTypefacePtr(), regular.getTypefacePtr());
    EXPECT_NE (manager.getFont (13.01f).getTypefacePtr(), regular.getTypefacePtr());

    // Same bytes, separate caches and typefaces.
    EXPECT_NE (manager.getFont (13.0f).getTypefacePtr(), manager.getFancyFont (13.0f).getTypefacePtr());
    EXPECT_NEAR (manager.getSymbolicFont (12.0f).getHeightInPoints() - manager.getFancyFont (12.0f).getHeightInPoints(), 4.0f, 0.001f);
}

TEST (Fonts, WidgetWidthsAreTheirTextPlusAFixedMargin)
{
    const auto fancy = makeFancyFont (13.0f);

    juce::TextButton button ("Analyse");
    EXPECT_EQ (getTextButtonWidth (button), measureTextWidth (fancy, "Analyse") + 36);

    juce::TextButton empty;
    empty.getProperties().set ("symbolic", true);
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
