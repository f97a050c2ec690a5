#include <gtest/gtest.h>

#include "analysis/key/SolvaranTrackKeys.h"
#include "fixtures/ModalFixtures.h"
#include "support/TestSupport.h"

namespace
{
    SolvaranDetector::KeyAnalysis evidenceOf (const std::array<double, 12>& chroma)
    {
        return solvaran::test::makeChromaEvidence (chroma, chroma);
    }
}

TEST (TrackKeys, ZovModalKeyComesFromEvidenceOnly)
{
    SolvaranLibrary::Track track;
    track.keyModel = KeyModel::zovModal;
    track.key = "C ionian";
    track.keyRootValue = 3;
    track.keyMode = "ionian";
    EXPECT_TRUE (effectiveTrackKey (track).isNoKey());     // incomplete evidence: no key at all

    // A major: A 3, C# and E 2, the other scale tones 1.
    track.keyAnalysis = evidenceOf ({ 3, 0, 1, 0, 2, 1, 0, 2, 0, 1, 0, 1 });
    EXPECT_EQ (effectiveTrackKey (track), (Kv7Key { 0, 0 }));
    EXPECT_EQ (scopeStartKey (track, 1), (Kv7Key { 0, 0 }));
    EXPECT_EQ (scopeStartKey (track, 0), (Kv7Key { 3, 0 }));  // split-track reads the stored fields
}

TEST (TrackKeys, ScopesReadStoredTextsUnderHeadModels)
{
    SolvaranLibrary::Track track;
    track.keyModel = KeyModel::benchmarkGuidedModal;
    track.key = "Am aeolian";
    EXPECT_EQ (effectiveTrackKey (track), (Kv7Key { 0, 1 }));

    track.keyRootValue = 5;
    track.keyMode = "dorian";
    EXPECT_EQ (effectiveTrackKey (track), (Kv7Key { 5, 4 }));

    // No end key: the end of a split-track transition is the start key.
    track.startKey = "C ionian";
    EXPECT_EQ (scopeEndKey (track, 0), (Kv7Key { 3, 0 }));
    track.endKey = "G mixolydian";
    EXPECT_EQ (scopeEndKey (track, 0), (Kv7Key { 10, 3 }));
    EXPECT_EQ (scopeEndKey (track, 1), (Kv7Key { 5, 4 }));
    EXPECT_TRUE (scopeEndKey (track, 2).isNoKey());
    EXPECT_TRUE (scopeStartKey (track, -1).isNoKey());

    track.startKey = "nonsense";
    EXPECT_TRUE (scopeStartKey (track, 0).isNoKey());
}
