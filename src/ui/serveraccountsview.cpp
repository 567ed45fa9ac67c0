// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/serveraccountsview.h"

#include "core/userfacingerror.h"
#include "ui/uistyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Tabulon {

// Shows a server's accounts and grants in a dialog and carries out changes to them through
// ServerAccounts. Showing the dialog starts a read whose results reach the user list by the
// accountsChanged signal; grants are read on request for the target chosen in the fields. A change
// goes through edit, preview, confirm and apply in that order, and stops at the first step that is
// refused or throws. Server calls are coroutines that can finish after the dialog is gone, so they
// hold it by QPointer. The answer label is shared by all of them for messages and errors.
ServerAccountsView::ServerAccountsView(std::unique_ptr<ServerAccounts> accounts, DatabaseKind kind,
                                       QString database, QString connectionName, QWidget* parent)
    : QDialog(parent)
    , m_accounts(std::move(accounts))
    , m_kind(kind)
    , m_database(std::move(database))
    , m_users(new QTreeWidget(this))
    , m_targetKind(new QComboBox(this))
    , m_schema(new QLineEdit(this))
    , m_object(new QLineEdit(this))
    , m_grants(new QTreeWidget(this))
    , m_answer(new QLabel(this))
{
    const bool postgresql = kind == DatabaseKind::postgresql;
    setWindowTitle(QStringLiteral("Users and Grants — %1").arg(connectionName));
    resize(900, 560);
    m_users->setAccessibleName(QStringLiteral("Users"));
    m_users->setHeaderLabels({QStringLiteral("User"), QStringLiteral("Traits"), QStringLiteral("Member Of")});
    m_users->setRootIsDecorated(false);
    m_targetKind->setAccessibleName(QStringLiteral("Grants On"));
    m_targetKind->addItem(QStringLiteral("Table"), int(GrantTarget::Kind::table));
    // The entry's position depends on the server: Database is at index 2 with the Schema entry and
    // at 1 without it. The kind is therefore stored as item data and read back with currentData,
    // never worked out from the index.
    if (postgresql)
        m_targetKind->addItem(QStringLiteral("Schema"), int(GrantTarget::Kind::schema));
    m_targetKind->addItem(QStringLiteral("Database"), int(GrantTarget::Kind::database));
    m_schema->setAccessibleName(postgresql ? QStringLiteral("Schema") : QStringLiteral("Database"));
    // One field has two meanings: on PostgreSQL it holds a schema, otherwise a database, starting
    // with the one the dialog was given. The target method makes the same distinction when it
    // reads the field.
    m_schema->setText(postgresql ? QStringLiteral("public") : m_database);
    m_object->setAccessibleName(QStringLiteral("Table"));
    m_object->setPlaceholderText(QStringLiteral("Table name"));
    m_grants->setAccessibleName(QStringLiteral("Grants"));
    m_grants->setHeaderLabels(
        {QStringLiteral("Grantee"), QStringLiteral("Privilege"), QStringLiteral("Can Grant")});
    m_grants->setRootIsDecorated(false);
    m_answer->setWordWrap(true);
    // Messages from the server are shown as they are, with no markup interpreted, and can be
    // selected for copying.
    m_answer->setTextFormat(Qt::PlainText);
    m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* create = new QPushButton(QStringLiteral("Create User…"), this);
    auto* password = new QPushButton(QStringLiteral("Change Password…"), this);
    auto* grant = new QPushButton(QStringLiteral("Grant…"), this);
    auto* revoke = new QPushButton(QStringLiteral("Revoke…"), this);
    auto* show = new QPushButton(QStringLiteral("Show Grants"), this);

    auto* usersPane = new QWidget(this);
    auto* usersLayout = new QVBoxLayout(usersPane);
    usersLayout->setContentsMargins(0, 0, 0, 0);
    usersLayout->addWidget(m_users, 1);
    auto* userButtons = new QHBoxLayout();
    userButtons->addWidget(create);
    userButtons->addWidget(password);
    userButtons->addStretch(1);
    usersLayout->addLayout(userButtons);

    auto* grantsPane = new QWidget(this);
    auto* grantsLayout = new QVBoxLayout(grantsPane);
    grantsLayout->setContentsMargins(0, 0, 0, 0);
    auto* targetRow = new QHBoxLayout();
    targetRow->addWidget(m_targetKind);
    targetRow->addWidget(m_schema, 1);
    targetRow->addWidget(m_object, 1);
    targetRow->addWidget(show);
    grantsLayout->addLayout(targetRow);
    grantsLayout->addWidget(m_grants, 1);
    auto* grantButtons = new QHBoxLayout();
    grantButtons->addWidget(grant);
    grantButtons->addWidget(revoke);
    grantButtons->addStretch(1);
    grantsLayout->addLayout(grantButtons);

    auto* split = new QSplitter(this);
    split->addWidget(usersPane);
    split->addWidget(grantsPane);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(m_answer);
    layout->addWidget(buttons);

    // Default answer to the confirm step. The statements are joined for display, so A and B read
    // "A;" and "B;" on two lines. Cancel is the default button, so Enter alone runs nothing.
    confirm = [this](const QStringList& statements) {
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        QStringLiteral("Run these statements on the server?"),
                        QMessageBox::Cancel | QMessageBox::Yes, this);
        box.setDetailedText(statements.join(QStringLiteral(";\n")) + QLatin1Char(';'));
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Yes;
    };
    // Like confirm, this is a public member looked up when a button is clicked, so a replacement
    // set after construction takes effect.
    edit = [this](AccountChange& change) { return editInDialog(change); };

    // Shared start of the four buttons: fills a change from the current row and target, lets edit
    // complete it, then hands it to runChange. The button handlers capture it by copy, as this
    // local is gone once the constructor returns.
    const auto start = [this](AccountChange::Kind kind) {
        AccountChange change;
        change.kind = kind;
        QString host;
        // Creating a user starts without the chosen row's name. The other kinds are prefilled from
        // it, or stay empty when no row is current, and can still be edited.
        if (kind != AccountChange::Kind::createUser)
            change.user = chosenUser(&host);
        // An empty host isn't copied, so the change keeps whatever host AccountChange starts with.
        if (!host.isEmpty())
            change.host = host;
        change.target = target();
        if (edit && edit(change))
            runChange(change);
    };
    connect(create, &QPushButton::clicked, this, [start] { start(AccountChange::Kind::createUser); });
    connect(password, &QPushButton::clicked, this, [start] { start(AccountChange::Kind::changePassword); });
    connect(grant, &QPushButton::clicked, this, [start] { start(AccountChange::Kind::grant); });
    connect(revoke, &QPushButton::clicked, this, [start] { start(AccountChange::Kind::revoke); });
    connect(show, &QPushButton::clicked, this, &ServerAccountsView::showGrants);
    // Shows only the fields the target needs. Table uses both and Schema drops the table name;
    // Database also drops the schema field, except on MySQL, where that field holds the database
    // name. The list opens on Table, for which both fields are already visible.
    connect(m_targetKind, &QComboBox::currentIndexChanged, this, [this] {
        const auto kind = GrantTarget::Kind(m_targetKind->currentData().toInt());
        m_object->setVisible(kind == GrantTarget::Kind::table);
        m_schema->setVisible(kind != GrantTarget::Kind::database || m_kind == DatabaseKind::mysql);
    });
    connect(m_accounts.get(), &ServerAccounts::accountsChanged, this, &ServerAccountsView::showUsers);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ServerAccountsView::~ServerAccountsView() = default;

