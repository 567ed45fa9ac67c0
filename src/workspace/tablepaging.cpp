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
    if (!m_connection.session() || !m_selectedTable)
        return {};
    return PageOrder::forTable(m_connection.session()->driver(), m_tableColumns,
                               m_selectedTable->kind == TableInfo::Kind::view, m_sortState);
}

QCoro::Task<> AppModel::countShownRows(std::shared_ptr<ConnectionSession> session, CountKey key)
{
    QPointer<AppModel> self(this);
    // The total on screen stays until the new count replaces it (choosing a table clears it); an estimate
    // belongs to the unfiltered table only.
    if (m_rowCounter.currentKey() != key)
        assign(m_estimatedRows, std::optional<qint64>(), &AppModel::estimatedRowsChanged);
    if (const std::optional<qint64> kept = m_rowCounter.cached(key)) {
        assign(m_totalRows, kept, &AppModel::totalRowsChanged);
        indexPages();
        co_return;
    }
    if (m_rowCounter.isRunning(key))
        co_return; // the count under way publishes its answer

    // A count never waits behind the pass over a table's keys.
    stopIndexingPages();
    const RowCounter::Started started = m_rowCounter.begin(key);
    if (started.superseded)
        session->cancelCount(*started.superseded);
    assign(m_isCounting, true, &AppModel::isCountingChanged);

    // The estimate is of the whole table, so it stands in only for an unfiltered count.
    if (!key.filter && !m_totalRows && !m_estimatedRows) {
        std::optional<qint64> estimate;
        try {
            estimate = co_await session->estimatedRowCount(key.table, started.ticket);
        } catch (...) {
            // An estimate is a courtesy: without one the exact count simply takes longer to show.
        }
        if (!self)
            co_return;
        if (estimate && m_rowCounter.isRunning(key) && !m_totalRows)
            assign(m_estimatedRows, estimate, &AppModel::estimatedRowsChanged);
    }

    std::exception_ptr failure;
    qint64 count = 0;
    try {
        count = co_await session->countRows(key.table, key.filter, started.ticket);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        if (m_rowCounter.finish(started.ticket, count)) {
            assign(m_totalRows, std::optional(count), &AppModel::totalRowsChanged);
            assign(m_estimatedRows, std::optional<qint64>(), &AppModel::estimatedRowsChanged);
            // The count connection is free now: find the page ends before the user asks for a far page,
            // so that even the first jump reads by key.
            indexPages();
        }
    } else if (m_rowCounter.fail(started.ticket) && !isCancellation(failure)) {
        setErrorMessage(describeError(failure));
    }
    assign(m_isCounting, m_rowCounter.isRunning(), &AppModel::isCountingChanged);
    Q_EMIT rowCountSettled();
}

QCoro::Task<> AppModel::settleRowCount(std::shared_ptr<ConnectionSession> session, CountKey key)
{
    QPointer<AppModel> self(this);
    if (m_rowCounter.cached(key))
        co_return;
    if (!m_rowCounter.isRunning(key)) {
        co_await countShownRows(session, key);
        co_return;
    }
    while (self && m_rowCounter.isRunning(key))
        co_await qCoro(this, &AppModel::rowCountSettled);
}

QCoro::Task<> AppModel::goToPage(qint64 page)
{
    if (m_workspaceMode != WorkspaceMode::table || !m_selectedTable)
        co_return;
    qint64 target = std::max<qint64>(page, 0);
    const qint64 pageSize = m_preferences->pageSize();
    const std::optional<qint64> total =
        m_rowCounter.cached(CountKey{tableRef(*m_selectedTable), activeFilter()});
    if (total && pageSize > 0)
        target = std::min(target, std::max<qint64>((*total + pageSize - 1) / pageSize - 1, 0));
    assign(m_page, target, &AppModel::pageChanged);
    co_await loadRows();
}

QCoro::Task<> AppModel::lastPage()
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !m_selectedTable || m_workspaceMode != WorkspaceMode::table)
        co_return;
    const CountKey key{tableRef(*m_selectedTable), activeFilter()};
    co_await settleRowCount(session, key);
    if (!self)
        co_return;
    const std::optional<qint64> total = m_rowCounter.cached(key);
    const qint64 pageSize = m_preferences->pageSize();
    if (!total || pageSize <= 0)
        co_return; // the count failed or was stopped: its message says why
    assign(m_page, std::max<qint64>((*total + pageSize - 1) / pageSize - 1, 0), &AppModel::pageChanged);
    co_await loadRows();
}

void AppModel::cancelRowCount()
{
    if (const std::optional<quint64> running = m_rowCounter.stop()) {
        if (m_connection.session())
            m_connection.session()->cancelCount(*running);
    }
    assign(m_isCounting, false, &AppModel::isCountingChanged);
}

void AppModel::markRowCountStale()
{
    if (const std::optional<quint64> running = m_rowCounter.invalidate()) {
        if (m_connection.session())
            m_connection.session()->cancelCount(*running);
    }
    m_navigator.forget();
    stopIndexingPages();
    assign(m_isCounting, false, &AppModel::isCountingChanged);
}

bool AppModel::arePagesIndexed() const
{
    if (!m_selectedTable)
        return false;
    return m_navigator.hasPageEnds(PageNavigator::Context{tableRef(*m_selectedTable), activeFilter(),
                                                          pageOrder(), m_preferences->pageSize()});
}

void AppModel::indexPages()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !session->hasCountConnection() || !m_selectedTable ||
        m_workspaceMode != WorkspaceMode::table)
        return;
    const qint64 pageSize = m_preferences->pageSize();
    const PageNavigator::Context context{tableRef(*m_selectedTable), activeFilter(), pageOrder(), pageSize};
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
