/*
 * Checks what SqlCompleter offers at a caret, which the scripts mark with a bar that is cut out
 * before the call. Small statements against a shop catalog must give an exact list in exact order,
 * while a corpus of longer ones against a bigger catalog only needs the wanted label among the
 * first five and certain labels nowhere. Other tests look at the parsed context, the keywords and
 * functions of each dialect, and the quoting of names. The corpus rows add up their hits in one
 * shared map, which is printed after the last test.
 */
#include "core/sqlcompleter.h"

#include <QMap>
#include <QTest>

using namespace Tabulon;

// Needed for DatabaseKind to serve as a column of the QTest tables; it stands outside the
// namespaces because it specializes a global template.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// `schema` names the default schema, whose tables are offered without a qualifier; `audit` stands
// beside it, so `log` shows up only behind `audit.`. "Order Items" and "Sign Up" hold a space and
// so must be quoted in every dialect.
SqlCatalog shopCatalog(const QString& schema)
{
    using Table = SqlCatalog::Table;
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
    // Every script needs a bar, since indexOf would otherwise hand on -1 as the caret. The first
    // bar is taken, so a script cannot have a || operator ahead of its caret.
    const qsizetype caret = script.indexOf(QLatin1Char('|'));
    script.remove(caret, 1);
    QStringList result;
    for (const SqlCompletionItem& item : completer.complete(script, caret)) {
        // The inserted text is collected, not the label, so the expected lists show the quoting as
        // well.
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
    void corpus_data();
    void corpus();
    void cleanupTestCase();

private:
    // Cases found in the first five, per context, of those asked.
    QMap<QString, std::pair<int, int>> m_hits;
};

void TestSqlCompleter::candidates_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("script");
    // The whole list is compared, so both the order and the absence of further names count.
    QTest::addColumn<QStringList>("expected");
    const auto pg = DatabaseKind::postgresql;
    const auto my = DatabaseKind::mysql;
    const auto lite = DatabaseKind::sqlite;
    // Tables and views come first, sorted without regard to case, so "Order Items" falls between
    // customers and orders. The schema names follow. `log` is missing because it is not in the
    // default schema.
    QTest::newRow("tables after FROM")
        << lite << "SELECT * FROM |"
        << QStringList{"big_orders", "customers", "\"Order Items\"", "orders", "main", "audit"};
    // The prefix must match from the start of the name, so big_orders is not offered for OR.
    QTest::newRow("tables by prefix, any case")
        << lite << "select * from OR|" << QStringList{"\"Order Items\"", "orders"};
    QTest::newRow("second table of a FROM list")
        << lite << "SELECT * FROM orders, cu|" << QStringList{"customers"};
    QTest::newRow("tables after JOIN") << pg << "SELECT * FROM orders o JOIN cu|" << QStringList{"customers"};
    // The alias is declared behind the caret, so the statement has to be read past it. Columns
    // keep the order of the table and are not sorted.
    QTest::newRow("alias columns") << pg << "SELECT o.| FROM orders o"
                                   << QStringList{"id", "customer_id", "total"};
    QTest::newRow("alias with AS, columns by prefix")
        << pg << "SELECT c.n| FROM customers AS c" << QStringList{"name"};
    // MySQL quotes with back-ticks. The typed S finds the name although the quote was not typed.
    QTest::newRow("table name as qualifier")
        << my << "SELECT * FROM customers WHERE customers.S|" << QStringList{"`Sign Up`"};
    // `id` belongs to both tables but is listed once. The columns come in the order of the tables,
    // and the aliases o and c follow them.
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
    // A column already in the list is still offered: `id` stands before the caret and comes back.
    QTest::newRow("INSERT column list")
        << lite << "INSERT INTO orders (id, |) VALUES (1, 2)" << QStringList{"id", "customer_id", "total"};
    QTest::newRow("INSERT into a quoted table")
        << pg << "INSERT INTO \"Order Items\" (q|" << QStringList{"qty"};
    QTest::newRow("schema-qualified tables") << pg << "SELECT * FROM audit.|" << QStringList{"log"};
    // Two names before the caret are read as schema and table, so the columns of audit.log are
    // offered, not the tables of audit.
    QTest::newRow("schema-qualified table columns")
        << pg << "SELECT audit.log.| FROM audit.log" << QStringList{"at", "what"};
    QTest::newRow("schema-qualified reference with alias")
        << pg << "SELECT l.w| FROM audit.log l" << QStringList{"what"};
    // customers gives id, name and "Sign Up". The outer orders then adds customer_id and total,
    // but no second id. The table names come last, again from the inside out.
    QTest::newRow("sub-query: its own tables first, then the outer query's")
        << pg << "SELECT * FROM orders WHERE id IN (SELECT | FROM customers)"
        << QStringList{"id", "name", "\"Sign Up\"", "customer_id", "total", "customers", "orders"};
    // The semicolon ends the first statement, so orders gives no columns to the second.
    QTest::newRow("statement under the caret only")
        << lite << "SELECT * FROM orders; SELECT c.| FROM customers c"
        << QStringList{"id", "name", "\"Sign Up\""};
    // The open quote counts as part of what is being replaced, so the inserted text brings both of
    // its own quotes.
    QTest::newRow("quoted prefix") << pg << "SELECT * FROM \"Ord|" << QStringList{"\"Order Items\""};
    QTest::newRow("inside a string") << lite << "SELECT * FROM orders WHERE total = 'to|'" << QStringList{};
    QTest::newRow("inside a comment") << lite << "SELECT * FROM orders -- to|" << QStringList{};
    // A qualifier that matches nothing gives an empty list and does not fall back to the columns
    // of all tables.
    QTest::newRow("unknown alias") << lite << "SELECT x.| FROM orders o" << QStringList{};
}

