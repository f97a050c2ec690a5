#include "ApplicationProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace solvaran::test;

// Damaged audio as a user's collection holds it, through the command-line detect: each case is
// compared with the same music undamaged, analysed in the same run.
namespace
{
    struct Detected
    {
        juce::var report;

        juce::var file (const juce::String& name) const { return report[juce::Identifier (name)]; }
    };

    Detected detectAll (const TempFolder& folder, const juce::StringArray& names)
    {
        juce::StringArray arguments { "--solvaran-detect" };

        for (const auto& name : names)
            arguments.add ("--solvaran-detect-path=" + name);

        juce::String output, errors;
        EXPECT_EQ (runApplication (folder.path(), arguments, output, errors), 0) << output << errors;
        const auto report = juce::JSON::parse (output);
        EXPECT_TRUE (report.isObject()) << output;
        return { report };
    }

    double integratedLufs (const juce::var& file) { return (double) file["levelAnalysis"]["integratedLufs"]; }

    // A damaged file that is analysed agrees with the clean one: length, key, tempo and level;
    // one with too much of it damaged fails.
    void expectAnalysedAsClean (const juce::var& damaged, const juce::var& clean, bool analysed, double lufsWithin)
    {
        if (! analysed)
        {
            EXPECT_EQ (damaged["status"].toString(), "audio read failed");
            return;
        }

        ASSERT_EQ (damaged["status"].toString(), "ok");
        EXPECT_EQ ((juce::int64) damaged["lengthInSamples"], (juce::int64) clean["lengthInSamples"]);
        EXPECT_EQ (damaged["key"].toString(), clean["key"].toString());
        EXPECT_NEAR ((double) damaged["bpm"], (double) clean["bpm"], 1.0);
        EXPECT_NEAR (integratedLufs (damaged), integratedLufs (clean), lufsWithin);
    }

    // Detects the clean file and every case's damaged one in one run and holds each to the clean
    // answer as expectAnalysedAsClean does.
    template <typename Cases>
    void expectEachAnalysedAsClean (const TempFolder& folder, const juce::String& clean, const Cases& cases, double lufsWithin)
    {
        juce::StringArray names { clean };

        for (const auto& c : cases)
            names.add (c.name);

        const auto detected = detectAll (folder, names);
        const auto reference = detected.file (clean);
        ASSERT_EQ (reference["status"].toString(), "ok");

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            expectAnalysedAsClean (detected.file (c.name), reference, c.analysed, lufsWithin);
        }
    }
}

// A run of zeros where a disk lost a block or a copy was interrupted: the MP3 reader ended the
// stream at the first frame header it could not find within 1 KiB, so 1,000 zero bytes in the
// middle of a 20 s file failed the track ("audio read failed" after half of it), and a 4 KiB
// block failed it wherever it lay. A hole costs the frames it hides; one hiding more than a tenth
// of the audio still fails. Without an Info frame (LAME's -t) the length counted only the frames
// found, so the last hole's worth of audio fell past it: the frames a hole hides count there too.
TEST (DetectDamagedAudioEndToEnd, AHoleInAnMp3CostsOnlyTheFramesItHides)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("clean.mp3"), FixtureFormat::mp3, makeMusic (44100.0, 20.0), 44100.0, error)) << error;
    juce::MemoryBlock clean;
    ASSERT_TRUE (folder.file ("clean.mp3").loadFileAsData (clean));

    // The same file without its first frame, the Info frame (MPEG-1 Layer III, as the encoder wrote it).
    const auto* head = static_cast<const juce::uint8*> (clean.getData());
    ASSERT_TRUE (clean.getSize() > 64 && head[0] == 0xff && (head[1] & 0xfe) == 0xfa);
    ASSERT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (head) + 36, 4), "Info");
    const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    const int rates[] = { 44100, 48000, 32000, 0 };
    const auto infoFrameBytes = (size_t) (144000 * kbps[head[2] >> 4] / rates[(head[2] >> 2) & 3] + ((head[2] >> 1) & 1));
    const juce::MemoryBlock cleanWithoutInfo (head + infoFrameBytes, clean.getSize() - infoFrameBytes);
    ASSERT_TRUE (folder.file ("clean-without-info.mp3").replaceWithData (cleanWithoutInfo.getData(), cleanWithoutInfo.getSize()));

    // Where the hole starts (a share of the file's bytes), how long it is, what fills it, and
    // whether the file lacks its Info frame.
    const struct { const char* name; double at; size_t bytes; juce::uint8 fill; bool analysed; bool withoutInfo; } cases[] = {
        { "zeros-1000-middle.mp3", 0.5,  1000,  0x00, true },
        { "zeros-1k-at-35.mp3",    0.35, 1024,  0x00, true },
        { "zeros-1k-at-70.mp3",    0.7,  1024,  0x00, true },
        { "ones-1k-at-40.mp3",     0.4,  1024,  0xff, true },
        { "zeros-4k-at-30.mp3",    0.3,  4096,  0x00, true },
        { "zeros-fifth.mp3",       0.4,  clean.getSize() / 5, 0x00, false },
        { "no-info-zeros-4k-middle.mp3", 0.5, 4096, 0x00, true, true },
        { "no-info-zeros-1k-at-80.mp3",  0.8, 1024, 0x00, true, true },
    };

    juce::StringArray names { "clean.mp3", "clean-without-info.mp3" };

    for (const auto& c : cases)
    {
        auto damaged = c.withoutInfo ? cleanWithoutInfo : clean;
        const auto at = (size_t) ((double) damaged.getSize() * c.at);
        std::fill_n (static_cast<juce::uint8*> (damaged.getData()) + at, c.bytes, c.fill);
        ASSERT_TRUE (folder.file (c.name).replaceWithData (damaged.getData(), damaged.getSize()));
        names.add (c.name);
    }

    const auto detected = detectAll (folder, names);
    const auto reference = detected.file ("clean.mp3");
    const auto referenceWithoutInfo = detected.file ("clean-without-info.mp3");
    ASSERT_EQ (reference["status"].toString(), "ok");
    ASSERT_EQ (referenceWithoutInfo["status"].toString(), "ok");

    // The frames a hole hides are silence in their place, up to the clean file's length.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectAnalysedAsClean (detected.file (c.name), c.withoutInfo ? referenceWithoutInfo : reference, c.analysed, 0.5);
    }
}

