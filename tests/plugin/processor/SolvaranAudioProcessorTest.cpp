#include <gtest/gtest.h>
#include "support/TestSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "plugin/processor/SolvaranAudioProcessor.h"
#include "ui/window/SolvaranAudioProcessorEditor.h"
#include "agent/support/AgentTestPeers.h"

#include <limits>
#include <sys/mman.h>
#include <thread>

using solvaran::test::makeProcessor;

namespace
{
    /** Records record changes with the thread they arrived on. Registered listeners are never
        removed, so a recorder must outlive the processor it listens to. */
    struct ChangeLog : PluginParamsListener
    {
        struct Change { int slot; float oldValue; float newValue; bool quiet; std::thread::id thread; };
        std::vector<Change> floats, bools;
        int choices = 0;

        void floatParamChanged (int slot, bool quiet, float o, float n) override
        {
            floats.push_back ({ slot, o, n, quiet, std::this_thread::get_id() });
        }

        void choiceParamChanged (int, int, int, bool) override  { ++choices; }

        void boolParamChanged (int slot, bool o, bool n, bool quiet) override
        {
            bools.push_back ({ slot, (float) o, (float) n, quiet, std::this_thread::get_id() });
        }
    };

    juce::AudioParameterFloat& chordGain (SolvaranAudioProcessor& p)  { return *p.getFloatParameter (PluginParamSlots::chordGain); }
    juce::AudioParameterBool& preferDark (SolvaranAudioProcessor& p)  { return *p.getBoolParameter (PluginParamSlots::preferDark); }
    juce::AudioParameterBool& hostBpm (SolvaranAudioProcessor& p)     { return *p.getBoolParameter (PluginParamSlots::hostBpm); }

    float normalisedDefault (const juce::AudioProcessorParameter& p)  { return p.getDefaultValue(); }

    juce::MemoryBlock stateBlock (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    juce::uint32 fakeNow = 0;
    juce::uint32 fakeClock()  { return fakeNow; }
}

TEST (SolvaranAudioProcessor, ExposesExactlyTheThreeHostParametersInOrder)
{
    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);
    const auto& parameters = processor->getParameters();
    ASSERT_EQ (parameters.size(), 3);

    auto* gain = dynamic_cast<juce::AudioParameterFloat*> (parameters[0]);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->paramID, "chordGain");
    EXPECT_EQ (gain->getVersionHint(), 1);
    EXPECT_EQ (gain->getName (64), "Chord volume (dB)");
    EXPECT_EQ (gain->range.start, -70.0f);
    EXPECT_EQ (gain->range.end, 0.0f);
    EXPECT_EQ (gain->range.interval, 0.01f);
    EXPECT_EQ (gain->range.skew, 1.0f);
    EXPECT_NEAR (gain->convertFrom0to1 (normalisedDefault (*gain)), -18.0f, 1.0e-4f);
    EXPECT_EQ (gain->get(), -18.0f);
    EXPECT_EQ (gain->getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_FALSE (gain->isMetaParameter());

    const std::pair<const char*, bool> bools[] = { { "hostBPM", true }, { "preferDark", true } };

    for (int i = 0; i < 2; ++i)
    {
        auto* flag = dynamic_cast<juce::AudioParameterBool*> (parameters[i + 1]);
        ASSERT_NE (flag, nullptr);
        EXPECT_EQ (flag->paramID, bools[i].first);
        EXPECT_EQ (normalisedDefault (*flag) > 0.5f, bools[i].second) << bools[i].first; // in a plug-in
        EXPECT_EQ (flag->get(), bools[i].second);
        EXPECT_FALSE (flag->isMetaParameter());
    }

    for (auto* parameter : parameters)
        EXPECT_TRUE (parameter->isAutomatable());

    // The record mirrors them, with the host parameters' ranges.
    auto& record = processor->getParams();
    float min, max, interval;
    ASSERT_TRUE (record.getFloatRange (PluginParamSlots::chordGain, min, max, interval));
    EXPECT_EQ (min, -70.0f);
    EXPECT_EQ (max, 0.0f);
    EXPECT_EQ (interval, 0.01f);
    bool low, high;
    ASSERT_TRUE (record.getBoolRange (PluginParamSlots::hostBpm, low, high));
    EXPECT_TRUE (! low && high);
    EXPECT_EQ (record.getFloat (PluginParamSlots::chordGain), -18.0f);
    EXPECT_TRUE (record.getBool (PluginParamSlots::hostBpm));
    EXPECT_TRUE (record.getBool (PluginParamSlots::preferDark));

    EXPECT_EQ (processor->getFloatSlotForIndex (0), 76);
    EXPECT_EQ (processor->getBoolSlotForIndex (0), -1);
    EXPECT_EQ (processor->getBoolSlotForIndex (1), 33);
    EXPECT_EQ (processor->getBoolSlotForIndex (2), 7);
    EXPECT_EQ (processor->getChoiceSlotForIndex (0), -1);

    EXPECT_EQ (processor->getEditorWidth(), 1152);
    EXPECT_EQ (processor->getEditorHeight(), 648);
    EXPECT_EQ (processor->getName(), "ZOVSolvaranDJ");
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
}


