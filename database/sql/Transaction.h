#pragma once

#include "Database.h"

namespace sql
{

// One write transaction on one connection, owned by this object. Building it
// sends "BEGIN IMMEDIATE TRANSACTION", which takes the write lock at once
// (waiting up to the connection's busy timeout for another writer); the
// destructor sends "ROLLBACK TRANSACTION" unless commit() succeeded.
//
// After a failed begin nothing may be written: every statement would commit
// by itself. The database is borrowed and must outlive the transaction.
class Transaction
{
public:
    explicit Transaction (Database& database);
    ~Transaction();

    Transaction (const Transaction&) = delete;
    Transaction& operator= (const Transaction&) = delete;

    // False when the begin failed (busy past the timeout, a closed connection,
    // a transaction already open).
    [[nodiscard]] bool hasBegun() const { return begun; }

    // False when SQLite ended the transaction by itself after an error (a full
    // disk, an I/O fault, an interrupt): every change made since the begin is
    // then gone, and commit() fails. Also false before a begin and after the end.
    [[nodiscard]] bool isOpen() const;

    // "COMMIT TRANSACTION". True once committed. False when the transaction
    // never began, is no longer open, or SQLite refused the commit; the
    // destructor then rolls it back.
    [[nodiscard]] bool commit();

    // "ROLLBACK TRANSACTION" now, when the transaction is still ours.
    void rollback();

private:
    Database& database;
    bool begun = false;
    bool ended = false;
};

} // namespace sql
