// The window as a screen reader meets it: the real program on a virtual screen, read and driven over the
// desktop's accessibility bus (AT-SPI), not through Qt's in-process accessibility interfaces.

#include "support/privatebus.h"
#include "support/sqlitefixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

using namespace Tabulon;
using Tabulon::Testing::PrivateBus;

namespace {

// Milliseconds, as QProcess, QDeadlineTimer and QDBusConnection::call take them. It bounds each
// wait separately, not the whole run: starting the screen alone may use it twice, once for the
// process and once for its first output.
constexpr int patience = 30'000;

// Row 2 has an SQL NULL as its note and row 3 the four-letter text 'NULL'; the cell test needs
// both to check that they read differently.
const char* const shopSQL =
    "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
    "INSERT INTO projects VALUES (1, 'Apollo', 'first'), (2, 'Borealis', NULL), (3, 'Cygnus', 'NULL');";

// Bits of the first word of an AT-SPI state set.
constexpr quint32 stateEnabled = 1u << 8;
// Reader::states() returns only the first 32-bit word, so a bit tested against it must lie in 0 to
// 31; a state with a higher number would need the second word.
constexpr quint32 stateShowing = 1u << 25;

// A virtual X screen of the test's own: the accessibility bridge is part of the X platform.
class VirtualScreen {
public:
    // Blocks until the server has reported its display. If it can't start or stays silent,
    // display() stays empty, and initTestCase checks for that.
    VirtualScreen()
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output, so runs side by side don't fight over a fixed one. The line "7" becomes
        // the display ":7".
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1400x900x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.start();
        if (m_server.waitForStarted(patience) && m_server.waitForReadyRead(patience))
            m_display = QLatin1Char(':') + QString::fromUtf8(m_server.readLine()).trimmed();
    }
    ~VirtualScreen()
    {
        // terminate() only asks the server to end; kill() follows if it hasn't done so within the
        // patience.
        m_server.terminate();
        if (!m_server.waitForFinished(patience))
            m_server.kill();
    }
    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// The accessibility bus a desktop session starts: its launcher on the session bus answers where it is.
class AccessibilityBus {
public:
    // Blocks until the launcher has given an address or the patience runs out. On failure
    // address() stays empty, which initTestCase checks before it builds the Reader.
    AccessibilityBus(const PrivateBus& session, const QString& runtimeFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The launcher must join the test's private session bus, not the desktop's, because the
        // GetAddress call below goes out on that same private connection.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        m_launcher.setProcessEnvironment(environment);
        m_launcher.setProgram(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
        m_launcher.setArguments({QStringLiteral("--launch-immediately")});
        m_launcher.start();
        if (!m_launcher.waitForStarted(patience))
            return;
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                           QStringLiteral("org.a11y.Bus"), session.connection());
        // A started process has not yet claimed its name on the bus, so the first calls may fail.
        // Each failed call is followed by a 100 ms pause and another try until the deadline.
        QDeadlineTimer deadline(patience);
        while (m_address.isEmpty() && !deadline.hasExpired()) {
            const QDBusReply<QString> reply = bus.call(QStringLiteral("GetAddress"));
            if (reply.isValid())
                m_address = reply.value();
            else
                QTest::qWait(100);
        }
    }
    ~AccessibilityBus()
    {
        // QtDBus keeps connections by name for the whole process, so this name must match the one
        // in connection(). The link closes only when its last QDBusConnection copy is gone, which
        // is why cleanupTestCase drops the Reader before this object.
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(patience))
            m_launcher.kill();
    }
    const QString& address() const { return m_address; }
    QDBusConnection connection() const
    {
        // Asking again under the same name hands out the connection already open, not a second
        // one.
        return QDBusConnection::connectToBus(m_address, QStringLiteral("a11y"));
    }

private:
    QProcess m_launcher;
    QString m_address;
};

// One object of an application's accessible tree.
struct Node {
    // The application's name on the accessibility bus; together with the path it addresses the
    // object. A node is only an address: the object behind it may be gone by the time it is
    // called.
    QString service;
    QString path;
};

