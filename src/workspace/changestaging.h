// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/columninfo.h"
#include "core/dbvalue.h"
#include "core/resultrow.h"
#include "workspace/outcome.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace Tabulon {

// Staging edits, inserts and deletes of the browsed table and applying them, as the grid, the inspector
// and the editing bar start it. Staging checks the table and the page on screen, and an apply reloads
// the page and counts again, so the window's model does them; a view holds only this, beside the
// StagedChanges it shows.
//
// Each staging call is done when the change joined the list, or failed with why it was refused, and the
// error line shows that sentence. Interface thread only.
class ChangeStaging {
public:
    virtual ~ChangeStaging() = default;

    // Why the browsed table can't be edited (read-only file, safe mode, a view, no primary key, ...).
    virtual std::optional<QString> tableReadOnlyReason() const = 0;
    virtual Outcome stageEdit(const ResultRow& row, const ColumnInfo& column, const QString& text) = 0;
    virtual Outcome stageValue(const ResultRow& row, const ColumnInfo& column, const DBValue& value) = 0;
    virtual Outcome stageInsert(const QHash<QString, QString>& values,
                                const QSet<QString>& nullColumns = {}) = 0;
    virtual Outcome stageDelete(const ResultRow& row) = 0;
    virtual Outcome unstageChanges(const QSet<QUuid>& ids) = 0;
    virtual Outcome discardPendingChanges() = 0;
    virtual QCoro::Task<Outcome> applyPendingChanges() = 0;
    // Tells the SQL the staged changes would run, or that there is none, in the window's info line.
    virtual void showPendingSQL() = 0;
    // "Undo Last Apply": whether the newest apply of the connection can be undone now, and staging the
    // changes that undo it (see ApplyJournal).
    virtual bool canUndoLastApply() const = 0;
    virtual Outcome undoLastApply() = 0;

protected:
    ChangeStaging() = default;
    ChangeStaging(const ChangeStaging&) = default;
    ChangeStaging& operator=(const ChangeStaging&) = default;
};

} // namespace Tabulon
