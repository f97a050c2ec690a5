#include "SharePageFixtures.h"

#include "mix/sharing/SolvaranMixSharePage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

using namespace publicationFixtures;
using sharePageFixtures::FakeHost;
using sharePageFixtures::ScriptedService;
using Page = SolvaranMixSharePage;

namespace
{
    /** Clipboard, browser, dialogs, a timer on a hand-driven clock and the asynchronous update. */
    struct FakePlatform : Page::Clipboard, Page::Browser, Page::Dialogs, Page::Scheduler
    {
        juce::String clipboard;
        juce::StringArray opened;
        std::function<void (const juce::String&)> pendingEmail;
        juce::String emailPrefill;
        int emailDialogs = 0;
        std::function<void()> pendingUnpublish;
        int timerInterval = 0;
        int sinceTick = 0;
        Page* page = nullptr;

        std::mutex mutex;
        std::condition_variable updated;
        bool updatePending = false;

        void copyText (const juce::String& text) override { clipboard = text; }
        void openUrl (const juce::String& address) override { opened.add (address); }

        void askForEmail (const juce::String& last, std::function<void (const juce::String&)> onSend) override
        {
            emailPrefill = last;
            pendingEmail = std::move (onSend);
            ++emailDialogs;
        }

        void confirmUnpublish (std::function<void()> onUnpublish) override { pendingUnpublish = std::move (onUnpublish); }

        void startPollTimer (int intervalMs) override { timerInterval = intervalMs; sinceTick = 0; }
        void stopPollTimer() override { timerInterval = 0; }

        void triggerAsyncUpdate() override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            updatePending = true;
            updated.notify_all();
        }

        void cancelPendingUpdate() override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            updatePending = false;
        }

        /** Moves the clock on; the timer fires at every full interval. */
        void advance (int ms)
        {
            for (; ms > 0 && timerInterval > 0; --ms)
                if (++sinceTick >= timerInterval)
                {
                    sinceTick = 0;
                    page->timerCallback();
                }
        }

        /** Waits for the operation thread's result and applies it as the message thread would. */
        bool deliverUpdate()
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (! updated.wait_for (lock, std::chrono::seconds (20), [this] { return updatePending; }))
                return false;

            updatePending = false;
            lock.unlock();
            page->handleAsyncUpdate();
            return true;
        }

        void sendEmail (const juce::String& address)
        {
            auto onSend = std::move (pendingEmail);
            pendingEmail = nullptr;
            onSend (address);
        }
    };

    struct SharePage : ::testing::Test
    {
        ConfigurationFolder config;
        ScriptedService service;
        FakeHost host;
        FakePlatform platform;
        std::unique_ptr<Page> page;

        void SetUp() override
        {
            page = std::make_unique<Page> (host, Page::Platform { platform, platform, platform, platform,
                                                                  [this] { return service.server.address(); } });
            platform.page = page.get();
            page->visibilityChanged (true);
            page->refreshForService();
        }

        void TearDown() override
        {
            page.reset();
        }

        void saveCredential() { SolvaranMixPublication::storeCredential (service.server.address(), credential); }
        juce::String savedCredential() { return SolvaranMixPublication::loadCredential (service.server.address()); }

        /** The publication details of a live page on this service for the current snapshot. */
        SolvaranMixDocument::Publication livePublication()
        {
            SolvaranMixDocument::Publication p;
            p.id = publicationId;
            p.url = "https://mix.example/mix?id=" + juce::String (publicationId);
            p.serviceUrl = service.server.address();
            p.contentHash = SolvaranMixShare::contentHash (page->snapshot());
            return p;
        }

        void usePublication (const SolvaranMixDocument::Publication& p)
        {
            host.library.mix.sharing.publication = p;
            page->refreshForService();
        }

        juce::var lastBody() { return juce::JSON::parse (bodyOf (service.lastRequest())); }
    };
}

