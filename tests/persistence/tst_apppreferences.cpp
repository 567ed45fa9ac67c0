/*
 * Exercises AppPreferences over a key-value store: what it loads, how it replaces values that are
 * not offered, what it writes back and when it signals. Most tests seed a RecordingUserDefaults,
 * build the preferences over it with preferencesOver, and then compare the getters, the stored
 * values and the list of written keys. The seed has to go in before the preferences are built,
 * because loading and the first write-back happen while they are built. The relaunch test puts a
 * JSON file in place of the memory store, and the last test calls normalized() on plain values
 * with no store at all.
 */
#include "recordinguserdefaults.h"

#include "persistence/apppreferences.h"
#include "persistence/jsonfileuserdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Tabulon;
using Testing::RecordingUserDefaults;

// QTest::addColumn and QFETCH carry values through Qt's type system, so the variant type is
// declared to it. The macro specialises a Qt template and therefore has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(Tabulon::UserDefaultsValue)

namespace {

// The key names come from the store class, so the tests follow a renamed key instead of pinning
// its spelling.
const QString pageSizeKey = UserDefaultsAppPreferencesStore::pageSizeKey;
const QString timeoutKey = UserDefaultsAppPreferencesStore::queryTimeoutSecondsKey;
const QString autoLimitKey = UserDefaultsAppPreferencesStore::autoLimitSelectsKey;
const QString readTimeoutKey = UserDefaultsAppPreferencesStore::readTimeoutSecondsKey;
const QString compactRowsKey = UserDefaultsAppPreferencesStore::compactRowsKey;
const QString idleTransactionKey = UserDefaultsAppPreferencesStore::idleTransactionMinutesKey;
const QString backupToolFolderKey = UserDefaultsAppPreferencesStore::backupToolFolderKey;

// The order in which one save writes its keys. Tests compare it with writtenKeys as a whole, so a
// new preference, or another write order in the store, has to be entered here too.
const QStringList allKeysInOrder{pageSizeKey,    timeoutKey,         autoLimitKey,       readTimeoutKey,
                                 compactRowsKey, idleTransactionKey, backupToolFolderKey};

// Stacks the preferences on the real store class over the given defaults. The caller keeps its own
// shared pointer, which is how a test looks into the same defaults afterwards.
std::shared_ptr<AppPreferences> preferencesOver(const std::shared_ptr<UserDefaults>& defaults)
{
    return std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class AppPreferencesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows further down rest on these lists: 250 and 75 count as refused sizes, and 45 as a
    // refused time-out, just as long as they are absent here.
    void allowedListsAreFixed()
    {
        QCOMPARE(AppPreferenceValues::allowedPageSizes, QList<qint64>({50, 100, 200, 500, 1000}));
        QCOMPARE(AppPreferenceValues::allowedQueryTimeouts, QList<qint64>({5, 10, 30, 60, 120}));
    }

    void firstLaunchWritesTheDefaults()
    {
        auto defaults = std::make_shared<RecordingUserDefaults>();
        // The store is still empty, so every value compared below is a default that building the
        // preferences put there.
        const auto preferences = preferencesOver(defaults);

        QCOMPARE(preferences->pageSize(), 200);
        QCOMPARE(preferences->queryTimeoutSeconds(), 30);
        QCOMPARE(preferences->autoLimitSelects(), true);
        QCOMPARE(defaults->integer(pageSizeKey), 200);
        QCOMPARE(defaults->integer(timeoutKey), 30);
        QCOMPARE(defaults->boolean(autoLimitKey), true);
        QCOMPARE(defaults->integer(readTimeoutKey), 30);
        // Compact grid rows are the desktop's default.
        QCOMPARE(preferences->compactRows(), true);
        QCOMPARE(defaults->boolean(compactRowsKey), true);
        QCOMPARE(preferences->idleTransactionMinutes(), 5);
        QCOMPARE(defaults->integer(idleTransactionKey), 5);
        // The exact list shows one write for each key, in order. A key left out, or a second pass
        // over the keys, would fail here.
        QCOMPARE(defaults->writtenKeys, allKeysInOrder);
    }

    void idleTransactionMinutesLoadAndNormalise_data()
    {
        QTest::addColumn<UserDefaultsValue>("stored");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("allowed 1") << UserDefaultsValue(qint64(1)) << qint64(1);
        QTest::newRow("allowed 30") << UserDefaultsValue(qint64(30)) << qint64(30);
        QTest::newRow("not offered 7") << UserDefaultsValue(qint64(7)) << qint64(5);
        QTest::newRow("negative") << UserDefaultsValue(qint64(-5)) << qint64(5);
        QTest::newRow("text") << UserDefaultsValue(QStringLiteral("10")) << qint64(5);
    }

    void idleTransactionMinutesLoadAndNormalise()
    {
        QFETCH(UserDefaultsValue, stored);
        QFETCH(qint64, expected);
        auto defaults = std::make_shared<RecordingUserDefaults>();
        // This has to come before the preferences are built, as they read the store at that point.
        defaults->setValue(idleTransactionKey, stored);
        const auto preferences = preferencesOver(defaults);
        QCOMPARE(preferences->idleTransactionMinutes(), expected);
        // The spy starts after the load, so it counts just the set below. The rows load as 1, 30
        // or 5, so setting 15 is a change in each of them.
        QSignalSpy changed(preferences.get(), &AppPreferences::idleTransactionMinutesChanged);
        preferences->setIdleTransactionMinutes(15);
        QCOMPARE(preferences->idleTransactionMinutes(), 15);
        QCOMPARE(defaults->integer(idleTransactionKey), 15);
        QCOMPARE(changed.count(), 1);
        preferences->setIdleTransactionMinutes(4); // not offered: the default
        // A refused value does not leave the current one in place: 15 is replaced by the default
        // 5.
        QCOMPARE(preferences->idleTransactionMinutes(), 5);
    }

    void storedPageSizeLoads_data()
    {
        QTest::addColumn<UserDefaultsValue>("stored");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("allowed 50") << UserDefaultsValue(qint64(50)) << qint64(50);
        QTest::newRow("allowed 1000") << UserDefaultsValue(qint64(1000)) << qint64(1000);
        // 250 lies nearest to 200, which is also the default, so this row alone cannot tell
        // rounding from falling back. The rows for 0 and 75 can: the nearest sizes would be 50 and
        // 50 or 100, yet both expect 200.
        QTest::newRow("not allowed 250") << UserDefaultsValue(qint64(250)) << qint64(200);
        QTest::newRow("zero") << UserDefaultsValue(qint64(0)) << qint64(200);
        QTest::newRow("negative") << UserDefaultsValue(qint64(-1)) << qint64(200);
        QTest::newRow("between allowed 75") << UserDefaultsValue(qint64(75)) << qint64(200);
        // The type counts as well as the value: 500 is an allowed size, but as text or as bytes it
        // is refused and gives 200.
        QTest::newRow("text spelling an allowed size")
            << UserDefaultsValue(QStringLiteral("500")) << qint64(200);
        QTest::newRow("Boolean") << UserDefaultsValue(true) << qint64(200);
        QTest::newRow("data") << UserDefaultsValue(QByteArray("500")) << qint64(200);
    }

    void storedPageSizeLoads()
    {
        QFETCH(UserDefaultsValue, stored);
        QFETCH(qint64, expected);
        auto defaults = std::make_shared<RecordingUserDefaults>();
        defaults->setValue(pageSizeKey, stored);

        const auto preferences = preferencesOver(defaults);
        QCOMPARE(preferences->pageSize(), expected);
        // The load also repairs the store: a stored 250 has been overwritten with 200 by now.
        QCOMPARE(defaults->integer(pageSizeKey), expected);
    }

    void storedQueryTimeoutLoads_data()
    {
        QTest::addColumn<UserDefaultsValue>("stored");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("allowed 5") << UserDefaultsValue(qint64(5)) << qint64(5);
        QTest::newRow("allowed 120") << UserDefaultsValue(qint64(120)) << qint64(120);
        QTest::newRow("not allowed 45") << UserDefaultsValue(qint64(45)) << qint64(30);
        // The nearest allowed time-out to 0 is 5, so the expected 30 shows a fall back to the
        // default, not rounding.
        QTest::newRow("zero") << UserDefaultsValue(qint64(0)) << qint64(30);
        QTest::newRow("negative") << UserDefaultsValue(qint64(-60)) << qint64(30);
        QTest::newRow("text spelling an allowed time-out")
            << UserDefaultsValue(QStringLiteral("60")) << qint64(30);
        QTest::newRow("Boolean") << UserDefaultsValue(false) << qint64(30);
    }

    void storedQueryTimeoutLoads()
    {
        QFETCH(UserDefaultsValue, stored);
        QFETCH(qint64, expected);
        auto defaults = std::make_shared<RecordingUserDefaults>();
        defaults->setValue(timeoutKey, stored);

        const auto preferences = preferencesOver(defaults);
        QCOMPARE(preferences->queryTimeoutSeconds(), expected);
        QCOMPARE(defaults->integer(timeoutKey), expected);
    }

    void storedAutoLimitLoads_data()
    {
        QTest::addColumn<UserDefaultsValue>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("false") << UserDefaultsValue(false) << false;
        QTest::newRow("true") << UserDefaultsValue(true) << true;
        // Just a real Boolean false turns the limit off. An integer 0 or the text "false" counts
        // as a wrong type and gives the default true.
        QTest::newRow("integer 0") << UserDefaultsValue(qint64(0)) << true;
        QTest::newRow("text false") << UserDefaultsValue(QStringLiteral("false")) << true;
    }

    void storedAutoLimitLoads()
    {
        QFETCH(UserDefaultsValue, stored);
        QFETCH(bool, expected);
        auto defaults = std::make_shared<RecordingUserDefaults>();
        defaults->setValue(autoLimitKey, stored);

        const auto preferences = preferencesOver(defaults);
        QCOMPARE(preferences->autoLimitSelects(), expected);
        QCOMPARE(defaults->boolean(autoLimitKey), expected);
    }

    void settingAValueNormalisesAndNotifiesOnChange_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("stored");
        // True when the normalised value differs from the starting one, whatever was passed in: 75
        // becomes 200, which is the value already held, so no signal is expected.
        QTest::addColumn<bool>("notifies");
        // Starting from the defaults 200 and 30.
        QTest::newRow("page size 75") << "pageSize" << qint64(75) << qint64(200) << false;
        QTest::newRow("page size 500") << "pageSize" << qint64(500) << qint64(500) << true;
        QTest::newRow("page size 50") << "pageSize" << qint64(50) << qint64(50) << true;
        QTest::newRow("page size 1001") << "pageSize" << qint64(1001) << qint64(200) << false;
        QTest::newRow("page size -200") << "pageSize" << qint64(-200) << qint64(200) << false;
        QTest::newRow("time-out 45") << "queryTimeoutSeconds" << qint64(45) << qint64(30) << false;
        QTest::newRow("time-out 120") << "queryTimeoutSeconds" << qint64(120) << qint64(120) << true;
        QTest::newRow("time-out 0") << "queryTimeoutSeconds" << qint64(0) << qint64(30) << false;
    }

