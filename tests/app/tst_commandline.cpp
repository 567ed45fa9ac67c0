/*
 * Checks how command line arguments become a launch request, a refusal with a message, or a
 * request for help or version text. Each case passes an argument list and the test's own folder to
 * CommandLine::parse and compares the result, mostly from data tables with one row per case. The
 * folder stands for the working directory, so relative names are looked up there and not where the
 * test runs. initTestCase first fills it with the files, the folder and the pipe that the rows
 * name.
 */
#include "app/commandline.h"

#include <tabulonbuildinfo.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace Tabulon;

// Lets QTest store the enum in a data column and fetch it again. It has to stand outside any
// namespace, with the type's full name.
Q_DECLARE_METATYPE(Tabulon::CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
        // The files stay empty, so the rows that accept them also show that parse() does not
        // demand a valid database inside.
        for (const char* name : {"shop.sqlite", "-dashed.sqlite", "with space.db"}) {
            QFile file(m_dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A named pipe exists on disk without being a regular file, which the refusal row "pipe"
        // needs.
        QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe"))).constData(), 0600) == 0);
    }

    void readsWhatToOpen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("serverURLs");
        QTest::addColumn<bool>("newWindow");
        QTest::addColumn<bool>("newInstance");
        const QString shop = m_dir.filePath(QStringLiteral("shop.sqlite"));
        const QString spaced = m_dir.filePath(QStringLiteral("with space.db"));
        const QString pg = QStringLiteral("postgresql://ana@db:5433/shop");

        QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{} << false << false;
        QTest::newRow("relative file")
            << QStringList{"shop.sqlite"} << QStringList{shop} << QStringList{} << false << false;
        QTest::newRow("dotted relative file")
            << QStringList{"./folder/../shop.sqlite"} << QStringList{shop} << QStringList{} << false << false;
        QTest::newRow("absolute file")
            << QStringList{shop} << QStringList{shop} << QStringList{} << false << false;
        // Full encoding turns the space into %20, so this row passes only if the URL is decoded
        // back to the plain path.
        QTest::newRow("file URL from a file manager")
            << QStringList{QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded)} << QStringList{spaced}
            << QStringList{} << false << false;
        QTest::newRow("files in order") << QStringList{"with space.db", "shop.sqlite"}
                                        << QStringList{spaced, shop} << QStringList{} << false << false;
        // Without the "--" the same name is taken for an unknown option, as a row of
        // refusesWithAReason checks.
        QTest::newRow("a file named like an option, after --")
            << QStringList{"--", "-dashed.sqlite"}
            << QStringList{m_dir.filePath(QStringLiteral("-dashed.sqlite"))} << QStringList{} << false
            << false;
        QTest::newRow("server URL") << QStringList{pg} << QStringList{} << QStringList{pg} << false << false;
        // Several hosts, each with its port, and the options must come through unchanged; the row
        // expects the very string it passed in.
        const QString failover =
            QStringLiteral("postgres://ana@a:5432,b:5433/"
                           "shop?sslmode=require&target_session_attrs=read-write&connect_timeout=5");
        QTest::newRow("a link with hosts and options, as a browser hands it over")
            << QStringList{failover} << QStringList{} << QStringList{failover} << false << false;
        QTest::newRow("mariadb link") << QStringList{"mariadb://root@h/app"} << QStringList{}
                                      << QStringList{"mariadb://root@h/app"} << false << false;
        // One option stands before the file and one after the URL, so options count wherever they
        // appear, and files and URLs are sorted into separate lists.
        QTest::newRow("mixed, with both options")
            << QStringList{"--new-window", "shop.sqlite", "mysql://root@h/app", "--new-instance"}
            << QStringList{shop} << QStringList{"mysql://root@h/app"} << true << true;
        QTest::newRow("new window alone")
            << QStringList{"--new-window"} << QStringList{} << QStringList{} << true << false;
    }

    void readsWhatToOpen()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        QFETCH(QStringList, serverURLs);
        QFETCH(bool, newWindow);
        QFETCH(bool, newInstance);
        const CommandLine::Result result = CommandLine::parse(arguments, m_dir.path());
        // Not a QCOMPARE, so that a wrongly refused row prints the parser's own reason.
        QVERIFY2(result.action == CommandLine::Action::launch, qPrintable(result.message));
        QCOMPARE(result.request.files, files);
        QCOMPARE(result.request.serverURLs, serverURLs);
        QCOMPARE(result.request.newWindow, newWindow);
        QCOMPARE(result.request.newInstance, newInstance);
    }

    void refusesWithAReason_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Only a part of the message, since the check uses contains(); the text around it may
        // change freely.
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file (SQLite would create it)")
            << QStringList{"shop.sqlite", "typo.sqlite"} << "There is no file \"typo.sqlite\".";
        QTest::newRow("folder") << QStringList{"folder"} << "\"folder\" is a folder, not a database file.";
        // Told apart without opening them: opening a pipe would wait for a writer.
        QTest::newRow("named pipe") << QStringList{"pipe"}
                                    << "\"pipe\" is a pipe or a device, not a database file.";
        QTest::newRow("device") << QStringList{"/dev/null"}
                                << "\"/dev/null\" is a pipe or a device, not a database file.";
        // The loop includes the limit itself, which gives one entry too many: 51 for a limit of
        // 50. The same file is repeated, so repeats count separately. The expected text spells out
        // both numbers and has to change with the limit.
        QStringList many;
        for (int i = 0; i <= LaunchRequest::mostWindows; ++i)
            many.append(QStringLiteral("shop.sqlite"));
        QTest::newRow("more windows than the most")
            << many << "Tabulon opens at most 50 files and connections at a time; 51 were asked for.";
        QTest::newRow("unknown option") << QStringList{"--read-only"} << "Unknown option \"--read-only\".";
        // The file does exist in the folder, yet the leading dash makes it an option.
        QTest::newRow("option-like file without --")
            << QStringList{"-dashed.sqlite"} << "Unknown option \"-dashed.sqlite\".";
        QTest::newRow("URL with a password")
            << QStringList{"postgresql://ana:hunter2@db/shop"} << "The connection URL contains a password.";
        QTest::newRow("URL with an unknown option")
            << QStringList{"postgresql://ana@db/shop?sslmod=disable"}
            << "The connection URL has the option \"sslmod\", which Tabulon does not know";
        QTest::newRow("other scheme")
            << QStringList{"sqlite:///tmp/x.sqlite"} << "\"sqlite\" URLs are not supported.";
        QTest::newRow("remote file URL")
            << QStringList{"file://server/share/a.sqlite"} << "is not a local file.";
        // After "--" even a known option is a file name, so this must end in a refusal and not in
        // the help text.
        QTest::newRow("help after -- is a file")
            << QStringList{"--", "--help"} << "There is no file \"--help\".";
    }

    void refusesWithAReason()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const CommandLine::Result result = CommandLine::parse(arguments, m_dir.path());
        QCOMPARE(result.action, CommandLine::Action::fail);
        QVERIFY2(result.message.contains(reason), qPrintable(result.message));
        // Runs for every row but matters for the one whose URL carries a password: the refusal
        // must not repeat it, since messages can end up in logs and on screens.
        QVERIFY(!result.message.contains(QLatin1String("hunter2")));
    }

    void passwordRefusalSaysWhy()
    {
        const CommandLine::Result result =
            CommandLine::parse({QStringLiteral("mysql://root:pw@h/app")}, m_dir.path());
        QCOMPARE(result.action, CommandLine::Action::fail);
        // Tests two fragments of the explanation, the danger and the way out, and leaves the rest
        // of the wording open.
        QVERIFY(result.message.contains(QLatin1String("shell history")));
        QVERIFY(result.message.contains(QLatin1String("asks for it in the connection form")));
    }

    void helpAndVersionWinOverEverythingElse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::newRow("--help") << QStringList{"--help"} << CommandLine::Action::showHelp;
        // The bad option comes first and would be refused by itself, so the row shows that a
        // request for help wins regardless of order.
        QTest::newRow("-h with a bad option")
            << QStringList{"--bogus", "-h"} << CommandLine::Action::showHelp;
        QTest::newRow("--version with a missing file")
            << QStringList{"missing.sqlite", "--version"} << CommandLine::Action::showVersion;
        QTest::newRow("-v") << QStringList{"-v"} << CommandLine::Action::showVersion;
    }

    void helpAndVersionWinOverEverythingElse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        // informationAsked() looks only for these requests, while parse() handles the whole line;
        // both must come to the same answer.
        QCOMPARE(CommandLine::informationAsked(arguments), std::optional<CommandLine::Action>(action));
        QCOMPARE(CommandLine::parse(arguments, m_dir.path()).action, action);
    }

    void textsNameTheOptionsAndTheBuild()
    {
        const QString help = CommandLine::helpText();
        // The option doubles as the failure message, so a failed run names the one that is
        // missing.
        for (const char* option : {"--new-window", "--new-instance", "--help", "--version", "postgresql://"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        QCOMPARE(CommandLine::versionText(),
                 QStringLiteral("Tabulon %1 (commit %2)\n")
                     .arg(QLatin1String(BuildInfo::version), QLatin1String(BuildInfo::commit)));
        // The comparison above takes the commit from the same constant on both sides, so it would
        // pass with an empty one; this catches that.
        QVERIFY(!QString::fromLatin1(BuildInfo::commit).isEmpty());
    }
};

// A core application is enough here, since parsing needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
