/*
 * Shows the selected cell's whole value, or as much of it as is practical, and falls back to the
 * browsed table's columns or a hint when no cell is selected. Signals from the selection, the
 * staged changes and the browsed table lead to showTable, showSelection and showEditState; the
 * first ends by calling the second, which for a cell ends by calling the third. The text last
 * shown or staged is kept as the baseline that tells whether the box was edited. Decoding pictures
 * and file work run on pool threads and report back through the application's event queue, where
 * the view is checked to be still there.
 */
#include "ui/inspectorview.h"

#include "core/counttext.h"

#include "ui/columnlistview.h"

#include "core/cellpreview.h"
#include "persistence/statefilewrite.h"
#include "ui/flowlayout.h"
#include "ui/jsoneditorview.h"
#include "ui/uistyle.h"
#include "ui/valueinspection.h"
#include "workspace/browsedtable.h"
#include "workspace/cellselecting.h"
#include "workspace/changestaging.h"
#include "workspace/stagedchanges.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QThreadPool>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// The font arrives by value, so only this copy gets heavier. A later setFont on the label would
// replace the weight too.
QLabel* semibold(QLabel* label, QFont font)
{
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

// The widgets start without a parent and get one when a layout or stack takes them in. Of the
// parts, `cells`, `staged`, `staging` and `browsed` are used without a null check and must be
// given; `tellError` and `referencingRows` may be empty.
InspectorView::InspectorView(Parts parts, QWidget* parent)
    : QWidget(parent)
    , m_parts(std::move(parts))
    , m_faces(new QStackedWidget)
    , m_cellFace(new QWidget)
    , m_cellColumn(new QLabel)
    , m_cellValue(new QPlainTextEdit)
    , m_cellKind(new QLabel)
    , m_sizeNote(new QLabel)
    , m_valueViews(new QStackedWidget)
    , m_json(new QPlainTextEdit)
    , m_hex(new QPlainTextEdit)
    , m_imageScroll(new QScrollArea)
    , m_image(new QLabel)
    , m_formatJson(new QPushButton(QStringLiteral("Format JSON")))
    , m_editJson(new QPushButton(QStringLiteral("Edit JSON\u2026")))
    , m_showImage(new QPushButton(QStringLiteral("Show Image")))
    , m_stageEdit(new QPushButton(QStringLiteral("Stage Edit")))
    , m_save(new QPushButton(QStringLiteral("Save Value to File\u2026")))
    , m_load(new QPushButton(QStringLiteral("Load Value from File\u2026")))
    , m_tableFace(new QWidget)
    , m_tableName(new QLabel)
    , m_tableRows(new QLabel)
    , m_columnList(new ColumnListView)
    , m_readOnlyNote(new QLabel(QStringLiteral("Read-only grid")))
    , m_hint(new QLabel(QStringLiteral("Select a cell to inspect its full value.")))
{
    auto* title = new QLabel(QStringLiteral("Inspector"));
    title->setFont(Ui::headlineFont());

    semibold(m_cellColumn, Ui::subheadlineFont());
    m_cellColumn->setObjectName(QStringLiteral("cellColumn"));
    m_cellKind->setObjectName(QStringLiteral("cellKind"));
    m_cellKind->setFont(Ui::captionFont());
    Ui::makeSecondary(m_cellKind);
    m_sizeNote->setObjectName(QStringLiteral("sizeNote"));
    m_sizeNote->setWordWrap(true);
    m_sizeNote->setFont(Ui::captionFont());
    Ui::makeSecondary(m_sizeNote);
    // Shared set-up of the three text boxes. The object name also makes the accessible name: "hex"
    // is announced as "Value as hex", while "cellValue" is plainly "Value".
    const auto textView = [](QPlainTextEdit* view, const QString& name, bool wrap) {
        view->setObjectName(name);
        view->setAccessibleName(name == QLatin1String("cellValue") ? QStringLiteral("Value")
                                                                   : QStringLiteral("Value as ") + name);
        view->setReadOnly(true);
        // Tab moves on to the next control, also while the value is being edited: a tab character is
        // pasted, never typed, so the keyboard can't be caught in the box.
        view->setTabChangesFocus(true);
        // Has to follow setReadOnly, which sets interaction flags of its own and would leave the
        // text selectable by mouse only.
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view->setFont(Ui::monospacedBodyFont());
        // The hex dump isn't wrapped, since a broken line would spoil its columns; it scrolls
        // sideways instead. The wrapped boxes break inside a word if they must, so they need no
        // horizontal bar.
        view->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        view->viewport()->setAutoFillBackground(false);
        view->document()->setDocumentMargin(0);
    };
    textView(m_cellValue, QStringLiteral("cellValue"), true);
    textView(m_json, QStringLiteral("JSON"), true);
    textView(m_hex, QStringLiteral("hex"), false);
    m_image->setObjectName(QStringLiteral("cellImage"));
    m_image->setAccessibleName(QStringLiteral("Value as picture"));
    m_image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_imageScroll->setWidget(m_image);
    // The label fills the scroll area even when the picture is smaller, so its top-left alignment
    // decides where the picture sits.
    m_imageScroll->setWidgetResizable(true);
    m_imageScroll->setFrameShape(QFrame::NoFrame);
    m_valueViews->addWidget(m_cellValue);
    m_valueViews->addWidget(m_json);
    m_valueViews->addWidget(m_hex);
    m_valueViews->addWidget(m_imageScroll);

    m_formatJson->setCheckable(true);
    m_formatJson->setObjectName(QStringLiteral("formatJsonButton"));
    m_showImage->setCheckable(true);
    m_showImage->setObjectName(QStringLiteral("showImageButton"));
    m_stageEdit->setObjectName(QStringLiteral("stageEditButton"));
    // Set after the button has its text: QAbstractButton::setText replaces the shortcut with the
    // text's mnemonic, so changing the label later would drop Ctrl+Return.
    m_stageEdit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_stageEdit->setToolTip(QStringLiteral("Stage the edited text (Ctrl+Return)"));
    m_save->setObjectName(QStringLiteral("saveValueButton"));
    m_load->setObjectName(QStringLiteral("loadValueButton"));
    auto* viewRow = new FlowLayout(nullptr, 6, 6);
    viewRow->addWidget(m_formatJson);
    m_editJson->setObjectName(QStringLiteral("editJsonButton"));
    viewRow->addWidget(m_editJson);
    connect(m_editJson, &QPushButton::clicked, this, &InspectorView::openJsonEditor);
    viewRow->addWidget(m_showImage);
    viewRow->addWidget(m_stageEdit);
    auto* fileRow = new FlowLayout(nullptr, 6, 6);
    fileRow->addWidget(m_save);
    fileRow->addWidget(m_load);

    auto* cellLayout = new QVBoxLayout(m_cellFace);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(8);
    cellLayout->addWidget(m_cellColumn);
    cellLayout->addWidget(m_cellKind);
    cellLayout->addLayout(viewRow);
    cellLayout->addWidget(m_valueViews, 1);
    cellLayout->addWidget(m_sizeNote);
    cellLayout->addLayout(fileRow);

    connect(m_formatJson, &QPushButton::toggled, this, &InspectorView::showValueView);
    connect(m_showImage, &QPushButton::toggled, this, &InspectorView::showValueView);
    // Each keystroke compares the box with the baseline again, which is what turns Stage Edit on
    // and off.
    connect(m_cellValue, &QPlainTextEdit::textChanged, this, &InspectorView::showEditState);
    connect(m_stageEdit, &QPushButton::clicked, this, [this] { stageEditedText(); });
    // An empty path means the dialog was cancelled. The callback holds its own copy of `tellError`
    // instead of `this`, because it may run after the view is gone.
    connect(m_save, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Value to File"));
        if (!path.isEmpty())
            saveValueToFile(path, [tell = m_parts.tellError](const QString& error) {
                // An empty error means success, which is not announced.
                if (tell && !error.isEmpty())
                    tell(error);
            });
    });
    connect(m_load, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load Value from File"));
        if (!path.isEmpty())
            loadValueFromFile(path, [tell = m_parts.tellError](const QString& error) {
                if (tell && !error.isEmpty())
                    tell(error);
            });
    });

    semibold(m_tableName, Ui::subheadlineFont());
    m_tableName->setObjectName(QStringLiteral("tableName"));
    m_tableName->setWordWrap(true);
    Ui::makeSecondary(m_tableRows);
    m_readOnlyNote->setObjectName(QStringLiteral("readOnlyNote"));
    Ui::makeSecondary(m_readOnlyNote);
    auto* tableLayout = new QVBoxLayout(m_tableFace);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(16);
    tableLayout->addWidget(m_tableName);
    tableLayout->addWidget(m_tableRows);
    tableLayout->addWidget(m_columnList, 1);
    tableLayout->addWidget(m_readOnlyNote);

    Ui::makeSecondary(m_hint);
    m_hint->setWordWrap(true);
    auto* hintFace = new QWidget;
    auto* hintLayout = new QVBoxLayout(hintFace);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->addWidget(m_hint);
    hintLayout->addStretch(1);

    // The order matters: showSelection finds the hint as page 2, because hintFace is not kept in a
    // member. A face added before it would be shown in its place.
    m_faces->addWidget(m_cellFace);
    m_faces->addWidget(m_tableFace);
    m_faces->addWidget(hintFace);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(m_faces, 1);
    // Adding the widget to the layout makes this view its parent, and so its owner.
    if (m_parts.referencingRows)
        layout->addWidget(m_parts.referencingRows);

    connect(m_parts.cells, &CellSelecting::selectedCellChanged, this, &InspectorView::showSelection);
    // Staging refreshes only the edit state, so the text in the box stays as it is. The table
    // signals below go through showTable and fill the box again from the cell.
    connect(m_parts.staged, &StagedChanges::changesChanged, this, &InspectorView::showEditState);
    connect(m_parts.browsed, &BrowsedTable::tableChanged, this, &InspectorView::showTable);
    connect(m_parts.browsed, &BrowsedTable::columnsChanged, this, &InspectorView::showTable);
    connect(m_parts.browsed, &BrowsedTable::totalRowsChanged, this, &InspectorView::showTable);
    // This first fill reaches showSelection as well, so it must come after all widgets and pages
    // exist. No edit target provider is set yet, so nothing is editable at this point.
    showTable();
}

