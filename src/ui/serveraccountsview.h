// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "workspace/serveraccounts.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace Tabulon {

// "Users and Grants": the server's users with their traits and memberships; the grants on a database,
// schema or table; and "Create User…", "Change Password…", "Grant…" and "Revoke…", each shown as the SQL
// it runs (the password as dots) and run only once the user says so.
class ServerAccountsView : public QDialog {
    Q_OBJECT
public:
    ServerAccountsView(std::unique_ptr<ServerAccounts> accounts, DatabaseKind kind, QString database,
                       QString connectionName, QWidget* parent = nullptr);
    ~ServerAccountsView() override;

    ServerAccounts& accounts() const { return *m_accounts; }
    QTreeWidget* userTree() const { return m_users; }
    QComboBox* targetKindPicker() const { return m_targetKind; }
    QLineEdit* schemaField() const { return m_schema; }
    QLineEdit* objectField() const { return m_object; }
    QTreeWidget* grantTree() const { return m_grants; }
    QLabel* answerLabel() const { return m_answer; }

    // Shows the statements and asks whether to run them; tests answer for the user.
    std::function<bool(const QStringList& statements)> confirm;
    // Asks for a change's details (name, password, privileges); tests fill them in. Returns false for Cancel.
    std::function<bool(AccountChange& change)> edit;

    // Runs a change the way the buttons do: preview, confirm, apply, report.
    void runChange(AccountChange change);
    void showGrants();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showUsers();
    GrantTarget target() const;
    QString chosenUser(QString* host) const;
    bool editInDialog(AccountChange& change);

    std::unique_ptr<ServerAccounts> m_accounts;
    DatabaseKind m_kind;
    QString m_database;
    QTreeWidget* m_users;
    QComboBox* m_targetKind;
    QLineEdit* m_schema;
    QLineEdit* m_object;
    QTreeWidget* m_grants;
    QLabel* m_answer;
};

} // namespace Tabulon
