// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/referencechoices.h"
#include "core/resultrow.h"
#include "workspace/outcome.h"

#include <QCoroTask>

#include <QList>
#include <QObject>

#include <optional>

namespace Tabulon {

class AppModel;

// The rows a foreign-key cell of the browsed table may refer to, offered while the cell is edited: the
// referenced key with the referenced table's first text column, searched as the user types and read a
// page at a time in key order (ReferenceChoices), so it answers as fast on millions of rows as on ten.
// Choosing one stages the referenced key's exact value, as the database gave it, into the cell.
//
// Only a key of one column is offered. A failed read is told to the caller, which shows it. A search
// typed while a read is under way waits for that read and then reads the text typed last: the keystrokes
// between are never read, and a late answer is never shown. Lives on the interface thread beside the
// model it is given, which must outlive it.
class ReferencePicker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 pageSize = 50;

    struct Choice {
        DBValue key;
        std::optional<DBValue> label;
    };

    explicit ReferencePicker(AppModel& model, QObject* parent = nullptr);

    // Whether a cell of the browsed table's `column` refers to another table's rows by a one-column key.
    bool offersFor(const QString& column) const;

    // Starts offering the rows `column` may refer to (the first page of all of them); failed when the
    // column has no such key or the referenced table can't be read.
    QCoro::Task<Outcome> open(QString column);
    // The rows the text finds, from the first page.
    QCoro::Task<Outcome> search(QString text);
    // The next page of the current search, after the last key shown.
    QCoro::Task<Outcome> loadMore();
    // Stages the choice's key into the cell of `row`.
    Outcome choose(const ResultRow& row, qsizetype choice);
    void close();

    bool isOpen() const { return m_query.has_value(); }
    const QList<Choice>& choices() const { return m_choices; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_loading; }
    const QString& column() const { return m_column; }
    // The referenced table and its columns shown, once open.
    std::optional<TableRef> referencedTable() const;
    QString keyName() const;
    QString labelName() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<Outcome> read(bool appending);

    AppModel& m_model;
    QString m_column;
    std::optional<ReferenceChoices> m_query;
    QList<Choice> m_choices;
    bool m_hasMore = false;
    bool m_loading = false;
    // A search typed while a read was under way, to read once that read ends.
    bool m_searchWaiting = false;
    quint64 m_generation = 0;
};

} // namespace Tabulon
