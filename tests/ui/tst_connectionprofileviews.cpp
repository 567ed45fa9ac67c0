#include "uifixture.h"

#include "persistence/keychainpasswordstoreerror.h"
#include "ui/connectionprofileviews.h"
#include "ui/contentview.h"
#include "ui/contrast.h"
#include "ui/placeholderview.h"
#include "ui/uistyle.h"
#include "ui/welcomeview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

Q_DECLARE_METATYPE(Tabulon::ConnectionProfile)
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

ConnectionProfile serverProfile(const QString& name, std::optional<qint64> port = 3306)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = name;
    profile.kind = DatabaseKind::mysql;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = port;
    profile.database = QStringLiteral("shop");
    profile.user = QStringLiteral("ann");
    return profile;
}

void saveDirectly(AppModel* model, const ConnectionProfile& profile)
{
    awaitTask(model->saveProfile(profile, std::nullopt, false));
    QVERIFY(!model->errorMessage());
}

void selectKind(ConnectionProfileEditor& editor, DatabaseKind kind)
{
    const int index = editor.kindPicker()->findText(nameOf(kind));
    editor.kindPicker()->setCurrentIndex(index);
    Q_EMIT editor.kindPicker()->activated(index);
}

// A secret store that refuses every change, as a locked keyring does.
class LockedPasswordStore final : public ConnectionPasswordStoring {
public:
    QCoro::Task<std::optional<QString>> password(QUuid) override { co_return std::nullopt; }
    QCoro::Task<> save(QString, QUuid) override
    {
        throw KeychainPasswordStoreError::unexpectedStatus(7, QStringLiteral("The keyring is locked"),
                                                           KeychainPasswordStoreError::Operation::save);
        co_return;
    }
    QCoro::Task<> deletePassword(QUuid) override
    {
        throw KeychainPasswordStoreError::unexpectedStatus(7, QStringLiteral("The keyring is locked"),
                                                           KeychainPasswordStoreError::Operation::remove);
        co_return;
    }
};

} // namespace

class ConnectionProfileViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // SavedConnectionsView and ConnectionProfileRow
    void emptyListShowsThePlaceholder();
    void aLongListMakesItsRowsAsItIsScrolled();
    void detailLines_data();
    void detailLines();
    void rowMenuEditsDuplicatesAndDeletes();
    // ConnectionProfileEditor
    void theKeyboardConnectsAndOpensTheRowMenu();
    void newProfileNeedsAFileThatAlsoNamesIt();
    void kindSwitchingFillsHostAndPort();
    void serverValidation_data();
    void serverValidation();
    void editingKeepsThePasswordUnlessReplaced();
    void aLockedSecretStoreOffersToSaveWithoutThePassword();
    void fieldsKeepTheirHeightAtEverySize_data();
    void fieldsKeepTheirHeightAtEverySize();
    void aServerSheetOpensAsLargeAsItsSections();
    void portFieldTakesPlainDigitsInRange_data();
    void portFieldTakesPlainDigitsInRange();
    void pastedURLFillsTheFormAndThePasswordField();
    void tlsSafeModeAndColourAreSaved();
    void sshSectionSavesTheTunnelAndItsSecret();
    void fileChooserFiltersSQLiteFiles();
    void aServiceFillsInTheServerFields();
    void optionFilesAndAPasswordCommandAreSaved();
    void pastedURLKeepsItsOptions();
};

