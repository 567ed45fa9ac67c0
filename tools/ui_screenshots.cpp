// Renders the start screen, the workspace with the sample's table selected and a cell inspected, the
// profile editor and the delete confirmation into PNG files in the folder it is given, offscreen and with
// in-memory stores, so it touches none of the user's files.
//
//   ui-screenshots FOLDER [--dark]

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/apppreferences.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/sqlitefiletoken.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "ui/aboutview.h"
#include "ui/connectionprofileviews.h"
#include "ui/contentview.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/mainwindow.h"
#include "ui/queryplansheet.h"
#include "ui/resulttablemodel.h"
#include "ui/sidebarview.h"
#include "ui/uistyle.h"
#include "ui/welcomeview.h"
#include "workspace/backgroundtask.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableView>
#include <QTimer>

#include <cstdio>

using namespace Tabulon;

namespace {

// Runs a nested event loop for a fixed time, so that queued paints, timers and finished background
// work are delivered before the caller goes on. Nothing is checked afterwards: use it to let the
// widgets catch up, and `waitFor` when a particular state has to be reached.
void settle(int ms = 150)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or time runs out.
bool waitFor(const std::function<bool()>& done, int ms = 10'000)
{
    // Counts slices of 20 ms rather than reading a clock, so the default limit is 500 slices and
    // slow event handlers can stretch it. The condition is tested before each slice, so one that
    // already holds returns without running the event loop at all.
    for (int waited = 0; waited < ms && !done(); waited += 20)
        settle(20);
    // Asked once more, so a condition that came true during the last slice still counts. As `done`
    // is called again and again, it has to be cheap and free of side effects.
    return done();
}

// Renders the widget into a pixmap, which needs no visible screen, and lets the suffix of `name`
// choose the image format. A failure is printed and returned instead of ending the program, so the
// caller can go on to the next picture.
bool save(QWidget* widget, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// Setting a colour without a group writes the active, inactive and disabled groups together. The
// overrides for disabled controls therefore have to stay at the end, or the general colours would
// replace them.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Button, QColor(0x38, 0x38, 0x3c));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    // Disabled controls read as disabled, as a desktop's dark theme draws them.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x7c, 0x7c, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x30, 0x30, 0x33));
    return palette;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before the QApplication is constructed, as that is when Qt loads its platform
    // plugin. A value already in the environment is kept, so the run can also be watched on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Qt has removed the options it handles itself from this list. The folder is read by position,
    // straight after the program name, while `--dark` is looked for anywhere in the list.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: ui-screenshots FOLDER [--dark]\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    // Creates the folder itself along with any missing parents, and also succeeds when it already
    // exists.
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    // Fusion draws its controls from the palette on every platform, which the dark colours rely
    // on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (arguments.contains(QStringLiteral("--dark")))
        QApplication::setPalette(darkPalette());
    // Keeps the two themes apart, so both runs can write to one folder: `start-screen.png` beside
    // `start-screen-dark.png`.
    const QString suffix = arguments.contains(QStringLiteral("--dark")) ? QStringLiteral("-dark") : QString();

    // One store backs both the preferences and the window state, and it is gone when the process
    // ends.
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AppModel::Collaborators collaborators{
        std::make_shared<DefaultDatabaseDriverProvider>(),
        std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults)),
        std::make_shared<WindowState>(QStringLiteral("SCREENSHOTS"),
                                      std::make_shared<UserDefaultsWindowStateStore>(defaults)),
        std::make_shared<InMemoryConnectionProfileStore>(),
        std::make_shared<InMemoryPasswordStore>(),
        std::make_shared<SQLiteFileToken>()};
    MainWindow window(collaborators);
    window.resize(1400, 900);
    window.show();
    AppModel* model = window.model();
    ContentView* content = window.contentView();

    // A saved connection, so the start screen shows a row.
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Shop (staging)");
    profile.kind = DatabaseKind::postgresql;
    profile.host = QStringLiteral("db.staging.local");
    profile.port = 5432;
    profile.database = QStringLiteral("shop");
    profile.user = QStringLiteral("reader");
    Ui::start(model->saveProfile(profile, std::nullopt, false));
    // Saving finishes through the event loop. The list has to hold the profile before the start
    // screen is captured and before `first()` is called on it for the editor.
    waitFor([&] { return !model->savedConnections().profiles().isEmpty(); });
    settle();
    // Gathers the outcome of the whole run. Further down, `save` stands to the left of `&& ok`, so
    // an earlier failure does not short-circuit the pictures that follow.
    bool ok = save(&window, folder, QStringLiteral("start-screen%1.png").arg(suffix));

    {
        AboutView about(AboutInfo::current());
        about.show();
        settle();
        ok = save(&about, folder, QStringLiteral("about%1.png").arg(suffix)) && ok;
    }

