#pragma once

/**
    A typeface read from the bytes of a font file (its first face), drawn exactly as the
    framework's own typeface of the same bytes: the same outlines at the same scale, the same
    advances, ascent and kerning pairs, glyphs loaded as they are first asked for.

    Why not the framework's own: on Linux it lists every installed font file (opening each one with
    FreeType) the first time any typeface is made in the process, even one made from bytes, whose
    face it never looks up there. The window draws only such typefaces, so the list was never used,
    and building it cost the host's thread a large part of the window's first opening; the more
    fonts the user has installed, the more. This typeface reads only its own bytes.

    Threads: made and used on any thread, as the framework's typefaces are; a face is made and freed
    under one lock shared by every such typeface, which FreeType asks for when faces of one library
    come and go on several threads. Its glyphs load as the framework's do, without a lock of their
    own: a typeface shared between threads is guarded by its user (as the fallback faces are).
*/
class PluginFontDataTypeface final : public juce::CustomTypeface
{
public:
    /** The typeface of the first face in `size` bytes of a font file, which are copied. When the
        bytes hold no face FreeType reads, the typeface has no name and no glyphs of its own (the
        framework's own would crash on such bytes). */
    static juce::Typeface::Ptr make (const void* data, size_t size);

    ~PluginFontDataTypeface() override;

    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    PluginFontDataTypeface (const void* data, size_t size);

    /** The face's own data, kept for as long as FreeType reads the face from it. */
    juce::MemoryBlock bytes;
    struct FT_FaceRec_* face = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PluginFontDataTypeface)
};
