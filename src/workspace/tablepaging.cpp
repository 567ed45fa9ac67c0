// Paging beyond the plain page query: the row count kept per table and filter and read on a connection
// of its own, the database's estimate shown while it runs, and pages read by key or from the nearer end.

#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "workspace/appmodel.h"

#include <qcoro/qcorosignal.h>

namespace Tabulon {

namespace {

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& failure) {
        return failure.kind() == DatabaseError::Kind::queryCancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

PageOrder AppModel::pageOrder() const
{
    if (!m_connection.session() || !m_browsed.table())
        return {};
    return PageOrder::forTable(m_connection.session()->driver(), m_browsed.columns(),
                               m_browsed.table()->kind == TableInfo::Kind::view, m_browsed.sort());
}

QCoro::Task<Outcome> AppModel::countShownRows(std::shared_ptr<ConnectionSession> session, CountKey key)
{
    QPointer<AppModel> self(this);
    // The total on screen stays until the new count replaces it (choosing a table clears it); an estimate
    // belongs to the unfiltered table only.
    if (m_rowCounter.currentKey() != key)
        m_browsed.setEstimatedRows(std::optional<qint64>());
    if (const std::optional<qint64> kept = m_rowCounter.cached(key)) {
        m_browsed.setTotalRows(kept);
        indexPages();
        co_return Outcome::done();
    }
    if (m_rowCounter.isRunning(key))
        co_return Outcome::done(); // the count under way publishes its answer

    // A count never waits behind the pass over a table's keys.
    stopIndexingPages();
    const RowCounter::Started started = m_rowCounter.begin(key);
    if (started.superseded)
        session->cancelCount(*started.superseded);
    m_browsed.setCounting(true);

    // The estimate is of the whole table, so it stands in only for an unfiltered count.
    if (!key.filter && !m_browsed.totalRows() && !m_browsed.estimatedRows()) {
        std::optional<qint64> estimate;
        try {
            estimate = co_await session->estimatedRowCount(key.table, started.ticket);
        } catch (...) {
            // An estimate is a courtesy: without one the exact count simply takes longer to show.
        }
        if (!self)
            co_return Outcome::done();
        if (estimate && m_rowCounter.isRunning(key) && !m_browsed.totalRows())
            m_browsed.setEstimatedRows(estimate);
    }

    std::exception_ptr failure;
    qint64 count = 0;
    try {
        count = co_await session->countRows(key.table, key.filter, started.ticket);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::done();
    Outcome outcome = Outcome::done();
    if (!failure) {
        if (m_rowCounter.finish(started.ticket, count)) {
            m_browsed.setTotalRows(std::optional(count));
            m_browsed.setEstimatedRows(std::optional<qint64>());
            // The count connection is free now: find the page ends before the user asks for a far page,
            // so that even the first jump reads by key.
            indexPages();
        }
    } else if (m_rowCounter.fail(started.ticket) && !isCancellation(failure)) {
        const QString message = describeError(failure);
        setErrorMessage(message);
        outcome = Outcome::failedWith(failure, message);
    }
    m_browsed.setCounting(m_rowCounter.isRunning());
    Q_EMIT rowCountSettled();
    co_return outcome;
}

QCoro::Task<Outcome> AppModel::settleRowCount(std::shared_ptr<ConnectionSession> session, CountKey key)
{
    QPointer<AppModel> self(this);
    if (m_rowCounter.cached(key))
        co_return Outcome::done();
    if (!m_rowCounter.isRunning(key)) {
        auto counting = countShownRows(session, key);
        co_return co_await counting;
    }
    // The count under way tells its own failure to whoever started it.
    while (self && m_rowCounter.isRunning(key))
        co_await qCoro(this, &AppModel::rowCountSettled);
    co_return Outcome::done();
}

QCoro::Task<Outcome> AppModel::goToPage(qint64 page)
{
    if (m_workspaceMode != WorkspaceMode::table || !m_browsed.table())
        co_return Outcome::done();
    qint64 target = std::max<qint64>(page, 0);
    const qint64 pageSize = m_preferences->pageSize();
    const std::optional<qint64> total =
        m_rowCounter.cached(CountKey{tableRef(*m_browsed.table()), m_browsed.activeFilter()});
    if (total && pageSize > 0)
        target = std::min(target, std::max<qint64>((*total + pageSize - 1) / pageSize - 1, 0));
    m_browsed.setPage(target);
    co_return co_await loadRows();
}

QCoro::Task<Outcome> AppModel::lastPage()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !m_browsed.table() || m_workspaceMode != WorkspaceMode::table)
        co_return Outcome::done();
    const CountKey key{tableRef(*m_browsed.table()), m_browsed.activeFilter()};
    auto settling = settleRowCount(session, key);
    const Outcome counted = co_await settling;
    if (!self || counted.failed())
        co_return counted;
    const std::optional<qint64> total = m_rowCounter.cached(key);
    const qint64 pageSize = m_preferences->pageSize();
    if (!total || pageSize <= 0)
        co_return Outcome::done(); // the count was stopped, or another one failed and said why
    m_browsed.setPage(std::max<qint64>((*total + pageSize - 1) / pageSize - 1, 0));
    co_return co_await loadRows();
}

void AppModel::cancelRowCount()
{
    if (const std::optional<quint64> running = m_rowCounter.stop()) {
        if (m_connection.session())
            m_connection.session()->cancelCount(*running);
    }
    m_browsed.setCounting(false);
}

void AppModel::markRowCountStale()
{
    if (const std::optional<quint64> running = m_rowCounter.invalidate()) {
        if (m_connection.session())
            m_connection.session()->cancelCount(*running);
    }
    m_navigator.forget();
    stopIndexingPages();
    m_browsed.setCounting(false);
}

bool AppModel::arePagesIndexed() const
{
    if (!m_browsed.table())
        return false;
    return m_navigator.hasPageEnds(PageNavigator::Context{
        tableRef(*m_browsed.table()), m_browsed.activeFilter(), pageOrder(), m_preferences->pageSize()});
}

void AppModel::indexPages()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !session->hasCountConnection() || !m_browsed.table() ||
        m_workspaceMode != WorkspaceMode::table)
        return;
    const qint64 pageSize = m_preferences->pageSize();
    const PageNavigator::Context context{tableRef(*m_browsed.table()), m_browsed.activeFilter(), pageOrder(),
                                         pageSize};
    const std::optional<qint64> total = m_rowCounter.cached(CountKey{context.table, context.filter});
    if (!total || pageSize <= 0 || *total <= pageSize * pagesWorthIndexing || !context.order.canSeek() ||
        m_navigator.hasPageEnds(context))
        return;
    if (m_pageEndsPass && m_pageEndsPass->context == context && m_pageEndsPass->session.lock() == session)
        return; // under way
    stopIndexingPages();
    const quint64 ticket = m_rowCounter.newTicket();
    m_pageEndsPass = PageEndsPass{ticket, context, session};
    BackgroundTask::start(findPageEnds(session, context, ticket));
}

void AppModel::stopIndexingPages()
{
    if (const std::optional<PageEndsPass> pass = std::exchange(m_pageEndsPass, std::nullopt)) {
        if (const std::shared_ptr<ConnectionSession> session = pass->session.lock())
            session->cancelCount(pass->ticket);
    }
}

QCoro::Task<> AppModel::findPageEnds(std::shared_ptr<ConnectionSession> session,
                                     PageNavigator::Context context, quint64 ticket)
{
    QPointer<AppModel> self(this);
    ResultSet ends;
    try {
        auto finding =
            session->pageEnds(context.table, context.filter, context.order, context.pageSize, ticket);
        ends = co_await finding;
    } catch (...) {
        // A courtesy: without it pages are read by OFFSET, as before.
    }
    if (!self || !m_pageEndsPass || m_pageEndsPass->ticket != ticket)
        co_return; // stopped, or the rows changed meanwhile
    m_pageEndsPass.reset();
    if (m_connection.session() == session && ends.rowCount() > 0)
        m_navigator.setPageEnds(context, std::move(ends));
}

} // namespace Tabulon