    content->welcomeView()->presentEditor(model->savedConnections().profiles().first());
    settle();
    if (ConnectionProfileEditor* editor = content->welcomeView()->editor()) {
        ok = save(editor, folder, QStringLiteral("profile-editor%1.png").arg(suffix)) && ok;
        // Closes the editor without accepting it, so it is not left open over the steps that
        // follow.
        editor->reject();
    }
    settle();

    BackgroundTask::start(model->createSampleDatabase());
    // The rest of the run works on this database, and `first()` below needs a table in the
    // catalog, so a timeout here ends the program instead of only marking it as failed.
    if (!waitFor([&] {
            return model->screen() == AppModel::Screen::database && !model->catalog().tables().isEmpty();
        })) {
        std::fprintf(stderr, "the sample did not open: %s\n",
                     qPrintable(model->errorMessage().value_or(QString())));
        return 1;
    }
    const TableInfo table = model->catalog().tables().first();
    BackgroundTask::start(model->select(table));
    // Waits for the total row count as well as for the end of the busy state, since both belong to
    // the finished page.
    waitFor([&] { return model->browsedTable().totalRows().has_value() && !model->busy().isBusy(); });
    DataGridView* grid = content->databaseView()->dataGrid();
    settle();
    // Picks the second column, or the first when there is only one: with a single column, min(1, 1
    // - 1) gives 0.
    const QModelIndex cell = grid->gridModel()->index(0, std::min(1, grid->gridModel()->columnCount() - 1));
    model->selectCell(grid->gridModel()->row(cell), grid->gridModel()->column(cell));
    settle();
    ok = save(&window, folder, QStringLiteral("workspace%1.png").arg(suffix)) && ok;

    grid->setRowPendingDeletion(grid->gridModel()->row(cell));
    settle();
    if (QMessageBox* box = grid->deleteConfirmation()) {
        ok = save(box, folder, QStringLiteral("delete-confirmation%1.png").arg(suffix)) && ok;
        // Rejected rather than accepted, so taking the picture does not confirm the deletion.
        box->reject();
    }
    settle();

    // A range of cells selected in the grid, as copied with Ctrl+C.
    grid->table()->selectionModel()->select(
        QItemSelection(grid->gridModel()->index(0, 0),
                       grid->gridModel()->index(std::min(2, grid->gridModel()->rowCount() - 1),
                                                std::min(2, grid->gridModel()->columnCount() - 1))),
        QItemSelectionModel::ClearAndSelect);
    settle();
    ok = save(&window, folder, QStringLiteral("grid-range%1.png").arg(suffix)) && ok;

    // Staged work where it is: an edited cell, a row staged for deletion and a new row under the page,
    // on the sample's projects.
    grid->table()->clearSelection();
    for (const TableInfo& listed : model->catalog().tables()) {
        if (listed.name == QLatin1String("projects")) {
            BackgroundTask::start(model->select(listed));
            waitFor([&] { return model->shownResult().rows().rowCount() >= 3 && !model->busy().isBusy(); });
        }
    }
    // The steps below use row index 2 and column index 1, hence at least three rows and two
    // columns.
    if (grid->gridModel()->rowCount() >= 3 && model->browsedTable().columns().size() >= 2) {
        // Held by value, because its name is needed again after the first changes have been
        // staged.
        const ColumnInfo edited = model->browsedTable().columns().at(1);
        model->stageEdit(grid->gridModel()->row(grid->gridModel()->index(0, 0)), edited,
                         QStringLiteral("Renamed"));
        model->stageDelete(grid->gridModel()->row(grid->gridModel()->index(2, 0)));
        model->stageInsert({{edited.name, QStringLiteral("New project")}});
        settle();
        ok = save(&window, folder, QStringLiteral("grid-staged%1.png").arg(suffix)) && ok;
        // Drops the staged work before other tables are selected and SQL is run.
        model->discardPendingChanges();
        settle();
    } else {
        std::fprintf(stderr, "no staged-work picture: %d rows, %d columns\n",
                     int(grid->gridModel()->rowCount()), int(model->browsedTable().columns().size()));
        ok = false;
    }

