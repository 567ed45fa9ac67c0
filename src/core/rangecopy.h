#pragma once

#include "core/databasekind.h"
#include "core/dbvalue.h"
#include "core/resultset.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Tabulon {

// The texts a range of grid cells is copied as. Each reads back to the same values where the format can
// hold them: CSV writes NULL as an empty field and empty text as "", JSON keeps numbers exact and NULL
// as null, SQL writes literals of the connection's dialect. Tab-separated text (the default copy) and
// Markdown write each value's display text, quoted or escaped only where a value would break the layout.
class RangeCopy {
public:
    enum class Format { tabSeparated, csv, json, markdown, sqlInsert };

    // How SQL INSERT statements name the table and write values.
    struct Dialect {
        std::function<QString(const QString&)> quoteIdentifier;
        std::function<QString(const DBValue&)> literal;

        // The dialect of a database kind (MySQL with backslash escapes, as a server starts).
        static Dialect of(DatabaseKind kind);
    };

    // `rows` and `columns` are positions in `result`, in the order they are written.
    RangeCopy(ResultSet result, QList<qsizetype> rows, QList<qsizetype> columns);

    QString text(Format format) const;
    // The statements for `table` (schema may be empty) in `dialect`; one INSERT per row.
    QString sqlInsert(const QString& schema, const QString& table, const Dialect& dialect) const;
    // The names of the copied columns, tab-separated on one line.
    QString columnNames() const;

    // The text of one field of tab-separated text: quoted (with inner quotes doubled) only when it holds
    // a tab, a line break or a leading quote, as spreadsheets read it.
    static QString tabSeparatedField(const QString& text);
    // One CSV field: NULL is empty, any other value is its display text, quoted when it holds a comma, a
    // quote or a line break, or when it is empty (so empty text stays told apart from NULL).
    static QString csvField(const DBValue& value);
    // One JSON value: null, numbers as exact decimal text (non-finite doubles as strings), text as a
    // string, blobs as a base64 string.
    static QString jsonValue(const DBValue& value);

private:
    DBValue valueAt(qsizetype row, qsizetype column) const;

    ResultSet m_result;
    QList<qsizetype> m_rows;
    QList<qsizetype> m_columns;
};

} // namespace Tabulon
