#pragma once

#include "persistence/connectionprofile.h"
#include "workspace/sshtunnelform.h"

#include <QDialog>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace Tabulon {

class AppModel;
class PlaceholderView;

// The detail line under a saved connection's name: the file of an SQLite profile, or the server's kind,
// host, port and database.
QString profileDetailText(const ConnectionProfile& profile);

// One saved connection in the list: its kind, name and detail line, and a "Test" button. A double
// click connects; the context menu connects, tests, edits, duplicates or deletes.
class ConnectionProfileRow : public QWidget {
    Q_OBJECT
public:
    ConnectionProfileRow(AppModel* model, ConnectionProfile profile, QWidget* parent = nullptr);

    const ConnectionProfile& profile() const { return m_profile; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* testButton() const { return m_test; }
    // "Connect", "Test", "Edit", "Duplicate", "Delete". The caller owns it.
    QMenu* contextMenu();
    void connectToDatabase();
    // The detail line as shown: kind and place, and "read-only" where the profile is.
    QString detailText() const;
    // Draws the name and the detail line in the selection's text colours while the row is selected,
    // each at body-text contrast on the selection, and in their own colours otherwise.
    void showSelected(bool selected);

Q_SIGNALS:
    // "Edit": the list's owner opens the editor for the profile.
    void editRequested(const ConnectionProfile& profile);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AppModel* m_model;
    ConnectionProfile m_profile;
    QLabel* m_name;
    QLabel* m_detail;
    QPushButton* m_test;
};

// The start screen's list of saved connections with its "New Connection" button. Return on a row
// connects, and the Menu key (or Shift+F10) opens the row's menu.
class SavedConnectionsView : public QWidget {
    Q_OBJECT
public:
    // Rows made at once: the first of them at the start, the next as the list nears its end.
    static constexpr int rowsPerBatch = 100;

    explicit SavedConnectionsView(AppModel* model, QWidget* parent = nullptr);

    QPushButton* newConnectionButton() const { return m_new; }
    QListWidget* list() const { return m_list; }
    PlaceholderView* placeholder() const { return m_placeholder; }
    // The rows made so far, from the top.
    QList<ConnectionProfileRow*> rows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Asks the start screen to open the editor for a profile (a new one, or one to edit).
    void editorRequested(const ConnectionProfile& profile);

private:
    void showProfiles();
    void showMoreRows();
    void showMoreRowsNearTheEnd();

    AppModel* m_model;
    QPushButton* m_new;
    QStackedWidget* m_body;
    QListWidget* m_list;
    PlaceholderView* m_placeholder;
};

// The editor of one saved connection, shown as a sheet over the window. It works on a copy; nothing
// reaches the model before "Save", and it closes only when the save succeeded.
class ConnectionProfileEditor : public QDialog {
    Q_OBJECT
public:
    ConnectionProfileEditor(AppModel* model, ConnectionProfile profile, QWidget* parent = nullptr);

    const ConnectionProfile& workingCopy() const { return m_profile; }
    const QString& password() const { return m_password; }
    bool replacePassword() const { return m_replacePassword; }
    // The validation that enables "Save".
    bool isValid() const;

