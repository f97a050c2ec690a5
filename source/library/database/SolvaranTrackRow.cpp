#include "library/database/SolvaranTrackRow.h"

#include "analysis/key/KeyEvidence.h"
#include "library/database/SolvaranTrackColumns.h"
#include "analysis/key/SolvaranKeyModels.h"
#include "model/records/SolvaranStoredTempo.h"
#include "model/records/WeightedLevelAnalysis.h"

#include <zov_common/utilities/PluginJsonText.h>

#include <cstring>
#include <sqlite3.h>
#include <sys/mman.h>

namespace
{
    using SolvaranLibrary::listingColumn;

    // The columns of the listing row, by name: template arguments, so an unknown name does not compile.
    template <int column> juce::String text (const PluginSQLiteStatement& row)  { return row.columnText (column); }
    template <int column> juce::int64 int64 (const PluginSQLiteStatement& row)  { return row.columnInt64 (column); }
    template <int column> int integer (const PluginSQLiteStatement& row)        { return row.columnInt (column); }
    template <int column> double real (const PluginSQLiteStatement& row)        { return row.columnDouble (column); }

    /** A text many rows share, from the pool when there is one. */
    juce::String sharedText (const PluginSQLiteStatement& row, int column, SolvaranLibrary::ListingTexts* repeated)
    {
        return repeated != nullptr ? repeated->column (row, column) : row.columnText (column);
    }

    template <int column> juce::String repeatedText (const PluginSQLiteStatement& row, SolvaranLibrary::ListingTexts* repeated)
    {
        return sharedText (row, column, repeated);
    }

    // The reader of each stored record, for both kinds of parsed text.
    template <typename Json> bool readRecordJson (TrackIdentity& identity, const Json& json, juce::String& error)
    {
        return TrackIdentity::fromJson (identity, json, error);
    }

    template <typename Json> bool readRecordJson (SolvaranDetector::KeyAnalysis& record, const Json& json, juce::String& error)
    {
        return keyAnalysisFromJson (record, json, error);
    }

    template <typename Json> bool readRecordJson (WeightedLevelAnalysis& analysis, const Json& json, juce::String& error)
    {
        return levelAnalysisFromJson (analysis, json, error);
    }

    constexpr double minimumTempoCorrection = 40.0;
    constexpr double maximumTempoCorrection = 300.0;

    /** One stored JSON record of a row read into `record`, as the framework's parser and the
        record's reader would read it. Empty bytes, and bytes that are not JSON, leave the record
        alone; a reader's refusal leaves it as that reader left it. */
    template <typename Record>
    void readStoredRecord (Record& record, std::string_view bytes, StoredJsonDocument& document)
    {
        if (bytes.empty())
            return;

        juce::String ignored;

        switch (document.parse (bytes.data(), bytes.size()))
        {
            case StoredJsonDocument::Parse::refused:
                return;

            case StoredJsonDocument::Parse::parsed:
                readRecordJson (record, document.root(), ignored);

                if (! document.needsFramework())
                    return;

                break;

            case StoredJsonDocument::Parse::unsure:
                break;
        }

        // What the fast reader does not answer for, the framework reads (rare: damaged or
        // unusual records).
        juce::var value;

        if (parseOutsideJson (textFromUntrustedUtf8 (bytes.data(), bytes.size()), value).wasOk() && ! value.isVoid())
            readRecordJson (record, value, ignored);
    }

    /** Parses the identity, key evidence and level analysis texts into the track (empty texts
        leave their records alone). Reader errors are dropped: consumers test the records'
        completeness themselves. Each reading thread keeps one parsed document for its rows. */
    void readStoredJson (SolvaranLibrary::Track& track, std::string_view identityText, std::string_view evidenceText,
                         std::string_view levelText)
    {
        thread_local StoredJsonDocument document;

        // Tags an earlier version stored half by half read as the repair will store them, not as
        // a replacement mark per byte. Only the identity holds text of the outside world.
        std::string repairedIdentity;

        if (holdsEncodedSurrogates (identityText.data(), identityText.size()))
        {
            const auto repaired = repairedUtf8Text (identityText.data(), identityText.size());
            repairedIdentity.assign (repaired.toRawUTF8(), repaired.getNumBytesAsUTF8());
            identityText = repairedIdentity;
        }

        readStoredRecord (track.identity, identityText, document);
        readStoredRecord (track.keyAnalysis, evidenceText, document);
        readStoredRecord (track.levelAnalysis, levelText, document);
    }

