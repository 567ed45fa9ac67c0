// SPDX-License-Identifier: GPL-3.0-or-later
// Free SQL: one run at a time, an automatic row limit, a time-out, cancellation, a history, and the
// teardown and reconnect after a time-out, a lost connection or a cancel the server cannot carry out alone.

#include "workspace/sqlworkspace.h"

#include "core/counttext.h"
#include "core/readprogress.h"
#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "persistence/connectionprofile.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"
#include "workspace/queryerror.h"
#include "workspace/querytabs.h"
#include "workspace/shownresult.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace Tabulon {

namespace {

constexpr qint64 autoLimitRows = 1000;

} // namespace

SqlWorkspace::SqlWorkspace(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_connection(collaborators.connection)
    , m_tabs(collaborators.tabs)
    , m_shown(collaborators.shown)
    , m_busy(collaborators.busy)
    , m_preferences(std::move(collaborators.preferences))
    , m_timeoutOverride(collaborators.timeoutOverride)
    , m_historyStore(std::move(collaborators.historyStore))
    , m_window(std::move(collaborators.window))
{
    connect(&m_connection, &OpenConnection::configChanged, this, &SqlWorkspace::adoptConnection);
    // A session let go takes its transaction with it; the server rolls it back.
    connect(&m_connection, &OpenConnection::sessionChanged, this, [this] {
        if (!m_connection.session()) {
            dropQuestion();
            m_transaction.noteEnded();
        }
    });
}

SqlWorkspace::~SqlWorkspace() = default;

SqlLexer SqlWorkspace::sqlLexer() const
{
    return SqlLexer(m_connection.kind().value_or(DatabaseKind::sqlite));
}

qint64 SqlWorkspace::timeoutSeconds() const
{
    return m_timeoutOverride.value_or(m_preferences->queryTimeoutSeconds());
}

bool SqlWorkspace::autoLimitSelects() const
{
    return m_preferences->autoLimitSelects();
}

void SqlWorkspace::setAutoLimitSelects(bool enabled)
{
    m_preferences->setAutoLimitSelects(enabled);
}

bool SqlWorkspace::producesRows(const QString& sql) const
{
    return producesRowsAs(m_connection.kind().value_or(DatabaseKind::sqlite), sql);
}

bool SqlWorkspace::producesRowsAs(DatabaseKind dialect, const QString& sql) const
{
    return StatementShape::of(SqlLexer(dialect), sql).producesRows();
}

void SqlWorkspace::showError(const std::optional<QString>& message) const
{
    if (m_window.showError)
        m_window.showError(message);
}

std::optional<QueryRun::Started> SqlWorkspace::beginRun(QueryRun::Start& outcome)
{
    outcome = m_connection.session() ? m_run.admission() : QueryRun::Start::noConnection;
    if (outcome == QueryRun::Start::disconnected)
        showError(QueryRun::reconnectFirst().description());
    if (outcome != QueryRun::Start::started)
        return std::nullopt;
    std::optional<QueryRun::Started> started = m_run.begin(m_busy.hold());
    if (!started)
        return std::nullopt;
    showError(std::nullopt);
    if (m_window.runStarting)
        m_window.runStarting();
    return started;
}

QueryRun::Start SqlWorkspace::runSQL()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    const QString sql = m_tabs.text().trimmed();
    if (sql.isEmpty())
        return QueryRun::Start::nothingToRun;
    QueryRun::Start outcome;
    const std::optional<QueryRun::Started> started = beginRun(outcome);
    if (!started)
        return outcome;

    const bool rows = producesRows(sql);
    // A statement may change rows: the kept count goes stale, and a running count would hold a reader's
    // lock on an SQLite file against it.
    if (!rows && m_window.rowsMayHaveChanged)
        m_window.rowsMayHaveChanged();
    const std::optional<qint64> limit =
        rows && m_preferences->autoLimitSelects() ? std::optional(autoLimitRows) : std::nullopt;
    const QString schema = m_window.schema ? m_window.schema() : QString();
    // Armed first: a question the statement asks before it runs holds the time-out until it is answered.
    startTimeout(session);
    started->handle->run(performSQLRun(session, sql, limit, schema, started->generation, started->handle));
    return QueryRun::Start::started;
}

