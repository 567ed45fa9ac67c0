/*
 * Builds the EXPLAIN statement for a database kind, then turns the reply into a tree of steps that
 * can be written out as indented text. The same kind has to be given to explainSQL and fromResult,
 * since it decides how the reply is read. SQLite replies with one row per step, which sqlitePlan
 * links by id; the other kinds put JSON in the first cell, which postgresqlNode or mysqlSteps walk
 * recursively. A key missing from the JSON reads as empty text or as no figure, so that part is
 * left out of the step.
 */
#include "core/queryplan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>

namespace Tabulon {

namespace {

std::optional<double> number(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    // MySQL writes its costs as strings ("1.00").
    bool ok = false;
    // toString() gives an empty string for anything but a string, and that fails to convert. A
    // missing key thus yields no figure, which stays told apart from a figure of 0.
    const double parsed = value.toString().toDouble(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

// ---- SQLite: rows (id, parent, notused, detail), a parent's id 0 for the top steps ----

QList<PlanNode> sqlitePlan(const ResultSet& rows)
{
    struct Row {
        qint64 id;
        qint64 parent;
        QString detail;
    };
    // The rows are gathered first because childrenOf goes through the whole list again for each
    // step it adds.
    QList<Row> all;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        const auto at = [&](qsizetype column) { return rows.value(row, column).value_or(DBValue::null()); };
        all << Row{at(0).description().toLongLong(), at(1).description().toLongLong(), at(3).description()};
    }
    // Each row names its parent step by id; the top steps name 0.
    std::function<QList<PlanNode>(qint64)> childrenOf = [&](qint64 parent) {
        // Siblings keep the order of the rows. With (id, parent) rows (2, 0), (5, 2) and (7, 0),
        // the call for 0 returns steps 2 and 7, and step 2 holds step 5.
        QList<PlanNode> nodes;
        for (const Row& row : all) {
            // A row that is its own parent is skipped: with id 0 and parent 0, childrenOf(0) would
            // otherwise call itself without end.
            if (row.parent == parent && row.id != parent) {
                PlanNode node;
                node.label = row.detail;
                node.children = childrenOf(row.id);
                nodes << node;
            }
        }
        return nodes;
    };
    return childrenOf(0);
}

// ---- PostgreSQL: [{"Plan": {"Node Type": …, "Plans": […]}}] ----

PlanNode postgresqlNode(const QJsonObject& plan)
{
    // The label grows from left to right: an Index Scan of orders under the alias o with the index
    // orders_pkey becomes "Index Scan on orders o using orders_pkey".
    PlanNode node;
    node.label = plan.value(QStringLiteral("Node Type")).toString();
    const QString join = plan.value(QStringLiteral("Join Type")).toString();
    // An inner join goes unmarked; a Hash Join of type Left becomes "Left Hash Join".
    if (!join.isEmpty() && join != QLatin1String("Inner"))
        node.label = join + QLatin1Char(' ') + node.label;
    const QString relation = plan.value(QStringLiteral("Relation Name")).toString();
    if (!relation.isEmpty()) {
        node.label += QStringLiteral(" on ") + relation;
        const QString alias = plan.value(QStringLiteral("Alias")).toString();
        // PostgreSQL gives an alias even where the query names none; it then equals the table name
        // and would only repeat it.
        if (!alias.isEmpty() && alias != relation)
            node.label += QLatin1Char(' ') + alias;
    }
    const QString index = plan.value(QStringLiteral("Index Name")).toString();
    if (!index.isEmpty())
        node.label += QStringLiteral(" using ") + index;
    QStringList details;
    // The details follow the order of this list, whatever the order in the reply.
    for (const char* key : {"Index Cond", "Hash Cond", "Merge Cond", "Join Filter", "Filter", "Sort Key"}) {
        const QJsonValue value = plan.value(QLatin1String(key));
        if (value.isString())
            details << QLatin1String(key) + QStringLiteral(": ") + value.toString();
        else if (value.isArray()) {
            // A sort key comes as a list: ["a", "b"] becomes "Sort Key: a, b".
            QStringList parts;
            for (const QJsonValue& part : value.toArray())
                parts << part.toString();
            details << QLatin1String(key) + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
        }
    }
    node.detail = details.join(QStringLiteral("; "));
    // PostgreSQL's total cost already includes the child plans, so the costs of a parent and its
    // children must not be added up.
    node.cost = number(plan.value(QStringLiteral("Total Cost")));
    node.rows = number(plan.value(QStringLiteral("Plan Rows")));
    for (const QJsonValue& child : plan.value(QStringLiteral("Plans")).toArray())
        node.children << postgresqlNode(child.toObject());
    return node;
}

QList<PlanNode> postgresqlPlan(const QJsonDocument& document)
{
    QList<PlanNode> steps;
    // A document that is no array gives an empty one here, hence no steps, and fromResult falls
    // back to the reply's text.
    for (const QJsonValue& statement : document.array())
        steps << postgresqlNode(statement.toObject().value(QStringLiteral("Plan")).toObject());
    return steps;
}

// ---- MySQL and MariaDB: {"query_block": {"table": {…}} or {"nested_loop": […]} …} ----

QString humanized(QString key)
{
    // "nested_loop" becomes "Nested loop".
    key.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!key.isEmpty())
        key[0] = key.at(0).toUpper();
    return key;
}

// Declared ahead because mysqlTable and mysqlSteps call each other: a table can itself hold
// further parts, such as a subquery.
QList<PlanNode> mysqlSteps(const QJsonObject& object);

// MySQL 8 puts costs under "cost_info"; newer MariaDB gives a plain "cost".
std::optional<double> mysqlCost(const QJsonObject& part, const QString& infoKey)
{
    // The test is for presence, not for a value other than zero, so a given cost of 0 is returned
    // and does not fall through to "cost".
    if (const std::optional<double> given =
            number(part.value(QStringLiteral("cost_info")).toObject().value(infoKey)))
        return given;
    return number(part.value(QStringLiteral("cost")));
}

PlanNode mysqlTable(const QJsonObject& table)
{
    PlanNode node;
    const QString access = table.value(QStringLiteral("access_type")).toString();
    const QString name = table.value(QStringLiteral("table_name")).toString();
    node.label = access.isEmpty() ? name : access + QStringLiteral(" on ") + name;
    const QString key = table.value(QStringLiteral("key")).toString();
    if (!key.isEmpty())
        node.label += QStringLiteral(" using ") + key;
    node.detail = table.value(QStringLiteral("attached_condition")).toString();
    node.rows = number(table.value(QStringLiteral("rows")));
    // Only a missing "rows" leads to the second key; an estimate of 0 stays.
    if (!node.rows)
        node.rows = number(table.value(QStringLiteral("rows_examined_per_scan")));
    // MySQL's prefix cost covers the join up to and including this table, so it grows from one
    // table of a nested loop to the next.
    node.cost = mysqlCost(table, QStringLiteral("prefix_cost"));
    node.children = mysqlSteps(table);
    return node;
}

// Every part of a MySQL plan that holds further parts becomes a step; plain values describe the step
// that holds them.
QList<PlanNode> mysqlSteps(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so sibling parts come out in alphabetical order. Elements
    // of an array, such as the tables of a nested loop, keep the order of the reply.
    QList<PlanNode> steps;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        // This is an object too and would otherwise show up as a step; mysqlCost reads it for the
        // step that holds it.
        if (key == QLatin1String("cost_info"))
            continue;
        if (key == QLatin1String("table") && value.isObject()) {
            steps << mysqlTable(value.toObject());
        } else if (key == QLatin1String("query_block") && value.isObject()) {
            const QJsonObject block = value.toObject();
            PlanNode node;
            node.label = QStringLiteral("Query block");
            if (block.contains(QStringLiteral("select_id")))
                node.label +=
                    QStringLiteral(" #") + QString::number(block.value(QStringLiteral("select_id")).toInt());
            node.cost = mysqlCost(block, QStringLiteral("query_cost"));
            node.children = mysqlSteps(block);
            steps << node;
        } else if (value.isObject()) {
            PlanNode node;
            node.label = humanized(key);
            node.children = mysqlSteps(value.toObject());
            steps << node;
        } else if (value.isArray()) {
            PlanNode node;
            node.label = humanized(key);
            // The steps found in the elements are put side by side under the array's own step,
            // with no step for the element itself.
            for (const QJsonValue& element : value.toArray()) {
                if (element.isObject())
                    node.children << mysqlSteps(element.toObject());
            }
            // Arrays of plain values, such as a list of used columns, yield no children and are
            // dropped here.
            if (!node.children.isEmpty())
                steps << node;
        }
    }
    return steps;
}

void appendText(QString& text, const PlanNode& node, int depth)
{
    // Two spaces per level; a child of a top step reads like "  ref on orders (a = 1)  cost=1.50
    // rows=10".
    text += QString(depth * 2, QLatin1Char(' ')) + node.label;
    if (!node.detail.isEmpty())
        text += QStringLiteral(" (") + node.detail + QLatin1Char(')');
    if (node.cost)
        text += QStringLiteral("  cost=") + QueryPlan::figureText(*node.cost);
    if (node.rows)
        text += QStringLiteral("  rows=") + QueryPlan::figureText(*node.rows);
    text += QLatin1Char('\n');
    for (const PlanNode& child : node.children)
        appendText(text, child, depth + 1);
}

} // namespace

