/*
 * Paints the cells of a result grid and runs the in-place editor for those that can be changed.
 * Both delegates turn an index into a face and pass it to the same painting routine, which layers
 * tint, selection, frame, flag and text or badge. Text is cut by counting fixed-width characters,
 * so the cell font and its character width are measured once and shared by painting and width
 * calculation. Edits do not go to the model from here: the editor remembers its starting text, and
 * a commit callback receives the new one.
 */
#include "ui/valuecell.h"

#include "ui/contrast.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace Tabulon {

namespace {

// Eliding a long text measures all of it; a cell never lays out more than this many characters.
constexpr qsizetype longestShownText = 400;

// Gives a face for any model. A ResultTableModel supplies its own, with the staged, inserted and
// deleted marks; from another model only the display text is taken.
ResultTableModel::Face faceAt(const QModelIndex& index)
{
    if (const auto* model = qobject_cast<const ResultTableModel*>(index.model()))
        return model->face(index);
    ResultTableModel::Face face;
    face.preview =
        CellPreview::of(DBValue::text(index.data().toString()), ResultTableModel::cellPreviewBytes);
    return face;
}

// Made on first use and kept, so a later change of the application font does not reach the grid.
// characterAdvance must measure this same font.
const QFont& cellFont()
{
    static const QFont font = Ui::monospacedBodyFont();
    return font;
}

// At least 1, because paintText divides by it.
int characterAdvance()
{
    static const int advance = std::max(1, QFontMetrics(cellFont()).horizontalAdvance(QLatin1Char('M')));
    return advance;
}

// Alpha compositing over a base taken as opaque; the result is opaque. Black at alpha 0.16 over
// white gives 0.84 per channel.
QColor blended(const QColor& over, const QColor& base)
{
    const qreal a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + base.redF() * (1 - a)),
                            float(over.greenF() * a + base.greenF() * (1 - a)),
                            float(over.blueF() * a + base.blueF() * (1 - a)));
}

} // namespace

// Puts a text on one line by showing marks for breaks and tabs: a, CR, LF, b, tab, c becomes
// a↵b→c. Only the first 400 characters are read, so the cost does not grow with the value.
QString ValueCell::oneLine(const QString& text)
{
    QString line;
    const qsizetype end = std::min(text.size(), longestShownText);
    line.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            // A Windows line break is one break.
            if (i + 1 < end && text.at(i + 1) == QLatin1Char('\n'))
                continue;
            line += QChar(0x21B5);
        } else if (c == QLatin1Char('\n')) {
            line += QChar(0x21B5);
        } else if (c == QLatin1Char('\t')) {
            line += QChar(0x2192);
        } else {
            line += c;
        }
    }
    return line;
}

// Shares the 400 character cap with oneLine, so one huge value cannot stretch a column without
// limit. With an advance of 8, 10 characters need 80 pixels plus both insets.
int ValueCell::widthForCharacters(qsizetype characters)
{
    return int(std::min<qsizetype>(characters, longestShownText)) * characterAdvance() + 2 * horizontalInset;
}

// Dark or light is judged by the lightness of Base, the background the cells sit on. The other
// tints and the corner flag use the same test, so they switch together.
QColor ValueCell::stagedTint(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
    return dark ? QColor(0x6b, 0x55, 0x12) : QColor(0xff, 0xf1, 0xc2);
}

QColor ValueCell::deletedTint(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
    return dark ? QColor(0x5c, 0x22, 0x22) : QColor(0xfd, 0xdc, 0xdc);
}

void ValueCell::paintFrame(QPainter* painter, const QRect& rect, const QPalette& palette)
{
    // The view's viewport is already filled with the text background; only the hairlines are drawn, in
    // an opaque tone so no pixel has to be blended.
    painter->setPen(blended(Ui::separatorColor(palette), palette.color(QPalette::Base)));
    // Right and bottom edges only: the neighbours' lines close the other two sides, so no hairline
    // is drawn twice.
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
}

