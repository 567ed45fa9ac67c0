#include "core/transaction.h"

#include "core/databasedriver.h"

#include <QString>

namespace Tabulon {

Transaction::Transaction(DatabaseDriver& driver)
    : m_driver(driver)
{
    m_driver.executeOwnStatement(m_driver.transactionBeginSQL());
}

Transaction::~Transaction()
{
    if (m_committed)
        return;
    try {
        m_driver.executeOwnStatement(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // The failure that brought us here is the one to report; a lost connection rolls back on the
        // server.
    }
}

void Transaction::commit()
{
    m_driver.executeOwnStatement(QStringLiteral("COMMIT"));
    m_committed = true;
}

} // namespace Tabulon
