/*
 * Tests the state kept for one window: two panel widths and the texts for its connection, schema
 * and table. A state object loads its record when it is made and writes the whole record back when
 * a setter is called; the store keeps it as JSON data under a key ending in the window's ID. The
 * cases run on a defaults object that records the keys written and removed, so they can count
 * writes as well as read results. Widths are limited when stored, and a record that cannot be
 * decoded is replaced by defaults.
 */
#include "recordinguserdefaults.h"

#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace Tabulon;
using Testing::RecordingUserDefaults;

Q_DECLARE_METATYPE(Tabulon::UserDefaultsValue)
Q_DECLARE_METATYPE(Tabulon::WindowWorkspaceState)

namespace {

const QString windowID = QStringLiteral("6F1C3A52-0D9B-4E4A-9E51-2C0A6B7F1D33");
// Built from windowID, which has to be defined first: these constants are initialised in the order
// in which they appear.
const QString recordKey = QStringLiteral("windowState.") + windowID;

// Wires a store to the recording defaults. defaults must stay declared before store, whose
// initialiser uses it. A new Fixture starts with no record.
struct Fixture {
    std::shared_ptr<RecordingUserDefaults> defaults = std::make_shared<RecordingUserDefaults>();
    std::shared_ptr<UserDefaultsWindowStateStore> store =
        std::make_shared<UserDefaultsWindowStateStore>(defaults);

    // Making a state already writes to the store, so a test that counts writes has to take its
    // starting number after this call.
    std::unique_ptr<WindowState> makeState() const { return std::make_unique<WindowState>(windowID, store); }
    // The stored record as its JSON object; empty when there is none.
    QJsonObject storedObject() const
    {
        // A missing record, a value of another type and bytes that do not parse all end up as an
        // empty object, so a check for expected members fails in the comparison itself.
        return QJsonDocument::fromJson(defaults->data(recordKey).value_or(QByteArray())).object();
    }
    int writesOfRecord() const { return int(defaults->writtenKeys.count(recordKey)); }
};

} // namespace

class WindowStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutARecordTheWindowStartsWithDefaults()
    {
        Fixture fixture;
        const auto state = fixture.makeState();
        QCOMPARE(state->windowID(), windowID);
        QCOMPARE(state->record(), WindowWorkspaceState());
        QCOMPARE(state->sidebarWidth(), 300.0);
        QCOMPARE(state->inspectorWidth(), 320.0);
        QCOMPARE(state->connectionKey(), std::nullopt);
        // Construction writes the record back as data, once per text field.
        QCOMPARE(fixture.writesOfRecord(), 3);
        // The three texts have no value and therefore no member, while the widths are written even
        // at their defaults.
        QCOMPARE(fixture.storedObject(), QJsonObject({{QStringLiteral("sidebarWidth"), 300},
                                                      {QStringLiteral("inspectorWidth"), 320}}));
    }

    void storedWidthsAreClampedAndWrittenBack_data()
    {
        QTest::addColumn<double>("storedSidebar");
        QTest::addColumn<double>("storedInspector");
        QTest::addColumn<double>("sidebar");
        QTest::addColumn<double>("inspector");
        // The sidebar is limited to 260 to 380 and the inspector to 260 to 480. Here 100 becomes
        // 260 and 900 becomes 480; in the next row 500 becomes 380 and 100 becomes 260.
        QTest::newRow("too narrow and too wide") << 100.0 << 900.0 << 260.0 << 480.0;
        QTest::newRow("too wide and too narrow") << 500.0 << 100.0 << 380.0 << 260.0;
        QTest::newRow("at the limits") << 260.0 << 480.0 << 260.0 << 480.0;
        // Values inside the limits keep their fractions: clamping must not round.
        QTest::newRow("fractional inside") << 300.5 << 400.25 << 300.5 << 400.25;
        QTest::newRow("negative") << -10.0 << -10.0 << 260.0 << 260.0;
    }

    void storedWidthsAreClampedAndWrittenBack()
    {
        QFETCH(double, storedSidebar);
        QFETCH(double, storedInspector);
        QFETCH(double, sidebar);
        QFETCH(double, inspector);
        Fixture fixture;
        const QJsonObject stored{{QStringLiteral("sidebarWidth"), storedSidebar},
                                 {QStringLiteral("inspectorWidth"), storedInspector},
                                 {QStringLiteral("connectionKey"), QStringLiteral("sqlite:/tmp/a.sqlite")},
                                 {QStringLiteral("schemaName"), QStringLiteral("main")},
                                 {QStringLiteral("tableName"), QStringLiteral("orders")}};
        fixture.defaults->setData(recordKey, QJsonDocument(stored).toJson());

        const auto state = fixture.makeState();
        QCOMPARE(state->sidebarWidth(), sidebar);
        QCOMPARE(state->inspectorWidth(), inspector);
        QCOMPARE(state->connectionKey(), QStringLiteral("sqlite:/tmp/a.sqlite"));
        QCOMPARE(state->schemaName(), QStringLiteral("main"));
        QCOMPARE(state->tableName(), QStringLiteral("orders"));
        // Nothing but the widths may differ from what was stored. Comparing the whole object also
        // shows that the writes during construction lose none of the texts.
        QJsonObject expected = stored;
        expected[QStringLiteral("sidebarWidth")] = sidebar;
        expected[QStringLiteral("inspectorWidth")] = inspector;
        QCOMPARE(fixture.storedObject(), expected);
    }

    void undecodableRecordsGiveFullDefaults_data()
    {
        QTest::addColumn<UserDefaultsValue>("stored");
        const auto data = [](const char* json) { return UserDefaultsValue(QByteArray(json)); };
        // One bad member voids the whole record. The sidebar width of 330 is fine here, yet the
        // result must be the default 300 with no texts, not a mixture of stored values and
        // defaults.
        QTest::newRow("no inspector width") << data(
            R"({"sidebarWidth":330,"connectionKey":"sqlite:/a","schemaName":"main","tableName":"t"})");
        QTest::newRow("no sidebar width") << data(R"({"inspectorWidth":400,"tableName":"t"})");
        QTest::newRow("width as text") << data(R"({"sidebarWidth":"330","inspectorWidth":400})");
        QTest::newRow("width null") << data(R"({"sidebarWidth":null,"inspectorWidth":400})");
        QTest::newRow("connection key as number")
            << data(R"({"sidebarWidth":330,"inspectorWidth":400,"connectionKey":7})");
        QTest::newRow("table name as list")
            << data(R"({"sidebarWidth":330,"inspectorWidth":400,"tableName":["t"]})");
        QTest::newRow("array") << data(R"([330,400])");
        QTest::newRow("truncated") << data("{\"sidebarWidth\":330,\"inspectorWi");
        QTest::newRow("empty") << data("");
        // The JSON itself would decode, but it is held as text, so reading the key as data finds
        // nothing.
        QTest::newRow("kept as text, not data")
            << UserDefaultsValue(QStringLiteral(R"({"sidebarWidth":330,"inspectorWidth":400})"));
        QTest::newRow("kept as integer") << UserDefaultsValue(qint64(330));
    }

    void undecodableRecordsGiveFullDefaults()
    {
        QFETCH(UserDefaultsValue, stored);
        Fixture fixture;
        fixture.defaults->setValue(recordKey, stored);

        // The load has to be checked before a state is made, because making one overwrites the bad
        // record.
        QCOMPARE(fixture.store->load(windowID), WindowWorkspaceState());
        const auto state = fixture.makeState();
        QCOMPARE(state->record(), WindowWorkspaceState());
        // The bad record is replaced by a good one.
        QCOMPARE(WindowWorkspaceState::fromJson(fixture.defaults->data(recordKey).value_or(QByteArray())),
                 WindowWorkspaceState());
    }

    void nullTextsReadAsAbsent()
    {
        // A null text counts as absent and the unknown member extra is ignored, whereas a null
        // width makes the record undecodable.
        const std::optional<WindowWorkspaceState> decoded = WindowWorkspaceState::fromJson(
            R"({"sidebarWidth":330,"inspectorWidth":400,"connectionKey":null,"schemaName":"s","extra":1})");
        QVERIFY(decoded);
        QCOMPARE(decoded->sidebarWidth, 330.0);
        QCOMPARE(decoded->connectionKey, std::nullopt);
        QCOMPARE(decoded->schemaName, QStringLiteral("s"));
    }

    void recordsRoundTripThroughJson_data()
    {
        QTest::addColumn<WindowWorkspaceState>("state");
        QTest::newRow("defaults") << WindowWorkspaceState();
        // The widths lie inside the limits, 270.5 within 260 to 380 and 479.75 within 260 to 480,
        // so clamping cannot alter them. The texts include spaces, a non-ASCII letter and quotes,
        // which have to survive JSON escaping, and the last member is a nested map.
        QTest::newRow("full") << WindowWorkspaceState{
            270.5,
            479.75,
            QStringLiteral("sqlite:/home/a b/ü.sqlite"),
            QStringLiteral("main"),
            QStringLiteral("\"quoted\" table"),
            {{QStringLiteral("sqlite:/a.sqlite|main.t"),
              {{QStringLiteral("id"), 80}, {QStringLiteral("name"), 240}}}}};
        // An optional that holds an empty text differs from an empty optional. These three have to
        // be written and come back as empty texts, not as absent ones.
        QTest::newRow("empty texts") << WindowWorkspaceState{300, 320, QString(), QString(), QString(), {}};
    }

    void recordsRoundTripThroughJson()
    {
        QFETCH(WindowWorkspaceState, state);
        const std::optional<QByteArray> json = state.toJson();
        QVERIFY(json);
        QCOMPARE(WindowWorkspaceState::fromJson(*json), state);
        // Absent texts are left out rather than written as null.
        const QJsonObject object = QJsonDocument::fromJson(*json).object();
        QCOMPARE(object.contains(QStringLiteral("connectionKey")), state.connectionKey.has_value());
    }

    void settersWriteEveryTimeAndNotifyOnlyOnChange_data()
    {
        using Setter = std::function<void(WindowState&)>;
        // The columns hold the setter to call, the signal in the text form that QSignalSpy takes,
        // and the JSON member with its expected value. The new values differ from the defaults, so
        // the first call is a real change, and the widths lie inside the limits, so they are
        // stored as given.
        QTest::addColumn<Setter>("set");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QString>("jsonKey");
        QTest::addColumn<QJsonValue>("jsonValue");
        QTest::newRow("sidebar width")
            << Setter([](WindowState& s) { s.setSidebarWidth(350); })
            << QByteArray(SIGNAL(sidebarWidthChanged())) << "sidebarWidth" << QJsonValue(350);
        QTest::newRow("inspector width")
            << Setter([](WindowState& s) { s.setInspectorWidth(290); })
            << QByteArray(SIGNAL(inspectorWidthChanged())) << "inspectorWidth" << QJsonValue(290);
        QTest::newRow("connection key")
            << Setter([](WindowState& s) { s.setConnectionKey(QStringLiteral("sqlite:/x")); })
            << QByteArray(SIGNAL(connectionKeyChanged())) << "connectionKey" << QJsonValue("sqlite:/x");
        QTest::newRow("schema name") << Setter([](WindowState& s) {
            s.setSchemaName(QStringLiteral("public"));
        }) << QByteArray(SIGNAL(schemaNameChanged()))
                                     << "schemaName" << QJsonValue("public");
        QTest::newRow("table name") << Setter([](WindowState& s) { s.setTableName(QStringLiteral("users")); })
                                    << QByteArray(SIGNAL(tableNameChanged())) << "tableName"
                                    << QJsonValue("users");
    }

    void settersWriteEveryTimeAndNotifyOnlyOnChange()
    {
        using Setter = std::function<void(WindowState&)>;
        QFETCH(Setter, set);
        QFETCH(QByteArray, signal);
        QFETCH(QString, jsonKey);
        QFETCH(QJsonValue, jsonValue);
        Fixture fixture;
        const auto state = fixture.makeState();
        QSignalSpy spy(state.get(), signal.constData());
        QVERIFY(spy.isValid());
        // Construction has already written the record, so the checks below count from this number.
        const int writesBefore = fixture.writesOfRecord();

        set(*state);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(fixture.storedObject().value(jsonKey), jsonValue);
        QCOMPARE(fixture.writesOfRecord(), writesBefore + 1);

        set(*state);
        // Setting the same value again gives no second signal but still writes the record, so the
        // writes are now two above the starting number.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(fixture.writesOfRecord(), writesBefore + 2);
    }

    void observersFindTheNewRecordStored()
    {
        Fixture fixture;
        const auto state = fixture.makeState();
        // Stays empty if the signal does not arrive, and becomes an empty text if it arrives
        // before the record is stored, as the member is then missing. The comparison catches both.
        std::optional<QString> storedWhenNotified;
        // Sender and receiver live in the same thread, so the lambda runs inside setTableName()
        // and no event loop is needed.
        connect(state.get(), &WindowState::tableNameChanged, this, [&] {
            storedWhenNotified = fixture.storedObject().value(QStringLiteral("tableName")).toString();
        });
        state->setTableName(QStringLiteral("orders"));
        QCOMPARE(storedWhenNotified, QStringLiteral("orders"));
    }

    void settersKeepWidthsAsGivenWhileTheStoreClamps()
    {
        Fixture fixture;
        const auto state = fixture.makeState();
        // 500 is above the sidebar's limit of 380. The state keeps 500 in memory while the record
        // gets 380, so a state loaded later starts with a different width.
        state->setSidebarWidth(500);
        QCOMPARE(state->sidebarWidth(), 500.0);
        QCOMPARE(fixture.storedObject().value(QStringLiteral("sidebarWidth")), QJsonValue(380));
        QCOMPARE(fixture.store->load(windowID).sidebarWidth, 380.0);
    }

    void aWidthJsonCannotCarryRemovesTheRecord()
    {
        Fixture fixture;
        const auto state = fixture.makeState();
        state->setTableName(QStringLiteral("orders"));
        // JSON has no number for NaN. The old record has to be removed, not left in place, so that
        // a later load gives defaults instead of outdated values.
        state->setInspectorWidth(std::numeric_limits<double>::quiet_NaN());
        QVERIFY(!fixture.defaults->contains(recordKey));
        QCOMPARE(fixture.defaults->removedKeys, QStringList{recordKey});
        QCOMPARE(fixture.store->load(windowID), WindowWorkspaceState());

        // The next good value writes a record again.
        state->setInspectorWidth(300);
        // The state still had the table name in memory, and a write carries the whole record, so
        // the name returns together with the new width.
        QCOMPARE(fixture.store->load(windowID).tableName, QStringLiteral("orders"));
    }

    void reportedWidthsFollowTheLayoutRule_data()
    {
        // A report below the minimum is ignored: 200 leaves the sidebar at 300, with no signal and
        // no write. One above the maximum is cut, so 500 becomes 380. One equal to the current
        // width is written without a signal, as with the setters.
        QTest::addColumn<bool>("isSidebar");
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("notifies");
        QTest::addColumn<bool>("writes");
        // Starting from the defaults 300 and 320.
        QTest::newRow("sidebar dragged to 200") << true << 200.0 << 300.0 << false << false;
        // 259.5 would pass if it were rounded to 260 before the comparison.
        QTest::newRow("sidebar just below the minimum") << true << 259.5 << 300.0 << false << false;
        // Comparisons with NaN are false, so a bare test for less than 260 would let it through.
        // It has to be ignored like a width that is too small.
        QTest::newRow("sidebar not a number") << true << std::nan("") << 300.0 << false << false;
        QTest::newRow("sidebar at the minimum") << true << 260.0 << 260.0 << true << true;
        QTest::newRow("sidebar dragged to 500") << true << 500.0 << 380.0 << true << true;
        QTest::newRow("sidebar unchanged") << true << 300.0 << 300.0 << false << true;
        QTest::newRow("inspector dragged to 250") << false << 250.0 << 320.0 << false << false;
        QTest::newRow("inspector dragged to 600") << false << 600.0 << 480.0 << true << true;
        QTest::newRow("inspector dragged to 400") << false << 400.0 << 400.0 << true << true;
        QTest::newRow("inspector unchanged") << false << 320.0 << 320.0 << false << true;
    }

    void reportedWidthsFollowTheLayoutRule()
    {
        QFETCH(bool, isSidebar);
        QFETCH(double, reported);
        QFETCH(double, expected);
        QFETCH(bool, notifies);
        QFETCH(bool, writes);
        Fixture fixture;
        const auto state = fixture.makeState();
        // Both signals have the same pointer type, which lets the conditional choose between them.
        QSignalSpy spy(state.get(),
                       isSidebar ? &WindowState::sidebarWidthChanged : &WindowState::inspectorWidthChanged);
        const int writesBefore = fixture.writesOfRecord();

        if (isSidebar)
            state->reportSidebarWidth(reported);
        else
            state->reportInspectorWidth(reported);

        QCOMPARE(isSidebar ? state->sidebarWidth() : state->inspectorWidth(), expected);
        QCOMPARE(spy.count(), notifies ? 1 : 0);
        QCOMPARE(fixture.writesOfRecord(), writesBefore + (writes ? 1 : 0));
        // After a report, memory and store must agree. That differs from a setter given 500, where
        // the stored value alone is cut.
        const WindowWorkspaceState stored = fixture.store->load(windowID);
        QCOMPARE(isSidebar ? stored.sidebarWidth : stored.inspectorWidth, expected);
    }
};

QTEST_GUILESS_MAIN(WindowStateTest)
#include "tst_windowstate.moc"
