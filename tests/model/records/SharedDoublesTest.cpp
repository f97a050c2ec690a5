/*
 * Checks a list of doubles that is shared between copies and split off on the first change, and a
 * pool that hands out one shared list for equal values. Sharing is observed through
 * sharesValuesWith and through the data() address. The pool does not count as a holder that keeps
 * a list alive: forgetUnused drops the lists that nobody else holds.
 */
#include "model/records/SolvaranSharedDoubles.h"

#include <gtest/gtest.h>

TEST (SharedDoubles, CopiesShareUntilOneIsChangedAndTheOthersNeverSeeTheChange)
{
    SolvaranSharedDoubles first { 1.0, 2.0, 3.0 };
    auto second = first;
    const auto third = second;
    EXPECT_TRUE (second.sharesValuesWith (first));
    EXPECT_TRUE (third.sharesValuesWith (first));

    // Three objects hold the list here, so edit() must first give second its own copy. The
    // push_back then extends that copy, and first and third keep 1, 2, 3.
    second.edit()[1] = 20.0;
    second.push_back (4.0);

    EXPECT_EQ (first, (std::vector<double> { 1.0, 2.0, 3.0 }));
    EXPECT_EQ (third, first);
    EXPECT_EQ (second, (std::vector<double> { 1.0, 20.0, 3.0, 4.0 }));
    EXPECT_FALSE (second.sharesValuesWith (first));

    // The last holder changes its values in place.
    const auto* before = second.data();
    second.edit()[0] = 10.0;
    EXPECT_EQ (second.data(), before);
}

TEST (SharedDoubles, OnlyListsEqualToTheBitAreTakenOver)
{
    // The values of mine stay the same whatever the outcome; shared tells whether both objects end
    // up on one list. 0.0 and -0.0 compare equal as numbers but differ in their sign bit, so they
    // stay apart, and two empty lists have nothing to share.
    struct Case { const char* name; std::vector<double> mine, theirs; bool shared; };
    const Case cases[] = {
        { "equal", { 1.0, 0.5 }, { 1.0, 0.5 }, true },
        { "one value differs", { 1.0, 0.5 }, { 1.0, 0.25 }, false },
        { "shorter", { 1.0 }, { 1.0, 0.5 }, false },
        { "zero against minus zero", { 0.0 }, { -0.0 }, false },
        { "both empty", {}, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SolvaranSharedDoubles mine (c.mine);
        const SolvaranSharedDoubles theirs (c.theirs);
        mine.shareIfEqual (theirs);
        EXPECT_EQ (mine.sharesValuesWith (theirs), c.shared);
        EXPECT_EQ (mine, c.mine);
    }
}

TEST (SharedDoublesPool, HandsOutTheListStillHeldElsewhereAndKeepsNoneAlive)
{
    SolvaranSharedDoublesPool pool;
    const double values[] = { 0.25, 0.5, 0.75 };
    const double others[] = { 0.25, 0.5, 0.875 };

    auto held = pool.take (values, 3);
    const auto again = pool.take (values, 3);
    auto other = pool.take (others, 3);
    EXPECT_TRUE (again.sharesValuesWith (held));
    EXPECT_FALSE (other.sharesValuesWith (held));
    EXPECT_EQ (again, (std::vector<double> { 0.25, 0.5, 0.75 }));
    EXPECT_TRUE (pool.take (values, 0).empty());

    // A holder that changes its copy changes no list the pool hands out.
    held.edit()[0] = 9.0;
    EXPECT_EQ (pool.take (values, 3)[0], 0.25);

    // The edit above already moved held to its own list, so releasing it frees nothing in the
    // pool.
    held = {};
    EXPECT_EQ (pool.size(), 2u);
    pool.forgetUnused();
    EXPECT_EQ (pool.size(), 2u);   // `again` and `other` are still held

    const auto kept = again.data();
    other = {};
    pool.forgetUnused();
    EXPECT_EQ (pool.size(), 1u);
    // The same address shows that the pool found the list still held by again and did not build a
    // new one with equal values.
    EXPECT_EQ (pool.take (values, 3).data(), kept);

    // Even its only holder changes a pooled list on a copy of its own, never where the pool may
    // find it again.
    auto only = pool.take (others, 3);
    const auto* pooled = only.data();
    only.edit()[0] = 1.0;
    EXPECT_NE (only.data(), pooled);
    EXPECT_EQ (only, (std::vector<double> { 1.0, 0.5, 0.875 }));
}