TEST (SolvaranAudioProcessor, AudioPassesThroughUnchanged)
{
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, 512);

    const auto input = solvaran::test::makeSine (440.0, 48000.0, 512.0 / 48000.0, 0.5f, 2);
    auto buffer = input;
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));

    juce::AudioBuffer<double> doubles (2, input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            doubles.setSample (ch, i, input.getSample (ch, i));

    processor->processBlock (doubles, midi);
    EXPECT_EQ (doubles.getSample (1, 100), (double) input.getSample (1, 100));
    processor->releaseResources();
}

TEST (SolvaranAudioProcessor, HostChangeOnAnotherThreadReachesTheRecordOnThatThread)
{
    ChangeLog log;
    auto processor = makeProcessor();
    processor->getParams().addListener (&log);

    std::thread::id automationThread;
    float recordSeenOnThread = 0.0f;

    std::thread host ([&]
    {
        automationThread = std::this_thread::get_id();
        chordGain (*processor).setValueNotifyingHost (0.5f);
        recordSeenOnThread = processor->getParams().getFloat (PluginParamSlots::chordGain);
    });
    host.join();

    EXPECT_EQ (recordSeenOnThread, -35.0f);
    ASSERT_EQ (log.floats.size(), 1u);
    EXPECT_EQ (log.floats[0].thread, automationThread);
    EXPECT_FALSE (log.floats[0].quiet);
    EXPECT_EQ (log.floats[0].newValue, -35.0f);

    // Off the message thread the state tree and the undo history stay untouched.
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_EQ ((double) processor->getStateTree()["chordGain"], -18.0);
}

TEST (SolvaranAudioProcessor, HostEditOnTheMessageThreadBecomesANamedUndoStep)
{
    auto processor = makeProcessor();
    chordGain (*processor).setValueNotifyingHost (0.5f);

    EXPECT_EQ ((double) processor->getStateTree()["chordGain"], -35.0);
    ASSERT_TRUE (processor->getUndoManager().canUndo());
    EXPECT_EQ (processor->getUndoManager().getUndoDescription(), "Chord volume (dB)");

    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (chordGain (*processor).get(), -18.0f);
    EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), -18.0f);
    ASSERT_TRUE (processor->redo());
    EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), -35.0f);
}

TEST (SolvaranAudioProcessor, EditsWithinHalfASecondCoalesceIntoOneUndoStep)
{
    auto processor = makeProcessor();
    processor->setTransactionClock (&fakeClock);
    auto& gain = chordGain (*processor);
    const auto setDb = [&gain] (juce::uint32 at, float db) { fakeNow = at; gain.setValueNotifyingHost (gain.convertTo0to1 (db)); };

    setDb (10000, -30.0f);
    setDb (10300, -25.0f);   // 300 ms later: same step
    setDb (10800, -20.0f);   // 500 ms after the last edit: still the same step
    setDb (11400, -10.0f);   // 600 ms later: a new step

    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (gain.get(), -20.0f);
    EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), -20.0f);

    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (gain.get(), -18.0f);
    EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), -18.0f);
    EXPECT_FALSE (processor->undo());

    // After an undo the next edit always opens a new step, however soon it comes.
    ASSERT_TRUE (processor->redo());
    setDb (11450, -5.0f);
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (gain.get(), -20.0f);
}

