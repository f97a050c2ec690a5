// Cost of the key vocabulary per call, as library listings pay it per track: naming, keycodes,
// parsing stored key texts, and relating two keys with the explanation sentence.

#include "model/keys/KeyCharacterCatalog.h"
#include "model/keys/KeyChord.h"
#include "model/keys/SolvaranModeRelation.h"

#include <chrono>
#include <cstdio>

namespace
{
// Calls function for the 84 keys made of 12 roots and 7 modes, rounds times over, and prints the
// mean time of one call. The index splits into root index / 7 and mode index % 7, so index 38 is
// root 5, mode 3.
template <typename Function>
void measure (const char* label, int rounds, Function&& function)
{
    // Sums what the calls return; printing it as the check figure gives the results a use, so the
    // calls are not optimised away.
    size_t sink = 0;
    const auto start = std::chrono::steady_clock::now();

    for (int round = 0; round < rounds; ++round)
        for (int index = 0; index < 84; ++index)
            sink += function (Kv7Key { index / 7, index % 7 });

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    // 84.0 makes the divisor a double. 20000 rounds are 1,680,000 calls, so 0.168 s prints as
    // 100.0 ns/call.
    std::printf ("%-34s %8.1f ns/call  (check %zu)\n", label, seconds * 1.0e9 / (rounds * 84.0), sink);
}
} // namespace

int main()
{
    constexpr int rounds = 20000;
    juce::String storedTexts[84];

    // Filled before any timing and in measure's index order, so root * 7 + mode finds a key's own
    // text below and the parsing figure leaves out the cost of naming.
    for (int index = 0; index < 84; ++index)
        storedTexts[index] = modalKeyText ({ index / 7, index % 7 }, true);

    measure ("modalKeyText", rounds, [] (Kv7Key key) { return (size_t) modalKeyText (key, true).length(); });
    measure ("displayKeyText", rounds, [] (Kv7Key key) { return (size_t) displayKeyText (key, false).length(); });
    measure ("keyTextForModel (major/minor)", rounds,
             [] (Kv7Key key) { return (size_t) keyTextForModel (KeyModel::benchmarkMajorMinor, key.root, key.mode, true).length(); });
    measure ("keyWheelCode", rounds, [] (Kv7Key key) { return (size_t) keyWheelCode (key).length(); });
    measure ("parseKeyText (stored text)", rounds,
             [&] (Kv7Key key) { return (size_t) parseKeyText (storedTexts[key.root * 7 + key.mode]).mode; });
    // A tenth of the rounds still gives a comparable figure, because measure divides by the rounds
    // it was given.
    measure ("normalizeModeWordCase", rounds / 10,
             [&] (Kv7Key key) { return (size_t) normalizeModeWordCase (storedTexts[key.root * 7 + key.mode]).length(); });
    measure ("SolvaranModeRelation::between", rounds,
             [] (Kv7Key key) { return (size_t) SolvaranModeRelation::between ({ 3, 0 }, key).sharedPitchClasses; });
    measure ("between + describe", rounds / 10,
             [] (Kv7Key key) { return (size_t) SolvaranModeRelation::describe (SolvaranModeRelation::between ({ 3, 0 }, key)).length(); });
    // The chord is built and reduced again in each call, so the time covers forKey and both fewer
    // calls as well as fitsKey.
    measure ("KeyChord::fitsKey (relaxed)", rounds, [] (Kv7Key key)
    {
        auto chord = KeyChord::forKey ({ 5, 4 });
        KeyChord::fewer (chord);
        KeyChord::fewer (chord);
        return (size_t) KeyChord::fitsKey (chord, key);
    });
    // Each of the 84 keys must have an entry, since the result is dereferenced directly.
    measure ("keyCharacterEntry", rounds,
             [] (Kv7Key key) { return (size_t) keyCharacterEntry (keyCharacterReference(), key)->description.length(); });

    // A single load into a fresh catalog, not a mean; if it fails, the exit status is 1.
    const auto start = std::chrono::steady_clock::now();
    KeyCharacterCatalog catalog;
    loadKeyCharacterReference (catalog);
    std::printf ("%-34s %8.3f ms\n", "loadKeyCharacterReference",
                 std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    return catalog.loaded ? 0 : 1;
}
