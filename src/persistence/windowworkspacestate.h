#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QMap>
#include <QString>

#include <optional>

namespace Tabulon {

// What a window remembers under its identity: the widths of its sidebar and inspector, and the connection,
// schema and table it showed last.
//
// JSON form: {"sidebarWidth": number, "inspectorWidth": number, "connectionKey": text, "schemaName": text,
// "tableName": text, "columnWidths": {table key: {column name: number}}}; both widths are required, the
// texts and the column widths appear only when present.
struct WindowWorkspaceState {
    static constexpr double defaultSidebarWidth = 300;
    static constexpr double minimumSidebarWidth = 260;
    static constexpr double maximumSidebarWidth = 380;
    static constexpr double defaultInspectorWidth = 320;
    static constexpr double minimumInspectorWidth = 260;
    static constexpr double maximumInspectorWidth = 480;

    double sidebarWidth = defaultSidebarWidth;
    double inspectorWidth = defaultInspectorWidth;
    // For SQLite files "sqlite:" followed by the path; see the workspace model for the other kinds.
    std::optional<QString> connectionKey;
    std::optional<QString> schemaName;
    std::optional<QString> tableName;
    // Grid column widths the user chose, per table (connection, schema and table) and column name.
    QMap<QString, QMap<QString, int>> columnWidths;
    // The most tables whose column widths are kept; beyond it the rest are dropped on load.
    static constexpr qsizetype mostTablesWithColumnWidths = 200;

    static double clampedSidebarWidth(double width);
    static double clampedInspectorWidth(double width);
    // Both widths brought into their ranges; the texts as they are.
    WindowWorkspaceState clamped() const;

    // Compact JSON text; nothing when a width is not a finite number, which JSON cannot carry.
    std::optional<QByteArray> toJson() const;
    // Nothing unless `json` is an object with both widths as numbers and each text, if present, a string
    // (a null counts as absent). Values are taken as they are, without clamping.
    static std::optional<WindowWorkspaceState> fromJson(const QByteArray& json);

    friend bool operator==(const WindowWorkspaceState&, const WindowWorkspaceState&) = default;
};

size_t qHash(const WindowWorkspaceState& state, size_t seed = 0);

} // namespace Tabulon
