/*
 * Opens an SQLite file holding values of up to 20 MB in the window's model and checks that a page
 * keeps just the start of such values, marked with the full size. The tests then follow the paths
 * that need the whole value: selecting a cell, copying, exporting and applying an edit. Reads run
 * on the session's worker, so results are awaited or polled for while the event loop turns. A
 * second SQLite connection to the same file plays the other program, changing rows behind the
 * model's back and telling what is really stored.
 */
#include "core/valuecut.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// Row 1: a text of 1 MB (half a million two-byte characters) and a blob of 20 MB, more than a selection
// reads by itself; row 2: small values; row 3: a text of 200 KB and no blob.
const char* const docsSQL =
    "CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT, data BLOB);"
    "INSERT INTO docs VALUES (1, replace(hex(zeroblob(500000)), '00', '\xc3\xa9'), randomblob(20000000));"
    "INSERT INTO docs VALUES (2, 'short', x'0102');"
    "INSERT INTO docs VALUES (3, replace(hex(zeroblob(100000)), '00', 'ab'), NULL);";

const QString body = QStringLiteral("body");
const QString data = QStringLiteral("data");

// Matches the body of row 1: hex() turns 500,000 zero bytes into 1,000,000 digits, and each pair
// '00' becomes one é, giving 500,000 characters or 1,000,000 bytes in UTF-8.
QString twoByteText()
{
    return QString(500'000, QChar(0x00E9));
}

// Matches the body of row 3: 100,000 zero bytes give 200,000 hex digits, and each pair becomes
// "ab", so 200,000 bytes in all.
QString abText()
{
    return QStringLiteral("ab").repeated(100'000);
}

// Runs SQL on the file as another program would.
void runOnFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied out first, because sqlite3_free releases the buffer it lives in.
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked last, since a failing QVERIFY2 returns from the function at once and would skip the
    // close.
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Reads through a connection of its own, so the answer doesn't depend on what the model holds. A
// missing row and a NULL both come back as an empty array.
QByteArray blobOnFile(const QString& path, qint64 id)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM docs WHERE id = ?", -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, id);
    QByteArray bytes;
    // QByteArray copies the bytes here; the pointer from sqlite3_column_blob is no longer valid
    // once the statement is finalized.
    if (sqlite3_step(statement) == SQLITE_ROW)
        bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                           sqlite3_column_bytes(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes;
}

// Finds a row by the id in column 0, so the tests don't depend on the order of the page. An
// unknown id aborts the whole program instead of failing one test.
qsizetype rowIndex(const AppModel& model, qint64 id)
{
    for (qsizetype row = 0; row < model.shownResult().rows().rowCount(); ++row) {
        if (model.shownResult().rows().value(row, 0) == DBValue::integer(id))
            return row;
    }
    qFatal("no such row");
}

ColumnInfo columnNamed(const AppModel& model, const QString& name)
{
    for (const ColumnInfo& column : model.browsedTable().columns()) {
        if (column.name == name)
            return column;
    }
    qFatal("no such column");
}

// Every job queued on the session's worker before this one has come home.
void settle(const AppModel& model)
{
    if (const std::shared_ptr<ConnectionSession> session = model.connection().session())
        awaitTask(session->schemas());
}

} // namespace

class TestWholeValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void aPageHoldsOnlyTheStartOfHugeValues();
    void theSelectionReadsAHugeValueWholeWhenAskedOrSmallEnough();
    void copiesAndExportsReadHugeValuesWhole();
    void aValueChangedSinceThePageIsNeverTakenForIt();
    void anEditOfACutValueAppliesOnlyWhileItIsUnchanged();

private:
    QCoro::Task<> open(ModelFixture& f);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Qt Test calls this before each test function, so changes one test makes to the file never reach
// the next.
void TestWholeValues::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("docs.sqlite"), docsSQL);
}

// A coroutine that keeps a reference to the fixture across its suspensions, so the fixture must
// outlive the task; the callers await it on the spot.
QCoro::Task<> TestWholeValues::open(ModelFixture& f)
{
    co_await f->openSQLite(m_path);
    co_await f->select(TableInfo{QStringLiteral("main"), QStringLiteral("docs"), TableInfo::Kind::table});
}

