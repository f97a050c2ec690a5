// Time taken by inputs a hostile or unlucky user can hand the program, at sizes that once took
// minutes or never finished: each must grow linearly with its size. Prints wall-clock seconds
// for each size and the ratio to the previous size (about 2 for linear work when sizes double).
#include "support/TestSupport.h"
#include "analysis/detect/SolvaranDetectMode.h"
#include "model/keys/TrackIdentity.h"
#include "plugin/processor/SolvaranAudioProcessor.h"

#include <chrono>
#include <iostream>

using namespace solvaran::test;

namespace
{
    template <typename Work>
    double seconds (Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    template <typename Work>
    void measure (const char* what, const std::vector<int>& sizes, Work&& work)
    {
        double previous = 0.0;

        for (const auto size : sizes)
        {
            const auto taken = seconds ([&] { work (size); });
            std::cout << what << " " << size << ": " << taken << " s";
            if (previous > 0.0)
                std::cout << " (x" << taken / previous << ")";
            std::cout << "\n";
            previous = taken;
        }
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    TempFolder folder;

    measure ("tag text, MB", { 4, 8, 16, 32 }, [] (int megabytes)
    {
        juce::MemoryOutputStream text;
        for (int i = 0; i < megabytes * 1024 * 1024 / 8; ++i)
            text << "word \t  ";
        normalizeWhitespace (text.toUTF8());
    });

    measure ("detect report, inputs", { 2500, 5000, 10000, 20000 }, [&] (int inputs)
    {
        juce::StringArray paths;
        for (int i = 0; i < inputs; ++i)
            paths.add ("missing-" + juce::String (i) + ".wav");
        const auto report = detectFilesToReport (paths, SolvaranDetector::Options(), false, false);
        writeTextFile (juce::ArgumentList ("app", juce::StringArray ("--out=" + folder.file ("report.json").getFullPathName())),
                       "--out", "report", report);
    });

    // Up to the most attributes an element may have, then floods that are refused.
    measure ("state with unknown attributes, load and save", { 1000, 2000, 4000, 200000, 400000 }, [] (int attributes)
    {
        juce::MemoryOutputStream text;
        text << "<ZOVSolvaranDJ chordGain=\"-40\"";
        for (int i = 0; i < attributes; ++i)
            text << " u" << i << "=\"1\"";
        text << "/>";
        const auto block = wrappedStateBlock (text.toUTF8());

        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        processor->setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
    });

    // A project whose Mix leaves out many tracks: each path is quoted, so the saved value holds two
    // entities per track, and it is read on the host's thread as the project opens.
    measure ("project with a Mix of excluded tracks, restore", { 10000, 20000, 40000, 80000 }, [] (int excluded)
    {
        std::unique_ptr<juce::AudioProcessor> source (createPluginFilter());
        auto& session = static_cast<SolvaranAudioProcessor&> (*source).mixSession;
        auto mix = session.document();

        for (int i = 0; i < excluded; ++i)
            mix.excludedPaths.add ("/home/dj/Music/Artist " + juce::String (i) + "/Album/" + juce::String (i) + " track.flac");

        session.commit ("Exclude", mix);
        juce::MemoryBlock saved;
        source->getStateInformation (saved);

        std::unique_ptr<juce::AudioProcessor> restored (createPluginFilter());
        restored->setStateInformation (saved.getData(), (int) saved.getSize());
    });

    // A hostile block: one attribute of nothing but entities, up to the largest block taken.
    measure ("state with an attribute of entities, MB", { 2, 4, 8, 16, 31 }, [] (int megabytes)
    {
        juce::MemoryOutputStream text;
        text << "<ZOVSolvaranDJ chordGain=\"-40\" pad=\"";
        for (int i = 0; i < megabytes * 1024 * 1024 / 6; ++i)
            text << "&quot;";
        text << "\"/>";
        const auto block = wrappedStateBlock (text.toUTF8());

        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        processor->setStateInformation (block.getData(), (int) block.getSize());
    });

    return 0;
}
