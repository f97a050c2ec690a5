#pragma once

#include <zov_common/zov_common.h>

#include <string>
#include <unordered_set>

/**
    How the library names and compares track files: path keys, the shared-collection reference
    prefix. Pure functions, safe on every thread.
*/
namespace SolvaranLibrary
{
    /** References of shared-collection tracks start with this text and are compared unchanged. */
    constexpr const char* collectionReferencePrefix = "sdjcollection:";

    /** The comparison key of a track path or reference: a shared-collection reference unchanged;
        a file path made absolute and lower-cased only where file names ignore case. */
    juce::String pathKey (const juce::String& pathOrReference);

    /** Path keys of one listing or planner run as UTF-8, so that each lookup costs one hash. */
    struct PathKeySet
    {
        std::unordered_set<std::string> keys;

        /** Adds the path's key. */
        void add (const juce::String& path);

        /** False for an empty path; otherwise whether the path's key is in the set. */
        bool contains (const juce::String& path) const;
    };

    /** The path keys of the non-empty references. */
    PathKeySet makePathKeySet (const juce::StringArray& references);
}

/** Whether two paths or references name the same track. */
bool isSamePathKey (const juce::String& a, const juce::String& b);

/** Appends a non-empty reference unless an entry already names the same track; true when added. */
bool addUniqueTrackReference (juce::StringArray& list, const juce::String& reference);

/** Removes every entry naming the same track as a non-empty reference; true when any was removed. */
bool removeTrackReference (juce::StringArray& list, const juce::String& reference);

/** Whether the pair (source, destination) names the given source and destination; the
    destinations are compared only when the sources match. */
bool isSamePathPair (const std::pair<juce::String, juce::String>& pair,
                     const juce::String& source, const juce::String& destination);
