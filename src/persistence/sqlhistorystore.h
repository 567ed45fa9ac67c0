#pragma once

#include "persistence/localsqlite.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Tabulon {

// One run of a statement as the history keeps it.
struct SqlHistoryEntry {
    qint64 id = 0; // given by the store
    QString sql;
    QString connection; // the connection key the statement ran on
    QDateTime ranAt;
    qint64 durationMilliseconds = 0;
    std::optional<qint64> rows; // rows returned or changed; none when it failed
    QString error;              // the failure's sentence; empty when it succeeded
    friend bool operator==(const SqlHistoryEntry&, const SqlHistoryEntry&) = default;
};

// Every statement the user ran, in a small SQLite database of Tabulon's own ("history.sqlite" in the
// user's data folder), searchable by full text and by connection.
//
// Lives on the interface thread; each call is one short statement on a local file. A store whose file
// cannot be opened keeps nothing and finds nothing (isOpen() says so); the history is a convenience and
// never stops a run.
class SqlHistoryStore {
public:
    explicit SqlHistoryStore(const QString& filePath);
    ~SqlHistoryStore();
    SqlHistoryStore(const SqlHistoryStore&) = delete;
    SqlHistoryStore& operator=(const SqlHistoryStore&) = delete;

    // "Tabulon/history.sqlite" in the user's data folder; none when the platform names no such folder.
    static std::optional<QString> defaultFilePath();

    bool isOpen() const { return m_db != nullptr; }
    const QString& filePath() const { return m_filePath; }

    // Stores the entry; returns its id, or 0 when it could not be kept.
    qint64 record(const SqlHistoryEntry& entry);
    // The newest entries first. `text`: words that must all occur in the statement (a word matches any
    // word it begins); empty for all. `connection`: only that connection's runs; empty for all.
    QList<SqlHistoryEntry> search(const QString& text, const QString& connection = {}, int limit = 200) const;
    // The newest distinct statement texts, newest first.
    QStringList recentTexts(int count) const;
    // Every connection key that has runs, in text order.
    QStringList connections() const;

private:
    QString m_filePath;
    detail::LocalDatabase m_db;
};

} // namespace Tabulon
