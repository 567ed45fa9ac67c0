/*
 * Answers the hooks of the shared driver cases for PostgreSQL: it names the server, makes drivers
 * and returns SQL texts, literals and expected error texts in this server's own spelling.
 * prepare() has to succeed first, because the hooks that reach the server dereference the address
 * and the scratch database it sets. Fixtures and checks go through short-lived PostgreSQLClient
 * connections of their own, so the state a case sees does not depend on the driver under test. The
 * driver gets the same database through config().
 */
#include "drivers/driverconformance.h"
#include "drivers/postgresqldriver.h"
#include "support/serverfixture.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace Tabulon;
using namespace Tabulon::Testing;

// The shared driver cases on the PostgreSQL server of the test run, in a database of their own.
class PostgreSQLConformance : public DriverConformance {
    Q_OBJECT

protected:
    bool prepare() override
    {
        // Without a configured server m_address stays empty and the method returns false before a
        // database is made.
        m_address = serverAddress("PG");
        if (!m_address)
            return false;
        m_database = std::make_unique<PostgreSQLScratchDatabase>(*m_address, QStringLiteral("conformance"));
        return true;
    }
    void resetDatabase() override
    {
        // CASCADE takes the tables, views, types and functions in public along with the schema,
        // whatever depends on what. Objects in other schemas stay.
        PostgreSQLClient(*m_address, m_database->name())
            .exec(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
    }
    std::unique_ptr<DatabaseDriver> makeDriver() override { return std::make_unique<PostgreSQLDriver>(); }
    ConnectionConfig config() override
    {
        return serverConfig(DatabaseKind::postgresql, *m_address, m_database->name());
    }
    void fixture(const QStringList& statements) override
    {
        // One connection runs the whole list in order, so a later statement can build on the
        // objects and session settings of an earlier one.
        PostgreSQLClient client(*m_address, m_database->name());
        for (const QString& statement : statements)
            client.exec(statement);
    }
    QString schema() override { return QStringLiteral("public"); }
    QString quoted(const QString& name) override
    {
        // A quote inside a name is doubled: a"b becomes "a""b". The name is copied first because
        // replace() changes the string it is called on.
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    }
    QString blobType() override { return QStringLiteral("bytea"); }
    QString blobLiteral(const QByteArray& bytes) override
    {
        // The bytes 00 ff become decode('00ff', 'hex'). With no backslash in it, the literal reads
        // the same whatever standard_conforming_strings is set to.
        return QStringLiteral("decode('") + QString::fromLatin1(bytes.toHex()) + QStringLiteral("', 'hex')");
    }
    QString longQuery() override { return QStringLiteral("SELECT pg_sleep(30)"); }
    // pg_sleep() returns void, which a view's column cannot have as its type. In FROM it still
    // takes its time, while the select list gives an ordinary integer column.
    QString longViewQuery() override { return QStringLiteral("SELECT 1 AS slept FROM pg_sleep(30)"); }
    int runningStatements(const QString& fragment) override
    {
        PostgreSQLClient client(*m_address, m_database->name());
        // In '%%1%' the inner %1 is the placeholder, so the fragment f gives LIKE '%f%'. The
        // counting query holds the fragment too; its own pid and the words pg_stat_activity keep
        // it, and a count running elsewhere, out of the result. A % or _ in the fragment acts as a
        // LIKE wildcard.
        return client
            .exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                 "AND pid <> pg_backend_pid() AND datname = current_database() "
                                 "AND query LIKE '%%1%' AND query NOT LIKE '%pg_stat_activity%'")
                      .arg(fragment))
            .toInt();
    }

    bool hasServer() override { return true; }
    QString driverName() override { return QStringLiteral("PostgreSQL"); }
    bool isConnected(const DatabaseDriver& driver) override
    {
        // The cast is not checked at run time, so the driver passed in has to be one that
        // makeDriver() created.
        return static_cast<const PostgreSQLDriver&>(driver).isConnected();
    }
    QString connectFailureText(BadConnection failure, const ConnectionConfig& bad) override
    {
        // Parts of the messages that the server and libpq write in English, filled from the
        // failing config: port 70000, for example, gives: invalid port number: "70000".
        switch (failure) {
        case BadConnection::wrongPassword:
            return QStringLiteral("password authentication failed for user \"%1\"")
                .arg(bad.user.value_or(QString()));
        case BadConnection::nothingListens:
            return QStringLiteral("Connection refused");
        case BadConnection::unknownHost:
            return QStringLiteral("could not translate host name \"%1\"").arg(bad.host.value_or(QString()));
        case BadConnection::notAPort:
            return QStringLiteral("invalid port number: \"%1\"").arg(bad.port.value_or(0));
        }
        return {};
    }
    // The server sleeps on after its client has gone.
    QString longServerQuery(const QString& column) override
    {
        // The column name goes in without quotes, so the server folds its capitals to lower case.
        return QStringLiteral("SELECT pg_sleep(30) AS %1").arg(column);
    }
    QString sessionIdQuery() override { return QStringLiteral("SELECT pg_backend_pid() AS id"); }
    void endSession(const QString& id) override
    {
        // Waits until the backend has gone: the server waits itself from 14 on, before that the test asks.
        PostgreSQLClient client(*m_address, m_database->name());
        // 140000 is version 14, from which pg_terminate_backend() takes a timeout in milliseconds.
        // Its "t" then means that the backend ended within those five seconds, so no polling is
        // needed.
        if (PQserverVersion(client.handle()) >= 140000) {
            if (client.exec(QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(id)) !=
                QLatin1String("t"))
                throw std::runtime_error("the backend did not end");
            return;
        }
        // Without the timeout "t" says merely that the signal was sent; the backend may still be
        // running, hence the loop below.
        if (client.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(id)) != QLatin1String("t"))
            throw std::runtime_error("the backend could not be ended");
        QDeadlineTimer deadline(30000);
        // The count is asked before the deadline is looked at, so a backend that is already gone
        // ends the loop without a pause.
        while (client.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(id)) !=
               QLatin1String("0")) {
            if (deadline.hasExpired())
                throw std::runtime_error("the backend did not end");
            QThread::msleep(20);
        }
    }

    QList<KeyCase> exactKeyCases() override
    {
        // Most pairs lie so close together that a lossy reading would merge them. The two reals
        // are neighbouring float4 values, both 0.1 at six digits; the two accents look alike but
        // differ in their bytes.
        return {
            {"integer", "integer", "7", "8"},
            {"timestamp with a fraction", "timestamp", "'2024-01-01 00:00:00.5'", "'2024-01-01 00:00:00'"},
            {"timestamptz with a fraction", "timestamptz", "'2024-01-01 00:00:00.5+00'",
             "'2024-01-01 00:00:00+00'"},
            {"numeric with many digits", "numeric", "1.0000000000000000000000000001", "1"},
            {"numeric NaN", "numeric", "'NaN'", "0"},
            {"real", "real", "'0.1'", "'0.10000001'"},
            {"smallest real", "real", "'1e-45'", "'0'"},
            {"double NaN", "double precision", "'NaN'", "'Infinity'"},
            {"date past the year 9999", "date", "'10000-01-01'", "'9999-12-31'"},
            {"date infinity", "date", "'infinity'", "'-infinity'"},
            {"precomposed and decomposed accent", "text", "'Jos\u00e9'", "'Jose\u0301'"},
        };
    }
    QList<ValueCase> shownValueCases() override
    {
        // These values suffer when they pass through a narrower type or a careless null test: a
        // thousand digits do not fit a double, -0 can lose its sign, and the text NULL and the
        // JSON null are values, not SQL nulls.
        return {
            {"timestamptz with a zone", "timestamptz", "'2024-01-01 00:00:00.123456+05:30'"},
            {"time with a zone", "timetz", "'10:00:00.5+02'"},
            {"numeric of a thousand digits", "numeric",
             QLatin1Char('\'') + QString(1000, QLatin1Char('9')) + QLatin1Char('\'')},
            {"real", "real", "'0.1'"},
            {"negative zero", "double precision", "'-0'"},
            {"double NaN", "double precision", "'NaN'"},
            {"minus infinity", "double precision", "'-Infinity'"},
            {"smallest bigint", "bigint", "-9223372036854775808"},
            {"interval", "interval", "'1 day 02:03:04.5'"},
            {"date infinity", "date", "'infinity'"},
            {"boolean", "boolean", "true"},
            {"uuid", "uuid", "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'"},
            {"decomposed accent", "text", "'e\u0301'"},
            {"the text NULL", "text", "'NULL'"},
            {"json null", "json", "'null'"},
            {"jsonb null", "jsonb", "'null'"},
            {"xml with a declaration", "xml", "'<?xml version=\"1.0\"?><r/>'"},
            {"point", "point", "'(1,2)'"},
        };
    }
    QStringList catalogDDLParts(const QString& table) override
    {
        PostgreSQLClient client(*m_address, m_database->name());
        // The quoted name inside the literal keeps its capitals and spaces, which regclass would
        // otherwise fold or reject.
        const QString relation = QStringLiteral("'%1'::regclass").arg(quoted(table));
        // An index that backs one of the table's constraints is left out, since the constraint's
        // definition covers it. The test on conrelid matters there: a foreign key of another table
        // also names the index it refers to, and must not hide it. Definitions can contain commas
        // and line breaks, so chr(1) parts them.
        const QString joined = client.exec(
            QStringLiteral(
                "SELECT string_agg(d, chr(1)) FROM (\n"
                // From 18 on a column's NOT NULL is a constraint too; the DDL says it on the column.
                "  SELECT pg_get_constraintdef(oid, true) AS d FROM pg_constraint WHERE conrelid = %1\n"
                "    AND contype <> 'n'\n"
                "  UNION ALL SELECT pg_get_indexdef(indexrelid) FROM pg_index x WHERE indrelid = %1\n"
                "    AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = x.indexrelid\n"
                "                    AND c.conrelid = %1)) parts")
                .arg(relation));
        return joined.split(QChar(1));
    }
    QList<QList<QByteArray>> rawRows(const QString& table) override
    {
        PostgreSQLClient client(*m_address, m_database->name());
        // PQclear as the deleter frees the result on the throwing path as well.
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(client.handle(), ("SELECT * FROM " + quoted(table)).toUtf8().constData()), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQresultErrorMessage(result.get()));
        QList<QList<QByteArray>> rows;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            QList<QByteArray> cells;
            // The prefix keeps an SQL null apart from a text that reads null: the first gives
            // "null", the second "text:null".
            for (int column = 0; column < PQnfields(result.get()); ++column)
                cells << (PQgetisnull(result.get(), row, column)
                              ? QByteArray("null")
                              : "text:" + QByteArray(PQgetvalue(result.get(), row, column),
                                                     PQgetlength(result.get(), row, column)));
            rows << cells;
        }
        // A SELECT without ORDER BY promises no order. Sorting makes two readings of the same rows
        // equal, with duplicates kept.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    std::optional<ServerAddress> m_address;
    std::unique_ptr<PostgreSQLScratchDatabase> m_database;
};

// The cases need an event loop but no display. The .moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(PostgreSQLConformance)
#include "tst_postgresqlconformance.moc"
