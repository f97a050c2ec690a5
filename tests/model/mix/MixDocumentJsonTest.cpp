/*
 * Checks how a mix document is written to JSON, read back, normalised and kept on disk.
 * richDocument builds a document whose invariants already hold, and richJson turns it into a fresh
 * JSON tree, so a reader case starts from valid input and spoils or loosens one part of it. The
 * edits go through set, drop and slotOf, which change the tree in place. After fromJson a case
 * compares either the error text or the resulting document. The remaining tests cover
 * normaliseSlots after a reorder, the messages of load, and saving and loading files.
 */
#include <gtest/gtest.h>

#include "model/mix/SolvaranMixDocument.h"
#include "model/text/SolvaranJsonFiles.h"
#include "model/text/SolvaranLibraryPaths.h"
#include "support/TestSupport.h"

#include <functional>

namespace
{
    using Document = SolvaranMixDocument;
    using Slot = SolvaranMixPlanner::Slot;

    // "ab" repeated 32 times gives 64 characters; the same text one character shorter is rejected
    // as a hash in a case below.
    const juce::String hash64 = juce::String::repeatedString ("ab", 32);

    // JUCE's parser wants an object or array at the top level, so the text is wrapped in brackets
    // and the first element taken out again. That way bare values such as 12.7 or a quoted string
    // can be given as well.
    juce::var parse (const juce::String& text)
    {
        juce::var value;
        EXPECT_TRUE (juce::JSON::parse ("[" + text + "]", value).wasOk()) << text;
        return value[0];
    }

    // valueText is JSON, not plain text, so a string value has to bring its own quotes, as in
    // R"("none")". The var must hold an object, because the pointer is used unchecked. An existing
    // key is overwritten and a new one added.
    void set (juce::var& object, const char* key, const juce::String& valueText)
    {
        object.getDynamicObject()->setProperty (key, parse (valueText));
    }

    // An absent key is not the same as a bad value: without destinationBpmComparisonMultiplier the
    // reader assumes 1.0, while the text "2" in that place is an error.
    void drop (juce::var& object, const char* key)
    {
        object.getDynamicObject()->removeProperty (key);
    }

    // The source path is not set here, because toJson takes it from the approved path of the slot.
    // The same function can therefore serve both transitions of richDocument, which differ only in
    // their destination.
    TransitionProvenance provenanceInto (const juce::String& destination)
    {
        TransitionProvenance provenance;
        provenance.summary = "Steady Harmony | 128 BPM";
        provenance.relationRuleId = "steady-harmony";
        provenance.relationRuleName = "Steady Harmony";
        provenance.transitionProfileName = "General Purpose";
        provenance.destinationPath = destination;
        // A key needs both of its numbers, since a root without a mode is refused on reading.
        provenance.outgoingKey = { 3, 1 };
        provenance.incomingKey = { 3, 1 };
        provenance.origin = TransitionOrigin::guidedTarget;
        provenance.targetBpm = 128.0;
        provenance.sourceEffectiveBpm = 128.0;
        // A multiplier other than the 1.0 assumed for a missing key makes the round trip fail if
        // this value is lost on the way.
        provenance.destinationBpmComparisonMultiplier = 0.5;
        provenance.destinationPitchShiftSemitones = -1;
        provenance.gemRank = 2;
        return provenance;
    }

