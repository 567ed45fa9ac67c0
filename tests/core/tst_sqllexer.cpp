/*
 * Pins how SQL text is cut into tokens and statements for SQLite, MySQL and PostgreSQL, and what
 * is read from the result: the statement at a caret, the leading keyword, whether a script is a
 * single SELECT, whether it carries a password, and the plain text of a name. Most tests are a
 * table of rows and a short body that builds a lexer for the row's dialect and compares one
 * answer. Tokens and statements carry positions, not text, so the same string has to be passed
 * again whenever their text is wanted.
 */
#include "core/sqllexer.h"

#include <QTest>

using namespace Tabulon;

// Lets the dialect be a column of a QTest table. It has to stand outside any namespace and come
// before the first use of the type as a column.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// Turns the statements into plain strings, so that a whole split can be compared at once with a
// list. The text must be the very script that was split, as the positions refer to it.
QStringList statementTexts(const SqlLexer& lexer, const QString& script)
{
    QStringList texts;
    for (const SqlStatement& statement : lexer.statements(script))
        texts << statement.text(script);
    return texts;
}

// Typed as the enum itself, so that they can be streamed straight into the DatabaseKind columns.
const auto sqlite = DatabaseKind::sqlite;
const auto mysql = DatabaseKind::mysql;
const auto postgresql = DatabaseKind::postgresql;

} // namespace

class TestSqlLexer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenKinds_data();
    void tokenKinds();
    void tokensCoverTheText();
    void statements_data();
    void statements();
    void statementAt_data();
    void statementAt();
    void isSingleSelect_data();
    void isSingleSelect();
    void leadingKeywordSkipsComments();
    void carriesSecret_data();
    void carriesSecret();
    void identifierTextUnquotes_data();
    void identifierTextUnquotes();
    void tokenBefore();
};

// Each text must come out as one token that spans all of it. Several rows come in pairs, with the
// same characters under two dialects, to pin where the dialects differ.
void TestSqlLexer::tokenKinds_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<SqlToken::Kind>("kind"); // of the whole text, one token
    QTest::addColumn<bool>("unterminated");
    using K = SqlToken::Kind;
    QTest::newRow("sqlite string with doubled quote") << sqlite << "'it''s'" << K::string << false;
    QTest::newRow("sqlite double quotes name") << sqlite << "\"a \"\" b\"" << K::quotedIdentifier << false;
    QTest::newRow("sqlite back-ticks name") << sqlite << "`a;b`" << K::quotedIdentifier << false;
    QTest::newRow("sqlite brackets name") << sqlite << "[a ; b]" << K::quotedIdentifier << false;
    // The backslash is an ordinary character here, so the quote after it closes the string. In
    // MySQL that quote would be escaped and the string would run on, as the row "mysql backslash
    // escape" shows.
    QTest::newRow("sqlite backslash is plain") << sqlite << "'a\\'" << K::string << false;
    QTest::newRow("sqlite named parameter") << sqlite << ":name" << K::parameter << false;
    QTest::newRow("sqlite dollar parameter") << sqlite << "$name" << K::parameter << false;
    // The first closing mark ends the comment, however many were opened. PostgreSQL counts them,
    // so its nested row needs two.
    QTest::newRow("sqlite block comment not nested") << sqlite << "/* a /* b */" << K::blockComment << false;
    // Double quotes make a string in MySQL but a name in SQLite and PostgreSQL, and the escaped
    // quote inside must not end it.
    QTest::newRow("mysql double quotes are a string") << mysql << "\"a\\\"b\"" << K::string << false;
    QTest::newRow("mysql backslash escape") << mysql << "'it\\'s'" << K::string << false;
    QTest::newRow("mysql back-ticks doubled") << mysql << "`a``b`" << K::quotedIdentifier << false;
    QTest::newRow("mysql hash comment") << mysql << "# note ; here" << K::lineComment << false;
    QTest::newRow("mysql dash comment needs a space") << mysql << "-- x;" << K::lineComment << false;
    QTest::newRow("mysql user variable") << mysql << "@total" << K::parameter << false;
    QTest::newRow("postgresql dollar quote") << postgresql << "$$ a ; 'b' $$" << K::dollarQuoted << false;
    QTest::newRow("postgresql tagged dollar quote")
        << postgresql << "$fn$ $$ ; $fn$" << K::dollarQuoted << false;
    // The prefix E is part of the token and turns backslash escapes on. Without it, in the next
    // row, the backslash is plain and the quote after it closes the string.
    QTest::newRow("postgresql escape string") << postgresql << "E'a\\'b'" << K::string << false;
    QTest::newRow("postgresql plain string keeps backslash") << postgresql << "'a\\'" << K::string << false;
    QTest::newRow("postgresql nested comment")
        << postgresql << "/* a /* ; */ b */" << K::blockComment << false;
    QTest::newRow("postgresql positional parameter") << postgresql << "$12" << K::parameter << false;
    // From here, an opening mark that is never closed still gives a token of its own kind. It
    // reaches the end of the text and has the flag set.
    QTest::newRow("unterminated string") << sqlite << "'abc" << K::string << true;
    QTest::newRow("unterminated name") << postgresql << "\"abc" << K::quotedIdentifier << true;
    QTest::newRow("unterminated comment") << mysql << "/* abc" << K::blockComment << true;
    QTest::newRow("unterminated dollar quote") << postgresql << "$x$ abc" << K::dollarQuoted << true;
    // A dollar sign inside a word belongs to the word and must not start a parameter or a dollar
    // quote.
    QTest::newRow("word with dollar and digits") << postgresql << "a_1$b" << K::word << false;
    QTest::newRow("non-ASCII word") << sqlite << "données" << K::word << false;
    // The minus after the exponent belongs to the number, so the six characters are one token and
    // not a number, an operator and another number.
    QTest::newRow("number with exponent") << sqlite << "1.5e-3" << K::number << false;
    QTest::newRow("hex number") << mysql << "0x1F" << K::number << false;
}