void SqlWorkspace::startTimeout(const std::shared_ptr<ConnectionSession>& session)
{
    // The timer belongs to the run, which dies with this part: it never fires for a part that is gone.
    const qint64 seconds = timeoutSeconds();
    m_run.startTimeout(std::chrono::seconds(seconds),
                       [this, session, seconds] { timeOut(session, seconds); });
}

QCoro::Task<> SqlWorkspace::performSQLRun(std::shared_ptr<ConnectionSession> session, QString sql,
                                          std::optional<qint64> limit, QString schema, qint64 generation,
                                          std::shared_ptr<BackgroundTask> handle)
{
    QPointer<SqlWorkspace> self(this);
    SingleOutcome outcome;
    std::exception_ptr failure;
    bool statementRan = false; // a failure after it is the table list's refresh
    bool declined = false;
    try {
        auto running = runStatement(session, sql, limit, generation);
        StatementAnswer answer = co_await running;
        if (!self)
            co_return;
        declined = !answer.ran;
        outcome.note = answer.note;
        outcome.changedSchema = answer.changedSchema;
        if (answer.rows) {
            outcome.rows = std::move(answer.rows);
        } else if (answer.ran) {
            outcome.affectedRows = answer.affectedRows;
            statementRan = true;
            if (handle->isCancelRequested())
                throw QueryTaskCancelled();
            outcome.tables = co_await session->tables(schema);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (declined && !failure) {
        if (m_run.isCurrent(generation)) {
            m_shown.setStatusMessage(notRunText);
            m_run.finish();
        }
        co_return;
    }
    if (failure) {
        // What an earlier statement did is not left beside this one's failure.
        if (!statementRan && m_run.isCurrent(generation))
            m_shown.setStatusMessage(QStringLiteral("Statement failed"));
        finishSQL(failure, generation, session);
    } else {
        finishSQL(outcome, sql, generation);
    }
}

void SqlWorkspace::finishSQL(const SingleOutcome& outcome, const QString& sql, qint64 generation)
{
    if (!m_run.isCurrent(generation))
        return;
    SqlStatementResult shown;
    shown.note = outcome.note;
    if (outcome.rows) {
        m_shown.setRows(*outcome.rows);
        shown.rows = *outcome.rows;
        m_shown.setStatusMessage(shown.summary());
    } else {
        m_shown.setRows(ResultSet());
        shown.status = SqlStatementResult::Status::changed;
        shown.affectedRows = outcome.affectedRows;
        m_shown.setStatusMessage(shown.summary());
        if (m_window.showTables)
            m_window.showTables(outcome.tables);
        if (m_window.rowsMayHaveChanged)
            m_window.rowsMayHaveChanged();
    }
    if (outcome.changedSchema && m_window.schemaChanged)
        m_window.schemaChanged();
    // A statement that sets a password stays out of the history; the tab's text is the user's own.
    if (!sqlLexer().carriesSecret(sql))
        m_run.record(sql);
    m_run.finish();
}

void SqlWorkspace::finishSQL(const std::exception_ptr& error, qint64 generation,
                             const std::shared_ptr<ConnectionSession>& session)
{
    if (!m_run.isCurrent(generation))
        return;
    const DatabaseError classified = classifyQueryError(error);
    const bool connectionGoes = classified.kind() == DatabaseError::Kind::connectionLost ||
                                classified.kind() == DatabaseError::Kind::queryCancelled;
    // A transaction never outlives its connection: the server rolled it back.
    const std::optional<QString> rolledBack = connectionGoes ? noteConnectionGone() : std::nullopt;
    showError(rolledBack ? classified.description() + QLatin1Char(' ') + *rolledBack
                         : classified.description());
    if (connectionGoes)
        m_run.endWithConnection(session);
    else
        m_run.finish();
}

void SqlWorkspace::timeOut(const std::shared_ptr<ConnectionSession>& session, qint64 timeoutSeconds)
{
    m_run.supersede();
    dropQuestion();
    const std::optional<QString> rolledBack = noteConnectionGone();
    const QString timedOut = DatabaseError::queryTimedOut(timeoutSeconds).description();
    showError(rolledBack ? timedOut + QLatin1Char(' ') + *rolledBack : timedOut);
    m_run.endWithConnection(session);
}

void SqlWorkspace::cancelQuery()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (m_run.state() != QueryRun::State::running || !session)
        return;
    m_run.setState(QueryRun::State::cancelling);
    m_run.supersede();
    dropQuestion();
    // Where the server stops the statement alone, the session goes on and the next statement costs no
    // reconnect; so does the user's transaction, which the window then reads again from the connection
    // (a cancelled write may have ended it, and on PostgreSQL it can now only roll back).
    if (session->stopStatement()) {
        showError(QueryRun::cancelledText);
        m_run.endKeepingConnection();
        if (m_transaction.isOpen())
            BackgroundTask::start(followTransactionOf(session));
        return;
    }
    // Otherwise the connection is torn down and Reconnect opens a new one.
    const std::optional<QString> rolledBack = noteConnectionGone();
    const QString cancelled = DatabaseError::queryCancelled().description();
    showError(rolledBack ? cancelled + QLatin1Char(' ') + *rolledBack : cancelled);
    m_run.endWithConnection(session);
}

QCoro::Task<> SqlWorkspace::followTransactionOf(std::shared_ptr<ConnectionSession> session)
{
    QPointer<SqlWorkspace> self(this);
    try {
        auto asking = session->inTransaction();
        const bool open = co_await asking;
        if (self && m_connection.session() == session)
            m_transaction.noteOpen(open);
    } catch (...) {
        // A connection lost meanwhile says so at its next use.
    }
}

void SqlWorkspace::showStatementResult(qsizetype index)
{
    if (index < 0 || index >= m_run.results().size())
        return;
    const SqlStatementResult& result = m_run.results().at(index);
    if (result.status == SqlStatementResult::Status::failed)
        return; // the failure's sentence went to the error alert; the grid keeps what it shows
    m_shown.setRows(result.rows);
    m_shown.setStatusMessage(result.summary());
}

void SqlWorkspace::adoptConnection()
{
    const std::optional<ConnectionConfig>& config = m_connection.config();
    if (!config)
        return;
    const bool locked = config->readOnly;
    const std::optional<ConnectionProfile>& profile = m_connection.profile();
    const SqlMode mode = profile && profile->sqlMode ? *profile->sqlMode : defaultSqlMode(config->kind);
    m_transaction.reset(mode, locked);
}

Outcome SqlWorkspace::setMode(SqlMode mode)
{
    if (m_run.isUnderWay() && mode != m_transaction.mode()) {
        const QString reason =
            QStringLiteral("Wait for the statement to finish before switching the SQL mode.");
        return Outcome::failedWith(std::make_exception_ptr(DatabaseError::queryFailed(reason)), reason);
    }
    return m_transaction.setMode(mode);
}

bool SqlWorkspace::canEndTransaction() const
{
    return m_transaction.isOpen() && m_run.state() == QueryRun::State::idle && m_connection.session();
}

std::optional<QString> SqlWorkspace::noteConnectionGone()
{
    if (!m_transaction.isOpen())
        return std::nullopt;
    m_transaction.noteEnded();
    return rolledBackByServerText;
}

void SqlWorkspace::answerWriteQuestion(bool run)
{
    if (!m_question)
        return;
    Q_EMIT writeQuestionAnswered(run);
}

void SqlWorkspace::dropQuestion()
{
    // A statement still waiting on the question runs nothing.
    if (m_question)
        Q_EMIT writeQuestionAnswered(false);
}

QCoro::Task<SqlWorkspace::StatementAnswer>
SqlWorkspace::runStatement(std::shared_ptr<ConnectionSession> session, QString sql,
                           std::optional<qint64> limit, qint64 generation)
{
    QPointer<SqlWorkspace> self(this);
    const DatabaseKind dialect = m_connection.kind().value_or(DatabaseKind::sqlite);
    const StatementShape shape = StatementShape::of(SqlLexer(dialect), sql);
    const bool rows = shape.producesRows();
    if (!rows)
        limit = std::nullopt;
    StatementAnswer answer;
    answer.changedSchema = shape.changesSchema();

    // A big result tells how far it has come while it is read (and spilled).
    const auto progress = std::make_shared<ReadProgress>();
    QTimer progressTicks;
    if (rows) {
        progressTicks.setInterval(250);
        QObject::connect(&progressTicks, &QTimer::timeout, this, [this, progress, generation] {
            if (m_run.isCurrent(generation) && progress->rows() > 0)
                m_shown.setStatusMessage(progress->text());
        });
        progressTicks.start();
    }

    if (!m_transaction.writes()) {
        // Read-only as a connection always read: PostgreSQL inside a read-only transaction that is rolled
        // back (its driver refuses the rest), a connection in safe mode by its driver's own rule.
        if (dialect != DatabaseKind::postgresql && !m_transaction.isModeLocked() && shape.isWrite())
            throw DatabaseError::queryFailed(readOnlyModeRefusal);
        if (rows)
            answer.rows = co_await session->query(sql, limit, progress);
        else
            answer.affectedRows = co_await session->execute(sql);
        co_return answer;
    }

    if (shape.copyFromClient)
        throw DatabaseError::queryFailed(copyFromClientRefusal);
    const bool manual = m_transaction.mode() == SqlMode::manualCommit;
    using Verb = StatementShape::TransactionVerb;
    switch (shape.transactionVerb) {
    case Verb::begin:
        if (!manual)
            throw DatabaseError::queryFailed(beginInAutoCommitRefusal);
        if (m_transaction.isOpen())
            throw DatabaseError::queryFailed(alreadyOpenRefusal);
        break; // the user's own BEGIN opens the transaction, as typed
    case Verb::commit:
    case Verb::rollback:
        if (m_transaction.isOpen()) {
            // Typed or clicked, the transaction ends the same way and says truly how.
            auto ending = endTransaction(shape.transactionVerb == Verb::commit);
            const Outcome ended = co_await ending;
            if (ended.failed())
                std::rethrow_exception(ended.failure);
            answer.note = shape.transactionVerb == Verb::commit ? QStringLiteral("Committed")
                                                                : QStringLiteral("Rolled back");
            co_return answer;
        }
        break;
    case Verb::inside:
    case Verb::none:
        break;
    }

    // MySQL commits the open transaction before such a statement: nothing is committed without a word.
    const bool commitsTheTransaction =
        dialect == DatabaseKind::mysql && shape.commitsImplicitlyOnMySQL() && m_transaction.isOpen();
    const bool guarded = shape.isSweeping() || commitsTheTransaction ||
                         (shape.isWrite() && m_connection.profile() && m_connection.profile()->production);
    if (guarded) {
        auto asking = askBeforeWriting(session, shape, sql, generation);
        const bool go = co_await asking;
        if (!self || !go) {
            answer.ran = false;
            co_return answer;
        }
    }

    const bool commitsAtOnce = dialect == DatabaseKind::mysql && shape.commitsImplicitlyOnMySQL();
    const bool wasOpen = m_transaction.isOpen();
    const qint64 statementsBefore = m_transaction.statementCount();
    // Manual commit: the first statement opens the transaction, so the snapshot and the locks are the
    // user's from then on. Not for a statement MySQL commits at once anyway, nor for the user's own
    // transaction control.
    if (manual && !wasOpen && !commitsAtOnce && shape.kind != StatementShape::Kind::transactionControl) {
        const bool opened = co_await session->beginTransaction();
        if (!self)
            co_return answer;
        m_transaction.noteOpen(opened);
    }
    ConnectionSession::WritableAnswer written;
    std::exception_ptr failure;
    try {
        written = co_await session->writable(sql, rows, limit, progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return answer;
    if (failure) {
        // A failed statement may leave a transaction open (the one opened for it, or a failed one that
        // only rolls back), or end one: the window shows what the connection says, when it still can.
        const DatabaseError::Kind kind = classifyQueryError(failure).kind();
        if (kind != DatabaseError::Kind::connectionLost && kind != DatabaseError::Kind::queryCancelled &&
            !session->isInvalidated()) {
            try {
                const bool open = co_await session->inTransaction();
                if (self)
                    m_transaction.noteOpen(open);
            } catch (...) {
                // The statement's own failure is what the user is told.
            }
        }
        std::rethrow_exception(failure);
    }
    m_transaction.noteStatement(written.inTransaction);
    answer.rows = written.rows;
    answer.affectedRows = written.affectedRows;
    if (commitsAtOnce) {
        answer.note =
            wasOpen ? QStringLiteral("MySQL committed it at once, and with it the open transaction's %1")
                          .arg(countText(statementsBefore, QStringLiteral("statement"),
                                         QStringLiteral("statements")))
                    : QStringLiteral("MySQL committed it at once");
    } else if (m_transaction.isOpen() && shape.isWrite()) {
        answer.note = QStringLiteral("not committed");
    }
    co_return answer;
}

QCoro::Task<std::optional<qint64>> SqlWorkspace::countRows(std::shared_ptr<ConnectionSession> session,
                                                           QString table)
{
    // The table name is the statement's own, as the user wrote it; the count runs where the statement
    // would, so it sees what the open transaction changed. Under a savepoint, so a failed count leaves the
    // transaction as it was.
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + table;
    auto counting = session->withDriver([sql](DatabaseDriver& driver) -> std::optional<qint64> {
        const bool inside = driver.isInTransaction();
        if (inside)
            driver.executeOwnStatement(QStringLiteral("SAVEPOINT tabulon_count"));
        std::optional<qint64> count;
        try {
            const ResultSet rows = driver.writableQuery(sql);
            if (rows.rowCount() == 1 && rows.columns().size() == 1) {
                const auto value = rows.row(0).value(rows.columns().first().name);
                if (value && value->kind() == DBValue::Kind::Integer)
                    count = value->integerValue();
                else if (value && value->kind() == DBValue::Kind::Text)
                    count = value->textValue().toLongLong();
            }
        } catch (const DatabaseError& failure) {
            if (failure.kind() != DatabaseError::Kind::queryFailed)
                throw;
        }
        if (inside) {
            driver.executeOwnStatement(QStringLiteral("ROLLBACK TO SAVEPOINT tabulon_count"));
            driver.executeOwnStatement(QStringLiteral("RELEASE SAVEPOINT tabulon_count"));
        }
        return count;
    });
    co_return co_await counting;
}

QCoro::Task<bool> SqlWorkspace::askBeforeWriting(std::shared_ptr<ConnectionSession> session,
                                                 StatementShape shape, QString sql, qint64 generation)
{
    QPointer<SqlWorkspace> self(this);
    using Kind = StatementShape::Kind;
    WriteQuestion question;
    question.sql = sql;
    const QString name = shape.objectName.isEmpty() ? QStringLiteral("the table") : shape.objectName;
    const bool everyRow = (shape.kind == Kind::update || shape.kind == Kind::remove) && !shape.hasWhere;
    if (everyRow && !shape.objectName.isEmpty()) {
        auto counting = countRows(session, shape.objectName);
        question.rows = co_await counting;
        if (!self || !m_run.isCurrent(generation))
            co_return false;
    }
    const QString rowsText = question.rows
                                 ? countText(*question.rows, QStringLiteral("row"), QStringLiteral("rows"))
                                 : QStringLiteral("every row (they could not be counted)");
    if (everyRow && shape.kind == Kind::update) {
        question.text = QStringLiteral("Update every row of %1?").arg(name);
        question.detail =
            QStringLiteral("This UPDATE has no WHERE clause: it changes %1, counted just now on this "
                           "connection.")
                .arg(rowsText);
    } else if (everyRow) {
        question.text = QStringLiteral("Delete every row of %1?").arg(name);
        question.detail =
            QStringLiteral("This DELETE has no WHERE clause: it removes %1, counted just now on this "
                           "connection.")
                .arg(rowsText);
    } else if (shape.kind == Kind::truncate) {
        question.text = QStringLiteral("Empty the table %1?").arg(name);
        question.detail = QStringLiteral("TRUNCATE removes every row of it.");
    } else if (shape.kind == Kind::drop) {
        question.text = QStringLiteral("Drop the %1 %2?").arg(shape.objectKind.toLower(), name);
        question.detail = QStringLiteral("It is removed with everything it holds.");
    } else {
        question.text = QStringLiteral("Run this statement on a production database?");
        question.detail =
            QStringLiteral("The connection is marked as production, and this statement may change "
                           "its data or schema.");
    }
    const bool commitsAtOnce = m_connection.kind() == DatabaseKind::mysql && shape.commitsImplicitlyOnMySQL();
    if (commitsAtOnce && m_transaction.isOpen()) {
        const QString implicitCommit =
            QStringLiteral(
                "MySQL commits the open transaction (%1) before this statement, and the statement at "
                "once: neither can be rolled back.")
                .arg(countText(m_transaction.statementCount(), QStringLiteral("statement"),
                               QStringLiteral("statements")));
        if (shape.isSweeping()) {
            question.detail += QLatin1Char(' ') + implicitCommit;
        } else {
            question.text = QStringLiteral("Commit the open transaction with this statement?");
            question.detail = implicitCommit;
        }
    } else if (m_transaction.mode() == SqlMode::manualCommit && !commitsAtOnce) {
        question.detail += QStringLiteral(" It runs inside the transaction, until Commit or Roll Back.");
    }

    // The user's time to answer is not the statement's.
    m_run.pauseTimeout();
    m_question = question;
    Q_EMIT writeQuestionChanged();
    auto answered = qCoro(this, &SqlWorkspace::writeQuestionAnswered);
    const bool run = co_await answered;
    if (!self)
        co_return false;
    m_question.reset();
    Q_EMIT writeQuestionChanged();
    if (!m_run.isCurrent(generation))
        co_return false;
    if (run)
        startTimeout(session);
    co_return run;
}

QCoro::Task<Outcome> SqlWorkspace::endTransaction(bool commit)
{
    QPointer<SqlWorkspace> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    std::exception_ptr failure;
    bool committed = false;
    try {
        if (!session)
            throw DatabaseError::notConnected();
        if (commit) {
            committed = co_await session->commitTransaction();
        } else {
            co_await session->rollbackTransaction();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::done();
    if (failure) {
        const DatabaseError classified = classifyQueryError(failure);
        if (classified.kind() == DatabaseError::Kind::connectionLost) {
            m_transaction.noteEnded();
            // The COMMIT may have reached the server before the connection went: its outcome is unknown.
            const QString message =
                commit
                    ? QStringLiteral("The connection was lost while committing: whether the transaction was "
                                     "committed is unknown. Reconnect and look before going on.")
                    : classified.description() + QLatin1Char(' ') + rolledBackByServerText;
            co_return Outcome::failedWith(std::make_exception_ptr(DatabaseError::connectionLost(message)),
                                          message);
        }
        co_return Outcome::failedWith(failure, classified.description());
    }
    m_transaction.noteEnded();
    if (commit && !committed) {
        const QString message =
            QStringLiteral("Nothing was committed: a statement of the transaction had failed, "
                           "so the server rolled the whole transaction back.");
        co_return Outcome::failedWith(std::make_exception_ptr(DatabaseError::queryFailed(message)), message);
    }
    co_return Outcome::done();
}

QCoro::Task<Outcome> SqlWorkspace::commit()
{
    QPointer<SqlWorkspace> self(this);
    if (!canEndTransaction())
        co_return Outcome::done();
    std::optional<QueryRun::Started> started = m_run.begin(m_busy.hold());
    if (!started)
        co_return Outcome::done();
    auto ending = endTransaction(true);
    const Outcome ended = co_await ending;
    if (!self || !m_run.isCurrent(started->generation))
        co_return ended;
    showError(ended.failed() ? std::optional(ended.message) : std::nullopt);
    m_shown.setStatusMessage(ended.failed() ? QStringLiteral("Commit failed") : QStringLiteral("Committed"));
    if (ended.failed() && classifyQueryError(ended.failure).kind() == DatabaseError::Kind::connectionLost)
        m_run.endWithConnection(m_connection.session());
    else
        m_run.finish();
    // What the statements of the transaction changed is now everyone's, or gone.
    if (m_window.rowsMayHaveChanged)
        m_window.rowsMayHaveChanged();
    co_return ended;
}

QCoro::Task<Outcome> SqlWorkspace::rollback()
{
    QPointer<SqlWorkspace> self(this);
    if (!canEndTransaction())
        co_return Outcome::done();
    std::optional<QueryRun::Started> started = m_run.begin(m_busy.hold());
    if (!started)
        co_return Outcome::done();
    auto ending = endTransaction(false);
    const Outcome ended = co_await ending;
    if (!self || !m_run.isCurrent(started->generation))
        co_return ended;
    showError(ended.failed() ? std::optional(ended.message) : std::nullopt);
    m_shown.setStatusMessage(ended.failed() ? QStringLiteral("Rollback failed")
                                            : QStringLiteral("Rolled back"));
    if (ended.failed() && classifyQueryError(ended.failure).kind() == DatabaseError::Kind::connectionLost)
        m_run.endWithConnection(m_connection.session());
    else
        m_run.finish();
    if (m_window.rowsMayHaveChanged)
        m_window.rowsMayHaveChanged();
    // A rollback may undo a CREATE or DROP on PostgreSQL and SQLite.
    if (m_window.schemaChanged)
        m_window.schemaChanged();
    co_return ended;
}

} // namespace Tabulon
