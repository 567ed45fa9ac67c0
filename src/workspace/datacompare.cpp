// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/datacompare.h"

#include "core/databaseerror.h"
#include "core/resultset.h"
#include "core/tablestructure.h"
#include "core/userfacingerror.h"
#include "workspace/sideconnection.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Tabulon {

namespace {

// Sorts a declared column type into one of three kinds of key whose order can be reproduced here,
// or gives none, in which case prepare() refuses the key. Dates, decimals and floating-point types
// fall through to none outside SQLite.
std::optional<CompareKeyKind> keyKindOf(DatabaseKind kind, const QString& declared)
{
    QString type = declared.trimmed().toLower();
    // Read from the full type, because the next step cuts it to its first word: “BIGINT(20)
    // UNSIGNED” becomes “bigint”, and the sign information would be lost.
    const bool isUnsigned = type.contains(QLatin1String("unsigned"));
    type = type.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), 0, 0).trimmed();
    if (declared.trimmed().toLower().startsWith(QLatin1String("character varying")))
        type = QStringLiteral("varchar");
    static const QStringList integers{"int",  "integer", "smallint", "bigint", "tinyint",   "mediumint",
                                      "int2", "int4",    "int8",     "serial", "bigserial", "smallserial"};
    static const QStringList texts{"text", "varchar",  "char",       "character", "nchar",  "nvarchar",
                                   "name", "tinytext", "mediumtext", "longtext",  "citext", "clob"};
    static const QStringList bytes{"bytea",    "blob",       "binary",  "varbinary",
                                   "tinyblob", "mediumblob", "longblob"};
    if (kind == DatabaseKind::sqlite) {
        // SQLite's affinity rules read the declared type by the words it holds.
        const QString whole = declared.toLower();
        // The order of these tests matters: a declared type holding both “int” and “char” counts
        // as an integer, as SQLite itself gives INTEGER affinity first. A type with none of the
        // words, such as “NUMERIC”, makes no key.
        if (whole.contains(QLatin1String("int")))
            return CompareKeyKind::integer;
        if (whole.contains(QLatin1String("char")) || whole.contains(QLatin1String("clob")) ||
            whole.contains(QLatin1String("text")))
            return CompareKeyKind::text;
        if (whole.contains(QLatin1String("blob")))
            return CompareKeyKind::bytes;
        return std::nullopt;
    }
    if (integers.contains(type))
        // A MySQL BIGINT UNSIGNED reaches past the largest signed 64-bit number.
        return isUnsigned && type == QLatin1String("bigint") ? std::nullopt
                                                             : std::optional(CompareKeyKind::integer);
    if (texts.contains(type))
        return CompareKeyKind::text;
    if (bytes.contains(type))
        return CompareKeyKind::bytes;
    return std::nullopt;
}

// The wording for the rules prepare() records, read after the column's name, as in “id: integers
// by value”.
QString kindName(CompareKeyKind kind)
{
    switch (kind) {
    case CompareKeyKind::integer:
        return QStringLiteral("integers by value");
    case CompareKeyKind::text:
        return QStringLiteral("text by its UTF-8 bytes");
    case CompareKeyKind::bytes:
        return QStringLiteral("binary values by their bytes");
    }
    return {};
}

// The key in the database's byte order: text compared as its bytes, never by a collation that may
// order "a" and "B" differently on the two sides.
QString orderExpression(DatabaseKind kind, CompareKeyKind keyKind, const QString& quoted)
{
    // Numbers and binary values are left as the plain quoted column; text is the kind whose order
    // hangs on a collation.
    if (keyKind != CompareKeyKind::text)
        return quoted;
    switch (kind) {
    case DatabaseKind::postgresql:
        return quoted + QStringLiteral(" COLLATE \"C\"");
    case DatabaseKind::mysql:
        return QStringLiteral("BINARY ") + quoted;
    case DatabaseKind::sqlite:
        return quoted + QStringLiteral(" COLLATE BINARY");
    }
    return quoted;
}

