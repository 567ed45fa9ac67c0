// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "workspace/rowform.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// Bo lacks a note and Cy a score, so NULL occurs in a text and in a number column. The body of the
// note is 100005 characters long: hex() turns 50000 zero bytes into 100000 digits, each "00"
// becomes "xy", and "start" adds 5.
const char* const peopleSQL =
    "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT, score REAL, "
    "doubled INTEGER GENERATED ALWAYS AS (id * 2));"
    "INSERT INTO people (id, name, note, score) VALUES (1, 'Ann', 'first', 1.5), (2, 'Bo', NULL, 2), "
    "(3, 'Cy', 'third', NULL);"
    // A value past what a page reads whole: the page holds its start.
    "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
    "INSERT INTO notes VALUES (1, 'start' || replace(hex(zeroblob(50000)), '00', 'xy'));";

TableInfo table(const char* name)
{
    return TableInfo{QStringLiteral("main"), QString::fromUtf8(name), TableInfo::Kind::table};
}

// What the form's edits left staged, without the changes' random ids.
QList<std::pair<ValueMap, ValueMap>> staged(const AppModel& model)
{
    // A list keeps the order of staging, so two models compare equal only if their changes also
    // come in the same order.
    QList<std::pair<ValueMap, ValueMap>> changes;
    for (const PendingChange& change : model.stagedChanges().changes())
        changes << std::pair(change.originalKey(), change.values());
    return changes;
}

} // namespace

class TestRowForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void showsOneRowAndMovesThroughThePage();
    void editsStageWhatTheGridStages();
    void refusedEditsSayWhy();
    void aCutValueIsReadWholeBeforeItIsEdited();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Runs before each test, so edits applied by one test do not reach the next. The models are local
// to the tests and are gone by the time the assignment removes the previous folder.
void TestRowForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("people.sqlite"), peopleSQL);
}

void TestRowForm::showsOneRowAndMovesThroughThePage()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("people")));
    RowForm form(*f.model);
    // Rows count from 0 here and from 1 in the title, so row 1 is "Row 2 of 3", which is Bo.
    form.showRow(1);
    QCOMPARE(form.title(), QStringLiteral("Row 2 of 3"));
    const QList<RowForm::Field> fields = form.fields();
    QStringList names, types, values;
    for (const RowForm::Field& field : fields) {
        names << field.column.name;
        types << field.column.type;
        // NULL gets a marker of its own, so that it cannot be taken for an empty text in the
        // comparison.
        values << (field.value.isNull() ? QStringLiteral("<NULL>") : field.value.description());
        QVERIFY(!field.staged);
    }
    QCOMPARE(names, (QStringList{"id", "name", "note", "score", "doubled"}));
    QCOMPARE(types, (QStringList{"INTEGER", "TEXT", "TEXT", "REAL", "INTEGER"}));
    // The score was inserted as 2, but the REAL column stores it as a real number, hence "2.0".
    // The generated column is shown like the others: 2 * 2 = 4.
    QCOMPARE(values, (QStringList{"2", "Bo", "<NULL>", "2.0", "4"}));
    QVERIFY(fields.at(0).column.isPrimaryKey);

    QVERIFY(form.canGoPrevious() && form.canGoNext());
    // Created after showRow(1), so that it counts only the moves below. The second next() finds no
    // further row and must not signal, which keeps the count at 1.
    QSignalSpy changed(&form, &RowForm::changed);
    form.next();
    QCOMPARE(form.row(), 2);
    QVERIFY(!form.canGoNext());
    form.next(); // stays on the last row
    QCOMPARE(form.row(), 2);
    QCOMPARE(changed.size(), 1);
    // A row before the first is drawn back to 0 instead of being refused.
    form.showRow(-5);
    QCOMPARE(form.row(), 0);
    QVERIFY(!form.canGoPrevious());
    QVERIFY(!form.readOnlyReason());

    // Another table: the form shows its rows from where it was, within the page.
    awaitTask(f->select(table("notes")));
    QCOMPARE(form.row(), 0);
    QCOMPARE(form.fields().first().column.name, QStringLiteral("id"));
}