// Noise in an MP3 file can hold a frame header the decoder's search takes (one that passes, and
// whose frame ends where a real frame starts, as the decoder checks): its frame of garbage decoded
// up to five times louder than the music, and the real frame after it carried that on (half of a
// frame's audio comes out with the next one), so 46 bytes of noise moved a 12 s file's tempo from
// 120.2 to 96.5 BPM. The frame a search finds past damage, and the one after it, are missing with
// the bytes skipped before them: silence in their place.
TEST (DetectDamagedAudioEndToEnd, AFrameTheDecoderFindsPastDamageInAnMp3IsMissingNotAudio)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("clean.mp3"), FixtureFormat::mp3, makeMusic (44100.0, 12.0), 44100.0, error)) << error;
    juce::MemoryBlock clean;
    ASSERT_TRUE (folder.file ("clean.mp3").loadFileAsData (clean));
    const auto* bytes = static_cast<const juce::uint8*> (clean.getData());

    // The frames of the encoder's constant 128 kbit/s at 44.1 kHz, one after the other.
    std::vector<size_t> frames;

    for (size_t at = 0; at + 4 <= clean.getSize() && bytes[at] == 0xff && (bytes[at + 1] & 0xe0) == 0xe0;)
    {
        frames.push_back (at);
        at += 144 * 128000 / 44100 + ((bytes[at + 2] >> 1) & 1);
    }

    ASSERT_GE (frames.size(), 400u);
    juce::StringArray names { "clean.mp3" };

    for (const size_t frame : { 110, 230, 350 })
    {
        // Zeros from the frame's header on, then a 320 kbit/s header (a frame of 1,044 bytes)
        // ending where the third frame after it starts, and noise behind it whose data starts in
        // the frame itself. This noise decodes to peaks of about 2, and the next frame to 4.
        auto damaged = clean;
        auto* data = static_cast<juce::uint8*> (damaged.getData());
        const auto end = frames[frame + 3];
        const auto header = end - 1044;
        ASSERT_GT (header, frames[frame]);
        std::fill (data + frames[frame], data + header, (juce::uint8) 0);
        const juce::uint8 fake[] = { 0xff, 0xfb, 0xe0, bytes[frames[frame] + 3] };
        std::copy (std::begin (fake), std::end (fake), data + header);

        for (juce::uint32 at = (juce::uint32) header + 4, noise = 34; at < end; ++at)
        {
            noise = (noise * 1103515245u + 12345u) & 0x7fffffffu;
            data[at] = (juce::uint8) (noise >> 16);
        }

        data[header + 4] = 0; // the frame's data begins in the frame
        data[header + 5] &= 0x7f;

        const auto name = "garbage-frame-" + juce::String ((int) frame) + ".mp3";
        ASSERT_TRUE (folder.file (name).replaceWithData (damaged.getData(), damaged.getSize()));
        names.add (name);
    }

    const auto detected = detectAll (folder, names);
    const auto reference = detected.file ("clean.mp3");
    ASSERT_EQ (reference["status"].toString(), "ok");

    // Four frames of 460 missing make the music 0.05 dB quieter; the garbage made it 0.25 dB louder.
    for (int i = 1; i < names.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        expectAnalysedAsClean (detected.file (names[i]), reference, true, 0.1);
    }
}