// Hundreds of thousands of saved connections once kept the window from appearing: a row is a widget of its
// own, and every one was made at the start.
void ConnectionProfileViewsTest::aLongListMakesItsRowsAsItIsScrolled()
{
    const int count = 2 * SavedConnectionsView::rowsPerBatch + 50;
    auto store = std::make_shared<InMemoryConnectionProfileStore>();
    for (int i = 0; i < count; ++i)
        store->profiles.append(serverProfile(QStringLiteral("server %1").arg(i, 4, 10, QLatin1Char('0'))));
    ModelFixture fixture;
    fixture.model = std::make_unique<AppModel>(AppModel::Collaborators{
        std::make_shared<DefaultDatabaseDriverProvider>(), fixture.preferences, fixture.windowState, store,
        std::make_shared<InMemoryPasswordStore>(), std::make_shared<SQLiteFileToken>()});
    QCOMPARE(fixture.model->savedConnections().profiles().size(), count);

    SavedConnectionsView view(fixture.model.get());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.rows().size(), SavedConnectionsView::rowsPerBatch);
    QCOMPARE(view.rows().first()->nameLabel()->text(), QStringLiteral("server 0000"));

    // Down to the end of what is there brings the next rows, in order, until all are there.
    QScrollBar* bar = view.list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_COMPARE_WITH_TIMEOUT(view.rows().size(), 2 * SavedConnectionsView::rowsPerBatch, 30'000);
    bar->setValue(bar->maximum());
    QTRY_COMPARE_WITH_TIMEOUT(view.rows().size(), count, 30'000);
    QCOMPARE(view.rows().last()->nameLabel()->text(),
             QStringLiteral("server %1").arg(count - 1, 4, 10, QLatin1Char('0')));
    bar->setValue(bar->maximum());
    QCOMPARE(view.rows().size(), count);
    QCOMPARE(view.list()->count(), count);
}

void ConnectionProfileViewsTest::emptyListShowsThePlaceholder()
{
    ModelFixture fixture;
    SavedConnectionsView view(fixture.model.get());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.placeholder()->isVisible());
    QCOMPARE(view.placeholder()->titleLabel()->text(), QStringLiteral("No Saved Connections"));
    QCOMPARE(view.placeholder()->descriptionLabel()->text(),
             QStringLiteral("Create a connection to reopen it later."));
    QCOMPARE(view.newConnectionButton()->text(), QStringLiteral("New Connection"));

    saveDirectly(fixture.model.get(), serverProfile(QStringLiteral("Shop")));
    QVERIFY(!view.placeholder()->isVisible());
    QCOMPARE(view.rows().size(), 1);
    QCOMPARE(view.rows().first()->nameLabel()->text(), QStringLiteral("Shop"));
    QCOMPARE(view.rows().first()->testButton()->text(), QStringLiteral("Test"));
    // The Test button is drawn as a button, not as text beside the name.
    QVERIFY(!view.rows().first()->testButton()->isFlat());

    // Selected, the row's name and detail line read on the selection colour.
    view.list()->setCurrentRow(0);
    QVERIFY(view.list()->item(0)->isSelected());
    const QColor selection = view.list()->palette().color(QPalette::Highlight);
    for (QLabel* label : {view.rows().first()->nameLabel(), view.rows().first()->detailLabel()}) {
        const QColor text = label->palette().color(QPalette::WindowText);
        QVERIFY2(Ui::contrastRatio(text, selection) >= Ui::readableContrast,
                 qPrintable(label->text() + QStringLiteral(": ") + text.name() + QStringLiteral(" on ") +
                            selection.name()));
    }
    view.list()->clearSelection();
    QCOMPARE(view.rows().first()->detailLabel()->palette().color(QPalette::WindowText),
             Ui::secondaryColor(view.rows().first()->palette()));

    // "New Connection" asks for the editor of a fresh SQLite profile.
    std::optional<ConnectionProfile> requested;
    connect(&view, &SavedConnectionsView::editorRequested, this,
            [&](const ConnectionProfile& profile) { requested = profile; });
    view.newConnectionButton()->click();
    QVERIFY(requested);
    QVERIFY(requested->name.isEmpty());
    QCOMPARE(requested->kind, DatabaseKind::sqlite);
    QVERIFY(!requested->filePath && !requested->host && !requested->port);
}

void ConnectionProfileViewsTest::detailLines_data()
{
    QTest::addColumn<ConnectionProfile>("profile");
    QTest::addColumn<QString>("detail");
    ConnectionProfile file = ConnectionProfile::newProfile();
    file.name = QStringLiteral("File");
    QTest::newRow("SQLite without a file") << file << QStringLiteral("SQLite file not selected");
    file.filePath = QStringLiteral("/data/shop.sqlite");
    QTest::newRow("SQLite") << file << QStringLiteral("/data/shop.sqlite");
    QTest::newRow("MySQL") << serverProfile(QStringLiteral("M"))
                           << QStringLiteral("MySQL \u00B7 127.0.0.1:3306/shop");
    QTest::newRow("no port") << serverProfile(QStringLiteral("M"), std::nullopt)
                             << QStringLiteral("MySQL \u00B7 127.0.0.1:0/shop");
    ConnectionProfile postgres = serverProfile(QStringLiteral("P"), 5432);
    postgres.kind = DatabaseKind::postgresql;
    postgres.host.reset();
    QTest::newRow("PostgreSQL without a host") << postgres << QStringLiteral("PostgreSQL \u00B7 :5432/shop");
    postgres.service = QStringLiteral("billing");
    QTest::newRow("a service") << postgres << QStringLiteral("PostgreSQL \u00B7 service billing/shop");
    postgres.host = QStringLiteral("db.example");
    QTest::newRow("a service and a host")
        << postgres << QStringLiteral("PostgreSQL \u00B7 db.example:5432/shop");
    ConnectionProfile options = serverProfile(QStringLiteral("M"));
    options.host.reset();
    options.readOptionFiles = true;
    QTest::newRow("option files") << options << QStringLiteral("MySQL \u00B7 option files/shop");
}

void ConnectionProfileViewsTest::detailLines()
{
    QFETCH(ConnectionProfile, profile);
    QFETCH(QString, detail);
    ModelFixture fixture;
    ConnectionProfileRow row(fixture.model.get(), profile);
    QCOMPARE(row.detailLabel()->text(), detail);
}

void ConnectionProfileViewsTest::rowMenuEditsDuplicatesAndDeletes()
{
    ModelFixture fixture;
    saveDirectly(fixture.model.get(), serverProfile(QStringLiteral("Shop")));
    WelcomeView welcome(fixture.model.get());
    welcome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&welcome));
    ConnectionProfileRow* row = welcome.savedConnections()->rows().first();
    std::unique_ptr<QMenu> menu(row->contextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Connect"), QStringLiteral("Test"), QStringLiteral("Edit"),
                          QStringLiteral("Duplicate"), QStringLiteral("|"), QStringLiteral("Delete")}));

    menu->actions().at(2)->trigger();
    QVERIFY(welcome.editor());
    QCOMPARE(welcome.editor()->workingCopy().name, QStringLiteral("Shop"));
    welcome.editor()->cancelButton()->click();
    QTRY_VERIFY(!welcome.editor());

    menu->actions().at(3)->trigger();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 2);
    QCOMPARE(welcome.savedConnections()->rows().size(), 2);

    // Delete acts at once, without asking.
    std::unique_ptr<QMenu> second(welcome.savedConnections()->rows().first()->contextMenu());
    second->actions().last()->trigger();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
}

