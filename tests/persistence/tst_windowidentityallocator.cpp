/*
 * Tests how windows are given their identities, which are upper-case UUID texts. The allocator
 * tracks the identities in use and keeps the last one in the settings store. A claim takes the
 * stored last identity when it is valid and not in use, and otherwise makes a fresh one; either
 * way the result is the last identity afterwards. The cases seed the stored key and run sequences
 * of claim, release and activate on one allocator, then check the active set, the key or the next
 * claim.
 */
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/windowidentityallocator.h"

#include <QTest>

using namespace Tabulon;

Q_DECLARE_METATYPE(Tabulon::UserDefaultsValue)

namespace {

const QString lastKey = QStringLiteral("windowState.lastIdentity");
const QString identityX = QStringLiteral("0A2B4C6D-8E9F-4A1B-8C3D-5E7F9A1B3C5D");
const QString identityZ = QStringLiteral("F0E1D2C3-B4A5-4968-8776-655443322110");

// Joins an allocator to an in-memory store. defaults has to be declared before allocator, because
// members are initialised in that order and the allocator is built from it. The constructor body
// writes the last identity after the allocator exists, so the allocator must read the key when it
// claims, not when it is made.
struct Fixture {
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    WindowIdentityAllocator allocator{defaults};

    explicit Fixture(const std::optional<QString>& lastIdentity = std::nullopt)
    {
        if (lastIdentity)
            defaults->setString(lastKey, *lastIdentity);
    }
    std::optional<QString> lastIdentity() const { return defaults->string(lastKey); }
};

} // namespace

class WindowIdentityAllocatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newIdentitiesAreUpperCaseUuidTexts()
    {
        const QString identity = WindowIdentityAllocator::newIdentity();
        // 36 is 32 hexadecimal digits and 4 hyphens, with no braces. The lower-case and braced
        // forms name the same UUID, but isIdentity() has to reject both.
        QCOMPARE(identity.size(), 36);
        QCOMPARE(identity, identity.toUpper());
        QVERIFY(WindowIdentityAllocator::isIdentity(identity));
        QVERIFY(WindowIdentityAllocator::newIdentity() != identity);
        QVERIFY(!WindowIdentityAllocator::isIdentity(identity.toLower()));
        QVERIFY(!WindowIdentityAllocator::isIdentity(QLatin1Char('{') + identity + QLatin1Char('}')));
    }

    void firstWindowTakesTheLastIdentityAndTheNextANewOne()
    {
        Fixture fixture(identityX);
        const QString first = fixture.allocator.claim();
        QCOMPARE(first, identityX);
        QCOMPARE(fixture.lastIdentity(), identityX);

        // X is the last identity but is in use, so this claim has to make a new one and record it
        // as the last.
        const QString second = fixture.allocator.claim();
        QVERIFY(second != identityX);
        QVERIFY(WindowIdentityAllocator::isIdentity(second));
        QCOMPARE(fixture.lastIdentity(), second);
        QCOMPARE(fixture.allocator.activeIDs(), QSet<QString>({identityX, second}));
    }

    void closingTheLastWindowLetsTheNextTakeItsIdentity()
    {
        Fixture fixture(identityX);
        fixture.allocator.claim();
        const QString identityY = fixture.allocator.claim();

        fixture.allocator.release(identityY);
        QCOMPARE(fixture.lastIdentity(), identityY); // release leaves it alone
        // Y is still the last identity and no longer in use, so it is handed out again.
        QCOMPARE(fixture.allocator.claim(), identityY);
        QCOMPARE(fixture.allocator.activeIDs(), QSet<QString>({identityX, identityY}));
    }

    void closingAnEarlierWindowGivesTheNextAFreshIdentity()
    {
        Fixture fixture(identityX);
        fixture.allocator.claim();
        const QString identityY = fixture.allocator.claim();

        // This frees X, but the last identity is Y, which is still in use. A claim considers the
        // last identity alone, so X is not handed out again.
        fixture.allocator.release(identityX);
        const QString third = fixture.allocator.claim();
        QVERIFY(third != identityX);
        QVERIFY(third != identityY);
        QCOMPARE(fixture.allocator.activeIDs(), QSet<QString>({identityY, third}));
    }

    void aRestoredIdentityReplacesTheClaimedOne()
    {
        Fixture fixture(identityX);
        const QString claimed = fixture.allocator.claim();
        QCOMPARE(claimed, identityX);

        // Swaps the claimed identity for the restored one: Z becomes active and last, and X leaves
        // the active set.
        fixture.allocator.activate(identityZ, claimed);
        QCOMPARE(fixture.allocator.activeIDs(), QSet<QString>({identityZ}));
        QCOMPARE(fixture.lastIdentity(), identityZ);

        // Z, the last identity, is in use: the next new window gets a fresh one.
        const QString next = fixture.allocator.claim();
        QVERIFY(next != identityZ);
        QVERIFY(next != identityX);
    }

    void activatingTheClaimedIdentityKeepsIt()
    {
        Fixture fixture;
        const QString claimed = fixture.allocator.claim();
        // The identity to add and the one to drop are the same here. Dropping it after adding it
        // would leave the active set empty.
        fixture.allocator.activate(claimed, claimed);
        QCOMPARE(fixture.allocator.activeIDs(), QSet<QString>({claimed}));
        QCOMPARE(fixture.lastIdentity(), claimed);
    }

    void anUnusableLastIdentityGivesANewOne_data()
    {
        QTest::addColumn<std::optional<UserDefaultsValue>>("stored");
        QTest::newRow("missing") << std::optional<UserDefaultsValue>();
        QTest::newRow("empty text") << std::optional(UserDefaultsValue(QString()));
        QTest::newRow("not an identity")
            << std::optional(UserDefaultsValue(QStringLiteral("../../preferences")));
        // This row and the next hold X in another form. Neither may be turned back into X, which
        // the test checks by comparing the claimed identity with it.
        QTest::newRow("lower case") << std::optional(UserDefaultsValue(identityX.toLower()));
        QTest::newRow("stored as data") << std::optional(UserDefaultsValue(identityX.toLatin1()));
        QTest::newRow("integer") << std::optional(UserDefaultsValue(qint64(42)));
    }

    void anUnusableLastIdentityGivesANewOne()
    {
        QFETCH(std::optional<UserDefaultsValue>, stored);
        Fixture fixture;
        // setValue() is used because setString() could not store the data and integer rows. For
        // the missing row the key stays absent.
        if (stored)
            fixture.defaults->setValue(lastKey, *stored);

        const QString claimed = fixture.allocator.claim();
        QVERIFY(WindowIdentityAllocator::isIdentity(claimed));
        QVERIFY(claimed != identityX);
        QCOMPARE(fixture.lastIdentity(), claimed);
    }
};

QTEST_GUILESS_MAIN(WindowIdentityAllocatorTest)
#include "tst_windowidentityallocator.moc"
