/*
 * Times the SQL editor under load: typing in a whole window on scripts from 10 KB to 100 MB,
 * completion asked of the completer and through a bare editor, and searches in a history of
 * 100,000 entries. The window part runs first, with its databases and scripts in a temporary
 * directory; the bare-editor stages follow, sharing one editor and one completer. Each stage sets
 * the text it measures and cancels the completion list between timings, so their order matters.
 * Times are gathered in milliseconds per measure and printed as median and worst beside a target,
 * which is shown and not enforced.
 */
#include "editorbench.h"

#include "benchmodel.h"
#include "core/sqlcompleter.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "persistence/querytabstore.h"
#include "persistence/sqlhistorystore.h"
#include "ui/mainwindow.h"
#include "ui/sqleditor.h"
#include "ui/sqlfilemenu.h"

#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Tabulon;

namespace {

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 10 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

// An empty list gives 0, as there would be no largest element to read.
double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Tables table_0 to table_9999, each with column_0 to column_19, all in the default schema. The
// queries below rely on these names, table_9999 being the last one.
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

// A script of about `bytes` bytes of statements such as people keep: SELECTs with joins and strings
// holding ";", comments, a few INSERTs.
QByteArray scriptOfSize(qsizetype bytes)
{
    // The last statement holds letters of more than one byte in UTF-8, so byte and character
    // positions drift apart as the script grows.
    const QByteArray block =
        "-- daily figures; kept for the report\n"
        "SELECT o.id, o.total, c.name, 'text; with a semicolon' AS note\n"
        "FROM orders o JOIN customers c ON c.id = o.customer_id\n"
        "WHERE o.total > 100 AND c.name LIKE 'A%' ORDER BY o.total DESC;\n"
        "INSERT INTO audit (at, what) VALUES (CURRENT_TIMESTAMP, 'caf\xc3\xa9 \xe2\x82\xac');\n";
    QByteArray script;
    script.reserve(bytes + block.size());
    // Whole blocks only, so no statement is cut off: the result may fall short of `bytes` by less
    // than a block and is empty when not even one fits.
    while (script.size() + block.size() <= bytes)
        script += block;
    return script;
}

// Keystrokes typed at the end of scripts of growing size in a whole window (menus, tabs, the store of
// the tabs' texts, a SQLite connection), each timed from the key press to the end of the events it
// causes (the repaint included); and the time to open the script from a file.
void runWindowTypingBenchmark(int runs)
{
    std::printf("\nTyping in the SQL editor of a whole window (median and worst of %d keystrokes, ms)\n",
                runs * 4);
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("typing.sqlite"));
    {
        // Creates the tables the script's statements name, and closes the file before the window
        // opens it.
        sqlite3* db = nullptr;
        sqlite3_open(database.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total REAL);"
                     "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);"
                     "CREATE TABLE audit (at TEXT, what TEXT);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Supplies the in-memory preferences and window state; the window is given its own
    // collaborators and the typing goes through its own model.
    Bench::BenchWindow base(200);
    AppModel::Collaborators collaborators;
    collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
    collaborators.preferences = base.preferences;
    collaborators.windowState = base.windowState;
    collaborators.profileStore = std::make_shared<InMemoryConnectionProfileStore>();
    collaborators.passwordStore = std::make_shared<InMemoryPasswordStore>();
    collaborators.queryTabStore =
        std::make_shared<QueryTabStore>(dir.filePath(QStringLiteral("tabs.sqlite")));
    MainWindow window(std::move(collaborators));
    window.resize(1400, 900);
    // The window is laid out and painted as if visible but never appears on screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    AppModel& model = *window.model();
    Bench::run(model.openSQLite(database));
    model.showSQLWorkspace();
    auto* editor = window.findChild<SqlEditor*>(QStringLiteral("sqlEditor"));
    if (!editor) {
        std::printf("no SQL editor in the window\n");
        return;
    }
    // The connection is open, but the editor's completer may still lack its catalog. Keystrokes
    // timed before that would leave out the completion work. The pointer is tested first because
    // there may be no completer yet.
    Bench::spinUntil([&] { return editor->completer() && !editor->completer()->catalog().isEmpty(); });

    std::printf("%-44s %10s %10s %10s %12s\n", "script", "open", "median", "worst", "target");
    const QList<std::pair<const char*, qsizetype>> sizes{{"10 KB", 10 * 1024},
                                                         {"1 MB", 1 << 20},
                                                         {"5 MB", 5 << 20},
                                                         {"50 MB", 50 << 20},
                                                         {"100 MB", 100 << 20}};
    int file = 0;
    for (const auto& [name, bytes] : sizes) {
        const QString path = dir.filePath(QStringLiteral("script%1.sql").arg(++file));
        {
            // The inner scope closes the file, which writes out the last buffered bytes before the
            // window reads it.
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(scriptOfSize(bytes));
        }
        // With more than one tab open the current one is closed, and the tab then in front is
        // emptied, all before the clock starts, so clearing away the former script isn't part of
        // the next opening.
        if (model.queryTabs().count() > 1)
            model.closeQueryTab(model.queryTabs().current());
        model.queryTabs().setText(QString());
        QElapsedTimer clock;
        clock.start();
        const bool opened = window.sqlFileMenu()->openFile(path);
        // One turn of the event loop belongs to the opening time, so work the opening posted, such
        // as painting, is included.
        QCoreApplication::processEvents();
        const double openMs = clock.nsecsElapsed() / 1e6;
        if (!opened) {
            std::printf("%-44s %10s\n", name, "refused");
            continue;
        }
        editor->setFocus();
        // Moving the caret to the end, and the events that follow, happen before the first
        // keystroke is timed.
        editor->setCaretOffset(model.queryTabs().textSize());
        QCoreApplication::processEvents();
        std::vector<double> keystrokes;
        const QString typed = QStringLiteral(" WHERE o.");
        for (int run = 0; run < runs * 4; ++run) {
            // The nine characters are typed over and over: with 5 runs the 20 keystrokes are the
            // text twice and then its first two characters. The script keeps growing, so each
            // keystroke is at its end.
            const QChar c = typed.at(run % typed.size());
            clock.restart();
            QTest::keyClick(editor, c.toLatin1());
            QCoreApplication::processEvents();
            keystrokes.push_back(clock.nsecsElapsed() / 1e6);
        }
        editor->cancelList();
        // The tab kept every keystroke, exactly.
        if (model.queryTabs().textSize() != editor->text().size())
            std::printf("the tab's text and the editor's differ\n");
        // The target is filled in only from 50 MB up; the smaller sizes leave the column blank.
        std::printf(
            "%-44s %10.1f %10.2f %10.2f %12s\n",
            QStringLiteral("keystroke at the end of %1").arg(QString::fromLatin1(name)).toUtf8().constData(),
            openMs, median(keystrokes), worst(keystrokes), bytes >= (50 << 20) ? "4" : "");
    }
}

} // namespace

