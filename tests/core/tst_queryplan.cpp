/*
 * Checks the EXPLAIN text that QueryPlan builds for each kind of database, and the tree it draws
 * from the reply. The plan test builds a ResultSet in the shape its database returns: four columns
 * with one row a step for SQLite, one JSON text for the others. fromResult turns that reply into a
 * plan and text() prints it, one line a step, two spaces deeper for each level. No database is
 * opened, so the replies here are fixed samples and the expected trees pin the printed format to
 * the character.
 */
#include "core/queryplan.h"

#include <QTest>

using namespace Tabulon;

// addColumn and QFETCH carry these types through Qt's meta-type system, so both need this
// declaration, outside any namespace and ahead of their first use.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)
Q_DECLARE_METATYPE(Tabulon::ResultSet)

namespace {

ColumnInfo column(const char* name)
{
    return ColumnInfo{QString::fromUtf8(name), QString(), false, true};
}

// The rows an explain statement returns: SQLite's four columns, or the servers' one JSON text.
ResultSet sqliteRows(const QList<std::tuple<int, int, QString>>& steps)
{
    QList<ResultRow> rows;
    // The row id counts positions from 0 and is separate from the step number, which goes into the
    // column named "id". Steps may therefore have gaps, such as 2, 5, 9, while the rows stay
    // numbered 0, 1, 2.
    qint64 id = 0;
    for (const auto& [step, parent, detail] : steps)
        rows << ResultRow(id++, {{QStringLiteral("id"), DBValue::integer(step)},
                                 {QStringLiteral("parent"), DBValue::integer(parent)},
                                 {QStringLiteral("notused"), DBValue::integer(0)},
                                 {QStringLiteral("detail"), DBValue::text(detail)}});
    return ResultSet({column("id"), column("parent"), column("notused"), column("detail")}, rows);
}

ResultSet jsonReply(const char* json)
{
    // The name in the column list and the name in the row must match, since a result finds its
    // values by column name.
    return ResultSet(
        {column("QUERY PLAN")},
        {ResultRow(0, {{QStringLiteral("QUERY PLAN"), DBValue::text(QString::fromUtf8(json))}})});
}

} // namespace

// Qt Test runs a private slot as a test and feeds it the rows of the slot with the same name plus
// "_data", so rename such a pair together.
class TestQueryPlan : public QObject {
    Q_OBJECT private Q_SLOTS : void explainStatementsNeverRunTheStatement_data()
    {
        QTest::addColumn<DatabaseKind>("kind");
        QTest::addColumn<QString>("expected");
        // A plain string literal streamed into a row is stored as a QString, which is why it fits
        // the QString column.
        QTest::newRow("sqlite") << DatabaseKind::sqlite << "EXPLAIN QUERY PLAN DELETE FROM t";
        QTest::newRow("postgresql") << DatabaseKind::postgresql << "EXPLAIN (FORMAT JSON) DELETE FROM t";
        QTest::newRow("mysql") << DatabaseKind::mysql << "EXPLAIN FORMAT=JSON DELETE FROM t";
    }
    void explainStatementsNeverRunTheStatement()
    {
        QFETCH(DatabaseKind, kind);
        QFETCH(QString, expected);
        // No ANALYZE anywhere: that would run the statement.
        QCOMPARE(QueryPlan::explainSQL(kind, QStringLiteral("DELETE FROM t")), expected);
    }

