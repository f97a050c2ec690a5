#pragma once

#include "PublicationFixtures.h"
#include "ShareFixtures.h"

#include "mix/sharing/SolvaranMixSharePage.h"

#include <deque>
#include <mutex>

/** The share page's neighbours in the tests: the Mix editor and a scripted publication service. */
namespace sharePageFixtures
{
    using publicationFixtures::LocalHttpServer;

    /** The Mix editor: one active Mix over a small Library; edits and publication details land in
        its document (or, for another Mix, in a record of what it was told). */
    struct FakeHost : SolvaranMixSharePage::Host
    {
        shareFixtures::Library library { shareFixtures::threeTracks() };
        juce::String activeId = "mix-a";
        std::vector<std::pair<juce::String, SolvaranMixDocument::Publication>> publications;
        juce::StringArray messages;
        juce::StringArray held;   // tracks the Library holds beyond its listing (their files may be gone)
        int sharingEdits = 0;
        bool closed = false;

        juce::String getActiveMixId() override { return activeId; }
        SolvaranMixDocument getMixDocument() override { return library.mix; }

        /** The library's track of the slot's path, as the Mix page finds it. */
        std::optional<SolvaranLibrary::Track> getMixTrack (int slot) override
        {
            if (slot < 0 || slot >= (int) library.mix.slots.size())
                return std::nullopt;

            const auto found = library.index.find (SolvaranLibrary::pathKey (library.mix.slots[(size_t) slot].path));

            if (found == library.index.end())
                return std::nullopt;

            return library.tracks[(size_t) found->second];
        }

        SolvaranMixShare::BuildResult createShareSnapshot (const SolvaranMixSharePage::Sharing& sharing) override
        {
            auto copy = library.mix;
            copy.sharing = sharing;
            return SolvaranMixShare::buildSnapshot (copy, library.tracks, library.index, {},
                                                    [this] (const juce::String& path) { return libraryHoldsTrack (path); });
        }

        bool libraryHoldsTrack (const juce::String& path) override { return held.contains (path); }

        void editSharingDetails (const SolvaranMixSharePage::Sharing& sharing) override
        {
            library.mix.sharing = sharing;
            ++sharingEdits;
        }

        void publicationChanged (const juce::String& id, const SolvaranMixDocument::Publication& publication) override
        {
            publications.emplace_back (id, publication);
            if (id == activeId)
                library.mix.sharing.publication = publication;
        }

        void closeSharePage() override { closed = true; }
        void showStatusMessage (const juce::String& message) override { messages.add (message); }
    };

    /** A service that answers from a script: one reply per request, in order. */
    struct ScriptedService
    {
        std::mutex mutex;
        std::deque<std::string> replies;
        LocalHttpServer server { [this] (const juce::String&)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (replies.empty())
                return LocalHttpServer::reply ("500 Internal Server Error", "{}");
            auto reply = replies.front();
            replies.pop_front();
            return reply;
        } };

        void then (const std::string& reply)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            replies.push_back (reply);
        }

        juce::String lastRequest() const { return server.requests().joinIntoString ("\n#\n").fromLastOccurrenceOf ("\n#\n", false, false); }
        int requestCount() const { return server.requests().size(); }
    };
}
