#include "common/gui/ThemeRig.h"
#include "mix/sharing/SharePageFixtures.h"
#include "plugin/shell/ApplicationProcessSupport.h"
#include "ui/sharing/SolvaranMixShareComponent.h"

#include <gtest/gtest.h>

using namespace publicationFixtures;
using namespace solvaran::test;
using Share = SolvaranMixShareComponent;
using Logic = SolvaranMixSharePage;

// The page's dialogs and its asynchronous hand-back need a display and a message loop: the outer
// test starts a private display and runs the ShareOnDisplay tests again in a child of this program
// started on it. The publication service is a scripted local one on 127.0.0.1.
namespace
{
    constexpr const char* onDisplayVariable = "SOLVARAN_TEST_SHARE_DISPLAY";

    bool onPrivateDisplay() { return runningOnPrivateDisplay (onDisplayVariable); }

    juce::AlertWindow* currentAlert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    struct ShareRig
    {
        ShareRig()
        {
            window.addAndMakeVisible (share);
            window.setBounds (0, 0, 1132, 560);
            share.setBounds (window.getLocalBounds());
            window.addToDesktop (0);
            window.setVisible (true);
            share.refreshForService();
        }

        ~ShareRig()
        {
            window.removeFromDesktop();
        }

        juce::var lastBody() { return juce::JSON::parse (bodyOf (service.lastRequest())); }

        ConfigurationFolder config;
        sharePageFixtures::ScriptedService service;
        sharePageFixtures::FakeHost host;
        ThemeRig theme;
        juce::Component window;
        Share share { host, theme.manager, [this] { return service.server.address(); } };
    };
}

TEST (ShareWindow, ChecksPassOnAPrivateDisplay)
{
    if (onPrivateDisplay())
        GTEST_SKIP();

    runTestsOnPrivateDisplay (onDisplayVariable, "ShareOnDisplay.*", 6);
}

TEST (ShareOnDisplay, ShowsTheMixAndLaysOutItsPanels)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside ShareWindow.ChecksPassOnAPrivateDisplay";

    ShareRig rig;
    auto& share = rig.share;
    EXPECT_EQ (share.titleLabel.getText(), "MIX  /  SHARE");
    EXPECT_EQ (share.mixTitleEditor.getText(), "Friday Warm-up");
    EXPECT_EQ (share.trackList.getModel()->getNumRows(), 3);
    EXPECT_TRUE (share.tracklistEditor.getText().contains ("First Light"));
    EXPECT_EQ (share.statusLabel.getText(), "Not published");
    EXPECT_TRUE (share.publishButton.isEnabled());
    EXPECT_TRUE (share.copyButton.isEnabled());
    EXPECT_FALSE (share.viewButton.isVisible());
    EXPECT_FALSE (share.unpublishButton.isVisible());
    EXPECT_FALSE (share.useAutomaticButton.isEnabled());

    // Layout: inset 14, the back button at the top left, the left column 54 % of what is left.
    EXPECT_EQ (share.backButton.getBounds(), juce::Rectangle<int> (14, 18, 116, 34));
    const auto inner = 1132 - 28;
    EXPECT_EQ (share.mixTitleEditor.getWidth(), (inner - 10) * 54 / 100);
    EXPECT_EQ (share.creatorEditor.getRight(), 1132 - 14);
    EXPECT_EQ (share.publishButton.getRight(), 1132 - 14 - 12);
    EXPECT_EQ (share.copyButton.getRight(), share.publishButton.getX() - 6);
    EXPECT_GE (share.trackList.getHeight(), 92);
    EXPECT_EQ (share.tracklistEditor.getBottom() + 7, share.statusLabel.getY());

    // Typing changes the copy-ready text at once; the Mix gets it only on Return.
    // (An editor reports its change through a message.)
    share.mixTitleEditor.setText ("Saturday Peak", true);
    ASSERT_TRUE (dispatchUntil ([&] { return share.tracklistEditor.getText().startsWith ("Saturday Peak"); }));
    EXPECT_EQ (rig.host.sharingEdits, 0);
    share.mixTitleEditor.onReturnKey();
    EXPECT_EQ (rig.host.library.mix.sharing.title, "Saturday Peak");

    // A track correction enables Use Automatic, which restores the tags.
    share.trackList.selectRow (1);
    EXPECT_TRUE (share.artistEditor.isEnabled());
    share.artistEditor.setText ("Brann & Co", true);
    ASSERT_TRUE (dispatchUntil ([&] { return share.tracklistEditor.getText().contains ("Brann & Co"); }));
    EXPECT_TRUE (share.useAutomaticButton.isEnabled());
    share.useAutomaticButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return ! share.useAutomaticButton.isEnabled(); }));
    EXPECT_FALSE (share.tracklistEditor.getText().contains ("Brann & Co"));
    EXPECT_EQ (rig.host.messages.strings.getLast(), "Restored automatic track metadata from tags and filename parsing");

    // Copy Tracklist puts the text shown on the clipboard, with the product's link while unpublished.
    share.copyButton.onClick();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), share.tracklistEditor.getText());
    EXPECT_EQ (rig.host.messages.strings.getLast(), "Copied tracklist with the Solvaran DJ link");
}

