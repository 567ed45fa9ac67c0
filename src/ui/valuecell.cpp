#include "ui/valuecell.h"

#include "ui/resulttablemodel.h"
#include "ui/uistyle.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace Tabulon {

namespace {

DBValue valueAt(const QModelIndex& index)
{
    if (const auto* model = qobject_cast<const ResultTableModel*>(index.model()))
        return model->value(index);
    return DBValue::text(index.data().toString());
}

// Eliding a long text measures all of it; a cell never shows more than this many characters.
constexpr qsizetype longestShownText = 256;

} // namespace

QString ValueCell::oneLine(const QString& text)
{
    QString line = text.left(longestShownText);
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return line;
}

void ValueCell::paintFrame(QPainter* painter, const QRect& rect, const QPalette& palette)
{
    // The view's viewport is already filled with the text background; only the hairlines are drawn, in
    // an opaque tone so no pixel has to be blended.
    const QColor base = palette.color(QPalette::Base);
    const QColor line = Ui::separatorColor(palette);
    const qreal a = line.alphaF();
    painter->setPen(QColor::fromRgbF(float(line.redF() * a + base.redF() * (1 - a)),
                                     float(line.greenF() * a + base.greenF() * (1 - a)),
                                     float(line.blueF() * a + base.blueF() * (1 - a))));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
}

void ValueCell::paintText(QPainter* painter, const QRect& rect, const QPalette& palette, const QString& text)
{
    // Every visible cell is painted on each scroll step, so this avoids the general text layout: the
    // font is made once and, being monospaced, is cut to the box by counting characters.
    static const QFont font = Ui::monospacedBodyFont();
    static const QFontMetrics metrics(font);
    static const int advance = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    const QRect content = rect.adjusted(horizontalInset, 0, -horizontalInset, 0);
    const qsizetype fits = content.width() / advance;
    QString shown = oneLine(text);
    if (shown.size() > fits)
        shown = shown.left(std::max<qsizetype>(0, fits - 1)) + QChar(0x2026);
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::Text));
    painter->setClipRect(content);
    const int baseline = content.top() + (content.height() - metrics.height()) / 2 + metrics.ascent();
    painter->drawText(QPoint(content.left(), baseline), shown);
    painter->setClipping(false);
}

void ValueCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    paintFrame(painter, option.rect, option.palette);
    const DBValue value = valueAt(index);
    if (value.isNull()) {
        QFont font = Ui::captionFont();
        font.setItalic(true);
        const QFontMetrics metrics(font);
        const QString text = QStringLiteral("NULL");
        const QSize badge(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
        const QRect box(option.rect.left() + horizontalInset,
                        option.rect.center().y() - badge.height() / 2 + 1, badge.width(), badge.height());
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
        painter->fillPath(capsule, Ui::quaternaryFill(option.palette));
        painter->setFont(font);
        painter->setPen(Ui::secondaryColor(option.palette));
        painter->drawText(box, Qt::AlignCenter, text);
    } else {
        paintText(painter, option.rect, option.palette, value.description());
    }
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
    ValueCell::paintFrame(painter, option.rect, option.palette);
    ValueCell::paintText(painter, option.rect, option.palette, valueAt(index).description());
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
    editor->setFrame(false);
    editor->setPlaceholderText(QStringLiteral("Value"));
    editor->setFont(Ui::monospacedBodyFont());
    editor->setText(valueAt(index).description());
    editor->setTextMargins(ValueCell::horizontalInset - 2, 0, ValueCell::horizontalInset - 2, 0);
    editor->setAutoFillBackground(true);
    const QPersistentModelIndex where(index);
    connect(editor, &QLineEdit::returnPressed, this, [this, editor, where] {
        if (m_commit && where.isValid())
            m_commit(where, editor->text());
    });
    return editor;
}

void EditableValueCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    // Inside the cell's hairlines, so the grid still reads as a grid while a cell is edited.
    editor->setGeometry(option.rect.adjusted(0, 0, -1, -1));
}

bool EditableValueCell::eventFilter(QObject*, QEvent*)
{
    // The item view's usual editor handling (Escape reverts, losing focus commits and closes) is what
    // this cell does not do: the field handles its own keys and Return is its only way out.
    return false;
}

} // namespace Tabulon
