// Damaged audio through the detector: small valid files of every format the scanner reads are
// mutated at random (flipped bits, overwritten and removed byte runs, cuts, header fields set to 0,
// 1 and their largest values; Ogg page checksums made valid again so the damage reaches the
// decoders) and each is detected in a child process. Meant for the sanitizer build (see
// scripts/sanitize.sh): a sanitizer report or a signal is a crash, a detection that outlives the
// time limit a hang, and an allocation the sanitizer refuses (or an out-of-memory exception) a
// memory refusal. Prints the counts per format and keeps every such file in the output folder with
// the child's report beside it.
//
// Usage: bench_fuzz_damaged_audio [--formats=wav,aiff,flac,ogg,opus,mp3] [--seconds=600 per format]
//                                 [--timeout=30] [--seed=1] [--keep=folder]
#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetector.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace solvaran::test;

// In the sanitizer build: stop at the first report, refuse allocations beyond 3 GB, and let a
// detection's own cleanup finish quickly (no leak check of a child that ends with _exit).
extern "C" const char* __asan_default_options()
{
    return "abort_on_error=1:detect_leaks=0:allocator_may_return_null=0:max_allocation_size_mb=3072:"
           "rss_limit_mb=6144:detect_stack_use_after_return=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

namespace
{
    using Clock = std::chrono::steady_clock;

    juce::String argumentValue (int argc, char** argv, const juce::String& name, const juce::String& fallback)
    {
        for (int i = 1; i < argc; ++i)
            if (juce::String (argv[i]).startsWith ("--" + name + "="))
                return juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false);

        return fallback;
    }

    class Mutator
    {
    public:
        explicit Mutator (unsigned seed) : random (seed) {}

        std::vector<juce::uint8> mutate (const std::vector<juce::uint8>& seedFile, bool ogg)
        {
            auto data = seedFile;
            const auto rounds = 1 + (int) below (3);

            for (int round = 0; round < rounds && ! data.empty(); ++round)
                mutateOnce (data);

            if (ogg && below (10) != 0) // now and then a checksum left wrong
                fixOggPageChecksums (data.data(), data.size());

            return data;
        }

    private:
        std::mt19937 random;

        size_t below (size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t> (0, n - 1) (random); }

        // Most damage lands in the headers, where a value decides how the rest is read.
        size_t offset (const std::vector<juce::uint8>& data)
        {
            return below (3) != 0 ? below (juce::jmin ((size_t) 4096, data.size())) : below (data.size());
        }

        void mutateOnce (std::vector<juce::uint8>& data)
        {
            switch (below (8))
            {
                case 0:
                case 1: // flipped bits
                    for (auto n = 1 + below (8); n > 0; --n)
                        data[offset (data)] ^= (juce::uint8) (1u << below (8));
                    break;

                case 2: // a byte run overwritten with noise, zeros or ones
                {
                    const auto at = offset (data);
                    const auto length = juce::jmin (data.size() - at, 1 + below (64));
                    const auto kind = below (3);

                    for (size_t i = 0; i < length; ++i)
                        data[at + i] = kind == 0 ? (juce::uint8) below (256) : (kind == 1 ? 0 : 0xff);
                    break;
                }

                case 3: // a field of 1, 2 or 4 bytes set to 0, 1 or its largest value, either byte order
                {
                    const size_t width = (size_t) 1 << below (3);
                    const auto at = offset (data);

                    if (at + width > data.size())
                        break;

                    const auto kind = below (4);

                    for (size_t i = 0; i < width; ++i)
                    {
                        const auto lowByte = below (2) == 0 ? i == 0 : i == width - 1;
                        data[at + i] = kind == 0 ? 0 : kind == 1 ? (lowByte ? 1 : 0) : kind == 2 ? 0xff : (i == 0 ? 0x7f : 0xff);
                    }
                    break;
                }

                case 4: // cut
                    data.resize (below (data.size()));
                    break;

                case 5: // a run removed
                {
                    const auto at = offset (data);
                    const auto length = juce::jmin (data.size() - at, 1 + below (256));
                    data.erase (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + length));
                    break;
                }

                case 6: // a run repeated
                {
                    const auto at = offset (data);
                    const auto length = juce::jmin (data.size() - at, 1 + below (512));
                    std::vector<juce::uint8> copy (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) (at + length));
                    data.insert (data.begin() + (std::ptrdiff_t) offset (data), copy.begin(), copy.end());
                    break;
                }

                default: // one byte set to a random value
                    data[offset (data)] = (juce::uint8) below (256);
                    break;
            }
        }
    };

    enum class Outcome { finished, crash, hang, memory };

    struct Tally
    {
        int runs = 0;
        std::map<Outcome, int> outcomes;
        std::map<juce::String, int> statuses;
    };

    // Detects the file in a child process; its report goes to `report`, its status line to `status`.
    Outcome detectInChild (const juce::File& file, const juce::File& report, const juce::File& status, double timeoutSeconds)
    {
        const auto child = fork();

        if (child == 0)
        {
            const auto fd = ::open (report.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2 (fd, 2);
            const auto result = SolvaranDetector::detect (file, SolvaranDetector::Options());
            status.replaceWithText (result.message);
            _exit (0);
        }

        const auto deadline = Clock::now() + std::chrono::milliseconds ((int) (timeoutSeconds * 1000.0));
        int waitStatus = 0;

        for (;;)
        {
            const auto done = waitpid (child, &waitStatus, WNOHANG);

            if (done == child)
                break;

            if (Clock::now() > deadline)
            {
                kill (child, SIGKILL);
                waitpid (child, &waitStatus, 0);
                return Outcome::hang;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        if (WIFEXITED (waitStatus) && WEXITSTATUS (waitStatus) == 0)
            return Outcome::finished;

        const auto text = report.loadFileAsString();

        if (text.contains ("allocation-size-too-big") || text.contains ("out-of-memory") || text.contains ("rss-limit-exceeded")
            || text.contains ("bad_alloc") || text.contains ("allocator is out of memory"))
            return Outcome::memory;

        return Outcome::crash;
    }

    const char* outcomeName (Outcome outcome)
    {
        switch (outcome)
        {
            case Outcome::finished: return "finished";
            case Outcome::crash:    return "crash";
            case Outcome::hang:     return "hang";
            case Outcome::memory:   return "memory";
        }

        return "?";
    }
}

int main (int argc, char** argv)
{
    const auto formatNames = juce::StringArray::fromTokens (argumentValue (argc, argv, "formats", "wav,aiff,flac,ogg,opus,mp3"), ",", "");
    const auto secondsPerFormat = argumentValue (argc, argv, "seconds", "600").getDoubleValue();
    const auto timeout = argumentValue (argc, argv, "timeout", "30").getDoubleValue();
    const auto seed = (unsigned) argumentValue (argc, argv, "seed", "1").getIntValue();
    const juce::File keep (juce::File::getCurrentWorkingDirectory().getChildFile (argumentValue (argc, argv, "keep", "fuzz-findings")));
    keep.createDirectory();

    const std::map<juce::String, FixtureFormat> formats { { "wav", FixtureFormat::wav }, { "aiff", FixtureFormat::aiff },
                                                          { "flac", FixtureFormat::flac }, { "ogg", FixtureFormat::ogg },
                                                          { "opus", FixtureFormat::opus }, { "mp3", FixtureFormat::mp3 } };
    TempFolder folder;
    Mutator mutator (seed);

    std::printf ("%-6s %8s %8s %8s %8s %8s   statuses\n", "format", "runs", "crash", "hang", "memory", "s/run");

    for (const auto& name : formatNames)
    {
        const auto found = formats.find (name.trim());

        if (found == formats.end())
        {
            std::fprintf (stderr, "unknown format %s\n", name.toRawUTF8());
            return 1;
        }

        // Seeds: a short stereo and a mono file, music-like (clicks at a steady tempo over a sine).
        std::vector<std::vector<juce::uint8>> seeds;

        for (const auto channels : { 2, 1 })
        {
            auto music = makeClickTrack (120.0, 22050.0, 2.0, channels);
            music.addFrom (0, 0, makeSine (330.0, 22050.0, 2.0, 0.2f, channels), 0, 0, music.getNumSamples());
            const auto file = folder.file ("seed" + juce::String (channels) + extensionOf (found->second));
            juce::String error;

            if (! writeAudioFixture (file, found->second, music, 22050.0, error))
            {
                std::fprintf (stderr, "cannot write the %s seed: %s\n", name.toRawUTF8(), error.toRawUTF8());
                return 1;
            }

            juce::MemoryBlock data;
            file.loadFileAsData (data);
            const auto* bytes = static_cast<const juce::uint8*> (data.getData());
            seeds.emplace_back (bytes, bytes + data.getSize());
        }

        const auto ogg = found->second == FixtureFormat::ogg || found->second == FixtureFormat::opus;
        const auto target = folder.file ("case" + extensionOf (found->second));
        const auto report = folder.file ("report.txt");
        const auto status = folder.file ("status.txt");
        Tally tally;
        const auto start = Clock::now();

        while (std::chrono::duration<double> (Clock::now() - start).count() < secondsPerFormat)
        {
            const auto data = mutator.mutate (seeds[(size_t) tally.runs % seeds.size()], ogg);
            target.replaceWithData (data.data(), data.size());
            status.deleteFile();

            const auto outcome = detectInChild (target, report, status, timeout);
            ++tally.runs;
            ++tally.outcomes[outcome];

            if (outcome == Outcome::finished)
            {
                ++tally.statuses[status.loadFileAsString()];
                continue;
            }

            const auto kept = keep.getChildFile (name + "-" + outcomeName (outcome) + "-" + juce::String (tally.runs) + extensionOf (found->second));
            target.copyFileTo (kept);
            report.copyFileTo (kept.withFileExtension (".txt"));
            std::printf ("  %s: %s\n", outcomeName (outcome), kept.getFullPathName().toRawUTF8());
            std::fflush (stdout);
        }

        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        juce::String statuses;

        for (const auto& [text, count] : tally.statuses)
            statuses << (statuses.isEmpty() ? "" : ", ") << (text.isEmpty() ? "?" : text) << " " << count;

        std::printf ("%-6s %8d %8d %8d %8d %8.3f   %s\n", name.toRawUTF8(), tally.runs, tally.outcomes[Outcome::crash],
                     tally.outcomes[Outcome::hang], tally.outcomes[Outcome::memory], elapsed / juce::jmax (1, tally.runs),
                     statuses.toRawUTF8());
        std::fflush (stdout);
    }

    return 0;
}
