#include "ui/shared/SolvaranFallbackTypeface.h"

#include "library/search/SolvaranCanonicalText.h"
#include "model/text/SolvaranModelText.h"

#include <zov_common/zov_common.h>
#include <zov_common/gui/PluginFontDataTypeface.h>

#include <fontconfig/fontconfig.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
    /** A noncharacter: no font maps it, so every face answers it with its missing-glyph shape. */
    constexpr juce::juce_wchar missingCharacter = 0xffff;

    /** A line or paragraph separator, or a C1 control such as next line U+0085: on one line of
        text it shows as a blank, as the rest of the program writes it. */
    bool isBlankedBreak (juce::juce_wchar c) noexcept
    {
        return c >= 0x80 && isLineBreakOrControl (c);
    }

    /** Whether the text holds a character that composition could draw differently. */
    bool mayCompose (const juce::String& text) noexcept
    {
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            if ((char32_t) t.getAndAdvance() >= SolvaranLibrary::firstCanonicallyActiveCodePoint)
                return true;

        return false;
    }

    /** A text as it is drawn when composing changes it: its composed characters, and for each
        character of the original whether composing saved its place. */
    struct ComposedText
    {
        juce::String drawn;
        std::vector<bool> saved;
        int drawnLength = 0;
    };

    std::optional<ComposedText> composedForDrawing (const juce::String& text)
    {
        std::u32string codePoints;

        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            codePoints += (char32_t) t.getAndAdvance();

        // No character of a juce::String is 0, so 0 marks a saved place.
        auto composed = codePoints;
        SolvaranLibrary::composeInPlace (composed, 0);

        if (composed == codePoints)
            return std::nullopt;

        ComposedText result;
        std::u32string drawn;

        for (const auto c : composed)
        {
            result.saved.push_back (c == 0);

            if (c != 0)
                drawn += c;
        }

        result.drawnLength = (int) drawn.size();
        result.drawn = juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (drawn.c_str())));
        return result;
    }

    /** At most this many fallback faces are loaded in one process (each one is a whole font). */
    constexpr int maxFallbackFaces = 16;

    /** What a lookup answers for a character whose face is still being searched for and read. */
    constexpr int searching = -2;

    void destroyCharacterSet (FcCharSet* characters)
    {
        if (characters != nullptr)
            FcCharSetDestroy (characters);
    }

    using CharacterSet = std::unique_ptr<FcCharSet, decltype (&destroyCharacterSet)>;

    /** A face read from a font file, with the characters fontconfig says it has. */
    struct ReadFace
    {
        juce::Typeface::Ptr typeface;
        CharacterSet characters { nullptr, &destroyCharacterSet };
    };

    /** Tells the message thread that faces arrived, and stops the search thread when the framework
        shuts down (a plug-in module's exit, the application's end), before its code can go. */
    class FaceArrivals final : public juce::AsyncUpdater,
                               private juce::DeletedAtShutdown
    {
    public:
        ~FaceArrivals() override;
        void handleAsyncUpdate() override { SolvaranFallbackTypeface::showArrivedFaces(); }
    };

    /**
        The system faces fallback text is drawn from, shared by every wrapper, and the thread that
        searches and reads them. A face keeps its slot for the life of the process, so glyph numbers
        that name it stay valid in every glyph cache.

        Threads:
        - slotFor, face, layOut, outline, edgeTable, isSearching, arrivalCount: any thread. None of
          them waits for a face to be read: a character that no face read so far has is queued for
          the search thread and answered with `searching` meanwhile (text draws it from the inner
          face until its face arrives).
        - waitFor: any thread that may wait (never the message thread of a shown window).
        - stopSearching: any thread but the search thread; the last plug-in instance going and the
          framework's shutdown call it.
        - The search thread asks fontconfig, reads the font file and makes the face without the
          lock, and takes the face in under it; it runs while searches are queued, then ends.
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

        /** The slot of a face that has the character; -1 when no installed font has it (or no
            more faces may be read); `searching` while its face is being searched for. */
        int slotFor (juce::juce_wchar character)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (const auto known = found.find (character); known != found.end())
                return known->second;

            if (const auto slot = loadedSlotFor (character); slot >= 0 || (int) faces.size() >= maxFallbackFaces)
            {
                found.emplace (character, slot);
                return slot;
            }

            // While the search thread stops, nothing is queued: the character is asked for again.
            if (stopping)
                return searching;

            if (! startSearching())
            {
                found.emplace (character, -1);
                return -1;
            }

            found.emplace (character, searching);
            queue.push_back (character);
            return searching;
        }

        /** slotFor, once the search for the character has ended; -1 when it was stopped. */
        int waitFor (juce::juce_wchar character)
        {
            if (const auto slot = slotFor (character); slot != searching)
                return slot;

            std::unique_lock<std::mutex> guard (lock);
            settled.wait (guard, [&] { return found.count (character) == 0 || found[character] != searching; });
            const auto known = found.find (character);
            return known != found.end() ? known->second : -1;
        }

        bool isSearching()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return ! queue.empty();
        }

        /** How many characters have had their face arrive since the process started. */
        uint32_t arrivalCount() const noexcept { return arrivals.load(); }

        /** Ends the search thread, waiting for the face it is reading; the searches it had queued
            are dropped, to be asked for again. */
        void stopSearching()
        {
            std::thread searcher;

            {
                const std::lock_guard<std::mutex> guard (lock);

                if (stopping)
                    return;

                stopping = true;
                searcher = std::move (thread);
            }

            if (searcher.joinable())
                searcher.join();

            const std::lock_guard<std::mutex> guard (lock);

            for (const auto character : queue)
                found.erase (character);

            queue.clear();
            stopping = false;
            settled.notify_all();
        }

        /** The arrivals' messenger goes at the framework's shutdown. */
        void forgetArrivals (FaceArrivals* gone)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (messenger == gone)
                messenger = nullptr;
        }

        /** Every plug-in instance counts as a user; when the last one goes, the search thread
            stops, so that none is left running in a module the host unloads. */
        void addUser()
        {
            const std::lock_guard<std::mutex> guard (lock);
            ++users;
        }

        void removeUser()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);

                if (--users > 0)
                    return;
            }

            stopSearching();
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

        /** The slot of a face read so far that has the character, or -1. Called with `lock` held. */
        int loadedSlotFor (juce::juce_wchar character) const
        {
            for (size_t i = 0; i < faces.size(); ++i)
                if (FcCharSetHasChar (faces[i].characters, (FcChar32) character))
                    return (int) i;

            return -1;
        }

        /** Starts the search thread unless it runs; false when it cannot start. Called with `lock`
            held. */
        bool startSearching()
        {
            if (running)
                return true;

            // A thread that ended by itself has nothing left to do but be joined.
            if (thread.joinable())
                thread.join();

            if (messenger == nullptr)
                messenger = new FaceArrivals();

            try
            {
                thread = std::thread ([this] { search(); });
            }
            catch (const std::system_error&)
            {
                return false;
            }

            running = true;
            return true;
        }

        /** The search thread: each queued character in turn, until none is left or it is stopped. */
        void search()
        {
            std::unique_lock<std::mutex> guard (lock);

            while (! stopping && ! queue.empty())
            {
                const auto character = queue.front();
                auto slot = loadedSlotFor (character);

                if (slot < 0 && (int) faces.size() < maxFallbackFaces)
                {
                    guard.unlock();
                    auto read = readFaceFor (character);
                    guard.lock();

                    if (stopping)
                        break;

                    if (read.typeface != nullptr)
                    {
                        faces.push_back ({ read.typeface, read.characters.release() });
                        slot = (int) faces.size() - 1;
                    }
                }

                found[character] = slot;
                queue.pop_front();

                if (slot >= 0)
                {
                    ++arrivals;
                    untold = true;
                }

                // The windows are told once the queue is done (a first paint queues all of its
                // characters at once), so that they paint again once rather than for every face;
                // and told before the search counts as ended, so that a caller who waits for the
                // end finds the message already posted.
                if (queue.empty() && untold && messenger != nullptr)
                {
                    messenger->triggerAsyncUpdate();
                    untold = false;
                }

                settled.notify_all();
            }

            running = false;
            settled.notify_all();
        }

        /** Asks fontconfig for the faces that have the character, best first, and reads the first
            one the framework can draw. Without the lock: a font file may be tens of megabytes. */
        static ReadFace readFaceFor (juce::juce_wchar character)
        {
            ReadFace read;
            CharacterSet wanted (FcCharSetCreate(), &destroyCharacterSet);
            auto* pattern = FcPatternCreate();

            if (wanted == nullptr || pattern == nullptr)
            {
                if (pattern != nullptr)
                    FcPatternDestroy (pattern);

                return read;
            }

            FcCharSetAddChar (wanted.get(), (FcChar32) character);
            FcPatternAddCharSet (pattern, FC_CHARSET, wanted.get());
            FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
            FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
            FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute (pattern);

            auto result = FcResultNoMatch;
            auto* sorted = FcFontSort (nullptr, pattern, FcTrue, nullptr, &result);

            for (int i = 0; sorted != nullptr && i < sorted->nfont && read.typeface == nullptr; ++i)
                read = tryToRead (sorted->fonts[i], character);

            if (sorted != nullptr)
                FcFontSetDestroy (sorted);

            FcPatternDestroy (pattern);
            return read;
        }

        static ReadFace tryToRead (FcPattern* font, juce::juce_wchar character)
        {
            FcCharSet* characters = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            FcBool outline = FcFalse, colour = FcFalse;

            if (FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch
                || ! FcCharSetHasChar (characters, (FcChar32) character)
                || FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
                return {};

            FcPatternGetInteger (font, FC_INDEX, 0, &index);
            FcPatternGetBool (font, FC_OUTLINE, 0, &outline);
            FcPatternGetBool (font, FC_COLOR, 0, &colour);

            // The framework makes a typeface of a font file's first face only, and draws outlines
            // only: the other faces of a collection and bitmap or colour fonts would give boxes.
            if (index != 0 || outline != FcTrue || colour == FcTrue)
                return {};

            juce::MemoryBlock bytes;

            if (! juce::File (juce::String::fromUTF8 (reinterpret_cast<const char*> (file))).loadFileAsData (bytes)
                || bytes.isEmpty())
                return {};

            auto typeface = PluginFontDataTypeface::make (bytes.getData(), bytes.getSize());

            if (typeface == nullptr || typeface->getName().isEmpty() || ! (typeface->getAscent() > 0.0f))
                return {};

            ReadFace read;
            read.typeface = typeface;
            read.characters.reset (FcCharSetCopy (characters));
            return read;
        }

        std::mutex lock;
        std::condition_variable settled;
        std::vector<Face> faces;
        /** Every character looked up: its slot, -1, or `searching` while it is queued. */
        std::unordered_map<juce::juce_wchar, int> found;
        std::deque<juce::juce_wchar> queue;
        std::thread thread;
        bool running = false, stopping = false, untold = false;
        int users = 0;
        FaceArrivals* messenger = nullptr;
        std::atomic<uint32_t> arrivals { 0 };
    };

    FaceArrivals::~FaceArrivals()
    {
        auto& faces = SystemFaces::get();
        faces.forgetArrivals (this);
        faces.stopSearching();
        cancelPendingUpdate();
    }
}

