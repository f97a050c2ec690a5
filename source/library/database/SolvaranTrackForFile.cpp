/*
 * Fills a Track record from a file's path and disk facts, without touching the database.
 */
#include "library/database/SolvaranTrackForFile.h"

#include "library/database/SolvaranLibrarySchema.h"

SolvaranLibrary::Track makeTrackForFile (const juce::File& file, const juce::String& status)
{
    SolvaranLibrary::Track track;
    track.portableId = SolvaranLibrary::newPortableId();
    track.path = file.getFullPathName();
    track.fileName = file.getFileName();
    track.parentPath = file.getParentDirectory().getFullPathName();
    track.extension = file.getFileExtension().toLowerCase();
    track.fileSize = file.getSize();
    // Integer division drops the milliseconds: 1234567 becomes 1234000, so a time compared with it
    // needs the same rounding.
    track.modifiedTimeMs = file.getLastModificationTime().toMilliseconds() / 1000 * 1000; // whole seconds
    track.status = status;
    return track;
}