// Reads the accounts again whenever the dialog is shown. Only a failure is handled here; on
// success the list is filled by showUsers through the signal.
void ServerAccountsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QPointer<ServerAccountsView> self(this);
    // The lambda captures nothing and takes its state as parameters, because these are moved into
    // the coroutine's frame. Captures would live in the temporary lambda, which is gone by the
    // time a suspended coroutine resumes.
    Ui::start([](QPointer<ServerAccountsView> view, QCoro::Task<Outcome> reading) -> QCoro::Task<> {
        const Outcome outcome = co_await reading;
        if (view && outcome.failed())
            view->m_answer->setText(outcome.message);
    }(self, m_accounts->readAccounts()));
}

void ServerAccountsView::showUsers()
{
    m_users->clear();
    for (const ServerAccount& account : m_accounts->accounts()) {
        // Where accounts have a host, the name alone isn't unique, so "app" on "localhost" is
        // listed as "app@localhost"; without a host it is just "app".
        const QString name =
            account.host.isEmpty() ? account.name : QStringLiteral("%1@%2").arg(account.name, account.host);
        auto* item = new QTreeWidgetItem(m_users, {name, account.traits.join(QStringLiteral(", ")),
                                                   account.memberOf.join(QStringLiteral(", "))});
        // Name and host are stored apart from the label, so chosenUser needn't split it, which
        // would go wrong for a name containing "@".
        item->setData(0, Qt::UserRole, account.name);
        item->setData(0, Qt::UserRole + 1, account.host);
    }
}

