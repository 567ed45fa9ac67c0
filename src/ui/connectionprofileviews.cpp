#include "ui/connectionprofileviews.h"

#include "persistence/connectionprofilestoreerror.h"
#include "ui/placeholderview.h"
#include "ui/uistyle.h"
#include "workspace/appmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

qint64 defaultPort(DatabaseKind kind)
{
    return kind == DatabaseKind::mysql ? 3306 : 5432;
}

QString kindSymbol(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::sqlite:
        return QStringLiteral("doc.text");
    case DatabaseKind::mysql:
        return QStringLiteral("cylinder");
    case DatabaseKind::postgresql:
        return QStringLiteral("shippingbox");
    }
    return QStringLiteral("doc.text");
}

} // namespace

QString profileDetailText(const ConnectionProfile& profile)
{
    if (profile.kind == DatabaseKind::sqlite)
        return profile.filePath.value_or(QStringLiteral("SQLite file not selected"));
    return rawValue(profile.kind) + QStringLiteral(" \u00B7 ") + profile.host.value_or(QString()) +
           QLatin1Char(':') + QString::number(profile.port.value_or(0)) + QLatin1Char('/') +
           profile.database.value_or(QString());
}

// ---- ConnectionProfileRow ----

ConnectionProfileRow::ConnectionProfileRow(AppModel* model, ConnectionProfile profile, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_profile(std::move(profile))
    , m_name(new QLabel(m_profile.name))
    , m_detail(new QLabel(profileDetailText(m_profile)))
    , m_test(new QPushButton(QStringLiteral("Test")))
{
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("kindIcon"));
    icon->setProperty("symbol", kindSymbol(m_profile.kind));
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Ui::symbolIcon(kindSymbol(m_profile.kind), Ui::secondaryColor(palette())).pixmap(16, 16));
    m_name->setTextFormat(Qt::PlainText);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setFont(Ui::captionFont());
    Ui::makeSecondary(m_detail);
    m_detail->setToolTip(m_detail->text());
    m_detail->setMinimumWidth(0);
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_test->setFlat(true);
    m_test->setObjectName(QStringLiteral("testButton"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(m_name);
    texts->addWidget(m_detail);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    layout->addWidget(m_test, 0, Qt::AlignVCenter);

    connect(m_test, &QPushButton::clicked, this, [this] { Ui::start(m_model->testProfile(m_profile)); });
}

QMenu* ConnectionProfileRow::contextMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Connect"), this,
                    [this] { Ui::start(m_model->connectProfile(m_profile)); });
    menu->addAction(QStringLiteral("Edit"), this, [this] { Q_EMIT editRequested(m_profile); });
    menu->addAction(QStringLiteral("Duplicate"), this,
                    [this] { Ui::start(m_model->duplicateProfile(m_profile)); });
    menu->addSeparator();
    // The row goes away with the profile, so the action holds only what it needs.
    menu->addAction(Ui::symbolIcon(QStringLiteral("trash"), QColor(0xd7, 0x3a, 0x2f)),
                    QStringLiteral("Delete"), m_model,
                    [model = m_model, profile = m_profile] { Ui::start(model->deleteProfile(profile)); });
    return menu;
}

void ConnectionProfileRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    Ui::start(m_model->connectProfile(m_profile));
}

void ConnectionProfileRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- SavedConnectionsView ----

