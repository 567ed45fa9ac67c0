#pragma once

#include "core/columninfo.h"
#include "core/databasekind.h"
#include "core/resultset.h"
#include "core/sortstate.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

class DatabaseDriver;

// Which columns of a table page are read only as the start of a huge value, and the SQL that does it.
// A page of rows each holding tens of megabytes would otherwise keep all of them in memory to show a few
// hundred characters each; the whole value is read again by the row's key when the user asks for it.
//
// Only values that can be read again exactly are cut: in a table with a primary key, never in a key
// column or the sorted column (pages are sought by those), and only in columns of the dialect's large
// text and byte types. A value is cut when it holds more than `largestWholeBytes`; the page then holds its
// first `prefixLength` characters (bytes for a blob) and its whole size in bytes.
//
// A value: built on the interface thread with the driver's quoting, which reads no connection state.
class ValueCut {
public:
    static constexpr qint64 largestWholeBytes = 64 * 1024;
    static constexpr qint64 prefixLength = 16 * 1024;

    ValueCut() = default;

    static ValueCut forTable(const DatabaseDriver& driver, const QList<ColumnInfo>& columns,
                             const std::optional<SortState>& sort);

    bool isEmpty() const { return m_cut.isEmpty(); }
    const QStringList& cutColumns() const { return m_cut; }

    // What a page selects: "*" when nothing is cut; else every column, the cut ones as their start when
    // they are large, and one more column that lists the whole sizes of the values cut in the row.
    const QString& selectList() const { return m_selectList; }

    // The rows a page read with selectList(), with the cut values marked and the list of sizes left out
    // of their columns. Run on the worker.
    ResultSet applied(const ResultSet& rows) const;

    // The expression, in the dialect of `kind`, of the start of a column's value that a page holds when
    // the value is cut, and of its whole size in bytes.
    static QString prefixExpression(DatabaseKind kind, const ColumnInfo& column, const QString& quoted);
    static QString sizeExpression(DatabaseKind kind, const ColumnInfo& column, const QString& quoted);

    // Whether a column of this type may hold values the page cuts.
    static bool isCuttable(DatabaseKind kind, const ColumnInfo& column);

    friend bool operator==(const ValueCut&, const ValueCut&) = default;

private:
    QStringList m_cut;     // the names of the cut columns, in the order the sizes list numbers them
    QString m_sizesColumn; // the name of the list of whole sizes
    QString m_selectList = QStringLiteral("*");
};

} // namespace Tabulon
