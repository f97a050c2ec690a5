#include "support/AllocationCounter.h"
#include "support/TestSupport.h"
#include "ui/shared/SolvaranFallbackTypeface.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
    constexpr juce::juce_wchar missingCharacter = 0xffff;

    struct Sample
    {
        const char* name;
        const char* utf8;
        /** The package of scripts/packages.txt that installs a face for its CJK characters. */
        const char* package;
    };

    constexpr Sample samples[] = {
        { "Latin only", "Deep House Mix 07", "" },
        { "Chinese", "\xe6\x99\x9a\xe5\xae\x89", "fonts-droid-fallback" },                                    // 晚安
        { "Japanese", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf", "fonts-droid-fallback" }, // こんにちは
        { "Korean", "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94", "fonts-nanum" },          // 안녕하세요
        { "mixed", "Track \xe6\x9b\xb2 01", "fonts-droid-fallback" },                                          // Track 曲 01
    };

    juce::String textOf (const Sample& sample) { return juce::String::fromUTF8 (sample.utf8); }

    juce::Path outlineOf (juce::Typeface& face, int glyph)
    {
        juce::Path path;
        face.getOutlineForGlyph (glyph, path);
        return path;
    }

    /** The outline of the glyph the face lays out for one character. */
    juce::Path outlineOfCharacter (juce::Typeface& face, juce::juce_wchar character)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
        return glyphs.isEmpty() ? juce::Path() : outlineOf (face, glyphs.getFirst());
    }

    /** One character drawn white on black at 40 pixels, as a component paints it. */
    juce::Image render (const juce::Font& font, juce::juce_wchar character)
    {
        juce::Image image (juce::Image::RGB, 60, 60, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font.withHeight (40.0f));
        g.drawSingleLineText (juce::String::charToString (character), 5, 45);
        return image;
    }

    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    bool isBlank (const juce::Image& image)
    {
        return sameImage (image, juce::Image (juce::Image::RGB, image.getWidth(), image.getHeight(), true));
    }

    juce::Typeface::Ptr embeddedFace (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    /** Whether an installed font has every CJK character of the text (the first test names the
        package that is missing when not). */
    bool hasSystemFaces (const juce::String& text)
    {
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            if (const auto character = t.getAndAdvance(); SolvaranFallbackTypeface::isFallbackCandidate (character)
                                                           && SolvaranFallbackTypeface::systemFaceFor (character) == nullptr)
                return false;

        return true;
    }

    /** A text face of the window next to what the same face draws without the fallback. */
    struct Face
    {
        const char* name;
        juce::Font font;
        juce::Typeface::Ptr plain;
        /** Whether the face's own ascent and descent bound its line (not so for a face the framework
            resolves by a name it cannot find, which reports the whole height as ascent). */
        bool hasLineMetrics = true;
    };

    /** Lays out and checks every sample in the face: CJK characters come from a face that has them
        (real outlines, drawn unlike the missing-glyph box), every other character stays the plain
        face's, and the widths agree with the glyph positions. */
    void expectFallbackOnlyForCjk (const Face& face)
    {
        auto typeface = face.font.getTypefacePtr();
        const auto box = outlineOfCharacter (*typeface, missingCharacter);
        const auto boxImage = render (face.font, missingCharacter);
        // Some faces draw nothing for a character they lack: then the checks below that a CJK
        // character is drawn at all are what tells it from the face's own empty glyph.

        for (const auto& sample : samples)
        {
            SCOPED_TRACE (juce::String (face.name) + ", " + sample.name);
            const auto text = textOf (sample);

            if (! hasSystemFaces (text))
                continue;

            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (text, glyphs, offsets);
            ASSERT_EQ (glyphs.size(), text.length());
            ASSERT_EQ (offsets.size(), glyphs.size() + 1);
            EXPECT_GT (typeface->getStringWidth (text), 0.0f);
            EXPECT_NEAR (typeface->getStringWidth (text), offsets.getLast(), 1.0e-4f);

            for (int i = 0; i < text.length(); ++i)
            {
                const auto character = text[i];
                const auto outline = outlineOf (*typeface, glyphs[i]);
                SCOPED_TRACE (juce::String::toHexString ((int) character));
                EXPECT_GE (offsets[i + 1], offsets[i]);

                if (SolvaranFallbackTypeface::isFallbackCandidate (character))
                {
                    EXPECT_TRUE (SolvaranFallbackTypeface::isFallbackGlyph (glyphs[i]));
                    EXPECT_FALSE (outline.isEmpty());
                    EXPECT_FALSE (outline == box) << "drawn as the missing-glyph box";
                    EXPECT_GT (offsets[i + 1] - offsets[i], 0.0f);

                    const auto image = render (face.font, character);
                    EXPECT_FALSE (isBlank (image));
                    EXPECT_FALSE (sameImage (image, boxImage)) << "painted as the missing-glyph box";

                    // Fallback glyphs stay inside the line of the face they stand in.
                    if (face.hasLineMetrics)
                    {
                        const auto bounds = outline.getBounds();
                        EXPECT_GE (bounds.getY(), -typeface->getAscent() - 1.0e-3f);
                        EXPECT_LE (bounds.getBottom(), typeface->getDescent() + 1.0e-3f);
                    }
                }
                else
                {
                    EXPECT_FALSE (SolvaranFallbackTypeface::isFallbackGlyph (glyphs[i]));
                    EXPECT_TRUE (outline == outlineOfCharacter (*face.plain, character)) << "not the face's own glyph";
                }
            }
        }
    }
}

