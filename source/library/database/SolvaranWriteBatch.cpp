/*
 * Carries out a batch of writes as one unit of work. The constructor picks the connection,
 * prepare() adds statements to it, and run() feeds the items through a callback and ends in
 * commit(). When run() returns false the work is still uncommitted, so the batch's own transaction
 * or the joined caller can undo it.
 */
#include "library/database/SolvaranWriteBatch.h"

namespace SolvaranLibrary
{
    WriteBatch::WriteBatch (const juce::File& databaseFile, juce::String& error)
        : WriteBatch (WriteTarget::file (databaseFile), error)
    {
    }

    WriteBatch::WriteBatch (const WriteTarget& target, juce::String& error)
        : db (target.joined != nullptr ? *target.joined : ownConnection)
    {
        // When joined, the transaction stays null: isActive() counts that as active and commit()
        // skips the database.
        if (target.joined == nullptr)
            transaction = std::make_unique<Transaction> (ownConnection, target.databaseFile, error);
    }

    PluginSQLiteStatement* WriteBatch::prepare (const juce::String& sql, juce::String& error)
    {
        auto statement = std::make_unique<PluginSQLiteStatement> (db, sql, error);

        if (statement->statement == nullptr)
            return nullptr;

        // Each statement is a separate heap object, so pointers returned earlier stay valid when
        // the vector grows.
        statements.push_back (std::move (statement));
        return statements.back().get();
    }

    bool WriteBatch::run (MutationResult& result, int itemCount, const Operation& operation,
                          const std::function<bool (int, juce::String&)>& writeItem)
    {
        for (int i = 0; i < itemCount; ++i)
        {
            if (operation.cancelled())
            {
                setCancelled (result);
                return false;
            }

            if (! writeItem (i, result.error))
                return false;

            operation.report (i + 1, itemCount);
        }

        if (operation.cancelled())
        {
            setCancelled (result);
            return false;
        }

        return commit (result, itemCount);
    }

    bool WriteBatch::commit (MutationResult& result, int count)
    {
        if (transaction != nullptr && ! transaction->commit (result.error))
            return false;

        result.count = count;
        return true;
    }
}
