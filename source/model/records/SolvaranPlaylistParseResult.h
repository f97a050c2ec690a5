#pragma once

#include <zov_common/zov_common.h>

/** What a playlist yielded: the library's playlist reader fills it, a new Mix can be made from it. */
struct PlaylistParseResult
{
    juce::String title;        ///< the file name without extension, or the last non-empty "#PLAYLIST:" value
    juce::StringArray paths;   ///< full paths of the accepted files, in playlist order, each once
    juce::StringArray problems; ///< "Line <n>: <problem> - <trimmed line>" per refused reference, in line order
    juce::String error;        ///< why the whole playlist was refused or yielded nothing; empty otherwise
};
