/*
 * Turns a list of saved Gems into the flat rows of a page and answers questions about them by row
 * number. setGems builds the rows, which hold indices into the Gem list, and the text, lookup and
 * navigation methods read through gemForRow and trackPath. Those two return null or empty text for
 * a row out of range, so callers need no bounds check of their own. Paths are compared by their
 * path keys rather than as raw text.
 */
#include "ui/gems/SolvaranGemPageLogic.h"

#include "model/text/SolvaranLibraryPaths.h"
#include "ui/shared/SolvaranRatingGeometry.h"

namespace
{
    const juce::String middleDot = juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x00b7) + " ";

    juce::String plural (int count, const char* singular, const char* many)
    {
        return juce::String (count) + (count == 1 ? singular : many);
    }
}

// Starts a heading whenever the source key differs from that of the Gem before it, so Gems of one
// source must be adjacent in the list. Sources A, A, B give five rows: heading A with a count of
// 2, its two destinations, heading B with a count of 1, and its destination; sourceCount ends at
// 2.
void SolvaranGemPageLogic::setGems (std::vector<SavedGem> list)
{
    gems = std::move (list);
    rows.clear();
    sourceCount = 0;

    juce::String previousKey;
    std::int64_t lastSourceRow = -1;

    for (size_t i = 0; i < gems.size(); ++i)
    {
        const auto key = SolvaranLibrary::pathKey (gems[i].sourcePath);

        // The first Gem opens a heading whatever its key, so lastSourceRow is a real index before
        // it is used below.
        if (i == 0 || key != previousKey)
        {
            lastSourceRow = (std::int64_t) rows.size();
            rows.push_back ({ sourceRow, (std::int64_t) i, 0 });
            ++sourceCount;
            previousKey = key;
        }

        rows.push_back ({ destinationRow, (std::int64_t) i, 0 });
        // The heading is reached by index because push_back may reallocate the rows, which would
        // leave a kept pointer or reference dangling.
        ++rows[(size_t) lastSourceRow].destinationCount;
    }
}

const SolvaranGemPageLogic::Row* SolvaranGemPageLogic::rowAt (int row) const
{
    return row >= 0 && row < (int) rows.size() ? &rows[(size_t) row] : nullptr;
}

// Changes the rank in memory and stores it as given, with no range check. The rows refer to Gems
// by index, so they need no rebuild.
bool SolvaranGemPageLogic::setGemRank (const juce::String& sourcePath, const juce::String& destinationPath, int rank)
{
    const auto source = SolvaranLibrary::pathKey (sourcePath);
    const auto destination = SolvaranLibrary::pathKey (destinationPath);

    for (auto& gem : gems)
    {
        if (SolvaranLibrary::pathKey (gem.sourcePath) == source && SolvaranLibrary::pathKey (gem.destinationPath) == destination)
        {
            gem.rank = rank;
            return true;
        }
    }

    return false;
}

// The pointer leads into the gems vector and must not be kept across the next setGems.
const SolvaranGemPageLogic::SavedGem* SolvaranGemPageLogic::gemForRow (int row) const
{
    if (const auto* entry = rowAt (row))
        if (entry->gemIndex >= 0 && entry->gemIndex < (std::int64_t) gems.size())
            return &gems[(size_t) entry->gemIndex];

    return nullptr;
}

bool SolvaranGemPageLogic::isDestinationRow (int row) const
{
    const auto* entry = rowAt (row);
    return entry != nullptr && entry->kind == destinationRow && gemForRow (row) != nullptr;
}

juce::String SolvaranGemPageLogic::trackPath (int row) const
{
    // A Gem was found, so rowAt cannot be null here; the text methods below rely on the same rule.
    if (const auto* gem = gemForRow (row))
        return rowAt (row)->kind == sourceRow ? gem->sourcePath : gem->destinationPath;

    return {};
}

juce::String SolvaranGemPageLogic::summaryText() const
{
    const auto count = (int) gems.size();
    return juce::String (count) + (count == 1 ? " gem from " : " gems from ") + plural (sourceCount, " source", " sources");
}

juce::String SolvaranGemPageLogic::firstLine (int row) const
{
    const auto* gem = gemForRow (row);

    if (gem == nullptr)
        return {};

    if (rowAt (row)->kind == sourceRow)
        return gem->sourceFileName;

    return juce::String::charToString ((juce::juce_wchar) 0x25c6) + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + "  "
         + gem->destinationFileName;
}

juce::String SolvaranGemPageLogic::secondLine (int row) const
{
    const auto* gem = gemForRow (row);

    if (gem == nullptr)
        return {};

    const auto& entry = *rowAt (row);

    if (entry.kind == sourceRow)
        return plural (entry.destinationCount, " saved destination", " saved destinations") + middleDot + gem->sourcePath;

    auto text = gem->transitionSummary;

    // The separator is added when a transition summary precedes the profile id, so a lone id does
    // not start with a dot.
    if (gem->keyProfileId.isNotEmpty())
        text << (text.isNotEmpty() ? middleDot : juce::String()) << gem->keyProfileId;

    return text;
}