TEST_F (SharePage, StatusTextAndControlsFollowThePublication)
{
    const auto live = livePublication();
    auto pendingFirst = live;
    pendingFirst.pending = true;
    pendingFirst.contentHash = {};
    auto pendingUpdate = live;
    pendingUpdate.pending = true;
    pendingUpdate.pendingContentHash = serviceHash;
    auto changed = live;
    changed.contentHash = serviceHash;
    auto elsewhere = live;
    elsewhere.serviceUrl = "http://127.0.0.1:1";

    struct Case
    {
        const char* name;
        SolvaranMixDocument::Publication publication;
        const char* status;
        const char* detail;
        const char* publish;
        bool publishEnabled, viewVisible, unpublishVisible;
    };

    const Case cases[] = {
        { "not published", {}, "Not published", "Publish this tracklist to create its permanent Mix link.", "Publish Mix", true, false, false },
        { "pending first publication", pendingFirst, "Waiting for email confirmation",
          "Check your email, review the Mix, then choose Publish and view Mix.", "Waiting for Email", false, false, false },
        { "pending update", pendingUpdate, "Waiting for email confirmation",
          "Check your email, review the Mix, then choose Publish and view Mix.", "Waiting for Email", false, true, false },
        { "published and current", live, "Published", "Published. Copy Tracklist includes this Mix link.", "Update Mix", false, true, true },
        { "published, then changed", changed, "Changes not published", "This Mix has changed. Update it to keep the same public link.",
          "Update Mix", true, true, true },
        { "published on another service", elsewhere, "Not published", "Publish this tracklist to create its permanent Mix link.",
          "Publish Mix", true, false, false },
    };

    for (const auto& c : cases)
    {
        usePublication (c.publication);
        const auto& view = page->controls();
        EXPECT_EQ (view.statusText, c.status) << c.name;
        EXPECT_EQ (view.statusDetail, c.detail) << c.name;
        EXPECT_EQ (view.publishText, c.publish) << c.name;
        EXPECT_EQ (view.publishEnabled, c.publishEnabled) << c.name;
        EXPECT_EQ (view.viewVisible, c.viewVisible) << c.name;
        EXPECT_EQ (view.viewEnabled, c.viewVisible) << c.name;
        EXPECT_EQ (view.unpublishVisible, c.unpublishVisible) << c.name;
        EXPECT_EQ (view.publishTooltip, c.unpublishVisible ? "Update the current public Mix page with this exact snapshot"
                                                           : "Publish this exact Mix snapshot and create its permanent link") << c.name;
        // A confirmed page whose pending update carries this snapshot's hash also counts as current.
        EXPECT_EQ (page->isPublishedSnapshotCurrent(), c.viewVisible && c.publication.contentHash == live.contentHash) << c.name;
    }

    // The pending first publication polls while the page is visible; the others do not.
    usePublication (pendingFirst);
    EXPECT_EQ (platform.timerInterval, Page::pollIntervalMs);
    page->visibilityChanged (false);
    EXPECT_EQ (platform.timerInterval, 0);
    page->visibilityChanged (true);
    EXPECT_EQ (platform.timerInterval, Page::pollIntervalMs);
    usePublication (elsewhere);
    EXPECT_EQ (platform.timerInterval, 0);

    // A Mix without tracks can be neither published nor copied.
    host.library.mix.slots.clear();
    usePublication ({});
    EXPECT_EQ (page->controls().tracklist, "Add at least one track before sharing this Mix");
    EXPECT_FALSE (page->controls().publishEnabled);
    EXPECT_FALSE (page->controls().copyEnabled);
}

