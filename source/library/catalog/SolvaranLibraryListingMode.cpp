#include "library/catalog/SolvaranLibraryListingMode.h"

#include "library/catalog/SolvaranCatalogQuery.h"
#include "library/exchange/SolvaranMetadataFile.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace
{
    const char* const libraryOption = "--solvaran-library";
    const char* const databaseOption = "--solvaran-library-db";
    const char* const searchOption = "--solvaran-library-search";
    const char* const sortOption = "--solvaran-library-sort";
    const char* const descendingOption = "--solvaran-library-desc";
    const char* const limitOption = "--solvaran-library-limit";
    const char* const offsetOption = "--solvaran-library-offset";
    const char* const outputOption = "--solvaran-library-output";
    const char* const outputLabel = "solvaran library output";

    constexpr int maximumDecimalPlaces = 15;

    struct SortValue
    {
        const char* text;
        SolvaranLibrary::SortKey key;
    };

    constexpr SortValue sortValues[] = {
        { "path", SolvaranLibrary::SortKey::location },
        { "folder", SolvaranLibrary::SortKey::location },
        { "key", SolvaranLibrary::SortKey::key },
        { "keycode", SolvaranLibrary::SortKey::keycode },
        { "bpm", SolvaranLibrary::SortKey::bpm },
        { "rating", SolvaranLibrary::SortKey::rating },
        { "duration", SolvaranLibrary::SortKey::duration },
        { "scanned", SolvaranLibrary::SortKey::scanned },
        { "scannedTime", SolvaranLibrary::SortKey::scanned },
    };

    /** The leading decimal integer of the value (sign and blanks allowed before it), clamped to
        the int range; 0 when the value does not start with a number. */
    int leadingInteger (const juce::String& value)
    {
        const auto number = value.getLargeIntValue();
        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), number);
    }

    juce::var positiveNumberOrNull (double value)
    {
        return value > 0.0 && std::isfinite (value) ? juce::var (value) : juce::var();
    }

    /** The text's UTF-8 bytes between quotes; only the quote, the backslash and control
        characters are escaped, the named ones by their letter. */
    void writeJsonString (juce::MemoryOutputStream& out, const juce::String& text)
    {
        out << '"';
        const auto* bytes = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();
        size_t plainFrom = 0;

        for (size_t i = 0; i < size; ++i)
        {
            const auto c = (unsigned char) bytes[i];

            if (c >= 0x20 && c != '"' && c != '\\')
                continue;

            out.write (bytes + plainFrom, i - plainFrom);
            plainFrom = i + 1;

            switch (c)
            {
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\b': out << "\\b"; break;
                case '\f': out << "\\f"; break;
                case '\n': out << "\\n"; break;
                case '\r': out << "\\r"; break;
                case '\t': out << "\\t"; break;
                default:   out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4); break;
            }
        }

        out.write (bytes + plainFrom, size - plainFrom);
        out << '"';
    }

    /** The shortest text that reads back as the same double, unless that needs an exponent or more
        than 15 decimal places: then the value rounded to 15 places without trailing zeros. */
    juce::String jsonNumber (double value)
    {
        if (! std::isfinite (value))
            return "null";

        char buffer[400];
        auto end = std::to_chars (buffer, buffer + sizeof (buffer), value).ptr;
        const std::string_view shortest (buffer, (size_t) (end - buffer));
        const auto point = shortest.find ('.');

        if (shortest.find ('e') != std::string_view::npos
            || (point != std::string_view::npos && shortest.size() - point - 1 > (size_t) maximumDecimalPlaces))
        {
            end = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, maximumDecimalPlaces).ptr;

            while (end > buffer && end[-1] == '0')
                --end;

            if (end > buffer && end[-1] == '.')
                --end;
        }

        const juce::String text (buffer, (size_t) (end - buffer));
        return text == "-0" ? juce::String ("0") : text;
    }

    void writeJsonValue (juce::MemoryOutputStream& out, const juce::var& value)
    {
        if (value.isString())
        {
            writeJsonString (out, value.toString());
        }
        else if (value.isBool())
        {
            out << ((bool) value ? "true" : "false");
        }
        else if (value.isInt() || value.isInt64())
        {
            out << juce::String ((juce::int64) value);
        }
        else if (value.isDouble())
        {
            out << jsonNumber ((double) value);
        }
        else if (const auto* array = value.getArray())
        {
            out << '[';

            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out << ", ";

                writeJsonValue (out, array->getReference (i));
            }

            out << ']';
        }
        else if (auto* object = value.getDynamicObject())
        {
            out << '{';
            bool first = true;

            for (const auto& property : object->getProperties())
            {
                if (! first)
                    out << ", ";

                first = false;
                writeJsonString (out, property.name.toString());
                out << ": ";
                writeJsonValue (out, property.value);
            }

            out << '}';
        }
        else
        {
            out << "null";
        }
    }

    juce::String resolvedDatabasePath (const juce::String& value)
    {
        if (value.isEmpty())
            return {}; // the data folder's library

        if (value.startsWithChar ('/') || value.startsWithChar ('~'))
            return juce::File (value).getFullPathName();

        return juce::File::getCurrentWorkingDirectory().getChildFile (value).getFullPathName();
    }
}

