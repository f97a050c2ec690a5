#include "ui/shared/SolvaranFallbackTypeface.h"

#include <fontconfig/fontconfig.h>

#include <vector>

namespace
{
    /** A noncharacter: no font maps it, so every face answers it with its missing-glyph shape. */
    constexpr juce::juce_wchar missingCharacter = 0xffff;

    /** At most this many fallback faces are loaded in one process (each one is a whole font). */
    constexpr int maxFallbackFaces = 16;

    struct CodeBlock
    {
        juce::juce_wchar first, last;
    };

    /** The Unicode blocks of Chinese, Japanese and Korean writing, in ascending order. */
    constexpr CodeBlock fallbackBlocks[] = {
        { 0x1100, 0x11ff },   // Hangul Jamo
        { 0x2e80, 0x2fdf },   // CJK and Kangxi radicals
        { 0x2ff0, 0x31ff },   // description characters, CJK punctuation, kana, Bopomofo, compatibility Jamo, strokes
        { 0x3200, 0x9fff },   // enclosed letters, compatibility, extension A, unified ideographs
        { 0xa960, 0xa97f },   // Hangul Jamo extended A
        { 0xac00, 0xd7ff },   // Hangul syllables, Jamo extended B
        { 0xf900, 0xfaff },   // compatibility ideographs
        { 0xfe10, 0xfe1f },   // vertical forms
        { 0xfe30, 0xfe4f },   // compatibility forms
        { 0xff00, 0xffef },   // halfwidth and fullwidth forms
        { 0x1b000, 0x1b16f }, // kana supplement and extensions
        { 0x1f200, 0x1f2ff }, // enclosed ideographic supplement
        { 0x20000, 0x3134f }, // ideographic extensions B to G
    };

    /**
        The system faces fallback text is drawn from, shared by every wrapper. A face keeps its slot
        for the life of the process, so glyph numbers that name it stay valid in every glyph cache.
    */
    class SystemFaces
    {
    public:
        /** Kept to the very end of the process: text may be drawn while statics are torn down. */
        static SystemFaces& get()
        {
            static auto* faces = new SystemFaces();
            return *faces;
        }

        /** The slot of a face that has the character, loading one when none loaded has it; -1 when
            no installed font has it. */
        int slotFor (juce::juce_wchar character)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (const auto known = found.find (character); known != found.end())
                return known->second;

            auto slot = -1;

            for (size_t i = 0; i < faces.size() && slot < 0; ++i)
                if (FcCharSetHasChar (faces[i].characters, (FcChar32) character))
                    slot = (int) i;

            if (slot < 0)
                slot = loadFaceFor (character);

            found.emplace (character, slot);
            return slot;
        }

