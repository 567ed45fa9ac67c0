/*
 * Builds the form that edits a MySQL or PostgreSQL server's address, account and TLS mode and
 * opens the connection. The model holds the values: edits go through write() to the setters of the
 * current kind, and the model's change signals come back through showValues() and showEnabling().
 * The input signals used here (textEdited, clicked, activated) come from user actions and not from
 * setText(), setChecked() or setCurrentIndex(), so redrawing the form writes nothing back. The
 * constructor must finish the layouts before its first showValues(), which may make a widget
 * visible.
 */
#include "ui/serverconnectionform.h"

#include "core/connectionurl.h"
#include "core/portnumber.h"
#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

QToolButton* segment(const QString& text)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setCheckable(true);
    // Expanding width lets the two segments share the picker's fixed 220 pixels between them.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

QLineEdit* field(const QString& placeholder, int width)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(width);
    edit->setFont(Ui::calloutFont());
    return edit;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(Ui::calloutFont());
    Ui::makeSecondary(label);
    return label;
}

} // namespace

// The controls are created without a parent. Installing the layouts below makes them children of
// the form or of the picker, and Qt's parent ownership deletes them from then on.
ServerConnectionForm::ServerConnectionForm(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_mysql(segment(QStringLiteral("MySQL")))
    , m_postgresql(segment(QStringLiteral("PostgreSQL")))
    , m_host(field(QStringLiteral("127.0.0.1"), 240))
    , m_port(field(QStringLiteral("3306"), 80))
    , m_database(field(QStringLiteral("tabulon"), 240))
    , m_user(field(QStringLiteral("tabulon"), 160))
    , m_password(field(QStringLiteral("Password"), 240))
    , m_connect(new QPushButton(QStringLiteral("Connect")))
    , m_tlsMode(new QComboBox)
    , m_pasteURL(new QPushButton(QStringLiteral("Paste URL")))
    , m_portMessage(new QLabel(invalidPortMessage))
{
    setMaximumWidth(620);
    m_password->setEchoMode(QLineEdit::Password);
    m_connect->setIcon(Ui::symbolIcon(QStringLiteral("network"), palette().color(QPalette::ButtonText)));
    m_connect->setDefault(true);
    m_connect->setObjectName(QStringLiteral("connectButton"));

    auto* title = new QLabel(QStringLiteral("Server Database"));
    title->setFont(Ui::headlineFont());
    auto* titleIcon = new QLabel;
    titleIcon->setPixmap(
        Ui::symbolIcon(QStringLiteral("server.rack"), palette().color(QPalette::WindowText)).pixmap(16, 16));
    // A button group is exclusive by default, so checking one segment unchecks the other.
    // showValues() relies on this: it checks the current kind's segment and leaves the other
    // alone.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_mysql);
    kinds->addButton(m_postgresql);
    auto* picker = new QWidget;
    picker->setAccessibleName(QStringLiteral("Database"));
    picker->setFixedWidth(220);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    pickerLayout->addWidget(m_mysql);
    pickerLayout->addWidget(m_postgresql);
    auto* header = new QHBoxLayout;
    header->addWidget(titleIcon);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(picker);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Each field is named by its caption, so a screen reader says "Host", not the placeholder.
    const auto addField = [grid](const QString& text, QLineEdit* field, int row, int column) {
        QLabel* label = caption(text);
        label->setBuddy(field);
        field->setAccessibleName(text);
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
    };
    // Captions go in columns 0 and 2 and fields one column to the right: Port, added at row 0,
    // column 2, has its caption in column 2 and its field in column 3.
    addField(QStringLiteral("Host"), m_host, 0, 0);
    addField(QStringLiteral("Port"), m_port, 0, 2);
    addField(QStringLiteral("Database"), m_database, 1, 0);
    addField(QStringLiteral("User"), m_user, 1, 2);
    addField(QStringLiteral("Password"), m_password, 2, 0);
    grid->addWidget(m_connect, 2, 3, Qt::AlignLeft);
    // Items are added in the order of allTLSModes(), which showValues() needs to turn a mode into
    // an index. The mode itself travels as an int in the item's data.
    for (TLSMode mode : allTLSModes())
        m_tlsMode->addItem(displayName(mode), QVariant::fromValue(int(mode)));
    m_tlsMode->setObjectName(QStringLiteral("tlsModePicker"));
    m_tlsMode->setFont(Ui::calloutFont());
    m_tlsMode->setFixedWidth(240);
    m_pasteURL->setObjectName(QStringLiteral("pasteURLButton"));
    m_pasteURL->setToolTip(QStringLiteral("Fill the form from a postgresql:// or mysql:// URL"));
    grid->addWidget(caption(QStringLiteral("TLS")), 3, 0);
    grid->addWidget(m_tlsMode, 3, 1);
    grid->addWidget(m_pasteURL, 3, 3, Qt::AlignLeft);
    m_portMessage->setObjectName(QStringLiteral("portMessage"));
    m_portMessage->setFont(Ui::captionFont());
    m_portMessage->setStyleSheet(QStringLiteral("color: #d73a2f"));
    grid->addWidget(m_portMessage, 4, 0, 1, 4);
    // The empty fifth column takes the spare width, so the fields stay together on the left.
    grid->setColumnStretch(4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addLayout(grid);

    connect(m_mysql, &QToolButton::clicked, this, [this] { m_model->setServerKind(DatabaseKind::mysql); });
    connect(m_postgresql, &QToolButton::clicked, this,
            [this] { m_model->setServerKind(DatabaseKind::postgresql); });
    // The host is left out of this loop because its text may be a whole URL, which must not be
    // stored as a host.
    for (QLineEdit* edit : {m_port, m_database, m_user, m_password})
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) { write(edit, text); });
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A URL fills the whole form: at once when pasted, once finished when typed; it is never a host.
        const QString previous = std::exchange(m_hostText, text);
        if (ConnectionURL::hasServerScheme(text)) {
            // Typing adds one character at a time, so growth by more than one is taken as a paste.
            // Pasting a 20-character URL into an empty field gives 20 > 0 + 1 and applies it now;
            // typing its ninth character gives 9 > 8 + 1, which is false, and the URL waits for
            // editingFinished.
            if (text.size() > previous.size() + 1)
                m_model->applyConnectionURL(text);
            // Returns in both cases, so a half-typed URL stays in the field and never reaches the
            // model as a host.
            return;
        }
        write(m_host, text);
    });
    // Return or loss of focus ends the typing of a URL. A plain host needs nothing here, as it was
    // written to the model with every edit.
    connect(m_host, &QLineEdit::editingFinished, this, [this] {
        if (ConnectionURL::hasServerScheme(m_host->text()))
            m_model->applyConnectionURL(m_host->text());
    });
    connect(m_pasteURL, &QPushButton::clicked, this,
            [this] { m_model->applyConnectionURL(QGuiApplication::clipboard()->text().trimmed()); });
    connect(m_tlsMode, &QComboBox::activated, this, [this](int index) {
        // Works on a copy of the current kind's settings and replaces the mode alone, so whatever
        // else TLSSettings holds for that kind is kept.
        TLSSettings tls = m_model->serverTLS(m_model->serverKind());
        tls.mode = TLSMode(m_tlsMode->itemData(index).toInt());
        m_model->setServerTLS(m_model->serverKind(), tls);
    });
    // The kind is read at the click, not when the connection is made, so one button serves both
    // servers. For SQLite, which this form has no fields for, the click does nothing.
    connect(m_connect, &QPushButton::clicked, this, [this] {
        switch (m_model->serverKind()) {
        case DatabaseKind::mysql:
            Ui::start(m_model->openMySQL());
            break;
        case DatabaseKind::postgresql:
            Ui::start(m_model->openPostgreSQL());
            break;
        case DatabaseKind::sqlite:
            break;
        }
    });

    // The signals of both kinds are connected, whichever is shown: the slots look up the current
    // kind themselves, so a change to the hidden kind just redraws the same values. The braced
    // list compiles only while all these signals have the same signature.
    for (auto changed :
         {&AppModel::serverKindChanged, &AppModel::mysqlHostChanged, &AppModel::mysqlPortChanged,
          &AppModel::mysqlDatabaseChanged, &AppModel::mysqlUserChanged, &AppModel::mysqlPasswordChanged,
          &AppModel::postgresqlHostChanged, &AppModel::postgresqlPortChanged,
          &AppModel::postgresqlDatabaseChanged, &AppModel::postgresqlUserChanged,
          &AppModel::postgresqlPasswordChanged, &AppModel::serverTLSChanged}) {
        connect(m_model, changed, this, &ServerConnectionForm::showValues);
        connect(m_model, changed, this, &ServerConnectionForm::showEnabling);
    }
    // Loading affects the Connect button but none of the values, so the fields are not redrawn for
    // it.
    connect(m_model, &AppModel::isLoadingChanged, this, &ServerConnectionForm::showEnabling);
    // The signals report later changes only, so the first state is shown by hand. By now the port
    // message has a parent; setVisible(true) on a parentless label would open it as a window of
    // its own.
    showValues();
    showEnabling();
}

