/*
 * Checks what the SQL completer offers at a caret, which part of the text it replaces and how it
 * quotes names. A completer is built from a dialect and a catalog; context() works out the clause,
 * prefix, qualifier and tables in reach, and complete() returns the candidates for the same script
 * and caret. The candidate tests share one small shop catalog, whose default schema follows the
 * dialect. Expected lists are compared in order, so ranking is checked along with membership.
 */
#include "core/sqlcompleter.h"

#include <QTest>

using namespace Tabulon;

// Needed so that the dialect can be a column of the test data and be read back with QFETCH.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

SqlCatalog shopCatalog(const QString& schema)
{
    using Table = SqlCatalog::Table;
    // The names are picked for their edge cases: "Sign Up" and "Order Items" need quotes, "id"
    // occurs in several tables, and log lives outside the default schema, which is the last
    // argument.
    return SqlCatalog(
        {schema, QStringLiteral("audit")},
        {
            Table{schema,
                  QStringLiteral("orders"),
                  TableInfo::Kind::table,
                  {QStringLiteral("id"), QStringLiteral("customer_id"), QStringLiteral("total")}},
            Table{schema,
                  QStringLiteral("customers"),
                  TableInfo::Kind::table,
                  {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("Sign Up")}},
            Table{schema,
                  QStringLiteral("Order Items"),
                  TableInfo::Kind::table,
                  {QStringLiteral("order_id"), QStringLiteral("qty")}},
            Table{schema, QStringLiteral("big_orders"), TableInfo::Kind::view, {QStringLiteral("id")}},
            Table{QStringLiteral("audit"),
                  QStringLiteral("log"),
                  TableInfo::Kind::table,
                  {QStringLiteral("at"), QStringLiteral("what")}},
        },
        schema);
}

// The candidates at the "|" of `script`, as the texts they insert, keeping only names of the catalog
// (keywords and functions are checked apart).
QStringList names(const SqlCompleter& completer, QString script)
{
    // The marker's index becomes the caret once the marker is removed, since the text before it
    // does not move. A script must contain exactly one "|", and it cannot use that character for
    // anything else.
    const qsizetype caret = script.indexOf(QLatin1Char('|'));
    script.remove(caret, 1);
    QStringList result;
    for (const SqlCompletionItem& item : completer.complete(script, caret)) {
        if (item.kind != SqlCompletionItem::Kind::keyword && item.kind != SqlCompletionItem::Kind::function)
            result << item.insertText;
    }
    return result;
}

} // namespace

class TestSqlCompleter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void candidates_data();
    void candidates();
    void replacesTheTypedPart();
    void keywordsAndFunctionsOfTheDialect();
    void quoting_data();
    void quoting();
};

