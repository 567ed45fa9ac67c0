#pragma once

namespace Tabulon {

class DatabaseDriver;

// One transaction of this program's own on a driver's connection: begun by the constructor with the
// driver's transactionBeginSQL(), ended by commit(), and rolled back by the destructor when it was not
// committed, so every way out of the work that fills it (an exception included) leaves nothing half done.
// Every statement goes through executeOwnStatement().
class Transaction {
public:
    // Throws what the driver throws when the transaction cannot begin.
    explicit Transaction(DatabaseDriver& driver);
    // Never throws: a rollback that fails, as on a lost connection, leaves the server to roll back.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws what the driver throws; a transaction whose COMMIT failed is still rolled back on destruction.
    void commit();

private:
    DatabaseDriver& m_driver;
    bool m_committed = false;
};

} // namespace Tabulon