void TestSqlLexer::tokenKinds()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, text);
    QFETCH(SqlToken::Kind, kind);
    QFETCH(bool, unterminated);
    const QList<SqlToken> tokens = SqlLexer(dialect).tokens(text);
    // Comes first because first() must not be called on an empty list; a failure here returns from
    // the test.
    QCOMPARE(tokens.size(), 1);
    QCOMPARE(tokens.first().kind, kind);
    QCOMPARE(tokens.first().length, text.size());
    QCOMPARE(tokens.first().unterminated, unterminated);
}

// The tokens must join up without gap or overlap, white space included. "SELECT a" would give 0 to
// 6, 6 to 7 and 7 to 8. Callers can then rebuild the text or find a position from the list alone.
void TestSqlLexer::tokensCoverTheText()
{
    // One text goes to each dialect, so signs that are foreign to a dialect, such as brackets or a
    // hash, have to be covered by tokens as well.
    const QString text =
        QStringLiteral("SELECT a.\"b\", 'c;d' -- e\nFROM t /* f */; $$x$$ `g` [h] ?1 :i @j #k\n");
    for (DatabaseKind dialect : allDatabaseKinds()) {
        qsizetype next = 0;
        for (const SqlToken& token : SqlLexer(dialect).tokens(text)) {
            QCOMPARE(token.start, next);
            // A token without length would meet the check above and yet make no progress through
            // the text.
            QVERIFY(token.length > 0);
            next = token.end();
        }
        QCOMPARE(next, text.size());
    }
}

