#pragma once

#include "analysis/detect/SolvaranDetector.h"
#include "fixtures/SelfTestMedia.h"
#include "model/records/SolvaranLibraryQuery.h"
#include "selftest/SolvaranSelfTestMedia.h"

#include <zov_common/zov_common.h>

/*
    Small helpers shared by the library and scanner self-tests: working-folder files, placeholder
    files, the media names of the fixture list, the scanner's analysis defaults,
    the default listing of a test database.
*/
namespace solvaran::selftest
{
    /** The media list's path as the tests name it in their messages. */
    inline const juce::String mediaList { solvaran::fixtures::selfTestMediaListPath };

    /** A file or folder of the working folder the self-tests run in. */
    inline juce::File workingFile (const juce::String& name)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (name);
    }

    /** The media list's media (its property names, relative to the media folder) as full paths
        in the media folder, in document order. */
    inline juce::StringArray mediaNames (const juce::var& fixture)
    {
        juce::StringArray names;

        if (auto* media = fixture.getDynamicObject())
            for (const auto& medium : media->getProperties())
                names.add (mediaFolder().getChildFile (medium.name.toString()).getFullPathName());

        return names;
    }

    /** The detector options of a scan given no analysis option. */
    inline SolvaranDetector::Options analysisDefaults()
    {
        return parseAnalysisOptions (juce::ArgumentList ("", juce::StringArray()), {});
    }

    /** A listing of the database with every other field at its default. */
    inline SolvaranLibrary::Query queryOf (const juce::File& database)
    {
        SolvaranLibrary::Query query;
        query.databasePath = database.getFullPathName();
        return query;
    }

    /** A listing succeeded: not cancelled and no error. */
    inline bool succeeded (const SolvaranLibrary::QueryResult& listing)
    {
        return ! listing.cancelled && listing.error.isEmpty();
    }

    /** A placeholder "audio" file: the text as 8-bit text without byte-order mark, CR LF line ends. */
    inline bool writePlaceholder (const juce::File& file, const juce::String& text)
    {
        return file.replaceWithText (text, false, false, "\r\n");
    }
}
