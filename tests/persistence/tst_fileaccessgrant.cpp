/*
 * Checks that a grant matches one successful start of access with exactly one end, whether it
 * leaves by plain destruction, an exception, a move or a replacement. The recording service
 * appends each start and end to one list, and the tests compare that list in order, so an extra,
 * lost or misplaced call shows up. A grant that was moved from must end nothing, because the duty
 * to end access travels with the move.
 */
#include "persistence/fileaccessgrant.h"

#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace Tabulon;

namespace {

// Writes down every start and end; refuses the paths in `refused`.
class RecordingService final : public FileAccessService {
public:
    QByteArray make(const QString&) override { return {}; }
    FileTokenResolution resolve(const QByteArray&) override { return {}; }
    bool startAccess(const QString& path) override
    {
        // A refusal returns before anything is logged, so a refused start leaves the list empty.
        if (refused.contains(path))
            return false;
        events << QStringLiteral("start ") + path;
        return true;
    }
    void endAccess(const QString& path) override { events << QStringLiteral("end ") + path; }

    QStringList events;
    QStringList refused;
};

// An open that takes a grant and fails before anyone takes it over.
void failingOpen(const std::shared_ptr<RecordingService>& service)
{
    // The grant is a local, so unwinding from the throw destroys it and that must end access. If
    // the start were refused, nothing would be thrown and the caller's exception check would fail.
    std::optional<FileAccessGrant> grant = FileAccessGrant::start(service, QStringLiteral("/a"));
    if (grant)
        throw std::runtime_error("the open failed");
}

} // namespace

class FileAccessGrantTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so no test sees the events or refusals of another.
    void init() { m_service = std::make_shared<RecordingService>(); }

    void oneStartEndsOnceOnDestruction()
    {
        {
            std::optional<FileAccessGrant> grant = FileAccessGrant::start(m_service, QStringLiteral("/a"));
            QVERIFY(grant);
            QCOMPARE(grant->path(), QStringLiteral("/a"));
            QCOMPARE(m_service->events, (QStringList{"start /a"}));
        }
        QCOMPARE(m_service->events, (QStringList{"start /a", "end /a"}));
    }

    void refusedStartHoldsNothing()
    {
        m_service->refused << QStringLiteral("/a");
        QVERIFY(!FileAccessGrant::start(m_service, QStringLiteral("/a")));
        QVERIFY(m_service->events.isEmpty());
    }

    void failureMidwayEndsOnce()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failingOpen(m_service));
        QCOMPARE(m_service->events, (QStringList{"start /a", "end /a"}));
    }

    void movedFromGrantEndsNothing()
    {
        std::optional<FileAccessGrant> source = FileAccessGrant::start(m_service, QStringLiteral("/a"));
        QVERIFY(source);
        {
            // Moving out of the optional's value leaves the optional engaged with an emptied grant
            // inside. The reset below therefore does run a grant's destructor, which must not log
            // an end.
            FileAccessGrant taken(std::move(*source));
            QCOMPARE(taken.path(), QStringLiteral("/a"));
            QVERIFY(!source->service());
            source.reset();
            QCOMPARE(m_service->events, (QStringList{"start /a"}));
        }
        QCOMPARE(m_service->events, (QStringList{"start /a", "end /a"}));

        // Handed on twice, through assignment to a grant that was itself moved from.
        std::optional<FileAccessGrant> first = FileAccessGrant::start(m_service, QStringLiteral("/b"));
        std::optional<FileAccessGrant> second = FileAccessGrant::start(m_service, QStringLiteral("/c"));
        QVERIFY(first && second);
        // After this, held owns /c and second is empty; the assignment then gives /b to second and
        // empties first. So first.reset() logs nothing and second.reset() logs "end /b". held
        // lives to the end of the function, which is why "end /c" is in neither list. mid(2) skips
        // the two events of /a.
        FileAccessGrant held(std::move(*second));
        *second = std::move(*first);
        first.reset();
        QCOMPARE(m_service->events.mid(2), (QStringList{"start /b", "start /c"}));
        second.reset();
        QCOMPARE(m_service->events.mid(2), (QStringList{"start /b", "start /c", "end /b"}));
    }

    void replacedGrantEndsAtOnce()
    {
        std::optional<FileAccessGrant> active = FileAccessGrant::start(m_service, QStringLiteral("/a"));
        QVERIFY(active);
        std::optional<FileAccessGrant> next = FileAccessGrant::start(m_service, QStringLiteral("/b"));
        QVERIFY(next);
        // Assigning over a live grant has to end /a right here, not when active is destroyed. next
        // stays engaged but empty, so its reset adds nothing and "end /b" comes from active.
        active = std::move(*next);
        QCOMPARE(m_service->events, (QStringList{"start /a", "start /b", "end /a"}));
        QCOMPARE(active->path(), QStringLiteral("/b"));
        next.reset();
        active.reset();
        QCOMPARE(m_service->events, (QStringList{"start /a", "start /b", "end /a", "end /b"}));
    }

private:
    std::shared_ptr<RecordingService> m_service;
};

QTEST_GUILESS_MAIN(FileAccessGrantTest)
#include "tst_fileaccessgrant.moc"
