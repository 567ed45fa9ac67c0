/*
 * Collects what the program knows about itself and lays it out in a dialog. AboutInfo::current()
 * fills a plain value from the build constants, the library versions and the storage paths; the
 * AboutView constructor turns such a value into labels and buttons and keeps no copy, so a later
 * change to it does not show. What remains active is the opener: each place's button calls it with
 * a folder worked out while the dialog was built.
 */
#include "ui/aboutview.h"

#include "drivers/clientlibraries.h"
#include "persistence/connectionprofilestore.h"
#include "persistence/jsonfileuserdefaults.h"
#include "ui/applicationicon.h"
#include "ui/uistyle.h"

#include <tabulonbuildinfo.h>

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtGlobal>

namespace Tabulon {

AboutInfo AboutInfo::current()
{
    AboutInfo info;
    info.version = QString::fromLatin1(BuildInfo::version);
    info.commit = QString::fromLatin1(BuildInfo::commit);
    // qVersion() gives the version of the Qt loaded at run time, which can differ from the one
    // compiled against. Appended before the loop to keep Qt first.
    info.libraries.append({QStringLiteral("Qt"), QString::fromLatin1(qVersion())});
    for (const ClientLibrary& library : clientLibraries())
        info.libraries.append({library.name, library.version});
    info.licence = QStringLiteral("%1 (%2)").arg(QLatin1String(BuildInfo::licenseName),
                                                 QLatin1String(BuildInfo::licenseSpdx));
    info.places.append(
        {QStringLiteral("Preferences and window layouts"), JsonFileUserDefaults::standardFilePath(), false});
    // Without a path for the saved connections both entries are left out, since the second is
    // derived from the first: the list holds either one place or three.
    if (const std::optional<QString> connections = ConnectionProfileStore::defaultFilePath()) {
        info.places.append({QStringLiteral("Saved connections"), *connections, false});
        // The history and Tabulon's other files live beside the saved connections.
        info.places.append(
            {QStringLiteral("History and other data"), QFileInfo(*connections).absolutePath(), true});
    }
    return info;
}

QString AboutInfo::licenceNotice()
{
    return QStringLiteral("Tabulon is free software: you may share and change it under that licence.\n"
                          "It comes with no warranty, to the extent permitted by law.");
}

// An empty `open` is replaced here, so the buttons can call m_open without testing it. The labels
// start without a parent; the dialog takes them over when its layout adds them.
AboutView::AboutView(const AboutInfo& info, QWidget* parent, Opener open)
    : QDialog(parent)
    , m_open(open ? std::move(open) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
    , m_icon(new QLabel)
    , m_version(new QLabel)
    , m_details(new QLabel)
{
    setWindowTitle(QStringLiteral("About Tabulon"));
    setObjectName(QStringLiteral("aboutView"));

    // 96 is in logical pixels: at a ratio of 2 the icon is drawn 192 pixels wide and still shown
    // at 96.
    m_icon->setPixmap(Ui::applicationIconPixmap(96, devicePixelRatioF()));
    m_icon->setAlignment(Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Tabulon"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(28);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignHCenter);
    m_version->setText(QStringLiteral("Version %1 (build %2)").arg(info.version, info.commit));
    m_version->setAlignment(Qt::AlignHCenter);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* summary =
        new QLabel(QStringLiteral("A desktop client for SQLite, MySQL and PostgreSQL databases."));
    Ui::makeSecondary(summary);
    summary->setAlignment(Qt::AlignHCenter);

    // Versions and the licence as plain selectable text, so they can be copied into a bug report.
    QStringList lines;
    for (const AboutInfo::Entry& library : info.libraries)
        lines.append(QStringLiteral("%1 %2").arg(library.name, library.value));
    // The empty entry becomes a blank line between the libraries and the licence once the lines
    // are joined.
    lines.append(QString());
    lines.append(QStringLiteral("Licence: %1").arg(info.licence));
    lines.append(AboutInfo::licenceNotice());
    m_details->setText(lines.join(QLatin1Char('\n')));
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details->setAlignment(Qt::AlignHCenter);

    auto* places = new QGridLayout;
    places->setHorizontalSpacing(12);
    places->setVerticalSpacing(6);
    // Row, place and button share one index, which keeps openButtons() in the order of
    // info.places.
    for (int row = 0; row < info.places.size(); ++row) {
        const AboutInfo::Place& place = info.places.at(row);
        auto* label = new QLabel(place.name);
        Ui::makeSecondary(label);
        auto* path = new QLabel(place.path);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QFileInfo file(place.path);
        // A folder opens itself, a file its parent: "/a/b.json" gives "/a", while the folder
        // "/a/b" stays "/a/b".
        const QString folder = place.isFolder ? file.absoluteFilePath() : file.absolutePath();
        auto* button = new QPushButton(QStringLiteral("Open Folder"));
        // Push buttons in a dialog are auto-default; without this, Enter could open a folder.
        button->setAutoDefault(false);
        // A place is made the first time Tabulon writes there; until then there is nothing to open.
        const bool exists = place.isFolder ? file.isDir() : file.exists();
        // Checked once, while the dialog is built: a place created later stays disabled until
        // About is opened anew.
        button->setEnabled(exists);
        if (!exists)
            button->setToolTip(QStringLiteral("Not created yet"));
        // `folder` is captured by value because it ends with this pass of the loop.
        connect(button, &QPushButton::clicked, this, [this, folder] { m_open(QUrl::fromLocalFile(folder)); });
        m_openButtons.append(button);
        places->addWidget(label, row, 0);
        places->addWidget(path, row, 1);
        places->addWidget(button, row, 2);
    }
    places->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so it arrives as rejected() and not as accepted().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(10);
    layout->addWidget(m_icon);
    layout->addWidget(name);
    layout->addWidget(m_version);
    layout->addWidget(summary);
    layout->addSpacing(8);
    layout->addWidget(m_details);
    layout->addSpacing(8);
    layout->addLayout(places);
    layout->addWidget(buttons);
}

} // namespace Tabulon