// A Mix that cannot be shared (here the Library holds its third track, whose file cannot be
// found) still lists every track: the rows the user selects are the rows the Artist and Title
// fields edit, and the missing one says why it cannot be shared.
TEST (ShareOnDisplay, EveryTrackIsListedWhenOneIsUnavailable)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside ShareWindow.ChecksPassOnAPrivateDisplay";

    ShareRig rig;
    auto& share = rig.share;
    auto& slots = rig.host.library.mix.slots;
    ASSERT_EQ (slots.size(), 3u);
    share.refreshForService();
    const auto shareable = share.getLogic().controls().rows;
    ASSERT_EQ (shareable.size(), 3u);
    slots[2].path = "/gone/Missing Track.wav";
    rig.host.held.add (slots[2].path);
    share.refreshForService();
    ASSERT_TRUE (share.tracklistEditor.getText().startsWith ("Track 3's audio file cannot be found")) << share.tracklistEditor.getText();

    // Every row paints its ink (a blank row paints nothing at all) and names its track; the
    // missing one says why it cannot be shared.
    const auto inkOfRow = [&] (int row)
    {
        juce::Image drawn (juce::Image::ARGB, share.trackList.getWidth(), share.trackList.getRowHeight(), true);
        juce::Graphics g (drawn);
        share.paintListBoxItem (row, g, drawn.getWidth(), drawn.getHeight(), false);
        int inked = 0;

        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                inked += drawn.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return inked;
    };

    const auto& rows = share.getLogic().controls().rows;
    ASSERT_EQ (share.trackList.getModel()->getNumRows(), 3);
    ASSERT_EQ (rows.size(), 3u);

    for (int row = 0; row < 3; ++row)
    {
        SCOPED_TRACE (row);
        EXPECT_GT (inkOfRow (row), 100);
        EXPECT_EQ (rows[(size_t) row].position, juce::String (row + 1).paddedLeft ('0', 2));
        EXPECT_TRUE (rows[(size_t) row].name.isNotEmpty());
    }

    EXPECT_EQ (rows[2].name, "Missing Track.wav");
    EXPECT_EQ (rows[2].detail, "File missing: reconnect its drive or folder before sharing this Mix");

    // The tracks still there keep their key and tempo, as the shareable Mix showed them.
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ (rows[(size_t) row].detail, shareable[(size_t) row].detail) << row;

    // The second row, clicked: the fields show the track the row names.
    const auto at = rig.window.getLocalPoint (&share.trackList, share.trackList.getRowPosition (1, true).getCentre()).toFloat();
    const auto time = juce::Time::getMillisecondCounter();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    rig.window.getPeer()->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
    rig.window.getPeer()->handleMouseEvent (mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
    ASSERT_TRUE (dispatchUntil ([&] { return share.trackList.getSelectedRow() == 1; }));
    EXPECT_TRUE (share.artistEditor.isEnabled());
    const auto artist = share.artistEditor.getText(), title = share.trackTitleEditor.getText();
    EXPECT_TRUE (title.isNotEmpty());
    EXPECT_EQ (rows[1].name, artist.isNotEmpty() ? artist + " - " + title : title);
}

