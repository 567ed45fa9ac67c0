#include "drivers/defaultdatabasedriverprovider.h"
#include "ui/mainwindow.h"
#include "workspace/appmodel.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tabulon"));
    QApplication::setApplicationName(QStringLiteral("Tabulon"));

    Tabulon::AppModel model({std::make_shared<Tabulon::DefaultDatabaseDriverProvider>()});
    Tabulon::MainWindow window(&model);
    window.show();
    window.raise();
    window.activateWindow();
    return app.exec();
}
