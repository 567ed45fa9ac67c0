// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ownedthreads.h"
#include "drivers/postgresqldriver.h"
#include "support/serverfixture.h"
#include "ui/serveraccountsview.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

using namespace Tabulon;
using namespace Tabulon::Testing;

// Runs the accounts view against a real PostgreSQL server and skips when none is configured. Each
// change goes through view.runChange(), which hands its statements to the confirm callback and
// goes on only if that returns true. The view works in the background, so its trees are polled
// with timeouts, while a second connection, admin, prepares the table, asks the server directly
// what happened and cleans up. The steps build on each other: the grant needs the user that the
// confirmed creation made.
class TestServerAccountsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The side connections' workers close their connections on their own threads: they end before the
    // client libraries are torn down with the process.
    void cleanupTestCase() { QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120))); }
    void createsAUserAndGrantsAfterShowingTheSQL();
};

void TestServerAccountsView::createsAUserAndGrantsAfterShowingTheSQL()
{
    const std::optional<ServerAddress> pg = serverAddress("PG");
    if (!pg)
        QSKIP("No PostgreSQL test server is configured");
    const QString user = scratchName(QStringLiteral("viewuser"));
    const QString table = scratchName(QStringLiteral("viewgrants"));
    PostgreSQLClient admin(*pg, pg->database);
    admin.exec(QStringLiteral("CREATE TABLE public.%1 (id int)").arg(table));
    // Runs on every way out, a failed check included, and before admin is destroyed, so its
    // connection is still there. The table goes first, since PostgreSQL refuses to drop a role
    // that still holds privileges on one. IF EXISTS covers a test that ended before the role was
    // made.
    const auto cleanUp = qScopeGuard([&] {
        admin.exec(QStringLiteral("DROP TABLE IF EXISTS public.%1; DROP ROLE IF EXISTS %2").arg(table, user));
    });
    ServerAccountsView view(std::make_unique<ServerAccounts>(std::make_unique<PostgreSQLDriver>(),
                                                             serverConfig(DatabaseKind::postgresql, *pg)),
                            DatabaseKind::postgresql, pg->database, QStringLiteral("test"));
    // The callback holds both variables by reference: setting answer later changes the reply
    // without replacing the callback.
    QList<QStringList> shown;
    bool answer = false;
    view.confirm = [&](const QStringList& statements) {
        shown << statements;
        return answer;
    };
    view.show();
    // Scans the tree afresh at each call, as the polling below needs while the list is still being
    // filled.
    const auto listed = [&] {
        for (int row = 0; row < view.userTree()->topLevelItemCount(); ++row) {
            if (view.userTree()->topLevelItem(row)->text(0) == user)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(view.userTree()->topLevelItemCount() > 0, 30'000);

    AccountChange create;
    create.kind = AccountChange::Kind::createUser;
    create.user = user;
    create.password = QStringLiteral("not shown anywhere");
    view.runChange(create); // shown, then declined
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 30'000);
    // The statement is shown with six dots for the password, whatever its length.
    QCOMPARE(shown.first(),
             QStringList{QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '••••••'").arg(user)});
    // Asked over the other connection, so the count comes from the server and not from what the
    // view believes.
    QCOMPARE(admin.exec(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = '%1'").arg(user)),
             QStringLiteral("0"));
    answer = true;
    view.runChange(create);
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 30'000);
    // The password begins with "not shown", so finding those words in the answer would mean it had
    // leaked there.
    QVERIFY(!view.answerLabel()->text().contains(QStringLiteral("not shown")));

    // The same table as in grant.target, so the new privilege can turn up in the grant tree
    // searched below.
    view.schemaField()->setText(QStringLiteral("public"));
    view.objectField()->setText(table);
    AccountChange grant;
    grant.kind = AccountChange::Kind::grant;
    grant.user = user;
    grant.privileges = {QStringLiteral("SELECT")};
    grant.target.kind = GrantTarget::Kind::table;
    grant.target.schema = QStringLiteral("public");
    grant.target.table = table;
    view.runChange(grant);
    // Both columns must match in one row: a SELECT held by another role, or another privilege of
    // this user, does not count.
    const auto granted = [&] {
        for (int row = 0; row < view.grantTree()->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = view.grantTree()->topLevelItem(row);
            if (item->text(0) == user && item->text(1) == QLatin1String("SELECT"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(granted(), 30'000);
}

QTEST_MAIN(TestServerAccountsView)
#include "tst_serveraccountsview.moc"
