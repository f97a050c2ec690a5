/*
 * Exercises the store of manual BPM corrections, which keeps one value per content hash, through
 * batches, single writes and track lists. Each test starts from a fresh temporary library holding
 * a=128 and b=90, makes its calls, then reads the table with SQL instead of going through the
 * store, so the check doesn't depend on the code being tested. The thread through them is that a
 * batch is applied whole or not at all, whether it is refused or cancelled.
 */
#include <gtest/gtest.h>

#include "library/stores/SolvaranBpmCorrections.h"
#include "support/LibraryFixtures.h"

#include <cmath>

using namespace solvaran::test;
using SolvaranLibrary::BpmCorrection;

namespace
{
    struct Corrections
    {
        TempFolder folder;
        // Must stay below folder: members initialise in declaration order and this initialiser
        // calls folder.file.
        juce::File file = folder.file ("solvaran-dj.sqlite");

        Corrections()
        {
            // EXPECT is used because the ASSERT macros contain a return that a constructor cannot
            // compile. A failed setup is therefore reported, but the test body still runs.
            EXPECT_TRUE (SolvaranLibrary::setBpmOverrides (file, { { hashOf ('a'), 128.0 }, { hashOf ('b'), 90.0 } }).succeeded());
        }

        juce::String stored() const
        {
            // Shortens each hash to its first character and sorts, so the whole table can be
            // compared as one string such as "a=128.0 b=90.0".
            return queryRows (file, "select substr(content_hash,1,1)||'='||bpm from track_bpm_overrides order by content_hash")
                .joinIntoString (" ");
        }
    };
}

TEST (BpmCorrections, FailedBatchesChangeNothing)
{
    struct Case { const char* name; std::vector<BpmCorrection> batch; juce::String error; };
    // NaN compares false with everything, so a check written as "below 40 or above 300" would let
    // it through.
    const auto nan = std::nan ("");

    // Several batches put an acceptable entry before the bad one, so a store that wrote as it went
    // would leave c behind. In the last case the padded upper-case hash names the same audio as
    // the plain c, hence 128 against 64 is a conflict, and the leading zero for a must not delete
    // its row.
    const std::vector<Case> cases = {
        { "invalid hash first", { { "not-a-content-hash", 120.0 }, { hashOf ('c'), 120.0 } },
          "A manual BPM correction has an invalid content hash" },
        { "too slow", { { hashOf ('c'), 120.0 }, { hashOf ('d'), 39.9 } }, "A manual BPM correction must be between 40 and 300" },
        { "too fast", { { hashOf ('c'), 300.1 } }, "A manual BPM correction must be between 40 and 300" },
        { "negative", { { hashOf ('c'), -120.0 } }, "A manual BPM correction must be between 40 and 300" },
        { "not a number", { { hashOf ('c'), nan } }, "A manual BPM correction must be between 40 and 300" },
        { "copies disagree", { { hashOf ('a'), 0.0 }, { hashOf ('c'), 128.0 }, { " " + hashOf ('C').toUpperCase(), 64.0 } },
          "Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value." },
    };

    for (const auto& c : cases)
    {
        Corrections corrections;
        const auto result = SolvaranLibrary::setBpmOverrides (corrections.file, c.batch);
        EXPECT_EQ (result.error, c.error) << c.name;
        EXPECT_EQ (corrections.stored(), "a=128.0 b=90.0") << c.name;
    }
}

TEST (BpmCorrections, CopiesShareOneValueAndZeroResets)
{
    Corrections corrections;
    // Both c entries agree after trimming and case folding, so they become one row. 40 and 300 are
    // accepted, which makes the limits inclusive, and 0 deletes a. The count is 4 because it
    // covers the entries given, not the three distinct hashes.
    const auto result = SolvaranLibrary::setBpmOverrides (corrections.file, {
        { "  " + hashOf ('C') + " ", 40.0 }, { hashOf ('c'), 40.0 }, { hashOf ('d'), 300.0 }, { hashOf ('a'), 0.0 } });
    EXPECT_TRUE (result.succeeded()) << result.error;
    EXPECT_EQ (result.count, 4);
    EXPECT_EQ (corrections.stored(), "b=90.0 c=40.0 d=300.0");

    EXPECT_TRUE (SolvaranLibrary::setBpmOverride (corrections.file, hashOf ('e'), 0.0).succeeded()); // nothing to reset
    EXPECT_EQ (corrections.stored(), "b=90.0 c=40.0 d=300.0");
}

TEST (BpmCorrections, TracksCarryTheirCorrectionsOrResetThem)
{
    Corrections corrections;
    auto withCorrection = makeLibraryTrack ("/m/b.wav", hashOf ('b'));
    withCorrection.bpmOverride = 95.0;
    auto copy = makeLibraryTrack ("/m/copy-of-b.wav", hashOf ('b'));
    copy.bpmOverride = 95.0;
    const auto withoutHash = makeLibraryTrack ("/m/x.wav");
    const auto withoutCorrection = makeLibraryTrack ("/m/a.wav", hashOf ('a'));

    // The two b tracks agree on 95 and replace 90, the track without a hash is passed over without
    // an error, and the a track, having no correction, removes the stored 128.
    ASSERT_TRUE (SolvaranLibrary::writeBpmOverridesOf (corrections.file, { withCorrection, copy, withoutHash, withoutCorrection })
                     .succeeded());
    EXPECT_EQ (corrections.stored(), "b=95.0");

    copy.bpmOverride = 190.0;
    EXPECT_EQ (SolvaranLibrary::writeBpmOverridesOf (corrections.file, { withCorrection, copy }).error,
               "Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value.");
}

TEST (BpmCorrections, CancelAfterTheFirstEntryRollsBack)
{
    Corrections corrections;
    int asked = 0;
    SolvaranLibrary::Operation operation;
    // Answers false twice and true from the third poll on, so work is under way when the stop
    // arrives. The batch opens with a reset of a, and a=128.0 surviving shows the rollback.
    operation.shouldCancel = [&asked] { return ++asked > 2; };

    const auto result = SolvaranLibrary::setBpmOverrides (corrections.file, { { hashOf ('a'), 0.0 }, { hashOf ('c'), 100.0 } },
                                                          operation);
    EXPECT_TRUE (result.canceled);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (corrections.stored(), "a=128.0 b=90.0");
}
