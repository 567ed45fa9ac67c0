#include "ui/sqleditor.h"

#include "ui/contrast.h"

#include <Qsci/qscilexersql.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>

#include <utility>

namespace Tabulon {

namespace {

constexpr int completionListId = 1;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

// What assistive tools read of the editor: its text by UTF-16 offsets, each found from its line. It
// stands in for the component's own, which counts the characters from the start of the text on every
// repaint once it exists.
class SqlEditorAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SqlEditorAccessible(SqlEditor* editor)
        : QAccessibleWidget(editor, QAccessible::EditableText)
    {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override { return QAccessibleWidget::text(kind); }

    void selection(int index, int* start, int* end) const override
    {
        const auto range = index == 0 ? editor()->selectionOffsets() : std::nullopt;
        *start = range ? int(range->first) : 0;
        *end = range ? int(range->second) : 0;
    }
    int selectionCount() const override { return editor()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            editor()->SendScintilla(QsciScintillaBase::SCI_CLEARSELECTIONS);
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        editor()->SendScintilla(QsciScintillaBase::SCI_SETSELECTION, editor()->bytePosition(end),
                                long(editor()->bytePosition(start)));
    }
    int cursorPosition() const override { return int(editor()->caretOffset()); }
    void setCursorPosition(int position) override { editor()->setCaretOffset(position); }
    QString text(int start, int end) const override
    {
        const int from = editor()->bytePosition(start);
        const int to = editor()->bytePosition(end);
        return to > from ? QString::fromUtf8(editor()->bytes(from, to).chopped(1)) : QString();
    }
    int characterCount() const override
    {
        return int(editor()->offsetOf(int(editor()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH))));
    }
    QRect characterRect(int offset) const override
    {
        const int position = editor()->bytePosition(offset);
        const int x =
            int(editor()->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(position)));
        const int y =
            int(editor()->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(position)));
        const int height = int(editor()->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        const QFontMetrics metrics(editor()->font());
        QRect rect(x, y, metrics.horizontalAdvance(text(offset, offset + 1)), height);
        rect.moveTo(editor()->viewport()->mapToGlobal(rect.topLeft()));
        return rect;
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = editor()->viewport()->mapFromGlobal(point);
        const long position = editor()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT,
                                                      (unsigned long)local.x(), long(local.y()));
        return position >= 0 ? int(editor()->offsetOf(int(position))) : -1;
    }
    void scrollToSubstring(int start, int end) override
    {
        editor()->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE,
                                (unsigned long)editor()->bytePosition(end),
                                long(editor()->bytePosition(start)));
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return QString();
    }

private:
    SqlEditor* editor() const { return static_cast<SqlEditor*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(SqlEditor::staticMetaObject.className()) && object->isWidgetType())
        return new SqlEditorAccessible(static_cast<SqlEditor*>(object));
    return nullptr;
}

void installAccessibility(SqlEditor* editor)
{
    // Installed after the component's own factory, so asked first.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The component may have made its own for this editor while it was being built (as a plain
    // component, before this class's factory could be asked): replaced by this one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(editor)) {
        if (!dynamic_cast<SqlEditorAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

} // namespace

SqlEditor::SqlEditor(QWidget* parent)
    : QsciScintilla(parent)
{
    // Made here rather than among the members: adopting it sends this editor an event, which reads
    // members that must be there.
    m_lexer = new QsciLexerSQL(this);
    setUtf8(true);
    setLexer(m_lexer);
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginWidth(1, 0);
    setCaretLineVisible(true);
    setBraceMatching(QsciScintilla::SloppyBraceMatch);
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setTabWidth(4);
    setFrameShape(QFrame::NoFrame);
    setWrapMode(QsciScintilla::WrapNone);
    // The horizontal scroll bar follows the longest line shown, so short text has none.
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    setAccessibleName(QStringLiteral("SQL Editor"));
    // The list keeps the completer's order (columns first, then tables, then words) and its case.
    SendScintilla(SCI_AUTOCSETORDER, 2 /* SC_ORDER_CUSTOM */);
    SendScintilla(SCI_AUTOCSETIGNORECASE, 1);
    SendScintilla(SCI_AUTOCSETMAXHEIGHT, 12);
    m_errorIndicator = indicatorDefine(QsciScintilla::SquiggleIndicator);
    setIndicatorForegroundColor(QColor(0xd7, 0x3a, 0x49), m_errorIndicator);
    connect(this, &QsciScintilla::userListActivated, this, [this](int id, const QString& label) {
        if (id == completionListId)
            insertCompletion(label);
    });
    // The component counts UTF-16 units per line, so an offset is found from its line, never by
    // converting the text before it.
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
    // Changes are learnt just before they happen. The component's own notice after an insertion or a
    // deletion counts the characters from the start of the text to tell accessibility where it was, so
    // one keystroke at the end of a long script would cost a pass over all of it. A notice passes the
    // mask when any of its bits is in it, so the mask names kinds of change only (no "performed by").
    SendScintilla(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE | SC_MOD_CHANGEFOLD |
                                           SC_MOD_CHANGEMARKER | SC_MOD_CHANGEANNOTATION);
    installAccessibility(this);
    // Whatever inserted text without an event of its own (a call from code) is told right after.
    m_insertionReport.setSingleShot(true);
    m_insertionReport.setInterval(0);
    connect(&m_insertionReport, &QTimer::timeout, this, &SqlEditor::reportPendingInsertion);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char* text, int length, int, int, int, int, int, int) {
                reportModification(position, type, text, length);
            });
    applyPalette();
}