void ConnectionProfileViewsTest::theKeyboardConnectsAndOpensTheRowMenu()
{
    QTemporaryDir dir;
    ModelFixture fixture;
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Orders");
    profile.kind = DatabaseKind::sqlite;
    profile.filePath = makeSQLiteFile(dir, QStringLiteral("orders.sqlite"), shopSQL);
    saveDirectly(fixture.model.get(), profile);
    WelcomeView welcome(fixture.model.get());
    welcome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&welcome));
    QListWidget* list = welcome.savedConnections()->list();
    // A screen reader reads the row as it shows: name, then detail.
    const QString spoken = list->item(0)->data(Qt::AccessibleTextRole).toString();
    QVERIFY2(spoken.startsWith(QStringLiteral("Orders, ")) &&
                 spoken.contains(QStringLiteral("orders.sqlite")),
             qPrintable(spoken));

    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Menu);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Test"));
    menu->close();

    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->screen(), AppModel::Screen::database, 30'000);
    QCOMPARE(fixture->connection().location(), *profile.filePath);
}

void ConnectionProfileViewsTest::newProfileNeedsAFileThatAlsoNamesIt()
{
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("orders.sqlite"), shopSQL);
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), ConnectionProfile::newProfile());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(!editor.saveButton()->isEnabled());
    QVERIFY(editor.fileSection()->isVisible());
    QVERIFY(!editor.serverSection()->isVisible());
    QCOMPARE(editor.fileLabel()->text(), QStringLiteral("No file selected"));
    QCOMPARE(editor.chooseFileButton()->text(), QStringLiteral("Choose File\u2026"));
    QVERIFY(editor.replacePassword());

    editor.chooseFileButton()->click();
    QVERIFY(editor.fileChooser());
    editor.fileChooser()->reject();
    QTRY_VERIFY(!editor.fileChooser());
    QVERIFY(!editor.saveButton()->isEnabled());

    editor.fileChosen(path);
    QCOMPARE(editor.workingCopy().name, QStringLiteral("orders"));
    QCOMPARE(editor.nameField()->text(), QStringLiteral("orders"));
    QCOMPARE(editor.fileLabel()->text(), editor.workingCopy().filePath.value_or(QString()));
    QVERIFY(editor.saveButton()->isEnabled());
    // Nothing reached the model before Save.
    QVERIFY(fixture->savedConnections().profiles().isEmpty());

    editor.saveButton()->click();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
    QTRY_VERIFY(!editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Accepted));
}

void ConnectionProfileViewsTest::kindSwitchingFillsHostAndPort()
{
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), ConnectionProfile::newProfile());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.kindPicker()->count(), 3);
    QCOMPARE(editor.kindPicker()->itemText(0), QStringLiteral("SQLite"));
    QCOMPARE(editor.kindPicker()->itemText(1), QStringLiteral("MySQL"));
    QCOMPARE(editor.kindPicker()->itemText(2), QStringLiteral("PostgreSQL"));

    selectKind(editor, DatabaseKind::mysql);
    QCOMPARE(editor.workingCopy().host, std::optional(QStringLiteral("127.0.0.1")));
    QCOMPARE(editor.workingCopy().port, std::optional<qint64>(3306));
    QVERIFY(editor.serverSection()->isVisible());
    QVERIFY(editor.passwordSection()->isVisible());
    QVERIFY(!editor.fileSection()->isVisible());
    QCOMPARE(editor.portField()->text(), QStringLiteral("3306"));

    editor.hostField()->clear();
    QTest::keyClicks(editor.hostField(), QStringLiteral("db.local"));
    editor.portField()->clear();
    QTest::keyClicks(editor.portField(), QStringLiteral("3307"));
    QCOMPARE(editor.workingCopy().port, std::optional<qint64>(3307));
    selectKind(editor, DatabaseKind::postgresql);
    QCOMPARE(editor.workingCopy().host, std::optional(QStringLiteral("db.local")));
    QCOMPARE(editor.workingCopy().port, std::optional<qint64>(5432));

    // An empty host is a present host: it stays.
    editor.hostField()->clear();
    QTest::keyClick(editor.hostField(), Qt::Key_A);
    QTest::keyClick(editor.hostField(), Qt::Key_Backspace);
    QCOMPARE(editor.workingCopy().host, std::optional(QString()));
    selectKind(editor, DatabaseKind::mysql);
    QCOMPARE(editor.workingCopy().host, std::optional(QString()));

    // SQLite changes only the kind.
    selectKind(editor, DatabaseKind::sqlite);
    QCOMPARE(editor.workingCopy().kind, DatabaseKind::sqlite);
    QCOMPARE(editor.workingCopy().port, std::optional<qint64>(3306));
    QVERIFY(editor.fileSection()->isVisible());
}

