/*
 * Checks what the About window reports and how the running application presents it. The first two
 * tests compare the data from AboutInfo::current() with the build constants, the linked libraries
 * and the expected file locations. The third fills an AboutInfo by hand and passes AboutView its
 * own URL opener, so clicks are recorded instead of reaching the desktop. The last one starts a
 * whole TabulonApp and triggers the menu action twice. Path test mode is switched on once before
 * them all, and each test builds its own objects.
 */
#include "drivers/clientlibraries.h"
#include "persistence/inmemoryuserdefaults.h"
#include "ui/aboutview.h"
#include "ui/contentview.h"
#include "ui/mainwindow.h"
#include "ui/tabulonapp.h"
#include "ui/welcomeview.h"

#include <tabulonbuildinfo.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;

class AboutViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the others, so the standard paths already point at test
    // locations when AboutInfo or TabulonApp is first used, keeping the run away from the user's
    // real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void tellsVersionsAndLicence()
    {
        const AboutInfo info = AboutInfo::current();
        QCOMPARE(info.version, QString::fromLatin1(BuildInfo::version));
        QCOMPARE(info.commit, QString::fromLatin1(BuildInfo::commit));
        QStringList names;
        for (const AboutInfo::Entry& library : info.libraries)
            names.append(library.name);
        // The order matters as well as the names, because the checks below pick libraries by
        // index.
        QCOMPARE(names, (QStringList{"Qt", "SQLite", "libpq", "MariaDB Connector/C"}));
        QCOMPARE(info.libraries.at(0).value, QString::fromLatin1(qVersion()));
        QCOMPARE(info.libraries.at(1).value, QString::fromLatin1(sqlite3_libversion()));
        // libpq reports major.minor, Connector/C its release.
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(info.libraries.at(2).value).hasMatch());
        // Both patterns are anchored, so the number of parts must match exactly: 3.3.8 passes here
        // but would fail the two-part libpq pattern above.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(info.libraries.at(3).value)
                    .hasMatch());
        QCOMPARE(QString::fromLatin1(BuildInfo::licenseSpdx), QStringLiteral("GPL-3.0-or-later"));
        QCOMPARE(info.licence,
                 QStringLiteral("GNU General Public License, version 3 or later (GPL-3.0-or-later)"));

        AboutView view(info);
        QCOMPARE(view.windowTitle(), QStringLiteral("About Tabulon"));
        QCOMPARE(view.versionLabel()->text(),
                 QStringLiteral("Version %1 (build %2)").arg(info.version, info.commit));
        for (const AboutInfo::Entry& library : info.libraries)
            QVERIFY(view.detailsLabel()->text().contains(library.name + QLatin1Char(' ') + library.value));
        // Matching the joined string proves that the notice starts on the line right after the
        // licence, not just that both texts appear somewhere.
        QVERIFY(view.detailsLabel()->text().contains(QStringLiteral("Licence: ") + info.licence +
                                                     QLatin1Char('\n') + AboutInfo::licenceNotice()));
        QVERIFY(AboutInfo::licenceNotice().contains(QLatin1String("no warranty")));
        QVERIFY(!view.iconLabel()->pixmap().isNull());
    }

    void namesTheUsersPlaces()
    {
        const AboutInfo info = AboutInfo::current();
        QCOMPARE(info.places.size(), 3);
        QVERIFY(info.places.at(0).path.endsWith(QLatin1String("/Tabulon/defaults.json")));
        QVERIFY(info.places.at(1).path.endsWith(QLatin1String("/Tabulon/connections.json")));
        // Ties the two entries together: the folder must be the direct parent of the connections
        // file.
        QCOMPARE(info.places.at(2).path + QStringLiteral("/connections.json"), info.places.at(1).path);
        QVERIFY(info.places.at(2).isFolder);
    }

    void eachPlaceOpensItsFolderOnceItExists()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        // Opening for writing creates the file even though nothing is written, which gives the
        // first place an existing target. The second place names a file that is never created
        // inside an existing folder.
        QFile settings(dir.filePath(QStringLiteral("defaults.json")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        AboutInfo info;
        info.places = {
            {QStringLiteral("Preferences"), settings.fileName(), false},
            {QStringLiteral("Saved connections"), dir.filePath(QStringLiteral("data/none.json")), false},
            {QStringLiteral("Data"), dir.filePath(QStringLiteral("data")), true}};
        QList<QUrl> opened;
        // Captures the list by reference, so it is declared before the view and outlives it.
        AboutView view(info, nullptr, [&](const QUrl& url) {
            opened.append(url);
            return true;
        });
        QCOMPARE(view.openButtons().size(), 3);
        QVERIFY(view.openButtons().at(0)->isEnabled());
        QVERIFY(!view.openButtons().at(1)->isEnabled()); // not written yet
        QVERIFY(view.openButtons().at(2)->isEnabled());
        view.openButtons().at(0)->click();
        view.openButtons().at(2)->click();
        // A file entry opens the folder that holds it, while a folder entry opens itself. The
        // clicks on 0 and 2 therefore give the temporary directory first, then its data subfolder.
        QCOMPARE(opened,
                 (QList<QUrl>{QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.filePath("data"))}));
    }

    void theApplicationShowsItsIcon()
    {
        TabulonApp app(std::make_shared<InMemoryUserDefaults>());
        app.start();
        MainWindow* window = app.windows().first();
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(16, 16)));
        QVERIFY(!window->windowIcon().isNull());
        const QPixmap title = window->contentView()->welcomeView()->iconLabel()->pixmap();
        QVERIFY(!title.isNull());
        // Compares the size after dividing by the device pixel ratio, so a 128 by 128 pixmap at
        // ratio 2 also counts as 64 by 64.
        QCOMPARE(title.deviceIndependentSize().toSize(), QSize(64, 64));

        QAction* about = window->findChild<QAction*>(QStringLiteral("aboutAction"));
        QVERIFY(about);
        // Looks through all top-level widgets afresh on each call. The cast gives null for other
        // widget types, and hidden About windows are not counted.
        const auto aboutWindows = [] {
            QList<AboutView*> found;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* view = qobject_cast<AboutView*>(widget); view && view->isVisible())
                    found.append(view);
            }
            return found;
        };
        about->trigger();
        QCOMPARE(aboutWindows().size(), 1);
        about->trigger(); // the same window comes forward, not a second one
        QCOMPARE(aboutWindows().size(), 1);
    }
};

QTEST_MAIN(AboutViewTest)
#include "tst_aboutview.moc"
