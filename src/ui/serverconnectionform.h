#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace Tabulon {

class AppModel;
class ServerForm;

// The start screen's form for a MySQL or PostgreSQL server. Its fields edit the ServerForm part's values
// of the kind the switch shows, looked up anew on every read and write, so each kind keeps its own values;
// Connect and a pasted URL go to the window's model, which opens the form's server.
class ServerConnectionForm : public QWidget {
    Q_OBJECT
public:
    ServerConnectionForm(ServerForm& form, AppModel* model, QWidget* parent = nullptr);

    QToolButton* mysqlSegment() const { return m_mysql; }
    QToolButton* postgresqlSegment() const { return m_postgresql; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* databaseField() const { return m_database; }
    QLineEdit* userField() const { return m_user; }
    QLineEdit* passwordField() const { return m_password; }
    // PostgreSQL only.
    QLineEdit* serviceField() const { return m_service; }
    QPushButton* connectButton() const { return m_connect; }
    QComboBox* tlsModePicker() const { return m_tlsMode; }
    // PostgreSQL only: which of several hosts to settle on.
    QComboBox* targetPicker() const { return m_target; }
    // Fills the form from a connection URL on the clipboard.
    QPushButton* pasteURLButton() const { return m_pasteURL; }
    QLabel* portMessage() const { return m_portMessage; }

private:
    void showValues();
    void showEnabling();
    void write(QLineEdit* field, const QString& text);

    ServerForm& m_form;
    AppModel* m_model;
    QToolButton* m_mysql;
    QToolButton* m_postgresql;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_database;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLabel* m_serviceCaption;
    QLineEdit* m_service;
    QPushButton* m_connect;
    QComboBox* m_tlsMode;
    QLabel* m_targetCaption;
    QComboBox* m_target;
    QPushButton* m_pasteURL;
    QLabel* m_portMessage;
    QString m_hostText; // the host field before its last edit: a paste changes more at once
};

} // namespace Tabulon
