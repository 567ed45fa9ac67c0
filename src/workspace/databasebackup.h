// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/connectionconfig.h"
#include "transfer/backuptool.h"
#include "workspace/outcome.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTemporaryFile;

namespace Tabulon {

// Back Up and Restore of a window's database, one at a time, with progress and Cancel: the server's own
// tools (found on the PATH or in the folder the user chose, their version checked against the server's),
// and SQLite's online backup for a file. A backup is written under a temporary name beside the chosen one
// and takes that name only once it is whole, so a failed or cancelled run leaves nothing under it.
//
// Lives on the interface thread; the tools run as child processes, a SQLite backup on a thread of its own.
class DatabaseBackup : public QObject {
    Q_OBJECT
public:
    explicit DatabaseBackup(QObject* parent = nullptr);
    ~DatabaseBackup() override;

    // The folder to take the tools from; empty for the PATH.
    const QString& toolFolder() const { return m_toolFolder; }
    void setToolFolder(const QString& folder) { m_toolFolder = folder; }

    bool isRunning() const { return m_running; }
    // "Backing up…", then what the tool says it is on ("Dumping public.orders").
    const QString& status() const { return m_status; }
    // Tables done so far, and how many there are, or -1 when that is not known.
    qint64 tablesDone() const { return m_tablesDone; }
    qint64 tablesExpected() const { return m_tablesExpected; }
    // For a SQLite file: its share copied, 0 to 1000; -1 for the server tools.
    int permille() const { return m_permille; }

    // `serverVersion`: the driver's number, to check the tool against. `expectedTables`, when known,
    // makes the progress a share.
    QCoro::Task<Outcome> backUp(ConnectionConfig config, std::optional<qint64> serverVersion,
                                BackupRequest request, qint64 expectedTables = -1);
    // Restores a backup into the connection's database: plain SQL in one transaction (PostgreSQL; MySQL
    // commits each DDL statement on its own), a PostgreSQL archive through pg_restore, a SQLite file page
    // by page over the open one.
    QCoro::Task<Outcome> restore(ConnectionConfig config, std::optional<qint64> serverVersion,
                                 BackupFormat format, QString path);
    // Ends the running tool (or stops the copy); the run ends with nothing written under the chosen name.
    void cancel();

Q_SIGNALS:
    void runningChanged();
    void progressChanged();

private:
    // Finds the program, checks its version and runs it with the arguments `arguments(optionsFile)` gives.
    QCoro::Task<Outcome> runTool(ConnectionConfig config, std::optional<qint64> serverVersion,
                                 QString program, QStringList arguments, QString standardInput);
    // Writes the connection's password to a file only the user can read; its path, empty without a
    // password, none when it can't be written.
    std::optional<QString> prepareSecret(const ConnectionConfig& config);
    QCoro::Task<Outcome> copySQLite(QString from, QString to, bool intoOpenFile);
    void begin(const QString& status, qint64 expectedTables);
    void end();
    void readToolOutput(const QByteArray& bytes);
    void setStatus(const QString& status);

    QString m_toolFolder;
    bool m_running = false;
    QString m_status;
    qint64 m_tablesDone = 0;
    qint64 m_tablesExpected = -1;
    int m_permille = -1;
    QPointer<QProcess> m_process;
    QTimer m_killTimer;
    QTimer m_pollTimer;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_int> m_copyPermille = std::make_shared<std::atomic_int>(0);
    // Owned here, not by a running coroutine, so a window that closes mid-run still removes them.
    std::unique_ptr<QTemporaryFile> m_secretFile;
    QString m_partialPath;
    QByteArray m_pendingOutput;
    QStringList m_errorLines;
};

} // namespace Tabulon
