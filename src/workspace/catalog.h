// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/schemainfo.h"
#include "core/tableinfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace Tabulon {

// What the open connection holds, as the sidebar lists it: its schemas, the one whose tables are listed,
// those tables and views, and the filter over their names. Opening a connection fills it, choosing a
// schema or a statement that changed the schema lists the tables afresh, closing empties it; the filter
// is the user's and outlasts them all.
//
// Lives on the interface thread. Each field notifies through its ...Changed signal, only when it really
// changed.
class Catalog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)

public:
    using QObject::QObject;

    const QList<SchemaInfo>& schemas() const { return m_schemas; }
    const std::optional<SchemaInfo>& selectedSchema() const { return m_selectedSchema; }
    const QList<TableInfo>& tables() const { return m_tables; }
    const QString& filterText() const { return m_filterText; }

    // The tables whose name contains filterText, without regard to letter case; all of them when it is
    // empty.
    QList<TableInfo> filteredTables() const;
    // The schema a new listing works in: the selected one, else the first; absent when none is listed.
    std::optional<QString> workingSchemaName() const;
    // The listed schema of that exact name.
    std::optional<SchemaInfo> schemaNamed(const QString& name) const;

    void setSchemas(QList<SchemaInfo> schemas);
    void setSelectedSchema(std::optional<SchemaInfo> schema);
    void setTables(QList<TableInfo> tables);
    void setFilterText(const QString& text);
    // Forgets the schemas, the choice among them and the tables; the filter stays.
    void clear();

Q_SIGNALS:
    void schemasChanged();
    void selectedSchemaChanged();
    void tablesChanged();
    void filterTextChanged();

private:
    QList<SchemaInfo> m_schemas;
    std::optional<SchemaInfo> m_selectedSchema;
    QList<TableInfo> m_tables;
    QString m_filterText;
};

} // namespace Tabulon