    void settingAValueNormalisesAndNotifiesOnChange()
    {
        QFETCH(QString, preference);
        QFETCH(qint64, value);
        QFETCH(qint64, stored);
        QFETCH(bool, notifies);
        auto defaults = std::make_shared<RecordingUserDefaults>();
        const auto preferences = preferencesOver(defaults);
        // One body serves both preferences: this flag picks the setter, getter, key and spy, and
        // makes the other spy the one that must stay silent.
        const bool isPageSize = preference == QLatin1String("pageSize");
        const QString key = isPageSize ? pageSizeKey : timeoutKey;
        QSignalSpy pageSizeSpy(preferences.get(), &AppPreferences::pageSizeChanged);
        QSignalSpy timeoutSpy(preferences.get(), &AppPreferences::queryTimeoutSecondsChanged);
        QSignalSpy autoLimitSpy(preferences.get(), &AppPreferences::autoLimitSelectsChanged);
        // Observers that read the store back must already find the new value there.
        std::optional<qint64> storedWhenNotified;
        // Both objects live in one thread, so the lambda runs inside the emit and catches the
        // store as it is at that moment. A signal sent before the write would record 200 where 500
        // is expected.
        connect(preferences.get(),
                isPageSize ? &AppPreferences::pageSizeChanged : &AppPreferences::queryTimeoutSecondsChanged,
                this, [&] { storedWhenNotified = defaults->integer(key); });
        // Drops the seven writes made while the preferences were built, so the final comparison
        // sees those of the set alone.
        defaults->writtenKeys.clear();

        if (isPageSize)
            preferences->setPageSize(value);
        else
            preferences->setQueryTimeoutSeconds(value);

        QCOMPARE(isPageSize ? preferences->pageSize() : preferences->queryTimeoutSeconds(), stored);
        QCOMPARE(defaults->integer(key), stored);
        QCOMPARE((isPageSize ? pageSizeSpy : timeoutSpy).count(), notifies ? 1 : 0);
        QCOMPARE((isPageSize ? timeoutSpy : pageSizeSpy).count(), 0);
        QCOMPARE(autoLimitSpy.count(), 0);
        // Without a signal the optional stays empty, and comparing it with the stored value would
        // fail.
        if (notifies)
            QCOMPARE(storedWhenNotified, stored);
        // Every set rewrites all the keys, changed or not.
        QCOMPARE(defaults->writtenKeys, allKeysInOrder);
    }

