/*
 * Drives the inspector, data grid and editing bars of a real DatabaseView and checks what a user
 * would see, what gets staged and what ends up in the SQLite file. A test selects a cell through
 * the grid or sets it in the model, then reads the inspector or acts on it. Edits go from the
 * inspector into the model's staged changes and reach the file once applyPendingChanges() has
 * finished, so the tests await that before reading the file with the C library, independently of
 * the application's own read path. Other tests check the layout in a small window, keyboard
 * movement between panes and the names given to screen readers.
 */
#include "uifixture.h"

#include "core/cellpreview.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/editingbarview.h"
#include "ui/inspectorview.h"
#include "ui/resulttablemodel.h"
#include "ui/tablecontrolsview.h"
#include "ui/valueinspection.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>

#include <sqlite3.h>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// One cell read with the C library, as bytes, with its storage class.
std::pair<int, QByteArray> readCell(const QString& path, const char* sql)
{
    // A result of {-1, {}} means that no row was read: -1 is not one of SQLite's storage classes,
    // which run from 1 to 5, so a failed query cannot pass for a NULL cell. A failed prepare ends
    // the same way, because the statement stays null and stepping it does not give SQLITE_ROW.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    std::pair<int, QByteArray> cell{-1, {}};
    if (sqlite3_step(statement) == SQLITE_ROW) {
        // The storage class is asked for before the value, since SQLite leaves the type undefined
        // once a column access has converted the value.
        cell.first = sqlite3_column_type(statement, 0);
        // Copies the bytes into the QByteArray: SQLite's pointer is valid only until the statement
        // is stepped again or finalized.
        cell.second = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                 sqlite3_column_bytes(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return cell;
}

// Encodes a 2 × 2 picture in memory. The small, known size is what showsBlobsAsHexAndPictures()
// later expects of the pixmap.
QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The tests address these rows by grid position from zero, so id 1 is row 0, and columns 0, 1 and
// 2 are id, body and data. Row 0 has the NULLs, row 1 an empty text beside a one-byte blob, row 2
// the JSON. Changing the order or the JSON text breaks positions and lengths used below.
const char* valuesSQL = R"(
CREATE TABLE things (id INTEGER PRIMARY KEY, body TEXT, data BLOB);
INSERT INTO things VALUES (1, NULL, NULL), (2, '', x'00'), (3, '{"a": [1, 2], "b": "x"}', NULL);
)";

// Database and visible window for one test. The shop is declared before the view so that the view,
// which works on the shop's model, is destroyed first.
struct Workspace {
    OpenShop shop;
    std::unique_ptr<DatabaseView> view;

    explicit Workspace(const char* sql = valuesSQL, const QString& table = QStringLiteral("things"))
        : shop(sql)
    {
        shop.select(table);
        view = std::make_unique<DatabaseView>(shop.model());
        view->resize(1200, 700);
        view->show();
        // qFatal ends the run. A QVERIFY here would by default only return from the constructor,
        // and the test would go on with a window that is not exposed.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("workspace not shown");
    }
    InspectorView* inspector() const { return view->inspector(); }
    DataGridView* grid() const { return view->dataGrid(); }
    // Takes zero-based grid positions. Several tests read the inspector straight after this call
    // without waiting, so the inspector has to follow the table's current index synchronously.
    void pick(int row, int column) const
    {
        grid()->table()->setFocus();
        grid()->table()->setCurrentIndex(grid()->gridModel()->index(row, column));
    }
};

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not a
// test itself: it supplies the rows for the slot of the same name without the suffix.
class InspectorEditorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saysWhichKindOfValueItShows_data();
    void saysWhichKindOfValueItShows();
    void formatsJsonWithoutChangingTheValue();
    void showsBlobsAsHexAndPictures();
    void textEditsAreStagedAndAppliedByteForByte();
    void filesLoadAsTheNewValueAndSaveTheWholeValue();
    void aHugeValueShowsItsStartItsSizeAndTheWayToSaveIt();
    void controlsStayInsideTheSmallestWindow_data();
    void controlsStayInsideTheSmallestWindow();
    void f6CyclesThePanesAndEveryControlHasAName();
};

