/*
 * Checks the binary Library messages in memory, without an agent or a connection. Each valid
 * message is encoded, decoded again and compared with what went in, while faulty ones must be
 * refused with an error that contains a given phrase. A filled snapshot fixture serves both the
 * detailed round trip and, with one count altered, a refusal. The decoded message and the error
 * text are shared by all cases, so each check reads them directly after its own decode.
 */
#include "selftest/SolvaranTest.h"

#include "library/search/SolvaranTrackFilter.h"

namespace
{
    namespace Protocol = SolvaranLibraryAgentProtocol;
    using Type = Protocol::MessageType;

    // Builds one track, one group and one gem with recognizable values, so that a field lost or
    // swapped on the way shows up in the comparison. The track count and the sizes of the track
    // and availability lists must all be 1, or the decoder refuses the snapshot as inconsistent.
    Protocol::Snapshot makeProtocolFixtureSnapshot()
    {
        SolvaranLibrary::Track track;
        track.portableId = "track-id";
        track.path = "/music/track.wav";
        track.fileName = "track.wav";
        track.parentPath = "/music";
        track.extension = ".wav";
        track.groupId = "group-id";
        track.group = "Group";
        track.pathAliases.add ("/old/track.wav");
        // Each string holds a tag name and a colour number divided by a line break, the form in
        // which macOS stores Finder tags.
        track.finderTags = parseFinderTags ({ "Favorite\n7", "Warmup\n4" }, 0);
        track.personalRating = 4;
        track.fileSize = 12345;
        track.modifiedTimeMs = 67890;
        track.scannedTimeMs = 98765;
        track.status = "ok";
        track.sampleRate = 48000.0;
        track.numChannels = 2;
        // Agrees with the neighbouring values: 48000 samples per second x 300 seconds = 14400000.
        track.lengthInSamples = 14400000;
        track.durationSeconds = 300.0;
        track.identity.artist = "Artist";
        track.identity.title = "Title";
        track.identity.providerIds["provider"] = "record-id";
        track.key = "C ionian";
        track.keycode = "08B";
        track.keyRoot = "C";
        track.keyMode = "ionian";
        track.keyRootValue = 0;
        track.keyAccuracyPercent = 93;
        track.startKey = "C ionian";
        track.startKeycode = "08B";
        track.endKey = "G mixolydian";
        track.endKeycode = "09B";
        track.keyModel = KeyModel::benchmarkGuidedModal;

        // The row repeats the track's own key values, so the key fields above must be set first.
        // Its 71 percent differs from the track's 93, which keeps the two percentages from being
        // mistaken for each other.
        KeyProfileResult row;
        row.profile = track.activeKeyProfile;
        row.keyResult = { track.key, track.keycode, track.keyRoot, track.keyMode, track.keyRootValue, track.keyAccuracyPercent };
        row.conditionalModePercent = 71;
        track.keyProfiles.push_back (row);

        // A reference, so the edits land in the track. The values must add up to complete
        // evidence, because the comparison after decoding asks for that.
        auto& evidence = track.keyAnalysis;
        evidence.algorithm = "unit-test";
        evidence.algorithmVersion = 1;
        evidence.version = 1;
        evidence.featureExtractor = "calibrated-quadrature";
        evidence.scopeModel = SolvaranKeyAnalysis::scopeModelHalves;
        evidence.octaveCount = 1;
        // One octave goes with 12 bins here, so the frequency list and the values of each half all
        // have 12 entries. Twelve times 1/12 gives a sum of 1, and 150.0 is half of the 300-second
        // track.
        evidence.binFrequencies.assign (12, 440.0);
        evidence.firstHalf = { std::vector<double> (12, 1.0 / 12.0), 150.0 };
        evidence.secondHalf = evidence.firstHalf;
        evidence.temporalSegments = { evidence.firstHalf };

        // These values must pass the level validity check after decoding. The percentiles and
        // their levels rise together: 0.1 lies below 0.95, and -18 dB below -12 dB below -6 dB.
        auto& level = track.levelAnalysis;
        level.windowSeconds = 0.4;
        level.hopSeconds = 0.1;
        level.lowerPercentile = 0.1;
        level.upperPercentile = 0.95;
        level.absoluteGateDb = -70.0;
        level.distributionLevelDb = -12.0;
        level.lowerPercentileLevelDb = -18.0;
        level.upperPercentileLevelDb = -6.0;
        level.integratedLufs = -14.0;
        level.momentaryMeasurementCount = 100;

        track.bpm = 128.5;
        track.bpmAccuracyPercent = 88;
        // Half of the detected 128.5, so the two tempos cannot be confused. Binary floating point
        // holds 64.25 exactly, which allows the plain equality test later.
        track.bpmOverride = 64.25;

        Protocol::Snapshot snapshot;
        snapshot.requestId = 7;
        snapshot.keyModel = KeyModel::benchmarkGuidedModal;
        snapshot.keyProfile = KeyProfile { KeyContourType::ecma418, 83.0 };
        snapshot.revision = 4;
        snapshot.trackCount = 1;
        snapshot.availability = { SolvaranLibrary::Track::Availability::available };
        snapshot.groups.push_back ({ "group-id", "Group", 0, 1, {}, {} });

        SolvaranLibrary::SavedGem gem;
        gem.sourcePath = "/music/track.wav";
        gem.destinationPath = "/music/next.wav";
        gem.sourceFileName = "track.wav";
        gem.destinationFileName = "next.wav";
        gem.keyProfileId = keyProfileId (track.activeKeyProfile);
        gem.transitionSummary = "Fixture transition";
        gem.contextJson = "{}";
        gem.rank = 2;
        gem.createdTimeMs = 1000;
        gem.updatedTimeMs = 2000;
        snapshot.gems.push_back (gem);

        // The move leaves the local track unspecified, so it has to stay behind the last use of
        // the track, the profile id for the gem.
        snapshot.tracks.push_back (std::move (track));
        return snapshot;
    }

