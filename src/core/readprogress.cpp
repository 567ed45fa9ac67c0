// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/readprogress.h"

#include "core/counttext.h"

#include <QLocale>

namespace Tabulon {

namespace {
thread_local ReadProgress* currentProgress = nullptr;

// Lifts `value` to `to` and never lowers it. A failed exchange, spurious ones included, reloads
// `seen`, so the loop compares again with what another thread has just stored and stops once that
// is high enough.
void raise(std::atomic<qint64>& value, qint64 to)
{
    qint64 seen = value.load();
    while (seen < to && !value.compare_exchange_weak(seen, to)) {
    }
}
} // namespace

void ReadProgress::reportRows(qint64 rows)
{
    raise(m_rows, rows);
}

void ReadProgress::reportSpilledBytes(qint64 bytes)
{
    raise(m_spilledBytes, bytes);
}

ReadProgress::Scope::Scope(ReadProgress* progress)
    : m_previous(currentProgress)
{
    currentProgress = progress;
}

ReadProgress::Scope::~Scope()
{
    // Restoring the earlier pointer lets scopes nest; they must end in reverse order, on their own
    // thread.
    currentProgress = m_previous;
}

ReadProgress* ReadProgress::current()
{
    return currentProgress;
}

QString ReadProgress::text() const
{
    QString text = QStringLiteral("Reading… ") + rowCountText(rows());
    if (const qint64 bytes = spilledBytes(); bytes > 0)
        text += QStringLiteral(", %1 MB kept on disk").arg(QLocale().toString(double(bytes) / 1e6, 'f', 1));
    return text;
}

} // namespace Tabulon