        juce::Typeface::Ptr face (int slot)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return faceAt (slot);
        }

        // A face loads its glyphs as they are first asked for, so it is used under the lock: wrappers
        // on different threads share it.

        /** The face's own glyph number and advance width (at height 1) of one character. */
        void layOut (int slot, juce::juce_wchar character, int& glyph, float& width)
        {
            const std::lock_guard<std::mutex> guard (lock);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;

            if (auto typeface = faceAt (slot))
                typeface->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

            glyph = glyphs.isEmpty() ? 0 : glyphs.getFirst();
            width = offsets[1];
        }

        bool outline (int slot, int glyph, juce::Path& path)
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto typeface = faceAt (slot);
            return typeface != nullptr && typeface->getOutlineForGlyph (glyph, path);
        }

        juce::EdgeTable* edgeTable (int slot, int glyph, const juce::AffineTransform& transform, float fontHeight)
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto typeface = faceAt (slot);
            return typeface != nullptr ? typeface->getEdgeTableForGlyph (glyph, transform, fontHeight) : nullptr;
        }

    private:
        struct Face
        {
            juce::Typeface::Ptr typeface;
            FcCharSet* characters = nullptr;
        };

        SystemFaces() = default;

        juce::Typeface::Ptr faceAt (int slot) const
        {
            return juce::isPositiveAndBelow (slot, (int) faces.size()) ? faces[(size_t) slot].typeface : nullptr;
        }

        /** Asks fontconfig for the faces that have the character, best first, and loads the first
            one the framework can load. */
        int loadFaceFor (juce::juce_wchar character)
        {
            if ((int) faces.size() >= maxFallbackFaces)
                return -1;

            auto* wanted = FcCharSetCreate();
            auto* pattern = FcPatternCreate();

            if (wanted == nullptr || pattern == nullptr)
            {
                if (wanted != nullptr)   FcCharSetDestroy (wanted);
                if (pattern != nullptr)  FcPatternDestroy (pattern);
                return -1;
            }

            FcCharSetAddChar (wanted, (FcChar32) character);
            FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
            FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
            FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
            FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute (pattern);

            auto result = FcResultNoMatch;
            auto* sorted = FcFontSort (nullptr, pattern, FcTrue, nullptr, &result);
            auto slot = -1;

            for (int i = 0; sorted != nullptr && i < sorted->nfont && slot < 0; ++i)
                slot = tryToLoad (sorted->fonts[i], character);

            if (sorted != nullptr)
                FcFontSetDestroy (sorted);

            FcPatternDestroy (pattern);
            FcCharSetDestroy (wanted);
            return slot;
        }

        int tryToLoad (FcPattern* font, juce::juce_wchar character)
        {
            FcCharSet* characters = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            FcBool outline = FcFalse, colour = FcFalse;

            if (FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch
                || ! FcCharSetHasChar (characters, (FcChar32) character)
                || FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
                return -1;

            FcPatternGetInteger (font, FC_INDEX, 0, &index);
            FcPatternGetBool (font, FC_OUTLINE, 0, &outline);
            FcPatternGetBool (font, FC_COLOR, 0, &colour);

            // The framework makes a typeface of a font file's first face only, and draws outlines
            // only: the other faces of a collection and bitmap or colour fonts would give boxes.
            if (index != 0 || outline != FcTrue || colour == FcTrue)
                return -1;

            juce::MemoryBlock bytes;

            if (! juce::File (juce::String::fromUTF8 (reinterpret_cast<const char*> (file))).loadFileAsData (bytes)
                || bytes.isEmpty())
                return -1;

            auto typeface = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());

            if (typeface == nullptr || typeface->getName().isEmpty() || typeface->getAscent() <= 0.0f)
                return -1;

            faces.push_back ({ typeface, FcCharSetCopy (characters) });
            return (int) faces.size() - 1;
        }

        std::mutex lock;
        std::vector<Face> faces;
        std::unordered_map<juce::juce_wchar, int> found;
    };

    bool containsFallbackCandidate (const juce::String& text) noexcept
    {
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            if (SolvaranFallbackTypeface::isFallbackCandidate (t.getAndAdvance()))
                return true;

        return false;
    }
}

SolvaranFallbackTypeface::SolvaranFallbackTypeface (juce::Typeface::Ptr innerFace)
    : juce::Typeface (innerFace->getName(), innerFace->getStyle()), inner (std::move (innerFace))
{
}

juce::Typeface::Ptr SolvaranFallbackTypeface::wrap (juce::Typeface::Ptr innerFace)
{
    // A face without a name is one the framework could not find; it already draws every character
    // from the framework's fallback face (the default sans-serif face, which is wrapped itself).
    if (innerFace == nullptr || innerFace->getName().isEmpty()
        || dynamic_cast<SolvaranFallbackTypeface*> (innerFace.get()) != nullptr)
        return innerFace;

    return juce::Typeface::Ptr (new SolvaranFallbackTypeface (std::move (innerFace)));
}

juce::Typeface::Ptr SolvaranFallbackTypeface::systemFaceFor (juce::juce_wchar character)
{
    auto& faces = SystemFaces::get();
    return faces.face (faces.slotFor (character));
}

bool SolvaranFallbackTypeface::isFallbackGlyph (int glyphNumber) noexcept
{
    return glyphNumber >= fallbackGlyphBase;
}

bool SolvaranFallbackTypeface::isFallbackCandidate (juce::juce_wchar character) noexcept
{
    if (character < fallbackBlocks[0].first)
        return false;

    for (const auto& block : fallbackBlocks)
        if (character >= block.first && character <= block.last)
            return true;

    return false;
}

bool SolvaranFallbackTypeface::isSuitableForFont (const juce::Font& font) const { return inner->isSuitableForFont (font); }
float SolvaranFallbackTypeface::getAscent() const                               { return inner->getAscent(); }
float SolvaranFallbackTypeface::getDescent() const                              { return inner->getDescent(); }
float SolvaranFallbackTypeface::getHeightToPointsFactor() const                 { return inner->getHeightToPointsFactor(); }
bool SolvaranFallbackTypeface::isHinted() const                                 { return inner->isHinted(); }