void runEditorBenchmark(int runs)
{
    runWindowTypingBenchmark(runs);

    std::printf("\nSQL editor (median and worst of %d runs, ms)\n", runs);
    const auto completer = std::make_shared<const SqlCompleter>(DatabaseKind::postgresql, bigCatalog());

    // Completion straight from the completer, and through the editor as a keystroke shows the list.
    const QString tableText = QStringLiteral("SELECT * FROM ta");
    // The completion below asks at offset 11, right behind "SELECT t.co". The alias is declared
    // after the caret, so the completer has to look ahead to know whose columns to offer.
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
        // Guards the timings: a completion that found less than the 10,000 tables or the 20
        // columns would look fast for having done too little.
        if (tableCount < 10'000 || columnCount < 20)
            std::printf("unexpected completion sizes %lld %lld\n", qlonglong(tableCount),
                        qlonglong(columnCount));

        // The text is put back and the caret placed outside the clock, so each run times one key
        // from the same state.
        editor.setText(QStringLiteral("SELECT * FROM t"));
        editor.setCaretOffset(editor.text().size());
        clock.restart();
        QTest::keyClick(&editor, Qt::Key_A); // "ta": the list of 10,000 tables opens
        keystrokeMs.push_back(clock.nsecsElapsed() / 1e6);
        // Closes the list, so the next run opens it again instead of narrowing one already open.
        editor.cancelList();
    }

    // A 1 MB script, a keystroke at its end (where the statement is) and in the middle.
    QString script;
    while (script.size() < 1'000'000)
        script +=
            QStringLiteral("SELECT o.id, o.total, 'text; with a semicolon' FROM orders o WHERE o.id = 42;\n");
    editor.setText(script);
    for (int run = 0; run < runs; ++run) {
        // Even runs type at the end, odd ones in the middle, and both go into the same measure.
        // The end is asked of the editor because the text grows by two characters a run.
        editor.setCaretOffset(run % 2 ? script.size() / 2 : editor.text().size());
        QElapsedTimer clock;
        clock.start();
        QTest::keyClicks(&editor, QStringLiteral("ab"));
        // Two keys are typed per run, so the time is halved: 7 ms for the pair records 3.5. The
        // worst figure is thus the worst pair's average.
        typingMs.push_back(clock.nsecsElapsed() / 1e6 / 2);
        editor.cancelList();
    }

    // A request in a script of 2,000 statements with CTEs and sub-queries: through the editor, which
    // reads the statement under the caret, and from the completer given the whole script.
    QString longScript;
    for (int i = 0; i < 2000; ++i)
        longScript +=
            QStringLiteral("WITH s%1 AS (SELECT t.column_1, count(*) AS n FROM table_%1 t GROUP BY 1) "
                           "SELECT s.column_1, s.n, (SELECT max(column_2) FROM table_2 x WHERE "
                           "x.column_1 = s.column_1) AS m FROM s%1 s WHERE s.n > 1 ORDER BY m;\n")
                .arg(i);
    const QString last =
        QStringLiteral("WITH s AS (SELECT t.column_1, count(*) AS n FROM table_7 t GROUP BY 1) "
                       "SELECT s. FROM s");
    // The first "s." is the one behind the final SELECT, and adding 2 puts the caret just after
    // its dot.
    const qsizetype caret = last.indexOf(QStringLiteral("s.")) + 2;
    std::vector<double> scopedMs, wholeMs, scopedKeyMs;
    editor.setText(longScript + last);
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const qsizetype found = completer->complete(last, caret).size();
        scopedMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // The same request with the caret moved along by the length of the statements before it,
        // so the difference to the time above is the cost of the rest of the script.
        completer->complete(longScript + last, longScript.size() + caret);
        wholeMs.push_back(clock.nsecsElapsed() / 1e6);
        // The CTE offers exactly two columns, column_1 and n; another number means its select list
        // wasn't read as expected.
        if (found != 2)
            std::printf("unexpected CTE completion size %lld\n", qlonglong(found));
        editor.setCaretOffset(longScript.size() + caret);
        clock.restart();
        editor.showCompletions();
        scopedKeyMs.push_back(clock.nsecsElapsed() / 1e6);
        editor.cancelList();
    }

    // The history search over 100,000 runs.
    QTemporaryDir dir;
    SqlHistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    {
        // All entries share one time, taken once, so filling the store doesn't spread them over
        // the clock.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 100'000; ++i) {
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
        // Entry 99 reads "SELECT c49, total FROM orders_99 WHERE id = 99" and so contains both
        // words, though "c4" only as the start of a longer one.
        store.search(QStringLiteral("orders_99 c4"));
        searchMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // Every entry contains "total", so the connection does the narrowing: conn3 holds one in
        // five, 20,000 of the 100,000.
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
    line("CTE columns, statement under the caret (completer)", scopedMs, "1");
    line("CTE columns, 2,000-statement script (editor request)", scopedKeyMs, "1");
    // Printed without a target, as the figure to hold the statement-only measures against.
    line("CTE columns, whole 2,000-statement script (completer)", wholeMs, "");
    line("history search, 100,000 runs, two words", searchMs, "20");
    line("history search, 100,000 runs, one word and a connection", filteredMs, "20");
}