void ConnectionProfileViewsTest::serverValidation_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("complete") << QString() << QString() << true;
    QTest::newRow("empty user") << QStringLiteral("user") << QString() << false;
    QTest::newRow("empty database") << QStringLiteral("database") << QString() << false;
    QTest::newRow("empty host") << QStringLiteral("host") << QString() << false;
    QTest::newRow("blank name") << QStringLiteral("name") << QStringLiteral("  ") << false;
    QTest::newRow("host of spaces is a host") << QStringLiteral("host") << QStringLiteral(" ") << true;
}

void ConnectionProfileViewsTest::serverValidation()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), ConnectionProfile::newProfile());
    selectKind(editor, DatabaseKind::mysql);
    QTest::keyClicks(editor.nameField(), QStringLiteral("Shop"));
    QTest::keyClicks(editor.databaseField(), QStringLiteral("shop"));
    QTest::keyClicks(editor.userField(), QStringLiteral("ann"));
    QLineEdit* edit = field == QLatin1String("user")       ? editor.userField()
                      : field == QLatin1String("database") ? editor.databaseField()
                      : field == QLatin1String("host")     ? editor.hostField()
                      : field == QLatin1String("name")     ? editor.nameField()
                                                           : nullptr;
    if (edit) {
        // Typed as a user would, so the field writes what it shows.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    QCOMPARE(editor.isValid(), valid);
    QCOMPARE(editor.saveButton()->isEnabled(), valid);
}

void ConnectionProfileViewsTest::editingKeepsThePasswordUnlessReplaced()
{
    ModelFixture fixture;
    const ConnectionProfile saved = serverProfile(QStringLiteral("Shop"));
    awaitTask(fixture->saveProfile(saved, QStringLiteral("s3cret"), true));
    QVERIFY(!fixture->errorMessage());
    const auto stored = [&] {
        return awaitTask(fixture->savedConnections().passwordStore()->password(saved.id));
    };
    QCOMPARE(stored(), std::optional(QStringLiteral("s3cret")));

    ConnectionProfileEditor editor(fixture.model.get(), fixture->savedConnections().profiles().first());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(!editor.replacePassword());
    QVERIFY(!editor.replacePasswordSwitch()->isChecked());
    QCOMPARE(editor.replacePasswordSwitch()->text(), QStringLiteral("Replace saved password"));
    QVERIFY(!editor.passwordField()->isVisible());
    editor.nameField()->selectAll();
    QTest::keyClicks(editor.nameField(), QStringLiteral("Shop 2"));
    editor.saveButton()->click();
    QTRY_COMPARE(fixture->savedConnections().profiles().first().name, QStringLiteral("Shop 2"));
    QCOMPARE(stored(), std::optional(QStringLiteral("s3cret")));

    // Switched on with the field left blank, saving removes the stored password.
    ConnectionProfileEditor again(fixture.model.get(), fixture->savedConnections().profiles().first());
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    again.replacePasswordSwitch()->click();
    QVERIFY(again.passwordField()->isVisible());
    QCOMPARE(again.passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(again.passwordNote()->text(), QStringLiteral("Leave blank to remove the saved password."));
    again.saveButton()->click();
    QTRY_VERIFY(!again.isVisible());
    QCOMPARE(stored(), std::optional<QString>());
}

void ConnectionProfileViewsTest::aLockedSecretStoreOffersToSaveWithoutThePassword()
{
    ModelFixture fixture;
    fixture.model = std::make_unique<AppModel>(AppModel::Collaborators{
        std::make_shared<DefaultDatabaseDriverProvider>(), fixture.preferences, fixture.windowState,
        std::make_shared<InMemoryConnectionProfileStore>(), std::make_shared<LockedPasswordStore>(),
        std::make_shared<SQLiteFileToken>()});
    ContentView content(fixture.model.get());
    content.show();
    const ConnectionProfile profile = serverProfile(QStringLiteral("Shop"));
    ConnectionProfileEditor editor(fixture.model.get(), profile);
    editor.show();

    awaitTask(fixture->saveProfile(profile, QStringLiteral("s3cret"), true));
    QVERIFY(fixture->savedConnections().profiles().isEmpty());
    QMessageBox* alert = nullptr;
    QTRY_VERIFY((alert = content.findChild<QMessageBox*>(QStringLiteral("errorAlert"))) != nullptr);
    QVERIFY2(alert->text().startsWith(QStringLiteral(
                 "Tabulon could not save the connection's password in the keyring (The keyring is locked).")),
             qPrintable(alert->text()));
    auto* withoutPassword = alert->findChild<QPushButton*>(QStringLiteral("saveWithoutPasswordButton"));
    QVERIFY(withoutPassword);
    QCOMPARE(withoutPassword->text(), QStringLiteral("Save Without Password"));
    withoutPassword->click();

    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
    QCOMPARE(fixture->savedConnections().profiles().first().name, QStringLiteral("Shop"));
    QCOMPARE(fixture->infoMessage(), QStringLiteral("Saved connection Shop without its password."));
    QTRY_VERIFY(!editor.isVisible());
}

void ConnectionProfileViewsTest::fieldsKeepTheirHeightAtEverySize_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::newRow("MySQL, smallest sheet") << DatabaseKind::mysql << QSize(440, 360);
    QTest::newRow("PostgreSQL, smallest sheet") << DatabaseKind::postgresql << QSize(440, 360);
    QTest::newRow("PostgreSQL, wide and short") << DatabaseKind::postgresql << QSize(900, 360);
    QTest::newRow("MySQL, tall") << DatabaseKind::mysql << QSize(600, 1000);
}

