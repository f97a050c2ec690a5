/*
 * Stands in for the window behind a Library page: refresh requests and path rechecks go straight
 * to the coordinator, while the agent queries answer that no agent is in use.
 */
#pragma once

#include "ui/library/SolvaranLibraryPage.h"

namespace solvaran::bench
{
    /** The window as the Library page uses it: the coordinator lists the database; the listings
        the page asks for are counted. */
    struct LibraryPageBenchHost final : SolvaranLibraryPageLogic::Host
    {
        explicit LibraryPageBenchHost (SolvaranLibraryCoordinator& c) : coordinator (c) {}

        const SolvaranMixDocument& activeMix() override { return mix; }

        void postRefresh (const SolvaranLibraryPageLogic::RefreshRequest& request, bool newGeneration,
                          std::optional<SolvaranLibraryPageLogic::AgentSnapshot> snapshot) override
        {
            /* Counts requests as they are posted, not listings completed, so it rises even if the
               coordinator later drops or merges one. */
            ++listings;
            coordinator.requestRefresh (request, newGeneration, std::move (snapshot));
        }

        bool usesAgent() override { return false; }
        SolvaranLibraryAgentClient::State agentState() override { return {}; }
        bool requestAgentSnapshot (KeyModel, const KeyProfile&, bool) override { return false; }
        juce::String statusText() override { return "Ready"; }
        void showStatusMessage (const juce::String&) override {}
        void recheckPaths (const juce::StringArray& paths) override { coordinator.setRefreshPaths (paths); }

        /* Held by reference, so the coordinator must outlive this host. */
        SolvaranLibraryCoordinator& coordinator;
        SolvaranMixDocument mix;
        /* Nothing here resets it; compare values before and after a step. */
        int listings = 0;
    };
}