// The expected texts have no closing semicolon and no white space or comments around them. What
// lies inside a statement stays exactly as written.
void TestSqlLexer::statements_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two statements") << sqlite << "SELECT 1; SELECT 2;" << QStringList{"SELECT 1", "SELECT 2"};
    QTest::newRow("no final semicolon")
        << sqlite << "SELECT 1;\nSELECT 2" << QStringList{"SELECT 1", "SELECT 2"};
    // A piece with nothing but white space or comments gives no statement, so four semicolons
    // before the SELECT still leave one result.
    QTest::newRow("empty statements and comments dropped")
        << sqlite << " ; ;-- only a comment\n;/* and this */;SELECT 1" << QStringList{"SELECT 1"};
    QTest::newRow("comments around a statement are trimmed")
        << postgresql << "-- lead\nSELECT 1 /* trail */ ;" << QStringList{"SELECT 1"};
    // The semicolon in the comment does not split. The comment is kept because the statement goes
    // on after it, unlike the trailing one in the row above.
    QTest::newRow("comment inside is kept")
        << postgresql << "SELECT 1 -- ;\n+ 2;" << QStringList{"SELECT 1 -- ;\n+ 2"};
    QTest::newRow("semicolon in strings")
        << sqlite << "SELECT 'a;b', 'c'';d'; SELECT 2" << QStringList{"SELECT 'a;b', 'c'';d'", "SELECT 2"};
    QTest::newRow("semicolon in identifiers")
        << sqlite << "SELECT \"a;b\", `c;d`, [e;f] FROM t; SELECT 2"
        << QStringList{"SELECT \"a;b\", `c;d`, [e;f] FROM t", "SELECT 2"};
    QTest::newRow("mysql escaped quote") << mysql << "SELECT 'it\\'s;'; SELECT \"x;\\\"\"; SELECT 3"
                                         << QStringList{"SELECT 'it\\'s;'", "SELECT \"x;\\\"\"", "SELECT 3"};
    QTest::newRow("mysql hash comment")
        << mysql << "SELECT 1 # a; b\n; SELECT 2" << QStringList{"SELECT 1", "SELECT 2"};
    // MySQL needs white space after two dashes to start a comment. Read as a comment, they would
    // swallow the semicolon and leave one statement instead of two.
    QTest::newRow("mysql dash without space is an operator")
        << mysql << "SELECT 1--1; SELECT 2" << QStringList{"SELECT 1--1", "SELECT 2"};
    QTest::newRow("postgresql dollar quoted body")
        << postgresql
        << "CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END; $body$ LANGUAGE plpgsql; SELECT "
           "f()"
        << QStringList{
               "CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END; $body$ LANGUAGE plpgsql",
               "SELECT f()"};
    // This body is not quoted, so its semicolons are visible to the lexer. BEGIN ATOMIC has to
    // hold the statement together until its END, whereas a plain BEGIN in the next row ends at its
    // semicolon.
    QTest::newRow("postgresql begin atomic body")
        << postgresql
        << "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END; SELECT 3"
        << QStringList{"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END",
                       "SELECT 3"};
    QTest::newRow("postgresql transaction begin splits")
        << postgresql << "BEGIN; SELECT 1; END;" << QStringList{"BEGIN", "SELECT 1", "END"};
    // The END of the CASE must not be taken for the end of the trigger. Otherwise the statement
    // would stop after "THEN 2 END" and the last END would become a statement of its own.
    QTest::newRow("sqlite trigger body")
        << sqlite
        << "CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); UPDATE c SET x = CASE WHEN 1 "
           "THEN 2 END; END;\nSELECT 1"
        << QStringList{"CREATE TRIGGER t AFTER INSERT ON a BEGIN INSERT INTO b VALUES (1); UPDATE c SET x = "
                       "CASE WHEN 1 THEN 2 END; END",
                       "SELECT 1"};
    // Here a CASE with its own END comes before the body opens, so that END must not count against
    // the BEGIN that follows.
    QTest::newRow("sqlite temp trigger with a when clause")
        << sqlite
        << "create temp trigger if not exists t before delete on a when case when 1 then 1 end begin select "
           "1; "
           "end; select 2"
        << QStringList{"create temp trigger if not exists t before delete on a when case when 1 then 1 end "
                       "begin select 1; end",
                       "select 2"};
    QTest::newRow("sqlite begin transaction splits")
        << sqlite << "BEGIN; INSERT INTO t VALUES (1); COMMIT"
        << QStringList{"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"};
    // The name is a single word, so it must not be read as the keyword TRIGGER. If it were, the
    // BEGIN after it could be mistaken for a body.
    QTest::newRow("sqlite table named like a trigger")
        << sqlite << "CREATE TABLE trigger_log (a); BEGIN; END"
        << QStringList{"CREATE TABLE trigger_log (a)", "BEGIN", "END"};
    // END WHILE and END IF close their own blocks, and the inner BEGIN has an END too. Only the
    // last END closes the procedure, so the split comes just before CALL.
    QTest::newRow("mysql procedure without delimiter")
        << mysql
        << "CREATE PROCEDURE p() BEGIN DECLARE i INT DEFAULT 0; WHILE i < 3 DO SET i = i + 1; END WHILE; "
           "IF i > 1 THEN SELECT i; END IF; BEGIN SELECT 2; END; END; CALL p()"
        << QStringList{"CREATE PROCEDURE p() BEGIN DECLARE i INT DEFAULT 0; WHILE i < 3 DO SET i = i + 1; "
                       "END WHILE; IF i > 1 THEN SELECT i; END IF; BEGIN SELECT 2; END; END",
                       "CALL p()"};
    // The definer clause stands between CREATE and TRIGGER, so looking only at the word right
    // after CREATE would miss that a body follows.
    QTest::newRow("mysql trigger with definer")
        << mysql
        << "CREATE DEFINER=`root`@`%` TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET NEW.x = 1; "
           "END;\nSELECT 1"
        << QStringList{
               "CREATE DEFINER=`root`@`%` TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET NEW.x = "
               "1; END",
               "SELECT 1"};
    // A function may have no BEGIN at all, and then the first semicolon ends it as usual.
    QTest::newRow("mysql function without a body block")
        << mysql << "CREATE FUNCTION f() RETURNS INT RETURN 1; SELECT f()"
        << QStringList{"CREATE FUNCTION f() RETURNS INT RETURN 1", "SELECT f()"};
    QTest::newRow("unterminated string swallows the rest")
        << sqlite << "SELECT 'a; SELECT 2" << QStringList{"SELECT 'a; SELECT 2"};
    QTest::newRow("empty text") << postgresql << "" << QStringList{};
    QTest::newRow("only white space") << postgresql << " \n\t " << QStringList{};
}