// Whether the shown cell can be edited depends on the provider, so the state is worked out again
// at once for a cell that is already on show. An empty provider makes every cell read-only here.
void InspectorView::setEditTargetProvider(EditTargetProvider provider)
{
    m_editTarget = std::move(provider);
    showEditState();
}

// The one test of whether the selected cell can be changed, shared by the text box, the JSON
// editor and loading from a file. It needs a selected cell, a provider, a browsed table and no
// reason for that table to be read-only.
std::optional<InspectorView::EditTarget> InspectorView::editTarget() const
{
    const std::optional<CellSelection>& cell = m_parts.cells->selectedCell();
    if (!cell || !m_editTarget || m_parts.staging->tableReadOnlyReason() || !m_parts.browsed->table())
        return std::nullopt;
    std::optional<EditTarget> target = m_editTarget();
    // The provider answers separately from the selection, so its column has to be the one on show;
    // otherwise an edit would go to another column. The row is taken as the provider gives it.
    if (!target || target->column.name != cell->column)
        return std::nullopt;
    return target;
}

// For a picture this gives the label that holds it, not the scroll area around it.
QWidget* InspectorView::currentValueView() const
{
    QWidget* view = m_valueViews->currentWidget();
    return view == m_imageScroll ? static_cast<QWidget*>(m_image) : view;
}