void TestSqlCompleter::candidates_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    const auto pg = DatabaseKind::postgresql;
    const auto my = DatabaseKind::mysql;
    const auto lite = DatabaseKind::sqlite;
    // Tables and views of the default schema come first, sorted without regard to case, and then
    // the schema names. The log table is left out because it needs its schema in front.
    QTest::newRow("tables after FROM")
        << lite << "SELECT * FROM |"
        << QStringList{"big_orders", "customers", "\"Order Items\"", "orders", "main", "audit"};
    // Only the start of a name counts: big_orders contains "or" but is not offered.
    QTest::newRow("tables by prefix, any case")
        << lite << "select * from OR|" << QStringList{"\"Order Items\"", "orders"};
    QTest::newRow("second table of a FROM list")
        << lite << "SELECT * FROM orders, cu|" << QStringList{"customers"};
    QTest::newRow("tables after JOIN") << pg << "SELECT * FROM orders o JOIN cu|" << QStringList{"customers"};
    // The alias is declared after the caret, so the text on both sides of it has to be read.
    QTest::newRow("alias columns") << pg << "SELECT o.| FROM orders o"
                                   << QStringList{"id", "customer_id", "total"};
    QTest::newRow("alias with AS, columns by prefix")
        << pg << "SELECT c.n| FROM customers AS c" << QStringList{"name"};
    // The typed "S" matches "Sign Up" without its quotes; the inserted text then adds the
    // back-ticks MySQL uses.
    QTest::newRow("table name as qualifier")
        << my << "SELECT * FROM customers WHERE customers.S|" << QStringList{"`Sign Up`"};
    // Columns follow the order of the tables, and "id", found in both, appears once. The tables
    // are offered last, by their aliases and not by their full names.
    QTest::newRow("columns of every table in SELECT")
        << pg << "SELECT | FROM orders o JOIN customers c ON c.id = o.customer_id"
        << QStringList{"id", "customer_id", "total", "name", "\"Sign Up\"", "o", "c"};
    QTest::newRow("JOIN ON") << pg << "SELECT 1 FROM orders o JOIN customers c ON c.id = o.cu|"
                             << QStringList{"customer_id"};
    QTest::newRow("WHERE") << lite << "SELECT * FROM orders WHERE to|" << QStringList{"total"};
    QTest::newRow("ORDER BY") << lite << "SELECT * FROM customers ORDER BY na|" << QStringList{"name"};
    QTest::newRow("UPDATE SET") << my << "UPDATE customers SET na|" << QStringList{"name"};
    QTest::newRow("UPDATE with alias")
        << pg << "UPDATE orders o SET total = 1 WHERE o.cu|" << QStringList{"customer_id"};
    // Columns already in the list are not filtered out, so "id" is offered again.
    QTest::newRow("INSERT column list")
        << lite << "INSERT INTO orders (id, |) VALUES (1, 2)" << QStringList{"id", "customer_id", "total"};
    // The closing parenthesis is still missing, as it is while someone types, and the quoted table
    // name must still be resolved.
    QTest::newRow("INSERT into a quoted table")
        << pg << "INSERT INTO \"Order Items\" (q|" << QStringList{"qty"};
    // A qualifier that names a schema narrows the list to the tables of that schema.
    QTest::newRow("schema-qualified tables") << pg << "SELECT * FROM audit.|" << QStringList{"log"};
    QTest::newRow("schema-qualified table columns")
        << pg << "SELECT audit.log.| FROM audit.log" << QStringList{"at", "what"};
    QTest::newRow("schema-qualified reference with alias")
        << pg << "SELECT l.w| FROM audit.log l" << QStringList{"what"};
    // The inner SELECT sees the outer tables too, as a correlated sub-query may refer to them. The
    // columns of orders therefore come before those of customers, and "id" is listed once.
    QTest::newRow("sub-query has its own clause")
        << pg << "SELECT * FROM orders WHERE id IN (SELECT | FROM customers)"
        << QStringList{"id", "customer_id", "total", "name", "\"Sign Up\"", "orders", "customers"};
    // The semicolon separates the two statements, so the orders table of the first adds nothing to
    // the second.
    QTest::newRow("statement under the caret only")
        << lite << "SELECT * FROM orders; SELECT c.| FROM customers c"
        << QStringList{"id", "name", "\"Sign Up\""};
    // The opening quote is already typed. The candidate carries both quotes because the
    // replacement starts at that opening one.
    QTest::newRow("quoted prefix") << pg << "SELECT * FROM \"Ord|" << QStringList{"\"Order Items\""};
    // Inside a string or a comment nothing is offered, even though "to" would match the column
    // total.
    QTest::newRow("inside a string") << lite << "SELECT * FROM orders WHERE total = 'to|'" << QStringList{};
    QTest::newRow("inside a comment") << lite << "SELECT * FROM orders -- to|" << QStringList{};
    // An unknown qualifier gives an empty list; it does not fall back to the columns of orders.
    QTest::newRow("unknown alias") << lite << "SELECT x.| FROM orders o" << QStringList{};
}

void TestSqlCompleter::candidates()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    const SqlCompleter completer(dialect,
                                 shopCatalog(dialect == DatabaseKind::postgresql ? QStringLiteral("public")
                                             : dialect == DatabaseKind::mysql    ? QStringLiteral("shop")
                                                                                 : QStringLiteral("main")));
    QCOMPARE(names(completer, script), expected);
}