void TestSqlLexer::statements()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    QCOMPARE(statementTexts(SqlLexer(dialect), script), expected);
}

// The rows set out which statement a caret belongs to. On the rest of the line after a semicolon
// it is still the earlier one; at the first character of the next statement, or on a later line,
// it is the next. After the last statement it stays with that one.
void TestSqlLexer::statementAt_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("script");   // "|" marks the caret
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("at the very start") << sqlite << "|SELECT 1; SELECT 2"
                                       << "SELECT 1";
    QTest::newRow("inside the first") << sqlite << "SEL|ECT 1; SELECT 2"
                                      << "SELECT 1";
    QTest::newRow("before its semicolon") << sqlite << "SELECT 1|; SELECT 2"
                                          << "SELECT 1";
    QTest::newRow("right after its semicolon") << sqlite << "SELECT 1;| SELECT 2"
                                               << "SELECT 1";
    QTest::newRow("after the semicolon on the same line") << sqlite << "SELECT 1;  |\nSELECT 2"
                                                          << "SELECT 1";
    QTest::newRow("at the start of the next") << sqlite << "SELECT 1; |SELECT 2"
                                              << "SELECT 2";
    QTest::newRow("blank line before the next") << sqlite << "SELECT 1;\n|\nSELECT 2"
                                                << "SELECT 2";
    QTest::newRow("at the very end") << sqlite << "SELECT 1; SELECT 2|"
                                     << "SELECT 2";
    QTest::newRow("trailing blank lines") << sqlite << "SELECT 1; SELECT 2;\n\n|"
                                          << "SELECT 2";
    QTest::newRow("leading blank lines") << sqlite << "|\n\n SELECT 1;"
                                         << "SELECT 1";
    // Empty statements are passed over, so a caret among them on the same line goes back to the
    // last real statement.
    QTest::newRow("between empty statements") << sqlite << "SELECT 1;;|;; SELECT 2"
                                              << "SELECT 1";
    // The semicolon before the caret lies inside the body, so the whole trigger is returned and
    // not one of its inner statements.
    QTest::newRow("inside a trigger body")
        << sqlite
        << "SELECT 0; CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1;| "
           "SELECT 2; END; SELECT 3"
        << "CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; SELECT 2; END";
    QTest::newRow("inside a dollar quote") << postgresql << "SELECT $$ a;| b $$; SELECT 2"
                                           << "SELECT $$ a; b $$";
    QTest::newRow("empty text") << mysql << "|"
                                << "";
    QTest::newRow("only comments") << mysql << "-- a\n|# b"
                                   << "";
}