// Makes the same three edits through the form and through the model calls a grid would use, and
// expects identical staged changes. Both models read the file before anything is applied, so they
// start from the same row.
void TestRowForm::editsStageWhatTheGridStages()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("people")));
    RowForm form(*f.model);
    form.showRow(0);
    QVERIFY(!form.edit(QStringLiteral("name"), QStringLiteral("Anna")).failed());
    QVERIFY(!form.edit(QStringLiteral("score"), QStringLiteral("7.25")).failed());
    QVERIFY(!form.setNull(QStringLiteral("note")).failed());

    // The same edits made in the grid's way, on a second window over the same file.
    ModelFixture grid;
    awaitTask(grid->openSQLite(m_path));
    awaitTask(grid->select(table("people")));
    const ResultRow row = grid->shownResult().rows().row(0);
    // Finds a column of the browsed table by name; a name that is not there gives an empty
    // ColumnInfo.
    const auto column = [&](const char* name) {
        for (const ColumnInfo& c : grid->browsedTable().columns()) {
            if (c.name == QLatin1String(name))
                return c;
        }
        return ColumnInfo{};
    };
    QVERIFY(!grid->stageEdit(row, column("name"), QStringLiteral("Anna")).failed());
    QVERIFY(!grid->stageEdit(row, column("score"), QStringLiteral("7.25")).failed());
    // NULL goes in as a value, not through stageEdit(), which takes typed text.
    QVERIFY(!grid->stageValue(row, column("note"), DBValue::null()).failed());
    QCOMPARE(staged(*f.model), staged(*grid.model));
    // staged() leaves out the values the row had when it was read, so they are compared
    // separately.
    QCOMPARE(f->stagedChanges().changes().first().readValues(),
             grid->stagedChanges().changes().first().readValues());

    // The form shows the staged values, marked.
    const QList<RowForm::Field> fields = form.fields();
    // Fields follow the table's columns: 1 is name, 2 is note, 3 is score. The typed "7.25" has
    // become a real number, as the column's type asks.
    QCOMPARE(fields.at(1).value, DBValue::text("Anna"));
    QVERIFY(fields.at(1).staged);
    QCOMPARE(fields.at(3).value, DBValue::real(7.25));
    QVERIFY(fields.at(2).value.isNull() && fields.at(2).staged);
    QVERIFY(!fields.at(0).staged);

    // Applied, the row holds them.
    QVERIFY(!awaitTask(f->applyPendingChanges()).failed());
    QCOMPARE(f->shownResult().rows().row(0).value(QStringLiteral("name")),
             std::optional(DBValue::text("Anna")));
    QCOMPARE(f->shownResult().rows().row(0).value(QStringLiteral("score")),
             std::optional(DBValue::real(7.25)));
}

void TestRowForm::refusedEditsSayWhy()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("people")));
    RowForm form(*f.model);
    form.showRow(2);
    // Three refusals for three reasons. None of them may leave a change behind, which the empty
    // list below checks.
    QVERIFY(form.setNull(QStringLiteral("name")).failed());                      // NOT NULL
    QVERIFY(form.edit(QStringLiteral("doubled"), QStringLiteral("9")).failed()); // generated
    QVERIFY(form.edit(QStringLiteral("id"), QStringLiteral("x")).failed());      // not an integer
    QVERIFY(f->stagedChanges().changes().isEmpty());

    // The deletion is staged on the model, not through the form. The form shows the same row and
    // has to notice without another showRow().
    QVERIFY(!f->stageDelete(f->shownResult().rows().row(2)).failed());
    QVERIFY(form.isDeleted());
    QCOMPARE(form.readOnlyReason(), std::optional(QStringLiteral("The row is staged for deletion.")));
}

void TestRowForm::aCutValueIsReadWholeBeforeItIsEdited()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("notes")));
    RowForm form(*f.model);
    form.showRow(0);
    // A copy of the field as it is now, so it must be fetched again after readWholeValues().
    RowForm::Field body = form.fields().at(1);
    // cutSize is set only while the field holds just the start of its value. It gives the full
    // length, 100005, while the text at hand ends after 16 * 1024 = 16384 characters.
    QVERIFY(body.cutSize);
    QCOMPARE(*body.cutSize, qint64(5 + 100000));
    QCOMPARE(body.value.textValue().size(), qsizetype(16 * 1024));

    awaitTask(form.readWholeValues());
    body = form.fields().at(1);
    QVERIFY(!body.cutSize);
    QCOMPARE(body.value.textValue().size(), qsizetype(5 + 100000));
    QVERIFY(body.value.textValue().startsWith(QStringLiteral("startxyxy")));

    // The edit builds on the whole text. Built on the cut one, it would write 16385 characters
    // over 100005.
    const QString edited = body.value.textValue() + QStringLiteral("!");
    QVERIFY(!form.edit(QStringLiteral("body"), edited).failed());
    QVERIFY(!awaitTask(f->applyPendingChanges()).failed());
    form.showRow(0);
    // The comparison needs the full text, so the value is read whole once more after the change
    // was applied.
    awaitTask(form.readWholeValues());
    QCOMPARE(form.fields().at(1).value, DBValue::text(edited));
}

// Needs no display, but provides the application object and event dispatching that awaited tasks
// and signals rely on. The moc include below is needed because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_GUILESS_MAIN(TestRowForm)
#include "tst_rowform.moc"
