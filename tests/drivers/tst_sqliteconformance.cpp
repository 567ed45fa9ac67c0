/*
 * Runs the shared driver conformance cases against SQLite files. The base class asks this one for
 * a path, a driver, the SQLite spelling of names and literals, and case lists; what was stored is
 * read back with the C library directly, so a check does not depend on the driver it is checking.
 * m_path ties the parts together: resetDatabase has to set it before config, fixture,
 * catalogDDLParts or rawRows use it.
 */
#include "core/databasedriver.h"
#include "drivers/driverconformance.h"
#include "drivers/sqlitedriver.h"
#include "support/sqlitefixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace Tabulon;

// The shared driver cases on SQLite files in a temporary folder.
class SQLiteConformance : public Testing::DriverConformance {
    Q_OBJECT

protected:
    bool prepare() override { return m_dir.isValid(); }
    void resetDatabase() override
    {
        // This only picks a new name, and the counter goes up first, so the first case gets
        // case-1.sqlite. A new name gives a case an absent file rather than one with an earlier
        // case's tables.
        m_path = m_dir.filePath(QStringLiteral("case-%1.sqlite").arg(++m_cases));
    }
    std::unique_ptr<DatabaseDriver> makeDriver() override { return std::make_unique<SQLiteDriver>(); }
    ConnectionConfig config() override
    {
        ConnectionConfig config;
        config.id = QUuid::createUuid();
        config.kind = DatabaseKind::sqlite;
        config.filePath = m_path;
        return config;
    }
    void fixture(const QStringList& statements) override
    {
        // The helper takes a folder and a file name, hence the cut back from m_path. Statements A
        // and B are passed as "A;\nB;".
        Testing::makeSQLiteFile(
            m_dir, QFileInfo(m_path).fileName(),
            (statements.join(QStringLiteral(";\n")) + QLatin1Char(';')).toUtf8().constData());
    }
    QString schema() override { return QStringLiteral("main"); }
    QString quoted(const QString& name) override
    {
        // A double quote inside the name is doubled: a"b becomes "a""b". The copy is there because
        // replace() changes the string it is called on.
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    }
    // SQLite also takes bracketed names, but has no escape for a closing bracket, so a name passed
    // here must not contain one.
    QString quotedColumn(const QString& name) override { return QLatin1Char('[') + name + QLatin1Char(']'); }
    QString blobType() override { return QStringLiteral("BLOB"); }
    QString blobLiteral(const QByteArray& bytes) override
    {
        // Two hex digits per byte: the bytes 00 ff become X'00ff', and an empty array becomes X'',
        // an empty blob rather than NULL.
        return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
    }
    QString longQuery() override
    {
        // Counting a thousand million generated rows keeps SQLite busy without needing a table,
        // and would give a single row at the end.
        return QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
            "SELECT count(*) FROM c");
    }

    bool hasServer() override { return false; }
    QString driverName() override { return QStringLiteral("SQLite"); }
    bool isConnected(const DatabaseDriver& driver) override
    {
        // The cast is unchecked, so the driver passed in must be one that makeDriver created.
        return static_cast<const SQLiteDriver&>(driver).isConnected();
    }
    // A TEMP table lives outside the main database file and goes with the connection, so the
    // case's file is not changed.
    QString statementWithoutResult() override { return QStringLiteral("CREATE TEMP TABLE resultless (x)"); }

    QList<KeyCase> exactKeyCases() override
    {
        // The two values of a case are easily confused yet must stay different keys. Cut at its
        // NUL byte, the first text would equal 'abc'; 9e999 is beyond the range of a double and
        // reads as infinity, next to the largest finite one.
        return {
            {"integer", "INTEGER", "7", "8"},
            {"text with a NUL byte", "TEXT", "CAST(X'61626300646566' AS TEXT)", "'abc'"},
            {"text that is not UTF-8", "TEXT", "CAST(X'61ff' AS TEXT)", "CAST(X'61fe' AS TEXT)"},
            {"precomposed and decomposed accent", "TEXT", "'Jos\u00e9'", "'Jose\u0301'"},
            {"integer and text in an untyped column", "", "1", "'1'"},
            {"blob and text in an untyped column", "", "X'6162'", "'ab'"},
            {"infinity", "REAL", "9e999", "1.7976931348623157e308"},
            // SQLite reads these digits as a neighbour of the double they name: both are keys here.
            {"real that SQLite misreads", "REAL", "96575.1647782", exactRealExpression(96575.1647782)},
        };
    }
    QList<ValueCase> shownValueCases() override
    {
        // Casting a blob to TEXT keeps its bytes, which lets a case hold a NUL or invalid UTF-8.
        // An empty declared type gives the column no affinity, so 1 and '1' are stored as they are
        // written.
        return {
            {"text with a NUL byte", "TEXT", "CAST(X'610062' AS TEXT)"},
            {"text that is not UTF-8", "TEXT", "CAST(X'61ff5c62' AS TEXT)"},
            {"decomposed accent", "TEXT", "'e\u0301'"},
            {"integer without a declared type", "", "1"},
            {"digits as text without a declared type", "", "'1'"},
            {"real without a declared type", "", "2.5"},
            {"negative zero", "", "-0.0"},
            {"largest integer", "INTEGER", "9223372036854775807"},
            {"infinity", "REAL", "9e999"},
            {"minus infinity", "REAL", "-9e999"},
            {"real with seventeen digits", "REAL", "0.30000000000000004"},
            {"real that SQLite misreads", "REAL", "96575.1647782"},
            {"smallest real", "REAL", exactRealExpression(4.9406564584124654e-324)},
            {"text in a numeric column", "NUMERIC", "'abc'"},
            {"the text NULL", "TEXT", "'NULL'"},
            {"the text null", "TEXT", "'null'"},
        };
    }
    QStringList catalogDDLParts(const QString& table) override
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the fixture database");
        sqlite3_stmt* statement = nullptr;
        // tbl_name matches the table's own entry and those of its indexes and triggers. Indexes
        // that SQLite makes by itself have a NULL sql and are left out.
        const QByteArray sql = "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name = ?";
        const QByteArray name = table.toUtf8();
        QStringList parts;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW)
                parts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        // Finalizing comes first because sqlite3_close refuses a connection that still has
        // statements. After a failed prepare the statement is null, which finalize accepts.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return parts;
    }
    QList<QList<QByteArray>> rawRows(const QString& table) override
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the fixture database");
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = "SELECT * FROM " + quoted(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("cannot read the fixture table");
        }
        QList<QList<QByteArray>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QList<QByteArray> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const int type = sqlite3_column_type(statement, column);
                // The storage class leads the cell, so integer 1 gives "1:1" and text '1' gives
                // "3:1". A NULL is its number and the colon alone, unlike an empty text.
                QByteArray cell = QByteArray::number(type) + ':';
                if (type == SQLITE_INTEGER) {
                    cell += QByteArray::number(sqlite3_column_int64(statement, column));
                } else if (type == SQLITE_FLOAT) {
                    // The double is compared by its bytes, so no rounding in a printed form can
                    // hide a difference, and 0.0 and -0.0 stay apart.
                    const double value = sqlite3_column_double(statement, column);
                    cell += QByteArray(reinterpret_cast<const char*>(&value), sizeof value).toHex();
                } else if (type != SQLITE_NULL) {
                    const void* bytes = type == SQLITE_TEXT
                                            ? static_cast<const void*>(sqlite3_column_text(statement, column))
                                            : sqlite3_column_blob(statement, column);
                    // The length is asked for after the text or blob was fetched, and taken from
                    // SQLite, so zero bytes inside the value are kept.
                    cell +=
                        QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(statement, column));
                }
                row << cell;
            }
            rows << row;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        // The SELECT has no ORDER BY, so sorting makes two reads comparable whatever order the
        // rows came in. The order is by bytes: "1:10" comes before "1:2".
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_cases = 0;
};

QTEST_GUILESS_MAIN(SQLiteConformance)
#include "tst_sqliteconformance.moc"
