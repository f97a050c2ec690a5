/*
 * Lists the library's groups, assigns tracks to them and rewrites the group list as a whole.
 * Listing and writing meet in ensureNamedGroups, which reads the current groups, appends the names
 * it does not find and hands the complete list to replaceGroups. That function validates first,
 * then parks the old names, upserts the rows and prunes what is not in the list, and this order
 * matters. Membership is written separately, after a check that the group exists. The writing
 * calls take either a file or a WriteTarget, and the file forms only wrap the path.
 */
#include "library/stores/SolvaranLibraryGroups.h"

#include "library/database/SolvaranListingSideLoads.h"
#include "library/database/SolvaranWriteBatch.h"
#include "model/records/SolvaranLibraryTrack.h"

#include <set>
#include <sqlite3.h>

namespace
{
    const char* const missingGroupMessage = "The selected library group no longer exists";
    const char* const missingIdMessage = "Library groups must have a stable identifier";
    const char* const reservedNameMessage = "Library group names cannot be empty, All Groups, or Ungrouped";
    const char* const duplicateIdMessage = "Library groups contain a duplicate identifier";
    const char* const duplicateNameMessage = "Library group names must be unique";

    /** The first rule the list breaks, or empty. */
    juce::String validateGroups (const std::vector<SolvaranLibrary::Group>& groups)
    {
        // Holds the trimmed values seen so far, since replaceGroups also stores ids and names
        // trimmed; " House" and "House" therefore count as one name.
        juce::StringArray ids, names;

        for (const auto& group : groups)
        {
            const auto id = group.id.trim(), name = group.name.trim();

            // The ungrouped key is refused as an id because setGroupMembership reads it as "no
            // group", so tracks could not be assigned to such a group.
            if (id.isEmpty() || id == SolvaranLibrary::ungroupedGroupKey)
                return missingIdMessage;

            if (name.isEmpty() || name.equalsIgnoreCase ("All Groups") || name.equalsIgnoreCase ("Ungrouped"))
                return reservedNameMessage;

            if (ids.contains (id))
                return duplicateIdMessage;

            // Names are compared without regard to case, unlike ids: "House" and "house" clash,
            // while the ids "a1" and "A1" may stand side by side.
            if (names.contains (name, true))
                return duplicateNameMessage;

            ids.add (id);
            names.add (name);
        }

        return {};
    }
}

namespace SolvaranLibrary
{
    GroupListing listGroups (const juce::File& databaseFile)
    {
        GroupListing listing;
        listing.databaseFile = resolveDatabaseFile (databaseFile);

        PluginSQLiteDatabase db;

        if (openForReading (db, listing.databaseFile, listing.error) != ReadableDatabase::open)
            return listing;

        readGroups (db, listing);
        return listing;
    }

    void readGroups (PluginSQLiteDatabase& db, GroupListing& listing)
    {
        // The left join keeps groups without tracks, and counting m.path rather than rows gives
        // them 0 instead of 1. Groups that share a sort order are listed by name, ignoring ASCII
        // case.
        PluginSQLiteStatement statement (db, "select g.id,g.name,g.sort_order,count(m.path) from library_groups g "
                                             "left join track_group_membership m on m.group_id=g.id "
                                             "group by g.id,g.name,g.sort_order order by g.sort_order,g.name collate nocase",
                                         listing.error);

        if (statement.statement == nullptr)
            return;

        int step = SQLITE_ROW;

        while ((step = statement.step()) == SQLITE_ROW)
            listing.groups.push_back (readGroupColumns (statement));

        // A read that broke off must not look like a shorter library, so the partial list is
        // cleared and the count is left unset.
        if (step != SQLITE_DONE)
        {
            listing.error = db.lastError();
            listing.groups.clear();
            return;
        }

        listing.count = (int) listing.groups.size();
    }

    MutationResult setGroupMembership (const juce::File& databaseFile, const juce::StringArray& paths,
                                       const juce::String& groupId, const Operation& operation)
    {
        return setGroupMembership (WriteTarget::file (databaseFile), paths, groupId, operation);
    }

    MutationResult setGroupMembership (const WriteTarget& writeTarget, const juce::StringArray& paths,
                                       const juce::String& groupId, const Operation& operation)
    {
        MutationResult result;
        result.databaseFile = writeTarget.databaseFile;

        juce::StringArray distinct;

        // Empty paths are dropped and repeats count once, so the total is the number of distinct
        // paths. Where file names ignore case, "A.wav" and "a.wav" are the same path.
        for (const auto& path : paths)
            if (path.isNotEmpty())
                distinct.addIfNotAlreadyThere (path, ! juce::File::areFileNamesCaseSensitive());

        const auto total = distinct.size();
        if (! startBatch (result, total, operation))
            return result;

        // From here on an empty target means "take the tracks out of their group"; an empty
        // groupId has the same effect as the ungrouped key.
        const auto target = groupId == ungroupedGroupKey ? juce::String() : groupId;
        WriteBatch batch (writeTarget, result.error);

        if (! batch.isActive())
            return result;

        // Looked up through the batch's own connection, so a group added earlier in a joined
        // transaction is found.
        if (target.isNotEmpty())
        {
            PluginSQLiteStatement known (batch.database(), "select 1 from library_groups where id=?", result.error);

            if (known.statement == nullptr || ! known.bindText (1, target, result.error))
                return result;

            const auto step = known.step();

            if (step != SQLITE_ROW)
            {
                // SQLITE_DONE means the query worked and found no such group; any other result is
                // a database error and is reported as one.
                result.error = step == SQLITE_DONE ? juce::String (missingGroupMessage) : batch.database().lastError();
                return result;
            }
        }

        auto* remove = batch.prepare ("delete from track_group_membership where path=?", result.error);
        // The conflict on path means a track has at most one membership row: assigning it to
        // another group moves it there.
        auto* upsert = remove == nullptr ? nullptr
                     : batch.prepare ("insert into track_group_membership (path,group_id) values (?,?) "
                                      "on conflict(path) do update set group_id=excluded.group_id", result.error);

        if (upsert == nullptr)
            return result;

        batch.run (result, total, operation, [&] (int i, juce::String& error)
        {
            const bool ok = target.isNotEmpty()
                ? upsert->bindText (1, distinct[i], error) && upsert->bindText (2, target, error) && upsert->execute (error)
                : remove->bindText (1, distinct[i], error) && remove->execute (error);

            // Only one of the two ran, but resetting both spares a second branch and leaves either
            // ready to be bound for the next path, also after a failure.
            upsert->reset();
            remove->reset();
            return ok;
        });

        return result;
    }

