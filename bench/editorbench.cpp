/*
 * Times completion, typing and history search, and prints a median and a worst case for each
 * beside a target given as plain text that nothing is checked against. One completer over a
 * generated catalog is shared by the direct calls and by the editor, so the two sets of figures
 * differ by the editor's own share. The editor is then loaded with a large script for the typing
 * runs, and a history store is filled before its searches are timed. Results gather in one vector
 * per measure and are printed after the last run.
 */
#include "editorbench.h"

#include "core/sqlcompleter.h"
#include "persistence/sqlhistorystore.h"
#include "ui/sqleditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Tabulon;

namespace {

// Takes a copy, so sorting leaves the caller's run order alone. An even count gives the upper of
// the two middle values: of 4 runs, index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Table names share the prefix "table_" and columns "column_", so a short prefix such as "ta" or
// "co" matches the whole set, the costliest case for building a list.
SqlCatalog bigCatalog()
{
    QList<SqlCatalog::Table> tables;
    tables.reserve(10'000);
    for (int t = 0; t < 10'000; ++t) {
        SqlCatalog::Table table{
            QStringLiteral("public"), QStringLiteral("table_%1").arg(t), TableInfo::Kind::table, {}};
        for (int c = 0; c < 20; ++c)
            table.columns << QStringLiteral("column_%1").arg(c);
        tables.append(table);
    }
    return SqlCatalog({QStringLiteral("public")}, tables, QStringLiteral("public"));
}

} // namespace

void runEditorBenchmark(int runs)
{
    std::printf("\nSQL editor (median and worst of %d runs, ms)\n", runs);
    const auto completer = std::make_shared<const SqlCompleter>(DatabaseKind::postgresql, bigCatalog());

    // Completion straight from the completer, and through the editor as a keystroke shows the list.
    const QString tableText = QStringLiteral("SELECT * FROM ta");
    // The caret used below, offset 11, sits right after "t.co" (7 characters of "SELECT " and 4
    // more). The alias is declared beyond the caret, so the completer has to read the text on both
    // sides.
    const QString columnText = QStringLiteral("SELECT t.co FROM table_9999 t");
    std::vector<double> tablesMs, columnsMs, keystrokeMs, typingMs;
    SqlEditor editor;
    editor.setCompleter(completer);
    editor.resize(800, 400);
    editor.show();
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const qsizetype tableCount = completer->complete(tableText, tableText.size()).size();
        tablesMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        const qsizetype columnCount = completer->complete(columnText, 11).size();
        columnsMs.push_back(clock.nsecsElapsed() / 1e6);
        // A short list would make the timing meaningless, so it is reported, though the run still
        // counts.
        if (tableCount < 10'000 || columnCount < 20)
            std::printf("unexpected completion sizes %lld %lld\n", qlonglong(tableCount),
                        qlonglong(columnCount));

        // Put back before the clock starts, so each timed key turns the same "t" into "ta".
        editor.setText(QStringLiteral("SELECT * FROM t"));
        editor.setCaretOffset(editor.text().size());
        clock.restart();
        QTest::keyClick(&editor, Qt::Key_A); // "ta": the list of 10,000 tables opens
        keystrokeMs.push_back(clock.nsecsElapsed() / 1e6);
        // An open list would turn the next run's key into a refinement instead of an opening.
        editor.cancelList();
    }

    // A 1 MB script, a keystroke at its end (where the statement is) and in the middle.
    QString script;
    while (script.size() < 1'000'000)
        script +=
            QStringLiteral("SELECT o.id, o.total, 'text; with a semicolon' FROM orders o WHERE o.id = 42;\n");
    editor.setText(script);
    for (int run = 0; run < runs; ++run) {
        // Even runs type at the end, odd runs in the middle. The text grows by two characters a
        // run, so the end is read from the editor and not from the script.
        editor.setCaretOffset(run % 2 ? script.size() / 2 : editor.text().size());
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(&editor, QStringLiteral("ab"));
        // Two keys were typed, so the figure is the mean of the pair.
        typingMs.push_back(clock.nsecsElapsed() / 1e6 / 2);
        editor.cancelList();
    }

    // The history search over 100,000 runs.
    QTemporaryDir dir;
    SqlHistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 100'000; ++i) {
            // Entry 1099, for example, reads "SELECT c49, total FROM orders_99 WHERE id = 1099" on
            // conn4. The word "total" is in all the entries and conn3 holds a fifth of them,
            // 20,000, so the second search has many candidates.
            store.record(SqlHistoryEntry{0,
                                         QStringLiteral("SELECT c%1, total FROM orders_%2 WHERE id = %3")
                                             .arg(i % 50)
                                             .arg(i % 1000)
                                             .arg(i),
                                         QStringLiteral("conn%1").arg(i % 5), now, 3, 1, QString()});
        }
    }
    std::vector<double> searchMs, filteredMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        store.search(QStringLiteral("orders_99 c4"));
        searchMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        store.search(QStringLiteral("total"), QStringLiteral("conn3"));
        filteredMs.push_back(clock.nsecsElapsed() / 1e6);
    }

    std::printf("%-58s %8s %8s %8s\n", "measure", "median", "worst", "target");
    const auto line = [](const char* what, const std::vector<double>& values, const char* target) {
        std::printf("%-58s %8.2f %8.2f %8s\n", what, median(values), worst(values), target);
    };
    line("complete 10,000 tables (completer)", tablesMs, "30");
    line("complete 20 columns of an alias (completer)", columnsMs, "30");
    line("keystroke that opens the 10,000-table list (editor)", keystrokeMs, "30");
    line("keystroke in a 1 MB script (editor)", typingMs, "16");
    line("history search, 100,000 runs, two words", searchMs, "20");
    line("history search, 100,000 runs, one word and a connection", filteredMs, "20");
}
