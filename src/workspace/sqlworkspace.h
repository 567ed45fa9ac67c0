// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/resultset.h"
#include "core/sqllexer.h"
#include "core/statementshape.h"
#include "core/tableinfo.h"
#include "workspace/backgroundtask.h"
#include "workspace/busycounter.h"
#include "workspace/outcome.h"
#include "workspace/queryrun.h"
#include "workspace/sqlstatementresult.h"
#include "workspace/sqltransaction.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Tabulon {

class AppPreferences;
class ConnectionSession;
class OpenConnection;
class QueryTabs;
class ShownResult;
class SqlHistoryStore;

// The SQL workspace's runs of free SQL on the window's connection: the text of the current query tab run
// as one statement, or the statement under the caret, a selection or the whole text run one statement
// after the other, each with an automatic row limit, a time-out and a cancel, one result each, and the
// histories of what ran.
//
// It reads the connection, the query tabs and the preferences, and writes the result on screen; what a
// run does to the rest of the window (its error line, the selected cell, the sidebar, the kept row count)
// goes through the Window hooks its owner hands it.
//
// Lives on the interface thread. Operations report their outcome to their caller; a failure's sentence is
// shown through Window::showError too.
class SqlWorkspace : public QObject {
    Q_OBJECT

public:
    // What a run needs of the window beyond the parts it is given.
    struct Window {
        std::function<void(const std::optional<QString>&)> showError;
        // A run starts: the selected cell goes and the SQL workspace is shown.
        std::function<void()> runStarting;
        // A statement may have changed rows: the kept count of the open table no longer holds.
        std::function<void()> rowsMayHaveChanged;
        // The schema whose tables the sidebar lists.
        std::function<QString()> schema;
        // The schema's tables, listed afresh after a statement changed something.
        std::function<void(QList<TableInfo>)> showTables;
        // Names the open connection in the history that every window shares.
        std::function<std::optional<QString>()> connectionKey;
        // A statement changed the schema: the sidebar, completion, the structure and the open table's
        // columns are read again.
        std::function<void()> schemaChanged;
    };

    struct Collaborators {
        OpenConnection& connection;
        QueryTabs& tabs;
        ShownResult& shown;
        BusyCounter& busy;
        std::shared_ptr<AppPreferences> preferences;
        // Replaces the time-out preference (tests).
        std::optional<qint64> timeoutOverride;
        // Where every run of a statement is kept across restarts; none keeps no runs.
        std::shared_ptr<SqlHistoryStore> historyStore;
        Window window;
    };

    explicit SqlWorkspace(Collaborators collaborators, QObject* parent = nullptr);
    ~SqlWorkspace() override;

    // The run under way, its results and the short history of this window.
    QueryRun& queryRun() { return m_run; }
    const QueryRun& queryRun() const { return m_run; }
    const std::shared_ptr<SqlHistoryStore>& historyStore() const { return m_historyStore; }

    // The open connection's dialect (SQLite before any open).
    SqlLexer sqlLexer() const;
    // The time-out of one statement, in seconds: the override, else the preference.
    qint64 timeoutSeconds() const;
    const std::optional<qint64>& timeoutOverride() const { return m_timeoutOverride; }
    // The shared preference, passed through so the workspace's switch edits every window's default.
    bool autoLimitSelects() const;
    void setAutoLimitSelects(bool enabled);

    // Runs the current query tab's trimmed text as one free statement, guarded by the time-out; returns
    // once it started, or why it did not. A run refused while the connection is lost says so in the
    // error line.
    QueryRun::Start runSQL();
    // Runs the statement of the current tab's text under the caret.
    QueryRun::Start runStatementAt(qsizetype caret);
    // Runs the statements inside [start, end) of the current tab's text.
    QueryRun::Start runSelection(qsizetype start, qsizetype end);
    // Runs every statement of the current tab's text in order.
    QueryRun::Start runAllStatements();
    // Runs the statements one after the other, each under its own time-out and the same rules as
    // runSQL, stopping at the first failure; each gets its result. Nothing happens when the list is
    // empty, no session is open, a run is under way or the connection is lost.
    QueryRun::Start runStatements(QList<SqlStatement> statements, QString script);
    // Stops the running statement. Where the server stops it alone (PostgreSQL, MariaDB) the session and
    // the user's transaction go on and the run is idle again; otherwise the connection is torn down (the
    // server rolls the transaction back) and must be reopened.
    void cancelQuery();
    // Puts the rows of one of the last run's results in the result grid and its summary in the status
    // line.
    void showStatementResult(qsizetype index);

    // Whether a statement's normal answer is rows (so it runs as a query, under the row limit).
    bool producesRows(const QString& sql) const;

    // ---- The SQL mode and the user's own transaction ----
    SqlTransaction& transaction() { return m_transaction; }
    const SqlTransaction& transaction() const { return m_transaction; }
    // Switches the SQL mode; refused, with why, while a transaction is open, in safe mode or while a
    // statement runs.
    Outcome setMode(SqlMode mode);
    // Whether Commit and Roll Back can be used now: a transaction is open and nothing runs.
    bool canEndTransaction() const;
    // Commits the open transaction: done when it was committed; failed, with why, when the server had
    // rolled it back already or the connection was lost.
    QCoro::Task<Outcome> commit();
    // Rolls the open transaction back; done once nothing of it is left.
    QCoro::Task<Outcome> rollback();
    // The connection went (lost, or let go): an open transaction ended with it, rolled back by the
    // server. Returns what the window says of it, if a transaction was open.
    std::optional<QString> noteConnectionGone();

