#pragma once

#include "drivers/sqlitedriver.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QTemporaryDir>
#include <QTest>

namespace Tabulon::Testing {

// A small shop: a keyed table, a view over it and a table without a key (read-only in the grid).
inline const char* shopSQL = R"(
CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT, budget REAL);
INSERT INTO projects VALUES (1, 'Apollo', 'first', 10.5), (2, 'Borealis', NULL, 20), (3, 'Cygnus', 'third', NULL);
CREATE VIEW project_names AS SELECT name FROM projects;
CREATE TABLE log (message, at TEXT);
INSERT INTO log VALUES ('started', '2024-01-01');
)";

// A model over an in-memory user store with the shop file open.
struct OpenShop {
    QTemporaryDir dir;
    ModelFixture fixture;
    QString path;

    explicit OpenShop(const char* sql = shopSQL)
    {
        path = makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), sql);
        awaitTask(fixture->openSQLite(path));
    }

    AppModel* model() const { return fixture.model.get(); }

    TableInfo table(const QString& name) const
    {
        for (const TableInfo& table : model()->catalog().tables()) {
            if (table.name == name)
                return table;
        }
        qFatal("no table %s", qPrintable(name));
    }

    void select(const QString& name) { awaitTask(model()->select(table(name))); }
};

} // namespace Tabulon::Testing
