// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/databasebackup.h"

#include "core/userfacingerror.h"
#include "persistence/localsqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Tabulon {

namespace {

Outcome failed(const QString& sentence)
{
    return Outcome::refused(sentence);
}

// The message does double duty: runTool puts the tool's name, version and path in it, and backUp
// and restore read it back to build the sentence for the user.
Outcome succeeded(const QString& sentence)
{
    Outcome done = Outcome::done();
    done.message = sentence;
    return done;
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Beside the chosen path, hidden, and unique, so a failed run never touches a file the user named.
QString partialPathFor(const QString& path)
{
    // The partial stays in the target's own folder because takeName renames it, and a rename works
    // only within one file system. A path /data/shop.dump gives, for example,
    // /data/.shop.dump.partial-1a2b3c4d, the tail being the first eight hex digits of a fresh
    // UUID.
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1.partial-%2")
                                   .arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(8)));
}

// Takes a file or a folder, since a partial backup can be either. A path where nothing exists is
// harmless, so backUp can call this after the partial has already been renamed away.
void removePath(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // isDir() follows symbolic links, so a link to a folder is excluded here: the link itself is
    // removed and the folder it points to keeps its contents.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Puts the finished backup under the chosen name; a file already there is replaced in one step.
std::optional<QString> takeName(const QString& partial, const QString& path)
{
    const QFileInfo target(path);
    // A rename cannot put a file over a folder, or a folder over one that has contents, so a real
    // folder at the target is deleted first. That case is therefore two steps, unlike the
    // replacement of a file. A link to a folder is left for the rename to replace.
    if (target.isDir() && !target.isSymLink()) {
        if (!QDir(path).removeRecursively())
            return QStringLiteral("The folder %1 could not be replaced.").arg(path);
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        return QStringLiteral("The backup could not be named %1 (%2).")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

// The lines of the tools' verbose output that say a table's data is under way.
const QRegularExpression& tableLine()
{
    // Only the first alternative captures a name: a line with: dumping contents of table
    // "public.orders" gives public.orders. The other two match without one, so they advance the
    // count and leave the status text alone. Built once, on first use.
    static const QRegularExpression line(
        QStringLiteral("(?:dumping contents of table|processing data for table) \"?([^\"]+)\"?|"
                       "Retrieving rows|-- Sending SELECT query"));
    return line;
}

// Asked only for lines that tableLine() did not match, so a table whose name contains "error" is
// counted as progress and not kept as a failure.
bool isErrorLine(const QString& line)
{
    return line.contains(QLatin1String("error"), Qt::CaseInsensitive) ||
           line.startsWith(QLatin1String("FATAL")) || line.contains(QLatin1String("could not")) ||
           line.contains(QLatin1String("aborting"));
}

} // namespace

DatabaseBackup::DatabaseBackup(QObject* parent)
    : QObject(parent)
{
    // Second stage of a cancel: cancel() asks the tool to terminate, and if it is still there five
    // seconds later this timer kills it. The tool may have ended in between, hence the test of
    // m_process.
    m_killTimer.setSingleShot(true);
    m_killTimer.setInterval(5000);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_process)
            m_process->kill();
    });
    // The SQLite copy runs on a pool thread and only stores its progress in a shared atomic; this
    // timer reads it on the object's own thread, so the signal is never emitted from the copy. It
    // is started by copySQLite alone, so m_permille stays at -1 while an external tool runs.
    m_pollTimer.setInterval(100);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        const int permille = m_copyPermille->load();
        if (permille != m_permille) {
            m_permille = permille;
            Q_EMIT progressChanged();
        }
    });
}

DatabaseBackup::~DatabaseBackup()
{
    // Reaches a running SQLite copy, which holds its own share of the flag and stops before its
    // next step.
    m_cancelled->store(true);
    if (m_process) {
        // The window closes: the tool ends now, and what it wrote goes with it.
        m_process->kill();
        // The wait, three seconds at most, comes before the partial is removed, so that the tool
        // is no longer writing there when its output is deleted.
        m_process->waitForFinished(3000);
    }
    m_secretFile.reset();
    removePath(m_partialPath);
}