TEST (ShareOnDisplay, PublishesConfirmsByEmailUpdatesAndUnpublishes)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside ShareWindow.ChecksPassOnAPrivateDisplay";

    ShareRig rig;
    auto& share = rig.share;
    auto& host = rig.host;

    // First publication: the address is asked for in the dialog.
    rig.service.then (ok (publicationReply ("pending", std::string (", \"credential\": \"") + credential + "\"")));
    share.publishButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() != nullptr; }));
    EXPECT_EQ (currentAlert()->getName(), "Publish Mix");
    ASSERT_NE (currentAlert()->getTextEditor ("email"), nullptr);
    currentAlert()->getTextEditor ("email")->setText (" dj@example.org ");
    currentAlert()->exitModalState (1);

    ASSERT_TRUE (dispatchUntil ([&] { return host.library.mix.sharing.publication.pending; })) << host.messages.joinIntoString ("|");
    EXPECT_EQ (rig.lastBody()["email"].toString(), "dj@example.org");
    EXPECT_EQ (SolvaranMixPublication::loadCredential (rig.service.server.address()), credential);
    EXPECT_EQ (host.messages.strings.getLast(), "Sent the Mix review and publication link by email");
    EXPECT_EQ (share.statusLabel.getText(), "Check your email, review the Mix, then choose Publish and view Mix.");
    EXPECT_EQ (share.publishButton.getButtonText(), "Waiting for Email");
    EXPECT_FALSE (share.publishButton.isEnabled());
    EXPECT_TRUE (share.isPolling());

    // Hiding the page stops polling; showing it again restarts it.
    share.setVisible (false);
    EXPECT_FALSE (share.isPolling());
    share.setVisible (true);
    EXPECT_TRUE (share.isPolling());

    // The owner confirms; the next poll (the timer's work) finds the page published.
    rig.service.then (ok (publicationReply ("published")));
    share.getLogic().timerCallback();
    ASSERT_TRUE (dispatchUntil ([&] { return share.statusLabel.getText() == "Published"; })) << host.messages.joinIntoString ("|");
    EXPECT_TRUE (rig.service.lastRequest().contains ("Authorization: Bearer "));
    EXPECT_EQ (host.messages.strings.getLast(), "Email confirmed and Mix published");
    EXPECT_FALSE (share.isPolling());
    EXPECT_TRUE (share.viewButton.isVisible());
    EXPECT_TRUE (share.unpublishButton.isVisible());
    EXPECT_FALSE (host.library.mix.sharing.publication.pending);

    // An edit makes it an update, sent with the saved credential and no dialog.
    share.creatorEditor.setText ("DJ Ayla", true);
    ASSERT_TRUE (dispatchUntil ([&] { return share.statusLabel.getText() == "Changes not published"; }));
    EXPECT_EQ (share.publishButton.getButtonText(), "Update Mix");
    rig.service.then (ok (publicationReply ("published")));
    share.publishButton.onClick();   // as a click does, without waiting for the click's message
    EXPECT_FALSE (share.publishButton.isEnabled()) << "one request at a time";
    EXPECT_FALSE (share.unpublishButton.isEnabled());
    ASSERT_TRUE (dispatchUntil ([&] { return host.messages.strings.getLast() == "Updated the published Mix"; })) << host.messages.joinIntoString ("|");
    EXPECT_EQ (currentAlert(), nullptr);
    EXPECT_EQ (rig.lastBody()["publicationId"].toString(), publicationId);
    EXPECT_FALSE (rig.lastBody().hasProperty ("email"));
    EXPECT_EQ (host.library.mix.sharing.byline, "DJ Ayla");
    EXPECT_EQ (share.statusLabel.getText(), "Published");

    // The credential is never shown.
    for (auto* child : share.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            EXPECT_FALSE (label->getText().contains (credential) || label->getTooltip().contains (credential));

    // Unpublish asks first; Cancel sends nothing.
    const auto requests = rig.service.requestCount();
    share.unpublishButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() != nullptr; }));
    EXPECT_EQ (currentAlert()->getName(), "Unpublish Mix");
    currentAlert()->exitModalState (0);
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() == nullptr; }));
    dispatchPendingMessages();
    EXPECT_EQ (rig.service.requestCount(), requests);

    rig.service.then (ok (publicationReply ("unpublished")));
    share.unpublishButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() != nullptr; }));
    currentAlert()->exitModalState (1);
    ASSERT_TRUE (dispatchUntil ([&] { return share.statusLabel.getText() == "The Mix page has been unpublished."; }))
        << host.messages.joinIntoString ("|");
    EXPECT_TRUE (rig.service.lastRequest().startsWith ("DELETE /mix-api/v1/publications/" + juce::String (publicationId)));
    EXPECT_TRUE (host.library.mix.sharing.publication == SolvaranMixDocument::Publication());
    EXPECT_EQ (host.messages.strings.getLast(), "Unpublished the Mix page");
    EXPECT_FALSE (share.unpublishButton.isVisible());
    EXPECT_EQ (share.publishButton.getButtonText(), "Publish Mix");
}