// Fills the cell face from the selection, or leaves it for the table or the hint when there is
// none. The order counts: texts and baseline first, then the toggles, then the view and the edit
// state that are derived from them.
void InspectorView::showSelection()
{
    // Counted up before the early return, so a picture still being decoded for the earlier cell is
    // dropped even when the selection is merely cleared.
    ++m_generation;
    const std::optional<CellSelection>& cell = m_parts.cells->selectedCell();
    if (!cell) {
        m_faces->setCurrentWidget(m_parts.browsed->table() ? m_tableFace : m_faces->widget(2));
        return;
    }
    const DBValue& value = cell->value;
    // The page read only the start of a huge value: it is shown as a start, never formatted or drawn.
    const std::optional<qint64> cut = cell->cutSize;
    m_cellColumn->setText(cell->column);
    m_cellKind->setText(ValueInspection::kindDescription(value, cut));
    // Removes the earlier cell's picture; a new one arrives later, from decodeImage.
    m_image->clear();
    // Only a bounded start of a value is laid out; the rest is a file away.
    QString shown;
    m_wholeTextShown = true;
    m_sizeNote->clear();
    if (value.kind() == DBValue::Kind::Blob) {
        const QByteArray& bytes = value.blobValue();
        m_hex->setPlainText(ValueInspection::hexDump(bytes));
        // For a cut value the held bytes are only its start, so the size told is the one the page
        // reported. The note below names the smaller of the dump's limit and the bytes held, since
        // no more than that can be on show.
        const qint64 size = cut.value_or(bytes.size());
        if (size > ValueInspection::shownHexBytes)
            m_sizeNote->setText(
                QStringLiteral("Showing the first %1 of %2. Save Value to File\u2026 saves all of it.")
                    .arg(byteSizeText(std::min<qint64>(ValueInspection::shownHexBytes, bytes.size())),
                         byteSizeText(size)));
        const std::optional<QString> format = ValueInspection::imageFormat(bytes);
        // A cut picture can't be decoded whole, and one above the size limit isn't offered either.
        m_showImage->setVisible(!cut && format.has_value() && bytes.size() <= ValueInspection::largestImage);
        if (m_showImage->isVisible())
            decodeImage(bytes, m_generation);
        m_formatJson->setVisible(false);
        m_editJson->setVisible(false);
        shown = value.description();
    } else {
        m_showImage->setVisible(false);
        CellPreview preview = CellPreview::of(value, ValueInspection::shownTextCharacters);
        // The start that the page holds may itself fit the character limit and would then pass for
        // the whole value. Marking it incomplete keeps it read-only and puts the real size in the
        // note.
        if (cut) {
            preview.complete = false;
            preview.byteSize = *cut;
        }
        shown = value.isNull() ? QString() : preview.text;
        m_wholeTextShown = preview.complete;
        if (!preview.complete)
            m_sizeNote->setText(
                QStringLiteral("Showing the first %1 characters of %2. Save Value to File\u2026 "
                               "saves all of it; Load Value from File\u2026 replaces it.")
                    .arg(ValueInspection::shownTextCharacters)
                    .arg(byteSizeText(preview.byteSize)));
        // Only a complete text is tried as JSON, as a start of one would hardly parse. Without a
        // result both JSON buttons are hidden and the JSON box is emptied.
        const std::optional<QString> json =
            preview.complete && preview.isText() ? ValueInspection::prettyJson(preview.text) : std::nullopt;
        m_formatJson->setVisible(json.has_value());
        m_editJson->setVisible(json.has_value());
        m_json->setPlainText(json.value_or(QString()));
    }
    m_sizeNote->setVisible(!m_sizeNote->text().isEmpty());
    // The baseline for showEditState and stageEditedText: text in the box that differs from it
    // counts as an edit.
    m_shownText = shown;
    {
        // Without the blocker, textChanged would run showEditState halfway through the switch to
        // the new cell; it is called once below, when everything is set.
        const QSignalBlocker blocker(m_cellValue);
        m_cellValue->setPlainText(shown);
    }
    // A NULL leaves the box empty with a grey "NULL" behind it, so it can't be mistaken for a text
    // that reads NULL.
    m_cellValue->setPlaceholderText(value.isNull() ? QStringLiteral("NULL") : QString());
    {
        // Every newly shown cell starts in its basic view, text or hex. The signals are held back
        // because showValueView is called just below.
        const QSignalBlocker json(m_formatJson);
        const QSignalBlocker image(m_showImage);
        m_formatJson->setChecked(false);
        m_showImage->setChecked(false);
    }
    showValueView();
    showEditState();
    m_faces->setCurrentWidget(m_cellFace);
}

