#pragma once

#include <zov_common/zov_common.h>

#include <string>
#include <unordered_set>

/*
    Name rules shared by the readers of the library's exchange files. Pure; any thread.
*/
namespace SolvaranLibrary
{
    /** A set of names compared ignoring case, one hash lookup per name, so that files with very
        many groups cannot make a reader quadratic. */
    class CaseInsensitiveNames
    {
    public:
        /** Adds the name; false when a name equal ignoring case is already there. */
        bool add (const juce::String& name) { return names.insert (name.toLowerCase().toStdString()).second; }

    private:
        std::unordered_set<std::string> names;
    };

    /** "All Groups" and "Ungrouped", ignoring case: the names of the two group selectors. */
    bool isReservedGroupName (const juce::String& name);
}