// Sets m_running before backUp or restore first suspends, which is what makes a second call
// refuse. Everything left from the previous run is reset here, including the cancel flag, which
// would otherwise stop the new run at once.
void DatabaseBackup::begin(const QString& status, qint64 expectedTables)
{
    m_running = true;
    m_cancelled->store(false);
    m_status = status;
    m_tablesDone = 0;
    m_tablesExpected = expectedTables;
    m_permille = -1;
    m_errorLines.clear();
    m_pendingOutput.clear();
    Q_EMIT runningChanged();
    Q_EMIT progressChanged();
}

// Counterpart of begin(): backUp and restore call it on every path after begin() on which the
// object still exists, so early returns in runTool need not clean up the password file.
void DatabaseBackup::end()
{
    m_running = false;
    m_pollTimer.stop();
    m_killTimer.stop();
    m_secretFile.reset();
    // Forgotten only after backUp has renamed or removed the partial; while it is set, the
    // destructor deletes what it names.
    m_partialPath.clear();
    Q_EMIT runningChanged();
}

void DatabaseBackup::setStatus(const QString& status)
{
    m_status = status;
    Q_EMIT progressChanged();
}

void DatabaseBackup::cancel()
{
    if (!m_running)
        return;
    // The flag is what stops a SQLite copy, and it also tells runTool that a tool's abnormal end
    // was asked for. Nothing is reset here: the awaiting coroutine sees the end and calls end().
    m_cancelled->store(true);
    if (m_process) {
        m_process->terminate();
        m_killTimer.start();
    }
}

// Output arrives in chunks that need not end at a line, so the unfinished rest waits in
// m_pendingOutput. Decoding whole lines only also keeps a UTF-8 character split between two chunks
// intact.
void DatabaseBackup::readToolOutput(const QByteArray& bytes)
{
    m_pendingOutput += bytes;
    qsizetype end = 0;
    while ((end = m_pendingOutput.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pendingOutput.left(end)).trimmed();
        m_pendingOutput.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = tableLine().match(line);
        if (match.hasMatch()) {
            ++m_tablesDone;
            if (!match.captured(1).isEmpty())
                m_status = QStringLiteral("Copying %1").arg(match.captured(1));
            Q_EMIT progressChanged();
        } else if (isErrorLine(line)) {
            m_errorLines.append(line);
            // Keeps the latest eight error lines: a ninth pushes out the oldest, so the message
            // shown after a failure stays short.
            if (m_errorLines.size() > 8)
                m_errorLines.removeFirst();
        }
    }
}

// Three answers: nothing when the file could not be written, an empty string when this
// configuration needs no password file, otherwise the file's path. Callers must test for the first
// before using the string. The file lives as long as m_secretFile.
std::optional<QString> DatabaseBackup::prepareSecret(const ConnectionConfig& config)
{
    const QByteArray secret = BackupTool::passwordFile(config);
    if (secret.isEmpty())
        return QString();
    // QTemporaryFile creates the file readable and writable by its owner alone.
    m_secretFile =
        std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("tabulon-XXXXXX")));
    // The flush matters because another process reads the file: bytes still in this process's
    // buffer would be invisible to it.
    if (!m_secretFile->open() || m_secretFile->write(secret) != secret.size() || !m_secretFile->flush()) {
        m_secretFile.reset();
        return std::nullopt;
    }
    m_secretFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return m_secretFile->fileName();
}