// Finds the value to set by comparing the widget's pointer, and the server by the model's kind at
// this moment. A new field needs a branch here and a line in showValues(), or its edits are
// silently dropped.
void ServerConnectionForm::write(QLineEdit* edit, const QString& text)
{
    const bool mysql = m_model->serverKind() == DatabaseKind::mysql;
    if (edit == m_host)
        mysql ? m_model->setMysqlHost(text) : m_model->setPostgresqlHost(text);
    else if (edit == m_port)
        mysql ? m_model->setMysqlPort(text) : m_model->setPostgresqlPort(text);
    else if (edit == m_database)
        mysql ? m_model->setMysqlDatabase(text) : m_model->setPostgresqlDatabase(text);
    else if (edit == m_user)
        mysql ? m_model->setMysqlUser(text) : m_model->setPostgresqlUser(text);
    else if (edit == m_password)
        mysql ? m_model->setMysqlPassword(text) : m_model->setPostgresqlPassword(text);
}

// Redraws the whole form from the model, which also covers a switch of kind: the same widgets then
// take the other kind's values. Any kind but MySQL is read as PostgreSQL.
void ServerConnectionForm::showValues()
{
    const bool mysql = m_model->serverKind() == DatabaseKind::mysql;
    (mysql ? m_mysql : m_postgresql)->setChecked(true);
    // A placeholder is a hint and not a value: with the field empty, the model's port is empty
    // too.
    m_port->setPlaceholderText(mysql ? QStringLiteral("3306") : QStringLiteral("5432"));
    const auto show = [](QLineEdit* edit, const QString& text) {
        // Only a real difference is written, so the caret stays where the user types.
        if (edit->text() != text)
            edit->setText(text);
    };
    show(m_host, mysql ? m_model->mysqlHost() : m_model->postgresqlHost());
    show(m_port, mysql ? m_model->mysqlPort() : m_model->postgresqlPort());
    show(m_database, mysql ? m_model->mysqlDatabase() : m_model->postgresqlDatabase());
    show(m_user, mysql ? m_model->mysqlUser() : m_model->postgresqlUser());
    show(m_password, mysql ? m_model->mysqlPassword() : m_model->postgresqlPassword());
    // Keeps the paste test honest after the model changes the field. If the host went from 4 to 12
    // characters here and the old text were kept, the next typed character would look like a jump
    // from 4 to 13.
    m_hostText = m_host->text();
    // A mode absent from allTLSModes() gives -1, which leaves the picker with no choice shown.
    m_tlsMode->setCurrentIndex(int(allTLSModes().indexOf(m_model->serverTLS(m_model->serverKind()).mode)));
    // Only a port typed wrong is pointed at; an empty one simply keeps Connect off.
    const QString port = mysql ? m_model->mysqlPort() : m_model->postgresqlPort();
    m_portMessage->setVisible(!port.isEmpty() && !parsedPortNumber(port));
}

// Connect needs complete values for the current kind and no load in progress, so a second click
// cannot start another connection while one is being opened.
void ServerConnectionForm::showEnabling()
{
    const bool ready = m_model->serverKind() == DatabaseKind::mysql ? m_model->canConnectMySQL()
                                                                    : m_model->canConnectPostgreSQL();
    m_connect->setEnabled(ready && !m_model->isLoading());
}

} // namespace Tabulon
