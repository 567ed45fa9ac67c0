// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/savedquerylibrary.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;

namespace {

// Reduces a result list to its names in list order, so one QCOMPARE checks which queries are
// listed and in what order.
QStringList names(const QList<SavedQuery>& queries)
{
    QStringList result;
    for (const SavedQuery& query : queries)
        result << query.name;
    return result;
}

// Sets the name and SQL only. The id and connection stay at their defaults until save() writes
// them back into the caller's object, which the tests rely on afterwards.
SavedQuery named(const QString& name, const QString& sql)
{
    SavedQuery query;
    query.name = name;
    query.sql = sql;
    return query;
}

} // namespace

// Each test builds its library over a store file in its own temporary directory, so no saved query
// leaks from one test to the next.
class TestSavedQueryLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scopeFollowsTheWindowsConnection();
    void exportedFileImportsAsTheSameQuery();
    void importNumbersATakenNameAndReportsUnreadableFiles();
    void failuresAreOutcomes();
};

void TestSavedQueryLibrary::scopeFollowsTheWindowsConnection()
{
    QTemporaryDir dir;
    SavedQueryLibrary library(std::make_shared<SavedQueryStore>(dir.filePath(QStringLiteral("q.sqlite"))));
    QSignalSpy changed(&library, &SavedQueryLibrary::matchesChanged);

    SavedQuery mine = named(QStringLiteral("Mine"), QStringLiteral("SELECT 1"));
    const Outcome refused = library.save(mine, false);
    QVERIFY(refused.failed()); // no connection to save it for
    SavedQuery shared = named(QStringLiteral("Shared"), QStringLiteral("SELECT 2"));
    QVERIFY(!library.save(shared, true).failed());
    // A shared query is listed even while no connection is set, and the refused save has left
    // nothing behind.
    QCOMPARE(names(library.matches()), QStringList{QStringLiteral("Shared")});

    library.setConnection(QStringLiteral("sqlite:/a.db"));
    QVERIFY(!library.save(mine, false).failed());
    QCOMPARE(mine.connection, QStringLiteral("sqlite:/a.db"));
    // Mine was saved after Shared yet is listed first, so the list does not follow the order of
    // saving.
    QCOMPARE(names(library.matches()), (QStringList{QStringLiteral("Mine"), QStringLiteral("Shared")}));

    library.setConnection(QStringLiteral("sqlite:/b.db"));
    QCOMPARE(names(library.matches()), QStringList{QStringLiteral("Shared")});
    // The window is still on b.db, so Mine, which belongs to a.db, can only appear through this
    // switch.
    library.setShowsEveryConnection(true);
    QCOMPARE(names(library.matches()), (QStringList{QStringLiteral("Mine"), QStringLiteral("Shared")}));
    // The text occurs in neither name and differs in case from the stored SQL, so the match must
    // come from a case-insensitive search of the SQL.
    library.setSearchText(QStringLiteral("select 2"));
    QCOMPARE(names(library.matches()), QStringList{QStringLiteral("Shared")});
    // Two successful saves, two connection changes, the switch and the search come before this. A
    // lower bound leaves the exact number of signals open.
    QVERIFY(changed.count() >= 5);

    QVERIFY(!library.remove(shared.id).failed());
    // The search for "select 2" is still in force, so the list is empty although Mine remains in
    // the store.
    QCOMPARE(library.matches().size(), 0);
}