// Returns an empty name when no row is current and then leaves the host argument untouched. The
// host pointer may be null if the caller doesn't need it.
QString ServerAccountsView::chosenUser(QString* host) const
{
    const QTreeWidgetItem* item = m_users->currentItem();
    if (!item)
        return {};
    if (host)
        *host = item->data(0, Qt::UserRole + 1).toString();
    return item->data(0, Qt::UserRole).toString();
}

// Builds the target from the fields as they are now. On PostgreSQL the field is the schema and the
// database is fixed to the one given to the constructor; otherwise the field is the database and
// the schema is left unset. The table name is copied even when its field is hidden, so readers
// must go by the kind.
GrantTarget ServerAccountsView::target() const
{
    GrantTarget target;
    target.kind = GrantTarget::Kind(m_targetKind->currentData().toInt());
    if (m_kind == DatabaseKind::postgresql) {
        target.schema = m_schema->text().trimmed();
        target.database = m_database;
    } else {
        target.database = m_schema->text().trimmed();
    }
    target.table = m_object->text().trimmed();
    return target;
}

void ServerAccountsView::showGrants()
{
    QPointer<ServerAccountsView> self(this);
    Ui::start(
        [](QPointer<ServerAccountsView> view, QCoro::Task<QList<ServerGrant>> reading) -> QCoro::Task<> {
            try {
                const QList<ServerGrant> grants = co_await reading;
                if (!view)
                    co_return;
                // Cleared only after the read has succeeded, so a failed read leaves the earlier
                // rows standing beside the error message.
                view->m_grants->clear();
                for (const ServerGrant& each : grants)
                    new QTreeWidgetItem(view->m_grants, {each.grantee, each.privilege,
                                                         each.grantable ? QStringLiteral("Yes") : QString()});
                view->m_answer->setText(grants.isEmpty() ? QStringLiteral("No grants on it.") : QString());
            } catch (...) {
                if (view)
                    view->m_answer->setText(describeError(std::current_exception()));
            }
        }(self, m_accounts->grantsOn(target())));
}

void ServerAccountsView::runChange(AccountChange change)
{
    QPointer<ServerAccountsView> self(this);
    // The change is a parameter, so it lives in the coroutine's frame and stays valid across both
    // waits.
    Ui::start([](QPointer<ServerAccountsView> view, AccountChange change) -> QCoro::Task<> {
        QStringList statements;
        try {
            statements = co_await view->m_accounts->preview(change);
        } catch (...) {
            if (view)
                view->m_answer->setText(describeError(std::current_exception()));
            co_return;
        }
        // The dialog may have been closed during the preview, hence the check before using it.
        // With no confirm function set, the change is dropped, not applied unasked.
        if (!view || !view->confirm || !view->confirm(statements))
            co_return;
        // Applies the same change object that was previewed, so edits made in the dialog meanwhile
        // have no influence.
        const Outcome outcome = co_await view->m_accounts->apply(change);
        if (!view)
            co_return;
        view->m_answer->setText(outcome.message);
        // Grants and revokes alter what the grants list shows, so it is read again, for the target
        // the fields name at this point.
        if (!outcome.failed() &&
            (change.kind == AccountChange::Kind::grant || change.kind == AccountChange::Kind::revoke))
            view->showGrants();
    }(self, std::move(change)));
}

