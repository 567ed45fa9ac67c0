/*
 * Times a data grid as it loads, paints, scrolls and copies a page, then how long very large
 * values hold up the event loop, and last how a million-row result is published in slices. Two of
 * the benchmarks write SQLite files into temporary directories and drive the real model and
 * widgets over in-memory settings stores; the third builds its result in memory. The figures come
 * from handlers on rowsChanged, from clocks around direct calls, and from StallWatch, which sees a
 * stall as a gap between timer firings. runGridBenchmark prints its own figures first and then
 * calls the other two, so it is the single entry point.
 */
#include "gridbench.h"
#include "benchmodel.h"

#include "core/rangecopy.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/apppreferences.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/sqlitefiletoken.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/gridcopyactions.h"
#include "ui/headercell.h"
#include "ui/inspectorview.h"
#include "ui/resulttablemodel.h"
#include "ui/valuecell.h"
#include "workspace/appmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Tabulon;

// Sets both the number of rows in the generated table and the model's page size, so one page holds
// the whole table. Changing it changes both together.
constexpr int pageRows = 1000;
// Counts the id column too, so the generated columns run from c1 to c29.
constexpr int pageColumns = 30;

// Creates and fills the table through the SQLite C API and returns the file's path. The file lives
// in the caller's temporary directory, so that directory must outlive every use of the path.
QString makeWideTable(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("grid.sqlite"));
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    QString create = QStringLiteral("CREATE TABLE wide (id INTEGER PRIMARY KEY");
    QString insert = QStringLiteral("INSERT INTO wide VALUES (?");
    // Starts at 1 because id and its placeholder are already in both texts. Every third column is
    // REAL: c3, c6 and so on to c27 make 9 REAL columns beside 20 TEXT ones.
    for (int c = 1; c < pageColumns; ++c) {
        create += QStringLiteral(", c%1 %2")
                      .arg(c)
                      .arg(c % 3 == 0 ? QStringLiteral("REAL") : QStringLiteral("TEXT"));
        insert += QStringLiteral(", ?");
    }
    create += QLatin1Char(')');
    insert += QLatin1Char(')');
    sqlite3_exec(db, create.toUtf8().constData(), nullptr, nullptr, nullptr);
    // One transaction around the inserts. Without it each of the 1,000 rows would be committed by
    // itself, which is far slower.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, insert.toUtf8().constData(), -1, &statement, nullptr);
    for (int r = 0; r < pageRows; ++r) {
        // Ids start at 1. SQLite numbers parameters from 1 as well, so column c is bound to
        // parameter c + 1.
        sqlite3_bind_int64(statement, 1, r + 1);
        for (int c = 1; c < pageColumns; ++c) {
            if (c % 3 == 0) {
                // Gives each row and column its own number: row 4 of c3 holds 4 * 1.25 + 3 = 8.
                sqlite3_bind_double(statement, c + 1, r * 1.25 + c);
            } else {
                const QByteArray text =
                    QStringLiteral("row %1 column %2 with some text").arg(r).arg(c).toUtf8();
                // SQLite has to copy the text here, because the byte array is gone at the end of
                // this block, before the statement is stepped.
                sqlite3_bind_text(statement, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(statement);
        // Makes the statement ready for the next row. The old bindings stay, but the next round
        // binds every parameter again.
        sqlite3_reset(statement);
    }
    // Must come before the close, as SQLite refuses to close a connection that still has an open
    // statement.
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

using Bench::run;

// Sorts its own copy, so the caller's order is kept. With an even count it takes the upper of the
// two middle values: of 1, 2, 3, 4 it returns 3. It needs at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The longest time the event loop went without turning while it was watched: a zero-interval timer
// fires on every turn, so the widest gap between two firings is the longest stall.
class StallWatch {
public:
    // The handler holds this object's address. The QTimer member cannot be copied, so neither can
    // the watch, and that address stays right for its lifetime.
    StallWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    // Clears the previous figure, so one watch can serve many measurements. The last firing is set
    // to 0, the moment the clock restarts, so time lost before the first firing counts too.
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        // One more measurement by hand: a stall that lasts right up to this call has had no firing
        // after it and would otherwise be missed.
        tick();
        m_timer.stop();
        return m_worst;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        // Nanoseconds to milliseconds. Firings at 2 ms and then 9 ms make a gap of 7 ms, which
        // replaces the worst so far if it is larger.
        m_worst = std::max(m_worst, double(now - m_last) / 1e6);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_worst = 0;
};

// Runs the event loop until `done` holds (or a minute has passed).
void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before each turn, so nothing is processed when it already holds.
    // The 5 ms limit keeps a busy event queue from delaying the next check for long.
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Paints the table's viewport as the window system would after an update: every visible cell.
void paintViewport(QTableView* table, QPixmap& target)
{
    // Draws straight into the pixmap before returning, so a clock around the call covers the
    // painting itself and not a queued paint event.
    table->viewport()->render(&target);
}

} // namespace

// The big-value paint and stall figures, and the million-row result publish.
void runBigValueBenchmarks(int runs);
void runResultPublishBenchmark();

// The first figure depends on the order of connections: Qt calls the handlers of a signal in the
// order they were connected. The first handler starts the clock, the grid then reacts, and the
// last handler paints and reads the clock.
void runGridBenchmark(int runs)
{
    QTemporaryDir dir;
    const QString path = makeWideTable(dir);
    // Shared by the preferences and the window state, and held in memory, so a run neither reads
    // nor changes the user's own settings.
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto preferences =
        std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
    // Set before the model is built, so the very first select already loads the full 1,000 rows.
    preferences->setPageSize(pageRows);
    auto windowState = std::make_shared<WindowState>(
        QStringLiteral("BENCH"), std::make_shared<UserDefaultsWindowStateStore>(defaults));
    AppModel model(AppModel::Collaborators{std::make_shared<DefaultDatabaseDriverProvider>(), preferences,
                                           windowState, std::make_shared<InMemoryConnectionProfileStore>(),
                                           std::make_shared<InMemoryPasswordStore>(),
                                           std::make_shared<SQLiteFileToken>()});
    run(model.openSQLite(path));

    // Connected before the grid, so the clock starts when the model publishes, before the grid reacts;
    // the paint is measured by a handler connected after the grid, so the count query that follows the
    // page is not part of the figure.
    QElapsedTimer clock;
    QObject::connect(&model.shownResult(), &ShownResult::rowsChanged, [&] { clock.start(); });
    DataGridView grid(&model);
    // The extra pixels are a first allowance for what surrounds the viewport. The exact size is
    // set below, once the viewport can be measured.
    grid.resize(1280 + 32, 800 + 78);
    // Laid out and painted as on screen, but never handed to the window system: the figures are the
    // grid's own work, not the platform's buffer copies.
    grid.setAttribute(Qt::WA_DontShowOnScreen);
    grid.show();
    QTableView* table = grid.table();
    TableInfo wide{QStringLiteral("main"), QStringLiteral("wide"), TableInfo::Kind::table};
    run(model.select(wide)); // a first page, so the header and scroll bars take their place
    // Adds what the viewport still lacks. If it came out as 1270 x 790, the grid grows by 10 in
    // each direction, and the viewport then matches the pixmap.
    grid.resize(grid.size() + (QSize(1280, 800) - table->viewport()->size()));
    QPixmap target(1280, 800);
    double first = 0;
    QObject::connect(&model.shownResult(), &ShownResult::rowsChanged, [&] {
        // An emptied grid also raises the signal. Painting it would record the time of a blank
        // viewport.
        if (model.shownResult().rows().rowCount() == 0)
            return;
        table->doItemsLayout(); // what the view does on its next turn of the event loop
        paintViewport(table, target);
        // Overwritten by each publish that has rows; the loop below reads it after the select has
        // finished.
        first = double(clock.nsecsElapsed()) / 1e6;
    });

    std::vector<double> firstPaint, scrollPaint;
    qsizetype shownRows = 0, shownColumns = 0;
    for (int run = 0; run < runs + 1; ++run) {
        // The qualified name is needed because the loop counter hides the function called run.
        Bench::run(model.select(wide));
        shownRows = model.shownResult().rows().rowCount();
        shownColumns = model.shownResult().rows().columns().size();

        // The publish figure is already stored in first, so the same clock can be reused for the
        // scroll.
        clock.start();
        // Moves from wherever the bar stands, down by half a viewport, so part of the rows were on
        // screen before and part are new. Qt keeps the value within the bar's range.
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->value() +
                                             table->viewport()->height() / 2);
        table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->value() + 148 * 2);
        paintViewport(table, target);
        const double scroll = double(clock.nsecsElapsed()) / 1e6;
        if (run > 0) { // the first run warms fonts and icon caches
            firstPaint.push_back(first);
            scrollPaint.push_back(scroll);
        }
    }
    std::printf("\nData grid, %lld rows x %lld columns, viewport %d x %d, median of %d runs (offscreen)\n",
                static_cast<long long>(shownRows), static_cast<long long>(shownColumns),
                table->viewport()->width(), table->viewport()->height(), runs);
    std::printf("%-44s %8.2f ms   target <= 30\n", "publish -> model reset + first full paint",
                median(firstPaint));
    std::printf("%-44s %8.2f ms   target <= 8\n", "viewport scroll repaint", median(scrollPaint));

    // The whole page selected and copied as CSV, as Ctrl+A then "Copy As ▸ CSV" does.
    std::vector<double> copies;
    qsizetype copied = 0;
    for (int run = 0; run < runs + 1; ++run) {
        // Selecting is left outside the clock; the figure covers building the text from the
        // selection.
        table->selectAll();
        clock.start();
        const QString csv = grid.copyActions()->copyText(RangeCopy::Format::csv);
        const double took = double(clock.nsecsElapsed()) / 1e6;
        copied = csv.size();
        if (run > 0)
            copies.push_back(took);
    }
    std::printf("%-44s %8.2f ms   target <= 50 (%lld characters)\n", "select all + copy as CSV",
                median(copies), static_cast<long long>(copied));
    runBigValueBenchmarks(runs);
    runResultPublishBenchmark();
}