TEST_F (SharePage, FirstPublishAsksForAnAddressThenPollsUntilConfirmed)
{
    page->publishClicked();
    ASSERT_EQ (platform.emailDialogs, 1);
    platform.sendEmail ("   ");
    EXPECT_EQ (host.messages.joinIntoString ("|"), "Enter an email address before publishing");
    EXPECT_EQ (service.requestCount(), 0);

    service.then (ok (publicationReply ("pending", std::string (", \"credential\": \"") + credential + "\"")));
    page->publishClicked();
    EXPECT_EQ (platform.emailPrefill, "");
    platform.sendEmail (" dj@example.org ");
    EXPECT_TRUE (page->isBusy());
    EXPECT_EQ (page->controls().statusText, "Publishing the Mix...");
    EXPECT_FALSE (page->controls().publishEnabled);
    ASSERT_TRUE (platform.deliverUpdate());

    EXPECT_EQ (lastBody()["email"].toString(), "dj@example.org");
    EXPECT_FALSE (lastBody().hasProperty ("publicationId"));
    EXPECT_EQ (savedCredential(), credential);
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Sent the Mix review and publication link by email");
    EXPECT_EQ (page->controls().statusText, "Check your email, review the Mix, then choose Publish and view Mix.");
    EXPECT_EQ (page->controls().publishText, "Waiting for Email");
    EXPECT_FALSE (page->controls().publishEnabled);
    EXPECT_FALSE (page->controls().viewVisible);

    // The page's own hash is recorded, not the service's.
    const auto& stored = host.library.mix.sharing.publication;
    EXPECT_TRUE (stored.pending);
    EXPECT_EQ (stored.contentHash, SolvaranMixShare::contentHash (page->snapshot()));
    EXPECT_EQ (stored.pendingContentHash, "");
    EXPECT_EQ (stored.serviceUrl, service.server.address());
    EXPECT_EQ (platform.timerInterval, Page::pollIntervalMs);

    // Every 10 s a poll; still pending changes nothing.
    service.then (ok (publicationReply ("pending")));
    platform.advance (Page::pollIntervalMs - 1);
    EXPECT_EQ (service.requestCount(), 1);
    platform.advance (1);
    EXPECT_TRUE (page->isBusy());
    EXPECT_EQ (page->controls().statusText, "Check your email, review the Mix, then choose Publish and view Mix.");
    ASSERT_TRUE (platform.deliverUpdate());
    EXPECT_TRUE (service.lastRequest().startsWith ("GET /mix-api/v1/publications/"));
    EXPECT_TRUE (service.lastRequest().contains ("Authorization: Bearer "));
    EXPECT_TRUE (host.library.mix.sharing.publication.pending);
    EXPECT_EQ (platform.timerInterval, Page::pollIntervalMs);

    service.then (ok (publicationReply ("published")));
    platform.advance (Page::pollIntervalMs);
    ASSERT_TRUE (platform.deliverUpdate());
    EXPECT_EQ (service.requestCount(), 3);
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Email confirmed and Mix published");
    EXPECT_EQ (platform.timerInterval, 0);
    EXPECT_FALSE (host.library.mix.sharing.publication.pending);
    EXPECT_EQ (page->controls().statusText, "Published");
    EXPECT_TRUE (page->controls().viewVisible);

    page->viewMix();
    EXPECT_EQ (platform.opened.joinIntoString ("|"), "https://mix.example/mix?id=" + juce::String (publicationId));

    // The copied tracklist links the page while it is current, the product after any change.
    page->copyTracklistWithLink();
    EXPECT_TRUE (platform.clipboard.endsWith ("\nView this Mix:\nhttps://mix.example/mix?id=" + juce::String (publicationId) + "\n"));
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Copied tracklist with the published Mix link");

    page->editorTextChanged (Page::Editor::byline, "DJ Ayla");
    page->copyTracklistWithLink();
    EXPECT_TRUE (platform.clipboard.endsWith (juce::String ("\nSolvaran DJ:\n") + SolvaranMixShare::productPageUrl + "\n"));
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Copied tracklist with the Solvaran DJ link");
    EXPECT_EQ (page->controls().statusText, "Changes not published");
    EXPECT_EQ (page->controls().publishText, "Update Mix");
}