void TestSavedQueryLibrary::exportedFileImportsAsTheSameQuery()
{
    QTemporaryDir dir;
    SavedQueryLibrary library(std::make_shared<SavedQueryStore>(dir.filePath(QStringLiteral("q.sqlite"))));
    library.setConnection(QStringLiteral("k"));
    // A semicolon inside a literal, a CRLF line break and a closing comment without a newline
    // would each expose an export that splits, normalises or trims the SQL.
    SavedQuery query = named(QStringLiteral("Monthly"), QStringLiteral("SELECT 'a;b'\r\n-- end"));
    query.folder = QStringLiteral("Reports");
    query.description = QStringLiteral("For the books");
    QVERIFY(!library.save(query, false).failed());
    const QString path = dir.filePath(QStringLiteral("monthly.sql"));
    QVERIFY(!library.exportTo(query.id, path).failed());

    QTemporaryDir other;
    // A second store with another connection key: the name is free there, and "j" instead of "k"
    // shows that an imported query takes the importing library's connection.
    SavedQueryLibrary elsewhere(
        std::make_shared<SavedQueryStore>(other.filePath(QStringLiteral("q.sqlite"))));
    elsewhere.setConnection(QStringLiteral("j"));
    const SavedQueryLibrary::Imported imported = elsewhere.importFiles({path});
    QVERIFY2(imported.problems.isEmpty(), qPrintable(imported.problems.join(u'\n')));
    QCOMPARE(imported.queries.size(), 1);
    const SavedQuery& read = imported.queries.first();
    QCOMPARE(read.name, query.name);
    QCOMPARE(read.folder, query.folder);
    QCOMPARE(read.description, query.description);
    QCOMPARE(read.sql, query.sql);
    QCOMPARE(read.connection, QStringLiteral("j"));
}

void TestSavedQueryLibrary::importNumbersATakenNameAndReportsUnreadableFiles()
{
    QTemporaryDir dir;
    SavedQueryLibrary library(std::make_shared<SavedQueryStore>(dir.filePath(QStringLiteral("q.sqlite"))));
    library.setConnection(QStringLiteral("k"));
    SavedQuery existing = named(QStringLiteral("totals"), QStringLiteral("SELECT 'mine'"));
    QVERIFY(!library.save(existing, false).failed());
    // The file is bare SQL with no name in it, so the import falls back on the file's base name,
    // "totals", which is already taken.
    const QString plain = dir.filePath(QStringLiteral("totals.sql"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("SELECT 'theirs'");
    file.close();

    // One readable file, one missing path and one directory: the two failures are reported as
    // problems and do not stop the good file from being imported.
    const SavedQueryLibrary::Imported imported =
        library.importFiles({plain, dir.filePath(QStringLiteral("missing.sql")), dir.path()});
    QCOMPARE(imported.queries.size(), 1);
    QCOMPARE(imported.queries.first().name, QStringLiteral("totals 2"));
    QCOMPARE(imported.problems.size(), 2);
    QVERIFY(imported.problems.first().startsWith(QStringLiteral("missing.sql could not be read")));
    QCOMPARE(library.matches().size(), 2);
    // The user's own query is untouched.
    QCOMPARE(library.matches().first().sql, QStringLiteral("SELECT 'mine'"));
}

void TestSavedQueryLibrary::failuresAreOutcomes()
{
    // Without a store the library can still be constructed and called. It reports itself
    // unavailable, and save() returns a failed outcome.
    SavedQueryLibrary none(nullptr);
    QVERIFY(!none.isAvailable());
    SavedQuery query = named(QStringLiteral("x"), QStringLiteral("SELECT 1"));
    QVERIFY(none.save(query, true).failed());

    QTemporaryDir dir;
    SavedQueryLibrary library(std::make_shared<SavedQueryStore>(dir.filePath(QStringLiteral("q.sqlite"))));
    QVERIFY(!library.save(query, true).failed());
    // The parent folders do not exist, and the export must report that instead of creating them.
    const Outcome unwritable =
        library.exportTo(query.id, dir.filePath(QStringLiteral("no/such/folder/x.sql")));
    QVERIFY(unwritable.failed());
    QVERIFY(unwritable.message.contains(QStringLiteral("could not be written")));
    // The store holds a single query, so this id matches nothing. The path itself is writable,
    // which leaves the unknown id as the cause of the failure.
    QVERIFY(library.exportTo(query.id + 100, dir.filePath(QStringLiteral("x.sql"))).failed());
}

QTEST_GUILESS_MAIN(TestSavedQueryLibrary)
#include "tst_savedquerylibrary.moc"
