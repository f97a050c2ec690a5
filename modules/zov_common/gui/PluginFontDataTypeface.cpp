#include "PluginFontDataTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

namespace
{
    /** FreeType's library for every typeface read from bytes, kept to the very end of the process:
        text may be drawn while statics are torn down. */
    struct FreeTypeLibrary
    {
        static FreeTypeLibrary& get()
        {
            static auto* library = new FreeTypeLibrary();
            return *library;
        }

        FT_Library library = nullptr;
        std::mutex lock;

    private:
        FreeTypeLibrary()
        {
            if (FT_Init_FreeType (&library) != 0)
                library = nullptr;
        }
    };

    juce::String faceText (const char* text)
    {
        return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
    }

    /** The glyph's outline at `scale` (font units to a height of 1), y pointing down; false for a
        cubic segment that does not end on a point of the outline. The framework reads outlines in
        just this way, so that a glyph takes the very path it would have taken there. */
    bool outlineOf (const FT_Outline& outline, float scale, juce::Path& shape)
    {
        const auto scaleX = scale, scaleY = -scale;
        const auto pointAt = [&] (int p) { return juce::Point<float> (scaleX * (float) outline.points[p].x, scaleY * (float) outline.points[p].y); };
        const auto tagAt = [&] (int p) { return FT_CURVE_TAG (outline.tags[p]); };

        for (int c = 0; c < outline.n_contours; ++c)
        {
            const int first = c == 0 ? 0 : outline.contours[c - 1] + 1;
            const int last = outline.contours[c];

            for (int p = first; p <= last; ++p)
            {
                const auto point = pointAt (p);

                if (p == first)
                {
                    if (tagAt (p) == FT_CURVE_TAG_CONIC)
                    {
                        // A contour starting off the outline starts from its last point, or from
                        // half-way to it when that one is off the outline too.
                        auto start = pointAt (last);

                        if (tagAt (last) != FT_CURVE_TAG_ON)
                            start = { (point.x + start.x) * 0.5f, (point.y + start.y) * 0.5f };

                        shape.startNewSubPath (start);
                    }
                    else
                    {
                        shape.startNewSubPath (point);
                    }
                }

                if (tagAt (p) == FT_CURVE_TAG_ON)
                {
                    if (p != first)
                        shape.lineTo (point);
                }
                else if (tagAt (p) == FT_CURVE_TAG_CONIC)
                {
                    const int next = p == last ? first : p + 1;
                    auto end = pointAt (next);

                    if (tagAt (next) == FT_CURVE_TAG_CONIC)
                        end = { (point.x + end.x) * 0.5f, (point.y + end.y) * 0.5f };
                    else
                        ++p;

                    shape.quadraticTo (point, end);
                }
                else if (tagAt (p) == FT_CURVE_TAG_CUBIC)
                {
                    const int control = p + 1;
                    const int end = p == last - 1 ? first : p + 2;

                    if (p >= last || tagAt (control) != FT_CURVE_TAG_CUBIC || tagAt (end) != FT_CURVE_TAG_ON)
                        return false;

                    shape.cubicTo (point, pointAt (control), pointAt (end));
                    p += 2;
                }
            }

            shape.closeSubPath();
        }

        return true;
    }
}

juce::Typeface::Ptr PluginFontDataTypeface::make (const void* data, size_t size)
{
    return juce::Typeface::Ptr (new PluginFontDataTypeface (data, size));
}

PluginFontDataTypeface::PluginFontDataTypeface (const void* data, size_t size)
    : bytes (data, size)
{
    auto& freeType = FreeTypeLibrary::get();

    {
        const std::lock_guard<std::mutex> guard (freeType.lock);

        if (freeType.library == nullptr
            || FT_New_Memory_Face (freeType.library, static_cast<const FT_Byte*> (bytes.getData()), (FT_Long) bytes.getSize(), 0, &face) != 0)
            face = nullptr;
    }

    if (face == nullptr)
        return;

    if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
        FT_Set_Charmap (face, face->charmaps[0]);

    setCharacteristics (faceText (face->family_name), faceText (face->style_name),
                        (float) face->ascender / (float) (face->ascender - face->descender), L' ');
}

PluginFontDataTypeface::~PluginFontDataTypeface()
{
    if (face == nullptr)
        return;

    auto& freeType = FreeTypeLibrary::get();
    const std::lock_guard<std::mutex> guard (freeType.lock);
    FT_Done_Face (face);
}

bool PluginFontDataTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    if (face == nullptr)
        return false;

    const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);

    if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
        || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    // Scaled as the framework scales, to the last bit.
    const auto height = (float) (face->ascender - face->descender);
    const auto scale = 1.0f / height;
    juce::Path shape;

    if (! outlineOf (face->glyph->outline, scale, shape))
        return false;

    addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);

    // Kerning against every character of the face, so that a pair is known whichever side is laid
    // out first.
    if ((face->face_flags & FT_FACE_FLAG_KERNING) != 0)
    {
        FT_UInt rightGlyph = 0;

        for (auto right = FT_Get_First_Char (face, &rightGlyph); rightGlyph != 0; right = FT_Get_Next_Char (face, right, &rightGlyph))
        {
            FT_Vector kerning {};

            if (FT_Get_Kerning (face, glyphIndex, rightGlyph, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                addKerningPair (character, (juce::juce_wchar) right, (float) kerning.x / height);
        }
    }

    return true;
}