TEST_F (SharePage, RequestIdIsReusedWhileTheSnapshotIsUnchanged)
{
    saveCredential();
    const auto gateway = LocalHttpServer::reply ("502 Bad Gateway", "<html><body>Bad gateway</body></html>");

    auto publishOnce = [this, &gateway]
    {
        service.then (gateway);
        page->publishClicked();
        EXPECT_TRUE (platform.deliverUpdate());
        return lastBody()["requestId"].toString();
    };

    const auto first = publishOnce();
    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (platform.emailDialogs, 0);
    EXPECT_TRUE (service.lastRequest().contains ("Authorization: Bearer " + juce::String (credential)));
    EXPECT_FALSE (lastBody().hasProperty ("email"));
    EXPECT_EQ (page->controls().statusText, "The Mix publication service returned HTTP 502");
    EXPECT_EQ (host.messages[host.messages.size() - 1], "The Mix publication service returned HTTP 502");
    EXPECT_TRUE (host.library.mix.sharing.publication == SolvaranMixDocument::Publication());

    EXPECT_EQ (publishOnce(), first);

    page->editorTextChanged (Page::Editor::byline, "x");
    const auto changed = publishOnce();
    EXPECT_NE (changed, first);
    EXPECT_EQ (publishOnce(), changed);
}

TEST_F (SharePage, AnUpdateWaitingForConfirmationKeepsTheLivePageUntilItIsDropped)
{
    saveCredential();
    usePublication (livePublication());
    const auto liveHash = host.library.mix.sharing.publication.contentHash;

    page->editorTextChanged (Page::Editor::mixTitle, "Friday Warm-up, extended");
    page->editorCommitted();
    const auto newHash = SolvaranMixShare::contentHash (page->snapshot());

    service.then (ok (publicationReply ("pending")));
    page->publishClicked();
    ASSERT_TRUE (platform.deliverUpdate());
    EXPECT_EQ (lastBody()["publicationId"].toString(), publicationId);
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Sent the Mix review and publication link by email");

    auto publication = host.library.mix.sharing.publication;
    EXPECT_TRUE (publication.pending);
    EXPECT_EQ (publication.contentHash, liveHash);
    EXPECT_EQ (publication.pendingContentHash, newHash);
    EXPECT_TRUE (page->controls().viewVisible);
    EXPECT_EQ (platform.timerInterval, Page::pollIntervalMs);

    // The service no longer knows the request: the live version is back and the credential gone.
    service.then (LocalHttpServer::reply ("410 Gone", R"({"error":"The review link has expired"})"));
    platform.advance (Page::pollIntervalMs);
    ASSERT_TRUE (platform.deliverUpdate());
    publication = host.library.mix.sharing.publication;
    EXPECT_FALSE (publication.pending);
    EXPECT_EQ (publication.contentHash, liveHash);
    EXPECT_EQ (publication.pendingContentHash, "");
    EXPECT_EQ (publication.id, publicationId);
    EXPECT_EQ (savedCredential(), "");
    EXPECT_EQ (platform.timerInterval, 0);
    EXPECT_EQ (page->controls().statusText, "The review link has expired");
    EXPECT_EQ (host.messages[host.messages.size() - 1], "The review link has expired");

    // Asked again and confirmed this time: the new version becomes the live one.
    saveCredential();
    service.then (ok (publicationReply ("pending")));
    page->publishClicked();
    ASSERT_TRUE (platform.deliverUpdate());
    service.then (ok (publicationReply ("published")));
    platform.advance (Page::pollIntervalMs);
    ASSERT_TRUE (platform.deliverUpdate());
    publication = host.library.mix.sharing.publication;
    EXPECT_FALSE (publication.pending);
    EXPECT_EQ (publication.contentHash, newHash);
    EXPECT_EQ (publication.pendingContentHash, "");
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Email confirmed and Mix updated");
    EXPECT_EQ (page->controls().statusText, "Published");
}

