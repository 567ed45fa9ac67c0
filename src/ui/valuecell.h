#pragma once

#include "ui/resulttablemodel.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QLineEdit;

namespace Tabulon {

// The read-only grid cell: the start of the value's text on one line, cut with "…" to the column's width,
// line breaks and tabs drawn as visible glyphs, NULL drawn as a badge. Only the characters that fit are
// ever laid out, however long the value. Selection, the current cell and staged work are marked on it.
class ValueCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int width = 148;
    // Row heights: roomy, and compact (about a line of text, as the desktop's own tables).
    static constexpr int height = 34;
    static constexpr int compactHeight = 22;
    static constexpr int horizontalInset = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws a cell of either kind: background marks, hairlines, the value or the NULL badge.
    static void paintFace(QPainter* painter, const QStyleOptionViewItem& option,
                          const ResultTableModel::Face& face);
    // The box every cell kind shares: a hairline on the right and bottom edges.
    static void paintFrame(QPainter* painter, const QRect& rect, const QPalette& palette);
    // The value's text on one line, cut at the end to the box's width.
    static void paintText(QPainter* painter, const QRect& rect, const QPalette& palette, const QString& text,
                          bool complete = true, bool struckOut = false);
    // A capsule with a word that is not a value: "NULL", or "DEFAULT" in a new row's unfilled cell.
    // `cellBackground` is what the cell shows under it (its tint, the selection): the word keeps body-text
    // contrast on the badge in every state.
    static void paintBadge(QPainter* painter, const QRect& rect, const QPalette& palette, const QString& text,
                           const QColor& cellBackground);
    static QColor badgeTextColor(const QPalette& palette, const QColor& cellBackground);
    static QFont badgeFont();
    // The column width a badge with `text` needs to show whole.
    static int badgeCellWidth(const QString& text);
    // The first stretch of a value's text on one line, line breaks as "↵" and tabs as "→": enough to
    // fill a cell, however long the value.
    static QString oneLine(const QString& text);
    // The pixel width a column needs to show `characters` of the monospaced cell text.
    static int widthForCharacters(qsizetype characters);
    // The tint of a cell carrying staged work, of a row staged for deletion and of a new row.
    static QColor stagedTint(const QPalette& palette);
    static QColor deletedTint(const QPalette& palette);
    static QColor insertedTint(const QPalette& palette);
};

// The grid cell of a table that can be edited: drawn like the read-only cell (NULL as the same badge),
// with an editor (Return or F2 or a double click, by the grid) that is a borderless field starting with
// the value's text; a NULL value starts it empty with the placeholder "NULL".
//
// Leaving the editor follows one rule: Return stages what the editor holds; Tab, Shift+Tab and moving
// the focus elsewhere stage it only when it was changed (Tab then edits the next cell); Escape closes it
// without staging. While the text differs from the value the editor shows an accent border.
class EditableValueCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `changed` says whether the text differs from the text the editor started with.
    using Commit = std::function<void(const QModelIndex& index, const QString& text, bool changed)>;

    explicit EditableValueCell(Commit commit, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // The editor keeps what was typed: the grid never pushes data into an open editor.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // The one way an editor's text reaches the model: staged through `commit`.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The open editor, if any, and whether its text was changed.
    QLineEdit* openEditor() const;
    static bool isChanged(const QLineEdit* editor);
    // Stages the open editor's text when it was changed (before the grid is rebuilt under it).
    void commitOpenEditor();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    Commit m_commit;
    mutable QPointer<QLineEdit> m_editor;
    mutable QPersistentModelIndex m_editorIndex;
    mutable bool m_forceCommit = false;
};

} // namespace Tabulon
