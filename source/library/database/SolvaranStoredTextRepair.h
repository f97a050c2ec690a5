#pragma once

#include "library/database/SolvaranWriteBatch.h"

/**
    Text stored half by half, brought to its proper form when a program opens the library.

    Imports of earlier versions stored a character beyond U+FFFF (an emoji in a file or folder
    name, a tag) as its two UTF-16 surrogate halves, each encoded on its own in three bytes. Every
    reader repairs such text as it reads it (PluginSQLiteStatement::columnText), but statements
    compare the stored bytes: a look-up by path, the rating join, a search and a removal did not
    find the text the window showed, and a rescan or a rating set in the window added a second row
    under the proper spelling. So the stored text itself is repaired, once, to exactly what the
    readers already show: Mix documents and other files that kept a path as it was shown keep
    finding their track.

    Two rows that become one by the repair (the same path, rating reference, Gem, group name, ...)
    are merged. The row already spelled properly stays: this program writes no other spelling, so
    that row is the later one. The repaired row gives it what it lacks (a group membership, a
    rating, the earlier paths of its portable identifier, the tracks of a group of the same name);
    its key results are dropped with it, so a track's key rows stay those of one analysis.

    Runs on the caller's thread. A file target takes a connection and write transaction of its own
    and leaves a missing file missing; a joined target runs inside the caller's transaction, which
    commits it with its own rows. Only texts holding an encoded half are touched; `count` is the
    number of rows rewritten or merged away.
*/
namespace SolvaranLibrary
{
    MutationResult repairSplitSurrogateTexts (const WriteTarget& target);
}
