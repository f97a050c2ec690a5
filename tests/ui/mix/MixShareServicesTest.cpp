/*
 * Runs the share services on a full Mix page over a temporary folder and checks when edited
 * sharing details become a revision, where a publication is stored, and what makes sharing
 * available. In each test the folder comes first, the page is built on its path and the services
 * on the page's logic. Changes to the open Mix can be read from the document right after the call.
 * Saved files are written by a worker, so those checks poll while ticking the page's timer.
 */
#include "ui/mix/SolvaranMixShareServices.h"
#include "ui/support/MixPanelTestPage.h"

using namespace solvaran::test;

namespace
{
    // The id is also the end of the URL, so searching a saved file for "mixes.example/shown" tells
    // which publication reached it. The hash is the same for each id and cannot tell two apart.
    SolvaranMixDocument::Publication publication (const juce::String& id)
    {
        SolvaranMixDocument::Publication p;
        p.id = id;
        p.url = "https://mixes.example/" + id;
        p.contentHash = juce::String::repeatedString ("a", 64);
        return p;
    }

    /** Polls the page until the file holds the text; false after 30 seconds. */
    bool waitForText (MixPanelTestPage& page, const juce::File& file, const juce::String& text)
    {
        const auto end = juce::Time::getMillisecondCounter() + 30000;

        while (! file.loadFileAsString().contains (text))
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            // This loop blocks the test, so it ticks the page itself; work that waits for the
            // timer would otherwise stand still until the timeout.
            page.logic.timerTick();
            juce::Thread::sleep (5);
        }

        return true;
    }
}

TEST (MixShareServices, SharingDetailsAreOneRevisionOnlyWhenTheyChange)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    SolvaranMixShareServices share (page.logic);
    const auto revisions = page.logic.history().revisions.size();

    share.editSharingDetails (page.logic.document().sharing);
    EXPECT_EQ (page.logic.history().revisions.size(), revisions);

    auto details = page.logic.document().sharing;
    SolvaranMixDocument::setTrackDisplayOverride (details, "/music/a.flac", { "Artist", "Better Title" });
    share.editSharingDetails (details);
    EXPECT_EQ (page.logic.history().revisions.size(), revisions + 1);
    EXPECT_EQ (page.logic.undoTooltip(), "Undo Edit Mix Sharing Details (Ctrl/Cmd+Z)");

    // The snapshot uses the details handed over and leaves the Mix alone.
    SolvaranLibrary::Track track;
    track.path = "/music/a.flac";
    page.logic.applyLibraryListing ({ track });
    page.logic.document().slots.push_back ({});
    page.logic.document().slots.back().path = track.path;
    // The tab comes back as a space in the snapshot's title. The details are a copy, so the
    // document's own title stays empty.
    details.title = "Sunday\tSession";
    const auto built = share.createShareSnapshot (details, {});
    EXPECT_EQ (built.error, "");
    EXPECT_EQ (built.snapshot.title, "Sunday Session");
    EXPECT_TRUE (page.logic.document().sharing.title.isEmpty());
}

TEST (MixShareServices, PublicationsGoIntoEveryRevisionOrToTheirOwnMix)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    SolvaranMixShareServices share (page.logic);
    // The first id has to be read before the new Mix is made, because the active id then moves to
    // the second one.
    const auto firstId = page.logic.getActiveMixId();
    page.documents.newMix();
    page.dialogs.answerPrompt (juce::StringArray { "Second" });
    ASSERT_TRUE (page.settle());
    const auto secondId = page.logic.getActiveMixId();
    page.platform.tracksField = "12";
    page.logic.setTargetTrackCount();
    const auto revisions = page.logic.history().revisions.size();

    // The shown Mix: every revision carries it, no revision is added, the worker saves it.
    share.publicationChanged (secondId, publication ("shown"));
    EXPECT_EQ (page.logic.document().sharing.publication.id, "shown");
    EXPECT_EQ (page.logic.history().revisions.size(), revisions);

    for (const auto& revision : page.logic.history().revisions)
        EXPECT_EQ (revision.document.sharing.publication.id, "shown");

    // Undo goes back to an older revision, which would lose the publication if only the current
    // one had received it.
    page.logic.undoOrRedo (false);
    EXPECT_EQ (page.logic.document().sharing.publication.id, "shown");
    EXPECT_TRUE (waitForText (page, page.mixFile (secondId), "mixes.example/shown"));

    // Another Mix: the page's Mix stays as it is; the worker stores it with that Mix.
    share.publicationChanged (firstId, publication ("other"));
    EXPECT_EQ (page.logic.document().sharing.publication.id, "shown");
    EXPECT_TRUE (waitForText (page, page.mixFile (firstId), "mixes.example/other"));
    EXPECT_FALSE (page.mixFile (secondId).loadFileAsString().contains ("other"));

    // No Mix id (the plug-in) changes nothing.
    share.publicationChanged ({}, publication ("none"));
    EXPECT_EQ (page.logic.document().sharing.publication.id, "shown");
}

TEST (MixShareServices, SharingNeedsALoadedListingAndATracklist)
{
    TempFolder folder;
    MixPanelTestPage page (folder.path());
    ASSERT_TRUE (page.loaded);
    SolvaranMixShareServices share (page.logic);

    EXPECT_FALSE (share.canShare());
    EXPECT_EQ (share.shareButtonTooltip(), "Add or generate a tracklist before sharing");

    page.logic.document().slots.push_back ({});
    page.logic.document().slots.back().path = "/music/a.flac";
    // The tooltip already invites sharing once there is a slot, while canShare also waits for a
    // listing, so the two disagree at this point.
    EXPECT_EQ (share.shareButtonTooltip(), "Review public Mix details and the copy-ready tracklist");
    EXPECT_FALSE (share.canShare()) << "no library listing yet";

    // An empty listing is enough: the slot's path does not have to be found in it.
    page.logic.applyLibraryListing ({});
    EXPECT_TRUE (share.canShare());
}
