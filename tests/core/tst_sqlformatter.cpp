// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sqlformatter.h"
#include "core/sqllexer.h"

#include <QTest>

using namespace Tabulon;

// QTest stores column values by meta-type, so the enum has to be registered before it can be
// streamed into a row or read with QFETCH. The macro has to stand at global scope, with the name
// fully qualified.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

const auto sqlite = DatabaseKind::sqlite;
const auto mysql = DatabaseKind::mysql;
const auto postgresql = DatabaseKind::postgresql;

// Drops white space only, since that is what the formatter may change freely. Comments stay in the
// list, so a comment lost or cut short by formatting shows up as a difference.
QList<SqlToken> significant(const SqlLexer& lexer, const QString& text)
{
    QList<SqlToken> tokens;
    for (const SqlToken& token : lexer.tokens(text)) {
        if (token.kind != SqlToken::Kind::whitespace)
            tokens.append(token);
    }
    return tokens;
}

// The statements a hostile reader would try: every kind of literal, comment and quoted name, operators
// that touch, keywords used as names, bodies of code.
QList<std::pair<DatabaseKind, QString>> corpus()
{
    // Rows hold no expected output, so an awkward statement can be added with just its dialect and
    // text. The last one, an unterminated string, has to come through formatting unchanged as
    // well.
    return {
        {postgresql, "select a,b,c from t where a>=1 and b<>'x''y' or c between 1 and 2 order by a desc,b"},
        {postgresql, "SELECT x::int, y->>'k', z||'a', E'\\n', $$dollar ; quoted$$, $tag$x$tag$ FROM \"Odd "
                     "\"\"name\"\"\""},
        {postgresql,
         "with recursive r(n) as (select 1 union all select n+1 from r where n<3) select * from r"},
        {postgresql, "SELECT * FROM (SELECT a, count(*) FROM t GROUP BY a HAVING count(*) > 1) AS s(a, n) "
                     "LEFT JOIN u ON u.a = s.a AND u.b IS NOT NULL"},
        {postgresql,
         "insert into t (a, b) values (1, 'x'), (2, null) on conflict (a) do update set b = excluded.b "
         "returning a, b"},
        {postgresql,
         "UPDATE t SET a = a + 1, b = (SELECT max(b) FROM u) FROM v WHERE t.id = v.id -- trailing\n"},
        {postgresql, "create table \"T\" (id bigint primary key, \"select\" text not null default 'a,b', "
                     "check (id > 0))"},
        {postgresql, "DO $$BEGIN\n  PERFORM 1;\nEND$$"},
        {postgresql, "select /* keep me */ 1 /* nested /* inner */ outer */, -- line\n 2"},
        {postgresql,
         "SELECT sum(x) OVER (PARTITION BY a ORDER BY b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM t"},
        {postgresql, "select case when a then 'end' else \"end\" end as \"case\" from t; select 2;"},
        {postgresql,
         "SELECT $1, :name, 1e10, .5, 0x1F FROM t WHERE a IN (SELECT b FROM u WHERE c = ANY($2))"},
        {mysql,
         "SELECT `order`.`key`, `select` FROM `order` WHERE name = \"dq \\\" str\" AND x = 'a\\'b' # c\n"},
        {mysql, "select t.status, date, name from Users u join Orders o on o.user_id=u.id limit 10 offset 5"},
        {mysql, "INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE a = VALUES(a)"},
        {mysql, "select a--1, b - -1, c/*!50000 , 2*/ from t"},
        {mysql, "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END"},
        {mysql, "delete from Logs where `when` < now() - interval 1 day"},
        {mysql, "SELECT 'x'@'y', @v := 1, @@session.sql_mode"},
        {sqlite, "select [a b], \"c\", `d` from t where e glob 'x*' and f is not null"},
        {sqlite, "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE u SET n = n + 1; END"},
        {sqlite, "create table t(key, replace, \"values\" text, primary key (key, replace)) without rowid"},
        {sqlite, "SELECT 1 UNION SELECT 2 EXCEPT SELECT 3 INTERSECT SELECT 4 LIMIT 1"},
        {sqlite, "-- only a comment"},
        {sqlite, "SELECT 1; -- after\n/* between */\nSELECT 2"},
        {sqlite, "select 'unterminated"},
    };
}

} // namespace

