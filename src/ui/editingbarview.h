#pragma once

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QSet>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace Tabulon {

class ApplyJournal;
class BrowsedTable;
class ChangeStaging;
class StagedChanges;

// The sheet of "Add Row": one text field per column, prefilled by the editing bar, and for a nullable
// column a "NULL" box that sets it to NULL (a typed text is always text).
class AddRowDialog : public QDialog {
    Q_OBJECT
public:
    AddRowDialog(ChangeStaging* staging, const BrowsedTable* browsed, QHash<QString, QString>* values,
                 QSet<QString>* nullColumns, QWidget* parent = nullptr);

    QLineEdit* field(const QString& column) const { return m_fields.value(column); }
    QCheckBox* nullBox(const QString& column) const { return m_nullBoxes.value(column); }
    QPushButton* stageButton() const { return m_stage; }

private:
    QHash<QString, QLineEdit*> m_fields;
    QHash<QString, QCheckBox*> m_nullBoxes;
    QPushButton* m_stage;
};

// The bar under the table controls: the pending-change count with "Add Row", "Preview SQL", "Undo Last
// Apply", "Discard" and "Apply" (and why the staged changes, once applied, could not be undone), or, for a
// read-only table, the reason.
class EditingBarView : public QFrame {
    Q_OBJECT
public:
    // Shows `staged` for the table `browsed` shows, and whether `journal`'s last apply can be undone;
    // adding, discarding, applying and undoing go through `staging`.
    EditingBarView(ChangeStaging* staging, const StagedChanges* staged, const BrowsedTable* browsed,
                   const ApplyJournal* journal, QWidget* parent = nullptr);

    const QHash<QString, QString>& insertValues() const { return m_insertValues; }
    const QSet<QString>& insertNullColumns() const { return m_insertNulls; }
    AddRowDialog* insertSheet() const { return m_sheet; }
    QLabel* readOnlyLabel() const { return m_readOnly; }
    QPushButton* addRowButton() const { return m_addRow; }
    QLabel* pendingLabel() const { return m_pending; }
    QPushButton* previewButton() const { return m_preview; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* undoButton() const { return m_undo; }
    QLabel* undoNoteLabel() const { return m_undoNote; }

    // Fills the values from the table's columns and shows the sheet.
    void showInsertSheet();

private:
    void showState();

    ChangeStaging* m_staging;
    const BrowsedTable* m_browsed;
    const StagedChanges* m_staged;
    const ApplyJournal* m_journal;
    QHash<QString, QString> m_insertValues;
    QSet<QString> m_insertNulls;
    AddRowDialog* m_sheet = nullptr;
    QStackedLayout* m_pages;
    QLabel* m_readOnly;
    QPushButton* m_addRow;
    QLabel* m_pending;
    QPushButton* m_preview;
    QPushButton* m_discard;
    QPushButton* m_apply;
    QPushButton* m_undo;
    QLabel* m_undoNote;
};

} // namespace Tabulon