void TestSqlLexer::statementAt()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, script);
    QFETCH(QString, expected);
    // The index of the mark is also the caret once the mark is gone: "SEL|ECT 1" gives 3. The mark
    // has to be removed before lexing, since it is an operator character and would shift what
    // follows.
    const qsizetype caret = script.indexOf(QLatin1Char('|'));
    script.remove(caret, 1);
    const std::optional<SqlStatement> statement = SqlLexer(dialect).statementAt(script, caret);
    // No statement is compared as a null string, which QString treats as equal to the empty text
    // in the table.
    QCOMPARE(statement ? statement->text(script) : QString(), expected);
    if (statement)
        QVERIFY(statement->pieceStart <= statement->start && statement->end <= statement->pieceEnd);
}

void TestSqlLexer::isSingleSelect_data()
{
    // The cases of the PostgreSQL driver's read-only rule.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("single");
    QTest::newRow("select") << "SELECT 1" << true;
    QTest::newRow("lower case, spaces, one semicolon") << "  \n select 1;  " << true;
    QTest::newRow("after comment lines") << "-- first\n  -- second\nSELECT 1" << true;
    QTest::newRow("a lone comment") << "-- SELECT 1" << false;
    // Line comments may come before the SELECT, but a block comment there makes the answer false.
    // The rule is narrower than leadingKeyword(), which skips both kinds.
    QTest::newRow("block comment first") << "/* c */ SELECT 1" << false;
    QTest::newRow("with") << "WITH a AS (SELECT 1) SELECT * FROM a" << false;
    QTest::newRow("a word that begins with select") << "SELECTED" << false;
    QTest::newRow("two statements") << "SELECT 1; DELETE FROM t" << false;
    // One closing semicolon is allowed and nothing but white space after it. A second semicolon,
    // or a comment as in the next row, already gives false.
    QTest::newRow("two semicolons") << "SELECT 1;;" << false;
    QTest::newRow("comment after the semicolon") << "SELECT 1; -- done" << false;
    QTest::newRow("semicolon in a string") << "SELECT 'a;b'" << true;
    QTest::newRow("semicolon in an escape string") << "SELECT E'it\\'s; fine'" << true;
    // The SQL text holds two backslashes, the first escaping the second, so the quote after them
    // closes the string. The DELETE is then a second statement. Treating that quote as escaped
    // would hide it inside the string.
    QTest::newRow("escape string ends where it ends") << "SELECT E'\\\\'; DELETE FROM t" << false;
    QTest::newRow("semicolon in dollar quotes") << "SELECT $$;$$, $tag$ ; $tag$" << true;
    QTest::newRow("semicolon in a nested block comment") << "SELECT 1 /* a /* ; */ ; */" << true;
    QTest::newRow("empty") << "" << false;
}