    // ---- Asking before a write ----
    // The question a guarded statement waits on: an UPDATE or DELETE without WHERE, a TRUNCATE, a DROP of
    // a table, schema or database, or any write on a production connection.
    struct WriteQuestion {
        QString text;   // "Delete every row of orders?"
        QString detail; // what it would change, counted on this connection where it can be
        QString sql;
        std::optional<qint64> rows; // UPDATE and DELETE: the rows it would change
        friend bool operator==(const WriteQuestion&, const WriteQuestion&) = default;
    };
    const std::optional<WriteQuestion>& writeQuestion() const { return m_question; }
    // The user's answer: run the statement, or run nothing.
    void answerWriteQuestion(bool run);

    static inline const QString notRunText = QStringLiteral("Not run: cancelled at the question");
    static inline const QString readOnlyModeRefusal =
        QStringLiteral("The SQL mode is Read-only and this statement may write. Switch to Auto-commit or "
                       "Manual commit to run it.");
    static inline const QString copyFromClientRefusal =
        QStringLiteral("COPY … FROM STDIN needs rows sent by the client, which the SQL editor can't send. "
                       "Import a CSV file into the table instead.");
    static inline const QString beginInAutoCommitRefusal =
        QStringLiteral("In Auto-commit every statement commits on its own. Switch to Manual commit to keep a "
                       "transaction open.");
    static inline const QString alreadyOpenRefusal =
        QStringLiteral("A transaction is already open. Commit or roll it back first.");
    static inline const QString rolledBackByServerText =
        QStringLiteral("The connection was lost: the server rolled back the open transaction. Nothing of it "
                       "was committed.");

Q_SIGNALS:
    void writeQuestionChanged();
    // The answer to the write question, for the statement waiting on it.
    void writeQuestionAnswered(bool run);

private:
    // What one statement came to as the mode runs it.
    struct StatementAnswer {
        std::optional<ResultSet> rows;
        qint64 affectedRows = 0;
        QString note;
        bool changedSchema = false;
        bool ran = true; // false: declined at the question, nothing ran
    };
    // Runs one statement by the rules of the SQL mode: refused, asked about, inside the user's
    // transaction, or as typed. Throws its failure or refusal.
    QCoro::Task<StatementAnswer> runStatement(std::shared_ptr<ConnectionSession> session, QString sql,
                                              std::optional<qint64> limit, qint64 generation);
    // Asks before a guarded statement; true to run it.
    QCoro::Task<bool> askBeforeWriting(std::shared_ptr<ConnectionSession> session, StatementShape shape,
                                       QString sql, qint64 generation);
    // The rows of `table`, counted on the session's own connection (inside the open transaction, under a
    // savepoint); nothing when they can't be counted.
    QCoro::Task<std::optional<qint64>> countRows(std::shared_ptr<ConnectionSession> session, QString table);
    // Reads again from the connection whether the user's transaction is still open.
    QCoro::Task<> followTransactionOf(std::shared_ptr<ConnectionSession> session);
    // Ends the open transaction; `commit` chooses how.
    QCoro::Task<Outcome> endTransaction(bool commit);
    // A new connection: its mode from its profile, else the kind's own.
    void adoptConnection();
    bool producesRowsAs(DatabaseKind dialect, const QString& sql) const;
    void dropQuestion();
    // What one free statement came to.
    struct SingleOutcome {
        std::optional<ResultSet> rows; // a row-producing statement
        qint64 affectedRows = 0;       // otherwise: what it changed,
        QList<TableInfo> tables;       // and the schema's tables listed afresh
        QString note;
        bool changedSchema = false;
    };
    std::optional<QueryRun::Started> beginRun(QueryRun::Start& outcome);
    QCoro::Task<> performSQLRun(std::shared_ptr<ConnectionSession> session, QString sql,
                                std::optional<qint64> limit, QString schema, qint64 generation,
                                std::shared_ptr<BackgroundTask> handle);
    QCoro::Task<> performScriptRun(std::shared_ptr<ConnectionSession> session, QList<SqlStatement> statements,
                                   QString script, bool autoLimit, QString schema, qint64 generation,
                                   std::shared_ptr<BackgroundTask> handle);
    void finishSQL(const SingleOutcome& outcome, const QString& sql, qint64 generation);
    // A failed statement: a lost connection or a cancel ends the run with its connection, anything else
    // leaves the connection as it was.
    void finishSQL(const std::exception_ptr& error, qint64 generation,
                   const std::shared_ptr<ConnectionSession>& session);
    // (Re)starts the running statement's time-out.
    void startTimeout(const std::shared_ptr<ConnectionSession>& session);
    void timeOut(const std::shared_ptr<ConnectionSession>& session, qint64 timeoutSeconds);
    void showError(const std::optional<QString>& message) const;

    OpenConnection& m_connection;
    QueryTabs& m_tabs;
    ShownResult& m_shown;
    BusyCounter& m_busy;
    std::shared_ptr<AppPreferences> m_preferences;
    std::optional<qint64> m_timeoutOverride;
    std::shared_ptr<SqlHistoryStore> m_historyStore;
    Window m_window;
    QueryRun m_run;
    SqlTransaction m_transaction;
    std::optional<WriteQuestion> m_question;
};

} // namespace Tabulon
