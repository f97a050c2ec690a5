#pragma once

#include <zov_common/zov_common.h>

/**
    The JSON files the system stores and exchanges: Mix documents, catalogs, presets, share files
    and the library's exchange files. Each is one object carrying a "format" tag and an integer
    "version", written on a single line ending in CR LF.

    Writing never leaves a partly written target: the text goes to a hidden temporary file in the
    target's folder, is flushed to disk, and is then renamed over the target in one step, so a
    failure or a kill at any moment leaves either the old file whole or the new one whole.

    Every function is stateless and runs on the caller's thread; two writers of the same target at
    once are not guarded against (each caller owns its files).
*/

/** Parses a JSON text whose top level is an object or an array; an empty text gives an empty value
    (neither object nor array). The common module's one door for outside JSON (parseOutsideJson):
    fails with the parser's message, or, before parsing, for nesting, digit runs or member counts
    beyond its bounds. */
juce::Result parseJsonText (const juce::String& text, juce::var& value);

/** The value on one line (one space after every colon and comma) as the framework writes numbers,
    without a line end: the form of the command-line modes' one-line reports. */
juce::String oneLineJson (const juce::var& value);

/** The value on one line (one space after every colon and comma, numbers with at most 15 decimal
    places) followed by CR LF: the exact text of a stored JSON file. */
juce::String jsonFileText (const juce::var& value);

/** Replaces the target's content with the bytes through the common module's PluginFileReplacement:
    a temporary file in the target's folder, flushed to disk and then renamed over the target. The
    folder must exist; a target that is not a regular file is refused. On failure returns false,
    the target keeps its previous content and the temporary file is removed. */
bool replaceFileContent (const juce::File& target, const void* data, size_t size);

/** replaceFileContent() with the text as UTF-8 without a byte-order mark, line ends unchanged. */
bool replaceFileWithText (const juce::File& target, const juce::String& text);

/** replaceFileWithText() for a file the user chose to export to: the missing folders of the target
    are created first (the documents folder a save dialog proposes may not exist yet). Fails with
    the reason only, such as "Permission denied", for the caller to name the file. */
juce::Result exportFileWithText (const juce::File& target, const juce::String& text);

/** Reads a stored document from its text (callers load the whole file first; a missing file is an
    empty text). Checks that it is an object whose "format" equals `format` exactly and whose
    "version" (converted to an integer, missing: 0) equals `version`. The messages:
    "<description> could not be parsed: <parser message>", "<description> has an unsupported
    format", "<description> version <n> is not supported". `value` keeps the parsed document. */
juce::Result readVersionedJsonFile (const juce::String& text, const juce::String& description,
                                    const juce::String& format, int version, juce::var& value);

/** Writes the value as a stored JSON file, creating the target's folder chain first. Fails with
    "Could not create <parent folder>" or "Could not write <target> (<the system's reason>)"; the
    target then keeps its previous content. */
juce::Result writeJsonFile (const juce::File& target, const juce::var& value);

//==============================================================================
// Tolerant readers for optional members: a missing member and a JSON null both give the default;
// a number written as text converts; a fraction read as an integer is truncated. None reports an
// error; validation is the caller's.

/** Whether the object has the member with a value other than null. */
bool hasJsonValue (const juce::var& object, const juce::Identifier& member);

int readIntPropertyFromJson (const juce::var& object, const juce::Identifier& member, int defaultValue);
juce::int64 readInt64PropertyFromJson (const juce::var& object, const juce::Identifier& member);
double readDoublePropertyFromJson (const juce::var& object, const juce::Identifier& member);