namespace {

// Writes three tables: big with two rows of large values, huge with one row of still larger ones,
// and many with 2,000 columns. The column order matters to the callers, which address body as
// column 1 and data as column 2.
QString makeBigValueTables(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("big.sqlite"));
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE big (id INTEGER PRIMARY KEY, body TEXT, data BLOB, note TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO big VALUES (?, ?, ?, ?)", -1, &statement, nullptr);
    // These buffers outlive the steps that read them, so they can be bound as static and SQLite
    // makes no copy of its own of 100 MB per row.
    const std::string text(10 * 1024 * 1024, 'x');
    const std::string blob(100 * 1024 * 1024, '\x7f');
    for (int r = 1; r <= 2; ++r) {
        sqlite3_bind_int64(statement, 1, r);
        sqlite3_bind_text(statement, 2, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_blob(statement, 3, blob.data(), int(blob.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 4, "small", -1, SQLITE_STATIC);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    // The same variable is prepared again for the next table, so the first statement has to be
    // released before its pointer is overwritten.
    sqlite3_finalize(statement);
    // The cases: a 50 MB text and a 200 MB blob on one row, and a table of 2,000 columns.
    sqlite3_exec(db, "CREATE TABLE huge (id INTEGER PRIMARY KEY, body TEXT, data BLOB)", nullptr, nullptr,
                 nullptr);
    // Prepared after the table is created, since SQLite checks that the table exists when it
    // compiles the insert.
    sqlite3_prepare_v2(db, "INSERT INTO huge VALUES (1, ?, ?)", -1, &statement, nullptr);
    const std::string hugeText(50 * 1024 * 1024, 'y');
    const std::string hugeBlob(200 * 1024 * 1024, '\x01');
    sqlite3_bind_text(statement, 1, hugeText.data(), int(hugeText.size()), SQLITE_STATIC);
    sqlite3_bind_blob(statement, 2, hugeBlob.data(), int(hugeBlob.size()), SQLITE_STATIC);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    std::string create = "CREATE TABLE many (id INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO many VALUES (1";
    // With id this makes exactly 2,000 columns, which is SQLite's default limit for a table.
    // Column c5 gets the value 'v5'.
    for (int c = 1; c < 2000; ++c) {
        create += ", c" + std::to_string(c) + " TEXT";
        insert += ", 'v" + std::to_string(c) + "'";
    }
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, (insert + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

} // namespace

// The paint figures come first. The stall steps then build on each other: the cell steps need the
// row of huge that an earlier step selected, so their order matters.
void runBigValueBenchmarks(int runs)
{
    QTemporaryDir dir;
    std::printf(
        "\nBig values (generating a 10 MB text + 100 MB blob page, a 50 MB text + 200 MB blob row and a "
        "2,000-column table) ...\n");
    const QString path = makeBigValueTables(dir);
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto preferences =
        std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
    auto windowState = std::make_shared<WindowState>(
        QStringLiteral("BENCH-BIG"), std::make_shared<UserDefaultsWindowStateStore>(defaults));
    AppModel model(AppModel::Collaborators{std::make_shared<DefaultDatabaseDriverProvider>(), preferences,
                                           windowState, std::make_shared<InMemoryConnectionProfileStore>(),
                                           std::make_shared<InMemoryPasswordStore>(),
                                           std::make_shared<SQLiteFileToken>()});
    run(model.openSQLite(path));
    DatabaseView view(&model);
    view.resize(1600, 1000);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QTableView* table = view.dataGrid()->table();
    QPixmap target(table->viewport()->size());
    const auto tableNamed = [&](const char* name) {
        return TableInfo{QStringLiteral("main"), QString::fromLatin1(name), TableInfo::Kind::table};
    };

    // Paint figures of a page holding a 10 MB text and a 100 MB blob: publish to first paint, scroll.
    std::vector<double> firstPaint, scrollPaint;
    QElapsedTimer clock;
    double first = 0;
    auto connection = QObject::connect(&model.shownResult(), &ShownResult::rowsChanged, [&] {
        if (model.shownResult().rows().rowCount() == 0)
            return;
        clock.start();
        table->doItemsLayout();
        table->viewport()->render(&target);
        first = double(clock.nsecsElapsed()) / 1e6;
    });
    for (int run = 0; run < runs + 1; ++run) {
        Bench::run(model.select(tableNamed("big")));
        clock.start();
        table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->value() + 60);
        table->viewport()->render(&target);
        if (run > 0) {
            firstPaint.push_back(first);
            scrollPaint.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    // From here on the handler must not run, or its forced layout and painting would be counted as
    // part of the stalls.
    QObject::disconnect(connection);
    std::printf("%-44s %8.2f ms   target <= 30 (grid's model reset + paint)\n",
                "10 MB text + 100 MB blob: first paint", median(firstPaint));
    std::printf("%-44s %8.2f ms   target <= 8\n", "10 MB text + 100 MB blob: scroll repaint",
                median(scrollPaint));

    // Stalls: the longest time the event loop waited while each step ran, page load included.
    StallWatch watch;
    // Runs a step under the watch. Work done directly inside the step keeps the timer from firing
    // and shows up as one long gap; work that goes on afterwards is followed until the model is no
    // longer busy.
    const auto stall = [&](const char* what, const std::function<void()>& step) {
        watch.start();
        step();
        spinUntil([&] { return !model.busy().isBusy(); });
        // One more turn, so events queued by the end of the work are counted before the watch
        // stops.
        QCoreApplication::processEvents();
        std::printf("%-44s %8.2f ms   target <= 100\n", what, watch.stop());
    };
    stall("stall: select 2,000-column table", [&] { run(model.select(tableNamed("many"))); });
    // Leaves the single row of huge on screen for the steps that follow.
    stall("stall: select row of 50 MB text + 200 MB blob", [&] { run(model.select(tableNamed("huge"))); });
    stall("stall: 50 MB text cell current (inspector)", [&] {
        // Column 1 is the 50 MB body. The turn of the event loop after it lets queued reactions to
        // the new current cell run within the measured step.
        table->setCurrentIndex(view.dataGrid()->gridModel()->index(0, 1));
        QCoreApplication::processEvents();
    });
    stall("stall: 200 MB blob cell current (inspector)", [&] {
        table->setCurrentIndex(view.dataGrid()->gridModel()->index(0, 2));
        QCoreApplication::processEvents();
    });
    stall("stall: 50 MB text tool tip text", [&] {
        (void)view.dataGrid()->gridModel()->data(view.dataGrid()->gridModel()->index(0, 1), Qt::ToolTipRole);
    });
    stall("stall: 50 MB text in-cell editor (refused)",
          [&] { view.dataGrid()->beginEditing(view.dataGrid()->gridModel()->index(0, 1)); });
    // The page holds the values' starts; the whole of one is read by key only when asked for.
    std::printf("%-44s %8.2f MB   target <= 1 (250 MB of values; %lld rows, cut: %s)\n",
                "page row storage holding the huge row",
                double(model.shownResult().rows().rowStorageBytes()) / (1024.0 * 1024.0),
                static_cast<long long>(model.shownResult().rows().rowCount()),
                model.shownResult().rows().hasCutValues() ? "yes" : "no");
    stall("stall: 200 MB blob read whole (Save Value)", [&] {
        // Makes the blob the current cell again, because the value read below is the selected one.
        table->setCurrentIndex(view.dataGrid()->gridModel()->index(0, 2));
        QCoreApplication::processEvents();
        const std::optional<DBValue> whole = run(model.cellSelection().wholeSelectedValue());
        // The blob must come back with all 209,715,200 bytes; a shorter value would mean that the
        // time printed is not that of a whole read.
        if (!whole || whole->blobValue().size() != 200 * 1024 * 1024)
            std::printf("the whole blob was not read\n");
    });
}

// Uses no database: the result is complete before any clock starts, so the figures cover the
// handover to the grid and not the making of the rows.
void runResultPublishBenchmark()
{
    // A 1,000,000-row, 4-column free-SQL result handed to the result grid.
    const qsizetype rows = 1'000'000;
    QList<ColumnInfo> columns{{QStringLiteral("id"), QStringLiteral("INTEGER"), false, true},
                              {QStringLiteral("name"), QStringLiteral("TEXT"), false, true},
                              {QStringLiteral("amount"), QStringLiteral("REAL"), false, true},
                              {QStringLiteral("note"), QStringLiteral("TEXT"), false, true}};
    ResultSetBuilder builder(columns);
    for (qsizetype r = 0; r < rows; ++r) {
        builder.beginRow();
        builder.setInteger(0, r);
        const QByteArray name = "name " + QByteArray::number(r);
        builder.setText(1, name.constData(), name.size());
        builder.setDouble(2, r * 0.5);
        // Rows 0, 7, 14 and so on get a null note, 142,858 of the million, so the grid holds nulls
        // as well as text.
        if (r % 7)
            builder.setText(3, "a note", 6);
        else
            builder.setNull(3);
    }
    const ResultSet result = builder.finish();
    ResultTableModel model;
    QTableView table;
    auto* header = new HeaderCellView;
    setUpGridTable(&table, header, &model, new ValueCell(&table));
    table.resize(1280, 800);
    table.setAttribute(Qt::WA_DontShowOnScreen);
    table.show();
    // Lets the events of showing the table pass first, so they are not taken for a stall of the
    // publishing.
    QCoreApplication::processEvents();
    StallWatch watch;
    bool published = false;
    // Connected before the result is handed over, so the signal is not missed however early it
    // comes.
    QObject::connect(&model, &ResultTableModel::published, [&] { published = true; });
    QElapsedTimer clock;
    clock.start();
    watch.start();
    model.setResult(result, true);
    // Turns the loop that both the slices and the watch's timer need; blocking here would show as
    // one long stall.
    spinUntil([&] { return published; });
    QCoreApplication::processEvents();
    // Stopped before anything is printed, so console output is not part of the stall.
    const double worst = watch.stop();
    std::printf("\nResult grid, %lld rows published in slices of %d\n", static_cast<long long>(rows),
                ResultTableModel::rowsPerSlice);
    std::printf("%-44s %8.2f ms   target < 16\n", "longest event-loop stall while publishing", worst);
    std::printf("%-44s %8.2f ms\n", "until every row is in the grid", double(clock.nsecsElapsed()) / 1e6);
}