    /** A column's stored bytes as they stand (empty for NULL); valid until the statement moves. */
    std::string_view storedBytes (const PluginSQLiteStatement& row, int column)
    {
        if (sqlite3_column_type (row.statement, column) == SQLITE_NULL)
            return {};

        const auto* bytes = reinterpret_cast<const char*> (sqlite3_column_text (row.statement, column));
        return bytes == nullptr ? std::string_view() : std::string_view (bytes, (size_t) sqlite3_column_bytes (row.statement, column));
    }
}

namespace SolvaranLibrary
{
    juce::String ListingTexts::column (const PluginSQLiteStatement& statement, int column)
    {
        // Enough for the folders, keys and groups of a large library; unbounded texts (a damaged
        // library's) are read one by one past it.
        constexpr size_t maximumTexts = 65536;

        const auto* bytes = sqlite3_column_type (statement.statement, column) == SQLITE_NULL
                                ? nullptr
                                : reinterpret_cast<const char*> (sqlite3_column_text (statement.statement, column));

        if (bytes == nullptr)
            return statement.columnText (column);

        lookup.assign (bytes, (size_t) sqlite3_column_bytes (statement.statement, column));

        if (const auto found = texts.find (lookup); found != texts.end())
            return found->second;

        auto text = statement.columnText (column);

        if (texts.size() < maximumTexts)
            texts.emplace (lookup, text);

        return text;
    }

    namespace
    {
        constexpr size_t firstBlockBytes = 16u << 10;
        constexpr size_t largestBlockBytes = 32u << 20;
        constexpr size_t hugePageBlockBytes = 4u << 20;

        /** A block for kept texts. Large ones are mapped on their own and asked for huge pages,
            so that filling them takes a fault per 2 MiB instead of one per 4 KiB. */
        std::shared_ptr<char> newTextBlock (size_t size)
        {
           #ifdef MADV_HUGEPAGE
            if (size >= hugePageBlockBytes)
            {
                if (auto* memory = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                    memory != MAP_FAILED)
                {
                    ::madvise (memory, size, MADV_HUGEPAGE);
                    return std::shared_ptr<char> (static_cast<char*> (memory), [size] (char* block) { ::munmap (block, size); });
                }
            }
           #endif

            return std::shared_ptr<char> (new char[size], std::default_delete<char[]>());
        }
    }

    DeferredText ListingTexts::keep (const PluginSQLiteStatement& statement, int column)
    {
        if (sqlite3_column_type (statement.statement, column) == SQLITE_NULL)
            return {};

        const auto* bytes = reinterpret_cast<const char*> (sqlite3_column_text (statement.statement, column));
        const auto size = (size_t) sqlite3_column_bytes (statement.statement, column);

        if (bytes == nullptr || size == 0)
            return {};

        if (block == nullptr || size > blockSize - blockUsed)
        {
            // Each block twice the last, up to a limit; a text larger than that gets one of its own.
            blockSize = juce::jmax (size, juce::jlimit (firstBlockBytes, largestBlockBytes, blockSize * 2));
            block = newTextBlock (blockSize);
            blockUsed = 0;
        }

        auto* copy = block.get() + blockUsed;
        std::memcpy (copy, bytes, size);
        blockUsed += size;
        return { std::shared_ptr<const char> (block, copy), copy, size };
    }

    void readKeyProfileRow (KeyProfileResult& result, const PluginSQLiteStatement& statement, int firstColumn,
                            ListingTexts* repeated)
    {
        constexpr int key = keyResultColumn ("key"), keycode = keyResultColumn ("keycode"),
                      root = keyResultColumn ("key_root"), mode = keyResultColumn ("key_mode"),
                      rootValueColumn = keyResultColumn ("key_root_value"), accuracyColumn = keyResultColumn ("key_accuracy_percent"),
                      startKey = keyResultColumn ("key_start"), startKeycode = keyResultColumn ("keycode_start"),
                      endKey = keyResultColumn ("key_end"), endKeycode = keyResultColumn ("keycode_end");
        static_assert (keyResultColumnCount == 10, "every key-result column is read here");

        const auto textAt = [&] (int column) { return sharedText (statement, firstColumn + column, repeated); };

        result = KeyProfileResult {};
        auto& whole = result.keyResult;

        whole.key = textAt (key);
        whole.keycode = textAt (keycode);
        whole.root = textAt (root);
        whole.mode = textAt (mode);
        const auto rootValue = statement.columnInt (firstColumn + rootValueColumn);
        const auto accuracy = statement.columnInt (firstColumn + accuracyColumn);
        result.keyStartResult.key = textAt (startKey);
        result.keyStartResult.keycode = textAt (startKeycode);
        result.keyEndResult.key = textAt (endKey);
        result.keyEndResult.keycode = textAt (endKeycode);

        if (whole.key.isNotEmpty() || whole.keycode.isNotEmpty())
        {
            whole.rootValue = rootValue;
            whole.accuracyPercent = accuracy;
        }
    }
}

