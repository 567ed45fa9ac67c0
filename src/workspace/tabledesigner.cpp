// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/tabledesigner.h"

#include "core/databasedriver.h"
#include "core/tabledesignrun.h"
#include "core/userfacingerror.h"
#include "workspace/connectionsession.h"

namespace Tabulon {

namespace {

Outcome failure(std::exception_ptr error)
{
    // The sentence is taken before the pointer is moved, because the order in which one call's
    // arguments are evaluated is not fixed.
    QString sentence = describeError(error);
    return Outcome::failedWith(std::move(error), std::move(sentence));
}

// Wraps the sentence in an exception that is never thrown, so a refusal carries an error pointer
// just as a caught failure does.
Outcome refusal(const QString& sentence)
{
    return Outcome::failedWith(std::make_exception_ptr(TableDesignError(sentence)), sentence);
}

// The statements, written on the worker: SQLite's rebuild needs the schema's views and triggers.
TableDesignScript writeScript(DatabaseDriver& driver, const std::optional<TableDesign>& original,
                              const TableDesign& edited)
{
    if (!original)
        return createTableScript(driver, edited);
    QList<SQLiteSchemaObject> dependents;
    // For databases other than SQLite the list stays empty and this stays true; only SQLite is
    // asked through the driver.
    bool dropsColumns = true;
    if (driver.kind() == DatabaseKind::sqlite) {
        dependents = sqliteRebuildDependents(driver, original->table);
        dropsColumns = sqliteDropsColumns(driver);
    }
    return alterTableScript(driver, *original, edited, dependents, dropsColumns);
}

} // namespace

TableDesigner::TableDesigner(const std::shared_ptr<ConnectionSession>& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{}

// Needs no session. Clearing the original is what later makes writeScript create a table instead
// of altering one; the signals follow once every field is set.
void TableDesigner::startNew(const TableRef& table)
{
    m_original.reset();
    m_edited = TableDesign();
    m_edited.table = table;
    m_script.reset();
    m_ran.clear();
    emit designChanged();
    emit scriptChanged();
}

void TableDesigner::setEdited(TableDesign design)
{
    // An equal design leaves the script in place and emits nothing, so a view writing back what it
    // was just shown starts no loop.
    if (design == m_edited)
        return;
    m_edited = std::move(design);
    if (m_script) {
        m_script.reset();
        emit scriptChanged();
    }
    emit designChanged();
}

QCoro::Task<Outcome> TableDesigner::load(TableRef table)
{
    // The coroutine holds this shared pointer across the co_await, so the session outlives the
    // read even if its owner lets go.
    const std::shared_ptr<ConnectionSession> session = m_session.lock();
    if (!session)
        co_return refusal(QStringLiteral("The connection is closed."));
    try {
        auto reading = session->withDriver([table](DatabaseDriver& driver) {
            return TableDesign::fromStructure(driver.tableStructure(table), driver.kind());
        });
        // A failed read throws here, before any member is touched, so the earlier design and
        // script stay as they were.
        TableDesign design = co_await std::move(reading);
        m_original = design;
        m_edited = std::move(design);
        m_script.reset();
        m_ran.clear();
    } catch (...) {
        co_return failure(std::current_exception());
    }
    emit designChanged();
    emit scriptChanged();
    co_return Outcome::done();
}

QCoro::Task<Outcome> TableDesigner::preview()
{
    const std::shared_ptr<ConnectionSession> session = m_session.lock();
    if (!session)
        co_return refusal(QStringLiteral("The connection is closed."));
    // Copies go to the driver call, so a setEdited during the await cannot change the design being
    // read there.
    const std::optional<TableDesign> original = m_original;
    const TableDesign edited = m_edited;
    try {
        auto writing = session->withDriver(
            [original, edited](DatabaseDriver& driver) { return writeScript(driver, original, edited); });
        m_script = co_await std::move(writing);
    } catch (...) {
        m_script.reset();
        emit scriptChanged();
        co_return failure(std::current_exception());
    }
    emit scriptChanged();
    co_return Outcome::done();
}

// Writes the script afresh instead of running the previewed one; writing, running and reading back
// share a single driver call.
QCoro::Task<Outcome> TableDesigner::apply()
{
    const std::shared_ptr<ConnectionSession> session = m_session.lock();
    if (!session)
        co_return refusal(QStringLiteral("The connection is closed."));
    const std::optional<TableDesign> original = m_original;
    const TableDesign edited = m_edited;
    // Emptied first, so a failure that reports no statements leaves the list empty and skips the
    // reread below.
    m_ran.clear();
    struct Applied {
        TableDesignScript script;
        QStringList ran;
        TableDesign design;
    };
    // Holds the failure until after the handlers, since C++ does not allow co_await inside a catch
    // block.
    std::optional<Outcome> failed;
    try {
        auto applying = session->withDriver([original, edited](DatabaseDriver& driver) {
            Applied applied;
            applied.script = writeScript(driver, original, edited);
            applied.ran = applyTableDesignScript(driver, applied.script, edited.table);
            applied.design = TableDesign::fromStructure(driver.tableStructure(edited.table), driver.kind());
            return applied;
        });
        Applied applied = co_await std::move(applying);
        m_script = std::move(applied.script);
        m_ran = std::move(applied.ran);
        m_original = applied.design;
        m_edited = std::move(applied.design);
    } catch (const TableDesignError& error) {
        m_ran = error.ranStatements();
        failed = failure(std::current_exception());
    } catch (...) {
        failed = failure(std::current_exception());
    }
    if (failed) {
        // Statements that committed on their own changed the table: the next preview starts from what
        // the database now holds, with the edits kept.
        if (!m_ran.isEmpty() && m_original) {
            try {
                const TableRef table = m_original->table;
                auto reading = session->withDriver([table](DatabaseDriver& driver) {
                    return TableDesign::fromStructure(driver.tableStructure(table), driver.kind());
                });
                m_original = co_await std::move(reading);
                // A column the statements that ran added or renamed is now the database's own.
                for (TableDesign::Column& column : m_edited.columns) {
                    // Say a rename from "a" to "b" ran before the failure: the catalog has no "a"
                    // but has "b", so originalName becomes "b" and the next script does not rename
                    // again. Had it not run, "a" would still be found and the rename would stay
                    // pending.
                    if (!m_original->originalColumn(column.originalName) && m_original->column(column.name))
                        column.originalName = column.name;
                }
            } catch (...) {
                // The failure already reported is the one that counts.
            }
        }
        // This script started from the design before the attempt, so it is dropped; m_ran stays
        // for the caller to show.
        m_script.reset();
        emit scriptChanged();
        co_return *failed;
    }
    emit scriptChanged();
    emit designChanged();
    // Comes last, when script, statements and both designs already hold the new state. The local
    // of the same name ended with the try block, so this is the signal.
    emit applied();
    co_return Outcome::done();
}

} // namespace Tabulon