void TestSqlLexer::isSingleSelect()
{
    QFETCH(QString, sql);
    QFETCH(bool, single);
    // The dialect is fixed here, since the rows depend on dollar quotes, E strings and nested
    // comments.
    QCOMPARE(SqlLexer(postgresql).isSingleSelect(sql), single);
}

// The rows that expect true set or pass on a password in a statement about accounts, servers or
// replication. Those that expect false use the same words as data, comments, names or ordinary
// columns.
void TestSqlLexer::carriesSecret_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("secret");
    QTest::newRow("mysql create user identified by")
        << mysql << "CREATE USER 'ann'@'%' IDENTIFIED BY 's3cret'" << true;
    // Comments and line breaks may stand between the words, so the check has to work on tokens; a
    // search for "identified by" in the text would find nothing here.
    QTest::newRow("mysql alter user, lower case, comments")
        << mysql << "alter /* c */ user ann identified\n-- note\n by 'x'" << true;
    // The plugin name separates IDENTIFIED from BY, so the two words need not be neighbours.
    QTest::newRow("mysql identified with a plugin")
        << mysql << "ALTER USER ann IDENTIFIED WITH caching_sha2_password BY 'x'" << true;
    QTest::newRow("mysql grant identified by")
        << mysql << "GRANT ALL ON db.* TO ann IDENTIFIED BY 'x'" << true;
    QTest::newRow("mysql set password") << mysql << "SET PASSWORD FOR ann = PASSWORD('x')" << true;
    QTest::newRow("mysql set password, own") << mysql << "  set password = 'x'" << true;
    QTest::newRow("mysql change master password")
        << mysql << "CHANGE MASTER TO MASTER_PASSWORD = 'x'" << true;
    QTest::newRow("mysql change source password")
        << mysql << "CHANGE REPLICATION SOURCE TO SOURCE_PASSWORD = 'x'" << true;
    QTest::newRow("mysql create server options password")
        << mysql << "CREATE SERVER s FOREIGN DATA WRAPPER mysql OPTIONS (USER 'u', PASSWORD 'x')" << true;
    QTest::newRow("postgresql create role password")
        << postgresql << "CREATE ROLE ann WITH LOGIN PASSWORD 'x'" << true;
    QTest::newRow("postgresql alter role password") << postgresql << "ALTER ROLE ann PASSWORD 'x'" << true;
    QTest::newRow("postgresql create user encrypted password")
        << postgresql << "CREATE USER ann ENCRYPTED PASSWORD 'x' VALID UNTIL '2030-01-01'" << true;
    QTest::newRow("mysql create user if not exists")
        << mysql << "CREATE USER IF NOT EXISTS ann IDENTIFIED BY 'x'" << true;
    QTest::newRow("postgresql user mapping password")
        << postgresql << "CREATE USER MAPPING FOR ann SERVER s OPTIONS (user 'u', password 'x')" << true;
    // The password may be written as a dollar-quoted text instead of a string in single quotes.
    QTest::newRow("postgresql alter user password, dollar quoted")
        << postgresql << "ALTER USER ann WITH PASSWORD $$x$$" << true;

    QTest::newRow("the words in a string") << mysql << "SELECT 'identified by', 'set password'" << false;
    QTest::newRow("the words in a comment") << postgresql << "SELECT 1 -- ALTER USER a PASSWORD 'x'" << false;
    QTest::newRow("the words in a block comment") << mysql << "/* SET PASSWORD = 'x' */ SELECT 1" << false;
    QTest::newRow("a column named password") << mysql << "SELECT password FROM accounts" << false;
    // The words SET password = also occur in an ordinary UPDATE. They count only where the
    // statement itself begins with SET, as in the row "mysql set password, own".
    QTest::newRow("an application's own password column")
        << postgresql << "UPDATE accounts SET password = 'x' WHERE id = 1" << false;
    QTest::newRow("a quoted name") << mysql << "SELECT `identified` FROM t ORDER BY `identified`" << false;
    QTest::newRow("create user without a password") << postgresql << "CREATE USER ann" << false;
    QTest::newRow("alter role without a password")
        << postgresql << "ALTER ROLE ann SET search_path = x" << false;
    QTest::newRow("create table with a password column")
        << sqlite << "CREATE TABLE users (name TEXT, password TEXT)" << false;
    QTest::newRow("set another variable") << mysql << "SET NAMES utf8mb4" << false;
    // Words are compared whole, so a longer name that starts with a keyword does not count.
    QTest::newRow("a word that begins with identified") << mysql << "SELECT identified_by FROM t" << false;
}

