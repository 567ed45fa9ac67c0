#include "ui/mainwindow.h"

#include "workspace/appmodel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Tabulon {

MainWindow::MainWindow(AppModel* model, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("Tabulon"));
    setMinimumSize(980, 640);
    auto* title = new QLabel(QStringLiteral("Tabulon"), this);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2.5);
    font.setBold(true);
    title->setFont(font);
    setCentralWidget(title);
}

} // namespace Tabulon
