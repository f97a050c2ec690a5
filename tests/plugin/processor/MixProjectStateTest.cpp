#include <gtest/gtest.h>
#include "support/TestSupport.h"
#include "support/AudioEngineTestSupport.h"
#include "plugin/processor/SolvaranAudioProcessor.h"

#include <mutex>
#include <thread>

using solvaran::test::makeProcessor;

namespace
{
    struct CountingListener : SolvaranMixSession::Listener
    {
        int calls = 0;
        void mixSessionChanged() override { ++calls; }
    };

    struct CapturedLog : juce::Logger
    {
        CapturedLog()  { juce::Logger::setCurrentLogger (this); }
        ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    SolvaranMixDocument namedMix (const juce::String& name, int tracks)
    {
        SolvaranMixDocument document;
        document.name = name;
        document.targetTrackCount = tracks;
        document.slots.resize (2);
        document.slots[0].path = "/music/one.flac";
        return document;
    }

    juce::MemoryBlock saveState (SolvaranAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    /** The Mix document text a state block carries, or nothing. */
    std::optional<juce::String> storedMixText (const juce::MemoryBlock& block)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (xml == nullptr)
            return std::nullopt;

        const auto* child = xml->getChildByName ("solvaranMix");

        if (child == nullptr || child->getNumChildElements() != 0 || ! child->hasAttribute ("document"))
            return std::nullopt;

        return child->getStringAttribute ("document");
    }

    /** A Mix whose text is far larger than what a restore reads at once: as a user's who
        excluded a large share of a big library. */
    SolvaranMixDocument largeMix (const juce::String& name)
    {
        auto document = namedMix (name, 30);

        for (int i = 0; i < 40000; ++i)
            document.excludedPaths.add ("/home/dj/Music/Artist " + juce::String (i % 700) + "/Album/" + juce::String (i) + " " + name + ".flac");

        return document;
    }

    /** The state block of a processor holding the document as its Mix. */
    juce::MemoryBlock stateHolding (const SolvaranMixDocument& document)
    {
        auto source = makeProcessor();
        auto& live = source->mixSession.document();
        live = document;
        source->mixSession.commit ("Edit", live);
        return saveState (*source);
    }

    /** The Mix a state block carries, as the next restore would read it. */
    std::optional<SolvaranMixDocument> storedMix (const juce::MemoryBlock& block)
    {
        const auto text = storedMixText (block);

        if (! text.has_value())
            return std::nullopt;

        auto loaded = SolvaranMixDocument::load (*text, "test");
        return loaded.error.isEmpty() ? std::optional<SolvaranMixDocument> (std::move (loaded.document)) : std::nullopt;
    }

    /** The framework's log as a host's user reads it; a restore's reader may write from its own
        thread. */
    struct LockedLog : juce::Logger
    {
        LockedLog()  { juce::Logger::setCurrentLogger (this); }
        ~LockedLog() override { juce::Logger::setCurrentLogger (nullptr); }

        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.add (message);
        }

        juce::StringArray read()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return lines;
        }

        std::mutex mutex;
        juce::StringArray lines;
    };

    /** Remembers the name of every Mix the listeners were told of, as the Mix page shows it. */
    struct NamesSeen : SolvaranMixSession::Listener
    {
        explicit NamesSeen (SolvaranMixSession& s) : session (s) { session.addListener (this); }
        ~NamesSeen() override { session.removeListener (this); }
        void mixSessionChanged() override { names.add (session.document().name); }

        SolvaranMixSession& session;
        juce::StringArray names;
    };

    juce::MemoryBlock blockWithMixText (SolvaranAudioProcessor& processor, const juce::String& documentText)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (processor).getData(), (int) saveState (processor).getSize());
        xml->getChildByName ("solvaranMix")->setAttribute ("document", documentText);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }
}

