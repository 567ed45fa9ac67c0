/*
 * Converts a window's record to and from JSON, limits its widths and hashes it. Reading is strict
 * about the two panel widths and the texts, where one wrong type rejects the whole record, but
 * lenient about column widths, where bad entries are left out. Neither direction clamps the panel
 * widths; clamped() is a separate step for the caller.
 */
#include "persistence/windowworkspacestate.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace Tabulon {

namespace {

// These names are the stored format. After renaming a width key, fromJson() would reject records
// already saved; after renaming another, that value would read as absent.
const QString sidebarWidthKey = QStringLiteral("sidebarWidth");
const QString inspectorWidthKey = QStringLiteral("inspectorWidth");
const QString connectionKeyKey = QStringLiteral("connectionKey");
const QString schemaNameKey = QStringLiteral("schemaName");
const QString tableNameKey = QStringLiteral("tableName");
const QString columnWidthsKey = QStringLiteral("columnWidths");
// Applied on reading only; a wider column is left out, not cut down to this.
constexpr int widestColumn = 4000;

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QString>& text)
{
    // An empty but present text is still written, so it stays distinct from an absent one after a
    // round trip.
    if (text)
        object.insert(key, *text);
}

// False when the member is there with a type other than text.
bool readOptionalText(const QJsonObject& object, const QString& key, std::optional<QString>& text)
{
    // A missing key gives an undefined value. In that case `text` is left untouched, so the
    // caller's empty optional stands.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    text = value.toString();
    return true;
}

size_t hashOptional(const std::optional<QString>& text, size_t seed)
{
    // The flag keeps an absent text and a present empty one from feeding the same input to the
    // hash.
    return text ? qHashMulti(seed, true, *text) : qHashMulti(seed, false);
}

} // namespace

double WindowWorkspaceState::clampedSidebarWidth(double width)
{
    // For example, 100 gives 260, 300 stays and 500 gives 380.
    return std::clamp(width, minimumSidebarWidth, maximumSidebarWidth);
}

double WindowWorkspaceState::clampedInspectorWidth(double width)
{
    return std::clamp(width, minimumInspectorWidth, maximumInspectorWidth);
}

WindowWorkspaceState WindowWorkspaceState::clamped() const
{
    WindowWorkspaceState state = *this;
    state.sidebarWidth = clampedSidebarWidth(sidebarWidth);
    state.inspectorWidth = clampedInspectorWidth(inspectorWidth);
    return state;
}

std::optional<QByteArray> WindowWorkspaceState::toJson() const
{
    // Qt writes a non-finite number as null, and fromJson() would then reject the whole record for
    // lacking a width.
    if (!std::isfinite(sidebarWidth) || !std::isfinite(inspectorWidth))
        return std::nullopt;
    QJsonObject object{{sidebarWidthKey, sidebarWidth}, {inspectorWidthKey, inspectorWidth}};
    insertIfPresent(object, connectionKeyKey, connectionKey);
    insertIfPresent(object, schemaNameKey, schemaName);
    insertIfPresent(object, tableNameKey, tableName);
    if (!columnWidths.isEmpty()) {
        QJsonObject tables;
        for (auto table = columnWidths.cbegin(); table != columnWidths.cend(); ++table) {
            QJsonObject widths;
            for (auto column = table->cbegin(); column != table->cend(); ++column)
                widths.insert(column.key(), column.value());
            tables.insert(table.key(), widths);
        }
        object.insert(columnWidthsKey, tables);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<WindowWorkspaceState> WindowWorkspaceState::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue sidebar = object.value(sidebarWidthKey);
    const QJsonValue inspector = object.value(inspectorWidthKey);
    // isDouble() holds for whole numbers too, so 300 and 300.5 both pass, while the text "300"
    // does not.
    if (!sidebar.isDouble() || !inspector.isDouble())
        return std::nullopt;
    WindowWorkspaceState state;
    state.sidebarWidth = sidebar.toDouble();
    state.inspectorWidth = inspector.toDouble();
    if (!readOptionalText(object, connectionKeyKey, state.connectionKey) ||
        !readOptionalText(object, schemaNameKey, state.schemaName) ||
        !readOptionalText(object, tableNameKey, state.tableName))
        return std::nullopt;
    // Column widths are a convenience: entries of the wrong shape are skipped, never fatal.
    const QJsonObject tables = object.value(columnWidthsKey).toObject();
    for (auto table = tables.constBegin(); table != tables.constEnd(); ++table) {
        // Counts the tables kept so far, so those without a usable width take up no place.
        // QJsonObject iterates in key order, which makes the kept ones the first 200 by key.
        if (state.columnWidths.size() >= mostTablesWithColumnWidths)
            break;
        // Anything but an object turns into an empty one here, so the table ends up with nothing
        // kept and is skipped.
        const QJsonObject widths = table.value().toObject();
        QMap<QString, int> kept;
        for (auto column = widths.constBegin(); column != widths.constEnd(); ++column) {
            // A value that is not a number becomes -1 and fails the range test below. The test
            // also makes the cast to int safe from overflow; the cast drops fractions, so 120.7 is
            // kept as 120, while 0.5 and 4001 are skipped.
            const double width = column.value().toDouble(-1);
            if (width >= 1 && width <= widestColumn)
                kept.insert(column.key(), int(width));
        }
        if (!kept.isEmpty())
            state.columnWidths.insert(table.key(), kept);
    }
    return state;
}

// Has to cover no more than operator== compares, so that equal records hash alike. Each step feeds
// its result into the next as the seed, which makes the order of the fields count: the same text
// as schema or as table name is hashed at a different step.
size_t qHash(const WindowWorkspaceState& state, size_t seed)
{
    seed = qHashMulti(seed, state.sidebarWidth, state.inspectorWidth);
    seed = hashOptional(state.connectionKey, seed);
    seed = hashOptional(state.schemaName, seed);
    seed = hashOptional(state.tableName, seed);
    // QMap iterates in key order, so equal maps give the same hash whatever order their entries
    // were inserted in.
    for (auto table = state.columnWidths.cbegin(); table != state.columnWidths.cend(); ++table) {
        seed = qHashMulti(seed, table.key());
        for (auto column = table->cbegin(); column != table->cend(); ++column)
            seed = qHashMulti(seed, column.key(), column.value());
    }
    return seed;
}

} // namespace Tabulon
