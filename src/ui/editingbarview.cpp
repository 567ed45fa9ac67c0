/*
 * Builds the editing bar and the sheet that collects a new row, and passes what the user asks for
 * on to the ChangeStaging object. The bar's buttons call that object, and signals from the
 * journal, the browsed table and the staged changes lead back to showState, which redraws page,
 * labels and buttons from the current values. The sheet edits a hash of texts and a set of NULL
 * columns that belong to the bar, so the bar fills both before creating it.
 */
#include "ui/editingbarview.h"

#include "ui/flowlayout.h"
#include "ui/uistyle.h"
#include "workspace/applyjournal.h"
#include "workspace/browsedtable.h"
#include "workspace/changestaging.h"
#include "workspace/stagedchanges.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Tabulon {

// The connections keep the pointers `values` and `nullColumns` and write through them on each
// edit, so both must outlive the dialog. Cancel does not roll edits back; they stay there until
// the caller refills the two containers.
AddRowDialog::AddRowDialog(ChangeStaging* staging, const BrowsedTable* browsed,
                           QHash<QString, QString>* values, QSet<QString>* nullColumns, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Add Row"));
    setMinimumWidth(440);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Add Row"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title);

    auto* form = new QFormLayout();
    for (const ColumnInfo& column : browsed->columns()) {
        auto* field = new QLineEdit(values->value(column.name), this);
        // The texts go to the model as typed, the text NULL as text.
        connect(field, &QLineEdit::textEdited, this,
                [values, name = column.name](const QString& text) { values->insert(name, text); });
        const QString label = column.name + QStringLiteral(" (") + column.type + QLatin1Char(')');
        // Named for itself: beside its NULL box the form's label is no longer its buddy.
        field->setAccessibleName(label);
        m_fields.insert(column.name, field);
        // A column that can't be NULL gets no box and no entry in m_nullBoxes, so nullBox()
        // returns null for it. Left untouched, it goes to stageInsert with its prefilled text.
        if (!column.isNullable) {
            form->addRow(label, field);
            continue;
        }
        auto* isNull = new QCheckBox(QStringLiteral("NULL"), this);
        // Set before toggled is connected, so taking over the starting state does not write to
        // `nullColumns`.
        isNull->setChecked(nullColumns->contains(column.name));
        isNull->setAccessibleName(column.name + QStringLiteral(" is NULL"));
        field->setPlaceholderText(isNull->isChecked() ? QStringLiteral("NULL") : QString());
        // Typing gives the column a value; checking the box makes it NULL again.
        connect(field, &QLineEdit::textEdited, isNull, [isNull] { isNull->setChecked(false); });
        // Runs for a click on the box and for the uncheck caused by typing. Typing 7 into a column
        // that starts as NULL stores "7" in `values`, then unchecks the box, which drops the name
        // from `nullColumns` here. Checking the box again adds the name but leaves the text in
        // place. Deleting the typed text gives an empty text, not NULL, because the box stays
        // unchecked.
        connect(isNull, &QCheckBox::toggled, this, [field, nullColumns, name = column.name](bool checked) {
            field->setPlaceholderText(checked ? QStringLiteral("NULL") : QString());
            if (checked)
                nullColumns->insert(name);
            else
                nullColumns->remove(name);
        });
        auto* row = new QHBoxLayout();
        row->addWidget(field, 1);
        row->addWidget(isNull);
        form->addRow(label, row);
        m_nullBoxes.insert(column.name, isNull);
    }
    stack->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_stage = new QPushButton(QStringLiteral("Stage Insert"), this);
    m_stage->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_stage);
    stack->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_stage, &QPushButton::clicked, this, [this, staging, values, nullColumns] {
        staging->stageInsert(*values, *nullColumns);
        accept();
    });
}