TEST_F (SharePage, DroppedFirstPublicationsReturnToNotPublished)
{
    auto pending = livePublication();
    pending.pending = true;

    struct Case { const char* name; std::string reply; bool credential; const char* status; };
    const Case cases[] = {
        { "404", LocalHttpServer::reply ("404 Not Found", R"({"error":"Unknown publication"})"), true, "Unknown publication" },
        { "401", LocalHttpServer::reply ("401 Unauthorized", "{}"), true, "The Mix publication service returned HTTP 401" },
        { "no saved credential", {}, false, "The pending request could not be recovered. Publish again to send a new email." },
    };

    for (const auto& c : cases)
    {
        if (c.credential)
            saveCredential();
        else
            SolvaranMixPublication::storeCredential (service.server.address(), {});

        usePublication (pending);
        if (! c.reply.empty())
            service.then (c.reply);

        platform.advance (Page::pollIntervalMs);
        if (c.credential)
        {
            if (juce::String (c.name) == "404")
            {
                EXPECT_EQ (page->controls().statusText, "Waiting for email confirmation...");
            }

            ASSERT_TRUE (platform.deliverUpdate()) << c.name;
        }

        EXPECT_TRUE (host.library.mix.sharing.publication == SolvaranMixDocument::Publication()) << c.name;
        EXPECT_EQ (savedCredential(), "") << c.name;
        EXPECT_EQ (platform.timerInterval, 0) << c.name;
        EXPECT_EQ (page->controls().statusText, c.status) << c.name;
        EXPECT_EQ (host.messages[host.messages.size() - 1], c.status) << c.name;
        EXPECT_EQ (page->controls().publishText, "Publish Mix") << c.name;
    }
}

TEST_F (SharePage, RefusedCredentialAsksForTheAddressAgain)
{
    saveCredential();
    service.then (LocalHttpServer::reply ("401 Unauthorized", R"({"error":"Credential revoked"})"));
    page->publishClicked();
    ASSERT_TRUE (platform.deliverUpdate());

    EXPECT_EQ (savedCredential(), "");
    EXPECT_EQ (platform.emailDialogs, 1);
    EXPECT_EQ (page->controls().statusText, "Not published");

    // A malformed saved credential counts as refused, without a request.
    SolvaranMixPublication::storeCredential (service.server.address(), "not.a-credential");
    usePublication ({});
    platform.pendingEmail = nullptr;
    const auto requests = service.requestCount();
    page->publishClicked();
    ASSERT_TRUE (platform.deliverUpdate());
    EXPECT_EQ (service.requestCount(), requests);
    EXPECT_EQ (platform.emailDialogs, 2);
    EXPECT_EQ (savedCredential(), "");
}

TEST_F (SharePage, UnpublishNeedsConfirmationAndACredential)
{
    usePublication (livePublication());
    page->unpublishMix();
    ASSERT_NE (platform.pendingUnpublish, nullptr);
    platform.pendingUnpublish();
    EXPECT_EQ (page->controls().statusText, "Email verification is required again before this Mix can be unpublished.");
    EXPECT_EQ (service.requestCount(), 0);

    saveCredential();
    service.then (ok (publicationReply ("unpublished")));
    page->unpublishMix();
    platform.pendingUnpublish();
    EXPECT_EQ (page->controls().statusText, "Unpublishing the Mix...");
    ASSERT_TRUE (platform.deliverUpdate());

    EXPECT_TRUE (service.lastRequest().startsWith ("DELETE /mix-api/v1/publications/" + juce::String (publicationId) + " HTTP/1.1"));
    EXPECT_TRUE (host.library.mix.sharing.publication == SolvaranMixDocument::Publication());
    EXPECT_EQ (page->controls().statusText, "The Mix page has been unpublished.");
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Unpublished the Mix page");
    EXPECT_FALSE (page->controls().unpublishVisible);
}