void TestSqlCompleter::candidates()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    // The default schema follows the dialect. The rows rely on this: the first one expects "main"
    // among the names for SQLite.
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
    // The prefix leaves out the opening quote, but the replacement starts on it. Otherwise
    // inserting "Order Items" with its quotes would leave two quotes at the front.
    QCOMPARE(context.replaceStart, script.indexOf(QLatin1Char('"')));
    QCOMPARE(context.expecting, SqlCompletionContext::Expecting::table);

    const QString second = QStringLiteral("SELECT 1;\nSELECT o.to FROM orders o");
    // Finds the "to" of o.to at 19: ten units for the first line with its line break, nine for
    // "SELECT o.". The caret passed below is two further, at 21.
    const qsizetype caret = second.indexOf(QStringLiteral("to "));
    const SqlCompletionContext inSecond = completer.context(second, caret + 2);
    QCOMPARE(inSecond.prefix, QStringLiteral("to"));
    // The position counts from the start of the whole script, not of the statement under the
    // caret, so an editor can use it directly.
    QCOMPARE(inSecond.replaceStart, caret);
    QCOMPARE(inSecond.qualifier, QStringList{QStringLiteral("o")});
    // The first field, the schema, stays empty because the script names none; it is not filled in
    // from the catalog.
    QCOMPARE(inSecond.tables,
             (QList<SqlTableReference>{{QString(), QStringLiteral("orders"), QStringLiteral("o")}}));
}

void TestSqlCompleter::keywordsAndFunctionsOfTheDialect()
{
    const auto labels = [](DatabaseKind dialect, const QString& script) {
        // With an empty catalog there are no tables, columns or functions of a database to offer,
        // so the labels come from the dialect itself.
        const SqlCompleter completer(dialect, SqlCatalog());
        QStringList result;
        for (const SqlCompletionItem& item : completer.complete(script, script.size()))
            result << item.label;
        return result;
    };
    QVERIFY(labels(DatabaseKind::postgresql, QStringLiteral("SELECT * FROM t WHERE a IL")).contains("ILIKE"));
    // The same text is tried with two dialects: ILIKE is a PostgreSQL operator and must not show
    // up for SQLite.
    QVERIFY(!labels(DatabaseKind::sqlite, QStringLiteral("SELECT * FROM t WHERE a IL")).contains("ILIKE"));
    QVERIFY(labels(DatabaseKind::sqlite, QStringLiteral("PRA")).contains("PRAGMA"));
    QVERIFY(labels(DatabaseKind::mysql, QStringLiteral("SELECT GROUP_C")).contains("GROUP_CONCAT"));
    QVERIFY(labels(DatabaseKind::postgresql, QStringLiteral("SELECT string_")).contains("STRING_AGG"));
    // The quote is still open at the caret, so this is text inside a string and even a matching
    // function name must not appear.
    QVERIFY(labels(DatabaseKind::mysql, QStringLiteral("SELECT 'GROUP_C")).isEmpty());
}

