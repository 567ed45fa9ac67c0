/*
 * Lists the saved connections as rows and edits one profile in a form. A row hands its profile to
 * the list by signal, and the list passes it on as editorRequested, the same signal that New
 * Connection sends with a new profile. The editor works on its own copy: field handlers write to
 * that copy and to the SSH form, showProfile() writes both back to the fields, and showEnabling()
 * allows Save while isValid() holds. save() hands the copy to the AppModel, and the list rebuilds
 * its rows when the saved connections report a change.
 */
#include "ui/connectionprofileviews.h"

#include "core/connectionurl.h"
#include "core/portnumber.h"
#include "core/userfacingerror.h"
#include "ui/contrast.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// Any kind but MySQL gets 5432, SQLite too, so callers that can meet SQLite check for it first, as
// setKind() and showProfile() do.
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

// Gives the file path for SQLite and otherwise one line of the form kind · host:port/database,
// ending for instance in db.local:5432/shop. Unset parts show as empty text and an unset port as
// 0.
QString profileDetailText(const ConnectionProfile& profile)
{
    if (profile.kind == DatabaseKind::sqlite)
        return profile.filePath.value_or(QStringLiteral("SQLite file not selected"));
    // Where a service or the option files name the server, the row says so instead of an empty address.
    if (profile.leavesServerFieldsToFiles() && profile.host.value_or(QString()).trimmed().isEmpty()) {
        // The service is read without a check, which relies on leavesServerFieldsToFiles() being
        // true for PostgreSQL only when a service is set. A change to that rule must be matched
        // here.
        const QString source = profile.kind == DatabaseKind::postgresql
                                   ? QStringLiteral("service ") + profile.service->trimmed()
                                   : QStringLiteral("option files");
        return nameOf(profile.kind) + QStringLiteral(" \u00B7 ") + source + QLatin1Char('/') +
               profile.database.value_or(QString());
    }
    return nameOf(profile.kind) + QStringLiteral(" \u00B7 ") + profile.host.value_or(QString()) +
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
    // The tooltip carries the text that the narrow label may cut off. It is taken before the
    // read-only note is added below, so it holds the address alone.
    m_detail->setToolTip(m_detail->text());
    m_detail->setMinimumWidth(0);
    // With this policy and no minimum width, a long path does not widen the row; the label takes
    // what the icon and the button leave over.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A button that looks like one: flat, it read as plain text beside the name.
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

    if (m_profile.color) {
        // The row carries the connection's colour: a tinted background and a bar of the colour itself.
        setObjectName(QStringLiteral("tintedProfileRow"));
        // A plain child widget does not paint its palette's window colour unless this is on, so
        // the tint would not show.
        setAutoFillBackground(true);
        QPalette tinted = palette();
        tinted.setColor(QPalette::Window, Ui::tintColor(*m_profile.color, palette()));
        setPalette(tinted);
        auto* bar = new QFrame;
        bar->setObjectName(QStringLiteral("colorBar"));
        bar->setFixedWidth(4);
        bar->setAutoFillBackground(true);
        QPalette barPalette = bar->palette();
        barPalette.setColor(QPalette::Window, QColor(*m_profile.color));
        bar->setPalette(barPalette);
        layout->insertWidget(0, bar);
    }
    if (m_profile.readOnly)
        m_detail->setText(m_detail->text() + QStringLiteral(" \u00B7 read-only"));
}

// The list's own selection colours do not reach the labels of a row widget, so they are set here.
// Each call starts from the row's palette and not from the labels', so switching back and forth
// does not pile up changes.
void ConnectionProfileRow::showSelected(bool selected)
{
    const QPalette own = palette();
    QPalette name = own;
    QPalette detail = own;
    if (selected) {
        const QColor back = own.color(QPalette::Highlight);
        const QColor text = own.color(QPalette::HighlightedText);
        // Three quarters of the text colour and one quarter of the background: a text part of 1.0
        // over a background part of 0.2 gives 0.75 + 0.05 = 0.80. readableOn() then gets the blend
        // together with the background it must be read on.
        const QColor muted = QColor::fromRgbF(text.redF() * 0.75f + back.redF() * 0.25f,
                                              text.greenF() * 0.75f + back.greenF() * 0.25f,
                                              text.blueF() * 0.75f + back.blueF() * 0.25f);
        for (QPalette* shown : {&name, &detail}) {
            const QColor color = Ui::readableOn(shown == &name ? text : muted, back);
            shown->setColor(QPalette::WindowText, color);
            shown->setColor(QPalette::Text, color);
        }
    } else {
        detail.setColor(QPalette::WindowText, Ui::secondaryColor(own));
        detail.setColor(QPalette::Text, Ui::secondaryColor(own));
    }
    m_name->setPalette(name);
    m_detail->setPalette(detail);
}

// Makes a new menu on each call, with the row as parent. The caller must see to its deletion, as
// both callers here do with WA_DeleteOnClose; otherwise menus would gather until the row goes.
QMenu* ConnectionProfileRow::contextMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Connect"), this,
                    [this] { Ui::start(m_model->connectProfile(m_profile)); });
    // The row's Test button, for the keyboard and screen readers, which reach the row and not its button.
    menu->addAction(QStringLiteral("Test"), this, [this] { Ui::start(m_model->testProfile(m_profile)); });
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
    connectToDatabase();
}

void ConnectionProfileRow::connectToDatabase()
{
    Ui::start(m_model->connectProfile(m_profile));
}

// Reads the label and not the profile, so the read-only note is included. showMoreRows() uses it
// for the text given to screen readers.
QString ConnectionProfileRow::detailText() const
{
    return m_detail->text();
}

void ConnectionProfileRow::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, so the menu has to live on the heap after this handler ends and
    // delete itself when closed.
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
    m_list->setAccessibleName(QStringLiteral("Saved Connections"));
    m_list->installEventFilter(this);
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
    connect(&m_model->savedConnections(), &SavedConnections::profilesChanged, this,
            &SavedConnectionsView::showProfiles);
    // Visits each built row so that the one losing the selection is redrawn as well as the one
    // gaining it. The null check is needed because showMoreRows() puts an item into the list
    // before it gives the item its widget.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        for (int i = 0; i < m_list->count(); ++i) {
            if (auto* row = static_cast<ConnectionProfileRow*>(m_list->itemWidget(m_list->item(i))))
                row->showSelected(m_list->item(i)->isSelected());
        }
    });
    // Queued: adding rows changes the range, which must not add rows in the middle of adding them.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SavedConnectionsView::showMoreRowsNearTheEnd, Qt::QueuedConnection);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &SavedConnectionsView::showMoreRowsNearTheEnd, Qt::QueuedConnection);
    showProfiles();
}

