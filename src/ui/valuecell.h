#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace Tabulon {

class DBValue;

// The read-only grid cell: the value's one-line text in a 148 × 34 box, NULL drawn as a badge. Reads
// values from a ResultTableModel; clicks and the "Copy Cell" menu belong to the grid that uses it.
class ValueCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int width = 148;
    static constexpr int height = 34;
    static constexpr int horizontalInset = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The box every cell kind shares: text background and a hairline on the right and bottom edges.
    static void paintFrame(QPainter* painter, const QRect& rect, const QPalette& palette);
    // The value's text on one line, cut at the end to the box's width.
    static void paintText(QPainter* painter, const QRect& rect, const QPalette& palette, const QString& text);
    // The first stretch of a value's text on one line: enough to fill a cell, however long the value.
    static QString oneLine(const QString& text);
};

// The grid cell of a table that can be edited: NULL shows as plain text, and an editor opened on it (by
// the grid, on a double click) is a borderless field with the placeholder "Value" that starts with the
// value's text. Return hands the typed text to `commit`; the editor has no cancel key and does not
// close on losing focus, so it stays until it is submitted or the grid is rebuilt.
class EditableValueCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Commit = std::function<void(const QModelIndex& index, const QString& text)>;

    explicit EditableValueCell(Commit commit, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // The editor keeps what was typed: the grid never pushes data into an open editor.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // A staged edit never changes the shown value; `commit` is the only way out of the editor.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    Commit m_commit;
};

} // namespace Tabulon
