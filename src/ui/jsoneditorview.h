// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/jsonsyntax.h"
#include "workspace/outcome.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace Tabulon {

// "Edit JSON": a JSON value as a tree that folds (key, value and kind of each member) beside its text,
// which is checked as it is typed: an error says its line and column, and a click on it puts the caret
// there. "Stage" writes the text back as written, pretty or compact (the choice of "Write"), which only
// ever moves white space: keys keep their order and numbers and strings their exact text. For a jsonb
// column the form PostgreSQL keeps on its own is said up front, since the value read back is in that form.
class JsonEditorView : public QDialog {
    Q_OBJECT
public:
    enum class Layout { asWritten, pretty, compact };
    // Stages the text written back; its outcome says whether it was taken.
    using Stage = std::function<Outcome(const QString& text)>;

    // `columnType` is the edited column's declared type; without `stage` the editor only shows.
    JsonEditorView(const QString& text, const QString& columnType, Stage stage, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* normalisationNote() const { return m_note; }
    QComboBox* layoutPicker() const { return m_layout; }
    QPushButton* stageButton() const { return m_stage; }

    // The text "Stage" would write now; absent while the text is not JSON.
    std::optional<QString> textToWrite() const;
    // Checks the text now, rather than a moment after the last keystroke.
    void validate();
    bool stageText();
    // Puts the caret where the error is.
    void showError();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void showTree(const JsonSyntax& syntax);
    void addNode(QTreeWidgetItem* parent, const JsonSyntax::Node& node, const QString& name);

    QTreeWidget* m_tree;
    QPlainTextEdit* m_editor;
    QLabel* m_error;
    QLabel* m_note;
    QComboBox* m_layout;
    QPushButton* m_stage;
    QTimer* m_check;
    Stage m_stageText;
    QString m_original;
    JsonSyntax m_syntax;
};

} // namespace Tabulon
