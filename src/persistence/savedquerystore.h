// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/localsqlite.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tabulon {

// A query the user keeps by name, for one connection or for every connection.
struct SavedQuery {
    qint64 id = 0; // given by the store; 0 for one not stored yet
    QString name;
    QString folder; // empty: not in a folder
    QString description;
    QString sql;
    QString connection; // the connection key it belongs to; empty: every connection
    QDateTime updatedAt;
    friend bool operator==(const SavedQuery&, const SavedQuery&) = default;
};

// The library of saved queries, in a small SQLite database of Tabulon's own ("saved-queries.sqlite" in
// the user's data folder), shared by every window. Unlike the history, a saved query is the user's work:
// every write says whether it was kept, and names are unique within one folder of one scope.
//
// Lives on the interface thread; each call is one short statement (one transaction) on a local file.
class SavedQueryStore {
public:
    explicit SavedQueryStore(const QString& filePath);
    ~SavedQueryStore();
    SavedQueryStore(const SavedQueryStore&) = delete;
    SavedQueryStore& operator=(const SavedQueryStore&) = delete;

    // "Tabulon/saved-queries.sqlite" in the user's data folder; none when the platform names none.
    static std::optional<QString> defaultFilePath();

    bool isOpen() const { return m_db != nullptr; }
    const QString& filePath() const { return m_filePath; }

    // Stores a new query (id 0; its id is set) or replaces the one with its id. Nothing when it was kept;
    // otherwise why not, as a sentence.
    std::optional<QString> save(SavedQuery& query);
    std::optional<QString> remove(qint64 id);
    std::optional<SavedQuery> find(qint64 id) const;
    // Ordered by folder, then name. `text`: words that must all occur in the name, folder, description or
    // SQL (as plain text, case-insensitive); empty for all. `connection`: that connection's queries and
    // those for every connection; empty for every query in the library.
    QList<SavedQuery> search(const QString& text, const QString& connection = {}) const;
    // Every folder in use, in text order.
    QStringList folders() const;

private:
    std::optional<QString> failure() const;

    QString m_filePath;
    detail::LocalDatabase m_db;
};

} // namespace Tabulon