    // A document that already satisfies every tracklist invariant.
    Document richDocument()
    {
        Document document;
        document.name = "Friday";
        document.targetTrackCount = 12;
        document.settings.targetBpm = 128.0;
        document.excludedPaths = { "/m/x.wav" };
        document.sourcePlaylistPaths = { "/m/a.wav", "/m/b.wav", "/m/c.wav" };

        Slot first, second, third;
        first.path = "/m/a.wav";
        // An intro reads back as locked even when the JSON says it is not, so the lock has to be
        // set here for the round trip to compare equal.
        first.intro = first.locked = true;
        second.path = "/m/b.wav";
        // The approved path must name the slot directly before, and the provenance the slot's own
        // track, or normaliseSlots clears the transition.
        second.approvedIncomingPath = "/m/a.wav";
        second.approval = TransitionApproval::guidedHarmony;
        second.transitionProvenance = provenanceInto ("/m/b.wav");
        second.excludedPaths = { "/m/y.wav" };
        third.path = "/m/c.wav";
        third.closer = third.locked = true;
        // This slot has a provenance but no approval, which is a valid state. Its approved path is
        // not written as a key of its own and comes back from the source path inside the
        // provenance.
        third.approvedIncomingPath = "/m/b.wav";
        third.transitionProvenance = provenanceInto ("/m/c.wav");
        document.slots = { first, second, third };

        document.sharing.title = "Friday Night";
        document.sharing.byline = "by me";
        document.sharing.recordingUrl = "https://example.invalid/rec";
        // The override belongs to a track in the list; one for another track would be dropped on
        // reading and spoil the comparison. The empty title also shows that one filled text is
        // enough to keep an override.
        Document::setTrackDisplayOverride (document.sharing, "/m/b.wav", { "Artist", "" });
        // One hash is in lower case and the other in upper case, so both spellings have to be
        // accepted. The flag at the end must be true as long as a pending hash is present; the
        // last case of EveryReaderMessage turns it off and gets an error.
        document.sharing.publication = { "abcdefghijklmnopqrstuvwxyz", "https://example.invalid/m/1", "https://example.invalid",
                                         hash64, hash64.toUpperCase(), true };
        return document;
    }

    // Going through text gives a new tree on each call, so an edit made by one case cannot reach
    // the next.
    juce::var richJson() { return parse (juce::JSON::toString (Document::toJson (richDocument()), true)); }
    // The reference points into the array that the document holds, so edits through it change the
    // document. It is good only while that array lives and keeps its size.
    juce::var& slotOf (juce::var& document, int index) { return document["slots"].getArray()->getReference (index); }
}

TEST (MixDocumentJson, RoundTripsADocumentThatHoldsItsInvariants)
{
    const auto document = richDocument();
    // The second argument is the label that the loader's own messages begin with, as
    // LoaderMessagesAndSavedFile shows.
    const auto result = Document::load (formatJsonLine (Document::toJson (document)), "test");
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_TRUE (result.document == document);
    EXPECT_TRUE (result.file == juce::File());

    const auto json = Document::toJson (document);
    const auto& keys = json.getDynamicObject()->getProperties();
    const char* order[] = { "format", "version", "name", "targetTrackCount", "settings", "sharing", "excludedPaths",
                            "sourcePlaylistPaths", "slots" };
    ASSERT_EQ (keys.size(), 9);
    // JUCE keeps properties in the order they were added, so this pins the order in which toJson
    // writes them.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (keys.getName (i).toString(), order[i]);

    // The second position's provenance writes its approved path as the source path.
    EXPECT_EQ (json["slots"][1]["transitionProvenance"]["sourcePath"].toString(), "/m/a.wav");
    // An approval of none is left out and not written as "none", because the reader refuses that
    // word as an unknown approval.
    EXPECT_FALSE (json["slots"][0].getDynamicObject()->hasProperty ("approval"));
    EXPECT_FALSE (json["slots"][2].getDynamicObject()->hasProperty ("approvedIncomingPath"));   // approval none

    // Optional parts are left out of a default document.
    const auto plain = Document::toJson (Document {});
    EXPECT_FALSE (plain.getDynamicObject()->hasProperty ("sharing"));
    EXPECT_FALSE (plain.getDynamicObject()->hasProperty ("sourcePlaylistPaths"));
    // The tracklist is written even when it is empty, since a document without the key does not
    // load.
    EXPECT_EQ (plain["slots"].size(), 0);
}

