/*
 * Checks that writing a state file either replaces it whole or leaves the old one as it was.
 * StateFileWrite::to() returns std::nullopt on success and a sentence on failure, and the tests
 * then look at the file's bytes and at the folder's list of files. Failing disks are imitated with
 * a limit on file size that holds for one block.
 */
#include "persistence/statefilewrite.h"

#include "support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Testing::FileSizeLimit;

namespace {

// Gives an empty array when the file can't be opened, so a missing file fails the comparisons
// below instead of stopping the test.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class StateFileWriteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        QCOMPARE(StateFileWrite::to(path, "first"), std::nullopt);
        QCOMPARE(StateFileWrite::to(path, "second"), std::nullopt);
        QCOMPARE(readBytes(path), QByteArray("second"));
        // The exact list shows that no temporary file is left beside the target after two writes.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("state.json")});
    }

    // The disk refuses the write part way: nothing of the new text replaces the old file and the temporary
    // file goes, whether the text fits the file's buffer (its write fails only at the flush) or not.
    void aWriteTheDiskRefusesKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("allowedBytes");
        QTest::addColumn<int>("newBytes");
        // Each row allows fewer bytes than it writes, for example 10 of 100, so the write has to
        // fail in all four.
        QTest::newRow("nothing fits, small text") << 0 << 100;
        QTest::newRow("part fits, small text") << 10 << 100;
        QTest::newRow("nothing fits, text larger than the buffer") << 0 << 200000;
        QTest::newRow("part fits, text larger than the buffer") << 70000 << 200000;
    }
    void aWriteTheDiskRefusesKeepsTheOldFile()
    {
        QFETCH(int, allowedBytes);
        QFETCH(int, newBytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        QCOMPARE(StateFileWrite::to(path, "the old state"), std::nullopt);

        // Declared outside the block so that the limit is gone before the result and the files are
        // checked.
        std::optional<QString> problem;
        {
            FileSizeLimit limit{rlim_t(allowedBytes)};
            QVERIFY(limit.isActive());
            problem = StateFileWrite::to(path, QByteArray(newBytes, 'x'));
        }
        QVERIFY(problem.has_value());
        QVERIFY(!problem->isEmpty());
        QCOMPARE(readBytes(path), QByteArray("the old state"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("state.json")});
    }

    void aFolderThatIsNotThereFails()
    {
        QTemporaryDir dir;
        // The writer does not create missing folders; the caller has to do that first.
        const QString path = dir.filePath(QStringLiteral("missing/state.json"));
        QVERIFY(StateFileWrite::to(path, "text").has_value());
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(StateFileWriteTest)
#include "tst_statefilewrite.moc"
