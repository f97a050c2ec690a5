// Loads the plug-in's VST3 bundle the way a host does and checks its identity, its buses, that
// audio passes through unchanged and that its window opens and closes (on a private X display).
// Prints one line per check and "N passed, N failed" at the end.
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/PrivateXServer.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    void checkEditor (juce::AudioPluginInstance& instance);
    void checkDamagedProjectState (juce::AudioPluginInstance& instance);
    void checkLongBlocks (juce::VST3PluginFormat& format, const juce::PluginDescription& description);
    void checkTwoEditors (juce::VST3PluginFormat& format, const juce::PluginDescription& description);

    int passed = 0;
    int failed = 0;

    /** A port on 127.0.0.1 that nothing listened on a moment ago, or 0. */
    int unusedLocalPort()
    {
        const auto handle = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        const auto bound = handle >= 0 && bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                           && getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) == 0;

        if (handle >= 0)
            close (handle);

        return bound ? ntohs (address.sin_port) : 0;
    }

    void check (bool ok, const juce::String& what)
    {
        (ok ? passed : failed)++;
        std::cout << (ok ? "ok      " : "FAILED  ") << what << std::endl;
    }

    template <typename T>
    void checkEqual (const T& actual, const T& expected, const juce::String& what)
    {
        check (actual == expected, what + " (got \"" + juce::String (actual) + "\", want \"" + juce::String (expected) + "\")");
    }

    int finish()
    {
        std::cout << passed << " passed, " << failed << " failed" << std::endl;
        return failed == 0 ? 0 : 1;
    }

    void runChecks (const juce::String& bundlePath)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath);

        check (found.size() == 1, "the bundle holds one plug-in class");

        if (found.isEmpty())
            return;

        const auto& description = *found.getFirst();
        checkEqual (description.name, juce::String ("ZOV Solvaran DJ"), "name");
        checkEqual (description.manufacturerName, juce::String ("ZOV Software"), "vendor");
        checkEqual (description.version, juce::String ("1.3.6"), "version");
        checkEqual (description.category, juce::String ("Fx|Analyzer"), "category");
        check (! description.isInstrument, "is an effect");

        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
        check (instance != nullptr, "instance created " + error);

        if (instance == nullptr)
            return;

        const auto layout = instance->getBusesLayout();
        checkEqual (layout.inputBuses.size(), 1, "input buses");
        checkEqual (layout.outputBuses.size(), 1, "output buses");
        check (layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo(), "stereo input");
        check (layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo(), "stereo output");

        instance->setRateAndBufferSizeDetails (44100.0, 512);
        instance->prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (1234);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> original (buffer);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        bool unchanged = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                unchanged = unchanged && buffer.getSample (ch, i) == original.getSample (ch, i);

        check (unchanged, "a block of noise comes out unchanged");

        // Our three host parameters in order, then the bypass parameter the VST3 wrapper adds. The
        // wrapper's parameter ids are the hash of our text ids.
        const auto& parameters = instance->getParameters();
        checkEqual (parameters.size(), 4, "parameter count (three of ours and the wrapper's bypass)");

        struct Expected { const char* id; float defaultValue; const char* text; };
        const Expected expected[] = { { "chordGain", 52.0f / 70.0f, "-18.00" },
                                      { "hostBPM", 1.0f, "On" },
                                      { "preferDark", 1.0f, "On" } };

        for (int i = 0; i < juce::jmin (3, parameters.size()); ++i)
        {
            auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
            const juce::String id (expected[i].id);
            const auto wantedId = juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);

            check (parameter != nullptr && parameter->getParameterID() == wantedId, "parameter " + juce::String (i) + " is " + id);
            check (parameters[i]->isAutomatable(), id + " is automatable");
            check (std::abs (parameters[i]->getDefaultValue() - expected[i].defaultValue) < 1.0e-4f, id + " default");
            checkEqual (parameters[i]->getCurrentValueAsText(), juce::String (expected[i].text), id + " value text");
        }

        if (parameters.size() == 4)
            checkEqual (parameters[3]->getName (64), juce::String ("Bypass"), "the last parameter is the bypass");

        checkEditor (*instance);
        checkDamagedProjectState (*instance);
        instance->releaseResources();
        instance.reset();

        checkLongBlocks (format, description);
        checkTwoEditors (format, description);
    }

    template <typename Sample>
    bool passesThroughUnchanged (juce::AudioPluginInstance& instance, int numSamples)
    {
        juce::AudioBuffer<Sample> buffer (2, numSamples);
        juce::Random random (99);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, (Sample) (random.nextFloat() * 2.0f - 1.0f));

        const juce::AudioBuffer<Sample> original (buffer);
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                if (buffer.getSample (ch, i) != original.getSample (ch, i))
                    return false;

        return true;
    }

    /** A host that sends blocks longer than the size it prepared the plug-in for (some do): the
        audio must come through whole and memory must stay intact, which the instance's deletion
        and the sanitizer builds show. */
    void checkLongBlocks (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        constexpr int preparedSize = 512;

        for (const auto sampleRate : { 48000.0, 8000.0 })
        {
            for (const auto precision : { juce::AudioProcessor::singlePrecision, juce::AudioProcessor::doublePrecision })
            {
                const auto doubles = precision == juce::AudioProcessor::doublePrecision;
                const auto what = juce::String (sampleRate, 0) + " Hz, " + (doubles ? "double" : "float")
                                + " blocks of " + juce::String (2 * preparedSize) + " after preparing for " + juce::String (preparedSize);
                juce::String error;
                auto instance = format.createInstanceFromDescription (description, sampleRate, preparedSize, error);

                if (instance == nullptr)
                {
                    check (false, what + ": instance created " + error);
                    continue;
                }

                if (doubles && ! instance->supportsDoublePrecisionProcessing())
                {
                    check (false, what + ": the plug-in takes double-precision blocks");
                    continue;
                }

                instance->setProcessingPrecision (precision);
                instance->setRateAndBufferSizeDetails (sampleRate, preparedSize);
                instance->prepareToPlay (sampleRate, preparedSize);

                auto unchanged = true;

                for (int block = 0; block < 3; ++block)
                    unchanged = (doubles ? passesThroughUnchanged<double> (*instance, 2 * preparedSize)
                                         : passesThroughUnchanged<float> (*instance, 2 * preparedSize)) && unchanged;

                // A block of the prepared size still passes after the long ones.
                unchanged = (doubles ? passesThroughUnchanged<double> (*instance, preparedSize)
                                     : passesThroughUnchanged<float> (*instance, preparedSize)) && unchanged;

                instance->releaseResources();
                instance.reset();
                check (unchanged, what + ": the audio comes through unchanged and the instance is deleted cleanly");
            }
        }
    }

    /** Runs the message loop for a while, as a host's idle time does. */
    void dispatchFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (5);
    }

    /** Opens and closes the plug-in's window a few times, as a host does when the user shows and
        hides it. Needs the display main() started. */
    /** A damaged or hostile project: a state asking for a window of 99999999 pixels, then one of
        64 MiB. The host gets its thread back (the time the large one held it is printed) and the
        editor opens within the screen, with room left for the host's frame. */
    void checkDamagedProjectState (juce::AudioPluginInstance& instance)
    {
        // The host keeps the plug-in's own block, base-64 encoded, in its element "IComponent".
        juce::MemoryBlock saved;
        instance.getStateInformation (saved);
        auto hostState = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        auto* component = hostState != nullptr ? hostState->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock own;
        const auto decoded = component != nullptr && own.fromBase64Encoding (component->getAllSubText());
        auto xml = decoded ? juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize()) : nullptr;
        check (xml != nullptr, "the host holds the plug-in's state as the framework's XML block");

        if (xml == nullptr)
            return;

        const auto restore = [&] (const juce::XmlElement& ownState)
        {
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (ownState, block);
            component->deleteAllTextElements();
            component->addTextElement (block.toBase64Encoding());
            juce::MemoryBlock wrapped;
            juce::AudioProcessor::copyXmlToBinary (*hostState, wrapped);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            instance.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
            return std::make_pair (block.getSize(), juce::Time::getMillisecondCounterHiRes() - start);
        };

        xml->setAttribute ("editorWidth", 99999999);
        xml->setAttribute ("editorHeight", 99999999);
        restore (*xml);

        xml->setAttribute ("pad", juce::String::repeatedString ("x", 64 << 20));
        const auto [bytes, ms] = restore (*xml);
        std::cout << "        a " << (bytes >> 20) << " MiB state: the host's restore (its own decoding included) took "
                  << juce::String (ms, 1) << " ms" << std::endl;

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        check (editor != nullptr, "the editor opens over a damaged project");

        if (editor == nullptr)
            return;

        editor->addToDesktop (0);
        editor->setVisible (true);
        dispatchFor (300);
        // As large as the largest screen's work area less room for the host's own frame (its title
        // bar and toolbar), so the window's bottom row stays on the screen; never below the minimum.
        juce::Rectangle<int> work;

        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            if (display.userArea.getWidth() * display.userArea.getHeight() > work.getWidth() * work.getHeight())
                work = display.userArea;

        const auto wantW = juce::jmax (1152, work.getWidth() - 40);
        const auto wantH = juce::jmax (648, work.getHeight() - 120);
        check (editor->getWidth() == wantW && editor->getHeight() == wantH,
               "a project asking for a 99999999-pixel window opens it within the screen with room for the host's frame (got "
                   + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) + ", want "
                   + juce::String (wantW) + " x " + juce::String (wantH) + ")");
        editor.reset();
        dispatchFor (100);
    }

    void checkEditor (juce::AudioPluginInstance& instance)
    {
        check (instance.hasEditor(), "has an editor");

        for (int opening = 1; opening <= 3; ++opening)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
            check (editor != nullptr, "editor opens (" + juce::String (opening) + ")");

            if (editor == nullptr)
                return;

            editor->addToDesktop (0);
            editor->setVisible (true);
            dispatchFor (500);
            check (editor->getWidth() >= 1152 && editor->getHeight() >= 648,
                   "editor at least 1152 x 648 (got " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) + ")");
            editor.reset();
            dispatchFor (100);
        }
    }

    /** Runs the message loop until the condition holds; false when the time-out passed first. */
    template <typename Condition>
    bool dispatchUntil (Condition condition, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            dispatchFor (20);
        }

        return true;
    }

    /**
        The display as a user sees and drives it, through a connection of its own: what the
        screen shows in an area, the pointer (XTest), and a plain window that covers part of the
        screen for a moment, as another program's window does.
    */
    class UserAtTheScreen
    {
    public:
        UserAtTheScreen() : display (XOpenDisplay (nullptr))
        {
            int event = 0, error = 0, major = 0, minor = 0;
            usable = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
        }

        ~UserAtTheScreen()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool usable = false;

        /** The screen's pixels in the area, row by row. */
        std::vector<unsigned long> shown (juce::Rectangle<int> area)
        {
            std::vector<unsigned long> pixels;
            auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                     (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

            if (image == nullptr)
                return pixels;

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    pixels.push_back (XGetPixel (image, x, y));

            XDestroyImage (image);
            return pixels;
        }

        /** The area's picture once it has stopped changing (the same in two looks a moment
            apart), or empty when it keeps changing. */
        std::vector<unsigned long> settled (juce::Rectangle<int> area)
        {
            std::vector<unsigned long> before, now = shown (area);
            dispatchUntil ([&] { before = std::exchange (now, shown (area)); return before == now; }, 5000);
            return before == now ? now : std::vector<unsigned long> {};
        }

        void click (juce::Point<int> at)
        {
            XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
            XTestFakeButtonEvent (display, Button1, True, CurrentTime);
            XTestFakeButtonEvent (display, Button1, False, CurrentTime);
            // Then away, so that no hover or tooltip stays in the picture.
            XTestFakeMotionEvent (display, -1, DisplayWidth (display, 0) - 1, DisplayHeight (display, 0) - 1, CurrentTime);
            XSync (display, False);
        }

        /** Shows a window of one colour over the area, as long as `whileCovered` runs. */
        template <typename Body>
        void cover (juce::Rectangle<int> area, unsigned long colour, Body whileCovered)
        {
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            attributes.background_pixel = colour;
            const auto window = XCreateWindow (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                               (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), 0, CopyFromParent,
                                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
            XMapRaised (display, window);
            XSync (display, False);
            whileCovered();
            XDestroyWindow (display, window);
            XSync (display, False);
        }

    private:
        Display* display = nullptr;
    };

    /** Whether the open editor still answers its user: it paints what another window's passing
        left over it, and a click on its ABOUT tab, then one on its LIBRARY tab, each change what
        its tabs show. */
    void checkEditorAnswers (UserAtTheScreen& user, juce::AudioProcessorEditor& editor, const juce::String& when)
    {
        const auto origin = editor.getScreenPosition();
        // The window's own layout: 16 px margin, title 140 px, 8 px gap, then the tabs LIBRARY
        // (82 px wide), MIX, GEMS, CONFIG, UPDATE and ABOUT (74 px, from x = 546), 38 px high.
        const auto tabs = juce::Rectangle<int> (164, 16, 456, 38) + origin;
        const auto libraryTab = origin + juce::Point<int> (205, 35), aboutTab = origin + juce::Point<int> (583, 35);
        const auto page = juce::Rectangle<int> (16, 70, 400, 250) + origin;
        constexpr unsigned long coverColour = 0xff00ff;

        std::vector<unsigned long> stale;
        user.cover (page, coverColour, [&] { stale = user.shown (page); });
        const auto repainted = dispatchUntil ([&]
        {
            const auto now = user.shown (page);
            return ! now.empty() && std::find (now.begin(), now.end(), coverColour) == now.end();
        });
        check (! stale.empty() && std::find (stale.begin(), stale.end(), coverColour) != stale.end() && repainted,
               when + ": the editor paints over what a passing window left");

        const auto libraryShown = user.settled (tabs);
        user.click (aboutTab);
        std::vector<unsigned long> aboutShown;
        const auto switched = dispatchUntil ([&] { aboutShown = user.settled (tabs); return ! aboutShown.empty() && aboutShown != libraryShown; });
        user.click (libraryTab);
        const auto back = dispatchUntil ([&] { const auto now = user.settled (tabs); return ! now.empty() && now != aboutShown; });
        check (! libraryShown.empty() && switched && back, when + ": the editor takes clicks on its tabs"
               + (libraryShown.empty() ? " (its tabs never settled)" : ! switched ? " (ABOUT not shown)" : ! back ? " (LIBRARY not shown again)" : ""));
    }

    /** Two instances with their editors open in one host: one editor closed and its instance
        removed, the other goes on painting and taking input. (The framework's wrapper once took
        the host's event loop away from every editor when one closed.) */
    void checkTwoEditors (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        UserAtTheScreen user;
        check (user.usable, "the display can be looked at and driven (XTest)");

        if (! user.usable)
            return;

        juce::String error;
        auto first = format.createInstanceFromDescription (description, 44100.0, 512, error);
        auto second = format.createInstanceFromDescription (description, 44100.0, 512, error);
        check (first != nullptr && second != nullptr, "two instances created " + error);

        if (first == nullptr || second == nullptr)
            return;

        std::unique_ptr<juce::AudioProcessorEditor> firstEditor (first->createEditorIfNeeded());
        std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->createEditorIfNeeded());
        check (firstEditor != nullptr && secondEditor != nullptr, "two editors open");

        if (firstEditor == nullptr || secondEditor == nullptr)
            return;

        // The second lies below and to the right of the first, clear of the parts looked at.
        firstEditor->setTopLeftPosition (0, 0);
        secondEditor->setTopLeftPosition (440, 340);

        for (auto* editor : { firstEditor.get(), secondEditor.get() })
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        const auto firstTabs = juce::Rectangle<int> (164, 16, 456, 38) + firstEditor->getScreenPosition();
        const auto painted = dispatchUntil ([&]
        {
            const auto pixels = user.shown (firstTabs);
            return ! pixels.empty() && std::any_of (pixels.begin(), pixels.end(), [&] (auto p) { return p != pixels.front(); });
        });
        check (painted, "the first editor shows its window");

        checkEditorAnswers (user, *firstEditor, "with two editors open");

        secondEditor.reset();
        dispatchFor (200);
        second->releaseResources();
        second.reset();
        dispatchFor (200);

        checkEditorAnswers (user, *firstEditor, "after the other editor closed and its instance was removed");

        firstEditor.reset();
        dispatchFor (100);
        first.reset();
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: SolvaranHostCheck <path to .vst3 bundle>" << std::endl;
        return 2;
    }

    // The plug-in reads and writes the user's global settings: point HOME and the configuration
    // folder at a temporary folder so the check never touches the real ones.
    char pattern[] = "/tmp/solvaran-host-check-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
    {
        std::perror ("mkdtemp");
        return 2;
    }

    const juce::File home (juce::String (root) + "/home");
    home.getChildFile (".config").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    // The plug-in's window looks for the application; this check must never start one, nor list
    // the library of a user's running application: unless the caller names the port of an
    // application of its own, the plug-in looks on a port where nothing listens.
    setenv ("ZOV_SOLVARAN_DJ_APP_PATH", (juce::String (root) + "/no-application").toRawUTF8(), 1);

    if (std::getenv ("ZOV_SOLVARAN_DJ_AGENT_PORT") == nullptr)
    {
        const auto port = unusedLocalPort();

        if (port == 0)
        {
            std::cerr << "could not find a free local port for the plug-in's library link" << std::endl;
            return 2;
        }

        setenv ("ZOV_SOLVARAN_DJ_AGENT_PORT", juce::String (port).toRawUTF8(), 1);
    }

    // The editor needs a display; the framework binds to it when it starts.
    solvaran::test::PrivateXServer display;

    if (display.name.isEmpty())
    {
        std::cerr << "could not start a private X display for the editor checks" << std::endl;
        return 2;
    }

    setenv ("DISPLAY", display.name.toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI framework;
        runChecks (juce::String (juce::CharPointer_UTF8 (argv[1])));
    }

    juce::File (root).deleteRecursively();
    return finish();
}
