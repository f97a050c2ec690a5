/*
 * Checks how the mix planner splits a list of slots into maximal runs of equal lock state,
 * numbered from 1 and given as half-open ranges. Slots are built from plain lock flags, and the
 * results of countLockRuns and lockedRunAt are compared with hand-worked values for mixed, uniform
 * and empty lists.
 */
#include "selftest/SolvaranTest.h"

namespace
{
    std::vector<SolvaranMixPlanner::Slot> slotsWithLocks (std::initializer_list<bool> locks)
    {
        std::vector<SolvaranMixPlanner::Slot> slots;

        for (const auto locked : locks)
        {
            SolvaranMixPlanner::Slot slot;
            slot.locked = locked;
            slots.push_back (slot);
        }

        return slots;
    }
}

void SolvaranTest::checkSegmentBoundaries (const std::vector<SolvaranMixPlanner::Slot>& slots, int position,
                                           int number, int first, int end, bool locked)
{
    const auto segment = SolvaranMixPlanner::lockedRunAt (slots, position);
    // Comes before the next expectation, which dereferences the optional.
    PluginTests::expect (segment.has_value(), "expected every track position to belong to a segment");
    PluginTests::expect (segment->number == number && segment->first == first && segment->end == end
                             && segment->locked == locked,
                         "expected lock-state transitions to define the numbered segment range");
}

void SolvaranTest::runSegmentBoundariesTest()
{
    // The flags group as T, FF, TT, FF, T, F, which gives six runs with a single-slot run at each
    // end of the list.
    const auto nine = slotsWithLocks ({ true, false, false, true, true, false, false, true, false });
    PluginTests::expect (SolvaranMixPlanner::countLockRuns (nine) == 6,
                         "expected every maximal locked or unlocked run to be one segment");

    // Positions count from 0, numbers from 1, and end is one past the last slot: positions 3 and 4
    // both give number 3 with the range 3 to 5.
    struct Expected { int position, number, first, end; bool locked; };
    static constexpr Expected expectedSegments[] {
        { 0, 1, 0, 1, true },  { 1, 2, 1, 3, false }, { 2, 2, 1, 3, false }, { 3, 3, 3, 5, true },
        { 4, 3, 3, 5, true },  { 5, 4, 5, 7, false }, { 7, 5, 7, 8, true },  { 8, 6, 8, 9, false },
    };

    for (const auto& e : expectedSegments)
        checkSegmentBoundaries (nine, e.position, e.number, e.first, e.end, e.locked);

    // Nine slots make 0 to 8 valid, so 9 and -1 are the nearest misses on either side; both must
    // give an empty optional rather than a clamped segment.
    PluginTests::expect (! SolvaranMixPlanner::lockedRunAt (nine, 9).has_value()
                             && ! SolvaranMixPlanner::lockedRunAt (nine, -1).has_value(),
                         "expected only out-of-range positions not to belong to a segment");

    auto four = slotsWithLocks ({ false, false, false, false });
    PluginTests::expect (SolvaranMixPlanner::countLockRuns (four) == 1, "expected an unlocked mix to have one segment");

    // Position 2 lies inside the run, so the range 0 to 4 proves that the run is extended both
    // backwards and forwards.
    auto segment = SolvaranMixPlanner::lockedRunAt (four, 2);
    PluginTests::expect (segment.has_value() && segment->number == 1 && segment->first == 0 && segment->end == 4
                             && ! segment->locked,
                         "expected the complete unlocked mix to be one unlocked segment");

    for (auto& slot : four)
        slot.locked = true;

    // Same length and position as before, with only the lock state flipped, so the range must not
    // change.
    segment = SolvaranMixPlanner::lockedRunAt (four, 2);
    PluginTests::expect (SolvaranMixPlanner::countLockRuns (four) == 1 && segment.has_value() && segment->first == 0
                             && segment->end == 4 && segment->locked,
                         "expected the complete locked mix to be one locked segment");

    // With no slots there is no run to count, and even position 0 is out of range.
    const std::vector<SolvaranMixPlanner::Slot> none;
    PluginTests::expect (SolvaranMixPlanner::countLockRuns (none) == 0
                             && ! SolvaranMixPlanner::lockedRunAt (none, 0).has_value(),
                         "expected an empty mix to have no segments");
}