TEST (SolvaranAudioProcessor, RecordChangeByCodeReachesTheHostParameterSnapped)
{
    ChangeLog log;
    auto processor = makeProcessor();
    auto& record = processor->getParams();
    record.addListener (&log);

    record.setFloat (PluginParamSlots::chordGain, -35.004f, false);

    EXPECT_EQ (chordGain (*processor).get(), -35.0f);
    EXPECT_EQ (record.getFloat (PluginParamSlots::chordGain), -35.0f);
    // The snapped echo arrives from inside the first notification, so it is logged first.
    ASSERT_EQ (log.floats.size(), 2u);
    EXPECT_EQ (log.floats[0].newValue, -35.0f);
    EXPECT_EQ (log.floats[1].newValue, -35.004f);

    record.setBool (PluginParamSlots::preferDark, false, false);
    EXPECT_FALSE (preferDark (*processor).get());

    // A slot without a host parameter stays in the record.
    record.setFloat (PluginParamSlots::blockSize, 4096.0f, false);
    EXPECT_EQ (log.floats.back().slot, PluginParamSlots::blockSize);
    EXPECT_FALSE (processor->getStateTree().hasProperty ("blockSize"));
}

TEST (SolvaranAudioProcessor, QuietRecordChangesAddNoUndoStep)
{
    auto processor = makeProcessor();
    auto& record = processor->getParams();

    record.setFloat (PluginParamSlots::chordGain, -20.0f, true);
    EXPECT_EQ (chordGain (*processor).get(), -20.0f);
    EXPECT_FALSE (processor->getUndoManager().canUndo());

    record.resetParams (true, true, true);
    EXPECT_EQ (chordGain (*processor).get(), -18.0f);
    EXPECT_FALSE (processor->getUndoManager().canUndo());

    record.setFloat (PluginParamSlots::chordGain, -25.0f, false);
    EXPECT_TRUE (processor->getUndoManager().canUndo());
}

TEST (SolvaranAudioProcessor, StateRoundTripsThroughTheFrameworkBlock)
{
    juce::MemoryBlock block;
    {
        auto source = makeProcessor();
        chordGain (*source).setValueNotifyingHost (chordGain (*source).convertTo0to1 (-35.0f));
        hostBpm (*source).setValueNotifyingHost (0.0f);
        preferDark (*source).setValueNotifyingHost (0.0f);
        source->setEditorSize (800, 600);
        source->getStateInformation (block);
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZOVSolvaranDJ");
    EXPECT_EQ (xml->getNumAttributes(), 5);
    EXPECT_EQ (xml->getDoubleAttribute ("chordGain"), -35.0);
    EXPECT_FALSE (xml->getBoolAttribute ("hostBPM"));
    EXPECT_FALSE (xml->getBoolAttribute ("preferDark"));
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 800);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 600);

    auto target = makeProcessor();
    chordGain (*target).setValueNotifyingHost (0.1f); // leaves an undo step behind
    target->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (chordGain (*target).get(), -35.0f);
    EXPECT_EQ (target->getParams().getFloat (PluginParamSlots::chordGain), -35.0f);
    EXPECT_FALSE (target->getParams().getBool (PluginParamSlots::hostBpm));
    EXPECT_FALSE (target->getParams().getBool (PluginParamSlots::preferDark));
    EXPECT_EQ (target->getEditorWidth(), 800);
    EXPECT_EQ (target->getEditorHeight(), 600);
    EXPECT_FALSE (target->getUndoManager().canUndo());
}

TEST (SolvaranAudioProcessor, RestoreIgnoresOtherProductsAndKeepsSizesGivenAsZero)
{
    auto processor = makeProcessor();

    const auto foreign = stateBlock (R"(<OtherProduct preferDark="0" chordGain="-50.0" editorWidth="640"/>)");
    processor->setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_TRUE (processor->getParams().getBool (PluginParamSlots::preferDark));
    EXPECT_EQ (chordGain (*processor).get(), -18.0f);
    EXPECT_EQ (processor->getEditorWidth(), 1152);

    const auto otherCase = stateBlock (R"(<zovsolvarandj chordGain="-50.0"/>)");
    processor->setStateInformation (otherCase.getData(), (int) otherCase.getSize());
    EXPECT_EQ (chordGain (*processor).get(), -18.0f);

    const char garbage[] = "not a state block";
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (chordGain (*processor).get(), -18.0f);

    // Unknown properties are passed over; out-of-range values are limited by the host parameter.
    const auto own = stateBlock (R"(<ZOVSolvaranDJ preferDark="0" chordGain="12" unknownSlot="3" editorWidth="0" editorHeight="500"/>)");
    processor->setStateInformation (own.getData(), (int) own.getSize());
    EXPECT_FALSE (processor->getParams().getBool (PluginParamSlots::preferDark));
    EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), 0.0f);
    EXPECT_EQ (processor->getEditorWidth(), 1152);
    EXPECT_EQ (processor->getEditorHeight(), 500);
}