// Picks the page by the kind of value: a blob is shown as picture or hex, anything else as
// formatted JSON or plain text. The toggle that belongs to the other kind is ignored.
void InspectorView::showValueView()
{
    const std::optional<CellSelection>& cell = m_parts.cells->selectedCell();
    const bool blob = cell && cell->value.kind() == DBValue::Kind::Blob;
    if (blob)
        m_valueViews->setCurrentWidget(m_showImage->isChecked() ? static_cast<QWidget*>(m_imageScroll)
                                                                : m_hex);
    else
        m_valueViews->setCurrentWidget(m_formatJson->isChecked() ? m_json : m_cellValue);
}

// Derives what can be typed, staged, loaded and saved from the selection and the edit target. It
// leaves the text alone, so it can run on every keystroke.
void InspectorView::showEditState()
{
    const std::optional<CellSelection>& cell = m_parts.cells->selectedCell();
    const bool editable = editTarget().has_value();
    const bool blob = cell && cell->value.kind() == DBValue::Kind::Blob;
    // Only a value shown whole is edited as text; a bigger one is replaced from a file.
    m_cellValue->setReadOnly(!editable || blob || !m_wholeTextShown);
    // setReadOnly has just reset the flags, so keyboard selection is added back for a read-only
    // box and full editing is given to a writable one.
    m_cellValue->setTextInteractionFlags(m_cellValue->isReadOnly()
                                             ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                             : Qt::TextEditorInteraction);
    m_stageEdit->setVisible(!m_cellValue->isReadOnly());
    m_stageEdit->setEnabled(m_cellValue->toPlainText() != m_shownText);
    // Loading replaces the whole value, so it is open to blobs and cut values that the box won't
    // edit. Saving changes nothing in the table and needs only a value that isn't NULL.
    m_load->setEnabled(editable);
    m_save->setEnabled(cell && !cell->value.isNull());
}

