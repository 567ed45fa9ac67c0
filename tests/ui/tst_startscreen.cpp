#include "uifixture.h"

#include "ui/contentview.h"
#include "ui/databaseview.h"
#include "ui/serverconnectionform.h"
#include "ui/welcomeview.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

using namespace Tabulon;
using namespace Tabulon::Testing;

class StartScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ContentView
    void screenFollowsTheModel();
    void pickerOpensAnyChosenFile();
    void alertsShowOneMessageAtATimeAndClearItOnClose();
    // WelcomeView
    void welcomeTextsAndButtons();
    // ServerConnectionForm
    void switchingTheKindKeepsBothSetsOfValues();
    void connectFollowsTheFormAndLoading();
    void pastedURLFillsTheFormWithItsPasswordAndTLS();
    void targetPickerIsPostgreSQLsAndFollowsURLs();
};

void StartScreenTest::screenFollowsTheModel()
{
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL);
    ModelFixture fixture;
    ContentView content(fixture.model.get());
    QCOMPARE(content.currentPage(), content.welcomeView());
    awaitTask(fixture->openSQLite(path));
    QCOMPARE(content.currentPage(), content.databaseView());
}

void StartScreenTest::pickerOpensAnyChosenFile()
{
    QTemporaryDir dir;
    // Not named .sqlite: the picker still lets it through, and opening it is the model's business.
    const QString path = makeSQLiteFile(dir, QStringLiteral("shop.db"), shopSQL);
    ModelFixture fixture;
    ContentView content(fixture.model.get());
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));

    content.welcomeView()->openFileButton()->click();
    QFileDialog* picker = content.importer();
    QVERIFY(picker);
    QCOMPARE(picker->fileMode(), QFileDialog::ExistingFile);
    // Every usual SQLite name is visible at once; any file can still be chosen.
    QCOMPARE(picker->nameFilters(),
             (QStringList{QStringLiteral("SQLite Database (*.sqlite *.sqlite3 *.db *.db3 *.s3db *.sl3)"),
                          QStringLiteral("All Files (*)")}));
    QCOMPARE(picker->selectedNameFilter(), picker->nameFilters().first());
    picker->reject();
    QTRY_VERIFY(!content.importer());
    QCOMPARE(fixture->screen(), AppModel::Screen::welcome);
    QVERIFY(!fixture->errorMessage());

    content.importerCompleted({});
    QCOMPARE(fixture->screen(), AppModel::Screen::welcome);
    content.importerCompleted({path});
    QTRY_COMPARE(fixture->screen(), AppModel::Screen::database);
    QCOMPARE(fixture->connection().location(), path);
}

void StartScreenTest::alertsShowOneMessageAtATimeAndClearItOnClose()
{
    ModelFixture fixture;
    ContentView content(fixture.model.get());
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    fixture->setInfoMessage(QStringLiteral("Saved."));
    fixture->setErrorMessage(QStringLiteral("No such table."));
    QMessageBox* alert = content.alert();
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), QStringLiteral("Tabulon"));
    QCOMPARE(alert->text(), QStringLiteral("Saved."));
    QCOMPARE(content.findChildren<QMessageBox*>().size(), 1);
    QCOMPARE(alert->buttons().size(), 1);
    QCOMPARE(alert->buttons().first()->text(), QStringLiteral("OK"));

    alert->buttons().first()->click();
    QTRY_VERIFY(!fixture->infoMessage());
    QTRY_VERIFY(content.alert());
    QCOMPARE(content.alert()->windowTitle(), QStringLiteral("Database Error"));
    QCOMPARE(content.alert()->text(), QStringLiteral("No such table."));
    QTest::keyClick(content.alert(), Qt::Key_Escape);
    QTRY_VERIFY(!fixture->errorMessage());
    QTRY_VERIFY(!content.alert());

    // A new error afterwards shows the alert again.
    fixture->setErrorMessage(QStringLiteral("Again."));
    QTRY_VERIFY(content.alert());
    QCOMPARE(content.alert()->text(), QStringLiteral("Again."));
    fixture->setErrorMessage(std::nullopt);
    QTRY_VERIFY(!content.alert());
}