// Returns the rows built so far, which for a long list can be fewer than the saved profiles; see
// showMoreRows().
QList<ConnectionProfileRow*> SavedConnectionsView::rows() const
{
    QList<ConnectionProfileRow*> rows;
    for (int i = 0; i < m_list->count(); ++i)
        rows << static_cast<ConnectionProfileRow*>(m_list->itemWidget(m_list->item(i)));
    return rows;
}

// Starts over on each change of the profiles. clear() deletes the items with their row widgets,
// and the count of zero makes showMoreRows() begin at the first profile.
void SavedConnectionsView::showProfiles()
{
    m_list->clear();
    showMoreRows();
    m_body->setCurrentWidget(
        m_model->savedConnections().profiles().isEmpty() ? static_cast<QWidget*>(m_placeholder) : m_list);
}

void SavedConnectionsView::showMoreRows()
{
    // A row is a widget of its own: made for every one of a long list, they would hold the window's start
    // and its memory, so rows come a batch at a time as the list is scrolled towards its end.
    const QList<ConnectionProfile>& profiles = m_model->savedConnections().profiles();
    // The number of list items is also the index of the next profile, since item n shows profile
    // n. With 120 profiles, 100 items and a batch of, say, 50, the end is min(120, 150) = 120 and
    // the last 20 rows are added.
    const qsizetype end = std::min<qsizetype>(profiles.size(), m_list->count() + rowsPerBatch);
    for (qsizetype index = m_list->count(); index < end; ++index) {
        const ConnectionProfile& profile = profiles.at(index);
        auto* row = new ConnectionProfileRow(m_model, profile);
        connect(row, &ConnectionProfileRow::editRequested, this, &SavedConnectionsView::editorRequested);
        // Giving the list as parent appends the item at once, so count() grows during the loop;
        // that is why the loop keeps its own index and a fixed end.
        auto* item = new QListWidgetItem(m_list);
        // An item sizes itself by its own text and icon, not by its widget, so the row's height
        // must be given.
        item->setSizeHint(row->sizeHint());
        // Read out as the row shows it: the name, then the detail line.
        item->setData(Qt::AccessibleTextRole, profile.name + QStringLiteral(", ") + row->detailText());
        m_list->setItemWidget(item, row);
    }
}

// Near the end means within one page of it: with a maximum of 1000 and a page of 200, from 800 on.
// While the rows do not fill the view the maximum is 0, so the test holds and batches follow until
// the list scrolls or the profiles run out.
void SavedConnectionsView::showMoreRowsNearTheEnd()
{
    const QScrollBar* bar = m_list->verticalScrollBar();
    if (m_list->count() < m_model->savedConnections().profiles().size() &&
        bar->value() >= bar->maximum() - bar->pageStep())
        showMoreRows();
}

