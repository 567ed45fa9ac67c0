// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tabledesignrun.h"

#include "core/databasedriver.h"
#include "core/transaction.h"

namespace Tabulon {

namespace {

// Runs a finished design script on a live connection and reads from SQLite the facts needed to
// write one. The dependents of a rebuild and the support for DROP COLUMN are queried first and go
// into the script; applyTableDesignScript then takes one of two paths. A script that commits per
// statement runs one by one, with a record of what is already done; any other runs in a single
// transaction. For a rebuild, a guard object keeps foreign-key enforcement off around that
// transaction, and references are checked before the commit.
QString cell(const ResultRow& row, const QString& column)
{
    return catalogText(row, column);
}

// Foreign-key enforcement turned off for a rebuild and back on afterwards: SQLite only changes it outside
// a transaction, and a rebuild with it on would cascade the old table's DROP into the tables that refer
// to it.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(DatabaseDriver& driver)
        : m_driver(driver)
    {
        const ResultSet state = driver.query(QStringLiteral("PRAGMA foreign_keys"));
        m_wereOn =
            state.rowCount() > 0 && cell(state.row(0), QStringLiteral("foreign_keys")) == QLatin1String("1");
        // Enforcement is touched only if it was on, so a connection that had it off keeps it off
        // after the destructor too.
        if (m_wereOn)
            driver.executeOwnStatement(QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
    ~ForeignKeysOff()
    {
        if (!m_wereOn)
            return;
        // This may run while another exception unwinds, and an exception leaving a destructor
        // would end the program, so a failure here is swallowed.
        try {
            m_driver.executeOwnStatement(QStringLiteral("PRAGMA foreign_keys = ON"));
        } catch (...) {
            // A connection that broke meanwhile starts over with its own setting.
        }
    }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

private:
    DatabaseDriver& m_driver;
    bool m_wereOn = false;
};

// The rows whose references the rebuild broke: those of the table and those that refer to it.
QStringList brokenReferences(DatabaseDriver& driver, const TableRef& table)
{
    const QString schema = table.schema.isEmpty() ? QStringLiteral("main") : table.schema;
    const ResultSet rows =
        driver.query(QStringLiteral("SELECT \"table\" AS child, rowid AS row_id, parent FROM ") +
                     driver.quoteIdentifier(schema) + QStringLiteral(".pragma_foreign_key_check"));
    QStringList named;
    for (qsizetype index = 0; index < rows.rowCount(); ++index) {
        const ResultRow row = rows.row(index);
        const QString child = cell(row, QStringLiteral("child"));
        const QString parent = cell(row, QStringLiteral("parent"));
        // A violation counts when the table is on either side of the reference; SQLite names
        // ignore case, hence the comparison. Violations between two other tables don't hold up
        // this change.
        if (child.compare(table.name, Qt::CaseInsensitive) != 0 &&
            parent.compare(table.name, Qt::CaseInsensitive) != 0)
            continue;
        // SQLite reports no rowid for a row of a WITHOUT ROWID table, so an empty one is shown as
        // “?”.
        const QString rowID = cell(row, QStringLiteral("row_id"));
        named.append(QStringLiteral("row %1 of “%2” refers to a missing row of “%3”")
                         .arg(rowID.isEmpty() ? QStringLiteral("?") : rowID, child, parent));
    }
    return named;
}

} // namespace

QList<SQLiteSchemaObject> sqliteRebuildDependents(DatabaseDriver& driver, const TableRef& table)
{
    const QString schema = table.schema.isEmpty() ? QStringLiteral("main") : table.schema;
    // Every view is taken, but a trigger only if it sits on the table or its text contains the
    // table's name in any case. That text match can pick up too many triggers, which merely get
    // dropped and made again. Ordering by rowid puts a view before later views built on it.
    const ResultSet rows = driver.query(
        QStringLiteral("SELECT type, name, tbl_name, sql FROM ") + driver.quoteIdentifier(schema) +
        QStringLiteral(".sqlite_master WHERE sql IS NOT NULL AND (type = 'view' OR (type = 'trigger' AND "
                       "(tbl_name = ") +
        driver.mutationLiteral(DBValue::text(table.name)) +
        QStringLiteral(" COLLATE NOCASE OR instr(lower(sql), lower(") +
        driver.mutationLiteral(DBValue::text(table.name)) + QStringLiteral(")) > 0))) ORDER BY rowid"));
    QList<SQLiteSchemaObject> objects;
    for (qsizetype index = 0; index < rows.rowCount(); ++index) {
        const ResultRow row = rows.row(index);
        objects.append({cell(row, QStringLiteral("type")), cell(row, QStringLiteral("name")),
                        cell(row, QStringLiteral("sql"))});
    }
    return objects;
}

bool sqliteDropsColumns(DatabaseDriver& driver)
{
    const ResultSet version = driver.query(QStringLiteral("SELECT sqlite_version() AS version"));
    if (version.rowCount() == 0)
        return false;
    // The parts are compared as numbers: “3.9.2” gives minor 9 and fails, “3.45.0” gives 45 and
    // passes. A missing part counts as 0.
    const QStringList parts = cell(version.row(0), QStringLiteral("version")).split(QLatin1Char('.'));
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return major > 3 || (major == 3 && minor >= 35);
}

QStringList applyTableDesignScript(DatabaseDriver& driver, const TableDesignScript& script,
                                   const TableRef& table)
{
    QStringList ran;
    if (script.commitsEachStatement) {
        for (const QString& statement : script.statements) {
            try {
                driver.executeOwnStatement(statement);
            } catch (const DatabaseError& error) {
                // With nothing run yet there is nothing to report as done, so the driver's own
                // error goes on unchanged. If the third statement fails, the new error says that 2
                // ran and carries both.
                if (ran.isEmpty())
                    throw;
                const QString done =
                    ran.size() == 1
                        ? QStringLiteral("The statement before it ran and stays done.")
                        : QStringLiteral("The %1 statements before it ran and stay done.").arg(ran.size());
                throw TableDesignError(error.description() + QLatin1Char(' ') + done, ran);
            }
            ran.append(statement);
        }
        return ran;
    }

    std::optional<ForeignKeysOff> keysOff;
    if (script.rebuildsTable)
        keysOff.emplace(driver);
    Transaction transaction(driver);
    for (const QString& statement : script.statements) {
        driver.executeOwnStatement(statement);
        ran.append(statement);
    }
    if (script.rebuildsTable) {
        // Enforcement was off while the statements ran, so this check is what catches broken
        // references, and it must come while a rollback is still possible.
        const QStringList broken = brokenReferences(driver, table);
        if (!broken.isEmpty()) {
            // With 12 broken rows the message lists ten and ends in “; and 2 more”.
            constexpr qsizetype shown = 10;
            QString list = broken.mid(0, shown).join(QStringLiteral("; "));
            if (broken.size() > shown)
                list += QStringLiteral("; and %1 more").arg(broken.size() - shown);
            // The transaction's destructor rolls everything back.
            throw TableDesignError(
                QStringLiteral("The change would break foreign keys, so nothing was changed: %1.").arg(list));
        }
    }
    transaction.commit();
    return ran;
}

} // namespace Tabulon
