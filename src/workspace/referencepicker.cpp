// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/referencepicker.h"

#include "core/dataeditingerror.h"
#include "core/userfacingerror.h"
#include "workspace/appmodel.h"
#include "workspace/connectionsession.h"

#include <QPointer>

namespace Tabulon {

ReferencePicker::ReferencePicker(AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    // Another table or connection: what was offered belongs to none of them.
    connect(&model.browsedTable(), &BrowsedTable::tableChanged, this, &ReferencePicker::close);
    connect(&model.connection(), &OpenConnection::sessionChanged, this, &ReferencePicker::close);
}

bool ReferencePicker::offersFor(const QString& column) const
{
    const std::optional<TableStructure::ForeignKey> key = m_model.referenceAt(column);
    return key && key->columns.size() == 1 && key->columns.first() == column &&
           key->referencedColumns.size() == 1;
}

std::optional<TableRef> ReferencePicker::referencedTable() const
{
    return m_query ? std::optional(m_query->table) : std::nullopt;
}

QString ReferencePicker::keyName() const
{
    return m_query ? m_query->key.name : QString();
}

QString ReferencePicker::labelName() const
{
    return m_query && m_query->label ? m_query->label->name : QString();
}

void ReferencePicker::close()
{
    ++m_generation;
    const bool wasOpen = isOpen();
    m_query.reset();
    m_choices.clear();
    m_hasMore = false;
    m_loading = false;
    m_searchWaiting = false;
    m_column.clear();
    if (wasOpen)
        Q_EMIT changed();
}

QCoro::Task<Outcome> ReferencePicker::open(QString column)
{
    close();
    const std::shared_ptr<ConnectionSession> session = m_model.connection().session();
    if (!offersFor(column) || !session)
        co_return Outcome::failedWith(std::make_exception_ptr(DataEditingError::readOnly(QString())),
                                      QString());
    const TableStructure::ForeignKey key = *m_model.referenceAt(column);
    QPointer<ReferencePicker> self(this);
    const quint64 generation = ++m_generation;
    m_column = column;
    QList<ColumnInfo> columns;
    try {
        auto reading = session->columns(key.referencedTable);
        columns = co_await reading;
    } catch (...) {
        if (!self || generation != m_generation)
            co_return Outcome::done();
        m_column.clear();
        co_return Outcome::failedWith(std::current_exception(), describeError(std::current_exception()));
    }
    if (!self || generation != m_generation)
        co_return Outcome::done();
    ReferenceChoices query;
    query.table = key.referencedTable;
    query.limit = pageSize;
    const QString keyColumn = key.referencedColumns.first();
    query.key.name = keyColumn;
    for (const ColumnInfo& info : columns) {
        if (info.name == keyColumn)
            query.key = info;
    }
    query.label = ReferenceChoices::labelColumn(columns, keyColumn);
    m_query = query;
    auto first = read(false);
    co_return co_await first;
}

QCoro::Task<Outcome> ReferencePicker::search(QString text)
{
    if (!m_query)
        co_return Outcome::done();
    m_query->search = text;
    // Typing faster than the database answers: the read under way is followed by one read of the text
    // typed last, rather than a queue of reads for every keystroke between.
    if (m_loading) {
        m_searchWaiting = true;
        co_return Outcome::done();
    }
    auto found = read(false);
    co_return co_await found;
}

QCoro::Task<Outcome> ReferencePicker::loadMore()
{
    if (!m_query || !m_hasMore || m_loading || m_choices.isEmpty())
        co_return Outcome::done();
    auto more = read(true);
    co_return co_await more;
}

QCoro::Task<Outcome> ReferencePicker::read(bool appending)
{
    const std::shared_ptr<ConnectionSession> session = m_model.connection().session();
    if (!session || !m_query)
        co_return Outcome::done();
    // The page after the last key shown, or the search's first page.
    auto query = std::make_shared<ReferenceChoices>(*m_query);
    query->after = appending && !m_choices.isEmpty() ? std::optional(m_choices.last().key) : std::nullopt;
    QPointer<ReferencePicker> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    Q_EMIT changed();
    ResultSet rows;
    std::exception_ptr failure;
    try {
        // The task is named before it is awaited, as everywhere here: a temporary task in the awaited
        // expression is not kept whole across the suspension by every compiler.
        auto reading =
            session->withDriver([query](DatabaseDriver& driver) { return driver.query(query->sql(driver)); });
        rows = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    // Opened again or closed meanwhile: this answer belongs to nothing shown.
    if (!self || generation != m_generation)
        co_return Outcome::done();
    // Typed on meanwhile: the text typed last is the one to show rows for.
    if (m_searchWaiting) {
        m_searchWaiting = false;
        auto again = read(false);
        co_return co_await again;
    }
    if (failure) {
        m_loading = false;
        Q_EMIT changed();
        co_return Outcome::failedWith(failure, describeError(failure));
    }
    if (!appending)
        m_choices.clear();
    for (qsizetype index = 0; index < rows.rowCount(); ++index) {
        const ResultRow row = rows.row(index);
        Choice choice;
        choice.key = row.value(query->key.name).value_or(DBValue::null());
        if (query->label)
            choice.label = row.value(query->label->name).value_or(DBValue::null());
        m_choices << choice;
    }
    m_hasMore = rows.rowCount() == query->limit;
    m_loading = false;
    Q_EMIT changed();
    co_return Outcome::done();
}

Outcome ReferencePicker::choose(const ResultRow& row, qsizetype choice)
{
    if (!m_query || choice < 0 || choice >= m_choices.size())
        return Outcome::done();
    for (const ColumnInfo& column : m_model.browsedTable().columns()) {
        if (column.name == m_column)
            return m_model.stageValue(row, column, m_choices.at(choice).key);
    }
    return Outcome::done();
}

} // namespace Tabulon
