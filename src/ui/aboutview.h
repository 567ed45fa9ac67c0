#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

namespace Tabulon {

// What About tells: the version and build, the libraries the program runs with, the licence and the
// places where Tabulon keeps its files.
struct AboutInfo {
    struct Entry {
        QString name;
        QString value;
    };
    struct Place {
        QString name; // what is kept there
        QString path; // a file or a folder
        bool isFolder = false;
    };

    QString version;
    QString commit;
    QList<Entry> libraries; // Qt first, then the database client libraries
    QString licence;
    QList<Place> places;

    // The running program's.
    static AboutInfo current();
    // What the licence lets the user do, and that there is no warranty, as the GPL asks an interactive
    // program to tell.
    static QString licenceNotice();
};

// The About window. Each place has a button that opens it in the file manager: the folder itself, or the
// folder that holds the file (opening a settings file straight in an editor invites breaking it).
class AboutView : public QDialog {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl&)>;

    // `open` shows a folder; by default the desktop's file manager through QDesktopServices.
    explicit AboutView(const AboutInfo& info, QWidget* parent = nullptr, Opener open = {});

    QLabel* iconLabel() const { return m_icon; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* detailsLabel() const { return m_details; }
    // One per place, in the order of AboutInfo::places; disabled while the place does not exist yet.
    const QList<QPushButton*>& openButtons() const { return m_openButtons; }

private:
    Opener m_open;
    QLabel* m_icon;
    QLabel* m_version;
    QLabel* m_details;
    QList<QPushButton*> m_openButtons;
};

} // namespace Tabulon
