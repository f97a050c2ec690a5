#pragma once

#include "ui/shared/SolvaranRatingGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Personal ratings as five stars, and the Finder tag colours of the tables. */

/** "5 stars" to "1 star" (ids firstId + 5 down to firstId + 1), a separator, then "Unrated"
    (firstId); the current rating's item is ticked, "Unrated" for 0 or less. */
void addRatingMenuItems (juce::PopupMenu& menu, int firstId, int currentRating);

/** Five stars centred vertically in the area: the first `rating` filled, the rest outlined. */
void paintRatingStars (juce::Graphics& g, juce::Rectangle<int> area, int rating, juce::Colour filled, juce::Colour empty);

/** "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange" for 1 to 7; empty otherwise. */
juce::String finderTagColourName (int index);

/** The tag colour for 1 to 7; transparent black otherwise. */
juce::Colour finderTagColour (int index);
