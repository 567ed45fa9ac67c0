// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace Tabulon {

// How far a result being read on a worker has come: the rows read and the bytes its rows take in the
// spill store (see ResultSpill), for the interface thread to show while it runs. The result builders of a
// thread report to the progress a Scope names there. Only atomics cross the threads.
class ReadProgress {
public:
    qint64 rows() const { return m_rows.load(); }
    qint64 spilledBytes() const { return m_spilledBytes.load(); }

    // Never moves back: a smaller read beside the big one (a type lookup) does not show.
    void reportRows(qint64 rows);
    void reportSpilledBytes(qint64 bytes);

    // While it lives, the builders of this thread report to `progress` (none: to no one).
    class Scope {
    public:
        explicit Scope(ReadProgress* progress);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReadProgress* m_previous;
    };
    static ReadProgress* current();

    // "Reading… 1,234,567 rows", with ", 45.6 MB kept on disk" once rows are spilled.
    QString text() const;

private:
    std::atomic<qint64> m_rows{0};
    std::atomic<qint64> m_spilledBytes{0};
};

} // namespace Tabulon