    void readsEachDatabasesPlanAsATree_data()
    {
        QTest::addColumn<DatabaseKind>("kind");
        QTest::addColumn<ResultSet>("reply");
        QTest::addColumn<QString>("tree");

        // Parent 0 marks a top step. Step 11 arrives after step 9 but names 5 as its parent, so it
        // prints under SEARCH and before USE TEMP B-TREE; step 14 hangs from 11 and gets four
        // spaces.
        QTest::newRow("sqlite: a join, steps under their parents")
            << DatabaseKind::sqlite
            << sqliteRows({{2, 0, QStringLiteral("SCAN o")},
                           {5, 0, QStringLiteral("SEARCH c USING INTEGER PRIMARY KEY (rowid=?)")},
                           {9, 0, QStringLiteral("USE TEMP B-TREE FOR ORDER BY")},
                           {11, 5, QStringLiteral("CORRELATED SCALAR SUBQUERY 1")},
                           {14, 11, QStringLiteral("SCAN x")}})
            << "SCAN o\nSEARCH c USING INTEGER PRIMARY KEY (rowid=?)\n  CORRELATED SCALAR SUBQUERY 1\n"
               "    SCAN x\nUSE TEMP B-TREE FOR ORDER BY\n";

        // The join type goes before the node type. An alias shows only where it differs from the
        // table, so "orders o" but plain "customers". A whole cost loses its decimals (22.0 gives
        // 22), while others print two (1.5 gives 1.50).
        QTest::newRow("postgresql: a hash join with costs, rows and conditions")
            << DatabaseKind::postgresql
            << jsonReply(R"json([{"Plan": {"Node Type": "Hash Join", "Join Type": "Left", "Total Cost": 58.87,
                "Plan Rows": 1200, "Hash Cond": "(o.customer_id = c.id)", "Plans": [
                {"Node Type": "Seq Scan", "Relation Name": "orders", "Alias": "o", "Total Cost": 22.0,
                 "Plan Rows": 1200, "Filter": "(total > 10)"},
                {"Node Type": "Hash", "Total Cost": 1.5, "Plan Rows": 50, "Plans": [
                  {"Node Type": "Index Scan", "Relation Name": "customers", "Alias": "customers",
                   "Index Name": "customers_pkey", "Total Cost": 1.5, "Plan Rows": 50}]}]}}])json")
            << "Left Hash Join (Hash Cond: (o.customer_id = c.id))  cost=58.87  rows=1200\n"
               "  Seq Scan on orders o (Filter: (total > 10))  cost=22  rows=1200\n"
               "  Hash  cost=1.50  rows=50\n"
               "    Index Scan on customers using customers_pkey  cost=1.50  rows=50\n";

        // The chosen key is printed, but possible_keys and filtered are not. This reply has no
        // cost fields, so its lines carry no cost part.
        QTest::newRow("mariadb: a nested loop of two tables")
            << DatabaseKind::mysql << jsonReply(R"json({"query_block": {"select_id": 1, "nested_loop": [
                {"table": {"table_name": "o", "access_type": "ALL", "rows": 1000, "filtered": 100,
                           "attached_condition": "o.total > 10"}},
                {"table": {"table_name": "c", "access_type": "eq_ref", "possible_keys": ["PRIMARY"],
                           "key": "PRIMARY", "rows": 1, "filtered": 100}}]}})json")
            << "Query block #1\n  Nested loop\n    ALL on o (o.total > 10)  rows=1000\n"
               "    eq_ref on c using PRIMARY  rows=1\n";

        // Costs arrive as JSON strings here and still have to be read. The table line takes
        // prefix_cost (10.25), not read_cost (0.25), and its row count comes from
        // rows_examined_per_scan.
        QTest::newRow("mysql 8: costs as strings, a filesort")
            << DatabaseKind::mysql
            << jsonReply(R"json({"query_block": {"select_id": 1, "cost_info": {"query_cost": "10.25"},
                "ordering_operation": {"using_filesort": true, "table": {"table_name": "t",
                "access_type": "ALL", "rows_examined_per_scan": 100,
                "cost_info": {"read_cost": "0.25", "prefix_cost": "10.25"}}}}})json")
            << "Query block #1  cost=10.25\n  Ordering operation\n    ALL on t  cost=10.25  rows=100\n";

        // Text that does not parse as JSON becomes a single line, so the user still sees what the
        // server answered.
        QTest::newRow("a reply that is not a plan is shown as it came")
            << DatabaseKind::postgresql << jsonReply("not json") << "not json\n";
    }
    void readsEachDatabasesPlanAsATree()
    {
        QFETCH(DatabaseKind, kind);
        QFETCH(ResultSet, reply);
        QFETCH(QString, tree);
        QCOMPARE(QueryPlan::fromResult(kind, reply).text(), tree);
    }
};

QTEST_GUILESS_MAIN(TestQueryPlan)
#include "tst_queryplan.moc"
