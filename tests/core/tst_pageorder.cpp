/*
 * Checks the SQL text that table paging produces: the ORDER BY that makes rows follow one another
 * in a fixed order, the condition that seeks past a given row, the full page query, and which
 * columns are read cut short. No database takes part; a stub driver reports a database kind, and
 * the expected strings are compared exactly. Except for the single page query case, each test
 * reads its rows from the slot of the same name with _data added, where a row's values must follow
 * the order of the added columns.
 */
#include "core/pageorder.h"
#include "core/pagequery.h"
#include "support/stubdriver.h"

#include <QTest>

using namespace Tabulon;

// QTest::addColumn() stores its cells by meta-type, which the value types inside the QList columns
// need. The macro specialises a global template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(Tabulon::ColumnInfo)
Q_DECLARE_METATYPE(Tabulon::DBValue)

namespace {

// Overrides only the database kind, so a difference between two expected strings comes from the
// dialect and not from the driver's other behaviour.
class DialectDriver final : public Testing::StubDriver {
public:
    explicit DialectDriver(DatabaseKind kind)
        : m_kind(kind)
    {}
    DatabaseKind kind() const override { return m_kind; }

private:
    DatabaseKind m_kind;
};

// The defaults describe an ordinary nullable column. A key that cannot hold NULL needs both flags,
// true and then false; passing true alone leaves it nullable, which matters for SQLite keys.
ColumnInfo column(const char* name, const char* type, bool key = false, bool nullable = true)
{
    return ColumnInfo{QString::fromUtf8(name), QString::fromUtf8(type), key, nullable};
}

} // namespace

class TestPageOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tieBreakers_data();
    void tieBreakers();
    void seekConditions_data();
    void seekConditions();
    void pageText();
    void cutColumns_data();
    void cutColumns();
};

void TestPageOrder::tieBreakers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<ColumnInfo>>("columns");
    QTest::addColumn<bool>("isView");
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<bool>("canSeek");

    // The kinds travel as int, a type QTest already knows, and the test slots cast them back to
    // DatabaseKind.
    const int sqlite = int(DatabaseKind::sqlite), postgresql = int(DatabaseKind::postgresql),
              mysql = int(DatabaseKind::mysql);
    const QList<ColumnInfo> keyed{column("id", "INTEGER", true, false), column("grp", "TEXT")};
    const QList<ColumnInfo> pair{column("a", "int", true, false), column("b", "varchar", true, false),
                                 column("grp", "int")};
    const QList<ColumnInfo> bare{column("x", "INTEGER"), column("y", "TEXT")};
    QTest::newRow("key alone") << sqlite << keyed << false << ""
                               << "\"id\" ASC" << true;
    // The tie-breaker takes the direction of the sort, so the whole order runs one way: grp
    // descending is followed by id descending.
    QTest::newRow("sort, then the key") << sqlite << keyed << false << "grp"
                                        << "\"grp\" DESC, \"id\" DESC" << true;
    QTest::newRow("sort by the key adds nothing") << sqlite << keyed << false << "id"
                                                  << "\"id\" DESC" << true;
    // Only the rest of the key is added. b is already sorted on, so a follows it, and grp stays
    // out because a and b together are unique.
    QTest::newRow("composite key after its own column") << mysql << pair << false << "b"
                                                        << "\"b\" DESC, \"a\" DESC" << true;
    // The rowid makes the order definite, but canSeek() is still expected to be false.
    QTest::newRow("SQLite table without key: rowid") << sqlite << bare << false << "y"
                                                     << "\"y\" DESC, rowid DESC" << false;
    // A real column named rowid hides SQLite's built-in name, so the order must use the alias
    // _rowid_ or it would sort by the user's text.
    QTest::newRow("rowid taken by a column")
        << sqlite << QList<ColumnInfo>{column("rowid", "TEXT"), column("y", "TEXT")} << false << ""
        << "_rowid_ ASC" << false;
    // A rowid table's key other than an INTEGER PRIMARY KEY may repeat NULL; a WITHOUT ROWID key can't.
    QTest::newRow("SQLite key that may hold NULL: then the rowid")
        << sqlite << QList<ColumnInfo>{column("k", "TEXT", true, true), column("y", "TEXT")} << false << ""
        << "\"k\" ASC, rowid ASC" << false;
    // The column is flagged nullable, yet an INTEGER PRIMARY KEY is the rowid itself and never
    // holds NULL. It needs no further tie-breaker, and the type name matches in lower case too.
    QTest::newRow("SQLite integer key that is the rowid")
        << sqlite << QList<ColumnInfo>{column("k", "integer", true, true)} << false << ""
        << "\"k\" ASC" << true;
    QTest::newRow("SQLite key that is NOT NULL")
        << sqlite << QList<ColumnInfo>{column("k", "TEXT", true, false)} << false << ""
        << "\"k\" ASC" << true;
    // With neither a key nor a rowid to rely on, every column joins the order. Two equal rows
    // would still tie, so seeking is off.
    QTest::newRow("view: every column") << sqlite << bare << true << ""
                                        << "\"x\" ASC, \"y\" ASC" << false;
    // PostgreSQL has no ordering operator for json, so that column is compared as text. The sorted
    // column n leads and is not repeated.
    QTest::newRow("server table without key: every column, unordered types as text")
        << postgresql << QList<ColumnInfo>{column("doc", "json"), column("n", "integer")} << false << "n"
        << "\"n\" DESC, \"doc\"::text DESC" << false;
    // The key makes this order unique, so it is the type of the sorted column alone that turns
    // seeking off.
    QTest::newRow("timestamps are not sought by value")
        << postgresql << QList<ColumnInfo>{column("id", "integer", true, false), column("at", "timestamp")}
        << false << "at"
        << "\"at\" DESC, \"id\" DESC" << false;
}