// A host hands any state block it holds to setStateInformation; a damaged or hostile one must
// leave the processor as it was rather than recurse, overflow the stack or take minutes.
TEST (SolvaranAudioProcessor, HostileStateBlocksChangeNothing)
{
    juce::String deep;
    {
        juce::MemoryOutputStream out;
        out << "<ZOVSolvaranDJ chordGain=\"-40\">";
        for (int i = 0; i < 200000; ++i)
            out << "<a>";
        deep = out.toUTF8();
    }

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "nan", stateBlock (R"(<ZOVSolvaranDJ chordGain="nan"/>)") },
        { "-nan", stateBlock (R"(<ZOVSolvaranDJ chordGain="-nan"/>)") },
        { "inf", stateBlock (R"(<ZOVSolvaranDJ chordGain="inf"/>)") },
        { "-inf", stateBlock (R"(<ZOVSolvaranDJ chordGain="-inf"/>)") },
        { "200000 nested elements", solvaran::test::wrappedStateBlock (deep) },
    };

    for (const auto& [name, block] : cases)
    {
        auto processor = makeProcessor();
        chordGain (*processor).setValueNotifyingHost (chordGain (*processor).convertTo0to1 (-30.0f));
        processor->setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (chordGain (*processor).get(), -30.0f) << name;
        EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), -30.0f) << name;
    }
}

// A project's state must never hold the host: a window size no screen shows (the window would
// lay itself out and paint at it) is held to one a screen can, and a block larger than any state
// is refused before anything past its header is read. A state with a large Mix is still read.
TEST (SolvaranAudioProcessor, AStateAskingForAHugeWindowOrTooLargeToBeAStateHoldsNoHost)
{
    auto processor = makeProcessor();
    const auto huge = stateBlock (R"(<ZOVSolvaranDJ chordGain="-40" editorWidth="99999999" editorHeight="2147483647"/>)");
    processor->setStateInformation (huge.getData(), (int) huge.getSize());
    EXPECT_EQ (chordGain (*processor).get(), -40.0f);
    EXPECT_EQ (processor->getEditorWidth(), 16384);
    EXPECT_EQ (processor->getEditorHeight(), 16384);

    auto& session = processor->mixSession;
    auto mix = session.document();
    mix.name = "Kept";

    for (int i = 0; i < 40000; ++i)
        mix.excludedPaths.add ("/home/dj/Music/Library of many years/Artist " + juce::String (i) + "/Album/" + juce::String (i) + " track.flac");

    ASSERT_TRUE (session.commit ("Exclude", mix));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), (size_t) 3 << 20);

    auto restored = makeProcessor();
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    // A Mix this large is read off the host's thread and reaches the Mix through the message loop.
    EXPECT_TRUE (solvaran::test::dispatchUntil ([&] { return restored->mixSession.document().name == "Kept"; }));
    EXPECT_EQ (restored->mixSession.document().excludedPaths.size(), 40000);

    // 64 MiB whose first page holds a valid beginning; touching any other page ends the process.
    const size_t size = (size_t) 64 << 20;
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    auto* memory = static_cast<char*> (mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (memory, MAP_FAILED);
    const juce::String beginning ("<ZOVSolvaranDJ chordGain=\"-10\" pad=\"");
    const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
    const juce::uint32 length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (size - 8));
    std::memcpy (memory, &magic, 4);
    std::memcpy (memory + 4, &length, 4);
    std::memcpy (memory + 8, beginning.toRawUTF8(), beginning.getNumBytesAsUTF8());
    ASSERT_EQ (mprotect (memory + page, size - page, PROT_NONE), 0);

    restored->setStateInformation (memory, (int) size);
    EXPECT_EQ (chordGain (*restored).get(), -40.0f);
    EXPECT_EQ (restored->mixSession.document().name, "Kept");
    munmap (memory, size);
}

TEST (SolvaranAudioProcessor, ANonFiniteHostValueCannotRecurseThroughTheRecord)
{
    auto processor = makeProcessor();
    processor->getParams().setFloat (PluginParamSlots::chordGain, std::numeric_limits<float>::quiet_NaN(), false);
    chordGain (*processor).setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    SUCCEED(); // reaching this line is the test: both once recursed until the stack overflowed
}

