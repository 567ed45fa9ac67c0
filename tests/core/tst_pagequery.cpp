/*
 * Pins, character for character, the SQL built for showing a table: the condition of a filter, the
 * sorted and paged select, the row count, and how that count is read back from a result. A stub
 * driver supplies quoting and literals, and the tests compare strings without running any query.
 * Most tests are tables of inputs with their expected text. One condition runs through all of it:
 * what whereClause returns is expected again, unchanged, behind the count and the select.
 */
#include "core/pagequery.h"
#include "support/stubdriver.h"

#include <QTest>

using namespace Tabulon;

namespace {

// A dialect that quotes with back-quotes and doubles backslashes, as MySQL does, to show that the
// builders only ever go through the driver's quoting and literals.
class BackQuoteDriver final : public Tabulon::Testing::StubDriver {
public:
    QString quoteIdentifier(const QString& identifier) const override
    {
        return quotedIdentifier(identifier, QLatin1Char('`'));
    }
    // With true, the backslash is doubled as well as the apostrophe: C:\temp's becomes
    // 'C:\\temp''s'.
    QString mutationLiteral(const DBValue& value) const override { return mysqlMutationLiteral(value, true); }
};

using DefaultDriver = Tabulon::Testing::StubDriver;

const TableRef people{QStringLiteral("main"), QStringLiteral("people")};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs first and fills the rows,
// then the slot without the suffix runs once for each row, so the two names must stay in step.
class TestPageQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void operatorsInPickerOrder();
    void whereClause_data();
    void whereClause();
    void keyMatchConditions_data();
    void keyMatchConditions();
    void severalConditions_data();
    void severalConditions();
    void pageSQL_data();
    void pageSQL();
    void dialectQuotingAndLiterals();
    void rowCountSQL();
    void readRowCount_data();
    void readRowCount();
};

void TestPageQuery::operatorsInPickerOrder()
{
    QStringList raw;
    for (FilterOperator op : allFilterOperators())
        raw << sqlOperator(op);
    // IS EMPTY is the operator's own text and not something a clause contains: whereClause writes
    // that case as = '' instead.
    QCOMPARE(raw, (QStringList{"=", "!=", "LIKE", "IS NULL", "IS NOT NULL", "IS EMPTY"}));
    QCOMPARE(sqlKeyword(SortDirection::ascending), QStringLiteral("ASC"));
    QCOMPARE(sqlKeyword(SortDirection::descending), QStringLiteral("DESC"));
}

void TestPageQuery::whereClause_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<FilterOperator>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("condition"); // empty: no condition
    QTest::newRow("is null ignores the value") << "name" << FilterOperator::isNull << "x"
                                               << "\"name\" IS NULL";
    QTest::newRow("is not null") << "name" << FilterOperator::isNotNull << ""
                                 << "\"name\" IS NOT NULL";
    QTest::newRow("is empty finds the empty text, the value ignored")
        << "name" << FilterOperator::isEmpty << "x"
        << "\"name\" = ''";
    // Without a value an equality gives no condition rather than = '', so an unfinished filter
    // hides no rows. Looking for the empty text takes isEmpty.
    QTest::newRow("equals with empty value") << "name" << FilterOperator::equals << ""
                                             << "";
    QTest::newRow("empty column") << "" << FilterOperator::isNull << ""
                                  << "";
    QTest::newRow("equals") << "name" << FilterOperator::equals << "ann"
                            << "\"name\" = 'ann'";
    QTest::newRow("not equals") << "name" << FilterOperator::notEquals << "ann"
                                << "\"name\" != 'ann'";
    // The text given is the whole pattern, so finding abc inside a longer text takes %abc%,
    // written by the caller.
    QTest::newRow("like adds no wildcards") << "name" << FilterOperator::like << "abc"
                                            << "\"name\" LIKE 'abc'";
    QTest::newRow("apostrophe doubled") << "name" << FilterOperator::equals << "O'Brien"
                                        << "\"name\" = 'O''Brien'";
    // Each of the four apostrophes inside is doubled and one is added at either end, so the input
    // reads as one string and its OR never becomes part of the SQL.
    QTest::newRow("injection stays a literal") << "name" << FilterOperator::equals << "x' OR '1'='1"
                                               << "\"name\" = 'x'' OR ''1''=''1'";
    // The value holds a single backslash, doubled only for C++. The default literal leaves it
    // single, unlike BackQuoteDriver.
    QTest::newRow("backslash kept") << "path" << FilterOperator::equals << "C:\\temp"
                                    << "\"path\" = 'C:\\temp'";
    QTest::newRow("nothing trimmed") << "name" << FilterOperator::equals << " a "
                                     << "\"name\" = ' a '";
    QTest::newRow("quote in column name") << "we\"ird" << FilterOperator::isNull << ""
                                          << "\"we\"\"ird\" IS NULL";
}

