// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QList>

class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace Tabulon {

class RowForm;

// "Form": one row of the table page, its columns one under another with their types, whole values and a
// NULL badge where the value is NULL. Fields are edited as text and staged as the grid stages a cell's
// text ("Stage Changes", Ctrl+Return, and before moving to another row or closing); "Set to NULL" stages
// NULL. "Previous" and "Next" (Alt+Up, Alt+Down) move through the page. A refused edit says why and the
// form stays where it is.
class RowFormView : public QDialog {
    Q_OBJECT
public:
    // The view owns `form`.
    explicit RowFormView(RowForm* form, QWidget* parent = nullptr);

    RowForm* form() const { return m_form; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* stageButton() const { return m_stage; }
    // The sentence of the last refused edit, or why the row can't be edited.
    QLabel* messageLabel() const { return m_message; }

    struct FieldView {
        QString column;
        QLabel* name;
        QLabel* type;
        QLabel* nullBadge;
        QPlainTextEdit* editor;
        QToolButton* setNull;
    };
    const QList<FieldView>& fieldViews() const { return m_fields; }

    // Stages every field whose text was changed; false (with the reason shown) when one is refused.
    bool stageEdited();

protected:
    void done(int result) override;

private:
    void showForm();
    void move(bool forward);

    RowForm* m_form;
    QLabel* m_title;
    QPushButton* m_previous;
    QPushButton* m_next;
    QPushButton* m_stage;
    QLabel* m_message;
    QGridLayout* m_grid;
    QList<FieldView> m_fields;
    // The row the fields were last built for, to keep a field's typing while only its marks change.
    qsizetype m_shownRow = -2;
};

} // namespace Tabulon