// Noise inside an MP3 frame's data leaves every header intact, yet the frame, and the next one
// that takes data or half its audio from it, decode to garbage above full scale, ten to thirty
// times louder than the music before: 120 bytes of noise moved a quiet 12 s file's tempo from
// 120.3 to 238.9 BPM (the same in the fuzzing program's music: 120 to 180 BPM). Such a frame is
// silence in its place, counted missing.
TEST (DetectDamagedAudioEndToEnd, AnMp3FrameDecodedFarLouderThanTheMusicIsMissingNotAudio)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String error;
    const auto music = makeMusic (8000.0, 12.0);
    juce::AudioBuffer<float> quiet (1, music.getNumSamples());
    quiet.copyFrom (0, 0, music, 0, 0, music.getNumSamples());
    quiet.applyGain (0.25f);
    ASSERT_TRUE (writeAudioFixture (folder.file ("clean.mp3"), FixtureFormat::mp3, quiet, 8000.0, error)) << error;
    juce::MemoryBlock damaged;
    ASSERT_TRUE (folder.file ("clean.mp3").loadFileAsData (damaged));

    // 120 bytes of noise in the data of a frame at 10.6 s; they decode to peaks of 2.2 and 1.2
    // where the music's are 0.13.
    const size_t at = 84433;
    ASSERT_LT (at + 120, damaged.getSize());
    auto* data = static_cast<juce::uint8*> (damaged.getData());

    for (juce::uint32 i = 0, noise = 2; i < 120; ++i)
    {
        noise = (noise * 1103515245u + 12345u) & 0x7fffffffu;
        data[at + i] = (juce::uint8) (noise >> 16);
    }

    ASSERT_TRUE (folder.file ("noise.mp3").replaceWithData (damaged.getData(), damaged.getSize()));

    const auto detected = detectAll (folder, { "clean.mp3", "noise.mp3" });
    const auto reference = detected.file ("clean.mp3");
    ASSERT_EQ (reference["status"].toString(), "ok");
    expectAnalysedAsClean (detected.file ("noise.mp3"), reference, true, 0.1);
}

// One float sample overwritten with 1e10 decided a 14 s file's tempo (84.2 BPM against 132.2) and
// its loudness (+29.95 LUFS against -23.19). A sample far beyond full scale is damage: silenced and
// counted, so a file with more than a tenth of its frames damaged fails as one with that much
// missing; a hot master above full scale is still audio.
TEST (DetectDamagedAudioEndToEnd, AFloatSampleFarOutOfRangeIsDamageNotAudio)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    const auto music = makeMusic (44100.0, 14.0);
    const auto frames = music.getNumSamples();

    const struct { const char* name; std::function<void (juce::AudioBuffer<float>&)> edit; bool analysed; } cases[] = {
        { "huge-sample.wav", [] (auto& b) { b.setSample (0, b.getNumSamples() / 3, 1.0e10f); }, true },
        { "huge-negative-samples.wav", [] (auto& b)
          {
              for (int i = 1; i <= 50; ++i)
                  b.setSample (i % 2, i * b.getNumSamples() / 51, -3.0e5f);
          }, true },
        { "every-eighth-frame.wav", [] (auto& b)
          {
              for (int i = 0; i < b.getNumSamples(); i += 8)
                  b.setSample (0, i, 1.0e10f);
          }, false },
    };

    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("clean.wav"), FixtureFormat::wav, music, 44100.0, 32, error)) << error;
    juce::StringArray names { "clean.wav" };

    for (const auto& c : cases)
    {
        auto damaged = music;
        c.edit (damaged);
        ASSERT_TRUE (writeAudioFixture (folder.file (c.name), FixtureFormat::wav, damaged, 44100.0, 32, error)) << error;
        names.add (c.name);
    }

    // Four times louder than full scale at its peaks (+12 dB): loud, but real audio.
    auto hot = music;
    hot.applyGain (4.0f / hot.getMagnitude (0, frames));
    ASSERT_TRUE (writeAudioFixture (folder.file ("hot.wav"), FixtureFormat::wav, hot, 44100.0, 32, error)) << error;
    names.add ("hot.wav");

    const auto detected = detectAll (folder, names);
    const auto reference = detected.file ("clean.wav");
    ASSERT_EQ (reference["status"].toString(), "ok");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectAnalysedAsClean (detected.file (c.name), reference, c.analysed, 0.01);
    }

    const auto hotResult = detected.file ("hot.wav");
    ASSERT_EQ (hotResult["status"].toString(), "ok");
    EXPECT_EQ (hotResult["key"].toString(), reference["key"].toString());
    EXPECT_NEAR ((double) hotResult["bpm"], (double) reference["bpm"], 1.0);
    EXPECT_NEAR (integratedLufs (hotResult) - integratedLufs (reference),
                 juce::Decibels::gainToDecibels (4.0 / music.getMagnitude (0, frames)), 0.05);
}