void readTrackRow (SolvaranLibrary::Track& track, const PluginSQLiteStatement& statement, const KeyProfile& listingProfile,
                   StoredJsonReading reading, SolvaranLibrary::ListingTexts* repeated)
{
    static_assert (SolvaranLibrary::listingColumnCount == 34, "every listing column is read here");

    track.path = text<listingColumn ("path")> (statement);
    track.portableId = text<listingColumn ("portable_id")> (statement);
    track.fileName = text<listingColumn ("file_name")> (statement);
    track.parentPath = repeatedText<listingColumn ("parent_path")> (statement, repeated);
    track.extension = repeatedText<listingColumn ("extension")> (statement, repeated);
    track.fileSize = int64<listingColumn ("file_size")> (statement);
    track.modifiedTimeMs = int64<listingColumn ("modified_time_ms")> (statement);
    track.contentHash = text<listingColumn ("content_hash")> (statement);
    track.scannedTimeMs = int64<listingColumn ("scanned_time_ms")> (statement);
    track.status = repeatedText<listingColumn ("status")> (statement, repeated);
    track.error = repeatedText<listingColumn ("error")> (statement, repeated);
    track.sampleRate = real<listingColumn ("sample_rate")> (statement);
    track.numChannels = integer<listingColumn ("num_channels")> (statement);
    track.lengthInSamples = int64<listingColumn ("length_in_samples")> (statement);
    track.durationSeconds = real<listingColumn ("duration_seconds")> (statement);

    const auto withEvidence = reading == StoredJsonReading::read || reading == StoredJsonReading::deferred;

    if (reading == StoredJsonReading::deferredExceptEvidence)
        readStoredJson (track, {}, storedBytes (statement, listingColumn ("key_analysis")), {});

    if (reading == StoredJsonReading::deferred || reading == StoredJsonReading::deferredWithoutEvidence
        || reading == StoredJsonReading::deferredExceptEvidence)
    {
        constexpr int identityColumn = listingColumn ("identity_json"), levelColumn = listingColumn ("level_analysis"),
                      evidenceColumn = listingColumn ("key_analysis");
        // Without a listing's texts, this row's own.
        SolvaranLibrary::ListingTexts single;
        auto& keeper = repeated != nullptr ? *repeated : single;
        track.deferredIdentityJson = keeper.keep (statement, identityColumn);
        track.deferredLevelJson = keeper.keep (statement, levelColumn);
        track.deferredKeyEvidenceJson = withEvidence ? keeper.keep (statement, evidenceColumn) : SolvaranLibrary::DeferredText();
    }
    else
    {
        readStoredJson (track, storedBytes (statement, listingColumn ("identity_json")),
                        withEvidence ? storedBytes (statement, listingColumn ("key_analysis")) : std::string_view(),
                        storedBytes (statement, listingColumn ("level_analysis")));
    }

    track.bpm = SolvaranLibrary::readableTempo (real<listingColumn ("bpm")> (statement));
    track.bpmAccuracyPercent = integer<listingColumn ("bpm_accuracy_percent")> (statement);

    KeyProfileResult keys;
    SolvaranLibrary::readKeyProfileRow (keys, statement, listingColumn ("key"), repeated);
    keys.profile = listingProfile;
    setTrackKeyProfileResult (track, keys);

    track.groupId = repeatedText<listingColumn ("group_id")> (statement, repeated);
    track.group = repeatedText<listingColumn ("group_name")> (statement, repeated);
    track.personalRating = juce::jlimit (0, 5, integer<listingColumn ("rating")> (statement));

    const auto correction = real<listingColumn ("tempo_correction")> (statement);

    if (correction >= minimumTempoCorrection && correction <= maximumTempoCorrection)
        track.bpmOverride = correction;
    else
        track.bpmOverride.reset();
}

void resolveDeferredTrackFields (SolvaranLibrary::Track& track)
{
    if (! track.hasDeferredFields())
        return;

    const auto hadEvidence = track.deferredKeyEvidenceJson.isNotEmpty();
    readStoredJson (track, track.deferredIdentityJson.bytesView(), track.deferredKeyEvidenceJson.bytesView(),
                    track.deferredLevelJson.bytesView());
    track.deferredIdentityJson = {};
    track.deferredKeyEvidenceJson = {};
    track.deferredLevelJson = {};

    if (hadEvidence)
        refreshTrackKeyFields (track, track.keyModel);
}