// Stages the text of the box for the selected cell. Returns true only when the staged changes
// differ afterwards, so staging that leaves the list as it was gives false.
bool InspectorView::stageEditedText()
{
    const std::optional<EditTarget> target = editTarget();
    if (!target || m_cellValue->isReadOnly() || m_cellValue->toPlainText() == m_shownText)
        return false;
    const qsizetype before = m_parts.staged->changes().size();
    // `auto` without a reference makes a copy, which keeps the earlier list for the comparison
    // after staging.
    const auto previous = m_parts.staged->changes();
    m_parts.staging->stageEdit(target->row, target->column, m_cellValue->toPlainText());
    // The staged text becomes the new baseline, so Stage Edit goes grey until the text is changed
    // again.
    m_shownText = m_cellValue->toPlainText();
    showEditState();
    return m_parts.staged->changes() != previous || m_parts.staged->changes().size() != before;
}

JsonEditorView* InspectorView::jsonEditor() const
{
    return m_jsonEditor;
}

// Opens the JSON editor on the baseline text, which is the value as shown or as last staged from
// the box. A cut value is refused, because staging its start would lose the rest.
void InspectorView::openJsonEditor()
{
    const std::optional<CellSelection>& cell = m_parts.cells->selectedCell();
    if (!cell || !m_wholeTextShown || cell->value.isNull())
        return;
    const std::optional<EditTarget> target = editTarget();
    // Stays empty when the browsed table has no column of that name.
    QString type;
    for (const ColumnInfo& column : m_parts.browsed->columns()) {
        if (column.name == cell->column)
            type = column.type;
    }
    // Left empty when the cell can't be edited as text, so the editor is given no way to stage.
    JsonEditorView::Stage stage;
    // The target is captured by value: the editor goes on staging to the cell it was opened for,
    // whatever is selected later. `this` stays valid because the editor is a child of this view.
    if (target && !m_cellValue->isReadOnly())
        stage = [this, target = *target](const QString& text) {
            return m_parts.staging->stageEdit(target.row, target.column, text);
        };
    // One editor at a time: opening another discards the earlier one.
    delete m_jsonEditor;
    m_jsonEditor = new JsonEditorView(m_shownText, type, std::move(stage), this);
    m_jsonEditor->setAttribute(Qt::WA_DeleteOnClose);
    m_jsonEditor->show();
}

