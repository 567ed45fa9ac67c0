#include "ui/contentview.h"

#include "ui/welcomeview.h"
#include "workspace/appmodel.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace Tabulon {

ContentView::ContentView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pages(new QStackedWidget)
    , m_welcome(new WelcomeView(model))
    // The database workspace (sidebar, grid, inspector) takes this page's place.
    , m_database(new QWidget)
{
    m_database->setObjectName(QStringLiteral("databasePage"));
    m_pages->addWidget(m_welcome);
    m_pages->addWidget(m_database);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    connect(m_model, &AppModel::screenChanged, this, &ContentView::showScreen);
    showScreen();
}

QWidget* ContentView::currentPage() const
{
    return m_pages->currentWidget();
}

void ContentView::showScreen()
{
    m_pages->setCurrentWidget(
        m_model->screen() == AppModel::Screen::database ? m_database : static_cast<QWidget*>(m_welcome));
}

} // namespace Tabulon