    QLineEdit* nameField() const { return m_name; }
    QComboBox* kindPicker() const { return m_kind; }
    QGroupBox* fileSection() const { return m_fileSection; }
    QLabel* fileLabel() const { return m_file; }
    QPushButton* chooseFileButton() const { return m_chooseFile; }
    QGroupBox* serverSection() const { return m_serverSection; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* databaseField() const { return m_database; }
    QLineEdit* userField() const { return m_user; }
    // Says why the port does not do, while it does not.
    QLabel* portMessage() const { return m_portMessage; }
    QGroupBox* passwordSection() const { return m_passwordSection; }
    QCheckBox* replacePasswordSwitch() const { return m_replace; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QLabel* passwordNote() const { return m_passwordNote; }
    QGroupBox* tlsSection() const { return m_tlsSection; }
    QComboBox* tlsModePicker() const { return m_tlsMode; }
    // PostgreSQL only: which of several hosts to settle on.
    QComboBox* targetPicker() const { return m_target; }
    // PostgreSQL only: a pg_service.conf service, libpq's options, and Kerberos (GSS encryption and the
    // server's Kerberos service name).
    QLineEdit* serviceField() const { return m_service; }
    QLineEdit* libpqOptionsField() const { return m_libpqOptions; }
    QComboBox* gssModePicker() const { return m_gssMode; }
    QLineEdit* kerberosServiceField() const { return m_kerberosService; }
    // MySQL only: the client option files.
    QCheckBox* optionFilesSwitch() const { return m_readOptionFiles; }
    QLineEdit* optionFileField() const { return m_optionFile; }
    // Seconds; empty for the usual ten.
    QLineEdit* connectTimeoutField() const { return m_connectTimeout; }
    QLineEdit* passwordCommandField() const { return m_passwordCommand; }
    // Where a password comes from, in order.
    QLabel* passwordOrderNote() const { return m_passwordOrder; }
    QLineEdit* caFileField() const { return m_caFile; }
    QLineEdit* certificateFileField() const { return m_certificateFile; }
    QLineEdit* keyFileField() const { return m_keyFile; }
    // The "SSH Tunnel" section (servers only), over the SSH form it edits.
    const SSHTunnelForm& sshForm() const { return m_sshForm; }
    QGroupBox* sshSection() const { return m_sshSection; }
    QCheckBox* sshSwitch() const { return m_sshSwitch; }
    QLineEdit* sshHostField() const { return m_sshHost; }
    QLineEdit* sshPortField() const { return m_sshPort; }
    QLabel* sshPortMessage() const { return m_sshPortMessage; }
    QLineEdit* sshUserField() const { return m_sshUser; }
    QComboBox* sshAuthPicker() const { return m_sshAuth; }
    QLineEdit* sshKeyFileField() const { return m_sshKeyFile; }
    QLineEdit* sshSecretField() const { return m_sshSecret; }
    QCheckBox* safeModeSwitch() const { return m_safeMode; }
    // How the SQL workspace runs statements at first ("Default" is the kind's own), and whether the
    // database is production (every write asks first).
    QComboBox* sqlModePicker() const { return m_sqlMode; }
    QCheckBox* productionSwitch() const { return m_production; }
    QComboBox* colorPicker() const { return m_color; }
    // The scrolled body holding every section.
    QWidget* body() const { return m_body; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The open file chooser, if any.
    QFileDialog* fileChooser() const { return m_chooser; }

    // What the file chooser does with the file it returns.
    void fileChosen(const QString& path);

    // A connection URL typed or pasted into the host field fills the server fields, TLS included; its
    // password goes to the password field. False (and the model's error set) when it does not read.
    bool applyURL(const QString& text);

private:
    void setKind(DatabaseKind kind);
    void growToFit();
    void showProfile();
    void showEnabling();
    // Once a service or the option files fill in the server, the form's own defaults (127.0.0.1, the
    // usual port) make way for theirs; `hadFiles` says whether they filled it in before the change.
    void leaveDefaultsToFiles(bool hadFiles);
    void chooseFile();
    QCoro::Task<> save();

    AppModel* m_model;
    ConnectionProfile m_profile;
    QString m_password;
    bool m_replacePassword;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QGroupBox* m_fileSection;
    QLabel* m_file;
    QPushButton* m_chooseFile;
    QGroupBox* m_serverSection;
    QLineEdit* m_host;
    QString m_hostText; // what the host field held before its last edit: a paste changes more at once
    QLineEdit* m_port;
    QLineEdit* m_database;
    QLineEdit* m_user;
    QLabel* m_portMessage;
    bool m_portValid = true;
    QGroupBox* m_passwordSection;
    QCheckBox* m_replace;
    QLineEdit* m_passwordField;
    QLabel* m_passwordNote;
    QGroupBox* m_tlsSection;
    QComboBox* m_tlsMode;
    QComboBox* m_target;
    QLineEdit* m_service;
    QLineEdit* m_libpqOptions;
    QComboBox* m_gssMode;
    QLineEdit* m_kerberosService;
    QCheckBox* m_readOptionFiles;
    QLineEdit* m_optionFile;
    QWidget* m_optionFileRow = nullptr;
    QLineEdit* m_connectTimeout;
    bool m_timeoutValid = true;
    QLineEdit* m_passwordCommand;
    QLabel* m_passwordOrder;
    QLineEdit* m_caFile;
    QLineEdit* m_certificateFile;
    QLineEdit* m_keyFile;
    SSHTunnelForm m_sshForm;
    QGroupBox* m_sshSection;
    QCheckBox* m_sshSwitch;
    QLineEdit* m_sshHost;
    QLineEdit* m_sshPort;
    QLabel* m_sshPortMessage;
    QLineEdit* m_sshUser;
    QComboBox* m_sshAuth;
    QLineEdit* m_sshKeyFile;
    QWidget* m_sshKeyFileRow;
    QLineEdit* m_sshSecret;
    QLabel* m_sshSecretNote;
    QCheckBox* m_safeMode;
    QComboBox* m_sqlMode;
    QCheckBox* m_production;
    QComboBox* m_color;
    QWidget* m_body;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QFileDialog* m_chooser = nullptr;
};

} // namespace Tabulon