void TestPageOrder::tieBreakers()
{
    QFETCH(int, kind);
    QFETCH(QList<ColumnInfo>, columns);
    QFETCH(bool, isView);
    QFETCH(QString, sortColumn);
    QFETCH(QString, orderBy);
    QFETCH(bool, canSeek);
    const DialectDriver driver{DatabaseKind(kind)};
    // An empty name stands for no sort. Every other row sorts descending, which is why the
    // expected strings with a sort column say DESC.
    const std::optional<SortState> sort =
        sortColumn.isEmpty() ? std::nullopt : std::optional(SortState{sortColumn, SortDirection::descending});
    const PageOrder order = PageOrder::forTable(driver, columns, isView, sort);
    QCOMPARE(order.orderBy(false), orderBy);
    QCOMPARE(order.canSeek(), canSeek);
}

void TestPageOrder::seekConditions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<QList<DBValue>>("key");
    QTest::addColumn<QString>("condition");

    const int sqlite = int(DatabaseKind::sqlite), postgresql = int(DatabaseKind::postgresql);
    // A key holds one value per column of the order, here grp and then id. The quote in the text
    // shows that literals are escaped by doubling it.
    const QList<DBValue> value{DBValue::text(QStringLiteral("o'k")), DBValue::integer(7)};
    const QList<DBValue> null{DBValue::null(), DBValue::integer(7)};
    // grp ascending with NULLs first (SQLite) or last (PostgreSQL), then id.
    QTest::newRow("SQLite, after a value")
        << sqlite << false << value
        << "\"grp\" >= 'o''k' AND ((\"grp\" > 'o''k') OR (\"grp\" = 'o''k' AND \"id\" > 7))";
    // Going backwards flips each comparison, and the NULL rows now lie ahead. They need their own
    // IS NULL test, since comparing NULL with a value never yields true.
    QTest::newRow("SQLite, before a value")
        << sqlite << true << value
        << "(\"grp\" <= 'o''k' OR \"grp\" IS NULL) AND (((\"grp\" < 'o''k' OR \"grp\" IS NULL)) OR "
           "(\"grp\" = 'o''k' AND \"id\" < 7))";
    // Every row with a value follows the NULLs. Among the NULL rows id decides, and they are
    // matched with IS NULL because = would match none of them.
    QTest::newRow("SQLite, after NULL")
        << sqlite << false << null << "(\"grp\" IS NOT NULL) OR (\"grp\" IS NULL AND \"id\" > 7)";
    // NULLs come last in this dialect, so nothing lies beyond them and only the tie on id is left.
    QTest::newRow("PostgreSQL, after NULL")
        << postgresql << false << null << "\"grp\" IS NULL AND \"id\" > 7";
    QTest::newRow("PostgreSQL, after a value")
        << postgresql << false << value
        << "(\"grp\" >= 'o''k' OR \"grp\" IS NULL) AND (((\"grp\" > 'o''k' OR \"grp\" IS NULL)) OR "
           "(\"grp\" = 'o''k' AND \"id\" > 7))";
}

