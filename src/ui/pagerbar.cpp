#include "ui/pagerbar.h"

#include "persistence/apppreferences.h"
#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace Tabulon {

PagerBar::PagerBar(AppModel* model, QWidget* parent)
    : QFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("PagerBar"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_previous =
        new QPushButton(Ui::symbolIcon(QStringLiteral("chevron.left"), palette().color(QPalette::ButtonText)),
                        QStringLiteral("Previous"), this);
    m_page = new QLabel(this);
    QFont digits = m_page->font();
    digits.setStyleHint(QFont::Monospace); // digits of equal width, so the bar does not jump while paging
    digits.setFamily(QStringLiteral("monospace"));
    m_page->setFont(digits);
    m_next = new QPushButton(
        Ui::symbolIcon(QStringLiteral("chevron.right"), palette().color(QPalette::ButtonText)),
        QStringLiteral("Next"), this);
    m_next->setLayoutDirection(Qt::RightToLeft); // the chevron after the word
    row->addWidget(m_previous);
    row->addWidget(m_page);
    row->addWidget(m_next);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    setStyleSheet(QStringLiteral("#PagerBar { border-radius: 18px; background: palette(window); }"));

    connect(m_previous, &QPushButton::clicked, this, [this] { m_model->previousPage(); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_model->nextPage(); });
    for (auto signal : {&AppModel::pageChanged, &AppModel::totalRowsChanged, &AppModel::resultSetChanged})
        connect(model, signal, this, &PagerBar::showPage);
    connect(model->preferences().get(), &AppPreferences::pageSizeChanged, this, &PagerBar::showPage);
    showPage();
}

void PagerBar::showPage()
{
    m_previous->setEnabled(m_model->page() >= 1);
    m_page->setText(QStringLiteral("Page ") + QString::number(m_model->page() + 1));
    m_next->setEnabled(m_model->canGoForward());
}

} // namespace Tabulon