TEST (MixProjectState, TheHostStateHoldsOnlyTheCurrentRevision)
{
    auto processor = makeProcessor();
    auto& session = processor->mixSession;
    ASSERT_TRUE (session.keepsMixInHostProject());

    for (int i = 1; i <= 3; ++i)
    {
        auto& live = session.document();
        live = namedMix ("Edit " + juce::String (i), 10 + i);
        ASSERT_TRUE (session.commit ("Edit", live));
    }

    ASSERT_TRUE (session.undo().has_value());
    const auto block = saveState (*processor);
    const auto text = storedMixText (block);
    ASSERT_TRUE (text.has_value());
    EXPECT_FALSE (text->containsAnyOf ("\r\n")) << "one line of JSON";

    const auto stored = SolvaranMixDocument::load (*text, "test");
    ASSERT_TRUE (stored.error.isEmpty()) << stored.error;
    EXPECT_EQ (stored.document, namedMix ("Edit 2", 12));

    // Saving twice keeps one child.
    const auto again = juce::AudioProcessor::getXmlFromBinary (saveState (*processor).getData(), (int) block.getSize());
    ASSERT_NE (again, nullptr);
    int children = 0;
    for (auto* child : again->getChildIterator())
        children += child->hasTagName ("solvaranMix") ? 1 : 0;
    EXPECT_EQ (children, 1);

    // A restore replaces the Mix and starts a fresh history; the listener hears of it once.
    auto target = makeProcessor();
    CountingListener listener;
    target->mixSession.addListener (&listener);
    auto& targetLive = target->mixSession.document();
    targetLive.name = "Before";
    target->mixSession.commit ("Rename Mix", targetLive);

    target->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (target->mixSession.document(), namedMix ("Edit 2", 12));
    EXPECT_EQ (target->mixSession.history().revisions.size(), 1u);
    EXPECT_TRUE (target->mixSession.history().revisions[0].action.isEmpty());
    EXPECT_EQ (storedMixText (saveState (*target)), text);
    target->mixSession.removeListener (&listener);
}

TEST (MixProjectState, StateWithoutTheMixChildOpensTheDefaultMix)
{
    auto processor = makeProcessor();
    auto& live = processor->mixSession.document();
    live = namedMix ("Mine", 4);
    processor->mixSession.commit ("Edit", live);
    CountingListener listener;
    processor->mixSession.addListener (&listener);

    const auto old = solvaran::test::wrappedStateBlock (R"(<ZOVSolvaranDJ preferDark="0"/>)");
    processor->setStateInformation (old.getData(), (int) old.getSize());

    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (processor->mixSession.document().name, "Untitled Mix");
    EXPECT_EQ (processor->mixSession.document().targetTrackCount, 10);
    EXPECT_EQ (processor->mixSession.history().revisions.size(), 1u);
    processor->mixSession.removeListener (&listener);
}

TEST (MixProjectState, UnreadableMixStateKeepsTheMixAndIsLogged)
{
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        { "{ not json", "Solvaran DJ project Mix restore failed: Mix project state could not be parsed: " },
        { R"({"format": "zov-solvaran-dj-share", "version": 1})", "Solvaran DJ project Mix restore failed: Mix project state has an unsupported format" },
        { R"({"format": "zov-solvaran-dj-mix", "version": 3})", "Solvaran DJ project Mix restore failed: Mix project state version 3 is not supported" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto processor = makeProcessor();
        auto& session = processor->mixSession;
        auto& live = session.document();
        live = namedMix ("Kept", 7);
        session.commit ("Edit", live);
        const auto published = session.getPublishedState();
        CountingListener listener;
        session.addListener (&listener);

        const auto block = blockWithMixText (*processor, c.text);
        CapturedLog log;
        processor->setStateInformation (block.getData(), (int) block.getSize());

        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].startsWith (c.message)) << log.lines[0];
        EXPECT_EQ (listener.calls, 0);
        EXPECT_EQ (session.document(), namedMix ("Kept", 7));
        EXPECT_EQ (session.history().revisions.size(), 2u);
        EXPECT_EQ (session.getPublishedState(), published);
        session.removeListener (&listener);
    }
}

