#pragma once

#include <juce_core/juce_core.h>

#include <utility>

namespace solvaran::test
{
    /** A file stands where a folder stood, for a scope or until free(): a read-only folder does not
        stop root, a file in the way stops every user. The folder and what it held are kept beside
        it ("<name>-kept") and put back by free(). */
    class BlockedFolder
    {
    public:
        explicit BlockedFolder (const juce::File& folderToBlock)
            : folder (folderToBlock), kept (folderToBlock.getSiblingFile (folderToBlock.getFileName() + "-kept"))
        {
            blocked = (! folder.exists() || folder.moveFileTo (kept)) && folder.replaceWithText ("not a folder");
        }

        ~BlockedFolder() { free(); }

        BlockedFolder (const BlockedFolder&) = delete;
        BlockedFolder& operator= (const BlockedFolder&) = delete;

        bool isBlocking() const noexcept { return blocked; }

        void free()
        {
            if (! std::exchange (blocked, false))
                return;

            folder.deleteFile();

            if (kept.exists())
                kept.moveFileTo (folder);
        }

    private:
        juce::File folder, kept;
        bool blocked = false;
    };
}
