/*
 * Checks how saved connections are written to and read from a JSON file, mostly through
 * ConnectionProfileStore objects over temporary folders. Tests either save profiles and look at
 * both the loaded list and the raw JSON, or place bytes at store.filePath() themselves and see how
 * load() answers. A recurring path is a load that throws followed by a save, which has to move the
 * unreadable file aside, name it in its report and then write the new list. The remaining tests
 * cover the default location, the in-memory store, the profile type itself, sorting by name and
 * the texts of the store's errors.
 */
#include "persistence/connectionprofilefile.h"
#include "persistence/connectionprofilefileerror.h"
#include "persistence/connectionprofilestore.h"
#include "persistence/connectionprofilestoreerror.h"
#include "persistence/inmemoryconnectionprofilestore.h"

#include "support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Tabulon;

namespace {

// A failing QVERIFY or QCOMPARE returns from this helper alone: the failure is recorded, but the
// calling test goes on. The file is closed, and so flushed, when the helper returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison with
// content expected to be empty would not notice a missing file.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

ConnectionProfile sqliteProfile(const QString& name, const QString& path)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = name;
    profile.filePath = path;
    // The length is passed because the bytes start with a zero, where a C string would end. The
    // bytes are not valid UTF-8 either, so the token survives a round trip only if the file holds
    // it in encoded form.
    profile.sqliteFileToken = QByteArray("\x00\xff token \xe2\x82\xac", 13);
    return profile;
}

ConnectionProfile serverProfile(const QString& name, DatabaseKind kind)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = name;
    profile.kind = kind;
    profile.host = QStringLiteral("db.example.org");
    // Any kind other than MySQL gets 5432 here. File path and token stay absent.
    profile.port = kind == DatabaseKind::mysql ? 3306 : 5432;
    profile.database = QStringLiteral("shop");
    profile.user = QStringLiteral("r\u00e9my");
    return profile;
}

// Keeps the order of the list, so comparing the result checks the order as well as the names.
QStringList names(const QList<ConnectionProfile>& profiles)
{
    QStringList result;
    for (const ConnectionProfile& profile : profiles)
        result << profile.name;
    return result;
}

// A file as the store writes it, with one profile of each sort. The tests for damaged files also
// cut pieces out of it, so changing its start or length changes what those pieces contain.
const QByteArray validFile = R"([
    {
        "filePath": "/data/shop.sqlite",
        "id": "0F2B4A6C-8E10-4A3B-9C5D-7E9F1A2B3C4D",
        "kind": "SQLite",
        "name": "Shop",
        "sqliteBookmark": "dG9rZW4="
    },
    {
        "database": "app",
        "host": "127.0.0.1",
        "id": "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D",
        "kind": "PostgreSQL",
        "name": "Prod",
        "port": 5432,
        "user": "admin"
    }
]
)";

} // namespace

