// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/referencechoices.h"
#include "support/stubdriver.h"

#include <QTest>

using namespace Tabulon;

namespace {

// Quotes and literals of PostgreSQL's kind: its LIKE tells case apart, so the search says ILIKE.
class PostgresLikeDriver final : public Tabulon::Testing::StubDriver {
public:
    // The kind alone turns LIKE into ILIKE; quoting and literals stay those of the stub.
    DatabaseKind kind() const override { return DatabaseKind::postgresql; }
};

// Back-quotes and backslash-doubling literals, as MySQL writes them.
class BackQuoteDriver final : public Tabulon::Testing::StubDriver {
public:
    DatabaseKind kind() const override { return DatabaseKind::mysql; }
    QString quoteIdentifier(const QString& identifier) const override
    {
        return quotedIdentifier(identifier, QLatin1Char('`'));
    }
    QString mutationLiteral(const DBValue& value) const override { return mysqlMutationLiteral(value, true); }
};

// Fills in name and type, the two things these tests vary, and leaves the other members at their
// defaults.
ColumnInfo column(const char* name, const char* type)
{
    ColumnInfo info;
    info.name = QString::fromLatin1(name);
    info.type = QString::fromLatin1(type);
    return info;
}

} // namespace

class TestReferenceChoices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sql_data();
    void sql();
    void dialects();
    void labelColumn();
};

// Each row gives the settings of one lookup of key and label and the SQL expected for them. An
// integer key, a text key and one that is neither are searched in different ways.
void TestReferenceChoices::sql_data()
{
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<bool>("label");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("after"); // empty: the first page
    QTest::addColumn<QString>("sql");
    const QString from = QStringLiteral("SELECT \"id\", \"name\" FROM \"main\".\"customer\"");
    QTest::newRow("every row, the first page") << "INTEGER" << true << ""
                                               << "" << from + " ORDER BY \"id\" LIMIT 50";
    // Paging goes by key and not by offset: the next page starts behind the last key seen, which
    // works because the rows are ordered by that same key.
    QTest::newRow("after the last key") << "INTEGER" << true << ""
                                        << "120" << from + " WHERE \"id\" > 120 ORDER BY \"id\" LIMIT 50";
    // 42 reads as a number, so the integer key is compared with = beside the pattern on the label,
    // and either match will do.
    QTest::newRow("text found in the name, or the key equal to a number")
        << "INTEGER" << true << "42"
        << "" << from + " WHERE (\"name\" LIKE '%42%' ESCAPE '!') OR (\"id\" = 42) ORDER BY \"id\" LIMIT 50";
    QTest::newRow("a word is no integer key")
        << "bigint" << true << "ann"
        << "" << from + " WHERE \"name\" LIKE '%ann%' ESCAPE '!' ORDER BY \"id\" LIMIT 50";
    // The ! marks %, _ and itself as plain characters, so 5%_o'k! becomes 5!%!_o'k!!, and the
    // literal then doubles the apostrophe. The text is no number, so the key is not searched.
    QTest::newRow("wildcards are found as themselves, quotes stay literal")
        << "INTEGER" << true << "5%_o'k!"
        << "7"
        << from +
               " WHERE (\"name\" LIKE '%5!%!_o''k!!%' ESCAPE '!') AND (\"id\" > 7) ORDER BY \"id\" LIMIT 50";
    QTest::newRow("a text key is searched too")
        << "varchar(8)" << true << "EU"
        << ""
        << from + " WHERE (\"name\" LIKE '%EU%' ESCAPE '!') OR (\"id\" LIKE '%EU%' ESCAPE '!') ORDER BY "
                  "\"id\" LIMIT 50";
    QTest::newRow("no text column: the key alone")
        << "INTEGER" << false << "9"
        << ""
        << "SELECT \"id\" FROM \"main\".\"customer\" WHERE \"id\" = 9 ORDER BY \"id\" "
           "LIMIT 50";
    // A uuid key is neither integer nor text and there is no label, so no condition can be formed.
    // Leaving the search out would list every row; 1 = 0 lists none.
    QTest::newRow("nothing the search can find")
        << "uuid" << false << "zz"
        << ""
        << "SELECT \"id\" FROM \"main\".\"customer\" WHERE 1 = 0 ORDER BY \"id\" LIMIT 50";
}

