/*
 * Replaces the C allocator and the operator new family for the test program, so a test can count
 * the heap allocations its own thread makes. A scoped counter zeroes a shared total and raises a
 * thread-local flag; each replaced function notes its call while that flag is up, then passes the
 * request to glibc. One test proves that the counting sees allocations, and the other runs a fully
 * loaded processor through many blocks and expects a total of zero. The total must be read while
 * the counter is still in scope or before the next one resets it.
 */
#include "support/TestSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "plugin/processor/SolvaranAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every heap allocation of this test program goes through these replacements: the C allocator
// (the framework's buffers use it directly) and every form of operator new, the nothrow ones
// included. They count only on a thread that has switched counting on, so the read-ahead and
// loader threads are free to allocate.

// The address sanitizer owns the C allocator and operator new; replacing them under it breaks the
// sanitizer before the program starts. There the counting is left out and its tests are skipped.
#if defined (__SANITIZE_ADDRESS__)
 #define SOLVARAN_COUNTS_ALLOCATIONS 0
#else
 // Defined as 0 or 1 in both branches, so it works in the preprocessor conditions and in the
 // ordinary if statements that skip the tests.
 #define SOLVARAN_COUNTS_ALLOCATIONS 1
#endif

#if SOLVARAN_COUNTS_ALLOCATIONS
// These are glibc's own entry points. The replacements must call them, because calling malloc from
// inside the replaced malloc would recurse without end.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
    // Starts false on each new thread, so allocations made before a counter exists, or on other
    // threads, leave the total alone.
    thread_local bool countingHere = false;
    std::atomic<long> allocations { 0 };

    // Must not allocate itself: it runs inside malloc, so an allocation here would re-enter it.
    void noteAllocation() noexcept
    {
        if (countingHere)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    // Goes straight to __libc_malloc, since passing through the replaced malloc would count one
    // new twice. A request for zero bytes becomes one byte, because operator new has to return a
    // non-null pointer.
    void* allocateOrThrow (size_t size)
    {
        noteAllocation();
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    // Returns null on failure rather than throwing, so the throwing and the nothrow aligned forms
    // can share it; the throwing ones turn null into bad_alloc.
    void* allocateAligned (size_t size, std::align_val_t alignment) noexcept
    {
        noteAllocation();
        return __libc_memalign ((size_t) alignment, size == 0 ? 1 : size);
    }
}

extern "C" void* malloc (size_t size)                  { noteAllocation(); return __libc_malloc (size); }
extern "C" void* calloc (size_t count, size_t size)    { noteAllocation(); return __libc_calloc (count, size); }
// A realloc counts as one allocation even when the block could grow or shrink in place.
extern "C" void* realloc (void* p, size_t size)        { noteAllocation(); return __libc_realloc (p, size); }

void* operator new (size_t size)                                   { return allocateOrThrow (size); }
void* operator new[] (size_t size)                                 { return allocateOrThrow (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept   { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t a)               { if (auto* p = allocateAligned (size, a)) return p; throw std::bad_alloc(); }
void* operator new[] (size_t size, std::align_val_t a)             { if (auto* p = allocateAligned (size, a)) return p; throw std::bad_alloc(); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return allocateAligned (size, a); }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }

// free is not replaced, and glibc's free accepts blocks from both __libc_malloc and
// __libc_memalign, so the plain, sized and aligned deletes can share it.
void operator delete (void* p) noexcept                                    { std::free (p); }
void operator delete[] (void* p) noexcept                                  { std::free (p); }
void operator delete (void* p, size_t) noexcept                            { std::free (p); }
void operator delete[] (void* p, size_t) noexcept                          { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept             { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept           { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                  { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept          { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept        { std::free (p); }
#else
namespace
{
    // Kept so that CountAllocations compiles without the replacements; nothing adds to the total
    // in this branch.
    thread_local bool countingHere = false;
    std::atomic<long> allocations { 0 };
}
#endif

namespace
{
    // Not meant to be nested: an inner counter would reset the shared total, and its destructor
    // would switch counting off for the outer one.
    struct CountAllocations
    {
        // The reset comes before the flag, so counting starts from zero.
        CountAllocations()   { allocations = 0; countingHere = true; }
        ~CountAllocations()  { countingHere = false; }
        long count() const   { return allocations.load(); }
    };

    struct PlayingHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (126.0);
            info.setTimeInSamples (12345);
            return info;
        }
    };
}

TEST (ProcessBlockAllocation, TheCountingCatchesAllocations)
{
    if (! SOLVARAN_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "Allocation counting is off under the address sanitizer";

    // Three routes are tried once each: throwing new, nothrow new and the malloc behind HeapBlock.
    // A total above 3 would mean that one route is counted twice, a lower one that a route is
    // missed.
    CountAllocations counter;
    std::unique_ptr<int> viaNew (new int (3));
    std::unique_ptr<int> viaNothrow (new (std::nothrow) int (4));
    juce::HeapBlock<float> viaMalloc (64);
    EXPECT_EQ (counter.count(), 3);
}

// After prepareToPlay nothing on the audio thread allocates: float and double blocks, the prepared
// size and longer ones, with a track playing, the chord sounding and a play head to read.
TEST (ProcessBlockAllocation, ProcessBlockAllocatesNothingAfterPrepare)
{
    if (! SOLVARAN_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "Allocation counting is off under the address sanitizer";

    solvaran::test::TempFolder folder;
    const auto file = folder.file ("track.flac");
    juce::String error;
    // The file is at 44100 Hz while the processor is prepared at 48000 Hz, so the two rates differ
    // during playback.
    ASSERT_TRUE (solvaran::test::writeAudioFixture (file, solvaran::test::FixtureFormat::flac,
                                                    solvaran::test::makePinkNoise (44100.0, 3.0, 0.2f), 44100.0, error)) << error;

    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto& processor = dynamic_cast<SolvaranAudioProcessor&> (*created);
    PlayingHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);

    // Loading and starting the track may allocate, so they happen before any counter exists.
    ASSERT_EQ (processor.getTrackPlayer().load (openAudioFileReader (file), 1.05), "");
    processor.getTrackPlayer().play();
    processor.getTrackPlayer().rampTarget = -3.0f;
    processor.getChordPreview().setChord ({ true, false, false, false, true, false, false, true, false, false, false, false }, 0);
    processor.getChordPreview().gate = true;

    // Sized for the longest block, 4096 samples, which is eight times the prepared 512. The noise,
    // 0.1 s at 48000 Hz, has 4800 samples and so covers it.
    juce::AudioBuffer<float> floats (2, 4096);
    juce::AudioBuffer<double> doubles (2, 4096);
    juce::MidiBuffer midi;
    const auto noise = solvaran::test::makePinkNoise (48000.0, 0.1, 0.1f);

    long counted = 0;
    for (int round = 0; round < 40; ++round)
    {
        // Rounds 9, 19, 29 and 39 use 4096 samples. Of the others, multiples of 3 use 100 and the
        // rest 512; round 9 is also a multiple of 3, but the first test wins.
        const auto length = round % 10 == 9 ? 4096 : (round % 3 == 0 ? 100 : 512);
        juce::AudioBuffer<float> floatView (floats.getArrayOfWritePointers(), 2, length);
        juce::AudioBuffer<double> doubleView (doubles.getArrayOfWritePointers(), 2, length);
        for (int ch = 0; ch < 2; ++ch)
            floatView.copyFrom (ch, 0, noise, ch, 0, length);

        {
            // The scope holds just the processing calls, so the buffer views and the sleep stay
            // uncounted. Over 40 rounds it covers 4000 calls, half of them float and half double.
            CountAllocations counter;
            for (int i = 0; i < 50; ++i)
            {
                processor.processBlock (floatView, midi);
                processor.processBlock (doubleView, midi);
            }
            counted += counter.count();
        }

        juce::Thread::sleep (1);   // lets the read-ahead keep up with the blocks
    }

    EXPECT_EQ (counted, 0);
    // A zero count would prove little if the blocks had done nothing, so the published tempo shows
    // that the play head was read, and the magnitude that there was sound.
    EXPECT_EQ (processor.getHostBpm().value_or (0.0), 126.0);
    EXPECT_GT (floats.getMagnitude (0, 0, 512), 0.0f);

    solvaran::test::stopWhileRendering (processor.getTrackPlayer(), [&] { processor.processBlock (floats, midi); });
    // The head is destroyed before the processor, being declared after it, so the pointer is
    // cleared first.
    processor.setPlayHead (nullptr);
}
