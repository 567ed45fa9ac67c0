#pragma once

#include "persistence/connectionprofile.h"
#include "ui/connectionprofileviews.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace Tabulon {

class AppModel;
class ConnectionProfileEditor;
class SavedConnectionsView;
class ServerConnectionForm;

// The start screen of a window without an open database: open a file, create the sample, the saved
// connections and the server form.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(AppModel* model, QWidget* parent = nullptr);

    // The application icon above the title.
    QLabel* iconLabel() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* openFileButton() const { return m_openFile; }
    QPushButton* createSampleButton() const { return m_createSample; }
    SavedConnectionsView* savedConnections() const { return m_saved; }
    ServerConnectionForm* serverForm() const { return m_serverForm; }
    // The profile editor while it is open.
    ConnectionProfileEditor* editor() const { return m_editor; }
    // Opens the editor for a profile, as "New Connection" and "Edit" do.
    void presentEditor(const ConnectionProfile& profile);

Q_SIGNALS:
    // "Open SQLite File": the root content opens its file picker.
    void importerRequested();

private:
    AppModel* m_model;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_openFile;
    QPushButton* m_createSample;
    SavedConnectionsView* m_saved;
    ServerConnectionForm* m_serverForm;
    QPointer<ConnectionProfileEditor> m_editor;
};

} // namespace Tabulon