TEST (FallbackTypeface, CjkCharactersComeFromASystemFaceAndEverythingElseFromTheEmbeddedFace)
{
    for (const auto& sample : samples)
    {
        const auto text = textOf (sample);

        for (auto t = text.getCharPointer(); ! t.isEmpty();)
        {
            if (const auto character = t.getAndAdvance(); SolvaranFallbackTypeface::isFallbackCandidate (character))
            {
                EXPECT_NE (SolvaranFallbackTypeface::systemFaceFor (character), nullptr)
                    << "no installed font has the " << sample.name << " character U+" << juce::String::toHexString ((int) character)
                    << ": install the package " << sample.package << " (scripts/install-deps.sh installs scripts/packages.txt)";
            }
        }
    }

    using namespace SolvaranBinaryData;
    const Face faces[] = {
        { "regular", makeRegularFont (13.0f), embeddedFace (zov_ttf, zov_ttfSize) },
        { "fancy", makeFancyFont (13.0f), embeddedFace (zovfancy_ttf, zovfancy_ttfSize) },
        { "display", PluginLookAndFeelManager::getDisplayFont (13.0f), embeddedFace (AudiowideRegular_ttf, AudiowideRegular_ttfSize) },
    };

    for (const auto& face : faces)
    {
        // The face keeps the embedded face's name and metrics.
        const auto typeface = face.font.getTypefacePtr();
        EXPECT_EQ (typeface->getName(), face.plain->getName());
        EXPECT_EQ (typeface->getAscent(), face.plain->getAscent());
        EXPECT_EQ (typeface->getHeightToPointsFactor(), face.plain->getHeightToPointsFactor());
        expectFallbackOnlyForCjk (face);
    }
}

TEST (FallbackTypeface, BoldTextResolvedByTheLookAndFeelFallsBackToo)
{
    // The track names of the Library are boldened fonts, which the framework resolves by name
    // through the default look-and-feel: the application's own, as in the application.
    const auto bold = makeRegularFont (13.0f).boldened();
    const auto plain = bold.getTypefacePtr();

    PluginLookAndFeelManager manager;
    juce::LookAndFeel::setDefaultLookAndFeel (manager.getLookAndFeel (1));
    juce::Typeface::clearTypefaceCache();

    expectFallbackOnlyForCjk ({ "bold", makeRegularFont (13.0f).boldened(), plain, false });

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST (FallbackTypeface, TextWithoutCjkCostsNoMoreThanThePlainFace)
{
    const auto font = makeFancyFont (13.0f);
    auto typeface = font.getTypefacePtr();
    auto plain = dynamic_cast<SolvaranFallbackTypeface&> (*typeface).getInnerTypeface();
    const juce::String text ("Plain Latin Track.wav - 128 BPM, 05A");

    // Warm both up: glyphs are loaded on first use.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (text, glyphs, offsets);

    const auto allocationsOf = [&] (juce::Typeface& face)
    {
        glyphs.clearQuick();
        offsets.clearQuick();
        const solvaran::test::AllocationCounter counter;
        face.getGlyphPositions (text, glyphs, offsets);
        face.getStringWidth (text);
        return counter.count();
    };

    EXPECT_EQ (allocationsOf (*typeface), allocationsOf (*plain));
}