TEST_F (SharePage, PublishingWithACredentialUpdatesOrCreatesThePage)
{
    saveCredential();

    // A publication on another service is not updated: a new one is made here.
    auto elsewhere = livePublication();
    elsewhere.serviceUrl = "https://mix-api.zovsoftware.com";
    usePublication (elsewhere);
    service.then (ok (publicationReply ("published", {}, otherPublicationId)));
    page->publishClicked();
    ASSERT_TRUE (platform.deliverUpdate());
    EXPECT_FALSE (lastBody().hasProperty ("publicationId"));
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Published the Mix and created its permanent link");
    EXPECT_EQ (host.library.mix.sharing.publication.id, otherPublicationId);
    EXPECT_EQ (page->controls().statusText, "Published");

    page->editorTextChanged (Page::Editor::recordingUrl, "https://recordings.example/1");
    service.then (ok (publicationReply ("published", {}, otherPublicationId)));
    page->publishClicked();
    ASSERT_TRUE (platform.deliverUpdate());
    EXPECT_EQ (lastBody()["publicationId"].toString(), otherPublicationId);
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Updated the published Mix");
    EXPECT_EQ (host.library.mix.sharing.recordingUrl, "https://recordings.example/1");
}

TEST_F (SharePage, AResultForAMixNoLongerShownGoesToThatMix)
{
    saveCredential();
    service.then (ok (publicationReply ("published")));
    page->publishClicked();
    EXPECT_TRUE (page->isBusy());

    // The user switches to another Mix before the reply arrives.
    host.activeId = "mix-b";
    ASSERT_TRUE (platform.deliverUpdate());

    ASSERT_FALSE (host.publications.empty());
    EXPECT_EQ (host.publications.back().first, "mix-a");
    EXPECT_EQ (host.publications.back().second.id, publicationId);
    EXPECT_TRUE (page->workingSharing().publication == SolvaranMixDocument::Publication());
    EXPECT_EQ (page->controls().statusText, "Not published");
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Published the Mix and created its permanent link");

    page->refreshForService();
    EXPECT_EQ (page->mixId(), "mix-b");
    EXPECT_EQ (page->requestId(), "");
}

TEST_F (SharePage, EditsFollowKeystrokesAndReachTheMixOnCommit)
{
    page->selectedRowsChanged (1);
    EXPECT_EQ (page->controls().artist, "Brann");
    EXPECT_EQ (page->controls().title, "Second Wind");
    EXPECT_TRUE (page->controls().trackEditorsEnabled);
    EXPECT_FALSE (page->controls().useAutomaticEnabled);

    page->editorTextChanged (Page::Editor::mixTitle, "Late Night");
    EXPECT_TRUE (page->controls().tracklist.startsWith ("Late Night\n"));
    EXPECT_EQ (host.sharingEdits, 0);

    // The automatic artist stores no correction; a new title does.
    page->editorTextChanged (Page::Editor::artist, " Brann ");
    page->editorTextChanged (Page::Editor::title, "Second Wind (Edit)");
    EXPECT_TRUE (page->controls().tracklist.contains ("02. Brann - Second Wind (Edit)\n"));
    page->editorCommitted();
    EXPECT_EQ (host.sharingEdits, 1);
    EXPECT_EQ (host.library.mix.sharing.title, "Late Night");
    const auto correction = Page::findTrackDisplayOverride (host.library.mix.sharing, host.library.mix.slots[1]);
    ASSERT_TRUE (correction.has_value());
    EXPECT_EQ (correction->artist, "");
    EXPECT_EQ (correction->title, "Second Wind (Edit)");
    EXPECT_TRUE (page->controls().useAutomaticEnabled);

    // Nothing changed: no new edit.
    page->editorCommitted();
    EXPECT_EQ (host.sharingEdits, 1);

    page->restoreAutomaticTrackMetadata();
    EXPECT_FALSE (Page::findTrackDisplayOverride (host.library.mix.sharing, host.library.mix.slots[1]).has_value());
    EXPECT_EQ (page->controls().title, "Second Wind");
    EXPECT_EQ (host.messages[host.messages.size() - 1], "Restored automatic track metadata from tags and filename parsing");

    // Setting the title back to the Mix name stores an empty sharing title.
    page->editorTextChanged (Page::Editor::mixTitle, host.library.mix.name);
    page->backToMix();
    EXPECT_EQ (host.library.mix.sharing.title, "");
    EXPECT_TRUE (host.closed);

    // A refused recording address blocks copying and publishing with its message.
    page->editorTextChanged (Page::Editor::recordingUrl, "http://plain.example");
    EXPECT_EQ (page->controls().tracklist, "The Mix recording must use a complete HTTPS URL");
    page->copyTracklistWithLink();
    page->publishClicked();
    EXPECT_EQ (host.messages[host.messages.size() - 1], "The Mix recording must use a complete HTTPS URL");
    EXPECT_EQ (platform.clipboard, "");
    EXPECT_EQ (platform.emailDialogs, 0);
}