// Lets the keyboard act on the current row. Returning true keeps a handled key from the list
// itself; other keys and events go on as usual.
bool SavedConnectionsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int current = m_list->currentRow();
        ConnectionProfileRow* row =
            current >= 0 ? static_cast<ConnectionProfileRow*>(m_list->itemWidget(m_list->item(current)))
                         : nullptr;
        if (row && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            row->connectToDatabase();
            return true;
        }
        if (row && Ui::isContextMenuKey(*key)) {
            QMenu* menu = row->contextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // A key press has no pointer position, so the menu opens at the middle of the row.
            menu->popup(row->mapToGlobal(row->rect().center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- ConnectionProfileEditor ----

namespace {

// A path field with a "Choose…" button beside it.
QWidget* fileRow(QLineEdit* field, QWidget* parent, const QString& title)
{
    // The row is made without a parent; the form it is added to takes it over, and its layout
    // takes over the field. Passing the dialog as context ends the connection when the dialog is
    // destroyed.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"));
    layout->addWidget(choose);
    QObject::connect(choose, &QPushButton::clicked, parent, [field, parent, title] {
        const QString path = QFileDialog::getOpenFileName(parent, title, field->text());
        if (!path.isEmpty()) {
            field->setText(path);
            // setText() does not emit textEdited, and that is the signal the editor's handlers
            // listen to. Without this line the chosen path would show in the field but not reach
            // the profile.
            Q_EMIT field->textEdited(path);
        }
    });
    return row;
}

// Turns a cleared field into an unset value. Blanks are kept, so callers that want them ignored
// trim the text first.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Where the password of a connection comes from, first to last.
QString passwordOrderText(const ConnectionProfile& profile)
{
    // Tested before the kind, because a command takes the place of the other sources whatever the
    // server is. The editor refreshes this text when the command changes and in showProfile().
    if (profile.passwordCommand)
        return QStringLiteral("The command runs on every connect and its output is the password; a saved "
                              "password is not used.");
    if (profile.kind == DatabaseKind::mysql)
        return profile.readOptionFiles
                   ? QStringLiteral(
                         "A saved password is used first; without one, the option files' password.")
                   : QStringLiteral("A saved password is used; without one, the server is asked without.");
    return QStringLiteral("A saved password is used first; without one, the service's password, then "
                          "PGPASSWORD, then ~/.pgpass (or the file PGPASSFILE names).");
}

} // namespace

// Builds the sections, connects them and then fills them from the profile. m_profile takes over
// the parameter's content, so the initialisers after it read the member; m_replacePassword and
// m_sshForm depend on it and must be declared after it. A profile without a name is a new one, for
// which the password field is open from the start.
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
    , m_portMessage(new QLabel(invalidPortMessage))
    , m_passwordSection(new QGroupBox(QStringLiteral("Password")))
    , m_replace(new QCheckBox(QStringLiteral("Replace saved password")))
    , m_passwordField(new QLineEdit)
    , m_passwordNote(new QLabel(QStringLiteral("Leave blank to remove the saved password.")))
    , m_tlsSection(new QGroupBox(QStringLiteral("TLS")))
    , m_tlsMode(new QComboBox)
    , m_target(new QComboBox)
    , m_service(new QLineEdit)
    , m_libpqOptions(new QLineEdit)
    , m_gssMode(new QComboBox)
    , m_kerberosService(new QLineEdit)
    , m_readOptionFiles(new QCheckBox(QStringLiteral("Read option files ([client] and [mysql])")))
    , m_optionFile(new QLineEdit)
    , m_connectTimeout(new QLineEdit)
    , m_passwordCommand(new QLineEdit)
    , m_passwordOrder(new QLabel)
    , m_caFile(new QLineEdit)
    , m_certificateFile(new QLineEdit)
    , m_keyFile(new QLineEdit)
    , m_sshForm(m_profile)
    , m_sshSection(new QGroupBox(QStringLiteral("SSH Tunnel")))
    , m_sshSwitch(new QCheckBox(QStringLiteral("Connect through SSH")))
    , m_sshHost(new QLineEdit)
    , m_sshPort(new QLineEdit)
    , m_sshPortMessage(new QLabel(invalidPortMessage))
    , m_sshUser(new QLineEdit)
    , m_sshAuth(new QComboBox)
    , m_sshKeyFile(new QLineEdit)
    , m_sshKeyFileRow(nullptr)
    , m_sshSecret(new QLineEdit)
    , m_sshSecretNote(new QLabel)
    , m_safeMode(new QCheckBox(QStringLiteral("Safe mode (read-only)")))
    , m_sqlMode(new QComboBox)
    , m_production(new QCheckBox(QStringLiteral("Production database (ask before every write)")))
    , m_color(new QComboBox)
    , m_body(new QWidget)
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
    // The entries follow the order of allDatabaseKinds(), and showProfile() uses an index in that
    // list as an index in the picker. Sorting or filtering one alone would show the wrong kind.
    // The TLS and SSH method pickers work the same way.
    for (DatabaseKind kind : allDatabaseKinds())
        m_kind->addItem(nameOf(kind), QVariant::fromValue(int(kind)));
    connectionForm->addRow(QStringLiteral("Database"), m_kind);
    m_color->setObjectName(QStringLiteral("colorPicker"));
    m_color->addItem(QStringLiteral("None"), QString());
    for (const Ui::ConnectionColor& color : Ui::connectionColors()) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor(color.value));
        m_color->addItem(QIcon(swatch), color.name, color.value);
    }
    connectionForm->addRow(QStringLiteral("Colour"), m_color);
    m_safeMode->setObjectName(QStringLiteral("safeModeSwitch"));
    m_safeMode->setToolTip(
        QStringLiteral("Open this connection read-only: no editing, and free SQL only reads."));
    connectionForm->addRow(m_safeMode);
    m_sqlMode->setObjectName(QStringLiteral("sqlModePicker"));
    m_sqlMode->addItem(QString(), QString()); // the kind's own; its text names it
    for (const SqlMode mode : {SqlMode::readOnly, SqlMode::autoCommit, SqlMode::manualCommit})
        m_sqlMode->addItem(sqlModeName(mode), sqlModeKey(mode));
    connectionForm->addRow(QStringLiteral("SQL mode"), m_sqlMode);
    m_production->setObjectName(QStringLiteral("productionSwitch"));
    m_production->setToolTip(QStringLiteral("The SQL workspace asks before every statement that may change "
                                            "this database."));
    connectionForm->addRow(m_production);

    m_file->setWordWrap(true);
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_file->setTextFormat(Qt::PlainText);
    m_file->setMaximumHeight(2 * m_file->fontMetrics().lineSpacing() + 2);
    auto* fileLayout = new QVBoxLayout(m_fileSection);
    fileLayout->addWidget(m_file);
    fileLayout->addWidget(m_chooseFile, 0, Qt::AlignLeft);

    m_host->setPlaceholderText(QStringLiteral("127.0.0.1 or postgresql://user@host:port/database"));
    m_port->setObjectName(QStringLiteral("portField"));
    m_portMessage->setObjectName(QStringLiteral("portMessage"));
    m_portMessage->setFont(Ui::captionFont());
    m_portMessage->setStyleSheet(QStringLiteral("color: #d73a2f"));
    m_portMessage->setWordWrap(true);
    auto* serverForm = new QFormLayout(m_serverSection);
    serverForm->addRow(QStringLiteral("Host"), m_host);
    serverForm->addRow(QStringLiteral("Port"), m_port);
    serverForm->addRow(QString(), m_portMessage);
    serverForm->addRow(QStringLiteral("Database"), m_database);
    serverForm->addRow(QStringLiteral("User"), m_user);
    for (TargetSession target : offeredTargetSessions())
        m_target->addItem(displayName(target), QVariant::fromValue(int(target)));
    m_target->setObjectName(QStringLiteral("targetPicker"));
    m_target->setToolTip(QStringLiteral("Which server to settle on when the host field lists several"));
    serverForm->addRow(QStringLiteral("Target"), m_target);
    m_service->setObjectName(QStringLiteral("serviceField"));
    m_service->setPlaceholderText(QStringLiteral("A service in pg_service.conf"));
    m_service->setToolTip(QStringLiteral("The service's host, port, database and user are used where the "
                                         "fields above are left empty."));
    serverForm->addRow(QStringLiteral("Service"), m_service);
    m_libpqOptions->setObjectName(QStringLiteral("libpqOptionsField"));
    m_libpqOptions->setPlaceholderText(QStringLiteral("-c search_path=app"));
    serverForm->addRow(QStringLiteral("Options"), m_libpqOptions);
    m_gssMode->setObjectName(QStringLiteral("gssModePicker"));
    for (const auto& [label, mode] : {std::pair{"When the Server Asks", ""}, std::pair{"Prefer", "prefer"},
                                      std::pair{"Require", "require"}, std::pair{"Off", "disable"}})
        m_gssMode->addItem(QString::fromLatin1(label), QString::fromLatin1(mode));
    m_gssMode->setToolTip(QStringLiteral("Kerberos (GSSAPI) encryption. Signing in with Kerberos needs a "
                                         "ticket (kinit) and happens whenever the server asks for it."));
    serverForm->addRow(QStringLiteral("Kerberos Encryption"), m_gssMode);
    m_kerberosService->setObjectName(QStringLiteral("kerberosServiceField"));
    m_kerberosService->setPlaceholderText(QStringLiteral("postgres"));
    serverForm->addRow(QStringLiteral("Kerberos Service"), m_kerberosService);
    m_readOptionFiles->setObjectName(QStringLiteral("optionFilesSwitch"));
    m_readOptionFiles->setToolTip(
        QStringLiteral("Fields left empty come from ~/.my.cnf and the system's option "
                       "files, or from the file chosen below."));
    serverForm->addRow(m_readOptionFiles);
    m_optionFile->setObjectName(QStringLiteral("optionFileField"));
    m_optionFile->setPlaceholderText(QStringLiteral("~/.my.cnf and the system's files"));
    // The form knows the field and its button as one widget, so showing or hiding the form row
    // needs this widget and not m_optionFile. It is kept for showProfile(), as is the one for the
    // SSH key file.
    m_optionFileRow = fileRow(m_optionFile, this, QStringLiteral("Option File"));
    serverForm->addRow(QStringLiteral("Option File"), m_optionFileRow);
    m_connectTimeout->setObjectName(QStringLiteral("connectTimeoutField"));
    m_connectTimeout->setPlaceholderText(QStringLiteral("10"));
    serverForm->addRow(QStringLiteral("Connect Time-out (s)"), m_connectTimeout);

    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordNote->setFont(Ui::captionFont());
    Ui::makeSecondary(m_passwordNote);
    m_passwordNote->setWordWrap(true);
    auto* passwordLayout = new QFormLayout(m_passwordSection);
    passwordLayout->addRow(m_replace);
    passwordLayout->addRow(QStringLiteral("Password"), m_passwordField);
    passwordLayout->addRow(m_passwordNote);
    m_passwordCommand->setObjectName(QStringLiteral("passwordCommandField"));
    m_passwordCommand->setPlaceholderText(QStringLiteral("A program that prints the password"));
    m_passwordCommand->setToolTip(
        QStringLiteral("Run on every connect, without a shell, for at most 30 "
                       "seconds. What it prints is used once and never saved; the "
                       "command itself is saved as written, so put no password in it."));
    passwordLayout->addRow(QStringLiteral("Password from Command"), m_passwordCommand);
    m_passwordOrder->setObjectName(QStringLiteral("passwordOrderNote"));
    m_passwordOrder->setFont(Ui::captionFont());
    Ui::makeSecondary(m_passwordOrder);
    m_passwordOrder->setWordWrap(true);
    passwordLayout->addRow(m_passwordOrder);

    for (TLSMode mode : allTLSModes())
        m_tlsMode->addItem(displayName(mode), QVariant::fromValue(int(mode)));
    m_tlsMode->setObjectName(QStringLiteral("tlsModePicker"));
    m_caFile->setPlaceholderText(QStringLiteral("System certificates"));
    auto* tlsForm = new QFormLayout(m_tlsSection);
    tlsForm->addRow(QStringLiteral("Mode"), m_tlsMode);
    tlsForm->addRow(QStringLiteral("CA Certificate"),
                    fileRow(m_caFile, this, QStringLiteral("CA Certificate")));
    tlsForm->addRow(QStringLiteral("Client Certificate"),
                    fileRow(m_certificateFile, this, QStringLiteral("Client Certificate")));
    tlsForm->addRow(QStringLiteral("Client Key"), fileRow(m_keyFile, this, QStringLiteral("Client Key")));

    m_sshSwitch->setObjectName(QStringLiteral("sshSwitch"));
    m_sshPort->setObjectName(QStringLiteral("sshPortField"));
    m_sshPortMessage->setObjectName(QStringLiteral("sshPortMessage"));
    m_sshPortMessage->setFont(Ui::captionFont());
    m_sshPortMessage->setStyleSheet(QStringLiteral("color: #d73a2f"));
    m_sshPortMessage->setWordWrap(true);
    m_sshHost->setPlaceholderText(QStringLiteral("bastion.example.com or a Host of ~/.ssh/config"));
    m_sshUser->setPlaceholderText(QStringLiteral("From ~/.ssh/config, or your login name"));
    for (SSHAuthMethod method : allSSHAuthMethods())
        m_sshAuth->addItem(displayName(method), QVariant::fromValue(int(method)));
    m_sshAuth->setObjectName(QStringLiteral("sshAuthPicker"));
    m_sshSecret->setEchoMode(QLineEdit::Password);
    m_sshSecret->setObjectName(QStringLiteral("sshSecretField"));
    m_sshSecretNote->setFont(Ui::captionFont());
    Ui::makeSecondary(m_sshSecretNote);
    m_sshSecretNote->setWordWrap(true);
    m_sshKeyFileRow = fileRow(m_sshKeyFile, this, QStringLiteral("SSH Key File"));
    auto* sshForm = new QFormLayout(m_sshSection);
    sshForm->addRow(m_sshSwitch);
    sshForm->addRow(QStringLiteral("SSH Host"), m_sshHost);
    sshForm->addRow(QStringLiteral("SSH Port"), m_sshPort);
    sshForm->addRow(QString(), m_sshPortMessage);
    sshForm->addRow(QStringLiteral("SSH User"), m_sshUser);
    sshForm->addRow(QStringLiteral("Authentication"), m_sshAuth);
    sshForm->addRow(QStringLiteral("Key File"), m_sshKeyFileRow);
    sshForm->addRow(QStringLiteral("Passphrase"), m_sshSecret);
    sshForm->addRow(QString(), m_sshSecretNote);

    // Every field keeps the height it needs: a form too tall for the sheet scrolls instead of squashing
    // its fields.
    for (QLineEdit* edit : {m_name,
                            m_host,
                            m_port,
                            m_database,
                            m_user,
                            m_passwordField,
                            m_caFile,
                            m_certificateFile,
                            m_keyFile,
                            m_sshHost,
                            m_sshPort,
                            m_sshUser,
                            m_sshKeyFile,
                            m_sshSecret,
                            m_service,
                            m_libpqOptions,
                            m_kerberosService,
                            m_optionFile,
                            m_connectTimeout,
                            m_passwordCommand})
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QFormLayout* form : {connectionForm, serverForm, passwordLayout, tlsForm, sshForm})
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_save, QDialogButtonBox::AcceptRole);
    m_save->setDefault(true);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(20, 20, 20, 8);
    bodyLayout->setSpacing(14);
    // Keeps the body from being made smaller than its layout's minimum, so the scroll area scrolls
    // it when space runs out.
    bodyLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    bodyLayout->addWidget(connection);
    bodyLayout->addWidget(m_fileSection);
    bodyLayout->addWidget(m_serverSection);
    bodyLayout->addWidget(m_passwordSection);
    bodyLayout->addWidget(m_tlsSection);
    bodyLayout->addWidget(m_sshSection);
    bodyLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("editorScroll"));
    scroll->setWidget(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 20);
    layout->setSpacing(8);
    layout->addWidget(scroll, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(20, 0, 20, 0);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    // The line edits are connected by textEdited and the pickers by activated, which report the
    // user's actions and not changes made by code. So showProfile() can set them without starting
    // these handlers; check boxes, connected by toggled, need their own care.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_profile.name = text;
        showEnabling();
    });
    connect(m_kind, &QComboBox::activated, this,
            [this](int index) { setKind(DatabaseKind(m_kind->itemData(index).toInt())); });
    connect(m_chooseFile, &QPushButton::clicked, this, &ConnectionProfileEditor::chooseFile);
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A URL fills the whole section: at once when pasted, when finished when typed; it is never a host.
        const QString previous = std::exchange(m_hostText, text);
        if (ConnectionURL::hasServerScheme(text)) {
            // Typing adds one character at a time, so a text that grows by two or more is taken as
            // pasted: a URL of 40 characters put into an empty field grows it by 40. A URL typed
            // by hand waits for editingFinished, which keeps a half-written one from being parsed.
            if (text.size() > previous.size() + 1)
                applyURL(text);
            // Leaving here keeps the URL, and any password in it, out of m_profile.host.
            return;
        }
        m_profile.host = text;
        showEnabling();
    });
    // A URL that does not read stays in the field for the user to correct; the error says what is wrong.
    connect(m_host, &QLineEdit::editingFinished, this, [this] {
        if (ConnectionURL::hasServerScheme(m_host->text()))
            applyURL(m_host->text());
    });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Plain digits from 1 to 65535; anything else keeps the port as it was and says why. Left empty,
        // a service or the option files give it.
        const std::optional<int> port = parsedPortNumber(text);
        const bool leftToFiles = text.isEmpty() && m_profile.leavesServerFieldsToFiles();
        m_portValid = port.has_value() || leftToFiles;
        // On a bad entry the profile keeps its old port, so m_portValid has to block Save: adding
        // an x to 5432 leaves 5432 in the profile while the message shows.
        if (port)
            m_profile.port = *port;
        else if (leftToFiles)
            m_profile.port.reset();
        m_portMessage->setVisible(!m_portValid);
        showEnabling();
    });
    connect(m_database, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_profile.database = text;
        showEnabling();
    });
    connect(m_user, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_profile.user = text;
        showEnabling();
    });
    // showProfile() sets this box too, which can bring the signal back here. That ends by itself:
    // the box already has the state being set, and setChecked() then emits nothing.
    connect(m_replace, &QCheckBox::toggled, this, [this](bool on) {
        m_replacePassword = on;
        showProfile();
    });
    connect(m_passwordField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_password = text; });
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        m_profile.targetSession = TargetSession(m_target->itemData(index).toInt());
    });
    connect(m_service, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Must be read before the profile changes: leaveDefaultsToFiles() compares the state
        // before with the state after to see whether the files came into play or went out of it.
        const bool had = m_profile.leavesServerFieldsToFiles();
        m_profile.service = nonEmpty(text);
        leaveDefaultsToFiles(had);
    });
    connect(m_libpqOptions, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_profile.libpqOptions = nonEmpty(text); });
    connect(m_gssMode, &QComboBox::activated, this,
            [this](int index) { m_profile.gssEncMode = nonEmpty(m_gssMode->itemData(index).toString()); });
    connect(m_kerberosService, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_profile.kerberosServiceName = nonEmpty(text.trimmed()); });
    connect(m_readOptionFiles, &QCheckBox::toggled, this, [this](bool on) {
        // showProfile() sets the box from the profile, and that emits toggled as well. The values
        // are then equal, so the change is not handled twice.
        if (on == m_profile.readOptionFiles)
            return;
        const bool had = m_profile.leavesServerFieldsToFiles();
        m_profile.readOptionFiles = on;
        leaveDefaultsToFiles(had);
    });
    connect(m_optionFile, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_profile.optionFile = nonEmpty(text.trimmed()); });
    connect(m_connectTimeout, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Whole seconds from 1 to 3600 count, and an empty field leaves the time-out unset. For 0
        // or 3601 the profile's value is unset too, but m_timeoutValid turns false, which blocks
        // Save and makes showProfile() leave the typed text in place.
        const std::optional<qint64> seconds = parseDecimalInteger(text.trimmed());
        m_timeoutValid = text.trimmed().isEmpty() || (seconds && *seconds >= 1 && *seconds <= 3600);
        m_profile.connectTimeoutSeconds =
            text.trimmed().isEmpty() || !m_timeoutValid ? std::nullopt : seconds;
        showEnabling();
    });
    connect(m_passwordCommand, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A command of blanks alone counts as none, while a real one is stored just as typed, with
        // the blanks at its ends.
        m_profile.passwordCommand = nonEmpty(text.trimmed()).has_value() ? nonEmpty(text) : std::nullopt;
        m_passwordOrder->setText(passwordOrderText(m_profile));
    });
    connect(m_tlsMode, &QComboBox::activated, this, [this](int index) {
        // The settings are copied, changed in one place and stored back, so the certificate files
        // stay when the mode changes. A profile without TLS settings gets the default ones first.
        TLSSettings tls = m_profile.tls.value_or(TLSSettings{});
        tls.mode = TLSMode(m_tlsMode->itemData(index).toInt());
        m_profile.tls = tls;
    });
    // One handler serves the three file fields; the pointer to member says which setting a field
    // edits. It is captured by value, since it must outlive this call.
    const auto tlsFile = [this](QLineEdit* edit, std::optional<QString> TLSSettings::*field) {
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            TLSSettings tls = m_profile.tls.value_or(TLSSettings{});
            tls.*field = nonEmpty(text);
            m_profile.tls = tls;
        });
    };
    tlsFile(m_caFile, &TLSSettings::caFile);
    tlsFile(m_certificateFile, &TLSSettings::certificateFile);
    tlsFile(m_keyFile, &TLSSettings::keyFile);
    // The SSH section edits its form; the form decides what it means.
    connect(m_sshSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_sshForm.enabled = on;
        if (on && m_sshForm.user.isEmpty())
            m_sshForm.user = m_profile.user.value_or(QString());
        showProfile();
        growToFit();
    });
    // Each key press redraws the whole form, because the port message and the rows shown depend on
    // what the SSH form makes of the text. The field being typed in already holds the same text,
    // so its cursor stays where it is.
    const auto sshText = [this](QLineEdit* edit, QString SSHTunnelForm::*field) {
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            m_sshForm.*field = text;
            showProfile();
        });
    };
    sshText(m_sshHost, &SSHTunnelForm::host);
    sshText(m_sshPort, &SSHTunnelForm::portText);
    sshText(m_sshUser, &SSHTunnelForm::user);
    sshText(m_sshKeyFile, &SSHTunnelForm::keyFile);
    sshText(m_sshSecret, &SSHTunnelForm::secret);
    connect(m_sshAuth, &QComboBox::activated, this, [this](int index) {
        m_sshForm.method = SSHAuthMethod(m_sshAuth->itemData(index).toInt());
        showProfile();
    });
    connect(m_safeMode, &QCheckBox::toggled, this, [this](bool on) { m_profile.readOnly = on; });
    connect(m_sqlMode, &QComboBox::activated, this,
            [this](int index) { m_profile.sqlMode = sqlModeFromKey(m_sqlMode->itemData(index).toString()); });
    connect(m_production, &QCheckBox::toggled, this, [this](bool on) { m_profile.production = on; });
    connect(m_color, &QComboBox::activated, this,
            [this](int index) { m_profile.color = nonEmpty(m_color->itemData(index).toString()); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The click starts save() and does not close the dialog; save() accepts it after the profile
    // has been stored.
    connect(m_save, &QPushButton::clicked, this, [this] { Ui::start(save()); });
    // Comes after the pickers are filled and the rows laid out, as it looks up entries and form
    // rows. Growing comes after that, because the visible sections decide the size.
    showProfile();
    growToFit();
}

// Decides whether Save is allowed. The name may not be blank; what else is needed depends on the
// kind and on whether files fill in the server fields.
bool ConnectionProfileEditor::isValid() const
{
    if (m_profile.name.trimmed().isEmpty())
        return false;
    // SQLite needs just a file. Returning here also keeps a bad port, time-out or tunnel, whose
    // fields are now hidden, from blocking Save.
    if (m_profile.kind == DatabaseKind::sqlite)
        return m_profile.filePath.has_value();
    const auto filled = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    // These flags speak for the text in the fields. The profile cannot, because after a bad entry
    // it holds an earlier port or no time-out and would look complete.
    if (!m_timeoutValid || !m_portValid || !m_sshForm.isValid())
        return false;
    // A service or the option files fill in what is left empty; a tunnel still needs the host.
    if (m_profile.leavesServerFieldsToFiles())
        return !m_sshForm.enabled || filled(m_profile.host);
    return filled(m_profile.host) && filled(m_profile.database) && filled(m_profile.user) &&
           m_profile.port.has_value();
}

bool ConnectionProfileEditor::applyURL(const QString& text)
{
    ConnectionURL url;
    try {
        url = ConnectionURL::parse(text);
    } catch (const ConnectionURLError& error) {
        m_model->setErrorMessage(error.description());
        return false;
    }
    m_profile.kind = url.kind;
    // Everything the URL names beyond the address is kept with the profile too.
    m_profile.service.reset();
    // The libpq settings are cleared before the loop so that values from an earlier URL or from
    // the form do not stay when the new URL lacks them. Parameters with other names are not
    // handled in this loop.
    m_profile.libpqOptions.reset();
    m_profile.gssEncMode.reset();
    m_profile.kerberosServiceName.reset();
    for (const auto& [name, value] : url.libpqParameters) {
        if (name == QLatin1String("service"))
            m_profile.service = nonEmpty(value);
        else if (name == QLatin1String("options"))
            m_profile.libpqOptions = nonEmpty(value);
        else if (name == QLatin1String("gssencmode"))
            m_profile.gssEncMode = nonEmpty(value);
        else if (name == QLatin1String("krbsrvname"))
            m_profile.kerberosServiceName = nonEmpty(value);
    }
    m_profile.connectTimeoutSeconds = url.connectTimeoutSeconds;
    m_timeoutValid = true;
    // With a service, what the URL leaves out is the service's.
    const bool fromService = m_profile.leavesServerFieldsToFiles();
    m_profile.host = url.host.isEmpty() ? (fromService ? QString() : QStringLiteral("127.0.0.1")) : url.host;
    m_profile.port = url.port      ? std::optional<qint64>(*url.port)
                     : fromService ? std::nullopt
                                   : std::optional<qint64>(defaultPort(url.kind));
    m_portValid = true;
    m_profile.database = url.database;
    m_profile.user = url.user;
    // A URL that says nothing about TLS leaves the profile's settings alone, unlike the target
    // below, which goes back to any.
    if (url.tls)
        m_profile.tls = url.tls;
    m_profile.targetSession = url.targetSession.value_or(TargetSession::any);
    // The password goes to the password field, which the store keeps apart; never into the profile.
    if (url.password) {
        m_replacePassword = true;
        m_password = *url.password;
        m_passwordField->setText(m_password);
    }
    showProfile();
    growToFit();
    return true;
}

// Changes the kind and gives server kinds their usual port, so a port typed for another kind is
// replaced: MySQL gets 3306. A change to SQLite leaves the server fields in the profile, and the
// host is there again after changing back.
void ConnectionProfileEditor::setKind(DatabaseKind kind)
{
    m_profile.kind = kind;
    if (kind != DatabaseKind::sqlite) {
        // A host already there stays, even an empty one; the port always follows the kind.
        if (!m_profile.host)
            m_profile.host = QStringLiteral("127.0.0.1");
        m_profile.port = defaultPort(kind);
        m_portValid = true;
    }
    showProfile();
    growToFit();
}

// Only makes the dialog larger, so a size the user has dragged it to is not taken back when
// sections disappear.
void ConnectionProfileEditor::growToFit()
{
    // The sheet grows to show every section it can, within the screen; what does not fit scrolls. The
    // scroll area's own size hint is capped well below its content, so the content is measured itself.
    QSize wanted = sizeHint();
    if (const auto* scroll = findChild<QScrollArea*>(QStringLiteral("editorScroll"))) {
        const QSize content = m_body->sizeHint();
        // This is the height of what surrounds the scroll area, chiefly the buttons. With hints of
        // 400 for the dialog and 340 for the scroll area it is 60, so a body of 900 asks for 960.
        const int around = std::max(0, sizeHint().height() - scroll->sizeHint().height());
        // The width of the vertical bar is added because the horizontal one is off: without that
        // room the bar would take its space from the fields.
        wanted = wanted.expandedTo(QSize(content.width() + scroll->verticalScrollBar()->sizeHint().width(),
                                         content.height() + around));
    }
    wanted = wanted.expandedTo(minimumSize());
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    // At most nine tenths of the screen's usable area: 900 of 1000 pixels in height. A dialog
    // already larger in one direction keeps that size.
    const QSize bounded = wanted.boundedTo(available.size() * 9 / 10);
    if (bounded.height() > height() || bounded.width() > width())
        resize(size().expandedTo(bounded));
}

// Writes the profile and the SSH form into the widgets and shows the sections and rows that fit
// the kind. Handlers whose change affects other fields call it; those that affect just their own
// field call showEnabling() or nothing.
void ConnectionProfileEditor::showProfile()
{
    // setText() moves the cursor to the end and clears the undo history, so a field that already
    // has the right text is left alone. This matters for handlers that run on each key press.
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
    m_tlsSection->setVisible(!sqlite);
    m_file->setText(m_profile.filePath.value_or(QStringLiteral("No file selected")));
    const bool fromFiles = m_profile.leavesServerFieldsToFiles();
    show(m_host, m_profile.host.value_or(fromFiles ? QString() : QStringLiteral("127.0.0.1")));
    // Keeps the remembered text in step with the field, so that the next edit is measured against
    // what the field really held.
    m_hostText = m_host->text();
    // Plain digits: a port is a number to type, not an amount, so it has no group separators.
    if (!m_port->hasFocus() || m_portValid)
        show(m_port, m_profile.port || !fromFiles
                         ? QString::number(m_profile.port.value_or(sqlite ? 0 : defaultPort(m_profile.kind)))
                         : QString());
    const bool postgresql = m_profile.kind == DatabaseKind::postgresql;
    const bool mysql = m_profile.kind == DatabaseKind::mysql;
    show(m_service, m_profile.service.value_or(QString()));
    show(m_libpqOptions, m_profile.libpqOptions.value_or(QString()));
    // findData() gives -1 for a mode the picker does not have, and max() turns that into the first
    // entry. The profile keeps its own mode until the user picks one.
    m_gssMode->setCurrentIndex(std::max(0, m_gssMode->findData(m_profile.gssEncMode.value_or(QString()))));
    show(m_kerberosService, m_profile.kerberosServiceName.value_or(QString()));
    m_readOptionFiles->setChecked(m_profile.readOptionFiles);
    show(m_optionFile, m_profile.optionFile.value_or(QString()));
    // A bad time-out is stored as none, so writing it back would wipe out the text the user is
    // correcting.
    if (m_timeoutValid)
        show(m_connectTimeout,
             m_profile.connectTimeoutSeconds ? QString::number(*m_profile.connectTimeoutSeconds) : QString());
    show(m_passwordCommand, m_profile.passwordCommand.value_or(QString()));
    if (QFormLayout* form = qobject_cast<QFormLayout*>(m_serverSection->layout())) {
        for (QWidget* field : {static_cast<QWidget*>(m_service), static_cast<QWidget*>(m_libpqOptions),
                               static_cast<QWidget*>(m_gssMode), static_cast<QWidget*>(m_kerberosService)})
            form->setRowVisible(field, postgresql);
        form->setRowVisible(m_readOptionFiles, mysql);
        form->setRowVisible(m_optionFileRow, mysql && m_profile.readOptionFiles);
    }
    m_host->setPlaceholderText(
        fromFiles
            ? (postgresql ? QStringLiteral("From the service") : QStringLiteral("From the option files"))
            : QStringLiteral("127.0.0.1 or postgresql://user@host:port/database"));
    // These fields borrow the host's placeholder, so it has to be set before this loop.
    for (QLineEdit* edit : {m_port, m_database, m_user})
        edit->setPlaceholderText(fromFiles ? m_host->placeholderText() : QString());
    m_passwordOrder->setText(passwordOrderText(m_profile));
    m_portMessage->setVisible(!m_portValid);
    show(m_database, m_profile.database.value_or(QString()));
    show(m_user, m_profile.user.value_or(QString()));
    m_replace->setChecked(m_replacePassword);
    m_passwordField->setVisible(m_replacePassword);
    m_passwordNote->setVisible(m_replacePassword);
    if (QFormLayout* form = qobject_cast<QFormLayout*>(m_passwordSection->layout()))
        form->setRowVisible(m_passwordField, m_replacePassword);
    const TLSSettings tls = m_profile.tls.value_or(TLSSettings{});
    m_tlsMode->setCurrentIndex(int(allTLSModes().indexOf(tls.mode)));
    if (QFormLayout* form = qobject_cast<QFormLayout*>(m_serverSection->layout()))
        form->setRowVisible(m_target, m_profile.kind == DatabaseKind::postgresql);
    // A target a URL named that the picker does not offer is shown by libpq's name.
    int targetIndex = m_target->findData(QVariant::fromValue(int(m_profile.targetSession)));
    // The entry is added once: on the next call findData() finds it. It stays in the picker for as
    // long as the editor is open.
    if (targetIndex < 0) {
        m_target->addItem(displayName(m_profile.targetSession),
                          QVariant::fromValue(int(m_profile.targetSession)));
        targetIndex = m_target->count() - 1;
    }
    m_target->setCurrentIndex(targetIndex);
    show(m_caFile, tls.caFile.value_or(QString()));
    show(m_certificateFile, tls.certificateFile.value_or(QString()));
    show(m_keyFile, tls.keyFile.value_or(QString()));
    m_sshSection->setVisible(!sqlite);
    m_sshSwitch->setChecked(m_sshForm.enabled);
    show(m_sshHost, m_sshForm.host);
    show(m_sshPort, m_sshForm.portText);
    show(m_sshUser, m_sshForm.user);
    show(m_sshKeyFile, m_sshForm.keyFile);
    show(m_sshSecret, m_sshForm.secret);
    m_sshAuth->setCurrentIndex(int(allSSHAuthMethods().indexOf(m_sshForm.method)));
    m_sshPortMessage->setVisible(m_sshForm.enabled && !m_sshForm.isPortValid());
    m_sshSecretNote->setText(
        m_sshForm.method == SSHAuthMethod::password
            ? QStringLiteral("Kept in the secret store. Leave blank to keep the saved one.")
            : QStringLiteral("Only for a key locked with one; kept in the secret store."));
    if (QFormLayout* form = qobject_cast<QFormLayout*>(m_sshSection->layout())) {
        const bool on = m_sshForm.enabled;
        for (QWidget* field : {static_cast<QWidget*>(m_sshHost), static_cast<QWidget*>(m_sshPort),
                               static_cast<QWidget*>(m_sshUser), static_cast<QWidget*>(m_sshAuth)})
            form->setRowVisible(field, on);
        // The port message row is shown for a bad port alone, and the key file row for that method
        // alone, so switching methods changes the rows but keeps the path typed.
        form->setRowVisible(m_sshPortMessage, on && !m_sshForm.isPortValid());
        form->setRowVisible(m_sshKeyFileRow, on && m_sshForm.method == SSHAuthMethod::keyFile);
        form->setRowVisible(m_sshSecret, m_sshForm.usesSecret());
        form->setRowVisible(m_sshSecretNote, m_sshForm.usesSecret());
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(m_sshSecret)))
            label->setText(m_sshForm.secretLabel());
    }
    m_safeMode->setChecked(m_profile.readOnly);
    // The first entry names the mode the kind uses by default, so its text has to be renewed when
    // the kind changes.
    m_sqlMode->setItemText(0,
                           QStringLiteral("Default (%1)").arg(sqlModeName(defaultSqlMode(m_profile.kind))));
    m_sqlMode->setCurrentIndex(m_profile.sqlMode ? m_sqlMode->findData(sqlModeKey(*m_profile.sqlMode)) : 0);
    m_production->setChecked(m_profile.production);
    const int colorIndex = m_color->findData(m_profile.color.value_or(QString()));
    m_color->setCurrentIndex(colorIndex < 0 ? 0 : colorIndex);
    showEnabling();
}

