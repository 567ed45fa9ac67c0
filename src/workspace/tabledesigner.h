// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/tabledesign.h"
#include "core/tabledesignscript.h"
#include "workspace/outcome.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Tabulon {

class ConnectionSession;

// The table designer's work on one connection: reads a table's design from the catalog ("Edit Table…") or
// starts an empty one ("New Table…"), writes the DDL from the original and the edited design (the
// preview), and applies it. Lives on the interface thread; every database call goes through the session.
class TableDesigner : public QObject {
    Q_OBJECT
public:
    // Keeps no hold on the session: an operation after the connection closed fails saying so.
    explicit TableDesigner(const std::shared_ptr<ConnectionSession>& session, QObject* parent = nullptr);

    // Reads `table`'s design as the database holds it; it becomes original() and the edited design.
    QCoro::Task<Outcome> load(TableRef table);
    // A new table in `schema`, with nothing to compare with.
    void startNew(const TableRef& table);

    // The design the database holds; absent for a new table.
    const std::optional<TableDesign>& original() const { return m_original; }
    const TableDesign& edited() const { return m_edited; }
    void setEdited(TableDesign design);

    // Writes the statements from original() to edited(); a design the dialect can't express fails with
    // the reason, leaving no script.
    QCoro::Task<Outcome> preview();
    const std::optional<TableDesignScript>& script() const { return m_script; }

    // Previews and runs the statements; on success the design is read again from the catalog. The
    // statements that ran (all of them, or on MySQL those before a failure) are in ranStatements().
    QCoro::Task<Outcome> apply();
    const QStringList& ranStatements() const { return m_ran; }

signals:
    void designChanged();
    void scriptChanged();
    void applied();

private:
    std::weak_ptr<ConnectionSession> m_session;
    std::optional<TableDesign> m_original;
    TableDesign m_edited;
    std::optional<TableDesignScript> m_script;
    QStringList m_ran;
};

} // namespace Tabulon