void TestReferenceChoices::sql()
{
    QFETCH(QString, keyType);
    QFETCH(bool, label);
    QFETCH(QString, search);
    QFETCH(QString, after);
    QFETCH(QString, sql);
    ReferenceChoices choices;
    choices.table = TableRef{QStringLiteral("main"), QStringLiteral("customer")};
    // The temporary byte array lives until the end of this statement, long enough for column to
    // copy the text.
    choices.key = column("id", keyType.toLatin1().constData());
    if (label)
        choices.label = column("name", "TEXT");
    choices.search = search;
    // An unset after means the first page, so it is filled only when the row names a key. limit is
    // not touched, and its default gives the LIMIT 50.
    if (!after.isEmpty())
        choices.after = DBValue::integer(after.toLongLong());
    QCOMPARE(choices.sql(Tabulon::Testing::StubDriver()), sql);
}

void TestReferenceChoices::dialects()
{
    ReferenceChoices choices;
    choices.table = TableRef{QStringLiteral("sh`op"), QStringLiteral("cu`st")};
    choices.key = column("c`ode", "char(3)");
    choices.label = column("na`me", "varchar(40)");
    choices.search = QStringLiteral("C:\\x");
    choices.after = DBValue::text(QStringLiteral("a\\b"));
    choices.limit = 10;
    // The backslash is doubled by the driver's literal and not as a LIKE escape, since ESCAPE
    // names the ! instead. The two searches stand in parentheses of their own, or AND would tie
    // the key bound to the second one only.
    QCOMPARE(
        choices.sql(BackQuoteDriver()),
        QStringLiteral(
            "SELECT `c``ode`, `na``me` FROM `sh``op`.`cu``st` WHERE ((`na``me` LIKE '%C:\\\\x%' ESCAPE '!') "
            "OR (`c``ode` LIKE '%C:\\\\x%' ESCAPE '!')) AND (`c``ode` > 'a\\\\b') ORDER BY `c``ode` LIMIT "
            "10"));
    // Starting afresh drops the after key and the limit of 10, so the next query has no key bound
    // and ends in LIMIT 50.
    choices = ReferenceChoices{};
    choices.table = TableRef{QStringLiteral("public"), QStringLiteral("customer")};
    choices.key = column("id", "integer");
    choices.label = column("name", "text");
    choices.search = QStringLiteral("Ann");
    QCOMPARE(
        choices.sql(PostgresLikeDriver()),
        QStringLiteral(
            "SELECT \"id\", \"name\" FROM \"public\".\"customer\" WHERE \"name\" ILIKE '%Ann%' ESCAPE '!' "
            "ORDER BY \"id\" LIMIT 50"));
}

void TestReferenceChoices::labelColumn()
{
    const QList<ColumnInfo> columns{column("id", "integer"), column("code", "char(2)"),
                                    column("name", "text")};
    // The first text column that is not the key is taken: code for the key id, and name once code
    // is the key itself.
    QCOMPARE(ReferenceChoices::labelColumn(columns, QStringLiteral("id"))->name, QStringLiteral("code"));
    QCOMPARE(ReferenceChoices::labelColumn(columns, QStringLiteral("code"))->name, QStringLiteral("name"));
    // An integer and a date leave no text column, so there is no label.
    QVERIFY(!ReferenceChoices::labelColumn({column("id", "integer"), column("at", "date")},
                                           QStringLiteral("id")));
    QVERIFY(ReferenceChoices::isIntegerType(QStringLiteral("BIGINT UNSIGNED")));
    QVERIFY(ReferenceChoices::isIntegerType(QStringLiteral("int4")));
    // Both interval and point contain the letters int, so a mere search for them would not do.
    QVERIFY(!ReferenceChoices::isIntegerType(QStringLiteral("interval")));
    QVERIFY(!ReferenceChoices::isIntegerType(QStringLiteral("point")));
    QVERIFY(ReferenceChoices::isTextType(QStringLiteral("character varying(20)")));
    QVERIFY(!ReferenceChoices::isTextType(QStringLiteral("json")));
}

// No application object is created; these tests build strings and need no event loop.
QTEST_APPLESS_MAIN(TestReferenceChoices)
#include "tst_referencechoices.moc"
