/*
 * Checks the small value records and enumerations that describe databases, tables and columns, and
 * the default quoting of identifiers. The enumerations must list their members in a fixed order
 * under fixed names. The records must compare and hash by their exact fields, with no Unicode
 * normalising, since they serve as set members and stand for names the database tells apart.
 */
#include "core/columninfo.h"
#include "core/connectionconfig.h"
#include "core/databasedriver.h"
#include "core/databasekind.h"
#include "core/schemainfo.h"
#include "core/tableinfo.h"
#include "core/workspacemode.h"
#include "support/stubdriver.h"

#include <QSet>
#include <QTest>

using namespace Tabulon;

namespace {

using DefaultsOnlyDriver = Tabulon::Testing::StubDriver;

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enumNames();
    void tableInfoIdentityAndEquality();
    void namesCompareExactly();
    void defaultQuoting_data();
    void defaultQuoting();
};

void TestRecords::enumNames()
{
    // The order is compared as well as the members, so moving a kind within the list fails here.
    QCOMPARE(allDatabaseKinds(),
             (QList<DatabaseKind>{DatabaseKind::sqlite, DatabaseKind::mysql, DatabaseKind::postgresql}));
    QStringList raw;
    for (DatabaseKind kind : allDatabaseKinds())
        raw << nameOf(kind);
    QCOMPARE(raw, (QStringList{"SQLite", "MySQL", "PostgreSQL"}));
    for (DatabaseKind kind : allDatabaseKinds())
        QCOMPARE(databaseKindFromName(nameOf(kind)), kind);
    // The lookup minds case: SQLite is found by the loop above, sqlite is not.
    QVERIFY(!databaseKindFromName(QStringLiteral("sqlite")).has_value());

    QCOMPARE(nameOf(TableInfo::Kind::table), QStringLiteral("Table"));
    QCOMPARE(nameOf(TableInfo::Kind::view), QStringLiteral("View"));
    QCOMPARE(allWorkspaceModes(),
             (QList<WorkspaceMode>{WorkspaceMode::table, WorkspaceMode::structure, WorkspaceMode::sql}));
    QCOMPARE(nameOf(WorkspaceMode::sql), QStringLiteral("SQL"));
    QCOMPARE(nameOf(WorkspaceMode::structure), QStringLiteral("Structure"));
}

void TestRecords::tableInfoIdentityAndEquality()
{
    // Both pairs spell a.b.c when their two names are joined by a dot, so an equal id does not
    // prove an equal table.
    const TableInfo dotted{QStringLiteral("a.b"), QStringLiteral("c"), TableInfo::Kind::table};
    const TableInfo other{QStringLiteral("a"), QStringLiteral("b.c"), TableInfo::Kind::table};
    // The key serves list identity only; the records stay different.
    QCOMPARE(dotted.id(), other.id());
    QVERIFY(dotted != other);

    // Differs from dotted in its kind alone, which is enough to make it another record.
    const TableInfo view{QStringLiteral("a.b"), QStringLiteral("c"), TableInfo::Kind::view};
    QVERIFY(dotted != view);
    // Four go in and dotted is there twice, so three remain. This needs qHash and equality to
    // agree.
    QSet<TableInfo> set{dotted, other, view, dotted};
    QCOMPARE(set.size(), 3);
}

void TestRecords::namesCompareExactly()
{
    // The word takes 6 code units with U+00E9 and 8 with e followed by U+0301. QString compares
    // code units, so the two differ although they look the same on screen.
    const QString precomposed = QStringLiteral("r\u00e9sum\u00e9");
    const QString decomposed = QStringLiteral("re\u0301sume\u0301");
    QVERIFY(precomposed != decomposed);

    // Two spellings of one word are two names: a table may hold a column of each.
    const ColumnInfo a{precomposed, QStringLiteral("TEXT"), true, false};
    const ColumnInfo b{decomposed, QStringLiteral("TEXT"), true, false};
    QVERIFY(a != b);
    QCOMPARE(a, (ColumnInfo{precomposed, QStringLiteral("TEXT"), true, false}));
    // Equal records must hash alike, or a hash container would fail to find one by an equal copy.
    QCOMPARE(qHash(a), qHash(ColumnInfo{precomposed, QStringLiteral("TEXT"), true, false}));
    // Each of the two flags is changed once on its own, so neither can drop out of the comparison
    // unseen.
    QVERIFY(a != (ColumnInfo{precomposed, QStringLiteral("TEXT"), false, false}));
    QVERIFY(a != (ColumnInfo{precomposed, QStringLiteral("TEXT"), true, true}));

    QVERIFY((SchemaInfo{precomposed}) != (SchemaInfo{decomposed}));
    // The two spellings trade places between the fields, so the records differ only if each field
    // is compared exactly.
    const TableInfo t1{precomposed, decomposed, TableInfo::Kind::view};
    const TableInfo t2{decomposed, precomposed, TableInfo::Kind::view};
    QVERIFY(t1 != t2);
}

void TestRecords::defaultQuoting_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "users"
                           << "\"users\"";
    QTest::newRow("inner double quote") << "we\"ird"
                                        << "\"we\"\"ird\"";
    // Two quotes are doubled to four, and the outer pair makes six.
    QTest::newRow("only quotes") << "\"\""
                                 << "\"\"\"\"\"\"";
    // An empty name still gets its pair of quotes and does not vanish from the SQL.
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("back-quote untouched") << "a`b"
                                          << "\"a`b\"";
    QTest::newRow("spaces and dots") << "my table.x"
                                     << "\"my table.x\"";
}

void TestRecords::defaultQuoting()
{
    QFETCH(QString, identifier);
    QFETCH(QString, quoted);
    QCOMPARE(DefaultsOnlyDriver().quoteIdentifier(identifier), quoted);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
