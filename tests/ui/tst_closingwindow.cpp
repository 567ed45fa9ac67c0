// Closing a window that holds staged changes or runs a statement asks first, and does what was answered.

#include "ui/contentview.h"
#include "windowfixture.h"

#include <QAction>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

namespace {

const char* const longQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000)"
    " SELECT count(*) FROM c";

struct Window {
    QTemporaryDir dir;
    ModelFixture base;
    QString path = makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL);
    std::unique_ptr<MainWindow> window = makeWindow(base);

    Window()
    {
        window->show();
        awaitTask(model()->openSQLite(path));
        awaitTask(model()->select(
            TableInfo{QStringLiteral("main"), QStringLiteral("projects"), TableInfo::Kind::table}));
    }
    AppModel* model() const { return window->model(); }

    void stageRename(const QString& name) const
    {
        const auto column =
            std::find_if(model()->browsedTable().columns().cbegin(), model()->browsedTable().columns().cend(),
                         [](const ColumnInfo& c) { return c.name == QLatin1String("name"); });
        model()->stageEdit(model()->shownResult().rows().row(0), *column, name);
    }

    // Clicks the close question's button with this text.
    void answer(const QString& text) const
    {
        QMessageBox* box = window->closeQuestion();
        QVERIFY(box);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    }
};

} // namespace

class TestClosingWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingToLoseClosesAtOnce()
    {
        Window w;
        QVERIFY(w.window->close());
        QVERIFY(!w.window->closeQuestion());
    }

    void stagedChangesAsk_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Cancel") << QStringLiteral("Cancel") << false << QStringLiteral("Apollo");
        QTest::newRow("Discard") << QStringLiteral("Discard") << true << QStringLiteral("Apollo");
        QTest::newRow("Apply") << QStringLiteral("Apply") << true << QStringLiteral("Zephyr");
    }
    void stagedChangesAsk()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        QFETCH(QString, stored);
        Window w;
        w.stageRename(QStringLiteral("Zephyr"));
        QCOMPARE(w.model()->stagedChanges().changes().size(), 1);
        QVERIFY(!w.window->close()); // not yet: it asks
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.window->closeQuestion()->text(),
                 QStringLiteral("Apply the staged changes before closing?"));
        w.answer(answer);
        QTRY_VERIFY_WITH_TIMEOUT(w.window->isVisible() != closes, 30'000);
        if (!closes)
            QCOMPARE(w.model()->stagedChanges().changes().size(), 1);
        // What the file holds, read by a connection of its own.
        SQLiteDriver reader;
        ConnectionConfig config;
        config.kind = DatabaseKind::sqlite;
        config.filePath = w.path;
        reader.connect(config);
        QCOMPARE(reader.query(QStringLiteral("SELECT name FROM projects WHERE id = 1"))
                     .row(0)
                     .value(QStringLiteral("name"))
                     ->description(),
                 stored);
    }

    // Each way out of a window with the user's transaction open asks Commit, Roll Back or Cancel, and
    // does what was answered.
    void openTransactionAsks_data()
    {
        QTest::addColumn<QString>("leaving");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QString>("stored");
        for (const char* leaving : {"window", "connection", "quit"}) {
            const QString way = QString::fromLatin1(leaving);
            QTest::newRow(qPrintable(way + QStringLiteral(" cancel")))
                << way << QStringLiteral("Cancel") << false << QStringLiteral("Apollo");
            QTest::newRow(qPrintable(way + QStringLiteral(" roll back")))
                << way << QStringLiteral("Roll Back") << true << QStringLiteral("Apollo");
            QTest::newRow(qPrintable(way + QStringLiteral(" commit")))
                << way << QStringLiteral("Commit") << true << QStringLiteral("Txn");
        }
    }
    void openTransactionAsks()
    {
        QFETCH(QString, leaving);
        QFETCH(QString, answer);
        QFETCH(bool, leaves);
        QFETCH(QString, stored);
        Window w;
        SqlWorkspace& sql = w.model()->sqlWorkspace();
        QVERIFY(!sql.setMode(SqlMode::manualCommit).failed());
        w.model()->queryTabs().setText(QStringLiteral("UPDATE projects SET name = 'Txn' WHERE id = 1"));
        sql.runSQL();
        QTRY_COMPARE_WITH_TIMEOUT(w.model()->queryRun().state(), State::idle, 30'000);
        QVERIFY(sql.transaction().isOpen());
        // The window's title says so, for the task switcher and every other window.
        QVERIFY2(w.window->windowTitle().contains(QStringLiteral("In transaction · 1 statement")),
                 qPrintable(w.window->windowTitle()));

        QSignalSpy quitAnswers(w.window.get(), &MainWindow::quitAnswered);
        if (leaving == QLatin1String("window")) {
            QVERIFY(!w.window->close());
        } else if (leaving == QLatin1String("connection")) {
            w.window->findChild<QAction*>(QStringLiteral("closeConnectionAction"))->trigger();
        } else {
            w.window->askToQuit();
        }
        QVERIFY(w.window->closeQuestion());
        QCOMPARE(w.window->closeQuestion()->text(), QStringLiteral("Commit the open transaction?"));
        QVERIFY(w.window->closeQuestion()->informativeText().startsWith(
            QStringLiteral("In transaction · 1 statement · ")));
        w.answer(answer);
        if (leaving == QLatin1String("window")) {
            QTRY_VERIFY_WITH_TIMEOUT(w.window->isVisible() != leaves, 30'000);
        } else if (leaving == QLatin1String("connection")) {
            QTRY_COMPARE_WITH_TIMEOUT(w.model()->screen() == AppModel::Screen::welcome, leaves, 30'000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(quitAnswers.count(), 1, 30'000);
            QCOMPARE(quitAnswers.first().first().toBool(), leaves);
        }
        QCOMPARE(sql.transaction().isOpen(), !leaves);
        SQLiteDriver reader;
        ConnectionConfig config;
        config.kind = DatabaseKind::sqlite;
        config.filePath = w.path;
        reader.connect(config);
        QCOMPARE(reader.query(QStringLiteral("SELECT name FROM projects WHERE id = 1"))
                     .row(0)
                     .value(QStringLiteral("name"))
                     ->description(),
                 stored);
    }

    void runningStatementAsksAndStopsIt()
    {
        Window w;
        w.model()->queryTabs().setText(QString::fromUtf8(longQuery));
        w.model()->sqlWorkspace().runSQL();
        QCOMPARE(w.model()->queryRun().state(), State::running);
        const std::weak_ptr<ConnectionSession> session = w.model()->connection().session();
        QVERIFY(!w.window->close());
        w.answer(QStringLiteral("Cancel"));
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.model()->queryRun().state(), State::running);

        QVERIFY(!w.window->close());
        w.answer(QStringLiteral("Stop and Close"));
        QTRY_VERIFY(!w.window->isVisible());
        // The statement was stopped: the session, free of its statement, goes away.
        QTRY_VERIFY_WITH_TIMEOUT(session.expired() || session.lock()->isInvalidated(), 30'000);
    }

    // File > Close Connection goes back to the start screen, asking first about staged changes; the window
    // can then open another file.
    void closeConnectionAsksThenReturnsToTheStartScreen()
    {
        Window w;
        QAction* closeConnection = w.window->findChild<QAction*>(QStringLiteral("closeConnectionAction"));
        QVERIFY(closeConnection);
        QVERIFY(closeConnection->isEnabled());
        w.stageRename(QStringLiteral("Zephyr"));
        closeConnection->trigger();
        QVERIFY(w.window->closeQuestion());
        w.answer(QStringLiteral("Cancel"));
        QCOMPARE(w.model()->screen(), AppModel::Screen::database);
        QCOMPARE(w.model()->stagedChanges().changes().size(), 1);

        const std::weak_ptr<ConnectionSession> session = w.model()->connection().session();
        closeConnection->trigger();
        w.answer(QStringLiteral("Discard"));
        QTRY_COMPARE(w.model()->screen(), AppModel::Screen::welcome);
        QVERIFY(w.window->isVisible());
        QVERIFY(!w.model()->connection().session());
        QVERIFY(w.model()->stagedChanges().changes().isEmpty());
        QVERIFY(w.model()->catalog().tables().isEmpty());
        QVERIFY(!w.model()->browsedTable().table());
        QCOMPARE(w.model()->connection().name(), QStringLiteral("SQLite Database"));
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Tabulon"));
        QVERIFY(!closeConnection->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(session.expired() || session.lock()->didDisconnect(), 30'000);

        // Nothing is staged now: the next open goes ahead without a question.
        awaitTask(w.model()->openSQLite(w.path));
        QCOMPARE(w.model()->screen(), AppModel::Screen::database);
        QVERIFY(closeConnection->isEnabled());
        QVERIFY(!w.model()->catalog().tables().isEmpty());
    }

    // File > Open... offers the file picker over the open connection, after asking about a statement that
    // runs; stopping it closes the connection.
    void openAnotherStopsARunningStatementFirst()
    {
        Window w;
        QAction* open = w.window->findChild<QAction*>(QStringLiteral("openAction"));
        QVERIFY(open);
        open->trigger();
        QVERIFY(!w.window->closeQuestion());
        QVERIFY(w.window->contentView()->importer());
        w.window->contentView()->importer()->reject();
        QCOMPARE(w.model()->screen(), AppModel::Screen::database);
        QVERIFY(w.model()->connection().session());

        w.model()->queryTabs().setText(QString::fromUtf8(longQuery));
        w.model()->sqlWorkspace().runSQL();
        QTRY_VERIFY(!w.window->contentView()->importer());
        open->trigger();
        QVERIFY(w.window->closeQuestion());
        QCOMPARE(w.window->closeQuestion()->informativeText(),
                 QStringLiteral("Closing the connection stops it on the server."));
        w.answer(QStringLiteral("Stop and Close"));
        QTRY_COMPARE(w.model()->screen(), AppModel::Screen::welcome);
        QVERIFY(w.window->contentView()->importer());
        w.window->contentView()->importer()->reject();
    }
};

QTEST_MAIN(TestClosingWindow)
#include "tst_closingwindow.moc"