/**
    Which characters one face draws itself, learnt one character at a time and shared by every
    wrapper of a face of that name and style: the product builds a new typeface from the same
    embedded bytes for every uncached font, and each would otherwise learn it again.

    The Basic Multilingual Plane takes two bits a character in atomic words, read without a lock;
    the rarer characters above it are kept in a map under a lock.
*/
class SolvaranFallbackTypeface::Coverage
{
public:
    enum State : uint32_t { unknown = 0, drawn = 1, lacking = 2 };

    /** The coverage of every face with the name and style of `face`, made on first use and kept to
        the end of the process (text may be drawn while statics are torn down). */
    static Coverage& of (const juce::Typeface& face)
    {
        struct Registry
        {
            std::mutex lock;
            std::map<juce::String, std::unique_ptr<Coverage>> faces;
        };

        static auto* registry = new Registry();
        const std::lock_guard<std::mutex> guard (registry->lock);
        auto& coverage = registry->faces[face.getName() + "\n" + face.getStyle()];

        if (coverage == nullptr)
            coverage = std::make_unique<Coverage>();

        return *coverage;
    }

    /** Whether the face is known to draw the character itself; never locks. */
    bool isKnownDrawn (juce::juce_wchar character) const noexcept
    {
        return character < planeSize && planeState (character) == drawn;
    }