// A state is a couple of elements, its Mix being attribute text; millions of small elements fit
// under the byte cap and once held the host's thread for many seconds while the block was read
// (twice). Such a block is refused as a whole and told, the plug-in keeps what it had, and a
// valid state restores afterwards as before.
TEST (MixProjectState, AStateOfTooManyElementsIsRefusedAndLoggedAndAValidOneStillLoads)
{
    struct Case { const char* name; bool insideTheMix; int added; bool refused; };
    const Case cases[] = {
        { "200,000 small elements on the root", false, 200000, true },
        { "200,000 small elements inside the Mix", true, 200000, true },
        { "4096 elements in all", true, 4094, false },
        { "4097 elements in all", false, 4095, true },
    };

    auto source = makeProcessor();
    auto& sourceLive = source->mixSession.document();
    sourceLive = namedMix ("From the project", 9);
    ASSERT_TRUE (source->mixSession.commit ("Edit", sourceLive));
    source->getParams().setFloat (PluginParamSlots::chordGain, -40.0f, false);
    const auto valid = saveState (*source);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto xml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());
        ASSERT_NE (xml, nullptr);
        auto* parent = c.insideTheMix ? xml->getChildByName ("solvaranMix") : xml.get();
        ASSERT_NE (parent, nullptr);

        for (int i = 0; i < c.added; ++i)
            parent->prependChildElement (new juce::XmlElement ("a"));

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

        auto processor = makeProcessor();
        auto& live = processor->mixSession.document();
        live = namedMix ("Kept", 7);
        ASSERT_TRUE (processor->mixSession.commit ("Edit", live));
        const auto gainBefore = processor->getParams().getFloat (PluginParamSlots::chordGain);
        ASSERT_NE (gainBefore, -40.0f);

        {
            CapturedLog log;
            processor->setStateInformation (block.getData(), (int) block.getSize());

            if (c.refused)
            {
                ASSERT_EQ (log.lines.size(), 1);
                EXPECT_EQ (log.lines[0], "Solvaran DJ project state not restored: State block holds more than 4096 elements");
            }
            else
            {
                EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
            }
        }

        solvaran::test::dispatchPendingMessages();
        EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), c.refused ? gainBefore : -40.0f);
        EXPECT_EQ (processor->mixSession.document(), c.refused ? namedMix ("Kept", 7) : namedMix ("From the project", 9));

        // The plug-in goes on: the project's own state restores over the refused one.
        processor->setStateInformation (valid.getData(), (int) valid.getSize());
        solvaran::test::dispatchPendingMessages();
        EXPECT_EQ (processor->getParams().getFloat (PluginParamSlots::chordGain), -40.0f);
        EXPECT_EQ (processor->mixSession.document(), namedMix ("From the project", 9));
    }
}

// A damaged state block is refused whole and told, and the running Mix stays: one cut short inside
// its root's start tag (once read as a project saved before the Mix travelled in it, which opened
// an empty Mix), and one whose text holds a reference to no character (once read into text that
// is not UTF-8).
TEST (MixProjectState, ADamagedStateIsRefusedAndTheRunningMixKept)
{
    auto source = makeProcessor();
    auto& sourceLive = source->mixSession.document();
    sourceLive = namedMix ("From the project", 9);
    ASSERT_TRUE (source->mixSession.commit ("Edit", sourceLive));
    const auto valid = saveState (*source);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());
    ASSERT_NE (xml, nullptr);
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto startTag = text.upToFirstOccurrenceOf (">", false, false);
    ASSERT_TRUE (startTag.endsWithChar ('"')) << startTag;
    ASSERT_TRUE (text.contains ("From the project"));

    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "cut after the root's last attribute", startTag },
        { "cut after the root's first attribute", startTag.upToFirstOccurrenceOf ("\" ", true, false).trimEnd() },
        { "cut after the root's name", "<" + xml->getTagName() },
        { "a surrogate named in the Mix", text.replace ("From the project", "From the &#xD800;project") },
        { "a character past Unicode named in the Mix", text.replace ("From the project", "From the &#x110000;project") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessor();
        auto& live = processor->mixSession.document();
        live = namedMix ("Kept", 7);
        ASSERT_TRUE (processor->mixSession.commit ("Edit", live));

        const auto block = solvaran::test::wrappedStateBlock (c.text);

        {
            CapturedLog log;
            processor->setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_EQ (log.lines.size(), 1);
            EXPECT_TRUE (log.lines[0].startsWith ("Solvaran DJ project state not restored: ")) << log.lines[0];
        }

        solvaran::test::dispatchPendingMessages();
        EXPECT_EQ (processor->mixSession.document(), namedMix ("Kept", 7));
        EXPECT_EQ (processor->mixSession.history().revisions.size(), 2u);
    }
}