SqlEditor::~SqlEditor() = default;

void SqlEditor::applyPalette()
{
    const QPalette& p = palette();
    const bool dark = isDark(p);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_lexer->setDefaultFont(font);
    m_lexer->setFont(font, -1);
    m_lexer->setDefaultPaper(p.color(QPalette::Base));
    m_lexer->setPaper(p.color(QPalette::Base), -1);
    m_lexer->setDefaultColor(p.color(QPalette::Text));
    m_lexer->setColor(p.color(QPalette::Text), -1);
    struct Style {
        int style;
        QColor light;
        QColor dark;
    };
    const QColor comment = dark ? QColor(0x80, 0x80, 0x80) : QColor(0x8c, 0x8c, 0x8c);
    const Style styles[] = {
        {QsciLexerSQL::Keyword, QColor(0x00, 0x33, 0xb3), QColor(0xcc, 0x78, 0x32)},
        {QsciLexerSQL::PlusKeyword, QColor(0x00, 0x33, 0xb3), QColor(0xcc, 0x78, 0x32)},
        {QsciLexerSQL::KeywordSet5, QColor(0x00, 0x33, 0xb3), QColor(0xcc, 0x78, 0x32)},
        {QsciLexerSQL::SingleQuotedString, QColor(0x06, 0x7d, 0x17), QColor(0x6a, 0x87, 0x59)},
        {QsciLexerSQL::DoubleQuotedString, QColor(0x87, 0x10, 0x94), QColor(0x98, 0x76, 0xaa)},
        {QsciLexerSQL::QuotedIdentifier, QColor(0x87, 0x10, 0x94), QColor(0x98, 0x76, 0xaa)},
        {QsciLexerSQL::Number, QColor(0x17, 0x50, 0xeb), QColor(0x68, 0x97, 0xbb)},
        {QsciLexerSQL::Comment, comment, comment},
        {QsciLexerSQL::CommentLine, comment, comment},
        {QsciLexerSQL::CommentDoc, comment, comment},
        {QsciLexerSQL::CommentLineHash, comment, comment},
    };
    // The designed colours, moved towards black or white where the theme's paper would leave them faint.
    const QColor paper = p.color(QPalette::Base);
    for (const Style& style : styles)
        m_lexer->setColor(Ui::readableOn(dark ? style.dark : style.light, paper), style.style);
    QColor caretLine = p.color(QPalette::Base);
    caretLine = dark ? caretLine.lighter(125) : caretLine.darker(104);
    setCaretLineBackgroundColor(caretLine);
    setCaretForegroundColor(p.color(QPalette::Text));
    setMarginsBackgroundColor(p.color(QPalette::Base));
    setMarginsForegroundColor(p.color(QPalette::PlaceholderText));
    setMarginsFont(font);
    setMatchedBraceBackgroundColor(dark ? QColor(0x3b, 0x51, 0x4d) : QColor(0xc8, 0xe6, 0xd0));
    setMatchedBraceForegroundColor(p.color(QPalette::Text));
    setUnmatchedBraceForegroundColor(QColor(0xd7, 0x3a, 0x49));
    setSelectionBackgroundColor(p.color(QPalette::Highlight));
    setSelectionForegroundColor(p.color(QPalette::HighlightedText));
}

