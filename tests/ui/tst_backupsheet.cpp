// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/backupsheet.h"
#include "workspace/databasebackup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;

namespace {

// Returns the first column of the first row as text, or an empty string when the query yields no
// row. Opening read-only means a missing file is not created by the check itself.
QString single(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    QString text;
    if (sqlite3_step(statement) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    // The statement has to be finalized first, since sqlite3_close refuses to close a connection
    // that still has one open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

// Runs one or more statements separated by semicolons, creating the database file if it does not
// exist. It returns void because QCOMPARE leaves the function with a plain return on failure.
void exec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

class TestBackupSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sqliteBackUpAndRestore();
    void serverFormShowsItsChoices();
};

void TestBackupSheet::sqliteBackUpAndRestore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shop.db"));
    // The blob begins with a zero byte, which would be lost if values were handled as C strings,
    // and the second row stores text in the same column.
    exec(path,
         "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB); INSERT INTO t VALUES (1, x'00ff'), (2, 'two');");
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.name = QStringLiteral("shop");
    config.filePath = path;
    DatabaseBackup backup;
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    {
        BackupSheet sheet(BackupSheet::Mode::backUp, backup, config, std::nullopt, {});
        QVERIFY(!sheet.runButton()->isEnabled());
        QVERIFY(sheet.formatPicker()->isHidden() || !sheet.formatPicker()->isVisibleTo(&sheet));
        sheet.pathField()->setText(copy);
        QVERIFY(sheet.runButton()->isEnabled());
        sheet.runButton()->click();
        // The click only starts the backup, so this keeps the event loop turning until the message
        // appears or 30 seconds pass. The message shows the bare file name, not the full path.
        QTRY_COMPARE_WITH_TIMEOUT(sheet.messageLabel()->text(), QStringLiteral("Backed up to “copy.db”."),
                                  30'000);
        QVERIFY(sheet.runButton()->isEnabled());
    }
    // hex() makes both values comparable as text: the two bytes give 00FF and the letters of "two"
    // give 74776F.
    QCOMPARE(single(copy, "SELECT group_concat(hex(v), ',') FROM t"), QStringLiteral("00FF,74776F"));

    // Makes the source differ from the copy in content and row count, so a restore that did
    // nothing cannot pass.
    exec(path, "DELETE FROM t; INSERT INTO t VALUES (9, 'changed');");
    BackupSheet restore(BackupSheet::Mode::restore, backup, config, std::nullopt, {});
    QStringList asked;
    bool answer = false;
    // Stands in for the question to the user. It reads answer by reference, so changing the
    // variable later changes the reply without setting a new callback.
    restore.confirm = [&](const QString& question) {
        asked << question;
        return answer;
    };
    QSignalSpy restored(&restore, &BackupSheet::restored);
    restore.pathField()->setText(copy);
    restore.runButton()->click(); // declined: nothing written
    QCOMPARE(asked.size(), 1);
    // One row means the changed table is still there; the copy holds two.
    QCOMPARE(single(path, "SELECT count(*) FROM t"), QStringLiteral("1"));
    answer = true;
    restore.runButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 30'000);
    // Row 9 must be gone and both original values back, so the restore replaces the content and
    // does not merge into it.
    QCOMPARE(single(path, "SELECT group_concat(hex(v), ',') FROM t"), QStringLiteral("00FF,74776F"));
}

void TestBackupSheet::serverFormShowsItsChoices()
{
    ConnectionConfig config;
    config.kind = DatabaseKind::postgresql;
    config.name = QStringLiteral("pg");
    config.database = QStringLiteral("shop");
    DatabaseBackup backup;
    BackupSheet sheet(BackupSheet::Mode::backUp, backup, config, 150000,
                      {TableRef{QStringLiteral("public"), QStringLiteral("a")},
                       TableRef{QStringLiteral("sales"), QStringLiteral("b")}},
                      {QStringLiteral("public"), QStringLiteral("sales")});
    QCOMPARE(sheet.schemaList()->count(), 2);
    // The sheet is never shown, so isVisible() would be false; isVisibleTo() tells whether the
    // list would appear along with its parent.
    QVERIFY(sheet.schemaList()->isVisibleTo(&sheet));
    QCOMPARE(sheet.formatPicker()->count(), 3);
    QCOMPARE(sheet.contentPicker()->count(), 3);
    QCOMPARE(sheet.tableList()->count(), 2);
    // Items read schema.table in the order passed in, and start out checked.
    QCOMPARE(sheet.tableList()->item(1)->text(), QStringLiteral("sales.b"));
    QCOMPARE(sheet.tableList()->item(1)->checkState(), Qt::Checked);
    // No table chosen is refused before any tool runs.
    sheet.tableList()->item(0)->setCheckState(Qt::Unchecked);
    sheet.tableList()->item(1)->setCheckState(Qt::Unchecked);
    // A path is filled in so that the empty table choice is what stops the run.
    sheet.pathField()->setText(QStringLiteral("/nonexistent/x.sql"));
    sheet.runButton()->click();
    QCOMPARE(sheet.messageLabel()->text(), QStringLiteral("Choose at least one table."));
    QVERIFY(!backup.isRunning());

    // Only the kind changes, and the format choices drop from three to one.
    config.kind = DatabaseKind::mysql;
    BackupSheet mysql(BackupSheet::Mode::backUp, backup, config, std::nullopt, {});
    QCOMPARE(mysql.formatPicker()->count(), 1);
}

QTEST_MAIN(TestBackupSheet)
#include "tst_backupsheet.moc"