void ConnectionProfileViewsTest::fieldsKeepTheirHeightAtEverySize()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QSize, size);
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), ConnectionProfile::newProfile());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The sheet opened small for SQLite; switching to a server used to squash the fields into it.
    selectKind(editor, kind);
    editor.resize(size);
    QTRY_COMPARE(editor.size(), size.expandedTo(editor.minimumSize()));
    QCoreApplication::processEvents();
    for (QLineEdit* field : {editor.nameField(), editor.hostField(), editor.portField(),
                             editor.databaseField(), editor.userField(), editor.caFileField()}) {
        QVERIFY2(field->isVisibleTo(&editor), qPrintable(field->objectName()));
        QVERIFY2(field->height() >= field->sizeHint().height(),
                 qPrintable(
                     QStringLiteral("%1 is %2 px high").arg(field->placeholderText()).arg(field->height())));
    }
    // Growing the sheet to fit happens once, on the switch: a server form fits a usual screen.
    QVERIFY(editor.body()->height() >= editor.body()->minimumSizeHint().height());
}

void ConnectionProfileViewsTest::aServerSheetOpensAsLargeAsItsSections()
{
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), serverProfile(QStringLiteral("Shop")));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // As tall as its sections with the buttons, or nine tenths of the screen when they need more.
    const int limit = editor.screen()->availableGeometry().height() * 9 / 10;
    const int needed = editor.body()->sizeHint().height();
    QVERIFY2(editor.height() >= std::min(limit, needed),
             qPrintable(QStringLiteral("%1 high for %2 of sections").arg(editor.height()).arg(needed)));
    QVERIFY(editor.width() >= editor.body()->sizeHint().width());
}

void ConnectionProfileViewsTest::portFieldTakesPlainDigitsInRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("usual") << "5433" << true;
    QTest::newRow("highest") << "65535" << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("too high") << "65536" << false;
    QTest::newRow("group separator") << "5,432" << false;
    QTest::newRow("letters") << "54a" << false;
    QTest::newRow("empty") << "" << false;
}

void ConnectionProfileViewsTest::portFieldTakesPlainDigitsInRange()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), serverProfile(QStringLiteral("Shop"), 54321));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Shown as plain digits, never with a group separator, whatever the locale.
    QCOMPARE(editor.portField()->text(), QStringLiteral("54321"));
    QVERIFY(!editor.portMessage()->isVisible());
    QVERIFY(editor.saveButton()->isEnabled());

    editor.portField()->setFocus();
    editor.portField()->selectAll();
    QApplication::clipboard()->setText(text);
    editor.portField()->paste();
    if (text.isEmpty())
        QTest::keyClick(editor.portField(), Qt::Key_Delete);
    QCOMPARE(editor.saveButton()->isEnabled(), valid);
    QCOMPARE(editor.portMessage()->isVisible(), !valid);
    QCOMPARE(editor.portMessage()->text(), QStringLiteral("The port must be a number from 1 to 65535."));
    QCOMPARE(editor.workingCopy().port, std::optional<qint64>(valid ? text.toLongLong() : 54321));
}

void ConnectionProfileViewsTest::pastedURLFillsTheFormAndThePasswordField()
{
    ModelFixture fixture;
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Reports");
    ConnectionProfileEditor editor(fixture.model.get(), profile);
    selectKind(editor, DatabaseKind::mysql);
    // Pasted in one go.
    editor.hostField()->selectAll();
    QApplication::clipboard()->setText(QStringLiteral(
        "postgresql://ann:s%40cret@db.example:6543/reports?sslmode=require&target_session_attrs="
        "prefer-standby"));
    editor.hostField()->paste();
    QVERIFY(!fixture->errorMessage());
    const ConnectionProfile& copy = editor.workingCopy();
    QCOMPARE(copy.kind, DatabaseKind::postgresql);
    QCOMPARE(editor.kindPicker()->currentText(), QStringLiteral("PostgreSQL"));
    QCOMPARE(copy.host, std::optional(QStringLiteral("db.example")));
    QCOMPARE(editor.hostField()->text(), QStringLiteral("db.example"));
    QCOMPARE(copy.port, std::optional<qint64>(6543));
    QCOMPARE(editor.portField()->text(), QStringLiteral("6543"));
    QCOMPARE(copy.database, std::optional(QStringLiteral("reports")));
    QCOMPARE(copy.user, std::optional(QStringLiteral("ann")));
    QCOMPARE(copy.tls->mode, TLSMode::require);
    QCOMPARE(editor.tlsModePicker()->currentText(), QStringLiteral("Require"));
    QCOMPARE(copy.targetSession, TargetSession::preferStandby);
    QCOMPARE(editor.targetPicker()->currentText(), QStringLiteral("Prefer standby"));
    const int primary = editor.targetPicker()->findText(QStringLiteral("Primary"));
    editor.targetPicker()->setCurrentIndex(primary);
    Q_EMIT editor.targetPicker()->activated(primary);
    QCOMPARE(editor.workingCopy().targetSession, TargetSession::readWrite);
    QVERIFY(editor.replacePassword());
    QCOMPARE(editor.password(), QStringLiteral("s@cret"));
    QCOMPARE(editor.passwordField()->text(), QStringLiteral("s@cret"));

    // Saved: the password is in the store, never in the profiles file.
    editor.saveButton()->click();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
    QCOMPARE(awaitTask(fixture->savedConnections().passwordStore()->password(copy.id)),
             std::optional(QStringLiteral("s@cret")));
    QCOMPARE(fixture->savedConnections().profiles().first(), copy);

    // A URL that does not read says why and changes nothing.
    // Typed by hand, a URL is read once the typing is done.
    ConnectionProfileEditor broken(fixture.model.get(), copy);
    broken.show();
    QVERIFY(QTest::qWaitForWindowExposed(&broken));
    broken.hostField()->setFocus();
    broken.hostField()->selectAll();
    QTest::keyClicks(broken.hostField(), QStringLiteral("mysql://u@h:99999/d"));
    QVERIFY(!fixture->errorMessage());
    QTest::keyClick(broken.hostField(), Qt::Key_Return);
    QVERIFY(fixture->errorMessage());
    QVERIFY(fixture->errorMessage()->contains(QLatin1String("99999")));
    QCOMPARE(broken.workingCopy().kind, DatabaseKind::postgresql);
    QCOMPARE(broken.workingCopy().port, std::optional<qint64>(6543));
}

