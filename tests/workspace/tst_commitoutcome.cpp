// An apply whose COMMIT loses its connection, on the real PostgreSQL and MariaDB test servers behind a
// loopback relay that drops either the reply to COMMIT (the batch is saved, but the window cannot know)
// or COMMIT itself (the batch is not saved): the window says the outcome is unknown, and Reconnect finds
// out and tells, dropping saved changes from the staged list and keeping unsaved ones.

#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/serverfixture.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;
using State = AppModel::QueryExecutionState;

namespace {

// Passes bytes between the client and the server until armed; armed, it cuts the connection at the first
// COMMIT the client sends: before the server sees it, or after the server answered it, dropping the
// answer. It also turns down a PostgreSQL client's request for TLS, so it can read what goes through.
class CommitRelay : public QObject {
public:
    // beforeCommit leaves the server with an open transaction on a closed connection, which it
    // rolls back; afterCommitReply acts only once the server has answered, so the batch is in the
    // table although the client never hears of it.
    enum class Cut { beforeCommit, afterCommitReply };

    CommitRelay(QString host, quint16 port)
        : m_host(std::move(host))
        , m_port(port)
    {
        // No port is given, so the system picks a free one and port() reports it.
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("the relay cannot listen");
        connect(&m_server, &QTcpServer::newConnection, this, &CommitRelay::accept);
    }

    quint16 port() const { return m_server.serverPort(); }
    // Arming holds for one COMMIT only: the relay disarms itself when it sees it, so later
    // connections through the same relay pass unharmed.
    void arm(Cut cut)
    {
        m_cut = cut;
        m_armed = true;
    }
    bool hasCut() const { return m_didCut; }

private:
    // One signal can stand for several waiting clients, hence the loop. Each client gets its own
    // socket to the server and its own state, held by shared pointers because the handlers outlive
    // this call.
    void accept()
    {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            // The server socket is a child of the client socket, so deleting the client frees
            // both.
            auto* server = new QTcpSocket(client);
            server->connectToHost(m_host, m_port);
            auto pending = std::make_shared<QByteArray>(); // client bytes sent before the server answered
            auto commitSent = std::make_shared<bool>(false);
            auto firstBytes = std::make_shared<bool>(true);
            // With the client as context object, this connection ends when the client is
            // destroyed, and the handler cannot run on a dead socket.
            connect(server, &QTcpSocket::connected, client, [server, pending] {
                server->write(*pending);
                pending->clear();
            });
            connect(client, &QTcpSocket::readyRead, client,
                    [this, client, server, pending, commitSent, firstBytes] {
                        QByteArray bytes = client->readAll();
                        static const QByteArray tlsRequest = QByteArray::fromHex("0000000804d2162f");
                        static const QByteArray gssRequest = QByteArray::fromHex("0000000804d21630");
                        // Either request is eight bytes and can only open a connection, so later
                        // data that happens to look alike is left untouched. The relay answers "N"
                        // itself and strips the request; the server never sees it, and the client
                        // may go on in plain text.
                        if (*firstBytes && (bytes.startsWith(tlsRequest) || bytes.startsWith(gssRequest))) {
                            client->write("N");
                            bytes.remove(0, 8);
                        }
                        *firstBytes = false;
                        // The raw bytes are searched, whichever protocol they belong to, so the
                        // statement must travel unencrypted and in capitals.
                        if (m_armed && bytes.contains("COMMIT")) {
                            m_armed = false;
                            // Returning here drops the whole chunk, so nothing that was read
                            // together with COMMIT reaches the server either.
                            if (m_cut == Cut::beforeCommit) {
                                cut(client, server);
                                return;
                            }
                            *commitSent = true;
                        }
                        // While the server socket is still connecting, bytes are queued; the
                        // connected handler sends them before any later ones, so their order
                        // holds.
                        if (server->state() == QAbstractSocket::ConnectedState)
                            server->write(bytes);
                        else
                            pending->append(bytes);
                    });
            connect(server, &QTcpSocket::readyRead, client, [this, client, server, commitSent] {
                const QByteArray bytes = server->readAll();
                // The first bytes from the server after COMMIT went out are taken as its answer.
                // They are read and thrown away, since their arrival is what shows that the server
                // has dealt with the COMMIT.
                if (*commitSent) {
                    cut(client, server);
                    return;
                }
                client->write(bytes);
            });
            // Either side closing closes the other, so the model notices a lost server and the
            // server notices a client that left.
            connect(client, &QTcpSocket::disconnected, client, [client, server] {
                server->disconnectFromHost();
                client->deleteLater();
            });
            connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        }
    }

    // abort() closes at once and discards unsent data, where disconnectFromHost() would first
    // flush it. The sockets are deleted later because this runs inside a handler of one of them.
    void cut(QTcpSocket* client, QTcpSocket* server)
    {
        m_didCut = true;
        client->abort();
        server->abort();
        client->deleteLater();
    }