// Builds one page of a keyset read: the rows after the key values in `after`, or the first rows
// when there are none. Seeking by key rather than by offset means that rows added or removed
// earlier in the table don't shift later pages. `keys`, `kinds` and `after` run in parallel, one
// entry for each key column. The key must be unique, since a strict “greater than” passes over
// further rows that share the last key.
QString pageSQL(const DatabaseDriver& driver, const TableRef& table, const QStringList& columns,
                const QStringList& keys, const QList<CompareKeyKind>& kinds,
                const std::optional<QList<DBValue>>& after, qint64 rows)
{
    QStringList selected;
    for (const QString& column : columns)
        selected << driver.quoteIdentifier(column);
    // The same expressions serve the WHERE and the ORDER BY. If they differed, the place where a
    // page resumes would not be the place where the last one ended.
    QStringList order;
    for (qsizetype i = 0; i < keys.size(); ++i)
        order << orderExpression(driver.kind(), kinds[i], driver.quoteIdentifier(keys[i]));
    QString sql = QStringLiteral("SELECT %1 FROM %2.%3")
                      .arg(selected.join(QStringLiteral(", ")), driver.quoteIdentifier(table.schema),
                           driver.quoteIdentifier(table.name));
    if (after) {
        // (k1, k2) > (v1, v2), spelled out so each term keeps its byte order.
        QStringList alternatives;
        // With two keys and a last row of (5, 'm') this gives (k1 > 5) OR (k1 = 5 AND k2 > 'm'):
        // the rest of the rows under 5, then those of the larger first keys.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QStringList terms;
            // Equality uses the byte-order expression as well, so under a collation that ignores
            // case “a” and “A” still count as two different keys.
            for (qsizetype j = 0; j < i; ++j)
                terms << QStringLiteral("%1 = %2").arg(order[j], driver.mutationLiteral((*after)[j]));
            terms << QStringLiteral("%1 > %2").arg(order[i], driver.mutationLiteral((*after)[i]));
            alternatives << QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        }
        sql += QStringLiteral(" WHERE ") + alternatives.join(QStringLiteral(" OR "));
    }
    sql += QStringLiteral(" ORDER BY %1 LIMIT %2").arg(order.join(QStringLiteral(", "))).arg(rows);
    return sql;
}

// A key value as the bytes or number the order follows.
struct KeyPart {
    // Tells which of the two fields below holds the value: `integer` when true, `bytes` for text
    // and binary keys.
    bool isInteger = false;
    qint64 integer = 0;
    QByteArray bytes;
};

// Turns a key cell into something compareParts() can order. A value that can't be ordered throws,
// which run() catches and reports, because going on with a guessed key would pair the wrong rows.
KeyPart keyPart(const std::optional<DBValue>& value, CompareKeyKind kind, const QString& column)
{
    // NULL has no place in the merge, and a page can't resume after it either: in SQL neither =
    // nor > holds against NULL.
    if (!value || value->isNull())
        throw SentenceError(
            QStringLiteral("A row has no value in the key column “%1”: rows can't be matched by it.")
                .arg(column));
    KeyPart part;
    switch (kind) {
    case CompareKeyKind::integer:
        part.isInteger = true;
        if (value->kind() == DBValue::Kind::Integer) {
            part.integer = value->integerValue();
            return part;
        }
        // An integer may also arrive as text, depending on the driver. It is parsed, so that “10”
        // still sorts after 9, which it would not do as bytes.
        if (const std::optional<qint64> parsed = parseDecimalInteger(value->description())) {
            part.integer = *parsed;
            return part;
        }
        throw SentenceError(QStringLiteral("The key column “%1” holds “%2”, which is not an integer.")
                                .arg(column, value->description()));
    case CompareKeyKind::text:
    case CompareKeyKind::bytes:
        part.bytes =
            value->kind() == DBValue::Kind::Blob ? value->blobValue() : value->description().toUtf8();
        return part;
    }
    return part;
}

// Gives -1, 0 or 1. Only the first argument's kind is looked at, so both must be of the same kind;
// run() builds the two sides from one list of kinds to keep that true.
int compareParts(const KeyPart& a, const KeyPart& b)
{
    // Compared rather than subtracted, since the difference of two 64-bit numbers can overflow.
    if (a.isInteger)
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    // memcmp reads bytes as unsigned, so “é” (C3 A9 in UTF-8) comes after “z” (7A). Only the
    // length both share is compared here.
    const int order = std::memcmp(a.bytes.constData(), b.bytes.constData(),
                                  size_t(std::min(a.bytes.size(), b.bytes.size())));
    if (order != 0)
        return order < 0 ? -1 : 1;
    // When one value is the start of the other, the shorter comes first: “ab” before “abc”. Equal
    // lengths mean equal keys.
    return a.bytes.size() < b.bytes.size() ? -1 : a.bytes.size() > b.bytes.size() ? 1 : 0;
}

