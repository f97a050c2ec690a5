#pragma once

#include <zov_common/zov_common.h>

#include <bitset>
#include <cstdint>
#include <vector>

/**
    An ordered list of relation rules over key states (mode x 12 + root, modes 0..5) and the
    72 x 72 table that names, per directed pair of states, the first enabled rule accepting it.
    A plain value: copied and stored whole. The table and the rules' masks are derived data that
    the owner rebuilds after every change of the rules.
*/
struct SolvaranTransitionProfile
{
    static constexpr int keyStateCount = 72;
    static constexpr int pairCount = keyStateCount * keyStateCount;

    /** One side of a clause. */
    struct ModeSelector
    {
        std::int32_t kind = 0;      // 0 any, 1 set, 2 same-as-source, 3 relative-to-source
        std::uint8_t modes = 63;
        std::int32_t order = 0;     // 0 mode-wheel
        std::int32_t step = 0;
        bool wrap = false;
    };

    /** One alternative of a declarative rule. */
    struct Clause
    {
        ModeSelector sourceMode;
        ModeSelector destinationMode;
        std::uint16_t sourceRoots = 4095;
        std::uint16_t destinationRoots = 4095;
        std::int32_t tonicRelation = 0;
        std::int32_t tonicAmount = 0;
    };

    struct RelationRule
    {
        juce::String id, name, description;
        bool enabled = true;
        std::uint8_t definition = 0; // 0 clauses, 1 mask
        std::vector<Clause> clauses;
        std::bitset<pairCount> mask;
        std::vector<std::uint16_t> acceptedPairs;
    };

    std::vector<RelationRule> rules;
    std::vector<std::int16_t> pairTable = std::vector<std::int16_t> ((size_t) pairCount, (std::int16_t) -1);
};
