/*
 * Reads one table's structure at a time and keeps either the result or the failure's text. Each
 * new read and each clear raises a generation number, and a read stores its answer only while its
 * own number is current. A load for the table already being read waits on changed() instead of
 * asking the session again.
 */
#include "workspace/structurebrowser.h"

#include "workspace/boundedwait.h"
#include "workspace/connectionsession.h"
#include "workspace/queryerror.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace Tabulon {

StructureBrowser::StructureBrowser(QObject* parent)
    : QObject(parent)
{}

void StructureBrowser::clear()
{
    // A read still in flight then finds its number outdated and stores nothing.
    ++m_generation;
    const bool had = m_table || m_structure || m_loading || !m_errorMessage.isEmpty();
    m_table.reset();
    m_structure.reset();
    m_loading = false;
    m_errorMessage.clear();
    if (had)
        Q_EMIT changed();
}

QCoro::Task<StructureBrowser::Outcome> StructureBrowser::load(std::shared_ptr<ConnectionSession> session,
                                                              TableRef table, std::chrono::milliseconds limit,
                                                              bool reload)
{
    if (!session)
        co_return Outcome{};
    QPointer<StructureBrowser> self(this);
    if (!reload && m_table == table && m_loading) {
        // A read of this table is under way (the one started beside its rows): its answer is this one's,
        // and its failure is shown where it is kept.
        while (self && m_loading && m_table == table) {
            auto changing = qCoro(this, &StructureBrowser::changed);
            co_await changing;
        }
        co_return Outcome{};
    }
    if (!reload && m_table == table && m_structure)
        co_return Outcome{};
    // If table A's read takes 1 and table B's then takes 2, A's returns an empty outcome, even if
    // it failed.
    const quint64 generation = ++m_generation;
    m_table = table;
    m_structure.reset();
    m_loading = true;
    m_errorMessage.clear();
    Q_EMIT changed();

    std::exception_ptr failure;
    std::optional<TableStructure> read;
    try {
        auto reading = session->tableStructure(table);
        auto waiting = boundedWait(std::move(reading), limit,
                                   DatabaseError::serverNotAnswering(
                                       std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        read = co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_generation)
        co_return Outcome{};
    // Cleared before the signal, or loads woken by it would wait again.
    m_loading = false;
    if (failure)
        m_errorMessage = classifyQueryError(failure).description();
    else
        m_structure = std::move(read);
    Q_EMIT changed();
    co_return Outcome{failure};
}

} // namespace Tabulon