void InspectorEditorTest::saysWhichKindOfValueItShows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("kind");
    QTest::newRow("NULL") << 0 << 1 << QStringLiteral("NULL");
    QTest::newRow("empty text") << 1 << 1 << QStringLiteral("Empty text");
    // The length counts characters of the stored JSON, spaces and quotes included: 12 up to the
    // closing bracket, then 11 for the comma, the space and the rest.
    QTest::newRow("text") << 2 << 1 << QStringLiteral("Text \u00B7 23 characters");
    // The one-byte blob also covers the singular "byte".
    QTest::newRow("blob") << 1 << 2 << QStringLiteral("BLOB \u00B7 1 byte");
    QTest::newRow("integer") << 1 << 0 << QStringLiteral("Integer");
}

void InspectorEditorTest::saysWhichKindOfValueItShows()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, kind);
    Workspace workspace;
    workspace.pick(row, column);
    QCOMPARE(workspace.inspector()->cellKindLabel()->text(), kind);
    // NULL reads as an empty editor that says NULL, never as the text NULL.
    if (kind == QLatin1String("NULL")) {
        QCOMPARE(workspace.inspector()->cellValueText()->toPlainText(), QString());
        QCOMPARE(workspace.inspector()->cellValueText()->placeholderText(), QStringLiteral("NULL"));
    }
}

void InspectorEditorTest::formatsJsonWithoutChangingTheValue()
{
    Workspace workspace;
    workspace.pick(2, 1);
    InspectorView* inspector = workspace.inspector();
    // isVisibleTo() asks whether the button would show whenever the inspector does, so the answer
    // does not depend on the windows around it.
    QVERIFY(inspector->formatJsonButton()->isVisibleTo(inspector));
    inspector->formatJsonButton()->click();
    QCOMPARE(inspector->currentValueView(), inspector->jsonText());
    QVERIFY(inspector->jsonText()->toPlainText().contains(QStringLiteral("\n    \"a\": [\n")));
    // The button is a toggle: the second click returns to the plain editor, which must still hold
    // the text with its original spacing. The empty list of staged changes then shows that
    // formatting did not count as an edit.
    inspector->formatJsonButton()->click();
    QCOMPARE(inspector->currentValueView(), inspector->cellValueText());
    QCOMPARE(inspector->cellValueText()->toPlainText(), QStringLiteral("{\"a\": [1, 2], \"b\": \"x\"}"));
    QVERIFY(workspace.shop.model()->stagedChanges().changes().isEmpty());
    // Text that is not JSON offers no JSON view.
    workspace.pick(1, 1);
    QVERIFY(!inspector->formatJsonButton()->isVisibleTo(inspector));
}