SavedConnectionsView::SavedConnectionsView(AppModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_new(new QPushButton(QStringLiteral("New Connection")))
    , m_body(new QStackedWidget)
    , m_list(new QListWidget)
    , m_placeholder(new PlaceholderView(QStringLiteral("cylinder.split.1x2"),
                                        QStringLiteral("No Saved Connections"),
                                        QStringLiteral("Create a connection to reopen it later.")))
{
    auto* title = new QLabel(QStringLiteral("Saved Connections"));
    title->setFont(Ui::headlineFont());
    m_new->setIcon(Ui::symbolIcon(QStringLiteral("plus"), palette().color(QPalette::ButtonText)));
    m_new->setObjectName(QStringLiteral("newConnectionButton"));
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_new);

    m_list->setObjectName(QStringLiteral("profileList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_placeholder->setBackgroundRole(QPalette::Base);
    m_placeholder->setAutoFillBackground(true);
    m_body->addWidget(m_list);
    m_body->addWidget(m_placeholder);
    m_body->setMinimumHeight(150);
    m_body->setMaximumHeight(240);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_body);

    connect(m_new, &QPushButton::clicked, this,
            [this] { Q_EMIT editorRequested(ConnectionProfile::newProfile()); });
    connect(m_model, &AppModel::connectionProfilesChanged, this, &SavedConnectionsView::showProfiles);
    showProfiles();
}

QList<ConnectionProfileRow*> SavedConnectionsView::rows() const
{
    QList<ConnectionProfileRow*> rows;
    for (int i = 0; i < m_list->count(); ++i)
        rows << static_cast<ConnectionProfileRow*>(m_list->itemWidget(m_list->item(i)));
    return rows;
}

void SavedConnectionsView::showProfiles()
{
    m_list->clear();
    for (const ConnectionProfile& profile : m_model->connectionProfiles()) {
        auto* row = new ConnectionProfileRow(m_model, profile);
        connect(row, &ConnectionProfileRow::editRequested, this, &SavedConnectionsView::editorRequested);
        auto* item = new QListWidgetItem(m_list);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    m_body->setCurrentWidget(m_model->connectionProfiles().isEmpty() ? static_cast<QWidget*>(m_placeholder)
                                                                     : m_list);
}

// ---- ConnectionProfileEditor ----

ConnectionProfileEditor::ConnectionProfileEditor(AppModel* model, ConnectionProfile profile, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_profile(std::move(profile))
    , m_replacePassword(m_profile.name.isEmpty())
    , m_name(new QLineEdit)
    , m_kind(new QComboBox)
    , m_fileSection(new QGroupBox(QStringLiteral("SQLite File")))
    , m_file(new QLabel)
    , m_chooseFile(new QPushButton(QStringLiteral("Choose File\u2026")))
    , m_serverSection(new QGroupBox(QStringLiteral("Server")))
    , m_host(new QLineEdit)
    , m_port(new QLineEdit)
    , m_database(new QLineEdit)
    , m_user(new QLineEdit)
    , m_passwordSection(new QGroupBox(QStringLiteral("Password")))
    , m_replace(new QCheckBox(QStringLiteral("Replace saved password")))
    , m_passwordField(new QLineEdit)
    , m_passwordNote(new QLabel(QStringLiteral("Leave blank to remove the saved password.")))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
    , m_save(new QPushButton(QStringLiteral("Save")))
{
    setObjectName(QStringLiteral("connectionProfileEditor"));
    setWindowTitle(m_profile.name.isEmpty() ? QStringLiteral("New Connection") : m_profile.name);
    // The user agreed, in the failure's alert, to save this profile without its password: it is saved.
    connect(m_model, &AppModel::savedWithoutPassword, this, [this](QUuid profileID) {
        if (profileID == m_profile.id)
            accept();
    });
    setMinimumSize(440, 360);
    setWindowModality(Qt::WindowModal);

    auto* connection = new QGroupBox(QStringLiteral("Connection"));
    auto* connectionForm = new QFormLayout(connection);
    connectionForm->addRow(QStringLiteral("Name"), m_name);
    for (DatabaseKind kind : allDatabaseKinds())
        m_kind->addItem(rawValue(kind), QVariant::fromValue(int(kind)));
    connectionForm->addRow(QStringLiteral("Database"), m_kind);

    m_file->setWordWrap(true);
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_file->setTextFormat(Qt::PlainText);
    m_file->setMaximumHeight(2 * m_file->fontMetrics().lineSpacing() + 2);
    auto* fileLayout = new QVBoxLayout(m_fileSection);
    fileLayout->addWidget(m_file);
    fileLayout->addWidget(m_chooseFile, 0, Qt::AlignLeft);

    auto* serverForm = new QFormLayout(m_serverSection);
    serverForm->addRow(QStringLiteral("Host"), m_host);
    serverForm->addRow(QStringLiteral("Port"), m_port);
    serverForm->addRow(QStringLiteral("Database"), m_database);
    serverForm->addRow(QStringLiteral("User"), m_user);

    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordNote->setFont(Ui::captionFont());
    Ui::makeSecondary(m_passwordNote);
    m_passwordNote->setWordWrap(true);
    auto* passwordLayout = new QFormLayout(m_passwordSection);
    passwordLayout->addRow(m_replace);
    passwordLayout->addRow(QStringLiteral("Password"), m_passwordField);
    passwordLayout->addRow(m_passwordNote);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_save, QDialogButtonBox::AcceptRole);
    m_save->setDefault(true);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(connection);
    layout->addWidget(m_fileSection);
    layout->addWidget(m_serverSection);
    layout->addWidget(m_passwordSection);
    layout->addStretch(1);
    layout->addWidget(buttons);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_profile.name = text;
        showEnabling();
    });
    connect(m_kind, &QComboBox::activated, this,
            [this](int index) { setKind(DatabaseKind(m_kind->itemData(index).toInt())); });
    connect(m_chooseFile, &QPushButton::clicked, this, &ConnectionProfileEditor::chooseFile);
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_profile.host = text;
        showEnabling();
    });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An integer field: a text that is not a whole number in the user's format leaves the port as it was.
        bool ok = false;
        const qint64 port = QLocale().toLongLong(text, &ok);
        if (ok)
            m_profile.port = port;
        showEnabling();
    });
    connect(m_port, &QLineEdit::editingFinished, this, &ConnectionProfileEditor::showProfile);
    connect(m_database, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_profile.database = text;
        showEnabling();
    });
    connect(m_user, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_profile.user = text;
        showEnabling();
    });
    connect(m_replace, &QCheckBox::toggled, this, [this](bool on) {
        m_replacePassword = on;
        showProfile();
    });
    connect(m_passwordField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_password = text; });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { Ui::start(save()); });
    showProfile();
}