// Called after a change of the service or the option files switch, with the state from before it.
// The defaults the editor filled in itself would hide what the files say, so they are taken out
// when files start to count; a port of 6543 does not equal the default and stays.
void ConnectionProfileEditor::leaveDefaultsToFiles(bool hadFiles)
{
    const bool nowFiles = m_profile.leavesServerFieldsToFiles();
    if (!hadFiles && nowFiles) {
        if (m_profile.host == QStringLiteral("127.0.0.1"))
            m_profile.host = QString();
        if (m_profile.port == defaultPort(m_profile.kind))
            m_profile.port.reset();
        m_portValid = true;
    } else if (hadFiles && !nowFiles && !m_profile.port) {
        // Without files a port is needed again, so an unset one goes back to the kind's default.
        m_profile.port = defaultPort(m_profile.kind);
        m_portValid = true;
    }
    showProfile();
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
    // The database types first; any file may still be chosen.
    m_chooser->setNameFilters(Ui::sqliteFileNameFilters());
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_chooser, &QFileDialog::fileSelected, this, &ConnectionProfileEditor::fileChosen);
    // The dialog deletes itself on closing. Resetting the pointer then avoids a dangling one and
    // lets the button work again.
    connect(m_chooser, &QObject::destroyed, this, [this] { m_chooser = nullptr; });
    m_chooser->open();
}