juce::String SolvaranGemPageLogic::savedDateText (int row) const
{
    const auto* gem = gemForRow (row);

    // A creation time of zero or less counts as unknown and leaves the cell blank instead of
    // showing a date around 1970.
    if (gem == nullptr || rowAt (row)->kind != destinationRow || gem->createdTimeMs <= 0)
        return {};

    return juce::Time (gem->createdTimeMs).formatted ("%Y-%m-%d");
}

juce::String SolvaranGemPageLogic::tooltip (int row) const
{
    const auto* gem = gemForRow (row);

    if (gem == nullptr)
        return {};

    const auto& entry = *rowAt (row);
    const juce::String playHint = "Double-click to play from this track through the Gems list; drag to send this track to your DAW";

    if (entry.kind == sourceRow)
        return gem->sourcePath + "\n" + plural (entry.destinationCount, " saved destination", " saved destinations") + "\n" + playHint;

    auto text = gem->destinationPath;

    if (gem->transitionSummary.isNotEmpty())
        text << "\n" << gem->transitionSummary;

    text << "\nPersonal rating: " << (gem->rank <= 0 ? juce::String ("Unrated") : plural (gem->rank, " star", " stars"))
         << "\nClick a star to rate this Gem; click the current rating again to clear it."
         << "\nRight-click to manage this directed pair; Mix placement locks both tracks. " << playHint;
    return text;
}

int SolvaranGemPageLogic::findPairRow (const juce::String& sourcePath, const juce::String& destinationPath) const
{
    const auto sourceKey = SolvaranLibrary::pathKey (sourcePath);
    const auto destinationKey = SolvaranLibrary::pathKey (destinationPath);

    for (int row = 0; row < (int) rows.size(); ++row)
        if (isDestinationRow (row))
            if (const auto* gem = gemForRow (row))
                if (SolvaranLibrary::pathKey (gem->sourcePath) == sourceKey && SolvaranLibrary::pathKey (gem->destinationPath) == destinationKey)
                    return row;

    return -1;
}

int SolvaranGemPageLogic::findRowForTrack (const juce::String& path, int direction, int selectedRow) const
{
    const auto key = SolvaranLibrary::pathKey (path);
    const auto holds = [this, &key] (int row)
    {
        const auto rowPath = trackPath (row);
        return rowPath.isNotEmpty() && SolvaranLibrary::pathKey (rowPath) == key;
    };

    // One track can stand on several rows, so the selected row wins over an earlier match. A
    // selectedRow of -1 has an empty path and falls through to the search.
    if (holds (selectedRow))
        return selectedRow;

    const auto count = (int) rows.size();

    for (int i = 0; i < count; ++i)
    {
        // With five rows, a negative direction visits 4, 3, 2, 1, 0.
        const auto row = direction >= 0 ? i : count - 1 - i;

        if (holds (row))
            return row;
    }

    return -1;
}

int SolvaranGemPageLogic::findAdjacentPlayableRow (const juce::String& path, int direction, int row, int selectedRow,
                                                   const std::function<bool (const juce::String&)>& isAvailable) const
{
    if (row < 0)
        row = findRowForTrack (path, direction, selectedRow);

    if (row < 0 || row >= (int) rows.size() || direction == 0)
        return -1;

    // Rejects a row number that has come to hold another track, for instance after the list was
    // rebuilt.
    if (SolvaranLibrary::pathKey (trackPath (row)) != SolvaranLibrary::pathKey (path))
        return -1;

    const auto step = direction > 0 ? 1 : -1;

    // Headings count as playable steps too, so moving down passes from a source to its
    // destinations and then to the next source. The walk stops at either end without wrapping.
    for (auto next = row + step; next >= 0 && next < (int) rows.size(); next += step)
    {
        const auto nextPath = trackPath (next);

        if (nextPath.isNotEmpty() && isAvailable (nextPath))
            return next;
    }

    return -1;
}

int SolvaranGemPageLogic::rankAfterClick (int row, int cellWidth, float x) const
{
    if (! isDestinationRow (row))
        return -1;

    // On a Gem ranked 3, a click that yields 3 returns 0 and clears the rating, while one that
    // yields 4 returns 4.
    const auto star = ratingAtPosition (cellWidth, x);
    return star == gemForRow (row)->rank ? 0 : star;
}

juce::String SolvaranGemPageLogic::clearAllMessage (int count)
{
    return "Permanently remove all " + juce::String (count) + (count == 1 ? " saved Gem" : " saved Gems")
         + " from Solvaran DJ?\n\nAudio files, Library tracks, and Mix tracklists will not be deleted. This cannot be undone.";
}