EditingBarView::EditingBarView(ChangeStaging* staging, const StagedChanges* staged,
                               const BrowsedTable* browsed, const ApplyJournal* journal, QWidget* parent)
    : QFrame(parent)
    , m_staging(staging)
    , m_browsed(browsed)
    , m_staged(staged)
    , m_journal(journal)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    m_pages = new QStackedLayout(this);

    auto* readOnlyPage = new QWidget(this);
    auto* readOnlyRow = new QHBoxLayout(readOnlyPage);
    readOnlyRow->setContentsMargins(16, 8, 16, 8);
    auto* lock = new QLabel(readOnlyPage);
    lock->setPixmap(
        Ui::symbolIcon(QStringLiteral("lock"), palette().color(QPalette::ButtonText)).pixmap(16, 16));
    m_readOnly = new QLabel(readOnlyPage);
    readOnlyRow->addWidget(lock);
    readOnlyRow->addWidget(m_readOnly);
    readOnlyRow->addStretch(1);
    // Added first, so this page has index 0 and the edit page index 1. showState picks the page by
    // these numbers, so the order of the two addWidget calls matters.
    m_pages->addWidget(readOnlyPage);

    auto* editPage = new QWidget(this);
    // The controls wrap onto a second row in a narrow window rather than leave it.
    auto* row = new FlowLayout(editPage, 10, 6);
    row->setContentsMargins(16, 8, 16, 8);
    m_addRow = new QPushButton(Ui::symbolIcon(QStringLiteral("plus"), palette().color(QPalette::ButtonText)),
                               QStringLiteral("Add Row"), editPage);
    m_pending = new QLabel(editPage);
    m_preview = new QPushButton(QStringLiteral("Preview SQL"), editPage);
    m_discard = new QPushButton(QStringLiteral("Discard"), editPage);
    m_apply = new QPushButton(QStringLiteral("Apply"), editPage);
    m_apply->setDefault(true); // the prominent button of the bar
    m_undo = new QPushButton(QStringLiteral("Undo Last Apply"), editPage);
    m_undo->setToolTip(QStringLiteral("Stage the changes that undo the last apply, to preview and apply"));
    m_undoNote = new QLabel(editPage);
    Ui::makeSecondary(m_undoNote);
    row->addWidget(m_addRow);
    row->addWidget(m_pending);
    row->addWidget(m_preview);
    row->addWidget(m_undo);
    row->addWidget(m_undoNote);
    row->addStretch();
    row->addWidget(m_discard);
    row->addWidget(m_apply);
    m_pages->addWidget(editPage);

    connect(m_addRow, &QPushButton::clicked, this, &EditingBarView::showInsertSheet);
    connect(m_preview, &QPushButton::clicked, this, [this] { m_staging->showPendingSQL(); });
    connect(m_discard, &QPushButton::clicked, this, [this] { m_staging->discardPendingChanges(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { Ui::start(m_staging->applyPendingChanges()); });
    connect(m_undo, &QPushButton::clicked, this, [this] { m_staging->undoLastApply(); });
    for (auto signal : {&ApplyJournal::entriesChanged, &ApplyJournal::stagedNoteChanged})
        connect(m_journal, signal, this, &EditingBarView::showState);
    connect(m_browsed, &BrowsedTable::loadingChanged, this, &EditingBarView::showState);
    for (auto signal : {&BrowsedTable::tableChanged, &BrowsedTable::columnsChanged})
        connect(m_browsed, signal, this, &EditingBarView::showState);
    for (auto signal : {&StagedChanges::changesChanged, &StagedChanges::isApplyingChanged})
        connect(staged, signal, this, &EditingBarView::showState);
    // The connections report later changes; the state at construction has to be drawn by this
    // call.
    showState();
}

// Starts each new row afresh: every column gets an empty text, and the nullable ones start as
// NULL. With id (not nullable) and note (nullable), the hash holds two empty texts and the set
// holds just note.
void EditingBarView::showInsertSheet()
{
    m_insertValues.clear();
    m_insertNulls.clear();
    for (const ColumnInfo& column : m_browsed->columns()) {
        m_insertValues.insert(column.name, QString());
        if (column.isNullable)
            m_insertNulls.insert(column.name);
    }
    // A closed sheet stays allocated until the next call replaces it, so insertSheet() can return
    // one that is no longer visible. On the first call m_sheet is null and the delete does
    // nothing.
    delete m_sheet;
    m_sheet = new AddRowDialog(m_staging, m_browsed, &m_insertValues, &m_insertNulls, this);
    m_sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once while the sheet is still in use, so its hash and set can't be local
    // variables here.
    m_sheet->open();
}

void EditingBarView::showState()
{
    const std::optional<QString> reason = m_staging->tableReadOnlyReason();
    // A reason means the table is read-only. Controls on the hidden page are updated below as
    // well, so they are current when the page changes.
    m_pages->setCurrentIndex(reason ? 0 : 1);
    m_readOnly->setText(reason.value_or(QString()));
    const bool nothingPending = m_staged->changes().isEmpty();
    m_pending->setText(QString::number(m_staged->changes().size()) + QStringLiteral(" pending"));
    m_discard->setEnabled(!nothingPending);
    // Needs at least one staged change and no apply in progress, so a second click can't start
    // another apply meanwhile.
    m_apply->setEnabled(!nothingPending && !m_staged->isApplying());
    m_undo->setEnabled(m_staging->canUndoLastApply());
    const std::optional<QString>& note = m_journal->stagedNote();
    m_undoNote->setText(note.value_or(QString()));
    m_undoNote->setVisible(note.has_value());
}

} // namespace Tabulon