void TestPageOrder::seekConditions()
{
    QFETCH(int, kind);
    QFETCH(bool, reversed);
    QFETCH(QList<DBValue>, key);
    QFETCH(QString, condition);
    const DialectDriver driver{DatabaseKind(kind)};
    // The table lists id first, but the sort column leads the order, so key values are given as
    // grp, id.
    const PageOrder order =
        PageOrder::forTable(driver, {column("id", "integer", true, false), column("grp", "text")}, false,
                            SortState{QStringLiteral("grp"), SortDirection::ascending});
    QVERIFY(order.canSeek());
    QCOMPARE(order.seekCondition(driver, key, reversed), condition);
}

void TestPageOrder::pageText()
{
    const DialectDriver driver{DatabaseKind::sqlite};
    const PageOrder order =
        PageOrder::forTable(driver, {column("id", "INTEGER", true, false)}, false, std::nullopt);
    const FilterState filter{QStringLiteral("id"), FilterOperator::notEquals, QStringLiteral("3")};
    // The page runs backwards from id 9: it takes ids below 9 in descending order, skips 400 and
    // returns 200. Both conditions are in parentheses so that an OR inside either could not change
    // the meaning of the AND. The filter's text comes from whereClause(), so this case checks
    // where it is placed, not how it is written. A default ValueCut selects *.
    QCOMPARE(pageSQL(driver, PageRequest{TableRef{QStringLiteral("main"), QStringLiteral("t")}, filter, order,
                                         200, 400, true, QList<DBValue>{DBValue::integer(9)}, ValueCut()}),
             QStringLiteral("SELECT * FROM \"main\".\"t\" WHERE (") + *whereClause(driver, filter) +
                 QStringLiteral(") AND (\"id\" < 9) ORDER BY \"id\" DESC LIMIT 200 OFFSET 400"));
    // A value that cannot be written exactly is refused rather than approximated.
    QVERIFY(!order.keyOf(ResultRow(0, {{QStringLiteral("id"), DBValue::unknown(QStringLiteral("?"))}})));
}