void TestSqlCompleter::replacesTheTypedPart()
{
    const SqlCompleter completer(DatabaseKind::postgresql, shopCatalog(QStringLiteral("public")));
    const QString script = QStringLiteral("SELECT * FROM \"Ord");
    const SqlCompletionContext context = completer.context(script, script.size());
    QCOMPARE(context.prefix, QStringLiteral("Ord"));
    // The quote is replaced but is not part of the prefix: it sits at index 14 and "Ord" begins at
    // 15. Starting the replacement at 15 would leave a doubled quote in the text.
    QCOMPARE(context.replaceStart, script.indexOf(QLatin1Char('"')));
    QCOMPARE(context.expecting, SqlCompletionContext::Expecting::table);

    const QString second = QStringLiteral("SELECT 1;\nSELECT o.to FROM orders o");
    const qsizetype caret = second.indexOf(QStringLiteral("to "));
    // The caret goes behind the "to" that begins at index 19, so it is 21. replaceStart must be
    // 19, counted from the start of the whole script and not from the second statement.
    const SqlCompletionContext inSecond = completer.context(second, caret + 2);
    QCOMPARE(inSecond.prefix, QStringLiteral("to"));
    QCOMPARE(inSecond.replaceStart, caret);
    QCOMPARE(inSecond.qualifier, QStringList{QStringLiteral("o")});
    // The schema part stays empty when the script does not write one; the default schema is not
    // filled in.
    QCOMPARE(inSecond.tables,
             (QList<SqlTableReference>{{QString(), QStringLiteral("orders"), QStringLiteral("o")}}));
}

void TestSqlCompleter::keywordsAndFunctionsOfTheDialect()
{
    const auto labels = [](DatabaseKind dialect, const QString& script) {
        // With an empty catalog the labels can come only from the dialect's own words.
        const SqlCompleter completer(dialect, SqlCatalog());
        QStringList result;
        for (const SqlCompletionItem& item : completer.complete(script, script.size()))
            result << item.label;
        return result;
    };
    QVERIFY(labels(DatabaseKind::postgresql, QStringLiteral("SELECT * FROM t WHERE a IL")).contains("ILIKE"));
    QVERIFY(!labels(DatabaseKind::sqlite, QStringLiteral("SELECT * FROM t WHERE a IL")).contains("ILIKE"));
    QVERIFY(labels(DatabaseKind::sqlite, QStringLiteral("PRA")).contains("PRAGMA"));
    QVERIFY(labels(DatabaseKind::mysql, QStringLiteral("SELECT GROUP_C")).contains("GROUP_CONCAT"));
    // The prefix is typed in lower case and the label is in capitals, so this also covers matching
    // without regard to case.
    QVERIFY(labels(DatabaseKind::postgresql, QStringLiteral("SELECT string_")).contains("STRING_AGG"));
    // The same prefix found GROUP_CONCAT above; here the open string literal must suppress it.
    QVERIFY(labels(DatabaseKind::mysql, QStringLiteral("SELECT 'GROUP_C")).isEmpty());
}

void TestSqlCompleter::quoting_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << DatabaseKind::postgresql << "orders"
                           << "orders";
    // PostgreSQL folds unquoted names to lower case, so a bare Orders would mean orders.
    QTest::newRow("postgresql upper case") << DatabaseKind::postgresql << "Orders"
                                           << "\"Orders\"";
    QTest::newRow("sqlite upper case stays bare") << DatabaseKind::sqlite << "Orders"
                                                  << "Orders";
    QTest::newRow("space") << DatabaseKind::sqlite << "a b"
                           << "\"a b\"";
    // The back-tick is the quote character here, so the one inside the name is doubled.
    QTest::newRow("mysql back-ticks") << DatabaseKind::mysql << "a`b"
                                      << "`a``b`";
    // The word is spelled like a plain name, but unquoted it would be read as part of ORDER BY.
    QTest::newRow("reserved word") << DatabaseKind::mysql << "order"
                                   << "`order`";
    QTest::newRow("leading digit") << DatabaseKind::postgresql << "1st"
                                   << "\"1st\"";
    QTest::newRow("double quote inside") << DatabaseKind::postgresql << "a\"b"
                                         << "\"a\"\"b\"";
}

void TestSqlCompleter::quoting()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, name);
    QFETCH(QString, written);
    // An empty catalog is enough: the dialect and the name alone decide on the quotes.
    QCOMPARE(SqlCompleter(dialect, SqlCatalog()).quotedIfNeeded(name), written);
}

// This main creates no application object, so a slot added here cannot count on an event loop.
QTEST_APPLESS_MAIN(TestSqlCompleter)
#include "tst_sqlcompleter.moc"
