/*
 * Builds the panel for entering a MySQL or PostgreSQL connection and keeps it in step with a
 * ServerForm, which holds the values. User edits are written to the form, and the form's change
 * signals redraw the widgets from it, so the widgets are never the source of truth. Only signals
 * raised by user action write back, which keeps a redraw from echoing into the form. Connection
 * URLs go to the AppModel instead, as does the request to connect. The Connect button follows both
 * the completeness of the form and the model's busy state.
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

// Made without a parent; the layout it is added to gives it one. Checkable, so that a button group
// can turn several of these into a one-of-many picker.
QToolButton* segment(const QString& text)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setCheckable(true);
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

// The form is held by reference and the model by pointer; both must outlive this widget, and the
// model must not be null, as it is used right here in the constructor.
ServerConnectionForm::ServerConnectionForm(ServerForm& form, AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_form(form)
    , m_model(model)
    , m_mysql(segment(QStringLiteral("MySQL")))
    , m_postgresql(segment(QStringLiteral("PostgreSQL")))
    , m_host(field(QStringLiteral("127.0.0.1"), 240))
    , m_port(field(QStringLiteral("3306"), 80))
    , m_database(field(QStringLiteral("tabulon"), 240))
    , m_user(field(QStringLiteral("tabulon"), 160))
    , m_password(field(QStringLiteral("Password"), 240))
    , m_serviceCaption(caption(QStringLiteral("Service")))
    , m_service(field(QStringLiteral("pg_service.conf"), 160))
    , m_connect(new QPushButton(QStringLiteral("Connect")))
    , m_tlsMode(new QComboBox)
    , m_targetCaption(caption(QStringLiteral("Target")))
    , m_target(new QComboBox)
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
    // A button group is exclusive by default, so checking one kind unchecks the other. showValues
    // relies on this and only ever checks a button.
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
        // The buddy links the caption to its field, and the field goes one column to the right of
        // the caption. Captions therefore use columns 0 and 2, and fields 1 and 3.
        QLabel* label = caption(text);
        label->setBuddy(field);
        field->setAccessibleName(text);
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
    };
    addField(QStringLiteral("Host"), m_host, 0, 0);
    addField(QStringLiteral("Port"), m_port, 0, 2);
    addField(QStringLiteral("Database"), m_database, 1, 0);
    addField(QStringLiteral("User"), m_user, 1, 2);
    addField(QStringLiteral("Password"), m_password, 2, 0);
    grid->addWidget(m_connect, 2, 3, Qt::AlignLeft);
    // The items must keep the order of allTLSModes(), because showValues uses a mode's position in
    // that list as its index here.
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
    // Here the value is found again through the item data and not by position, since showValues
    // may add an entry that is not in the offered list.
    for (TargetSession target : offeredTargetSessions())
        m_target->addItem(displayName(target), QVariant::fromValue(int(target)));
    m_target->setObjectName(QStringLiteral("targetPicker"));
    m_target->setAccessibleName(QStringLiteral("Target"));
    m_target->setToolTip(QStringLiteral("Which server to settle on when the host field lists several"));
    m_target->setFont(Ui::calloutFont());
    m_target->setFixedWidth(240);
    m_targetCaption->setBuddy(m_target);
    grid->addWidget(m_targetCaption, 4, 0);
    grid->addWidget(m_target, 4, 1);
    m_service->setObjectName(QStringLiteral("serviceField"));
    m_service->setAccessibleName(QStringLiteral("Service"));
    m_service->setToolTip(
        QStringLiteral("A service in pg_service.conf: its host, port, database and user are "
                       "used where the fields are left empty"));
    m_serviceCaption->setBuddy(m_service);
    grid->addWidget(m_serviceCaption, 4, 2);
    grid->addWidget(m_service, 4, 3);
    m_portMessage->setObjectName(QStringLiteral("portMessage"));
    m_portMessage->setFont(Ui::captionFont());
    m_portMessage->setStyleSheet(QStringLiteral("color: #d73a2f"));
    grid->addWidget(m_portMessage, 5, 0, 1, 4);
    // The empty fifth column takes the spare width, so the fields stay together on the left.
    grid->setColumnStretch(4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addLayout(grid);

    // clicked comes from the user and not from setChecked, so the redraw that checks a button does
    // not set the kind again.
    connect(m_mysql, &QToolButton::clicked, this, [this] { m_form.setShownKind(DatabaseKind::mysql); });
    connect(m_postgresql, &QToolButton::clicked, this,
            [this] { m_form.setShownKind(DatabaseKind::postgresql); });
    // textEdited is not emitted by setText, so values filled in by showValues are not written back
    // to the form.
    for (QLineEdit* edit : {m_port, m_database, m_user, m_password, m_service})
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) { write(edit, text); });
    // The host has its own handler because it also accepts a URL, which must be split over the
    // fields and not stored as a host.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A URL fills the whole form: at once when pasted, once finished when typed; it is never a host.
        const QString previous = std::exchange(m_hostText, text);
        if (ConnectionURL::hasServerScheme(text)) {
            if (text.size() > previous.size() + 1)
                m_model->applyConnectionURL(text);
            return;
        }
        write(m_host, text);
    });
    // Catches the URLs the handler above left waiting: typed ones, and those pasted over a text of
    // similar or greater length.
    connect(m_host, &QLineEdit::editingFinished, this, [this] {
        if (ConnectionURL::hasServerScheme(m_host->text()))
            m_model->applyConnectionURL(m_host->text());
    });
    // Copied text often carries a trailing line break or spaces, so it is trimmed first. There is
    // no scheme check here; whatever the clipboard holds goes to the model.
    connect(m_pasteURL, &QPushButton::clicked, this,
            [this] { m_model->applyConnectionURL(QGuiApplication::clipboard()->text().trimmed()); });
    // activated is emitted only for a choice by the user, so setCurrentIndex in showValues does
    // not come back here.
    connect(m_target, &QComboBox::activated, this,
            [this](int index) { m_form.setTargetSession(TargetSession(m_target->itemData(index).toInt())); });
    connect(m_tlsMode, &QComboBox::activated, this, [this](int index) {
        // The settings are read, changed and written back whole, so the other TLS settings of this
        // kind survive a change of mode.
        TLSSettings tls = m_form.tls(m_form.shownKind());
        tls.mode = TLSMode(m_tlsMode->itemData(index).toInt());
        m_form.setTLS(m_form.shownKind(), tls);
    });
    // The open calls take no values from the widgets, as each edit has already been passed on.
    // Only the two server kinds open anything.
    connect(m_connect, &QPushButton::clicked, this, [this] {
        switch (m_form.shownKind()) {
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

    // The form's own signals; any change of a field, the shown kind or TLS redraws the whole form.
    const auto redraw = [this] {
        showValues();
        showEnabling();
    };
    connect(&m_form, &ServerForm::textChanged, this, redraw);
    connect(&m_form, &ServerForm::shownKindChanged, this, redraw);
    connect(&m_form, &ServerForm::tlsChanged, this, redraw);
    connect(&m_form, &ServerForm::targetSessionChanged, this, redraw);
    // A change of the busy state affects only the button, so the fields are not redrawn for it.
    connect(&m_model->busy(), &BusyCounter::busyChanged, this, &ServerConnectionForm::showEnabling);
    // The signals report only later changes, so the form's present values have to be shown once by
    // hand.
    showValues();
    showEnabling();
}

// Stores the text under the kind shown at this moment, as the form keeps separate texts for MySQL
// and PostgreSQL. A new line edit needs a branch here as well as a line in showValues; without the
// branch its text is silently dropped.
void ServerConnectionForm::write(QLineEdit* edit, const QString& text)
{
    using Field = ServerForm::Field;
    const DatabaseKind kind = m_form.shownKind();
    if (edit == m_host)
        m_form.setText(kind, Field::host, text);
    else if (edit == m_port)
        m_form.setText(kind, Field::port, text);
    else if (edit == m_database)
        m_form.setText(kind, Field::database, text);
    else if (edit == m_user)
        m_form.setText(kind, Field::user, text);
    else if (edit == m_password)
        m_form.setText(kind, Field::password, text);
    else if (edit == m_service)
        m_form.setText(kind, Field::service, text);
}

// Copies the form's state for the shown kind into the widgets. It runs on each change of the form,
// also while the user is typing, so it must not disturb a field that is already right.
void ServerConnectionForm::showValues()
{
    using Field = ServerForm::Field;
    const DatabaseKind kind = m_form.shownKind();
    // Every kind other than MySQL is drawn as PostgreSQL.
    const bool mysql = kind == DatabaseKind::mysql;
    (mysql ? m_mysql : m_postgresql)->setChecked(true);
    // The usual port is only a hint in the empty field; it is not entered as a value.
    m_port->setPlaceholderText(mysql ? QStringLiteral("3306") : QStringLiteral("5432"));
    const auto show = [](QLineEdit* edit, const QString& text) {
        // Only a real difference is written, so the caret stays where the user types.
        if (edit->text() != text)
            edit->setText(text);
    };
    show(m_host, m_form.text(kind, Field::host));
    show(m_port, m_form.text(kind, Field::port));
    show(m_database, m_form.text(kind, Field::database));
    show(m_user, m_form.text(kind, Field::user));
    show(m_password, m_form.text(kind, Field::password));
    show(m_service, m_form.text(kind, Field::service));
    // Service and target apply to PostgreSQL only, so their captions and fields are hidden
    // together for MySQL.
    m_serviceCaption->setVisible(!mysql);
    m_service->setVisible(!mysql);
    // A redraw does not trigger textEdited, so the remembered text is brought up to date here.
    // Otherwise the next keystroke would be measured against an old, perhaps shorter text, and a
    // typed URL could be taken for a pasted one.
    m_hostText = m_host->text();
    // A mode missing from the list gives -1, which leaves the picker without a selection.
    m_tlsMode->setCurrentIndex(int(allTLSModes().indexOf(m_form.tls(kind).mode)));
    m_targetCaption->setVisible(!mysql);
    m_target->setVisible(!mysql);
    // A target a URL named that the form does not offer is shown by libpq's name until another is chosen.
    const TargetSession target = m_form.targetSession();
    int targetIndex = m_target->findData(QVariant::fromValue(int(target)));
    // The added entry stays in the picker, so later redraws find it and do not add it twice.
    if (targetIndex < 0) {
        m_target->addItem(displayName(target), QVariant::fromValue(int(target)));
        targetIndex = m_target->count() - 1;
    }
    m_target->setCurrentIndex(targetIndex);
    // Only a port typed wrong is pointed at; an empty one simply keeps Connect off.
    const QString& port = m_form.text(kind, Field::port);
    // An empty port and a valid one such as "5432" both hide the message, while "abc" shows it.
    m_portMessage->setVisible(!port.isEmpty() && !parsedPortNumber(port));
}

// Connect needs a complete form for the shown kind and an idle model, so a second connection
// cannot be started from the button while work is under way.
void ServerConnectionForm::showEnabling()
{
    m_connect->setEnabled(m_form.isComplete(m_form.shownKind()) && !m_model->busy().isBusy());
}

} // namespace Tabulon
