/*
 * Paints one line of text cut to the widget's width, while the tool tip and screen readers get all
 * of it. The shortened form is not stored: shownText works it out from the current width at each
 * paint, so a resize needs no extra handling.
 */
#include "ui/elidedlabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace Tabulon {

namespace {

// Read as a label, with its whole text: a screen reader is not limited by the width on screen.
class AccessibleElidedLabel : public QAccessibleWidget {
public:
    explicit AccessibleElidedLabel(ElidedLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {}
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const ElidedLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Qt asks with a class name from the object's meta-object, so the literal must include the
// namespace. Null leaves other objects to other factories.
QAccessibleInterface* accessibleElidedLabel(const QString& className, QObject* object)
{
    if (className == QLatin1String("Tabulon::ElidedLabel") && object && object->isWidgetType())
        return new AccessibleElidedLabel(static_cast<ElidedLabel*>(object));
    return nullptr;
}

} // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    // A static initializer runs once, with the first label made.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleElidedLabel);
        return true;
    }();
    Q_UNUSED(accessible);
    // Ignored lets a layout make the label narrower than its text; the height stays that of the
    // size hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    // Setting the same text again causes no new layout, repaint or accessibility event.
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(text);
    updateGeometry();
    update();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, m_mode, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace Tabulon
