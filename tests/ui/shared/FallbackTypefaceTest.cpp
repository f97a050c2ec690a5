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
        /** The package of scripts/packages.txt that installs a face for the characters the embedded
            faces lack. */
        const char* package;
    };

    constexpr Sample samples[] = {
        { "Latin only", "Deep House Mix 07", "" },
        { "Chinese", "\xe6\x99\x9a\xe5\xae\x89", "fonts-droid-fallback" },                                    // 晚安
        { "Japanese", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf", "fonts-droid-fallback" }, // こんにちは
        { "Korean", "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94", "fonts-nanum" },          // 안녕하세요
        { "mixed", "Track \xe6\x9b\xb2 01", "fonts-droid-fallback" },                                          // Track 曲 01
        { "signs", "GEM 4\xe2\x98\x85 \xc2\xb7 Mix \xce\xa9", "fonts-dejavu-core" },                            // GEM 4★ · Mix Ω
        { "emoji", "\xf0\x9f\x8e\xa7 Crate", "fonts-symbola" },                                                 // 🎧 Crate
        { "flag", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "fonts-symbola" },                                     // 🇩🇪
        { "joined family", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", "fonts-symbola" }, // 👨‍👩‍👧
        { "skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "fonts-symbola" },                                 // 👍🏽
        { "heart with selector", "\xe2\x9d\xa4\xef\xb8\x8f", "fonts-symbola" },                                 // ❤️
    };

    /** The joiners and selectors that only steer how the emoji around them are drawn. */
    bool isFormatCharacter (juce::juce_wchar c) { return c == 0x200d || c == 0xfe0f; }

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

    /** Text laid out and drawn white on black as a component paints it. Not through
        Graphics::drawSingleLineText: that keeps the layouts it made by the font's name, style and
        height, so a face of the same name would be painted with another face's glyphs. */
    juce::Image render (const juce::Font& font, const juce::String& text, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 4.0f, (float) height * 0.75f);
        glyphs.draw (g);
        return image;
    }

    /** One character at 40 pixels. */
    juce::Image render (const juce::Font& font, juce::juce_wchar character)
    {
        return render (font.withHeight (40.0f), juce::String::charToString (character), 60, 60);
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

    /** Whether the face paints the character as it paints a character no font has (a blank paints
        nothing in every face, as some faces paint a character they lack). */
    bool paintsAsMissing (juce::Typeface::Ptr face, juce::juce_wchar character)
    {
        const juce::Font font (face);
        return ! juce::CharacterFunctions::isWhitespace (character) && sameImage (render (font, character), render (font, missingCharacter));
    }

    /** Whether an installed font has every character of the text the plain face lacks (the first
        test names the package that is missing when not). */
    bool hasSystemFaces (juce::Typeface::Ptr plain, const juce::String& text)
    {
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            if (const auto character = t.getAndAdvance(); paintsAsMissing (plain, character)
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
    };

    /** Lays out and checks every sample in the face: the characters the plain face paints as its
        missing-glyph box come from a face that has them (real outlines, drawn unlike the box),
        every other character stays the plain face's, and the widths agree with the glyph
        positions. */
    void expectFallbackOnlyWhereThePlainFaceLacks (const Face& face)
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

            if (! hasSystemFaces (face.plain, text))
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

                if (isFormatCharacter (character))
                {
                    EXPECT_TRUE (outline.isEmpty()) << "a joiner drawn as a glyph";
                    EXPECT_EQ (offsets[i + 1], offsets[i]) << "a joiner takes room";
                }
                else if (paintsAsMissing (face.plain, character))
                {
                    EXPECT_TRUE (SolvaranFallbackTypeface::isFallbackGlyph (glyphs[i]));
                    EXPECT_FALSE (outline.isEmpty());
                    EXPECT_FALSE (outline == box) << "drawn as the missing-glyph box";
                    EXPECT_GT (offsets[i + 1] - offsets[i], 0.0f);

                    const auto image = render (face.font, character);
                    EXPECT_FALSE (isBlank (image));
                    EXPECT_FALSE (sameImage (image, boxImage)) << "painted as the missing-glyph box";

                    // Fallback glyphs stay inside the line of the face they stand in.
                    const auto bounds = outline.getBounds();
                    EXPECT_GE (bounds.getY(), -typeface->getAscent() - 1.0e-3f);
                    EXPECT_LE (bounds.getBottom(), typeface->getDescent() + 1.0e-3f);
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

TEST (FallbackTypeface, CharactersTheEmbeddedFaceLacksComeFromASystemFaceAndEverythingElseFromTheEmbeddedFace)
{
    using namespace SolvaranBinaryData;
    const auto text = embeddedFace (zov_ttf, zov_ttfSize);
    const auto star = juce::juce_wchar (0x2605), omega = juce::juce_wchar (0x03a9);
    ASSERT_TRUE (paintsAsMissing (text, star) && paintsAsMissing (text, omega)) << "the samples no longer show the fallback";
    ASSERT_FALSE (paintsAsMissing (text, 'G'));

    for (const auto& sample : samples)
    {
        const auto characters = textOf (sample);

        for (auto t = characters.getCharPointer(); ! t.isEmpty();)
        {
            if (const auto character = t.getAndAdvance(); paintsAsMissing (text, character))
            {
                EXPECT_NE (SolvaranFallbackTypeface::systemFaceFor (character), nullptr)
                    << "no installed font has the " << sample.name << " character U+" << juce::String::toHexString ((int) character)
                    << ": install the package " << sample.package << " (scripts/install-deps.sh installs scripts/packages.txt)";
            }
        }
    }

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
        expectFallbackOnlyWhereThePlainFaceLacks (face);
    }
}

TEST (FallbackTypeface, ADecomposedNameDrawsAsItsComposedForm)
{
    // Names copied from other systems often arrive decomposed: a letter and its combining accent,
    // a Hangul syllable spelt in jamo, a kana with a combining voicing mark. Each draws as the
    // composed name does, with one glyph still for each character of the text.
    const std::pair<const char*, const char*> names[] = {
        { "Cafe\xcc\x81 Nuit", "Caf\xc3\xa9 Nuit" },                                                        // Café
        { "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xae\xe1\x86\xa8 Mix", "\xed\x95\x9c\xea\xb5\xad Mix" },  // 한국
        { "\xe3\x81\x8b\xe3\x82\x99\xe3\x81\x8e", "\xe3\x81\x8c\xe3\x81\x8e" },                                    // がぎ
    };

    const auto font = makeRegularFont (20.0f);
    const auto plain = embeddedFace (SolvaranBinaryData::zov_ttf, SolvaranBinaryData::zov_ttfSize);

    for (const auto& [decomposedText, composedText] : names)
    {
        const auto decomposed = juce::String::fromUTF8 (decomposedText), composed = juce::String::fromUTF8 (composedText);

        if (! hasSystemFaces (plain, composed))
        {
            ADD_FAILURE() << "no installed font draws " << composedText << " (see the first test)";
            continue;
        }

        EXPECT_TRUE (sameImage (render (font, decomposed, 260, 40), render (font, composed, 260, 40))) << composedText;
        EXPECT_NEAR (font.getStringWidthFloat (decomposed), font.getStringWidthFloat (composed), 0.01f) << composedText;

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (decomposed, glyphs, offsets);
        EXPECT_EQ (glyphs.size(), decomposed.length()) << composedText;
    }
}

TEST (FallbackTypeface, BoldTextResolvedByTheLookAndFeelIsTheEmbeddedFaceAndFallsBackToo)
{
    // Titles, tags and the Library's track names are boldened fonts, and alert windows use the
    // framework's default font: the framework resolves both by name through the default
    // look-and-feel, the application's own as in the application.
    using namespace SolvaranBinaryData;
    const auto embedded = embeddedFace (zovfancy_ttf, zovfancy_ttfSize);
    // What the framework's own look-and-feel makes of it: a system face.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    const auto paint = [] (const juce::Font& font) { return render (font.withHeight (20.0f), "Entire Mix", 200, 30); };
    const auto systemBold = paint (makeFancyFont (13.0f).boldened());

    PluginLookAndFeelManager manager;
    juce::LookAndFeel::setDefaultLookAndFeel (manager.getLookAndFeel (1));
    juce::Typeface::clearTypefaceCache();

    const auto expectEmbedded = [&] (const char* name, const juce::Font& font)
    {
        SCOPED_TRACE (name);
        const auto typeface = font.getTypefacePtr();
        EXPECT_EQ (typeface->getName(), embedded->getName());
        EXPECT_TRUE (outlineOfCharacter (*typeface, 'M') == outlineOfCharacter (*embedded, 'M')) << "not the embedded face's glyph";
        EXPECT_TRUE (sameImage (paint (font), paint (juce::Font (embedded)))) << "painted unlike the embedded face";
        EXPECT_FALSE (sameImage (paint (font), systemBold)) << "painted as the system face";
        expectFallbackOnlyWhereThePlainFaceLacks ({ name, font, embedded });
    };

    expectEmbedded ("bold regular", makeRegularFont (13.0f).boldened());
    expectEmbedded ("bold fancy", makeFancyFont (13.0f).boldened());
    expectEmbedded ("italic fancy", makeFancyFont (13.0f).italicised());
    expectEmbedded ("default bold", juce::Font (18.0f, juce::Font::bold));
    expectEmbedded ("default", juce::Font (15.0f));

    const auto display = PluginLookAndFeelManager::getDisplayFont (13.0f).boldened().getTypefacePtr();
    EXPECT_EQ (display->getName(), embeddedFace (AudiowideRegular_ttf, AudiowideRegular_ttfSize)->getName());

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST (FallbackTypeface, TextTheFaceDrawsItselfCostsNoMoreThanThePlainFace)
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

    // A new font of the same face (every uncached font is one) knows at once what the face draws:
    // its first layout costs what the plain face's first layout costs.
    const auto fresh = makeFancyFont (13.0f).getTypefacePtr();
    using namespace SolvaranBinaryData;
    const auto freshPlain = embeddedFace (zovfancy_ttf, zovfancy_ttfSize);
    EXPECT_EQ (allocationsOf (*fresh), allocationsOf (*freshPlain));
}