void TestSqlCompleter::quoting_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << DatabaseKind::postgresql << "orders"
                           << "orders";
    // PostgreSQL folds bare names to lower case, so Orders without quotes would mean another
    // table, orders.
    QTest::newRow("postgresql upper case") << DatabaseKind::postgresql << "Orders"
                                           << "\"Orders\"";
    // SQLite compares names without regard to case, so capitals alone need no quotes.
    QTest::newRow("sqlite upper case stays bare") << DatabaseKind::sqlite << "Orders"
                                                  << "Orders";
    QTest::newRow("space") << DatabaseKind::sqlite << "a b"
                           << "\"a b\"";
    // The quote character inside a name is doubled, and the result is wrapped: a`b becomes `a``b`.
    QTest::newRow("mysql back-ticks") << DatabaseKind::mysql << "a`b"
                                      << "`a``b`";
    // ORDER is a keyword, so the bare name would not parse as a table.
    QTest::newRow("reserved word") << DatabaseKind::mysql << "order"
                                   << "`order`";
    // A bare name cannot start with a digit, although digits further on are fine.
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
    QCOMPARE(SqlCompleter(dialect, SqlCatalog()).quotedIfNeeded(name), written);
}

namespace {

// A music store and a film rental, the shapes of the public sample schemas: mixed-case quoted names,
// a schema beside the default one, a materialized view and functions of the database's own.
SqlCatalog sampleCatalog(DatabaseKind dialect)
{
    using Table = SqlCatalog::Table;
    const QString schema = dialect == DatabaseKind::postgresql ? QStringLiteral("public")
                           : dialect == DatabaseKind::mysql    ? QStringLiteral("store")
                                                               : QStringLiteral("main");
    const QString other =
        dialect == DatabaseKind::sqlite ? QStringLiteral("archive") : QStringLiteral("reporting");
    // Splits at single spaces, so a column name given here cannot contain one.
    const auto cols = [](const char* list) { return QString::fromLatin1(list).split(QLatin1Char(' ')); };
    // Names such as customer_id, film_id and title recur across tables on purpose of the lists
    // below: a label that appears can thus come from the wrong table, which the absent labels help
    // to tell.
    QList<Table> tables{
        Table{schema, "Album", TableInfo::Kind::table, cols("AlbumId Title ArtistId")},
        Table{schema, "Artist", TableInfo::Kind::table, cols("ArtistId Name")},
        Table{schema, "Track", TableInfo::Kind::table, cols("TrackId Name AlbumId Milliseconds UnitPrice")},
        Table{schema, "film", TableInfo::Kind::table, cols("film_id title release_year length rating")},
        Table{schema, "actor", TableInfo::Kind::table, cols("actor_id first_name last_name")},
        Table{schema, "film_actor", TableInfo::Kind::table, cols("actor_id film_id")},
        Table{schema, "rental", TableInfo::Kind::table, cols("rental_id rental_date customer_id staff_id")},
        Table{schema, "payment", TableInfo::Kind::table, cols("payment_id customer_id amount payment_date")},
        Table{schema, "customer", TableInfo::Kind::table, cols("customer_id first_name email active")},
        Table{schema, "sales_by_store", TableInfo::Kind::view, cols("store total_sales")},
        Table{other, "monthly_totals", TableInfo::Kind::view, cols("month total")},
    };
    // The third field is the argument text. It becomes part of the label, as in last_day(timestamp
    // without time zone), and the wanted labels must spell it out.
    QList<SqlCatalog::Function> functions{
        {schema, "film_in_stock", "p_film_id integer, p_store_id integer"},
        {schema, "last_day", "timestamp without time zone"},
    };
    return SqlCatalog({schema, other}, tables, schema, functions);
}

} // namespace