    State stateOf (juce::juce_wchar character)
    {
        if (character < planeSize)
            return planeState (character);

        const std::lock_guard<std::mutex> guard (lock);
        const auto known = above.find (character);
        return known != above.end() ? known->second : unknown;
    }

    void learn (juce::juce_wchar character, State state)
    {
        if (character < planeSize)
        {
            words[character / charactersPerWord].fetch_or ((uint32_t) state << shiftOf (character), std::memory_order_release);
            return;
        }

        const std::lock_guard<std::mutex> guard (lock);
        above[character] = state;
    }

private:
    static constexpr juce::juce_wchar planeSize = 0x10000;
    static constexpr juce::juce_wchar charactersPerWord = 16;

    static uint32_t shiftOf (juce::juce_wchar character) noexcept { return (uint32_t) (character % charactersPerWord) * 2; }

    State planeState (juce::juce_wchar character) const noexcept
    {
        return (State) ((words[character / charactersPerWord].load (std::memory_order_acquire) >> shiftOf (character)) & 3u);
    }

    std::array<std::atomic<uint32_t>, planeSize / charactersPerWord> words {};
    std::mutex lock;
    std::unordered_map<juce::juce_wchar, State> above;
};

SolvaranFallbackTypeface::SolvaranFallbackTypeface (juce::Typeface::Ptr innerFace)
    : juce::Typeface (innerFace->getName(), innerFace->getStyle()), inner (std::move (innerFace)), coverage (Coverage::of (*inner))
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
    return faces.face (faces.waitFor (character));
}

