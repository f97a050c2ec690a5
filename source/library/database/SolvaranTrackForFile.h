#pragma once

#include "model/records/SolvaranLibraryTrack.h"

/** A new library track for an audio file: a fresh portable id, the full path, file name, folder,
    lower-case extension with its dot, size and modification time in whole seconds (both 0 when the
    file cannot be examined), the given status, and every other field at its default (no hash, no
    key, no tempo). Reads only the file's facts. */
SolvaranLibrary::Track makeTrackForFile (const juce::File& file, const juce::String& status);