void TestSqlCompleter::corpus_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("wanted");     // a label among the first five
    QTest::addColumn<QStringList>("absent"); // labels out of scope: never offered
    const auto pg = DatabaseKind::postgresql;
    const auto my = DatabaseKind::mysql;
    const auto lite = DatabaseKind::sqlite;
    struct Case {
        // Also the key under which corpus() adds up hits, so cases with the same text here share
        // one line of the final tally.
        const char* kind;
        DatabaseKind dialect;
        const char* script;
        // Compared with the label, which carries no quotes: Title is wanted even where PostgreSQL
        // would insert "Title".
        const char* wanted;
        QStringList absent;
    };
    // Many cases test what a query hides. `WITH sales AS (SELECT customer_id, sum(amount) AS total
    // ...)` gives its reader customer_id and total, so amount must not be offered outside. Its own
    // column list takes precedence: with `t (fid, name)` the column title is out of reach. `SELECT
    // *` passes on the columns of the table below. An unclosed quote must not swallow the rest of
    // the statement: in `SELECT a."Ti|  FROM "Album" a` the alias behind it is still needed to
    // find Title.
    const QList<Case> cases{
        // A CTE's name after FROM, its columns (from its select list, its own column list or `*`).
        {"cte name",
         pg,
         "WITH sales AS (SELECT customer_id, sum(amount) AS total FROM payment GROUP BY 1) SELECT * FROM sa|",
         "sales",
         {}},
        {"cte name",
         my,
         "WITH top_films AS (SELECT film_id FROM film) SELECT * FROM rental r JOIN top|",
         "top_films",
         {}},
        {"cte name",
         lite,
         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM |",
         "n",
         {}},
        {"cte column",
         pg,
         "WITH sales AS (SELECT customer_id, sum(amount) AS total FROM payment GROUP BY 1) SELECT to| FROM "
         "sales",
         "total",
         {"amount", "payment_date"}},
        {"cte column",
         pg,
         "WITH sales AS (SELECT customer_id, sum(amount) AS total FROM payment GROUP BY 1) SELECT s.| FROM "
         "sales s",
         "customer_id",
         {"amount"}},
        {"cte column",
         my,
         "WITH t (fid, name) AS (SELECT film_id, title FROM film) SELECT t.n| FROM t",
         "name",
         {"title"}},
        {"cte column", lite, "WITH a AS (SELECT * FROM Album) SELECT a.Ti| FROM a", "Title", {}},
        {"cte column",
         pg,
         "WITH a AS (SELECT al.*, ar.Name AS artist FROM \"Album\" al JOIN \"Artist\" ar USING "
         "(\"ArtistId\")) SELECT a.ar| FROM a",
         "artist",
         {}},
        {"cte column",
         my,
         "WITH x AS (SELECT rental_id FROM rental), y AS (SELECT x.rental_id AS rid FROM x) SELECT y.r| FROM "
         "y",
         "rid",
         {"rental_date"}},
        {"cte body",
         pg,
         "WITH sales AS (SELECT am| FROM payment) SELECT * FROM sales JOIN customer c USING (customer_id)",
         "amount",
         {"email"}},
        // A derived table's alias and its columns.
        {"derived",
         pg,
         "SELECT d.| FROM (SELECT film_id, title AS name FROM film) AS d",
         "name",
         {"title", "rating"}},
        {"derived",
         my,
         "SELECT d.fi| FROM rental r JOIN (SELECT film_id, count(*) AS n FROM film_actor GROUP BY film_id) d "
         "ON d.n > 1",
         "film_id",
         {"actor_id"}},
        {"derived", lite, "SELECT x.| FROM (SELECT * FROM Artist) x", "Name", {"Title"}},
        {"derived", pg, "SELECT n| FROM (SELECT count(*) AS n FROM rental) t", "n", {}},
        {"derived",
         my,
         "SELECT * FROM (SELECT first_name FROM actor) a WHERE a.fi|",
         "first_name",
         {"last_name"}},
        // Names the select list gives, in ORDER BY, GROUP BY and HAVING.
        {"select alias",
         pg,
         "SELECT \"Milliseconds\" / 1000 AS seconds FROM \"Track\" ORDER BY sec|",
         "seconds",
         {}},
        {"select alias",
         my,
         "SELECT customer_id, sum(amount) AS paid FROM payment GROUP BY customer_id HAVING pa|",
         "paid",
         {}},
        {"select alias", lite, "SELECT length AS minutes, title FROM film ORDER BY mi|", "minutes", {}},
        {"select alias", pg, "SELECT rating, count(*) cnt FROM film GROUP BY rating ORDER BY c|", "cnt", {}},
        // Nested queries: the innermost query's tables first, then the enclosing ones'.
        {"nested",
         pg,
         "SELECT * FROM customer c WHERE EXISTS (SELECT 1 FROM payment p WHERE p.customer_id = c.customer_id "
         "AND am|)",
         "amount",
         {}},
        {"nested", my, "SELECT * FROM film WHERE film_id IN (SELECT f| FROM film_actor)", "film_id", {}},
        {"nested",
         lite,
         "SELECT * FROM Album WHERE ArtistId IN (SELECT ArtistId FROM Artist WHERE Na|)",
         "Name",
         {}},
        {"nested",
         pg,
         "SELECT c.| FROM customer c WHERE c.active = (SELECT max(active) FROM customer)",
         "email",
         {}},
        // A quote opened mid-statement is a name being typed.
        {"open quote", pg, "SELECT a.\"Ti|  FROM \"Album\" a", "Title", {}},
        {"open quote", my, "SELECT a.`Ti| FROM `Album` a", "Title", {}},
        {"open quote", lite, "SELECT t.\"Na| FROM Track t WHERE t.AlbumId = 1", "Name", {}},
        {"open quote", pg, "SELECT * FROM \"Al| WHERE true", "Album", {}},
        // Views, materialized or not, and the database's own functions.
        {"catalog", pg, "SELECT * FROM sales_b|", "sales_by_store", {}},
        {"catalog",
         pg,
         "SELECT film_in| FROM film",
         "film_in_stock(p_film_id integer, p_store_id integer)",
         {}},
        {"catalog", my, "SELECT last_d|", "last_day(timestamp without time zone)", {}},
        {"catalog", pg, "SELECT * FROM reporting.mon|", "monthly_totals", {}},
        // A schema's name alone.
        {"schema", pg, "SELECT * FROM repo|", "reporting", {}},
        {"schema", my, "SELECT * FROM rental JOIN repor|", "reporting", {}},
        {"schema", lite, "SELECT * FROM arch|", "archive", {}},
        // PostgreSQL's DELETE ... USING.
        {"delete using", pg, "DELETE FROM payment p USING rental r WHERE r.|", "rental_date", {"amount"}},
        {"delete using", pg, "DELETE FROM payment USING ren|", "rental", {}},
        {"delete using", pg, "DELETE FROM payment p USING rental r, customer c WHERE c.em|", "email", {}},
        // A keyword after the word that leads to it.
        {"keyword", pg, "SELECT * FROM film f INNER J|", "JOIN", {}},
        {"keyword", my, "SELECT * FROM customer WHERE email IS NOT NU|", "NULL", {}},
        {"keyword", lite, "SELECT * FROM film f LEFT OU|", "OUTER", {}},
        {"keyword", pg, "SELECT * FROM film ORDER B|", "BY", {}},
        // The plain names that already worked stay first.
        {"plain", pg, "SELECT * FROM fi|", "film", {}},
        {"plain", my, "SELECT r.| FROM rental r", "rental_id", {"amount"}},
        {"plain", lite, "SELECT * FROM Track t JOIN Album a ON a.AlbumId = t.Al|", "AlbumId", {}},
        {"plain", pg, "UPDATE customer SET em|", "email", {}},
        {"plain", my, "INSERT INTO payment (customer_id, am|) VALUES (1, 2)", "amount", {}},
        {"plain", lite, "SELECT first_name FROM actor WHERE la|", "last_name", {}},
    };
    // Many cases share a kind, so the script goes into the row name to show which one failed.
    for (const Case& c : cases) {
        QTest::addRow("%s: %s", c.kind, c.script)
            << QString::fromLatin1(c.kind) << c.dialect << QString::fromUtf8(c.script)
            << QString::fromUtf8(c.wanted) << c.absent;
    }
}