void TestPageQuery::whereClause()
{
    QFETCH(QString, column);
    QFETCH(FilterOperator, op);
    QFETCH(QString, value);
    QFETCH(QString, condition);
    // The prefix is needed: inside this class the plain name finds the test slot, which hides the
    // free function.
    const auto clause = Tabulon::whereClause(DefaultDriver(), FilterState{column, op, value});
    // An absent clause is turned into an empty string, which is how the rows spell a filter
    // without a condition.
    QCOMPARE(clause.value_or(QString()), condition);
    QVERIFY(!Tabulon::whereClause(DefaultDriver(), std::nullopt));
}

void TestPageQuery::keyMatchConditions_data()
{
    QTest::addColumn<FilterState>("filter");
    QTest::addColumn<QString>("condition");
    // Names and values are two lists matched by position: code goes with e'u, zone with 2. The
    // integer is written bare.
    const KeyMatch regionKey{{QStringLiteral("code"), QStringLiteral("zone")},
                             {DBValue::text(QStringLiteral("e'u")), DBValue::integer(2)}};
    FilterState keyOnly;
    keyOnly.key = regionKey;
    QTest::newRow("every column of the key, each an exact literal")
        << keyOnly << QStringLiteral("(\"code\" = 'e''u') AND (\"zone\" = 2)");
    FilterState withFilter{QStringLiteral("name"), FilterOperator::like, QStringLiteral("a%"), regionKey};
    QTest::newRow("beside the filter")
        << withFilter << QStringLiteral("(\"name\" LIKE 'a%') AND (\"code\" = 'e''u') AND (\"zone\" = 2)");
    // Only the incomplete condition is dropped. Were the whole filter ignored with it, the query
    // would reach every row instead of those with this key.
    FilterState emptyValue{QStringLiteral("name"), FilterOperator::equals, QString(), regionKey};
    QTest::newRow("a filter without its value leaves the key alone")
        << emptyValue << QStringLiteral("(\"code\" = 'e''u') AND (\"zone\" = 2)");
    FilterState oneColumn;
    // This is the double next above 0.3. A literal cut to fifteen digits would read 0.3 and miss
    // the row.
    oneColumn.key = KeyMatch{{QStringLiteral("rate")}, {DBValue::real(0.30000000000000004)}};
    // The expected text asks the same driver for the literal, so this row fixes where it goes and
    // not how its digits are written.
    QTest::newRow("a real compared by its exact value")
        << oneColumn
        << QStringLiteral("\"rate\" = ") +
               DefaultDriver().mutationLiteral(DBValue::real(0.30000000000000004));
    FilterState blob;
    blob.key = KeyMatch{{QStringLiteral("hash")}, {DBValue::blob(QByteArray("\x01\xff", 2))}};
    QTest::newRow("a blob as a blob literal") << blob << QStringLiteral("\"hash\" = X'01ff'");
}

void TestPageQuery::keyMatchConditions()
{
    QFETCH(FilterState, filter);
    QFETCH(QString, condition);
    QCOMPARE(Tabulon::whereClause(DefaultDriver(), filter).value_or(QString()), condition);
    QCOMPARE(Tabulon::rowCountSQL(DefaultDriver(), people, filter),
             QStringLiteral("SELECT COUNT(*) AS count FROM \"main\".\"people\" WHERE ") + condition);
}

