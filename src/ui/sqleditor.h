#pragma once

#include "core/sqlcompleter.h"

#include <Qsci/qsciscintilla.h>

#include <QList>
#include <QTimer>

#include <memory>
#include <optional>

class QsciLexerSQL;

namespace Tabulon {

// The SQL text editor: colours that follow the light or dark palette, line numbers, the current line,
// brace matching, indentation, a monospaced font, completion lists from an SqlCompleter and a wavy
// underline where the database placed a fault.
//
// Offsets in its interface count UTF-16 units of text(), like QString and the SQL lexer do.
class SqlEditor : public QsciScintilla {
    Q_OBJECT
public:
    explicit SqlEditor(QWidget* parent = nullptr);
    ~SqlEditor() override;

    // What completion offers; none turns completion off.
    void setCompleter(std::shared_ptr<const SqlCompleter> completer);
    const std::shared_ptr<const SqlCompleter>& completer() const { return m_completer; }

    // Replaces the whole text. The horizontal scroll range follows the widest line shown and never
    // shrinks by itself, so it starts again from the new text: a long script replaced by a short
    // statement leaves no scroll bar behind.
    void setText(const QString& text) override;

    qsizetype caretOffset() const;
    void setCaretOffset(qsizetype offset);
    // The selected stretch [start, end) of text(); none when nothing is selected.
    std::optional<std::pair<qsizetype, qsizetype>> selectionOffsets() const;

    // Shows the completion list at the caret; an empty list is not shown. Returns the items shown.
    QList<SqlCompletionItem> showCompletions();
    // The items of the list on screen, in list order.
    const QList<SqlCompletionItem>& shownCompletions() const { return m_shown; }

    // Where `offset` is as the component counts (UTF-8 bytes), and back; each costs a line, not the text.
    int bytePosition(qsizetype offset) const;
    qsizetype offsetOf(int bytePosition) const;

    // Underlines the word at `offset` as a fault and moves the caret there.
    void markError(qsizetype offset);
    void clearErrorMarks();
    // Whether the character at `offset` carries the fault underline.
    bool hasErrorMark(qsizetype offset) const;

Q_SIGNALS:
    // The text changed: `removed` units at `start` gave way to `inserted` (offsets as in text()), so
    // that whoever keeps a copy of the text can follow without reading it whole. Each change is told
    // in order, a deletion just before it happens and an insertion once it is there: by the end of the
    // event that made it (a keystroke, a paste, an undo), or of the call (setText), or else the next
    // turn of the event loop.
    void edited(qsizetype start, qsizetype removed, const QString& inserted);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // The text near the caret, bounded: what an input method reads after every keystroke.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();
    void insertCompletion(const QString& label);
    void reportModification(int position, int type, const char* text, int length);
    void reportPendingInsertion();

    QsciLexerSQL* m_lexer = nullptr;
    std::shared_ptr<const SqlCompleter> m_completer;
    QList<SqlCompletionItem> m_shown;
    int m_replaceStartByte = 0;
    int m_errorIndicator = 0;
    bool m_errorMarked = false; // a keystroke clears the underline only when there is one
    // An insertion announced but not yet reported: where it went, in units and in bytes.
    struct PendingInsertion {
        qsizetype start = 0;
        int position = 0;
        int length = 0;
    };
    std::optional<PendingInsertion> m_pendingInsertion;
    QTimer m_insertionReport;
};

} // namespace Tabulon
