/*
 * Checks the texts the model produces and accepts: formatted numbers, identifiers, web addresses,
 * mix option names and search page links. It also covers how the command line and the environment
 * decide where application data lives. Formatting must not depend on the process locale, and
 * parsers leave their target unchanged when they refuse a text. Several tests change state of the
 * whole process, such as the locale, working folder or environment, and put it back through a
 * saved value or a scoped object.
 */
#include <gtest/gtest.h>

#include "model/text/SolvaranApplicationData.h"
#include "support/TestSupport.h"
#include "model/mix/SolvaranMixOptions.h"
#include "model/text/SolvaranModelText.h"

#include <locale>

TEST (ModelText, RatingTextsNameStarsAndUnrated)
{
    const std::pair<int, const char*> cases[] = {
        { -1, "Unrated" }, { 0, "Unrated" }, { 1, "1 star" }, { 2, "2 stars" }, { 5, "5 stars" }, { 7, "7 stars" },
    };

    for (const auto& [rating, expected] : cases)
        EXPECT_EQ (formatRatingText (rating), juce::String (expected)) << rating;
}

TEST (ModelText, TempoAndDecibelTextsUseFixedDecimals)
{
    // A tempo of zero or less means there is none and shows a dash. Otherwise one decimal is kept
    // with rounding, so 127.96 becomes 128.0.
    EXPECT_EQ (formatBpmText (0.0), "-");
    EXPECT_EQ (formatBpmText (-5.0), "-");
    EXPECT_EQ (formatBpmText (127.96), "128.0");
    EXPECT_EQ (formatBpmText (92.5), "92.5");

    // The compact form drops decimals that are not needed but keeps those that are, and gives an
    // empty text where the fixed form gives a dash.
    EXPECT_EQ (formatCompactBpm (120.0), "120");
    EXPECT_EQ (formatCompactBpm (124.5), "124.5");
    EXPECT_EQ (formatCompactBpm (99.125), "99.125");
    EXPECT_EQ (formatCompactBpm (0.5), "0.5");
    EXPECT_EQ (formatCompactBpm (-1.0), "");
    EXPECT_EQ (formatCompactBpm (std::nan ("")), "");

    EXPECT_EQ (formatSignedDecibels (1.5, 1), "+1.5 dB");
    EXPECT_EQ (formatSignedDecibels (-3.0, 1), "-3.0 dB");
    // Zero has no sign, while positive values get an explicit plus.
    EXPECT_EQ (formatSignedDecibels (0.0, 1), "0.0 dB");
    EXPECT_EQ (formatSignedDecibels (2.25, 2), "+2.25 dB");
}

namespace
{
    // A number format with a decimal comma and a point after every three digits. Text that
    // followed it would show 1092.5 as "1.092,5", so both the separator and the grouping would be
    // noticed.
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
}

TEST (ModelText, NumbersKeepAPointUnderACommaLocale)
{
    // The locale owns the facet and deletes it, so the plain new needs no matching delete. The
    // call returns the previous global locale, which is needed for the reset below.
    const auto saved = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));

    EXPECT_EQ (formatBpmText (1092.5), "1092.5");
    EXPECT_EQ (formatSignedDecibels (-1.25, 2), "-1.25 dB");
    EXPECT_EQ (formatCompactBpm (124.5), "124.5");

    // The global locale applies to the whole process, so leaving it changed would affect tests
    // that run later. The checks above are EXPECT and not ASSERT, so a failed one does not skip
    // this line.
    std::locale::global (saved);
}

TEST (ModelText, PendingScanStatusIsCaseSensitive)
{
    EXPECT_TRUE (isPendingScanStatus ("Queued"));
    EXPECT_TRUE (isPendingScanStatus ("Analyzing"));
    EXPECT_FALSE (isPendingScanStatus ("queued"));
    EXPECT_FALSE (isPendingScanStatus ("ok"));
    EXPECT_FALSE (isPendingScanStatus (""));
}

TEST (ModelText, SharedGroupIdJoinsWithoutEscaping)
{
    EXPECT_EQ (makeSharedGroupId ("col:1", "g 2"), "sdj-shared-group:col:1:g 2");
}