TEST_F (SharePage, AFailingCallBecomesAnErrorOnThePage)
{
    struct ThrowingService : Page::Service
    {
        SolvaranMixPublication::Result poll (const juce::String&, const juce::String&, const juce::String&) override
        {
            throw std::runtime_error ("broken");
        }
    } throwing;

    saveCredential();
    Page other (host, Page::Platform { platform, platform, platform, platform, [this] { return service.server.address(); }, &throwing });
    platform.page = &other;
    auto pending = livePublication();
    pending.pending = true;
    host.library.mix.sharing.publication = pending;
    other.visibilityChanged (true);
    other.refreshForService();

    platform.advance (Page::pollIntervalMs);
    ASSERT_TRUE (platform.deliverUpdate());
    EXPECT_EQ (other.controls().statusText, "The Mix publication request failed unexpectedly");
    EXPECT_EQ (host.messages[host.messages.size() - 1], "The Mix publication request failed unexpectedly");
    EXPECT_TRUE (host.library.mix.sharing.publication.pending);
    platform.page = page.get();
}

// A slot whose track the Library listing lacks: the page lists it with the advice its case needs,
// and the tracklist says why the Mix cannot be shared. A track the Library holds whose file cannot
// be found (its drive unplugged) is reconnected; a track the Library no longer holds, whatever its
// file, is added again or taken out of the Mix.
TEST_F (SharePage, ASlotTheLibraryLacksIsAdvisedByWhetherTheLibraryHoldsItAndItsFileCanBeFound)
{
    solvaran::test::TempFolder folder;
    const auto present = folder.file ("Left The Library.flac");
    ASSERT_TRUE (present.replaceWithText ("audio"));
    const auto gone = juce::String ("/unplugged/drive/Missing Track.flac");
    const auto addAgain = juce::String ("Not in the Library: add its file to the Library again or remove the track from the Mix before sharing this Mix");
    const auto addAgainTracklist = juce::String ("Track 3 is unavailable; add its file to the Library again or remove the track from the Mix before sharing this Mix");

    struct Case { juce::String slotPath; bool held; juce::String detail; juce::String tracklist; };
    const Case cases[] = {
        { gone, true, "File missing: reconnect its drive or folder before sharing this Mix",
          "Track 3's audio file cannot be found; reconnect its drive or folder before sharing this Mix" },
        { gone, false, addAgain, addAgainTracklist },
        { present.getFullPathName(), false, addAgain, addAgainTracklist },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slotPath + (c.held ? " held" : " not held"));
        host.library.mix.slots[2].path = c.slotPath;
        host.held = c.held ? juce::StringArray (c.slotPath) : juce::StringArray();
        page->refreshForService();

        const auto& view = page->controls();
        ASSERT_EQ (view.rows.size(), 3u);
        EXPECT_EQ (view.rows[2].name, juce::File (c.slotPath).getFileName());
        EXPECT_EQ (view.rows[2].detail, c.detail);
        EXPECT_EQ (view.tracklist, c.tracklist);
        EXPECT_FALSE (view.copyEnabled);
    }
}