// Decodes on a pool thread and shows the result on the interface thread. The bytes are captured by
// value, so they outlive a change of selection.
void InspectorView::decodeImage(const QByteArray& bytes, quint64 generation)
{
    // A picture of some megabytes takes longer to decode than a frame: off the interface thread.
    QPointer<InspectorView> self(this);
    QThreadPool::globalInstance()->start([self, bytes, generation] {
        QImage image = QImage::fromData(bytes);
        // The result goes through the application object, which is there even if the view is gone.
        // A QPixmap belongs to the interface thread, so the worker hands over a QImage.
        QMetaObject::invokeMethod(
            qApp,
            [self, image = std::move(image), generation] {
                // `self` is tested here, on the thread that destroys widgets, not in the worker.
                // If the picture was asked for at generation 4 and another cell has since raised
                // it to 5, the late result is dropped.
                if (!self || self->m_generation != generation)
                    return;
                if (image.isNull()) {
                    // The bytes began like a picture but could not be decoded, so the button is
                    // withdrawn.
                    self->m_showImage->setVisible(false);
                    return;
                }
                // Only a picture wider than the view is scaled, keeping its proportions: 2000 ×
                // 1000 in a view 400 wide becomes 400 × 200. The floor of 64 keeps a very narrow
                // view from shrinking it to nothing.
                const int width = std::max(64, self->m_valueViews->width());
                self->m_image->setPixmap(QPixmap::fromImage(
                    image.width() > width ? image.scaledToWidth(width, Qt::SmoothTransformation) : image));
                // Gives the size of the picture itself, not of the scaled copy on show.
                self->m_image->setToolTip(
                    QStringLiteral("%1 \u00D7 %2").arg(image.width()).arg(image.height()));
            },
            Qt::QueuedConnection);
    });
}

// Saves the selected value, not the text in the box, so an edit that isn't staged plays no part.
// `done` gets an empty string on success; it is called at once when there is nothing to save and
// otherwise later.
void InspectorView::saveValueToFile(const QString& path, std::function<void(QString error)> done)
{
    const std::optional<CellSelection>& cell = m_parts.cells->selectedCell();
    if (!cell || cell->value.isNull()) {
        if (done)
            done(QStringLiteral("There is no value to save."));
        return;
    }
    if (cell->cutSize) {
        // The page holds only the start: the whole value is read by the row's key, then written.
        const auto saving = [](QPointer<InspectorView> self, QCoro::Task<std::optional<DBValue>> reading,
                               QString path, std::function<void(QString error)> done) -> QCoro::Task<> {
            // All that is needed after the wait is passed as a parameter by value and so lives in
            // the coroutine's frame. Captures would live in the lambda object, which is gone once
            // saveValueToFile returns.
            const std::optional<DBValue> value = co_await reading;
            // The view may have been destroyed during the read; then nothing is written and `done`
            // is not called.
            if (!self)
                co_return;
            if (!value) {
                if (done)
                    done(QStringLiteral("The whole value could not be read, so nothing was saved."));
                co_return;
            }
            self->writeValue(*value, path, std::move(done));
        };
        Ui::start(saving(QPointer<InspectorView>(this), m_parts.cells->wholeSelectedValue(), path,
                         std::move(done)));
        return;
    }
    writeValue(cell->value, path, std::move(done));
}