// Checks the formatter from two sides: layout() compares exact output for small statements, while
// keepsEveryTokenAndIsStable() runs the corpus and asks only that nothing but white space and the
// case of words changes. Both also format the result again and expect no further change.
class TestSqlFormatter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void keepsEveryTokenAndIsStable();
    void mysqlKeepsTheCaseOfWordsThatCanBeNames();
};

// QTest runs this before layout() and calls that once per row. Values must be streamed in column
// order and with the column's exact type, which is why the keyword case goes in as an int and is
// cast back there.
void TestSqlFormatter::layout_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<int>("keywordCase");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("formatted");
    const int upper = int(SqlFormatOptions::KeywordCase::upper);
    const int lower = int(SqlFormatOptions::KeywordCase::lower);
    const int asWritten = int(SqlFormatOptions::KeywordCase::asWritten);

    // The AND that belongs to BETWEEN stays on its line, while an AND or OR that joins conditions
    // starts a new, indented one. So "b between 2 and 3 or c" breaks once, before OR.
    QTest::newRow("list and conditions")
        << postgresql << upper << "select a, b from t where a = 1 and b between 2 and 3 or c"
        << "SELECT\n    a,\n    b\nFROM t\nWHERE a = 1\n    AND b BETWEEN 2 AND 3\n"
           "    OR c";
    // A clause with a single item is not broken. The comma-separated lists in the rows around it
    // put each item on its own line.
    QTest::newRow("one item stays on the line") << sqlite << upper << "select count(*) from t order by 1"
                                                << "SELECT count(*)\nFROM t\nORDER BY 1";
    QTest::newRow("distinct and group by")
        << postgresql << upper << "select distinct a, b from t group by a, b"
        << "SELECT DISTINCT\n    a,\n    b\nFROM t\nGROUP BY\n    a,\n    b";
    // The words of a join stay together at the start of one line, and a further condition of its
    // ON is indented below it, as in WHERE.
    QTest::newRow("joins")
        << postgresql << upper
        << "select * from a left outer join b on b.id = a.id and b.x inner join c using (id)"
        << "SELECT *\nFROM a\nLEFT OUTER JOIN b ON b.id = a.id\n    AND b.x\nINNER JOIN c USING (id)";
    QTest::newRow("subquery") << postgresql << upper << "select * from (select a from t where b) s where c"
                              << "SELECT *\nFROM (\n    SELECT a\n    FROM t\n    WHERE b\n) s\nWHERE c";
    QTest::newRow("in subquery") << sqlite << upper << "select a from t where a in (select b from u)"
                                 << "SELECT a\nFROM t\nWHERE a IN (\n    SELECT b\n    FROM u\n)";
    // The column list stays on the line of INSERT, but the rows of VALUES get a line each. The
    // commas inside a row do not break it.
    QTest::newRow("insert values") << sqlite << upper << "insert into t (a, b) values (1, 2), (3, 4)"
                                   << "INSERT INTO t (a, b)\nVALUES\n    (1, 2),\n    (3, 4)";
    QTest::newRow("update set") << mysql << upper << "update t set a = 1, b = 2 where id = 3"
                                << "UPDATE t\nSET\n    a = 1,\n    b = 2\nWHERE id = 3";
    // The type names int and text keep their lower case although upper case is asked for; only
    // words such as PRIMARY KEY change.
    QTest::newRow("create table") << postgresql << upper << "create table t (id int primary key, name text)"
                                  << "CREATE TABLE t (\n    id int PRIMARY KEY,\n    name text\n)";
    // A comment on the same line as a finished statement stays there. One blank line separates
    // what follows, and the three line breaks before the last comment shrink to that as well.
    QTest::newRow("statements and comments")
        << sqlite << upper << "select 1; -- one\nselect 2;\n\n\n/* last */"
        << "SELECT 1; -- one\n\nSELECT 2;\n\n/* last */";
    // The line must end after the comment, or b would become part of it. The comma stays in front
    // of the comment for the same reason.
    QTest::newRow("line comment in a statement") << postgresql << upper << "select a, -- the key\n b from t"
                                                 << "SELECT\n    a, -- the key\n    b\nFROM t";
    QTest::newRow("touching tokens stay touching") << postgresql << upper << "select a::int||'x' from t"
                                                   << "SELECT a::int||'x'\nFROM t";
    QTest::newRow("lower case") << postgresql << lower << "SELECT A FROM T WHERE B IS NULL"
                                << "select A\nfrom T\nwhere B is null";
    QTest::newRow("case as written") << postgresql << asWritten << "Select a From t"
                                     << "Select a\nFrom t";
    // The whole statement comes back as it was, even the leading "do", although upper case is
    // asked for.
    QTest::newRow("body kept as written") << postgresql << upper << "do $$ begin perform 1; end $$"
                                          << "do $$ begin perform 1; end $$";
    QTest::newRow("case end") << mysql << upper << "select case when a then 1 else 2 end from t"
                              << "SELECT CASE WHEN a THEN 1 ELSE 2 END\nFROM t";
    QTest::newRow("names after a dot keep their case") << mysql << upper << "select t.select from t"
                                                       << "SELECT t.select\nFROM t";
}