void ConnectionProfileViewsTest::tlsSafeModeAndColourAreSaved()
{
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), serverProfile(QStringLiteral("Production")));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(editor.tlsSection()->isVisible());
    QCOMPARE(editor.tlsModePicker()->currentText(), QStringLiteral("Prefer"));
    const int full = editor.tlsModePicker()->findText(QStringLiteral("Verify Full"));
    editor.tlsModePicker()->setCurrentIndex(full);
    Q_EMIT editor.tlsModePicker()->activated(full);
    QTest::keyClicks(editor.caFileField(), QStringLiteral("/etc/ssl/ca.pem"));
    editor.safeModeSwitch()->click();
    const int red = editor.colorPicker()->findText(QStringLiteral("Red"));
    editor.colorPicker()->setCurrentIndex(red);
    Q_EMIT editor.colorPicker()->activated(red);
    QCOMPARE(editor.sqlModePicker()->currentText(), QStringLiteral("Default (Auto-commit)"));
    const int manual = editor.sqlModePicker()->findText(QStringLiteral("Manual commit"));
    editor.sqlModePicker()->setCurrentIndex(manual);
    Q_EMIT editor.sqlModePicker()->activated(manual);
    QVERIFY(!editor.productionSwitch()->isChecked());
    editor.productionSwitch()->click();
    editor.saveButton()->click();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
    const ConnectionProfile saved = fixture->savedConnections().profiles().first();
    QCOMPARE(saved.tls,
             std::optional(TLSSettings{TLSMode::verifyFull, QStringLiteral("/etc/ssl/ca.pem"), {}, {}}));
    QVERIFY(saved.readOnly);
    QCOMPARE(saved.color, std::optional(QStringLiteral("#d73a2f")));
    QCOMPARE(saved.sqlMode, std::optional(SqlMode::manualCommit));
    QVERIFY(saved.production);

    // The editor shows them again.
    ConnectionProfileEditor again(fixture.model.get(), saved);
    QCOMPARE(again.tlsModePicker()->currentText(), QStringLiteral("Verify Full"));
    QCOMPARE(again.caFileField()->text(), QStringLiteral("/etc/ssl/ca.pem"));
    QVERIFY(again.safeModeSwitch()->isChecked());
    QCOMPARE(again.colorPicker()->currentText(), QStringLiteral("Red"));
    QCOMPARE(again.sqlModePicker()->currentText(), QStringLiteral("Manual commit"));
    QVERIFY(again.productionSwitch()->isChecked());
}

