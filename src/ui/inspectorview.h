#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace Tabulon {

class AppModel;

// The workspace's right column: the selected cell's whole value, or without one the selected table's
// columns, or a hint. It follows the model only; it keeps nothing of its own.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(AppModel* model, QWidget* parent = nullptr);

    QStackedWidget* faces() const { return m_faces; }
    QWidget* cellFace() const { return m_cellFace; }
    QWidget* tableFace() const { return m_tableFace; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* cellColumnLabel() const { return m_cellColumn; }
    QPlainTextEdit* cellValueText() const { return m_cellValue; }
    QLabel* tableNameLabel() const { return m_tableName; }
    QLabel* tableRowsLabel() const { return m_tableRows; }
    // One block per column of the selected table, in order.
    QList<QWidget*> columnBlocks() const;

private:
    void showSelection();
    void showTable();

    AppModel* m_model;
    QStackedWidget* m_faces;
    QWidget* m_cellFace;
    QLabel* m_cellColumn;
    QPlainTextEdit* m_cellValue;
    QWidget* m_tableFace;
    QLabel* m_tableName;
    QLabel* m_tableRows;
    QWidget* m_columns;
    QVBoxLayout* m_columnsLayout;
    QLabel* m_hint;
};

} // namespace Tabulon
