/*
 * Supplies the default transition preset's id and name, brings Mix names into their stored form,
 * and compares sharing details by value, so that two of them are equal only when all texts,
 * overrides and publication fields match.
 */
#include "model/mix/SolvaranMixDocument.h"

#include "model/mix/SolvaranTransitionPreset.h"
#include "model/text/SolvaranModelText.h"

juce::String SolvaranMixDocument::Settings::defaultTransitionPresetId()
{
    return "factory/" + SolvaranTransitionPreset::factoryId (0);
}

juce::String SolvaranMixDocument::Settings::defaultTransitionPresetName()
{
    return SolvaranTransitionPreset::factoryName (0);
}

juce::String SolvaranMixDocument::oneLineName (const juce::String& name)
{
    // The cut can leave a blank at the end, hence the second trim: if only the 120th character is
    // a blank, 119 characters are kept.
    return withBlanksForLineBreaks (name).trim().substring (0, maximumNameLength).trimEnd();
}

bool operator== (const SolvaranMixDocument::TrackDisplayOverride& a, const SolvaranMixDocument::TrackDisplayOverride& b)
{
    return a.artist == b.artist && a.title == b.title;
}

bool operator== (const SolvaranMixDocument::Publication& a, const SolvaranMixDocument::Publication& b)
{
    return a.id == b.id && a.url == b.url && a.serviceUrl == b.serviceUrl && a.contentHash == b.contentHash
        && a.pendingContentHash == b.pendingContentHash && a.pending == b.pending;
}

bool operator== (const SolvaranMixDocument::Sharing& a, const SolvaranMixDocument::Sharing& b)
{
    // The maps are ordered by key, so pairwise comparison ignores insertion order.
    return a.title == b.title && a.byline == b.byline && a.recordingUrl == b.recordingUrl
        && a.trackDisplayOverrides == b.trackDisplayOverrides && a.publication == b.publication;
}
