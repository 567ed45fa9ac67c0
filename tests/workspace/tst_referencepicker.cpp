// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "workspace/referencepicker.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// 130 customers, the last with a key past what a double holds exactly; orders refer to them.
const char* const shopSQL =
    "CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT NOT NULL, city TEXT);"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 129)"
    " INSERT INTO customer SELECT x, 'Customer ' || x, 'City' FROM c;"
    "INSERT INTO customer VALUES (9007199254740993, 'Far Away', NULL);"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customer(id), note TEXT);"
    "INSERT INTO orders VALUES (1, 1, 'first'), (2, 2, 'second');";

// Always the main schema, which is where SQLite puts tables created without a schema name.
TableInfo table(const char* name)
{
    return TableInfo{QStringLiteral("main"), QString::fromUtf8(name), TableInfo::Kind::table};
}

// Keeps the picker's order, so one comparison with a list checks which keys are offered and how
// they are sorted.
QStringList keys(const ReferencePicker& picker)
{
    QStringList texts;
    for (const ReferencePicker::Choice& choice : picker.choices())
        texts << choice.key.description();
    return texts;
}

} // namespace

class TestReferencePicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offersTheReferencedRowsPagedByKey();
    void searchesAsTypedAndDropsLateAnswers();
    void choosingStagesTheExactKey();
};

namespace {

// A window with the orders table shown and a picker on its model. The order of the members
// matters: they are destroyed in reverse, so the picker goes before the model it refers to, and
// the folder goes after both.
struct Shop {
    QTemporaryDir dir;
    ModelFixture f;
    ReferencePicker picker{*f.model};

    Shop()
    {
        awaitTask(f->openSQLite(makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL)));
        awaitTask(f->select(table("orders")));
        // The table's references arrive with its structure, read after the first page.
        QTRY_VERIFY_WITH_TIMEOUT(picker.offersFor(QStringLiteral("customer_id")), 30000);
    }
};

} // namespace

void TestReferencePicker::offersTheReferencedRowsPagedByKey()
{
    Shop shop;
    ReferencePicker& picker = shop.picker;
    // note refers to no table, so it is not offered, and opening the picker on it anyway has to
    // fail rather than show an empty list.
    QVERIFY(!picker.offersFor(QStringLiteral("note")));
    QVERIFY(awaitTask(picker.open(QStringLiteral("note"))).failed());

    QVERIFY(!awaitTask(picker.open(QStringLiteral("customer_id"))).failed());
    QCOMPARE(picker.referencedTable(),
             std::optional(TableRef{QStringLiteral("main"), QStringLiteral("customer")}));
    QCOMPARE(picker.keyName(), QStringLiteral("id"));
    QCOMPARE(picker.labelName(), QStringLiteral("name")); // the first text column
    // If each load adds one page, the first page and two loads must cover 130 rows, so this test
    // needs a pageSize of at least 44 (3 * 44 = 132) and below 130, or hasMore() would be false
    // here.
    QCOMPARE(picker.choices().size(), qsizetype(ReferencePicker::pageSize));
    QCOMPARE(picker.choices().first().label, std::optional(DBValue::text("Customer 1")));
    QVERIFY(picker.hasMore());
    awaitTask(picker.loadMore());
    awaitTask(picker.loadMore());
    QCOMPARE(picker.choices().size(), qsizetype(130));
    QVERIFY(!picker.hasMore());
    // 9007199254740993 is 2^53 + 1. Passed through a double it would become 9007199254740992, and
    // this comparison would fail.
    QCOMPARE(picker.choices().last().key, DBValue::integer(9007199254740993));
    QStringList expected;
    // The keys are expected in numeric order; sorted as text, 10 would come before 2.
    for (int id = 1; id <= 129; ++id)
        expected << QString::number(id);
    expected << QStringLiteral("9007199254740993");
    QCOMPARE(keys(picker), expected);

    // Another table: nothing is offered any more.
    awaitTask(shop.f->select(table("customer")));
    QVERIFY(!picker.isOpen());
    QVERIFY(picker.choices().isEmpty());
}

void TestReferencePicker::searchesAsTypedAndDropsLateAnswers()
{
    Shop shop;
    ReferencePicker& picker = shop.picker;
    awaitTask(picker.open(QStringLiteral("customer_id")));
    // Keystrokes one after another, none awaited: the first is read, then only the last one, whose
    // answer alone is shown.
    QStringList reads;
    // Notes one entry for each signal: that a read is going on, or how many choices are shown. It
    // stays connected, so reads must be compared before the later searches add to it.
    connect(&picker, &ReferencePicker::changed, &picker, [&] {
        reads << (picker.isLoading() ? QStringLiteral("reading") : QString::number(picker.choices().size()));
    });
    auto first = picker.search(QStringLiteral("c"));
    auto second = picker.search(QStringLiteral("customer 12"));
    auto third = picker.search(QStringLiteral("far"));
    // The overtaken searches are awaited too: their tasks must finish even though their answers
    // are not shown.
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    awaitTask(std::move(third));
    QCOMPARE(keys(picker), QStringList{"9007199254740993"});
    // One "reading" for "c", one for "far", then the single row found. A count between them would
    // mean the late answer to "c" was shown, and a third "reading" that "customer 12" was read as
    // well.
    QCOMPARE(reads, (QStringList{"reading", "reading", "1"}));

    awaitTask(picker.search(QStringLiteral("customer 12")));
    // Typed in lower case, yet it finds "Customer 12" and "Customer 120" to "Customer 129": 11
    // rows, less than a page, so there is no more to load.
    QCOMPARE(keys(picker),
             (QStringList{"12", "120", "121", "122", "123", "124", "125", "126", "127", "128", "129"}));
    QVERIFY(!picker.hasMore());
    awaitTask(picker.search(QStringLiteral("7")));
    QCOMPARE(picker.choices().first().key, DBValue::integer(7));
    // An empty search lifts the filter and brings back the first page.
    awaitTask(picker.search(QString()));
    QCOMPARE(picker.choices().size(), qsizetype(ReferencePicker::pageSize));
}

void TestReferencePicker::choosingStagesTheExactKey()
{
    Shop shop;
    ReferencePicker& picker = shop.picker;
    awaitTask(picker.open(QStringLiteral("customer_id")));
    awaitTask(picker.search(QStringLiteral("far away")));
    QCOMPARE(picker.choices().size(), qsizetype(1));
    const ResultRow order = shop.f->shownResult().rows().row(0);
    // The 0 is an index into choices(), which the search has narrowed to the one far customer.
    // Choosing only stages a change; the file is written by applyPendingChanges() below.
    QVERIFY(!picker.choose(order, 0).failed());
    QCOMPARE(shop.f->stagedChanges().changes().size(), qsizetype(1));
    QCOMPARE(shop.f->stagedChanges().changes().first().values().value(QStringLiteral("customer_id")),
             DBValue::integer(9007199254740993));
    QVERIFY(!awaitTask(shop.f->applyPendingChanges()).failed());
    QCOMPARE(shop.f->shownResult().rows().row(0).value(QStringLiteral("customer_id")),
             std::optional(DBValue::integer(9007199254740993)));
}

QTEST_GUILESS_MAIN(TestReferencePicker)
#include "tst_referencepicker.moc"