    // Writes a bare header of three 32-bit values, 12 bytes in all, in the order codec, product,
    // type. Tests use it to set a version freely; the casts to int keep the bits as they are.
    juce::MemoryBlock headerBlock (std::uint32_t codec, std::uint32_t product, std::uint32_t type)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) codec);
        out.writeInt ((int) product);
        out.writeInt ((int) type);
        return out.getMemoryBlock();
    }

    // Tags must match in number, order, name and colour. With both end iterators given, std::equal
    // returns false for lists of different length and does not read past the shorter one.
    bool sameFinderTags (const std::vector<SolvaranLibrary::FinderTag>& a, const std::vector<SolvaranLibrary::FinderTag>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y)
        {
            return x.name == y.name && x.colour == y.colour;
        });
    }

    // Compares the decoded snapshot partly with the fixture and partly with fixed values such as
    // 71, 128.5, 88 and 64.25. Whoever changes those in the fixture must change them here too.
    void expectSnapshotRoundTrip (const Protocol::Message& message, const Protocol::Snapshot& fixture)
    {
        const auto& snapshot = message.snapshot;
        PluginTests::expect (message.type == Type::snapshot && snapshot.requestId == fixture.requestId
                                 && snapshot.keyModel == fixture.keyModel && snapshot.revision == fixture.revision,
                             "expected the Library snapshot header to preserve its identifiers and key context");
        PluginTests::expect (snapshot.tracks.size() == 1 && snapshot.availability.size() == 1
                                 && snapshot.availability[0] == SolvaranLibrary::Track::Availability::available,
                             "expected the binary Library snapshot to preserve its track and availability");

        // Calling front() on an empty list is undefined, so the track is looked at only if there
        // is one; the size check above has already covered the empty case.
        if (! snapshot.tracks.empty())
        {
            const auto& track = snapshot.tracks.front();
            const auto& expected = fixture.tracks.front();
            PluginTests::expect (track.path == expected.path && track.pathAliases == expected.pathAliases
                                     && sameFinderTags (track.finderTags, expected.finderTags)
                                     && track.identity.artist == expected.identity.artist
                                     && track.identity.providerIds == expected.identity.providerIds,
                                 "expected the binary Library snapshot to preserve track and identity metadata");
            PluginTests::expect (track.keyProfiles.size() == 1 && track.keyProfiles[0].conditionalModePercent == 71
                                     && track.keyModel == expected.keyModel,
                                 "expected the binary Library snapshot to preserve key profiles and the active model");
            // The evidence is judged by the completeness and validity functions rather than value
            // by value, which is why the fixture has to satisfy both.
            PluginTests::expect (SolvaranKeyAnalysis::hasCompleteEvidence (track.keyAnalysis)
                                     && track.keyAnalysis.temporalSegments.size() == 1
                                     && isValidLevelAnalysis (track.levelAnalysis),
                                 "expected the binary Library snapshot to preserve transition and level evidence");
            // The presence of an override is compared first, and the value is read only when it is
            // there, since dereferencing an empty optional is undefined. The detected BPM is
            // allowed a difference below 0.001.
            PluginTests::expect (std::abs (track.bpm - 128.5) < 0.001 && track.bpmAccuracyPercent == 88
                                     && track.hasBpmOverride() == expected.hasBpmOverride()
                                     && (! track.hasBpmOverride() || *track.bpmOverride == 64.25),
                                 "expected the binary Library snapshot to preserve detected and manually corrected BPM data");
        }

        const auto& group = fixture.groups.front();
        PluginTests::expect (snapshot.groups.size() == 1 && snapshot.groups[0].id == group.id
                                 && snapshot.groups[0].label == group.label
                                 && snapshot.groups[0].collectionId == group.collectionId
                                 && snapshot.groups[0].groupId == group.groupId
                                 && snapshot.groups[0].order == group.order
                                 && snapshot.gems.size() == 1 && snapshot.gems[0].destinationPath == "/music/next.wav",
                             "expected the binary Library snapshot to preserve groups and Gems");
    }
}

