/*
 * Keeps one window's layout and selection in members and mirrors them to a store. The constructor
 * loads the record; from then on a change goes through a setter, which hands persist() to
 * Observable::assign(), or through setColumnWidth(), which calls persist() itself. Each save
 * carries the whole record built by record(), so a member not yet filled in would overwrite what
 * was stored.
 */
#include "persistence/windowstate.h"

#include "persistence/observable.h"

namespace Tabulon {

WindowState::WindowState(QString windowID, std::shared_ptr<WindowStatePersisting> store, QObject* parent)
    : QObject(parent)
    , m_windowID(std::move(windowID))
    , m_store(std::move(store))
{
    // The widths go into the members first because the setters below save the complete record: run
    // earlier, they would store zero widths and no column widths.
    const WindowWorkspaceState loaded = m_store->load(m_windowID);
    m_sidebarWidth = loaded.sidebarWidth;
    m_inspectorWidth = loaded.inspectorWidth;
    m_columnWidths = loaded.columnWidths;
    // Through the setters, so the record (with clamped widths) is written back straight away.
    setConnectionKey(loaded.connectionKey);
    setSchemaName(loaded.schemaName);
    setTableName(loaded.tableName);
}

WindowWorkspaceState WindowState::record() const
{
    // Filled by position, so the order must match the fields of WindowWorkspaceState. Swapping the
    // two widths or two of the texts would still compile.
    return {m_sidebarWidth, m_inspectorWidth, m_connectionKey, m_schemaName, m_tableName, m_columnWidths};
}

void WindowState::setSidebarWidth(double width)
{
    Observable::assign(this, m_sidebarWidth, width, &WindowState::sidebarWidthChanged, [this] { persist(); });
}

void WindowState::setInspectorWidth(double width)
{
    Observable::assign(this, m_inspectorWidth, width, &WindowState::inspectorWidthChanged,
                       [this] { persist(); });
}

void WindowState::setConnectionKey(const std::optional<QString>& key)
{
    Observable::assign(this, m_connectionKey, key, &WindowState::connectionKeyChanged, [this] { persist(); });
}

void WindowState::setSchemaName(const std::optional<QString>& name)
{
    Observable::assign(this, m_schemaName, name, &WindowState::schemaNameChanged, [this] { persist(); });
}

void WindowState::setTableName(const std::optional<QString>& name)
{
    Observable::assign(this, m_tableName, name, &WindowState::tableNameChanged, [this] { persist(); });
}

void WindowState::reportSidebarWidth(double width)
{
    // Written so that a NaN is ignored as well.
    if (!(width >= WindowWorkspaceState::minimumSidebarWidth))
        return;
    // Only the upper bound can still act here: 500 becomes 380, while 200 has already returned.
    setSidebarWidth(WindowWorkspaceState::clampedSidebarWidth(width));
}

void WindowState::reportInspectorWidth(double width)
{
    if (!(width >= WindowWorkspaceState::minimumInspectorWidth))
        return;
    setInspectorWidth(WindowWorkspaceState::clampedInspectorWidth(width));
}

std::optional<int> WindowState::columnWidth(const QString& table, const QString& column) const
{
    // constFind() keeps a lookup from adding an empty entry, which operator[] would do.
    const auto widths = m_columnWidths.constFind(table);
    if (widths == m_columnWidths.cend())
        return std::nullopt;
    const auto width = widths->constFind(column);
    if (width == widths->cend())
        return std::nullopt;
    return *width;
}

void WindowState::setColumnWidth(const QString& table, const QString& column, int width)
{
    if (width < 1 || columnWidth(table, column) == width)
        return;
    // Only a table without an entry can push another out. QMap sorts by key, so the one dropped
    // has the smallest key, whatever its age.
    if (!m_columnWidths.contains(table) &&
        m_columnWidths.size() >= WindowWorkspaceState::mostTablesWithColumnWidths)
        m_columnWidths.erase(m_columnWidths.begin());
    m_columnWidths[table].insert(column, width);
    persist();
}

void WindowState::persist()
{
    m_store->save(record(), m_windowID);
}

} // namespace Tabulon
