/*
 * Classifies, collects and encodes paths for drags in both directions. For a drag in,
 * isSupportedAudioFileDrag decides on interest, and DropTarget keeps the hover flag and gathers
 * dropped paths until takePendingFiles empties them. For a drag out, getDragSourceDescription
 * picks the selected rows' paths and hands them to getTrackDragDescription, which chooses by the
 * store's client between a tagged list of references and a plain list of existing files. The path
 * checks go through fileOf, so a relative path is passed over instead of reaching juce::File.
 */
#include "ui/library/SolvaranTrackDragAndDrop.h"

namespace SolvaranTrackDragAndDrop
{
    namespace
    {
        /** A path that may name a file: absolute (juce::File takes nothing else). */
        std::optional<juce::File> fileOf (const juce::String& path)
        {
            if (! juce::File::isAbsolutePath (path))
                return std::nullopt;

            return juce::File (path);
        }
    }

    bool isSupportedAudioFileDrag (const juce::StringArray& paths)
    {
        const auto& extensions = getSupportedAudioFileWildcard();

        for (const auto& path : paths)
            if (const auto file = fileOf (path))
            {
                // A folder is accepted without looking inside it, so the drag may turn out to hold
                // no audio at all.
                if (file->isDirectory())
                    return true;

                if (file->existsAsFile() && extensions.contains (file->getFileExtension(), true))
                    return true;
            }

        return false;
    }

    juce::String fileUri (const juce::String& absolutePath)
    {
        juce::MemoryOutputStream uri;
        uri << "file://";

        // Goes by UTF-8 bytes, not characters, so "é" becomes "%C3%A9".
        for (auto* byte = absolutePath.toRawUTF8(); *byte != 0; ++byte)
        {
            // Without the unsigned cast, a byte above 127 could turn negative where char is signed
            // and print as eight hex digits. The padding below serves the other end: byte 9
            // becomes "%09", not "%9".
            const auto c = (unsigned char) *byte;
            const auto kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';

            if (kept)
                uri.writeByte ((char) c);
            else
                uri << "%" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2);
        }

        return uri.toString();
    }

    juce::var collectDragFilePaths (const juce::StringArray& paths)
    {
        juce::StringArray files;
        // Duplicates are judged as the platform judges file names: where case does not matter,
        // "A.wav" and "a.wav" give one entry.
        const auto ignoreCase = ! juce::File::areFileNamesCaseSensitive();

        for (const auto& path : paths)
            if (const auto file = fileOf (path); file && file->existsAsFile())
                files.addIfNotAlreadyThere (file->getFullPathName(), ignoreCase);

        if (files.isEmpty())
            return {};

        juce::Array<juce::var> list;

        for (const auto& file : files)
            list.add (file);

        return list;
    }

    juce::var getTrackDragDescription (const juce::StringArray& references, const SolvaranAgentTrackStore& store)
    {
        if (store.getClient() == nullptr)
            return collectDragFilePaths (references);

        if (! store.isClientConnected())
            return {};

        // The tag takes the first place, so a list of size 1 means that no reference was known,
        // and the size test below then returns void.
        juce::Array<juce::var> list { juce::var (SolvaranAgentDragStaging::dragDescriptionTag) };

        for (const auto& reference : references)
            if (store.findTrackId (reference).has_value())
                list.add (reference);

        return list.size() > 1 ? juce::var (list) : juce::var();
    }

    juce::var getDragSourceDescription (const std::vector<SolvaranLibrary::Track>& rows,
                                        const std::function<bool (int row)>& isRowSelected,
                                        const SolvaranAgentTrackStore& store)
    {
        juce::StringArray paths;

        for (size_t i = 0; i < rows.size(); ++i)
            if (isRowSelected ((int) i) && ! rows[i].isSharedCollectionTrack() && rows[i].path.isNotEmpty())
                paths.add (rows[i].path);

        return getTrackDragDescription (paths, store);
    }

    //==========================================================================
    bool DropTarget::isInterestedInFileDrag (const juce::StringArray& files) const
    {
        return acceptsDrops && isSupportedAudioFileDrag (files);
    }

    bool DropTarget::fileDragEnter()
    {
        if (! acceptsDrops)
            return false;

        fileDragOver = true;
        return true;
    }

    bool DropTarget::fileDragExit()
    {
        fileDragOver = false;
        return true;
    }

    bool DropTarget::filesDropped (const juce::StringArray& files)
    {
        if (! acceptsDrops)
            return false;

        // A drop ends the hover too, so the hint goes without waiting for a fileDragExit.
        fileDragOver = false;
        pendingDroppedFiles.addArray (files);
        // The comparison is case-sensitive and covers earlier drops still waiting, since they
        // share this list.
        pendingDroppedFiles.removeDuplicates (false);
        return true;
    }

    juce::StringArray DropTarget::takePendingFiles()
    {
        // Returns the list and leaves it empty in one step, so a second call without a new drop
        // returns nothing.
        return std::exchange (pendingDroppedFiles, {});
    }
}