TEST (MixProjectState, RestoreFromAnotherThreadPublishesAtOnceAndAppliesOnTheMessageThread)
{
    auto source = makeProcessor();
    auto& sourceLive = source->mixSession.document();
    sourceLive = namedMix ("Restored", 20);
    source->mixSession.commit ("Edit", sourceLive);
    const auto block = saveState (*source);

    auto processor = makeProcessor();
    CountingListener listener;
    processor->mixSession.addListener (&listener);

    std::thread host ([&] { processor->setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();

    // The host may save again before the message thread has run: it stores the restored Mix.
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (storedMixText (saveState (*processor)), storedMixText (block));

    solvaran::test::dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (processor->mixSession.document(), namedMix ("Restored", 20));

    // Two restores in a row from the host's thread leave the later one, applied once.
    auto& edit = source->mixSession.document();
    edit.name = "Later";
    source->mixSession.commit ("Rename Mix", edit);
    const auto later = saveState (*source);

    std::thread twice ([&]
    {
        processor->setStateInformation (block.getData(), (int) block.getSize());
        processor->setStateInformation (later.getData(), (int) later.getSize());
    });
    twice.join();

    EXPECT_EQ (processor->mixSession.document().name, "Later") << "an accessor applies a waiting restore first";
    solvaran::test::dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 2);
    processor->mixSession.removeListener (&listener);
}

// A large Mix is read away from the host's thread, which the host holds for the whole restore.
// Whether the host saves at once, from the message thread or its own, before or after the Mix is
// in place, it saves the restored Mix; the listeners hear of it once, on the message thread.
TEST (MixProjectState, ALargeRestoredMixIsWhatAnImmediateSaveStoresAndReachesTheMixOnce)
{
    const auto restored = largeMix ("Restored");
    const auto block = stateHolding (restored);
    ASSERT_GT (storedMixText (block)->getNumBytesAsUTF8(), SolvaranMixSession::largestMixReadAtOnce);

    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "restored and saved on a host thread" : "restored and saved on the message thread");
        auto processor = makeProcessor();
        auto& live = processor->mixSession.document();
        live = namedMix ("Before", 4);
        ASSERT_TRUE (processor->mixSession.commit ("Edit", live));
        NamesSeen seen (processor->mixSession);

        juce::MemoryBlock savedAtOnce;
        const auto restoreAndSave = [&]
        {
            processor->setStateInformation (block.getData(), (int) block.getSize());
            savedAtOnce = saveState (*processor);
        };

        if (fromHostThread)
            std::thread (restoreAndSave).join();
        else
            restoreAndSave();

        EXPECT_EQ (storedMix (savedAtOnce), restored);

        ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return ! seen.names.isEmpty(); }));
        EXPECT_EQ (processor->mixSession.document(), restored);
        EXPECT_EQ (processor->mixSession.history().revisions.size(), 1u);
        EXPECT_EQ (storedMix (saveState (*processor)), restored);

        // A restore of the same project once more, then messages until it is in place: the
        // first one was told once.
        processor->setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return seen.names.size() >= 2; }));
        EXPECT_EQ (seen.names, juce::StringArray ({ "Restored", "Restored" }));
    }
}

// A host restores twice in a row (a project, then a preset) before the first Mix was read: the
// later one wins, and the earlier one never replaces it afterwards. An edit the user records while
// a restore is read wins over that restore.
TEST (MixProjectState, ALaterRestoreOrAnEditSupersedesALargeMixStillBeingRead)
{
    const auto first = largeMix ("First");
    const auto second = largeMix ("Second");
    const auto firstBlock = stateHolding (first);
    const auto secondBlock = stateHolding (second);

    auto processor = makeProcessor();
    NamesSeen seen (processor->mixSession);

    processor->setStateInformation (firstBlock.getData(), (int) firstBlock.getSize());
    processor->setStateInformation (secondBlock.getData(), (int) secondBlock.getSize());
    EXPECT_EQ (storedMix (saveState (*processor)), second);

    ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return seen.names.contains ("Second"); }));
    EXPECT_EQ (seen.names.strings.getLast(), "Second") << seen.names.joinIntoString (", ");
    EXPECT_EQ (processor->mixSession.document(), second);

    // A small restore afterwards is applied at once, so nothing of the first can still be under
    // way behind it without showing up after it.
    const auto small = stateHolding (namedMix ("Small", 3));
    processor->setStateInformation (small.getData(), (int) small.getSize());
    solvaran::test::dispatchPendingMessages();
    EXPECT_EQ (seen.names.strings.getLast(), "Small") << seen.names.joinIntoString (", ");
    EXPECT_FALSE (seen.names.contains ("First") && seen.names.indexOf ("First", false, seen.names.indexOf ("Second")) >= 0);

    // The edit, recorded right after a large restore, is what a save stores from then on.
    processor->setStateInformation (firstBlock.getData(), (int) firstBlock.getSize());
    const auto edited = namedMix ("Edited", 6);
    processor->mixSession.document() = edited;
    ASSERT_TRUE (processor->mixSession.commit ("Edit", edited));
    EXPECT_EQ (storedMix (saveState (*processor)), edited);

    // A restore after the edit is the last word, whatever was still being read behind it.
    processor->setStateInformation (small.getData(), (int) small.getSize());
    solvaran::test::dispatchPendingMessages();
    EXPECT_EQ (processor->mixSession.document(), namedMix ("Small", 3));
    EXPECT_EQ (seen.names.strings.getLast(), "Small") << seen.names.joinIntoString (", ");
    EXPECT_EQ (storedMix (saveState (*processor)), namedMix ("Small", 3));
}