// Each test makes its own temporary folder where it needs files, so the tests share no files and
// can run in any order.
class ConnectionProfileStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. Test mode points Qt's standard locations at separate test
    // folders, so a store made with the default path does not lead to the user's own connections.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void everyFieldRoundTripsInOrder()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        // Accents, a character outside the 16-bit range, a slash and quotes: text that has to be
        // escaped or encoded correctly to come back the same.
        ConnectionProfile unicode = sqliteProfile(QStringLiteral("Caf\u00e9 \U0001F600 / \"quoted\""),
                                                  QStringLiteral("/data/a b/\u00e9t\u00e9.sqlite"));
        ConnectionProfile bare = ConnectionProfile::newProfile();
        bare.name = QStringLiteral("bare");
        // The names are deliberately out of order, so a store that sorted its list on the way in
        // or out would fail.
        const QList<ConnectionProfile> profiles{
            serverProfile(QStringLiteral("z"), DatabaseKind::mysql), unicode,
            serverProfile(QStringLiteral("a"), DatabaseKind::postgresql), bare};
        // An empty report means that no file was kept aside.
        QCOMPARE(store.save(profiles), ConnectionProfileSaveReport());
        QCOMPARE(store.load(), profiles);
        // A second store over the same file reads the same list, as the next window would.
        QCOMPARE(ConnectionProfileStore::inFolder(dir.path()).load(), profiles);
    }

    void writtenFileIsIndentedWithSortedKeys()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        // Server fields and file fields together, so that one entry contains all nine keys looked
        // for below.
        ConnectionProfile full = serverProfile(QStringLiteral("Prod"), DatabaseKind::mysql);
        full.filePath = QStringLiteral("/x.sqlite");
        full.sqliteFileToken = QByteArray("token");
        ConnectionProfile bare = ConnectionProfile::newProfile();
        bare.name = QStringLiteral("bare");
        store.save({full, bare});

        const QByteArray text = readBytes(store.filePath());
        const QList<QByteArray> lines = text.split('\n');
        // One member per line, indented.
        QVERIFY(lines.size() > 15);
        QVERIFY(lines.at(1).startsWith("    {"));
        QVERIFY(lines.at(2).startsWith("        \"database\": "));

        const QStringList keyOrder{"database", "filePath", "host",           "id",  "kind",
                                   "name",     "port",     "sqliteBookmark", "user"};
        // Starting at -1 lets the first key pass at any position. A key that is missing gives -1
        // from indexOf, which is not greater than the previous position, so it fails as well.
        qsizetype previous = -1;
        for (const QString& key : keyOrder) {
            // The quotes and colon keep a value from being taken for a key. The first match lies
            // in the first profile, which has all the keys, so the second one does not disturb the
            // order.
            const qsizetype at = text.indexOf(QByteArray("\"") + key.toUtf8() + "\":");
            QVERIFY2(at > previous, qPrintable(key));
            previous = at;
        }

        // Parsed with Qt directly and not with the store, so a mistake made alike in writing and
        // reading cannot hide.
        const QJsonArray array = QJsonDocument::fromJson(text).array();
        const QJsonObject first = array.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("id")).toString(),
                 full.id.toString(QUuid::WithoutBraces).toUpper());
        // 32 hexadecimal digits and 4 hyphens; braces would make it 38.
        QVERIFY(first.value(QStringLiteral("id")).toString().size() == 36);
        QCOMPARE(first.value(QStringLiteral("kind")).toString(), QStringLiteral("MySQL"));
        QCOMPARE(first.value(QStringLiteral("sqliteBookmark")).toString(), QStringLiteral("dG9rZW4="));
        // Looks at the text itself to see a whole number, since after parsing 3306 and 3306.0 are
        // equal. The comma is missing only if the port is the last member.
        QVERIFY(text.contains("\"port\": 3306\n") || text.contains("\"port\": 3306,"));
        // Absent values are left out, not written as null.
        QCOMPARE(array.at(1).toObject().keys(), (QStringList{"id", "kind", "name"}));
    }

    void missingAndNullOptionalValuesLoadAbsent()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        writeBytes(store.filePath(), R"([
            {"id": "0f2b4a6c-8e10-4a3b-9c5d-7e9f1a2b3c4d", "name": "", "kind": "MySQL",
             "host": null, "port": null, "comment": "keys nobody knows are ignored"}
        ])");
        const QList<ConnectionProfile> profiles = store.load();
        QCOMPARE(profiles.size(), 1);
        const ConnectionProfile& profile = profiles.first();
        // The file has the id in small letters and here it is in capitals: ids are compared by
        // value, not by spelling.
        QCOMPARE(profile.id, QUuid::fromString(QStringLiteral("0F2B4A6C-8E10-4A3B-9C5D-7E9F1A2B3C4D")));
        QCOMPARE(profile.kind, DatabaseKind::mysql);
        QVERIFY(profile.name.isEmpty());
        // A member that is null, such as the host, and one that is missing, such as the user, both
        // load as absent.
        QVERIFY(!profile.filePath && !profile.sqliteFileToken && !profile.host && !profile.port &&
                !profile.database && !profile.user);
        // Written before the target could be chosen: libpq's default.
        QCOMPARE(profile.targetSession, TargetSession::any);
        // Written before the SQL modes: the kind's own mode, and not production.
        QCOMPARE(profile.sqlMode, std::optional<SqlMode>());
        QVERIFY(!profile.production);
    }

    void connectionOptionsRoundTripAndStayOutWhenUnused()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        // Gives the TLS, SSH, safe mode, target, colour and SQL mode options values that have to
        // be written out, while the last profile of the list leaves them alone.
        ConnectionProfile production = serverProfile(QStringLiteral("Production"), DatabaseKind::postgresql);
        production.tls =
            TLSSettings{TLSMode::verifyFull, QStringLiteral("/etc/ca.pem"),
                        QStringLiteral("/home/u/client.crt"), QStringLiteral("/home/u/client.key")};
        production.ssh = SSHTunnelSettings{QStringLiteral("bastion.example.org"), 2222, QStringLiteral("ops"),
                                           SSHAuthMethod::keyFile, QStringLiteral("/home/u/.ssh/id_ed25519")};
        production.readOnly = true;
        production.targetSession = TargetSession::preferStandby;
        production.color = QStringLiteral("#d73a2f");
        production.production = true;
        production.sqlMode = SqlMode::manualCommit;
        ConnectionProfile agent = serverProfile(QStringLiteral("Staging"), DatabaseKind::mysql);
        // Switching TLS off is a choice that has to survive the round trip, and signing in through
        // the agent leaves the key file empty.
        agent.tls = TLSSettings{TLSMode::disable, {}, {}, {}};
        agent.ssh =
            SSHTunnelSettings{QStringLiteral("jump"), 22, QStringLiteral("me"), SSHAuthMethod::agent, {}};
        const ConnectionProfile plain = serverProfile(QStringLiteral("Plain"), DatabaseKind::mysql);
        const QList<ConnectionProfile> profiles{production, agent, plain};
        store.save(profiles);
        QCOMPARE(store.load(), profiles);

        const QJsonArray array = QJsonDocument::fromJson(readBytes(store.filePath())).array();
        const QJsonObject first = array.at(0).toObject();
        // The spellings in the file are their own and not the enum names: verifyFull is
        // "verify-full", keyFile is "key" and preferStandby is "prefer-standby", whereas
        // manualCommit is written as it is. Changing one would make existing files unreadable, as
        // unknown spellings fail the load.
        QCOMPARE(first.value(QStringLiteral("tlsMode")).toString(), QStringLiteral("verify-full"));
        QCOMPARE(first.value(QStringLiteral("sshAuth")).toString(), QStringLiteral("key"));
        QCOMPARE(first.value(QStringLiteral("sshPort")).toInteger(), 2222);
        QCOMPARE(first.value(QStringLiteral("readOnly")).toBool(), true);
        QCOMPARE(first.value(QStringLiteral("targetSession")).toString(), QStringLiteral("prefer-standby"));
        // A value that is stored and loaded could still be dropped on the way to the driver, so
        // the connection settings are checked too.
        QCOMPARE(store.load().first().connectionConfig().targetSession, TargetSession::preferStandby);
        QCOMPARE(first.value(QStringLiteral("color")).toString(), QStringLiteral("#d73a2f"));
        QCOMPARE(first.value(QStringLiteral("production")).toBool(), true);
        QCOMPARE(first.value(QStringLiteral("sqlMode")).toString(), QStringLiteral("manualCommit"));
        // No secret of any kind reaches the file.
        for (const QString& key : first.keys())
            QVERIFY2(!key.contains(QLatin1String("assword")) && !key.contains(QLatin1String("assphrase")),
                     qPrintable(key));
        // A profile that uses none of them is written as before they existed.
        QCOMPARE(array.at(2).toObject().keys(),
                 (QStringList{"database", "host", "id", "kind", "name", "port", "user"}));
    }

    // What a URL or the editor gives beyond the host fields: saved, read back, and handed to the driver;
    // with a service or the option files, what the profile leaves empty is not passed over theirs.
    void userSetupOptionsRoundTrip()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        ConnectionProfile service = ConnectionProfile::newProfile();
        service.name = QStringLiteral("Billing");
        service.kind = DatabaseKind::postgresql;
        service.service = QStringLiteral("billing");
        // Present but empty, which is not the same as absent. The round trip has to keep that
        // difference, and yet the connection settings below must leave the database out.
        service.database = QString();
        service.libpqOptions = QStringLiteral("-c search_path=shop,public");
        service.connectTimeoutSeconds = 25;
        service.gssEncMode = QStringLiteral("require");
        service.kerberosServiceName = QStringLiteral("postgres");
        service.passwordCommand = QStringLiteral("aws rds generate-db-auth-token --hostname \"db 1\"");
        ConnectionProfile options = serverProfile(QStringLiteral("Options"), DatabaseKind::mysql);
        // Takes away just the host and port. The user stays, so the settings made from this
        // profile can show both a field left to the option file and one passed over it.
        options.host.reset();
        options.port.reset();
        options.readOptionFiles = true;
        options.optionFile = QStringLiteral("/home/u/work.cnf");
        const QList<ConnectionProfile> profiles{service, options};
        store.save(profiles);
        QCOMPARE(store.load(), profiles);

        const QJsonArray array = QJsonDocument::fromJson(readBytes(store.filePath())).array();
        const QJsonObject first = array.at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("service")).toString(), QStringLiteral("billing"));
        QCOMPARE(first.value(QStringLiteral("connectTimeout")).toInteger(), 25);
        QCOMPARE(first.value(QStringLiteral("gssEncMode")).toString(), QStringLiteral("require"));
        QCOMPARE(array.at(1).toObject().value(QStringLiteral("readOptionFiles")).toBool(), true);

        // The password is handed in as an argument here, because the profile has none to give.
        const ConnectionConfig serviceConfig = store.load().at(0).connectionConfig(QStringLiteral("saved"));
        QVERIFY(!serviceConfig.host);
        // Not even the usual 5432 is filled in, since a port passed explicitly would override the
        // one from the service.
        QVERIFY(!serviceConfig.port);
        QVERIFY(!serviceConfig.database);
        QVERIFY(!serviceConfig.user);
        QCOMPARE(serviceConfig.password, QStringLiteral("saved"));
        QCOMPARE(serviceConfig.passwordCommand, service.passwordCommand);
        QCOMPARE(serviceConfig.connectTimeoutSeconds, 25);
        using Parameters = QList<std::pair<QString, QString>>;
        // These are libpq's own keywords, which differ from the names in the file: gssEncMode
        // there is gssencmode here. The lists are compared in order, so the order of the pairs is
        // fixed as well.
        QCOMPARE(serviceConfig.libpqParameters,
                 (Parameters{{QStringLiteral("service"), QStringLiteral("billing")},
                             {QStringLiteral("options"), QStringLiteral("-c search_path=shop,public")},
                             {QStringLiteral("gssencmode"), QStringLiteral("require")},
                             {QStringLiteral("krbsrvname"), QStringLiteral("postgres")}}));
        const ConnectionConfig optionsConfig = store.load().at(1).connectionConfig();
        QVERIFY(optionsConfig.readOptionFiles);
        QCOMPARE(optionsConfig.optionFile, QStringLiteral("/home/u/work.cnf"));
        QVERIFY(!optionsConfig.host);
        QVERIFY(!optionsConfig.port);
        QCOMPARE(optionsConfig.user, QStringLiteral("r\u00e9my"));
        QVERIFY(optionsConfig.libpqParameters.isEmpty());

        // Without a service, a profile is passed as before: the usual port, the fields as they are.
        const ConnectionConfig plain =
            serverProfile(QStringLiteral("p"), DatabaseKind::postgresql).connectionConfig();
        QCOMPARE(plain.port, 5432);
        // The time-out used when a profile sets none, against the 25 of the profile above.
        QCOMPARE(plain.connectTimeoutSeconds, 10);
        QVERIFY(plain.libpqParameters.isEmpty());
        QVERIFY(!plain.passwordCommand);
    }

    void validFileLoads()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        writeBytes(store.filePath(), validFile);
        const QList<ConnectionProfile> profiles = store.load();
        QCOMPARE(names(profiles), (QStringList{"Shop", "Prod"}));
        // The file holds the token as Base64, and loading gives back the decoded bytes.
        QCOMPARE(profiles.at(0).sqliteFileToken, QByteArray("token"));
        QCOMPARE(profiles.at(1).port, 5432);
        QCOMPARE(profiles.at(1).kind, DatabaseKind::postgresql);
    }

    void badFilesFailTheLoadAndStayInPlace_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        // The enum values travel through the table as int and are compared as int in the test.
        const int notJSON = int(ConnectionProfileFileError::Kind::notJSON);
        const int invalid = int(ConnectionProfileFileError::Kind::invalidContent);
        // Wraps the given members as the single entry of a list, so the rows below spell out just
        // the members that matter.
        const auto entry = [](const char* members) { return QByteArray("[{") + members + "}]"; };
        // A valid id shared by the rows that test something else, so that the load fails for the
        // reason the row names and not for its id.
        const char* id = R"("id": "0F2B4A6C-8E10-4A3B-9C5D-7E9F1A2B3C4D")";

        QTest::newRow("empty") << QByteArray() << notJSON;
        QTest::newRow("only white space") << QByteArray(" \n\t ") << notJSON;
        QTest::newRow("truncated") << validFile.left(validFile.size() / 2) << notJSON;
        QTest::newRow("not JSON") << QByteArray("name=Prod\nhost=127.0.0.1\n") << notJSON;
        // A complete list with one bracket too many: reading up to the end of the list and
        // ignoring the rest would accept it.
        QTest::newRow("trailing garbage") << validFile + "]" << notJSON;
        // From here on the text is proper JSON with the wrong content, which is reported as a
        // different kind of error, up to the two large inputs at the end.
        QTest::newRow("an object, not a list") << QByteArray(R"({"profiles": []})") << invalid;
        QTest::newRow("an entry that is not an object") << QByteArray(R"([42])") << invalid;
        QTest::newRow("missing id") << entry(R"("name": "a", "kind": "SQLite")") << invalid;
        QTest::newRow("missing name")
            << entry((QByteArray(id) + R"(, "kind": "SQLite")").constData()) << invalid;
        QTest::newRow("missing kind") << entry((QByteArray(id) + R"(, "name": "a")").constData()) << invalid;
        QTest::newRow("unknown kind")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "Oracle")").constData()) << invalid;
        QTest::newRow("kind in other letter case")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "sqlite")").constData()) << invalid;
        QTest::newRow("name is a number")
            << entry((QByteArray(id) + R"(, "name": 7, "kind": "SQLite")").constData()) << invalid;
        QTest::newRow("id is not a UUID")
            << entry(R"("id": "prod", "name": "a", "kind": "SQLite")") << invalid;
        // QUuid::fromString accepts an id in braces, so a reader that relied on it alone would let
        // this one through.
        QTest::newRow("id in braces")
            << entry(R"("id": "{0F2B4A6C-8E10-4A3B-9C5D-7E9F1A2B3C4D}", "name": "a", "kind": "SQLite")")
            << invalid;
        QTest::newRow("unknown TLS mode")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "tlsMode": "strict")").constData())
            << invalid;
        QTest::newRow("unknown SSH sign-in")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "sshHost": "b", "sshAuth": "x")")
                         .constData())
            << invalid;
        QTest::newRow("safe mode as text")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "readOnly": "yes")").constData())
            << invalid;
        QTest::newRow("unknown SQL mode")
            << entry(
                   (QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "sqlMode": "writeAll")").constData())
            << invalid;
        QTest::newRow("production as text")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "production": "yes")").constData())
            << invalid;
        QTest::newRow("unknown target")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "PostgreSQL", "targetSession": "fast")")
                         .constData())
            << invalid;
        QTest::newRow("unknown GSS mode")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "PostgreSQL", "gssEncMode": "maybe")")
                         .constData())
            << invalid;
        // A number, and a whole one, but out of range: the type check alone would not stop it.
        QTest::newRow("time-out of nothing")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "PostgreSQL", "connectTimeout": 0)")
                         .constData())
            << invalid;
        QTest::newRow("port as text")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "port": "3306")").constData())
            << invalid;
        // A JSON number that is not whole. It must be refused, not cut down to 3306.
        QTest::newRow("port with a fraction")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "port": 3306.5)").constData())
            << invalid;
        // The percent sign is not in the Base64 alphabet. Lenient decoding would skip it and give
        // an empty token without an error.
        QTest::newRow("file token not Base64")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "SQLite", "sqliteBookmark": "%%%")")
                         .constData())
            << invalid;
        QTest::newRow("host is a list")
            << entry((QByteArray(id) + R"(, "name": "a", "kind": "MySQL", "host": ["a"])").constData())
            << invalid;

        // The bytes are left uninitialised because the loop below fills each of them. The seed is
        // fixed, so the garbage is the same on every run.
        QByteArray garbage(10 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(20240611);
        for (char& byte : garbage)
            byte = char(random.bounded(256));
        QTest::newRow("10 MB of garbage") << garbage << notJSON;
        // 100,000 brackets opened and none closed. A parser that calls itself for each level
        // without a limit could run out of stack here.
        QTest::newRow("deeply nested") << QByteArray(100000, '[') << notJSON;
    }

    void badFilesFailTheLoadAndStayInPlace()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        writeBytes(store.filePath(), text);
        try {
            store.load();
            // QFAIL returns from the test and throws nothing itself, so reaching it cannot be
            // mistaken for the expected error.
            QFAIL("the load succeeded");
        } catch (const ConnectionProfileFileError& error) {
            QCOMPARE(int(error.kind()), kind);
            QVERIFY(!error.description().isEmpty());
        }
        // A failed load changes nothing: the bytes are the same and no second file has appeared.
        // Setting the file aside is left to the next save.
        QCOMPARE(readBytes(store.filePath()), text);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{ConnectionProfileStore::fileName});
    }

    // Nothing at the path can hold the load up or fill the memory; what was there is kept aside, whole.
    void specialFilesFailTheLoadAtOnceAndAreKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("FIFO") << "fifo"
                              << "it is a named pipe, not a file";
        QTest::newRow("link to a device") << "device"
                                          << "it is a device, not a file";
        QTest::newRow("300 MB") << "huge"
                                << "it is larger than 64 MB";
    }

    void specialFilesFailTheLoadAtOnceAndAreKept()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        // mkfifo is a system call that takes the path as bytes in the file system's encoding.
        const QByteArray path = QFile::encodeName(store.filePath());
        if (kind == QLatin1String("fifo")) {
            // With no writer on the other end, a plain blocking open for reading would wait
            // without end, so the load has to find out what is there before it opens and reads it.
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            // Reading /dev/zero yields bytes without end. The path itself is a symbolic link, so
            // the load has to judge what the link leads to.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), store.filePath()));
        } else {
            QFile file(store.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Extends the file to 314,572,800 bytes without writing them, well above the 64 MB
            // named in the error text. On many file systems this takes up hardly any disk space.
            QVERIFY(file.resize(300LL * 1024 * 1024));
        }
        try {
            store.load();
            QFAIL("the load succeeded");
        } catch (const ConnectionProfileFileError& error) {
            QCOMPARE(error.kind(), ConnectionProfileFileError::Kind::readFailed);
            // Looks for the reason within the message, so the words around it may change.
            QVERIFY2(error.description().contains(problem), qPrintable(error.description()));
        }
        const ConnectionProfile profile = sqliteProfile(QStringLiteral("New"), QStringLiteral("/n.sqlite"));
        const ConnectionProfileSaveReport report = store.save({profile});
        QVERIFY(report.keptUnreadableFile);
        const QFileInfo kept(*report.keptUnreadableFile);
        // What is kept for the device is the link itself, still pointing at its target, and the
        // huge file keeps its full size. The pipe is not read back, as that would block.
        if (kind == QLatin1String("device"))
            QCOMPARE(kept.symLinkTarget(), QStringLiteral("/dev/zero"));
        else if (kind == QLatin1String("huge"))
            QCOMPARE(kept.size(), 300LL * 1024 * 1024);
        // The kept file no longer stands in the way: the path holds an ordinary file with the new
        // list.
        QCOMPARE(store.load(), QList<ConnectionProfile>{profile});
    }

    // Two profiles under one id would share a password and go together on a delete.
    void duplicateIDsAreRepairedOnLoad()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        ConnectionProfile first = sqliteProfile(QStringLiteral("First"), QStringLiteral("/a.sqlite"));
        ConnectionProfile second = sqliteProfile(QStringLiteral("Second"), QStringLiteral("/b.sqlite"));
        ConnectionProfile third = sqliteProfile(QStringLiteral("Third"), QStringLiteral("/c.sqlite"));
        second.id = first.id;
        third.id = first.id;
        // Encoded and written directly, so the file holds three entries with one id when the store
        // first sees it.
        writeBytes(store.filePath(), ConnectionProfileFile::encode({first, second, third}));

        const QList<ConnectionProfile> loaded = store.load();
        QCOMPARE(loaded.size(), 3);
        QCOMPARE(loaded.at(0), first); // the first keeps its id, and so its password
        QCOMPARE(loaded.at(1).name, second.name);
        QCOMPARE(loaded.at(2).name, third.name);
        QVERIFY(loaded.at(1).id != first.id);
        QVERIFY(loaded.at(2).id != first.id);
        // The two repaired profiles must differ from each other as well. One shared replacement id
        // would pass the two checks above.
        QVERIFY(loaded.at(1).id != loaded.at(2).id);
        // Written back, so the fresh ids last.
        QCOMPARE(store.load(), loaded);

        // One delete removes one profile.
        QList<ConnectionProfile> remaining = loaded;
        // Matches by id, as a delete does, and takes out one entry now that the ids differ. With
        // the ids as they were in the file it would have removed all three.
        remaining.removeIf([&](const ConnectionProfile& p) { return p.id == loaded.at(1).id; });
        store.save(remaining);
        QCOMPARE(store.load(), (QList<ConnectionProfile>{loaded.at(0), loaded.at(2)}));
    }

    void unreadableFileIsKeptBeforeTheFirstSave()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        // The first 40 bytes end within the first profile's file path, right after "/data/shop.",
        // so a string and two brackets are left open and the text is not JSON.
        const QByteArray unreadable = validFile.left(40);
        writeBytes(store.filePath(), unreadable);
        QVERIFY_THROWS_EXCEPTION(ConnectionProfileFileError, store.load());

        const ConnectionProfile profile = sqliteProfile(QStringLiteral("New"), QStringLiteral("/n.sqlite"));
        const ConnectionProfileSaveReport report = store.save({profile});
        QVERIFY(report.keptUnreadableFile);
        // Kept in the same folder as the connections file, where the user can find it.
        QCOMPARE(QFileInfo(*report.keptUnreadableFile).absolutePath(),
                 QFileInfo(store.filePath()).absolutePath());
        QVERIFY2(QFileInfo(*report.keptUnreadableFile).fileName().startsWith("connections.json.unreadable-"),
                 qPrintable(*report.keptUnreadableFile));
        QCOMPARE(readBytes(*report.keptUnreadableFile), unreadable);
        QCOMPARE(store.load(), QList<ConnectionProfile>{profile});

        // Once kept, later saves simply write.
        QCOMPARE(store.save({}), ConnectionProfileSaveReport());
        // The new connections file and the one kept copy. Setting a readable file aside on the
        // second save would make three.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    void keptFilesNeverReplaceEachOther()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        QStringList kept;
        // The rounds follow one another within moments, so names built from the clock in whole
        // seconds alone would collide. Each round puts a new unreadable file where the previous
        // save left a good one.
        for (const QByteArray& unreadable :
             {QByteArray("first"), QByteArray("second"), QByteArray("third")}) {
            writeBytes(store.filePath(), unreadable);
            QVERIFY_THROWS_EXCEPTION(ConnectionProfileFileError, store.load());
            const ConnectionProfileSaveReport report = store.save({});
            QVERIFY(report.keptUnreadableFile);
            // Compared before the next round starts, while the existence check at the end shows
            // that later rounds did not remove it.
            QCOMPARE(readBytes(*report.keptUnreadableFile), unreadable);
            kept << *report.keptUnreadableFile;
        }
        kept.removeDuplicates();
        // Still three after dropping duplicates, so each round was kept under a name of its own.
        QCOMPARE(kept.size(), 3);
        for (const QString& path : std::as_const(kept))
            QVERIFY(QFileInfo::exists(path));
    }

    void unreadableFileRemovedMeanwhileIsNothingToKeep()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        writeBytes(store.filePath(), "garbage");
        QVERIFY_THROWS_EXCEPTION(ConnectionProfileFileError, store.load());
        // The file vanishes between the failed load and the save. There is nothing left to set
        // aside, so the save must neither fail nor report a kept file.
        QVERIFY(QFile::remove(store.filePath()));
        QCOMPARE(store.save({}), ConnectionProfileSaveReport());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{ConnectionProfileStore::fileName});
    }

    void firstRunHasNoFileAndTheFirstSaveCreatesTheFolder()
    {
        QTemporaryDir dir;
        // Neither "deep" nor "Tabulon" exists yet, so the save has to create both levels.
        const QString folder = dir.filePath(QStringLiteral("deep/Tabulon"));
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(folder);
        QVERIFY(store.load().isEmpty());
        // Loading alone leaves no trace on the disk. The missing file counts as an empty list, not
        // as an error.
        QVERIFY(!QFileInfo::exists(folder));
        store.save({sqliteProfile(QStringLiteral("a"), QStringLiteral("/a.sqlite"))});
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(store.load().size(), 1);
    }

    void saveWhereTheFolderIsAFileFails()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("Tabulon"));
        // An ordinary file takes the name the folder needs, so creating the folder cannot succeed.
        writeBytes(blocker, "not a folder");
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(blocker);
        try {
            store.save({ConnectionProfile::newProfile()});
            QFAIL("the save succeeded");
        } catch (const ConnectionProfileFileError& error) {
            QCOMPARE(error.kind(), ConnectionProfileFileError::Kind::folderCreationFailed);
            QCOMPARE(error.description(), QStringLiteral("The folder %1 could not be created.").arg(blocker));
        }
        // The file in the way is left as it was and not cleared to make room.
        QCOMPARE(readBytes(blocker), QByteArray("not a folder"));
    }

    // A full disk: the save fails with the system's words and the saved connections stay as they were.
    void aSaveTheDiskRefusesFailsAndKeepsTheFile()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        ConnectionProfile kept = ConnectionProfile::newProfile();
        kept.name = QStringLiteral("kept");
        store.save({kept});
        const QByteArray before = readBytes(store.filePath());
        QVERIFY(!before.isEmpty());

        ConnectionProfile added = ConnectionProfile::newProfile();
        added.name = QStringLiteral("added");
        try {
            // Declared inside the try block, so it is destroyed before the handler runs and the
            // checks after it are made without it.
            Testing::FileSizeLimit limit(16);
            // If the limit had not taken hold, the save would succeed and the test would blame the
            // store for it.
            QVERIFY(limit.isActive());
            store.save({kept, added});
            QFAIL("the save succeeded");
        } catch (const ConnectionProfileFileError& error) {
            QCOMPARE(error.kind(), ConnectionProfileFileError::Kind::writeFailed);
            QCOMPARE(error.path(), store.filePath());
            QVERIFY(!error.detail().isEmpty());
        }
        // Byte for byte the earlier file. A save that emptied the file first and then wrote into
        // it would have lost the connection named "kept".
        QCOMPARE(readBytes(store.filePath()), before);
        QCOMPARE(store.load().size(), 1);
    }

    void unreadableFolderEntryFailsTheLoadWithTheSystemsWords()
    {
        QTemporaryDir dir;
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        // A folder under the connections file's name: something exists at the path, so this is not
        // a first run, but it cannot be read as a file.
        QVERIFY(QDir(dir.path()).mkdir(ConnectionProfileStore::fileName));
        try {
            store.load();
            QFAIL("the load succeeded");
        } catch (const ConnectionProfileFileError& error) {
            QCOMPARE(error.kind(), ConnectionProfileFileError::Kind::readFailed);
            // Just the start is compared, since the rest of the message comes from the system and
            // may differ between platforms.
            QVERIFY(error.description().startsWith(QStringLiteral("The file ") + store.filePath()));
        }
    }

    void defaultLocationIsInTheUserDataFolder()
    {
        // Worked out with the same Qt call, which gives a test folder while test mode is on, so
        // the comparison holds on any machine.
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 QStringLiteral("/Tabulon/connections.json");
        QCOMPARE(ConnectionProfileStore::defaultFilePath(), expected);
        QCOMPARE(ConnectionProfileStore().filePath(), expected);
        QCOMPARE(ConnectionProfileStore(QStringLiteral("/elsewhere/c.json")).filePath(),
                 QStringLiteral("/elsewhere/c.json"));
    }

    void inMemoryStoreKeepsWhatWasSaved()
    {
        InMemoryConnectionProfileStore store;
        QVERIFY(store.load().isEmpty());
        const QList<ConnectionProfile> profiles{sqliteProfile(QStringLiteral("a"), QStringLiteral("/a"))};
        QCOMPARE(store.save(profiles), ConnectionProfileSaveReport());
        QCOMPARE(store.load(), profiles);
        // The saved list is also open to tests as a member, without going through load().
        QCOMPARE(store.profiles, profiles);
    }

    void newProfileIsAnEmptySQLiteProfileWithAFreshID()
    {
        const ConnectionProfile a = ConnectionProfile::newProfile();
        const ConnectionProfile b = ConnectionProfile::newProfile();
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
        QCOMPARE(a.kind, DatabaseKind::sqlite);
        QVERIFY(a.name.isEmpty());
        QVERIFY(!a.filePath && !a.sqliteFileToken && !a.host && !a.port && !a.database && !a.user);
        // The same form as in the file: capitals, without braces.
        QCOMPARE(a.idText(), a.id.toString(QUuid::WithoutBraces).toUpper());
        ConnectionProfile c = a;
        QCOMPARE(c, a);
        // Equal profiles must have equal hashes, or a lookup in a QSet or QHash would miss them.
        QCOMPARE(qHash(c), qHash(a));
        // A port of 0 is a value and an absent port is none, so setting it is enough to make the
        // two profiles differ.
        c.port = 0;
        QVERIFY(c != a);
    }

    void namesSortLikeAFileBrowser_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("sorted");
        // Compared character by character, "B2" would come before "a", and "b10" before "b2".
        // Ignoring case and reading 10 as a number gives a, B2, b10.
        QTest::newRow("digits by value, letters without case")
            << QStringList{"b10", "B2", "a"} << QStringList{"a", "B2", "b10"};
        QTest::newRow("numbers inside names")
            << QStringList{"File 10", "file 9", "File 1"} << QStringList{"File 1", "file 9", "File 10"};
        QTest::newRow("already sorted") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
        QTest::newRow("empty name first") << QStringList{"x", ""} << QStringList{"", "x"};
    }

    void namesSortLikeAFileBrowser()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, sorted);
        QList<ConnectionProfile> profiles;
        for (const QString& name : stored)
            profiles << sqliteProfile(name, QStringLiteral("/x"));
        QCOMPARE(names(sortedByName(profiles)), sorted);
    }

    void equalNamesKeepTheirStoredOrder()
    {
        QList<ConnectionProfile> profiles;
        // Three names that differ in case alone and so count as equal, with another one between
        // them that has to move to the front.
        for (const QString& name :
             {QStringLiteral("prod"), QStringLiteral("a"), QStringLiteral("Prod"), QStringLiteral("PROD")})
            profiles << sqliteProfile(name, QStringLiteral("/x"));
        const QList<ConnectionProfile> sorted = sortedByName(profiles);
        QCOMPARE(names(sorted), (QStringList{"a", "prod", "Prod", "PROD"}));
        // The ids show which profile is which: the stored entries 0, 2 and 3 follow "a" in that
        // same order, so the sort has to be a stable one.
        QCOMPARE(sorted.at(1).id, profiles.at(0).id);
        QCOMPARE(sorted.at(3).id, profiles.at(3).id);
    }

    void storeErrorTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using Kind = ConnectionProfileStoreError::Kind;
        // The texts are compared in full, line breaks and file path included, so rewording a
        // message means changing its row as well.
        QTest::newRow("access denied")
            << int(Kind::sqliteAccessDenied)
            << "Tabulon could not access /data/shop.sqlite. Edit this connection and choose the file again.";
        QTest::newRow("no data folder")
            << int(Kind::applicationSupportUnavailable)
            << "Tabulon could not access its Application Support folder. Choose another "
               "connection or try again.";
        QTest::newRow("invalid file token")
            << int(Kind::invalidSQLiteFileToken)
            << "The saved SQLite file permission is no longer valid. Edit this "
               "connection and choose the file again.";
        QTest::newRow("file token creation")
            << int(Kind::sqliteFileTokenCreationFailed)
            << "Tabulon could not save permission for the selected SQLite file. "
               "Choose the file again.";
        QTest::newRow("not found")
            << int(Kind::savedConnectionNotFound)
            << "The saved connection was changed or deleted. Reopen the connection list and "
               "try again.";
    }

    void storeErrorTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        // Errors are made through one named function per kind, so the int from the table has to be
        // turned into the matching call. The access error alone takes a path, the one its text
        // names.
        const auto make = [](ConnectionProfileStoreError::Kind kind) {
            using Kind = ConnectionProfileStoreError::Kind;
            switch (kind) {
            case Kind::sqliteAccessDenied:
                return ConnectionProfileStoreError::sqliteAccessDenied(QStringLiteral("/data/shop.sqlite"));
            case Kind::applicationSupportUnavailable:
                return ConnectionProfileStoreError::applicationSupportUnavailable();
            case Kind::invalidSQLiteFileToken:
                return ConnectionProfileStoreError::invalidSQLiteFileToken();
            case Kind::sqliteFileTokenCreationFailed:
                return ConnectionProfileStoreError::sqliteFileTokenCreationFailed();
            case Kind::savedConnectionNotFound:
                // Leaves the switch for the return below, which gives the function a result on
                // every path. With no default label, a compiler can warn when a new kind is not
                // handled here.
                break;
            }
            return ConnectionProfileStoreError::savedConnectionNotFound();
        };
        const ConnectionProfileStoreError error = make(ConnectionProfileStoreError::Kind(kind));
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.description(), text);
        // what() returns bytes, so they are read as UTF-8 and must give the same text as
        // description().
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed, and the included .moc file
// holds the meta-object code for the class above.
QTEST_GUILESS_MAIN(ConnectionProfileStoreTest)
#include "tst_connectionprofilestore.moc"
