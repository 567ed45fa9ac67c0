// File > Open SQL File... and Save SQL As...: the editor's text from and to UTF-8 files, refusing what
// it can't hold.

#include "ui/sqleditor.h"
#include "ui/sqlfilemenu.h"
#include "windowfixture.h"

#include "support/filesizelimit.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write the fixture file");
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSqlFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openAndSaveRoundTrip()
    {
        QTemporaryDir dir;
        ModelFixture base;
        const std::unique_ptr<MainWindow> shown = makeWindow(base);
        MainWindow& window = *shown;
        SqlFileMenu* menu = window.sqlFileMenu();
        QVERIFY(menu);
        // Only with a database open.
        QVERIFY(!menu->openAction()->isEnabled());
        QVERIFY(!menu->saveAction()->isEnabled());
        awaitTask(window.model()->openSQLite(makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL)));
        QVERIFY(menu->openAction()->isEnabled());
        QVERIFY(menu->saveAction()->isEnabled());

        // A BOM is not part of the text; line ends and non-ASCII text are.
        const QByteArray script = "-- caf\xc3\xa9\r\nSELECT * FROM projects;\nSELECT 2;\n";
        const QString opened = writeFile(dir, QStringLiteral("report.sql"), "\xef\xbb\xbf" + script);
        QVERIFY(menu->openFile(opened));
        QCOMPARE(window.model()->workspaceMode(), WorkspaceMode::sql);
        QCOMPARE(window.model()->queryTabs().text(), QString::fromUtf8(script));
        // In a tab of its own named after it: the text that was in the editor stays in its tab.
        const QList<QueryTab>& tabs = window.model()->queryTabs().tabs();
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(tabs.at(0).text.toString(), AppModel::defaultSQLiteText);
        QCOMPARE(tabs.at(1).title, QStringLiteral("report.sql"));
        QCOMPARE(window.model()->queryTabs().current(), 1);
        // An empty tab is taken over.
        window.model()->addQueryTab();
        QVERIFY(menu->openFile(opened));
        QCOMPARE(window.model()->queryTabs().count(), 3);
        QCOMPARE(window.model()->queryTabs().currentTab().title, QStringLiteral("report.sql"));

        window.model()->queryTabs().setText(window.model()->queryTabs().text() +
                                            QStringLiteral("SELECT '\u00e9t\u00e9';"));
        const QString saved = dir.filePath(QStringLiteral("saved.sql"));
        QVERIFY(menu->saveFile(saved));
        QCOMPARE(readFile(saved), script + QByteArray("SELECT '\xc3\xa9t\xc3\xa9';"));
        QCOMPARE(window.model()->queryTabs().currentTab().title, QStringLiteral("saved.sql"));
        QVERIFY(!window.model()->errorMessage());
    }

    void opensALargeScriptWithProgress()
    {
        // Past a few megabytes the file is read in pieces under a progress bar; a character whose bytes
        // straddle two pieces and the text as a whole arrive exactly, in the tab and in the editor.
        QTemporaryDir dir;
        ModelFixture base;
        const std::unique_ptr<MainWindow> shown = makeWindow(base);
        MainWindow& window = *shown;
        awaitTask(window.model()->openSQLite(makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL)));
        QByteArray script(4 * 1024 * 1024 - 1, '-');
        script += "\xe2\x82\xac\n";
        while (script.size() < 12 * 1024 * 1024)
            script += "SELECT 'caf\xc3\xa9' AS a FROM projects;\n";
        const QString path = writeFile(dir, QStringLiteral("big.sql"), script);
        bool progressShown = false;
        connect(&window.model()->queryTabs(), &QueryTabs::changed, this, [&] {
            if (auto* progress = window.findChild<QProgressDialog*>(QStringLiteral("openSQLFileProgress")))
                progressShown = progress->maximum() == 100;
        });
        QVERIFY(window.sqlFileMenu()->openFile(path));
        QVERIFY(progressShown);
        const QString expected = QString::fromUtf8(script);
        QCOMPARE(window.model()->queryTabs().text(), expected);
        auto* editor = window.findChild<SqlEditor*>(QStringLiteral("sqlEditor"));
        QVERIFY(editor);
        QCOMPARE(editor->text(), expected);
        QVERIFY(!window.model()->errorMessage());
    }

    void refusesWhatItCantHold_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("not UTF-8") << QByteArray("SELECT '\xff';")
                                   << QStringLiteral("bad.sql is not UTF-8 text.");
        QTest::newRow("too large") << QByteArray(SqlFileMenu::largestFile + 1, ' ')
                                   << QStringLiteral(
                                          "bad.sql is larger than 100 MB, too large for the SQL editor.");
    }
    void refusesWhatItCantHold()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        OpenShop shop;
        QMenu host;
        SqlFileMenu menu(shop.model(), &host, nullptr);
        shop.model()->queryTabs().setText(QStringLiteral("SELECT 1;"));
        QVERIFY(!menu.openFile(writeFile(dir, QStringLiteral("bad.sql"), bytes)));
        QCOMPARE(shop.model()->errorMessage(), std::optional(message));
        // The editor keeps its text.
        QCOMPARE(shop.model()->queryTabs().text(), QStringLiteral("SELECT 1;"));
    }

    void failuresSayWhatFailed()
    {
        QTemporaryDir dir;
        OpenShop shop;
        QMenu host;
        SqlFileMenu menu(shop.model(), &host, nullptr);
        QVERIFY(!menu.openFile(dir.filePath(QStringLiteral("missing.sql"))));
        QVERIFY(shop.model()->errorMessage()->startsWith(QStringLiteral("Could not open missing.sql: ")));
        shop.model()->setErrorMessage(std::nullopt);
        // A folder where the file should go: nothing is written, and the failure says so.
        QVERIFY(!menu.saveFile(dir.path()));
        QVERIFY(shop.model()->errorMessage()->startsWith(QStringLiteral("Could not save ")));
    }

    // A full disk once left an empty file in place of the one saved before, and said nothing.
    void aSaveTheDiskRefusesKeepsTheFileAndSaysSo()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("kept.sql"), "SELECT 1;");
        OpenShop shop;
        QMenu host;
        SqlFileMenu menu(shop.model(), &host, nullptr);
        shop.model()->queryTabs().setText(QStringLiteral("SELECT 2 FROM a_table_with_a_long_name;"));
        {
            FileSizeLimit limit(4);
            QVERIFY(limit.isActive());
            QVERIFY(!menu.saveFile(path));
        }
        QCOMPARE(readFile(path), QByteArray("SELECT 1;"));
        QVERIFY(shop.model()->errorMessage()->startsWith(QStringLiteral("Could not save kept.sql: ")));
    }
};

QTEST_MAIN(TestSqlFiles)
#include "tst_sqlfiles.moc"