// Runs one tool from version check to exit code. The arguments are taken by value because the
// coroutine outlives the expression that called it. On success the message names the tool, for
// example: pg_dump 16.2 (/usr/bin/pg_dump).
QCoro::Task<Outcome> DatabaseBackup::runTool(ConnectionConfig config, std::optional<qint64> serverVersion,
                                             QString program, QStringList arguments, QString standardInput)
{
    const std::optional<QString> path = BackupTool::locate(program, m_toolFolder);
    if (!path)
        co_return failed(QStringLiteral("%1 was not found%2. %3")
                             .arg(program,
                                  m_toolFolder.isEmpty() ? QStringLiteral(" on the PATH")
                                                         : QStringLiteral(" in %1").arg(m_toolFolder),
                                  BackupTool::installHint(config.kind)));
    // Becomes null when the object is destroyed during a wait. After each co_await it has to be
    // tested before any member is touched.
    QPointer<DatabaseBackup> self(this);
    // Which tool, and which version: asked first, so a tool too old for the server is refused before it
    // writes anything.
    QProcess versionProcess;
    versionProcess.setProgram(*path);
    versionProcess.setArguments({QStringLiteral("--version")});
    // The version is read with one readAll(), whichever of the two channels the tool prints it on.
    versionProcess.setProcessChannelMode(QProcess::MergedChannels);
    versionProcess.start();
    const bool answered = co_await qCoro(versionProcess).waitForFinished(std::chrono::seconds(15));
    if (!self)
        co_return failed(QStringLiteral("The window was closed."));
    const QString versionText = QString::fromUtf8(versionProcess.readAll()).trimmed();
    const std::optional<ToolVersion> version =
        answered ? BackupTool::parseVersion(versionText) : std::nullopt;
    if (!version)
        co_return failed(
            QStringLiteral("%1 did not tell its version; it may not be the database's tool.").arg(*path));
    // An unknown server version is passed on as 0.
    if (const std::optional<QString> refusal =
            BackupTool::refusal(program, *version, serverVersion.value_or(0), config.kind))
        co_return failed(*refusal);

    const QString secretFile = m_secretFile ? m_secretFile->fileName() : QString();
    auto process = std::make_unique<QProcess>();
    process->setProgram(*path);
    process->setArguments(arguments);
    // PostgreSQL learns the password file's path through the environment; for MySQL the callers
    // have already placed it in the arguments, so it is left out here.
    process->setProcessEnvironment(
        BackupTool::environment(config, config.kind == DatabaseKind::postgresql ? secretFile : QString()));
    // The verbose lines and the errors come on standard error; standard output is not used.
    process->setStandardOutputFile(QProcess::nullDevice());
    // Without an input file the tool reads end-of-file at once, so it cannot sit waiting for input
    // nobody will type.
    if (!standardInput.isEmpty())
        process->setStandardInputFile(standardInput);
    else
        process->setStandardInputFile(QProcess::nullDevice());
    // The coroutine owns the process; m_process only refers to it, so that cancel(), the kill
    // timer and the destructor can reach it.
    QProcess* running = process.get();
    connect(running, &QProcess::readyReadStandardError, this,
            [this, running] { readToolOutput(running->readAllStandardError()); });
    m_process = running;
    running->start();
    if (!co_await qCoro(*running).waitForStarted(std::chrono::seconds(30)) && self) {
        const QString reason = running->errorString();
        co_return failed(QStringLiteral("%1 could not be started (%2).").arg(*path, reason));
    }
    // A quick tool may have finished by now. Its finished signal would not come again, and waiting
    // for it would never end.
    if (running->state() != QProcess::NotRunning)
        co_await qCoro(running, &QProcess::finished);
    if (!self)
        co_return failed(QStringLiteral("The window was closed."));
    // Reads what came after the last signal; the added newline completes a final line that the
    // tool ended without one, so a last error message is not lost.
    readToolOutput(running->readAllStandardError() + '\n');
    m_process.clear();
    m_secretFile.reset();
    // Tested before the exit status, because a tool stopped by cancel() ends abnormally and would
    // otherwise be reported as a failure.
    if (m_cancelled->load())
        co_return failed(QStringLiteral("Cancelled."));
    const QString used = QStringLiteral("%1 %2.%3").arg(program).arg(version->major).arg(version->minor);
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    // The collected error lines are preferred to the bare code.
    if (running->exitStatus() != QProcess::NormalExit || running->exitCode() != 0) {
        const QString said = m_errorLines.isEmpty()
                                 ? QStringLiteral("it ended with code %1").arg(running->exitCode())
                                 : m_errorLines.join(QLatin1Char('\n'));
        co_return failed(QStringLiteral("%1 failed: %2").arg(used, said));
    }
    co_return succeeded(QStringLiteral("%1 (%2)").arg(used, *path));
}

