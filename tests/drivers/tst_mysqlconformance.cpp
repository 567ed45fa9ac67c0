/*
 * Fills in what the shared driver cases need to know about MySQL: SQL spellings, type names,
 * expected error texts and direct access to the server. prepare() runs before the rest, because
 * the methods that reach the server dereference the address it stores. Fixtures, process counts,
 * session kills and raw reads go through a separate MySQLClient, so what they do and see does not
 * depend on the driver under test.
 */
#include "drivers/driverconformance.h"
#include "drivers/mysqldriver.h"
#include "support/serverfixture.h"

#include <QTest>

#include <algorithm>

using namespace Tabulon;
using namespace Tabulon::Testing;

// The shared driver cases on the MariaDB server of the test run, in a database of their own.
class MySQLConformance : public DriverConformance {
    Q_OBJECT

protected:
    // Returns false when no server address is found. The scratch database is then left null, and
    // config(), schema() and the client calls must not be used.
    bool prepare() override
    {
        m_address = serverAddress("MYSQL");
        if (!m_address)
            return false;
        m_database = std::make_unique<MySQLScratchDatabase>(*m_address, QStringLiteral("conformance"));
        return true;
    }
    // The name stays the same across the reset, so config() and schema() remain valid. The DROP
    // has no IF EXISTS, so the database must exist on entry. The client names no default database
    // because the one it would name is being replaced.
    void resetDatabase() override
    {
        MySQLClient client(*m_address, std::nullopt);
        client.exec(QStringLiteral("DROP DATABASE `%1`").arg(m_database->name()));
        client.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
                        .arg(m_database->name()));
    }
    std::unique_ptr<DatabaseDriver> makeDriver() override { return std::make_unique<MySQLDriver>(); }
    ConnectionConfig config() override
    {
        return serverConfig(DatabaseKind::mysql, *m_address, m_database->name());
    }
    void fixture(const QStringList& statements) override
    {
        MySQLClient(*m_address, m_database->name()).execAll(statements);
    }
    // In MySQL a schema and a database are the same thing, so the scratch database's name serves
    // as both.
    QString schema() override { return m_database->name(); }
    QString quoted(const QString& name) override
    {
        // A backtick inside a name is doubled: a`b becomes `a``b`. The copy is needed because
        // replace() changes the string it is called on.
        return QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QLatin1String("``")) +
               QLatin1Char('`');
    }
    QString integerType() override { return QStringLiteral("INT"); }
    // A key column needs a bounded length: the server refuses a TEXT key without a prefix length.
    QString keyTextType() override { return QStringLiteral("VARCHAR(100)"); }
    QString blobType() override { return QStringLiteral("LONGBLOB"); }
    QString largeTextType() override { return QStringLiteral("LONGTEXT"); }
    int mostLargeTextColumns() override { return 300; }
    // Bounded for the same reason as the text key, so the whole value is part of the key.
    QString blobKeyType() override { return QStringLiteral("VARBINARY(16)"); }
    QString blobLiteral(const QByteArray& bytes) override
    {
        // The bytes 00 ff become X'00ff'. Hex digits hold no quote or backslash, so the literal
        // reads the same in any SQL mode, and an empty array gives the valid X''.
        return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
    }
    QString longQuery() override { return QStringLiteral("SELECT SLEEP(30)"); }
    // MariaDB ends a SLEEP() within seconds of noticing that its client has gone, whether it was told to
    // stop or not; it runs a BENCHMARK() to its end, this one well over half a minute.
    QString longViewQuery() override { return longServerQuery(QStringLiteral("busy")); }
    // Counts the other sessions in this database whose current statement contains the fragment. In
    // '%%1%' only the %1 is replaced, which leaves a LIKE wildcard on each side. The fragment goes
    // in as it is, so it must hold no quote, and a % or _ in it matches as a wildcard.
    int runningStatements(const QString& fragment) override
    {
        // A probe whose client has just gone can still show its own text for a moment: probes are left
        // out.
        return MySQLClient(*m_address, m_database->name())
            .exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist "
                                 "WHERE id <> CONNECTION_ID() AND db = DATABASE() AND info LIKE '%%1%' "
                                 "AND info NOT LIKE '%information_schema.processlist%'")
                      .arg(fragment))
            .toInt();
    }

    bool hasServer() override { return true; }
    QString driverName() override { return QStringLiteral("MySQL"); }
    bool isConnected(const DatabaseDriver& driver) override
    {
        // The cast is unchecked: it holds for drivers that came from makeDriver().
        return static_cast<const MySQLDriver&>(driver).isConnected();
    }
    // Builds the expected text from the failing configuration itself, so the wrong user, host or
    // port has to appear in the message.
    QString connectFailureText(BadConnection failure, const ConnectionConfig& bad) override
    {
        switch (failure) {
        case BadConnection::wrongPassword:
            return QStringLiteral("Access denied for user '%1'").arg(bad.user.value_or(QString()));
        case BadConnection::nothingListens:
            return QStringLiteral("Can't connect to server on '%1'").arg(bad.host.value_or(QString()));
        case BadConnection::unknownHost:
            return QStringLiteral("Unknown server host '%1'").arg(bad.host.value_or(QString()));
        case BadConnection::notAPort:
            return QStringLiteral("%1 is not a port number.").arg(bad.port.value_or(0));
        }
        // Reached only for a value that none of the cases names, since the switch has no default.
        return {};
    }
    // The alias is not quoted, so the column must be a plain identifier.
    QString longServerQuery(const QString& column) override
    {
        return QStringLiteral("SELECT BENCHMARK(200000000, MD5('x')) AS %1").arg(column);
    }
    QString sessionIdQuery() override { return QStringLiteral("SELECT CONNECTION_ID() AS id"); }
    void endSession(const QString& id) override
    {
        // KILL without QUERY ends the whole connection, not just its statement. It is sent from a
        // client of its own, so the session being ended does not have to be idle.
        MySQLClient(*m_address, std::nullopt).exec(QStringLiteral("KILL ") + id);
    }
    QString statementWithoutResult() override { return QStringLiteral("DO 1"); }

    QList<KeyCase> exactKeyCases() override
    {
        // The paired literals differ but can look equal under a loose comparison. In
        // ENUM('10','2','1') the label '1' has index 3 and '10' has index 1, so comparing with the
        // number 1 finds '10'. As doubles, the two unsigned bigints round to the same value.
        return {
            {"integer", "INT", "7", "8"},
            // MySQL compares an ENUM or a SET with a number by its index or bits.
            {"enum labels that look like numbers", "ENUM('10','2','1')", "'1'", "'10'"},
            {"set members that look like numbers", "SET('2','1')", "'1'", "'2'"},
            {"text that looks like a number", "VARCHAR(20)", "'10'", "'10.0'"},
            {"bit", "BIT(8)", "b'00110001'", "b'00000001'"},
            {"binary with trailing zero bytes", "BINARY(4)", "X'61000000'", "X'31000000'"},
            {"decimal with thirty places", "DECIMAL(65,30)", "1.000000000000000000000000000001", "1"},
            {"datetime with a fraction", "DATETIME(6)", "'2024-01-01 00:00:00.5'", "'2024-01-01 00:00:00'"},
            {"time with a fraction", "TIME(3)", "'10:00:00.5'", "'10:00:00'"},
            {"unsigned bigint past the signed range", "BIGINT UNSIGNED", "18446744073709551615",
             "18446744073709551614"},
        };
    }
    QList<ValueCase> shownValueCases() override
    {
        // These values lose something when read through the wrong type: a double cannot hold the
        // 65 digits of the decimal, and '007' read as a number becomes 7. The backslash case is
        // escaped twice, once for C++ and once for SQL, so the column holds a\b.
        return {
            {"decimal of sixty-five digits", "DECIMAL(65,30)",
             "12345678901234567890123456789012345.123456789012345678901234567890"},
            {"unsigned bigint past the signed range", "BIGINT UNSIGNED", "18446744073709551615"},
            {"float", "FLOAT", "0.1"},
            {"double of seventeen digits", "DOUBLE", "0.30000000000000004"},
            {"smallest double", "DOUBLE", "5e-324"},
            {"enum label that looks like a number", "ENUM('10','2','1')", "'1'"},
            {"set", "SET('2','1')", "'2,1'"},
            {"datetime with a fraction", "DATETIME(6)", "'2024-01-01 00:00:00.000000'"},
            {"time", "TIME", "'-838:59:59'"},
            {"year", "YEAR", "2024"},
            {"digits as text", "VARCHAR(20)", "'007'"},
            {"backslash", "VARCHAR(20)", "'a\\\\b'"},
            {"the text NULL", "VARCHAR(20)", "'NULL'"},
            {"json null", "JSON", "'null'"},
        };
    }
    QStringList catalogDDLParts(const QString& table) override
    {
        MySQLClient client(*m_address, m_database->name());
        const QByteArray sql = ("SHOW CREATE TABLE " + quoted(table)).toUtf8();
        if (mysql_real_query(client.handle(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            throw std::runtime_error(mysql_error(client.handle()));
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(client.handle()),
                                                                        &mysql_free_result);
        const MYSQL_ROW row = mysql_fetch_row(result.get());
        if (!row || mysql_num_fields(result.get()) < 2)
            return {QStringLiteral("<no SHOW CREATE TABLE>")};
        // Column 0 is the table's name and column 1 the statement. The lengths belong to the row
        // fetched last.
        return {QString::fromUtf8(row[1], qsizetype(mysql_fetch_lengths(result.get())[1]))};
    }
    // Reads the table as the server sends it, with no conversion by value type.
    QList<QList<QByteArray>> rawRows(const QString& table) override
    {
        MySQLClient client(*m_address, m_database->name());
        const QByteArray sql = ("SELECT * FROM " + quoted(table)).toUtf8();
        if (mysql_real_query(client.handle(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            throw std::runtime_error(mysql_error(client.handle()));
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(client.handle()),
                                                                        &mysql_free_result);
        QList<QList<QByteArray>> rows;
        while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
            const unsigned long* lengths = mysql_fetch_lengths(result.get());
            QList<QByteArray> cells;
            // A null pointer marks SQL NULL. The "text:" prefix keeps it apart from a column that
            // holds the word null, and the explicit length keeps zero bytes inside a value.
            for (unsigned int column = 0; column < mysql_num_fields(result.get()); ++column)
                cells << (row[column] ? "text:" + QByteArray(row[column], qsizetype(lengths[column]))
                                      : QByteArray("null"));
            rows << cells;
        }
        // The query has no ORDER BY, so sorting makes the result independent of the order the
        // server picks. Duplicate rows stay.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    std::optional<ServerAddress> m_address;
    // Null until prepare() has found a server.
    std::unique_ptr<MySQLScratchDatabase> m_database;
};

QTEST_GUILESS_MAIN(MySQLConformance)
#include "tst_mysqlconformance.moc"