void ConnectionProfileViewsTest::sshSectionSavesTheTunnelAndItsSecret()
{
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), serverProfile(QStringLiteral("Bastion")));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(editor.sshSection()->isVisible());
    QCOMPARE(editor.sshSection()->title(), QStringLiteral("SSH Tunnel"));
    QCOMPARE(editor.sshSwitch()->text(), QStringLiteral("Connect through SSH"));
    QVERIFY(!editor.sshHostField()->isVisible());

    editor.sshSwitch()->click();
    QVERIFY(editor.sshHostField()->isVisible());
    QCOMPARE(editor.sshUserField()->text(), QStringLiteral("ann")); // the database user, to start with
    QCOMPARE(editor.sshPortField()->text(), QStringLiteral("22"));
    QVERIFY(!editor.sshKeyFileField()->isVisible()); // the agent needs neither a file nor a secret
    QVERIFY(!editor.sshSecretField()->isVisible());
    // Without an SSH host there is nothing to save.
    QVERIFY(!editor.saveButton()->isEnabled());
    QTest::keyClicks(editor.sshHostField(), QStringLiteral("bastion.example.com"));
    QVERIFY(editor.saveButton()->isEnabled());
    // The port field's rules are the database port's.
    editor.sshPortField()->selectAll();
    QTest::keyClicks(editor.sshPortField(), QStringLiteral("70000"));
    QVERIFY(editor.sshPortMessage()->isVisible());
    QVERIFY(!editor.saveButton()->isEnabled());
    editor.sshPortField()->selectAll();
    QTest::keyClicks(editor.sshPortField(), QStringLiteral("2222"));
    QVERIFY(!editor.sshPortMessage()->isVisible());

    const int key = editor.sshAuthPicker()->findText(QStringLiteral("Key File"));
    QVERIFY(key >= 0);
    editor.sshAuthPicker()->setCurrentIndex(key);
    Q_EMIT editor.sshAuthPicker()->activated(key);
    QVERIFY(editor.sshKeyFileField()->isVisible());
    QVERIFY(editor.sshSecretField()->isVisible());
    QCOMPARE(editor.sshSecretField()->echoMode(), QLineEdit::Password);
    QVERIFY(!editor.saveButton()->isEnabled()); // a key needs its file
    QTest::keyClicks(editor.sshKeyFileField(), QStringLiteral("/home/ann/.ssh/id_ed25519"));
    QTest::keyClicks(editor.sshSecretField(), QStringLiteral("open sesame"));
    QVERIFY(editor.saveButton()->isEnabled());
    editor.saveButton()->click();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
    const ConnectionProfile saved = fixture->savedConnections().profiles().first();
    QVERIFY(saved.ssh);
    QCOMPARE(saved.ssh->host, QStringLiteral("bastion.example.com"));
    QCOMPARE(saved.ssh->port, 2222);
    QCOMPARE(saved.ssh->user, QStringLiteral("ann"));
    QCOMPARE(saved.ssh->authMethod, SSHAuthMethod::keyFile);
    QCOMPARE(saved.ssh->keyFile, std::optional(QStringLiteral("/home/ann/.ssh/id_ed25519")));
    QCOMPARE(awaitTask(fixture->savedConnections().passwordStore()->password(saved.sshSecretID())),
             std::optional(QStringLiteral("open sesame")));

    // Shown again with an empty secret field, which keeps the stored passphrase.
    ConnectionProfileEditor again(fixture.model.get(), saved);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(again.sshSwitch()->isChecked());
    QCOMPARE(again.sshHostField()->text(), QStringLiteral("bastion.example.com"));
    QCOMPARE(again.sshAuthPicker()->currentText(), QStringLiteral("Key File"));
    QVERIFY(again.sshSecretField()->text().isEmpty());
    again.saveButton()->click();
    QTRY_VERIFY(!again.isVisible());
    QCOMPARE(awaitTask(fixture->savedConnections().passwordStore()->password(saved.sshSecretID())),
             std::optional(QStringLiteral("open sesame")));

    // Turned off, the tunnel and its secret go.
    ConnectionProfileEditor off(fixture.model.get(), fixture->savedConnections().profiles().first());
    off.show();
    QVERIFY(QTest::qWaitForWindowExposed(&off));
    off.sshSwitch()->click();
    off.saveButton()->click();
    QTRY_VERIFY(!off.isVisible());
    QCOMPARE(fixture->savedConnections().profiles().first().ssh, std::nullopt);
    QCOMPARE(awaitTask(fixture->savedConnections().passwordStore()->password(saved.sshSecretID())),
             std::nullopt);
}

