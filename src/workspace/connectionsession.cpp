/*
 * Turns each driver call into a closure that owns its arguments, runs it on the session's worker
 * and hands the answer back to the awaiting coroutine, so the caller's thread doesn't block on the
 * database. Row counts, page ends and table structure go over side connections where connect()
 * could make them, and so don't queue behind the main one. The closures and the session share a
 * State: it says whether the session still takes calls, up to which call they were cancelled, and
 * whether the disconnect is already claimed. The ways of ending a session all go through that last
 * flag, so the disconnect is queued at most once.
 */
#include "workspace/connectionsession.h"

#include "core/pagequery.h"

#include <QTimer>

#include <limits>

namespace Tabulon {

// The driver passes from its unique_ptr into shared ownership, and the state is shared too, so
// that a closure still queued on the worker can hold either of them after the session itself is
// gone.
ConnectionSession::ConnectionSession(std::unique_ptr<DatabaseDriver> driver)
    : m_driver(std::move(driver))
    , m_state(std::make_shared<State>())
{}

ConnectionSession::~ConnectionSession()
{
    // The side connections are cancelled and destroyed first; abandon() below then finds their
    // pointers null and skips them.
    if (m_aside) {
        m_aside->cancel(std::numeric_limits<quint64>::max());
        m_aside.reset();
    }
    if (m_counts) {
        m_counts->cancel(std::numeric_limits<quint64>::max());
        m_counts.reset();
    }
    if (m_catalog) {
        m_catalog->cancel(std::numeric_limits<quint64>::max());
        m_catalog.reset();
    }
    // The worker runs the disconnect after whatever is still queued; the worker's end waits for that
    // only when nothing is stuck in front of it.
    abandon();
}

// Connects the main driver first and creates the side connections only once that worked: a failed
// connect throws out of the co_await and leaves them unset. Members are written after that await,
// so the caller has to keep the session alive until the task has ended.
QCoro::Task<std::optional<QString>> ConnectionSession::connect(ConnectionConfig config)
{
    // makeCompanion may return null. The session then works without side connections, and counts
    // and table structure fall back to the main worker.
    std::unique_ptr<DatabaseDriver> companion = m_driver->makeCompanion(config);
    std::unique_ptr<DatabaseDriver> catalogCompanion = m_driver->makeCompanion(config);
    auto work = [state = m_state, config](DatabaseDriver& driver) {
        driver.connect(config);
        // Reached only when driver.connect returned: if it throws, both flags keep the values they
        // had.
        state->invalidated = false;
        state->didDisconnect = false;
        return driver.reachedHost();
    };
    std::optional<QString> reached = co_await onWorker(std::move(work));
    if (companion) {
        // Keeps the configuration as the caller gave it, before the host is narrowed below. With
        // hosts "a,b" and "b" reached on PostgreSQL, this still says "a,b" while the side
        // connections get "b".
        m_companionConfig = config;
        // The side connection goes where the main one went, so both see the same server.
        if (reached && config.kind == DatabaseKind::postgresql)
            config.host = *reached;
        // Copies config, because the next statement moves it away; the two can't change places.
        if (catalogCompanion)
            m_catalog = std::make_unique<SideConnection>(std::move(catalogCompanion), config);
        m_counts = std::make_unique<SideConnection>(std::move(companion), std::move(config));
    }
    co_return reached;
}

QCoro::Task<QList<SchemaInfo>> ConnectionSession::schemas()
{
    auto work = [](DatabaseDriver& driver) { return driver.schemas(); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<QList<TableInfo>> ConnectionSession::tables(QString schema)
{
    // The coroutine takes its argument by value and moves it into the closure: a reference to a
    // caller's temporary would dangle once the coroutine is suspended.
    auto work = [schema = std::move(schema)](DatabaseDriver& driver) { return driver.tables(schema); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<DatabaseDriver::Listing> ConnectionSession::schemasAndFirstTables(QString fallback)
{
    auto work = [fallback = std::move(fallback)](DatabaseDriver& driver) {
        return driver.schemasAndFirstTables(fallback);
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<QList<ColumnInfo>> ConnectionSession::columns(TableRef table)
{
    auto work = [table = std::move(table)](DatabaseDriver& driver) { return driver.columns(table); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::query(QString sql, std::optional<qint64> limit,
                                                std::shared_ptr<ReadProgress> progress)
{
    // Refuses before anything is queued. Thrown inside a coroutine, the error reaches the caller
    // where it awaits the task.
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [sql = std::move(sql), limit, progress = std::move(progress)](DatabaseDriver& driver) {
        // Must stay a named local, so that it spans the whole read and ends when the closure
        // returns or throws. The closure shares ownership of progress, which may be null.
        const ReadProgress::Scope reporting(progress.get());
        return driver.freeQuery(sql, limit);
    };
    co_return co_await onWorker(std::move(work));
}

// Runs one statement that may write. producesRows decides which half of the answer is filled: the
// rows, read up to limit, or the count of affected rows, for which limit plays no part.
QCoro::Task<ConnectionSession::WritableAnswer>
ConnectionSession::writable(QString sql, bool producesRows, std::optional<qint64> limit,
                            std::shared_ptr<ReadProgress> progress)
{
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [sql = std::move(sql), producesRows, limit,
                 progress = std::move(progress)](DatabaseDriver& driver) {
        const ReadProgress::Scope reporting(progress.get());
        WritableAnswer answer;
        if (producesRows)
            answer.rows = driver.writableQuery(sql, limit);
        else
            answer.affectedRows = driver.writableExecute(sql);
        // Asked in the same job as the statement, so no other call on this worker can come
        // between. The statement may itself have been a BEGIN or COMMIT, which is why the driver
        // is asked again. When the statement throws there is no answer, and inTransaction() has to
        // be used to find out.
        answer.inTransaction = driver.isInTransaction();
        return answer;
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<bool> ConnectionSession::beginTransaction()
{
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [](DatabaseDriver& driver) {
        driver.beginUserTransaction();
        // The driver's view after the BEGIN is returned, rather than a plain true.
        return driver.isInTransaction();
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<bool> ConnectionSession::commitTransaction()
{
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [](DatabaseDriver& driver) { return driver.commitUserTransaction(); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<> ConnectionSession::rollbackTransaction()
{
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [](DatabaseDriver& driver) { driver.rollbackUserTransaction(); };
    co_await onWorker(std::move(work));
}

QCoro::Task<bool> ConnectionSession::inTransaction()
{
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [](DatabaseDriver& driver) { return driver.isInTransaction(); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::explain(QString statement)
{
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [statement = std::move(statement)](DatabaseDriver& driver) {
        return driver.explain(statement);
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<qint64> ConnectionSession::execute(QString sql)
{
    if (m_state->invalidated)
        throw DatabaseError::notConnected();
    auto work = [sql = std::move(sql)](DatabaseDriver& driver) { return driver.freeExecute(sql); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::rows(TableRef table, qint64 pageSize, qint64 page,
                                               std::optional<SortState> sort,
                                               std::optional<FilterState> filter)
{
    auto work = [table = std::move(table), pageSize, page, sort = std::move(sort),
                 filter = std::move(filter)](DatabaseDriver& driver) {
        // The SQL is built inside the closure because pageSQL needs the driver that will run it.
        return driver.query(pageSQL(driver, table, pageSize, page, sort, filter));
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<qint64> ConnectionSession::rowCount(TableRef table, std::optional<FilterState> filter)
{
    auto work = [table = std::move(table), filter = std::move(filter)](DatabaseDriver& driver) {
        return readRowCount(driver.query(rowCountSQL(driver, table, filter)));
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::page(PageRequest request)
{
    auto work = [request = std::move(request)](DatabaseDriver& driver) {
        const std::optional<QString> sql = pageSQL(driver, request);
        // Thrown before any query is sent, so a key that can't be written never turns into a page
        // read from the wrong place.
        if (!sql)
            throw DatabaseError::queryFailed(QStringLiteral("A page key cannot be written as a literal."));
        // The cut works on the rows in the order the query returned them, so it has to come before
        // the reversal. A reversed request whose rows arrive as 40, 39, 38 is handed out as 38,
        // 39, 40.
        const ResultSet rows = request.cut.applied(driver.query(*sql));
        return request.reversed ? rows.reversed() : rows;
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<ResultSet> ConnectionSession::wholeValues(TableRef table, KeyMatch key, QStringList columns,
                                                      std::function<bool()> wanted)
{
    auto work = [table = std::move(table), key = std::move(key), columns = std::move(columns),
                 wanted = std::move(wanted)](DatabaseDriver& driver) {
        // Asked when the job's turn comes, not when it was queued, so a read nobody needs any
        // longer costs no query. wanted therefore runs on the worker and must be callable from
        // there. The empty result looks the same as a row that wasn't found.
        if (wanted && !wanted())
            return ResultSet();
        const std::optional<QString> sql = rowValuesSQL(driver, table, key, columns);
        if (!sql)
            throw DatabaseError::queryFailed(QStringLiteral("The row has no key to read it by."));
        return driver.query(*sql);
    };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<qint64> ConnectionSession::countRows(TableRef table, std::optional<FilterState> filter,
                                                 quint64 ticket)
{
    // Without a side connection the count takes its turn on the main worker and the ticket is
    // dropped, so cancelCount() doesn't reach it.
    if (!m_counts)
        co_return co_await rowCount(std::move(table), std::move(filter));
    auto work = [table = std::move(table), filter = std::move(filter)](DatabaseDriver& driver) {
        return readRowCount(driver.query(rowCountSQL(driver, table, filter)));
    };
    co_return co_await m_counts->run(ticket, std::move(work));
}

QCoro::Task<std::optional<qint64>> ConnectionSession::estimatedRowCount(TableRef table, quint64 ticket)
{
    auto estimate = [table = std::move(table)](DatabaseDriver& driver) {
        return driver.estimatedRowCount(table);
    };
    if (m_counts)
        co_return co_await m_counts->run(ticket, std::move(estimate));
    co_return co_await onWorker(std::move(estimate));
}

// Finds the key of the last row of each page, one result row per page in page order. An empty
// result means there is no answer as well as no page ends. The work is tried as one query first
// and, if the server refuses that, as a read of all keys. It runs on the side connection only,
// with no fallback to the main worker.
QCoro::Task<ResultSet> ConnectionSession::pageEnds(TableRef table, std::optional<FilterState> filter,
                                                   PageOrder order, qint64 pageSize, quint64 ticket)
{
    // A page size of 0 would divide by zero in the position test below.
    if (!m_counts || pageSize <= 0)
        co_return ResultSet();
    auto work = [table = std::move(table), filter = std::move(filter), order = std::move(order),
                 pageSize](DatabaseDriver& driver) {
        QList<ColumnInfo> termColumns;
        // The columns are named by the position of their term, "0", "1" and so on, and both ways
        // of reading fill them in that order.
        for (qsizetype term = 0; term < order.terms().size(); ++term)
            termColumns.append(ColumnInfo{QString::number(term), QString(), false, true});
        // The server numbers the rows and sends only each page's last: a page size's share of the keys,
        // in one round trip, where the whole key column took megabytes on a far link.
        if (const std::optional<QString> endsSQL = pageEndsSQL(driver, table, filter, order, pageSize)) {
            // Stays empty only when the server refused the query. An empty table gives a present
            // result without rows, which is an answer and doesn't start the slow read. Errors of
            // another kind, such as a lost connection, are passed on.
            std::optional<ResultSet> rows;
            try {
                rows = driver.query(*endsSQL);
            } catch (const DatabaseError& error) {
                // A server without window functions reads every key below.
                if (error.kind() != DatabaseError::Kind::queryFailed)
                    throw;
            }
            if (rows) {
                ResultSetBuilder ends(termColumns);
                for (qsizetype row = 0; row < rows->rowCount(); ++row) {
                    const std::optional<QList<DBValue>> key = order.keyOf(rows->row(row));
                    // One missing key spoils the whole answer: a row's place in the result tells
                    // its page, so leaving one out would shift every page after it.
                    if (!key)
                        return ResultSet();
                    ends.beginRow();
                    for (int term = 0; term < int(key->size()); ++term)
                        ends.setValue(term, key->at(term));
                }
                return ends.finish();
            }
        }
        const std::optional<QString> sql = pageKeysSQL(driver, table, filter, order);
        if (!sql)
            return ResultSet();
        ResultSetBuilder ends(termColumns);
        // Counts over all batches, so it lives outside the callback. With 300 rows a page, the
        // first batch of 10000 holds 33 ends, the last at 9900; the next is position 10200, the
        // 200th row of the second batch.
        qint64 position = 0;
        bool complete = true;
        // Keys only, a batch at a time: a table of ten million rows costs a few megabytes of keys.
        driver.queryInBatches(*sql, 10000, [&](const ResultSet& batch) {
            for (qsizetype row = 0; row < batch.rowCount(); ++row) {
                // The position is raised before the test and so counts from 1. With 100 rows a
                // page and 250 rows, positions 100 and 200 are kept, and the 50 rows left over
                // have no end.
                if (++position % pageSize != 0)
                    continue;
                std::optional<QList<DBValue>> key = order.keyOf(batch.row(row));
                if (!key) {
                    // Tells a read broken off here from one that reached the end, so the ends
                    // gathered so far are dropped instead of being returned as if complete.
                    complete = false;
                    return false;
                }
                ends.beginRow();
                for (int term = 0; term < int(key->size()); ++term)
                    ends.setValue(term, key->at(term));
            }
            return true;
        });
        return complete ? ends.finish() : ResultSet();
    };
    co_return co_await m_counts->run(ticket, std::move(work));
}

void ConnectionSession::stopAsideJob()
{
    if (m_aside)
        m_aside->cancel(m_asideTicket);
}

void ConnectionSession::cancelCount(quint64 ticket)
{
    if (m_counts)
        m_counts->cancel(ticket);
}

QCoro::Task<QList<MutationStatement>>
ConnectionSession::previewMutations(QList<PendingChange> changes, TableRef table, QList<ColumnInfo> columns)
{
    // Only writes the statements and runs none of them. applyMutations() gets its own from the
    // same driver call, so the preview and the apply agree for the same arguments.
    auto work = [changes = std::move(changes), table = std::move(table), columns = std::move(columns)](
                    DatabaseDriver& driver) { return driver.mutationStatements(changes, table, columns); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<> ConnectionSession::applyMutations(QList<PendingChange> changes, TableRef table,
                                                QList<ColumnInfo> columns)
{
    auto work = [changes = std::move(changes), table = std::move(table),
                 columns = std::move(columns)](DatabaseDriver& driver) {
        // Outside the try: an error in writing the statements reaches the caller unchanged, since
        // no batch has run that it could be about.
        const QList<MutationStatement> statements = driver.mutationStatements(changes, table, columns);
        try {
            driver.applyMutations(statements);
        } catch (const DatabaseError& error) {
            // The batch was rolled back either way; a conflict with another transaction is worth saying
            // so, since running it again may well succeed.
            throw appliedBatchError(driver.kind(), error);
        }
    };
    co_await onWorker(std::move(work));
}

QCoro::Task<std::optional<bool>> ConnectionSession::wasCommitted(UncertainCommit commit)
{
    // An answer without a value means the driver couldn't tell, which callers must keep apart from
    // false, the batch not having been saved.
    auto work = [commit = std::move(commit)](DatabaseDriver& driver) { return driver.wasCommitted(commit); };
    co_return co_await onWorker(std::move(work));
}

QCoro::Task<TableStructure> ConnectionSession::tableStructure(TableRef table)
{
    auto work = [table = std::move(table)](DatabaseDriver& driver) { return driver.tableStructure(table); };
    // Once the session is invalidated, no new job is started on the side connection.
    if (!m_catalog || m_state->invalidated)
        co_return co_await onWorker(std::move(work));
    // Never stopped on its own; the session's end stops it.
    co_return co_await m_catalog->run(++m_catalogTicket, std::move(work));
}

// Ends the session for good: new calls are refused through invalidated, and queued ones through
// the mark set under the lock. It runs on the caller's thread while the worker may be inside a
// statement, so the driver's cancel has to allow that.
void ConnectionSession::requestCancel()
{
    m_state->invalidated = true;
    std::lock_guard lock(m_state->mutex);
    m_state->cancelledThrough = m_state->callsMade;
    // Under the lock, so a call the worker is starting is either refused (it has not counted itself yet)
    // or counted, and then its statement is stopped even if the driver has not begun it.
    if (m_state->callsRunning > 0)
        m_driver->cancelStartingQuery();
}

bool ConnectionSession::postDisconnect()
{
    // The exchange lets exactly one caller claim the disconnect, even when several ways of ending
    // the session meet; only that one gets true.
    if (m_state->didDisconnect.exchange(true))
        return false;
    // Not guarded: the disconnect runs even on a cancelled session.
    m_worker.post([driver = m_driver] { driver->disconnect(); });
    return true;
}

// Stops the running statement and what is queued, but unlike requestCancel() leaves the session
// usable. False means nothing was stopped and the caller needs another way; true is also returned
// when no statement was running.
bool ConnectionSession::stopStatement()
{
    if (!m_driver->stopKeepsConnection() || m_state->invalidated)
        return false;
    std::lock_guard lock(m_state->mutex);
    // With 7 calls made so far the mark becomes 7: those still waiting among them are cancelled,
    // while call 8, made later, lies beyond it and can run.
    m_state->cancelledThrough = m_state->callsMade;
    if (m_state->callsRunning > 0)
        m_driver->stopStatement();
    return true;
}

QCoro::Task<> ConnectionSession::cancelCurrentQuery()
{
    requestCancel();
    cancelCount(std::numeric_limits<quint64>::max() - 1);
    if (m_driver->cancellationClosesConnection()) {
        // The cancel has already closed the connection, so the flag is set without queuing
        // anything; otherwise a later abandon() would disconnect a second time.
        m_state->didDisconnect = true;
        co_return;
    }
    // Whoever claimed the disconnect earlier has queued it; this call returns without waiting for
    // it.
    if (m_state->didDisconnect.exchange(true))
        co_return;
    // The worker reaches the disconnect once the stopped statement has returned.
    detail::WorkerHop<void, std::function<void()>> hop(m_worker,
                                                       [driver = m_driver] { driver->disconnect(); });
    co_await hop;
}

// Ends the session in turn: a statement running on the main connection isn't stopped, and the
// disconnect waits behind it. The task ends once the driver has disconnected, or at once if the
// disconnect was claimed before.
QCoro::Task<> ConnectionSession::disconnect()
{
    m_state->invalidated = true;
    cancelCount(std::numeric_limits<quint64>::max() - 1);
    if (!m_state->didDisconnect.exchange(true)) {
        detail::WorkerHop<void, std::function<void()>> hop(m_worker,
                                                           [driver = m_driver] { driver->disconnect(); });
        co_await hop;
    }
}

// Ends the session without waiting, which is why the destructor can use it. Calling it again, as
// when a failed open abandons the session and then destroys it, queues no second disconnect.
void ConnectionSession::abandon()
{
    // The second connections' statements stop on the server too (a count, an export): a job awaiting
    // one may keep the session itself alive a while yet.
    for (SideConnection* side : {m_counts.get(), m_aside.get(), m_catalog.get()}) {
        if (side)
            side->cancel(std::numeric_limits<quint64>::max());
    }
    // Only a busy worker has something to cancel; an idle one just gets the disconnect.
    if (m_worker.isBusy()) {
        requestCancel();
        m_worker.abandonWhenBusy();
    }
    // requestCancel() has set this already if the worker was busy; an idle session still needs it,
    // so that no call is accepted after the disconnect.
    m_state->invalidated = true;
    postDisconnect();
}

} // namespace Tabulon
