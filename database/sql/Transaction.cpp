/*
 * Ties a BEGIN IMMEDIATE to this object's lifetime. begun and ended track whether the transaction
 * is still ours, and each end path checks the connection's own transaction state before it sends a
 * commit or a rollback.
 */
#include "Transaction.h"

namespace sql
{

Transaction::Transaction (Database& db)
    : database (db),
      begun (db.transactionBeginImmediate())
{
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::isOpen() const
{
    return begun && ! ended && database.isInTransaction();
}

bool Transaction::commit()
{
    if (! isOpen())
        return false;

    if (! database.transactionCommit())
        return false;

    ended = true;
    return true;
}

void Transaction::rollback()
{
    if (! begun || ended)
        return;

    ended = true;

    if (database.isInTransaction())
        database.transactionRollback();
}

} // namespace sql