    QTcpServer m_server;
    QString m_host;
    quint16 m_port;
    // Has a meaning only while m_armed is set; arm() sets both.
    Cut m_cut = Cut::afterCommitReply;
    bool m_armed = false;
    // Never reset: each data row makes its own relay.
    bool m_didCut = false;
};

// The schema is "public" on PostgreSQL, while on MariaDB the database itself takes that place.
TableInfo tableT(DatabaseKind kind, const QString& mysqlDatabase)
{
    return TableInfo{kind == DatabaseKind::postgresql ? QStringLiteral("public") : mysqlDatabase,
                     QStringLiteral("t"), TableInfo::Kind::table};
}

// qFatal ends the program, so no value is needed after the loop.
ColumnInfo columnNamed(const AppModel& model, const QString& name)
{
    for (const ColumnInfo& column : model.browsedTable().columns()) {
        if (column.name == name)
            return column;
    }
    qFatal("no such column");
}

// Finds the row by its id rather than its position, so the caller does not depend on the order in
// which the model shows the rows.
ResultRow rowWithId(const AppModel& model, qint64 id)
{
    for (qsizetype row = 0; row < model.shownResult().rows().rowCount(); ++row) {
        if (model.shownResult().rows().row(row).value(QStringLiteral("id")) == DBValue::integer(id))
            return model.shownResult().rows().row(row);
    }
    qFatal("no such row");
}

} // namespace

// Each server is optional: its address and scratch database are set together or both stay empty,
// and the rows for a server without an address are skipped.
class TestCommitOutcome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void reconnectTellsWhatBecameOfTheBatch_data();
    void reconnectTellsWhatBecameOfTheBatch();

private:
    QStringList rowsAsClientSeesThem(DatabaseKind kind);

    std::optional<ServerAddress> m_pg;
    std::optional<ServerAddress> m_mysql;
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> m_mysqlDatabase;
};

void TestCommitOutcome::initTestCase()
{
    m_pg = serverAddress("PG");
    m_mysql = serverAddress("MYSQL");
    if (m_pg)
        m_pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*m_pg, QStringLiteral("commit"));
    if (m_mysql)
        m_mysqlDatabase = std::make_unique<MySQLScratchDatabase>(*m_mysql, QStringLiteral("commit"));
}

void TestCommitOutcome::cleanupTestCase()
{
    m_pgDatabase.reset();
    m_mysqlDatabase.reset();
}

// Reads the table over a new connection straight to the server, so it shows only what was
// committed. It must not go through the relay: these client calls block the thread whose event
// loop the relay needs. A row with id 1 and name uno becomes "1=uno".
QStringList TestCommitOutcome::rowsAsClientSeesThem(DatabaseKind kind)
{
    QStringList rows;
    const QString sql = QStringLiteral("SELECT id, name FROM t ORDER BY id");
    if (kind == DatabaseKind::postgresql) {
        PostgreSQLClient client(*m_pg, m_pgDatabase->name());
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(client.handle(), sql.toUtf8().constData()), &PQclear);
        // A failed query yields no tuples, so the list stays empty and matches none of the
        // expected ones.
        for (int row = 0; row < PQntuples(result.get()); ++row)
            rows << QString::fromUtf8(PQgetvalue(result.get(), row, 0)) + QLatin1Char('=') +
                        QString::fromUtf8(PQgetvalue(result.get(), row, 1));
    } else {
        MySQLClient client(*m_mysql, m_mysqlDatabase->name());
        const QByteArray text = sql.toUtf8();
        if (mysql_real_query(client.handle(), text.constData(), static_cast<unsigned long>(text.size())) != 0)
            qFatal("%s", mysql_error(client.handle()));
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(client.handle()),
                                                                        &mysql_free_result);
        while (const MYSQL_ROW row = mysql_fetch_row(result.get()))
            rows << QString::fromUtf8(row[0]) + QLatin1Char('=') + QString::fromUtf8(row[1]);
    }
    return rows;
}

void TestCommitOutcome::reconnectTellsWhatBecameOfTheBatch_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<bool>("replyLost"); // else COMMIT itself is lost
    QTest::newRow("pg, reply to COMMIT lost") << DatabaseKind::postgresql << true;
    QTest::newRow("pg, COMMIT lost") << DatabaseKind::postgresql << false;
    QTest::newRow("mysql, reply to COMMIT lost") << DatabaseKind::mysql << true;
    QTest::newRow("mysql, COMMIT lost") << DatabaseKind::mysql << false;
}

