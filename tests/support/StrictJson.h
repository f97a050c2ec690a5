#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace solvaran::test
{
    /** Why the bytes are not one JSON text as RFC 8259 has it, or empty when they are (white space
        may follow). RapidJSON reads strictly: it refuses what the framework's lenient reader
        takes, such as "\\a", a raw control character, an escaped surrogate without its partner or
        bytes that are not UTF-8. */
    std::string strictJsonProblem (const void* data, size_t size);
    std::string strictJsonProblem (const juce::String& text);
    std::string strictJsonProblem (const juce::MemoryBlock& bytes);
}