bool SolvaranFallbackTypeface::isSearching()
{
    return SystemFaces::get().isSearching();
}

void SolvaranFallbackTypeface::showArrivedFaces()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static uint32_t shown = 0;
    const auto arrived = SystemFaces::get().arrivalCount();

    if (arrived == shown)
        return;

    shown = arrived;

    // The framework keeps the glyphs it laid out for each text it drew; its typeface cache's
    // clearing forgets them (cmake/SolvaranFrameworkMends.cmake).
    juce::Typeface::clearTypefaceCache();
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->repaint();
}

SolvaranFallbackTypeface::SearchUser::SearchUser()   { SystemFaces::get().addUser(); }
SolvaranFallbackTypeface::SearchUser::~SearchUser()  { SystemFaces::get().removeUser(); }

juce::String SolvaranFallbackTypeface::composedForDisplay (const juce::String& text)
{
    const auto composed = mayCompose (text) ? composedForDrawing (text) : std::nullopt;
    return composed.has_value() ? composed->drawn : text;
}

bool SolvaranFallbackTypeface::isFallbackGlyph (int glyphNumber) noexcept
{
    return glyphNumber >= fallbackGlyphBase;
}

bool SolvaranFallbackTypeface::isSuitableForFont (const juce::Font& font) const { return inner->isSuitableForFont (font); }
float SolvaranFallbackTypeface::getAscent() const                               { return inner->getAscent(); }
float SolvaranFallbackTypeface::getDescent() const                              { return inner->getDescent(); }
float SolvaranFallbackTypeface::getHeightToPointsFactor() const                 { return inner->getHeightToPointsFactor(); }
bool SolvaranFallbackTypeface::isHinted() const                                 { return inner->isHinted(); }