    // The inspector's JSON, hex and image views, on a row holding such values.
    QImage picture(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        // Hue follows x and brightness follows y. At 96 by 64 pixels the hue runs from 0 to 285
        // and the brightness from 120 to 183, both within the ranges that HSV colours accept.
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor::fromHsv((x * 3) % 360, 160, 120 + y));
    }
    QByteArray png;
    // The buffer writes straight into `png`, so the byte array has to outlive it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    picture.save(&buffer, "PNG");
    model->showSQLWorkspace();
    // The picture goes in as an SQL blob literal, which takes two hex digits for each byte, just
    // what `toHex` yields.
    model->queryTabs().setText(
        QStringLiteral("CREATE TABLE documents (id INTEGER PRIMARY KEY, body TEXT, picture BLOB);\n"
                       "INSERT INTO documents VALUES (1, '{\"name\": \"Apollo\", \"tags\": "
                       "[\"launch\", \"moon\"], \"budget\": 125000.5}', X'%1');")
            .arg(QString::fromLatin1(png.toHex())));
    model->sqlWorkspace().runSQL();
    // Searches the catalog afresh on each call, so it can serve as a wait condition while the
    // catalog is being refreshed. The entry is returned as a copy.
    const auto documents = [&]() -> std::optional<TableInfo> {
        for (const TableInfo& listed : model->catalog().tables()) {
            if (listed.name == QLatin1String("documents"))
                return listed;
        }
        return std::nullopt;
    };
    // Needs the run to be over and the new table to be listed. If the script fails, the table
    // never appears, the wait runs out and the `else` branch reports it.
    waitFor([&] {
        return model->queryRun().state() == AppModel::QueryExecutionState::idle && documents().has_value();
    });
    if (const std::optional<TableInfo> documentsTable = documents()) {
        BackgroundTask::start(model->select(*documentsTable));
        waitFor([&] { return model->shownResult().rows().rowCount() > 0 && !model->busy().isBusy(); });
        settle();
        // Moves the view's current cell and the model's selected cell together, then lets the
        // inspector catch up. Column 1 is the JSON text and column 2 the image bytes.
        const auto inspect = [&](int column) {
            const QModelIndex index = grid->gridModel()->index(0, column);
            grid->table()->setCurrentIndex(index);
            model->selectCell(grid->gridModel()->row(index), grid->gridModel()->column(index));
            settle();
        };
        inspect(1);
        // Buttons are found by object name here and below, so a renamed button has to be renamed
        // in this program too.
        if (auto* formatJson = window.findChild<QPushButton*>(QStringLiteral("formatJsonButton")))
            formatJson->click();
        settle();
        ok = save(&window, folder, QStringLiteral("inspector-json%1.png").arg(suffix)) && ok;
        inspect(2);
        ok = save(&window, folder, QStringLiteral("inspector-hex%1.png").arg(suffix)) && ok;
        if (auto* showImage = window.findChild<QPushButton*>(QStringLiteral("showImageButton")))
            showImage->click();
        settle(400);
        ok = save(&window, folder, QStringLiteral("inspector-image%1.png").arg(suffix)) && ok;
    } else {
        std::fprintf(stderr, "the documents table was not made: %s\n",
                     qPrintable(model->errorMessage().value_or(model->sqlStatusMessage())));
        ok = false;
    }

    // The SQL workspace with a result, then while a statement runs.
    model->showSQLWorkspace();
    model->queryTabs().setText(QStringLiteral("SELECT name, status, owner FROM projects ORDER BY name"));
    model->sqlWorkspace().runSQL();
    waitFor([&] { return model->queryRun().state() == AppModel::QueryExecutionState::idle; });
    settle();
    ok = save(&window, folder, QStringLiteral("sql-workspace%1.png").arg(suffix)) && ok;
    // "Explain" on the statement: the plan sheet.
    if (auto* explain = window.findChild<QPushButton*>(QStringLiteral("explainButton"))) {
        explain->click();
        // The sheet does not have to exist when `click` returns, so it is awaited and then looked
        // up again, as the wait may also have run out.
        waitFor([&] { return window.findChild<QueryPlanSheet*>() != nullptr; });
        settle();
        if (auto* sheet = window.findChild<QueryPlanSheet*>()) {
            ok = save(sheet, folder, QStringLiteral("query-plan%1.png").arg(suffix)) && ok;
            sheet->reject();
        } else {
            std::fprintf(stderr, "no query plan: %s\n",
                         qPrintable(model->errorMessage().value_or(QString())));
            ok = false;
        }
        settle();
    }
    // Counts through two billion generated rows, which keeps the statement busy long enough to be
    // pictured while running.
    model->queryTabs().setText(
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                       "WHERE x < 2000000000) SELECT count(*) FROM c"));
    model->sqlWorkspace().runSQL();
    // A fixed pause, since waiting for the idle state would miss the moment wanted here.
    settle(400);
    ok = save(&window, folder, QStringLiteral("sql-running%1.png").arg(suffix)) && ok;
    model->sqlWorkspace().cancelQuery();
    // Cancelling only asks the statement to stop. The teardown task may not exist yet, hence the
    // null test, and it should finish before the window is destroyed at the end of `main`.
    waitFor(
        [&] { return model->queryRun().teardownTask() && model->queryRun().teardownTask()->isFinished(); });
    settle();
    return ok ? 0 : 1;
}
