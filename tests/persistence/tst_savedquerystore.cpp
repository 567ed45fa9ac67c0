// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/savedqueryfile.h"
#include "persistence/savedquerystore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;

namespace {

// Builds an unsaved query: the id keeps its default, and save() fills it in. An empty connection
// stands for a query shared by all connections, and an empty folder for one outside any folder.
SavedQuery query(const QString& name, const QString& sql, const QString& connection = {},
                 const QString& folder = {}, const QString& description = {})
{
    SavedQuery saved;
    saved.name = name;
    saved.sql = sql;
    saved.connection = connection;
    saved.folder = folder;
    saved.description = description;
    return saved;
}

// Keeps the order of the result, so comparing the names also checks how the store sorts.
QStringList names(const QList<SavedQuery>& queries)
{
    QStringList result;
    for (const SavedQuery& saved : queries)
        result << saved.name;
    return result;
}

} // namespace

// The store tests each open their own file in a temporary folder, while the two file format tests
// work on bytes in memory and need no store. save() and remove() return std::nullopt on success
// and a sentence for the user on failure, which is why success is compared with std::nullopt
// throughout.
class TestSavedQueryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsQueriesExactlyAcrossRestarts();
    void namesAreUniqueWithinAFolderOfAScope();
    void search_data();
    void search();
    void unusableFileSaysSo();
    void fileRoundTrip_data();
    void fileRoundTrip();
    void plainSqlFileIsNamedAfterTheFile();
};

void TestSavedQueryStore::keepsQueriesExactlyAcrossRestarts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.sqlite"));
    // Text that a careless store would mangle: quotes, a NUL-free control, CRLF, non-Latin letters.
    const QString sql = QStringLiteral("SELECT 'it''s', \"Å\" -- ✓\r\nFROM t\tWHERE x = '%_\\';");
    SavedQuery saved = query(QStringLiteral("Weekly"), sql, QStringLiteral("postgresql://db"),
                             QStringLiteral("Reports"), QStringLiteral("Two\nlines"));
    // Kept outside the block because the id is all that links the reopened store to the query
    // saved by the first one.
    qint64 id = 0;
    {
        SavedQueryStore store(path);
        QVERIFY(store.isOpen());
        QCOMPARE(store.save(saved), std::nullopt);
        // save() writes the new id into the query it is given, so the argument can't be const. An
        // id above 0 marks the query as stored.
        QVERIFY(saved.id > 0);
        id = saved.id;
        // With the id now set, the second save changes the stored query instead of adding one. A
        // second insert would either give a new id or be refused for its name.
        saved.sql += QStringLiteral(" -- changed");
        QCOMPARE(store.save(saved), std::nullopt);
        QCOMPARE(saved.id, id);
    }
    SavedQueryStore reopened(path);
    // The first store is gone by now, so these fields come from the file. The SQL is compared
    // whole, with its CRLF, tab, backslash and quotes.
    const std::optional<SavedQuery> found = reopened.find(id);
    QVERIFY(found);
    QCOMPARE(found->sql, sql + QStringLiteral(" -- changed"));
    QCOMPARE(found->description, QStringLiteral("Two\nlines"));
    QCOMPARE(found->folder, QStringLiteral("Reports"));
    QCOMPARE(found->connection, QStringLiteral("postgresql://db"));
    QCOMPARE(reopened.folders(), QStringList{QStringLiteral("Reports")});
    QCOMPARE(reopened.remove(id), std::nullopt);
    QCOMPARE(reopened.find(id), std::nullopt);
    // Saving a query removed in between (say, in another window) says so instead of reporting success.
    const std::optional<QString> gone = reopened.save(saved);
    // The query still carries the id of the removed row. Saving it must neither create the row
    // again without a word nor return std::nullopt for an update that touched nothing.
    QVERIFY(gone);
    QVERIFY(gone->contains(QStringLiteral("no longer")));
}

void TestSavedQueryStore::namesAreUniqueWithinAFolderOfAScope()
{
    QTemporaryDir dir;
    SavedQueryStore store(dir.filePath(QStringLiteral("saved.sqlite")));
    // A name is taken only within the same connection and folder. The saves below keep the name
    // "Totals" and change one of these parts at a time: the same place is refused, another folder
    // or another connection is accepted.
    SavedQuery first = query(QStringLiteral("Totals"), QStringLiteral("SELECT 1"), QStringLiteral("a"));
    QCOMPARE(store.save(first), std::nullopt);
    SavedQuery same = query(QStringLiteral("Totals"), QStringLiteral("SELECT 2"), QStringLiteral("a"));
    const std::optional<QString> refused = store.save(same);
    QCOMPARE(refused, QStringLiteral("A saved query named “Totals” already exists."));
    // A refused save leaves the id at 0, so the caller's query still counts as new and can be
    // saved under another name.
    QCOMPARE(same.id, 0);
    SavedQuery otherFolder = query(QStringLiteral("Totals"), QStringLiteral("SELECT 2"), QStringLiteral("a"),
                                   QStringLiteral("Old"));
    QCOMPARE(store.save(otherFolder), std::nullopt);
    SavedQuery otherConnection =
        query(QStringLiteral("Totals"), QStringLiteral("SELECT 3"), QStringLiteral("b"));
    QCOMPARE(store.save(otherConnection), std::nullopt);
    // A name of blanks counts as no name, although the string is not empty.
    SavedQuery nameless = query(QStringLiteral("  "), QStringLiteral("SELECT 4"));
    QCOMPARE(store.save(nameless), QStringLiteral("A saved query needs a name."));
    // The refused save must not have overwritten the query that holds the name.
    QCOMPARE(store.find(first.id)->sql, QStringLiteral("SELECT 1"));
}

