// Size and speed of library snapshots on the agent link: a generated library with full key
// evidence per track is encoded into one message body and decoded again.
// Prints the body size, the bytes per track and the encode and decode times (wall clock).

#include "agent/protocol/SolvaranLibraryAgentProtocol.h"

#include <chrono>
#include <iostream>

namespace
{
    // The index sets only the id, the names and the folder. All other fields are the same on every
    // track, so the body size grows almost in step with the track count.
    SolvaranLibrary::Track makeTrack (int i)
    {
        SolvaranLibrary::Track t;
        const juce::String n (i);
        t.portableId = "portable-" + n;
        // Folders repeat every 50 tracks. Index 53 gives the folder "/home/dj/Music/Crate 3" and
        // the file name "Artist 53 - Title 53 (Extended Mix).flac"; both are cut from the path at
        // its last slash, which neither keeps.
        t.path = "/home/dj/Music/Crate " + juce::String (i % 50) + "/Artist " + n + " - Title " + n + " (Extended Mix).flac";
        t.fileName = t.path.fromLastOccurrenceOf ("/", false, false);
        t.parentPath = t.path.upToLastOccurrenceOf ("/", false, false);
        t.extension = ".flac";
        t.contentHash = juce::String::repeatedString ("0f", 32);
        t.status = "analysed";
        t.sampleRate = 44100.0;
        t.numChannels = 2;
        t.lengthInSamples = 44100LL * 360;
        t.durationSeconds = 360.0;
        t.identity.artist = "Artist " + n;
        t.identity.title = "Title " + n;
        t.identity.trackVersion = "Extended Mix";
        t.key = "Am aeolian";
        t.keycode = "8A";
        t.keyRootValue = 0;
        t.keyAccuracyPercent = 80;
        t.activeKeyProfile = { KeyContourType::iso226_2023, 83.0 };
        // Entry 1 carries the same profile as activeKeyProfile, while entry 0 keeps its default
        // contents.
        t.keyProfiles.resize (2);
        t.keyProfiles[1].profile = { KeyContourType::iso226_2023, 83.0 };

        auto& a = t.keyAnalysis;
        a.algorithm = "kv7";
        a.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        a.octaveCount = 8;

        // The 96 bins are octaveCount's 8 octaves of 12 notes. Dividing by 12.0 keeps the exponent
        // fractional: bin 1 is about 29.14 Hz and bin 12 is 55 Hz. Integer division would give all
        // twelve notes of an octave one frequency.
        for (int b = 0; b < 96; ++b)
        {
            a.binFrequencies.push_back (27.5 * std::pow (2.0, b / 12.0));
            a.firstHalf.octaveNoteValues.push_back (b * 0.01);
            a.secondHalf.octaveNoteValues.push_back (b * 0.02);
        }

        t.bpm = 124.0;
        t.bpmAccuracyPercent = 90;
        return t;
    }

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;

    for (int trackCount : { 1000, 10000, 50000 })
    {
        using namespace SolvaranLibraryAgentProtocol;
        Snapshot snapshot;
        snapshot.requestId = 1;
        snapshot.revision = 1;

        for (int i = 0; i < trackCount; ++i)
            snapshot.tracks.push_back (makeTrack (i));

        snapshot.trackCount = trackCount;
        // Availability runs parallel to the tracks, one entry for each, so its length has to
        // follow trackCount.
        snapshot.availability.assign ((size_t) trackCount, Availability::available);

        // The tracks are complete before the clock starts, so building them does not count as
        // encoding.
        auto start = std::chrono::steady_clock::now();
        const auto body = encodeSnapshot (snapshot);
        const auto encodeMs = millisecondsSince (start);

        Message message;
        juce::String error;
        // The clock restarts here. Decoding reads the body straight from memory, so the figure
        // holds no transfer time.
        start = std::chrono::steady_clock::now();
        const auto ok = decode (body, message, error);
        const auto decodeMs = millisecondsSince (start);

        // The floating-point divisor keeps fractions of a MiB, while bytes per track is an integer
        // division that drops the remainder.
        std::cout << trackCount << " tracks: body " << body.getSize() / 1048576.0 << " MiB ("
                  << body.getSize() / (size_t) trackCount << " bytes per track), encode " << encodeMs
                  << " ms, decode " << decodeMs << " ms" << (ok ? "" : ", DECODE FAILED: " + error.toStdString())
                  << std::endl;
    }

    return 0;
}