void TestPageQuery::severalConditions_data()
{
    QTest::addColumn<FilterState>("filter");
    QTest::addColumn<QString>("condition"); // empty: none
    const auto condition = [](const char* column, FilterOperator op, const char* value) {
        return FilterCondition{QString::fromLatin1(column), op, QString::fromLatin1(value), std::nullopt};
    };
    // join keeps its default, which the expected AND shows to mean every condition. The 3 is
    // filter text and so is quoted, unlike the integer of a key.
    FilterState both{QStringLiteral("name"), FilterOperator::like, QStringLiteral("a%")};
    both.more = {condition("age", FilterOperator::notEquals, "3")};
    QTest::newRow("every one") << both << QStringLiteral("(\"name\" LIKE 'a%') AND (\"age\" != '3')");
    FilterState either = both;
    either.join = FilterJoin::any;
    either.more << condition("note", FilterOperator::isNull, "ignored");
    QTest::newRow("any one, each in parentheses")
        << either << QStringLiteral("(\"name\" LIKE 'a%') OR (\"age\" != '3') OR (\"note\" IS NULL)");
    // AND binds tighter than OR. Without the outer parentheses the id test would apply to the note
    // condition alone, and rows with other ids would come through on name or age.
    FilterState withKey = either;
    withKey.key = KeyMatch{{QStringLiteral("id")}, {DBValue::integer(7)}};
    QTest::newRow("the key holds beside any of them")
        << withKey
        << QStringLiteral(
               "((\"name\" LIKE 'a%') OR (\"age\" != '3') OR (\"note\" IS NULL)) AND (\"id\" = 7)");
    // The age entry lacks its value and the last one its column, so name alone is left. With
    // nothing to join, neither OR nor parentheses appear.
    FilterState incomplete{QStringLiteral("name"), FilterOperator::equals, QStringLiteral("ann")};
    incomplete.join = FilterJoin::any;
    incomplete.more = {condition("age", FilterOperator::equals, ""),
                       condition("", FilterOperator::isNull, "")};
    QTest::newRow("incomplete ones take no part: one reads as it always has")
        << incomplete << QStringLiteral("\"name\" = 'ann'");
    // The first condition has no column, yet the two in more are complete and still count.
    FilterState laterOnly{QString(), FilterOperator::equals, QString()};
    laterOnly.more = {condition("age", FilterOperator::isNotNull, ""),
                      condition("name", FilterOperator::equals, "O'Brien")};
    QTest::newRow("a first condition left empty")
        << laterOnly << QStringLiteral("(\"age\" IS NOT NULL) AND (\"name\" = 'O''Brien')");
    FilterState none{QString(), FilterOperator::equals, QString()};
    none.more = {condition("age", FilterOperator::like, "")};
    QTest::newRow("nothing complete") << none << QString();
}

void TestPageQuery::severalConditions()
{
    QFETCH(FilterState, filter);
    QFETCH(QString, condition);
    QCOMPARE(Tabulon::whereClause(DefaultDriver(), filter).value_or(QString()), condition);
    // Pages, counts and exports all read the one clause.
    const QString where = condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
    // The condition is expected behind the table name unchanged, and an empty one must leave no
    // WHERE behind.
    QCOMPARE(Tabulon::rowCountSQL(DefaultDriver(), people, filter),
             QStringLiteral("SELECT COUNT(*) AS count FROM \"main\".\"people\"") + where);
    QCOMPARE(Tabulon::tableSQL(DefaultDriver(), people, std::nullopt, filter),
             QStringLiteral("SELECT * FROM \"main\".\"people\"") + where);
}

void TestPageQuery::pageSQL_data()
{
    QTest::addColumn<qint64>("page");
    QTest::addColumn<std::optional<SortState>>("sort");
    QTest::addColumn<std::optional<FilterState>>("filter");
    QTest::addColumn<QString>("sql");
    // The empty optionals carry their full type because the test column is declared with it; a
    // bare std::nullopt is of another type and would not fit.
    QTest::newRow("first page") << qint64(0) << std::optional<SortState>() << std::optional<FilterState>()
                                << "SELECT * FROM \"main\".\"people\" LIMIT 200 OFFSET 0";
    // Pages count from 0 and the offset is page times size, so page 2 skips 2 × 200 = 400 rows.
    QTest::newRow("sorted third page")
        << qint64(2) << std::optional(SortState{QStringLiteral("id"), SortDirection::descending})
        << std::optional<FilterState>()
        << "SELECT * FROM \"main\".\"people\" ORDER BY \"id\" DESC LIMIT 200 OFFSET 400";
    // Taken as it stands, -3 would give an offset of -600.
    QTest::newRow("negative page counts as 0")
        << qint64(-3) << std::optional<SortState>() << std::optional<FilterState>()
        << "SELECT * FROM \"main\".\"people\" LIMIT 200 OFFSET 0";
    QTest::newRow("filtered and sorted")
        << qint64(1) << std::optional(SortState{QStringLiteral("name"), SortDirection::ascending})
        << std::optional(FilterState{QStringLiteral("name"), FilterOperator::like, QStringLiteral("A%")})
        << "SELECT * FROM \"main\".\"people\" WHERE \"name\" LIKE 'A%' ORDER BY \"name\" ASC LIMIT 200 "
           "OFFSET 200";
    QTest::newRow("incomplete filter is no filter")
        << qint64(0) << std::optional<SortState>()
        << std::optional(FilterState{QStringLiteral("name"), FilterOperator::equals, QString()})
        << "SELECT * FROM \"main\".\"people\" LIMIT 200 OFFSET 0";
}