// Reads an array of (service, object path) structures, the form in which AT-SPI lists children.
// The argument works as a cursor, so the begin and end calls must pair up and the fields must be
// read in this order.
QList<Node> nodesOf(const QDBusArgument& argument)
{
    QList<Node> nodes;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        nodes << Node{service, path.path()};
    }
    argument.endArray();
    return nodes;
}

// Reads the accessible trees through blocking calls and caches nothing, so each answer is the
// state at the moment of its call. children(), states() and role() are the base on which walk()
// and outline() recurse; find() and awaitNode() build on walk().
class Reader {
public:
    explicit Reader(QDBusConnection bus)
        : m_bus(std::move(bus))
    {}

    // The registry's root object has the registered applications as its children, so they are
    // listed with the same call as the children of a control.
    QList<Node> applications() const
    {
        return children(Node{QStringLiteral("org.a11y.atspi.Registry"),
                             QStringLiteral("/org/a11y/atspi/accessible/root")});
    }
    QList<Node> children(const Node& node) const
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        // A failed call reads as "no children". An object that vanishes between two calls
        // therefore ends its branch of a walk and does not fail the test.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return nodesOf(reply.arguments().first().value<QDBusArgument>());
    }
    QString name(const Node& node) const { return property(node, QStringLiteral("Name")).toString(); }
    QString role(const Node& node) const
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        return reply.arguments().value(0).toString();
    }
    // The state set arrives as an array of 32-bit words, and the first one holds states 0 to 31.
    // An empty reply gives 0, which walk() takes as not showing.
    quint32 states(const Node& node) const
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.arguments().isEmpty())
            return 0;
        const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
        QList<quint32> words;
        argument >> words;
        return words.value(0);
    }
    // Runs the object's first action, index 0. It is true only when the call was answered and the
    // object itself reported success; what the action sets off may still be under way, so callers
    // wait for its result with awaitNode().
    bool press(const Node& node) const
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }
    // Every showing node under `root`, depth first; tables are entered only to `cellLimit` children.
    void walk(const Node& root, const std::function<void(const Node&, const QString& role)>& visit,
              int depth = 0) const
    {
        // Stops a runaway recursion. Depth 0 visits the children of the root and depth 40 is the
        // last that visits any, which makes 41 levels.
        if (depth > 40)
            return;
        for (const Node& child : children(root)) {
            // A node that is not showing is skipped with everything below it, so the controls of a
            // hidden page are neither found nor checked for names. The root itself is neither
            // tested nor visited.
            if (!(states(child) & stateShowing))
                continue;
            const QString childRole = role(child);
            visit(child, childRole);
            walk(child, visit, depth + 1);
        }
    }
    std::optional<Node> find(const Node& root, const QString& role, const QString& name) const
    {
        std::optional<Node> found;
        // walk() can't be stopped early, so the whole tree is read even after a match, and
        // `!found` keeps the first one. The role is compared before the name because the name
        // costs another bus call.
        walk(root, [&](const Node& node, const QString& nodeRole) {
            if (!found && nodeRole == role && this->name(node) == name)
                found = node;
        });
        return found;
    }
    // Writes the outline to the test's error output (a failure message is cut short) and returns a hint.
    const char* shown(const Node& root) const
    {
        std::fprintf(stderr, "%s\n", qPrintable(outline(root)));
        return "the accessible tree is written above";
    }
    // Waits for a showing node of that role and name; on time-out the tree is written out.
    std::optional<Node> awaitNode(const Node& root, const QString& role, const QString& name) const
    {
        // The tree is searched before the deadline is looked at, so at least one search is made.
        // The deadline is not checked during a search, so a slow one can run past it.
        QDeadlineTimer deadline(patience);
        for (;;) {
            if (std::optional<Node> node = find(root, role, name))
                return node;
            if (deadline.hasExpired()) {
                shown(root);
                return std::nullopt;
            }
            // Pauses between searches while still handling the test's own events.
            QTest::qWait(100);
        }
    }
    // "role 'name'" per showing node, one per line, indented by depth.
    QString outline(const Node& root, int depth = 0) const
    {
        QString text;
        for (const Node& child : children(root)) {
            if (!(states(child) & stateShowing))
                continue;
            // The object path ends each line, so that an entry such as "push button at <path>"
            // from the check for unnamed controls can be found in the outline. A node two levels
            // below the first is indented by four spaces.
            text += QString(depth * 2, QLatin1Char(' ')) + role(child) + QStringLiteral(" '") + name(child) +
                    QStringLiteral("' ") + child.path + QLatin1Char('\n');
            // Recursing below 40 makes depth 40 the last one listed, the same 41 levels that
            // walk() visits.
            if (depth < 40)
                text += outline(child, depth + 1);
        }
        return text;
    }