float SolvaranFallbackTypeface::getStringWidth (const juce::String& text)
{
    if (! containsFallbackCandidate (text))
        return inner->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.getLast();
}

void SolvaranFallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                                  juce::Array<float>& xOffsets)
{
    if (! containsFallbackCandidate (text))
    {
        inner->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // Runs of characters the inner face draws are laid out by it whole (its kerning stays); each
    // fallback character is laid out alone by its face, scaled.
    auto x = 0.0f;
    xOffsets.add (x);

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto slot = slotFor (*t);

        if (slot == innerSlot)
        {
            auto end = t;

            while (! end.isEmpty() && slotFor (*end) == innerSlot)
                ++end;

            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            inner->getGlyphPositions (juce::String (t, end), runGlyphs, runOffsets);

            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                glyphs.add (runGlyphs.getUnchecked (i));
                xOffsets.add (x + runOffsets[i + 1]);
            }

            x += runOffsets.getLast();
            t = end;
            continue;
        }

        auto& faces = SystemFaces::get();
        auto faceGlyph = 0;
        auto width = 0.0f;
        faces.layOut (slot, t.getAndAdvance(), faceGlyph, width);

        glyphs.add (juce::isPositiveAndBelow (faceGlyph, glyphsPerFace) ? fallbackGlyphBase + slot * glyphsPerFace + faceGlyph
                                                                        : 0);
        x += width * scaleFor (slot);
        xOffsets.add (x);
    }
}

bool SolvaranFallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! isFallbackGlyph (glyphNumber))
        return inner->getOutlineForGlyph (glyphNumber, path);

    const auto slot = (glyphNumber - fallbackGlyphBase) / glyphsPerFace;

    if (! SystemFaces::get().outline (slot, (glyphNumber - fallbackGlyphBase) % glyphsPerFace, path))
        return false;

    path.applyTransform (juce::AffineTransform::scale (scaleFor (slot)));
    return true;
}

juce::EdgeTable* SolvaranFallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                                 float fontHeight)
{
    if (! isFallbackGlyph (glyphNumber))
        return inner->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    const auto slot = (glyphNumber - fallbackGlyphBase) / glyphsPerFace;
    const auto scale = scaleFor (slot);
    return SystemFaces::get().edgeTable (slot, (glyphNumber - fallbackGlyphBase) % glyphsPerFace,
                                         juce::AffineTransform::scale (scale).followedBy (transform), fontHeight * scale);
}

int SolvaranFallbackTypeface::slotFor (juce::juce_wchar character)
{
    if (! isFallbackCandidate (character))
        return innerSlot;

    const std::lock_guard<std::mutex> guard (lock);

    if (const auto known = slots.find (character); known != slots.end())
        return known->second;

    const auto slot = innerLacks (character) ? SystemFaces::get().slotFor (character) : innerSlot;
    slots.emplace (character, slot < 0 ? innerSlot : slot);
    return slot < 0 ? innerSlot : slot;
}

bool SolvaranFallbackTypeface::innerLacks (juce::juce_wchar character)
{
    if (! missingShapeKnown)
    {
        missingOutline = innerOutlineOf (missingCharacter, missingWidth);
        missingShapeKnown = true;
    }

    auto width = 0.0f;
    const auto outline = innerOutlineOf (character, width);
    return outline == missingOutline && juce::approximatelyEqual (width, missingWidth);
}

juce::Path SolvaranFallbackTypeface::innerOutlineOf (juce::juce_wchar character, float& width)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    inner->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
    width = offsets[1];

    juce::Path outline;

    if (! glyphs.isEmpty())
        inner->getOutlineForGlyph (glyphs.getFirst(), outline);

    return outline;
}

float SolvaranFallbackTypeface::scaleFor (int slot) const
{
    // Both faces are normalised to a height of 1; the fallback glyphs shrink when the fallback face
    // reaches higher or lower than the inner face, so they never stand out of its line.
    const auto face = SystemFaces::get().face (slot);
    auto scale = 1.0f;

    if (face == nullptr)
        return scale;

    if (face->getAscent() > 0.0f && inner->getAscent() > 0.0f)
        scale = juce::jmin (scale, inner->getAscent() / face->getAscent());

    if (face->getDescent() > 0.0f && inner->getDescent() > 0.0f)
        scale = juce::jmin (scale, inner->getDescent() / face->getDescent());

    return scale;
}