juce::String jsonLineText (const juce::var& value)
{
    juce::MemoryOutputStream out;
    writeJsonValue (out, value);
    return out.toUTF8();
}

SolvaranLibrary::SortKey parseLibrarySortOption (const juce::ArgumentList& args)
{
    if (! args.containsOption (sortOption))
        return SolvaranLibrary::SortKey::name;

    const auto value = args.getValueForOption (sortOption).trim();

    for (const auto& entry : sortValues)
        if (value.equalsIgnoreCase (entry.text))
            return entry.key;

    return SolvaranLibrary::SortKey::name;
}

SolvaranLibrary::Query parseLibraryQueryOptions (const juce::ArgumentList& args)
{
    SolvaranLibrary::Query query;

    if (args.containsOption (databaseOption))
        query.databasePath = resolvedDatabasePath (args.getValueForOption (databaseOption));

    if (args.containsOption (searchOption))
        query.searchText = args.getValueForOption (searchOption);

    query.sortKey = parseLibrarySortOption (args);
    query.descending = args.containsOption (descendingOption);

    if (args.containsOption (limitOption))
        query.limit = leadingInteger (args.getValueForOption (limitOption));

    if (args.containsOption (offsetOption))
        query.offset = leadingInteger (args.getValueForOption (offsetOption));

    return query;
}

juce::var writeLibraryTrackReport (const SolvaranLibrary::Track& track)
{
    auto report = SolvaranLibrary::metadataTrackToJson (track);

    // "bpm" keeps its place and takes the tempo the user sees; the analysis' own value goes last.
    if (auto* object = report.getDynamicObject())
    {
        object->setProperty ("bpm", positiveNumberOrNull (track.effectiveBpm()));
        object->setProperty ("detectedBpm", positiveNumberOrNull (track.bpm));
    }

    return report;
}

juce::String writeLibraryReport (const SolvaranLibrary::QueryResult& result)
{
    juce::Array<juce::var> tracks;
    tracks.ensureStorageAllocated ((int) result.tracks.size());

    for (const auto& track : result.tracks)
        tracks.add (writeLibraryTrackReport (track));

    auto report = std::make_unique<juce::DynamicObject>();
    report->setProperty ("database", result.databasePath);
    report->setProperty ("trackCount", (int) result.trackCount);
    report->setProperty ("error", result.error);
    report->setProperty ("tracks", tracks);
    return jsonLineText (juce::var (report.release())) + "\n";
}

int runLibraryListingCommand (const juce::ArgumentList& args)
{
    const auto result = SolvaranLibrary::queryTracks (parseLibraryQueryOptions (args));

    if (! writeTextFile (args, outputOption, outputLabel, writeLibraryReport (result)))
        return 1;

    if (result.cancelled || result.error.isNotEmpty())
    {
        writeConsole (result.error + "\n", true);
        return 1;
    }

    return 0;
}

bool tryRunLibraryMode (const juce::ArgumentList& args, int& exitCode)
{
    if (! args.containsOption (libraryOption))
        return false;

    exitCode = runLibraryListingCommand (args);
    return true;
}
