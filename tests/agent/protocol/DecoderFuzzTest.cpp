/*
 * Feeds damaged message bodies to the decoder and measures the largest single allocation it makes
 * while reading them. The replaced global operators report each request to a per-thread slot,
 * which a test sets right before decode and clears right after, so that its own allocations stay
 * out of the figure. One test changes valid bodies with a seeded generator and checks the result,
 * the error text and the allocation size; the other hands over short hand-written bodies whose
 * counts promise more than they hold.
 */
#include "agent/support/AgentTestLibrary.h"

#include <cstdlib>
#include <new>
#include <random>

// The largest single allocation made through operator new on this thread while a decode runs.
// Replacing the global operators touches the whole test program, so they only count when asked.
namespace
{
    // Null means nobody is measuring. The slot belongs to one thread, so what other threads
    // allocate never enters the figure. It points at a local of the test, which must clear it
    // before that local goes.
    thread_local size_t* largestAllocation = nullptr;

    void* allocate (size_t size)
    {
        // Keeps the largest request, not a sum: requests of 100, 4000 and 200 bytes leave 4000.
        if (largestAllocation != nullptr && size > *largestAllocation)
            *largestAllocation = size;

        // malloc may return null for 0 bytes, while operator new must return a pointer, so an
        // empty request takes one byte.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (size_t size)                                   { return allocate (size); }
void* operator new[] (size_t size)                                 { return allocate (size); }
// The nothrow forms are counted the same way and turn the exception into the null their callers
// expect.
void* operator new (size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
// The operators above take their memory from malloc, so each form of delete has to hand it to
// free; replacing only one side would mix two allocators.
void operator delete (void* p) noexcept                            { std::free (p); }
void operator delete[] (void* p) noexcept                          { std::free (p); }
void operator delete (void* p, size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, size_t) noexcept                  { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept     { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept   { std::free (p); }

using namespace SolvaranLibraryAgentProtocol;
using namespace solvaran::test;

namespace
{
    std::vector<juce::MemoryBlock> seedBodies()
    {
        Snapshot snapshot;
        snapshot.requestId = 9;
        snapshot.revision = 2;

        for (int i = 0; i < 3; ++i)
            snapshot.tracks.push_back (makeLibraryTrack (i, juce::File ("/music")));

        snapshot.tracks.push_back (makeSharedCollectionTrack (4));
        // Set after the last track is added: a count that differs from the list would make the
        // decoder refuse the unchanged seed.
        snapshot.trackCount = (std::int32_t) snapshot.tracks.size();
        // Two values for four tracks are still valid; the reader fills in the others as unknown.
        snapshot.availability = { Availability::available, Availability::unavailable };
        snapshot.groups = { { "sdj-shared-collection:collection", "Crate", 0, 1, "collection", "" } };
        snapshot.gems = { { "/a.wav", "/b.wav", "a.wav", "b.wav", "ecma418", "", "", 3, 1, 2 } };

        juce::MemoryBlock chunk (300);
        return { encodeHeaderOnly (MessageType::hello),
                 encodeSnapshotRequest ({ 5, KeyModel::benchmarkMajorMinor, { KeyContourType::iso226_2023, 85.0 } }),
                 encodeSnapshot (snapshot),
                 encodeLibraryChanged (4),
                 encodeTrackOpen (6, "portable-1"),
                 encodeTrackOpened (6, 7, 600000),
                 encodeTrackRead (8, 7, 100, 4096),
                 encodeTrackData (8, 7, 100, chunk),
                 encodeTrackClose (7),
                 encodeError (0, "text") };
    }

    /** One random change of the kinds that break length-prefixed formats. */
    void mutate (juce::MemoryBlock& body, std::mt19937& random)
    {
        // An index from 0 to n - 1, or 0 for n = 0, where the remainder would divide by zero.
        const auto pick = [&] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (random() % n); };
        const auto size = body.getSize();
        static constexpr std::uint32_t interesting[] = { 0, 1, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                                         0x40000, 0x40001, 0x10000000 };

        switch (random() % 7)
        {
            // Flips one bit, so the body surely changes; the random byte of the next case may
            // equal the one it replaces.
            case 0:
                if (size > 0)
                    body[pick (size)] ^= (char) (1 << (random() % 8));
                break;
            case 1:
                if (size > 0)
                    body[pick (size)] = (char) random();
                break;
            case 2:
                if (size >= 4)
                {
                    const auto value = interesting[random() % std::size (interesting)];
                    // Four bytes fit up to offset size - 4, hence pick (size - 3): a body of 10
                    // bytes gives offsets 0 to 6. Below four bytes the subtraction could wrap
                    // around, which the check above prevents.
                    body.copyFrom (&value, (int) pick (size - 3), 4);
                }
                break;
            case 3:
                // Leaves between 0 and size bytes, so the body may become empty or stay as it was.
                body.setSize (pick (size + 1));
                break;
            case 4:
            {
                const auto extra = 1 + pick (16);
                for (size_t i = 0; i < extra; ++i)
                {
                    const char byte = (char) random();
                    body.append (&byte, 1);
                }
                break;
            }
            case 5:
                if (size > 0)
                {
                    const auto start = pick (size);
                    // The length stays within what follows start: at start 7 of 10 bytes it is 1
                    // to 3.
                    body.removeSection (start, 1 + pick (juce::jmin ((size_t) 64, size - start)));
                }
                break;
            default:
                if (size > 0)
                {
                    const auto start = pick (size);
                    const auto length = 1 + pick (juce::jmin ((size_t) 64, size - start));
                    // Copied out first, because the insert may move the memory these bytes lie in.
                    juce::MemoryBlock slice (body.begin() + start, length);
                    body.insert (slice.getData(), slice.getSize(), pick (size + 1));
                }
                break;
        }
    }
}

// A seeded mutation loop over valid bodies of every type: the decoder never crashes or hangs,
// always ends with one of its own texts, and sizes every allocation by the bytes it was given,
// never by a length or count it read.
TEST (AgentDecoderFuzz, MutatedBodiesFailCleanlyWithoutLargeAllocations)
{
    constexpr int iterations = 30000;
    constexpr unsigned seed = 20261214;
    const juce::StringArray texts { dataErrorText, versionErrorText, invalidRequestIdText, inconsistentSnapshotText };

    const auto seeds = seedBodies();
    // An encoder that refuses its input gives an empty body, and the loop would then learn nothing
    // from that seed.
    for (const auto& body : seeds)
        ASSERT_GT (body.getSize(), 0u);

    std::mt19937 random (seed);
    int accepted = 0;

    for (int i = 0; i < iterations; ++i)
    {
        auto body = seeds[random() % seeds.size()];
        // One to four changes to a copy: damage can pile up while the seeds stay valid.
        const auto rounds = 1 + random() % 4;

        for (unsigned r = 0; r < rounds; ++r)
            mutate (body, random);

        Message message;
        juce::String error;
        // Starts at 0 for each body. For a body of 300 bytes the limit checked below is 8 * 300 +
        // 4096 = 6496 bytes.
        size_t largest = 0;
        largestAllocation = &largest;
        const auto ok = decode (body, message, error);
        // Cleared before the checks, whose texts may allocate too.
        largestAllocation = nullptr;

        if (ok)
        {
            ++accepted;
            EXPECT_TRUE (error.isEmpty());
        }
        else
        {
            EXPECT_TRUE (texts.contains (error)) << "iteration " << i << ": " << error;
        }

        // Elements in memory are larger than their smallest encoding, and vectors grow by
        // doubling, so a fixed multiple of the body is the honest bound.
        ASSERT_LE (largest, 8 * body.getSize() + 4096) << "iteration " << i << ", body of " << body.getSize() << " bytes";
    }

    // The loop must exercise both outcomes, or the mutations are too gentle or too harsh.
    EXPECT_GT (accepted, iterations / 100);
    // With 30000 iterations, the accepted ones must number more than 300 and fewer than 15000.
    EXPECT_LT (accepted, iterations / 2);
}

// Counts at the limit of what the body can hold are refused before any element is made.
TEST (AgentDecoderFuzz, HugeCountsInShortBodiesAllocateNothingLarge)
{
    const juce::String header = "02 00 00 00 06 03 01 00 05 00 00 00 ";
    const juce::String snapshotStart = "01 00 00 00 00 00 00 00 02 00 00 00 01 00 00 00 00 00 00 00 00 c0 54 40 "
                                       "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";

    for (const auto* count : { "ff ff ff 7f", "00 00 00 80", "10 00 00 00" })
    {
        // Only eight bytes follow the count, so the decoder has to compare it with what is left
        // before it reserves room for elements.
        const auto body = bytesFromHex (header + snapshotStart + count + " 00 00 00 00 00 00 00 00");
        Message message;
        juce::String error;
        size_t largest = 0;
        largestAllocation = &largest;
        EXPECT_FALSE (decode (body, message, error)) << count;
        largestAllocation = nullptr;
        EXPECT_EQ (error, dataErrorText) << count;
        // A list sized from one of the larger counts would go far beyond this limit.
        EXPECT_LT (largest, 4096u) << count;
    }
}
