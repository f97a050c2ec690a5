#pragma once

#include <zov_common/zov_common.h>

/**
    Small display texts and checks that many subsystems share. All are pure functions of their
    arguments and safe on every thread. Numbers are written with a point as decimal separator,
    whatever locale the process runs in.
*/

/** A message of three or more parts joined by " | " with its first and last parts alone:
    "Dead end: why | what was kept | what to do" keeps why and what to do. Other texts as they are. */
juce::String firstAndLastParts (const juce::String& text);

/** "Unrated" for 0 or less, "1 star", otherwise "<n> stars" (no upper clamp). */
juce::String formatRatingText (int rating);

/** A tempo with exactly one decimal ("128.0"), or "-" when the value is not positive. */
juce::String formatBpmText (double bpm);

/** A tempo with up to three decimals and no trailing zeros ("124", "124.5"); empty when not positive. */
juce::String formatCompactBpm (double bpm);

/** "+1.5 dB", "-3.0 dB", "0.0 dB": a plus sign only for positive values. */
juce::String formatSignedDecibels (double value, int decimals);

/** A number in fixed-point notation with the given decimals, independent of the locale. */
juce::String formatFixed (double value, int decimals);

/** True only for the scan queue's own "Queued" and "Analyzing" states (case-sensitive). */
bool isPendingScanStatus (const juce::String& status);

/** "sdj-shared-group:<collection id>:<group id>", nothing escaped. */
juce::String makeSharedGroupId (const juce::String& collectionId, const juce::String& groupId);

/** 32 hexadecimal digits, or a 36-character dashed form with dashes at 8, 13, 18 and 23. */
bool isValidIdentifier (const juce::String& text);

/** At most 2048 characters, no blank, tab, CR or LF, and an http:// or https:// prefix (any case). */
bool isValidHttpUrl (const juce::String& text);

/** True for a character that breaks or hides a line when shown: C0 and C1 controls (tab, CR,
    LF, vertical tab, form feed, next line U+0085 among them), DEL, and the Unicode line and
    paragraph separators U+2028 and U+2029. */
bool isLineBreakOrControl (juce::juce_wchar c);

/** True for a character that is drawn as nothing and takes no room: the zero-width space,
    joiners and word joiner, the byte-order mark U+FEFF, variation selectors and the tag characters
    of a region's flag. They only steer how the characters around them are drawn. */
bool isInvisibleFormatCharacter (juce::juce_wchar c) noexcept;

/** The text with every character of isLineBreakOrControl replaced by one blank each, so that it
    shows, and is written into a line-based file, as one line. */
juce::String withBlanksForLineBreaks (const juce::String& text);
