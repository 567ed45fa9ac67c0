#include "gridbench.h"

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/apppreferences.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/sqlitebookmark.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "ui/datagridview.h"
#include "workspace/appmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Tabulon;

constexpr int pageRows = 1000;
constexpr int pageColumns = 30;

QString makeWideTable(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("grid.sqlite"));
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    QString create = QStringLiteral("CREATE TABLE wide (id INTEGER PRIMARY KEY");
    QString insert = QStringLiteral("INSERT INTO wide VALUES (?");
    for (int c = 1; c < pageColumns; ++c) {
        create += QStringLiteral(", c%1 %2")
                      .arg(c)
                      .arg(c % 3 == 0 ? QStringLiteral("REAL") : QStringLiteral("TEXT"));
        insert += QStringLiteral(", ?");
    }
    create += QLatin1Char(')');
    insert += QLatin1Char(')');
    sqlite3_exec(db, create.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, insert.toUtf8().constData(), -1, &statement, nullptr);
    for (int r = 0; r < pageRows; ++r) {
        sqlite3_bind_int64(statement, 1, r + 1);
        for (int c = 1; c < pageColumns; ++c) {
            if (c % 3 == 0) {
                sqlite3_bind_double(statement, c + 1, r * 1.25 + c);
            } else {
                const QByteArray text =
                    QStringLiteral("row %1 column %2 with some text").arg(r).arg(c).toUtf8();
                sqlite3_bind_text(statement, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

void wait(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Paints the table's viewport as the window system would after an update: every visible cell.
void paintViewport(QTableView* table, QPixmap& target)
{
    table->viewport()->render(&target);
}

} // namespace

void runGridBenchmark(int runs)
{
    QTemporaryDir dir;
    const QString path = makeWideTable(dir);
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto preferences =
        std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
    preferences->setPageSize(pageRows);
    auto windowState = std::make_shared<WindowState>(
        QStringLiteral("BENCH"), std::make_shared<UserDefaultsWindowStateStore>(defaults));
    AppModel model(AppModel::Collaborators{std::make_shared<DefaultDatabaseDriverProvider>(), preferences,
                                           windowState, std::make_shared<InMemoryConnectionProfileStore>(),
                                           std::make_shared<InMemoryPasswordStore>(),
                                           std::make_shared<SQLiteBookmark>()});
    wait(model.openSQLite(path));

    // Connected before the grid, so the clock starts when the model publishes, before the grid reacts;
    // the paint is measured by a handler connected after the grid, so the count query that follows the
    // page is not part of the figure.
    QElapsedTimer clock;
    QObject::connect(&model, &AppModel::resultSetChanged, [&] { clock.start(); });
    DataGridView grid(&model);
    grid.resize(1280 + 32, 800 + 78);
    // Laid out and painted as on screen, but never handed to the window system: the figures are the
    // grid's own work, not the platform's buffer copies.
    grid.setAttribute(Qt::WA_DontShowOnScreen);
    grid.show();
    QTableView* table = grid.table();
    TableInfo wide{QStringLiteral("main"), QStringLiteral("wide"), TableInfo::Kind::table};
    wait(model.select(wide)); // a first page, so the header and scroll bars take their place
    grid.resize(grid.size() + (QSize(1280, 800) - table->viewport()->size()));
    QPixmap target(1280, 800);
    double first = 0;
    QObject::connect(&model, &AppModel::resultSetChanged, [&] {
        if (model.resultSet().rowCount() == 0)
            return;
        table->doItemsLayout(); // what the view does on its next turn of the event loop
        paintViewport(table, target);
        first = double(clock.nsecsElapsed()) / 1e6;
    });

    std::vector<double> firstPaint, scrollPaint;
    qsizetype shownRows = 0, shownColumns = 0;
    for (int run = 0; run < runs + 1; ++run) {
        wait(model.select(wide));
        shownRows = model.resultSet().rowCount();
        shownColumns = model.resultSet().columns().size();

        clock.start();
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
}
