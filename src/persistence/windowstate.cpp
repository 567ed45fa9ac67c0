#include "persistence/windowstate.h"

#include "persistence/observable.h"

namespace Tabulon {

WindowState::WindowState(QString windowID, std::shared_ptr<WindowStatePersisting> store, QObject* parent)
    : QObject(parent)
    , m_windowID(std::move(windowID))
    , m_store(std::move(store))
{
    const WindowWorkspaceState loaded = m_store->load(m_windowID);
    m_sidebarWidth = loaded.sidebarWidth;
    m_inspectorWidth = loaded.inspectorWidth;
    // Through the setters, so the record (with clamped widths) is written back straight away.
    setConnectionKey(loaded.connectionKey);
    setSchemaName(loaded.schemaName);
    setTableName(loaded.tableName);
}

WindowWorkspaceState WindowState::record() const
{
    return {m_sidebarWidth, m_inspectorWidth, m_connectionKey, m_schemaName, m_tableName};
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
    setSidebarWidth(WindowWorkspaceState::clampedSidebarWidth(width));
}

void WindowState::reportInspectorWidth(double width)
{
    if (!(width >= WindowWorkspaceState::minimumInspectorWidth))
        return;
    setInspectorWidth(WindowWorkspaceState::clampedInspectorWidth(width));
}

void WindowState::persist()
{
    m_store->save(record(), m_windowID);
}

} // namespace Tabulon