// Writes on a pool thread and reports on the interface thread. The worker holds copies and no
// `this`, so a write that has begun goes on without the view.
void InspectorView::writeValue(const DBValue& value, const QString& path,
                               std::function<void(QString error)> done)
{
    QThreadPool::globalInstance()->start([value, path, done] {
        QString error;
        // A blob is written byte for byte; any other kind as its description in UTF-8.
        const QByteArray bytes =
            value.kind() == DBValue::Kind::Blob ? value.blobValue() : value.description().toUtf8();
        if (const std::optional<QString> problem = StateFileWrite::to(path, bytes))
            error = QStringLiteral("The value could not be saved to \u201C%1\u201D: %2").arg(path, *problem);
        QMetaObject::invokeMethod(
            qApp,
            [done, error] {
                if (done)
                    done(error);
            },
            Qt::QueuedConnection);
    });
}

// Reads the file on a pool thread, then stages its content on the interface thread. The target is
// fixed when the load begins, so the value goes to that cell even if another is selected
// meanwhile.
void InspectorView::loadValueFromFile(const QString& path, std::function<void(QString error)> done)
{
    const std::optional<EditTarget> target = editTarget();
    if (!target) {
        if (done)
            done(QStringLiteral("Select a cell of an editable table to load a value into."));
        return;
    }
    // The column's declared type decides how the bytes are taken: VARBINARY(16) in lower case
    // contains "binary", so they are kept raw, while VARCHAR(16) matches none of the three and
    // must be text.
    const QString type = target->column.type.toLower();
    const bool binary = type.contains(QLatin1String("blob")) || type.contains(QLatin1String("bytea")) ||
                        type.contains(QLatin1String("binary"));
    QPointer<InspectorView> self(this);
    QThreadPool::globalInstance()->start([self, path, done, binary, target = *target] {
        QFile file(path);
        QString error;
        // Stays absent when the file can't be opened or decoded, and then nothing is staged. An
        // empty file still gives a value, an empty one rather than NULL.
        std::optional<DBValue> value;
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("\u201C%1\u201D could not be read: %2").arg(path, file.errorString());
        } else {
            const QByteArray bytes = file.readAll();
            if (binary) {
                value = DBValue::blob(bytes);
            } else {
                QStringDecoder decoder(QStringDecoder::Utf8);
                QString text = decoder.decode(bytes);
                // The decoder puts replacement characters where bytes are invalid, such as a lone
                // FF. Without this check the altered text would be staged.
                if (decoder.hasError())
                    error = QStringLiteral("\u201C%1\u201D is not UTF-8 text, which %2 holds.")
                                .arg(path, target.column.name);
                else
                    value = DBValue::text(std::move(text));
            }
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, done, error, value = std::move(value), target] {
                // Staging waits until here because it belongs to the interface thread; if the view
                // is gone, it is left out.
                if (self && value)
                    self->m_parts.staging->stageValue(target.row, target.column, *value);
                if (done)
                    done(error);
            },
            Qt::QueuedConnection);
    });
}

// Refreshes the table face, also while a cell covers it, so that it is current when the selection
// is cleared.
void InspectorView::showTable()
{
    if (const std::optional<TableInfo>& table = m_parts.browsed->table())
        m_tableName->setText(table->name);
    const std::optional<qint64>& total = m_parts.browsed->totalRows();
    m_tableRows->setVisible(total.has_value());
    if (total)
        m_tableRows->setText(rowCountText(*total));

    m_columnList->setColumns(m_parts.browsed->table() ? m_parts.browsed->columns() : QList<ColumnInfo>());
    // Said only where it holds: a table with a key is edited in the grid.
    m_readOnlyNote->setVisible(m_parts.browsed->table() && m_parts.staging->tableReadOnlyReason());
    // showSelection chooses the face, and a change of table or columns can also change whether the
    // shown cell is editable.
    showSelection();
}

} // namespace Tabulon
