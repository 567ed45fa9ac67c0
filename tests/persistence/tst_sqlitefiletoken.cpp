/*
 * Checks tokens that find a SQLite file again after it was renamed or replaced. A token is JSON
 * holding the absolute path, device and inode; resolving it looks for the same file by identity
 * first and falls back to the path. The result is marked stale whenever path and identity no
 * longer agree, which tells the caller to make a new token. When neither leads to a file, or the
 * token does not read, resolving throws the invalid-token error. The last test covers the service
 * that does no file checks.
 */
#include "persistence/connectionprofilestoreerror.h"
#include "persistence/noopfileaccessservice.h"
#include "persistence/sqlitefiletoken.h"
#include "support/readonlyfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;

namespace {

// Aborts the run on failure, because the Qt check macros return without a value and cannot be used
// in a function that returns a string. The file is flushed and closed when the local goes out of
// scope.
QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content = "data")
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the fixture file");
    return path;
}

// Whether `call` fails with exactly `expected`.
template <typename Call>
bool failsWith(Call call, const ConnectionProfileStoreError& expected)
{
    // False means either no exception or a different store error. An exception of another type
    // passes through and fails the test by itself.
    try {
        call();
    } catch (const ConnectionProfileStoreError& error) {
        return error == expected;
    }
    return false;
}

} // namespace

class SQLiteFileTokenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A new folder for each test; the assignment deletes the previous one with its files, so
        // fixed names such as shop.sqlite do not clash.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void unchangedFileResolvesToItsPath()
    {
        const QString path = makeFile(*m_dir, QStringLiteral("shop.sqlite"));
        SQLiteFileToken tokens;
        const QByteArray token = tokens.make(path);
        QCOMPARE(tokens.resolve(token), (FileTokenResolution{path, false}));
        QVERIFY(tokens.startAccess(path));
        tokens.endAccess(path);
    }

    void tokenHoldsTheAbsolutePathAndTheFileIdentity()
    {
        const QString path = makeFile(*m_dir, QStringLiteral("shop.sqlite"));
        // A path relative to the current directory goes in, and the absolute one must be stored,
        // or the token would mean another file after a change of directory.
        const QString relative = QDir::current().relativeFilePath(path);
        const QJsonObject token = QJsonDocument::fromJson(SQLiteFileToken().make(relative)).object();
        QCOMPARE(token.value(QStringLiteral("path")).toString(), path);
        // Device and inode are stored as text because a JSON number read as a double is exact only
        // up to 2^53, while these can be 64-bit values.
        QVERIFY(token.value(QStringLiteral("device")).isString());
        // toULongLong gives 0 for text that is not a number, so this also checks that the inode
        // parses.
        QVERIFY(token.value(QStringLiteral("inode")).toString().toULongLong() > 0);
    }

    void renamedFileResolvesToItsNewPathAsStale()
    {
        const QString path = makeFile(*m_dir, QStringLiteral("shop.sqlite"));
        SQLiteFileToken tokens;
        const QByteArray token = tokens.make(path);
        // A second file in the folder makes sure the renamed one is picked by its identity, not
        // for being the only candidate.
        makeFile(*m_dir, QStringLiteral("another.sqlite"));
        const QString renamed = m_dir->filePath(QStringLiteral("shop 2024.sqlite"));
        QVERIFY(QFile::rename(path, renamed));

        QCOMPARE(tokens.resolve(token), (FileTokenResolution{renamed, true}));
        // Made again from the new path, the token is fresh.
        QCOMPARE(tokens.resolve(tokens.make(renamed)), (FileTokenResolution{renamed, false}));
    }

    // Both files exist at once here: the old path leads to the newcomer, the identity to the
    // original. Identity must win, or a connection would silently switch to a different database.
    void renamedFileWinsOverANewFileAtTheOldPath()
    {
        const QString path = makeFile(*m_dir, QStringLiteral("shop.sqlite"), "original");
        SQLiteFileToken tokens;
        const QByteArray token = tokens.make(path);
        const QString renamed = m_dir->filePath(QStringLiteral("old-shop.sqlite"));
        QVERIFY(QFile::rename(path, renamed));
        makeFile(*m_dir, QStringLiteral("shop.sqlite"), "newcomer");
        QCOMPARE(tokens.resolve(token), (FileTokenResolution{renamed, true}));
    }

    void replacedFileResolvesToThePathAsStale()
    {
        const QString path = makeFile(*m_dir, QStringLiteral("shop.sqlite"), "original");
        SQLiteFileToken tokens;
        const QByteArray token = tokens.make(path);
        // A copy put in its place, as a restore from a backup does: a new file at the same path.
        const QString copy = makeFile(*m_dir, QStringLiteral("copy.tmp"), "restored");
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(copy, path));
        // No file with the old identity is left, so the path decides, and the changed inode makes
        // the result stale.
        QCOMPARE(tokens.resolve(token), (FileTokenResolution{path, true}));
    }

    void fileGoneOrMovedElsewhereIsInvalid()
    {
        const QString path = makeFile(*m_dir, QStringLiteral("shop.sqlite"));
        SQLiteFileToken tokens;
        const QByteArray token = tokens.make(path);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
        // The file keeps its identity but leaves its folder, and nothing takes the old path. The
        // search does not go down into subfolders, so this counts as gone.
        QVERIFY(QFile::rename(path, m_dir->filePath(QStringLiteral("sub/shop.sqlite"))));
        QVERIFY(
            failsWith([&] { tokens.resolve(token); }, ConnectionProfileStoreError::invalidSQLiteFileToken()));
    }

    void tokensThatDoNotReadAreInvalid_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the data starts with a zero byte, where a constructor
        // without it would stop.
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
        QTest::newRow("a list") << QByteArray("[1]");
        QTest::newRow("no path") << QByteArray(R"({"version":1,"device":"1","inode":"2"})");
        QTest::newRow("relative path")
            << QByteArray(R"({"version":1,"path":"a.sqlite","device":"1","inode":"2"})");
        QTest::newRow("inode not a number")
            << QByteArray(R"({"version":1,"path":"/tmp/a.sqlite","device":"1","inode":"x"})");
        // The value is a valid number but of the wrong JSON type; only the text form is accepted.
        QTest::newRow("inode as a JSON number")
            << QByteArray(R"({"version":1,"path":"/tmp/a.sqlite","device":"1","inode":2})");
        QTest::newRow("another version")
            << QByteArray(R"({"version":2,"path":"/tmp/a.sqlite","device":"1","inode":"2"})");
    }

    void tokensThatDoNotReadAreInvalid()
    {
        QFETCH(QByteArray, token);
        QVERIFY(failsWith([&] { SQLiteFileToken().resolve(token); },
                          ConnectionProfileStoreError::invalidSQLiteFileToken()));
    }

    void onlyExistingRegularFilesGetATokenOrAccess_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "missing.sqlite";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("nothing") << "";
    }

    void onlyExistingRegularFilesGetATokenOrAccess()
    {
        QFETCH(QString, name);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
        // An empty name has to become an empty path here, since filePath would turn it into the
        // temporary folder itself and repeat the folder row.
        const QString path = name.isEmpty() ? QString() : m_dir->filePath(name);
        SQLiteFileToken tokens;
        QVERIFY(failsWith([&] { tokens.make(path); },
                          ConnectionProfileStoreError::sqliteFileTokenCreationFailed()));
        QVERIFY(!tokens.startAccess(path));
        // Checking access never creates the file.
        QVERIFY(name != QStringLiteral("missing.sqlite") || !QFileInfo::exists(path));
    }

    void unwritableFileStillGetsAccess()
    {
        const QString path = m_dir->filePath(QStringLiteral("system.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SQLiteFileToken tokens;
        // Made while the file is still writable, so the permission is the only thing that changes
        // before the token is resolved. The file is also empty, which does not stop it from
        // getting a token.
        const QByteArray token = tokens.make(path);
        Testing::UnwritableFile unwritable(path);
        QVERIFY2(unwritable.holds(), "the test could not make the file unwritable");
        // Reading is enough: the driver opens such a file read-only.
        QCOMPARE(tokens.resolve(token), (FileTokenResolution{path, false}));
        QVERIFY(tokens.startAccess(path));
        tokens.endAccess(path);
    }

    // This service gives out an empty token, grants access even to a path that does not exist, and
    // rejects a token handed to it with the same error as the real one, so callers need only one
    // handler.
    void noopAccessHasNothingToResolve()
    {
        NoopFileAccessService noop;
        QVERIFY(noop.make(QStringLiteral("/any")).isEmpty());
        QVERIFY(failsWith([&] { noop.resolve(QByteArray("x")); },
                          ConnectionProfileStoreError::invalidSQLiteFileToken()));
        QVERIFY(noop.startAccess(QStringLiteral("/nowhere")));
        noop.endAccess(QStringLiteral("/nowhere"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(SQLiteFileTokenTest)
#include "tst_sqlitefiletoken.moc"