void TestPageOrder::cutColumns_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<ColumnInfo>>("columns");
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<QStringList>("cut");

    const int sqlite = int(DatabaseKind::sqlite), postgresql = int(DatabaseKind::postgresql),
              mysql = int(DatabaseKind::mysql);
    // SQLite goes by affinity, not by declared length: VARCHAR(10) has text affinity and may hold
    // a value of any size, and a column with no type has blob affinity. The integer, real and
    // numeric columns are left whole.
    const QList<ColumnInfo> sqliteTypes{column("id", "INTEGER", true, false),
                                        column("t", "TEXT"),
                                        column("b", "BLOB"),
                                        column("u", ""),
                                        column("v", "VARCHAR(10)"),
                                        column("i", "BIGINT"),
                                        column("r", "REAL"),
                                        column("n", "NUMERIC")};
    QTest::newRow("SQLite: text and blob affinity, and no type")
        << sqlite << sqliteTypes << "" << QStringList{"t", "b", "u", "v"};
    // The sorted column belongs to the key that seeking compares, so it has to arrive whole.
    QTest::newRow("SQLite: not the sorted column")
        << sqlite << sqliteTypes << "t" << QStringList{"b", "u", "v"};
    QTest::newRow("SQLite: a text key is never cut")
        << sqlite << QList<ColumnInfo>{column("k", "TEXT", true, false), column("t", "TEXT")} << ""
        << QStringList{"t"};
    QTest::newRow("SQLite: no key, nothing to read again by")
        << sqlite << QList<ColumnInfo>{column("t", "TEXT"), column("b", "BLOB")} << "" << QStringList{};
    // The reason is not among the values column() fills in, so it is set afterwards. With it, t is
    // no longer cut, although a text column beside a usable key would be.
    ColumnInfo inexact = column("k", "REAL", true, false);
    inexact.keyReadOnlyReason = QStringLiteral("inexact");
    QTest::newRow("SQLite: a key not matched exactly")
        << sqlite << QList<ColumnInfo>{inexact, column("t", "TEXT")} << "" << QStringList{};
    // One key and 1999 text columns make 2000, SQLite's default limit for a result. The extra
    // column of sizes would be the 2001st, so nothing is cut.
    QList<ColumnInfo> wide{column("id", "INTEGER", true, false)};
    for (int index = 0; index < 1999; ++index)
        wide << ColumnInfo{QStringLiteral("c%1").arg(index), QStringLiteral("TEXT")};
    QTest::newRow("SQLite: past the most columns of a result") << sqlite << wide << "" << QStringList{};
    // The array and the fixed-length character column stay whole, as does the integer; varying
    // text is cut even with a declared length.
    QTest::newRow("PostgreSQL: large text and byte types")
        << postgresql
        << QList<ColumnInfo>{column("id", "bigint", true, false),
                             column("t", "text"),
                             column("v", "character varying(20)"),
                             column("b", "bytea"),
                             column("j", "jsonb"),
                             column("x", "xml"),
                             column("i", "integer"),
                             column("a", "text[]"),
                             column("c", "character(3)")}
        << "" << QStringList{"t", "v", "b", "j", "x"};
    // In MySQL text and blob end at 65,535 bytes, so they are left whole, while the medium and
    // long types and json can be far larger.
    QTest::newRow("MySQL: the types that hold more than 64 KB")
        << mysql
        << QList<ColumnInfo>{column("id", "int", true, false),
                             column("lt", "longtext"),
                             column("mb", "mediumblob"),
                             column("j", "json"),
                             column("t", "text"),
                             column("b", "blob"),
                             column("v", "varchar(100)")}
        << "" << QStringList{"lt", "mb", "j"};
}

void TestPageOrder::cutColumns()
{
    QFETCH(int, kind);
    QFETCH(QList<ColumnInfo>, columns);
    QFETCH(QString, sortColumn);
    QFETCH(QStringList, cut);
    const DialectDriver driver{DatabaseKind(kind)};
    const std::optional<SortState> sort =
        sortColumn.isEmpty() ? std::nullopt : std::optional(SortState{sortColumn, SortDirection::ascending});
    const ValueCut valueCut = ValueCut::forTable(driver, columns, sort);
    // The names are compared as a list, so they must come in the table's column order.
    QCOMPARE(valueCut.cutColumns(), cut);
    // Nothing cut reads every column as it is; a cut lists each column once, by name, then the sizes.
    if (cut.isEmpty()) {
        QCOMPARE(valueCut.selectList(), QStringLiteral("*"));
    } else {
        for (const ColumnInfo& described : columns)
            QVERIFY(valueCut.selectList().contains(driver.quoteIdentifier(described.name)));
        // The sizes share one column at the very end, under a fixed alias.
        QVERIFY(valueCut.selectList().endsWith(QStringLiteral(" AS ") +
                                               driver.quoteIdentifier(QStringLiteral("tabulon_cut_sizes"))));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPageOrder)
#include "tst_pageorder.moc"
