// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/tabledesign.h"
#include "core/userfacingerror.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Tabulon {

class DatabaseDriver;

// A design the dialect can't express, or an apply that failed partway: the sentence, and on a dialect
// whose DDL commits statement by statement, the statements that had already run.
class TableDesignError : public UserFacingError {
public:
    explicit TableDesignError(QString sentence, QStringList ran = {});
    QString description() const override { return m_sentence; }
    const char* what() const noexcept override { return m_what.constData(); }
    const QStringList& ranStatements() const { return m_ran; }

private:
    QString m_sentence;
    QByteArray m_what;
    QStringList m_ran;
};

// A schema object of SQLite's that a table rebuild must drop and make again from its SQL.
struct SQLiteSchemaObject {
    QString type; // "view" or "trigger"
    QString name;
    QString sql;
};

// The statements that turn one design into another (or make a new table), in the order they run.
struct TableDesignScript {
    QStringList statements;
    // SQLite's table rebuild: the runner turns foreign keys off around it and checks them before COMMIT.
    bool rebuildsTable = false;
    // MySQL and MariaDB commit each DDL statement on its own: a failure leaves the earlier ones done.
    bool commitsEachStatement = false;
    // What the designer says before Apply; empty when there is nothing to say.
    QString note;
};

// CREATE TABLE and its indexes (and comments) for a new table. Throws TableDesignError.
TableDesignScript createTableScript(const DatabaseDriver& driver, const TableDesign& design);
// The statements from `before` (as the database holds it) to `after`. On SQLite, a change ALTER TABLE
// can't make rebuilds the table; `dependents` are the views and triggers the rebuild makes again.
// Throws TableDesignError for a change the dialect can't make.
// `sqliteDropsColumns`: whether the SQLite library has ALTER TABLE DROP COLUMN (3.35 on); without it a
// dropped column rebuilds the table.
TableDesignScript alterTableScript(const DatabaseDriver& driver, const TableDesign& before,
                                   const TableDesign& after, const QList<SQLiteSchemaObject>& dependents = {},
                                   bool sqliteDropsColumns = true);

// The sentence shown before Apply on MySQL and MariaDB.
QString eachStatementCommitsNote();

} // namespace Tabulon
