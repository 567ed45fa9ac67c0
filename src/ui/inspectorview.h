#pragma once

#include "core/columninfo.h"
#include "core/resultrow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace Tabulon {

class BrowsedTable;
class CellSelecting;
class ChangeStaging;
class ColumnListView;
class JsonEditorView;
class StagedChanges;

// The workspace's right column: the selected cell's value, or without one the selected table's columns,
// or a hint. The cell's value is shown as text (editable where the grid is, staged like a cell edit), as
// indented JSON on request, or for a blob as a hex dump and, when the bytes are a picture, as that
// picture. A value too large to show whole shows its first part, its size and the way to save it.
// "Save Value to File…" and "Load Value from File…" (staged) work on the whole value.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    // The grid cell an edit in the inspector stages into: the row and column of the current cell of an
    // editable grid.
    struct EditTarget {
        ResultRow row;
        ColumnInfo column;
    };
    using EditTargetProvider = std::function<std::optional<EditTarget>()>;

    // What the inspector shows and edits: the selected cell, the browsed table and its staged changes,
    // staged through `staging`.
    struct Parts {
        CellSelecting* cells = nullptr;
        const BrowsedTable* browsed = nullptr;
        const StagedChanges* staged = nullptr;
        ChangeStaging* staging = nullptr;
        // Where a failed save or load of a value is told.
        std::function<void(const QString&)> tellError;
        // Shown below the value, when given: the rows that refer to the selected one.
        QWidget* referencingRows = nullptr;
    };
    explicit InspectorView(Parts parts, QWidget* parent = nullptr);

    void setEditTargetProvider(EditTargetProvider provider);
    // Where an edit would be staged now: a target whose column is the selected cell's.
    std::optional<EditTarget> editTarget() const;

    QLabel* cellKindLabel() const { return m_cellKind; }
    QLabel* sizeNoteLabel() const { return m_sizeNote; }
    QPlainTextEdit* jsonText() const { return m_json; }
    QPlainTextEdit* hexText() const { return m_hex; }
    QLabel* imageLabel() const { return m_image; }
    QPushButton* formatJsonButton() const { return m_formatJson; }
    // "Edit JSON…": the value's JSON as a tree and a checked text, staged back as written, pretty or
    // compact; shown with "Format JSON".
    QPushButton* editJsonButton() const { return m_editJson; }
    JsonEditorView* jsonEditor() const;
    void openJsonEditor();
    QPushButton* showImageButton() const { return m_showImage; }
    QPushButton* stageEditButton() const { return m_stageEdit; }
    // The view of the value now shown: the text, the JSON, the hex dump or the picture.
    QWidget* currentValueView() const;

    // Stages the text of the value editor for the target cell; false when there is nothing to stage.
    bool stageEditedText();
    // Writes the whole selected value to a file (text as UTF-8, blobs as their bytes), reading it whole
    // first when the page held only its start. Runs off the interface thread; `done` gets the error text,
    // empty on success.
    void saveValueToFile(const QString& path, std::function<void(QString error)> done = {});
    // Reads a file and stages it as the target cell's new value: the bytes for a binary column, the text
    // for any other (which must then be UTF-8). Runs off the interface thread; `done` as above.
    void loadValueFromFile(const QString& path, std::function<void(QString error)> done = {});

    QStackedWidget* faces() const { return m_faces; }
    QWidget* cellFace() const { return m_cellFace; }
    QWidget* tableFace() const { return m_tableFace; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* cellColumnLabel() const { return m_cellColumn; }
    QPlainTextEdit* cellValueText() const { return m_cellValue; }
    QLabel* tableNameLabel() const { return m_tableName; }
    QLabel* tableRowsLabel() const { return m_tableRows; }
    // The selected table's columns, in order.
    ColumnListView* columnList() const { return m_columnList; }
    QLabel* readOnlyNote() const { return m_readOnlyNote; }

private:
    void writeValue(const DBValue& value, const QString& path, std::function<void(QString error)> done);
    void showSelection();
    void showValueView();
    void showEditState();
    void decodeImage(const QByteArray& bytes, quint64 generation);
    void showTable();

    Parts m_parts;
    QStackedWidget* m_faces;
    QWidget* m_cellFace;
    QLabel* m_cellColumn;
    QPlainTextEdit* m_cellValue;
    QLabel* m_cellKind;
    QLabel* m_sizeNote;
    QStackedWidget* m_valueViews;
    QPlainTextEdit* m_json;
    QPlainTextEdit* m_hex;
    QScrollArea* m_imageScroll;
    QLabel* m_image;
    QPushButton* m_formatJson;
    QPushButton* m_editJson;
    QPointer<JsonEditorView> m_jsonEditor;
    QPushButton* m_showImage;
    QPushButton* m_stageEdit;
    QPushButton* m_save;
    QPushButton* m_load;
    EditTargetProvider m_editTarget;
    QString m_shownText; // what the value editor started with
    bool m_wholeTextShown = true;
    quint64 m_generation = 0;
    QWidget* m_tableFace;
    QLabel* m_tableName;
    QLabel* m_tableRows;
    ColumnListView* m_columnList;
    QLabel* m_readOnlyNote;
    QLabel* m_hint;
};

} // namespace Tabulon
