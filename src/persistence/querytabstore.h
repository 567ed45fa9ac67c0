#pragma once

#include "core/scripttext.h"
#include "persistence/localsqlite.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace Tabulon {

// The query tabs of one window on one connection, as they are kept between launches.
struct StoredQueryTab {
    QString title;
    // In pieces: a save shares them with the tab, and the writing thread joins them.
    ScriptText text;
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
// Thread-safety and lifetime: made, used and destroyed on the interface thread. A save never waits for the
// file: it hands the tabs to a writing thread of the store's own, with a database handle of its own, and
// returns. Saves of one window and connection made while an earlier one waits (another process holding
// the file locked) are gathered, the latest winning; a write that fails is tried again with the latest
// tabs until it succeeds, so no text is dropped while the store lives. A load sees what is still waiting
// to be written. The destructor waits a bounded time for what waits (flushTimeout), then stops the thread.
// A store whose file cannot be opened keeps nothing (isOpen() says so): the tabs then live as long as the
// window.
class QueryTabStore {
public:
    // How long the destructor waits for writes still held up.
    static constexpr std::chrono::milliseconds flushTimeout{10'000};
    // The pause before a failed write is tried again.
    static constexpr std::chrono::milliseconds retryPause{250};

    explicit QueryTabStore(const QString& filePath);
    ~QueryTabStore();
    QueryTabStore(const QueryTabStore&) = delete;
    QueryTabStore& operator=(const QueryTabStore&) = delete;

    // "Tabulon/query-tabs.sqlite" in the user's data folder; none when the platform names no such folder.
    static std::optional<QString> defaultFilePath();

    bool isOpen() const { return m_db != nullptr; }

    // What was kept for the window and connection (what waits to be written first); no tabs when nothing
    // was.
    StoredQueryTabs load(const QString& window, const QString& connection) const;
    // Replaces what is kept for the window and connection, all or nothing, on the writing thread; returns
    // at once. False when the store keeps nothing.
    bool save(const QString& window, const QString& connection, const StoredQueryTabs& tabs);
    // Waits up to `timeout` for every save made so far to be written; whether they all were.
    bool flush(std::chrono::milliseconds timeout);

private:
    using Key = std::pair<QString, QString>; // window, connection

    struct Writer;

    detail::LocalDatabase m_db; // the interface thread's, for loads
    std::unique_ptr<Writer> m_writer;
};

} // namespace Tabulon