// Writes everything to a partial path and gives it the chosen name only after success, so a failed
// or cancelled run leaves an earlier backup of that name as it was. The refusals come before
// begin() and change no state.
QCoro::Task<Outcome> DatabaseBackup::backUp(ConnectionConfig config, std::optional<qint64> serverVersion,
                                            BackupRequest request, qint64 expectedTables)
{
    if (m_running)
        co_return failed(QStringLiteral("A backup or restore is already running."));
    if (request.path.isEmpty())
        co_return failed(QStringLiteral("Choose where to save the backup."));
    if (const std::optional<QString> reason = BackupTool::unsupported(config))
        co_return failed(*reason);
    begin(QStringLiteral("Backing up…"), expectedTables);
    QPointer<DatabaseBackup> self(this);
    const QString partial = partialPathFor(request.path);
    // Recorded before anything is written, so that the destructor can remove the partial if the
    // object goes away during the run.
    m_partialPath = partial;
    Outcome outcome;
    if (config.kind == DatabaseKind::sqlite) {
        QString from = config.filePath.value_or(QString());
        outcome = co_await copySQLite(std::move(from), partial, false);
    } else {
        const std::optional<QString> secret = prepareSecret(config);
        if (!secret) {
            outcome = failed(QStringLiteral("The password could not be handed to the tool."));
        } else {
            // Only MySQL gets the password file's path as an argument; for the other kind an empty
            // string is passed and runTool hands the path over in the environment.
            QStringList arguments = BackupTool::dumpArguments(
                config, request, partial, config.kind == DatabaseKind::mysql ? *secret : QString());
            QString program = BackupTool::dumpProgram(config.kind);
            outcome =
                co_await runTool(config, serverVersion, std::move(program), std::move(arguments), QString());
        }
    }
    // The object is gone, and its destructor has dealt with the partial path and the password
    // file; only the local outcome may still be used.
    if (!self)
        co_return outcome;
    if (!outcome.failed()) {
        if (const std::optional<QString> problem = takeName(partial, request.path))
            outcome = failed(*problem);
    }
    // After a successful rename nothing is left under this name; after a failure of the tool, the
    // copy or the rename, this clears what was written.
    removePath(partial);
    const QString tool = outcome.message;
    end();
    if (outcome.failed())
        co_return outcome;
    co_return succeeded(config.kind == DatabaseKind::sqlite
                            ? QStringLiteral("Backed up to “%1”.").arg(fileName(request.path))
                            : QStringLiteral("Backed up to “%1” with %2.").arg(fileName(request.path), tool));
}

// Unlike backUp, this writes straight into the configured database, with no partial to rename, so
// safe mode and a missing backup are refused before anything starts.
QCoro::Task<Outcome> DatabaseBackup::restore(ConnectionConfig config, std::optional<qint64> serverVersion,
                                             BackupFormat format, QString path)
{
    if (m_running)
        co_return failed(QStringLiteral("A backup or restore is already running."));
    if (config.readOnly)
        co_return failed(QStringLiteral("This connection is in safe mode: nothing is written through it."));
    if (!QFileInfo::exists(path))
        co_return failed(QStringLiteral("There is no backup at %1.").arg(path));
    if (const std::optional<QString> reason = BackupTool::unsupported(config))
        co_return failed(*reason);
    // There is no table count to expect here, so -1 is passed where backUp passes one.
    begin(QStringLiteral("Restoring…"), -1);
    QPointer<DatabaseBackup> self(this);
    Outcome outcome;
    if (config.kind == DatabaseKind::sqlite) {
        QString into = config.filePath.value_or(QString());
        outcome = co_await copySQLite(path, std::move(into), true);
    } else {
        const std::optional<QString> secret = prepareSecret(config);
        if (!secret) {
            outcome = failed(QStringLiteral("The password could not be handed to the tool."));
        } else {
            // A MySQL dump is fed to the tool through standard input; runTool opens the path as
            // the process's input.
            const bool fromStandardInput = config.kind == DatabaseKind::mysql;
            QStringList arguments = BackupTool::restoreArguments(
                config, format, path, config.kind == DatabaseKind::mysql ? *secret : QString());
            QString program = BackupTool::restoreProgram(config.kind, format);
            QString input = fromStandardInput ? path : QString();
            outcome = co_await runTool(config, serverVersion, std::move(program), std::move(arguments),
                                       std::move(input));
        }
    }
    if (!self)
        co_return outcome;
    const QString tool = outcome.message;
    end();
    if (outcome.failed())
        co_return outcome;
    co_return succeeded(config.kind == DatabaseKind::sqlite
                            ? QStringLiteral("Restored from “%1”.").arg(fileName(path))
                            : QStringLiteral("Restored from “%1” with %2.").arg(fileName(path), tool));
}