TEST (ModelText, IdentifierCheckAcceptsHexAndDashedUuids)
{
    // Two forms are accepted: 32 hex digits, or 36 characters with dashes at the UUID positions.
    // Both upper and lower case digits pass.
    const std::pair<const char*, bool> cases[] = {
        { "0123456789abcdefABCDEF0123456789", true },
        { "0123456789abcdef0123456789abcde", false },           // 31 digits
        { "0123456789abcdef0123456789abcdeg", false },          // a "g"
        { "123e4567-e89b-12d3-a456-426614174000", true },
        { "123E4567-E89B-12D3-A456-426614174000", true },
        { "123e4567-e89b-12d3-a4560426614174000", false },      // no dash at 23
        { "123e4567-e89b-12d3-a456-42661417400g", false },
        { "123e4567-e89b-12d3-a456-4266-4174000", true },       // extra dashes are not refused
        { "", false },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (isValidIdentifier (text), expected) << text;
}

TEST (ModelText, WebAddressCheckWantsHttpWithoutWhitespace)
{
    const std::pair<juce::String, bool> cases[] = {
        { "https://example.com/mix", true },
        { "HTTPS://example.com", true },
        { "http://example.com", true },
        { "ftp://example.com", false },
        { "https://example.com\n", false },
        { "https://exa mple.com", false },
        { "https://example.com\t", false },
        { "example.com", false },
        { "https://" + juce::String::repeatedString ("a", 2048 - 8), true },
        { "https://" + juce::String::repeatedString ("a", 2049 - 8), false },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (isValidHttpUrl (text), expected) << text.substring (0, 40);
}

TEST (MixOptions, EveryValueHasIdLabelAndDescription)
{
    // The info functions take the plain number of an option, so the order of each table is part of
    // what is checked here.
    EXPECT_STREQ (bpmStrategyInfo (3).id, "keylock");
    EXPECT_STREQ (bpmStrategyInfo (3).label, "Same Mix BPM + keylock");
    EXPECT_STREQ (keyMatchingScopeInfo (0).label, "Start / end keys");
    EXPECT_STREQ (keyChangePolicyInfo (1).id, "prefer-stable");
    EXPECT_STREQ (searchModeInfo (1).description, "Searches until the best possible mix is proven or you cancel.");
    EXPECT_STREQ (slotApprovalInfo (1).id, "guided-harmony");
    EXPECT_STREQ (transitionOriginInfo (1).id, "manual-edit");

    // Values outside a table have three empty texts.
    for (auto info : { bpmStrategyInfo (4), keyMatchingScopeInfo (2), keyChangePolicyInfo (5), searchModeInfo (-1),
                       slotApprovalInfo (3), transitionOriginInfo (4) })
    {
        EXPECT_STREQ (info.id, "");
        EXPECT_STREQ (info.label, "");
        EXPECT_STREQ (info.description, "");
    }
}

TEST (MixOptions, ParsersTrimLowerCaseAndReadUnderscores)
{
    juce::String error;
    BpmStrategy strategy = BpmStrategy::none;
    // Surrounding spaces and case do not matter, and an underscore is read like a dash, so
    // "saved_gem" below is found as well.
    EXPECT_TRUE (parseBpmStrategy ("  Rounded_Match ", strategy, error));
    EXPECT_EQ (strategy, BpmStrategy::roundedMatch);

    KeyChangePolicy policy = KeyChangePolicy::preferStable;
    EXPECT_TRUE (parseKeyChangePolicy ("REQUIRE-CHANGING", policy, error));
    EXPECT_EQ (policy, KeyChangePolicy::requireChanging);

    TransitionOrigin origin = TransitionOrigin::generated;
    EXPECT_TRUE (parseTransitionOrigin ("saved_gem", origin, error));
    EXPECT_EQ (origin, TransitionOrigin::savedGem);
    EXPECT_TRUE (error.isEmpty());

    // Starts from a value that a failed parse could not set by accident, and the error has to
    // quote the text that was refused.
    SearchMode mode = SearchMode::optimal;
    EXPECT_FALSE (parseSearchMode ("fastest", mode, error));
    EXPECT_EQ (mode, SearchMode::optimal);
    EXPECT_TRUE (error.contains ("fastest")) << error;
}

TEST (ApplicationData, CaptureModeUsesTheCaptureStateFolder)
{
    const auto normal = applicationDataFolderFor ({ "--other" });
    EXPECT_EQ (normal.getFileName(), "ZOV Solvaran DJ");

    const auto capture = applicationDataFolderFor ({ "--capture", "--captureState=/tmp/capture-state" });
    EXPECT_EQ (capture.getFullPathName(), "/tmp/capture-state");

    // Capture mode without a state folder gives an empty File and not the normal data folder, so a
    // capture run does not fall back to the user's own data.
    EXPECT_EQ (applicationDataFolderFor ({ "--captureName=x" }), juce::File());
}

#include "model/text/SolvaranSearchPages.h"

TEST (SearchPages, QueryIsTheIdentitySearchTextPercentEncoded)
{
    TrackIdentity identity;
    identity.artist = juce::String::fromUTF8 ("Röyksopp");
    identity.title = "Eple & Co";
    const auto url = makeBeatportSearchUrl (identity, "/m/x.wav");
    EXPECT_TRUE (url.startsWith (juce::String (beatportSearchBaseUrl) + "?q=")) << url;
    // Parsing the address again decodes the query, so the check covers the text a search page
    // would receive, including the "&", which would end the parameter if it were not encoded.
    EXPECT_EQ (juce::URL (url).getParameterValues()[0], juce::String::fromUTF8 ("Röyksopp Eple & Co"));
    EXPECT_FALSE (url.containsChar (' '));

    // Without artist and title the query comes from the file name: the extension goes and the
    // underscore becomes a space, so "My_Track.mp3" gives "My Track".
    const auto fromName = makeSoundCloudSearchUrl ({}, "/music/My_Track.mp3");
    EXPECT_TRUE (fromName.startsWith (juce::String (soundCloudSearchBaseUrl) + "?q=")) << fromName;
    EXPECT_EQ (juce::URL (fromName).getParameterValues()[0], "My Track");
}

TEST (ApplicationData, CaptureStateValuesAndTheConfigurationFolderRule)
{
    solvaran::test::TempFolder folder;
    // Relative state folders are resolved against the working folder, so it is set to a known
    // place. Declared after the temporary folder, this object is destroyed before it.
    solvaran::test::ScopedWorkingFolder cwd (folder.path());
    const auto home = juce::File ("~").getFullPathName();

    struct Case { std::vector<const char*> arguments; juce::String expected; };
    // Capture mode is recognised by "--capture", "--capture=" or "--captureName=".
    // "--captureNames" merely begins alike, so its state folder is ignored. A state folder without
    // a value, or with blanks alone, gives an empty path.
    const Case cases[] = {
        { { "--capture", "--captureState=  /tmp/state  " }, "/tmp/state" },
        { { "--capture=x", "--captureState=~/capture" }, home + "/capture" },
        { { "--captureName=library", "--captureState=relative/state" }, folder.path().getFullPathName() + "/relative/state" },
        { { "--capture", "--captureState" }, "" },
        { { "--capture", "--captureState=   " }, "" },
        { { "--captureNames", "--captureState=/tmp/state" }, getUserConfigurationFolder().getFullPathName() + "/ZOV Solvaran DJ" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments;
        for (auto* a : c.arguments)
            arguments.add (a);
        EXPECT_EQ (applicationDataFolderFor (arguments).getFullPathName(), c.expected) << arguments.joinIntoString (" ");
    }

    // The data folder and the global settings file follow the same configuration folder.
    for (const char* xdg : { "/srv/xdg-config", static_cast<const char*> (nullptr) })
    {
        solvaran::test::ScopedEnvironmentVariable variable ("XDG_CONFIG_HOME", xdg);
        const auto data = applicationDataFolderFor ({});
        EXPECT_EQ (data.getParentDirectory(), PluginGlobals::getSettingsFile().getParentDirectory());
        EXPECT_EQ (data.getParentDirectory().getFullPathName(), xdg != nullptr ? juce::String (xdg) : home + "/.config");
    }
}