    MutationResult replaceGroups (const juce::File& databaseFile, const std::vector<Group>& groups)
    {
        return replaceGroups (WriteTarget::file (databaseFile), groups);
    }

    MutationResult replaceGroups (const WriteTarget& target, const std::vector<Group>& groups)
    {
        MutationResult result;
        result.databaseFile = target.databaseFile;
        // Checked before the batch is opened, so a refused list touches no row.
        result.error = validateGroups (groups);

        if (result.error.isNotEmpty())
            return result;

        WriteBatch batch (target, result.error);

        if (! batch.isActive())
            return result;

        // Every stored name first becomes a unique name no user name can equal, so that the rows
        // below can hand names between groups without meeting the unique constraint on `name`.
        auto* park = batch.prepare ("update library_groups set name=? || id", result.error);

        // The parked name ends in the row's id, which keeps the parked names distinct from one
        // another. Without this step, swapping "House" and "Techno" would fail at the first
        // upsert, as the other row would still hold that name.
        if (park == nullptr || ! park->bindText (1, "__zov_group_" + newPortableId() + "_", result.error)
            || ! park->execute (result.error))
            return result;

        auto* upsert = batch.prepare ("insert into library_groups (id,name,sort_order) values (?,?,?) "
                                      "on conflict(id) do update set name=excluded.name,sort_order=excluded.sort_order",
                                      result.error);

        if (upsert == nullptr)
            return result;

        // The position in the list becomes the stored sort order; the sortOrder carried by each
        // Group is not used.
        for (size_t i = 0; i < groups.size(); ++i)
        {
            const bool ok = upsert->bindText (1, groups[i].id.trim(), result.error)
                         && upsert->bindText (2, groups[i].name.trim(), result.error)
                         && upsert->bindInt (3, (int) i, result.error)
                         && upsert->execute (result.error);
            upsert->reset();

            if (! ok)
                return result;
        }

        juce::String sql = "delete from library_groups";

        // One placeholder per group: three groups give "(?,?,?)". For an empty list the condition
        // is left out and every group is deleted.
        if (! groups.empty())
            sql << " where id not in (?" << juce::String::repeatedString (",?", (int) groups.size() - 1) << ")";

        auto* prune = batch.prepare (sql, result.error);

        if (prune == nullptr)
            return result;

        // SQLite numbers parameters from 1, hence the offset. The ids are trimmed exactly as in
        // the upsert; otherwise a row just written could be pruned.
        for (size_t i = 0; i < groups.size(); ++i)
            if (! prune->bindText ((int) i + 1, groups[i].id.trim(), result.error))
                return result;

        // Has to follow the upserts and belong to the same batch, because rows not in the list
        // still carry their parked names until they are deleted here.
        if (! prune->execute (result.error))
            return result;

        // Reached only when every step above succeeded; each earlier return leaves without
        // committing.
        batch.commit (result, (int) groups.size());
        return result;
    }

    bool ensureNamedGroups (const juce::File& databaseFile, const juce::StringArray& names,
                            std::vector<Group>& groups, juce::String& error)
    {
        return ensureNamedGroups (WriteTarget::file (databaseFile), names, groups, error);
    }

    bool ensureNamedGroups (const WriteTarget& target, const juce::StringArray& names,
                            std::vector<Group>& groups, juce::String& error)
    {
        GroupListing listing;

        // With a joined transaction the groups are read through its connection, which sees the
        // caller's uncommitted changes; a separate connection would miss them.
        if (target.joined != nullptr)
            readGroups (*target.joined, listing);
        else
            listing = listGroups (target.databaseFile);

        if (listing.error.isNotEmpty())
        {
            error = listing.error;
            return false;
        }

        groups = listing.groups;
        bool added = false;

        // The search covers groups added by earlier rounds too, so "Warm up" and "warm up" in one
        // call create a single group.
        for (const auto& name : names)
        {
            const bool known = std::any_of (groups.begin(), groups.end(),
                                            [&name] (const Group& g) { return g.name.equalsIgnoreCase (name); });

            if (known)
                continue;

            Group group;
            group.id = newPortableId();
            group.name = name;
            // Places the new group after the existing ones. It matches what replaceGroups stores:
            // with stored orders 0 and 5 the new group gets 2, and the rewrite numbers the three
            // 0, 1 and 2.
            group.sortOrder = (int) groups.size();
            groups.push_back (group);
            added = true;
        }

        // When every name is already known nothing is written, but the caller still receives the
        // current groups.
        if (! added)
            return true;

        // The existing groups must be passed along with the new ones, since replaceGroups deletes
        // every group that is not in its list. A reserved name such as "Ungrouped" makes the whole
        // call fail here.
        const auto written = replaceGroups (target, groups);

        if (written.error.isNotEmpty())
        {
            error = written.error;
            return false;
        }

        return true;
    }
}
