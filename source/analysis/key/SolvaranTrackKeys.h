#pragma once

#include "model/records/SolvaranLibraryTrack.h"

/*
    Keys of library tracks as the Mix planner and its alternatives use them. They read only the
    track and build their template sets per call; any thread.
*/

/** The whole-track key under the track's key model. Models 0 and 1: the root value with the mode
    of the mode name, else the parsed key text. Model 2: decided again from the whole-track
    evidence under the active profile; no key without complete evidence. */
Kv7Key effectiveTrackKey (const SolvaranLibrary::Track& track);

/** The incoming key of a transition under a key matching scope: split-track (0) the start-key
    text, else the root value with the mode name, else the key text; whole-track (1) the effective
    key; any other scope no key. */
Kv7Key scopeStartKey (const SolvaranLibrary::Track& track, int scope);

/** The outgoing key: split-track the end-key text, else the split-track start key; whole-track
    the effective key; any other scope no key. */
Kv7Key scopeEndKey (const SolvaranLibrary::Track& track, int scope);