float SolvaranFallbackTypeface::getStringWidth (const juce::String& text)
{
    if (innerDrawsAll (text) && ! mayCompose (text))
        return inner->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.getLast();
}

void SolvaranFallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                                  juce::Array<float>& xOffsets)
{
    const auto composed = mayCompose (text) ? composedForDrawing (text) : std::nullopt;

    if (! composed.has_value())
    {
        layOut (text, glyphs, xOffsets);
        return;
    }

    // The composed text is laid out; each place composing saved gets a blank of no width, so that
    // the glyphs still stand one for each character of the text.
    juce::Array<int> drawnGlyphs;
    juce::Array<float> drawnOffsets;
    layOut (composed->drawn, drawnGlyphs, drawnOffsets);

    if (drawnGlyphs.size() != composed->drawnLength)
    {
        glyphs.addArray (drawnGlyphs);
        xOffsets.addArray (drawnOffsets);
        return;
    }

    auto x = 0.0f;
    auto next = 0;
    xOffsets.add (x);

    for (const auto saved : composed->saved)
    {
        if (saved)
        {
            glyphs.add (blankGlyph());
        }
        else
        {
            glyphs.add (drawnGlyphs.getUnchecked (next));
            x = drawnOffsets[++next];
        }

        xOffsets.add (x);
    }
}

void SolvaranFallbackTypeface::layOut (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (innerDrawsAll (text))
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
        if (isInvisibleFormatCharacter (*t))
        {
            ++t;
            glyphs.add (blankGlyph());
            xOffsets.add (x);
            continue;
        }

        if (isBlankedBreak (*t))
        {
            ++t;
            glyphs.add (blankGlyph());
            x += inner->getStringWidth (" ");
            xOffsets.add (x);
            continue;
        }

        const auto slot = slotFor (*t);

        if (slot == innerSlot)
        {
            auto end = t;

            while (! end.isEmpty() && ! isInvisibleFormatCharacter (*end) && ! isBlankedBreak (*end) && slotFor (*end) == innerSlot)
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

bool SolvaranFallbackTypeface::innerDrawsAll (const juce::String& text) const noexcept
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (! coverage.isKnownDrawn (t.getAndAdvance()))
            return false;

    return true;
}

int SolvaranFallbackTypeface::slotFor (juce::juce_wchar character)
{
    auto state = coverage.stateOf (character);

    if (state == Coverage::unknown)
    {
        const std::lock_guard<std::mutex> guard (lock);
        state = innerLacks (character) ? Coverage::lacking : Coverage::drawn;
        coverage.learn (character, state);
    }

    if (state == Coverage::drawn)
        return innerSlot;

    const auto slot = SystemFaces::get().slotFor (character);
    return slot < 0 ? innerSlot : slot;
}

bool SolvaranFallbackTypeface::innerLacks (juce::juce_wchar character)
{
    // Blanks draw nothing in any face, and some faces draw nothing for a character they lack.
    if (character == missingCharacter || juce::CharacterFunctions::isWhitespace (character) || character < 0x20)
        return false;

    if (! missingShapeKnown)
    {
        missingOutline = innerOutlineOf (missingCharacter, missingWidth);
        missingShapeKnown = true;
    }

    auto width = 0.0f;
    const auto outline = innerOutlineOf (character, width);
    return outline == missingOutline && juce::approximatelyEqual (width, missingWidth);
}

int SolvaranFallbackTypeface::blankGlyph()
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    inner->getGlyphPositions (" ", glyphs, offsets);
    return glyphs.isEmpty() ? 0 : glyphs.getFirst();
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
