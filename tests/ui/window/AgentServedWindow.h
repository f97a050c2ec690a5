#pragma once

#include "agent/server/SolvaranLibraryAgent.h"
#include "agent/support/PathRewritingProxy.h"
#include "ui/support/PlannerTestLibrary.h"
#include "ui/window/EditorTestRig.h"

namespace solvaran::test
{
    /**
        The plug-in window over an application whose track files this process cannot open by the
        paths it is shown: the agent serves real one-second WAV files of a folder, and a proxy
        moves every path of its snapshots to a folder that does not exist. So a track plays, drags
        or counts as available only through the agent link. The tracks are the planner's synthetic
        library (with keys and tempos, so they are fit for a Mix); the application has one local
        group and one group of a shared collection.
    */
    struct AgentServedWindow
    {
        /** `adjust` may change the application's tracks before the agent lists them; each track
            is a WAV file of `frames` frames at 44100 Hz (one second unless given). */
        explicit AgentServedWindow (int trackCount, const std::function<void (std::vector<SolvaranLibrary::Track>&)>& adjust = {},
                                    int frames = 44100)
        {
            auto planned = *plannerTestLibrary (trackCount);

            for (size_t i = 0; i < planned.size(); ++i)
            {
                auto track = planned[i];
                const auto file = writeWavTrack (music.file ("served " + juce::String ((int) i) + ".wav"), frames);
                track.path = file.getFullPathName();
                track.fileName = file.getFileName();
                track.parentPath = music.path().getFullPathName();
                track.pathAliases.clear();
                track.portableId = "served-" + juce::String ((int) i);
                tracks.push_back (track);
            }

            if (adjust)
                adjust (tracks);

            auto listing = listingOf (tracks);
            listing.groups.push_back ({ "g1", "Warm-up", 0, 3, {}, {} });
            listing.groups.push_back ({ "sdj-shared-group:c1:sg", "Friends / Peak", 1, 2, "c1", "sg" });
            source->setListing (std::move (listing));

            startApplication (0);
            rig = std::make_unique<PlugInRig> (proxy->getBoundPort());
        }

        /** The application quits and starts again: its agent goes with every track session it
            served, and a new one serves the same library on the port the window connects to. */
        void restartApplication()
        {
            const auto port = proxy->getBoundPort();
            proxy.reset();
            agent.reset();
            startApplication (port);
        }

        ~AgentServedWindow()
        {
            editor.reset();
            rig.reset();
            proxy.reset();
        }

        /** Where the window sees the files: a folder that is not there. */
        juce::File shownFolder() const { return music.path().getSiblingFile (music.path().getFileName() + " (application only)"); }

        /** The path the window shows for a served file. */
        juce::String shownPath (const SolvaranLibrary::Track& track) const
        {
            return shownFolder().getChildFile (track.fileName).getFullPathName();
        }

        void open() { editor = rig->open(); }

        bool listed (int rows)
        {
            return dispatchUntilWindow ([&] { return editor->isLibraryShown() && editor->getLibraryPage().logic().getNumRows() == rows; });
        }

        void click (juce::Component& target) { clickAtCentre (*editor, target); }

        void startApplication (int port)
        {
            SolvaranLibraryAgent::Options options;
            options.port = 0;
            options.source = source;
            agent = std::make_unique<SolvaranLibraryAgent> (std::move (options));
            proxy = std::make_unique<PathRewritingProxy> (agent->getBoundPort(), music.path(), shownFolder(), port);
        }

        TempFolder music;
        std::vector<SolvaranLibrary::Track> tracks;   // as the application has them
        std::shared_ptr<GeneratedSource> source = std::make_shared<GeneratedSource>();
        std::unique_ptr<SolvaranLibraryAgent> agent;
        std::unique_ptr<PathRewritingProxy> proxy;
        std::unique_ptr<PlugInRig> rig;
        std::unique_ptr<SolvaranAudioProcessorEditor> editor;
    };
}
