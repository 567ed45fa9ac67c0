// Applies whose COMMIT went out but whose answer was lost with the connection: the window says the
// outcome is unknown, and the next connection to the same database finds out before anything is applied
// again, so a batch is never applied twice nor silently dropped.

#include "core/userfacingerror.h"
#include "workspace/appmodel.h"

#include <QSet>

namespace Tabulon {

namespace {

// The same database: a check made elsewhere would answer about another server's rows.
bool sameDatabase(const std::optional<ConnectionConfig>& a, const std::optional<ConnectionConfig>& b)
{
    return a && b && a->kind == b->kind && a->filePath == b->filePath && a->host == b->host &&
           a->port == b->port && a->database == b->database && a->user == b->user;
}

bool isUncertainCommit(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        return error.kind() == DatabaseError::Kind::commitOutcomeUnknown;
    } catch (...) {
        return false;
    }
}

} // namespace

void AppModel::noteUncertainCommit(const std::exception_ptr& failure, const QList<PendingChange>& applied,
                                   const TableRef& table, const QList<ColumnInfo>& columns)
{
    if (!isUncertainCommit(failure))
        return;
    QString transactionID;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        transactionID = error.transactionID();
    }
    m_uncertainCommit = UncertainCommit{transactionID, applied, table, columns};
    m_uncertainCommitConnection = m_connection.config();
    // The connection is gone: the way back is Reconnect, which asks about the batch first.
    if (m_connection.session())
        m_connection.session()->invalidate();
    m_sql.queryRun().setState(QueryExecutionState::disconnected);
}

QCoro::Task<Outcome> AppModel::settleUncertainCommit()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!m_uncertainCommit)
        co_return Outcome::done();
    // The question stays open for the next connection.
    if (!session || session->isInvalidated())
        co_return Outcome::failedWith(std::make_exception_ptr(DatabaseError::notConnected()), QString());
    if (!sameDatabase(m_uncertainCommitConnection, m_connection.config())) {
        // Another database is open now: the question is for the one the batch went to.
        co_return Outcome::done();
    }
    const UncertainCommit commit = *m_uncertainCommit;
    std::optional<bool> committed;
    std::exception_ptr failure;
    try {
        auto asking = session->wasCommitted(commit);
        committed = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::failedWith(
            failure ? failure : std::make_exception_ptr(DatabaseError::notConnected()), QString());
    if (failure) {
        const QString message =
            QStringLiteral("Tabulon could not check whether the changes applied before the "
                           "connection was lost were saved: ") +
            describeError(failure);
        setErrorMessage(message);
        co_return Outcome::failedWith(failure, message);
    }
    m_uncertainCommit.reset();
    m_uncertainCommitConnection.reset();

    QSet<QUuid> sent;
    for (const PendingChange& change : commit.changes)
        sent.insert(change.id());
    const bool stillStaged =
        std::any_of(m_staged.changes().cbegin(), m_staged.changes().cend(),
                    [&sent](const PendingChange& change) { return sent.contains(change.id()); });
    if (!committed)
        co_return refuse(DatabaseError::queryFailed(
            QStringLiteral("Tabulon could not tell whether the changes applied before the connection "
                           "was lost were saved. Look at the table before applying them again.")));
    if (!*committed) {
        setInfoMessage(stillStaged
                           ? QStringLiteral("The changes applied before the connection was lost were not "
                                            "saved. They are still staged.")
                           : QStringLiteral("The changes applied before the connection was lost were not "
                                            "saved. Stage them again to apply them."));
        co_return Outcome::done();
    }
    dropAppliedChanges(sent);
    setInfoMessage(QStringLiteral("The changes applied before the connection was lost were saved."));
    if (m_browsed.table()) {
        auto loading = loadRows();
        co_await loading;
    }
    co_return Outcome::done();
}

} // namespace Tabulon