namespace
{
    // Where each whole packet of an Ogg stream lies: its start and size, page by page. A packet
    // continued from the page before or onto the page after is left out.
    std::vector<std::vector<std::pair<size_t, size_t>>> wholePacketsByPage (const juce::MemoryBlock& data)
    {
        std::vector<std::vector<std::pair<size_t, size_t>>> pages;
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());

        for (size_t at = 0; at + 27 <= data.getSize() && std::memcmp (bytes + at, "OggS", 4) == 0;)
        {
            const auto segments = (size_t) bytes[at + 26];
            auto packet = at + 27 + segments;
            size_t size = 0;
            auto continued = (bytes[at + 5] & 1) != 0;
            pages.emplace_back();

            for (size_t s = 0; s < segments; ++s)
            {
                size += bytes[at + 27 + s];

                if (bytes[at + 27 + s] == 255)
                    continue;

                if (! continued)
                    pages.back().emplace_back (packet, size);

                packet += size;
                size = 0;
                continued = false;
            }

            at = packet + size;
        }

        return pages;
    }

    // Makes an Opus packet one the decoder cannot read while its table of contents still says how
    // long it is: the same frames, now with padding said to run past the packet's end.
    void garbleOpusPacket (juce::uint8* packet, size_t size)
    {
        const auto code = packet[0] & 3;
        const auto frames = code == 0 ? 1 : code < 3 ? 2 : packet[1] & 0x3f;
        packet[0] = (juce::uint8) (packet[0] | 3);
        packet[1] = (juce::uint8) (0x40 | frames);
        std::fill (packet + 2, packet + size, (juce::uint8) 0xff);
    }
}

// A page with a good checksum can still hold a packet the Opus decoder cannot read: damage a tool
// rewrote the page over, or a checksum made good again. The reader ended the stream at the first
// such packet, so one garbled packet in the middle of a 20 s file failed the track with the rest
// unread. Such a packet is silence in its place now; more than a tenth of the audio in them still
// fails.
TEST (DetectDamagedAudioEndToEnd, AnOpusPacketTheDecoderCannotReadCostsOnlyItsOwnAudio)
{
    ASSERT_TRUE (applicationBinary().existsAsFile());
    TempFolder folder;
    juce::String error;
    ASSERT_TRUE (writeAudioFixture (folder.file ("clean.opus"), FixtureFormat::opus, makeMusic (44100.0, 20.0), 44100.0, error)) << error;
    juce::MemoryBlock clean;
    ASSERT_TRUE (folder.file ("clean.opus").loadFileAsData (clean));
    const auto pages = wholePacketsByPage (clean);
    ASSERT_GE (pages.size(), 14u); // about a second a page
    const auto middle = pages.size() / 2;

    // From the middle page on: how many pages, and of each how many packets, are garbled.
    const struct { const char* name; size_t pages; size_t packets; bool analysed; } cases[] = {
        { "one-packet.opus", 1, 1, true },
        { "a-page-of-packets.opus", 1, 1000, true },
        { "three-pages-of-packets.opus", 3, 1000, false },
    };

    for (const auto& c : cases)
    {
        auto damaged = clean;
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());

        for (auto page = middle; page < middle + c.pages; ++page)
        {
            ASSERT_GT (pages[page].size(), 10u);

            for (size_t p = 0; p < c.packets && p < pages[page].size(); ++p)
                garbleOpusPacket (bytes + pages[page][p].first, pages[page][p].second);
        }

        fixOggPageChecksums (bytes, damaged.getSize());
        ASSERT_TRUE (folder.file (c.name).replaceWithData (damaged.getData(), damaged.getSize()));
    }

    expectEachAnalysedAsClean (folder, "clean.opus", cases, 0.5);
}
