#pragma once

#include "persistence/windowstatepersisting.h"

#include <QMap>
#include <QObject>

#include <memory>
#include <optional>

namespace Tabulon {

// The layout and last selection of one window, kept under the window's identity.
//
// One per window, held by that window's workspace model and never shared. Every set writes the whole
// record through the store, also when nothing changed; the ...Changed signals fire only for a real
// change, after the store holds it. The setters take any value; the store clamps the widths, and the
// layout reports widths through reportSidebarWidth() and reportInspectorWidth(), which clamp too.
//
// Thread-safety: interface thread only.
class WindowState : public QObject {
    Q_OBJECT
    Q_PROPERTY(double sidebarWidth READ sidebarWidth WRITE setSidebarWidth NOTIFY sidebarWidthChanged)
    Q_PROPERTY(double inspectorWidth READ inspectorWidth WRITE setInspectorWidth NOTIFY inspectorWidthChanged)

public:
    // Loads the record once and writes it back (clamped) while taking over its selection.
    WindowState(QString windowID, std::shared_ptr<WindowStatePersisting> store, QObject* parent = nullptr);

    const QString& windowID() const { return m_windowID; }
    const std::shared_ptr<WindowStatePersisting>& store() const { return m_store; }

    double sidebarWidth() const { return m_sidebarWidth; }
    double inspectorWidth() const { return m_inspectorWidth; }
    const std::optional<QString>& connectionKey() const { return m_connectionKey; }
    const std::optional<QString>& schemaName() const { return m_schemaName; }
    const std::optional<QString>& tableName() const { return m_tableName; }
    WindowWorkspaceState record() const;

    void setSidebarWidth(double width);
    void setInspectorWidth(double width);
    void setConnectionKey(const std::optional<QString>& key);
    void setSchemaName(const std::optional<QString>& name);
    void setTableName(const std::optional<QString>& name);

    // A width the layout reports while the user drags a divider. Below the minimum it is ignored (a column
    // being collapsed or laid out for the first time, not a choice); above the maximum it is kept at the
    // maximum.
    void reportSidebarWidth(double width);
    // The width the user gave a grid column of a table, if any; a new width is kept and persisted.
    std::optional<int> columnWidth(const QString& table, const QString& column) const;
    void setColumnWidth(const QString& table, const QString& column, int width);
    void reportInspectorWidth(double width);

Q_SIGNALS:
    void sidebarWidthChanged();
    void inspectorWidthChanged();
    void connectionKeyChanged();
    void schemaNameChanged();
    void tableNameChanged();

private:
    void persist();

    QString m_windowID;
    std::shared_ptr<WindowStatePersisting> m_store;
    double m_sidebarWidth = 0;
    double m_inspectorWidth = 0;
    std::optional<QString> m_connectionKey;
    std::optional<QString> m_schemaName;
    std::optional<QString> m_tableName;
    QMap<QString, QMap<QString, int>> m_columnWidths;
};

} // namespace Tabulon
