#pragma once

#include "core/databasekind.h"
#include "core/resultset.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// One step of a query plan as the database describes it, with its cost and estimated rows where the
// database gives them.
struct PlanNode {
    QString label;  // "Seq Scan on orders", "ALL on orders", "SCAN orders"
    QString detail; // a condition or a key, where the database names one
    std::optional<double> cost;
    std::optional<double> rows;
    QList<PlanNode> children;
};

// The plan of one statement as a tree, read from what each database's EXPLAIN returns: SQLite's
// EXPLAIN QUERY PLAN rows, PostgreSQL's EXPLAIN (FORMAT JSON) and MySQL/MariaDB's EXPLAIN FORMAT=JSON.
// None of these statements runs the statement it explains.
class QueryPlan {
public:
    // The statement that asks the database for the plan of `sql` (one statement, as the user wrote it).
    static QString explainSQL(DatabaseKind kind, const QString& sql);
    // The plan in the rows the explain statement returned. A reply it can't read becomes one step
    // holding the reply's text, so the user still sees what the database said.
    static QueryPlan fromResult(DatabaseKind kind, const ResultSet& rows);

    const QList<PlanNode>& steps() const { return m_steps; }
    bool isEmpty() const { return m_steps.isEmpty(); }
    // The tree as indented text, one step per line with its cost and rows: what "Copy" puts out.
    QString text() const;
    // A cost or a row estimate as shown: whole numbers without decimals, others with two.
    static QString figureText(double value);

private:
    QList<PlanNode> m_steps;
};

} // namespace Tabulon
