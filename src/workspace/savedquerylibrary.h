// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/savedquerystore.h"
#include "workspace/outcome.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace Tabulon {

// The window's view of the saved-query library: the queries of its connection and those for every
// connection (or the whole library), narrowed by a search, and the operations on them. The store is shared
// by every window; each change is written at once, and the matches are read again after it.
class SavedQueryLibrary : public QObject {
    Q_OBJECT
public:
    explicit SavedQueryLibrary(std::shared_ptr<SavedQueryStore> store, QObject* parent = nullptr);

    bool isAvailable() const { return m_store && m_store->isOpen(); }

    // The connection key of the window's connection; empty when none is open.
    const QString& connection() const { return m_connection; }
    void setConnection(const QString& key);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    // Whether the matches hold every query of the library, not only this connection's and the shared ones.
    bool showsEveryConnection() const { return m_everyConnection; }
    void setShowsEveryConnection(bool every);
    const QList<SavedQuery>& matches() const { return m_matches; }
    QStringList folders() const;

    // Saves the SQL under a name: new, or replacing the query with `query.id`. `forEveryConnection`
    // keeps it out of any one connection; otherwise it belongs to the window's connection.
    Outcome save(SavedQuery& query, bool forEveryConnection);
    Outcome remove(qint64 id);
    // Writes the query as a .sql file (checked and synced; an existing file at the path is replaced only
    // once the new one is whole).
    Outcome exportTo(qint64 id, const QString& path) const;

    struct Imported {
        QList<SavedQuery> queries; // as stored, names made unique where one was taken
        QStringList problems;      // one sentence per file that could not be read or kept
    };
    // Reads .sql files into the library, for the window's connection.
    Imported importFiles(const QStringList& paths);

    // The largest .sql file read: a saved query is a script, not a dump.
    static constexpr qint64 largestImport = 16 * 1024 * 1024;

Q_SIGNALS:
    void matchesChanged();

private:
    void refresh();
    Outcome failed(const QString& sentence) const;

    std::shared_ptr<SavedQueryStore> m_store;
    QString m_connection;
    QString m_searchText;
    bool m_everyConnection = false;
    QList<SavedQuery> m_matches;
};

} // namespace Tabulon