    void settingTheSameValueRewritesWithoutNotifying_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::newRow("page size") << "pageSize";
        QTest::newRow("time-out") << "queryTimeoutSeconds";
        QTest::newRow("auto limit") << "autoLimitSelects";
        QTest::newRow("read time-out") << "readTimeoutSeconds";
    }

    void settingTheSameValueRewritesWithoutNotifying()
    {
        QFETCH(QString, preference);
        auto defaults = std::make_shared<RecordingUserDefaults>();
        // Values other than the defaults, so that a set which fell back to the defaults would show
        // in the last comparison.
        defaults->setInteger(pageSizeKey, 500);
        defaults->setInteger(timeoutKey, 60);
        defaults->setBoolean(autoLimitKey, false);
        const auto preferences = preferencesOver(defaults);
        QSignalSpy pageSizeSpy(preferences.get(), &AppPreferences::pageSizeChanged);
        QSignalSpy timeoutSpy(preferences.get(), &AppPreferences::queryTimeoutSecondsChanged);
        QSignalSpy autoLimitSpy(preferences.get(), &AppPreferences::autoLimitSelectsChanged);
        QSignalSpy readTimeoutSpy(preferences.get(), &AppPreferences::readTimeoutSecondsChanged);
        defaults->writtenKeys.clear();

        // setProperty returns false for a name that is not a declared property, so a misspelt row
        // fails here instead of passing without having set anything.
        QVERIFY(preferences->setProperty(preference.toLatin1().constData(),
                                         preferences->property(preference.toLatin1().constData())));

        QCOMPARE(defaults->writtenKeys, allKeysInOrder);
        // Counts cannot be negative, so a sum of 0 means that none of the four signals was sent.
        QCOMPARE(pageSizeSpy.count() + timeoutSpy.count() + autoLimitSpy.count() + readTimeoutSpy.count(), 0);
        // The values stand in the order page size, query time-out, auto limit, read time-out. The
        // last was not seeded and so holds its default of 30.
        QCOMPARE(preferences->values(), (AppPreferenceValues{500, 60, false, 30}));
    }

    void togglingAutoLimitNotifiesOnce()
    {
        auto defaults = std::make_shared<RecordingUserDefaults>();
        const auto preferences = preferencesOver(defaults);
        QSignalSpy spy(preferences.get(), &AppPreferences::autoLimitSelectsChanged);
        std::optional<bool> storedWhenNotified;
        connect(preferences.get(), &AppPreferences::autoLimitSelectsChanged, this,
                [&] { storedWhenNotified = defaults->boolean(autoLimitKey); });

        preferences->setAutoLimitSelects(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(storedWhenNotified, false);
        QCOMPARE(preferences->autoLimitSelects(), false);
        // A set rewrites the other keys too, and they must keep their values.
        QCOMPARE(defaults->integer(pageSizeKey), 200);
        QCOMPARE(defaults->integer(timeoutKey), 30);
    }

    void preferencesSurviveARelaunch()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            // The inner block ends the first preferences and their store before the file is opened
            // again, so the second pair can know the values from the file alone.
            const auto preferences = preferencesOver(std::make_shared<JsonFileUserDefaults>(path));
            preferences->setPageSize(1000);
            preferences->setQueryTimeoutSeconds(5);
            preferences->setAutoLimitSelects(false);
            preferences->setReadTimeoutSeconds(300);
        }
        const auto reopened = preferencesOver(std::make_shared<JsonFileUserDefaults>(path));
        QCOMPARE(reopened->values(), (AppPreferenceValues{1000, 5, false, 300}));
    }

    void normalisationNeverSnaps_data()
    {
        QTest::addColumn<AppPreferenceValues>("values");
        QTest::addColumn<AppPreferenceValues>("expected");
        QTest::newRow("valid") << AppPreferenceValues{100, 10, false, 60}
                               << AppPreferenceValues{100, 10, false, 60};
        // 99 and 11 sit next to the allowed 100 and 10 but give 200 and 30. The last 5 is an
        // allowed query time-out yet no read time-out, so it becomes 30: the two have separate
        // lists.
        QTest::newRow("near the lists")
            << AppPreferenceValues{99, 11, true, 5} << AppPreferenceValues{200, 30, true, 30};
        // The ends of the integer range, where working out a distance to the nearest allowed value
        // could overflow. The Boolean false passes through unchanged.
        QTest::newRow("extremes") << AppPreferenceValues{std::numeric_limits<qint64>::min(),
                                                         std::numeric_limits<qint64>::max(), false,
                                                         std::numeric_limits<qint64>::max()}
                                  << AppPreferenceValues{200, 30, false, 30};
    }

    void normalisationNeverSnaps()
    {
        QFETCH(AppPreferenceValues, values);
        QFETCH(AppPreferenceValues, expected);
        QCOMPARE(values.normalized(), expected);
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(AppPreferencesTest)
#include "tst_apppreferences.moc"
