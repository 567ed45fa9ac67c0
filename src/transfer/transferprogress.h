#pragma once

#include <QtGlobal>

#include <atomic>

namespace Tabulon {

// What an export or import running on the worker has done so far, read by the interface thread for its
// progress bar, and the interface thread's request to stop. Only atomics cross the threads.
class TransferProgress {
public:
    qint64 rows() const { return m_rows.load(); }
    // Rows expected in all, or -1 while unknown.
    qint64 expectedRows() const { return m_expectedRows.load(); }
    // For an import: how far through the file it is, 0 to 1000.
    int permille() const { return m_permille.load(); }
    bool isCancelled() const { return m_cancelled.load(); }

    void cancel() { m_cancelled = true; }
    void addRows(qint64 rows) { m_rows += rows; }
    void setExpectedRows(qint64 rows) { m_expectedRows = rows; }
    void setPermille(int permille) { m_permille = permille; }

private:
    std::atomic<qint64> m_rows{0};
    std::atomic<qint64> m_expectedRows{-1};
    std::atomic_int m_permille{0};
    std::atomic_bool m_cancelled{false};
};

} // namespace Tabulon
