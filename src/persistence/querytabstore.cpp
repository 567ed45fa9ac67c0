/*
 * Keeps query tabs in SQLite without making the caller wait for the disk when it saves. A save
 * puts the tabs into a map guarded by one mutex and wakes a thread. The thread copies the entries
 * that are due, writes each in its own transaction with the mutex released, then takes it again to
 * drop the entry or mark it due once more. An entry stays in the map until its write has
 * committed, so a load looks there before it queries the file, and a flush only waits for the map
 * to become empty.
 */
#include "persistence/querytabstore.h"

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Tabulon {

namespace {

using detail::bindLocalText;
using detail::localColumnText;
using detail::LocalStatement;
using detail::prepareLocal;

// Rows are keyed by position, so a shorter list would leave old rows behind if it were only
// written over them; this is why a save deletes the rows of its window and connection first.
const char* const schema = "CREATE TABLE IF NOT EXISTS tabs ("
                           " window TEXT NOT NULL,"
                           " connection TEXT NOT NULL,"
                           " position INTEGER NOT NULL,"
                           " title TEXT NOT NULL,"
                           " text TEXT NOT NULL,"
                           " is_current INTEGER NOT NULL DEFAULT 0,"
                           " PRIMARY KEY (window, connection, position));";

bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

// The writing side: the latest unwritten tabs of each window and connection, and the thread that writes
// them through a database handle of its own. Everything under `mutex`; the thread never holds it while it
// writes.
struct QueryTabStore::Writer {
    explicit Writer(detail::LocalDatabase handle)
        : db(std::move(handle))
        , thread([this] { run(); })
    {}
    ~Writer()
    {
        {
            // Set under the mutex, so that the thread cannot check its condition, miss the change
            // and then sleep through the wake-up.
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void run();

    detail::LocalDatabase db;
    std::mutex mutex;
    std::condition_variable wake;    // work to do, or stopping
    std::condition_variable written; // a round of writes ended
    // Entries stay here while they are being written, and the keys in `due` are always among
    // these.
    QHash<Key, StoredQueryTabs> unwritten;
    QSet<Key> due; // keys of `unwritten` not handed to a write since they last changed
    bool stopping = false;
    std::thread thread; // last: started once everything above is there
};

namespace {

// Replaces the rows of one window and connection in a single transaction; an empty list just
// deletes them. On any failure the old rows remain and the caller may try again.
bool write(sqlite3* db, const QString& window, const QString& connection, const StoredQueryTabs& tabs)
{
    // IMMEDIATE takes the write lock at the start, so a file locked elsewhere fails here, before
    // anything is deleted.
    if (!db || !execute(db, "BEGIN IMMEDIATE"))
        return false;
    // Both statements live inside this lambda, so they are finalized before COMMIT or ROLLBACK
    // runs.
    const auto written = [&] {
        const LocalStatement remove =
            prepareLocal(db, "DELETE FROM tabs WHERE window = ?1 AND connection = ?2");
        const LocalStatement insert =
            prepareLocal(db, "INSERT INTO tabs (window, connection, position, title, text, is_current) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!remove || !insert)
            return false;
        bindLocalText(remove.get(), 1, window);
        bindLocalText(remove.get(), 2, connection);
        if (sqlite3_step(remove.get()) != SQLITE_DONE)
            return false;
        for (qsizetype position = 0; position < tabs.tabs.size(); ++position) {
            sqlite3_reset(insert.get());
            bindLocalText(insert.get(), 1, window);
            bindLocalText(insert.get(), 2, connection);
            sqlite3_bind_int64(insert.get(), 3, position);
            bindLocalText(insert.get(), 4, tabs.tabs.at(position).title);
            bindLocalText(insert.get(), 5, tabs.tabs.at(position).text.toString());
            // With three tabs and `current` 1 the flags are 0, 1, 0. An index outside the list
            // flags no row, and a load then falls back to 0.
            sqlite3_bind_int(insert.get(), 6, position == tabs.current ? 1 : 0);
            if (sqlite3_step(insert.get()) != SQLITE_DONE)
                return false;
        }
        return true;
    };
    if (written() && execute(db, "COMMIT"))
        return true;
    execute(db, "ROLLBACK");
    return false;
}

} // namespace

void QueryTabStore::Writer::run()
{
    std::unique_lock lock(mutex);
    bool lastRoundFailed = false;
    while (true) {
        if (lastRoundFailed) {
            // Held up (the file locked by another process): try again after a pause, or at once when asked
            // to stop, until the owner stops waiting.
            wake.wait_for(lock, retryPause, [this] { return stopping; });
        } else {
            wake.wait(lock, [this] { return stopping || !due.isEmpty(); });
        }
        // Stopping alone does not end the loop: whatever is still due gets one more attempt first.
        if (due.isEmpty() && stopping)
            break;
        QList<std::pair<Key, StoredQueryTabs>> round;
        for (const Key& key : std::as_const(due))
            round.append({key, unwritten.value(key)});
        // Emptied before the mutex is released, so a key found here after the writes can only come
        // from a save made during them.
        due.clear();
        lock.unlock();

        QList<std::pair<Key, bool>> outcomes;
        for (const auto& [key, tabs] : round)
            outcomes.append({key, write(db.get(), key.first, key.second, tabs)});

        lock.lock();
        lastRoundFailed = false;
        for (const auto& [key, ok] : outcomes) {
            if (due.contains(key))
                continue; // newer tabs came meanwhile; they are written next
            if (ok) {
                // Reached only when no newer save replaced the entry; removing it otherwise would
                // drop tabs that were never written.
                unwritten.remove(key);
            } else {
                due.insert(key);
                lastRoundFailed = true;
            }
        }
        // Sent after failed rounds too; a waiting flush checks the map again and goes on waiting
        // if entries remain.
        written.notify_all();
        if (stopping && lastRoundFailed)
            break; // the owner has given up waiting
    }
}

QueryTabStore::QueryTabStore(const QString& filePath)
    : m_db(detail::openLocalDatabase(filePath, schema))
{
    if (!m_db)
        return;
    detail::LocalDatabase writing = detail::openLocalDatabase(filePath, schema);
    if (!writing) {
        m_db.reset(); // what could not be written would only seem kept
        return;
    }
    m_writer = std::make_unique<Writer>(std::move(writing));
}

QueryTabStore::~QueryTabStore()
{
    // The writer is destroyed after this, and its destructor joins the thread, so an attempt under
    // way still runs to its end.
    flush(flushTimeout);
}

std::optional<QString> QueryTabStore::defaultFilePath()
{
    return detail::localDataFilePath(QStringLiteral("query-tabs.sqlite"));
}

StoredQueryTabs QueryTabStore::load(const QString& window, const QString& connection) const
{
    StoredQueryTabs stored;
    if (m_writer) {
        const std::lock_guard lock(m_writer->mutex);
        const auto waiting = m_writer->unwritten.constFind(Key(window, connection));
        if (waiting != m_writer->unwritten.constEnd())
            return *waiting;
    }
    const LocalStatement query = prepareLocal(
        m_db.get(), "SELECT title, text, is_current FROM tabs WHERE window = ?1 AND connection = ?2 "
                    "ORDER BY position");
    if (!query)
        return stored;
    bindLocalText(query.get(), 1, window);
    bindLocalText(query.get(), 2, connection);
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        // The number of tabs read so far is the index of the row about to be appended.
        if (sqlite3_column_int(query.get(), 2) != 0)
            stored.current = stored.tabs.size();
        stored.tabs.append({localColumnText(query.get(), 0), ScriptText(localColumnText(query.get(), 1))});
    }
    return stored;
}

bool QueryTabStore::save(const QString& window, const QString& connection, const StoredQueryTabs& tabs)
{
    if (!m_writer)
        return false;
    {
        const std::lock_guard lock(m_writer->mutex);
        const Key key(window, connection);
        m_writer->unwritten.insert(key, tabs);
        m_writer->due.insert(key);
    }
    m_writer->wake.notify_all();
    return true;
}

bool QueryTabStore::flush(std::chrono::milliseconds timeout)
{
    // Without a writer no save was ever accepted, so nothing can be waiting.
    if (!m_writer)
        return true;
    std::unique_lock lock(m_writer->mutex);
    return m_writer->written.wait_for(lock, timeout, [this] { return m_writer->unwritten.isEmpty(); });
}

} // namespace Tabulon