// Brings a plain decimal to one spelling, so that two can be compared as strings without the
// rounding a double would bring. “+007.50” becomes “7.5” and “.5” becomes “0.5”. Text with an
// exponent, such as “1e5”, doesn't match and gives none.
std::optional<QString> normalizedDecimal(const QString& text)
{
    // The leading 0* takes the zeros before the number, and the lazy fraction leaves its trailing
    // zeros to the last 0*. “0012.3400” is thus captured as “12” and “34”.
    static const QRegularExpression decimal(QStringLiteral("^([+-]?)0*(\\d*)(?:\\.(\\d*?)0*)?$"));
    const QRegularExpressionMatch match = decimal.match(text.trimmed());
    // Each part of the pattern may be empty, so it also matches an empty string, a lone sign or a
    // lone point. Those are turned away here, while “0” and “0.00”, whose captures are empty too,
    // pass because they hold a zero.
    if (!match.hasMatch() ||
        (match.captured(2).isEmpty() && match.captured(3).isEmpty() && !text.contains(QLatin1Char('0'))))
        return std::nullopt;
    const QString whole = match.captured(2).isEmpty() ? QStringLiteral("0") : match.captured(2);
    const QString fraction = match.captured(3);
    // Zero loses its sign, so “-0.00” and “0” both come out as “0”.
    const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
    const QString sign = match.captured(1) == QLatin1String("-") && !zero ? QStringLiteral("-") : QString();
    return sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

// Reads the forms in which a boolean may arrive: the integers 0 and 1, or the words t, true, f and
// false in any case. The texts “0” and “1” are not taken here; sameValue() matches them with
// integers as decimals.
std::optional<bool> booleanOf(const DBValue& value)
{
    if (value.kind() == DBValue::Kind::Integer && (value.integerValue() == 0 || value.integerValue() == 1))
        return value.integerValue() == 1;
    if (value.kind() == DBValue::Kind::Text || value.kind() == DBValue::Kind::Unknown) {
        const QString text = value.textValue().toLower();
        if (text == QLatin1String("t") || text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("f") || text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

bool isTextual(const DBValue& value)
{
    return value.kind() == DBValue::Kind::Text || value.kind() == DBValue::Kind::Unknown;
}

} // namespace

// Decides whether two cells mean the same although two databases may deliver them as different
// kinds. The tests go from the strictest to the loosest, and the ones further down rely on NULLs,
// number pairs and blobs having been settled above.
bool DataCompare::sameValue(const DBValue& a, const DBValue& b)
{
    using Kind = DBValue::Kind;
    // NULL equals NULL here, unlike in SQL: a cell empty on both sides is no difference, while
    // NULL against an empty text is one.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.kind() == b.kind() && a == b)
        return true;
    const auto number = [](const DBValue& v) {
        return v.kind() == Kind::Integer || v.kind() == Kind::Double;
    };
    if (a.kind() == Kind::Integer && b.kind() == Kind::Integer)
        return a.integerValue() == b.integerValue();
    if (number(a) && number(b)) {
        const DBValue& integer = a.kind() == Kind::Integer ? a : b;
        const DBValue& real = a.kind() == Kind::Double ? a : b;
        if (integer.kind() != Kind::Integer)
            return a.doubleValue() == b.doubleValue();
        const double value = real.doubleValue();
        // The double is turned into an integer, not the other way round: 9007199254740993 would
        // round to 9007199254740992.0 as a double and seem equal to it. The bound stays below 2^63
        // (about 9.223e18), beyond which the cast is undefined, and the finite test keeps out
        // infinity and NaN.
        return std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18 &&
               qint64(value) == integer.integerValue();
    }
    if (a.kind() == Kind::Blob || b.kind() == Kind::Blob) {
        const auto bytes = [](const DBValue& v) {
            return v.kind() == Kind::Blob ? v.blobValue() : v.description().toUtf8();
        };
        // A blob can equal another blob or a text with the same UTF-8 bytes. Against a number the
        // answer is no, even if the number's digits would give those bytes.
        return (a.kind() == Kind::Blob || isTextual(a)) && (b.kind() == Kind::Blob || isTextual(b)) &&
               bytes(a) == bytes(b);
    }
    if (isTextual(a) && isTextual(b) && a.textValue() == b.textValue())
        return true;
    const std::optional<bool> boolA = booleanOf(a);
    const std::optional<bool> boolB = booleanOf(b);
    // Lets a “t” from one database match the 1 another uses for true. At least one side must be
    // text; two integers were already compared by value.
    if (boolA && boolB && (isTextual(a) != isTextual(b) || (isTextual(a) && isTextual(b))))
        return *boolA == *boolB;
    if (a.kind() == Kind::Double || b.kind() == Kind::Double) {
        // A double equals a decimal that reads back as exactly that double.
        const DBValue& real = a.kind() == Kind::Double ? a : b;
        const DBValue& other = a.kind() == Kind::Double ? b : a;
        bool ok = false;
        const double read = other.description().toDouble(&ok);
        // The text must parse as a whole and give the very same double: “0.10” equals 0.1, while
        // “0.1000001” does not. There is no tolerance.
        return ok && isTextual(other) && read == real.doubleValue();
    }
    const QString textA = a.kind() == Kind::Integer ? QString::number(a.integerValue()) : a.description();
    const QString textB = b.kind() == Kind::Integer ? QString::number(b.integerValue()) : b.description();
    // What is left is mostly an integer against text or text against text: 42 equals “42.0”, and
    // “1.50” equals “1.5”. If either is no plain decimal, the values differ.
    const std::optional<QString> decimalA = normalizedDecimal(textA);
    const std::optional<QString> decimalB = normalizedDecimal(textB);
    return decimalA && decimalB && *decimalA == *decimalB;
}

// What is known of one side. The constructor fills the first three fields; `columns` and
// `structure` stay empty until prepare() has read them.
struct DataCompare::SideState {
    DatabaseKind kind;
    TableRef table;
    std::shared_ptr<SideConnection> side;
    QList<ColumnInfo> columns;
    TableStructure structure;
};

DataCompare::DataCompare(Side source, Side target, QObject* parent)
    : QObject(parent)
    , m_source(std::make_unique<SideState>())
    , m_target(std::make_unique<SideState>())
{
    // The kind is read before the driver is moved into the side connection, after which
    // `source.driver` can no longer be used.
    m_source->kind = source.driver->kind();
    m_source->table = source.table;
    m_source->side = std::make_shared<SideConnection>(std::move(source.driver), std::move(source.config));
    m_target->kind = target.driver->kind();
    m_target->table = target.table;
    m_target->side = std::make_shared<SideConnection>(std::move(target.driver), std::move(target.config));
}

DataCompare::~DataCompare()
{
    m_cancelled->store(true);
}

void DataCompare::cancel()
{
    m_cancelled->store(true);
}

// To be called after prepare(), which rebuilds the map and would discard this one. The key pairs
// must stay first and in key order: run() and syncChanges() take the first m_keyColumns.size()
// pairs as the key, and run() reads cells by that position.
void DataCompare::setColumnMap(QList<std::pair<QString, QString>> map)
{
    m_columnMap = std::move(map);
}

QCoro::Task<Outcome> DataCompare::refuse(const QString& reason)
{
    co_return Outcome::refused(reason);
}

// Reads both tables' columns, settles the key and pairs the columns by name. An empty `keyColumns`
// means the source's primary key. Expected obstacles come back as refusals with a sentence; a
// failed read comes back as a failure.
QCoro::Task<Outcome> DataCompare::prepare(QStringList keyColumns)
{
    QPointer<DataCompare> self(this);
    try {
        for (SideState* state : {m_source.get(), m_target.get()}) {
            const TableRef table = state->table;
            auto reading = state->side->run(0, [table](DatabaseDriver& driver) {
                return std::make_pair(driver.columns(table), driver.tableStructure(table));
            });
            auto [columns, structure] = co_await reading;
            // The object may have been destroyed while the read was under way; `state` belongs to
            // it, so this test comes before the results are stored.
            if (!self)
                co_return Outcome::done();
            state->columns = columns;
            state->structure = structure;
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        co_return Outcome::failedWith(failure, describeError(failure));
    }
    // An exact name wins over one that differs only in case, so a table with both “ID” and “id”
    // gives the column that was asked for.
    const auto findIn = [](const QList<ColumnInfo>& columns,
                           const QString& name) -> std::optional<ColumnInfo> {
        for (const ColumnInfo& column : columns) {
            if (column.name == name)
                return column;
        }
        for (const ColumnInfo& column : columns) {
            if (column.name.compare(name, Qt::CaseInsensitive) == 0)
                return column;
        }
        return std::nullopt;
    };
    if (keyColumns.isEmpty()) {
        QList<TableStructure::Column> keyed;
        for (const TableStructure::Column& column : m_source->structure.columns) {
            if (column.primaryKeyPosition > 0)
                keyed.append(column);
        }
        // The key's own order can differ from the columns' order in the table: with id at position
        // 2 and tenant at position 1, the key becomes tenant, id.
        std::sort(keyed.begin(), keyed.end(),
                  [](const auto& a, const auto& b) { return a.primaryKeyPosition < b.primaryKeyPosition; });
        for (const auto& column : keyed)
            keyColumns << column.name;
        // When the structure gives no key positions, the column list's primary key marks are used,
        // in column order.
        if (keyColumns.isEmpty()) {
            for (const ColumnInfo& column : m_source->columns) {
                if (column.isPrimaryKey)
                    keyColumns << column.name;
            }
        }
    }
    if (keyColumns.isEmpty())
        co_return co_await refuse(
            QStringLiteral("“%1” has no primary key: choose a unique key to compare by.")
                .arg(m_source->table.name));
    m_keyColumns.clear();
    m_keyKinds.clear();
    m_keyRules.clear();
    m_columnMap.clear();
    m_unmatched.clear();
    for (const QString& key : keyColumns) {
        const std::optional<ColumnInfo> source = findIn(m_source->columns, key);
        const std::optional<ColumnInfo> target = findIn(m_target->columns, key);
        if (!source)
            co_return co_await refuse(QStringLiteral("The source has no column “%1”.").arg(key));
        if (!target)
            co_return co_await refuse(
                QStringLiteral("The target has no key column “%1”: rows can't be matched.").arg(key));
        const std::optional<CompareKeyKind> sourceKind = keyKindOf(m_source->kind, source->type);
        const std::optional<CompareKeyKind> targetKind = keyKindOf(m_target->kind, target->type);
        if (!sourceKind || !targetKind)
            co_return co_await refuse(
                QStringLiteral(
                    "The key column “%1” (%2) can't be matched exactly across databases: only integer, "
                    "text and binary keys can. Choose another key.")
                    .arg(key, !sourceKind ? source->type : target->type));
        // Both sides must sort alike or the merge goes astray: as integers 9 comes before 10, as
        // text “10” comes before “9”.
        if (*sourceKind != *targetKind)
            co_return co_await refuse(
                QStringLiteral("The key column “%1” is %2 in the source but %3 in the target: "
                               "rows can't be matched exactly.")
                    .arg(key, source->type, target->type));
        m_keyColumns << source->name;
        m_keyKinds << *sourceKind;
        m_keyRules << QStringLiteral("%1: %2").arg(source->name, kindName(*sourceKind));
        // The key pairs go in before the others, which is what lets run() find the key in the
        // first places of each row. The target's own spelling of the name is kept.
        m_columnMap.append({source->name, target->name});
    }
    QStringList mappedTargets;
    for (const auto& pair : m_columnMap)
        mappedTargets << pair.second;
    for (const ColumnInfo& column : m_source->columns) {
        if (m_keyColumns.contains(column.name))
            continue;
        // Further columns are paired by name alone, without a look at their types; sameValue()
        // deals with the differences. A column without a partner is listed as unmatched and is not
        // compared.
        if (const std::optional<ColumnInfo> partner = findIn(m_target->columns, column.name)) {
            m_columnMap.append({column.name, partner->name});
            mappedTargets << partner->name;
        } else {
            m_unmatched << QStringLiteral("source: %1").arg(column.name);
        }
    }
    for (const ColumnInfo& column : m_target->columns) {
        if (!mappedTargets.contains(column.name))
            m_unmatched << QStringLiteral("target: %1").arg(column.name);
    }
    co_return Outcome::done();
}

// Merges two reads sorted by the same key, holding a page or so of each side in memory instead of
// whole tables. It needs the key and the column map that prepare() sets up.
QCoro::Task<Outcome> DataCompare::run()
{
    if (m_running)
        co_return co_await refuse(QStringLiteral("The comparison is already running."));
    if (m_keyColumns.isEmpty())
        co_return co_await refuse(QStringLiteral("Choose the key to compare by first."));
    QPointer<DataCompare> self(this);
    m_running = true;
    // A new run starts with the flag cleared, so a cancel() from before it has no effect on it.
    m_cancelled->store(false);
    m_counts = {};
    m_differences.clear();
    m_sourceRead = m_targetRead = 0;
    Q_EMIT runningChanged();

    QStringList sourceColumns, targetColumns, targetKeys;
    for (const auto& [source, target] : m_columnMap) {
        sourceColumns << source;
        targetColumns << target;
    }
    // The target's key names come from the map, since they may differ in case from the source's.
    for (qsizetype i = 0; i < m_keyColumns.size(); ++i)
        targetKeys << m_columnMap[i].second;
    const QStringList sourceKeys = m_keyColumns;
    const QList<CompareKeyKind> kinds = m_keyKinds;

    // Each side keeps its next page on its way while the current one is merged, so the reads overlap the
    // merge and each other.
    struct Stream {
        ResultSet page;
        // The row to be merged next; the rows before it are done with.
        qsizetype next = 0;
        // The page on its way. Empty once a short page has shown that the table ends there.
        std::optional<QCoro::Task<ResultSet>> coming;
    };
    Stream source, target;
    const qsizetype keyCount = sourceKeys.size();
    // The lists are taken by value because a coroutine can outlive the call that started it, and
    // with it the caller's temporaries, such as the `last` list in advance().
    const auto request = [kinds](SideState& state, QStringList columns, QStringList keys,
                                 std::optional<QList<DBValue>> after) -> QCoro::Task<ResultSet> {
        const TableRef table = state.table;
        auto reading = state.side->run(0, [=](DatabaseDriver& driver) {
            return driver.query(pageSQL(driver, table, columns, keys, kinds, after, pageRows));
        });
        co_return co_await reading;
    };
    const auto advance = [&](Stream& stream, SideState& state, const QStringList& columns,
                             const QStringList& keys) -> QCoro::Task<> {
        stream.page = co_await *stream.coming;
        stream.coming.reset();
        stream.next = 0;
        // A full page may have more behind it, so the next one is asked for at once, before this
        // one is merged. A short page is the last. A table that ends exactly on a page boundary
        // costs one more read, which comes back empty.
        if (stream.page.rowCount() == pageRows) {
            QList<DBValue> last;
            // The key columns are selected first, so the first cells of the last row are the key
            // to resume after.
            for (qsizetype i = 0; i < keys.size(); ++i)
                last << stream.page.value(stream.page.rowCount() - 1, i).value_or(DBValue::null());
            stream.coming.emplace(request(state, columns, keys, last));
        }
    };
    // The compared columns come in the column map's order on both sides, the key first: cells are read
    // by their place, not looked up by name.
    const auto keyAt = [&](const Stream& stream, const QStringList& keys, qsizetype i) {
        return keyPart(stream.page.value(stream.next, i), kinds[i], keys[i]);
    };
    // A kept difference holds its own copy of the row, not the page it came in (which would keep every
    // page with a difference alive).
    const auto detached = [](const ResultRow& row) { return ResultRow(row.id(), row.values()); };
    // Past the limit a difference is still counted but no longer kept, so the counts can be higher
    // than the number of rows in the list.
    const auto keep = [&](RowDifference difference) {
        if (m_differences.size() < keptDifferences)
            m_differences.append(std::move(difference));
    };
    try {
        // Both first pages are requested before either is awaited, so the two databases work at
        // the same time.
        source.coming.emplace(request(*m_source, sourceColumns, sourceKeys, std::nullopt));
        target.coming.emplace(request(*m_target, targetColumns, targetKeys, std::nullopt));
        while (true) {
            if (!self)
                co_return Outcome::done();
            // Looked at once for each merge step. Throwing sends a cancelled run through the same
            // ending as a failed one, which clears m_running.
            if (m_cancelled->load())
                throw SentenceError(QStringLiteral("Cancelled."));
            // A side that has used up its page but has another coming must wait for it. Taking it
            // as finished would report the other side's next rows as missing here.
            const bool needSource = source.next >= source.page.rowCount() && source.coming;
            const bool needTarget = target.next >= target.page.rowCount() && target.coming;
            if (needSource || needTarget) {
                if (needSource)
                    co_await advance(source, *m_source, sourceColumns, sourceKeys);
                if (needTarget)
                    co_await advance(target, *m_target, targetColumns, targetKeys);
                if (!self)
                    co_return Outcome::done();
                Q_EMIT progressChanged();
                // Goes round again instead of merging at once, because the page that came may be
                // empty.
                continue;
            }
            const bool haveSource = source.next < source.page.rowCount();
            const bool haveTarget = target.next < target.page.rowCount();
            if (!haveSource && !haveTarget)
                break;
            int order = 0;
            if (haveSource && haveTarget) {
                // The first key column that differs decides; later ones count only while those
                // before them are equal.
                for (qsizetype i = 0; i < keyCount && order == 0; ++i)
                    order = compareParts(keyAt(source, sourceKeys, i), keyAt(target, targetKeys, i));
            } else {
                // One side has come to its end, so what remains of the other has no partner.
                order = haveSource ? -1 : 1;
            }
            // The smaller key can't turn up later on the other side, whose rows only grow, so that
            // row has no partner. With source keys 1, 2, 4 and target keys 2, 3, 4: 1 is only in
            // the source, 2 matches, 3 is only in the target, 4 matches.
            if (order < 0) {
                ++m_counts.onlySource;
                keep({RowDifference::Kind::onlySource, detached(source.page.row(source.next)), {}, {}});
                ++source.next;
                ++m_sourceRead;
            } else if (order > 0) {
                ++m_counts.onlyTarget;
                keep({RowDifference::Kind::onlyTarget, {}, detached(target.page.row(target.next)), {}});
                ++target.next;
                ++m_targetRead;
            } else {
                QStringList changed;
                // Starts after the key columns, which have just been found equal. Changed columns
                // are noted by their source names, and syncChanges() looks them up by those.
                for (qsizetype column = keyCount; column < m_columnMap.size(); ++column) {
                    const DBValue a = source.page.value(source.next, column).value_or(DBValue::null());
                    const DBValue b = target.page.value(target.next, column).value_or(DBValue::null());
                    if (!sameValue(a, b))
                        changed << m_columnMap[column].first;
                }
                if (changed.isEmpty()) {
                    ++m_counts.identical;
                } else {
                    ++m_counts.changed;
                    keep({RowDifference::Kind::changed, detached(source.page.row(source.next)),
                          detached(target.page.row(target.next)), changed});
                }
                ++source.next;
                ++target.next;
                ++m_sourceRead;
                ++m_targetRead;
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The counts and differences found so far stay in place after a failure or a cancel; they
        // describe just the part that was merged.
        if (self) {
            m_running = false;
            Q_EMIT runningChanged();
            Q_EMIT progressChanged();
        }
        co_return Outcome::failedWith(failure, describeError(failure));
    }
    m_running = false;
    Q_EMIT runningChanged();
    Q_EMIT progressChanged();
    Outcome done = Outcome::done();
    done.message =
        QStringLiteral("%L1 only in the source, %L2 only in the target, %L3 changed, %L4 identical.")
            .arg(m_counts.onlySource)
            .arg(m_counts.onlyTarget)
            .arg(m_counts.changed)
            .arg(m_counts.identical);
    co_return done;
}

// Turns differences into the edits that make the target like the source: a row only in the source
// is inserted, one only in the target is deleted, a changed one is updated. It builds the list and
// touches no database.
QList<PendingChange> DataCompare::syncChanges(const QList<RowDifference>& chosen) const
{
    QList<PendingChange> changes;
    const auto targetKey = [this](const ResultRow& row) {
        ValueMap key;
        for (qsizetype i = 0; i < m_keyColumns.size(); ++i) {
            // Rows are found by the target's column names and the target's own key values, as the
            // edits run there.
            const QString& name = m_columnMap[i].second;
            key.insert(name, row.value(name).value_or(DBValue::null()));
        }
        return key;
    };
    for (const RowDifference& difference : chosen) {
        switch (difference.kind) {
        case RowDifference::Kind::onlySource: {
            ValueMap values;
            // Covers the mapped columns, key included, under the target's names. Target columns
            // without a partner are left out of the insert.
            for (const auto& [source, target] : m_columnMap)
                values.insert(target, difference.source.value(source).value_or(DBValue::null()));
            changes.append(PendingChange::insert(values));
            break;
        }
        case RowDifference::Kind::onlyTarget:
            changes.append(PendingChange::deletion(targetKey(difference.target)));
            break;
        case RowDifference::Kind::changed: {
            ValueMap values;
            ValueMap read;
            for (const auto& [source, target] : m_columnMap) {
                // An update carries just the columns that differ. If price is 12 in the source and
                // 10 in the target, the new value is 12 and the read value 10, the one the target
                // held when it was compared.
                if (!difference.changedColumns.contains(source))
                    continue;
                values.insert(target, difference.source.value(source).value_or(DBValue::null()));
                read.insert(target, difference.target.value(target).value_or(DBValue::null()));
            }
            changes.append(PendingChange::update(targetKey(difference.target), values).withReadValues(read));
            break;
        }
        }
    }
    return changes;
}

// Gives the SQL for the chosen differences without applying it. The target's driver writes the
// statements, so they are in the target's dialect.
QCoro::Task<QStringList> DataCompare::syncScript(QList<RowDifference> chosen)
{
    const QList<PendingChange> changes = syncChanges(chosen);
    const TableRef table = m_target->table;
    const QList<ColumnInfo> columns = m_target->columns;
    auto writing = m_target->side->run(0, [changes, table, columns](DatabaseDriver& driver) {
        QStringList script;
        for (const MutationStatement& statement : driver.mutationStatements(changes, table, columns))
            script << statement.sql;
        return script;
    });
    co_return co_await writing;
}

// Applies the chosen differences in batches and stops at the first that fails; batches before it
// stay applied. It shares m_running with run(), so neither starts while the other is at work. The
// kept differences and counts are not updated here.
QCoro::Task<Outcome> DataCompare::applySync(QList<RowDifference> chosen)
{
    if (m_running)
        co_return co_await refuse(QStringLiteral("The comparison is still running."));
    if (m_target->side == nullptr || chosen.isEmpty())
        co_return co_await refuse(QStringLiteral("Choose the differences to make go."));
    QPointer<DataCompare> self(this);
    const QList<PendingChange> changes = syncChanges(chosen);
    const TableRef table = m_target->table;
    const QList<ColumnInfo> columns = m_target->columns;
    // This copy, like the changes, table and columns above, keeps the work independent of the
    // object, which may be destroyed while a batch is under way.
    const std::shared_ptr<SideConnection> side = m_target->side;
    m_syncApplied = 0;
    m_running = true;
    Q_EMIT runningChanged();
    qint64 applied = 0;
    std::exception_ptr failure;
    for (qsizetype start = 0; start < changes.size() && !failure; start += syncBatch) {
        const QList<PendingChange> batch = changes.mid(start, syncBatch);
        try {
            auto applying = side->run(0, [batch, table, columns](DatabaseDriver& driver) {
                driver.applyMutations(driver.mutationStatements(batch, table, columns));
            });
            co_await applying;
            // Counted after the await returns, so a batch that throws adds nothing to the number
            // reported.
            applied += batch.size();
            if (self) {
                m_syncApplied = applied;
                Q_EMIT progressChanged();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // If the object is gone, no further batch is started, but those already applied remain.
        if (!self)
            co_return Outcome::done();
    }
    m_running = false;
    Q_EMIT runningChanged();
    if (failure) {
        const QString reason = describeError(failure);
        const QString sentence =
            applied == 0
                ? QStringLiteral("Nothing was changed on the target: %1").arg(reason)
                : QStringLiteral("%L1 of %L2 changes were applied, in batches of %L3; the batch after them "
                                 "was rolled back: %4")
                      .arg(applied)
                      .arg(changes.size())
                      .arg(syncBatch)
                      .arg(reason);
        co_return Outcome::failedWith(failure, sentence);
    }
    Outcome done = Outcome::done();
    const QString count =
        changes.size() == 1 ? QStringLiteral("1 change") : QStringLiteral("%L1 changes").arg(changes.size());
    done.message = changes.size() > syncBatch
                       ? QStringLiteral("Applied %1 to the target, in %L2 checked transactions.")
                             .arg(count)
                             .arg((changes.size() + syncBatch - 1) / syncBatch)
                       : QStringLiteral("Applied %1 to the target in one checked transaction.").arg(count);
    co_return done;
}

} // namespace Tabulon