void TestPageQuery::pageSQL()
{
    QFETCH(qint64, page);
    QFETCH(std::optional<SortState>, sort);
    QFETCH(std::optional<FilterState>, filter);
    QFETCH(QString, sql);
    QCOMPARE(Tabulon::pageSQL(DefaultDriver(), people, 200, page, sort, filter), sql);
}

// Each name holds a back-quote, so schema, table, filter column and sort column must each go
// through quoteIdentifier for the text to match.
void TestPageQuery::dialectQuotingAndLiterals()
{
    const TableRef odd{QStringLiteral("sh`op"), QStringLiteral("or`ders")};
    const FilterState filter{QStringLiteral("pa`th"), FilterOperator::equals, QStringLiteral("C:\\temp's")};
    // Page 1 of 50 rows starts at offset 50. The four backslashes in the source are two in the
    // SQL, for the one in the value.
    QCOMPARE(Tabulon::pageSQL(BackQuoteDriver(), odd, 50, 1,
                              SortState{QStringLiteral("i`d"), SortDirection::ascending}, filter),
             QStringLiteral(
                 "SELECT * FROM `sh``op`.`or``ders` WHERE `pa``th` = 'C:\\\\temp''s' ORDER BY `i``d` ASC "
                 "LIMIT 50 OFFSET 50"));
}

void TestPageQuery::rowCountSQL()
{
    QCOMPARE(Tabulon::rowCountSQL(DefaultDriver(), people, std::nullopt),
             QStringLiteral("SELECT COUNT(*) AS count FROM \"main\".\"people\""));
    QCOMPARE(Tabulon::rowCountSQL(DefaultDriver(), people,
                                  FilterState{QStringLiteral("name"), FilterOperator::isNotNull, QString()}),
             QStringLiteral("SELECT COUNT(*) AS count FROM \"main\".\"people\" WHERE \"name\" IS NOT NULL"));
}

// The kind of the value decides: integers pass through, reals lose their fraction, text is parsed
// as a whole number, and blobs, NULL and unknown values count as 0.
void TestPageQuery::readRowCount_data()
{
    QTest::addColumn<DBValue>("value");
    QTest::addColumn<qint64>("count");
    QTest::newRow("integer") << DBValue::integer(450) << qint64(450);
    QTest::newRow("double cut toward zero") << DBValue::real(41.9) << qint64(41);
    // Cutting gives -2 where rounding down would give -3.
    QTest::newRow("negative double") << DBValue::real(-2.7) << qint64(-2);
    QTest::newRow("text 42") << DBValue::text(QStringLiteral("42")) << qint64(42);
    // As a number this is 42, but only text written as a plain integer is read.
    QTest::newRow("text 4.2e1") << DBValue::text(QStringLiteral("4.2e1")) << qint64(0);
    QTest::newRow("blob") << DBValue::blob(QByteArray("1")) << qint64(0);
    QTest::newRow("null") << DBValue::null() << qint64(0);
    QTest::newRow("unknown") << DBValue::unknown(QStringLiteral("7")) << qint64(0);
    // The largest qint64 is about 9.2e18. Converting a double beyond the range is undefined in
    // C++, so the range has to be tested before the cast.
    QTest::newRow("huge double") << DBValue::real(1e300) << qint64(0);
}

void TestPageQuery::readRowCount()
{
    QFETCH(DBValue, value);
    QFETCH(qint64, count);
    const ColumnInfo column{QStringLiteral("count"), QString(), false, true};
    const ResultSet result({column}, {ResultRow(0, {{QStringLiteral("count"), value}})});
    QCOMPARE(Tabulon::readRowCount(result), count);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPageQuery)
#include "tst_pagequery.moc"