// Goes from bare headers to the full snapshot and then to the track stream messages. In each valid
// case the decode stands left of the &&, so message fields are read only after it has succeeded.
void SolvaranTest::runLockstepBinaryProtocolTest()
{
    using namespace Protocol;

    Message message;
    juce::String error;

    // Every case decodes into the same message record with a cleared error text.
    const auto decodes = [&] (const juce::MemoryBlock& block)
    {
        error.clear();
        return decode (block, message, error);
    };
    // Asks for both a refusal and the right phrase in the error. A block refused for some other
    // reason therefore fails the test; the phrase is matched with regard to case.
    const auto rejectedWith = [&] (const juce::MemoryBlock& block, const char* fragment)
    {
        return ! decodes (block) && error.contains (fragment);
    };

    // A single byte is too short even for the first 32-bit header value.
    const std::uint8_t zero = 0;
    PluginTests::expect (rejectedWith (juce::MemoryBlock (&zero, 1), "valid Library data"),
                         "expected a truncated Library agent message to be rejected");
    PluginTests::expect (decodes (encodeHeaderOnly (Type::hello)) && message.type == Type::hello,
                         "expected the current Library agent hello message to round trip");
    PluginTests::expect (decodes (encodeHeaderOnly (Type::showLibrary)) && message.type == Type::showLibrary,
                         "expected the Library application request to round trip");
    // Only the codec number is wrong here, and only the product number in the next case, so each
    // check is tested by itself. The literals must stay different from the current versions, or
    // the cases lose their point.
    PluginTests::expect (rejectedWith (headerBlock (3, productVersion, 1), "different versions"),
                         "expected a different Library codec version to be rejected with installation guidance");
    PluginTests::expect (rejectedWith (headerBlock (codecVersion, 0x00010307, 1), "different versions"),
                         "expected a different Solvaran DJ product version to be rejected with installation guidance");

    // The largest 64-bit value, 2^64 - 1, would not survive a 32-bit field or a detour through a
    // double, which represents integers exactly only up to 2^53.
    constexpr auto allBits = std::numeric_limits<std::uint64_t>::max();
    PluginTests::expect (decodes (encodeLibraryChanged (allBits)) && message.revision == allBits,
                         "expected the binary Library protocol to preserve the complete identifier range");

    // The model and profile are filled in, so that the zero identifier is what the decoder objects
    // to.
    Query unidentified;
    unidentified.requestId = 0;
    unidentified.keyModel = KeyModel::zovModal;
    unidentified.keyProfile = KeyProfile { KeyContourType::ecma418, 83.0 };
    PluginTests::expect (rejectedWith (encodeSnapshotRequest (unidentified), "request identifier"),
                         "expected a Library snapshot request without an identifier to be rejected");

    const auto fixture = makeProtocolFixtureSnapshot();
    PluginTests::expect (decodes (encodeSnapshot (fixture)),
                         "expected a populated binary Library snapshot to round trip: " + error);
    expectSnapshotRoundTrip (message, fixture);

    // Claims two tracks while the list holds one. The encoder writes the claim as given, and the
    // refusal comes from the decoder.
    auto miscounted = fixture;
    miscounted.trackCount = 2;
    PluginTests::expect (rejectedWith (encodeSnapshot (miscounted), "inconsistent"),
                         "expected a Library snapshot with inconsistent track counts to be rejected");
    // An error message without text is refused itself, so an error that decodes brings some text
    // with it.
    PluginTests::expect (rejectedWith (encodeError (7, {}), "valid Library data"),
                         "expected an empty Library agent error response to be rejected");

    PluginTests::expect (decodes (encodeTrackOpen (11, "track-id")) && message.trackId == "track-id",
                         "expected a track open request to round trip");
    // The numbers 11, 12 and 12345 all differ, so values written in one order and read in another
    // would be noticed. The read request below does the same with 13, 12, 1024 and 4096.
    PluginTests::expect (decodes (encodeTrackOpened (11, 12, 12345)) && message.sessionId == 12 && message.length == 12345,
                         "expected a track open response to round trip");
    PluginTests::expect (decodes (encodeTrackRead (13, 12, 1024, 4096)) && message.position == 1024 && message.readSize == 4096,
                         "expected a bounded track read request to round trip");

    // The length 4 leaves out the closing zero of the literal, so exactly the four letters are
    // sent and compared.
    const juce::MemoryBlock bytes ("data", 4);
    PluginTests::expect (decodes (encodeTrackData (13, 12, 1024, bytes)) && message.data == bytes,
                         "expected a track read response to preserve its bytes");
    PluginTests::expect (decodes (encodeTrackClose (12)) && message.sessionId == 12,
                         "expected a track close message to round trip");
    // One byte above the limit is the smallest size that must be refused, so a limit that is off
    // by one would show here.
    PluginTests::expect (rejectedWith (encodeTrackRead (13, 12, 0, maxTrackChunkBytes + 1), "valid Library data"),
                         "expected an oversized track read request to be rejected");
}