private:
    QVariant property(const Node& node, const QString& name) const
    {
        // Name is a D-Bus property, not a method, so it is read through the standard Properties
        // interface.
        QDBusMessage message = QDBusMessage::createMethodCall(
            node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        message << QStringLiteral("org.a11y.atspi.Accessible") << name;
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, patience);
        // Get wraps its value in a variant, which has to be unwrapped to reach the string. Without
        // one the result is an invalid QVariant, and name() turns that into an empty string.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        // Blocking does not hold up the program that answers, since it runs in a process of its
        // own. The time-out keeps a hung program from stalling the test forever.
        return m_bus.call(message, QDBus::Block, patience);
    }

    QDBusConnection m_bus;
};

// The controls a screen reader user operates; each must say what it is for.
const QSet<QString> operatedRoles = {
    QStringLiteral("push button"),  QStringLiteral("toggle button"), QStringLiteral("check box"),
    QStringLiteral("radio button"), QStringLiteral("combo box"),     QStringLiteral("text"),
    QStringLiteral("entry"),        QStringLiteral("password text"), QStringLiteral("spin button"),
    QStringLiteral("list"),         QStringLiteral("table"),         QStringLiteral("tree"),
    QStringLiteral("page tab"),     QStringLiteral("slider"),        QStringLiteral("menu item")};

} // namespace

