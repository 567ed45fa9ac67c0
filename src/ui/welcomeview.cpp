#include "ui/welcomeview.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Tabulon {

WelcomeView::WelcomeView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_title(new QLabel(QStringLiteral("Tabulon")))
    , m_subtitle(new QLabel(QStringLiteral("Connect to a database and inspect tables in a read-only grid.")))
{
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(44);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);

    // The toolkit has no "secondary" text colour; the placeholder colour is its nearest muted tone.
    QPalette subtitlePalette = m_subtitle->palette();
    subtitlePalette.setColor(QPalette::WindowText, subtitlePalette.color(QPalette::PlaceholderText));
    m_subtitle->setPalette(subtitlePalette);
    m_subtitle->setAlignment(Qt::AlignHCenter);

    auto* titleBlock = new QWidget;
    auto* titleLayout = new QVBoxLayout(titleBlock);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    titleLayout->addWidget(m_title, 0, Qt::AlignHCenter);
    titleLayout->addWidget(m_subtitle, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    layout->addWidget(titleBlock, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

} // namespace Tabulon