bool ConnectionProfileEditor::isValid() const
{
    if (m_profile.name.trimmed().isEmpty())
        return false;
    if (m_profile.kind == DatabaseKind::sqlite)
        return m_profile.filePath.has_value();
    const auto filled = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    return filled(m_profile.host) && filled(m_profile.database) && filled(m_profile.user) &&
           m_profile.port.has_value();
}

void ConnectionProfileEditor::setKind(DatabaseKind kind)
{
    m_profile.kind = kind;
    if (kind != DatabaseKind::sqlite) {
        // A host already there stays, even an empty one; the port always follows the kind.
        if (!m_profile.host)
            m_profile.host = QStringLiteral("127.0.0.1");
        m_profile.port = defaultPort(kind);
    }
    showProfile();
}

void ConnectionProfileEditor::showProfile()
{
    const auto show = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    show(m_name, m_profile.name);
    m_kind->setCurrentIndex(int(allDatabaseKinds().indexOf(m_profile.kind)));
    const bool sqlite = m_profile.kind == DatabaseKind::sqlite;
    m_fileSection->setVisible(sqlite);
    m_serverSection->setVisible(!sqlite);
    m_passwordSection->setVisible(!sqlite);
    m_file->setText(m_profile.filePath.value_or(QStringLiteral("No file selected")));
    show(m_host, m_profile.host.value_or(QStringLiteral("127.0.0.1")));
    if (!m_port->hasFocus())
        show(m_port, QLocale().toString(m_profile.port.value_or(sqlite ? 0 : defaultPort(m_profile.kind))));
    show(m_database, m_profile.database.value_or(QString()));
    show(m_user, m_profile.user.value_or(QString()));
    m_replace->setChecked(m_replacePassword);
    m_passwordField->setVisible(m_replacePassword);
    m_passwordNote->setVisible(m_replacePassword);
    if (QFormLayout* form = qobject_cast<QFormLayout*>(m_passwordSection->layout()))
        form->setRowVisible(m_passwordField, m_replacePassword);
    showEnabling();
}

void ConnectionProfileEditor::showEnabling()
{
    m_save->setEnabled(isValid());
}

void ConnectionProfileEditor::chooseFile()
{
    if (m_chooser)
        return;
    m_chooser = new QFileDialog(this, QStringLiteral("Choose File\u2026"));
    m_chooser->setFileMode(QFileDialog::ExistingFile);
    // The database type first; any file may still be chosen.
    m_chooser->setNameFilters(
        {QStringLiteral("SQLite Database (*.sqlite)"), QStringLiteral("All Files (*)")});
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_chooser, &QFileDialog::fileSelected, this, &ConnectionProfileEditor::fileChosen);
    connect(m_chooser, &QObject::destroyed, this, [this] { m_chooser = nullptr; });
    m_chooser->open();
}

void ConnectionProfileEditor::fileChosen(const QString& path)
{
    if (path.isEmpty())
        return;
    try {
        m_profile = m_model->preparedSQLiteProfile(m_profile, path);
    } catch (const ConnectionProfileStoreError& error) {
        m_model->setErrorMessage(error.description());
    }
    showProfile();
}

QCoro::Task<> ConnectionProfileEditor::save()
{
    QPointer<ConnectionProfileEditor> self(this);
    AppModel* model = m_model;
    QCoro::Task<> saving = model->saveProfile(m_profile, m_password, m_replacePassword);
    co_await saving;
    // The sheet stays open on a failure, so the user can correct it while the alert explains.
    if (self && !model->errorMessage())
        self->accept();
}

} // namespace Tabulon