// A block padded with unknown attributes once took minutes to load and save: a flood of them is
// refused, and a state with a few keeps only what this product knows.
TEST (SolvaranAudioProcessor, AStatePaddedWithUnknownAttributesLoadsAndSavesOnlyWhatItKnows)
{
    const auto padded = [] (int unknown)
    {
        juce::MemoryOutputStream text;
        text << "<ZOVSolvaranDJ chordGain=\"-40\"";
        for (int i = 0; i < unknown; ++i)
            text << " u" << i << "=\"1\"";
        text << " editorWidth=\"900\"/>";
        return solvaran::test::wrappedStateBlock (text.toUTF8());
    };

    auto processor = makeProcessor();
    const auto flood = padded (200000);
    processor->setStateInformation (flood.getData(), (int) flood.getSize());
    EXPECT_EQ (chordGain (*processor).get(), -18.0f);

    const auto some = padded (3000);
    processor->setStateInformation (some.getData(), (int) some.getSize());
    EXPECT_EQ (chordGain (*processor).get(), -40.0f);
    EXPECT_EQ (processor->getEditorWidth(), 900);

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 5);
    EXPECT_EQ (xml->getDoubleAttribute ("chordGain"), -40.0);
}

TEST (SolvaranAudioProcessor, AppearanceChangesFromAnotherThreadWaitForTheMessageThread)
{
    auto processor = makeProcessor();
    solvaran::test::dispatchPendingMessages();
    ASSERT_EQ (processor->getAppliedColourScheme(), 1);

    std::thread host ([&processor] { preferDark (*processor).setValueNotifyingHost (0.0f); });
    host.join();

    // The record changed on the automation thread, the colour scheme did not.
    EXPECT_FALSE (processor->getParams().getPreferDark());
    EXPECT_EQ (processor->getAppliedColourScheme(), 1);

    solvaran::test::dispatchPendingMessages();
    EXPECT_EQ (processor->getAppliedColourScheme(), 0);
    EXPECT_FALSE (processor->getLookAndFeelManager().isDark());

    // On the message thread the scheme follows at once, the window's look-and-feel with it.
    const auto rebuilds = processor->getLookAndFeelManager().getChangeCounter();
    processor->getParams().setPreferDark (true);
    EXPECT_EQ (processor->getAppliedColourScheme(), 1);
    EXPECT_TRUE (processor->getLookAndFeelManager().isDark());
    EXPECT_GT (processor->getLookAndFeelManager().getChangeCounter(), rebuilds);
}

// An appearance mode the user stored in the settings decides the colour scheme; the host's
// "preferDark" parameter only decides when none is stored.
TEST (SolvaranAudioProcessor, AStoredAppearanceModeWinsOverThePreferDarkParameter)
{
    struct Case { const char* name; bool stored; SolvaranAppearance::Mode mode; bool preferDark; int scheme; };
    const Case cases[] = {
        { "stored dark, parameter off", true, SolvaranAppearance::Mode::dark, false, 1 },
        { "stored dark, parameter on", true, SolvaranAppearance::Mode::dark, true, 1 },
        { "stored light, parameter on", true, SolvaranAppearance::Mode::light, true, 0 },
        { "none stored, parameter off", false, SolvaranAppearance::Mode::dark, false, 0 },
        { "none stored, parameter on", false, SolvaranAppearance::Mode::light, true, 1 },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        solvaran::test::dispatchPendingMessages();
        processor->appearance.hasStoredMode = c.stored;
        processor->appearance.mode = c.mode;

        // The parameter is switched away from the case's value and back, so the rule runs on the
        // change to the final value.
        processor->getParams().setPreferDark (! c.preferDark);
        processor->getParams().setPreferDark (c.preferDark);
        solvaran::test::dispatchPendingMessages();

        EXPECT_EQ (processor->getAppliedColourScheme(), c.scheme) << c.name;
        EXPECT_EQ (processor->isDarkAppearance(), c.scheme == 1) << c.name;
    }
}

// A plug-in made while ZOV_SOLVARAN_DJ_AGENT_PORT names another port (a test's application, the
// host check's) talks to the application there, never to a user's application on the fixed port.
TEST (SolvaranAudioProcessor, ThePlugInsAgentClientConnectsWhereTheAgentPortVariableSays)
{
    using namespace solvaran::test;
    ScriptedAgent agent;
    const solvaran::test::ScopedEnvironmentVariable port ("ZOV_SOLVARAN_DJ_AGENT_PORT",
                                                          juce::String (agent.getBoundPort()).toRawUTF8());
    // Should the connection ever fail, the client may start the application: never an installed one.
    TempFolder folder;
    const solvaran::test::ScopedEnvironmentVariable application ("ZOV_SOLVARAN_DJ_APP_PATH",
                                                                 folder.file ("no-application").getFullPathName().toRawUTF8());

    auto processor = makeProcessor();
    auto* client = processor->getLibraryAgentClient();
    ASSERT_NE (client, nullptr);
    EXPECT_EQ (processor->getLibraryAgentClient(), client) << "one client per processor";

    EXPECT_NE (agent.waitForPeer(), nullptr) << "the client never came to the variable's port";
    EXPECT_TRUE (eventually ([&] { return client->getState().status == SolvaranLibraryAgentClient::Status::connected; }))
        << client->getState().statusText;
}