void TestSavedQueryStore::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QStringList>("expected");
    // The expected lists are in the store's order, not the order of saving: queries without a
    // folder come first, then those in "Reports", sorted by name within each group. The connection
    // plays no part in the order, and Ü sorts after S here. An empty connection argument searches
    // all connections.
    QTest::newRow("everything") << QString() << QString()
                                << QStringList{"Only B", "Shared", "Ünterschied", "Daily orders", "Percent"};
    // Naming connection "a" drops "Only B", which belongs to "b", and keeps "Shared", which has no
    // connection.
    QTest::newRow("one connection and the shared ones")
        << QString() << "a" << QStringList{"Shared", "Ünterschied", "Daily orders", "Percent"};
    // Every word must be found, but not in the same field. "Daily orders" has "orders" in its name
    // and "report" in its folder and description; "Percent" is also in "Reports" but lacks
    // "orders", so it stays out.
    QTest::newRow("words in any field") << "orders report"
                                        << "a" << QStringList{"Daily orders"};
    QTest::newRow("in the sql") << "JOIN" << QString() << QStringList{"Only B"};
    // The case differs in both directions, ü for Ü and NTER for nter. SQLite's own LIKE folds
    // ASCII letters only, so it would not find this one.
    QTest::newRow("case beyond ascii") << "üNTER" << QString() << QStringList{"Ünterschied"};
    QTest::newRow("like marks are plain text") << "50%" << QString() << QStringList{"Percent"};
    // As a LIKE pattern, a_b would match the 'axb' in the SQL of "Ünterschied". The empty result
    // shows that the underscore stands for itself.
    QTest::newRow("underscore is plain text") << "a_b" << QString() << QStringList{};
}

void TestSavedQueryStore::search()
{
    QFETCH(QString, text);
    QFETCH(QString, connection);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    SavedQueryStore store(dir.filePath(QStringLiteral("saved.sqlite")));
    // The list is not const because save() writes an id into each query. The queries are saved out
    // of the expected order, so a result in order of saving fails.
    QList<SavedQuery> queries{
        query(QStringLiteral("Daily orders"), QStringLiteral("SELECT * FROM orders"), QStringLiteral("a"),
              QStringLiteral("Reports"), QStringLiteral("for the morning report")),
        query(QStringLiteral("Only B"), QStringLiteral("SELECT 1 FROM x JOIN y"), QStringLiteral("b")),
        query(QStringLiteral("Shared"), QStringLiteral("SELECT now()")),
        query(QStringLiteral("Percent"), QStringLiteral("SELECT '50%'"), QStringLiteral("a"),
              QStringLiteral("Reports")),
        query(QStringLiteral("Ünterschied"), QStringLiteral("SELECT 'axb'"), QStringLiteral("a")),
    };
    for (SavedQuery& saved : queries)
        QCOMPARE(store.save(saved), std::nullopt);
    QCOMPARE(names(store.search(text, connection)), expected);
}

void TestSavedQueryStore::unusableFileSaysSo()
{
    QTemporaryDir dir;
    // A folder where the file should be: the store can't open it, and a save must not claim success.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    SavedQueryStore store(dir.filePath(QStringLiteral("taken")));
    QVERIFY(!store.isOpen());
    SavedQuery saved = query(QStringLiteral("x"), QStringLiteral("SELECT 1"));
    QVERIFY(store.save(saved).has_value());
    // A search on a store that did not open gives an empty list, so callers need isOpen() or the
    // result of save() to tell a broken store from an empty one.
    QVERIFY(store.search({}).isEmpty());
}

void TestSavedQueryStore::fileRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("sql");
    QTest::newRow("plain") << "Totals"
                           << ""
                           << ""
                           << "SELECT 1;\n";
    // The SQL itself opens with a line that looks like a name field. It must come back as SQL and
    // leave the name "Totals" alone.
    QTest::newRow("everything") << "Totals"
                                << "Reports"
                                << "line one\nline two"
                                << "-- Name: inside the sql stays sql\n\nSELECT 2";
    // The blank lines belong to the SQL, so the reader may not trim the start of the text.
    QTest::newRow("sql starting with a blank line") << "x"
                                                    << ""
                                                    << ""
                                                    << "\n\nSELECT 3";
    QTest::newRow("crlf sql") << "x"
                              << "f"
                              << "d"
                              << "SELECT 4\r\nFROM t\r\n";
    QTest::newRow("empty sql") << "x"
                               << ""
                               << ""
                               << "";
}

void TestSavedQueryStore::fileRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, description);
    QFETCH(QString, sql);
    const SavedQuery saved = query(name, sql, {}, folder, description);
    // The fallback name must not be used here, since the text carries the name of its own query.
    // The connection is left empty and is not compared.
    const SavedQuery read = SavedQueryFile::read(SavedQueryFile::text(saved), QStringLiteral("fallback"));
    QCOMPARE(read.name, name);
    QCOMPARE(read.folder, folder);
    QCOMPARE(read.description, description);
    QCOMPARE(read.sql, sql);
}

void TestSavedQueryStore::plainSqlFileIsNamedAfterTheFile()
{
    // The first three bytes are a UTF-8 byte order mark. It must be dropped, or it would end up as
    // an invisible character at the start of the SQL. The opening comment is the user's own and
    // stays, and the name comes from the second argument because the bytes give none.
    const QByteArray bytes = "\xEF\xBB\xBF-- a comment of the user's\nSELECT 1";
    const SavedQuery read = SavedQueryFile::read(bytes, QStringLiteral("monthly"));
    QCOMPARE(read.name, QStringLiteral("monthly"));
    QCOMPARE(read.sql, QStringLiteral("-- a comment of the user's\nSELECT 1"));
}

QTEST_GUILESS_MAIN(TestSavedQueryStore)
#include "tst_savedquerystore.moc"
