#pragma once

#include "persistence/localsqlite.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// The query tabs of one window on one connection, as they are kept between launches.
struct StoredQueryTab {
    QString title;
    QString text;
    friend bool operator==(const StoredQueryTab&, const StoredQueryTab&) = default;
};

struct StoredQueryTabs {
    QList<StoredQueryTab> tabs;
    qsizetype current = 0; // index into tabs
    friend bool operator==(const StoredQueryTabs&, const StoredQueryTabs&) = default;
};

// The texts of the SQL workspace's tabs, per window identity and connection key, in a small SQLite
// database of Tabulon's own ("query-tabs.sqlite" in the user's data folder), so that no query is lost to
// a reconnect, a crash or a restart.
//
// Interface thread; each call is one short transaction on a local file. A store whose file cannot be
// opened keeps nothing (isOpen() says so): the tabs then live as long as the window.
class QueryTabStore {
public:
    explicit QueryTabStore(const QString& filePath);
    QueryTabStore(const QueryTabStore&) = delete;
    QueryTabStore& operator=(const QueryTabStore&) = delete;

    // "Tabulon/query-tabs.sqlite" in the user's data folder; none when the platform names no such folder.
    static std::optional<QString> defaultFilePath();

    bool isOpen() const { return m_db != nullptr; }

    // What was kept for the window and connection; no tabs when nothing was.
    StoredQueryTabs load(const QString& window, const QString& connection) const;
    // Replaces what is kept for the window and connection, all or nothing; false when it could not be
    // written.
    bool save(const QString& window, const QString& connection, const StoredQueryTabs& tabs);

private:
    detail::LocalDatabase m_db;
};

} // namespace Tabulon