// preparedSQLiteProfile() gets the edited copy and its result replaces that copy whole. When it
// throws, the assignment does not happen, so the profile stays as it was and the error is shown
// through the model.
void ConnectionProfileEditor::fileChosen(const QString& path)
{
    if (path.isEmpty())
        return;
    try {
        m_profile = m_model->savedConnections().preparedSQLiteProfile(m_profile, path);
    } catch (const UserFacingError& error) {
        m_model->setErrorMessage(error.description());
    }
    showProfile();
}

// Runs as a coroutine on copies taken at the start. The tunnel's settings go into the copy alone,
// so a failed save leaves m_profile as the editor had it; for SQLite the SSH form is not read into
// it.
QCoro::Task<> ConnectionProfileEditor::save()
{
    QPointer<ConnectionProfileEditor> self(this);
    AppModel* model = m_model;
    ConnectionProfile profile = m_profile;
    if (profile.kind != DatabaseKind::sqlite)
        profile.ssh = m_sshForm.settings();
    // The secrets travel beside the profile and not in it. The flags tell whether a stored one is
    // to be replaced, which an empty text alone could not say.
    QCoro::Task<Outcome> saving = model->saveProfile(
        profile, m_password, m_replacePassword, m_sshForm.secretToStore(), m_sshForm.replacesStoredSecret());
    // The editor may be destroyed while the save is under way, so members are not read after this
    // point unless self is still set.
    const Outcome saved = co_await saving;
    // The sheet stays open on a failure, so the user can correct it while the alert explains.
    if (self && !saved.failed())
        self->accept();
}

} // namespace Tabulon