// The slots run in the order they are declared and share one running program, so each meets the
// window as the one before left it. The table opened by aTableIsOpenedAndItsCellsReadOverTheBus is
// still used by the later slots, and the SQL slot switches back to it at its end. The "Add Row"
// sheet is left open, which does not matter to the last slot because that one drives a second
// program.
class AccessibilityBusTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The accessibility bus's socket lives here: under /tmp itself, because a socket's path may be at
    // most 107 bytes and the build folder's test folders can be deep.
    QTemporaryDir m_runtime{QStringLiteral("/tmp/tabulon-a11y-XXXXXX")};
    // The session bus comes first because the accessibility bus and the launched programs are
    // given its address. cleanupTestCase takes the parts down in the opposite order.
    std::unique_ptr<PrivateBus> m_session;
    std::unique_ptr<VirtualScreen> m_screen;
    std::unique_ptr<AccessibilityBus> m_accessibility;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QProcess> m_second;
    std::unique_ptr<Reader> m_reader;
    Node m_application;

    // The real program on the virtual screen, with the accessibility bridge on and a home of the test's.
    std::unique_ptr<QProcess> launch(const QStringList& arguments) const
    {
        // start() returns before the process runs, so the caller has to check waitForStarted().
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session->address());
        environment.insert(QStringLiteral("DISPLAY"), m_screen->display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Without this Qt turns its accessibility bridge on only when the desktop reports that
        // assistive technology is in use, and nothing on the private bus does so.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // Home, config and data folders all lie in the test's folder, which keeps the user's own
        // settings out. Both launched programs share them, and that is how the second one can list
        // the connection the first one opened.
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        program->setProcessEnvironment(environment);
        // The program's messages appear among the test's own output, and no pipe has to be
        // drained.
        program->setProcessChannelMode(QProcess::ForwardedChannels);
        program->setProgram(QStringLiteral(TABULON_BINARY));
        program->setArguments(arguments);
        program->start();
        return program;
    }

    void verifyEveryControlIsNamed() { verifyEveryControlIsNamedIn(m_application); }
    void verifyEveryControlIsNamedIn(const Node& application)
    {
        QStringList unnamed;
        int operated = 0;
        m_reader->walk(application, [&](const Node& node, const QString& role) {
            // Labels, panels, cells and other roles outside the set are not counted and may be
            // nameless.
            if (!operatedRoles.contains(role))
                return;
            ++operated;
            // A name of nothing but spaces counts as missing.
            if (m_reader->name(node).trimmed().isEmpty())
                unnamed << role + QStringLiteral(" at ") + node.path;
        });
        // The count guards against an empty success: a tree that could not be read would have no
        // unnamed controls either. Five operated controls fail and six pass.
        if (operated <= 5 || !unnamed.isEmpty())
            m_reader->shown(application);
        // A failing QVERIFY returns from this helper only; the slot that called it goes on, with
        // the failure already recorded.
        QVERIFY(operated > 5);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_runtime.isValid());
        // The XDG base directory specification asks that a runtime folder be open to its owner
        // alone.
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The file has to exist before the launch, since its path is passed to the program as an
        // argument.
        const QString shop = Testing::makeSQLiteFile(m_dir, QStringLiteral("shop.sqlite"), shopSQL);
        m_session = std::make_unique<PrivateBus>();
        QVERIFY(!m_session->address().isEmpty());
        m_screen = std::make_unique<VirtualScreen>();
        QVERIFY2(!m_screen->display().isEmpty(), "Xvfb did not start");
        // Needs the session bus from above and the runtime folder with its permissions set. The
        // Reader in turn needs the address this provides.
        m_accessibility = std::make_unique<AccessibilityBus>(*m_session, m_runtime.path());
        QVERIFY2(!m_accessibility->address().isEmpty(), "the accessibility bus did not start");
        m_reader = std::make_unique<Reader>(m_accessibility->connection());

        m_program = launch({QStringLiteral("--new-instance"), shop});
        QVERIFY(m_program->waitForStarted(patience));

        // The program registers with the accessibility registry once its first window is up.
        QTRY_VERIFY_WITH_TIMEOUT(!m_reader->applications().isEmpty(), patience);
        // No other program has been launched on this bus yet, so the first application is the one
        // under test. Its service name later tells it apart from the second program.
        m_application = m_reader->applications().first();
    }

    void cleanupTestCase()
    {
        for (QProcess* program : {m_program.get(), m_second.get()}) {
            // Either pointer can be null: m_program is set late in initTestCase, and m_second only
            // by the last slot.
            if (!program)
                continue;
            // The programs are ended while their screen and buses are still there, so that they
            // can close in good order.
            program->terminate();
            if (!program->waitForFinished(patience))
                program->kill();
        }
        // The Reader holds a copy of the bus connection, which would otherwise stay open past the
        // end of its bus.
        m_reader.reset();
        m_accessibility.reset();
        m_screen.reset();
        m_session.reset();
    }

    void theWindowIsNamedAfterItsDatabase()
    {
        QVERIFY(m_reader->awaitNode(m_application, QStringLiteral("frame"),
                                    QStringLiteral("shop \u2014 Tabulon")));
    }

    void aTableIsOpenedAndItsCellsReadOverTheBus()
    {
        // Choosing the table in the sidebar's list with the row's own action, as a screen reader does.
        const std::optional<Node> projects =
            m_reader->awaitNode(m_application, QStringLiteral("list item"), QStringLiteral("projects"));
        QVERIFY(projects);
        QVERIFY(m_reader->press(*projects));
        // Pressing the row only starts the opening of the table, so this waits for a cell of row
        // 2. The checks after it look just once, because the page is up by then.
        QVERIFY(m_reader->awaitNode(m_application, QStringLiteral("cell"), QStringLiteral("name: Borealis")));
        // NULL is read as NULL, not as an empty cell, and a text "NULL" says it is text.
        QVERIFY(m_reader->find(m_application, QStringLiteral("cell"), QStringLiteral("note: NULL")));
        // Row 3 holds the text, and the word "text" in the cell's name is what sets it apart from
        // row 2.
        QVERIFY(m_reader->find(m_application, QStringLiteral("cell"), QStringLiteral("note: text NULL")));
    }

    void theSqlWorkspaceAndItsHistoryAreNamed()
    {
        // False both when the node never showed up and when its action was refused.
        const auto pressNode = [this](const QString& role, const QString& name) {
            const std::optional<Node> node = m_reader->awaitNode(m_application, role, name);
            return node && m_reader->press(*node);
        };
        QVERIFY(pressNode(QStringLiteral("push button"), QStringLiteral("SQL")));
        QVERIFY(m_reader->awaitNode(m_application, QStringLiteral("text"), QStringLiteral("SQL Editor")));
        verifyEveryControlIsNamed();

        // The history panel: its search field and its list.
        QVERIFY(pressNode(QStringLiteral("push button"), QStringLiteral("Search History")));
        QVERIFY(
            m_reader->awaitNode(m_application, QStringLiteral("list"), QStringLiteral("History Entries")));
        // The button that opens the panel and the field inside it have the same name, so only the
        // role tells them apart.
        QVERIFY(m_reader->find(m_application, QStringLiteral("text"), QStringLiteral("Search History")));
        verifyEveryControlIsNamed();
        QVERIFY(pressNode(QStringLiteral("push button"), QStringLiteral("Close")));

        // Goes back to the table, where the next slots look for "Add Row".
        QVERIFY(pressNode(QStringLiteral("push button"), QStringLiteral("Table")));
    }

    void everyOperatedControlHasAName()
    {
        // The database window with a table open: sidebar, table controls, grid, inspector, editing bar.
        QVERIFY(m_reader->awaitNode(m_application, QStringLiteral("push button"), QStringLiteral("Add Row")));
        verifyEveryControlIsNamed();
    }

    void aButtonIsPressedOverTheBus()
    {
        // "Add Row" opens its sheet, whose fields are named after their columns.
        const std::optional<Node> addRow =
            m_reader->awaitNode(m_application, QStringLiteral("push button"), QStringLiteral("Add Row"));
        QVERIFY(addRow);
        // Checked before the press, so that a disabled button shows up as such and not as a sheet
        // that never opens.
        QVERIFY(m_reader->states(*addRow) & stateEnabled);
        QVERIFY(m_reader->press(*addRow));
        QVERIFY(m_reader->awaitNode(m_application, QStringLiteral("push button"),
                                    QStringLiteral("Stage Insert")));
        // The sheet's fields are named after their columns.
        verifyEveryControlIsNamed();
    }

    void theStartScreenAndTheConnectionSheetAreNamed()
    {
        // A second program shows the start screen, with the file opened above as a saved connection.
        m_second = launch({QStringLiteral("--new-instance")});
        QVERIFY(m_second->waitForStarted(patience));
        std::optional<Node> start;
        QDeadlineTimer deadline(patience);
        while (!start && !deadline.hasExpired()) {
            for (const Node& application : m_reader->applications()) {
                // Compares bus names, since two instances of one program may well carry the same
                // accessible name. The second one also needs time to register, hence the loop.
                if (application.service != m_application.service)
                    start = application;
            }
            if (!start)
                QTest::qWait(100);
        }
        QVERIFY(start);
        const std::optional<Node> saved =
            m_reader->awaitNode(*start, QStringLiteral("list"), QStringLiteral("Saved Connections"));
        QVERIFY(saved);
        const QList<Node> rows = m_reader->children(*saved);
        // Exactly one, because the shared home was empty at first and only shop.sqlite has been
        // opened from it. children() does not filter by showing, so hidden rows would count too.
        QCOMPARE(rows.size(), 1);
        // The row reads as it shows: its name, then its detail line.
        QVERIFY2(m_reader->name(rows.first()).startsWith(QStringLiteral("shop, ")),
                 qPrintable(m_reader->name(rows.first())));
        verifyEveryControlIsNamedIn(*start);

        const std::optional<Node> create =
            m_reader->awaitNode(*start, QStringLiteral("push button"), QStringLiteral("New Connection"));
        QVERIFY(create);
        QVERIFY(m_reader->press(*create));
        // The "Save" button shows that the connection sheet is up; checking the names sooner could
        // miss its fields.
        QVERIFY(m_reader->awaitNode(*start, QStringLiteral("push button"), QStringLiteral("Save")));
        verifyEveryControlIsNamedIn(*start);
    }
};

// The test process shows no window itself and needs only a core application, so it runs without a
// display of its own.
QTEST_GUILESS_MAIN(AccessibilityBusTest)
#include "tst_accessibilitybus.moc"
