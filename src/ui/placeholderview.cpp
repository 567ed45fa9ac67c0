/*
 * Shows a column of symbol, title and wrapped description, held in the vertical centre by equal
 * stretches above and below. The symbol is rendered to a pixmap in the palette's secondary colour,
 * so changeEvent() has paintSymbol() render it again when the palette changes.
 */
#include "ui/placeholderview.h"

#include "ui/uistyle.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace Tabulon {

PlaceholderView::PlaceholderView(const QString& symbol, const QString& title, const QString& description,
                                 QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_icon(new QLabel)
    , m_title(new QLabel(title))
    , m_description(new QLabel(description))
{
    QFont titleFont = Ui::headlineFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setWordWrap(true);
    Ui::makeSecondary(m_description);
    // An empty description is hidden, so the layout gives it no row or spacing.
    m_description->setVisible(!description.isEmpty());
    m_icon->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_icon);
    layout->addSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch(1);
    paintSymbol();
}

void PlaceholderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void PlaceholderView::paintSymbol()
{
    // A pixmap keeps the colours it was drawn with, hence the stored symbol name to draw from
    // again.
    m_icon->setPixmap(Ui::symbolIcon(m_symbol, Ui::secondaryColor(palette()), 44).pixmap(44, 44));
}

} // namespace Tabulon