TEST (MixDocumentJson, EveryReaderMessage)
{
    using Edit = std::function<void (juce::var&)>;
    struct Case { const char* what; Edit edit; const char* message; };

    // Makes an edit for the provenance of the second slot, the one slot that has both an approval
    // and a provenance. A null valueText removes the key. The lambda keeps only the pointers, so
    // they must outlive it, as string literals do.
    const auto provenanceEdit = [] (const char* key, const char* valueText) -> Edit
    {
        return [=] (juce::var& d)
        {
            // Copying a var that holds an object copies a reference to it, so changing this local
            // still changes the document.
            auto provenance = slotOf (d, 1)["transitionProvenance"];
            if (valueText == nullptr)
                drop (provenance, key);
            else
                set (provenance, key, valueText);
        };
    };
    // The value is a juce::String held by copy, because the 63-character hash is put together at
    // run time and a bare pointer to it would dangle. Empty text removes the key; an empty JSON
    // string would be passed as two quote characters.
    const auto publicationEdit = [] (const char* key, const juce::String& valueText) -> Edit
    {
        return [=] (juce::var& d)
        {
            auto publication = d["sharing"]["publication"];
            if (valueText.isEmpty())
                drop (publication, key);
            else
                set (publication, key, valueText);
        };
    };

    // Several numbers sit just past a limit: 0 and 1000 for a count of 1 to 999, 500.5 for a tempo
    // of at most 500. "approval absent" fails only because the slot still has its approved path;
    // with both keys gone the same slot reads well, as a lenient case shows. "other predecessor"
    // changes the source path alone, so it no longer agrees with the approved path stored beside
    // it.
    const Case cases[] = {
        { "no count", [] (juce::var& d) { drop (d, "targetTrackCount"); }, "Mix document does not contain a target track count" },
        { "count 0", [] (juce::var& d) { set (d, "targetTrackCount", "0"); }, "Mix document target track count is outside the supported range" },
        { "count 1000", [] (juce::var& d) { set (d, "targetTrackCount", "1000"); }, "Mix document target track count is outside the supported range" },
        { "no settings", [] (juce::var& d) { drop (d, "settings"); }, "Mix document is missing its planning settings" },
        { "pool with a number", [] (juce::var& d) { set (d, "sourcePlaylistPaths", R"(["/m/a.wav", 3])"); }, "Mix document contains an invalid playlist source pool" },
        { "pool with blanks", [] (juce::var& d) { set (d, "sourcePlaylistPaths", R"(["  "])"); }, "Mix document contains an invalid playlist source pool" },
        { "pool not an array", [] (juce::var& d) { set (d, "sourcePlaylistPaths", R"("/m/a.wav")"); }, "Mix document contains an invalid playlist source pool" },
        { "no slots", [] (juce::var& d) { drop (d, "slots"); }, "Mix document is missing its tracklist" },
        { "slot not an object", [] (juce::var& d) { set (d, "slots", "[[]]"); }, "Mix document contains an invalid tracklist position" },
        { "approval none", [] (juce::var& d) { set (slotOf (d, 1), "approval", R"("none")"); }, "Mix document contains an unknown transition approval" },
        { "approval absent", [] (juce::var& d) { drop (slotOf (d, 1), "approval"); }, "Mix document contains an unknown transition approval" },
        { "provenance not an object", [] (juce::var& d) { set (slotOf (d, 1), "transitionProvenance", "[]"); }, "Mix document contains invalid transition provenance" },
        { "no source path", provenanceEdit ("sourcePath", nullptr), "Mix document contains incomplete transition provenance" },
        { "unknown origin", provenanceEdit ("origin", R"("Generated")"), "Mix document contains incomplete transition provenance" },
        { "unknown scope", provenanceEdit ("keyMatchingScope", R"("whole")"), "Mix document contains incomplete transition provenance" },
        { "unknown tempo policy", provenanceEdit ("bpmStrategy", R"("fast")"), "Mix document contains incomplete transition provenance" },
        { "other predecessor", provenanceEdit ("sourcePath", R"("/m/z.wav")"), "Mix document transition provenance does not match its stored predecessor" },
        { "unknown key model", provenanceEdit ("keyModel", R"("chroma")"), "Mix document transition provenance contains an unknown key configuration" },
        { "unknown key profile", provenanceEdit ("keyProfile", R"("loud")"), "Mix document transition provenance contains an unknown key configuration" },
        { "bpm as text", provenanceEdit ("sourceEffectiveBpm", R"("120")"), "Mix document contains invalid effective BPM provenance" },
        { "bpm 0", provenanceEdit ("destinationEffectiveBpm", "0"), "Mix document contains invalid effective BPM provenance" },
        { "bpm 500.5", provenanceEdit ("sourceEffectiveBpm", "500.5"), "Mix document contains invalid effective BPM provenance" },
        { "multiplier 1.5", provenanceEdit ("sourceBpmComparisonMultiplier", "1.5"), "Mix document contains invalid BPM comparison provenance" },
        { "multiplier text", provenanceEdit ("destinationBpmComparisonMultiplier", R"("2")"), "Mix document contains invalid BPM comparison provenance" },
        { "empty summary", provenanceEdit ("summary", R"("")"), "Mix document contains invalid transition provenance values" },
        { "no profile name", provenanceEdit ("transitionProfileName", nullptr), "Mix document contains invalid transition provenance values" },
        { "target bpm 501", provenanceEdit ("targetBpm", "501"), "Mix document contains invalid transition provenance values" },
        { "shift 13", provenanceEdit ("sourcePitchShiftSemitones", "13"), "Mix document contains invalid transition provenance values" },
        { "gem rank -1", provenanceEdit ("gemRank", "-1"), "Mix document contains invalid transition provenance values" },
        { "gem rank 6", provenanceEdit ("gemRank", "6"), "Mix document contains invalid transition provenance values" },
        { "root without mode", provenanceEdit ("outgoingMode", nullptr), "Mix document contains invalid transition provenance values" },
        { "mode 6", provenanceEdit ("incomingMode", "6"), "Mix document contains invalid transition provenance values" },
        { "sharing not an object", [] (juce::var& d) { set (d, "sharing", "[]"); }, "Mix document contains invalid sharing details" },
        { "overrides not an array", [] (juce::var& d) { auto s = d["sharing"]; set (s, "trackDisplayOverrides", "{}"); }, "Mix document sharing overrides must contain an array" },
        { "override not an object", [] (juce::var& d) { auto s = d["sharing"]; set (s, "trackDisplayOverrides", "[3]"); }, "Mix document contains an invalid sharing override" },
        { "override without reference", [] (juce::var& d) { auto s = d["sharing"]; set (s, "trackDisplayOverrides", R"([{"artist": "A"}])"); }, "Mix document sharing override is missing its track reference" },
        { "publication not an object", [] (juce::var& d) { auto s = d["sharing"]; set (s, "publication", "7"); }, "Mix document contains invalid publication details" },
        { "publication without url", publicationEdit ("url", {}), "Mix document publication details are incomplete" },
        { "blank content hash", publicationEdit ("contentHash", R"("   ")"), "Mix document publication details are incomplete" },
        { "19-character id", publicationEdit ("id", R"("abcdefghijklmnopqrs")"), "Mix document contains invalid publication details" },
        { "id with a full stop", publicationEdit ("id", R"("abcdefghij.klmnopqrstuv")"), "Mix document contains invalid publication details" },
        { "63-character hash", publicationEdit ("contentHash", "\"" + hash64.dropLastCharacters (1) + "\""), "Mix document contains invalid publication details" },
        { "ftp url", publicationEdit ("url", R"("ftp://example.invalid/m")"), "Mix document contains invalid publication details" },
        { "pending hash without pending", publicationEdit ("pending", "false"), "Mix document contains invalid publication details" },
    };

    for (const auto& c : cases)
    {
        auto value = richJson();
        c.edit (value);
        Document document;
        juce::String error;
        EXPECT_FALSE (Document::fromJson (value, document, error)) << c.what;
        // Comparing the full text shows that the edit reached the intended kind of check; a false
        // result alone could come from any other.
        EXPECT_EQ (error, c.message) << c.what;
    }
}

TEST (MixDocumentJson, LenientValuesThatStillRead)
{
    using Check = std::function<bool (const Document&)>;
    struct Case { const char* what; std::function<void (juce::var&)> edit; Check holds; };

    // These inputs are odd but must load. A count loses its fraction, 12.7 giving 12 even as text.
    // A name that is empty or not a text becomes "Untitled Mix", while one made of blanks stays. A
    // second intro loses its flag but keeps the lock that came with it. An approval without a
    // path, and with no provenance to supply one, falls back to none, whereas a provenance alone
    // is enough to restore the path.
    const Case cases[] = {
        { "count 12.7", [] (juce::var& d) { set (d, "targetTrackCount", "12.7"); }, [] (const Document& m) { return m.targetTrackCount == 12; } },
        { "count as text", [] (juce::var& d) { set (d, "targetTrackCount", R"("12.7")"); }, [] (const Document& m) { return m.targetTrackCount == 12; } },
        { "empty name", [] (juce::var& d) { set (d, "name", R"("")"); }, [] (const Document& m) { return m.name == "Untitled Mix"; } },
        { "object as name", [] (juce::var& d) { set (d, "name", R"({"name": "Friday"})"); }, [] (const Document& m) { return m.name == "Untitled Mix"; } },
        { "array as name", [] (juce::var& d) { set (d, "name", R"(["Friday"])"); }, [] (const Document& m) { return m.name == "Untitled Mix"; } },
        { "objects and arrays in sharing texts", [] (juce::var& d)
            {
                // The local shares its object with the document, so the three edits below land in
                // the document.
                auto s = d["sharing"];
                set (s, "title", "{}");
                set (s, "byline", "[]");
                // An object or array in place of a text counts as empty. The first override still
                // has the title "Two" and stays; the second has nothing left and disappears, so
                // one remains.
                set (s, "trackDisplayOverrides", R"([{"reference": "/m/a.wav", "artist": {"a": 1}, "title": "Two"},
                                                     {"reference": "/m/b.wav", "artist": [], "title": {}}])");
            },
          [] (const Document& m)
            {
                // Overrides are stored under the path key of a track, so a lookup has to convert
                // the path first.
                const auto& overrides = m.sharing.trackDisplayOverrides;
                return m.sharing.title.isEmpty() && m.sharing.byline.isEmpty()
                    && overrides.size() == 1 && overrides.begin()->first == SolvaranLibrary::pathKey ("/m/a.wav")
                    && overrides.begin()->second.artist.isEmpty() && overrides.begin()->second.title == "Two";
            } },
        { "blank name kept", [] (juce::var& d) { set (d, "name", R"("   ")"); }, [] (const Document& m) { return m.name == "   "; } },
        { "intro locks", [] (juce::var& d) { set (slotOf (d, 0), "locked", "false"); }, [] (const Document& m) { return m.slots[0].locked && m.slots[0].intro; } },
        { "second intro dropped", [] (juce::var& d) { set (slotOf (d, 1), "intro", "true"); }, [] (const Document& m) { return ! m.slots[1].intro && m.slots[1].locked; } },
        { "approval without path", [] (juce::var& d) { drop (slotOf (d, 1), "approvedIncomingPath"); set (slotOf (d, 1), "approval", R"("saved-gem")"); drop (slotOf (d, 1), "transitionProvenance"); },
          [] (const Document& m) { return m.slots[1].approval == TransitionApproval::none && m.slots[1].approvedIncomingPath.isEmpty(); } },
        { "provenance sets the path", [] (juce::var& d) { drop (slotOf (d, 1), "approvedIncomingPath"); drop (slotOf (d, 1), "approval"); },
          [] (const Document& m) { return m.slots[1].approvedIncomingPath == "/m/a.wav" && m.slots[1].approval == TransitionApproval::none; } },
        { "bpm 500 and multiplier absent", [] (juce::var& d) { auto p = slotOf (d, 1)["transitionProvenance"]; set (p, "sourceEffectiveBpm", "500"); drop (p, "destinationBpmComparisonMultiplier"); },
          [] (const Document& m) { return m.slots[1].transitionProvenance->sourceEffectiveBpm == 500.0 && m.slots[1].transitionProvenance->destinationBpmComparisonMultiplier == 1.0; } },
        { "url with a leading blank", [] (juce::var& d) { auto p = d["sharing"]["publication"]; set (p, "url", R"("  https://example.invalid/m/1")"); },
          [] (const Document& m) { return m.sharing.publication.url == "https://example.invalid/m/1"; } },
        { "later override wins, blank removes, off-list dropped", [] (juce::var& d)
            {
                auto s = d["sharing"];
                // The second entry for a.wav replaces the first as a whole: the artist "One" is
                // not merged in, and " Two " is trimmed to "Two". The blank entry for b.wav
                // removes its override, and q.wav is not in the tracklist, which leaves one
                // override out of four entries.
                set (s, "trackDisplayOverrides", R"([{"reference": "/m/a.wav", "artist": "One"}, {"reference": "/m/a.wav", "title": " Two "},
                                                     {"reference": "/m/b.wav", "artist": " ", "title": ""}, {"reference": "/m/q.wav", "artist": "Q"}])");
            },
          [] (const Document& m)
            {
                const auto& overrides = m.sharing.trackDisplayOverrides;
                return overrides.size() == 1 && overrides.begin()->first == SolvaranLibrary::pathKey ("/m/a.wav")
                    && overrides.begin()->second.artist.isEmpty() && overrides.begin()->second.title == "Two";
            } },
        { "excluded paths deduplicated", [] (juce::var& d) { set (d, "excludedPaths", R"(["/m/x.wav", 4, "/m/x.wav", "/m/X.wav"])"); },
          [] (const Document& m) { return m.excludedPaths == juce::StringArray { "/m/x.wav", "/m/X.wav" }; } },
        { "empty tracklist", [] (juce::var& d) { set (d, "slots", "[]"); drop (d, "sharing"); }, [] (const Document& m) { return m.slots.empty(); } },
    };

    for (const auto& c : cases)
    {
        auto value = richJson();
        c.edit (value);
        Document document;
        juce::String error;
        // This has to stop the test on failure, because several of the checks index slots[1] or
        // dereference its provenance, which a failed read may not have filled.
        ASSERT_TRUE (Document::fromJson (value, document, error)) << c.what << ": " << error;
        EXPECT_TRUE (c.holds (document)) << c.what;
    }

    // Counts outside the range are written clamped.
    Document document;
    // The reader refuses 0 and 1000, so an unclamped count would produce a document that could not
    // be opened again.
    document.targetTrackCount = 0;
    EXPECT_EQ ((int) Document::toJson (document)["targetTrackCount"], 1);
    document.targetTrackCount = 1200;
    EXPECT_EQ ((int) Document::toJson (document)["targetTrackCount"], 999);
}

TEST (MixDocumentJson, NormalisationKeepsOnlyTransitionsIntoTheActualPredecessor)
{
    auto document = richDocument();
    std::swap (document.slots[0], document.slots[1]);   // b, a, c: the approvals no longer hold
    document.slots[1].approvedIncomingPath = "/m/b.wav";  // a now approved after b, without approval or provenance
    // The path is not in the tracklist, so normalising has to remove this override and keep the
    // one for b, which has only changed its position.
    Document::setTrackDisplayOverride (document.sharing, "/m/gone.wav", { "Gone", "" });

    // The new order is b, a, c. Slot a does name its actual predecessor, which shows that a
    // matching path is not enough without an approval or a provenance to back it.
    Document::normaliseSlots (document);
    const auto& slots = document.slots;
    EXPECT_FALSE (slots[0].intro);                      // the Intro moved away from the first position
    EXPECT_TRUE (slots[0].approvedIncomingPath.isEmpty());
    EXPECT_FALSE (slots[0].transitionProvenance.has_value());
    EXPECT_TRUE (slots[1].approvedIncomingPath.isEmpty()); // approval none and no provenance
    EXPECT_FALSE (slots[2].transitionProvenance.has_value()); // its predecessor is no longer b
    // Slot c has not moved from the last position, so it stays the closer although its transition
    // is cleared.
    EXPECT_TRUE (slots[2].closer);
    EXPECT_EQ (document.sharing.trackDisplayOverrides.count (SolvaranLibrary::pathKey ("/m/gone.wav")), 0u);
    EXPECT_EQ (document.sharing.trackDisplayOverrides.size(), 1u);

    // A provenance must name the position's own track.
    auto other = richDocument();
    other.slots[1].transitionProvenance->destinationPath = "/m/elsewhere.wav";
    // The approved path still matches the slot before it, yet the wrong destination costs the slot
    // its path and approval as well as the provenance.
    Document::normaliseSlots (other);
    EXPECT_TRUE (other.slots[1].approvedIncomingPath.isEmpty());
    EXPECT_EQ (other.slots[1].approval, TransitionApproval::none);
}

TEST (MixDocumentJson, LoaderMessagesAndSavedFile)
{
    struct Case { const char* text; const char* message; };
    // The cases follow the loader's steps: parsing, then format, then version, then the content.
    // "[1]" is valid JSON but has no format to read. The last text passes the first three steps,
    // so its message comes from the document reader and does not carry the label.
    const Case cases[] = {
        { "{", "Mix project state could not be parsed: " },
        { R"({"format": "zov-solvaran-dj-share", "version": 1})", "Mix project state has an unsupported format" },
        { "[1]", "Mix project state has an unsupported format" },
        { R"({"format": "zov-solvaran-dj-mix", "version": 2})", "Mix project state version 2 is not supported" },
        { R"({"format": "zov-solvaran-dj-mix", "version": 1})", "Mix document does not contain a target track count" },
    };

    for (const auto& c : cases)
    {
        const auto result = Document::load (c.text, "Mix project state");
        // Only the beginning is compared, because the message for unreadable text goes on after
        // the colon with details from the parser.
        EXPECT_TRUE (result.error.startsWith (c.message)) << result.error;
    }

    solvaran::test::TempFolder temp;
    const auto file = temp.file ("mixes/friday.sdjmix");
    // saveFile returns an error text, and an empty one means that the file was written.
    ASSERT_TRUE (Document::saveFile (file, richDocument()).isEmpty());

    const auto bytes = file.loadFileAsString();
    // A saved file is a single line of JSON closed by one CR LF pair; once the end is trimmed, no
    // line break may be left inside.
    EXPECT_TRUE (bytes.endsWith ("}\r\n"));
    EXPECT_FALSE (bytes.trimEnd().containsAnyOf ("\r\n"));
    EXPECT_TRUE (Document::load (bytes, file.getFullPathName()).document == richDocument());
}

TEST (MixDocumentJson, FilesAreOnlyTheOnesTheCallerNames)
{
    // No folder of the process stands behind an empty file: nothing is written, and reading it
    // gives the default document as for any file that does not exist.
    EXPECT_TRUE (Document::saveFile ({}, richDocument()).isNotEmpty());

    // A missing file is no error to loadFile, so a caller that has to tell it from a stored
    // default document must check for the file itself.
    const auto loaded = Document::loadFile ({});
    EXPECT_TRUE (loaded.error.isEmpty()) << loaded.error;
    EXPECT_TRUE (loaded.document == SolvaranMixDocument());
}