// A mistyped ZOV_SOLVARAN_DJ_AGENT_PORT never means the fixed port: the plug-in's client connects
// nowhere, starts no application and says why in the window's status.
TEST (SolvaranAudioProcessor, APlugInGivenAnAgentPortThatIsNoPortSaysSoAndConnectsNowhere)
{
    using namespace solvaran::test;
    using Client = SolvaranLibraryAgentClient;
    TempFolder folder;
    const auto launches = folder.file ("launches.log");
    const auto stub = folder.file ("stub app");
    stub.replaceWithText ("#!/bin/sh\necho \"$*\" >> '" + launches.getFullPathName() + "'\n", false, false, "\n");
    stub.setExecutePermission (true);
    const ScopedEnvironmentVariable application ("ZOV_SOLVARAN_DJ_APP_PATH", stub.getFullPathName().toRawUTF8());

    for (const auto* value : { "5034O", "70000" })
    {
        const ScopedEnvironmentVariable port ("ZOV_SOLVARAN_DJ_AGENT_PORT", value);
        auto processor = makeProcessor();
        auto* client = processor->getLibraryAgentClient();
        ASSERT_NE (client, nullptr);
        client->requestLibrary (KeyModel::zovModal, {}, false);

        const auto expected = "ZOV_SOLVARAN_DJ_AGENT_PORT is set to \"" + juce::String (value)
                            + "\", which is not a port number from 1 to 65535; the Solvaran DJ Library link stays closed";
        EXPECT_TRUE (eventually ([&] { return client->getState().statusText == expected; })) << client->getState().statusText;
        EXPECT_EQ (client->getState().status, Client::Status::unavailable);
        EXPECT_FALSE (client->isLinkConnected());
        EXPECT_FALSE (client->showLibrary());
    }

    EXPECT_FALSE (launches.exists()) << launches.loadFileAsString();
}

// A damaged global settings file whose stored column layouts nest tens of thousands of levels
// deep overflowed the stack in the framework's XML reader while the editor built its tables, in
// the plug-in as in the application, at every opening. The window opens with the tables' default
// layouts instead.
TEST (SolvaranAudioProcessor, AStoredColumnLayoutTooDeepToReadOpensTheEditorWithTheDefaultLayout)
{
    using namespace solvaran::test;
    TempFolder folder;
    const ScopedEnvironmentVariable configuration ("XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8());
    // The editor's link to the application: to a port nobody serves, never launching one.
    const ScopedEnvironmentVariable port ("ZOV_SOLVARAN_DJ_AGENT_PORT", juce::String (unusedPort()).toRawUTF8());
    const ScopedEnvironmentVariable application ("ZOV_SOLVARAN_DJ_APP_PATH", folder.file ("no-application").getFullPathName().toRawUTF8());
    const juce::ScopedValueSetter<juce::AudioProcessor::WrapperType> plugIn (juce::PluginHostType::jucePlugInClientCurrentWrapperType,
                                                                             juce::AudioProcessor::wrapperType_VST3);

    const auto deep = "<TABLELAYOUT>" + juce::String::repeatedString ("<COLUMN>", 60000);
    juce::XmlElement stored ("PROPERTIES");
    for (const auto* table : { "library", "mix", "gems" })
    {
        auto* value = stored.createNewChildElement ("VALUE");
        value->setAttribute ("name", SolvaranGlobals::columnsKey (table));
        value->setAttribute ("val", deep);
    }
    ASSERT_TRUE (PluginGlobals::getSettingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (stored.writeTo (PluginGlobals::getSettingsFile()));

    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);
    std::unique_ptr<SolvaranAudioProcessorEditor> editor (dynamic_cast<SolvaranAudioProcessorEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);

    // Not customised: no stored layout took, and the page fits its columns as it does by default.
    EXPECT_FALSE (editor->getLibraryPage().table().customised);
}