// Default for the edit step: a modal sheet whose rows depend on the kind of change and server. The
// change is written only after the sheet is accepted, so Cancel returns false with it unaltered.
bool ServerAccountsView::editInDialog(AccountChange& change)
{
    QDialog sheet(this);
    const bool forUser =
        change.kind == AccountChange::Kind::createUser || change.kind == AccountChange::Kind::changePassword;
    sheet.setWindowTitle(change.kind == AccountChange::Kind::createUser ? QStringLiteral("Create User")
                         : change.kind == AccountChange::Kind::changePassword
                             ? QStringLiteral("Change Password")
                         : change.kind == AccountChange::Kind::grant ? QStringLiteral("Grant")
                                                                     : QStringLiteral("Revoke"));
    auto* form = new QFormLayout();
    auto* name = new QLineEdit(change.user, &sheet);
    name->setAccessibleName(QStringLiteral("User"));
    form->addRow(QStringLiteral("User:"), name);
    // The host, and below it the password fields, stay null when their rows aren't part of the
    // sheet. Later code tests the pointers instead of repeating the conditions.
    QLineEdit* host = nullptr;
    if (m_kind == DatabaseKind::mysql) {
        host = new QLineEdit(change.host, &sheet);
        host->setAccessibleName(QStringLiteral("Host"));
        form->addRow(QStringLiteral("Host:"), host);
    }
    QLineEdit* password = nullptr;
    QLineEdit* again = nullptr;
    QList<QCheckBox*> privileges;
    if (forUser) {
        password = new QLineEdit(&sheet);
        password->setEchoMode(QLineEdit::Password);
        password->setAccessibleName(QStringLiteral("Password"));
        again = new QLineEdit(&sheet);
        again->setEchoMode(QLineEdit::Password);
        again->setAccessibleName(QStringLiteral("Repeat Password"));
        form->addRow(QStringLiteral("Password:"), password);
        form->addRow(QStringLiteral("Repeat:"), again);
    } else {
        // The boxes offer what ServerAccounts lists for this server and target kind. Each box's
        // text is the privilege itself and is copied back unchanged below, so it mustn't be
        // reworded or translated.
        for (const QString& privilege : ServerAccounts::privilegesFor(m_kind, change.target.kind)) {
            auto* box = new QCheckBox(privilege, &sheet);
            privileges.append(box);
            form->addRow(QString(), box);
        }
    }
    auto* problem = new QLabel(&sheet);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, &sheet);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Preview SQL…"));
    auto* layout = new QVBoxLayout(&sheet);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    // Capturing the locals by reference works because exec doesn't return until the sheet is
    // closed. Both password fields are created together, so testing one pointer covers the other.
    connect(buttons, &QDialogButtonBox::accepted, &sheet, [&] {
        if (password && password->text() != again->text()) {
            // Returning without accept keeps the sheet open, with the entries still there to
            // correct.
            problem->setText(QStringLiteral("The two passwords differ."));
            return;
        }
        sheet.accept();
    });
    if (sheet.exec() != QDialog::Accepted)
        return false;
    change.user = name->text().trimmed();
    if (host)
        change.host = host->text().trimmed();
    // Unlike the name and host, the password isn't trimmed, since blanks at its ends may be part
    // of it.
    if (password)
        change.password = password->text();
    // Emptied first so the list holds exactly the ticked boxes. For user and password changes
    // there are no boxes, and it stays empty.
    change.privileges.clear();
    for (QCheckBox* box : privileges) {
        if (box->isChecked())
            change.privileges.append(box->text());
    }
    return true;
}

} // namespace Tabulon
