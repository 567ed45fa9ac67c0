// Feeds the profiles file reader mutations of valid files, made here with a fixed seed so every run reads
// the same inputs. Each input must either read as profiles that survive a write and a second read
// unchanged, or fail with the file error; anything else (another exception, a crash, a sanitizer report)
// fails the test. TABULON_FUZZ_ITERATIONS sets another number of mutations for a longer run by hand.

#include "persistence/connectionprofilefile.h"
#include "persistence/connectionprofilefileerror.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Tabulon;

namespace {

constexpr int defaultIterations = 20000;
constexpr quint32 seed = 0x7ab0105;

QList<QByteArray> seedFiles()
{
    ConnectionProfile sqlite = ConnectionProfile::newProfile();
    sqlite.name = QStringLiteral("Shop \u00e9\U0001F600");
    sqlite.filePath = QStringLiteral("/data/shop.sqlite");
    sqlite.sqliteFileToken = QByteArray("\x00\x01\xfe\xff{\"path\":\"/data\"}", 20);
    ConnectionProfile server = ConnectionProfile::newProfile();
    server.name = QStringLiteral("Prod");
    server.kind = DatabaseKind::postgresql;
    server.host = QStringLiteral("10.0.0.1");
    server.port = 5432;
    server.database = QStringLiteral("app");
    server.user = QStringLiteral("admin");
    ConnectionProfile bare = ConnectionProfile::newProfile();
    bare.kind = DatabaseKind::mysql;

    return {
        ConnectionProfileFile::encode({sqlite, server, bare}),
        ConnectionProfileFile::encode({server}),
        ConnectionProfileFile::encode({}),
        QByteArray(R"([{"id":"0f2b4a6c-8e10-4a3b-9c5d-7e9f1a2b3c4d","name":"a","kind":"MySQL","port":-1,)"
                   R"("host":null,"extra":{"nested":[1,2,3]}}])"),
    };
}

// Fragments that reach the reader's edges: other types, odd numbers, escapes and broken Unicode.
const QList<QByteArray> fragments{
    "null",        "true",
    "[]",          "{}",
    "\"\"",        "0",
    "-0",          "1e999",
    "3306.5",      "9223372036854775808",
    "\"\\u0000\"", "\"\\ud800\"",
    "\"SQLite\"",  "\"Oracle\"",
    "\"kind\"",    "\"port\"",
    "\"id\"",      "\"sqliteBookmark\"",
    "\"%%%\"",     ",",
    ":",           "[",
    "]",           "{",
    "}",           "\"",
    "\\",          "\xff\xfe",
    "\xe2\x82",
};

QByteArray mutated(QByteArray input, const QList<QByteArray>& seeds, QRandomGenerator& random)
{
    const int steps = 1 + int(random.bounded(4));
    for (int step = 0; step < steps; ++step) {
        const qsizetype size = input.size();
        const qsizetype at = size == 0 ? 0 : qsizetype(random.bounded(quint32(size)));
        switch (random.bounded(8)) {
        case 0: // flip one bit
            if (size > 0)
                input[at] = char(input.at(at) ^ char(1 << random.bounded(8)));
            break;
        case 1: // a random byte in
            input.insert(at, char(random.bounded(256)));
            break;
        case 2: // a run of bytes out
            input.remove(at, qsizetype(random.bounded(16)) + 1);
            break;
        case 3: // cut short
            input.truncate(at);
            break;
        case 4: // a fragment in
            input.insert(at, fragments.at(qsizetype(random.bounded(quint32(fragments.size())))));
            break;
        case 5: { // a piece of the input repeated
            const qsizetype length = qMin<qsizetype>(size - at, qsizetype(random.bounded(64)));
            input.insert(at, input.mid(at, length));
            break;
        }
        case 6: { // a piece of another seed spliced in
            const QByteArray& other = seeds.at(qsizetype(random.bounded(quint32(seeds.size()))));
            const qsizetype from = qsizetype(random.bounded(quint32(other.size())));
            input.insert(at, other.mid(from, qsizetype(random.bounded(128))));
            break;
        }
        default: { // the next digit changed into another
            for (qsizetype i = at; i < size; ++i) {
                if (input.at(i) >= '0' && input.at(i) <= '9') {
                    input[i] = char('0' + random.bounded(10));
                    break;
                }
            }
            break;
        }
        }
    }
    return input;
}

int iterations()
{
    bool ok = false;
    const int requested = qEnvironmentVariableIntValue("TABULON_FUZZ_ITERATIONS", &ok);
    return ok && requested > 0 ? requested : defaultIterations;
}

} // namespace

class ConnectionProfileFileFuzzTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seedsReadBack()
    {
        for (const QByteArray& file : seedFiles()) {
            const QList<ConnectionProfile> profiles = ConnectionProfileFile::decode(file);
            QCOMPARE(ConnectionProfileFile::decode(ConnectionProfileFile::encode(profiles)), profiles);
        }
    }

    void mutationsReadBackOrFailCleanly()
    {
        const QList<QByteArray> seeds = seedFiles();
        QRandomGenerator random(seed);
        int accepted = 0;
        int refused = 0;
        const int count = iterations();
        for (int iteration = 0; iteration < count; ++iteration) {
            const QByteArray& base = seeds.at(qsizetype(random.bounded(quint32(seeds.size()))));
            const QByteArray input = mutated(base, seeds, random);
            QList<ConnectionProfile> profiles;
            try {
                profiles = ConnectionProfileFile::decode(input);
            } catch (const ConnectionProfileFileError& error) {
                QVERIFY2(!error.description().isEmpty(), input.toBase64().constData());
                ++refused;
                continue;
            } catch (...) {
                QFAIL(qPrintable(QStringLiteral("unexpected exception for input (Base64) %1")
                                     .arg(QString::fromLatin1(input.toBase64()))));
            }
            ++accepted;
            // What was read is what gets written and read again.
            const QList<ConnectionProfile> again =
                ConnectionProfileFile::decode(ConnectionProfileFile::encode(profiles));
            QVERIFY2(again == profiles, input.toBase64().constData());
        }
        // Mutations that never pass, or never fail, would be testing nothing of the reader's checks.
        QVERIFY2(accepted > count / 50, qPrintable(QString::number(accepted)));
        QVERIFY2(refused > count / 2, qPrintable(QString::number(refused)));
    }
};

QTEST_GUILESS_MAIN(ConnectionProfileFileFuzzTest)
#include "tst_connectionprofilefilefuzz.moc"