void TestCommitOutcome::reconnectTellsWhatBecameOfTheBatch()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(bool, replyLost);
    const bool pg = kind == DatabaseKind::postgresql;
    if ((pg && !m_pg) || (!pg && !m_mysql))
        QSKIP("this server is not configured");
    const ServerAddress& address = pg ? *m_pg : *m_mysql;
    const QString database = pg ? m_pgDatabase->name() : m_mysqlDatabase->name();
    // The rows for one server share a scratch database, so the table is built anew to clear what
    // the previous row may have saved.
    if (pg)
        PostgreSQLClient(address, database)
            .exec(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t (id int PRIMARY KEY, name text);"
                                 "INSERT INTO t VALUES (1, 'one'), (2, 'two')"));
    else
        MySQLClient(address, database)
            .execAll({QStringLiteral("DROP TABLE IF EXISTS t"),
                      QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, name text)"),
                      QStringLiteral("INSERT INTO t VALUES (1, 'one'), (2, 'two')")});

    // Declared before the fixture and so destroyed after it: the model's connection runs through
    // the relay for as long as the model lives.
    CommitRelay relay(address.host, quint16(address.port));
    ModelFixture f;
    const QString port = QString::number(relay.port());
    if (pg) {
        f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host,
                                QStringLiteral("127.0.0.1"));
        f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, port);
        f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, database);
        f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, address.user);
        f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password, address.password);
        awaitTask(f->openPostgreSQL());
    } else {
        f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host, QStringLiteral("127.0.0.1"));
        f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port, port);
        f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, database);
        f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user, address.user);
        f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password, address.password);
        // The relay reads the protocol to find the COMMIT, so the session must not be encrypted.
        f->serverForm().setTLS(DatabaseKind::mysql, TLSSettings{TLSMode::disable, {}, {}, {}});
        awaitTask(f->openMySQL());
    }
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    awaitTask(f->select(tableT(kind, database)));
    QCOMPARE(f->shownResult().rows().rowCount(), 2);

    // One change of each kind: 1 is renamed, 2 deleted, 3 added. Saved, the batch leaves "1=uno"
    // and "3=tres"; not saved, "1=one" and "2=two" remain.
    f->stageEdit(rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")),
                 QStringLiteral("uno"));
    f->stageDelete(rowWithId(*f.model, 2));
    f->stageInsert(
        {{QStringLiteral("id"), QStringLiteral("3")}, {QStringLiteral("name"), QStringLiteral("tres")}});
    QCOMPARE(f->stagedChanges().changes().size(), 3);
    // A copy, because the staged list itself may shrink on reconnect.
    const QList<PendingChange> sent = f->stagedChanges().changes();

    // Armed only now, so that nothing sent while connecting or browsing can set off the cut.
    relay.arm(replyLost ? CommitRelay::Cut::afterCommitReply : CommitRelay::Cut::beforeCommit);
    awaitTask(f->applyPendingChanges());
    // Makes sure the failure below comes from the relay's cut and not from some other error.
    QVERIFY(relay.hasCut());
    QVERIFY2(f->errorMessage() && f->errorMessage()->contains(QStringLiteral("whether they were saved is not "
                                                                             "known yet")),
             qPrintable(f->errorMessage().value_or(QString())));
    QVERIFY(f->uncertainCommit());
    QCOMPARE(f->queryRun().state(), State::disconnected);
    // The server already knows the outcome at this point, though the model does not.
    QCOMPARE(rowsAsClientSeesThem(kind),
             replyLost ? (QStringList{"1=uno", "3=tres"}) : (QStringList{"1=one", "2=two"}));

    // Nothing is applied twice: the next apply cannot go ahead on the lost connection.
    f->setErrorMessage(std::nullopt);
    awaitTask(f->applyPendingChanges());
    QCOMPARE(rowsAsClientSeesThem(kind),
             replyLost ? (QStringList{"1=uno", "3=tres"}) : (QStringList{"1=one", "2=two"}));

    f->setErrorMessage(std::nullopt);
    // The relay has disarmed itself, so the new connection passes through it undisturbed.
    awaitTask(f->reconnect());
    QVERIFY(f->connection().session());
    QVERIFY(!f->uncertainCommit());
    if (replyLost) {
        QCOMPARE(f->infoMessage(),
                 QStringLiteral("The changes applied before the connection was lost were saved."));
        // None of the changes sent may still be staged, or the next apply would send them again.
        for (const PendingChange& change : f->stagedChanges().changes())
            QVERIFY(!sent.contains(change));
    } else {
        // Only the beginning is compared, since more text may follow it.
        QVERIFY2(f->infoMessage() &&
                     f->infoMessage()->startsWith(QStringLiteral(
                         "The changes applied before the connection was lost were not saved.")),
                 qPrintable(f->infoMessage().value_or(QString())));
    }
    // Reconnecting only finds out the outcome: it must neither send the batch again nor undo it.
    QCOMPARE(rowsAsClientSeesThem(kind),
             replyLost ? (QStringList{"1=uno", "3=tres"}) : (QStringList{"1=one", "2=two"}));
}

QTEST_GUILESS_MAIN(TestCommitOutcome)
#include "tst_commitoutcome.moc"
