#include "drivers/defaultdatabasedriverprovider.h"

#include "core/databaseerror.h"
#include "drivers/sqlitedriver.h"

namespace Tabulon {

namespace {

// Stands in for a server kind whose driver this build does not have yet: it refuses to connect with
// the "planned for a later milestone" error and is never connected.
class UnavailableDriver final : public DatabaseDriver {
public:
    explicit UnavailableDriver(DatabaseKind kind)
        : m_kind(kind)
    {}

    DatabaseKind kind() const override { return m_kind; }
    void connect(const ConnectionConfig&) override { throw DatabaseError::unsupported(m_kind); }
    QList<SchemaInfo> schemas() override { throw DatabaseError::notConnected(); }
    QList<TableInfo> tables(const QString&) override { throw DatabaseError::notConnected(); }
    QList<ColumnInfo> columns(const TableRef&) override { throw DatabaseError::notConnected(); }
    ResultSet query(const QString&, std::optional<qint64>) override { throw DatabaseError::notConnected(); }
    qint64 execute(const QString&) override { throw DatabaseError::notConnected(); }
    void disconnect() override {}
    void cancelCurrentQuery() override {}
    bool cancellationClosesConnection() const override { return true; }

private:
    DatabaseKind m_kind;
};

} // namespace

std::unique_ptr<DatabaseDriver> DefaultDatabaseDriverProvider::makeDriver(DatabaseKind kind) const
{
    switch (kind) {
    case DatabaseKind::sqlite:
        return std::make_unique<SQLiteDriver>();
    case DatabaseKind::mysql:
    case DatabaseKind::postgresql:
        return std::make_unique<UnavailableDriver>(kind);
    }
    return std::make_unique<UnavailableDriver>(kind);
}

} // namespace Tabulon
