#pragma once

#include "library/database/SolvaranLibraryResults.h"
#include "library/database/SolvaranLibrarySchema.h"

#include <memory>
#include <vector>

namespace SolvaranLibrary
{
    /** Where a write goes: the library file, in a connection and transaction of the write's own
        (committed by the write), or the connection of a write transaction the caller holds open
        (joined: the caller commits or rolls back, so several writes land together or not at all). */
    class WriteTarget
    {
    public:
        /** The file (empty: the default library). */
        static WriteTarget file (const juce::File& file) { return { resolveDatabaseFile (file), nullptr }; }
        /** The caller's connection inside its open write transaction; it must outlive the write. */
        static WriteTarget within (PluginSQLiteDatabase& connection) { return { {}, &connection }; }

        juce::File databaseFile;               // empty when joined
        PluginSQLiteDatabase* joined = nullptr;

    private:
        WriteTarget (const juce::File& file, PluginSQLiteDatabase* connection) : databaseFile (file), joined (connection) {}
    };

    /**
        One batch write of the library: a fresh connection, its write transaction, and the prepared
        statements of the batch, destroyed in that safe order (statements, then the transaction,
        which rolls back unless committed, then the connection).

        Construct it, test isActive(), prepare the statements, then run() the items. Used on the
        caller's thread only.

        A batch may also join a write transaction its caller holds (WriteTarget::within): it then
        owns neither connection nor transaction, its commit only records the count, and a failure
        or cancel is the caller's to roll back.
    */
    class WriteBatch
    {
    public:
        /** Opens the file (creating it), ensures the schema and begins the transaction; on failure
            isActive() is false and the error says why. */
        WriteBatch (const juce::File& databaseFile, juce::String& error);

        /** As above for a file target; a joined target's connection must outlive the batch. */
        WriteBatch (const WriteTarget& target, juce::String& error);

        bool isActive() const noexcept { return transaction == nullptr || transaction->isActive(); }

        PluginSQLiteDatabase& database() noexcept { return db; }

        /** A statement owned by the batch; null with the error filled when it cannot be prepared. */
        PluginSQLiteStatement* prepare (const juce::String& sql, juce::String& error);

        /** Writes items 0..n-1: asks the cancel predicate before each item and once more before the
            commit, reports (i + 1, n) after each. A failing item or commit leaves its message in the
            result; a cancel sets `canceled` and clears the error; both roll back. On success `count`
            is n. Returns whether the batch was committed. */
        bool run (MutationResult& result, int itemCount, const Operation& operation,
                  const std::function<bool (int index, juce::String& error)>& writeItem);

        /** Commits (a joined batch leaves that to its caller); on success `count` becomes the
            given count. */
        bool commit (MutationResult& result, int count);

    private:
        PluginSQLiteDatabase ownConnection;
        PluginSQLiteDatabase& db;
        std::unique_ptr<Transaction> transaction;   // null when joined
        std::vector<std::unique_ptr<PluginSQLiteStatement>> statements;
    };

    /** Marks the result cancelled: `canceled` set, error cleared. */
    inline void setCancelled (MutationResult& result)
    {
        result.canceled = true;
        result.error.clear();
    }

    /** The opening of a batch of n items: reports (0, n) and asks the cancel predicate. False when
        the call ends here: cancelled (marked in the result) or nothing to write. */
    inline bool startBatch (MutationResult& result, int itemCount, const Operation& operation)
    {
        operation.report (0, itemCount);

        if (operation.cancelled())
        {
            setCancelled (result);
            return false;
        }

        return itemCount > 0;
    }
}