void TestSqlFormatter::layout()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(int, keywordCase);
    QFETCH(QString, sql);
    QFETCH(QString, formatted);
    SqlFormatOptions options;
    options.keywordCase = SqlFormatOptions::KeywordCase(keywordCase);
    const SqlFormatter formatter(dialect, options);
    QCOMPARE(formatter.format(sql), formatted);
    // Formatting its own output must change nothing. This runs only when the line above passed,
    // because a failed QCOMPARE returns from the test.
    QCOMPARE(formatter.format(formatted), formatted);
}

void TestSqlFormatter::keepsEveryTokenAndIsStable()
{
    for (const auto& [dialect, sql] : corpus()) {
        for (const auto keywordCase :
             {SqlFormatOptions::KeywordCase::upper, SqlFormatOptions::KeywordCase::lower}) {
            SqlFormatOptions options;
            options.keywordCase = keywordCase;
            // The same dialect has to read the text before and after, or the two token lists could
            // differ for reasons that have nothing to do with formatting.
            const SqlLexer lexer(dialect);
            const SqlFormatter formatter(dialect, options);
            const QString once = formatter.format(sql);
            const QList<SqlToken> before = significant(lexer, sql);
            const QList<SqlToken> after = significant(lexer, once);
            // Must come before the loop, which indexes both lists with one counter. A failure
            // returns here, so a shorter second list is never read past its end.
            QVERIFY2(before.size() == after.size(), qPrintable(sql + QStringLiteral("\n→\n") + once));
            for (qsizetype i = 0; i < before.size(); ++i) {
                // Each token's position counts in its own text, so the old one is cut from sql and
                // the new one from once. The offsets drift apart as soon as white space changes.
                const QString was = sql.mid(before[i].start, before[i].length);
                const QString is = once.mid(after[i].start, after[i].length);
                QCOMPARE(after[i].kind, before[i].kind);
                // Keywords may change case, so words are compared without it. Strings, quoted
                // names, comments, numbers and operators must match character for character.
                if (before[i].kind == SqlToken::Kind::word)
                    QVERIFY2(was.compare(is, Qt::CaseInsensitive) == 0, qPrintable(was + " → " + is));
                else
                    QVERIFY2(was == is, qPrintable(was + " → " + is));
            }
            // Equal tokens could still split differently, so the count of statements is compared
            // too. A procedure body with semicolons, for instance, must count the same before and
            // after.
            QCOMPARE(lexer.statements(once).size(), lexer.statements(sql).size());
            QCOMPARE(formatter.format(once), once);
        }
    }
}

void TestSqlFormatter::mysqlKeepsTheCaseOfWordsThatCanBeNames()
{
    // MySQL compares table names and aliases by case on Linux: "Status", "date" or "end" may be names.
    const QString sql = QStringLiteral("select Status, date, end from Logs as Status where End is not null");
    // No options are passed, so this also pins the default, which writes keywords in upper case.
    // End keeps its capital after WHERE, and AS and IS NOT NULL still change around the names.
    const QString formatted = SqlFormatter(mysql).format(sql);
    QCOMPARE(formatted, QStringLiteral("SELECT\n    Status,\n    date,\n    end\nFROM Logs AS Status\n"
                                       "WHERE End IS NOT NULL"));
}

// Supplies main() without creating an application object. The moc file is included below because
// the class with Q_OBJECT is declared in this source file rather than in a header.
QTEST_APPLESS_MAIN(TestSqlFormatter)
#include "tst_sqlformatter.moc"
