/*
 * Tests that the list of windows, with their identities and geometry, is saved as data under one
 * key of the settings store and read back in the same order. Loading is tolerant: a value of the
 * wrong type or shape gives no windows, and a bad entry is left out without losing its neighbours.
 */
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/windowrestorationstore.h"

#include <QTest>

using namespace Tabulon;

Q_DECLARE_METATYPE(Tabulon::UserDefaultsValue)

namespace {

const QString identityA = QStringLiteral("0A2B4C6D-8E9F-4A1B-8C3D-5E7F9A1B3C5D");
const QString identityB = QStringLiteral("F0E1D2C3-B4A5-4968-8776-655443322110");

} // namespace

class WindowRestorationStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsRoundTripInOrder()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        WindowRestorationStore store(defaults);
        // B comes before A, so a store that sorted by identity would fail. The explicit length of
        // 13 keeps the NUL byte inside the geometry, and the second window has empty geometry.
        const QList<RestoredWindow> windows{{identityB, QByteArray("\x01\xd9\xd0\xcb\0geometry", 13)},
                                            {identityA, QByteArray()}};
        store.save(windows);
        QVERIFY(defaults->data(WindowRestorationStore::defaultKey).has_value());
        // A new store on the same defaults has to read the saved value; it cannot answer from
        // anything the first one held.
        QCOMPARE(WindowRestorationStore(defaults).load(), windows);

        store.save({});
        QCOMPARE(store.load(), QList<RestoredWindow>());
    }

    void unreadableValuesGiveNoWindows_data()
    {
        QTest::addColumn<UserDefaultsValue>("stored");
        QTest::newRow("not JSON") << UserDefaultsValue(QByteArray("windows"));
        QTest::newRow("object") << UserDefaultsValue(QByteArray(R"({"windowIdentity":"x"})"));
        // The JSON and the identity are good, but the value is kept as text. It has to be data, so
        // this gives no windows either.
        QTest::newRow("kept as text")
            << UserDefaultsValue(QStringLiteral(R"([{"windowIdentity":"%1"}])").arg(identityA));
    }

    void unreadableValuesGiveNoWindows()
    {
        QFETCH(UserDefaultsValue, stored);
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        defaults->setValue(WindowRestorationStore::defaultKey, stored);
        QCOMPARE(WindowRestorationStore(defaults).load(), QList<RestoredWindow>());
    }

    void badAndRepeatedEntriesAreSkipped()
    {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        // The first entry gives A the bytes 01 02 from AQI=, and the repeated A is dropped, so
        // that geometry stays. The bare text with B's identity is no object and does not count as
        // a use of B. The last entry therefore still adds B, with empty geometry because @@ is not
        // base64.
        const QByteArray json = QStringLiteral(R"([
            {"windowIdentity": "%1", "geometry": "AQI="},
            {"windowIdentity": "%1"},
            {"windowIdentity": "not-an-identity"},
            {"windowIdentity": 12},
            "%2",
            {"windowIdentity": "%2", "geometry": "@@"}
        ])")
                                    .arg(identityA, identityB)
                                    .toUtf8();
        defaults->setData(WindowRestorationStore::defaultKey, json);

        const QList<RestoredWindow> expected{{identityA, QByteArray("\x01\x02")}, {identityB, QByteArray()}};
        QCOMPARE(WindowRestorationStore(defaults).load(), expected);
    }
};

QTEST_GUILESS_MAIN(WindowRestorationStoreTest)
#include "tst_windowrestorationstore.moc"
