#include "persistence/userdefaults.h"
#include "ui/tabulonapp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tabulon"));
    QApplication::setApplicationName(QStringLiteral("Tabulon"));
    QApplication::setApplicationVersion(QStringLiteral(TABULON_VERSION));

    Tabulon::TabulonApp tabulon(Tabulon::UserDefaults::standard());
    tabulon.start();
    return application.exec();
}