void SqlEditor::changeEvent(QEvent* event)
{
    QsciScintilla::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyPalette();
}

void SqlEditor::setCompleter(std::shared_ptr<const SqlCompleter> completer)
{
    m_completer = std::move(completer);
    // MySQL reads backslashes in strings as escapes.
    m_lexer->setBackslashEscapes(m_completer && m_completer->dialect() == DatabaseKind::mysql);
}

int SqlEditor::bytePosition(qsizetype offset) const
{
    const int length = int(SendScintilla(SCI_GETLENGTH));
    if (offset <= 0)
        return 0;
    if (offset >= offsetOf(length))
        return length;
    const long line = SendScintilla(SCI_LINEFROMINDEXPOSITION, offset, SC_LINECHARACTERINDEX_UTF16);
    const long lineOffset = SendScintilla(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, line);
    return int(SendScintilla(SCI_POSITIONRELATIVECODEUNITS, lineStart, long(offset - lineOffset)));
}

qsizetype SqlEditor::offsetOf(int bytePosition) const
{
    const long line = SendScintilla(SCI_LINEFROMPOSITION, bytePosition);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, line);
    return SendScintilla(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16) +
           SendScintilla(SCI_COUNTCODEUNITS, lineStart, bytePosition);
}

void SqlEditor::reportModification(int position, int type, const char* text, int length)
{
    Q_UNUSED(text); // the component hands over no text with a notice before a change
    if (!(type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) || length <= 0)
        return;
    // The insertion before this change has happened by now.
    reportPendingInsertion();
    // Editing the text moves whatever the fault underline pointed at.
    clearErrorMarks();
    // The text is still as it was, so the offset and the units of a stretch to be deleted are read
    // from it; inserted text is read once it is there.
    const qsizetype start = offsetOf(position);
    if (type & SC_MOD_BEFOREINSERT) {
        m_pendingInsertion = PendingInsertion{start, position, length};
        m_insertionReport.start();
        return;
    }
    const qsizetype removed = SendScintilla(SCI_COUNTCODEUNITS, position, position + length);
    if (QAccessible::isActive()) {
        QAccessibleTextRemoveEvent event(this, int(start),
                                         QString::fromUtf8(bytes(position, position + length).chopped(1)));
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT edited(start, removed, QString());
}

void SqlEditor::reportPendingInsertion()
{
    const std::optional<PendingInsertion> insertion = std::exchange(m_pendingInsertion, std::nullopt);
    if (!insertion)
        return;
    m_insertionReport.stop();
    const QString inserted =
        QString::fromUtf8(bytes(insertion->position, insertion->position + insertion->length).chopped(1));
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent event(this, int(insertion->start), inserted);
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT edited(insertion->start, 0, inserted);
}

void SqlEditor::setText(const QString& text)
{
    QsciScintilla::setText(text);
    reportPendingInsertion();
    // Room to type into: the component grows its buffer when the room runs out, copying the whole
    // text, which for a long script just loaded would be one of the first keystrokes.
    const long length = SendScintilla(SCI_GETLENGTH);
    SendScintilla(SCI_ALLOCATE, (unsigned long)(length + length / 4 + 64 * 1024));
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
}

qsizetype SqlEditor::caretOffset() const
{
    return offsetOf(int(SendScintilla(SCI_GETCURRENTPOS)));
}

void SqlEditor::setCaretOffset(qsizetype offset)
{
    const int position = bytePosition(offset);
    SendScintilla(SCI_GOTOPOS, position);
}

std::optional<std::pair<qsizetype, qsizetype>> SqlEditor::selectionOffsets() const
{
    if (!hasSelectedText())
        return std::nullopt;
    const int start = int(SendScintilla(SCI_GETSELECTIONSTART));
    const int end = int(SendScintilla(SCI_GETSELECTIONEND));
    return std::pair(offsetOf(start), offsetOf(end));
}

QList<SqlCompletionItem> SqlEditor::showCompletions()
{
    m_shown.clear();
    if (!m_completer)
        return m_shown;
    // Only the statement around the caret is read: its bounds are the nearest ";" the component's own
    // lexer styled as an operator (not inside a string or comment), so a keystroke in a long script
    // copies and lexes one statement, not the whole text. A statement longer than `reach` is read from
    // that far around the caret.
    const int caretByte = int(SendScintilla(SCI_GETCURRENTPOS));
    const int length = int(SendScintilla(SCI_GETLENGTH));
    const auto isSeparator = [this](int position) {
        return SendScintilla(SCI_GETCHARAT, position) == ';' &&
               SendScintilla(SCI_GETSTYLEAT, position) == QsciLexerSQL::Operator;
    };
    // Styles are only right where the lexer has been. Styling goes on from where it stopped, which on
    // screen is near the caret already; text far from it (a long script just loaded and never shown)
    // is not styled for a keystroke, and the search's reach bounds what reading it plain costs.
    constexpr int reach = 64 * 1024;
    const auto styleTo = [this](int position) {
        const int styled = int(SendScintilla(SCI_GETENDSTYLED));
        if (styled < position && position - styled <= reach)
            SendScintilla(SCI_COLOURISE, styled, position);
    };
    styleTo(caretByte);
    int startByte = caretByte;
    while (startByte > 0 && caretByte - startByte < reach && !isSeparator(startByte - 1))
        --startByte;
    if (startByte > 0 && !isSeparator(startByte - 1)) // cut short: start on a whole character
        startByte = int(SendScintilla(SCI_POSITIONAFTER, SendScintilla(SCI_POSITIONBEFORE, startByte)));
    // Forward, the text is styled only as far as the search has come, a small piece at a time.
    constexpr int stylePiece = 1024;
    int endByte = caretByte;
    while (endByte < length && endByte - caretByte < reach) {
        if (endByte % stylePiece == 0 || endByte == caretByte)
            styleTo(std::min(length, endByte + stylePiece));
        if (isSeparator(endByte))
            break;
        ++endByte;
    }
    if (endByte < length && !isSeparator(endByte)) // cut short: end on a whole character
        endByte = int(SendScintilla(SCI_POSITIONBEFORE, SendScintilla(SCI_POSITIONAFTER, endByte)));
    const QString statement = QString::fromUtf8(bytes(startByte, endByte).chopped(1));
    const qsizetype caret = QString::fromUtf8(bytes(startByte, caretByte).chopped(1)).size();
    const SqlCompletionContext context = m_completer->context(statement, caret);
    m_shown = m_completer->complete(context);
    if (m_shown.isEmpty()) {
        if (isListActive())
            cancelList();
        return m_shown;
    }
    m_replaceStartByte = startByte + int(statement.left(context.replaceStart).toUtf8().size());
    // Nobody scrolls through thousands of names: the first ones, and typing narrows them.
    constexpr qsizetype listLimit = 500;
    if (m_shown.size() > listLimit)
        m_shown.resize(listLimit);
    QStringList labels;
    labels.reserve(m_shown.size());
    for (const SqlCompletionItem& item : m_shown)
        labels << item.label;
    showUserList(completionListId, labels);
    return m_shown;
}

void SqlEditor::insertCompletion(const QString& label)
{
    const auto it = std::find_if(m_shown.cbegin(), m_shown.cend(),
                                 [&](const SqlCompletionItem& item) { return item.label == label; });
    if (it == m_shown.cend())
        return;
    const int from = m_replaceStartByte;
    const int to = int(SendScintilla(SCI_GETCURRENTPOS));
    SendScintilla(SCI_SETSELECTIONSTART, from);
    SendScintilla(SCI_SETSELECTIONEND, std::max(from, to));
    replaceSelectedText(it->insertText);
    reportPendingInsertion();
    m_shown.clear();
}

void SqlEditor::markError(qsizetype offset)
{
    clearErrorMarks();
    const int length = int(SendScintilla(SCI_GETLENGTH));
    const int at = bytePosition(offset);
    // The word that starts there, read from the text after it alone.
    constexpr int longestWord = 1024;
    const QString ahead = QString::fromUtf8(bytes(at, std::min(length, at + longestWord)).chopped(1));
    qsizetype word = 0;
    while (word < ahead.size() && isWordChar(ahead.at(word)))
        ++word;
    int from = at;
    int to = at + int(QStringView(ahead).left(word).toUtf8().size());
    if (to == from) {
        if (from < length)
            to = int(SendScintilla(SCI_POSITIONAFTER, from));
        else if (from > 0)
            from = int(SendScintilla(SCI_POSITIONBEFORE, from)); // at the very end: the last character
    }
    SendScintilla(SCI_SETINDICATORCURRENT, m_errorIndicator);
    SendScintilla(SCI_INDICATORFILLRANGE, from, to - from);
    m_errorMarked = true;
    SendScintilla(SCI_GOTOPOS, at);
}

void SqlEditor::clearErrorMarks()
{
    if (!std::exchange(m_errorMarked, false))
        return;
    SendScintilla(SCI_SETINDICATORCURRENT, m_errorIndicator);
    SendScintilla(SCI_INDICATORCLEARRANGE, 0, SendScintilla(SCI_GETLENGTH));
}

bool SqlEditor::hasErrorMark(qsizetype offset) const
{
    return SendScintilla(SCI_INDICATORVALUEAT, m_errorIndicator, bytePosition(offset)) != 0;
}

QVariant SqlEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        break;
    default:
        return QsciScintilla::inputMethodQuery(query);
    }
    // The text around the caret is its line, and of a long line the stretch near the caret: the
    // component hands over the paragraph up to the next blank line, which in a script without one is
    // the whole script, after every keystroke.
    constexpr int reach = 2048;
    const int caret = int(SendScintilla(SCI_GETCURRENTPOS));
    const int anchor = int(SendScintilla(SCI_GETANCHOR));
    const long line = SendScintilla(SCI_LINEFROMPOSITION, caret);
    int from = std::max(int(SendScintilla(SCI_POSITIONFROMLINE, line)), caret - reach);
    int to = std::min(int(SendScintilla(SCI_GETLINEENDPOSITION, line)), caret + reach);
    from = int(SendScintilla(SCI_POSITIONBEFORE, SendScintilla(SCI_POSITIONAFTER, from)));
    to = int(SendScintilla(SCI_POSITIONAFTER, SendScintilla(SCI_POSITIONBEFORE, to)));
    if (from > caret)
        from = caret;
    if (to < caret)
        to = caret;
    const QString before = QString::fromUtf8(bytes(from, caret).chopped(1));
    const QString after = QString::fromUtf8(bytes(caret, to).chopped(1));
    switch (query) {
    case Qt::ImSurroundingText:
        return before + after;
    case Qt::ImCursorPosition:
        return int(before.size());
    case Qt::ImAnchorPosition:
        if (anchor < from || anchor > to)
            return int(before.size());
        return int(SendScintilla(SCI_COUNTCODEUNITS, from, anchor));
    case Qt::ImTextBeforeCursor:
        return before;
    default:
        return after;
    }
}

