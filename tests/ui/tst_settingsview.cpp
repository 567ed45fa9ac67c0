/*
 * Checks that the settings view and the stored preferences stay in step in both directions. A
 * fixture chains in-memory defaults, a store over them, the preferences object and the view; the
 * tests drive one end and read the others. Widget edits are expected in the preferences and under
 * their string keys in the defaults, while preference setters are expected to show in the widgets.
 * No event loop is spun between an action and its check, so updates have to arrive synchronously.
 */
#include "persistence/apppreferences.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "ui/settingsview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Tabulon;

namespace {

// Keeps the order of the box, so one comparison with a list checks the number of entries, their
// wording and their order together.
QStringList itemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int index = 0; index < box->count(); ++index)
        texts.append(box->itemText(index));
    return texts;
}

// Members are initialised in the order they are declared and each one takes the one above it, so
// the order must stay. It also means the view is destroyed before the preferences it was built on.
struct Fixture {
    // Kept as a member so that tests can read the raw stored keys and build a second preferences
    // object over the same storage.
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<AppPreferences> preferences =
        std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
    SettingsView view{preferences};
};

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupToolFolderIsKeptAndShown()
    {
        Fixture fixture;
        QLineEdit* field = fixture.view.backupToolFolderField();
        QVERIFY(field->text().isEmpty());
        // The spaces around the path are there to check trimming: "  /opt/pg17/bin " has to be
        // stored as "/opt/pg17/bin".
        field->setText(QStringLiteral("  /opt/pg17/bin "));
        // Setting the text from code does not send editingFinished, which Qt emits on Return or
        // when the field loses focus, so the test sends it by hand.
        Q_EMIT field->editingFinished();
        QCOMPARE(fixture.preferences->backupToolFolder(), QStringLiteral("/opt/pg17/bin"));
        // Kept across a relaunch, through the same store.
        AppPreferences reopened(std::make_shared<UserDefaultsAppPreferencesStore>(fixture.defaults));
        QCOMPARE(reopened.backupToolFolder(), QStringLiteral("/opt/pg17/bin"));
        // A change made elsewhere (the backup sheet) shows here.
        fixture.preferences->setBackupToolFolder(QStringLiteral("/usr/lib/postgresql/16/bin"));
        QCOMPARE(field->text(), QStringLiteral("/usr/lib/postgresql/16/bin"));
    }

    void offersTheAllowedValuesInOrder()
    {
        Fixture fixture;
        QCOMPARE(itemTexts(fixture.view.pageSizePicker()),
                 QStringList({"50 rows", "100 rows", "200 rows", "500 rows", "1000 rows"}));
        QCOMPARE(itemTexts(fixture.view.queryTimeoutPicker()),
                 QStringList({"5 seconds", "10 seconds", "30 seconds", "60 seconds", "120 seconds"}));
        QCOMPARE(fixture.view.autoLimitToggle()->text(),
                 QStringLiteral("Add LIMIT 1000 to SELECT queries by default"));
        QCOMPARE(itemTexts(fixture.view.readTimeoutPicker()),
                 QStringList({"10 seconds", "30 seconds", "60 seconds", "120 seconds", "300 seconds"}));
        QCOMPARE(fixture.view.width(), 460);

        const auto* form = fixture.view.findChild<QFormLayout*>();
        QVERIFY(form);
        // A field without a row label, or whose label is not a QLabel, gives an empty string. The
        // comparison then fails with a readable message instead of dereferencing null.
        const auto labelOf = [form](QWidget* field) {
            const auto* label = qobject_cast<QLabel*>(form->labelForField(field));
            return label ? label->text() : QString();
        };
        QCOMPARE(labelOf(fixture.view.pageSizePicker()), QStringLiteral("Default page size"));
        QCOMPARE(labelOf(fixture.view.queryTimeoutPicker()), QStringLiteral("Query timeout"));
        QCOMPARE(labelOf(fixture.view.readTimeoutPicker()), QStringLiteral("Read timeout"));
        QCOMPARE(labelOf(fixture.view.idleTransactionPicker()), QStringLiteral("Idle transaction warning"));
        QCOMPARE(itemTexts(fixture.view.idleTransactionPicker()),
                 QStringList({"1 min", "2 min", "5 min", "10 min", "15 min", "30 min", "60 min"}));
        // Nothing has been stored in this fixture yet, so this is the default the view starts
        // with.
        QCOMPARE(fixture.view.idleTransactionPicker()->currentText(), QStringLiteral("5 min"));
        // The index counts from zero in the list checked above: 1, 2, 5, 10, so entry 3 is "10
        // min". The number 10 is what gets stored, not the index.
        fixture.view.idleTransactionPicker()->setCurrentIndex(3);
        QCOMPARE(fixture.preferences->idleTransactionMinutes(), 10);
        QCOMPARE(fixture.defaults->integer(QStringLiteral("preferences.idleTransactionMinutes")), 10);
    }

    void showsTheCurrentValues()
    {
        Fixture fixture;
        fixture.defaults->setInteger(QStringLiteral("preferences.pageSize"), 1000);
        fixture.defaults->setInteger(QStringLiteral("preferences.queryTimeoutSeconds"), 5);
        fixture.defaults->setBoolean(QStringLiteral("preferences.autoLimitSelects"), false);
        fixture.defaults->setInteger(QStringLiteral("preferences.readTimeoutSeconds"), 120);
        // The fixture's own preferences and view were built before these values were written. A
        // fresh pair over the same defaults finds them in place at construction, as a newly
        // started application would.
        const auto preferences = std::make_shared<AppPreferences>(
            std::make_shared<UserDefaultsAppPreferencesStore>(fixture.defaults));
        SettingsView view(preferences);
        QCOMPARE(view.pageSizePicker()->currentText(), QStringLiteral("1000 rows"));
        QCOMPARE(view.queryTimeoutPicker()->currentText(), QStringLiteral("5 seconds"));
        QCOMPARE(view.autoLimitToggle()->isChecked(), false);
        QCOMPARE(view.readTimeoutPicker()->currentText(), QStringLiteral("120 seconds"));
    }

    void changesAreWrittenAtOnce()
    {
        Fixture fixture;
        // Attached before the picker moves, so the count below covers the whole effect of one
        // choice: a single signal, with no echo from the view showing the new value.
        QSignalSpy pageSizeSpy(fixture.preferences.get(), &AppPreferences::pageSizeChanged);
        // Entry 0 is "50 rows". The checks follow the value from the widget to the preferences and
        // then to the stored key.
        fixture.view.pageSizePicker()->setCurrentIndex(0);
        QCOMPARE(fixture.preferences->pageSize(), 50);
        QCOMPARE(fixture.defaults->integer(QStringLiteral("preferences.pageSize")), 50);
        QCOMPARE(pageSizeSpy.count(), 1);

        // The last of the five entries, "120 seconds".
        fixture.view.queryTimeoutPicker()->setCurrentIndex(4);
        QCOMPARE(fixture.preferences->queryTimeoutSeconds(), 120);
        QCOMPARE(fixture.defaults->integer(QStringLiteral("preferences.queryTimeoutSeconds")), 120);

        // The toggle starts checked, so one click turns it off.
        fixture.view.autoLimitToggle()->click();
        QCOMPARE(fixture.preferences->autoLimitSelects(), false);
        QCOMPARE(fixture.defaults->boolean(QStringLiteral("preferences.autoLimitSelects")), false);

        fixture.view.readTimeoutPicker()->setCurrentIndex(0);
        QCOMPARE(fixture.preferences->readTimeoutSeconds(), 10);
        QCOMPARE(fixture.defaults->integer(QStringLiteral("preferences.readTimeoutSeconds")), 10);

        // Compact rows are the default; the toggle turns them off and the choice is kept.
        QVERIFY(fixture.view.compactRowsToggle()->isChecked());
        fixture.view.compactRowsToggle()->click();
        QCOMPARE(fixture.preferences->compactRows(), false);
        QCOMPARE(fixture.defaults->boolean(QStringLiteral("preferences.compactRows")), false);
        // The way back: after the click turned it off, setting the preference has to check the box
        // again without a click.
        fixture.preferences->setCompactRows(true);
        QVERIFY(fixture.view.compactRowsToggle()->isChecked());
    }

    void followsChangesMadeElsewhere()
    {
        Fixture fixture;
        QSignalSpy pageSizeSpy(fixture.preferences.get(), &AppPreferences::pageSizeChanged);
        // The single signal expected at the end depends on 500 being a real change from the
        // starting page size.
        fixture.preferences->setPageSize(500);
        fixture.preferences->setQueryTimeoutSeconds(10);
        fixture.preferences->setAutoLimitSelects(false);
        QCOMPARE(fixture.view.pageSizePicker()->currentText(), QStringLiteral("500 rows"));
        QCOMPARE(fixture.view.queryTimeoutPicker()->currentText(), QStringLiteral("10 seconds"));
        QCOMPARE(fixture.view.autoLimitToggle()->isChecked(), false);
        // Showing a change does not set it again.
        QCOMPARE(pageSizeSpy.count(), 1);
    }
};

// Widgets need a QApplication, which this macro creates before it runs the slots. The moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
