#pragma once

#include "core/databasedriver.h"

namespace Tabulon::Testing {

// A driver that does nothing, for tests of the contract's shared defaults and of code above the drivers;
// a test overrides what it needs.
class StubDriver : public DatabaseDriver {
public:
    DatabaseKind kind() const override { return DatabaseKind::sqlite; }
    void connect(const ConnectionConfig&) override {}
    QList<SchemaInfo> schemas() override { return {}; }
    QList<TableInfo> tables(const QString&) override { return {}; }
    QList<ColumnInfo> columns(const TableRef&) override { return {}; }
    ResultSet query(const QString&, std::optional<qint64>) override { return {}; }
    qint64 execute(const QString&) override { return 0; }
    void disconnect() override {}
    void cancelCurrentQuery() override {}
    bool cancellationClosesConnection() const override { return false; }
};

} // namespace Tabulon::Testing
