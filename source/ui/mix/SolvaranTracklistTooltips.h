#pragma once

#include "ui/mix/SolvaranTracklistEdits.h"

/** The tooltip of a tracklist cell: the track's file, keys, tempo and how it plays in the Mix,
    its segment and roles, the level details in the Track gain column and the incoming
    transition's explanation. GUI-free; message thread. */
juce::String tracklistCellTooltip (SolvaranMixPageLogic& logic, SolvaranTracklistEdits& edits, int row, int column);

/** "Unrated", "1 star", "n stars". */
juce::String ratingText (int rating);
