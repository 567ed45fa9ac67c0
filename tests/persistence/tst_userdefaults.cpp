/*
 * Checks the key and value settings stores: one in memory and one kept in a JSON file. The shared
 * helper runs the same type rules against both through the UserDefaults interface. For the file
 * store, a change is held in memory as pending until a delayed write, sync() or the destructor
 * brings it to the file, so the tests often let one store go and read the path with a new one.
 * Others place bad content at the path, refuse the write or let two stores write the same file,
 * and check that no setting is lost and that the user is told.
 */
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/jsonfileuserdefaults.h"

#include "support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/stat.h>

using namespace Tabulon;

// Lets the value type travel through QVariant, which the addColumn and QFETCH calls below rely on.
// Qt requires this macro outside any namespace, hence the full name.
Q_DECLARE_METATYPE(Tabulon::UserDefaultsValue)

namespace {

// QVERIFY returns from this helper only; the calling test is marked as failed but goes on. The
// file is closed when the helper returns, so a store made next sees all the bytes.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference ask for the file's existence.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Every typed reader must answer only for its own type.
void checkTypesStayApart(UserDefaults& defaults)
{
    // The values are chosen to tempt a reader to convert: "500" as text and as data looks like a
    // number, and the integer 1 could pass for true.
    defaults.setString(QStringLiteral("text"), QStringLiteral("500"));
    defaults.setInteger(QStringLiteral("integer"), 1);
    defaults.setBoolean(QStringLiteral("boolean"), true);
    defaults.setData(QStringLiteral("data"), QByteArray("500"));

    QCOMPARE(defaults.string(QStringLiteral("text")), QStringLiteral("500"));
    QCOMPARE(defaults.integer(QStringLiteral("text")), std::nullopt);
    QCOMPARE(defaults.data(QStringLiteral("text")), std::nullopt);
    QCOMPARE(defaults.integer(QStringLiteral("integer")), 1);
    QCOMPARE(defaults.boolean(QStringLiteral("integer")), std::nullopt);
    QCOMPARE(defaults.boolean(QStringLiteral("boolean")), true);
    QCOMPARE(defaults.integer(QStringLiteral("boolean")), std::nullopt);
    QCOMPARE(defaults.data(QStringLiteral("data")), QByteArray("500"));
    QCOMPARE(defaults.string(QStringLiteral("data")), std::nullopt);
    // A missing key gives the same std::nullopt as a key of another type; contains() tells the two
    // apart.
    QCOMPARE(defaults.integer(QStringLiteral("missing")), std::nullopt);

    // A new value of another type replaces the old one entirely.
    defaults.setInteger(QStringLiteral("text"), 500);
    QCOMPARE(defaults.string(QStringLiteral("text")), std::nullopt);
    QCOMPARE(defaults.integer(QStringLiteral("text")), 500);

    defaults.removeValue(QStringLiteral("text"));
    QVERIFY(!defaults.contains(QStringLiteral("text")));
    // Four keys were set and "text" was removed, which leaves integer, boolean and data. Asking
    // for "missing" must not have added a key. The file test relies on these three being left in
    // the store.
    QCOMPARE(defaults.keys().size(), 3);
}

} // namespace

class UserDefaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this once before the tests. Test mode moves the standard folders elsewhere, so
    // the shared store used in the last test does not touch the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void typesStayApartInMemory()
    {
        InMemoryUserDefaults defaults;
        checkTypesStayApart(defaults);
    }

    void typesStayApartInFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            JsonFileUserDefaults defaults(path);
            checkTypesStayApart(defaults);
        }
        // And after a round trip through the file.
        JsonFileUserDefaults reopened(path);
        QVERIFY(!reopened.contains(QStringLiteral("text")));
        QCOMPARE(reopened.integer(QStringLiteral("integer")), 1);
        // The file has to record the type with the value: 1 stays an integer and true stays a
        // boolean after reading back.
        QCOMPARE(reopened.boolean(QStringLiteral("integer")), std::nullopt);
        QCOMPARE(reopened.boolean(QStringLiteral("boolean")), true);
        QCOMPARE(reopened.data(QStringLiteral("data")), QByteArray("500"));
        QCOMPARE(reopened.string(QStringLiteral("data")), std::nullopt);
    }

    void valuesSurviveTheFile_data()
    {
        QTest::addColumn<UserDefaultsValue>("value");
        QTest::newRow("zero") << UserDefaultsValue(qint64(0));
        QTest::newRow("negative") << UserDefaultsValue(qint64(-1));
        // 9223372036854775807 has no exact double. A store that passed its integers through a
        // double would round it to 2^63, which no longer fits a qint64.
        QTest::newRow("largest integer") << UserDefaultsValue(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest integer") << UserDefaultsValue(std::numeric_limits<qint64>::min());
        QTest::newRow("true") << UserDefaultsValue(true);
        QTest::newRow("false") << UserDefaultsValue(false);
        // Empty text and empty data must come back as present values of their type, not as missing
        // keys.
        QTest::newRow("empty text") << UserDefaultsValue(QString());
        QTest::newRow("text") << UserDefaultsValue(QStringLiteral("Zürich \"quoted\" \\ 表"));
        QTest::newRow("empty data") << UserDefaultsValue(QByteArray());
        // The length is given because the data begins with a NUL, where a plain C string would
        // end.
        QTest::newRow("binary data") << UserDefaultsValue(QByteArray("\0\xff{\"a\":1}\n", 11));
    }

    void valuesSurviveTheFile()
    {
        QFETCH(UserDefaultsValue, value);
        QTemporaryDir dir;
        // The folder "Tabulon" does not exist in the temporary folder, so the store has to create
        // it when it writes.
        const QString path = dir.filePath(QStringLiteral("Tabulon/defaults.json"));
        {
            JsonFileUserDefaults defaults(path);
            defaults.setValue(QStringLiteral("key"), value);
        }
        JsonFileUserDefaults reopened(path);
        const std::optional<UserDefaultsValue> read = reopened.value(QStringLiteral("key"));
        QVERIFY(read.has_value());
        // The index says which type the value holds. Comparing it first reports a changed type
        // with both indexes, while the QVERIFY below would only say that the values differ.
        QCOMPARE(read->index(), value.index());
        QVERIFY(*read == value);
    }

    void unreadableFileReadsAsEmptyAndIsReplaced_data()
    {
        // An optional without a value means that no file is made at all, while an empty array
        // means a file of zero bytes.
        QTest::addColumn<std::optional<QByteArray>>("contents");
        QTest::newRow("missing") << std::optional<QByteArray>();
        QTest::newRow("empty") << std::optional(QByteArray());
        QTest::newRow("truncated") << std::optional(
            QByteArray("{\n    \"preferences.pageSize\": {\n        \"integ"));
        QTest::newRow("not JSON") << std::optional(QByteArray("pageSize=500\n"));
        QTest::newRow("binary") << std::optional(QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
        // This row and the next are valid JSON, but their top level is not an object, so they hold
        // no settings.
        QTest::newRow("JSON array") << std::optional(QByteArray("[{\"integer\": 500}]"));
        QTest::newRow("JSON text") << std::optional(QByteArray("\"preferences\""));
    }

    void unreadableFileReadsAsEmptyAndIsReplaced()
    {
        QFETCH(std::optional<QByteArray>, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        if (contents)
            writeBytes(path, *contents);

        JsonFileUserDefaults defaults(path);
        QVERIFY(defaults.keys().isEmpty());
        defaults.setInteger(QStringLiteral("preferences.pageSize"), 500);
        // Writes now instead of waiting for the delayed write, so the file can be read in the next
        // lines.
        defaults.sync();
        QVERIFY(!defaults.hasPendingChanges());

        QJsonParseError error;
        const QJsonDocument written = QJsonDocument::fromJson(readBytes(path), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Comparing the whole object shows that nothing of the old content is left. It also fixes
        // the layout of the file: each key holds an object whose single member names the type,
        // here "integer" with 500.
        QCOMPARE(written.object(), QJsonObject({{QStringLiteral("preferences.pageSize"),
                                                 QJsonObject{{QStringLiteral("integer"), 500}}}}));
    }

    // Whatever is at the path, the store is made at once, starts empty, tells the user, keeps what was
    // there under another name and writes a clean file beside it.
    void badFilesAreSetAsideAndTold_data()
    {
        // The kind picks the branch that sets up the path; the problem is the reason expected in
        // brackets in the message.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        // Opening a named pipe for reading normally waits until someone writes to it, and reading
        // /dev/zero never reaches an end. The store therefore has to look at what the path is
        // before it reads, or its constructor would hang.
        QTest::newRow("FIFO") << "fifo"
                              << "it is a named pipe, not a file";
        QTest::newRow("link to a device") << "device"
                                          << "it is a device, not a file";
        QTest::newRow("folder") << "folder"
                                << "it is a folder, not a file";
        // The limit in the message is 4 MB; a file of 300 MB is far beyond it and must be refused
        // for its size.
        QTest::newRow("300 MB") << "huge"
                                << "it is larger than 4 MB";
        QTest::newRow("truncated") << "truncated"
                                   << "it is not a JSON object";
    }

    void badFilesAreSetAsideAndTold()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray truncated("{\n    \"preferences.pageSize\": {\n        \"integ");
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("defaults.json")));
        else if (kind == QLatin1String("huge")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(300LL * 1024 * 1024)); // sparse: no disk used
        } else {
            writeBytes(path, truncated);
        }

        JsonFileUserDefaults defaults(path);
        QVERIFY(defaults.keys().isEmpty());
        const std::optional<QString> told = defaults.takeLoadProblem();
        QVERIFY(told);
        QVERIFY2(told->contains(QLatin1Char('(') + problem + QLatin1Char(')')), qPrintable(*told));
        QVERIFY2(told->contains(QStringLiteral("It was kept as ")), qPrintable(*told));
        QCOMPARE(defaults.takeLoadProblem(), std::nullopt); // told once

        // The name ends in a part that the test does not know, so it is found by pattern.
        // QDir::System is needed because Qt leaves named pipes and device files out of a list
        // without it.
        const QStringList kept =
            QDir(dir.path())
                .entryList({QStringLiteral("defaults.json.unreadable-*")}, QDir::AllEntries | QDir::System);
        QCOMPARE(kept.size(), 1);
        const QFileInfo keptInfo(dir.filePath(kept.first()));
        // For the device the link itself must have been renamed, so its target is checked and
        // nothing is read through it. The size check likewise avoids reading 300 MB.
        if (kind == QLatin1String("device"))
            QCOMPARE(keptInfo.symLinkTarget(), QStringLiteral("/dev/zero"));
        else if (kind == QLatin1String("huge"))
            QCOMPARE(keptInfo.size(), 300LL * 1024 * 1024);
        else if (kind == QLatin1String("truncated"))
            QCOMPARE(readBytes(keptInfo.filePath()), truncated);

        // The bad entry has been moved away, so its old path is free and an ordinary write must
        // work again.
        defaults.setInteger(QStringLiteral("preferences.pageSize"), 500);
        defaults.sync();
        QVERIFY(!defaults.hasPendingChanges());
        QCOMPARE(JsonFileUserDefaults(path).integer(QStringLiteral("preferences.pageSize")), 500);
    }

    void unchangedValuesAreNotWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        JsonFileUserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("preferences.pageSize"), 500);
        defaults.sync();
        // Removing the file behind the store's back makes any further write visible: if either
        // call below counted as a change, sync() would bring the file back.
        QVERIFY(QFile::remove(path));
        defaults.setInteger(QStringLiteral("preferences.pageSize"), 500);
        // Removing a key that was never set is no change either.
        defaults.removeValue(QStringLiteral("never.set"));
        QVERIFY(!defaults.hasPendingChanges());
        defaults.sync();
        QVERIFY(!QFileInfo::exists(path));
    }

    void malformedEntriesAreSkipped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        // An entry counts only if it is an object with exactly one member, a known type name with
        // a fitting value. So 1.5 fails as it is not whole, 1e30 as it is beyond the largest
        // qint64 (about 9.2e18), and an entry with two types as it is ambiguous. One bad entry
        // must not cost the good ones beside it.
        writeBytes(path, R"({
            "good": {"integer": 5},
            "fraction": {"integer": 1.5},
            "too large": {"integer": 1e30},
            "two types": {"integer": 1, "boolean": true},
            "no type": {},
            "unknown type": {"double": 2.5},
            "boolean as text": {"boolean": "yes"},
            "text as number": {"string": 7},
            "bad base64": {"data": "@@@"},
            "bare value": 7,
            "good data": {"data": "AAH/"}
        })");

        JsonFileUserDefaults defaults(path);
        QStringList keys = defaults.keys();
        // Sorted so that the test does not depend on the order in which keys() gives them.
        keys.sort();
        QCOMPARE(keys, QStringList({QStringLiteral("good"), QStringLiteral("good data")}));
        QCOMPARE(defaults.integer(QStringLiteral("good")), 5);
        // The base64 text AAH/ stands for the three bytes 00 01 FF. The length is given because
        // the first of them is a NUL.
        QCOMPARE(defaults.data(QStringLiteral("good data")), QByteArray("\0\1\xff", 3));
    }

    void writesAreGatheredThenWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        JsonFileUserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("a"), 1);
        defaults.setInteger(QStringLiteral("b"), 2);
        // Neither change may have reached the disk yet; both wait for one delayed write.
        QVERIFY(!QFile::exists(path));
        QVERIFY(defaults.hasPendingChanges());

        // The macro runs the event loop while it polls, which lets the delayed write happen. The
        // 5000 ms are the most it waits, not a fixed pause.
        QTRY_VERIFY_WITH_TIMEOUT(!defaults.hasPendingChanges(), 5000);
        JsonFileUserDefaults reader(path);
        QCOMPARE(reader.integer(QStringLiteral("a")), 1);
        QCOMPARE(reader.integer(QStringLiteral("b")), 2);
    }

    void destructionWritesPendingChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            JsonFileUserDefaults defaults(path);
            // False is the value to test with: a stored false must read back as false and not as a
            // missing key.
            defaults.setBoolean(QStringLiteral("flag"), false);
        }
        QCOMPARE(JsonFileUserDefaults(path).boolean(QStringLiteral("flag")), false);
    }

    void anotherWritersKeysSurvive()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        {
            JsonFileUserDefaults seed(path);
            seed.setInteger(QStringLiteral("shared"), 1);
            seed.setInteger(QStringLiteral("doomed"), 1);
        }
        // Both stores load the file before either writes, so each starts with the same two keys
        // and knows nothing of the other's later changes.
        JsonFileUserDefaults first(path);
        JsonFileUserDefaults second(path);
        first.setString(QStringLiteral("first"), QStringLiteral("one"));
        first.sync();
        second.setString(QStringLiteral("second"), QStringLiteral("two"));
        // The removal has to be remembered as a change of its own. The file still holds "doomed"
        // when the second store writes, and merging with it would otherwise bring the key back.
        second.removeValue(QStringLiteral("doomed"));
        second.sync();
        // The second writer has taken over what the first wrote.
        QCOMPARE(second.string(QStringLiteral("first")), QStringLiteral("one"));

        // A third store sees the result of both: each writer's own key, the untouched "shared",
        // and no "doomed". Had the second store simply written its own copy, "first" would be
        // gone.
        JsonFileUserDefaults reader(path);
        QCOMPARE(reader.string(QStringLiteral("first")), QStringLiteral("one"));
        QCOMPARE(reader.string(QStringLiteral("second")), QStringLiteral("two"));
        QCOMPARE(reader.integer(QStringLiteral("shared")), 1);
        QVERIFY(!reader.contains(QStringLiteral("doomed")));
    }

    void failedWriteKeepsChangesPending()
    {
        QTemporaryDir dir;
        // A file where the folder should be: the store cannot be written.
        writeBytes(dir.filePath(QStringLiteral("blocked")), "not a folder");
        const QString path = dir.filePath(QStringLiteral("blocked/defaults.json"));
        JsonFileUserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("a"), 1);
        defaults.sync();
        // A failed write must not drop the change. It stays pending for the next attempt, and the
        // store keeps answering with the new value meanwhile.
        QVERIFY(defaults.hasPendingChanges());
        QCOMPARE(defaults.integer(QStringLiteral("a")), 1);

        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("blocked"))));
        // No new change is made here: sync() tries the pending one again, and this time it can
        // create the folder and the file.
        defaults.sync();
        QVERIFY(!defaults.hasPendingChanges());
        QCOMPARE(JsonFileUserDefaults(path).integer(QStringLiteral("a")), 1);
    }

    // A full disk: the file as it was stays, the changes stay pending, and the user is told once for a run
    // of failures, then again after a write that worked.
    void aWriteTheDiskRefusesKeepsTheFileAndIsTold()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        // Declared before the store because the handler holds a reference to it. The store is
        // destroyed first and may still write, and so report, in its destructor.
        QStringList told;
        JsonFileUserDefaults defaults(path);
        defaults.setWriteFailureHandler([&told](const QString& sentence) { told.append(sentence); });
        defaults.setInteger(QStringLiteral("kept"), 1);
        defaults.sync();
        // The file as it stood after the last good write, to compare with once the writes have
        // failed.
        const QByteArray before = readBytes(path);
        QVERIFY(!before.isEmpty());

        {
            // Eight bytes are too few for even one entry, so both syncs in this block fail.
            Testing::FileSizeLimit limit(8);
            QVERIFY(limit.isActive());
            defaults.setInteger(QStringLiteral("new"), 2);
            defaults.sync();
            defaults.setInteger(QStringLiteral("newer"), 3);
            defaults.sync();
        }
        QCOMPARE(readBytes(path), before);
        QVERIFY(defaults.hasPendingChanges());
        // Two writes failed but one sentence was given, so a disk that stays full does not bring a
        // message for each change.
        QCOMPARE(told.size(), 1);
        // The start and the end are checked apart because the reason in the brackets between them
        // comes from the failed write and is not fixed here.
        QVERIFY2(told.first().startsWith(QStringLiteral("Tabulon could not save its settings to ") + path +
                                         QStringLiteral(" (")),
                 qPrintable(told.first()));
        QVERIFY(told.first().endsWith(QStringLiteral("). The previous settings file was kept, and the "
                                                     "changes are saved again with the next change.")));

        // With the limit gone, the pending changes go out without a new one. This good write also
        // ends the run of failures, so the next failure is told again.
        defaults.sync();
        QVERIFY(!defaults.hasPendingChanges());
        QCOMPARE(JsonFileUserDefaults(path).integer(QStringLiteral("newer")), 3);
        {
            Testing::FileSizeLimit limit(8);
            defaults.setInteger(QStringLiteral("again"), 4);
            defaults.sync();
        }
        // One message for each run of failures: the first run had two failed writes, the second
        // has one.
        QCOMPARE(told.size(), 2);
    }

    void standardStoreIsSharedAndLivesInTheConfigFolder()
    {
        // The path is built from the standard config folder, which test mode has moved, so the
        // expected value has to be asked for in the same way and not spelled out.
        QCOMPARE(JsonFileUserDefaults::standardFilePath(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/Tabulon/defaults.json"));
        const std::shared_ptr<UserDefaults> first = UserDefaults::standard();
        const std::shared_ptr<UserDefaults> second = UserDefaults::standard();
        QVERIFY(first);
        // Both calls must give the same object. Two separate stores on one file would each hold
        // their own pending changes.
        QCOMPARE(first.get(), second.get());
        // The interface has no file path, so the cast reaches the file store behind it and shows
        // that the shared store uses the standard path.
        QCOMPARE(dynamic_cast<JsonFileUserDefaults*>(first.get())->filePath(),
                 JsonFileUserDefaults::standardFilePath());
    }
};

QTEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_userdefaults.moc"