// Serves both directions: backUp copies the database into a new partial file, restore copies a
// backup into the existing database file. The work runs on a pool thread that captures copies and
// shared flags but never this object, so it can outlive it.
QCoro::Task<Outcome> DatabaseBackup::copySQLite(QString from, QString to, bool intoOpenFile)
{
    const std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
    const std::shared_ptr<std::atomic_int> permille = m_copyPermille;
    permille->store(0);
    m_pollTimer.start();
    // SQLite's online backup: page by page, starting over on its own when another connection writes the
    // source meanwhile, so the copy is one consistent state of the file whatever runs beside it.
    QFuture<QString> copying = QtConcurrent::run([from, to, intoOpenFile, cancelled, permille]() -> QString {
        sqlite3* source = nullptr;
        sqlite3* target = nullptr;
        const auto close = [&] {
            // Closing a null handle does nothing, so this serves every exit. A failed open usually
            // still yields a handle, which holds the error text and must be closed too; hence each
            // message is read before close().
            sqlite3_close_v2(source);
            sqlite3_close_v2(target);
        };
        const QByteArray fromPath = QFile::encodeName(from);
        const QByteArray toPath = QFile::encodeName(to);
        if (sqlite3_open_v2(fromPath.constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            const QString problem = QString::fromUtf8(sqlite3_errmsg(source));
            close();
            return QStringLiteral("%1 could not be opened (%2).").arg(from, problem);
        }
        // A restore leaves out the create flag: if the database file is missing, the open fails
        // instead of producing a new database at that path.
        const int flags = SQLITE_OPEN_READWRITE | (intoOpenFile ? 0 : SQLITE_OPEN_CREATE);
        if (sqlite3_open_v2(toPath.constData(), &target, flags, nullptr) != SQLITE_OK) {
            const QString problem = QString::fromUtf8(sqlite3_errmsg(target));
            close();
            return QStringLiteral("%1 could not be opened (%2).").arg(to, problem);
        }
        sqlite3_busy_timeout(target, 30'000);
        sqlite3_busy_timeout(source, 30'000);
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        if (!backup) {
            // A failed init leaves its error on the target connection, not on the source.
            const QString problem = QString::fromUtf8(sqlite3_errmsg(target));
            close();
            return problem;
        }
        int result = SQLITE_OK;
        // Each step copies up to 256 pages and then lets go of its lock on the source, so other
        // connections can write between steps. A cancel takes effect at the same points.
        while (!cancelled->load()) {
            result = sqlite3_backup_step(backup, 256);
            const int total = sqlite3_backup_pagecount(backup);
            // The page count is only known after a step, and zero must not be divided by. With 400
            // pages, the first step leaves 144, giving 1000 - 144 * 1000 / 400 = 640. The qint64
            // keeps the product from overflowing an int for databases of millions of pages.
            if (total > 0)
                permille->store(int(1000 - qint64(sqlite3_backup_remaining(backup)) * 1000 / total));
            if (result == SQLITE_DONE)
                break;
            // Another connection holds a lock, which is no final failure: the same step is tried
            // again after 20 milliseconds, for as long as no cancel comes.
            if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
                sqlite3_sleep(20);
                continue;
            }
            if (result != SQLITE_OK)
                break;
        }
        // Must run on every way out of the loop and before the connections close. If the copy did
        // not reach its end, it rolls back what was written to the target, so a restore stopped
        // midway leaves the database as it was.
        const int finished = sqlite3_backup_finish(backup);
        QString problem;
        // After a cancel the loop can end with result still SQLITE_OK, so the flag is looked at
        // first. Otherwise the step's own error is reported, and the one from finishing only when
        // the steps had completed.
        if (cancelled->load())
            problem = QStringLiteral("Cancelled.");
        else if (result != SQLITE_DONE || finished != SQLITE_OK)
            problem = QString::fromUtf8(sqlite3_errstr(result != SQLITE_DONE ? result : finished));
        close();
        return problem;
    });
    QPointer<DatabaseBackup> self(this);
    const QString problem = co_await copying;
    if (self)
        m_pollTimer.stop();
    // The text doubles as a marker: it must equal the literal set in the job above, or a cancel
    // would be shown as a failed copy.
    if (!problem.isEmpty())
        co_return failed(problem == QLatin1String("Cancelled.")
                             ? problem
                             : QStringLiteral("The copy failed: %1").arg(problem));
    co_return Outcome::done();
}

} // namespace Tabulon
