#pragma once

#include "core/userfacingerror.h"

#include <QByteArray>
#include <QString>

namespace Tabulon {

// The errors of staging, generating and applying changes.
class DataEditingError : public UserFacingError {
public:
    enum class Kind { readOnly, invalidValue, missingPrimaryKey, affectedRows, rowChanged, applyRunning };

    static DataEditingError readOnly(QString message);
    static DataEditingError invalidValue(QString column, QString expectedType);
    static DataEditingError missingPrimaryKey(QString column);
    static DataEditingError affectedRows(qint64 expected, qint64 actual);
    // An edited row no longer holds what the user saw: someone else changed (or deleted) it meanwhile.
    static DataEditingError rowChanged();
    // The list is being written by an apply, which may already hold the changes asked about.
    static DataEditingError applyRunning();

    static inline const QString tablesWithoutPrimaryKeyAreReadOnly =
        QStringLiteral("Tables without a primary key are read-only.");
    // SQLite lets a rowid table's primary key (other than an INTEGER PRIMARY KEY) hold NULL, in any
    // number of rows; no WHERE clause on the key finds such a row.
    static inline const QString rowsWithNullKeyAreReadOnly =
        QStringLiteral("Rows whose primary key is NULL are read-only: no key value names them.");

    Kind kind() const { return m_kind; }
    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const DataEditingError& a, const DataEditingError& b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_detail == b.m_detail &&
               a.m_expected == b.m_expected && a.m_actual == b.m_actual;
    }

private:
    DataEditingError(Kind kind, QString text, QString detail = {}, qint64 expected = 0, qint64 actual = 0);

    Kind m_kind;
    QString m_text;   // the message, or the column
    QString m_detail; // the expected type
    qint64 m_expected = 0;
    qint64 m_actual = 0;
    QByteArray m_what;
};

} // namespace Tabulon