void ValueCell::paintText(QPainter* painter, const QRect& rect, const QPalette& palette, const QString& text,
                          bool complete, bool struckOut)
{
    // Every visible cell is painted on each scroll step, so this avoids the general text layout: the
    // font is made once and, being monospaced, is cut to the box by counting characters.
    static const QFontMetrics metrics(cellFont());
    const int advance = characterAdvance();
    const QRect content = rect.adjusted(horizontalInset, 0, -horizontalInset, 0);
    // With 100 pixels and an advance of 8, 12 characters fit. A text of 20 without breaks is cut
    // to 14 below, still counts as too long and is shown as 11 characters and an ellipsis. The max
    // keeps a column narrower than its insets from giving a negative count.
    const qsizetype fits = std::max(0, content.width() / advance);
    QString shown = oneLine(text.left(std::min<qsizetype>(text.size(), fits + 2)));
    // An incomplete preview needs its ellipsis even when the text fits, so one that fills the box
    // exactly gives up a character for it.
    if (shown.size() > fits || (!complete && shown.size() >= fits))
        shown = shown.left(std::max<qsizetype>(0, fits - 1)) + QChar(0x2026);
    else if (!complete)
        shown += QChar(0x2026);
    QFont font = cellFont();
    font.setStrikeOut(struckOut);
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::Text));
    painter->setClipRect(content);
    // drawText at a point takes the baseline, not the top: a box 24 high with a font 16 high and
    // an ascent of 12 gives 4 + 12 = 16.
    const int baseline = content.top() + (content.height() - metrics.height()) / 2 + metrics.ascent();
    painter->drawText(QPoint(content.left(), baseline), shown);
    painter->setClipping(false);
}

QColor ValueCell::insertedTint(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
    return dark ? QColor(0x1e, 0x4d, 0x2b) : QColor(0xd9, 0xf5, 0xdd);
}

QFont ValueCell::badgeFont()
{
    QFont font = Ui::captionFont();
    font.setItalic(true);
    return font;
}

int ValueCell::badgeCellWidth(const QString& text)
{
    // The 12 is the badge's padding in paintBadge and must change with it; the last 2 are spare.
    return QFontMetrics(badgeFont()).horizontalAdvance(text) + 12 + 2 * horizontalInset + 2;
}

QColor ValueCell::badgeTextColor(const QPalette& palette, const QColor& cellBackground)
{
    // The badge's faint fill over whatever the cell shows (a tint, the selection), and text that reads on
    // it at body-text contrast.
    return Ui::readableOn(Ui::secondaryColor(palette), blended(Ui::quaternaryFill(palette), cellBackground));
}

void ValueCell::paintBadge(QPainter* painter, const QRect& rect, const QPalette& palette, const QString& text,
                           const QColor& cellBackground)
{
    const QFont font = badgeFont();
    const QFontMetrics metrics(font);
    // Adds 6 pixels on either side and 2 above and below. Half the height as radius then rounds
    // the ends fully.
    const QSize badge(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    const QRect box(rect.left() + horizontalInset, rect.center().y() - badge.height() / 2 + 1, badge.width(),
                    badge.height());
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    painter->fillPath(capsule, Ui::quaternaryFill(palette));
    painter->setFont(font);
    painter->setPen(badgeTextColor(palette, cellBackground));
    painter->drawText(box, Qt::AlignCenter, text);
    painter->setRenderHint(QPainter::Antialiasing, false);
}

// Layers are painted bottom up, and `background` follows each fill, because the badge picks its
// text colour by what lies beneath it. Deleted outranks inserted, which outranks staged; a deleted
// cell with a staged edit shows the deleted tint and still carries the corner flag.
void ValueCell::paintFace(QPainter* painter, const QStyleOptionViewItem& option,
                          const ResultTableModel::Face& face)
{
    const QPalette& palette = option.palette;
    const QRect& rect = option.rect;
    QColor background = palette.color(QPalette::Base); // what the cell shows, for the badge's text
    if (face.rowDeleted)
        background = deletedTint(palette);
    else if (face.inserted)
        background = insertedTint(palette);
    else if (face.staged)
        background = stagedTint(palette);
    if (face.rowDeleted || face.inserted || face.staged)
        painter->fillRect(rect, background);
    if (option.state & QStyle::State_Selected) {
        QColor selection = palette.color(QPalette::Highlight);
        // Faint enough to let a tint below show through, so a selected edited cell still looks
        // edited.
        selection.setAlphaF(0.22f);
        painter->fillRect(rect, selection);
        background = blended(selection, background);
    }
    // Comes after both fills, which would otherwise cover the hairlines.
    paintFrame(painter, rect, palette);
    if (face.staged) {
        // A corner flag, so an edited cell reads as edited without telling colours apart.
        const QColor flag = palette.color(QPalette::Base).lightnessF() < 0.5 ? QColor(0xf5, 0xc2, 0x42)
                                                                             : QColor(0xa1, 0x62, 0x07);
        QPainterPath corner;
        corner.moveTo(rect.topLeft());
        corner.lineTo(rect.topLeft() + QPoint(8, 0));
        corner.lineTo(rect.topLeft() + QPoint(0, 8));
        corner.closeSubpath();
        painter->fillPath(corner, flag);
    }
    if (face.byDefault)
        paintBadge(painter, rect, palette, QStringLiteral("DEFAULT"), background);
    else if (face.preview.isNull())
        paintBadge(painter, rect, palette, QStringLiteral("NULL"), background);
    else
        paintText(painter, rect, palette, face.preview.text, face.preview.complete, face.rowDeleted);
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(palette.color(QPalette::Highlight));
        pen.setWidth(2);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The 2 pixel pen straddles its path, so the ring is pulled in by 1 to stay inside the
        // cell.
        painter->drawRect(rect.adjusted(1, 1, -1, -1));
    }
}

void ValueCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view goes on using this painter, and paintFace changes its pen, font and clip.
    painter->save();
    paintFace(painter, option, faceAt(index));
    painter->restore();
}

QSize ValueCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {width, height};
}

EditableValueCell::EditableValueCell(Commit commit, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_commit(std::move(commit))
{}

void EditableValueCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    painter->save();
    ValueCell::paintFace(painter, option, faceAt(index));
    painter->restore();
}

QSize EditableValueCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {ValueCell::width, ValueCell::height};
}

QWidget* EditableValueCell::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("cellEditor"));
    editor->setFrame(false);
    editor->setFont(Ui::monospacedBodyFont());
    DBValue value = DBValue::text(index.data().toString());
    if (const auto* model = qobject_cast<const ResultTableModel*>(index.model()))
        value = model->shownValue(index);
    // An empty field that says NULL, so the text NULL and the NULL value never look the same.
    editor->setPlaceholderText(value.isNull() ? QStringLiteral("NULL") : QStringLiteral("Value"));
    const QString text = value.isNull() ? QString() : value.description();
    editor->setText(text);
    // The baseline for isChanged; it moves on a commit and on Escape.
    editor->setProperty("initialText", text);
    editor->setAccessibleName(QStringLiteral("Edit ") +
                              index.model()->headerData(index.column(), Qt::Horizontal).toString());
    editor->setTextMargins(ValueCell::horizontalInset - 2, 0, ValueCell::horizontalInset - 2, 0);
    editor->setAutoFillBackground(true);
    // Typed and not yet staged: an accent border says so until the editor is left.
    connect(editor, &QLineEdit::textChanged, editor, [editor] {
        editor->setStyleSheet(isChanged(editor)
                                  ? QStringLiteral("QLineEdit { border: 2px solid palette(highlight); }")
                                  : QString());
    });
    m_editor = editor;
    m_editorIndex = index;
    return editor;
}

// Compares with the baseline text, so typing something and taking it back counts as unchanged. A
// null editor counts as unchanged too.
bool EditableValueCell::isChanged(const QLineEdit* editor)
{
    return editor && editor->text() != editor->property("initialText").toString();
}

QLineEdit* EditableValueCell::openEditor() const
{
    return m_editor;
}

void EditableValueCell::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !m_commit || !index.isValid())
        return;
    // Must be read before the baseline moves below, or it would always be false. Enter sets
    // m_forceCommit, so an unchanged text is then passed on with `changed` false.
    const bool changed = isChanged(line);
    if (!changed && !m_forceCommit)
        return;
    // Staged once: a later focus change does not stage the same text again.
    line->setProperty("initialText", line->text());
    m_commit(index, line->text(), changed);
}

// Stages typed text while the editor stays open. Since the baseline moves with the commit, a
// second call stages nothing more, and neither does an untouched editor.
void EditableValueCell::commitOpenEditor()
{
    if (m_editor && m_editorIndex.isValid() && isChanged(m_editor))
        setModelData(m_editor, nullptr, m_editorIndex);
}

void EditableValueCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    // Inside the cell's hairlines, so the grid still reads as a grid while a cell is edited.
    editor->setGeometry(option.rect.adjusted(0, 0, -1, -1));
}

bool EditableValueCell::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (!editor || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(object, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The view answers commitData by calling setModelData before the emit returns, so the flag
        // holds for just this commit.
        m_forceCommit = true;
        Q_EMIT commitData(editor);
        m_forceCommit = false;
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
        return true;
    // With the baseline moved to the current text, a commit set off by the closing editor finds no
    // change.
    case Qt::Key_Escape:
        // Leaves the editor without staging; the cell shows what it showed before.
        editor->setProperty("initialText", editor->text());
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        return true;
    // Commits without force, so tabbing across cells stages only those whose text changed.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        Q_EMIT commitData(editor);
        Q_EMIT closeEditor(editor, key->key() == Qt::Key_Tab ? QAbstractItemDelegate::EditNextItem
                                                             : QAbstractItemDelegate::EditPreviousItem);
        return true;
    default:
        return QStyledItemDelegate::eventFilter(object, event);
    }
}

} // namespace Tabulon