void TestWholeValues::aPageHoldsOnlyTheStartOfHugeValues()
{
    ModelFixture f;
    awaitTask(open(f));
    const ResultSet& page = f->shownResult().rows();
    QCOMPARE(page.rowCount(), 3);
    const qsizetype first = rowIndex(*f.model, 1), second = rowIndex(*f.model, 2),
                    third = rowIndex(*f.model, 3);
    // Cut sizes count bytes, not characters: 500,000 characters of two bytes each make 1,000,000.
    QCOMPARE(page.cutSize(first, 1), std::optional<qint64>(1'000'000));
    QCOMPARE(page.cutSize(first, 2), std::optional<qint64>(20'000'000));
    QCOMPARE(page.cutSize(third, 1), std::optional<qint64>(200'000));
    // A NULL and the small values have no cut size at all, which is how a reader tells a complete
    // value from a start.
    QVERIFY(!page.cutSize(third, 2) && !page.cutSize(second, 1) && !page.cutSize(second, 2));
    // For a text the start is prefixLength characters long; for a blob the same constant counts
    // bytes.
    QCOMPARE(page.value(first, 1), std::optional(DBValue::text(twoByteText().left(ValueCut::prefixLength))));
    QCOMPARE(page.value(second, 2), std::optional(DBValue::blob(QByteArray("\x01\x02", 2))));
    const std::optional<CellPreview> preview = page.preview(first, 2, 64);
    QVERIFY(preview && preview->isBlob() && !preview->complete);
    // The preview reports the size of the stored value, not of the start it was made from.
    QCOMPARE(preview->byteSize, 20'000'000);
    // 21 MB of values, held as their starts.
    QVERIFY2(page.rowStorageBytes() < 300'000, QByteArray::number(qulonglong(page.rowStorageBytes())));
}

void TestWholeValues::theSelectionReadsAHugeValueWholeWhenAskedOrSmallEnough()
{
    ModelFixture f;
    awaitTask(open(f));
    const ResultRow first = f->shownResult().rows().row(rowIndex(*f.model, 1));
    const ResultRow third = f->shownResult().rows().row(rowIndex(*f.model, 3));

    // 1 MB: read whole as soon as it is selected.
    f->selectCell(first, columnNamed(*f.model, body));
    // Still cut right after the selection, because the read has only been queued; the cut size
    // goes away when the whole value arrives.
    QCOMPARE(f->cellSelection().selectedCell()->cutSize, std::optional<qint64>(1'000'000));
    QTRY_VERIFY_WITH_TIMEOUT(!f->cellSelection().selectedCell()->cutSize, 30'000);
    QCOMPARE(f->cellSelection().selectedCell()->value, DBValue::text(twoByteText()));

    // 20 MB: its start stays until the whole of it is asked for.
    f->selectCell(first, columnNamed(*f.model, data));
    // Waiting for the worker and then handling pending events gives an unasked read the time to
    // show itself before the check that none happened.
    settle(*f.model);
    QCoreApplication::processEvents();
    QCOMPARE(f->cellSelection().selectedCell()->cutSize, std::optional<qint64>(20'000'000));
    QCOMPARE(f->cellSelection().selectedCell()->value.blobValue().size(), ValueCut::prefixLength);
    const std::optional<DBValue> whole = awaitTask(f->cellSelection().wholeSelectedValue());
    QVERIFY(whole);
    // The blob is random, so the only thing to compare it with is what the file holds.
    QCOMPARE(whole->blobValue(), blobOnFile(m_path, 1));

    // A cell chosen before the first one's value came home: the later one is what shows.
    f->selectCell(first, columnNamed(*f.model, body));
    f->selectCell(third, columnNamed(*f.model, body));
    QTRY_VERIFY_WITH_TIMEOUT(!f->cellSelection().selectedCell()->cutSize, 30'000);
    // The first cell's value may still be on its way when the third one shows; this gives it the
    // chance to overwrite the selection wrongly.
    settle(*f.model);
    QCoreApplication::processEvents();
    QCOMPARE(f->cellSelection().selectedCell()->value, DBValue::text(abText()));
    QVERIFY(!f->errorMessage());
}

void TestWholeValues::copiesAndExportsReadHugeValuesWhole()
{
    ModelFixture f;
    awaitTask(open(f));
    const qsizetype first = rowIndex(*f.model, 1), third = rowIndex(*f.model, 3);
    // The rows are asked for in the reverse of their ids, and the result follows the order of the
    // request: row 0 is id 3, row 1 is id 1.
    const std::optional<ResultSet> whole =
        awaitTask(f->cellSelection().wholeRows(f->shownResult().rows(), {third, first}));
    QVERIFY(whole);
    QCOMPARE(whole->rowCount(), 2);
    QCOMPARE(whole->value(0, 1), std::optional(DBValue::text(abText())));
    QCOMPARE(whole->value(0, 2), std::optional(DBValue::null()));
    QCOMPARE(whole->value(1, 1), std::optional(DBValue::text(twoByteText())));
    QCOMPARE(whole->value(1, 2), std::optional(DBValue::blob(blobOnFile(m_path, 1))));
    QVERIFY(!whole->hasCutValues());
    // Only the columns asked for are read: the others keep their starts, still marked as starts.
    const std::optional<ResultSet> some =
        awaitTask(f->cellSelection().wholeRows(f->shownResult().rows(), {first}, QList<qsizetype>{1}));
    QVERIFY(some);
    QCOMPARE(some->value(0, 1), std::optional(DBValue::text(twoByteText())));
    QCOMPARE(some->cutSize(0, 2), std::optional<qint64>(20'000'000));

    // Emptied first, so that text left by something else can't satisfy the check below.
    QGuiApplication::clipboard()->clear();
    f->cellSelection().copyRow(f->shownResult().rows().row(third));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(),
                              QStringLiteral("3\t") + abText() + "\tNULL", 30'000);

    const QString path = m_dir->filePath(QStringLiteral("range.csv"));
    // Row and column indexes, not ids: columns 0 and 1 are id and body, so the line expected in
    // the file starts with "3," and goes on with the text.
    awaitTask(f->transferActions().exportRange({third}, {0, 1}, path, ExportOptions{}));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("3,") + abText()));
}

void TestWholeValues::aValueChangedSinceThePageIsNeverTakenForIt()
{
    ModelFixture f;
    awaitTask(open(f));
    const qsizetype third = rowIndex(*f.model, 3);
    // A copy, so each call below is judged against the page as it was read before the file
    // changed.
    const ResultSet page = f->shownResult().rows();

    // One more character in front changes both the size, from 200,000 to 200,001 bytes, and the
    // start.
    runOnFile(m_path, "UPDATE docs SET body = 'x' || body WHERE id = 3");
    QVERIFY(!awaitTask(f->cellSelection().wholeRows(page, {third})));
    QVERIFY(f->errorMessage() &&
            f->errorMessage()->contains(QStringLiteral("changed since the page was read")));

    runOnFile(m_path, "DELETE FROM docs WHERE id = 3");
    // A row that can't be read whole gives no result set at all, rather than one with the old
    // start in it.
    QVERIFY(!awaitTask(f->cellSelection().wholeRows(page, {third})));
    QVERIFY(f->errorMessage() && f->errorMessage()->contains(QStringLiteral("no longer in the table")));

    // Rows holding no cut value are copied as the page holds them, without a read.
    const std::optional<ResultSet> small =
        awaitTask(f->cellSelection().wholeRows(page, {rowIndex(*f.model, 2)}));
    QVERIFY(small);
    QCOMPARE(small->value(0, 1), std::optional(DBValue::text(QStringLiteral("short"))));
}

void TestWholeValues::anEditOfACutValueAppliesOnlyWhileItIsUnchanged()
{
    ModelFixture f;
    awaitTask(open(f));
    // The start of the value typed back is just the text typed, not the value the cell holds.
    const QString start = f->shownResult().rows().value(rowIndex(*f.model, 3), 1)->textValue();
    f->stageEdit(f->shownResult().rows().row(rowIndex(*f.model, 3)), columnNamed(*f.model, body), start);
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QCOMPARE(f->stagedChanges().changes().first().values().value(body), DBValue::text(start));
    // The staged change remembers the full size of the value it was made against, since the start
    // alone doesn't identify that value.
    QCOMPARE(f->stagedChanges().changes().first().readCutSizes().value(body), 200'000);
    QVERIFY(!awaitTask(f->applyPendingChanges()).failed());
    QCOMPARE(f->shownResult().rows().value(rowIndex(*f.model, 3), 1), std::optional(DBValue::text(start)));

    // Someone else writes other bytes of the same size: the edit made against the old ones is refused.
    f->stageValue(f->shownResult().rows().row(rowIndex(*f.model, 1)), columnNamed(*f.model, data),
                  DBValue::blob(QByteArray("mine")));
    // Both blobs are 20,000,000 bytes long, so comparing sizes would let the edit through; the
    // refusal has to come from the content.
    runOnFile(m_path, "UPDATE docs SET data = randomblob(20000000) WHERE id = 1");
    const QByteArray theirs = blobOnFile(m_path, 1);
    const Outcome refusal = awaitTask(f->applyPendingChanges());
    QVERIFY(refusal.failed());
    QVERIFY(refusal.message.contains(QStringLiteral("changed since it was read")));
    QCOMPARE(blobOnFile(m_path, 1), theirs);
    // A refused edit stays staged, so the user's input isn't lost.
    QCOMPARE(f->stagedChanges().changes().size(), 1);
}

// The clipboard needs a QGuiApplication, so the GUI-less main won't do here.
QTEST_MAIN(TestWholeValues)
#include "tst_wholevalues.moc"