bool SqlEditor::event(QEvent* event)
{
    // Tab indents, as in any code editor; Ctrl+Tab and Ctrl+Shift+Tab leave the editor for the next or
    // previous control, as they leave the platform's multi-line text fields.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool leaving = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                             (key->modifiers() & Qt::ControlModifier);
        if (leaving) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                const bool backwards =
                    key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                // The component keeps Tab for itself by refusing to move on; the widget below it does not.
                QAbstractScrollArea::focusNextPrevChild(!backwards);
            }
            return true;
        }
    }
    const bool handled = QsciScintilla::event(event);
    reportPendingInsertion(); // typed, pasted, dropped or undone: told before the next event
    return handled;
}

bool SqlEditor::viewportEvent(QEvent* event)
{
    const bool handled = QsciScintilla::viewportEvent(event);
    reportPendingInsertion();
    return handled;
}

void SqlEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ControlModifier) {
        showCompletions();
        return;
    }
    QsciScintilla::keyPressEvent(event);
    const QString typed = event->text();
    if (!m_completer || typed.size() != 1 || (event->modifiers() & ~Qt::ShiftModifier) != Qt::NoModifier)
        return;
    const QChar c = typed.front();
    if (c == QLatin1Char('.')) {
        showCompletions();
        return;
    }
    if (!isWordChar(c)) {
        if (isListActive())
            cancelList();
        return;
    }
    // As the user types a name: from its second character on, or at once when a list is open. Asked of
    // the component in bytes, so a keystroke in a long script copies none of it.
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long start = SendScintilla(SCI_WORDSTARTPOSITION, caret, 1);
    if (isListActive() || caret - start >= 2)
        showCompletions();
}

} // namespace Tabulon