void TestSqlLexer::carriesSecret()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, sql);
    QFETCH(bool, secret);
    QCOMPARE(SqlLexer(dialect).carriesSecret(sql), secret);
}

void TestSqlLexer::leadingKeywordSkipsComments()
{
    // Both kinds of comment are skipped, and the keyword comes back in upper case however it was
    // written.
    QCOMPARE(SqlLexer(sqlite).leadingKeyword(QStringLiteral("/* x */ -- y\n  select 1")),
             QStringLiteral("SELECT"));
    // The first token after the comment is a parenthesis, not a word, so the result is empty even
    // though a SELECT follows. Text of white space alone gives the same.
    QCOMPARE(SqlLexer(mysql).leadingKeyword(QStringLiteral("# x\n(SELECT 1)")), QString());
    QCOMPARE(SqlLexer(mysql).leadingKeyword(QStringLiteral("  ")), QString());
}

void TestSqlLexer::identifierTextUnquotes_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    // The outer quotes go and each doubled quote inside becomes one. The same holds for back-ticks
    // below.
    QTest::newRow("double quotes") << postgresql << "\"Order \"\"Items\"\"\""
                                   << "Order \"Items\"";
    QTest::newRow("back-ticks") << mysql << "`a``b`"
                                << "a`b";
    QTest::newRow("brackets") << sqlite << "[a b]"
                              << "a b";
    QTest::newRow("bare word") << sqlite << "Orders"
                               << "Orders";
    // There is no closing quote to remove, so only the first character goes. Cutting one from each
    // end would lose the d.
    QTest::newRow("unterminated") << postgresql << "\"Ord"
                                  << "Ord";
}

void TestSqlLexer::identifierTextUnquotes()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, text);
    QFETCH(QString, name);
    const SqlLexer lexer(dialect);
    const QList<SqlToken> tokens = lexer.tokens(text);
    QCOMPARE(tokens.size(), 1);
    // The token is only a position and a kind, so the text goes along with it.
    QCOMPARE(lexer.identifierText(text, tokens.first()), name);
}

// The tokens are SELECT from 0 to 6, a space from 6 to 7 and ab from 7 to 9. A position on a
// border belongs to the token that ends there: 6 gives SELECT, 7 the space and 9 ab.
void TestSqlLexer::tokenBefore()
{
    const QString text = QStringLiteral("SELECT ab");
    const QList<SqlToken> tokens = SqlLexer(sqlite).tokens(text);
    // Nothing ends at or before the start of the text, so the result is empty and must be tested
    // before it is used.
    QVERIFY(!SqlLexer::tokenBefore(tokens, 0));
    QCOMPARE(SqlLexer::tokenBefore(tokens, 6)->kind, SqlToken::Kind::word); // the end of SELECT
    QCOMPARE(SqlLexer::tokenBefore(tokens, 7)->kind, SqlToken::Kind::whitespace);
    QCOMPARE(SqlLexer::tokenBefore(tokens, 9)->start, 7);
}

// Defines main(), so this test has to be built as a program of its own, apart from the formatter's
// test.
QTEST_APPLESS_MAIN(TestSqlLexer)
#include "tst_sqllexer.moc"
