// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "ui/backupsheet.h"
#include "ui/serveradminmenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

// Builds the administration items into an empty menu and checks which are enabled before a
// connection, with an SQLite file open, and once a table is shown. The menu learns about its
// surroundings through hooks, which the test backs with local variables it can change between
// checks. Backing up is then triggered to see that its sheet opens on the given window.
class TestServerAdminMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsFollowWhatTheConnectionCanDo();
};

void TestServerAdminMenu::itemsFollowWhatTheConnectionCanDo()
{
    QTemporaryDir dir;
    const QString path =
        makeSQLiteFile(dir, QStringLiteral("m.sqlite"), "CREATE TABLE t (id INTEGER PRIMARY KEY);");
    ModelFixture f;
    QWidget window;
    QMenu menu;
    bool restored = false;
    ServerAdminMenu::Hooks hooks;
    hooks.tables = [] { return QList<TableRef>{TableRef{QStringLiteral("main"), QStringLiteral("t")}}; };
    hooks.restored = [&] { restored = true; };
    // Empty means that no table is shown; the hook reads it at each call, so assigning it later is
    // enough.
    std::optional<TableRef> shown;
    hooks.currentTable = [&] { return shown; };
    ServerAdminMenu admin(f.model->connection(), hooks, &menu, &window);
    QStringList texts;
    // Separators are written as "-", so the grouping is compared along with the texts and their
    // order.
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(texts, (QStringList{"-", "Server Activity", "Users and Grants", "-", "Back Up…", "Restore…", "-",
                                 "Compare Data…"}));
    for (QAction* action :
         {admin.activityAction(), admin.accountsAction(), admin.backUpAction(), admin.restoreAction()})
        QVERIFY(!action->isEnabled());

    awaitTask(f->openSQLite(path));
    // A file has no server to watch or users to manage, but it backs up and restores.
    QVERIFY(!admin.activityAction()->isEnabled());
    QVERIFY(!admin.accountsAction()->isEnabled());
    QVERIFY(admin.backUpAction()->isEnabled());
    QVERIFY(admin.restoreAction()->isEnabled());
    QVERIFY(!admin.compareAction()->isEnabled()); // no table shown yet
    shown = TableRef{QStringLiteral("main"), QStringLiteral("t")};
    // The menu is never popped up here, so the signal is sent by hand: Compare Data follows the
    // shown table when the menu is about to open, not when the variable changes.
    Q_EMIT menu.aboutToShow();
    QVERIFY(admin.compareAction()->isEnabled());
    admin.backUpAction()->trigger();
    // The sheet is made a descendant of the window passed to the constructor, which is how it can
    // be found.
    auto* sheet = window.findChild<BackupSheet*>();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    sheet->close();
    // Opening and closing the backup sheet must not report a restore.
    QVERIFY(!restored);
}

QTEST_MAIN(TestServerAdminMenu)
#include "tst_serveradminmenu.moc"
