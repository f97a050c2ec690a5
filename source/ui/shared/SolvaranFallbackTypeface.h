#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>

/**
    A typeface that draws every character its inner face lacks from a system face that has it, and
    every other character from the inner face.

    The product's text faces are embedded and cover Latin scripts and a few signs only, while file
    names, tags and the product's own texts hold other scripts and symbols (a Gem's rank star, an
    Ohm sign in a renamed Mix); the framework has no per-character font fallback on Linux, so
    without this wrapper such a character shows as a box. The product registers `wrap` as its
    typeface wrapper (PluginFonts.h), so the embedded text faces and the faces the look-and-feel
    resolves by name pass through it.

    - Metrics (ascent, descent, points factor, hinting) are the inner face's. A fallback glyph is
      scaled down, never up, so that it stays inside the inner face's ascent and descent.
    - Text is drawn composed (the canonical composed form, NFC): a letter followed by combining
      marks, or a Hangul syllable spelt in jamo, is drawn as the one composed letter, and the places
      the marks took are blanks of no width, so there is still one glyph for each character. Names
      copied from other systems often arrive decomposed; the text itself is never changed.
    - Joiners, variation selectors and tag characters (which only steer how emoji around them are
      drawn) are laid out as blanks of no width: without a shaping engine a joined sequence is drawn
      as its emoji side by side.
    - The line and paragraph separators U+2028 and U+2029 and the C1 controls are laid out as a
      blank, the way the program writes every line break inside a one-line text.
    - A character goes to a fallback face when the inner face draws its missing-glyph shape for it
      (the shape it gives U+FFFF, which no font maps); white space and U+FFFF itself never do.
      Which characters a face draws is learnt one character at a time and shared by every wrapper
      of a face of the same name and style, so a new wrapper (every uncached font is one) learns
      nothing again. Text whose characters are all known to the inner face goes to it whole: no
      lock, no lookup beyond one atomic read a character, no allocation.
    - Fallback faces are found through fontconfig (a sans-serif face whose character set holds the
      character), loaded from their font file once per process and shared by every wrapper until
      the process ends. When no installed font has the character, the inner face draws it.
    - Finding and reading a face (a CJK font file is 16 to 20 MB) happens on a search thread of its
      own, never on the thread that lays text out: until the face has arrived the character is
      drawn as the inner face draws it (its missing-glyph shape). When the faces asked for have
      arrived the message thread is told, and showArrivedFaces has every window paint again. A
      character that a face read before has is drawn from it at once.
    - A fallback glyph is numbered fallbackGlyphBase + face slot * glyphsPerFace + the face's own
      glyph number, above every character code the inner face numbers its glyphs by, so outlines
      and edge tables are taken from the face that gave the glyph.

    Threads: any thread that lays out or draws text; none of them waits for a face to be read. What
    a face draws is read without a lock and learnt under the wrapper's lock; the shared faces take
    their own locks; the inner face is called as the framework would call it. The search thread
    runs while searches are queued and then ends; it is stopped and joined when the last plug-in
    instance goes (SearchUser) and when the framework shuts down, so that no thread of it is left
    in a module the host unloads.
*/
class SolvaranFallbackTypeface final : public juce::Typeface
{
public:
    static constexpr int fallbackGlyphBase = 0x1000000;
    /** Above the last Unicode code point, which the fallback faces number their glyphs by. */
    static constexpr int glyphsPerFace = 0x200000;

    explicit SolvaranFallbackTypeface (juce::Typeface::Ptr innerFace);

    /** `innerFace` wrapped; a null face or one already wrapped is returned as it is. The product's
        PluginTypefaceWrapper. */
    static juce::Typeface::Ptr wrap (juce::Typeface::Ptr innerFace);

    /** The system face that fallback text takes `character` from, waiting for it to be searched
        for and read on first use; nullptr when no installed font has the character. It waits:
        never on the message thread of a shown window. */
    static juce::Typeface::Ptr systemFaceFor (juce::juce_wchar character);

    /** Whether a face is being searched for or read for characters that text laid out so far
        lacks. Any thread. */
    static bool isSearching();

    /** When faces have arrived since the last call: forgets the text layouts the framework keeps
        (they hold the inner face's glyphs for those characters) and repaints every window of the
        program. Message thread; the arrival of a face calls it asynchronously, and a caller that
        saw isSearching end may call it to draw with the faces at once. */
    static void showArrivedFaces();

    /** Held by every plug-in instance for its lifetime. When the last one goes, a search that is
        running is stopped and its thread joined; searches start again on demand. */
    class SearchUser
    {
    public:
        SearchUser();
        ~SearchUser();

        JUCE_DECLARE_NON_COPYABLE (SearchUser)
    };

    /** The text in the composed form it is drawn in (the text itself when composing changes
        nothing). A font with extra letter spacing spaces every character of a text apart, the
        places of combining marks too, so text drawn in such a font is composed first. */
    static juce::String composedForDisplay (const juce::String& text);

    /** Whether a glyph number this typeface gave was drawn from a fallback face. */
    static bool isFallbackGlyph (int glyphNumber) noexcept;

    juce::Typeface::Ptr getInnerTypeface() const { return inner; }

    bool isSuitableForFont (const juce::Font&) const override;
    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    bool isHinted() const override;
    float getStringWidth (const juce::String&) override;
    void getGlyphPositions (const juce::String&, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path&) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform&, float fontHeight) override;

private:
    static constexpr int innerSlot = -1;

    /** The glyphs of the text as it stands, without composing it first. */
    void layOut (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);
    /** The fallback face slot that draws the character, or innerSlot. */
    int slotFor (juce::juce_wchar character);
    /** Whether the inner face is known to draw every character of the text itself. */
    bool innerDrawsAll (const juce::String& text) const noexcept;
    /** Whether the inner face draws its missing-glyph shape for the character. Called with
        `lock` held. */
    bool innerLacks (juce::juce_wchar character);
    /** The inner face's glyph for a space: what a character that draws nothing is laid out as. */
    int blankGlyph();
    /** The outline and advance width of the glyph the inner face gives one character. */
    juce::Path innerOutlineOf (juce::juce_wchar character, float& width);
    /** The factor the glyphs of the fallback face in that slot are drawn at. */
    float scaleFor (int slot) const;

    const juce::Typeface::Ptr inner;

    /** What the inner face draws, shared with the wrappers of its name and style (never freed). */
    class Coverage;
    Coverage& coverage;

    std::mutex lock;
    bool missingShapeKnown = false;
    juce::Path missingOutline;
    float missingWidth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (SolvaranFallbackTypeface)
};
