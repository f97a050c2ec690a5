/*
 * Reduces track paths and shared-collection references to comparison keys, on which the set
 * lookups and the list edits rest. Keys are not cached between calls; a PathKeySet keeps them for
 * repeated lookups.
 */
#include "model/text/SolvaranLibraryPaths.h"

#include "model/records/SolvaranLibraryTrack.h"
#include "model/text/SolvaranPathKeyCount.h"
#include "model/text/SolvaranUserPath.h"

namespace SolvaranLibrary
{
    namespace
    {
        // One count per thread needs no lock. It is never reset here, so the work of one stretch
        // is the difference between two readings.
        thread_local std::uint64_t pathKeysWorkedOut = 0;
    }

    std::uint64_t pathKeysWorkedOutOnThisThread() noexcept
    {
        return pathKeysWorkedOut;
    }

    juce::String pathKey (const juce::String& pathOrReference)
    {
        // Counted before the early returns, so references and empty texts count too.
        ++pathKeysWorkedOut;

        // This comes before the path is resolved, since a reference would otherwise be treated as
        // a relative file path.
        if (pathOrReference.startsWith (collectionReferencePrefix))
            return pathOrReference;

        if (pathOrReference.isEmpty())
            return {};

        const auto full = resolveUserPath (pathOrReference).getFullPathName();
        return juce::File::areFileNamesCaseSensitive() ? full : full.toLowerCase();
    }

    juce::String Track::referenceKey() const
    {
        if (! isSharedCollectionTrack())
            return path;

        // The length marks where the collection id ends, as the track id follows with no
        // separator: "ab" with "c" gives "2:abc", while "a" with "bc" gives "1:abc".
        return "sdjcollection:1:" + juce::String (collectionId.length()) + ":" + collectionId + collectionTrackId;
    }

    void PathKeySet::add (const juce::String& path)
    {
        keys.insert (pathKey (path).toStdString());
    }

    PathKeySet makePathKeySet (const juce::StringArray& references)
    {
        PathKeySet set;
        for (const auto& reference : references)
            if (reference.isNotEmpty())
                set.add (reference);

        return set;
    }

    bool PathKeySet::contains (const juce::String& path) const
    {
        if (path.isEmpty())
            return false;

        return keys.count (pathKey (path).toStdString()) != 0;
    }
}

bool isSamePathKey (const juce::String& a, const juce::String& b)
{
    return SolvaranLibrary::pathKey (a) == SolvaranLibrary::pathKey (b);
}

bool addUniqueTrackReference (juce::StringArray& list, const juce::String& reference)
{
    if (reference.isEmpty())
        return false;

    for (const auto& entry : list)
        if (isSamePathKey (entry, reference))
            return false;

    // The reference is stored as it was given, not as its key, so the list keeps the original
    // spelling.
    list.add (reference);
    return true;
}

bool removeTrackReference (juce::StringArray& list, const juce::String& reference)
{
    if (reference.isEmpty())
        return false;

    const auto key = SolvaranLibrary::pathKey (reference);
    bool removed = false;

    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (int i = list.size(); --i >= 0;)
        if (SolvaranLibrary::pathKey (list[i]) == key)
        {
            list.remove (i);
            removed = true;
        }

    return removed;
}

bool isSamePathPair (const std::pair<juce::String, juce::String>& pair,
                     const juce::String& source, const juce::String& destination)
{
    return isSamePathKey (pair.first, source) && isSamePathKey (pair.second, destination);
}