void StartScreenTest::welcomeTextsAndButtons()
{
    ModelFixture fixture;
    WelcomeView welcome(fixture.model.get());
    QCOMPARE(welcome.titleLabel()->text(), QStringLiteral("Tabulon"));
    QCOMPARE(welcome.subtitleLabel()->text(),
             QStringLiteral("Connect to a database to browse, filter and edit its tables."));
    QCOMPARE(welcome.openFileButton()->text(), QStringLiteral("Open SQLite File"));
    QCOMPARE(welcome.createSampleButton()->text(), QStringLiteral("Create Sample"));

    if (!AppModel::sampleDatabasePath())
        QSKIP("no private temporary folder for the sample");
    welcome.createSampleButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture->screen(), AppModel::Screen::database, 10000);
    QVERIFY(!fixture->catalog().tables().isEmpty());
}

void StartScreenTest::switchingTheKindKeepsBothSetsOfValues()
{
    ModelFixture fixture;
    ServerConnectionForm form(fixture.model->serverForm(), fixture.model.get());
    QCOMPARE(fixture->serverForm().shownKind(), DatabaseKind::mysql);
    QVERIFY(form.mysqlSegment()->isChecked());
    QCOMPARE(form.hostField()->placeholderText(), QStringLiteral("127.0.0.1"));
    QCOMPARE(form.portField()->placeholderText(), QStringLiteral("3306"));
    QCOMPARE(form.databaseField()->placeholderText(), QStringLiteral("tabulon"));
    QCOMPARE(form.userField()->placeholderText(), QStringLiteral("tabulon"));
    QCOMPARE(form.passwordField()->placeholderText(), QStringLiteral("Password"));
    QCOMPARE(form.passwordField()->echoMode(), QLineEdit::Password);

    form.hostField()->clear();
    QTest::keyClicks(form.hostField(), QStringLiteral("db.example"));
    QTest::keyClicks(form.userField(), QStringLiteral("ann"));
    QCOMPARE(fixture->serverForm().text(DatabaseKind::mysql, ServerForm::Field::host),
             QStringLiteral("db.example"));
    QCOMPARE(fixture->serverForm().text(DatabaseKind::mysql, ServerForm::Field::user), QStringLiteral("ann"));

    form.postgresqlSegment()->click();
    QCOMPARE(fixture->serverForm().shownKind(), DatabaseKind::postgresql);
    QCOMPARE(form.hostField()->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(form.portField()->placeholderText(), QStringLiteral("5432"));
    QCOMPARE(form.userField()->text(), QString());
    QTest::keyClicks(form.userField(), QStringLiteral("bob"));
    QCOMPARE(fixture->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::user),
             QStringLiteral("bob"));
    QCOMPARE(fixture->serverForm().text(DatabaseKind::mysql, ServerForm::Field::user), QStringLiteral("ann"));

    form.mysqlSegment()->click();
    QCOMPARE(form.hostField()->text(), QStringLiteral("db.example"));
    QCOMPARE(form.userField()->text(), QStringLiteral("ann"));
    QCOMPARE(form.portField()->placeholderText(), QStringLiteral("3306"));
}

void StartScreenTest::connectFollowsTheFormAndLoading()
{
    ModelFixture fixture;
    ServerConnectionForm form(fixture.model->serverForm(), fixture.model.get());
    QCOMPARE(form.connectButton()->text(), QStringLiteral("Connect"));
    QVERIFY(!form.connectButton()->isEnabled());
    QTest::keyClicks(form.databaseField(), QStringLiteral("shop"));
    QVERIFY(!form.connectButton()->isEnabled());
    QTest::keyClicks(form.userField(), QStringLiteral("ann"));
    QVERIFY(form.connectButton()->isEnabled());
    // The other kind's form is still empty.
    form.postgresqlSegment()->click();
    QVERIFY(!form.connectButton()->isEnabled());
    form.mysqlSegment()->click();
    QVERIFY(form.connectButton()->isEnabled());

    // While a load runs (here: a file being opened) the complete form cannot connect.
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL);
    bool sawDisabledWhileLoading = false;
    QObject::connect(&fixture.model->busy(), &BusyCounter::busyChanged, &form, [&] {
        if (fixture->busy().isBusy())
            sawDisabledWhileLoading = !form.connectButton()->isEnabled();
    });
    awaitTask(fixture->openSQLite(path));
    QVERIFY(sawDisabledWhileLoading);
    QVERIFY(!fixture->busy().isBusy());
    QVERIFY(form.connectButton()->isEnabled());
}