// The address is typed as soon as the dialog opens, without a click into its field, and Return
// sends it: the keys reach the e-mail field, not the dialog's button.
TEST (ShareOnDisplay, TheAddressTypedAsThePublishDialogOpensIsSent)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside ShareWindow.ChecksPassOnAPrivateDisplay";

    ShareRig rig;
    auto& host = rig.host;
    rig.service.then (ok (publicationReply ("pending", std::string (", \"credential\": \"") + credential + "\"")));

    // A click on Publish Mix, as the display delivers it to the page's window.
    auto* peer = rig.window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = rig.window.getLocalPoint (&rig.share.publishButton, rig.share.publishButton.getLocalBounds().getCentre()).toFloat();
    const auto time = juce::Time::getMillisecondCounter();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(), 0.0f, 0.0f, time + 10);
    ASSERT_TRUE (dispatchUntil ([&] { return currentAlert() != nullptr && currentAlert()->isShowing(); }));
    auto* dialog = currentAlert()->getPeer();
    ASSERT_NE (dialog, nullptr);

    // Keys go where the keyboard focus is.
    for (const auto c : juce::String ("dj@example.org"))
        dialog->handleKeyPress (juce::KeyPress ((int) c, {}, c));

    dialog->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));

    ASSERT_TRUE (dispatchUntil ([&] { return host.library.mix.sharing.publication.pending; })) << host.messages.joinIntoString ("|");
    EXPECT_EQ (rig.lastBody()["email"].toString(), "dj@example.org");
    EXPECT_FALSE (host.messages.contains ("Enter an email address before publishing"));
}

TEST (ShareOnDisplay, ButtonsAreAsWideAsTheirCaptionsInTheButtonFace)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside ShareWindow.ChecksPassOnAPrivateDisplay";

    ShareRig rig;
    auto& share = rig.share;
    auto& manager = rig.theme.manager;
    manager.applyLookAndFeel (&rig.window);

    // Captions long enough to need more than the buttons' least widths, measured in the face the
    // buttons draw them in (the display face is narrower, and the captions were clipped).
    share.copyButton.setButtonText ("Copy Tracklist With Link");
    share.publishButton.setButtonText ("Publish Mix Snapshot");
    rig.window.setSize (rig.window.getWidth() + 10, rig.window.getHeight());
    share.setBounds (rig.window.getLocalBounds());

    // The face the button's look-and-feel draws its caption in, at the button's height.
    const auto ideal = [] (juce::TextButton& button)
    {
        return measureTextWidth (button.getLookAndFeel().getTextButtonFont (button, button.getHeight()), button.getButtonText()) + 24;
    };

    ASSERT_GT (ideal (share.copyButton), 138);
    EXPECT_NE (ideal (share.copyButton),
               measureTextWidth (PluginLookAndFeelManager::getDisplayFont (13.0f), share.copyButton.getButtonText()) + 24)
        << "the two faces measure alike: the check would prove nothing";
    EXPECT_EQ (share.copyButton.getWidth(), ideal (share.copyButton));
    EXPECT_EQ (share.publishButton.getWidth(), ideal (share.publishButton));
}

// A Mix's title, creator or recording address longer than its field shows its start when the page
// shows it, as the Mix selector and the copy-ready text begin it; only a field the user types in
// follows the caret.
TEST (ShareOnDisplay, ALongTextShowsItsStartInItsField)
{
    if (! onPrivateDisplay())
        GTEST_SKIP() << "runs inside ShareWindow.ChecksPassOnAPrivateDisplay";

    ShareRig rig;
    auto& share = rig.share;
    const juce::String longText ("Late Night Warmup Through Every Mode And Back Again, Twice Over, With The Long Extended Versions "
                                 "Of Each Track Kept Whole");
    using Field = juce::String SolvaranMixDocument::Sharing::*;
    const struct { const char* name; Field field; PluginPlainTextEditor& editor; juce::String text; } cases[] {
        { "title",     &SolvaranMixDocument::Sharing::title,        share.mixTitleEditor,  longText },
        { "creator",   &SolvaranMixDocument::Sharing::byline,       share.creatorEditor,   "DJ " + longText },
        { "recording", &SolvaranMixDocument::Sharing::recordingUrl, share.recordingEditor, "https://example.com/mixes/" + (longText + longText).removeCharacters (" ,") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.host.library.mix.sharing.*c.field = c.text;
        share.refreshForService();
        ASSERT_EQ (c.editor.getText(), c.text);
        ASSERT_GT (c.editor.getTextWidth(), c.editor.getWidth()) << "the text fits its field: the check would prove nothing";

        // The character at the field's left edge, inside its border, is the text's first.
        const auto left = c.editor.getBorder().getLeft() + c.editor.getLeftIndent() + 1;
        EXPECT_EQ (c.editor.getTextIndexAt (left, c.editor.getHeight() / 2), 0);
    }
}