void TestSqlCompleter::corpus()
{
    QFETCH(QString, kind);
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, script);
    QFETCH(QString, wanted);
    QFETCH(QStringList, absent);
    const SqlCompleter completer(dialect, sampleCatalog(dialect));
    // The fetched script is a local copy, so cutting out the bar leaves the table's row as it was.
    const qsizetype caret = script.indexOf(QLatin1Char('|'));
    script.remove(caret, 1);
    // Unlike names(), this keeps keywords and functions, so a wanted column has to reach the first
    // five against them too.
    QStringList labels;
    for (const SqlCompletionItem& item : completer.complete(script, caret))
        labels << item.label;
    const bool hit = labels.mid(0, 5).contains(wanted);
    // The first access for a kind creates the pair 0, 0. The binding is a reference, so the two
    // steps below change the map itself.
    auto& [found, asked] = m_hits[kind];
    found += hit ? 1 : 0;
    // Both counters have to move before QVERIFY, which leaves the function on failure; after it,
    // misses would never be counted as asked.
    ++asked;
    if (!hit)
        qWarning() << "first five:" << labels.mid(0, 5);
    QVERIFY(hit);
    // The whole list is searched here, not just the first five, since a name out of scope is wrong
    // at any rank.
    for (const QString& name : absent)
        QVERIFY2(!labels.contains(name), qPrintable(name + QStringLiteral(" is not in scope")));
}

// QTest calls this once after the last test function. Nothing is checked here: it prints the tally
// per kind in key order, for example how many of the "cte column" cases were hits, and prints
// nothing if corpus() did not run.
void TestSqlCompleter::cleanupTestCase()
{
    for (auto it = m_hits.cbegin(); it != m_hits.cend(); ++it)
        qInfo("%-14s %d of %d in the first five", qPrintable(it.key()), it->first, it->second);
}

QTEST_APPLESS_MAIN(TestSqlCompleter)
#include "tst_sqlcompleter.moc"