void StartScreenTest::pastedURLFillsTheFormWithItsPasswordAndTLS()
{
    ModelFixture fixture;
    ServerConnectionForm form(fixture.model->serverForm(), fixture.model.get());
    QCOMPARE(form.tlsModePicker()->currentText(), QStringLiteral("Prefer"));
    QVERIFY(!form.portMessage()->isVisible());

    QApplication::clipboard()->setText(
        QStringLiteral("postgresql://ann:pa%20ss@db.example:6543/shop?sslmode=verify-full"));
    form.pasteURLButton()->click();
    QVERIFY(!fixture->errorMessage());
    QCOMPARE(fixture->serverForm().shownKind(), DatabaseKind::postgresql);
    QVERIFY(form.postgresqlSegment()->isChecked());
    QCOMPARE(form.hostField()->text(), QStringLiteral("db.example"));
    QCOMPARE(form.portField()->text(), QStringLiteral("6543"));
    QCOMPARE(form.databaseField()->text(), QStringLiteral("shop"));
    QCOMPARE(form.userField()->text(), QStringLiteral("ann"));
    QCOMPARE(form.passwordField()->text(), QStringLiteral("pa ss"));
    QCOMPARE(form.tlsModePicker()->currentText(), QStringLiteral("Verify Full"));
    QVERIFY(form.connectButton()->isEnabled());

    // Pasted into the host field, a MySQL URL switches the form over.
    form.hostField()->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("mysql://bob@10.0.0.5/sales"));
    form.hostField()->paste();
    QCOMPARE(fixture->serverForm().shownKind(), DatabaseKind::mysql);
    QCOMPARE(fixture->serverForm().text(DatabaseKind::mysql, ServerForm::Field::host),
             QStringLiteral("10.0.0.5"));
    QCOMPARE(fixture->serverForm().text(DatabaseKind::mysql, ServerForm::Field::port),
             QStringLiteral("3306"));
    QCOMPARE(fixture->serverForm().text(DatabaseKind::mysql, ServerForm::Field::user), QStringLiteral("bob"));
    QCOMPARE(fixture->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::host),
             QStringLiteral("db.example"));

    // A port that is not one is refused with a message.
    form.portField()->selectAll();
    QTest::keyClicks(form.portField(), QStringLiteral("70000"));
    QVERIFY(!form.connectButton()->isEnabled());
    QVERIFY(!form.portMessage()->isHidden());
    QCOMPARE(form.portMessage()->text(), QStringLiteral("The port must be a number from 1 to 65535."));
}

void StartScreenTest::targetPickerIsPostgreSQLsAndFollowsURLs()
{
    ModelFixture fixture;
    ServerConnectionForm form(fixture.model->serverForm(), fixture.model.get());
    fixture->serverForm().setShownKind(DatabaseKind::postgresql);
    QVERIFY(!form.targetPicker()->isHidden());
    QCOMPARE(form.targetPicker()->currentText(), QStringLiteral("Any"));
    QStringList offered;
    for (int i = 0; i < form.targetPicker()->count(); ++i)
        offered.append(form.targetPicker()->itemText(i));
    QCOMPARE(offered, (QStringList{"Primary", "Any", "Prefer standby"}));

    const int primary = form.targetPicker()->findText(QStringLiteral("Primary"));
    form.targetPicker()->setCurrentIndex(primary);
    Q_EMIT form.targetPicker()->activated(primary);
    QCOMPARE(fixture->serverForm().targetSession(), TargetSession::readWrite);
    QCOMPARE(fixture->serverForm().connection(DatabaseKind::postgresql).config.targetSession,
             TargetSession::readWrite);

    QApplication::clipboard()->setText(
        QStringLiteral("postgresql://ann@a:5432,b:5433/shop?target_session_attrs=prefer-standby"));
    form.pasteURLButton()->click();
    QVERIFY2(!fixture->errorMessage(), qPrintable(fixture->errorMessage().value_or(QString())));
    QCOMPARE(form.hostField()->text(), QStringLiteral("a:5432,b:5433"));
    QCOMPARE(form.targetPicker()->currentText(), QStringLiteral("Prefer standby"));
    QVERIFY(form.connectButton()->isEnabled());

    fixture->serverForm().setShownKind(DatabaseKind::mysql);
    QVERIFY(form.targetPicker()->isHidden());
    QCOMPARE(fixture->serverForm().connection(DatabaseKind::mysql).config.targetSession, TargetSession::any);
}

QTEST_MAIN(StartScreenTest)
#include "tst_startscreen.moc"