// What comes while a large Mix is still being read and does not replace it: a newer large Mix
// that fails to load (the earlier one stays, as it would had the two come one after the other),
// and the page's own amendment of the Mix being replaced (relinking a moved track), which must not
// throw the project's Mix away.
TEST (MixProjectState, ALargeMixBeingReadOutlivesAFailedNewerRestoreAndAnAmendment)
{
    const auto first = largeMix ("First");
    const auto firstBlock = stateHolding (first);
    const auto firstText = *storedMixText (firstBlock);
    const auto damagedText = storedMixText (stateHolding (largeMix ("Damaged")))->dropLastCharacters (40);

    const struct { const char* what; bool newerDamaged; } cases[] = {
        { "a newer damaged restore", true },
        { "an amendment of the Mix it replaces", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeProcessor();
        NamesSeen seen (processor->mixSession);
        const auto damagedBlock = blockWithMixText (*processor, damagedText);
        processor->setStateInformation (firstBlock.getData(), (int) firstBlock.getSize());
        auto expected = first;

        if (c.newerDamaged)
        {
            processor->setStateInformation (damagedBlock.getData(), (int) damagedBlock.getSize());
            // Meanwhile a save stores the newest text the host gave.
            EXPECT_EQ (storedMixText (saveState (*processor)), damagedText);
        }
        else
        {
            // Taking the document applies a restore already read; the amendment then is the
            // restored Mix's own (the reading almost always takes longer than these steps).
            auto amended = processor->mixSession.document();
            const auto readAlready = seen.names.contains ("First");
            amended.name = "Amended";
            processor->mixSession.document() = amended;
            processor->mixSession.amendCurrentRevision (amended);

            if (readAlready)
                expected = amended;
            else
                EXPECT_EQ (storedMixText (saveState (*processor)), firstText);
        }

        ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return seen.names.contains ("First"); })) << seen.names.joinIntoString (", ");
        solvaran::test::dispatchPendingMessages();
        EXPECT_EQ (processor->mixSession.document(), expected);
        EXPECT_EQ (storedMix (saveState (*processor)), expected);
    }
}

// A large Mix that fails to load is told in the log, as a small one is, and the user keeps the
// Mix, its undo history and what the next save stores.
TEST (MixProjectState, ALargeDamagedMixIsLoggedAndChangesNothing)
{
    const auto valid = *storedMixText (stateHolding (largeMix ("Damaged")));
    const juce::String padding = juce::String::repeatedString ("x", (int) SolvaranMixSession::largestMixReadAtOnce + 1);

    struct Case { const char* what; juce::String text; const char* message; };
    const Case cases[] = {
        { "cut short", valid.dropLastCharacters (40), "Solvaran DJ project Mix restore failed: Mix project state could not be parsed: " },
        { "of another version", R"({"format": "zov-solvaran-dj-mix", "version": 3, "padding": ")" + padding + "\"}",
          "Solvaran DJ project Mix restore failed: Mix project state version 3 is not supported" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_GT (c.text.getNumBytesAsUTF8(), SolvaranMixSession::largestMixReadAtOnce);
        auto processor = makeProcessor();
        auto& session = processor->mixSession;
        auto& live = session.document();
        live = namedMix ("Kept", 7);
        session.commit ("Edit", live);
        const auto block = blockWithMixText (*processor, c.text);
        NamesSeen seen (session);

        LockedLog log;
        processor->setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (solvaran::test::dispatchUntil ([&] { return ! log.read().isEmpty(); }));
        solvaran::test::dispatchPendingMessages();

        const auto lines = log.read();
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith (c.message)) << lines[0];
        EXPECT_TRUE (seen.names.isEmpty());
        EXPECT_EQ (session.document(), namedMix ("Kept", 7));
        EXPECT_EQ (session.history().revisions.size(), 2u);
        EXPECT_EQ (storedMix (saveState (*processor)), namedMix ("Kept", 7));
    }
}

// A host may unload the plug-in right after handing it a project: the processor goes at once,
// with the Mix still being read, whichever thread restored it, and nothing of it arrives later.
TEST (MixProjectState, DestroyingTheProcessorWhileALargeMixIsReadIsClean)
{
    const auto block = stateHolding (largeMix ("Unloaded"));

    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "restored on a host thread" : "restored on the message thread");
        LockedLog log;

        {
            auto processor = makeProcessor();
            const auto restore = [&] { processor->setStateInformation (block.getData(), (int) block.getSize()); };

            if (fromHostThread)
                std::thread (restore).join();
            else
                restore();
        }

        solvaran::test::dispatchPendingMessages();
        EXPECT_TRUE (log.read().isEmpty()) << log.read().joinIntoString ("\n");
    }
}