QString QueryPlan::explainSQL(DatabaseKind kind, const QString& sql)
{
    // The prefix applies to the first statement in the text only, so sql must hold no more than
    // one.
    switch (kind) {
    case DatabaseKind::sqlite:
        return QStringLiteral("EXPLAIN QUERY PLAN ") + sql;
    case DatabaseKind::postgresql:
        return QStringLiteral("EXPLAIN (FORMAT JSON) ") + sql;
    case DatabaseKind::mysql:
        return QStringLiteral("EXPLAIN FORMAT=JSON ") + sql;
    }
    return sql;
}

QueryPlan QueryPlan::fromResult(DatabaseKind kind, const ResultSet& rows)
{
    QueryPlan plan;
    if (kind == DatabaseKind::sqlite) {
        plan.m_steps = sqlitePlan(rows);
        return plan;
    }
    const QString reply =
        rows.rowCount() > 0 ? rows.value(0, 0).value_or(DBValue::null()).description() : QString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    // On a parse error the steps stay empty. The same happens for valid JSON of another shape,
    // such as an array where MySQL's object is expected, and both end in the fallback below.
    if (error.error == QJsonParseError::NoError)
        plan.m_steps =
            kind == DatabaseKind::postgresql ? postgresqlPlan(document) : mysqlSteps(document.object());
    if (plan.m_steps.isEmpty() && !reply.isEmpty())
        plan.m_steps << PlanNode{reply, {}, std::nullopt, std::nullopt, {}};
    return plan;
}

QString QueryPlan::figureText(double value)
{
    // Format 'f' keeps large figures free of exponents: 1000000 stays "1000000", and 8.2753
    // becomes "8.28".
    return QString::number(value, 'f', value == std::floor(value) ? 0 : 2);
}

QString QueryPlan::text() const
{
    QString text;
    for (const PlanNode& step : m_steps)
        appendText(text, step, 0);
    return text;
}

} // namespace Tabulon
