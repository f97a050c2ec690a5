#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "model/records/SolvaranLibraryQuery.h"

#include <memory>

/** An operation that cancels itself once its first item is done: the cancel check answers the
    flag, and the progress callback sets it when the number done is exactly 1. The flag is shared
    so the caller can see whether the cancel happened. */
SolvaranLibrary::Operation makeCancelAfterFirstItem (std::shared_ptr<bool> cancelFlag);

/** A stored-looking track of a real file (its facts and content hash read from the file), status
    "ok", with the group, key and keycode given and 128 BPM. */
SolvaranLibrary::Track makeAnalysedTestTrack (const juce::File& file, const juce::String& groupId, const juce::String& key,
                                              const juce::String& keycode);

/** A Gem between the two tracks' paths and file names with the rank; every other text empty. */
SolvaranLibrary::SavedGem makeTestGem (const SolvaranLibrary::Track& from, const SolvaranLibrary::Track& to, int rank);

/** Points the track at the file: path, file name, parent folder and extension (with its dot). */
void setTrackFile (SolvaranLibrary::Track& track, const juce::File& file);

/** Key evidence that counts as complete: the "unit-test" algorithm over one octave of twelve
    440 Hz bins, both halves even (1/12 each) over the given seconds. */
void setCompleteTestKeyEvidence (SolvaranKeyAnalysis& evidence, double analyzedSeconds);