void InspectorEditorTest::showsBlobsAsHexAndPictures()
{
    // Offset, sixteen bytes in two groups of eight, then the printable ASCII, at the same column on a short
    // last line as on a full one.
    const QString dump = ValueInspection::hexDump(QByteArray("0123456789abcdefABC\x00\xff", 21));
    const QStringList lines = dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The 21 bytes split into 16 and 5, hence two lines, the second at offset 16, written
    // 00000010. The length is passed explicitly because the data contains a zero byte, at which a
    // plain C string would end.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0),
             QStringLiteral("00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("00000010  41 42 43 00 ff ")));
    // The bytes 00 and ff have no printable form and appear as dots after ABC.
    QCOMPARE(lines.at(1).indexOf(QStringLiteral("ABC..")), lines.at(0).indexOf(QStringLiteral("0123")));
    QCOMPARE(ValueInspection::imageFormat(pngBytes()), std::optional(QStringLiteral("PNG")));
    QCOMPARE(ValueInspection::imageFormat(QByteArray("GIF89a....")), std::optional(QStringLiteral("GIF")));
    // This header also holds zero bytes, so its length is given: RIFF, a four-byte size, WEBP and
    // the four characters "VP8 " make 16.
    QCOMPARE(ValueInspection::imageFormat(QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16)),
             std::optional(QStringLiteral("WebP")));
    QCOMPARE(ValueInspection::imageFormat(QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>")),
             std::optional(QStringLiteral("SVG")));
    QVERIFY(!ValueInspection::imageFormat(QByteArray("plain bytes")));

    // The picture is written as an SQL blob literal, two hex digits to a byte, so the statement
    // stays plain text.
    const QByteArray sql =
        "CREATE TABLE pics (id INTEGER PRIMARY KEY, data BLOB); INSERT INTO pics VALUES (1, x'" +
        pngBytes().toHex() + "');";
    Workspace workspace(sql.constData(), QStringLiteral("pics"));
    workspace.pick(0, 1);
    InspectorView* inspector = workspace.inspector();
    // A picture opens as hex, and the image view comes only on request. 89 50 4e 47 is the start
    // of the PNG signature.
    QCOMPARE(inspector->currentValueView(), inspector->hexText());
    QVERIFY(inspector->hexText()->toPlainText().startsWith(QStringLiteral("00000000  89 50 4e 47")));
    QVERIFY(inspector->showImageButton()->isVisibleTo(inspector));
    inspector->showImageButton()->click();
    QCOMPARE(inspector->currentValueView(), inspector->imageLabel());
    // The pixmap need not be there when click() returns, so the test polls for it before comparing
    // sizes.
    QTRY_VERIFY_WITH_TIMEOUT(!inspector->imageLabel()->pixmap().isNull(), 30000);
    QCOMPARE(inspector->imageLabel()->pixmap().size(), QSize(2, 2));
}

void InspectorEditorTest::textEditsAreStagedAndAppliedByteForByte()
{
    Workspace workspace;
    workspace.pick(0, 1);
    InspectorView* inspector = workspace.inspector();
    // Row 0 holds NULL in body, so this also checks that a NULL can be replaced by typing text.
    QVERIFY(!inspector->cellValueText()->isReadOnly());
    // Each part could be altered on the way: line breaks, a tab, quotes that matter in SQL, a
    // trailing newline, and é, which takes two bytes in UTF-8 (C3 A9).
    const QString text = QStringLiteral("line one\nline two\twith a tab, \u00E9 and 'quotes'\n");
    inspector->cellValueText()->setPlainText(text);
    QVERIFY(inspector->stageEditButton()->isEnabled());
    inspector->stageEditButton()->click();
    QCOMPARE(workspace.shop.model()->stagedChanges().changes().size(), 1);
    awaitTask(workspace.shop.model()->applyPendingChanges());
    QVERIFY(!workspace.shop.model()->errorMessage());
    const auto cell = readCell(workspace.shop.path, "SELECT body FROM things WHERE id = 1");
    // Comparing the storage class as well catches a value with the right bytes that was stored as
    // a BLOB.
    QCOMPARE(cell.first, SQLITE_TEXT);
    QCOMPARE(cell.second, text.toUtf8());
}

void InspectorEditorTest::filesLoadAsTheNewValueAndSaveTheWholeValue()
{
    Workspace workspace;
    QTemporaryDir dir;
    QByteArray bytes;
    // The pattern steps by 7 and runs through all 256 byte values before repeating. It is not
    // valid UTF-8: at i = 18 it gives 126, at i = 19 it gives 133 (0x85), a continuation byte with
    // no lead byte before it. The text column's refusal below relies on that.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7 % 256));
    const QString blobFile = dir.filePath(QStringLiteral("in.bin"));
    {
        QFile file(blobFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    InspectorView* inspector = workspace.inspector();
    // Into the blob column: the bytes as they are.
    workspace.pick(1, 2);
    // The callback reports an empty string on success and a message on failure, so "pending" marks
    // that it has not run yet. It has to be set again before each further call, or the wait would
    // end at once on the previous outcome.
    QString outcome = QStringLiteral("pending");
    inspector->loadValueFromFile(blobFile, [&](const QString& error) { outcome = error; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome != QLatin1String("pending"), 30000);
    QCOMPARE(outcome, QString());
    // Into a text column: UTF-8 text only.
    workspace.pick(1, 1);
    outcome = QStringLiteral("pending");
    inspector->loadValueFromFile(blobFile, [&](const QString& error) { outcome = error; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome != QLatin1String("pending"), 30000);
    QVERIFY(outcome.contains(QStringLiteral("not UTF-8")));
    // Still one change: the blob load staged its value, and the refused text load added nothing.
    QCOMPARE(workspace.shop.model()->stagedChanges().changes().size(), 1);
    awaitTask(workspace.shop.model()->applyPendingChanges());
    QVERIFY(!workspace.shop.model()->errorMessage());
    const auto cell = readCell(workspace.shop.path, "SELECT data FROM things WHERE id = 2");
    QCOMPARE(cell.first, SQLITE_BLOB);
    QCOMPARE(cell.second, bytes);

    // Saving writes the whole value back out, although the hex view shows only its start.
    QTRY_VERIFY(workspace.grid()->gridModel()->rowCount() == 3);
    // Applying may reload the grid, so the wait above makes sure that its three rows are there
    // before the cell is selected again.
    workspace.pick(1, 2);
    // The page holds the start of a value this big; selecting it reads it whole by its key.
    QTRY_COMPARE_WITH_TIMEOUT(
        workspace.shop.model()->cellSelection().selectedCell()->value.blobValue().size(), bytes.size(),
        30000);
    // An empty cutSize means that the selection holds the whole value and not a shortened one.
    QVERIFY(!workspace.shop.model()->cellSelection().selectedCell()->cutSize);
    QVERIFY(inspector->sizeNoteLabel()->text().contains(QStringLiteral("Save Value to File")));
    const QString saved = dir.filePath(QStringLiteral("out.bin"));
    outcome = QStringLiteral("pending");
    inspector->saveValueToFile(saved, [&](const QString& error) { outcome = error; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome != QLatin1String("pending"), 30000);
    QCOMPARE(outcome, QString());
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void InspectorEditorTest::aHugeValueShowsItsStartItsSizeAndTheWayToSaveIt()
{
    Workspace workspace;
    const QString huge(300000, QLatin1Char('y'));
    // Puts the value straight into the model's selection, so no row of the table has to hold it.
    workspace.shop.model()->cellSelection().setSelectedCell(
        CellSelection{QStringLiteral("body"), DBValue::text(huge)});
    InspectorView* inspector = workspace.inspector();
    QCOMPARE(inspector->cellValueText()->toPlainText().size(), ValueInspection::shownTextCharacters);
    // Staging takes the editor's text, so an editable field holding only the start would replace
    // the long value with that start.
    QVERIFY(inspector->cellValueText()->isReadOnly());
    QVERIFY(inspector->sizeNoteLabel()->isVisibleTo(inspector));
    // 'y' is one byte in UTF-8, so 300000 characters are also 300000 bytes.
    QVERIFY2(inspector->sizeNoteLabel()->text().contains(byteSizeText(300000)),
             qPrintable(inspector->sizeNoteLabel()->text()));
}

void InspectorEditorTest::controlsStayInsideTheSmallestWindow_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("editable table") << QStringLiteral("projects");
    QTest::newRow("view") << QStringLiteral("project_names");
}

void InspectorEditorTest::controlsStayInsideTheSmallestWindow()
{
    QFETCH(QString, table);
    OpenShop shop;
    shop.select(table);
    DatabaseView view(shop.model());
    // The workspace's share of a 980 × 640 window below its menu bar.
    view.resize(980, 610);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The deletion is staged but not applied, so the controls are measured while a change is
    // pending.
    shop.model()->stageDelete(shop.model()->shownResult().rows().row(0));
    // Lets pending layout and show events run, since the geometry is read directly below.
    QApplication::processEvents();
    const QRect window = view.rect();
    int checked = 0;
    for (QWidget* control : view.findChildren<QWidget*>()) {
        if (!control->isVisible() ||
            !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
              qobject_cast<QLineEdit*>(control)))
            continue;
        // This is the overflow button that Qt adds to toolbars itself, not a control of the
        // workspace.
        if (control->objectName() == QLatin1String("qt_toolbar_ext_button"))
            continue;
        // A control's position is relative to its parent, so it is mapped to the view before
        // comparing. In a view 980 wide, a control 100 wide fits at x = 880, where its last pixel
        // is 979, but not at 881.
        const QRect inWindow(control->mapTo(&view, QPoint(0, 0)), control->size());
        QVERIFY2(
            window.contains(inWindow),
            qPrintable(control->metaObject()->className() + QStringLiteral(" ") + control->objectName() +
                       QStringLiteral(" ") + control->property("text").toString() +
                       QStringLiteral(" %1,%2 %3x%4 in %5x%6 visible %7x%8 parent %9")
                           .arg(inWindow.x())
                           .arg(inWindow.y())
                           .arg(control->width())
                           .arg(control->height())
                           .arg(window.width())
                           .arg(window.height())
                           .arg(control->visibleRegion().boundingRect().width())
                           .arg(control->visibleRegion().boundingRect().height())
                           .arg(QString::fromLatin1(control->parentWidget()->metaObject()->className()))));
        // Not cut by a parent either: every pixel of it can be seen.
        QVERIFY2(
            control->visibleRegion().boundingRect() == control->rect(),
            qPrintable(control->metaObject()->className() + QStringLiteral(" ") + control->objectName() +
                       QStringLiteral(" ") + control->property("text").toString() +
                       QStringLiteral(" %1,%2 %3x%4 in %5x%6 visible %7x%8 parent %9")
                           .arg(inWindow.x())
                           .arg(inWindow.y())
                           .arg(control->width())
                           .arg(control->height())
                           .arg(window.width())
                           .arg(window.height())
                           .arg(control->visibleRegion().boundingRect().width())
                           .arg(control->visibleRegion().boundingRect().height())
                           .arg(QString::fromLatin1(control->parentWidget()->metaObject()->className()))));
        ++checked;
    }
    // Without a minimum count the test would also pass if the loop had found nothing to measure.
    QVERIFY(checked >= 5);
    for (QWidget* bar : {static_cast<QWidget*>(view.findChild<TableControlsView*>()),
                         static_cast<QWidget*>(view.findChild<EditingBarView*>())}) {
        for (QWidget* control : bar->findChildren<QWidget*>()) {
            // isHidden() is true for a button that was hidden explicitly. One that was not, in a
            // visible parent, must itself be visible.
            if (qobject_cast<QAbstractButton*>(control) && !control->isHidden() &&
                control->parentWidget()->isVisible())
                QVERIFY2(control->isVisible(), qPrintable(control->property("text").toString()));
        }
    }
}

void InspectorEditorTest::f6CyclesThePanesAndEveryControlHasAName()
{
    Workspace workspace(shopSQL, QStringLiteral("projects"));
    DatabaseView& view = *workspace.view;
    // Key presses go to the application's focus widget, so the window must be active and the grid
    // focused before the first F6.
    view.activateWindow();
    workspace.grid()->table()->setFocus();
    QTRY_VERIFY(workspace.grid()->table()->hasFocus());
    // Grid → inspector → editing bar → sidebar → table controls → grid.
    QList<QWidget*> visited;
    for (int step = 0; step < 5; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        // Focus may land on a widget inside a pane, so a pane counts as visited if it is the
        // focused widget or contains it.
        for (QWidget* pane : view.focusPanes()) {
            if (pane == focused || pane->isAncestorOf(focused))
                visited << pane;
        }
    }
    // Five presses must visit five panes, end at the grid where they began, and repeat none. The
    // set drops duplicates, so its size proves the last point.
    QCOMPARE(visited.size(), 5);
    QCOMPARE(visited.last(), static_cast<QWidget*>(workspace.grid()->table()));
    QCOMPARE(QSet<QWidget*>(visited.begin(), visited.end()).size(), 5);
    // Shift+F6 goes the other way: from the grid back to the table controls, the second entry of
    // focusPanes().
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QVERIFY(view.focusPanes().at(1)->isAncestorOf(QApplication::focusWidget()) ||
            view.focusPanes().at(1) == QApplication::focusWidget());

    // What a screen reader reads for each control of the table workspace and the inspector.
    workspace.pick(0, 1);
    for (QWidget* root :
         {static_cast<QWidget*>(view.findChild<TableControlsView*>()),
          static_cast<QWidget*>(view.findChild<EditingBarView*>()),
          static_cast<QWidget*>(workspace.inspector()), static_cast<QWidget*>(workspace.grid())}) {
        // Only visible controls are asked for a name, so which inspector controls are covered
        // depends on the cell picked above.
        for (QWidget* control : root->findChildren<QWidget*>()) {
            if (!control->isVisible() ||
                !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                  qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control) ||
                  qobject_cast<QTableView*>(control)))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(' ') +
                                control->objectName()));
        }
    }
    // Cells read with their column and value.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(workspace.grid()->table());
    QVERIFY(grid->tableInterface());
    // Row 0, column 1 is the first project's name. The accessible name joins column title and
    // value, so a cell makes sense when read on its own.
    QAccessibleInterface* first = grid->tableInterface()->cellAt(0, 1);
    QVERIFY(first);
    QCOMPARE(first->text(QAccessible::Name), QStringLiteral("name: Apollo"));
}

// Generates main(), including the QApplication that the widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(InspectorEditorTest)
#include "tst_inspectoreditor.moc"