// With a service, the host, port, database and user may stay empty; the form's own defaults make way, and
// what is typed still wins.
void ConnectionProfileViewsTest::aServiceFillsInTheServerFields()
{
    ModelFixture fixture;
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Billing");
    ConnectionProfileEditor editor(fixture.model.get(), profile);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    selectKind(editor, DatabaseKind::postgresql);
    QVERIFY(editor.serviceField()->isVisible());
    QVERIFY(!editor.optionFilesSwitch()->isVisible());
    QCOMPARE(editor.hostField()->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(!editor.saveButton()->isEnabled());

    QTest::keyClicks(editor.serviceField(), QStringLiteral("billing"));
    QCOMPARE(editor.hostField()->text(), QString());
    QCOMPARE(editor.portField()->text(), QString());
    QCOMPARE(editor.hostField()->placeholderText(), QStringLiteral("From the service"));
    QVERIFY(editor.saveButton()->isEnabled());
    QTest::keyClicks(editor.databaseField(), QStringLiteral("billing_2026"));
    QTest::keyClicks(editor.connectTimeoutField(), QStringLiteral("0"));
    QVERIFY(!editor.saveButton()->isEnabled());
    editor.connectTimeoutField()->clear();
    QTest::keyClicks(editor.connectTimeoutField(), QStringLiteral("20"));
    QVERIFY(editor.saveButton()->isEnabled());
    const int require = editor.gssModePicker()->findData(QStringLiteral("require"));
    editor.gssModePicker()->setCurrentIndex(require);
    Q_EMIT editor.gssModePicker()->activated(require);
    QTest::keyClicks(editor.kerberosServiceField(), QStringLiteral("pg"));
    QVERIFY(editor.passwordOrderNote()->text().contains(QLatin1String("~/.pgpass")));

    editor.saveButton()->click();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
    const ConnectionProfile saved = fixture->savedConnections().profiles().first();
    QCOMPARE(saved.service, QStringLiteral("billing"));
    QCOMPARE(saved.host, QString());
    QVERIFY(!saved.port);
    QCOMPARE(saved.connectTimeoutSeconds, 20);
    QCOMPARE(saved.gssEncMode, QStringLiteral("require"));
    QCOMPARE(saved.kerberosServiceName, QStringLiteral("pg"));
    const ConnectionConfig config = saved.connectionConfig();
    QVERIFY(!config.host);
    QVERIFY(!config.user);
    QCOMPARE(config.database, QStringLiteral("billing_2026"));

    // Without the service again, the usual port comes back and the fields are required as before.
    ConnectionProfileEditor again(fixture.model.get(), saved);
    QCOMPARE(again.serviceField()->text(), QStringLiteral("billing"));
    QCOMPARE(again.gssModePicker()->currentText(), QStringLiteral("Require"));
    again.serviceField()->selectAll();
    QTest::keyClick(again.serviceField(), Qt::Key_Delete);
    QCOMPARE(again.portField()->text(), QStringLiteral("5432"));
    QVERIFY(!again.saveButton()->isEnabled());
}

void ConnectionProfileViewsTest::optionFilesAndAPasswordCommandAreSaved()
{
    ModelFixture fixture;
    ConnectionProfile profile = serverProfile(QStringLiteral("Reports"));
    profile.database.reset();
    profile.user.reset();
    ConnectionProfileEditor editor(fixture.model.get(), profile);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(!editor.serviceField()->isVisible());
    QVERIFY(!editor.optionFileField()->isVisible());
    QVERIFY(!editor.saveButton()->isEnabled());
    editor.optionFilesSwitch()->click();
    QVERIFY(editor.optionFileField()->isVisible());
    QVERIFY(editor.saveButton()->isEnabled());
    QTest::keyClicks(editor.optionFileField(), QStringLiteral("/home/ann/reports.cnf"));
    QTest::keyClicks(editor.passwordCommandField(), QStringLiteral("vault read -field=password db/reports"));
    QVERIFY(editor.passwordOrderNote()->text().contains(QLatin1String("every connect")));
    editor.saveButton()->click();
    QTRY_COMPARE(fixture->savedConnections().profiles().size(), 1);
    const ConnectionProfile saved = fixture->savedConnections().profiles().first();
    QVERIFY(saved.readOptionFiles);
    QCOMPARE(saved.optionFile, QStringLiteral("/home/ann/reports.cnf"));
    QCOMPARE(saved.passwordCommand, QStringLiteral("vault read -field=password db/reports"));
    // The form's own 127.0.0.1 and usual port made way for the files'.
    QCOMPARE(editor.hostField()->placeholderText(), QStringLiteral("From the option files"));
    QVERIFY(!saved.connectionConfig().host);
    QVERIFY(!saved.connectionConfig().port);
    QVERIFY(!saved.connectionConfig().user);
}

void ConnectionProfileViewsTest::pastedURLKeepsItsOptions()
{
    ModelFixture fixture;
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Linked");
    ConnectionProfileEditor editor(fixture.model.get(), profile);
    selectKind(editor, DatabaseKind::postgresql);
    QVERIFY(editor.applyURL(QStringLiteral("postgresql:///?service=billing&connect_timeout=7&options=-c%20"
                                           "search_path%3Dshop&gssencmode=prefer&krbsrvname=pg")));
    const ConnectionProfile& copy = editor.workingCopy();
    QCOMPARE(copy.service, QStringLiteral("billing"));
    QCOMPARE(copy.connectTimeoutSeconds, 7);
    QCOMPARE(copy.libpqOptions, QStringLiteral("-c search_path=shop"));
    QCOMPARE(copy.gssEncMode, QStringLiteral("prefer"));
    QCOMPARE(copy.kerberosServiceName, QStringLiteral("pg"));
    QCOMPARE(copy.host, QString());
    QVERIFY(!copy.port);
    QCOMPARE(editor.connectTimeoutField()->text(), QStringLiteral("7"));
    QCOMPARE(editor.libpqOptionsField()->text(), QStringLiteral("-c search_path=shop"));
    QVERIFY(editor.saveButton()->isEnabled());
}

void ConnectionProfileViewsTest::fileChooserFiltersSQLiteFiles()
{
    ModelFixture fixture;
    ConnectionProfileEditor editor(fixture.model.get(), ConnectionProfile::newProfile());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.chooseFileButton()->click();
    QFileDialog* chooser = editor.fileChooser();
    QVERIFY(chooser);
    QCOMPARE(chooser->nameFilters().first(),
             QStringLiteral("SQLite Database (*.sqlite *.sqlite3 *.db *.db3 *.s3db *.sl3)"));
    QCOMPARE(chooser->nameFilters().last(), QStringLiteral("All Files (*)"));
    chooser->reject();

    // A file that is not a database is refused with a message and leaves the copy as it was.
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("notes.db"));
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("just some notes\n");
    file.close();
    editor.fileChosen(notes);
    QCOMPARE(fixture->errorMessage(), std::optional(QStringLiteral("notes.db is not an SQLite database.")));
    QCOMPARE(editor.workingCopy().filePath, std::nullopt);
    QVERIFY(!editor.saveButton()->isEnabled());
}

QTEST_MAIN(ConnectionProfileViewsTest)
#include "tst_connectionprofileviews.moc"
